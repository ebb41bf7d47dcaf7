// A request over the worker channel that the worker refuses: it answers
// {"ok": false, "status", "erro"}, and the service raises the same value on its
// side. The status keeps HTTP's meanings (403 outside the authorised folders,
// 404 not found, 409 exists, 413 too large) without being an HTTP reply.
#pragma once

#include <stdexcept>
#include <string>

namespace zavo {

class ChannelError : public std::runtime_error {
 public:
  ChannelError(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  [[nodiscard]] int status() const { return status_; }

 private:
  int status_;
};

}  // namespace zavo
