/*
 * Picks the entry page and host origins at build time: ZAVO_DEV_UI selects the dev server, and the
 * cloud address is a loopback one unless the build defines it.
 */
#include "lib/config.hpp"

#ifndef ZAVO_CLOUD_BASE_URL
#define ZAVO_CLOUD_BASE_URL "http://127.0.0.1:8710"
#endif

namespace zavo::config {

bool dev_ui() {
#ifdef ZAVO_DEV_UI
  return true;
#else
  return false;
#endif
}

std::string entry_url() {
  if (dev_ui()) return std::string(kDevServerOrigin) + "/";
  return std::string(kAppOrigin) + "/index.html";
}

std::vector<std::string> host_origins() {
  if (dev_ui()) return {std::string(kAppOrigin), std::string(kDevServerOrigin)};
  return {std::string(kAppOrigin)};
}

std::string_view cloud_base_url() { return ZAVO_CLOUD_BASE_URL; }

}  // namespace zavo::config
