#pragma once

#include <string>

namespace zavo::cloud {

struct GoogleIdentity {
  std::string subject;
  std::string email;
  bool email_verified = false;
  std::string name;
};

// Exchanges an authorisation code for the user's identity at Google's token
// and user-info endpoints. Throws on any failure.
GoogleIdentity google_exchange(const std::string& client_id, const std::string& client_secret,
                               const std::string& redirect_uri, const std::string& code);

}  // namespace zavo::cloud
