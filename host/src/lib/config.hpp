#pragma once
// Everything that decides how the host looks and what the interface may do,
// fixed at build time. Nothing here is read from a file or the environment.
#include <string>
#include <string_view>
#include <vector>

namespace zavo::config {

inline constexpr std::string_view kProductName = "Zavo AI";
inline constexpr std::string_view kIdentifier = "com.zavo.ai";
inline constexpr std::string_view kPackageName = "zavo-desktop";

struct WindowOptions {
  std::string label = "main";
  std::string title = std::string(kProductName);
  int width = 1440;
  int height = 900;
  int min_width = 1024;
  int min_height = 640;
};

// The custom secure scheme that serves the embedded interface; its origin is
// the app origin the services allow.
inline constexpr std::string_view kAppScheme = "zavo";
inline constexpr std::string_view kAppOrigin = "zavo://app";
inline constexpr std::string_view kDevServerOrigin = "http://localhost:1420";

// Release builds serve the embedded files; development builds load the Vite
// dev server instead.
std::string entry_url();
bool dev_ui();

// Origins whose pages count as served by the host.
std::vector<std::string> host_origins();

// The interface's cloud base address, fixed when the interface is built.
std::string_view cloud_base_url();

// Values set per build by CMake (build_settings.cpp.in): the version, and the
// updater's endpoint and public key. A test build may serve updates from a
// loopback address over plain HTTP; a release build only over HTTPS.
std::string_view version();
std::string_view update_endpoint();
std::string_view updater_public_key();
bool loopback_updates();

// Host names of the shell-open allow-list (build-time settings).
struct OpenerHosts {
  std::string google_sign_in = "accounts.google.com";
  std::string asaas_sandbox = "sandbox.asaas.com";
  std::string asaas_www = "www.asaas.com";
  std::string asaas = "asaas.com";
  std::string pagseguro_payment = "pagseguro.uol.com.br";
  std::string pagseguro_sandbox = "sandbox.pagseguro.uol.com.br";
  std::string pagseguro_domain = "pagseguro.uol.com.br";
  std::string pagbank_domain = "pagbank.com.br";
};

}  // namespace zavo::config
