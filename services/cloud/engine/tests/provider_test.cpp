// The three wire formats against the scripted server: request shapes, stream
// parsing, usage figures, error kinds and cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "providers.hpp"
#include "scripted_model_server.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::say;
using testing::ScriptedModelServer;
using testing::ScriptStep;

// One complete tool exchange: system, user, an assistant call with id c1, and the result that
// answers c1. The shape tests refer to these by index, 0 to 3, so a message added here in between
// would shift them.
ChatRequest sample_request() {
  ChatRequest req;
  req.messages.push_back(Message::system("Instruções"));
  req.messages.push_back(Message::user("Liste a pasta"));
  req.messages.push_back(Message::assistant("", {{"c1", "dir_list", {{"path", "."}}}}));
  req.messages.push_back(Message::tool_result("c1", "dir_list", "a.txt"));
  req.tools.push_back({"dir_list", "Lista", {{"type", "object"}}});
  return req;
}

class WireFormat : public ::testing::TestWithParam<std::string> {};

// The same scripted answer is sent in each wire format and must come out as the same ChatResult,
// whatever the stream looked like on the way.
TEST_P(WireFormat, StreamsTextThinkingToolCallsAndUsage) {
  ScriptStep step =
      call("file_read", {{"path", "notas/a.txt"}, {"offset", 3}}, "Vou ler o arquivo.");
  step.thinking = {"pensando ", "mais"};
  ScriptedModelServer server({step});
  auto provider = make_provider(server.profile(GetParam()));
  std::string streamed;
  std::string thought;
  StreamHandler on{[&](const std::string& d) { streamed += d; },
                   [&](const std::string& d) { thought += d; },
                   {}};
  ChatResult r = provider->chat(sample_request(), on, {});
  EXPECT_EQ(r.text, "Vou ler o arquivo.");
  // What the handler heard piece by piece must add up to the final text, with no thinking mixed
  // in, which has a callback of its own.
  EXPECT_EQ(streamed, r.text);
  EXPECT_EQ(thought, "pensando mais");
  ASSERT_EQ(r.tool_calls.size(), 1u);
  EXPECT_EQ(r.tool_calls[0].name, "file_read");
  // The arguments are parsed JSON, so offset must be the number 3 and not the text "3".
  EXPECT_EQ(r.tool_calls[0].arguments, json({{"path", "notas/a.txt"}, {"offset", 3}}));
  EXPECT_EQ(r.usage.input_tokens, 120);
  EXPECT_EQ(r.usage.output_tokens, 30);
  // The cache figure is not checked for Ollama; the other two formats must report it.
  if (GetParam() != "ollama") {
    EXPECT_EQ(r.usage.cache_hit_tokens, 40);
  }
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0]["model"], "modelo-roteiro");
  EXPECT_EQ(server.requests()[0]["stream"], true);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, WireFormat,
                         ::testing::Values("openai-compatible", "anthropic", "ollama"));

TEST(RequestShape, OpenAiCarriesToolsToolResultsCacheMarkerAndReasoning) {
  ModelProfile p;
  p.model = "m";
  p.supports_prompt_cache = true;
  p.reasoning_enabled = false;
  json b = detail::openai_body(p, sample_request());
  EXPECT_EQ(b["tools"][0]["type"], "function");
  EXPECT_EQ(b["tools"][0]["function"]["name"], "dir_list");
  // The cache marker hangs on a content block, so the system message has to be sent as a list of
  // blocks instead of a plain string.
  EXPECT_EQ(b["messages"][0]["content"][0]["cache_control"]["type"], "ephemeral");
  // This format carries the arguments as a string of JSON text, unlike the Anthropic and Ollama
  // bodies, where they are objects.
  EXPECT_EQ(b["messages"][2]["tool_calls"][0]["function"]["arguments"], R"({"path":"."})");
  EXPECT_EQ(b["messages"][3]["role"], "tool");
  EXPECT_EQ(b["messages"][3]["tool_call_id"], "c1");
  // An endpoint of no known provider gets no reasoning switch at all.
  EXPECT_FALSE(b.contains("reasoning_effort"));
  EXPECT_FALSE(b.contains("thinking"));
}

TEST(RequestShape, AnthropicMovesSystemOutAndSendsToolResultsAsUserBlocks) {
  ModelProfile p;
  p.model = "m";
  p.reasoning_enabled = true;
  p.reasoning_budget_tokens = 2048;
  json b = detail::anthropic_body(p, sample_request());
  EXPECT_EQ(b["system"][0]["text"], "Instruções");
  // Four messages go in and three come out, as the system text has moved to its own field. The
  // assistant message is therefore at index 1 and the tool result at 2.
  ASSERT_EQ(b["messages"].size(), 3u);
  EXPECT_EQ(b["messages"][1]["content"][0]["type"], "tool_use");
  EXPECT_EQ(b["messages"][1]["content"][0]["input"], json({{"path", "."}}));
  EXPECT_EQ(b["messages"][2]["role"], "user");
  EXPECT_EQ(b["messages"][2]["content"][0]["type"], "tool_result");
  EXPECT_EQ(b["messages"][2]["content"][0]["tool_use_id"], "c1");
  EXPECT_EQ(b["tools"][0]["input_schema"], json({{"type", "object"}}));
  EXPECT_EQ(b["thinking"]["budget_tokens"], 2048);
  // The Messages API counts thinking against max_tokens and wants the budget to be smaller, so the
  // limit has to leave room for the answer itself.
  EXPECT_GT(b["max_tokens"].get<int>(), 2048);
}

TEST(RequestShape, OllamaSendsArgumentsAsObjectsAndThinkFlag) {
  ModelProfile p;
  p.model = "m";
  p.context_window_tokens = 8192;
  ChatRequest req = sample_request();
  // The switch is set on the request here, not on the profile, and must reach the body as an
  // explicit false.
  req.reasoning = false;
  json b = detail::ollama_body(p, req);
  EXPECT_EQ(b["messages"][2]["tool_calls"][0]["function"]["arguments"], json({{"path", "."}}));
  // The result is matched to its call by the tool's name in this format.
  EXPECT_EQ(b["messages"][3]["tool_name"], "dir_list");
  EXPECT_EQ(b["think"], false);
  EXPECT_EQ(b["options"]["num_ctx"], 8192);
}

// Blocks a provider sent that must return unchanged go back, first, to their
// own wire format only.
TEST(RequestShape, KeptBlocksGoBackUnchangedOnlyToTheirOwnWireFormat) {
  const json thinking{{"type", "thinking"}, {"thinking", "Somo."}, {"signature", "c2ln"}};
  const json reasoning{{"reasoning_content", "Somo os valores."}};
  ChatRequest req;
  req.messages.push_back(Message::user("Some"));
  req.messages.push_back(
      Message::assistant("É 10.", {}, {{"anthropic", thinking}, {"openai-compatible", reasoning}}));
  ModelProfile p;
  p.model = "m";
  json a = detail::anthropic_body(p, req);
  // Two blocks, the thinking and then the text: the block tagged openai-compatible must not turn
  // up here.
  ASSERT_EQ(a["messages"][1]["content"].size(), 2u);
  EXPECT_EQ(a["messages"][1]["content"][0], thinking);
  EXPECT_EQ(a["messages"][1]["content"][1]["text"], "É 10.");
  // Reasoning goes back to a provider that asks for it (DeepSeek), not to
  // one that documents no such field (OpenAI).
  p.base_url = "https://api.deepseek.com/v1/chat/completions";
  json o = detail::openai_body(p, req);
  EXPECT_EQ(o["messages"][1]["reasoning_content"], "Somo os valores.");
  EXPECT_EQ(o["messages"][1]["content"], "É 10.");
  // Searches the whole serialised body, so the Anthropic signature would be found at any depth.
  EXPECT_FALSE(o.dump().find("signature") != std::string::npos);
  p.base_url = "https://api.openai.com/v1/chat/completions";
  // Same wire format and same message as above; only the address differs, so the address decides
  // whether the reasoning is returned.
  EXPECT_FALSE(detail::openai_body(p, req)["messages"][1].contains("reasoning_content"));
  json l = detail::ollama_body(p, req);
  EXPECT_FALSE(l["messages"][1].contains("reasoning_content"));
  EXPECT_EQ(l["messages"][1]["content"], "É 10.");
}

TEST(RequestShape, ImagesGoOnlyToVisionProfiles) {
  ChatRequest req;
  req.messages.push_back(Message::user("o que há?", {"aW1n"}));
  // The two profiles differ only in supports_vision. Without it the image is dropped and the text
  // still goes out, as a plain string in the OpenAI body.
  ModelProfile blind;
  ModelProfile sees;
  sees.supports_vision = true;
  EXPECT_TRUE(detail::openai_body(blind, req)["messages"][0]["content"].is_string());
  EXPECT_EQ(detail::openai_body(sees, req)["messages"][0]["content"][1]["type"], "image_url");
  EXPECT_FALSE(detail::ollama_body(blind, req)["messages"][0].contains("images"));
  // The image comes before the text here, at index 0, while the OpenAI body puts it after the
  // text, at index 1.
  EXPECT_EQ(detail::anthropic_body(sees, req)["messages"][0]["content"][0]["type"], "image");
}

TEST(ProviderErrors, StatusesAndTransportFailuresAreClassified) {
  struct Case {
    int status;
    std::string kind;
  };
  // kind is a coarse grouping: 401, 402 and 403 count as a matter of key or credit, whereas 429
  // and 500 are both "other".
  for (const Case& c : {Case{401, "auth_or_credit"}, Case{402, "auth_or_credit"},
                        Case{403, "auth_or_credit"}, Case{429, "other"}, Case{500, "other"}}) {
    ScriptStep s;
    s.status = c.status;
    s.error_body = R"({"error":{"message":"recusado pelo roteiro"}})";
    ScriptedModelServer server({s});
    CallLimits once;
    once.retry.attempts = 1;  // the classification, not the retries
    try {
      make_provider(server.profile(), once)->chat(sample_request(), {}, {});
      ADD_FAILURE() << c.status;
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.status;
      EXPECT_EQ(e.http_status(), c.status);
      EXPECT_NE(std::string(e.what()).find("recusado pelo roteiro"), std::string::npos);
    }
  }
  // A body that is not JSON is shown cut short: the cut keeps whole
  // characters, and bytes that are not UTF-8 never reach the stored text.
  ScriptStep plain;
  plain.status = 500;
  // The two bytes of "ç" are bytes 300 and 301, so a cut after 300 bytes would split the
  // character. The byte 0xff is not valid anywhere in UTF-8.
  plain.error_body = std::string(299, 'x') + "ção \xff fim";
  ScriptedModelServer plain_server({plain});
  CallLimits once;
  once.retry.attempts = 1;
  try {
    make_provider(plain_server.profile(), once)->chat(sample_request(), {}, {});
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    // dump() throws on a string that is not valid UTF-8, so getting through it shows the message
    // can be stored as JSON.
    EXPECT_NO_THROW((void)json(std::string(e.what())).dump());
    EXPECT_NE(std::string(e.what()).find(std::string(299, 'x')), std::string::npos);
  }
  ModelProfile nowhere;
  nowhere.base_url = "http://127.0.0.1:1/v1/chat/completions";
  nowhere.model = "m";
  try {
    make_provider(nowhere, once)->chat(sample_request(), {}, {});
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), "connection");
  }
  // An unsupported scheme is refused when the provider is made, before any call.
  nowhere.base_url = "ftp://127.0.0.1/x";
  EXPECT_THROW(make_provider(nowhere), std::invalid_argument);
  // Back to an http address, so that the unknown wire format is the only reason left for the
  // throw.
  nowhere.base_url = "http://127.0.0.1:1/";
  nowhere.wire_format = "desconhecido";
  EXPECT_THROW(make_provider(nowhere), std::invalid_argument);
}

TEST(ProviderCancel, ASlowStreamEndsPromptlyWhenCancelled) {
  ScriptStep slow = say(std::string(700, 'x'));
  // The delay between chunks stretches the stream well past the 200 ms after which the flag is
  // set, so the cancellation lands in the middle of it.
  slow.chunk_delay = std::chrono::milliseconds(50);
  ScriptedModelServer server({slow});
  std::atomic<bool> stop{false};
  std::thread t([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    stop = true;
  });
  auto begun = std::chrono::steady_clock::now();
  try {
    make_provider(server.profile())->chat(sample_request(), {}, [&] { return stop.load(); });
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), "cancelled");
  }
  // Joined on the path through the catch too, before stop goes out of scope: the thread writes to
  // it, and destroying a joinable std::thread ends the program.
  t.join();
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
}

TEST(ProfileRoutes, DiscoverAndTestAnswerTheirShapes) {
  // The two steps are for the two test_profile calls below, in that order. Listing models must not
  // use up a step, or the first of them would get the 401.
  ScriptedModelServer server({say("ok"), ScriptStep{{}, {}, {}, 401, R"({"error":"chave"})"}});
  json found = discover_models("openai-compatible", server.openai_url(), "k");
  EXPECT_EQ(found["models"], json({"roteiro-1", "roteiro-2"}));
  EXPECT_FALSE(found.contains("error"));
  json local = discover_models("ollama", server.ollama_url(), "");
  EXPECT_EQ(local["models"], json({"llama-roteiro:8b"}));
  // An unreachable server is reported as data, an empty list with an error text, so the caller
  // needs no catch.
  json bad = discover_models("ollama", "http://127.0.0.1:1", "");
  EXPECT_TRUE(bad["models"].empty());
  EXPECT_TRUE(bad["error"].is_string());

  json ok = test_profile(server.profile());
  EXPECT_EQ(ok["ok"], true);
  EXPECT_EQ(ok["response"], "ok");
  // Entry 0 holds the key of the profile, not the "k" given to discover_models earlier, so the
  // model listing leaves no entry here.
  EXPECT_EQ(server.auth_headers()[0], "Bearer chave-de-teste");
  json refused = test_profile(server.profile());
  // The 401 comes back as fields of the answer as well, with the same kind a ProviderError would
  // carry.
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["error_kind"], "auth_or_credit");
}

}  // namespace
}  // namespace zavo::engine
