// An owning pointer to a COM interface: releases what it holds.
#pragma once

#include <unknwn.h>

#include <utility>

namespace tarvox::win32 {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(const ComPtr& other) : m_Pointer(other.m_Pointer) {
    if (m_Pointer != nullptr) m_Pointer->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : m_Pointer(std::exchange(other.m_Pointer, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(m_Pointer, other.m_Pointer);
    return *this;
  }
  ~ComPtr() { Reset(); }

  // Takes one reference that the caller already holds.
  static ComPtr Attach(T* p) {
    ComPtr out;
    out.m_Pointer = p;
    return out;
  }
  // Takes a new reference.
  static ComPtr Share(T* p) {
    if (p != nullptr) p->AddRef();
    return Attach(p);
  }

  void Reset() {
    if (m_Pointer != nullptr) std::exchange(m_Pointer, nullptr)->Release();
  }
  T* Detach() { return std::exchange(m_Pointer, nullptr); }
  // For an out parameter: the pointer is released first.
  T** Out() {
    Reset();
    return &m_Pointer;
  }
  void** OutVoid() { return reinterpret_cast<void**>(Out()); }

  T* get() const { return m_Pointer; }
  T* operator->() const { return m_Pointer; }
  explicit operator bool() const { return m_Pointer != nullptr; }

 private:
  T* m_Pointer = nullptr;
};

}  // namespace tarvox::win32
