// Test fixture: the engine inside the real cloud service, over HTTP on
// loopback, with one signed-in user, a work folder and the scripted model.
#pragma once

#include <gtest/gtest.h>

#include <thread>

#include "agent/engine_runner.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"

namespace zavo::cloud::test_agent {

using engine::testing::ScriptedModelServer;
using test::TempDir;
using test::TestCloud;

// Runs the engine inside a test cloud service and drives it over HTTP as one signed-in user. The
// overrides built by scripted() replace the service's engine sources, so model calls use the
// scripted server's profile unless a test passes its own. A test starts a task, then hands the
// returned id to the calls that wait for a status, read the chat or collect events; staged changes
// are polled separately. The service keeps a reference to the scripted server, which must
// therefore outlive the fixture.
inline json complete(const std::string& crit = "baixa") {
  return {
      {"summary", "Relatório criado."}, {"criticidade", crit}, {"criticidade_motivo", "simples"}};
}

// The model's profile and the run limits in place of the account's settings.
inline CloudOverrides scripted(ScriptedModelServer& model, RunLimits limits,
                               std::optional<engine::ModelProfile> profile) {
  CloudOverrides o;
  // The model is captured by reference, while limits and profile are copied, because these lambdas
  // run after scripted() has returned.
  o.sources = [&model, limits, profile](Database&, const std::string&) {
    EngineSources sources;
    sources.profile = [&model, profile](const std::string&) {
      return std::optional<engine::ModelProfile>(profile ? *profile : model.profile());
    };
    sources.limits = [limits](const std::string&) { return limits; };
    return sources;
  };
  return o;
}

// One signed-in user with a work folder, and the engine installed.
class EngineCloud {
 public:
  explicit EngineCloud(ScriptedModelServer& model, RunLimits limits = {},
                       std::optional<engine::ModelProfile> profile = std::nullopt)
      : cloud(scripted(model, limits, std::move(profile))) {
    // Sign-up comes first because setting the work folder needs the token it returns.
    token = cloud.sign_up("ana@exemplo.com.br");
    cloud.set_scope(token, folder.path);
  }

  std::string start(const std::string& description) {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", description}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("task_id", "");
  }
  std::string wait(const std::string& id, const std::string& status,
                   std::chrono::seconds limit = std::chrono::seconds(15)) {
    return cloud.wait_status(
        token, id, [&](const std::string& s) { return s == status; }, limit);
  }
  json pending(const std::string& type) {
    // Polls up to 300 times, 20 ms apart, so it gives up after about 6 seconds plus request time.
    // An empty type matches a pending change of any type.
    for (int i = 0; i < 300; ++i) {
      auto r = cloud.call("GET", "/api/staged", std::nullopt, token);
      for (const auto& c : r.j) {
        if (c.value("status", "") == "pending" && (type.empty() || c.value("type", "") == type)) {
          return c;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Becomes a JSON null, which a caller must tell apart from a found change.
    return nullptr;
  }
  json chat(const std::string& id) {
    return cloud.call("GET", "/api/tasks/" + id + "/chat", std::nullopt, token).j;
  }
  std::vector<json> events(const std::string& id) {
    auto sse = test::read_sse(cloud.url("/api/tasks/" + id + "/events?token=" + token), {}, 2000,
                              std::chrono::seconds(5));
    std::vector<json> out;
    for (const auto& e : sse.events) out.push_back(e.data);
    return out;
  }

  TestCloud cloud;
  TempDir folder;
  std::string token;
};

inline std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  // Searches from the end so that the newest tool message wins; with none, the result is an empty
  // string.
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  return {};
}

}  // namespace zavo::cloud::test_agent
