#pragma once
// Built once before the event loop starts and read-only afterwards.
#ifndef _WIN32  // Windows takes the icon from the program's resources
#include <gdk-pixbuf/gdk-pixbuf.h>
#endif

#include <string>
#include <vector>

#include "lib/assets.hpp"
#include "lib/config.hpp"
#include "lib/grant.hpp"

namespace zavo {

struct PackageInfo {
  std::string name;
  std::string version;
};

struct AppContext {
  config::WindowOptions window;
  std::string entry_url;
  std::vector<std::string> host_origins;
  AssetTable assets;
  Grant grant;
  PackageInfo package;
#ifndef _WIN32
  GdkPixbuf* icon = nullptr;  // the program's icon, also the default window icon
#endif
};

AppContext build_app_context();

}  // namespace zavo
