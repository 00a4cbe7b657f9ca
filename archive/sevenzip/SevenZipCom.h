// Reference-counting helpers for the COM-style objects exchanged with 7-Zip:
// `ComPtr` holds one reference to an object, `ComObject` gives an object of
// ours the reference count that the library's AddRef and Release expect.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "archive/sevenzip/SevenZipInterfaces.h"

namespace sevenzip {

// Holds one reference; copying adds one, destruction releases one.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference that the caller already owns.
  static ComPtr adopt(T* object) {
    ComPtr p;
    p.object_ = object;
    return p;
  }
  // Adds a reference of its own.
  explicit ComPtr(T* object) : object_(object) {
    if (object_ != nullptr) object_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.object_) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (object_ != nullptr) std::exchange(object_, nullptr)->Release();
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For out-parameters of the library: releases what is held first.
  T** out() {
    reset();
    return &object_;
  }
  // Hands the reference to the caller (for returning through an out-pointer).
  T* detach() { return std::exchange(object_, nullptr); }

  // Asks the object for another interface; empty when it has none.
  template <typename U>
  ComPtr<U> query(const GUID& iid) const {
    ComPtr<U> result;
    if (object_ != nullptr) {
      void* out = nullptr;
      if (object_->QueryInterface(iid, &out) == S_OK && out != nullptr)
        result = ComPtr<U>::adopt(static_cast<U*>(out));
    }
    return result;
  }

 private:
  T* object_ = nullptr;
};

// Base of our own objects handed to the library: an atomic reference count,
// 0 when made (the maker takes the first reference), and destruction of the
// object when the count returns to 0. Derived classes answer QueryInterface.
template <typename Derived, typename... Interfaces>
class ComObject : public Interfaces... {
 public:
  std::uint32_t AddRef() override { return ++references_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --references_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  // Answers one interface: sets out and adds a reference.
  template <typename Interface>
  HRESULT answer(Interface* self, void** out) {
    *out = self;
    AddRef();
    return S_OK;
  }

 private:
  std::atomic<std::uint32_t> references_{0};
};

// Makes one of our objects and takes its first reference.
template <typename T, typename... Args>
ComPtr<T> makeCom(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

}  // namespace sevenzip
