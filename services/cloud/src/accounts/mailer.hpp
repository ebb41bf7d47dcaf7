#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "config.hpp"

namespace zavo::cloud {

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws on a delivery failure.
  virtual void send(const std::string& to, const std::string& subject, const std::string& text) = 0;
};

// SMTP when configured; otherwise messages are appended to
// <data>/outbox.txt (owner-only) for an operator to pass on.
std::unique_ptr<Mailer> make_mailer(const Config& cfg);

}  // namespace zavo::cloud
