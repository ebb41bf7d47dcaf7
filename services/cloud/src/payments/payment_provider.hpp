#pragma once

#include <cstdint>
#include <string>

namespace zavo::cloud {

struct PaymentRequest {
  std::string purchase_id;
  std::int64_t price_cents = 0;
  std::string method;  // pix or cartao
  std::string description;
  std::string base_url;  // the service's address as the client reached it
};

struct PaymentStart {
  std::string ref;           // the provider's id of the payment
  std::string url;           // the payment page
  std::string caminho_zavo;  // the page's path when it lives on this service, else empty
};

// A payment provider: it opens a payment and later says how it went.
class PaymentProvider {
 public:
  virtual ~PaymentProvider() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  virtual PaymentStart start(const PaymentRequest& request) = 0;
  // "pago", "pendente" or "recusado".
  virtual std::string status(const std::string& ref) = 0;
};

}  // namespace zavo::cloud
