/*
 * Implements by hand the COM objects the WebView2 loader reads its settings from. The options
 * object holds one scheme registration and hands it out through the fourth options interface,
 * which the runtime asks for with QueryInterface. Both classes share one reference counter.
 * Strings and arrays returned to the runtime are allocated with the COM allocator and become the
 * caller's to free.
 */
#include "shell/win/environment_options.hpp"

#include <webview2_target_version.h>

#include <vector>

namespace zavo::shell::win {

namespace {

// Counts references for the class that derives from it. The cast to Self in release makes delete
// run the full destructor without a virtual one here. The count starts at 1, so the creator
// already holds a reference and must adopt the pointer, not add another.
template <typename Self>
class RefCounted {
 protected:
  ULONG add_ref() { return ++refs_; }
  ULONG release() {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Self*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

// Describes the one custom scheme. Its name comes from the constructor and its other answers are
// fixed, so the setters refuse with E_NOTIMPL.
class SchemeRegistration final : public ICoreWebView2CustomSchemeRegistration,
                                 public RefCounted<SchemeRegistration> {
 public:
  explicit SchemeRegistration(std::wstring scheme) : scheme_(std::move(scheme)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) ||
        IsEqualIID(riid, __uuidof(ICoreWebView2CustomSchemeRegistration))) {
      *out = static_cast<ICoreWebView2CustomSchemeRegistration*>(this);
      // COM rule: a pointer handed out by QueryInterface carries a reference that the caller
      // releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* name) override {
    *name = co_string(scheme_);
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* secure) override {
    *secure = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  // No other origin may fetch the host's files.
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* count, LPWSTR** origins) override {
    *count = 0;
    *origins = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }

 private:
  std::wstring scheme_;
};

// Two WebView2 interfaces on one object with one count. AddRef and Release override those of both
// bases, so a reference taken through either may be dropped through the other.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions4,
                      public RefCounted<Options> {
 public:
  explicit Options(const std::wstring& scheme)
      : scheme_(
            ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(new SchemeRegistration(scheme))) {}

  // IUnknown is answered through the first base on purpose: a plain cast would be ambiguous, and
  // COM requires the same IUnknown pointer for the object whichever interface is asked.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(riid, __uuidof(IUnknown)) ||
        IsEqualIID(riid, __uuidof(ICoreWebView2EnvironmentOptions))) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    } else if (IsEqualIID(riid, __uuidof(ICoreWebView2EnvironmentOptions4))) {
      *out = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    add_ref();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return add_ref(); }
  ULONG STDMETHODCALLTYPE Release() override { return release(); }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // Null is stored as empty text, since a wstring cannot be built from a null pointer.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    // Taken from the SDK header the program is built with; the setter below refuses, so nothing
    // can change it at run time.
    return give(CORE_WEBVIEW_TARGET_PRODUCT_VERSION, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    return E_NOTIMPL;
  }

  // Returns an array of one registration. The caller gets both the array, to free with
  // CoTaskMemFree, and a reference on its element, to release.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
      UINT32* count, ICoreWebView2CustomSchemeRegistration*** registrations) override {
    auto* list = static_cast<ICoreWebView2CustomSchemeRegistration**>(
        ::CoTaskMemAlloc(sizeof(ICoreWebView2CustomSchemeRegistration*)));
    // Checked before the reference is added, so running out of memory leaves the count as it was.
    if (list == nullptr) return E_OUTOFMEMORY;
    list[0] = scheme_.get();
    list[0]->AddRef();
    *count = 1;
    *registrations = list;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

 private:
  // Gives the caller its own copy. Empty text still allocates its terminator, so null here means
  // out of memory and not an empty value.
  static HRESULT give(const std::wstring& text, LPWSTR* value) {
    *value = co_string(text);
    return *value != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_;
  std::wstring language_;
  ComPtr<ICoreWebView2CustomSchemeRegistration> scheme_;
};

}  // namespace

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& scheme) {
  // Adopts the reference the object was born with; when the last holder lets go, the object
  // deletes itself and releases its registration.
  return ComPtr<ICoreWebView2EnvironmentOptions>::adopt(new Options(scheme));
}

}  // namespace zavo::shell::win
