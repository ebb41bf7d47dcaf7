#include "channel/channel_route.hpp"

#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::cloud {

void register_channel_route(http::Router& router, AccountService& accounts, ChannelHub& channel) {
  router.add(
      "GET", "/api/worker/canal", [&accounts, &channel](const http::Request& req) -> http::Reply {
        std::string auth = req.header("Authorization");
        std::string token = auth.rfind("Bearer ", 0) == 0 ? auth.substr(7) : std::string();
        auto user = accounts.authenticate(token);
        if (!user) {
          log::warn("channel_refused", {{"peer", req.peer_address}});
          return http::error_response(401, "Token recusado: entre de novo no Zavo.");
        }
        struct LinkState {
          std::shared_ptr<WorkerLink> link;
        };
        auto state = std::make_shared<LinkState>();
        std::string user_id = user->id;
        http::WebSocketUpgrade up;
        up.handlers.on_open = [&channel, state,
                               user_id](const std::shared_ptr<http::WebSocketConnection>& conn) {
          std::weak_ptr<http::WebSocketConnection> weak = conn;
          state->link = std::make_shared<WorkerLink>([weak](std::string msg) {
            auto c = weak.lock();
            return c && c->send_text(std::move(msg));
          });
          channel.attach(user_id, state->link);
        };
        up.handlers.on_message = [state](std::string_view msg) {
          if (state->link) state->link->on_message(msg);
        };
        up.handlers.on_close = [&channel, state, user_id] {
          if (!state->link) return;
          state->link->closed();
          channel.detach(user_id, state->link);
        };
        return up;
      });
}

}  // namespace zavo::cloud
