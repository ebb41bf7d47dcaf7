/*
 * Checks how a conversation is kept inside a model's context window. The free functions recognise
 * a provider's refusal for length, suggest a window from the model's name and estimate tokens.
 * ContextKeeper builds on such estimates: fit rewrites the message vector in place until the
 * request made from it is within request_budget, and calibrate corrects later estimates with the
 * provider's count. No provider is contacted; errors are built by hand and the summariser is a
 * lambda.
 */
#include "context_window.hpp"

#include <gtest/gtest.h>

#include "providers.hpp"
#include "tools/registry.hpp"

namespace zavo::engine::detail {
namespace {

// The wording alone does not decide: the 401 case mentions context length and is still no
// overflow, while a 413 counts with only request_too_large as its text.
TEST(ContextWindow, RefusalsForLengthAreToldApartFromOtherFailures) {
  struct Case {
    ProviderError error;
    bool overflow;
  };
  const std::vector<Case> cases{
      {{"other", 400,
        "O provedor respondeu 400: prompt is too long: 210000 tokens > 200000 maximum"},
       true},
      {{"other", 400,
        "This model's maximum context length is 16385 tokens (context_length_exceeded)"},
       true},
      {{"other", 413, "request_too_large"}, true},
      {{"other", 400, "Invalid value for 'temperature'"}, false},
      {{"auth_or_credit", 401, "context length"}, false},
      {{"connection", 0, "Não foi possível falar com o provedor do modelo"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_context_overflow(c.error), c.overflow) << c.error.what();
}

TEST(ContextWindow, WindowsAreSuggestedFromTheModelsName) {
  EXPECT_EQ(suggested_context_window("anthropic", "claude-sonnet-5"), 200000);
  EXPECT_EQ(suggested_context_window("openai-compatible", "gpt-4o-mini"), 128000);
  // An unknown name falls back to the same 128000 as the known model above it.
  EXPECT_EQ(suggested_context_window("openai-compatible", "modelo-desconhecido"), 128000);
  EXPECT_EQ(suggested_context_window("ollama", "modelo-local:8b"), 8192);
}

TEST(ContextWindow, PortugueseTextIsNeverUnderestimatedAtFourBytesAToken) {
  const std::string text(12000, 'a');
  const std::string accented = "ção ém ñ ";
  EXPECT_GE(estimate_tokens(Message::user(text)), 12000 / 4);
  // size() counts bytes, not characters: the accented text has 9 characters but 13 bytes, so the
  // floor here is 13 / 4 = 3 tokens.
  EXPECT_GE(estimate_tokens(Message::user(accented)), static_cast<long long>(accented.size()) / 4);
}

// A conversation of `turns` reads, each result `bytes` long.
std::vector<Message> reads(int turns, std::size_t bytes) {
  std::vector<Message> m{Message::system("Você é o agente."), Message::user("Leia tudo.")};
  for (int i = 0; i < turns; ++i) {
    const std::string id = "c" + std::to_string(i);
    // The call and its result share an id, and each result directly follows its call. With the two
    // opening messages, 60 turns make 122 messages.
    m.push_back(Message::assistant("Leio " + std::to_string(i),
                                   {{id, "file_read", {{"path", std::to_string(i) + ".txt"}}}}));
    m.push_back(Message::tool_result(id, "file_read", std::string(bytes, 'x')));
  }
  return m;
}

TEST(ContextWindow, UsedResultsBecomeRecordsAndOldTurnsAMemoryWhileTheRequestStays) {
  // The 60 results hold 540000 bytes, far beyond a window of 16000 tokens, so shortening a few of
  // them cannot be enough.
  ContextKeeper keeper(16000);
  auto msgs = reads(60, 9000);
  msgs.push_back(Message::user("Lembre também do anexo."));
  std::string seen;
  // The lambda stands for the summarising model call; what it returns must turn up in the memory
  // message.
  const Fitting f = keeper.fit(msgs, {}, 4096, [&](const std::string& t) {
    seen = t;
    return std::string("resumo fiel");
  });
  EXPECT_GT(f.results_recorded, 0);
  ChatRequest r;
  r.messages = msgs;
  EXPECT_LE(keeper.tokens_of(r), keeper.request_budget(4096));
  EXPECT_EQ(msgs[0].role, "system");
  // The memory is inserted right after the system message, which moves the user's first request
  // from index 1 to index 2.
  EXPECT_EQ(msgs[1].text.rfind(kMemoryHeader, 0), 0U);
  EXPECT_NE(msgs[1].text.find("resumo fiel"), std::string::npos);
  EXPECT_EQ(msgs[2].text, "Leia tudo.");
  bool kept_user = false;
  for (const auto& m : msgs) kept_user |= m.text == "Lembre também do anexo.";
  EXPECT_TRUE(kept_user);
  // The newest result, not yet answered, stays whole.
  EXPECT_EQ(msgs.back().text, "Lembre também do anexo.");
  // The last message is the user's note added above, so the newest tool result is the one before
  // it.
  EXPECT_EQ(msgs[msgs.size() - 2].text, std::string(9000, 'x'));
  // A tool result always follows the call it answers.
  for (std::size_t i = 0; i < msgs.size(); ++i) {
    if (msgs[i].role == "tool") {
      ASSERT_GT(i, 0U);
      EXPECT_TRUE(msgs[i - 1].role == "assistant" || msgs[i - 1].role == "tool");
    }
  }
}

TEST(ContextWindow, AResultBiggerThanTheWindowIsCutAndNothingExceedsIt) {
  ContextKeeper keeper(8000);
  auto msgs = reads(1, 200000);
  // No summariser is passed, and the single result is also the newest, so cutting its text is what
  // brings the request within the budget.
  const Fitting f = keeper.fit(msgs, {}, 4096, {});
  EXPECT_GT(f.results_cut, 0);
  ChatRequest r;
  r.messages = msgs;
  EXPECT_LE(keeper.tokens_of(r), keeper.request_budget(4096));
  EXPECT_NE(msgs.back().text.find("resultado cortado"), std::string::npos);
}

TEST(ContextWindow, EstimatesGrowWhenTheProviderCountedMore) {
  ContextKeeper keeper(16000);
  ChatRequest r;
  r.messages = {Message::user(std::string(3000, 'a'))};
  const long long before = keeper.tokens_of(r);
  // The arguments are the estimate and the provider's count; a count twice the estimate doubles
  // what tokens_of returns from then on.
  keeper.calibrate(before, before * 2);
  EXPECT_EQ(keeper.tokens_of(r), before * 2);
  keeper.calibrate(before, before / 2);  // never smaller again
  EXPECT_EQ(keeper.tokens_of(r), before * 2);
}

}  // namespace
}  // namespace zavo::engine::detail

namespace zavo::engine::detail {
namespace {

// The estimate of a whole request against what the wire sends: many tools,
// many short turns, texts full of line breaks and quotes; at three bytes a
// token it must not fall short of the body, or the window overflows as
// tools and turns are added.
TEST(ContextWindow, ARequestIsNeverUnderestimatedAgainstItsWireBody) {
  ChatRequest req;
  req.tools = every_tool().specs();
  req.messages.push_back(Message::system("Você é o agente.\nRegras:\n- \"cite\" as fontes"));
  req.messages.push_back(Message::user("Leia os contratos."));
  std::string page;
  // Each line has two quotes and a line break, and JSON escapes each with an extra byte, so a page
  // grows by 120 bytes on the wire.
  for (int line = 0; line < 40; ++line)
    page += "Cláusula " + std::to_string(line) + ": \"multa\"\n";
  for (int i = 0; i < 30; ++i) {
    const std::string id = "call_" + std::to_string(i) + "_file_read";
    req.messages.push_back(Message::assistant(
        "",
        {ToolCall{id, "file_read", json{{"path", "contratos/c" + std::to_string(i) + ".txt"}}}}));
    // Ten of the 30 results are full pages and the rest just "ok", so in most turns the JSON
    // around the text outweighs the text itself.
    req.messages.push_back(Message::tool_result(id, "file_read", i % 3 == 0 ? page : "ok"));
  }
  ModelProfile p;
  p.model = "m";
  const auto body = static_cast<long long>(openai_body(p, req).dump().size());
  EXPECT_GE(estimate_tokens(req), body / 3) << "body of " << body << " bytes";
}

}  // namespace
}  // namespace zavo::engine::detail
