#pragma once

#include "ops/metrics.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::cloud {

// `inner` (the engine's own clients when empty) with every call and failure
// counted by wire format.
engine::ProviderFactory counted_providers(engine::ProviderFactory inner, Metrics& metrics);

}  // namespace zavo::cloud
