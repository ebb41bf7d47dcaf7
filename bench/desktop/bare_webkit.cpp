// The baseline: a bare WebKitGTK window showing the same built page, served
// from disk with the engine's defaults, on the same origin as the program's
// (zavo://app), so the page may talk to the same cloud service.
// usage: bare-webkit-window <page dir> [software]   (software: never paint on the GPU)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "paint_probe.hpp"

static std::string g_root;

static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || !g_file_test((g_root + path).c_str(), G_FILE_TEST_IS_REGULAR)) {
    path = "/index.html";  // the page's own routes, as the program's asset table answers
  }
  GFile* file = g_file_new_for_path((g_root + path).c_str());
  GFileInputStream* stream = g_file_read(file, nullptr, nullptr);
  g_object_unref(file);
  gchar* content_type = g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
  gchar* mime = g_content_type_get_mime_type(content_type);
  webkit_uri_scheme_request_finish(request, G_INPUT_STREAM(stream), -1, mime);
  g_free(mime);
  g_free(content_type);
  g_object_unref(stream);
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return 2;
  const bool software = argc == 3 && std::string(argv[2]) == "software";
  g_root = argv[1];
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "zavo", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "zavo");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
  GtkWidget* view = webkit_web_view_new();
  if (software)
    webkit_settings_set_hardware_acceleration_policy(
        webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
        WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "zavo://app/index.html");
  gtk_widget_show_all(window);
  bench::poll_first_paint(WEBKIT_WEB_VIEW(view));
  gtk_main();
}
