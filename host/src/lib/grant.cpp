/*
 * Decides whether a page's call is permitted, from the window label, the page's origin and the
 * operation's name. The checks build on one another: allows adds the operation to
 * allows_host_command, which adds the window label to served_by_host. main_window_grant supplies
 * the fixed list of operations, and a name absent from it is refused.
 */
#include "lib/grant.hpp"

#include <algorithm>
#include <utility>

namespace zavo {

Grant::Grant(std::string window_label, std::vector<std::string> host_origins,
             std::set<std::string, std::less<>> operations)
    : window_label_(std::move(window_label)),
      host_origins_(std::move(host_origins)),
      operations_(std::move(operations)) {}

bool Grant::served_by_host(const CallOrigin& origin) const {
  return std::find(host_origins_.begin(), host_origins_.end(), origin.page_origin) !=
         host_origins_.end();
}

bool Grant::allows_host_command(const CallOrigin& origin) const {
  return origin.window_label == window_label_ && served_by_host(origin);
}

bool Grant::allows(const CallOrigin& origin, std::string_view operation) const {
  // The set's std::less<> comparator lets find take the string_view without building a string.
  return allows_host_command(origin) && operations_.find(operation) != operations_.end();
}

Grant main_window_grant(std::vector<std::string> host_origins) {
  std::set<std::string, std::less<>> operations = {
      // The shell's default read-only set.
      "plugin:app|name",
      "plugin:app|version",
      "plugin:app|identifier",
      "plugin:event|listen",
      "plugin:event|unlisten",
      "plugin:event|emit",
      "plugin:path|resolve_directory",
      "plugin:resources|close",
      "plugin:window|title",
      "plugin:window|inner_size",
      "plugin:window|outer_size",
      "plugin:window|scale_factor",
      "plugin:window|is_maximized",
      "plugin:window|is_focused",
      "plugin:window|theme",
      "plugin:window|toggle_maximize",
      "plugin:webview|internal_toggle_devtools",
      // Dialog plug-in: the open dialog only.
      std::string(ops::kDialogOpen),
      // External-open plug-in: the shell-open command only.
      std::string(ops::kShellOpen),
      std::string(ops::kShellOpenLink),
      // The local worker's secret for this run.
      "plugin:worker|token",
      // Updater plug-in.
      "plugin:updater|check",
      "plugin:updater|download",
      "plugin:updater|install",
      "plugin:updater|download_and_install",
  };
  // This label equals the default of WindowOptions::label; if the two differ, calls from the main
  // window are refused.
  return Grant("main", std::move(host_origins), std::move(operations));
}

}  // namespace zavo
