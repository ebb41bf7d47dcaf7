/*
 * Plays the payment provider inside this service. start stores a pending payment and returns a
 * link to a page whose form confirms or refuses it; the link carries a random secret that both
 * routes check before they show or change the payment. The POST route stores the decision first
 * and calls the callback second, because whoever is told then reads the outcome through status.
 */
#include "payments/test_provider.hpp"

#include <array>
#include <cstdio>
#include <map>
#include <sstream>

#include "util/clock.hpp"
#include "util/crypto.hpp"
#include "util/text.hpp"
#include "zavo/encoding.hpp"
#include "zavo/markup.hpp"

namespace zavo::cloud {

namespace {

// The cents are padded to two digits: 1905 gives "R$ 19,05" and 500 gives "R$ 5,00".
std::string money(std::int64_t cents) {
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), "R$ %lld,%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return buf.data();
}

// Pairs are split before decoding, so an encoded `&` or `=` stays part of its value. Only the
// first `=` separates: "t=a=b" gives `t` the value "a=b". A pair without `=` is skipped, and a
// repeated name keeps its last value.
std::map<std::string, std::string> form_fields(const std::string& body) {
  std::map<std::string, std::string> out;
  std::stringstream ss(body);
  std::string pair;
  while (std::getline(ss, pair, '&')) {
    auto eq = pair.find('=');
    if (eq == std::string::npos) continue;
    out[url_decode(pair.substr(0, eq))] = url_decode(pair.substr(eq + 1));
  }
  return out;
}

// `title` is escaped here but `body_html` goes in as it is, so callers must escape the variable
// text they put in it.
http::Response page(int status, const std::string& title, const std::string& body_html) {
  std::string html =
      "<!doctype html><html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>" +
      markup::escape(title) +
      "</title><style>body{font-family:sans-serif;max-width:32rem;margin:3rem auto;padding:0 "
      "1rem;color:#222}button{font-size:1rem;padding:.6rem 1.2rem;margin-right:.6rem}"
      ".nota{color:#666;font-size:.9rem}</style></head><body><h1>" +
      markup::escape(title) + "</h1>" + body_html + "</body></html>";
  http::Response r = http::bytes_response(std::move(html), "text/html; charset=utf-8", status);
  // The page holds a payment's secret: no framing, no outside resources.
  r.headers["Content-Security-Policy"] =
      "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; "
      "frame-ancestors 'none'";
  // The secret leaves with no request to another site; the page's own form
  // keeps its origin, which browsers replace by "null" under no-referrer.
  r.headers["Referrer-Policy"] = "same-origin";
  // Keeps the page, whose form contains the secret, out of caches.
  r.headers["Cache-Control"] = "no-store";
  return r;
}

std::string status_title(const std::string& status) {
  if (status == "pago") return "Pagamento confirmado";
  if (status == "recusado") return "Pagamento recusado";
  return "Pagamento pendente";
}

}  // namespace

// The reference identifies the payment to the purchase; the secret opens its page. The secret in
// clear leaves only in the returned link, which cannot be rebuilt from the row later.
PaymentStart TestPaymentProvider::start(const PaymentRequest& request) {
  const std::string ref = crypto::random_id();
  const std::string secret = crypto::random_token();
  db_.execute(
      "INSERT INTO test_payments (ref, secret_hash, status, valor_centavos, descricao, "
      "created_at) VALUES (?, ?, 'pendente', ?, ?, ?)",
      {ref, encoding::sha256_hex(secret), request.price_cents, request.description, now_iso()});
  PaymentStart out;
  out.ref = ref;
  out.caminho_zavo = "/api/pagar/" + ref + "?t=" + secret;
  // Joined as it is, so a `base_url` ending in a slash would give a double slash.
  out.url = request.base_url + out.caminho_zavo;
  return out;
}

std::string TestPaymentProvider::status(const std::string& ref) {
  auto row = db_.query_one("SELECT status FROM test_payments WHERE ref = ?", {ref});
  // An unknown reference reads as pending, a status on which a purchase does not move.
  return row ? row->text(0) : std::string("pendente");
}

// An unknown reference, an empty secret and a wrong one all give false, and the routes answer them
// with the same 404. The hashes are compared in constant time so that the duration does not tell
// how much of them matched.
bool TestPaymentProvider::secret_matches(const std::string& ref, const std::string& secret) {
  auto row = db_.query_one("SELECT secret_hash FROM test_payments WHERE ref = ?", {ref});
  return row && !secret.empty() &&
         crypto::equal_constant_time(row->text(0), encoding::sha256_hex(secret));
}

// The handlers keep `this`, so the provider must outlive the router; the POST handler holds its
// own copy of `on_update`.
void TestPaymentProvider::register_routes(
    http::Router& r, const std::function<void(const std::string&)>& on_update) {
  r.add("GET", "/api/pagar/{ref}", [this](const http::Request& req) {
    const std::string& ref = req.params.at("ref");
    const std::string secret = req.query_value("t").value_or("");
    if (!secret_matches(ref, secret)) {
      return page(404, "Pagamento não encontrado",
                  "<p>Este endereço de pagamento não é válido.</p>");
    }
    auto row = db_.query_one(
        "SELECT status, valor_centavos, descricao FROM test_payments WHERE ref = ?", {ref});
    const std::string status = row->text(0);
    std::string body = "<p>" + markup::escape(row->text(2)) + " — <strong>" +
                       markup::escape(money(row->integer(1))) + "</strong></p>";
    // A decided payment shows its outcome without the form, so reopening the link offers no second
    // choice.
    if (status != "pendente") {
      return page(200, status_title(status), body + "<p>Você já pode voltar ao Zavo.</p>");
    }
    // The form's action has no query string, so the secret travels as the hidden field `t`, which
    // the POST route reads from the body.
    body +=
        "<p class=\"nota\">Provedor de teste: nenhum dinheiro é cobrado. Escolha o resultado "
        "do pagamento.</p><form method=\"post\" action=\"/api/pagar/" +
        markup::escape(ref) + "\"><input type=\"hidden\" name=\"t\" value=\"" +
        markup::escape(secret) +
        "\"><button name=\"acao\" value=\"confirmar\">Confirmar pagamento</button>"
        "<button name=\"acao\" value=\"recusar\">Recusar pagamento</button></form>";
    return page(200, "Pagamento", body);
  });

  r.add("POST", "/api/pagar/{ref}", [this, on_update](const http::Request& req) {
    const std::string& ref = req.params.at("ref");
    auto fields = form_fields(req.body);
    // Indexing the map gives an empty string for a missing field: no `t` ends in the 404, no
    // `acao` in the 400 below.
    if (!secret_matches(ref, fields["t"])) {
      return page(404, "Pagamento não encontrado",
                  "<p>Este endereço de pagamento não é válido.</p>");
    }
    const std::string acao = fields["acao"];
    if (acao != "confirmar" && acao != "recusar") {
      return page(400, "Pedido inválido", "<p>Escolha confirmar ou recusar.</p>");
    }
    // A decided payment stays as it was decided.
    db_.execute("UPDATE test_payments SET status = ? WHERE ref = ? AND status = 'pendente'",
                {std::string(acao == "confirmar" ? "pago" : "recusado"), ref});
    // Called even when the update changed no row, so sending the form again repeats the notice.
    on_update(ref);
    // Read back rather than taken from `acao`: confirming a payment already refused shows
    // "Pagamento recusado".
    const std::string status = this->status(ref);
    return page(200, status_title(status), "<p>Você já pode voltar ao Zavo.</p>");
  });
}

}  // namespace zavo::cloud
