/*
 * Gathers the build-time configuration, the embedded files, the main window's grant and, outside
 * Windows, the decoded icon into one AppContext, and throws when the asset table cannot supply an
 * entry page.
 */
#include "app/app_context.hpp"

#include <stdexcept>

#ifndef _WIN32
extern "C" const unsigned char zavo_icon_png[];
extern "C" const unsigned char zavo_icon_png_end[];
#endif

namespace zavo {

#ifndef _WIN32
namespace {

GdkPixbuf* load_icon() {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  const auto size = static_cast<gsize>(zavo_icon_png_end - zavo_icon_png);
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, zavo_icon_png, size, nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns its pixbuf, so a reference is taken before the loader is released; a failed
    // write, close or decode returns null instead.
    if (icon != nullptr) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace
#endif

AppContext build_app_context() {
  AssetTable assets(embedded_asset_index());
  if (!assets.lookup("/index.html")) {
    throw std::runtime_error("a tabela de arquivos embutidos não tem index.html");
  }
  return AppContext{
      config::WindowOptions{},
      config::entry_url(),
      config::host_origins(),
      assets,
      main_window_grant(config::host_origins()),
      PackageInfo{std::string(config::kProductName), std::string(config::version())},
#ifndef _WIN32
      load_icon(),
#endif
  };
}

}  // namespace zavo
