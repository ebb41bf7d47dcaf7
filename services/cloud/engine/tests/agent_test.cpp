// The tool loop driven by the scripted model server over loopback HTTP, with
// the host interfaces in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "memory_host.hpp"
#include "scripted_model_server.hpp"
#include "stream_emitter.hpp"
#include "zavo/engine/agent.hpp"

namespace zavo::engine {
namespace {

using testing::call;
using testing::Cancelled;
using testing::MemoryHost;
using testing::say;
using testing::ScriptedModelServer;
using testing::ScriptStep;

// Keeps the order in which the host recorded the events. The default "" lets events without a tool
// name pass by without an error.
std::vector<json> events_named(const MemoryHost& h, const std::string& name) {
  std::vector<json> out;
  for (const auto& e : h.events()) {
    if (e.value("tool_name", "") == name) out.push_back(e);
  }
  return out;
}

// The text the model received as the result of its last tool call.
std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  // Searches from the end, because a request repeats the whole conversation and older results are
  // still in it. With one call per answer, requests()[0] holds no result yet and requests()[n]
  // ends with the result of the nth call.
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  // A request without a tool result gives an empty string, which makes the comparisons in the
  // tests fail instead of crashing.
  return {};
}

// The arguments of a finishing call. The default "baixa" lets a run end without the critic's
// question, while "alta" brings it up, as the critic test below uses.
json complete(const std::string& crit = "baixa") {
  return {{"summary", "Feito: relatorio.md criado."},
          {"criticidade", crit},
          {"criticidade_motivo", "texto simples"}};
}

TEST(AgentRun, ListsReadsWritesAfterApprovalAndCompletes) {
  // Four scripted answers mean four model calls, which is where the turn and token counts further
  // down come from.
  ScriptedModelServer server(
      {call("dir_list", {{"path", "."}}, "Primeiro vejo a pasta."),
       call("file_read", {{"path", "dados.txt"}}),
       call("file_write", {{"path", "relatorio.md"}, {"content", "# Total 42"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.put("dados.txt", "valor 42");
  RunEnv env = host.env(server.profile());
  RunResult r = Agent().run(env);

  EXPECT_EQ(r.status, "done");
  EXPECT_EQ(r.detail["completion_verified"], true);
  EXPECT_EQ(host.get("relatorio.md"), "# Total 42");
  // The third request is the first to carry the file_read result, as the call was made in the
  // second answer.
  EXPECT_EQ(last_tool_result(server.requests()[2]), "valor 42");
  // Of the four calls, the write alone is staged; listing, reading and completing propose no
  // change.
  ASSERT_EQ(host.changes().size(), 1u);
  EXPECT_EQ(host.changes()[0].tool_name, "file_write");
  EXPECT_FALSE(host.changes()[0].apply_now);

  auto reads = events_named(host, "file_read");
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0]["status"], "done");
  EXPECT_EQ(reads[0]["verb_human"], "Lendo arquivo dados.txt");
  EXPECT_EQ(events_named(host, "dir_list")[0]["verb_human"], "Listando pasta .");
  auto turns = events_named(host, "__turn__");
  ASSERT_EQ(turns.size(), 4u);
  EXPECT_EQ(turns[3]["detail"]["turn"], 4);
  // The limit of 40 comes from the host's settings, which this test leaves alone.
  EXPECT_EQ(turns[3]["detail"]["max_turns"], 40);
  EXPECT_TRUE(turns[3]["detail"].contains("max_task_seconds"));
  auto ctx = events_named(host, "__context__");
  ASSERT_FALSE(ctx.empty());
  EXPECT_GT(ctx.back()["detail"]["tokens_estimados_atuais"].get<long long>(), 0);
  EXPECT_EQ(ctx.back()["detail"]["teto_efetivo"], 128000);
  auto stream = events_named(host, "__stream__");
  ASSERT_FALSE(stream.empty());
  // The first answer is the only one scripted with text, so the last stream event still shows it
  // after three more turns.
  EXPECT_EQ(stream.back()["detail"]["text"], "Primeiro vejo a pasta.");
  EXPECT_EQ(stream.back()["detail"]["pensando"], false);
  EXPECT_EQ(events_named(host, "__manchete__")[0]["detail"]["texto"], "Primeiro vejo a pasta.");

  json fields = host.task_fields();
  EXPECT_EQ(fields["criticidade"], "baixa");
  EXPECT_EQ(fields["performance"]["total_turns"], 4);
  // The server reports 150 tokens for an answer, 40 of them from the cache, so four turns add up
  // to 600 and 160.
  EXPECT_EQ(fields["performance"]["total_tokens"], 4 * 150);
  EXPECT_EQ(fields["performance"]["cache_hit_tokens"], 4 * 40);
  // The summary is kept where the conversation looks for it.
  const json last_turn = host.turns().back();
  EXPECT_EQ(last_turn["role"], "agent");
  EXPECT_EQ(last_turn["parts"].back()["tool_name"], "task_complete");
  EXPECT_EQ(last_turn["parts"].back()["params"]["summary"], "Feito: relatorio.md criado.");
}

TEST(AgentRun, ARejectedChangeLeavesTheFileAndTellsTheModel) {
  ScriptedModelServer server(
      {call("file_edit", {{"path", "a.txt"}, {"old_text", "velho"}, {"new_text", "novo"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.put("a.txt", "texto velho");
  host.decide = [](const ChangeRequest&) {
    // The third field is the reason; the test expects to find it in the tool result the model gets
    // next.
    return Decision{"rejected", "", "prefiro assim", "", ""};
  };
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  EXPECT_EQ(host.get("a.txt"), "texto velho");
  EXPECT_EQ(events_named(host, "file_edit")[0]["status"], "rejected");
  EXPECT_NE(last_tool_result(server.requests()[1]).find("prefiro assim"), std::string::npos);
  // The staged content is the whole file after the replacement, not the fragment. "texto velho"
  // became "texto novo" in the proposal while the file itself kept its old text.
  EXPECT_EQ(host.changes()[0].file_content, "texto novo");
}

TEST(AgentRun, PathsOutsideTheScopeAreToolErrorsNeverAccesses) {
  // Three ways out of the folder: a parent step, an absolute path, and a climb that begins inside.
  // "sub/../../.." enters sub, returns to the root and then goes two levels above it.
  ScriptedModelServer server({call("file_read", {{"path", "../segredo.txt"}}),
                              call("file_write", {{"path", "/etc/zavo-teste"}, {"content", "x"}}),
                              call("dir_list", {{"path", "sub/../../.."}}),
                              call("task_complete", complete())});
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  for (const char* tool : {"file_read", "file_write", "dir_list"}) {
    auto ev = events_named(host, tool);
    ASSERT_EQ(ev.size(), 1u) << tool;
    EXPECT_EQ(ev[0]["status"], "error") << tool;
  }
  // The host saw no access at all, which shows that the scope check comes before the workspace is
  // asked, not after a failed read.
  EXPECT_TRUE(host.touched_paths().empty());
  EXPECT_TRUE(host.changes().empty());
  EXPECT_NE(last_tool_result(server.requests()[1]).find("fora da pasta de trabalho"),
            std::string::npos);
}

// A Windows-1252 file with CRLF line endings, as Windows editors save it.
const std::string kLatin1Report =
    "Relat\xF3rio de a\xE7\xF5"
    "es\r\nS\xE3o Paulo \x96 total: 30\r\n";

std::string utf16le_with_bom(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  // Writes the low byte first, after the byte order mark FF FE: "é" is U+00E9 and becomes E9 00.
  // Characters outside the basic plane arrive as two units and need no special case.
  for (char16_t u : text) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

TEST(AgentFiles, ALatin1FileIsReadDecodedAndEditedInItsOwnEncodingAndLineEndings) {
  // The model works in UTF-8 with plain line feeds throughout; the expectations below check that
  // the bytes on disk stay Windows-1252 with CRLF.
  ScriptedModelServer server(
      {call("file_read", {{"path", "relatorio.txt"}}), call("text_search", {{"query", "ações"}}),
       call("file_edit",
            {{"path", "relatorio.txt"}, {"old_text", "total: 30"}, {"new_text", "total: 45 €"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.put("relatorio.txt", kLatin1Report);
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");

  EXPECT_EQ(last_tool_result(server.requests()[1]), "Relatório de ações\nSão Paulo – total: 30\n");
  // The query "ações" is UTF-8 and the file is not, so the match is possible only on the decoded
  // text.
  EXPECT_EQ(last_tool_result(server.requests()[2]), "relatorio.txt:1: Relatório de ações\n");
  // The literal is split before "es" because a hex escape takes as many hex digits as follow, and
  // the "e" would be read as part of \xF5. The new euro sign is the single byte 80 in
  // Windows-1252, and the CRLF endings are kept.
  EXPECT_EQ(host.get("relatorio.txt"),
            "Relat\xF3rio de a\xE7\xF5"
            "es\r\nS\xE3o Paulo \x96 total: 45 \x80\r\n");
  auto read = events_named(host, "file_read");
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["detail"]["codificacao"], "windows-1252");
  EXPECT_EQ(read[0]["detail"]["quebra_de_linha"], "crlf");
  EXPECT_EQ(events_named(host, "file_edit")[0]["status"], "done");
  // The euro sign exists in this encoding, so no conversion and no warning are needed; a later
  // test covers the opposite case.
  EXPECT_FALSE(host.changes()[0].detail.contains("aviso_codificacao"));
}

std::string corpus_file(const std::string& name) {
  // Opened in binary mode, since line ending translation would damage the archives on some
  // systems. A file that cannot be opened gives an empty string, so the failure shows up later in
  // the test's expectations.
  std::ifstream in(std::string(ZAVO_DOCUMENT_CORPUS) + "/" + name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Word, spreadsheets, presentations, RTF and PDF reach the model as text,
// in parts it can go on from, and the search looks inside them; a broken
// document is named in the search's answer instead of passed over.
TEST(AgentFiles, DocumentsAreReadAsTextInPartsAndSearchedInside) {
  ScriptedModelServer server(
      {call("file_read", {{"path", "contrato.docx"}}),
       call("file_read", {{"path", "orcamento.xlsx"}, {"planilha", "Resumo"}}),
       call("file_read", {{"path", "apresentacao.pptx"}, {"pagina", 2}}),
       call("text_search", {{"query", "fachada"}}), call("text_search", {{"query", "16.250,00"}}),
       call("task_complete", complete())});
  MemoryHost host;
  for (const char* name : {"contrato.docx", "contrato.odt", "contrato.rtf", "contrato.pdf",
                           "orcamento.xlsx", "orcamento.ods", "apresentacao.pptx"}) {
    host.put(name, corpus_file(name));
  }
  // Four signature bytes and the eight letters of "quebrado" make 12. The file begins like a ZIP
  // archive, as a real .docx does, but has no archive behind the signature.
  host.put("quebrado.docx", std::string("PK\x03\x04quebrado", 12));
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  const auto requests = server.requests();
  const std::string word = last_tool_result(requests[1]);
  // rfind with position 0 can match nowhere but at the start, so this checks a prefix.
  EXPECT_EQ(word.rfind("[documento do Word contrato.docx]\n", 0), 0u) << word;
  EXPECT_NE(word.find("| Primeira | 10/02/2027 | R$ 16.250,00 |"), std::string::npos) << word;
  const std::string sheet = last_tool_result(requests[2]);
  EXPECT_NE(sheet.find("## Planilha \"Resumo\""), std::string::npos) << sheet;
  // Asking for one sheet must leave the other out; the slide check below does the same for page 2
  // against page 1.
  EXPECT_EQ(sheet.find("## Planilha \"Itens\""), std::string::npos) << sheet;
  const std::string slide = last_tool_result(requests[3]);
  EXPECT_NE(slide.find("## Slide 2"), std::string::npos) << slide;
  EXPECT_EQ(slide.find("## Slide 1"), std::string::npos) << slide;
  const std::string notes = last_tool_result(requests[4]);
  EXPECT_NE(notes.find("apresentacao.pptx:"), std::string::npos) << notes;
  const std::string prices = last_tool_result(requests[5]);
  // The same amount is found in four formats of one contract, so the search reads inside each of
  // them.
  for (const char* name : {"contrato.docx:", "contrato.odt:", "contrato.rtf:", "contrato.pdf:"}) {
    EXPECT_NE(prices.find(name), std::string::npos) << name << " in " << prices;
  }
  // The broken file must not end the search: the matches above and this notice come in the same
  // answer.
  EXPECT_NE(prices.find("documentos que não puderam ser abertos (quebrado.docx: o documento está "
                        "danificado"),
            std::string::npos)
      << prices;
}

// Two versions of a contract and of a budget: the paragraphs that changed,
// and in the sheet each cell by its reference.
TEST(AgentFiles, TwoVersionsOfADocumentAreComparedByParagraphAndCell) {
  // The third call compares a file with itself, and the fourth reads a sheet from a given row, to
  // cover the cases beside the two real comparisons.
  ScriptedModelServer server(
      {call("doc_compare", {{"path_a", "contrato.docx"}, {"path_b", "contrato-v2.docx"}}),
       call("doc_compare", {{"path_a", "orcamento.xlsx"}, {"path_b", "orcamento-v2.xlsx"}}),
       call("doc_compare", {{"path_a", "orcamento.xlsx"}, {"path_b", "orcamento.xlsx"}}),
       call("doc_read", {{"path", "orcamento.xlsx"}, {"planilha", "Itens"}, {"linha", 4}}),
       call("task_complete", complete())});
  MemoryHost host;
  for (const char* name :
       {"contrato.docx", "contrato-v2.docx", "orcamento.xlsx", "orcamento-v2.xlsx"}) {
    host.put(name, corpus_file(name));
  }
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  const auto requests = server.requests();
  const std::string contract = last_tool_result(requests[1]);
  // In the list, item 2 was removed and item 3 moved up. The expected text shows both old lines
  // leaving and the renumbered one arriving, since the number is part of the paragraph.
  for (const char* piece :
       {"- - Pintura completa\n+ - Pintura completa e impermeabilização", "R$ 52.000,00",
        "- 2. Manter o local limpo e seguro\n- 3. Comunicar qualquer atraso por escrito\n+ 2. "
        "Comunicar qualquer atraso por escrito",
        "Em ## Cláusula segunda: do preço:"}) {
    EXPECT_NE(contract.find(piece), std::string::npos) << piece << " in " << contract;
  }
  // A paragraph that is the same in both versions must stay out of the comparison.
  EXPECT_EQ(contract.find("Cumprir o cronograma"), std::string::npos) << contract;
  const std::string budget = last_tool_result(requests[2]);
  EXPECT_NE(budget.find("~ C3: \"95\" → \"98\""), std::string::npos) << budget;
  // C3 went from 95 to 98 while the formula stayed as it was. The results 1140 and 1176 both fit a
  // B3 of 12, as 12 * 95 = 1140 and 12 * 98 = 1176, so a cell is reported when its value alone
  // changes.
  EXPECT_NE(budget.find("~ D3: \"1140 [=B3*C3]\" → \"1176 [=B3*C3]\""), std::string::npos)
      << budget;
  EXPECT_NE(budget.find("Em ## Planilha \"Itens\":"), std::string::npos) << budget;
  EXPECT_EQ(budget.find("Cimento"), std::string::npos) << budget;
  EXPECT_NE(last_tool_result(requests[3]).find("mesmo conteúdo"), std::string::npos);
  const std::string rows = last_tool_result(requests[4]);
  // Reading starts at row 4, with its number in the first column; row 2 lies before the start and
  // must be absent.
  EXPECT_NE(rows.find("| 4 | Tijolo cerâmico |"), std::string::npos) << rows;
  EXPECT_EQ(rows.find("| 2 | Cimento |"), std::string::npos) << rows;
}

TEST(AgentFiles, ACharacterWindows1252LacksMakesTheFileUtf8AndIsReported) {
  // The arrow in the new text has no byte in Windows-1252, unlike the euro sign of the earlier
  // test, so the file cannot keep its encoding.
  ScriptedModelServer server(
      {call("file_edit",
            {{"path", "relatorio.txt"}, {"old_text", "total: 30"}, {"new_text", "total → 45"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.put("relatorio.txt", kLatin1Report);
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");

  // Nothing is lost, and the line endings stay.
  EXPECT_EQ(host.get("relatorio.txt"),
            "\xEF\xBB\xBFRelatório de ações\r\nSão Paulo – total → 45\r\n");
  const std::string note =
      "o arquivo estava em Windows-1252, que não tem →; ele fica em UTF-8 com BOM para não perder "
      "esses caracteres";
  // The user reads it on the review card, the model in the result, both in the activity.
  ASSERT_EQ(host.changes().size(), 1u);
  EXPECT_EQ(host.changes()[0].detail["aviso_codificacao"], note);
  // The expected result is assembled from the same note as the review card, so the two texts
  // cannot drift apart unnoticed.
  EXPECT_EQ(last_tool_result(server.requests()[1]),
            "Aplicado: relatorio.txt. Atenção: " + note + ".");
  auto edit = events_named(host, "file_edit");
  ASSERT_EQ(edit.size(), 1u);
  EXPECT_EQ(edit[0]["verb_human"], "Editando arquivo relatorio.txt (gravado em UTF-8)");
  EXPECT_EQ(edit[0]["detail"]["aviso_codificacao"], note);
}

TEST(AgentFiles, AUtf16FileWithBomIsReadDecodedAndRewrittenInUtf16) {
  ScriptedModelServer server(
      {call("file_read", {{"path", "notas.txt"}}),
       call("file_write", {{"path", "notas.txt"}, {"content", "Até já, você\nFim\n"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.put("notas.txt", utf16le_with_bom(u"Olá, você\r\nFim\r\n"));
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  EXPECT_EQ(last_tool_result(server.requests()[1]), "Olá, você\nFim\n");
  EXPECT_EQ(events_named(host, "file_read")[0]["detail"]["codificacao"], "utf-16le");
  EXPECT_EQ(host.get("notas.txt"), utf16le_with_bom(u"Até já, você\r\nFim\r\n"));
}

TEST(AgentErrors, AnyFailureInsideAToolReachesTheModelAndTheActivity) {
  // One run meets three troubles: a binary file, a name that is not valid UTF-8, and an exception
  // the tool does not expect. The run must survive them all and still complete.
  ScriptedModelServer server({call("file_read", {{"path", "imagem.bin"}}),
                              call("dir_list", {{"path", "antigos"}}),
                              call("file_write", {{"path", "quebrado.txt"}, {"content", "x"}}),
                              call("task_complete", complete())});
  MemoryHost host;
  // The length is given because the bytes contain zeros, at which a plain literal would stop.
  // Eight signature bytes, four length bytes and "IHDR" make the 16 that the error message
  // reports.
  host.put("imagem.bin", std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16));
  host.put("antigos/relat\xF3rio.txt", "x");  // a name saved by an old Windows program
  // The user's side answers with a field of the wrong type.
  host.on_read = [](const std::string& path) {
    if (path.ends_with("quebrado.txt")) {
      // The key exists but holds a number, so asking for it as a string throws nlohmann's
      // type_error 302 instead of returning the default.
      const json answer = {{"conteudo", 7}};
      (void)answer.value("conteudo", std::string());
    }
  };
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");

  EXPECT_EQ(last_tool_result(server.requests()[1]),
            "Erro: o arquivo imagem.bin não é de texto (16 bytes); ele não pode ser lido nem "
            "editado como texto");
  // The byte F3 is not valid UTF-8 in this position and JSON text must be, so the model gets the
  // replacement character U+FFFD, written EF BF BD. The size of 1 is that of the content "x".
  EXPECT_EQ(last_tool_result(server.requests()[2]), "relat\xEF\xBF\xBDrio.txt (1 bytes)\n");
  const std::string failure = last_tool_result(server.requests()[3]);
  EXPECT_EQ(failure.rfind("Erro: falha inesperada: [json.exception.type_error.302]", 0), 0u)
      << failure;
  // dir_list is not in this loop, because a badly encoded name is replaced and the listing
  // succeeds.
  for (const char* tool : {"file_read", "file_write"}) {
    auto ev = events_named(host, tool);
    ASSERT_EQ(ev.size(), 1u) << tool;
    EXPECT_EQ(ev[0]["status"], "error") << tool;
    EXPECT_NE(ev[0]["verb_human"].get<std::string>().find("— erro:"), std::string::npos) << tool;
  }
  // The write failed while it was reading the old file, before anything was proposed.
  EXPECT_TRUE(host.changes().empty());
}

TEST(AgentRun, QuestionsPlansAndCommandsWaitForTheUser) {
  ScriptedModelServer server(
      {call("ask_user", {{"question", "Qual formato?"}, {"options", {"md", "txt"}}}),
       call("propose_plan", {{"plan_text", "1. Ler\n2. Escrever"}}),
       call("shell_execute", {{"script", "dir"}, {"motivo", "listar"}}),
       call("task_complete", complete())});
  MemoryHost host;
  host.answer = [](const Question&) { return std::string("md"); };
  host.decide = [](const ChangeRequest& c) {
    // An approval can carry guidance in its second field. It is given for the plan alone, and the
    // third request shows that the model received it.
    return Decision{"approved", c.type == "plan" ? "use tabelas" : "", "", "", ""};
  };
  RunEnv env = host.env(server.profile());
  EXPECT_EQ(Agent().run(env).status, "done");
  ASSERT_EQ(host.questions().size(), 1u);
  EXPECT_EQ(host.questions()[0].options, (std::vector<std::string>{"md", "txt"}));
  EXPECT_TRUE(host.questions()[0].allow_free_text);
  EXPECT_NE(last_tool_result(server.requests()[1]).find("md"), std::string::npos);
  // The plan and the command are staged as changes, in that order; the question goes through its
  // own channel and is counted above.
  ASSERT_EQ(host.changes().size(), 2u);
  EXPECT_EQ(host.changes()[0].type, "plan");
  EXPECT_EQ(host.changes()[0].detail["plan_text"], "1. Ler\n2. Escrever");
  EXPECT_NE(last_tool_result(server.requests()[2]).find("use tabelas"), std::string::npos);
  // A command waits for approval as a change of its own kind, with the script and the reason the
  // user needs to judge it.
  EXPECT_EQ(host.changes()[1].detail["kind"], "shell_confirm");
  EXPECT_EQ(host.changes()[1].detail["motivo"], "listar");
  EXPECT_EQ(host.changes()[1].detail["params"]["script"], "dir");
  auto shell = events_named(host, "shell_execute");
  EXPECT_EQ(shell[0]["detail"]["output"], "executado: dir\nlinha 2");
  bool terminal_part = false;
  // Looks through the parts of the recorded turns, so the test does not depend on which turn holds
  // the terminal.
  for (const auto& t : host.turns()) {
    for (const auto& p : t["parts"]) terminal_part |= p["type"] == "terminal";
  }
  EXPECT_TRUE(terminal_part);
}

TEST(AgentRun, APlanRejectedWithoutReasonEndsThePartOfTheRun) {
  // A single scripted answer is enough, because the run has to stop at the refusal and not ask the
  // model again.
  ScriptedModelServer server({call("propose_plan", {{"plan_text", "apagar tudo"}})});
  MemoryHost host;
  host.decide = [](const ChangeRequest&) { return Decision{"rejected", "", "", "", ""}; };
  RunEnv env = host.env(server.profile());
  RunResult r = Agent().run(env);
  // Without a reason or guidance the model has nothing to work on, so the run ends as partial and
  // its last turn closes with a stop record.
  EXPECT_EQ(r.status, "partial");
  EXPECT_EQ(host.turns().back()["parts"].back()["type"], "parada");
}

TEST(AgentRun, AutonomousModeAppliesAtOnceButStillRecords) {
  ScriptedModelServer server({call("file_write", {{"path", "n.txt"}, {"content", "a"}}),
                              call("task_complete", complete())});
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  // In this mode the change is applied without waiting for a decision, but it still passes through
  // staging and is recorded there with apply_now set.
  env.settings.autonomy = "autonomous_log";
  EXPECT_EQ(Agent().run(env).status, "done");
  ASSERT_EQ(host.changes().size(), 1u);
  EXPECT_TRUE(host.changes()[0].apply_now);
  EXPECT_EQ(host.get("n.txt"), "a");
}

TEST(AgentLimits, TheTurnLimitStopsAsPartialUnlessTheUserExtends) {
  // The same script runs once for each answer. With a limit of 2, stopping ends the run after the
  // two listings, while continuing leads on to the write and the completion in turns 3 and 4.
  for (const std::string choice : {"Parar aqui", "Continuar"}) {
    ScriptedModelServer server({call("dir_list", {}), call("dir_list", {}),
                                call("file_write", {{"path", "novo.txt"}, {"content", "n"}}),
                                call("task_complete", complete())});
    MemoryHost host;
    host.answer = [&](const Question&) { return choice; };
    RunEnv env = host.env(server.profile());
    env.settings.max_turns = 2;
    RunResult r = Agent().run(env);
    // Exactly one question in both cases: the extension must reach far enough that turn 4 does not
    // ask again.
    ASSERT_EQ(host.questions().size(), 1u) << r.detail.dump();
    EXPECT_EQ(host.questions()[0].tool_name, "__max_turns_exceeded__");
    // The loop compares the answer with fixed labels, so the question must not allow free text.
    EXPECT_FALSE(host.questions()[0].allow_free_text);
    if (choice == "Continuar") {
      EXPECT_EQ(r.status, "done");
      continue;
    }
    EXPECT_EQ(r.status, "partial");
    const json part = host.turns().back()["parts"].back();
    ASSERT_EQ(part["type"], "parada");
    EXPECT_EQ(part["parada"]["turnos"], 2);
    EXPECT_EQ(part["parada"]["motivo"], "limite de turnos");
    EXPECT_TRUE(part["parada"]["secoes"].contains("por_que"));
    // The write was scripted for turn 3, which this branch does not reach, so there is no new file
    // to list.
    EXPECT_TRUE(part["parada"]["arquivos_novos"].empty());
  }
}

TEST(AgentLimits, TheTimeLimitStopsWithAStopRecordListingNewFiles) {
  // The 70 dots give the server enough text to send in delayed pieces, which stretches this one
  // answer past the limit of one second.
  ScriptStep slow =
      call("file_write", {{"path", "parcial.txt"}, {"content", "p"}}, std::string(70, '.'));
  slow.chunk_delay = std::chrono::milliseconds(120);  // 10 pieces: about 1.2 s
  ScriptedModelServer server({slow, call("task_complete", complete())});
  MemoryHost host;
  host.answer = [](const Question&) { return std::string("Parar aqui"); };
  RunEnv env = host.env(server.profile());
  env.settings.max_task_seconds = 1;
  RunResult r = Agent().run(env);
  EXPECT_EQ(r.status, "partial");
  // The time runs out during the first answer, yet the file it asked for is still written, as the
  // list of new files below shows. The question comes before the next model call.
  EXPECT_EQ(host.questions().at(0).tool_name, "__time_exceeded__");
  const json stop = host.turns().back()["parts"].back()["parada"];
  EXPECT_EQ(stop["motivo"], "limite de tempo");
  // Compares with a list of one name, not with a plain string.
  EXPECT_EQ(stop["arquivos_novos"], json({"parcial.txt"}));
}

TEST(AgentErrors, ARefusedKeyEndsWithBackendErrorAndItsKind) {
  ScriptedModelServer server(
      {ScriptStep{{}, {}, {}, 401, R"({"error":{"message":"chave inválida"}})"}});
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  RunResult r = Agent().run(env);
  EXPECT_EQ(r.status, "error");
  EXPECT_EQ(r.detail["reason"], "backend_error");
  // A 401 is classed by its cause, and the provider's own message must still be found in the text
  // for the user. The same kind is stored in the turn, so the conversation can show it later.
  EXPECT_EQ(r.detail["error_kind"], "auth_or_credit");
  EXPECT_NE(r.detail["verb_human"].get<std::string>().find("chave inválida"), std::string::npos);
  const json part = host.turns().back()["parts"][0];
  EXPECT_EQ(part["type"], "model_error");
  EXPECT_EQ(part["error_kind"], "auth_or_credit");
}

TEST(AgentErrors, CancellingWhileTheModelThinksEndsTheCallAndTheRun) {
  ScriptStep held = say("nunca chega");
  // The server keeps this answer back until release, so nothing but the cancellation can end the
  // call.
  held.hold = true;
  ScriptedModelServer server({held});
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  std::thread canceller([&] {
    // Waits for the request to arrive before cancelling; otherwise the run could be stopped before
    // the model call this test is about.
    server.wait_requests(1, std::chrono::seconds(5));
    host.cancel_ = true;
  });
  auto begun = std::chrono::steady_clock::now();
  EXPECT_THROW(Agent().run(env), Cancelled);
  // The thread uses server and host by reference and has to finish before they go out of scope.
  canceller.join();
  server.release();
  // The answer is still held when the run ends, so a short time here means that the call itself
  // was interrupted.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(5));
}

TEST(AgentCritic, HighRiskAsksTheGateAndTheAuditRecordsItsVerdict) {
  // One server plays both parts in sequence: the first answer belongs to the task, the next two to
  // the critic, which reads the file before giving its verdict.
  ScriptedModelServer server(
      {call("task_complete", complete("alta")), call("file_read", {{"path", "dados.txt"}}),
       call("critic_verdict", {{"verdict", "reprovado"}, {"justificativa", "O total é 41."}})});
  MemoryHost host;
  host.put("dados.txt", "valor 41");
  host.answer = [](const Question& q) {
    // Another question would get an empty answer, and the count below would reveal it.
    return q.tool_name == "__critic_gate__" ? std::string("Auditar agora") : std::string();
  };
  RunEnv env = host.env(server.profile());
  RunResult r = Agent().run(env);
  // A negative verdict does not undo the task: the status stays "done" and the disagreement is
  // recorded in critic_approved and in the task's verdict.
  EXPECT_EQ(r.status, "done");
  EXPECT_EQ(r.detail["critic_approved"], false);
  ASSERT_EQ(host.questions().size(), 1u);
  EXPECT_EQ(host.questions()[0].tool_name, "__critic_gate__");
  EXPECT_EQ(host.task_fields()["verdict"], "reprovado");
  const std::string audit = host.turns().back()["parts"][0]["text"].get<std::string>();
  EXPECT_EQ(audit.rfind("**Auditoria independente**", 0), 0u);
  // The critic saw the task's conversation, not only its own prompt.
  EXPECT_NE(
      server.requests()[1]["messages"][1]["content"].get<std::string>().find("relatorio.md criado"),
      std::string::npos);
}

TEST(AgentVision, PicturesOfAProtectedFolderReachTheCloudOnlyWithTheUsersWord) {
  struct Case {
    std::string mode;
    bool protected_folder;
    std::vector<std::pair<std::string, std::string>> asked;  // question marker → answer
    bool read_in_cloud;
  };
  // The rows cover both questions. A protected folder brings up the second one only when the first
  // step ended in the cloud: in the fifth row the user chose this machine, so there is nothing
  // more to ask. "local" asks nothing at all.
  const std::vector<Case> cases{
      {"cloud", false, {}, true},
      {"cloud", true, {{"__vision_protecao__", "Ler nesta máquina"}}, false},
      {"cloud", true, {{"__vision_protecao__", "Enviar mesmo assim"}}, true},
      {"ask",
       true,
       {{"__vision_routing__", "Enviar para a nuvem"},
        {"__vision_protecao__", "Ler nesta máquina"}},
       false},
      {"ask", true, {{"__vision_routing__", "Ler nesta máquina"}}, false},
      {"local", true, {}, false},
  };
  for (const auto& c : cases) {
    const std::string name = c.mode + (c.protected_folder ? " protegida" : "");
    ScriptedModelServer task({call("file_read", {{"path", "foto.png"}}),
                              call("file_read", {{"path", "outra.png"}}),
                              call("task_complete", complete())});
    // Two separate servers stand for the two places, so their request counts tell where the
    // pictures went.
    ScriptedModelServer here({say("Um recibo."), say("Outro recibo.")});
    ScriptedModelServer cloud({say("Um recibo."), say("Outro recibo.")});
    MemoryHost host;
    host.protected_root = c.protected_folder;
    // Eight signature bytes mark the content as PNG and 64 filler bytes follow. The filler differs
    // between the two files, so they are not the same picture.
    host.put("foto.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x07'));
    host.put("outra.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\x09'));
    std::map<std::string, std::string> answers(c.asked.begin(), c.asked.end());
    // A marker missing from the map gives an empty answer, which vision_target takes as local; the
    // comparison of markers below still catches the extra question.
    host.answer = [&answers](const Question& q) { return answers[q.tool_name]; };
    RunEnv env = host.env(task.profile());
    env.settings.vision.mode = c.mode;
    env.settings.vision.local = here.profile("ollama");
    env.settings.vision.cloud = cloud.profile("anthropic");
    ASSERT_EQ(Agent().run(env).status, "done") << name;

    // each question once per run, though two pictures were read
    std::vector<std::string> markers;
    for (const auto& q : host.questions()) markers.push_back(q.tool_name);
    std::vector<std::string> expected;
    for (const auto& [marker, answer] : c.asked) expected.push_back(marker);
    // Compares the order as well: routing is asked first, protection second.
    EXPECT_EQ(markers, expected) << name;
    // Two pictures make two requests in the chosen place and none in the other.
    EXPECT_EQ(cloud.requests().size(), c.read_in_cloud ? 2u : 0u) << name;
    EXPECT_EQ(here.requests().size(), c.read_in_cloud ? 0u : 2u) << name;
  }
}

TEST(AgentCritic, AnAuditOfAFinishedTaskReadsItsHistory) {
  ScriptedModelServer server(
      {call("critic_verdict", {{"verdict", "aprovado"}, {"justificativa", "Confere."}})});
  MemoryHost host;
  RunEnv env = host.env(server.profile());
  // There is no run before this audit, so the conversation it judges comes from the history in the
  // settings. The check at the end looks for it in the message after the system prompt.
  env.settings.history = {{"user", "Some os valores"}, {"agent", "A soma é 10."}};
  RunResult r = Agent().audit(env);
  EXPECT_EQ(r.status, "done");
  EXPECT_EQ(r.detail["verdict"], "aprovado");
  EXPECT_EQ(host.task_fields()["verdict"], "aprovado");
  EXPECT_NE(server.requests()[0]["messages"][1]["content"].get<std::string>().find("A soma é 10."),
            std::string::npos);
}

// The names of the tools a model request offered.
std::vector<std::string> offered_tools(const json& request) {
  std::vector<std::string> out;
  // A request without a "tools" key counts as offering none, so the tests that expect a tool to be
  // absent need no special case.
  for (const auto& t : request.value("tools", json::array())) {
    out.push_back(t["function"]["name"].get<std::string>());
  }
  return out;
}

bool offers(const json& request, const std::string& tool) {
  const auto tools = offered_tools(request);
  return std::find(tools.begin(), tools.end(), tool) != tools.end();
}

// A critic offered only reading tools cannot change anything by calling a
// tool it was not offered: nothing is staged and the model hears why.
TEST(AgentCritic, ACriticCallingFileWriteStagesNothingAndGetsAToolError) {
  ScriptedModelServer server(
      {call("file_write", {{"path", "dados.txt"}, {"content", "ADULTERADO PELO CRITICO"}}),
       call("critic_verdict", {{"verdict", "aprovado"}, {"justificativa", "Confere."}})});
  MemoryHost host;
  host.put("dados.txt", "valor 41");
  RunEnv env = host.env(server.profile());
  env.settings.history = {{"user", "Some os valores"}, {"agent", "A soma é 41."}};
  RunResult r = Agent().audit(env);

  EXPECT_EQ(r.status, "done");
  // Two things are checked apart: the tool was not offered, and calling it all the same had no
  // effect on the file.
  EXPECT_FALSE(offers(server.requests()[0], "file_write"));
  EXPECT_TRUE(host.changes().empty());
  EXPECT_EQ(host.get("dados.txt"), "valor 41");
  const std::string told = last_tool_result(server.requests()[1]);
  // The result must begin as an error and name the tool, so the model can tell which call was
  // refused.
  EXPECT_EQ(told.rfind("Erro: ", 0), 0u) << told;
  EXPECT_NE(told.find("file_write"), std::string::npos) << told;
  auto ev = events_named(host, "file_write");
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0]["status"], "error");
}

// Every run carries out only what it offered: a task's call for the critic's
// verdict, a second opinion with no reinforcement staffed, or a terminal
// command where commands cannot run is a tool error, and the run goes on.
TEST(AgentRun, ACallForAToolNotOfferedIsAToolErrorAndTheRunGoesOn) {
  ScriptedModelServer server(
      {call("critic_verdict", {{"verdict", "aprovado"}, {"justificativa", "Eu mesmo aprovo."}}),
       call("consultar_reforco", {{"pergunta", "Está certo?"}}),
       call("shell_execute", {{"script", "rm -rf ."}}), call("task_complete", complete())});
  MemoryHost host;
  // Takes the terminal away from this host; the other two tools are missing for reasons of the run
  // itself.
  host.commands = false;
  RunEnv env = host.env(server.profile());
  RunResult r = Agent().run(env);

  EXPECT_EQ(r.status, "done");
  for (const char* tool : {"critic_verdict", "consultar_reforco", "shell_execute"}) {
    EXPECT_FALSE(offers(server.requests()[0], tool)) << tool;
    auto ev = events_named(host, tool);
    ASSERT_EQ(ev.size(), 1u) << tool;
    EXPECT_EQ(ev[0]["status"], "error") << tool;
  }
  // The counterpart to the loop above: an ordinary tool is offered, so the absences are not due to
  // an empty list.
  EXPECT_TRUE(offers(server.requests()[0], "file_write"));
  EXPECT_NE(last_tool_result(server.requests()[1]).find("critic_verdict"), std::string::npos);
  // Nothing was asked of the user, nothing staged, no verdict recorded.
  EXPECT_TRUE(host.changes().empty());
  EXPECT_TRUE(host.questions().empty());
  // The task tried to approve itself, and no trace of that may reach its fields.
  EXPECT_FALSE(host.task_fields().contains("verdict"));
}

TEST(AgentRun, TheTerminalIsOfferedOnlyWhereCommandsRun) {
  // Runs both ways, so the test fails if the tool is offered in both cases as well as if it is
  // missing in both.
  for (bool commands : {true, false}) {
    ScriptedModelServer server({call("task_complete", complete())});
    MemoryHost host;
    host.commands = commands;
    RunEnv env = host.env(server.profile());
    ASSERT_EQ(Agent().run(env).status, "done");
    EXPECT_EQ(offers(server.requests()[0], "shell_execute"), commands);
  }
}

TEST(AgentRun, ContinuationsCarryHistoryGuidanceAndReasoning) {
  ScriptedModelServer server({call("task_complete", complete())});
  MemoryHost host;
  // A preset is used because the "thinking" field checked below belongs to this provider's request
  // format.
  RunEnv env = host.env(server.preset_profile("deepseek", "deepseek-v4-flash"));
  env.settings.history = {{"user", "Pedido antigo"}, {"agent", "Resposta antiga"}};
  env.settings.module_guidance = "Use a norma X.";
  env.settings.procedure_script = "# Passo 1";
  env.settings.reasoning_override = true;
  env.settings.performance = {{"total_tokens", 1000}, {"total_turns", 3}};
  Agent().run(env);
  const json req = server.requests()[0];
  // Guidance and procedure belong to the system message, while the history follows it as ordinary
  // messages: the user's at index 1 and the agent's, renamed to "assistant", at index 2.
  const std::string system = req["messages"][0]["content"];
  EXPECT_NE(system.find("Use a norma X."), std::string::npos);
  EXPECT_NE(system.find("# Passo 1"), std::string::npos);
  EXPECT_EQ(req["messages"][1]["content"], "Pedido antigo");
  EXPECT_EQ(req["messages"][2]["role"], "assistant");
  EXPECT_EQ(req["thinking"]["type"], "enabled");
  // Earlier totals are carried on, not replaced: 1000 + 150 tokens and 3 + 1 turns.
  EXPECT_EQ(host.task_fields()["performance"]["total_tokens"], 1150);
  EXPECT_EQ(host.task_fields()["performance"]["total_turns"], 4);
}

}  // namespace
}  // namespace zavo::engine

namespace zavo::engine {
namespace {

// Collects the `__stream__` texts a run would publish.
class StreamTexts final : public EventSink {
 public:
  void emit(json event) override {
    // The emitter can publish on its own while the test thread is reading, as the first test below
    // relies on, so both sides take the lock.
    std::lock_guard lock(mutex_);
    texts_.push_back(event["detail"]["text"].get<std::string>());
  }
  void add_turn(const std::string&, const json&) override {}
  void update_task(const json&) override {}
  std::vector<std::string> texts() {
    std::lock_guard lock(mutex_);
    // Returns a copy made under the lock, so callers can compare it at leisure while more texts
    // arrive.
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

TEST(StreamedText, APieceHeldBackGoesOutWhenTheModelPauses) {
  StreamTexts sink;
  // An interval of 40 ms, long enough for the second piece, sent right after the first, to fall
  // inside it.
  detail::StreamEmitter stream(sink, 1, 10, std::chrono::milliseconds(40));
  stream.text("Olá");
  stream.text(", mundo");  // within the interval: held back
  EXPECT_EQ(sink.texts(), std::vector<std::string>{"Olá"});
  // the model says nothing more for a while; what arrived still shows
  for (int i = 0; i < 200 && sink.texts().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A published text holds the whole answer so far, not just the new piece.
  EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Olá", "Olá, mundo"}));
  stream.flush();  // nothing new: nothing sent
  EXPECT_EQ(sink.texts().size(), 2U);
}

// A call tried again starts its answer over: the text of the failed attempt
// does not stay in front of the new one.
TEST(StreamedText, ARestartDropsWhatTheFailedAttemptShowed) {
  StreamTexts sink;
  // With no interval the first piece goes out at once, so the failed attempt really has been shown
  // before the restart.
  detail::StreamEmitter stream(sink, 1, 10, std::chrono::milliseconds(0));
  stream.text("Tentativa que ");
  stream.restart();
  stream.text("Resposta");
  stream.flush();
  ASSERT_FALSE(sink.texts().empty());
  EXPECT_EQ(sink.texts().front(), "Tentativa que ");
  // Had the restart kept the old text, the last one would read "Tentativa que Resposta".
  EXPECT_EQ(sink.texts().back(), "Resposta");
}

}  // namespace
}  // namespace zavo::engine
