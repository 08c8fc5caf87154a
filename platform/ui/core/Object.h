#pragma once
// The root of the framework's objects that travel by a base pointer, such as the objects of a
// document's update hints: a view finds out what it got with dynamic_cast.

class CObject {
 public:
  CObject() = default;
  CObject(const CObject&) = default;
  CObject& operator=(const CObject&) = default;
  virtual ~CObject() = default;
};
