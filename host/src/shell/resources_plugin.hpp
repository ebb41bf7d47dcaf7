#pragma once
// Host-side objects the page holds by number (update objects), and the
// shell's operation that releases one.
#include <cstdint>
#include <map>
#include <memory>

#include "shell/plugin.hpp"

namespace zavo::shell {

// Used on the event-loop thread only.
class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<void> resource) {
    resources_.emplace(++last_, std::move(resource));
    return last_;
  }
  template <typename T>
  std::shared_ptr<T> get(std::uint32_t id) const {
    const auto found = resources_.find(id);
    return found == resources_.end() ? nullptr : std::static_pointer_cast<T>(found->second);
  }
  bool close(std::uint32_t id) { return resources_.erase(id) > 0; }

 private:
  std::map<std::uint32_t, std::shared_ptr<void>> resources_;
  std::uint32_t last_ = 0;
};

// A page's number for a resource or channel: a whole number, not negative.
inline bool is_handle(const nlohmann::json& value) {
  return value.is_number_unsigned() ||
         (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}

class ResourcesPlugin final : public Plugin {
 public:
  explicit ResourcesPlugin(std::shared_ptr<ResourceTable> table) : table_(std::move(table)) {}

  std::string_view name() const override { return "resources"; }
  bool call(std::string_view operation, const nlohmann::json& args, Reply reply) override {
    if (operation != "close") return false;
    const auto rid = args.find("rid");
    if (rid == args.end() || !is_handle(*rid)) {
      reply(CallResult::failure("Argumento inválido `rid` do comando `close`"));
      return true;
    }
    table_->close(rid->get<std::uint32_t>());
    reply(CallResult::success());
    return true;
  }

 private:
  std::shared_ptr<ResourceTable> table_;
};

}  // namespace zavo::shell
