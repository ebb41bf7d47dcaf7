#pragma once
// The main-window grant: the one capability the interface receives. A call is
// dispatched only when it comes from the window labelled "main", from a page
// the host itself served, and names an operation the grant lists.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zavo {

struct CallOrigin {
  std::string window_label;
  std::string page_origin;  // scheme://host[:port] of the calling page
};

// Operation names as the bridge sees them.
namespace ops {
inline constexpr std::string_view kRevealInFolder = "revelar_na_pasta";
inline constexpr std::string_view kStopWorker = "encerrar_worker";
inline constexpr std::string_view kShellOpen = "plugin:opener|open";
// New-window link clicks caught by the opener's page script.
inline constexpr std::string_view kShellOpenLink = "plugin:opener|open_link";
inline constexpr std::string_view kDialogOpen = "plugin:dialog|open";
}  // namespace ops

class Grant {
 public:
  Grant(std::string window_label, std::vector<std::string> host_origins,
        std::set<std::string, std::less<>> operations);

  bool served_by_host(const CallOrigin& origin) const;
  // Plug-in and shell operations: listed, main window, host page.
  bool allows(const CallOrigin& origin, std::string_view operation) const;
  // The host's own commands are not listed; the main window's own pages may
  // always call them.
  bool allows_host_command(const CallOrigin& origin) const;

 private:
  std::string window_label_;
  std::vector<std::string> host_origins_;
  std::set<std::string, std::less<>> operations_;
};

// The grant compiled into the program for the main window.
Grant main_window_grant(std::vector<std::string> host_origins);

}  // namespace zavo
