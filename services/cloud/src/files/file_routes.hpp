#pragma once

#include "accounts/accounts.hpp"
#include "channel/channel_hub.hpp"
#include "files/scope_store.hpp"
#include "util/json.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// Work folder (scope), the service's own file operations confined to it, and
// the worker link's state.
void register_file_routes(http::Router& router, AccountService& accounts, ScopeStore& scopes,
                          ChannelHub& channel);

}  // namespace zavo::cloud
