#pragma once

#include <cstdint>
#include <string>

namespace zavo::cloud {

// UTC time as "2026-01-31T12:34:56.789Z".
std::string now_iso();
std::int64_t now_unix();
std::int64_t now_ms();

}  // namespace zavo::cloud
