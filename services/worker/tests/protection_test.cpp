/*
 * Tests the finding of personal data in Portuguese text and its replacement by placeholders that
 * can be turned back. The engine tests call the scanner directly and compare type and text of what
 * it finds, at different levels and with or without a glossary and a name model. A marked corpus
 * then measures how many names are found and how many findings are right. The service tests mostly
 * go through the worker's HTTP routes: they set a folder's glossary, protect texts and restore
 * them, also after the worker has been replaced by a new one on the same data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>

#include "fixture.hpp"
#include "protection_engine.hpp"
#include "protection_service.hpp"
#include "zavo/files.hpp"

namespace zavo::worker::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using protection::Level;

// Reduces each finding to its type and the bytes it covers, which makes failures readable and
// leaves offsets out of the comparison. Offsets count bytes and end is exclusive. Findings keep
// the order scan returns, so expected lists must follow it too. Without names only the patterns
// and the glossary apply.
std::vector<std::pair<std::string, std::string>> found(
    std::string_view text, Level level, const std::vector<std::string>& glossary = {},
    const protection::NameModel* names = nullptr) {
  protection::Glossary g(glossary);
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& f : protection::scan(text, level, g, names)) {
    out.emplace_back(f.type, std::string(text.substr(f.begin, f.end - f.begin)));
  }
  return out;
}

using Found = std::vector<std::pair<std::string, std::string>>;

TEST(ProtectionEngineTest, CheckDigits) {
  EXPECT_TRUE(protection::valid_cpf("52998224725"));
  EXPECT_FALSE(protection::valid_cpf("52998224724"));
  // Repeated digits pass the arithmetic and have to be refused separately. For eleven ones the
  // first weighted sum is 54, and 540 mod 11 is 1; the second is 65, and 650 mod 11 is 1 again.
  EXPECT_FALSE(protection::valid_cpf("11111111111"));
  EXPECT_TRUE(protection::valid_cnpj("11222333000181"));
  EXPECT_FALSE(protection::valid_cnpj("11222333000182"));
  // From the right every second digit is doubled: 4 becomes 8, seven ones become 14, and the eight
  // others add 8. The total 30 is a multiple of 10; a final 2 makes it 31.
  EXPECT_TRUE(protection::luhn("4111111111111111"));
  EXPECT_FALSE(protection::luhn("4111111111111112"));
}

TEST(ProtectionEngineTest, FindsBrazilianDataAtTheStandardLevel) {
  // An empty expected list means nothing may be found. Numbers with wrong check digits are left
  // alone, as are CPFs joined to a letter or to more digits, where a match would cut a longer code
  // in two. Dates and CEPs belong to the strict level. The full stop after an e-mail address is
  // not part of it, since replacing it would damage the sentence.
  struct Case {
    std::string text;
    Found expected;
  } cases[] = {
      {"CPF 529.982.247-25 do cliente", {{"CPF", "529.982.247-25"}}},
      {"cpf:52998224725.", {{"CPF", "52998224725"}}},
      {"CPF inválido 529.982.247-24", {}},
      {"CNPJ 11.222.333/0001-81 e 11222333000181",
       {{"CNPJ", "11.222.333/0001-81"}, {"CNPJ", "11222333000181"}}},
      {"e-mail: joana.silva+nf@exemplo.com.br.", {{"EMAIL", "joana.silva+nf@exemplo.com.br"}}},
      {"Tel (11) 98765-4321 ou +55 21 3456-7890",
       {{"TELEFONE", "(11) 98765-4321"}, {"TELEFONE", "+55 21 3456-7890"}}},
      {"cartão 4111 1111 1111 1111 e 4111 1111 1111 1112", {{"CARTAO", "4111 1111 1111 1111"}}},
      {"Agência 1234-5, conta corrente 98765-0", {{"AGENCIA", "1234-5"}, {"CONTA", "98765-0"}}},
      {"RG nº 12.345.678-9 e OAB/SP 123.456", {{"RG", "12.345.678-9"}, {"OAB", "123.456"}}},
      {"Processo 0001234-56.2023.8.26.0100", {{"PROCESSO", "0001234-56.2023.8.26.0100"}}},
      {"nasceu em 12/03/1980, CEP 01310-100", {}},
      {"versão 1.2.3 custou R$ 1.234,56 em 2023", {}},
      {"x529.982.247-25 e 529.982.247-2512", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(c.text, Level::Standard), c.expected) << c.text;
  }
}

TEST(ProtectionEngineTest, StrictCatchesMore) {
  std::string text = "Nasceu em 12/03/1980, mora no CEP 01310-100, placa ABC1D23 e BRA-2E19.";
  EXPECT_EQ(found(text, Level::Standard), Found{});
  // The strict level adds dates, CEPs and plates. BRA-2E19, with its hyphen, is not expected as a
  // plate.
  EXPECT_EQ(found(text, Level::Strict),
            (Found{{"DATA", "12/03/1980"}, {"CEP", "01310-100"}, {"PLACA", "ABC1D23"}}));
  // The shape of a date is not enough: there is no month 13.
  EXPECT_EQ(found("data 31/13/2020", Level::Strict), Found{});
  EXPECT_EQ(found(text, Level::Off), Found{});
}

TEST(ProtectionEngineTest, NamesFromGlossaryAndModel) {
  // Lines with P list given names and lines with S surnames; the line with # is a comment. This
  // small model keeps the cases below independent of the shipped one.
  auto model =
      protection::NameModel::parse("# test\nP Maria\nP José\nS Silva\nS Souza\nS Santos\n");
  // Glossary entries match whatever the capitals, but the finding covers the text as written, so
  // restoring can bring back that exact spelling.
  EXPECT_EQ(found("A Dra. ZULEICA brandt chegou", Level::Standard, {"Zuleica Brandt"}),
            (Found{{"NOME", "ZULEICA brandt"}}));
  // An entry matches whole words only; otherwise "Zuleicas" would be left as a placeholder with a
  // stray "s".
  EXPECT_EQ(found("Zuleicas não", Level::Standard, {"Zuleica"}), Found{});
  // The small words "da" and "dos" link the parts of a name, so each person gives one finding
  // rather than several pieces.
  EXPECT_EQ(
      found("Reunião com Maria da Silva Souza e José dos Santos.", Level::Standard, {}, &model),
      (Found{{"NOME", "Maria da Silva Souza"}, {"NOME", "José dos Santos"}}));
  // A role before a capitalised run makes an unlisted given name count.
  EXPECT_EQ(found("O réu Fulano Silva compareceu", Level::Standard, {}, &model),
            (Found{{"NOME", "Fulano Silva"}}));
  EXPECT_EQ(found("O réu Fulano Silva compareceu", Level::Strict, {}, &model),
            (Found{{"NOME", "Fulano Silva"}}));
  // For the model the capital counts: a lower-case "maria" is no name, unlike a glossary entry,
  // which matches in any case.
  EXPECT_EQ(found("a maria foi", Level::Standard, {}, &model), Found{});
}

TEST(ProtectionEngineTest, PathologicalInputStaysLinear) {
  // Inputs that make backtracking matchers explode; each must just finish.
  std::string digits(200000, '1');
  std::string dots;
  for (int i = 0; i < 50000; ++i) dots += "1.";
  std::string at(100000, 'a');
  at += "@";
  std::string names;
  for (int i = 0; i < 30000; ++i) names += "Maria ";
  auto model = protection::NameModel::parse("P Maria\n");
  for (const auto& text : {digits, dots, at, names}) {
    auto findings =
        protection::scan(text, Level::Strict, protection::Glossary({"Maria Maria Maria"}), &model);
    // A loose bound: what the test is after is that scan returns at all on such input.
    EXPECT_LE(findings.size(), text.size());
  }
}

TEST(ProtectionEngineTest, NamesWithTheShippedModel) {
  // What a reader calls a person's name, and what only looks like one.
  auto model = protection::NameModel::parse(files::read_file(ZAVO_NAME_MODEL_FILE).value());
  // Cases come in pairs that differ by context. "Rosa Branco" is a person, while "Rosa é a cor"
  // and "muro branco" use the same words as colours; Vitória is a city after "em" and a given name
  // before two more names. Streets, companies, courts and kinds of wood contain common surnames
  // and must stay untouched, because hiding them would make the text useless without protecting
  // anyone.
  struct Case {
    std::string text;
    Found expected;
  } cases[] = {
      {"A Rosa Branco assinou o termo.", {{"NOME", "Rosa Branco"}}},
      {"Rosa é a cor do novo logotipo; o muro branco ficou.", {}},
      {"YASMIN DO PAIXÃO compareceu.", {{"NOME", "YASMIN DO PAIXÃO"}}},
      {"O escritório de São Paulo e o do Rio de Janeiro fecham cedo.", {}},
      {"Moro em Vitória desde 2010.", {}},
      {"Vitória Regina Castro mora em Natal/RN.", {{"NOME", "Vitória Regina Castro"}}},
      {"Ligue para Antônio Carlos Pereira amanhã.", {{"NOME", "Antônio Carlos Pereira"}}},
      {"A obra fica na Rua José Bonifácio, 88.", {}},
      {"A Pereira & Filhos Ltda. e a Carvalho Engenharia Ltda assinaram.", {}},
      {"Juiz de Direito da 1ª Vara Cível da Comarca de Santa Maria.", {}},
      {"A Sra. Dalva Assunção e o Dr. Gervásio chegaram.",
       {{"NOME", "Dalva Assunção"}, {"NOME", "Gervásio"}}},
      {"Assinado por Edicleide Gomes de Oliveira em março.",
       {{"NOME", "Edicleide Gomes de Oliveira"}}},
      {"MARIA DAS DORES SILVA, CPF 529.982.247-25",
       {{"NOME", "MARIA DAS DORES SILVA"}, {"CPF", "529.982.247-25"}}},
      {"Carvalho, pinho e eucalipto foram orçados em maio.", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(c.text, Level::Standard, {}, &model), c.expected) << c.text;
  }
}

// "Nome (CPF …)" and a label before a name ("REQUERENTE:", "Testemunha:")
// say "a person" whatever the words are: in capitals a surname that is also
// a common word ("PAIXÃO", "FALCÃO") or an unknown accented given name stays
// in the name. A state after a place ("(RN)") and common words in capitals
// outside such a context are no names.
TEST(ProtectionEngineTest, NamesInANameContextKeepTheirWholeRun) {
  auto model = protection::NameModel::parse(files::read_file(ZAVO_NAME_MODEL_FILE).value());
  // João Costa appears on both sides: a person before "(CPF", a place before "(PI)" or after "fica
  // em". The CPF after a name is a finding of its own, so such cases expect two. A label does not
  // turn everything behind it into a name: INSS after "REQUERIDO:" and ACME after "Empresa:" are
  // not expected.
  struct Case {
    std::string text;
    Found expected;
  } cases[] = {
      {"Trata-se do processo de João Costa (CPF 36203469688), já citado.",
       {{"NOME", "João Costa"}, {"CPF", "36203469688"}}},
      {"Ouvida Maria Leitão (CPF 362.034.696-88) nesta data.",
       {{"NOME", "Maria Leitão"}, {"CPF", "362.034.696-88"}}},
      {"REQUERENTE: JURANDIR PAIXÃO", {{"NOME", "JURANDIR PAIXÃO"}}},
      {"REQUERENTE: JURANDIR FALCÃO, brasileiro, casado.", {{"NOME", "JURANDIR FALCÃO"}}},
      {"REQUERIDO: JURANDIR LEITÃO DAMASCENO (CPF 362.034.696-88)",
       {{"NOME", "JURANDIR LEITÃO DAMASCENO"}, {"CPF", "362.034.696-88"}}},
      {"Testemunha: GILDÁSIO PAIXÃO (CPF 36203469688)",
       {{"NOME", "GILDÁSIO PAIXÃO"}, {"CPF", "36203469688"}}},
      {"Compareceu GILDÁSIO FALCÃO, CPF 362.034.696-88, às 10h.",
       {{"NOME", "GILDÁSIO FALCÃO"}, {"CPF", "362.034.696-88"}}},
      {"Requerente: Jurandir Paixão, CPF 362.034.696-88.",
       {{"NOME", "Jurandir Paixão"}, {"CPF", "362.034.696-88"}}},
      {"Testemunha: Gildásio Paixão", {{"NOME", "Gildásio Paixão"}}},
      {"Testemunha: GILDÁSIO (CPF 36203469688)", {{"NOME", "GILDÁSIO"}, {"CPF", "36203469688"}}},
      {"Testemunha: GILDÁSIO PAIXÃO", {{"NOME", "GILDÁSIO PAIXÃO"}}},
      // No names.
      {"REQUERENTE: JOSEFA SILVA — REQUERIDO: INSS.", {{"NOME", "JOSEFA SILVA"}}},
      {"Empresa: ACME (CNPJ 11.222.333/0001-81)", {{"CNPJ", "11.222.333/0001-81"}}},
      {"A audiência será em Mossoró (RN) na sexta.", {}},
      {"Natal (RN), 3 de maio de 2024.", {}},
      {"Ele nasceu em João Costa (PI) em 1980.", {}},
      {"A sede fica em João Costa.", {}},
      {"A PAIXÃO DE CRISTO SERÁ ENCENADA NO SÁBADO.", {}},
      {"CARDÁPIO: LEITÃO ASSADO E FALCÃO DE CHOCOLATE", {}},
      {"RELATÓRIO DE DAMASCENO E PAIXÃO", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(found(c.text, Level::Standard, {}, &model), c.expected) << c.text;
  }
}

// The corpus marks names as [[Nome]] and other data as {TIPO|valor}.
struct Marked {
  std::string text;
  std::vector<protection::Finding> expected;
};

// Copies the line while dropping the marks and noting where their contents land. "Sr. [[Ana]]
// {CPF|1}" becomes "Sr. Ana 1" with NOME at 4 to 7 and CPF at 8 to 9. Marks have to be closed and
// not nested, and a literal "{" cannot appear in a corpus text, since it would be read as a mark.
Marked unmark(std::string_view marked) {
  Marked out;
  std::size_t i = 0;
  while (i < marked.size()) {
    if (marked.compare(i, 2, "[[") == 0) {
      auto close = marked.find("]]", i);
      // Taken before the append, so it is the offset in the cleaned text, which falls behind i
      // with each mark removed.
      auto begin = out.text.size();
      out.text.append(marked.substr(i + 2, close - i - 2));
      out.expected.push_back({begin, out.text.size(), "NOME"});
      i = close + 2;
    } else if (marked[i] == '{') {
      auto bar = marked.find('|', i);
      auto close = marked.find('}', bar);
      auto begin = out.text.size();
      out.text.append(marked.substr(bar + 1, close - bar - 1));
      out.expected.push_back(
          {begin, out.text.size(), std::string(marked.substr(i + 1, bar - i - 1))});
      i = close + 1;
    } else {
      out.text.push_back(marked[i++]);
    }
  }
  return out;
}

TEST(ProtectionEngineTest, NameCorpusRecallAndPrecision) {
  // A person's name counts as found when one name finding covers it whole; a
  // name finding is right when it lies inside a person's name. Other data
  // must be found exactly. "dev" is the half the recogniser was tuned on.
  auto model = protection::NameModel::parse(files::read_file(ZAVO_NAME_MODEL_FILE).value());
  auto corpus = files::read_file(ZAVO_NAMES_CORPUS).value();
  struct Score {
    int names = 0, names_found = 0, predicted = 0, predicted_right = 0, other = 0, other_found = 0;
    int texts = 0;
  };
  std::map<std::string, Score> scores;
  std::size_t start = 0;
  // The corpus holds one JSON object per line. A last line without a newline is read as well, and
  // a final newline ends the loop; a blank line in between would make the parser throw.
  while (start < corpus.size()) {
    auto end = corpus.find('\n', start);
    if (end == std::string::npos) end = corpus.size();
    auto line = json::parse(corpus.substr(start, end - start));
    start = end + 1;
    auto marked = unmark(line["texto"].get<std::string>());
    auto split = line["split"].get<std::string>();
    auto& score = scores[split];
    ++score.texts;
    auto findings = protection::scan(marked.text, Level::Strict, protection::Glossary{}, &model);
    for (const auto& want : marked.expected) {
      bool is_name = want.type == "NOME";
      // A name finding may be wider than the name, since nothing of the name then stays visible.
      // Other data must match at both ends, because their limits are not a matter of judgement.
      bool hit = std::any_of(findings.begin(), findings.end(), [&](const auto& f) {
        return f.type == want.type && (is_name ? f.begin <= want.begin && f.end >= want.end
                                               : f.begin == want.begin && f.end == want.end);
      });
      (is_name ? score.names : score.other) += 1;
      (is_name ? score.names_found : score.other_found) += hit ? 1 : 0;
      if (!hit)
        std::printf("%s: faltou %s em: %s\n", split.c_str(), want.type.c_str(),
                    marked.text.c_str());
    }
    for (const auto& f : findings) {
      if (f.type != "NOME") continue;
      ++score.predicted;
      // The test is turned round here: the finding must lie inside the name. If the name is at 4
      // to 7, a finding at 0 to 7 counts for recall but not for precision, and one at 4 to 6 the
      // other way round. Only an exact match helps both, so widening or cutting findings cannot
      // improve both scores.
      bool right = std::any_of(marked.expected.begin(), marked.expected.end(), [&](const auto& w) {
        return w.type == "NOME" && w.begin <= f.begin && f.end <= w.end;
      });
      score.predicted_right += right ? 1 : 0;
      if (!right)
        std::printf("%s: não é nome: \"%s\" em: %s\n", split.c_str(),
                    marked.text.substr(f.begin, f.end - f.begin).c_str(), marked.text.c_str());
    }
  }
  // Stops here if the corpus was empty or a split is missing or misspelt, before any ratios are
  // worked out.
  ASSERT_EQ(scores.size(), 2u);
  for (const auto& [split, s] : scores) {
    double recall = static_cast<double>(s.names_found) / s.names;
    // max keeps a split without name findings from dividing by zero; its precision then becomes 0
    // and fails the check below.
    double precision = static_cast<double>(s.predicted_right) / std::max(1, s.predicted);
    double other_recall = static_cast<double>(s.other_found) / s.other;
    std::printf(
        "corpus %s: %d textos, nomes %d, recall %.3f, precisão %.3f; outros %d, recall %.3f\n",
        split.c_str(), s.texts, s.names, recall, precision, s.other, other_recall);
    // A minimum size per split, so that good ratios cannot come from a corpus cut down to a few
    // easy texts.
    EXPECT_GE(s.texts, 150) << split;
    EXPECT_GE(recall, 0.95) << split;
    EXPECT_GE(precision, 0.95) << split;
    // Numbers and addresses follow fixed patterns, so none may be missed, whereas names are
    // allowed to miss one in twenty.
    EXPECT_EQ(s.other_found, s.other) << split;
  }
}

// Adds nothing to the fixture; it gives these tests a suite name of their own and a running worker
// with authorised folders.
class ProtectionServiceTest : public WorkerFixture {};

TEST_F(ProtectionServiceTest, RoundTripOnBrazilianTextIsStableAndSurvivesRestart) {
  authorise({work_.string()});
  const std::string original =
      "Prezados, segue o contrato de Zuleica Brandt (CPF 529.982.247-25, e-mail "
      "zuleica@exemplo.com.br, "
      "tel. (11) 98765-4321). Pagamento no cartão 4111 1111 1111 1111, agência 1234-5. "
      "Confirmar com Zuleica Brandt até sexta.";
  // The name is put in the folder's glossary, so the test does not depend on a name model being
  // present in the data folder.
  call("POST", "/protecao/glossario", {{"pasta", work_.string()}, {"nomes", {"Zuleica Brandt"}}});
  auto protect = [&](const std::string& text) {
    auto answer = call("POST", "/protecao/proteger", {{"pasta", work_.string()}, {"texto", text}});
    EXPECT_EQ(answer.status, 200) << answer.raw;
    return answer.body["texto"].get<std::string>();
  };
  auto protected_text = protect(original);
  // Fragments rather than whole values, so that a value replaced only in part is caught as well.
  for (const char* secret :
       {"Zuleica", "529.982.247-25", "zuleica@", "98765-4321", "4111", "1234-5"}) {
    EXPECT_EQ(protected_text.find(secret), std::string::npos) << secret << " in " << protected_text;
  }
  // Both mentions of the name share <NOME_1>: whoever reads the protected text can still tell that
  // they mean the same person.
  EXPECT_NE(protected_text.find("contrato de <NOME_1> (CPF <CPF_1>"), std::string::npos)
      << protected_text;
  EXPECT_NE(protected_text.find("Confirmar com <NOME_1> até"), std::string::npos);
  // The same spelling keeps its placeholder; another spelling gets its own,
  // since a placeholder restores to one exact string.
  EXPECT_EQ(protect("CPF 529.982.247-25"), "CPF <CPF_1>");
  EXPECT_EQ(protect("CPF 52998224725"), "CPF <CPF_2>");

  // A new worker on the same data restores what the old one protected.
  server_->stop();
  // The server has stopped by now, so no request can reach the worker while it is destroyed. The
  // new one takes over its data folder only after the old one is gone.
  app_.reset();
  AppOptions options;
  options.port = port_;
  options.data_dir = root_ / "dados";
  options.access_token = token_;
  app_ = std::make_unique<WorkerApp>(options);
  server_ = std::make_unique<http::Server>(
      http::ServerOptions{}, [this](const http::Request& r) { return app_->handle(r); });
  server_->start();
  // The new server need not get the old port, so the number is read after start and handed to both
  // the fixture, which addresses its requests with it, and the worker.
  port_ = server_->port();
  app_->set_port(port_);
  authorise({work_.string()});

  // The appended words test three near misses. <NOME_9> has the right shape but no stored value,
  // so it stays in the text and is reported. <nome_1> in small letters and <CPF_> without a number
  // are not placeholders at all: they stay and are not reported.
  auto answer = call("POST", "/protecao/restaurar",
                     {{"pasta", work_.string()},
                      {"texto", protected_text + " Veja <NOME_9> e <nome_1> e <CPF_>."}});
  ASSERT_EQ(answer.status, 200) << answer.raw;
  EXPECT_EQ(answer.body["texto"], original + " Veja <NOME_9> e <nome_1> e <CPF_>.");
  EXPECT_EQ(answer.body["chaves_sem_valor"], json({"<NOME_9>"}));
  EXPECT_EQ(protect("CPF 529.982.247-25 de novo"), "CPF <CPF_1> de novo");
  // New values go on from the stored numbering; reusing a number would give
  // the old placeholder a second value.
  EXPECT_EQ(protect("CPF 111.444.777-35, e-mail outra@exemplo.com.br"),
            "CPF <CPF_3>, e-mail <EMAIL_2>");
  auto both =
      call("POST", "/protecao/restaurar",
           {{"pasta", work_.string()}, {"texto", "<CPF_1> <CPF_2> <CPF_3> <EMAIL_1> <EMAIL_2>"}});
  EXPECT_EQ(both.body["texto"],
            "529.982.247-25 52998224725 111.444.777-35 zuleica@exemplo.com.br "
            "outra@exemplo.com.br");

  // Per-folder maps: another folder starts its own numbering.
  auto second = root_ / "segunda";
  fs::create_directories(second);
  authorise({work_.string(), second.string()});
  auto other = call("POST", "/protecao/proteger",
                    {{"pasta", second.string()}, {"texto", "CNPJ 11.222.333/0001-81"}});
  EXPECT_EQ(other.body["texto"], "CNPJ <CNPJ_1>");
  // <CPF_1> has a value in the first folder only. Asked for in the second it comes back unchanged,
  // so data from one folder cannot surface in another.
  auto cross =
      call("POST", "/protecao/restaurar", {{"pasta", second.string()}, {"texto", "<CPF_1>"}});
  EXPECT_EQ(cross.body["texto"], "<CPF_1>");
}

// The worker loads the name model found in its data folder only when the
// file's SHA-256 is the published one: a file changed on disk (a cut download,
// someone's edit) would decide what counts as a name.
TEST_F(ProtectionServiceTest, AModelFileWhoseChecksumDoesNotMatchIsNotLoadedAtStart) {
  const std::string shipped = files::read_file(ZAVO_NAME_MODEL_FILE).value();
  const std::string text = "Reunião com Edicleide Gomes de Oliveira amanhã.";
  std::string changed = shipped;
  // Replaces the middle byte by one that is certain to differ: an "a" becomes "e", anything else
  // becomes "a". The length stays the same, so comparing sizes alone would not notice this case.
  changed[changed.size() / 2] = changed[changed.size() / 2] == 'a' ? 'e' : 'a';
  struct Case {
    const char* name;
    std::string file;
    bool loaded;
  } cases[] = {
      {"the published file", shipped, true},
      {"one line more", shipped + "P edicleide\n", false},
      {"one byte changed", changed, false},
      {"cut short", shipped.substr(0, shipped.size() / 2), false},
  };
  for (const auto& c : cases) {
    const fs::path data = root_ / "dados-modelo";
    // Each case starts from an empty data folder, so nothing stored by the previous service can
    // influence the next.
    fs::remove_all(data);
    fs::create_directories(data);
    files::write_atomic(data / "modelo-nomes.txt", c.file);
    // Built after the file is in place, because the test is about what the service finds when it
    // starts.
    ProtectionService service(data, NameModelInfo{ZAVO_NAME_MODEL_SHA256, ZAVO_NAME_MODEL_BYTES});
    EXPECT_EQ(service.model_available(), c.loaded) << c.name;
    // Checks the effect as well as the flag. No glossary is set, so the name can be hidden only by
    // a loaded model; with a refused file it stays readable and protect still returns the text.
    const bool name_left = service.protect(work_, text).find("Edicleide") != std::string::npos;
    EXPECT_EQ(name_left, !c.loaded) << c.name;
  }
}

TEST_F(ProtectionServiceTest, EveryProtectedTextRestoresByteExactly) {
  // Texts of one folder, protected in this order: the same person written in
  // other capitals, the same number in other formats, glossary entries that
  // overlap each other and the name model, and placeholder-shaped text typed
  // by the user. Each must come back exactly as it went in.
  authorise({work_.string()});
  // The entries overlap on purpose: in "Yasmin do Paixão Cortes" two of them claim the word
  // "Paixão". Replacing both separately would tear the text or lose a piece of it.
  call("POST", "/protecao/glossario",
       {{"pasta", work_.string()},
        {"nomes", {"Yasmin", "Yasmin do Paixão", "Paixão Cortes", "Rosa Branco", "Branco"}}});
  const std::string texts[] = {
      "Yasmin assinou o termo.",
      "YASMIN DO PAIXÃO compareceu à audiência.",
      "yasmin e Yasmin e YASMIN",
      "Yasmin do Paixão Cortes, Paixão Cortes e Rosa Branco.",
      "A Rosa Branco assinou; o muro branco ficou.",
      "CPF 529.982.247-25, depois 52998224725 e 529.982.247-25.",
      "E-mail Joana@Exemplo.com.br e joana@exemplo.com.br.",
      "O modelo devolveu <NOME_1> e <CPF_1> sem trocar; Yasmin viu.",
      "<NOME_2><NOME_2>Yasmin<CPF_9>",
      "Maria Silva e MARIA SILVA e Maria  Silva",
  };
  // All texts are protected before the first is restored, so placeholders given out for later
  // texts have their chance to disturb earlier ones.
  std::vector<std::string> protected_texts;
  for (const auto& text : texts) {
    auto answer = call("POST", "/protecao/proteger", {{"pasta", work_.string()}, {"texto", text}});
    ASSERT_EQ(answer.status, 200) << answer.raw;
    protected_texts.push_back(answer.body["texto"].get<std::string>());
  }
  EXPECT_EQ(protected_texts[0].find("Yasmin"), std::string::npos) << protected_texts[0];
  // Searches only the ASCII start of the surname, so the check does not depend on how the accented
  // letter is encoded.
  EXPECT_EQ(protected_texts[1].find("PAIX"), std::string::npos) << protected_texts[1];
  for (std::size_t i = 0; i < protected_texts.size(); ++i) {
    auto answer = call("POST", "/protecao/restaurar",
                       {{"pasta", work_.string()}, {"texto", protected_texts[i]}});
    ASSERT_EQ(answer.status, 200) << answer.raw;
    // Covers placeholders the user typed: a typed <NOME_1> must come back as those characters, not
    // as the name stored under that number. The double space in "Maria  Silva" has to survive too.
    EXPECT_EQ(answer.body["texto"], texts[i]) << protected_texts[i];
    // Even the typed <CPF_9>, which stands for no CPF, is not reported as missing a value, because
    // protecting the text already took care of it.
    EXPECT_EQ(answer.body["chaves_sem_valor"], json::array()) << protected_texts[i];
  }
  // All the protected texts in one answer, as a model might quote them.
  std::string joined, expected;
  // Line breaks keep the texts apart, so the expected result is simply the originals joined in the
  // same way. This only works if a placeholder means the same thing in every text of the folder.
  for (std::size_t i = 0; i < protected_texts.size(); ++i) {
    joined += protected_texts[i] + "\n";
    expected += texts[i] + "\n";
  }
  auto all = call("POST", "/protecao/restaurar", {{"pasta", work_.string()}, {"texto", joined}});
  EXPECT_EQ(all.body["texto"], expected);
}

}  // namespace
}  // namespace zavo::worker::testing
