// Documents the agent writes, through the real service with a scripted
// model: a template filled from a CSV, a report with a table and a picture,
// a workbook normalised in place, bad content refused before anything is
// staged; in channel mode the real worker (in this process) renders the
// document with the names its data protection keeps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "agent/engine_runner.hpp"
// The worker's app.hpp, not the service's of the same name.
#include "../../../worker/src/app.hpp"
#include "scripted_model_server.hpp"
#include "support.hpp"
#include "zavo/client.hpp"
#include "zavo/documents/reading_json.hpp"
#include "zavo/documents/writer.hpp"
#include "zavo/log.hpp"
#include "zavo/server.hpp"

namespace zavo::cloud {
namespace {

namespace fs = std::filesystem;
using engine::testing::call;
using engine::testing::ScriptedModelServer;
using test::TempDir;
using test::TestCloud;

// The folder of fixtures comes from the build as a macro, so the tests do not depend on the
// directory they are run from.
std::string fixture(const std::string& name) {
  return test::read_file(fs::path(ZAVO_WRITER_FIXTURES) / name);
}

// Arguments for the closing task_complete call. No test here checks these texts; they let the
// scripted run end as done.
json complete() {
  return {{"summary", "Documento pronto."},
          {"criticidade", "baixa"},
          {"criticidade_motivo", "documento revisado"}};
}

// The lambdas keep a reference to the model server, so it must outlive the cloud. The tests
// declare the server first for that reason. Every lookup gives the server's own profile and
// default limits, whoever asks.
CloudOverrides scripted(ScriptedModelServer& model) {
  CloudOverrides o;
  o.sources = [&model](Database&, const std::string&) {
    EngineSources sources;
    sources.profile = [&model](const std::string&) {
      return std::optional<engine::ModelProfile>(model.profile());
    };
    sources.limits = [](const std::string&) { return RunLimits{}; };
    return sources;
  };
  return o;
}

// The whole text of a document, as the project's own reader reads it.
std::string text_of(const fs::path& file) {
  // The file name goes along with the bytes, and "inteiro" asks for the whole document, not a part
  // of it. If there is no text in the answer the result is empty, and the searches in the tests
  // then fail.
  json r = documents::read_request(file.filename().string(), test::read_file(file),
                                   json{{"inteiro", true}});
  return r.value("texto", "");
}

// LibreOffice opens the file and prints it to PDF; the PDF's text comes back.
// Empty optional when LibreOffice is not installed.
std::optional<std::string> printed_by_libreoffice(const fs::path& file) {
  const std::string soffice = ZAVO_SOFFICE;
  const std::string pdftotext = ZAVO_PDFTOTEXT;
  // Both tools are needed: one prints the PDF, the other reads its text. The callers test the
  // optional, so without them only this extra check is skipped.
  if (soffice.empty() || pdftotext.empty()) return std::nullopt;
  TempDir out;
  // A profile folder of its own keeps this run apart from a LibreOffice the user may have open,
  // which could otherwise take over the command or hold the profile's lock. It also leaves the
  // user's settings alone.
  const std::string cmd = "'" + soffice + "' -env:UserInstallation=file://" +
                          (out.path / "perfil").string() +
                          " --headless --convert-to pdf --outdir '" + out.path.string() + "' '" +
                          file.string() + "' > '" + (out.path / "log.txt").string() + "' 2>&1";
  // EXPECT and not ASSERT, because this function returns a value. The captured output goes into
  // the failure message.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << test::read_file(out.path / "log.txt");
  // LibreOffice names the result after the input: laudo.docx becomes laudo.pdf in the output
  // folder.
  const fs::path pdf = out.path / (file.stem().string() + ".pdf");
  EXPECT_TRUE(fs::exists(pdf)) << test::read_file(out.path / "log.txt");
  // An exit code of 0 is not enough, as LibreOffice can report a failed load or export only in its
  // output.
  const std::string log = test::read_file(out.path / "log.txt");
  EXPECT_EQ(log.find("Error"), std::string::npos) << log;
  const std::string txt = (out.path / "texto.txt").string();
  // With -layout the words of a table row stay on one line. The text must be read before
  // returning, because the temporary folder goes away with this function.
  std::system(("'" + pdftotext + "' -layout '" + pdf.string() + "' '" + txt + "'").c_str());
  return test::read_file(txt);
}

std::string last_tool_result(const json& request) {
  const auto& msgs = request["messages"];
  // A request carries the whole conversation, so the search goes backwards to the newest tool
  // message. In request n that is the result of step n-1; the first request has none and gives an
  // empty string.
  for (auto it = msgs.rbegin(); it != msgs.rend(); ++it) {
    if ((*it)["role"] == "tool") return (*it)["content"].get<std::string>();
  }
  return {};
}

// One signed-in user, the engine with the scripted model, and a work folder
// on the service's own disk (direct mode) unless `channel`.
class DocumentCloud {
 public:
  // The channel setting is applied to the configuration while the cloud is being built. In direct
  // mode the scope is set here; in channel mode the test sets it after the worker is linked.
  explicit DocumentCloud(ScriptedModelServer& model, bool channel = false)
      : cloud(scripted(model), [channel](Config& c) {
          if (channel) c.files_via_channel = "always";
        }) {
    token = cloud.sign_up("ana@exemplo.com.br");
    if (!channel) cloud.set_scope(token, folder.path);
  }

  // A failed start is reported here and gives an empty id.
  std::string start(const std::string& description) {
    auto r = cloud.call("POST", "/api/tasks", json{{"description", description}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    return r.j.value("task_id", "");
  }
  // Gives back the status read, so a test that compares it shows the actual value when it fails.
  // The limit is 60 seconds.
  std::string wait(const std::string& id, const std::string& status) {
    return cloud.wait_status(
        token, id, [&](const std::string& s) { return s == status; }, std::chrono::seconds(60));
  }
  // Polls up to 1500 times at 20 ms, about 30 seconds plus the calls. Changes already decided stay
  // in the list, so the status is checked; this lets a second call find the next change. A null
  // result means none came, which the tests check with is_object.
  json pending() {
    for (int i = 0; i < 1500; ++i) {
      for (const auto& c : staged()) {
        if (c.value("status", "") == "pending") return c;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
  }
  json staged() { return cloud.call("GET", "/api/staged", std::nullopt, token).j; }
  // The action is the last part of the route: approve or revert in these tests. The result is
  // returned unchecked because a refusal is sometimes what is expected.
  test::HttpResult decide(const json& change, const std::string& action) {
    return cloud.call("POST", "/api/staged/" + change["id"].get<std::string>() + "/" + action,
                      std::nullopt, token);
  }

  TestCloud cloud;
  TempDir folder;
  std::string token;
};

// A semicolon-separated file with one field per row; the two "item" rows have more columns and
// together form the list of items.
std::string csv_of_the_inspection() {
  return "campo;valor\nnumero;2024-017\nempresa;Vistorias Paulistas\ncliente;Maria Souza\n"
         "data_vistoria;12/03/2024\nlocal;Rua das Flores, 100\nobservacoes;Sem riscos "
         "imediatos.\nresponsavel;Eng. João Lima\n"
         "item;Fachada;Fissuras;1500.5\nitem;Calha;Entupida;320\n";
}

// The same data as the CSV, in the shape the template takes: plain fields and a list for the
// repeated rows. The scripted model cannot work it out from the file, so it is written out here.
json inspection_values() {
  return json::parse(R"J({
    "numero": "2024-017", "empresa": "Vistorias Paulistas", "cliente": "Maria Souza",
    "data_vistoria": "12/03/2024", "local": "Rua das Flores, 100",
    "observacoes": "Sem riscos imediatos.", "responsavel": "Eng. João Lima",
    "itens": [{"nome": "Fachada", "situacao": "Fissuras", "valor": 1500.5},
              {"nome": "Calha", "situacao": "Entupida", "valor": 320}]
  })J");
}

// The template and the output are the same path, so the fill replaces the template itself. That
// gives the review a before to compare with, and gives the undo an original to bring back.
TEST(DocumentsInCloud, FillsATemplateFromACsvReviewsItsTextAndUndoRestoresItByteForByte) {
  ScriptedModelServer model(
      {call("file_read", {{"path", "dados.csv"}}),
       call("docx_list_placeholders", {{"path", "laudo.docx"}}),
       call("docx_fill_template",
            {{"template", "laudo.docx"}, {"path", "laudo.docx"}, {"values", inspection_values()}}),
       call("artifact_validate", {{"path", "laudo.docx"}}), call("task_complete", complete())});
  DocumentCloud e(model);
  const std::string original = fixture("laudo_modelo.docx");
  test::write_file(e.folder.path / "laudo.docx", original);
  test::write_file(e.folder.path / "dados.csv", csv_of_the_inspection());
  const std::string id = e.start("Preencha laudo.docx a partir de dados.csv");

  json change = e.pending();
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "docx_fill_template");
  // The third request follows docx_list_placeholders. The dotted name shows that the fields inside
  // a repeated row are listed as well.
  EXPECT_NE(last_tool_result(model.requests()[2]).find("itens.situacao"), std::string::npos);
  // The review reads what changes in text, not the package's bytes.
  const json& changes = change["detail"]["alteracoes"];
  ASSERT_TRUE(changes.is_array());
  bool client = false;
  for (const auto& c : changes) {
    // Both conditions must hold in the same change, the placeholder before and the client's name
    // after. Found in separate changes they would not show a replacement.
    client |= c["before"].get<std::string>().find("{{cliente}}") != std::string::npos &&
              c["after"].get<std::string>().find("Maria Souza") != std::string::npos;
  }
  EXPECT_TRUE(client) << changes.dump(1);
  // A .docx is a zip package, so the review marks it as binary and leaves the readable differences
  // to the detail.
  EXPECT_EQ(change["after"]["binario"], true);
  EXPECT_EQ(change["detail"]["params"]["values"]["cliente"], "Maria Souza");
  EXPECT_EQ(test::read_file(e.folder.path / "laudo.docx"), original);  // nothing before approval

  auto ok = e.decide(change, "approve");
  ASSERT_EQ(ok.status, 200) << ok.body;
  EXPECT_EQ(e.wait(id, "done"), "done");
  const std::string text = text_of(e.folder.path / "laudo.docx");
  EXPECT_NE(text.find("Maria Souza"), std::string::npos) << text;
  EXPECT_NE(text.find("Entupida"), std::string::npos) << text;
  // No opening braces left anywhere, so the item row was filled too and not just the fields
  // checked by name.
  EXPECT_EQ(text.find("{{"), std::string::npos) << text;
  // The fifth request follows artifact_validate, which ran on the approved file on disk.
  EXPECT_NE(last_tool_result(model.requests()[4]).find("abre sem problemas"), std::string::npos)
      << last_tool_result(model.requests()[4]);
  if (auto printed = printed_by_libreoffice(e.folder.path / "laudo.docx")) {
    EXPECT_NE(printed->find("Maria Souza"), std::string::npos) << *printed;
  }

  auto undone = e.decide(change, "revert");
  ASSERT_EQ(undone.status, 200) << undone.body;
  // Byte for byte: equal text would not be enough, since a package written again can hold the same
  // text in different bytes.
  EXPECT_EQ(test::read_file(e.folder.path / "laudo.docx"), original);
}

// Covers the parts a report can have at once: bold text, both kinds of list, a table with text and
// numbers, and a picture taken from the work folder by its relative path.
TEST(DocumentsInCloud, GeneratesAReportWithTwoSectionsATableAndAPicture) {
  const json content = json::parse(R"J({
    "title": "Relatório de vistoria",
    "sections": [{"heading": "Resumo", "body": "Vistoria feita em **12/03/2024**.\n\n- fachada\n- calha"},
                 {"heading": "Conclusão", "body": "1. limpar a calha\n2. tratar as fissuras"}],
    "tables": [{"heading": "Itens", "rows": [["Item", "Valor"], ["Fachada", 1500.5], ["Calha", 320]]}],
    "images": [{"path": "fotos/fachada.png", "caption": "Fachada principal"}]
  })J");
  ScriptedModelServer model(
      {call("docx_generate", {{"path", "relatorio.docx"}, {"content", content}}),
       call("artifact_validate", {{"path", "relatorio.docx"}}), call("task_complete", complete())});
  DocumentCloud e(model);
  // The picture must exist before the run starts, as the document is built from it.
  fs::create_directories(e.folder.path / "fotos");
  test::write_file(e.folder.path / "fotos" / "fachada.png", fixture("foto_fachada.png"));
  const std::string id = e.start("Gere o relatório da vistoria");
  json change = e.pending();
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "docx_generate");
  // The preview is built from the model's content, pictures by their given path.
  EXPECT_EQ(change["detail"]["params"]["content"], content);
  // There is no earlier file, so before is null; this is also the case in which an undo deletes
  // the file.
  EXPECT_EQ(change["before"], nullptr);
  ASSERT_EQ(e.decide(change, "approve").status, 200);
  EXPECT_EQ(e.wait(id, "done"), "done");
  const fs::path file = e.folder.path / "relatorio.docx";
  const std::string bytes = test::read_file(file);
  EXPECT_TRUE(documents::validate(documents::Format::docx, bytes).ok);
  // Entry names in a zip are stored uncompressed, so the picture's folder can be found in the raw
  // bytes without unpacking.
  EXPECT_NE(bytes.find("word/media/"), std::string::npos);
  const std::string text = text_of(file);
  // "1500" and not "1500.5", so the check does not depend on how the decimal part is written.
  for (const char* wanted :
       {"Relatório de vistoria", "Resumo", "Conclusão", "Fachada", "1500", "Fachada principal"}) {
    EXPECT_NE(text.find(wanted), std::string::npos) << wanted << "\n" << text;
  }
  EXPECT_NE(last_tool_result(model.requests()[2]).find("abre sem problemas"), std::string::npos);
  if (auto printed = printed_by_libreoffice(file)) {
    EXPECT_NE(printed->find("Conclusão"), std::string::npos) << *printed;
  }
  // A new file: undo removes it.
  ASSERT_EQ(e.decide(change, "revert").status, 200);
  EXPECT_FALSE(fs::exists(file));
}

// An edit of an existing workbook: two cells and one new column change, and the rest must stay.
// The second half shows when an undo has to be refused.
TEST(DocumentsInCloud, NormalisesAWorkbookKeepingItsOtherSheetAndUndoIsRefusedOnceItChanged) {
  // The two dates are given in different written forms and both typed as dates. In the formula
  // {row} stands for the row's own number, so row 2 gets =C2*1.1.
  const json edits = json::parse(R"J({
    "cells": [{"sheet": "Dados", "cell": "B2", "value": "31/03/2024", "type": "date"},
              {"sheet": "Dados", "cell": "B3", "value": "2024-04-02", "type": "date"}],
    "add_columns": [{"sheet": "Dados", "header": "Com imposto", "formula": "=C{row}*1.1"}]
  })J");
  ScriptedModelServer model({call("xlsx_generate", {{"path", "vendas.xlsx"}, {"edits", edits}}),
                             call("artifact_validate", {{"path", "vendas.xlsx"}}),
                             call("task_complete", complete())});
  DocumentCloud e(model);
  const std::string original = fixture("planilha_vendas.xlsx");
  const fs::path file = e.folder.path / "vendas.xlsx";
  test::write_file(file, original);
  const std::string id = e.start("Normalize vendas.xlsx");
  json change = e.pending();
  ASSERT_TRUE(change.is_object());
  bool header = false;
  for (const auto& c : change["detail"]["alteracoes"]) {
    // The new column lands in D, right after the C that its formula uses, and its header is in row
    // 1.
    header |= c["where"] == "Dados!D1" && c["after"] == "Com imposto";
  }
  EXPECT_TRUE(header) << change["detail"]["alteracoes"].dump(1);
  ASSERT_EQ(e.decide(change, "approve").status, 200);
  EXPECT_EQ(e.wait(id, "done"), "done");
  json sheets =
      documents::read_request("vendas.xlsx", test::read_file(file), json{{"inteiro", true}});
  const std::string text = sheets.value("texto", "");
  // None of the edits mention this name, so finding it shows that the other sheet survived.
  EXPECT_NE(text.find("Resumo"), std::string::npos) << text;
  EXPECT_NE(text.find("Com imposto"), std::string::npos) << text;
  EXPECT_NE(test::read_file(file).size(), 0u);
  EXPECT_TRUE(documents::validate(documents::Format::xlsx, test::read_file(file)).ok);
  if (auto printed = printed_by_libreoffice(file)) {
    EXPECT_NE(printed->find("Com imposto"), std::string::npos) << *printed;
  }

  // Someone saved the workbook since: undo would lose their work.
  const std::string theirs = test::read_file(file) + std::string(1, '\0');
  test::write_file(file, theirs);
  // The file no longer matches what the approval wrote, so the undo answers with a conflict and
  // leaves the newer content in place.
  auto refused = e.decide(change, "revert");
  EXPECT_EQ(refused.status, 409) << refused.body;
  EXPECT_EQ(test::read_file(file), theirs);
}

// A workbook made from nothing, with dates and formulas given as small objects so that they become
// typed cells and not text.
TEST(DocumentsInCloud, ANewWorkbookIsReviewedByItsRowsAndWrittenWithTypedCells) {
  const json data = json::parse(R"J([["Data", "Valor", "Dobro"],
    [{"date": "2024-03-31"}, 10, {"formula": "=B2*2"}],
    [{"date": "2024-04-01"}, 12.5, {"formula": "=B3*2"}]])J");
  ScriptedModelServer model(
      {call("xlsx_generate",
            {{"path", "resumo.xlsx"}, {"content", {{"sheet_name", "Resumo"}, {"data", data}}}}),
       call("task_complete", complete())});
  DocumentCloud e(model);
  const std::string id = e.start("Monte a planilha");
  json change = e.pending();
  ASSERT_TRUE(change.is_object());
  // What the review's sheet preview reads.
  EXPECT_EQ(change["detail"]["params"]["sheet_name"], "Resumo");
  // The review finds the sheet's name and rows directly under params, not under "content" as the
  // report test does. The rows must arrive unchanged, with their date and formula objects.
  EXPECT_EQ(change["detail"]["params"]["data"], data);
  ASSERT_EQ(e.decide(change, "approve").status, 200);
  EXPECT_EQ(e.wait(id, "done"), "done");
  const fs::path file = e.folder.path / "resumo.xlsx";
  EXPECT_TRUE(documents::validate(documents::Format::xlsx, test::read_file(file)).ok);
  const std::string text = text_of(file);
  EXPECT_NE(text.find("Resumo"), std::string::npos) << text;
  EXPECT_NE(text.find("12.5"), std::string::npos) << text;
  if (auto printed = printed_by_libreoffice(file)) {
    // LibreOffice calculates the formulas when it opens the file.
    EXPECT_NE(printed->find("25"), std::string::npos) << *printed;
  }
}

// Two exports in one run: the PDF is staged and written once approved, while the .docx is refused
// on the spot and the run goes on.
TEST(DocumentsInCloud, APdfsTextIsExportedToATextFileOnceApproved) {
  ScriptedModelServer model(
      {call("pdf_export_txt", {{"path", "parecer.pdf"}, {"output", "parecer.txt"}}),
       call("pdf_export_txt", {{"path", "contrato.docx"}, {"output", "contrato.txt"}}),
       call("task_complete", complete())});
  DocumentCloud e(model);
  const fs::path corpus = ZAVO_DOCUMENT_CORPUS;
  // Copies are used so that the run works on its own folder and the shared corpus stays as it is.
  fs::copy_file(corpus / "parecer.pdf", e.folder.path / "parecer.pdf");
  fs::copy_file(corpus / "contrato.docx", e.folder.path / "contrato.docx");
  const std::string id = e.start("Exporte o texto do parecer");
  json change = e.pending();
  ASSERT_TRUE(change.is_object());
  EXPECT_EQ(change["tool_name"], "pdf_export_txt");
  ASSERT_EQ(e.decide(change, "approve").status, 200);
  EXPECT_EQ(e.wait(id, "done"), "done");
  const std::string expected = test::read_file(corpus / "parecer.pdf.expected.txt");
  const std::string written = test::read_file(e.folder.path / "parecer.txt");
  // Only the first line is compared, so differences in layout further down do not matter. Without
  // a line break, find gives npos and the whole text is taken.
  const std::string first_line = expected.substr(0, expected.find('\n'));
  EXPECT_NE(written.find(first_line), std::string::npos) << written;
  // Only a PDF: the model is told, and nothing is staged.
  EXPECT_NE(last_tool_result(model.requests()[2]).find("deve terminar em .pdf"), std::string::npos)
      << last_tool_result(model.requests()[2]);
  // The only entry is the approved PDF export; the refused call left none.
  EXPECT_EQ(e.staged().size(), 1u);
}

// Content that cannot become a document: the model reads what is wrong and
// nothing reaches the user's review.
TEST(DocumentsInCloud, BadContentGivesTheModelAClearErrorAndStagesNothing) {
  // The header row and 10,000 more make 10,001 rows, a table that is refused for its size.
  json many_rows = json::array({json::array({"n"})});
  for (int i = 0; i < 10000; ++i) many_rows.push_back(json::array({i}));
  struct Case {
    engine::testing::ScriptStep step;
    std::string says;
  };
  // Each case pairs a bad call with words its error must contain. Where the fault is inside the
  // content, these are the place itself, such as sections[0].body, so the model can tell which
  // part to correct. The extra braces in the calls make lists holding one object.
  const std::vector<Case> cases = {
      {call("docx_generate", {{"path", "a.docx"}, {"content", "só texto"}}), "objeto"},
      {call("docx_generate",
            {{"path", "a.docx"}, {"content", {{"sections", {{{"heading", "A"}, {"body", 42}}}}}}}),
       "sections[0].body"},
      {call("docx_generate",
            {{"path", "a.docx"}, {"content", {{"images", {{{"path", "fotos/nenhuma.png"}}}}}}}),
       "fotos/nenhuma.png"},
      {call("docx_generate",
            {{"path", "a.docx"}, {"content", {{"tables", {{{"rows", many_rows}}}}}}}),
       "tables[0]"},
      {call("xlsx_generate",
            {{"path", "a.xlsx"}, {"content", {{"sheets", {{{"name", "A"}, {"rows", 7}}}}}}}),
       "sheets[0].rows"},
      {call("docx_fill_template",
            {{"template", "nenhum.docx"}, {"path", "a.docx"}, {"values", json::object()}}),
       "arquivo não encontrado"},
  };
  // All the bad calls run in one task, one after the other. This also shows that an error does not
  // end the run: the closing step is reached only after every one of them.
  std::vector<engine::testing::ScriptStep> steps;
  for (const auto& c : cases) steps.push_back(c.step);
  steps.push_back(call("task_complete", complete()));
  ScriptedModelServer model(steps);
  DocumentCloud e(model);
  const std::string id = e.start("Gere os documentos");
  EXPECT_EQ(e.wait(id, "done"), "done");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Case i is step i, and its result is in the request after it.
    const std::string result = last_tool_result(model.requests()[i + 1]);
    EXPECT_EQ(result.rfind("Erro: ", 0), 0u) << result;
    EXPECT_NE(result.find(cases[i].says), std::string::npos) << i << ": " << result;
  }
  // No approval was given in this test, yet the run ended: none of the six calls left anything to
  // wait for.
  EXPECT_TRUE(e.staged().empty()) << e.staged().dump(1);
  EXPECT_FALSE(fs::exists(e.folder.path / "a.docx"));
  EXPECT_FALSE(fs::exists(e.folder.path / "a.xlsx"));
}

// The local worker, in this process, linked to the service over the channel.
class LocalWorker {
 public:
  // Port 0 lets the system choose a free port, which is known only once the server has started;
  // the app is told afterwards. The app is created before the server because the request handler
  // uses it.
  LocalWorker(const fs::path& data) {
    ::zavo::worker::AppOptions options;
    options.port = 0;
    options.data_dir = data;
    options.access_token = token_;
    app_ = std::make_unique<::zavo::worker::WorkerApp>(options);
    server_ = std::make_unique<http::Server>(
        http::ServerOptions{}, [this](const http::Request& r) { return app_->handle(r); });
    server_->start();
    app_->set_port(server_->port());
  }
  // The server stops first so that no request reaches the app while it shuts down.
  ~LocalWorker() {
    server_->stop();
    app_->shutdown();
  }
  // Goes through the worker's HTTP routes with the same token it was started with, and an Origin
  // header as the desktop app would send.
  int call(const std::string& path, const json& body) {
    auto r = http::request("POST", "http://127.0.0.1:" + std::to_string(server_->port()) + path,
                           {{"Origin", "zavo://app"},
                            {"Authorization", "Bearer " + token_},
                            {"Content-Type", "application/json"}},
                           body.dump());
    EXPECT_EQ(r.status, 200) << path << ": " << r.body;
    return r.status;
  }

 private:
  // Has its value before the constructor body runs, where it is handed to the app. The server is
  // declared last and so is destroyed before the app its handler points to.
  std::string token_ = std::string(64, 'b');
  std::unique_ptr<::zavo::worker::WorkerApp> app_;
  std::unique_ptr<http::Server> server_;
};

// Under protection the model only ever sees "<NOME_1>"; the worker writes the
// real name into the document, and the cloud keeps no copy of it.
TEST(DocumentsThroughTheWorker,
     UnderProtectionTheDocumentHoldsTheRealNameAndUndoRestoresTheTemplate) {
  // The report is written as the model would write it, with the placeholder where the name
  // belongs, once in the title and once in a section.
  const json report = {
      {"title", "Laudo de <NOME_1>"},
      {"sections", {{{"heading", "Cliente"}, {"body", "Atendimento de <NOME_1>."}}}}};
  // Only the client's field is replaced; the other values are those of the direct-mode test.
  json values = inspection_values();
  values["cliente"] = "<NOME_1>";
  ScriptedModelServer model(
      {call("file_read", {{"path", "ficha.txt"}}),
       call("docx_fill_template",
            {{"template", "laudo.docx"}, {"path", "laudo.docx"}, {"values", values}}),
       call("docx_generate", {{"path", "resumo.docx"}, {"content", report}}),
       call("task_complete", complete())});
  // In channel mode the constructor sets no scope, because the folder is reached through a worker
  // that does not exist yet.
  DocumentCloud e(model, /*channel=*/true);
  log::set_enabled(false);
  TempDir worker_data;
  LocalWorker worker(worker_data.path);
  const fs::path work = e.folder.path;
  test::write_file(work / "ficha.txt", "Cliente: Zuleica Brandt.");
  const std::string original = fixture("laudo_modelo.docx");
  test::write_file(work / "laudo.docx", original);
  // The order matters: the worker gets its folder and the protected name first, and only then
  // connects to the service. The name is thus already known when the first file is read.
  worker.call("/canal/pastas", {{"pastas", {work.string()}}});
  worker.call("/protecao/glossario", {{"pasta", work.string()}, {"nomes", {"Zuleica Brandt"}}});
  worker.call("/canal/configurar", {{"servidor", e.cloud.url("")}, {"token", e.token}});
  bool linked = false;
  // The link is made in the background, so the state is polled for up to 500 waits of 10 ms, about
  // 5 seconds. The scope is set only after that, when the service can reach the folder through the
  // worker.
  for (int i = 0; i < 500 && !linked; ++i) {
    linked =
        e.cloud.call("GET", "/api/worker/estado", std::nullopt, e.token).j["transporte"] == "canal";
    if (!linked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(linked);
  e.cloud.set_scope(e.token, work);

  const std::string id = e.start("Preencha o laudo do cliente da ficha");
  json fill = e.pending();
  ASSERT_TRUE(fill.is_object());
  // The name in the file was replaced before the text left the worker: the model's request holds
  // the placeholder in its place.
  EXPECT_EQ(last_tool_result(model.requests()[1]), "Cliente: <NOME_1>.");
  EXPECT_EQ(fill["detail"]["params"]["values"]["cliente"], "<NOME_1>");
  ASSERT_EQ(e.decide(fill, "approve").status, 200);
  // The fill is already approved, so this waits for the next pending change, the generated report.
  json generated = e.pending();
  ASSERT_TRUE(generated.is_object());
  EXPECT_EQ(generated["tool_name"], "docx_generate");
  ASSERT_EQ(e.decide(generated, "approve").status, 200);
  EXPECT_EQ(e.wait(id, "done"), "done");

  const std::string filled = text_of(work / "laudo.docx");
  // The placeholder was approved, but the file on disk holds the real name: it is put back on the
  // worker's side at the moment of writing.
  EXPECT_NE(filled.find("Cliente: Zuleica Brandt"), std::string::npos) << filled;
  EXPECT_EQ(filled.find("NOME_1"), std::string::npos) << filled;
  const std::string summary = text_of(work / "resumo.docx");
  EXPECT_NE(summary.find("Laudo de Zuleica Brandt"), std::string::npos) << summary;
  // Checked in the body as well as in the title, so each use of the placeholder is replaced and
  // not only the first.
  EXPECT_NE(summary.find("Atendimento de Zuleica Brandt."), std::string::npos) << summary;
  if (auto printed = printed_by_libreoffice(work / "resumo.docx")) {
    EXPECT_NE(printed->find("Zuleica Brandt"), std::string::npos) << *printed;
  }
  // What the service rendered and stored holds only the placeholder.
  for (const auto& c : e.staged()) {
    // The search uses the first name alone, so even part of the name in any field of a staged
    // change would be found.
    EXPECT_EQ(c.dump().find("Zuleica"), std::string::npos) << c.dump(1);
  }

  // The undo also goes through the worker and must give back the template's exact bytes, with its
  // own placeholders unfilled.
  auto undone = e.decide(fill, "revert");
  ASSERT_EQ(undone.status, 200) << undone.body;
  EXPECT_EQ(test::read_file(work / "laudo.docx"), original);
}

}  // namespace
}  // namespace zavo::cloud
