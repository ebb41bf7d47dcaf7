// The clients against stand-ins that play each provider's documented
// request rules: reasoning blocks returned as the provider asks, the
// reasoning switch each one documents, transient failures tried again and
// cut streams never taken for whole answers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "providers.hpp"
#include "scripted_model_server.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::Cut;
using testing::say;
using testing::ScriptedModelServer;
using testing::ScriptStep;

using Ms = std::chrono::milliseconds;

// Leaves the system message at index 0 and the user message at 1. A follow-up then puts the
// assistant message at 2 and its tool result at 3, which the index checks below rely on.
ChatRequest ask(const std::string& text) {
  ChatRequest req;
  req.messages.push_back(Message::system("Instruções"));
  req.messages.push_back(Message::user(text));
  req.tools.push_back({"file_read", "Lê", {{"type", "object"}}});
  return req;
}

// The answer joins the conversation with a tool result, as the turn loop does.
ChatRequest follow_up(ChatRequest req, const ChatResult& answer) {
  // The assistant message must come before its results, and each result carries the id of the call
  // it answers. as_message also takes along the kept blocks, as the refusal after clearing them
  // shows.
  req.messages.push_back(answer.as_message());
  for (const auto& c : answer.tool_calls) {
    req.messages.push_back(Message::tool_result(c.id, c.name, "conteúdo"));
  }
  return req;
}

// Splits the thought after four bytes, so the client has to join two pieces: "Prec" and "iso ler
// a.txt.". A thought shorter than four bytes would make substr throw.
ScriptStep thinking_call(const std::string& thought) {
  ScriptStep s = call("file_read", {{"path", "a.txt"}}, "Vou ler.");
  s.thinking = {thought.substr(0, 4), thought.substr(4)};
  return s;
}

// A tool loop with reasoning on goes through with what the provider sent
// returned unchanged; the same loop without it is refused, so the stand-in
// does enforce the rule the client follows.
struct LoopCase {
  std::string preset;
  std::string model;
};

class ReasoningLoop : public ::testing::TestWithParam<LoopCase> {};

// Runs the loop twice on one conversation. Calls one and two use the first two script steps and
// must succeed; call three repeats the opening to get a fresh answer, and call four sends it back
// without its blocks and must be refused.
TEST_P(ReasoningLoop, WhatTheProviderSentGoesBackAndWithoutItTheCallIsRefused) {
  const LoopCase c = GetParam();
  ScriptStep first = thinking_call("Preciso ler a.txt.");
  // Only the Anthropic case has a redacted block. It is opaque to the client, which has to return
  // it along with the readable thinking.
  if (c.preset == "anthropic") first.redacted_thinking = "cmVkYWN0ZWQ=";
  // Three steps for four calls: the last call should be refused and so needs none. An exhausted
  // script answers 500, which the check for 400 below tells apart from a refusal.
  ScriptedModelServer server({first, say("Feito."), first});
  ModelProfile p = server.preset_profile(c.preset, c.model);
  p.reasoning_enabled = true;
  CallLimits once;
  // With a single attempt each chat sends one request, so the request at index 1 is sure to be the
  // follow-up.
  once.retry.attempts = 1;
  auto provider = make_provider(p, once);
  ChatRequest req = ask("Leia a.txt");
  ChatResult r = provider->chat(req, {}, {});
  ASSERT_EQ(r.tool_calls.size(), 1u);
  // If nothing were kept, clearing the blocks later would change nothing and the second half would
  // prove nothing.
  ASSERT_FALSE(r.kept_blocks.empty());
  EXPECT_EQ(provider->chat(follow_up(req, r), {}, {}).text, "Feito.");
  // front() is safe to write here because gtest evaluates the streamed message only when the check
  // fails, that is, when the list has an entry.
  EXPECT_TRUE(server.refusals().empty()) << server.refusals().front();

  const json sent = server.requests()[1];
  if (c.preset == "anthropic") {
    // Index 1 rather than 2, because the Anthropic format carries the system message outside the
    // list. The blocks must keep their order: redacted thinking, thinking, and the tool call last
    // at index 3.
    const json& content = sent["messages"][1]["content"];
    EXPECT_EQ(content[0]["type"], "redacted_thinking");
    EXPECT_EQ(content[1]["type"], "thinking");
    EXPECT_EQ(content[1]["thinking"], "Preciso ler a.txt.");
    // rfind with position 0 is a prefix test: it looks at the start only and gives 0 on a match.
    EXPECT_EQ(content[1]["signature"].get<std::string>().rfind("EqQB", 0), 0u);
    EXPECT_EQ(content[3]["type"], "tool_use");
  } else if (c.preset == "deepseek") {
    EXPECT_EQ(sent["messages"][2]["reasoning_content"], "Preciso ler a.txt.");
  } else if (c.preset == "gemini") {
    // For Gemini the signature travels inside the tool call it belongs to, not as a reasoning
    // field of the message.
    EXPECT_FALSE(sent["messages"][2].contains("reasoning_content"));
    EXPECT_TRUE(sent["messages"][2]["tool_calls"][0]["extra_content"]["google"].contains(
        "thought_signature"));
  }

  // The same conversation with the blocks dropped, as the engine once sent it.
  ChatResult bare = provider->chat(req, {}, {});
  // Text and tool calls stay, so the missing blocks are the only difference from the follow-up
  // that was accepted.
  bare.kept_blocks.clear();
  try {
    provider->chat(follow_up(req, bare), {}, {});
    // Reached only if the call was accepted. ADD_FAILURE records the failure without throwing, so
    // the catch below does not swallow it.
    ADD_FAILURE() << "the provider's rule was not enforced";
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.http_status(), 400);
    EXPECT_EQ(e.cause(), cause::kInvalidRequest);
  }
}

// Anthropic: https://docs.anthropic.com/en/docs/build-with-claude/extended-thinking
// DeepSeek: https://api-docs.deepseek.com/guides/thinking_mode
// Gemini: https://ai.google.dev/gemini-api/docs/thought-signatures
INSTANTIATE_TEST_SUITE_P(Providers, ReasoningLoop,
                         ::testing::Values(LoopCase{"anthropic", "claude-sonnet-5"},
                                           LoopCase{"deepseek", "deepseek-v4-flash"},
                                           LoopCase{"gemini", "gemini-3.8-flash"}));

// Each preset's reasoning switch, from its own API reference; nothing where
// none is documented.
TEST(ReasoningControl, EachProviderGetsOnlyTheSwitchItDocuments) {
  struct Case {
    std::string url;
    std::string model;
    bool on;
    json expected;  // the reasoning fields of the body, and nothing else
  };
  // Turning reasoning off is not the same as sending nothing: o4-mini still gets a low effort,
  // while gpt-4o and the local address get no field whether or not one was asked for. DeepSeek
  // takes two fields when on, Z.ai one.
  const std::vector<Case> cases = {
      {"https://api.deepseek.com/v1/chat/completions",
       "deepseek-v4-flash",
       false,
       {{"thinking", {{"type", "disabled"}}}}},
      {"https://api.deepseek.com/v1/chat/completions",
       "deepseek-v4-flash",
       true,
       {{"thinking", {{"type", "enabled"}}}, {"reasoning_effort", "high"}}},
      {"https://api.z.ai/api/paas/v4/chat/completions",
       "glm-4.5",
       false,
       {{"thinking", {{"type", "disabled"}}}}},
      {"https://api.z.ai/api/paas/v4/chat/completions",
       "glm-4.5",
       true,
       {{"thinking", {{"type", "enabled"}}}}},
      {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
       "gemini-3.8-flash",
       false,
       {{"reasoning_effort", "none"}}},
      {"https://generativelanguage.googleapis.com/v1beta/openai/chat/completions",
       "gemini-3.8-flash",
       true,
       {{"reasoning_effort", "high"}}},
      {"https://api.openai.com/v1/chat/completions", "gpt-4o", false, json::object()},
      {"https://api.openai.com/v1/chat/completions", "gpt-4o", true, json::object()},
      {"https://api.openai.com/v1/chat/completions",
       "o4-mini",
       false,
       {{"reasoning_effort", "low"}}},
      {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions",
       "qwen3.6-flash",
       false,
       {{"enable_thinking", false}}},
      {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1/chat/completions",
       "qwen3.6-flash",
       true,
       {{"enable_thinking", true}, {"thinking_budget", 2048}}},
      {"http://127.0.0.1:8000/v1/chat/completions", "local", false, json::object()},
  };
  for (const Case& c : cases) {
    ModelProfile p;
    p.base_url = c.url;
    p.model = c.model;
    p.reasoning_enabled = c.on;
    // Set in all cases, though only the DashScope case with reasoning on expects it back as
    // thinking_budget; the others must leave the number out.
    p.reasoning_budget_tokens = 2048;
    // The body is built directly, with no server. The profile names no provider, so the address
    // and the model have to decide which switch is sent.
    json body = detail::openai_body(p, ask("oi"));
    // Gathers just these four fields, so the comparison fails on a switch too many as well as on
    // one missing. A switch with a new name has to be added to the list to be seen.
    json reasoning = json::object();
    for (const char* key : {"thinking", "reasoning_effort", "enable_thinking", "thinking_budget"}) {
      if (body.contains(key)) reasoning[key] = body[key];
    }
    EXPECT_EQ(reasoning, c.expected) << c.url << " " << c.model << " " << c.on;
  }
}

// A call tried again: the waits, what the handler hears, and the answer.
struct Trial {
  ChatResult result;
  std::vector<RetryNotice> notices;
  // Counts how often text already streamed had to be thrown away. It can be lower than the number
  // of notices, since a try that fails before any text needs no restart.
  int restarts = 0;
  std::string streamed;
};

// Runs one chat and records what the handler hears on the way. If chat throws, the exception
// passes through and the record is lost, so tests that expect an error set up their own handler.
Trial try_chat(Provider& provider, const ChatRequest& req, const CancelCheck& cancel = {}) {
  Trial t;
  // The callbacks are given by position: text, thinking, restart, retry. Thinking is left empty.
  StreamHandler on{[&](const std::string& d) { t.streamed += d; },
                   {},
                   [&] {
                     ++t.restarts;
                     // The text of the failed try is dropped, as a user interface would have to
                     // do, so streamed ends up holding the last try alone.
                     t.streamed.clear();
                   },
                   [&](const RetryNotice& n) { t.notices.push_back(n); }};
  t.result = provider.chat(req, on, cancel);
  return t;
}

ScriptStep failing(int status, const std::string& body, std::map<std::string, std::string> h = {}) {
  ScriptStep s;
  s.status = status;
  s.error_body = body;
  s.headers = std::move(h);
  return s;
}

// The two refusals ask for their wait in different headers and units: retry-after-ms of 150 is 150
// ms, and retry-after of 0.2 is in seconds, so 200 ms.
TEST(Retries, RateLimitedTwiceThenAnsweredHonoursTheAskedWait) {
  const std::string limited =
      R"({"error":{"message":"Rate limit reached for requests","type":"requests","code":"rate_limit_exceeded"}})";
  ScriptedModelServer server({failing(429, limited, {{"retry-after-ms", "150"}}),
                              failing(429, limited, {{"retry-after", "0.2"}}), say("ok")});
  auto provider = make_provider(server.profile());
  Trial t = try_chat(*provider, ask("oi"));
  EXPECT_EQ(t.result.text, "ok");
  ASSERT_EQ(t.notices.size(), 2u);
  EXPECT_EQ(t.notices[0].wait, Ms(150));
  EXPECT_EQ(t.notices[1].wait, Ms(200));
  // Attempts count from 1 with the first call, so the first notice already announces attempt 2.
  EXPECT_EQ(t.notices[0].next_attempt, 2);
  EXPECT_EQ(t.notices[1].next_attempt, 3);
  EXPECT_EQ(t.notices[0].cause, cause::kRateLimit);
  const auto at = server.arrivals();
  ASSERT_EQ(at.size(), 3u);
  // The notices only say what was planned; the arrival times at the server show that the client
  // really waited. Only a lower bound is checked, as a busy machine may add delay.
  EXPECT_GE(at[1] - at[0], Ms(150));
  EXPECT_GE(at[2] - at[1], Ms(200));
}

TEST(Retries, AnOverloadedEventMidStreamStartsTheAnswerOver) {
  // https://docs.anthropic.com/en/api/errors: overloaded_error, as HTTP 529
  // or as an `error` event inside a stream that began with 200.
  ScriptStep overloaded = say("Começo que ");
  // The stream sends its text first and then the error, so the handler has already heard part of
  // an answer that will not be finished.
  overloaded.stream_error = {{"type", "overloaded_error"}, {"message", "Overloaded"}};
  ScriptedModelServer server(
      {overloaded,
       failing(529,
               R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
       say("Resposta inteira.")});
  auto provider = make_provider(server.profile("anthropic"));
  Trial t = try_chat(*provider, ask("oi"));
  EXPECT_EQ(t.result.text, "Resposta inteira.");
  EXPECT_EQ(t.streamed, "Resposta inteira.");
  // Two failures but one restart: the 529 came before any text, so there was nothing to take back.
  EXPECT_EQ(t.restarts, 1);
  ASSERT_EQ(t.notices.size(), 2u);
  EXPECT_EQ(t.notices[0].cause, cause::kOverloaded);
  EXPECT_EQ(t.notices[1].cause, cause::kOverloaded);
}

class CutStream : public ::testing::TestWithParam<std::string> {};

// A stream that stops before its terminator is never a whole answer: a
// tool call with half its arguments never comes out, and the call is tried
// again.
TEST_P(CutStream, IsDetectedAndTriedAgain) {
  // Covers a stream that stops within the tool call and one that stops just before its end. In the
  // second the content may look complete, so the client has to notice the missing terminator.
  for (Cut cut : {Cut::mid_tool_call, Cut::before_end}) {
    ScriptStep broken = call("file_read", {{"path", "relatorio/final.txt"}});
    broken.cut = cut;
    ScriptedModelServer server({broken, call("file_read", {{"path", "relatorio/final.txt"}})});
    auto provider = make_provider(server.profile(GetParam()));
    Trial t = try_chat(*provider, ask("leia"));
    ASSERT_EQ(t.result.tool_calls.size(), 1u);
    // Compared as a whole object, so arguments patched together from the broken try and the good
    // one would not pass.
    EXPECT_EQ(t.result.tool_calls[0].arguments, json({{"path", "relatorio/final.txt"}}));
    ASSERT_EQ(t.notices.size(), 1u) << GetParam();
    EXPECT_EQ(t.notices[0].cause, cause::kCutStream);
    EXPECT_EQ(server.requests().size(), 2u);

    // Now no try succeeds. Two attempts match the two scripted steps, so the error that comes out
    // is the cut itself and not the 500 of an exhausted script.
    ScriptedModelServer always_cut({broken, broken});
    CallLimits twice;
    twice.retry.attempts = 2;
    try {
      make_provider(always_cut.profile(GetParam()), twice)->chat(ask("leia"), {}, {});
      ADD_FAILURE() << "a cut stream was taken for an answer";
    } catch (const ProviderError& e) {
      EXPECT_EQ(e.cause(), cause::kCutStream);
      EXPECT_EQ(e.kind(), "connection");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, CutStream,
                         ::testing::Values("openai-compatible", "anthropic", "ollama"));

// What waiting does not cure is not tried again, and says what to do.
TEST(Retries, LastingFailuresAreNotRetriedAndSayWhatToDo) {
  struct Case {
    int status;
    std::string body;
    std::string cause;
    // The message must begin with this sentence, while provider_text may stand anywhere after it.
    std::string sentence;
    std::string provider_text;
  };
  // The status alone does not settle the cause. A 429 with insufficient_quota means no credit and
  // is final, unlike the 429 for a rate limit; a 400 is split by its text into a conversation too
  // long and a plain invalid request.
  const std::vector<Case> cases = {
      {401,
       R"({"error":{"message":"Incorrect API key provided: sk-ab***cd.","type":"invalid_request_error","code":"invalid_api_key"}})",
       cause::kBadKey, "O provedor recusou a chave de API.", "Incorrect API key provided"},
      {402, R"({"error":{"message":"Insufficient Balance","type":"unknown_error"}})",
       cause::kNoCredit, "A conta no provedor está sem crédito", "Insufficient Balance"},
      {429,
       R"({"error":{"message":"You exceeded your current quota","type":"insufficient_quota"}})",
       cause::kNoCredit, "A conta no provedor está sem crédito", "exceeded your current quota"},
      {404, R"({"error":{"message":"The model `gpt-9` does not exist","code":"model_not_found"}})",
       cause::kModelNotFound, "O provedor não encontrou o modelo", "does not exist"},
      {400,
       R"({"type":"error","error":{"type":"invalid_request_error","message":"prompt is too long: 210000 tokens > 200000 maximum"}})",
       cause::kContextTooLong, "A conversa passou do tamanho", "prompt is too long"},
      {400, R"({"error":{"message":"Invalid value for 'tools'","type":"invalid_request_error"}})",
       cause::kInvalidRequest, "O provedor recusou o pedido.", "Invalid value for 'tools'"},
  };
  for (const Case& c : cases) {
    // The second step is a trap: a client that tried again would get an answer, chat would return,
    // and the ADD_FAILURE below would fire.
    ScriptedModelServer server({failing(c.status, c.body), say("nunca")});
    try {
      make_provider(server.profile())->chat(ask("oi"), {}, {});
      ADD_FAILURE() << c.status;
    } catch (const ProviderError& e) {
      const std::string what = e.what();
      EXPECT_EQ(e.cause(), c.cause) << c.body;
      EXPECT_EQ(what.rfind(c.sentence, 0), 0u) << what;
      EXPECT_NE(what.find("Resposta do provedor: "), std::string::npos) << what;
      EXPECT_NE(what.find(c.provider_text), std::string::npos) << what;
      EXPECT_FALSE(e.transient());
    }
    // Confirms from the server's side that no second request was sent.
    EXPECT_EQ(server.requests().size(), 1u) << c.status;
  }
}

// Nothing is expected to listen on port 1, so the connection fails before any HTTP status exists.
// Three attempts have two waits between them, hence two notices.
TEST(Retries, AnUnreachableProviderIsTriedAgainAndSaysSoOnce) {
  ModelProfile nowhere;
  nowhere.base_url = "http://127.0.0.1:1/v1/chat/completions";
  nowhere.model = "m";
  CallLimits limits;
  limits.retry.attempts = 3;
  int notices = 0;
  StreamHandler on;
  on.on_retry = [&](const RetryNotice&) { ++notices; };
  try {
    make_provider(nowhere, limits)->chat(ask("oi"), on, {});
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    const std::string what = e.what();
    EXPECT_EQ(e.cause(), cause::kUnreachable);
    EXPECT_EQ(notices, 2);
    const std::string sentence = "Não foi possível falar com o provedor do modelo";
    EXPECT_EQ(what.find(sentence), 0u);
    // Searching from position 1 skips the sentence found at 0, so a hit here would mean each
    // failed try had added its own copy.
    EXPECT_EQ(what.find(sentence, 1), std::string::npos) << what;
  }
}

TEST(Retries, StoppingDuringAWaitEndsTheCallAtOnce) {
  ScriptedModelServer server(
      {failing(503, R"({"error":{"message":"busy"}})", {{"retry-after", "30"}}), say("tarde")});
  CallLimits limits;
  // Must exceed the 30 seconds the server asks for; otherwise the call would give up over the
  // total time and never enter the wait to be interrupted.
  limits.retry.total = std::chrono::minutes(2);
  std::atomic<bool> stop{false};
  StreamHandler on;
  on.on_retry = [&](const RetryNotice&) {
    // The flag is set from another thread 100 ms later, so the callback returns at once and the
    // stop arrives while the client is waiting.
    std::thread([&] {
      std::this_thread::sleep_for(Ms(100));
      stop = true;
    }).detach();
  };
  const auto begun = std::chrono::steady_clock::now();
  try {
    make_provider(server.profile(), limits)->chat(ask("oi"), on, [&] { return stop.load(); });
    ADD_FAILURE();
  } catch (const ProviderError& e) {
    EXPECT_EQ(e.kind(), "cancelled");
  }
  // Three seconds is far below the 30 asked for, so passing means the wait itself checks for
  // cancellation instead of sleeping to its end.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(3));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Retries, AttemptsAndTotalTimeAreBounded) {
  ScriptedModelServer server;  // every call answers 500 "script exhausted"
  CallLimits limits;
  // Four attempts, a first wait of 20 ms, a cap of 40 ms and ten seconds in total. The total is
  // far above the 100 ms of waits, so the attempt count ends the call.
  limits.retry = {4, Ms(20), Ms(40), std::chrono::seconds(10), 0.0};
  std::vector<Ms> waits;
  StreamHandler on;
  on.on_retry = [&](const RetryNotice& n) { waits.push_back(n.wait); };
  EXPECT_THROW(make_provider(server.profile(), limits)->chat(ask("oi"), on, {}), ProviderError);
  EXPECT_EQ(server.requests().size(), 4u);
  // Four attempts leave three waits: 20, then 40, then 80 cut down to 40.
  EXPECT_EQ(waits, (std::vector<Ms>{Ms(20), Ms(40), Ms(40)}));  // doubling, capped

  // A wait the provider asks for that would pass the total is not waited.
  ScriptedModelServer slow(
      {failing(429, R"({"error":{"message":"later"}})", {{"retry-after", "60"}})});
  // The four attempts still stand, so only the total can stop this call: 60 seconds asked for do
  // not fit into 5, and the error comes after one request.
  limits.retry.total = std::chrono::seconds(5);
  EXPECT_THROW(make_provider(slow.profile(), limits)->chat(ask("oi"), {}, {}), ProviderError);
  EXPECT_EQ(slow.requests().size(), 1u);
}

}  // namespace
}  // namespace zavo::engine
