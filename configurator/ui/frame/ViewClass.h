#pragma once
// What stands for a view's runtime class: how to make one, and whether a view is exactly of the
// class or derived from it. One record per class (ViewClassOf), so records compare by address.

#include <typeinfo>

#include "platform/ui/View.h"

struct CViewClass {
  const char* name;
  CView* (*create)();
  bool (*isExactly)(const CView* view);
  bool (*isKindOf)(const CView* view);
};

template <typename View>
const CViewClass* ViewClassOf() {
  static const CViewClass viewClass{
      typeid(View).name(),
      []() -> CView* { return new View; },
      [](const CView* view) { return view != nullptr && typeid(*view) == typeid(View); },
      [](const CView* view) { return dynamic_cast<const View*>(view) != nullptr; },
  };
  return &viewClass;
}
