// Refusals of the service's own rules, in words for the user. The domain says
// what kind of refusal it is; only the routes know what HTTP makes of it.
#pragma once

#include <stdexcept>
#include <string>

namespace zavo::cloud {

class DomainError : public std::runtime_error {
 public:
  enum class Kind {
    invalid,        // the request itself is wrong
    not_signed_in,  // no session, or one that ended
    forbidden,      // the user may not do this
    not_found,      // nothing of the user's by that id
    conflict,       // the thing is not in a state that allows it
    too_many,       // an attempt limit was reached
    unavailable,    // this server cannot do it now, or at all
  };
  DomainError(Kind kind, const std::string& detail) : std::runtime_error(detail), kind_(kind) {}
  [[nodiscard]] Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct InvalidRequest : DomainError {
  explicit InvalidRequest(const std::string& detail) : DomainError(Kind::invalid, detail) {}
};
struct NotSignedIn : DomainError {
  explicit NotSignedIn(const std::string& detail) : DomainError(Kind::not_signed_in, detail) {}
};
struct Forbidden : DomainError {
  explicit Forbidden(const std::string& detail) : DomainError(Kind::forbidden, detail) {}
};
struct NotFound : DomainError {
  explicit NotFound(const std::string& detail) : DomainError(Kind::not_found, detail) {}
};
struct Conflict : DomainError {
  explicit Conflict(const std::string& detail) : DomainError(Kind::conflict, detail) {}
};
struct TooManyAttempts : DomainError {
  explicit TooManyAttempts(const std::string& detail) : DomainError(Kind::too_many, detail) {}
};
struct Unavailable : DomainError {
  explicit Unavailable(const std::string& detail) : DomainError(Kind::unavailable, detail) {}
};

}  // namespace zavo::cloud
