#pragma once
// The host's own scheme (zavo://app/…), served from the embedded asset table.
#include <webkit2/webkit2.h>

#include "lib/assets.hpp"

namespace zavo::shell {

// Serves the asset table on the host's scheme, secure and open to CORS; call
// once before any window. `assets` must outlive the context.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace zavo::shell
