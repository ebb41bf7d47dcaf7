#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zavo/http.hpp"

namespace zavo::cloud {

// True when an Accept-Encoding value takes gzip (a q of 0 refuses it).
bool accepts_gzip(std::string_view accept_encoding);

// `data` as one gzip member.
std::string gzip_compress(std::string_view data);

// Compresses a plain JSON answer in place when the client takes gzip and the
// body is large enough to gain from it; streams, upgrades, files and small
// answers are left as they are.
void compress_reply(const http::Request& req, http::Reply& reply);

}  // namespace zavo::cloud
