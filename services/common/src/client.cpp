// Must come first so that GCC uses the precompiled header.
#include "zavo_beast_pch.hpp"

#include "zavo/client.hpp"

#include <thread>

#include "beast_util.hpp"
#include "ws_session.hpp"

namespace zavo::http {

using namespace detail;

namespace {

struct Url {
  std::string scheme;
  std::string host;  // without brackets
  std::string port;
  std::string target;
  std::string host_header;
  bool tls = false;
};

Url parse_url(const std::string& url) {
  Url out;
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) throw ClientError("endereço inválido: " + url);
  out.scheme = url.substr(0, scheme_end);
  if (out.scheme != "http" && out.scheme != "ws" && out.scheme != "https" && out.scheme != "wss") {
    throw ClientError("esquema não suportado: " + out.scheme);
  }
  out.tls = out.scheme == "https" || out.scheme == "wss";
  auto rest = url.substr(scheme_end + 3);
  auto slash = rest.find('/');
  std::string authority = rest.substr(0, slash);
  // The target keeps the query string; an address without a path asks for "/", since a request
  // line needs a target.
  out.target = slash == std::string::npos ? "/" : rest.substr(slash);
  if (authority.empty()) throw ClientError("endereço inválido: " + url);
  std::string host_part = authority;
  // The scheme's default port stands unless the authority names one below.
  out.port = out.tls ? "443" : "80";
  if (authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) throw ClientError("endereço inválido: " + url);
    // `close` is the index of ']': in "[::1]" it is 4, so three characters from index 1 give
    // "::1". IPv6 needs this branch because its own colons would confuse the search for the port.
    out.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':')
      out.port = authority.substr(close + 2);
  } else {
    // Without a colon, npos makes substr take the whole authority. "localhost:8000" has its colon
    // at 9 and splits into "localhost" and "8000".
    auto colon = authority.rfind(':');
    out.host = authority.substr(0, colon);
    if (colon != std::string::npos) out.port = authority.substr(colon + 1);
  }
  // Catches ":80", which has no host, and "host:", whose empty port has replaced the default.
  if (out.host.empty() || out.port.empty()) throw ClientError("endereço inválido: " + url);
  out.host_header = authority;
  return out;
}

// Resolves the name, then tries the endpoints found until one accepts. The deadline covers those
// attempts together, not each one. On return the stream is connected and ready for secure() or
// exchange().
void connect_stream(net::io_context& ioc, beast::tcp_stream& stream, const Url& url,
                    std::chrono::milliseconds timeout) {
  tcp::resolver resolver(ioc);
  beast::error_code ec;
  auto endpoints = resolver.resolve(url.host, url.port, ec);
  if (ec) throw ClientError("não foi possível resolver " + url.host + ": " + ec.message());
  stream.expires_after(timeout);
  ec = await(ioc, [&](auto handler) { stream.async_connect(endpoints, std::move(handler)); });
  if (ec) throw ClientError("falha ao conectar em " + url.host_header + ": " + ec.message());
}

// Trusted authorities come from the system store (SSL_CERT_FILE and
// SSL_CERT_DIR point elsewhere); loaded once for the process.
ssl::context& tls_context() {
  // The language runs this initialiser once even when threads race for it, and the TLS connections
  // then share the context. If it throws, the next call tries again.
  static ssl::context context = [] {
    ssl::context c(ssl::context::tls_client);
    c.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    c.set_default_verify_paths();
    // Without verify_peer an OpenSSL client completes the handshake even when the certificate
    // fails its checks.
    c.set_verify_mode(ssl::verify_peer);
    return c;
  }();
  return context;
}

// TLS on a connected stream: the certificate must chain to a trusted
// authority and name the host we asked for.
void secure(net::io_context& ioc, TlsStream& stream, const Url& url,
            std::chrono::milliseconds timeout) {
  // The name travels in the first handshake message, so it must be set before async_handshake; a
  // server with several sites picks its certificate by it.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
    throw ClientError("falha ao preparar a conexão segura com " + url.host);
  }
  // The chain check alone would accept a valid certificate issued for some other host; this ties
  // it to the host in the address.
  stream.set_verify_callback(ssl::host_name_verification(url.host));
  // The timer belongs to the tcp_stream at the bottom of the layers, so the deadline is set there;
  // the handshake gets a fresh one rather than what connecting left over.
  beast::get_lowest_layer(stream).expires_after(timeout);
  auto ec = await(ioc, [&](auto handler) {
    stream.async_handshake(ssl::stream_base::client, std::move(handler));
  });
  if (ec) {
    throw ClientError("conexão segura recusada por " + url.host_header + ": " + ec.message());
  }
}

// Sends one request and reads its answer on a connected stream, plain or TLS. Without
// `on_progress`, sending and reading share a single deadline; with it, the deadline is renewed
// before each piece of the body. Any HTTP status counts as success here: only transport, parse and
// size errors throw.
template <class Stream>
ClientResponse exchange(net::io_context& ioc, Stream& stream, const Url& parsed,
                        const std::string& method, const Headers& headers, const std::string& body,
                        std::chrono::milliseconds timeout, std::size_t max_body_bytes,
                        const Progress* on_progress = nullptr) {
  bhttp::request<bhttp::string_body> out;
  out.version(11);
  out.method_string(method);
  out.target(parsed.target);
  out.set(bhttp::field::host, parsed.host_header);
  // `set` replaces a field of the same name, so a Host given by the caller wins over the one from
  // the address.
  for (const auto& [name, value] : headers) out.set(name, value);
  // One connection serves one request: this asks the server to close after answering, and the
  // stream is dropped by send().
  out.keep_alive(false);
  out.body() = body;
  // Adds the Content-Length, after the caller's headers so that the real size wins. An empty POST
  // or PUT still announces a length of 0, while a GET without a body carries none.
  if (!body.empty() || method == "POST" || method == "PUT" || method == "PATCH")
    out.prepare_payload();

  beast::get_lowest_layer(stream).expires_after(timeout);
  auto ec = await(ioc, [&](auto handler) { bhttp::async_write(stream, out, std::move(handler)); });
  if (ec) throw ClientError("falha ao enviar a requisição: " + ec.message());

  // Room for whole socket reads: an empty buffer makes the parser read 512
  // bytes at a time (three system calls each), which made a 1 MB answer cost
  // more than building it.
  beast::flat_buffer buffer;
  buffer.reserve(kReadChunk);
  bhttp::response_parser<bhttp::string_body> parser;
  // A body beyond the limit ends the read with an error, so the caller gets a ClientError and not
  // a shortened body.
  parser.body_limit(max_body_bytes);
  if (on_progress == nullptr) {
    ec = await(
        ioc, [&](auto handler) { bhttp::async_read(stream, buffer, parser, std::move(handler)); });
  } else {
    // Piece by piece, so that the caller sees the body grow; the time-out
    // bounds each wait, not the whole transfer.
    ec = await(ioc, [&](auto handler) {
      bhttp::async_read_header(stream, buffer, parser, std::move(handler));
    });
    // A total of 0 tells the callback that the length was not announced, as in a chunked answer,
    // or that the body is empty.
    const std::size_t total = parser.content_length().value_or(0);
    while (!ec && !parser.is_done()) {
      (*on_progress)(parser.get().body().size(), total);
      beast::get_lowest_layer(stream).expires_after(timeout);
      ec = await(ioc, [&](auto handler) {
        bhttp::async_read_some(stream, buffer, parser, std::move(handler));
      });
    }
    // The loop reports before each read, so the final size needs this last call. An answer without
    // a body gets this call alone.
    if (!ec) (*on_progress)(parser.get().body().size(), total);
  }
  if (ec) throw ClientError("falha ao ler a resposta: " + ec.message());

  ClientResponse result;
  const auto& in = parser.get();
  result.status = static_cast<int>(in.result_int());
  // Assignment means that a field sent more than once keeps its last value.
  for (const auto& field : in)
    result.headers[std::string(field.name_string())] = std::string(field.value());
  result.body = std::move(parser.get().body());
  // The answer is complete by now, so a failed shutdown changes nothing and its error is dropped.
  beast::error_code ignored;
  beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
  return result;
}

// Upgrades a connected stream, plain or TLS, and starts a session on its own thread. `on_close`
// runs on that thread, possibly before this function has returned to its caller.
template <class Stream>
// Takes `ioc` and `ws` only once the handshake succeeded; until then the
// caller's scope destroys the stream before its io_context.
std::shared_ptr<WebSocketClient> open_websocket(std::unique_ptr<net::io_context>& ioc,
                                                std::unique_ptr<Stream>& ws, const Url& parsed,
                                                const Headers& headers,
                                                std::function<void(std::string_view)> on_message,
                                                std::function<void()> on_close,
                                                std::chrono::milliseconds timeout) {
  // The handshake call takes the host as its own argument, so a Host header from the caller is
  // pulled out to replace the default; the others reach the request through the decorator.
  std::string host = parsed.host_header;
  Headers extra;
  for (const auto& [name, value] : headers) {
    if (beast::iequals(name, "host")) {
      host = value;
    } else {
      extra[name] = value;
    }
  }
  // The stream stores the decorator, so it holds its own copy of the headers instead of a
  // reference to this function's locals.
  ws->set_option(websocket::stream_base::decorator([extra](websocket::request_type& req) {
    for (const auto& [name, value] : extra) req.set(name, value);
  }));
  websocket::response_type response;
  beast::get_lowest_layer(*ws).expires_after(timeout);
  auto* raw_ws = ws.get();
  auto ec = await(*ioc, [&](auto handler) {
    raw_ws->async_handshake(response, host, parsed.target, std::move(handler));
  });
  if (ec) {
    int status = static_cast<int>(response.result_int());
    // 101 is the status of an accepted upgrade. If the handshake fails despite it, for instance on
    // a wrong accept key, the server did not refuse by status and the plain ClientError below
    // applies.
    if (status != 0 && status != 101) {
      throw HandshakeRefused(status,
                             "conexão WebSocket recusada com status " + std::to_string(status));
    }
    throw ClientError("falha no WebSocket: " + ec.message());
  }
  // The handshake deadline would otherwise stay armed and cut off a quiet but healthy connection.
  beast::get_lowest_layer(*ws).expires_never();
  configure_websocket(*ws, 16u << 20);

  auto session = std::make_shared<BasicWsSession<Stream>>(std::move(ioc), std::move(ws), 16u << 20);
  // The thread's copy of `session` keeps it alive even if the caller drops its pointer, which
  // matters because nobody joins a detached thread. `on_close` runs after the reading has ended
  // and before finish(). It must not throw: an exception leaving a thread's function terminates
  // the process.
  std::thread([session, on_message = std::move(on_message), on_close = std::move(on_close)] {
    session->run(on_message);
    if (on_close) on_close();
    session->finish();
  }).detach();
  return session;
}

}  // namespace

namespace {
// Shared path of request() and download(): parse, connect, secure if needed, exchange. Over TLS no
// byte of the request leaves before the certificate has been checked. The time-out applies to each
// step anew, so 10 s on an https address allows 10 s each for connecting, handshake and exchange.
ClientResponse send(const std::string& method, const std::string& url, const Headers& headers,
                    const std::string& body, std::chrono::milliseconds timeout,
                    std::size_t max_body_bytes, const Progress* on_progress) {
  Url parsed = parse_url(url);
  // Declared before the stream so that it is destroyed after it; a stream must not outlive its
  // io_context.
  net::io_context ioc{1};
  if (parsed.tls) {
    TlsStream stream(ioc, tls_context());
    connect_stream(ioc, beast::get_lowest_layer(stream), parsed, timeout);
    secure(ioc, stream, parsed, timeout);
    return exchange(ioc, stream, parsed, method, headers, body, timeout, max_body_bytes,
                    on_progress);
  }
  beast::tcp_stream stream(ioc);
  connect_stream(ioc, stream, parsed, timeout);
  return exchange(ioc, stream, parsed, method, headers, body, timeout, max_body_bytes, on_progress);
}
}  // namespace

// The null progress pointer selects the single read in exchange(), where `timeout` bounds sending
// and receiving together.
ClientResponse request(const std::string& method, const std::string& url, const Headers& headers,
                       const std::string& body, std::chrono::milliseconds timeout,
                       std::size_t max_body_bytes) {
  return send(method, url, headers, body, timeout, max_body_bytes, nullptr);
}

// Passing the address is fine because send() blocks until the transfer ends. Progress is reported
// whatever the status, error pages included, so the caller must check the status of the result.
ClientResponse download(const std::string& url, const Headers& headers, const Progress& on_progress,
                        std::chrono::milliseconds idle_timeout, std::size_t max_body_bytes) {
  return send("GET", url, headers, {}, idle_timeout, max_body_bytes, &on_progress);
}

// Blocks until the handshake is done, then returns the running session. Unlike in send(), the
// io_context and stream live on the heap, because the session takes them over and outlasts this
// call. Only the TLS flag matters here, so "https" works like "wss".
std::shared_ptr<WebSocketClient> WebSocketClient::connect(
    const std::string& url, const Headers& headers,
    std::function<void(std::string_view)> on_message, std::function<void()> on_close,
    std::chrono::milliseconds timeout) {
  Url parsed = parse_url(url);
  auto ioc = std::make_unique<net::io_context>(1);
  if (parsed.tls) {
    auto ws = std::make_unique<TlsWsStream>(*ioc, tls_context());
    connect_stream(*ioc, beast::get_lowest_layer(*ws), parsed, timeout);
    // The layer under the WebSocket is the TLS stream; its handshake must finish first, since the
    // upgrade request travels encrypted.
    secure(*ioc, ws->next_layer(), parsed, timeout);
    return open_websocket(ioc, ws, parsed, headers, std::move(on_message), std::move(on_close),
                          timeout);
  }
  auto ws = std::make_unique<WsStream>(*ioc);
  connect_stream(*ioc, beast::get_lowest_layer(*ws), parsed, timeout);
  return open_websocket(ioc, ws, parsed, headers, std::move(on_message), std::move(on_close),
                        timeout);
}

}  // namespace zavo::http
