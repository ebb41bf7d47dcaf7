/*
 * Runs answer_analysis against a scripted model server and an in-memory host, and probes
 * analysis_search_available with bare profiles. The streaming tests script the server's replies,
 * take the request's profile from that server and its scope from the host's root, then check the
 * JSON chunks that reach the callback. Failures are expected as a single erro chunk in that same
 * stream.
 */
#include <gtest/gtest.h>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "zavo/engine/analysis.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::MemoryHost;
using testing::say;
using testing::ScriptedModelServer;
using testing::ScriptStep;

TEST(Analysis, StreamsTextToolLabelsAndEnds) {
  // The steps play in order: the first reply asks for file_read, the second gives the final text
  // once the tool has run.
  ScriptedModelServer server({call("file_read", {{"path", "a.txt"}}), say("O arquivo diz oi.")});
  MemoryHost host;
  host.put("a.txt", "oi");
  AnalysisRequest req;
  req.profile = server.profile();
  req.texto = "O que diz a.txt?";
  req.scope_root = host.root();
  std::vector<json> chunks;
  std::string answer = answer_analysis(req, host,
                                       [&](const json& c) {
                                         chunks.push_back(c);
                                         return true;
                                       },
                                       {});
  EXPECT_EQ(answer, "O arquivo diz oi.");
  // A lower bound, since the answer text may arrive in more than one texto chunk; ASSERT stops the
  // test before the indexing below could go out of range.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks[0], json({{"tipo", "ferramenta"}, {"rotulo", "lendo arquivo"}}));
  EXPECT_EQ(chunks[1]["tipo"], "texto");
  EXPECT_EQ(chunks.back()["tipo"], "fim");
  EXPECT_TRUE(chunks.back().contains("creditos"));
  // Read-only: the model is offered no tool that changes anything.
  for (const auto& t : server.requests()[0]["tools"]) {
    const std::string name = t["function"]["name"];
    EXPECT_TRUE(name == "dir_list" || name == "file_read" || name == "text_search") << name;
  }
}

TEST(Analysis, ImagesNeedAVisionProfileAndProviderErrorsBecomeErroChunks) {
  ScriptedModelServer server({ScriptStep{{}, {}, {}, 402, R"({"error":"sem crédito"})"}});
  MemoryHost host;
  AnalysisRequest req;
  req.profile = server.profile();
  req.imagens = {"aW1n"};
  req.scope_root = host.root();
  std::vector<json> chunks;
  auto collect = [&](const json& c) {
    chunks.push_back(c);
    return true;
  };
  answer_analysis(req, host, collect, {});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]["tipo"], "erro");
  // No request was made, so the image refusal happens before the model is contacted and the
  // scripted 402 is still queued for the second run.
  EXPECT_TRUE(server.requests().empty());

  chunks.clear();
  // Without images the request gets past the vision check and reaches the 402 reply, which must
  // map to auth_or_credit.
  req.imagens.clear();
  req.texto = "oi";
  answer_analysis(req, host, collect, {});
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0]["tipo"], "erro");
  EXPECT_EQ(chunks[0]["error_kind"], "auth_or_credit");
}

TEST(Analysis, SearchIsOfferedOnlyWhereItReallyExists) {
  ModelProfile p;
  p.wire_format = "openai-compatible";
  p.supports_web_search = true;
  // The flag alone is not enough: the same profile passes once wire_format changes to anthropic.
  EXPECT_FALSE(analysis_search_available(p));
  p.wire_format = "anthropic";
  EXPECT_TRUE(analysis_search_available(p));
  p.supports_web_search = false;
  EXPECT_FALSE(analysis_search_available(p));
}

}  // namespace
}  // namespace zavo::engine
