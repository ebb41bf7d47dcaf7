// The desktop's file manager and default handlers, through GIO.
#include <gio/gio.h>

#include <filesystem>

#include "lib/platform.hpp"

namespace zavo {

namespace {

// Takes ownership of the error: the text is copied out before the error is freed, and a null error
// gives a generic text.
std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "erro desconhecido";
  if (error != nullptr) g_error_free(error);
  return message;
}

std::optional<std::string> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return std::nullopt;
  return take_message(error);
}

// Returns an empty string when GLib cannot convert the path, for example because it is not
// absolute.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri != nullptr ? uri : "";
  g_free(uri);
  return out;
}

// Asks the desktop's file manager to show the item selected; falls back to
// opening the containing folder.
class DesktopFileManager final : public FileManager {
 public:
  std::optional<std::string> show_item(const std::string& path) override {
    // The URI conversion needs an absolute path, so a relative one is resolved against the current
    // directory; "/a/b/../c" is then folded to "/a/c" without consulting the disk.
    const std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
    const std::string uri = file_uri(absolute);
    if (uri.empty()) return "Caminho inválido";
    if (show_items(uri)) return std::nullopt;
    // For "/a/b.txt" the fallback opens "/a", without selecting the item.
    const auto parent = std::filesystem::path(absolute).parent_path().string();
    return launch_default(file_uri(parent.empty() ? absolute : parent));
  }

 private:
  // Makes a blocking D-Bus call with a limit of 3000 milliseconds; a missing session bus, an error
  // reply or a timeout gives false, which sends show_item to its fallback.
  static bool show_items(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
      g_clear_error(&error);
      return false;
    }
    // The "^as" format reads a string array up to its null terminator.
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &error);
    // g_bus_get_sync handed over a reference, released here whether or not the call succeeded.
    g_object_unref(bus);
    if (reply == nullptr) {
      g_clear_error(&error);
      return false;
    }
    g_variant_unref(reply);
    return true;
  }
};

class DesktopUriOpener final : public UriOpener {
 public:
  std::optional<std::string> open(const std::string& uri) override { return launch_default(uri); }
};

}  // namespace

std::unique_ptr<FileManager> make_desktop_file_manager() {
  return std::make_unique<DesktopFileManager>();
}
std::unique_ptr<UriOpener> make_desktop_uri_opener() {
  return std::make_unique<DesktopUriOpener>();
}

}  // namespace zavo
