// Internal: Beast aliases and the "run one async operation to completion on a
// private io_context" helper that gives every blocking call a deadline.
#pragma once

#include "zavo_beast_pch.hpp"

namespace zavo::http::detail {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace websocket = boost::beast::websocket;
using tcp = boost::asio::ip::tcp;
namespace ssl = boost::asio::ssl;
using WsStream = websocket::stream<beast::tcp_stream>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
using TlsWsStream = websocket::stream<TlsStream>;

// Capacity of the buffers HTTP messages are read through, so that each read
// takes what the socket holds.
inline constexpr std::size_t kReadChunk = std::size_t{64} * 1024;

// Starts an async operation with a completion handler and runs `ioc` until
// it is done. Deadlines come from tcp_stream::expires_after.
template <class Start>
beast::error_code await(net::io_context& ioc, Start&& start) {
  beast::error_code result = net::error::operation_aborted;
  start([&result](beast::error_code ec, auto&&...) { result = ec; });
  ioc.restart();
  ioc.run();
  return result;
}

}  // namespace zavo::http::detail
