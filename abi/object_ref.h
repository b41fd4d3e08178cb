// Holds one reference to an object of the product family (ISmartUnknown)
// and releases it when the holder goes or takes another, on every path.
#pragma once

#include <utility>

template <class T>
class ObjectRef {
 public:
  ObjectRef() = default;
  // Takes over the reference that a factory handed out.
  static ObjectRef Adopt(T* object) { return ObjectRef(object); }
  // Takes a reference of its own to an object held elsewhere.
  static ObjectRef Share(T* object) {
    if (object) object->AddRef();
    return ObjectRef(object);
  }

  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // The reference held before is released after the other's is taken, so
  // that assigning a reference to the same object keeps the object alive.
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    T* previous = std::exchange(object_, std::exchange(other.object_, nullptr));
    if (previous) previous->Release();
    return *this;
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  ~ObjectRef() {
    if (object_) object_->Release();
  }

  T* operator->() const { return object_; }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit ObjectRef(T* object) : object_(object) {}
  T* object_ = nullptr;
};
