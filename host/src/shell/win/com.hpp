#pragma once
// Just enough COM for the web view: an owning pointer and handler objects
// built from lambdas (mingw has no WRL).
#include <windows.h>
// After windows.h, which it needs.
#include <objbase.h>

#include <WebView2.h>
#include <atomic>
#include <functional>
#include <string>
#include <utility>
// After the interfaces it names: mingw's __uuidof reads these.
#include <webview2_uuids.h>

namespace zavo::shell::win {

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  ComPtr& operator=(const ComPtr& other) {
    if (this != &other) {
      if (other.p_ != nullptr) other.p_->AddRef();
      reset();
      p_ = other.p_;
    }
    return *this;
  }
  // Takes over a reference the caller already holds.
  static ComPtr adopt(T* p) {
    ComPtr out;
    out.p_ = p;
    return out;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** put() {
    reset();
    return &p_;
  }
  void reset() {
    if (p_ != nullptr) p_->Release();
    p_ = nullptr;
  }
  template <typename U>
  ComPtr<U> as() const {
    ComPtr<U> out;
    if (p_ != nullptr) p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

template <typename Interface, typename... Args>
class Handler final : public Interface {
 public:
  explicit Handler(std::function<HRESULT(Args...)> run) : run_(std::move(run)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return run_(args...); }

 private:
  std::function<HRESULT(Args...)> run_;
  std::atomic<ULONG> refs_{1};
};

template <typename Interface, typename Owner, typename... Args, typename Fn>
ComPtr<Interface> make_handler(HRESULT (STDMETHODCALLTYPE Owner::*)(Args...), Fn&& run) {
  return ComPtr<Interface>::adopt(
      new Handler<Interface, Args...>(std::function<HRESULT(Args...)>(std::forward<Fn>(run))));
}

// A handler object for a WebView2 callback interface, from a lambda taking
// its Invoke's arguments.
template <typename Interface, typename Fn>
ComPtr<Interface> handler(Fn&& run) {
  return make_handler<Interface>(&Interface::Invoke, std::forward<Fn>(run));
}

// A string the web view allocated, freed with CoTaskMemFree.
inline std::wstring take_string(LPWSTR text) {
  std::wstring out = text != nullptr ? text : L"";
  if (text != nullptr) ::CoTaskMemFree(text);
  return out;
}

// A copy the web view frees.
inline LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(::CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out != nullptr) std::copy(text.c_str(), text.c_str() + text.size() + 1, out);
  return out;
}

}  // namespace zavo::shell::win
