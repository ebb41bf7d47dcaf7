#pragma once

#include "config.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// GET /api/protecao/modelo-nomes: the name model that linked workers
// download; they check its checksum before use. Public data, so no sign-in.
void register_name_model_route(http::Router& router, const Config& cfg);

}  // namespace zavo::cloud
