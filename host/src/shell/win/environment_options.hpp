#pragma once
// The web view's environment options: the SDK version this build targets and
// the host's own scheme, registered as secure with an authority ("zavo://app")
// so that its pages form one origin of their own.
#include "shell/win/com.hpp"

namespace zavo::shell::win {

ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& scheme);

}  // namespace zavo::shell::win
