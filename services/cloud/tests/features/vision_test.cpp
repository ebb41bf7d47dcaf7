// Vision routing settings over HTTP.
#include <gtest/gtest.h>

#include "support.hpp"

namespace zavo::cloud::test {
namespace {

class Vision : public ::testing::Test {
 protected:
  // Creates a profile whose supports_vision flag follows the argument and returns its id. The flag
  // is what later separates an accepted cloud_profile_id from one refused with 400. The label
  // changes with it, which makes the two kinds easy to tell apart in a failure message.
  std::string profile(const std::string& token, bool vision) {
    auto r = cloud_.call("POST", "/api/model-profiles",
                         json{{"label", vision ? "Com visão" : "Sem visão"},
                              {"wire_format", "anthropic"},
                              {"base_url", "https://api.example.com"},
                              {"model", "m"},
                              {"supports_vision", vision}},
                         token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("id", "");
  }
  // Reads the stored settings back through HTTP, so the tests compare what a client would see and
  // not the reply to the PUT.
  json routing(const std::string& token) {
    return cloud_.call("GET", "/api/vision-routing", std::nullopt, token).j;
  }

  // Declared before the tokens because their initialisers call sign_up on it; swapping the order
  // would use the service before it is built.
  TestCloud cloud_;
  std::string ana_ = cloud_.sign_up("ana@example.com");
  std::string bia_ = cloud_.sign_up("bia@example.com");
};

// Follows one account from the defaults through a chosen profile and back. The first comparison
// takes the whole object, so an extra or missing field fails it as well as a wrong value.
TEST_F(Vision, LocalByDefaultThenTheChosenModeAndProfile) {
  EXPECT_EQ(routing(ana_), (json{{"mode", "local"},
                                 {"cloud_profile_id", nullptr},
                                 {"local_model", nullptr},
                                 {"local_base_url", nullptr}}));
  std::string id = profile(ana_, true);
  ASSERT_EQ(
      cloud_
          .call("PUT", "/api/vision-routing", json{{"mode", "ask"}, {"cloud_profile_id", id}}, ana_)
          .status,
      200);
  EXPECT_EQ(routing(ana_)["mode"], "ask");
  EXPECT_EQ(routing(ana_)["cloud_profile_id"], id);
  // The second account never wrote a setting, so a mode other than "local" here would mean the
  // routing is shared between accounts.
  EXPECT_EQ(routing(bia_)["mode"], "local");

  // Back to local with a null profile forgets the profile.
  ASSERT_EQ(cloud_
                .call("PUT", "/api/vision-routing",
                      json{{"mode", "local"}, {"cloud_profile_id", nullptr}}, ana_)
                .status,
            200);
  EXPECT_TRUE(routing(ana_)["cloud_profile_id"].is_null());

  // A chosen profile that is deleted later routes nothing.
  cloud_.call("PUT", "/api/vision-routing", json{{"mode", "cloud"}, {"cloud_profile_id", id}},
              ana_);
  // No further PUT follows the deletion, so the null read next has to come from the deleted
  // profile and not from a changed setting.
  cloud_.call("DELETE", "/api/model-profiles/" + id, std::nullopt, ana_);
  EXPECT_TRUE(routing(ana_)["cloud_profile_id"].is_null());
}

TEST_F(Vision, BadModesAndProfilesAreRefusedAndChangeNothing) {
  std::string plain = profile(ana_, false);
  std::string foreign = profile(bia_, true);
  // The caller's own profile without vision support is a bad request (400), while another
  // account's profile is reported as not found (404) although it does support vision. An unknown
  // mode, a missing mode and a numeric id are all 400.
  const std::vector<std::pair<json, int>> cases{
      {json{{"mode", "sempre"}}, 400},
      {json::object(), 400},
      {json{{"mode", "cloud"}, {"cloud_profile_id", plain}}, 400},
      {json{{"mode", "cloud"}, {"cloud_profile_id", foreign}}, 404},
      {json{{"mode", "cloud"}, {"cloud_profile_id", 12}}, 400},
  };
  for (const auto& [body, status] : cases) {
    auto r = cloud_.call("PUT", "/api/vision-routing", body, ana_);
    EXPECT_EQ(r.status, status) << body.dump();
    EXPECT_FALSE(r.detail().empty());
  }
  // Three of the refused bodies carry the valid mode "cloud" with a bad profile. Still reading
  // "local" shows that the mode is not saved ahead of the profile check.
  EXPECT_EQ(routing(ana_)["mode"], "local");
  EXPECT_EQ(cloud_.call("GET", "/api/vision-routing").status, 401);
}

// The local settings have their own endpoint. Spaces around the model name are removed before
// saving, so " qwen2.5vl:7b " reads back without them.
TEST_F(Vision, TheLocalModelIsSavedTrimmedAndNullMeansTheDefault) {
  ASSERT_EQ(cloud_
                .call("PUT", "/api/vision-routing/local",
                      json{{"local_model", " qwen2.5vl:7b "},
                           {"local_base_url", "http://192.168.0.9:11434"}},
                      ana_)
                .status,
            200);
  EXPECT_EQ(routing(ana_)["local_model"], "qwen2.5vl:7b");
  EXPECT_EQ(routing(ana_)["local_base_url"], "http://192.168.0.9:11434");

  // Refused are an address whose scheme is file, a model that is a number, and a name of 300
  // characters. Each body holds a single field, so each 400 has one possible cause.
  const std::vector<json> refused{json{{"local_base_url", "file:///etc/passwd"}},
                                  json{{"local_model", 3}},
                                  json{{"local_model", std::string(300, 'm')}}};
  for (const auto& body : refused) {
    EXPECT_EQ(cloud_.call("PUT", "/api/vision-routing/local", body, ana_).status, 400)
        << body.dump();
  }
  // The refused bodies leave the earlier model in place; the third would have replaced it with 300
  // letters.
  EXPECT_EQ(routing(ana_)["local_model"], "qwen2.5vl:7b");

  // Here null is a valid value that clears the field, unlike the number refused above. Reading
  // back null means that no model of the account's own is stored.
  ASSERT_EQ(cloud_
                .call("PUT", "/api/vision-routing/local",
                      json{{"local_model", nullptr}, {"local_base_url", nullptr}}, ana_)
                .status,
            200);
  EXPECT_TRUE(routing(ana_)["local_model"].is_null());
  EXPECT_TRUE(routing(ana_)["local_base_url"].is_null());
  EXPECT_TRUE(routing(bia_)["local_model"].is_null());
}

}  // namespace
}  // namespace zavo::cloud::test
