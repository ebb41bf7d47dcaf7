#include "shell/opener_plugin.hpp"

#include <utility>

#include "lib/grant.hpp"
#include "lib/open_target.hpp"

namespace zavo::shell {

namespace {

// Once the document is interactive, a click on a link with target "_blank" to
// a web, mail or phone address goes to the system's handler instead of the
// web view.
constexpr const char* kLinkInterception = R"JS((() => {
  const install = () => {
    document.body.addEventListener("click", (event) => {
      let element = event.target;
      while (element && element.tagName !== "A") element = element.parentElement;
      if (!element) return;
      const href = element.href;
      if (!href || element.target !== "_blank") return;
      if (!/^(https?:\/\/|mailto:|tel:)/.test(href)) return;
      event.preventDefault();
      window.__ZAVO_HOST__.invoke("plugin:opener|open_link", { path: href }).catch(() => {});
    });
  };
  if (document.readyState === "loading") {
    document.addEventListener("readystatechange", function once() {
      if (document.readyState !== "interactive") return;
      document.removeEventListener("readystatechange", once);
      install();
    });
  } else {
    install();
  }
})();)JS";

}  // namespace

OpenerPlugin::OpenerPlugin(UriOpener& opener, config::OpenerHosts hosts, std::string cloud_base_url)
    : opener_(opener), hosts_(std::move(hosts)), cloud_base_url_(std::move(cloud_base_url)) {}

std::vector<std::string> OpenerPlugin::page_scripts() const { return {kLinkInterception}; }

bool OpenerPlugin::call(std::string_view operation, const nlohmann::json& args, Reply reply) {
  const bool explicit_open = "plugin:opener|" + std::string(operation) == ops::kShellOpen;
  const bool link_open = "plugin:opener|" + std::string(operation) == ops::kShellOpenLink;
  if (!explicit_open && !link_open) return false;

  if (!args.contains("path") || !args["path"].is_string()) {
    reply(CallResult::failure("Argumento inválido `path` do comando `open`: esperado um texto"));
    return true;
  }
  const std::string path = args["path"].get<std::string>();
  // The interface's own calls stay inside the allow-list; links the user
  // clicked may lead to any address of the right shape.
  const bool allowed =
      explicit_open ? may_open(path, hosts_, cloud_base_url_) : matches_open_pattern(path);
  if (!allowed) {
    reply(CallResult::failure("Endereço não permitido: " + path));
    return true;
  }
  if (const auto error = opener_.open(path)) {
    reply(CallResult::failure(*error));
  } else {
    reply(CallResult::success());
  }
  return true;
}

}  // namespace zavo::shell
