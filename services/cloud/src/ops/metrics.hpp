#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace zavo::cloud {

// The service's figures in Prometheus' text format: what the HTTP layer
// and the provider calls record, plus gauges read when /metrics is asked.
class Metrics {
 public:
  // Upper bounds of the request latency buckets, in seconds.
  static constexpr std::array<double, 13> kLatencyBuckets = {
      0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

  // `route` is the router's pattern, so the labels stay few.
  void observe_request(const std::string& method, const std::string& route, int status,
                       double seconds);
  void stream_opened();
  void stream_closed();
  // One model call of a wire format; `error_kind` empty when it answered.
  void provider_call(const std::string& wire_format, const std::string& error_kind);

  // A gauge read at each scrape; `labels` is the text inside the braces
  // (empty for none). Gauges of one name share their help.
  void add_gauge(const std::string& name, const std::string& help, const std::string& labels,
                 std::function<double()> read);

  // The whole exposition, as GET /metrics answers it.
  std::string render();

 private:
  struct Latency {
    std::array<std::uint64_t, kLatencyBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
  };
  struct Gauge {
    std::string name;
    std::string help;
    std::string labels;
    std::function<double()> read;
  };

  std::mutex mutex_;
  std::map<std::tuple<std::string, std::string, int>, std::uint64_t> requests_;
  std::map<std::pair<std::string, std::string>, Latency> latency_;
  std::int64_t streams_open_ = 0;
  std::map<std::string, std::uint64_t> provider_calls_;
  std::map<std::pair<std::string, std::string>, std::uint64_t> provider_errors_;
  std::vector<Gauge> gauges_;
};

// A label value as the text format wants it: backslash, quote and line feed escaped.
std::string metric_label(const std::string& value);

}  // namespace zavo::cloud
