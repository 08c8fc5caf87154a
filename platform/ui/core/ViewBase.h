#pragma once
// What a document knows of a view that shows it: the view is told of every change through the
// document's update hints.

#include "platform/kernel/types.h"

class CObject;

class CViewBase {
 public:
  virtual ~CViewBase() = default;
  // The document changed: hint says what (0: everything), hintObject what it concerns (or null).
  virtual void OnUpdate(CViewBase* sender, LONG_PTR hint, CObject* hintObject) = 0;
};
