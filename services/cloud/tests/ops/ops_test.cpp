// What operators ask of the service: /healthz, /readyz and /metrics over
// HTTP on loopback, /metrics read by a strict Prometheus text-format reader
// after a scripted run of the real engine against a scripted model.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "ops/ops_routes.hpp"
#include "prometheus_text.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace zavo::cloud::test {
namespace {

using namespace std::chrono_literals;
using engine::testing::ScriptedModelServer;
using engine::testing::ScriptStep;
using Families = std::map<std::string, Family>;
using Labels = std::map<std::string, std::string>;

Families scrape(TestCloud& cloud) {
  auto r = cloud.call("GET", "/metrics");
  if (r.status != 200) throw std::runtime_error("GET /metrics: " + std::to_string(r.status));
  if (r.headers["content-type"].rfind("text/plain; version=0.0.4", 0) != 0) {
    throw std::runtime_error("content type " + r.headers["content-type"]);
  }
  return parse_prometheus(r.body);
}

double requests(const Families& f, const std::string& method, const std::string& route,
                int status) {
  try {
    return sample_value(f, "zavo_http_requests_total", "zavo_http_requests_total",
                        {{"method", method}, {"route", route}, {"status", std::to_string(status)}});
  } catch (const std::runtime_error&) {
    return 0;
  }
}

double latency_count(const Families& f, const std::string& method, const std::string& route) {
  try {
    return sample_value(f, "zavo_http_request_duration_seconds",
                        "zavo_http_request_duration_seconds_count",
                        {{"method", method}, {"route", route}});
  } catch (const std::runtime_error&) {
    return 0;
  }
}

double gauge(const Families& f, const std::string& name, const Labels& labels = {}) {
  return sample_value(f, name, name, labels);
}

// Scrapes until `pred` holds (bounded); returns the last scrape.
Families scrape_until(TestCloud& cloud, const std::function<bool(const Families&)>& pred) {
  Families f = scrape(cloud);
  for (int i = 0; i < 200 && !pred(f); ++i) {
    std::this_thread::sleep_for(25ms);
    f = scrape(cloud);
  }
  return f;
}

TEST(Ops, HealthAndReadinessAnswer) {
  TestCloud cloud;
  auto health = cloud.call("GET", "/healthz");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.j["status"], "ok");
  auto ready = cloud.call("GET", "/readyz");
  ASSERT_EQ(ready.status, 200);
  EXPECT_EQ(ready.j["schema_version"], schema_version());

  // A database whose schema lags behind this build is not ready.
  Database& db = cloud.app().database();
  auto applied = db.query_one("SELECT applied_at FROM schema_migrations WHERE version = ?",
                              {schema_version()});
  ASSERT_TRUE(applied);
  db.execute("DELETE FROM schema_migrations WHERE version = ?", {schema_version()});
  auto lagging = cloud.call("GET", "/readyz");
  EXPECT_EQ(lagging.status, 503);
  EXPECT_FALSE(lagging.detail().empty());
  EXPECT_EQ(cloud.call("GET", "/healthz").status, 200);
  db.execute("INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)",
             {schema_version(), applied->text(0)});
  EXPECT_EQ(cloud.call("GET", "/readyz").status, 200);
}

TEST(Ops, MetricsHoldTheCountsOfAScriptedRun) {
  ScriptStep held = engine::testing::call("dir_list", {{"path", "."}});
  held.hold = true;
  ScriptedModelServer model(
      {held,
       engine::testing::call(
           "task_complete",
           {{"summary", "Feito."}, {"criticidade", "baixa"}, {"criticidade_motivo", "simples"}}),
       ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave"}})"}});
  CloudOverrides o;
  o.sources = [&model](Database&, const std::string&) {
    EngineSources sources;
    sources.profile = [&model](const std::string&) {
      return std::optional<engine::ModelProfile>(model.profile());
    };
    return sources;
  };
  TestCloud cloud(std::move(o));
  TempDir folder;
  std::string token = cloud.sign_up("metricas@example.com");
  cloud.set_scope(token, folder.path);

  auto created = cloud.call("POST", "/api/tasks", json{{"description", "Liste a pasta"}}, token);
  ASSERT_EQ(created.status, 200);
  std::string id = created.j["task_id"];
  ASSERT_TRUE(model.wait_requests(1, 10s));
  auto stream = std::async(std::launch::async, [&] {
    return read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 1000, 15s);
  });
  Families during = scrape_until(cloud, [](const Families& f) {
    return gauge(f, "zavo_event_streams_open") == 1 && gauge(f, "zavo_tasks_running") == 1;
  });
  EXPECT_EQ(gauge(during, "zavo_event_streams_open"), 1);
  EXPECT_EQ(gauge(during, "zavo_tasks_running"), 1);

  model.release();
  EXPECT_EQ(cloud.wait_status(token, id, [](const std::string& s) { return s == "done"; }), "done");
  EXPECT_TRUE(stream.get().closed_by_server);
  Families after = scrape_until(cloud, [](const Families& f) {
    return gauge(f, "zavo_event_streams_open") == 0 && gauge(f, "zavo_tasks_running") == 0;
  });
  EXPECT_EQ(gauge(after, "zavo_event_streams_open"), 0);
  EXPECT_EQ(gauge(after, "zavo_tasks_running"), 0);

  // Requests by route pattern and status, and their latency counts.
  auto listed = cloud.call("GET", "/api/tasks", std::nullopt, token);
  for (int i = 0; i < 2; ++i) cloud.call("GET", "/api/tasks", std::nullopt, token);
  EXPECT_EQ(cloud
                .call("GET", "/api/tasks", std::nullopt, token,
                      {"If-None-Match: " + listed.headers["etag"]})
                .status,
            304);
  EXPECT_EQ(cloud.call("GET", "/em/lugar/nenhum").status, 404);
  EXPECT_EQ(cloud.call("GET", "/api/tasks/" + id, std::nullopt, token).status, 200);
  Families counted = scrape(cloud);
  EXPECT_EQ(requests(counted, "GET", "/api/tasks", 200) - requests(after, "GET", "/api/tasks", 200),
            3);
  EXPECT_EQ(requests(counted, "GET", "/api/tasks", 304), 1);
  EXPECT_EQ(latency_count(counted, "GET", "/api/tasks") - latency_count(after, "GET", "/api/tasks"),
            4);
  EXPECT_EQ(requests(counted, "GET", "unmatched", 404), 1);
  EXPECT_GE(requests(counted, "GET", "/api/tasks/{id}", 200), 1);
  EXPECT_EQ(requests(counted, "POST", "/api/tasks", 200), 1);
  EXPECT_EQ(requests(counted, "POST", "/api/auth/register", 200), 1);
  EXPECT_EQ(requests(counted, "GET", "/api/tasks/{id}/events", 200), 1);

  // A second task whose model refuses the key: one more call, one error.
  auto refused = cloud.call("POST", "/api/tasks", json{{"description", "Outra"}}, token);
  std::string second = refused.j["task_id"];
  EXPECT_EQ(cloud.wait_status(token, second, [](const std::string& s) { return s == "error"; }),
            "error");
  Families end = scrape(cloud);
  EXPECT_EQ(sample_value(end, "zavo_provider_calls_total", "zavo_provider_calls_total",
                         {{"wire_format", "openai-compatible"}}),
            3);
  EXPECT_EQ(sample_value(end, "zavo_provider_errors_total", "zavo_provider_errors_total",
                         {{"wire_format", "openai-compatible"}, {"kind", "auth_or_credit"}}),
            1);
  EXPECT_EQ(end.at("zavo_provider_errors_total").samples.size(), 1u);
  EXPECT_EQ(gauge(end, "zavo_password_hashes", {{"state", "running"}}), 0);
  EXPECT_EQ(gauge(end, "zavo_password_hashes", {{"state", "waiting"}}), 0);
  if (testing_postgres()) {
    double size = gauge(end, "zavo_db_pool_connections", {{"state", "size"}});
    double open = gauge(end, "zavo_db_pool_connections", {{"state", "open"}});
    EXPECT_GT(size, 0);
    EXPECT_LE(open, size);
    EXPECT_LE(gauge(end, "zavo_db_pool_connections", {{"state", "in_use"}}), open);
  } else {
    EXPECT_EQ(end.count("zavo_db_pool_connections"), 0u);
  }
}

TEST(Ops, MetricsStayOnThisMachineUnlessTheOperatorOpensThem) {
  TestCloud closed;
  EXPECT_EQ(closed.call("GET", "/metrics").status, 200);
  for (const char* forwarded :
       {"X-Forwarded-For: 203.0.113.9", "Forwarded: for=203.0.113.9", "X-Real-IP: 203.0.113.9"}) {
    SCOPED_TRACE(forwarded);
    auto r = closed.call("GET", "/metrics", std::nullopt, {}, {forwarded});
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.body.find("zavo_"), std::string::npos);
  }
  // Health answers whoever asks: load balancers probe it from the network.
  EXPECT_EQ(
      closed.call("GET", "/readyz", std::nullopt, {}, {"X-Forwarded-For: 203.0.113.9"}).status,
      200);
  TestCloud open(nullptr, [](Config& c) { c.metrics_from_network = true; });
  EXPECT_EQ(open.call("GET", "/metrics", std::nullopt, {}, {"X-Forwarded-For: 203.0.113.9"}).status,
            200);

  struct Case {
    std::string peer;
    bool direct;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1", true},
                                         {"127.0.0.53", true},
                                         {"::1", true},
                                         {"::ffff:127.0.0.1", true},
                                         {"10.0.0.5", false},
                                         {"::ffff:10.0.0.5", false},
                                         {"1127.0.0.1", false},
                                         {"", false}}) {
    SCOPED_TRACE(c.peer);
    http::Request req;
    req.peer_address = c.peer;
    EXPECT_EQ(direct_from_loopback(req), c.direct);
  }
}

TEST(Ops, TheTextFormatReaderRefusesWhatPrometheusWould) {
  const std::string ok =
      "# HELP a_total A.\n# TYPE a_total counter\na_total{x=\"q\\\"\\\\\\n\"} 3\n"
      "# TYPE h histogram\nh_bucket{le=\"1\"} 1\nh_bucket{le=\"+Inf\"} 2\nh_sum 3.5\nh_count 2\n";
  auto parsed = parse_prometheus(ok);
  EXPECT_EQ(sample_value(parsed, "a_total", "a_total", {{"x", "q\"\\\n"}}), 3);
  for (const std::string& bad : {
           std::string("a 1\n"),                                  // no TYPE
           std::string("# TYPE a gauge\na 1"),                    // no final line feed
           std::string("# TYPE a gauge\nb 1\n"),                  // outside its family
           std::string("# TYPE a gauge\na 1\n# TYPE a gauge\n"),  // family twice
           std::string("# TYPE a gauge\na{x=\"\\t\"} 1\n"),       // bad escape
           std::string("# TYPE a gauge\na{x=\"1\"} one\n"),       // bad value
           std::string("# TYPE a counter\na 1\n"),                // counter without _total
           std::string("# TYPE a gauge\na 1\na 2\n"),             // one series twice
           std::string("# TYPE h histogram\nh_bucket{le=\"1\"} 2\nh_bucket{le=\"+Inf\"} 1\n"
                       "h_count 1\n"),  // not cumulative
           std::string("# TYPE h histogram\nh_bucket{le=\"+Inf\"} 2\nh_count 3\n"),  // count
       }) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parse_prometheus(bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace zavo::cloud::test
