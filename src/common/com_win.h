#pragma once
// Small COM helpers: an owning interface pointer, a reference-counted base for
// our own objects, and handler objects that call a function. Windows builds only.
#include <windows.h>
#include <unknwn.h>

#include <atomic>
#include <cstring>
#include <cwchar>
#include <functional>
#include <utility>

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes a new reference of p.
  static ComPtr copy(T* p) {
    if (p) p->AddRef();
    return ComPtr(p);
  }
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) { return ComPtr(p); }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: drops what is held and gives the slot.
  T** put() {
    reset();
    return &p_;
  }
  // Another interface of the same object, or null.
  template <class U>
  ComPtr<U> as(const GUID& iid) const {
    ComPtr<U> other;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
    return other;
  }

 private:
  explicit ComPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// The reference count of a heap object that implements one or more COM interfaces and starts with
// one reference; the object answers QueryInterface itself.
template <class... Interfaces>
class ComCounted : public Interfaces... {
 public:
  ComCounted(const ComCounted&) = delete;
  ComCounted& operator=(const ComCounted&) = delete;

  ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() noexcept override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  ComCounted() = default;
  virtual ~ComCounted() = default;

 private:
  std::atomic<ULONG> references_{1};
};

// One COM interface implemented by a heap object that starts with one reference.
template <class Interface>
class ComObject : public ComCounted<Interface> {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, iid_)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }

 protected:
  explicit ComObject(const GUID& iid) : iid_(iid) {}

 private:
  GUID iid_;
};

// A handler interface whose one method, Invoke(Args...), calls a function. Invoke is noexcept:
// a fault inside it ends the program instead of unwinding into the web view.
template <class Interface, class... Args>
class Callback final : public ComObject<Interface> {
 public:
  static ComPtr<Interface> make(const GUID& iid, std::function<HRESULT(Args...)> function) {
    return ComPtr<Interface>::adopt(new Callback(iid, std::move(function)));
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) noexcept override { return function_(args...); }

 private:
  Callback(const GUID& iid, std::function<HRESULT(Args...)> function)
      : ComObject<Interface>(iid), function_(std::move(function)) {}
  std::function<HRESULT(Args...)> function_;
};

// A text that the web view gave us (CoTaskMemAlloc'd), freed on scope exit.
class CoString {
 public:
  CoString() = default;
  CoString(const CoString&) = delete;
  CoString& operator=(const CoString&) = delete;
  ~CoString() { CoTaskMemFree(text_); }
  LPWSTR* put() {
    CoTaskMemFree(text_);
    text_ = nullptr;
    return &text_;
  }
  const wchar_t* get() const { return text_ ? text_ : L""; }
  bool empty() const { return !text_ || !*text_; }

 private:
  LPWSTR text_ = nullptr;
};

// A copy of a text in memory from CoTaskMemAlloc, as out parameters of the web view expect.
inline LPWSTR co_task_copy(const wchar_t* text) {
  size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text, bytes);
  return copy;
}
