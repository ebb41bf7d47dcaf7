// What the writer produces opens in LibreOffice: each document converts to
// PDF without an error and the PDF's text holds the values written.
#include <gtest/gtest.h>

#include "support.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::documents {
namespace {

using nlohmann::json;

// A macro because GTEST_SKIP returns from the function it stands in: inside a helper it would
// leave the helper and the test would carry on.
#define SKIP_WITHOUT_LIBREOFFICE() \
  if (const auto reason = test::conversion_unavailable()) GTEST_SKIP() << *reason

// pdftotext lays text out in columns; one space is enough to compare.
std::string squeeze(const std::string& text) {
  // Line breaks and form feeds count as spaces too, so "Item    Custo\n\nFachada" becomes "Item
  // Custo Fachada" and an expected text may run across lines or pages.
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f';
    if (space && !out.empty() && out.back() == ' ') continue;
    out += space ? ' ' : c;
  }
  return out;
}

void expect_converts_with(const std::string& bytes, const std::string& extension,
                          const std::vector<std::string>& texts) {
  const auto pdf = test::convert_to_pdf(bytes, extension);
  // ASSERT returns from this helper and not from the calling test, so nothing that must depend on
  // a good conversion should follow the call.
  ASSERT_TRUE(pdf.ok) << pdf.log;
  // A zero exit status is not enough: the log holds both output streams of soffice, and an error
  // printed there fails the test as well.
  EXPECT_EQ(pdf.log.find("Error"), std::string::npos) << pdf.log;
  const std::string text = squeeze(pdf.text);
  for (const auto& t : texts)
    EXPECT_NE(text.find(t), std::string::npos) << "missing '" << t << "' in:\n" << text;
}

TEST(LibreOfficeRoundTrip, GeneratedReport) {
  SKIP_WITHOUT_LIBREOFFICE();
  const json content = json::parse(R"J({
    "title": "Relatório de Vistoria",
    "sections": [
      {"heading": "Resumo", "body": "Foram vistoriados **três** itens.\n\n- fachada\n- calha"},
      {"heading": "Conclusão", "body": "1. limpar a calha\n2. tratar as fissuras"}
    ],
    "tables": [{"heading": "Custos", "rows": [["Item", "Custo"], ["Fachada", 1500.5], ["Calha", 320]]}],
    "images": [{"path": "foto_fachada.png", "caption": "Fachada principal"}]
  })J");
  // The expected texts show the markup turned into formatting: the asterisks around "três" are
  // gone and "- " has become a bullet. "Página 1 de 1" also requires the report to fit on one
  // page, so longer content here would need another footer text.
  expect_converts_with(
      docx_generate(content, test::fixture_images()), "docx",
      {"Relatório de Vistoria", "Resumo", "Foram vistoriados três itens.", "• fachada", "Conclusão",
       "1. limpar a calha", "2. tratar as fissuras", "Item Custo", "Fachada 1500.5", "Calha 320",
       "Figura 1: Fachada principal", "Página 1 de 1"});
}

TEST(LibreOfficeRoundTrip, FilledTemplate) {
  SKIP_WITHOUT_LIBREOFFICE();
  const json values = json::parse(R"J({
    "numero": "2024-017", "empresa": "Vistorias Paulistas", "cliente": "Maria Souza",
    "data_vistoria": "12/03/2024", "local": "Rua das Flores, 100", "observacoes": "Sem riscos.",
    "responsavel": "Eng. João Lima",
    "itens": [{"nome": "Fachada", "situacao": "Fissuras", "valor": 1500.5},
              {"nome": "Calha", "situacao": "Entupida", "valor": 320}]})J");
  const auto filled = docx_fill_template(test::fixture("laudo_modelo.docx"), values);
  // Stops before the slow conversion if a field was left without a value. The two objects in
  // "itens" must come out as two table rows, each with its own three values.
  ASSERT_TRUE(filled.unfilled.empty());
  expect_converts_with(
      filled.bytes, "docx",
      {"Laudo técnico nº 2024-017", "Cliente: Maria Souza", "Data da vistoria: 12/03/2024",
       "Local: Rua das Flores, 100", "Fachada Fissuras 1500.5", "Calha Entupida 320",
       "Responsável técnico: Eng. João Lima", "Emitido por Vistorias Paulistas"});
}

TEST(LibreOfficeRoundTrip, GeneratedWorkbook) {
  SKIP_WITHOUT_LIBREOFFICE();
  // The header takes row 1, so the data sits in C2 and C3 and the total in row 4. 1820.5 (1500.5 +
  // 320) is nowhere in the input, so finding it in the PDF proves that the formula was calculated.
  const json content = json::parse(R"J({"sheets": [
    {"name": "Vendas", "columns": [{"header": "Data", "type": "date"}, "Cliente", "Valor"],
     "rows": [["2024-03-31", "Acme", 1500.5], ["15/04/2024", "Beta", 320], [null, "Total", {"formula": "=SUM(C2:C3)"}]]}
  ]})J");
  expect_converts_with(
      xlsx_generate(content), "xlsx",
      {"Data Cliente Valor", "31/03/2024 Acme 1500.5", "15/04/2024 Beta 320", "Total 1820.5"});
}

TEST(LibreOfficeRoundTrip, EditedWorkbookRecalculates) {
  SKIP_WITHOUT_LIBREOFFICE();
  // {row} becomes the number of the row the formula lands in: row 2 gets =C2*2, which gives 3001
  // from 1500.5.
  const json edits = json::parse(R"J({
    "cells": [{"sheet": "Dados", "cell": "B3", "value": "2024-04-02", "type": "date"},
              {"sheet": "Dados", "cell": "C4", "value": 100}],
    "add_columns": [{"sheet": "Dados", "header": "Com imposto", "formula": "=C{row}*2"}],
    "add_sheets": [{"name": "Notas", "rows": [["Revisado por", "Ana Prado de Souza"]]}]})J");
  const auto edited = xlsx_edit(test::fixture("planilha_vendas.xlsx"), edits);
  // The total on the untouched sheet follows the changed value: 1500.5 + 320 + 100.
  expect_converts_with(
      edited.bytes, "xlsx",
      {"Com imposto", "Acme Ltda 31/03/2024 1500.5 3001", "02/04/2024", "Gama Serviços",
       "Total vendido 1920.5", "Revisado por Ana Prado de Souza"});
}

}  // namespace
}  // namespace zavo::documents
