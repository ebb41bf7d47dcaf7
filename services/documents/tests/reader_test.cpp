// The document readers on a corpus made with LibreOffice (sources beside the
// documents: .fodt, .fods, .fodp, .html), on generated big documents, and on
// broken ones.

#include <gtest/gtest.h>
#include <zip.h>

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zavo/documents/reader.hpp"

namespace fs = std::filesystem;
using namespace zavo::documents;

namespace {

// ZAVO_DOCUMENT_CORPUS has to be defined by the build as the corpus directory's path.
const fs::path kCorpus = ZAVO_DOCUMENT_CORPUS;

#ifdef _WIN32
// The Windows build has no PDF library yet: a PDF is answered with a
// DocumentError that says so.
constexpr bool kReadsPdf = false;
#else
constexpr bool kReadsPdf = true;
#endif
constexpr const char* kNoPdfHere = "this build has no PDF library (Windows): PDFs are not read";

// Binary mode keeps line ends and NUL bytes as they are on every platform.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Lower-case words; bytes of multi-byte characters count as letters.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (const char c : text) {
    // std::isalnum and std::tolower are undefined for negative values, which a plain char gives
    // for UTF-8 bytes where it is signed.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || u >= 0x80) {
      // Splitting at ASCII punctuation drops Markdown marks too: "| R$ 16.250,00 |" becomes r, 16,
      // 250, 00. Scores therefore measure words, not layout.
      word += static_cast<char>(std::tolower(u));
    } else if (!word.empty()) {
      out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word.
      word.clear();
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Share of the expected words found in the same order (longest common
// subsequence over the expected words).
double in_order_recall(const std::vector<std::string>& expected,
                       const std::vector<std::string>& got) {
  if (expected.empty()) return 1;
  // Two rows are enough, since each cell needs just its left, upper and upper-left neighbours.
  // Column 0 stays 0 in both.
  std::vector<int> prev(got.size() + 1, 0), cur(got.size() + 1, 0);
  for (const auto& e : expected) {
    for (std::size_t j = 1; j <= got.size(); ++j) {
      // A match extends the best run before both words; otherwise the better result without one of
      // the two words carries over. For expected a b c and got a x c the last cell is 2, a recall
      // of 2/3. Extra words in `got` cost nothing.
      cur[j] = e == got[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], cur[j - 1]);
    }
    // After the swap `prev` holds the row just finished, which is why the result is read from
    // `prev`; the old row in `cur` is overwritten in the next round.
    std::swap(prev, cur);
  }
  return static_cast<double>(prev[got.size()]) / static_cast<double>(expected.size());
}

bool has_program(const char* name) {
  // `name` goes into a shell command unquoted, so pass plain program names.
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// OCR through the tesseract program, as the worker runs it.
std::optional<std::string> tesseract(const std::string& png) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const fs::path dir = fs::temp_directory_path() / ("zavo-ocr-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // The temporary stream is destroyed at the end of this statement, so the image is flushed and
  // closed before the program starts.
  std::ofstream(dir / "page.png", std::ios::binary) << png;
  // The second argument is a base name: tesseract adds `.txt` itself, hence the page.txt read
  // below. `-l por` needs the Portuguese language data installed.
  const std::string command = "tesseract '" + (dir / "page.png").string() + "' '" +
                              (dir / "page").string() + "' -l por >/dev/null 2>&1";
  std::optional<std::string> text;
  // A failed run leaves `text` as nullopt, which is not the same as a page recognised as empty.
  if (std::system(command.c_str()) == 0) text = slurp(dir / "page.txt");
  fs::remove_all(dir);
  return text;
}

std::string read_text(const fs::path& path, const Ocr& ocr = {}) {
  const std::string bytes = slurp(path);
  // The kind comes from detect() on the real file name and bytes, so the corpus tests cover
  // detection along with reading.
  return read_all(detect(path.filename().string(), bytes), bytes, 1u << 20, ocr).text;
}

// A ZIP package of the given parts, made with libzip.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& parts,
                     const char* password = nullptr) {
  const fs::path path = fs::temp_directory_path() / ("zavo-doc-" + std::to_string(::getpid()) +
                                                     "-" + std::to_string(std::rand()) + ".zip");
  int error = 0;
  zip_t* z = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // zip_source_buffer with a last argument of 0 neither copies nor frees the data, and libzip
  // reads it as late as zip_close(). The strings must live until then, and the vector gets its
  // full size at once so that none of them moves.
  std::vector<std::string> keep(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    keep[i] = parts[i].second;
    zip_source_t* s = zip_source_buffer(z, keep[i].data(), keep[i].size(), 0);
    const zip_int64_t index = zip_file_add(z, parts[i].first.c_str(), s, ZIP_FL_OVERWRITE);
    // AES where libzip has a crypto library for it (not in the Windows
    // build), else the traditional method: both lock the part.
    const zip_uint16_t method =
        zip_encryption_method_supported(ZIP_EM_AES_256, 1) ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
    if (password) zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), method, password);
  }
  // The parts are packed, encrypted and written here; the file has no usable content before this
  // call.
  zip_close(z);
  std::string bytes = slurp(path);
  fs::remove(path);
  return bytes;
}

// The smallest package that leads to a sheet: the workbook names sheet "Dados" with r:id rId1, the
// relationships map rId1 to worksheets/sheet1.xml, and that path is relative to xl/. The names and
// ids in these parts must agree.
std::string workbook(const std::string& sheet_xml) {
  return make_zip({
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Dados" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", sheet_xml},
  });
}

// Row r holds "linha r" in column A and 3r in column B, so a test can work out the text of a row
// from its number: row 2 reads as "linha 2" and 6. Inline strings avoid the need for a shared
// strings part.
std::string rows_sheet(long rows) {
  std::string xml =
      R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
  for (long r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    xml += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"inlineStr\"><is><t>linha " + n +
           "</t></is></c><c r=\"B" + n + "\"><v>" + std::to_string(r * 3) + "</v></c></row>";
  }
  return xml + "</sheetData></worksheet>";
}

}  // namespace

TEST(DocumentKinds, AreToldByContentWithTheNameOnlyBetweenLookAlikes) {
  struct Case {
    const char* file;
    const char* named;
    Kind kind;
  };
  // contrato.docx stays a docx under a .txt name, while the same CSV bytes are delimited or plain
  // text depending on the extension.
  const Case cases[] = {
      {"contrato.docx", "contrato.docx", Kind::docx},
      {"contrato.docx", "renomeado.txt", Kind::docx},
      {"contrato.odt", "contrato.odt", Kind::odt},
      {"contrato.rtf", "contrato.rtf", Kind::rtf},
      {"contrato.pdf", "sem-extensao", Kind::pdf},
      {"orcamento.xlsx", "orcamento.xlsx", Kind::xlsx},
      {"orcamento.ods", "orcamento.ods", Kind::ods},
      {"orcamento.csv", "orcamento.csv", Kind::delimited},
      {"orcamento.csv", "orcamento.txt", Kind::text},
      {"apresentacao.pptx", "apresentacao.pptx", Kind::pptx},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(detect(c.named, slurp(kCorpus / c.file)), c.kind) << c.file << " as " << c.named;
  }
  // The length is given because the literal holds NUL bytes, at which the string constructor would
  // otherwise stop.
  EXPECT_EQ(detect("foto.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)), Kind::unknown);
  // A valid ZIP that holds no document part must not pass for one of the ZIP-based formats.
  EXPECT_EQ(detect("pacote.zip", make_zip({{"a.txt", "a"}})), Kind::unknown);
  EXPECT_TRUE(is_extracted(Kind::docx));
  EXPECT_FALSE(is_extracted(Kind::delimited));
}

TEST(DocumentCorpus, EveryDocumentReadsItsExpectedWordsInOrder) {
  struct Case {
    const char* file;
    const char* expected;
  };
  // The formats of one document share an expected text: contrato.docx, .odt and .rtf are all
  // compared with contrato.expected.txt. The CSV has its own, orcamento.csv.expected.txt.
  const Case cases[] = {
      {"contrato.docx", "contrato"},
      {"contrato.odt", "contrato"},
      {"contrato.rtf", "contrato"},
      {"parecer.docx", "parecer"},
      {"parecer.odt", "parecer"},
      {"orcamento.xlsx", "orcamento"},
      {"orcamento.ods", "orcamento"},
      {"orcamento.csv", "orcamento.csv"},
      {"apresentacao.pptx", "apresentacao"},
      {"revisao.docx", "revisao"},
  };
  for (const auto& c : cases) {
    const auto expected = words(slurp(kCorpus / (std::string(c.expected) + ".expected.txt")));
    const std::string text = read_text(kCorpus / c.file);
    const double recall = in_order_recall(expected, words(text));
    // At 0.99, a text of 200 expected words may lose or misplace two of them.
    EXPECT_GE(recall, 0.99) << c.file << ":\n" << text;
  }
}

TEST(DocumentCorpus, PdfsReadTheirExpectedWordsInOrder) {
  if (!kReadsPdf) GTEST_SKIP() << kNoPdfHere;
  for (const auto& [file, expected_name] :
       {std::pair{"contrato.pdf", "contrato"}, std::pair{"parecer.pdf", "parecer.pdf"}}) {
    const auto expected = words(slurp(kCorpus / (std::string(expected_name) + ".expected.txt")));
    const std::string text = read_text(kCorpus / file);
    EXPECT_GE(in_order_recall(expected, words(text)), 0.99) << file << ":\n" << text;
  }
}

// The counterpart of the PDF tests: kReadsPdf skips either this one or those.
TEST(DocumentErrors, APdfIsRefusedPlainlyWhereThisBuildReadsNone) {
  if (kReadsPdf) GTEST_SKIP() << "this build reads PDFs";
  for (const char* file : {"contrato.pdf", "escaneado.pdf"}) {
    const std::string bytes = slurp(kCorpus / file);
    // Detection has to know a PDF even in a build that cannot read it, or the user would get a
    // different message.
    ASSERT_EQ(detect(file, bytes), Kind::pdf) << file;
    try {
      read(Kind::pdf, bytes);
      ADD_FAILURE() << file << " was read";
    } catch (const DocumentError& e) {
      // Compared whole, so a change of wording in the reader must be made here too.
      EXPECT_STREQ(e.what(), "a leitura de PDF ainda não está disponível no Zavo deste computador");
    }
  }
}

TEST(DocumentCorpus, KeepsTheStructureAPersonSees) {
  struct Case {
    const char* file;
    std::vector<std::string> holds;
  };
  // The pieces are matched as exact substrings, spaces and bars included. In the sheets a row
  // starts with its number and a formula follows its value: row 2 has 40 in B and 32.5 in C, hence
  // "1300 [=B2*C2]". The docx footnote is checked without its number, the odt one with it.
  const Case cases[] = {
      {"contrato.docx",
       {"## Cláusula segunda: do preço", "- Demolição das paredes internas",
        "1. Cumprir o cronograma acordado", "3. Comunicar qualquer atraso por escrito",
        "| Primeira | 10/02/2027 | R$ 16.250,00 |", "| Parcela | Vencimento | Valor |"}},
      {"contrato.odt",
       {"## Cláusula segunda: do preço", "- Instalação elétrica nova",
        "2. Manter o local limpo e seguro", "| Segunda | 10/03/2027 | R$ 16.250,00 |"}},
      {"contrato.rtf", {"| Terceira | 10/04/2027 | R$ 16.250,00 |"}},
      {"parecer.docx",
       {"# Parecer jurídico", "[Cabeçalho: Escritório Almeida e Rocha Advogados]",
        "[Rodapé: Documento confidencial]", "cinco anos[^", "Conforme o artigo 206"}},
      {"parecer.odt",
       {"# Parecer jurídico", "cinco anos[^1]", "[^1]: Conforme o artigo 206",
        "[Cabeçalho: Escritório Almeida e Rocha Advogados]", "[Rodapé: Documento confidencial]"}},
      {"revisao.docx", {"[excluído: trinta]", "[inserido: sessenta]"}},
      {"orcamento.xlsx",
       {"## Planilha \"Itens\"", "## Planilha \"Resumo\"",
        "| 2 | Cimento | 40 | 32.5 | 1300 [=B2*C2] | 15/02/2027 |", "5110 [=SUM(D2:D4)]",
        "| 2 | Desconto | 5% |", "Células mescladas: A5:C5"}},
      {"orcamento.ods",
       {"## Planilha \"Itens\"", "## Planilha \"Resumo\"",
        "| 2 | Cimento | 40 | 32.5 | 1300 [=B2*C2] | 15/02/2027 |", "5110 [=SUM(D2:D4)]",
        "| 2 | Desconto | 5% |"}},
      {"apresentacao.pptx",
       {"## Slide 1", "## Slide 2",
        "Notas do apresentador: Lembrar de citar as fotos da fachada."}},
      {"orcamento.csv",
       {"separada por ponto e vírgula", "| 3 | Areia lavada | 12 | 95 | 1140 | 01/03/2027 |"}},
  };
  for (const auto& c : cases) {
    const std::string text = read_text(kCorpus / c.file);
    for (const auto& piece : c.holds) {
      // EXPECT, not ASSERT, so that one run lists every missing piece.
      EXPECT_NE(text.find(piece), std::string::npos) << c.file << " lacks «" << piece << "»:\n"
                                                     << text;
    }
  }
}

TEST(DocumentCorpus, AScannedPageIsReadByOcrOrListedAsUnread) {
  if (!kReadsPdf) GTEST_SKIP() << kNoPdfHere;
  const std::string bytes = slurp(kCorpus / "escaneado.pdf");
  // Without an OCR function the scanned page must be reported in unread_pages, not silently left
  // out; pages count from 1.
  const Reading without = read(Kind::pdf, bytes);
  EXPECT_EQ(without.unread_pages, std::vector<int>{1});
  EXPECT_TRUE(without.ocr_pages.empty());
  // Placed after the first half, so the checks without OCR run even where the program is not
  // installed.
  if (!has_program("tesseract")) GTEST_SKIP() << "the tesseract program is not installed";
  Options options;
  options.ocr = tesseract;
  const Reading with = read(Kind::pdf, bytes, options);
  EXPECT_EQ(with.ocr_pages, std::vector<int>{1});
  EXPECT_TRUE(with.unread_pages.empty());
  const auto expected = words(slurp(kCorpus / "escaneado.expected.txt"));
  // Recognition is not exact; a clean 300 dpi scan keeps nearly every word.
  EXPECT_GE(in_order_recall(expected, words(with.text)), 0.95) << with.text;
  // words() would split this number into four words, and a recall of 0.95 could hide the loss of
  // one; here it must be whole.
  EXPECT_NE(with.text.find("529.982.247-25"), std::string::npos) << with.text;
}

TEST(DocumentParts, LongDocumentsAreReadInPartsThatJoinUp) {
  // A 50 000-row sheet: the first reading stops at the limit and says where
  // to go on; going on from there loses and repeats no row.
  const std::string book = workbook(rows_sheet(50000));
  Options options;
  options.limits.max_chars = 20000;
  const Reading first = read(Kind::xlsx, book, options);
  // An ASSERT, because the lines below dereference `next`.
  ASSERT_TRUE(first.next.has_value());
  EXPECT_EQ(first.next->sheet, "Dados");
  const int row = first.next->row;
  EXPECT_GT(row, 100);
  // next->row is the first row not yet given. If it were 700, row 699 has to be in the text and
  // row 700 must not.
  EXPECT_NE(first.text.find("| " + std::to_string(row - 1) + " | linha " + std::to_string(row - 1) +
                            " |"),
            std::string::npos);
  EXPECT_EQ(first.text.find("| " + std::to_string(row) + " | linha "), std::string::npos);
  EXPECT_NE(first.next_hint.find("linha " + std::to_string(row)), std::string::npos);
  // The position is handed back unchanged; the second reading must then begin with the very row
  // the first one left out.
  options.from = *first.next;
  const Reading second = read(Kind::xlsx, book, options);
  EXPECT_NE(second.text.find("| " + std::to_string(row) + " | linha " + std::to_string(row) +
                             " | " + std::to_string(row * 3) + " |"),
            std::string::npos);
  // The third argument is 64 MiB, room enough for the whole sheet, so `complete` must be true and
  // the last row present: 50000 times 3 is 150000.
  const FullText all = read_all(Kind::xlsx, book, 64u << 20);
  EXPECT_TRUE(all.complete);
  EXPECT_NE(all.text.find("| 50000 | linha 50000 | 150000 |"), std::string::npos);

  // CSV by rows, flowing text by offset.
  std::string csv = "a;b\n";
  for (int i = 1; i <= 20000; ++i) csv += "x" + std::to_string(i) + ";" + std::to_string(i) + "\n";
  // The assignment inside the call resets `options`, which still carries the sheet position and
  // the limit of 20000 from above.
  const Reading rows = read(Kind::delimited, csv, options = Options{});
  ASSERT_TRUE(rows.next.has_value());
  EXPECT_GT(rows.next->row, 1);
  std::string prose;
  for (int i = 0; i < 5000; ++i) prose += "Parágrafo número " + std::to_string(i) + ". ";
  options = Options{};
  // Small against the prose, so that the reading has to stop midway.
  options.limits.max_chars = 1000;
  const Reading part = read(Kind::text, prose, options);
  ASSERT_TRUE(part.next.has_value());
  EXPECT_LE(part.text.size(), 1000u);
  options.from = *part.next;
  const Reading rest = read(Kind::text, prose, options);
  // The second reading may stop at the limit as well, so the two parts together are compared with
  // a prefix of the prose of the same length. A byte lost, repeated or changed at the joint would
  // show.
  EXPECT_EQ(part.text + rest.text, prose.substr(0, part.text.size() + rest.text.size()));
}

TEST(DocumentErrors, BrokenLockedAndHugeDocumentsGiveAClearError) {
  const std::string docx = slurp(kCorpus / "contrato.docx");
  // 300 MiB of zeros, which deflate to a small fraction of that size.
  std::string zeros(300u << 20, '\0');
  const std::string bomb = make_zip({{"word/document.xml", zeros}});
  // Together with shrink_to_fit(), gives the memory back before the readings start.
  zeros.clear();
  zeros.shrink_to_fit();
  struct Case {
    const char* what;
    Kind kind;
    std::string bytes;
    const char* says;
  };
  // Each case is damaged in one way and names a fragment its message must hold. The cut docx loses
  // the central directory, which a ZIP keeps at its end, so the package does not open at all; the
  // malformed XML sits in a sound package and fails later, when its elements are never closed.
  const Case cases[] = {
      {"a cut docx", Kind::docx, docx.substr(0, docx.size() / 2), "danificado"},
      {"a docx without its body", Kind::docx, make_zip({{"word/styles.xml", "<styles/>"}}),
       "falta word/document.xml"},
      {"malformed XML", Kind::docx, make_zip({{"word/document.xml", "<w:document><w:body><w:p>"}}),
       "danificado"},
      {"a ZIP bomb", Kind::docx, bomb, "grande demais"},
      {"a password", Kind::docx, make_zip({{"word/document.xml", "<document/>"}}, "segredo"),
       "senha"},
      {"a cut PDF", Kind::pdf, std::string("%PDF-1.4\n1 0 obj\n<<"), "PDF"},
      {"a sheet that is not there", Kind::xlsx, workbook(rows_sheet(2)), "não existe"},
      {"binary as text", Kind::text, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01", 20),
       "não é de texto"},
  };
  for (const auto& c : cases) {
    if (c.kind == Kind::pdf && !kReadsPdf) continue;  // APdfIsRefusedPlainlyWhereThisBuildReadsNone
    Options options;
    // The case is recognised by its label, so the two strings must change together. The workbook's
    // one sheet is called "Dados", so "Outra" cannot be found.
    if (std::string(c.what) == "a sheet that is not there") options.from.sheet = "Outra";
    try {
      read(c.kind, c.bytes, options);
      ADD_FAILURE() << c.what << " was read";
    } catch (const DocumentError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

// Damaged copies of every corpus document (bytes flipped, cut, runs zeroed,
// parts of the ZIP directory scrambled): each reading ends in text or in a
// DocumentError, never in a crash or another exception. Deterministic.
TEST(DocumentErrors, DamagedCopiesOfTheCorpusNeverCrashTheReaders) {
  std::vector<fs::path> files;
  // The filter leaves out the expected texts and the sources that lie in the same directory.
  for (const auto& e : fs::directory_iterator(kCorpus)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".docx" || ext == ".xlsx" || ext == ".odt" || ext == ".ods" || ext == ".pptx" ||
        ext == ".rtf" || ext == ".pdf" || ext == ".csv") {
      files.push_back(e.path());
    }
  }
  // The order of directory_iterator is unspecified; since one random sequence runs through all the
  // files, an unsorted list would damage them differently from machine to machine.
  std::sort(files.begin(), files.end());
  ASSERT_GE(files.size(), 10u);
  // A fixed seed makes a failure repeatable. Adding a file to the corpus changes the damage done
  // to those sorted after it.
  unsigned state = 20270104;
  auto next = [&state](unsigned bound) {
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so they are dropped. `bound`
    // must not be 0, so a corpus file may not be empty.
    return (state >> 8) % bound;
  };
  int readings = 0, errors = 0;
  for (const auto& path : files) {
    const std::string original = slurp(path);
    for (int round = 0; round < 60; ++round) {
      std::string bytes = original;
      // 60 rounds over four kinds of damage give 15 of each for every file.
      switch (round % 4) {
        case 0:
          for (int k = 0; k < 8; ++k) bytes[next(bytes.size())] = static_cast<char>(next(256));
          break;
        case 1:
          // The new length runs from 0 to one less than the old, so an empty document can occur.
          bytes.resize(next(bytes.size()));
          break;
        case 2: {
          const unsigned at = next(bytes.size());
          // The run of 64 is clipped at the end of the data: in 1000 bytes with `at` 980, the last
          // 20 are zeroed.
          std::fill(bytes.begin() + at,
                    bytes.begin() + std::min<std::size_t>(bytes.size(), at + 64), '\0');
          break;
        }
        default:
          // The central directory sits at the end of a ZIP.
          for (int k = 0; k < 6; ++k) {
            // Picks a byte among the last 200, or among all of them in a shorter file. The other
            // formats get the same damage at their tail.
            bytes[bytes.size() - 1 - next(std::min<unsigned>(200, bytes.size()))] =
                static_cast<char>(next(256));
          }
      }
      const Kind kind = detect(path.filename().string(), bytes);
      try {
        Options options;
        // A low limit keeps the many readings short.
        options.limits.max_chars = 4000;
        // When the damage hides the kind, the original's kind is used, so that the reader still
        // meets the broken bytes.
        read(kind == Kind::unknown ? detect(path.filename().string(), original) : kind, bytes,
             options);
        ++readings;
      } catch (const DocumentError&) {
        ++errors;
      }
    }
  }
  // Both outcomes have to occur: with no readings or no errors, the damage would be too heavy or
  // too light to test anything.
  EXPECT_GT(readings, 0);
  EXPECT_GT(errors, 0);
}
