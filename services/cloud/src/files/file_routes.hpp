#pragma once

#include "accounts/accounts.hpp"
#include "api/api.hpp"
#include "channel/channel_hub.hpp"
#include "files/scope_store.hpp"

namespace zavo::cloud {

// Work folder (scope), the service's own file operations confined to it, and
// the worker link's state.
void register_file_routes(Router& router, AccountService& accounts, ScopeStore& scopes,
                          ChannelHub& channel);

}  // namespace zavo::cloud
