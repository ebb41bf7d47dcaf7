#pragma once

#include "api/api.hpp"
#include "config.hpp"

namespace zavo::cloud {

// GET /api/protecao/modelo-nomes: the name model that linked workers
// download; they check its checksum before use. Public data, so no sign-in.
void register_name_model_route(Router& router, const Config& cfg);

}  // namespace zavo::cloud
