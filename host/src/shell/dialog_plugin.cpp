/*
 * Shows the native chooser without blocking: `call` returns once the dialog is up, and the reply
 * waits on the heap until the user responds.
 */
#include "shell/dialog_plugin.hpp"

#include <memory>
#include <string>

#include "shell/dialog_options.hpp"

namespace zavo::shell {

namespace {

struct PendingDialog {
  Reply reply;
};

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the object allocated in `call`, so it is freed when this handler ends.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  // A cancelled dialog is no failure: it answers success with null.
  nlohmann::json value = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (chosen != nullptr) value = std::string(chosen);
    g_free(chosen);
  }
  // Drops the reference `call` got on creating the dialog; the file name has to be read before
  // this.
  g_object_unref(dialog);
  pending->reply(CallResult::success(std::move(value)));
}

}  // namespace

bool DialogPlugin::call(std::string_view operation, const nlohmann::json& args, Reply reply) {
  if (operation != "open") return false;
  const auto options = open_dialog_options(args);
  if (!options) {
    reply(CallResult::failure(kBadOpenOptions));
    return true;
  }

  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      options->title.c_str(), parent_(),
      options->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response),
                   new PendingDialog{std::move(reply)});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

}  // namespace zavo::shell
