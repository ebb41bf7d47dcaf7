#pragma once
// One call from the page to the host and its single answer.
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace zavo::shell {

struct CallResult {
  bool ok = true;
  nlohmann::json value;  // success value (null for "no value")
  std::string error;     // plain text on failure

  static CallResult success(nlohmann::json value = nullptr) { return {true, std::move(value), {}}; }
  static CallResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

// Called exactly once, on the event-loop thread.
using Reply = std::function<void(CallResult)>;

}  // namespace zavo::shell
