// Must come first so that GCC uses the precompiled header.
#include "zavo_beast_pch.hpp"

#include "zavo/server.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "beast_util.hpp"
#include "push_stream.hpp"
#include "socket_compat.hpp"
#include "ws_session.hpp"
#include "zavo/json_http.hpp"
#include "zavo/log.hpp"

namespace zavo::http {

using namespace detail;

namespace {

struct SharedState {
  ServerOptions options;
  Handler handler;
  // Writes every pushed stream. Connection threads and sessions hold this
  // state, so the loop outlives every socket placed on it.
  std::shared_ptr<net::io_context> loop = std::make_shared<net::io_context>();
  std::mutex mutex;
  std::condition_variable idle_cv;
  std::multiset<int> open_sockets;  // native handles of live connections, for stop()
  std::size_t active = 0;
  // Connections blocked waiting for a request, by native handle, since when.
  // When every slot is taken, the one that has waited longest is dropped for
  // the newcomer: a local process holding idle sockets cannot lock others out.
  std::map<int, std::chrono::steady_clock::time_point> waiting;
  std::size_t dropping = 0;  // dropped but their threads have not seen it yet
  bool stopping = false;
};

// Admits one more connection, dropping the longest-waiting idle one when every
// slot is taken; false when none can make room. Called with the mutex held.
bool make_room(SharedState& state) {
  if (state.active - state.dropping < state.options.max_connections) return true;
  auto oldest = std::min_element(state.waiting.begin(), state.waiting.end(),
                                 [](const auto& a, const auto& b) { return a.second < b.second; });
  if (oldest == state.waiting.end()) return false;
  // Its thread still owns the socket, blocked in the read that this ends.
  ::shutdown(oldest->first, kShutBoth);
  state.waiting.erase(oldest);
  ++state.dropping;
  return true;
}

// Bracket a connection's wait for its next request.
void begin_waiting(SharedState& state, int fd) {
  std::lock_guard lock(state.mutex);
  state.waiting[fd] = std::chrono::steady_clock::now();
}

// False when the connection was dropped for a newcomer meanwhile.
bool end_waiting(SharedState& state, int fd) {
  std::lock_guard lock(state.mutex);
  if (state.waiting.erase(fd) != 0) return true;
  --state.dropping;
  return false;
}

// A refused body is still read and dropped, up to these bounds, so that
// closing does not reset the connection before the client has read the answer.
constexpr std::size_t kMaxDrainBytes = std::size_t{64} << 20;
constexpr auto kDrainTime = std::chrono::seconds(10);

Request to_request(bhttp::request<bhttp::string_body>& in, const beast::tcp_stream& stream) {
  Request out;
  out.method = std::string(in.method_string());
  std::string_view target = in.target();
  auto question = target.find('?');
  out.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) out.query = parse_query(target.substr(question + 1));
  for (const auto& field : in) {
    out.headers[std::string(field.name_string())] = std::string(field.value());
  }
  out.body = std::move(in.body());  // images of many MB: no copy
  beast::error_code ec;
  auto remote = stream.socket().remote_endpoint(ec);
  if (!ec) {
    out.peer_address = remote.address().to_string();
    out.peer_port = remote.port();
  }
  return out;
}

Reply call_handler(const Handler& handler, const Request& request) {
  try {
    return handler(request);
  } catch (const HttpError& e) {
    return error_response(e.status(), e.what());
  } catch (const std::exception& e) {
    log::error("handler_failed",
               {{"method", request.method}, {"path", request.path}, {"error", e.what()}});
    return error_response(500, "Erro interno do serviço.");
  }
}

class ChunkWriter final : public StreamWriter {
 public:
  ChunkWriter(net::io_context& ioc, beast::tcp_stream& stream, std::chrono::seconds timeout)
      : ioc_(ioc), stream_(stream), timeout_(timeout) {}

  bool write(std::string_view data) override {
    if (failed_) return false;
    if (data.empty()) return true;
    stream_.expires_after(timeout_);
    auto ec = await(ioc_, [&](auto handler) {
      net::async_write(stream_, bhttp::make_chunk(net::const_buffer(data.data(), data.size())),
                       std::move(handler));
    });
    if (ec) failed_ = true;
    return !failed_;
  }

  bool client_gone() override {
    if (failed_) return true;
    if (peer_gone(static_cast<int>(stream_.socket().native_handle()))) failed_ = true;
    return failed_;
  }

  bool failed() const { return failed_; }

 private:
  net::io_context& ioc_;
  beast::tcp_stream& stream_;
  std::chrono::seconds timeout_;
  bool failed_ = false;
};

template <class Message>
bool send_message(net::io_context& ioc, beast::tcp_stream& stream, Message& message,
                  std::chrono::seconds timeout) {
  stream.expires_after(timeout);
  return !await(ioc,
                [&](auto handler) { bhttp::async_write(stream, message, std::move(handler)); });
}

bool send_response(net::io_context& ioc, beast::tcp_stream& stream, Response response,
                   bool keep_alive, std::chrono::seconds timeout) {
  bhttp::response<bhttp::string_body> out{static_cast<bhttp::status>(response.status), 11};
  for (const auto& [name, value] : response.headers) out.set(name, value);
  out.body() = std::move(response.body);  // large listings and files: no copy
  out.keep_alive(keep_alive);
  out.prepare_payload();
  return send_message(ioc, stream, out, timeout);
}

void run_stream(net::io_context& ioc, beast::tcp_stream& stream, StreamResponse& reply,
                std::chrono::seconds timeout) {
  auto head = stream_head(reply.status, reply.headers);
  bhttp::response_serializer<bhttp::empty_body> serializer{head};
  stream.expires_after(timeout);
  if (await(ioc, [&](auto handler) {
        bhttp::async_write_header(stream, serializer, std::move(handler));
      })) {
    return;
  }
  ChunkWriter writer(ioc, stream, timeout);
  if (reply.produce) {
    try {
      reply.produce(writer);
    } catch (const std::exception& e) {
      log::error("stream_producer_failed", {{"error", e.what()}});
    }
  }
  if (writer.failed()) return;
  stream.expires_after(timeout);
  await(ioc, [&](auto handler) {
    net::async_write(stream, bhttp::make_chunk_last(), std::move(handler));
  });
}

void release_slot(SharedState& state, int fd) {
  std::lock_guard lock(state.mutex);
  if (auto it = state.open_sockets.find(fd); it != state.open_sockets.end())
    state.open_sockets.erase(it);
  --state.active;
  state.idle_cv.notify_all();
}

// Moves the connection onto the shared loop; true when the loop now owns it
// (and releases its slot when the stream ends).
bool hand_to_loop(const std::shared_ptr<SharedState>& state, beast::tcp_stream& stream,
                  PushStream reply) {
  {
    std::lock_guard lock(state->mutex);
    if (state->stopping) return false;
  }
  beast::error_code ec;
  auto protocol = stream.socket().local_endpoint(ec).protocol();
  if (ec) return false;
  // A single loop thread serialises each session by itself; more need a strand.
  tcp::socket moved = state->options.stream_threads > 1
                          ? tcp::socket(net::make_strand(*state->loop))
                          : tcp::socket(state->loop->get_executor());
  int fd = static_cast<int>(stream.release_socket().release(ec));
  if (!ec) moved.assign(protocol, fd, ec);
  if (ec) {
    if (fd >= 0) close_socket(fd);
    return false;
  }
  const auto& options = state->options;
  auto session = std::make_shared<PushSession>(
      std::move(moved), std::move(reply),
      PushSession::Limits{options.max_stream_queue_bytes, options.write_timeout},
      [state, fd] { release_slot(*state, fd); });
  session->open();
  return true;
}

void run_websocket(const std::shared_ptr<SharedState>& state, std::unique_ptr<net::io_context> ioc,
                   beast::tcp_stream&& stream, const bhttp::request<bhttp::string_body>& request,
                   WebSocketHandlers& handlers, const std::string& protocol) {
  stream.expires_never();
  auto ws = std::make_unique<WsStream>(std::move(stream));
  configure_websocket(*ws, state->options.max_websocket_message);
  if (!protocol.empty()) {
    ws->set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
      res.set(bhttp::field::sec_websocket_protocol, protocol);
    }));
  }
  auto* raw_ws = ws.get();
  if (await(*ioc, [&](auto handler) { raw_ws->async_accept(request, std::move(handler)); })) return;
  auto session = std::make_shared<WsSession>(std::move(ioc), std::move(ws), 16u << 20);
  if (handlers.on_open) handlers.on_open(session);
  session->run(handlers.on_message);
  if (handlers.on_close) handlers.on_close();
  session->finish();
}

std::size_t body_limit_for(const ServerOptions& options,
                           const bhttp::request<bhttp::string_body>& head) {
  if (options.body_limit) {
    std::string_view target = head.target();
    if (auto own = options.body_limit(head.method_string(), target.substr(0, target.find('?'))))
      return *own;
  }
  return options.max_body_bytes;
}

// Reads one request; its body may be as large as its route allows, else the
// result is bhttp::error::body_limit with the head already parsed.
beast::error_code read_request(net::io_context& ioc, beast::tcp_stream& stream,
                               beast::flat_buffer& buffer,
                               bhttp::request_parser<bhttp::string_body>& parser,
                               const ServerOptions& options) {
  // The route is known only with the head. (A `none` limit compares below
  // every length in this Beast: it would refuse them all.)
  parser.body_limit(std::numeric_limits<std::uint64_t>::max());
  auto ec = await(ioc, [&](auto handler) {
    bhttp::async_read_header(stream, buffer, parser, std::move(handler));
  });
  if (ec) return ec;
  const std::size_t limit = body_limit_for(options, parser.get());
  if (auto length = parser.content_length(); length && *length > limit)
    return bhttp::error::body_limit;
  parser.body_limit(limit);  // a chunked body is counted as it comes
  if (parser.is_done()) return {};
  return await(
      ioc, [&](auto handler) { bhttp::async_read(stream, buffer, parser, std::move(handler)); });
}

// Drops what the client still sends (bounded) after the answer, then closes.
void drain_and_close(net::io_context& ioc, beast::tcp_stream& stream) {
  beast::error_code ec;
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  stream.expires_after(kDrainTime);
  std::vector<char> sink(kReadChunk);
  std::size_t total = 0;
  while (!ec && total < kMaxDrainBytes) {
    std::size_t got = 0;
    ec = await(ioc, [&](auto handler) {
      stream.async_read_some(net::buffer(sink),
                             [&got, handler](beast::error_code e, std::size_t n) mutable {
                               got = n;
                               handler(e);
                             });
    });
    total += got;
  }
  stream.close();
}

// Answers a body over its route's limit with 413 rather than a reset.
void refuse_oversize(net::io_context& ioc, beast::tcp_stream& stream,
                     bhttp::request<bhttp::string_body>& head, const ServerOptions& options) {
  Response answer = error_response(413, "Corpo da requisição grande demais.");
  if (options.decorate_refusal) options.decorate_refusal(to_request(head, stream), answer.headers);
  if (send_response(ioc, stream, std::move(answer), false, options.write_timeout))
    drain_and_close(ioc, stream);
}

// True when the connection went on to the shared loop (a pushed stream).
bool serve_connection(const std::shared_ptr<SharedState>& state,
                      std::unique_ptr<net::io_context> ioc, tcp::socket socket) {
  const auto& options = state->options;
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  buffer.reserve(kReadChunk);  // whole socket reads for large bodies, not 512 bytes at a time
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    stream.expires_after(options.idle_timeout);
    const int fd = static_cast<int>(stream.socket().native_handle());
    begin_waiting(*state, fd);
    auto ec = read_request(*ioc, stream, buffer, parser, options);
    if (!end_waiting(*state, fd)) return false;
    if (ec == bhttp::error::body_limit) {
      refuse_oversize(*ioc, stream, parser.get(), options);
      return false;
    }
    if (ec) {
      if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
          ec != bhttp::error::end_of_stream) {
        send_response(*ioc, stream, error_response(400, "Requisição HTTP inválida."), false,
                      options.write_timeout);
      }
      return false;
    }
    auto& raw = parser.get();
    Request request = to_request(raw, stream);
    Reply reply = call_handler(state->handler, request);

    if (auto* plain = std::get_if<Response>(&reply)) {
      bool keep_alive = raw.keep_alive();
      if (!send_response(*ioc, stream, std::move(*plain), keep_alive, options.write_timeout) ||
          !keep_alive)
        return false;
      continue;
    }
    if (auto* streamed = std::get_if<StreamResponse>(&reply)) {
      run_stream(*ioc, stream, *streamed, options.write_timeout);
      return false;
    }
    if (auto* pushed = std::get_if<PushStream>(&reply)) {
      return hand_to_loop(state, stream, std::move(*pushed));
    }
    auto& upgrade = std::get<WebSocketUpgrade>(reply);
    if (!websocket::is_upgrade(raw)) {
      send_response(*ioc, stream, error_response(426, "Esta rota aceita apenas WebSocket."), false,
                    options.write_timeout);
      return false;
    }
    run_websocket(state, std::move(ioc), std::move(stream), raw, upgrade.handlers,
                  upgrade.protocol);
    return false;
  }
}

}  // namespace

struct Server::Impl {
  std::shared_ptr<SharedState> state = std::make_shared<SharedState>();
  net::io_context accept_ioc{1};
  tcp::acceptor acceptor{accept_ioc};
  std::thread accept_thread;
  std::optional<net::executor_work_guard<net::io_context::executor_type>> loop_work;
  std::vector<std::thread> loop_threads;
  uint16_t bound_port = 0;
  bool started = false;

  void accept_next() {
    auto ioc =
        std::make_shared<std::unique_ptr<net::io_context>>(std::make_unique<net::io_context>(1));
    auto socket = std::make_shared<tcp::socket>(**ioc);
    acceptor.async_accept(*socket, [this, ioc, socket](beast::error_code ec) {
      if (ec) {
        if (ec == net::error::operation_aborted || !acceptor.is_open()) return;
        accept_next();
        return;
      }
      spawn(std::move(*ioc), std::move(*socket));
      accept_next();
    });
  }

  void spawn(std::unique_ptr<net::io_context> ioc, tcp::socket socket) {
    int fd = static_cast<int>(socket.native_handle());
    {
      std::lock_guard lock(state->mutex);
      if (state->stopping || !make_room(*state)) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
      }
      ++state->active;
      state->open_sockets.insert(fd);
    }
    std::thread([st = state, ioc = std::move(ioc), socket = std::move(socket), fd]() mutable {
      if (!serve_connection(st, std::move(ioc), std::move(socket))) release_slot(*st, fd);
    }).detach();
  }
};

Server::Server(ServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->state->options = std::move(options);
  impl_->state->handler = std::move(handler);
}

Server::~Server() { stop(); }

void Server::start() {
  if (impl_->started) return;
  const auto& options = impl_->state->options;
  beast::error_code ec;
  auto address = net::ip::make_address(options.host, ec);
  if (ec) throw std::runtime_error("endereço inválido: " + options.host);
  tcp::endpoint endpoint{address, options.port};
  auto& acceptor = impl_->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    beast::error_code ignored;
    acceptor.close(ignored);
    throw std::runtime_error("não foi possível escutar em " + options.host + ":" +
                             std::to_string(options.port) + ": " + ec.message());
  }
  impl_->bound_port = acceptor.local_endpoint().port();
  impl_->started = true;
  impl_->accept_next();
  impl_->accept_thread = std::thread([this] { impl_->accept_ioc.run(); });
  auto loop = impl_->state->loop;
  impl_->loop_work.emplace(loop->get_executor());
  for (std::size_t i = 0; i < std::max<std::size_t>(1, options.stream_threads); ++i)
    impl_->loop_threads.emplace_back([loop] { loop->run(); });
}

void Server::stop() {
  if (!impl_->started) return;
  impl_->started = false;
  net::post(impl_->accept_ioc, [this] {
    beast::error_code ignored;
    impl_->acceptor.close(ignored);
  });
  impl_->accept_thread.join();
  auto& state = *impl_->state;
  std::unique_lock lock(state.mutex);
  state.stopping = true;
  for (int fd : state.open_sockets) ::shutdown(fd, kShutBoth);
  // Handlers that block in user code get a bounded grace period; their threads
  // hold the shared state, so leaving them behind is safe.
  bool idle =
      state.idle_cv.wait_for(lock, std::chrono::seconds(5), [&] { return state.active == 0; });
  lock.unlock();
  // Pushed streams end on the loop as soon as their socket is shut down; the
  // loop then runs dry. A session stuck in its on_close is abandoned.
  impl_->loop_work.reset();
  if (!idle) state.loop->stop();
  for (auto& thread : impl_->loop_threads) thread.join();
  impl_->loop_threads.clear();
}

uint16_t Server::port() const { return impl_->bound_port; }

}  // namespace zavo::http
