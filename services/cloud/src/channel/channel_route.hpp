#pragma once

#include "accounts/accounts.hpp"
#include "channel/channel_hub.hpp"
#include "zavo/router.hpp"

namespace zavo::cloud {

// GET /api/worker/canal: the linked worker's WebSocket, opened with the
// account's token and attached to the hub while it lasts.
void register_channel_route(http::Router& router, AccountService& accounts, ChannelHub& channel);

}  // namespace zavo::cloud
