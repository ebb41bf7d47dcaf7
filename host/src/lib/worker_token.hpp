#pragma once
// The secret the local worker demands of every caller. Loopback is open to
// every process of the machine; made fresh at each start of the program, the
// secret goes only to the worker (in its environment) and to the program's
// own page (through the bridge), so nothing else can drive the worker.
#include <string>
#include <string_view>

namespace zavo {

inline constexpr std::string_view kWorkerTokenVariable = "ZAVO_WORKER_TOKEN";

// 32 bytes from the system's secure generator, as 64 hex digits. Throws
// std::runtime_error when the generator cannot be set up.
std::string new_worker_token();

}  // namespace zavo
