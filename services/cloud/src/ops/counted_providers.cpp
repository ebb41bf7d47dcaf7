/*
 * Wraps model providers so that their chat and list_models calls are recorded in Metrics. The
 * factory builds the real provider and puts a CountedProvider around it, which forwards each call
 * and passes results and exceptions on unchanged.
 */
#include "ops/counted_providers.hpp"

#include <type_traits>

#include "zavo/engine/provider.hpp"

namespace zavo::cloud {

namespace {

class CountedProvider final : public engine::ProviderWrapper {
 public:
  CountedProvider(std::unique_ptr<engine::Provider> inner, Metrics& metrics, std::string wire)
      : ProviderWrapper(std::move(inner)), metrics_(metrics), wire_(std::move(wire)) {}

  engine::ChatResult chat(const engine::ChatRequest& req, const engine::StreamHandler& on,
                          const engine::CancelCheck& cancel) override {
    return counted([&] { return inner().chat(req, on, cancel); });
  }
  std::vector<std::string> list_models() override {
    return counted([&] { return inner().list_models(); });
  }

 private:
  // Records after the call ends, once per outcome. An empty kind means success, and a failure adds
  // to both the call and the error count.
  template <class F>
  std::invoke_result_t<F> counted(F&& call) {
    try {
      auto out = call();
      metrics_.provider_call(wire_, "");
      return out;
    } catch (const engine::ProviderError& e) {
      metrics_.provider_call(wire_, e.kind());
      throw;
    } catch (...) {
      metrics_.provider_call(wire_, "other");
      throw;
    }
  }

  // Held by reference, so the Metrics object must outlive the factory and the providers it makes.
  Metrics& metrics_;
  std::string wire_;
};

}  // namespace

engine::ProviderFactory counted_providers(engine::ProviderFactory inner, Metrics& metrics) {
  return [inner = std::move(inner), &metrics](const engine::ModelProfile& profile) {
    auto base = inner ? inner(profile) : engine::make_provider(profile);
    return std::unique_ptr<engine::Provider>(
        std::make_unique<CountedProvider>(std::move(base), metrics, profile.wire_format));
  };
}

}  // namespace zavo::cloud
