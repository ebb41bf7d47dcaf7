/*
 * Collects counters and latencies under one mutex and writes them out as Prometheus text. The
 * recording methods update maps keyed by label values, and a new combination starts from zero on
 * first use. Gauges are callbacks that render calls at scrape time, before it takes the lock again
 * for the rest of the text.
 */
#include "ops/metrics.hpp"

#include <cstdio>

namespace zavo::cloud {

namespace {

// Seventeen significant digits let a double be read back exactly, so 0.1 appears as
// 0.10000000000000001. The longest result, about 24 characters, fits the buffer.
std::string number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

void head(std::string& out, const std::string& name, const char* type, const std::string& help) {
  out += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

std::string metric_label(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '\\' || c == '"') {
      out.push_back('\\');
      out.push_back(c);
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

void Metrics::observe_request(const std::string& method, const std::string& route, int status,
                              double seconds) {
  std::lock_guard lock(mutex_);
  ++requests_[{method, route, status}];
  Latency& l = latency_[{method, route}];
  // Buckets are cumulative, as the format requires: 0.03 s raises the eight from 0.05 up to 10. A
  // request of 12 s raises none and shows only in the count.
  for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
    if (seconds <= kLatencyBuckets[i]) ++l.buckets[i];
  }
  ++l.count;
  l.sum += seconds;
}

void Metrics::stream_opened() {
  std::lock_guard lock(mutex_);
  ++streams_open_;
}

void Metrics::stream_closed() {
  std::lock_guard lock(mutex_);
  --streams_open_;
}

void Metrics::provider_call(const std::string& wire_format, const std::string& error_kind) {
  std::lock_guard lock(mutex_);
  // Counts failures too, so the error count is a share of this one.
  ++provider_calls_[wire_format];
  if (!error_kind.empty()) ++provider_errors_[{wire_format, error_kind}];
}

void Metrics::add_gauge(const std::string& name, const std::string& help, const std::string& labels,
                        std::function<double()> read) {
  std::lock_guard lock(mutex_);
  gauges_.push_back({name, help, labels, std::move(read)});
}

std::string Metrics::render() {
  // Gauges read outside the lock: they take locks of their own.
  std::vector<Gauge> gauges;
  {
    std::lock_guard lock(mutex_);
    gauges = gauges_;
  }
  std::vector<std::string> gauge_values;
  gauge_values.reserve(gauges.size());
  // Values are read in the order of the copied list, so index k below means the same gauge in both
  // vectors. An exception from a callback ends the scrape.
  for (const auto& g : gauges) gauge_values.push_back(number(g.read()));

  // Held until the end, so the counters in one answer belong to the same moment; recording waits
  // meanwhile.
  std::lock_guard lock(mutex_);
  std::string out;
  head(out, "zavo_http_requests_total", "counter", "HTTP requests answered, by route and status.");
  for (const auto& [key, n] : requests_) {
    const auto& [method, route, status] = key;
    out += "zavo_http_requests_total{method=\"" + metric_label(method) + "\",route=\"" +
           metric_label(route) + "\",status=\"" + std::to_string(status) + "\"} " +
           std::to_string(n) + "\n";
  }
  head(out, "zavo_http_request_duration_seconds", "histogram",
       "Time from a request's arrival to its answer's head, by route.");
  for (const auto& [key, l] : latency_) {
    std::string labels =
        "method=\"" + metric_label(key.first) + "\",route=\"" + metric_label(key.second) + "\"";
    for (std::size_t i = 0; i < kLatencyBuckets.size(); ++i) {
      out += "zavo_http_request_duration_seconds_bucket{" + labels + ",le=\"" +
             number(kLatencyBuckets[i]) + "\"} " + std::to_string(l.buckets[i]) + "\n";
    }
    // The +Inf bucket must equal the total count, which includes requests slower than the last
    // bound.
    out += "zavo_http_request_duration_seconds_bucket{" + labels + ",le=\"+Inf\"} " +
           std::to_string(l.count) + "\n";
    out += "zavo_http_request_duration_seconds_sum{" + labels + "} " + number(l.sum) + "\n";
    out += "zavo_http_request_duration_seconds_count{" + labels + "} " + std::to_string(l.count) +
           "\n";
  }
  head(out, "zavo_event_streams_open", "gauge", "Task event streams open now.");
  out += "zavo_event_streams_open " + std::to_string(streams_open_) + "\n";
  head(out, "zavo_provider_calls_total", "counter", "Model calls, by wire format.");
  for (const auto& [wire, n] : provider_calls_) {
    out += "zavo_provider_calls_total{wire_format=\"" + metric_label(wire) + "\"} " +
           std::to_string(n) + "\n";
  }
  head(out, "zavo_provider_errors_total", "counter",
       "Model calls that failed, by wire format and kind.");
  for (const auto& [key, n] : provider_errors_) {
    out += "zavo_provider_errors_total{wire_format=\"" + metric_label(key.first) + "\",kind=\"" +
           metric_label(key.second) + "\"} " + std::to_string(n) + "\n";
  }
  // Samples of one name stay together, after its head.
  for (std::size_t i = 0; i < gauges.size(); ++i) {
    bool first = true;
    // Looks for the same name earlier in the list. With names a, b, a, the first pass writes both
    // a samples, the second b, and the third is skipped. The help text comes from the first gauge
    // of a name.
    for (std::size_t j = 0; j < i; ++j) first = first && gauges[j].name != gauges[i].name;
    if (!first) continue;
    head(out, gauges[i].name, "gauge", gauges[i].help);
    for (std::size_t k = i; k < gauges.size(); ++k) {
      if (gauges[k].name != gauges[i].name) continue;
      // Labels go out as they were registered, so whoever adds a gauge has to escape its values
      // with metric_label.
      out += gauges[k].name + (gauges[k].labels.empty() ? "" : "{" + gauges[k].labels + "}") + " " +
             gauge_values[k] + "\n";
    }
  }
  return out;
}

}  // namespace zavo::cloud
