// The agent team's roles, assignments, scale and hardware over HTTP.
#include <gtest/gtest.h>

#include "support.hpp"

namespace zavo::cloud::test {
namespace {

// Creates a model profile for the account behind the token and returns its id. A refused call is
// recorded with EXPECT and does not stop the test. If the reply then has no id, the empty string
// goes on into later assignments, where it means "take the profile off the role", so the first
// failure in the log is the one to read.
std::string add_profile(TestCloud& cloud, const std::string& token, const std::string& label,
                        bool local_assistant = false) {
  auto r = cloud.call("POST", "/api/model-profiles",
                      json{{"label", label},
                           {"wire_format", "ollama"},
                           {"base_url", "http://127.0.0.1:11434"},
                           {"model", "m"},
                           {"is_local_assistant", local_assistant}},
                      token);
  EXPECT_EQ(r.status, 200) << r.body;
  return r.j.value("id", "");
}

class Team : public ::testing::Test {
 protected:
  // Must stay the first member: members are built in declaration order, and both tokens below come
  // from calling sign_up on it. GoogleTest builds a new fixture for each test, so assignments and
  // overrides do not carry over between tests.
  TestCloud cloud_;
  std::string ana_ = cloud_.sign_up("ana@example.com");
  std::string bia_ = cloud_.sign_up("bia@example.com");
};

TEST_F(Team, RolesCarryWhatTheSettingsViewShows) {
  auto roles = cloud_.call("GET", "/api/team/roles", std::nullopt, ana_).j;
  // Stops the test on a short list, because the next checks index the first two entries. Their
  // order is checked too, not just their presence.
  ASSERT_GE(roles.size(), 2u);
  EXPECT_EQ(roles[0]["id"], "lider");
  EXPECT_EQ(roles[1]["id"], "reforco");
  for (const auto& r : roles) {
    for (const char* key : {"id", "label", "always_resident", "requires_ledger", "vram_gb_required",
                            "context_budget_tokens"}) {
      EXPECT_TRUE(r.contains(key)) << key;
    }
  }
  EXPECT_EQ(cloud_.call("GET", "/api/team/roles").status, 401);
}

TEST_F(Team, AssignmentsAreCheckedAndKeptPerAccount) {
  std::string lead = add_profile(cloud_, ana_, "Principal");
  std::string helper = add_profile(cloud_, ana_, "Assistente local", true);
  std::string foreign = add_profile(cloud_, bia_, "Da Bia");

  struct Case {
    std::string role;
    json body;
    int status;
  };
  // Another account's profile gets the same 404 as an id that does not exist, so the answer does
  // not tell the caller that the id is real. The 400 cases are a local assistant put on "lider"
  // and an id that is a number.
  const std::vector<Case> refused{
      {"chefe", json{{"model_profile_id", lead}}, 404},
      {"lider", json{{"model_profile_id", foreign}}, 404},
      {"lider", json{{"model_profile_id", "nao-existe"}}, 404},
      {"lider", json{{"model_profile_id", helper}}, 400},
      {"lider", json{{"model_profile_id", 7}}, 400},
  };
  for (const auto& c : refused) {
    auto r = cloud_.call("PUT", "/api/team/assignments/" + c.role, c.body, ana_);
    EXPECT_EQ(r.status, c.status) << c.role << " " << c.body.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  // An empty object after five refusals shows that a refused assignment leaves nothing behind for
  // "lider" and adds no key for "chefe".
  EXPECT_EQ(cloud_.call("GET", "/api/team/assignments", std::nullopt, ana_).j, json::object());

  ASSERT_EQ(
      cloud_.call("PUT", "/api/team/assignments/lider", json{{"model_profile_id", lead}}, ana_)
          .status,
      200);
  // The same profile may hold two roles at once; the map below then has both keys with one id.
  ASSERT_EQ(
      cloud_.call("PUT", "/api/team/assignments/reforco", json{{"model_profile_id", lead}}, ana_)
          .status,
      200);
  EXPECT_EQ(cloud_.call("GET", "/api/team/assignments", std::nullopt, ana_).j,
            (json{{"lider", lead}, {"reforco", lead}}));
  EXPECT_EQ(cloud_.call("GET", "/api/team/assignments", std::nullopt, bia_).j, json::object());

  // An empty id takes the profile off the role.
  ASSERT_EQ(
      cloud_.call("PUT", "/api/team/assignments/reforco", json{{"model_profile_id", ""}}, ana_)
          .status,
      200);
  // The cleared role loses its key altogether instead of keeping an empty or null value, so
  // readers have to expect absent roles.
  EXPECT_EQ(cloud_.call("GET", "/api/team/assignments", std::nullopt, ana_).j,
            (json{{"lider", lead}}));
}

// Covers the precedence between two sources: the manual_override in the request and the one stored
// for the account. "reforco" or "solo" in the request decides at once, while "auto" without a GPU
// falls back to the stored value.
TEST_F(Team, TheScaleFollowsTheOverrideWithoutAGpuAndTheRequestWhenForced) {
  std::string p = add_profile(cloud_, ana_, "Reforço");
  cloud_.call("PUT", "/api/team/assignments/reforco", json{{"model_profile_id", p}}, ana_);
  auto hw = cloud_.call("GET", "/api/team/hardware", std::nullopt, ana_).j;
  ASSERT_TRUE(hw["gpu_detected"].is_boolean());
  ASSERT_TRUE(hw["free_vram_gb"].is_number());
  // The outcome depends on the machine running the tests. Without a GPU the free memory must be
  // exactly 0; with one, only the types are checked, as no fixed figure would hold.
  if (!hw["gpu_detected"].get<bool>()) {
    EXPECT_EQ(hw["free_vram_gb"], 0);
  }

  // An unknown word, a missing value and a number are each refused. The missing value differs from
  // an explicit null, which is accepted further down and clears the override.
  const std::vector<std::pair<json, int>> overrides{
      {json{{"value", "turbo"}}, 400}, {json::object(), 400}, {json{{"value", 1}}, 400}};
  for (const auto& [body, status] : overrides) {
    EXPECT_EQ(cloud_.call("PUT", "/api/team/manual-override", body, ana_).status, status)
        << body.dump();
  }
  EXPECT_EQ(cloud_.call("GET", "/api/team/roster?manual_override=turbo", std::nullopt, ana_).status,
            400);

  // Returns just the parsed body, so a refused request shows up as a failed field check and not as
  // a status. The query string is passed whole, with its question mark, so that "" can ask for the
  // roster without the parameter.
  auto roster = [&](const std::string& q, const std::string& token) {
    return cloud_.call("GET", "/api/team/roster" + q, std::nullopt, token).j;
  };
  // Forced requests are checked outside the GPU branch and before any override is stored, so the
  // result can come only from the query and the assignment made above.
  EXPECT_EQ(roster("?manual_override=reforco", ana_)["reforco_profile_id"], p);
  EXPECT_TRUE(roster("?manual_override=solo", ana_)["reforco_profile_id"].is_null());

  ASSERT_EQ(
      cloud_.call("PUT", "/api/team/manual-override", json{{"value", "reforco"}}, ana_).status,
      200);
  // The steps build on each other: with "reforco" stored, "auto" gives the assigned profile; after
  // the null it gives none, and leaving the parameter out gives "solo". The other account, which
  // stored and assigned nothing, gets null throughout. With a GPU these checks are skipped, as
  // "auto" need not follow the stored value there.
  if (!hw["gpu_detected"].get<bool>()) {
    EXPECT_EQ(roster("?manual_override=auto", ana_)["reforco_profile_id"], p);
    EXPECT_TRUE(roster("?manual_override=auto", bia_)["reforco_profile_id"].is_null());
    ASSERT_EQ(
        cloud_.call("PUT", "/api/team/manual-override", json{{"value", nullptr}}, ana_).status,
        200);
    EXPECT_TRUE(roster("?manual_override=auto", ana_)["reforco_profile_id"].is_null());
    EXPECT_EQ(roster("", ana_)["escala"], "solo");
  }
}

}  // namespace
}  // namespace zavo::cloud::test
