// Reading the work folder: listing, reading a file (documents through their
// readers), searching text.
#include <algorithm>
#include <deque>
#include <map>

#include "readers/document_readers.hpp"
#include "tools/file_pages.hpp"
#include "tools/registry.hpp"
#include "tools/text_files.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Counts only the plain text files gathered; office documents are collected beside them and use up
// none of it.
constexpr std::size_t kMaxSearchFiles = 2000;
// Limits the matching lines shown, not those counted. Context lines do not use it up.
constexpr std::size_t kMaxSearchHits = 200;
constexpr std::uint64_t kMaxLines = 2000;  // lines one file_read gives
// 2^30 bytes, the 1 GiB that the skip message in text_search spells out; change both together.
constexpr std::uintmax_t kMaxSearchBytes = std::uintmax_t{1} << 30;
// Documents are searched in their text, which is far smaller than the file.
constexpr std::uintmax_t kMaxSearchDocumentBytes = std::uintmax_t{64} << 20;

// Lists one level only. A failure to list is rethrown as ToolError, so the model gets its message
// as an ordinary tool failure.
ToolOutcome dir_list(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string dir = ctx.confine(a, "path");
  std::vector<FileInfo> entries;
  try {
    entries = ctx.env.files.list(dir);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  // Sorted by name with folders and files mixed, so the answer does not depend on the order in
  // which the host lists them.
  std::sort(entries.begin(), entries.end(),
            [](const FileInfo& x, const FileInfo& y) { return x.name < y.name; });
  std::string text;
  for (const auto& e : entries) {
    text += e.is_dir ? "[pasta] " + e.name + "/\n"
                     : e.name + " (" + std::to_string(e.size) + " bytes)\n";
  }
  ToolOutcome out;
  out.result = text.empty() ? "(pasta vazia)" : text;
  out.verb_human = verb("dir_list", ctx.scope.relative(dir));
  out.event_detail = {{"path", dir}, {"itens", entries.size()}};
  return out;
}

// Reads a non-negative number, or nothing when the key is missing, negative or not a number, so
// callers set their default with value_or. A fraction is cut: 12.9 gives 12. A number sent as a
// string gives nothing.
std::optional<std::uint64_t> count_arg(const json& a, const char* key) {
  if (!a.contains(key)) return std::nullopt;
  // The contains test has to come first: [] on a const json object must not be asked for a missing
  // key.
  const json& v = a[key];
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  // Unsigned values have already returned, so this takes the signed ones. A negative one falls
  // through to the empty result.
  if (v.is_number_integer() && v.get<long long>() >= 0) return v.get<std::uint64_t>();
  if (v.is_number_float() && v.get<double>() >= 0)
    return static_cast<std::uint64_t>(v.get<double>());
  return std::nullopt;
}

// A file the document readers take whole (pictures, PDFs), or a text that
// turned out not to be one.
ToolOutcome read_whole(ToolContext& ctx, const std::string& path, const json& a) {
  std::string bytes = read_existing(ctx, path);
  // All three conditions must hold. A document outside protection, or one whose bytes as_text
  // accepts, goes on to the readers below.
  if (is_office_document(path) && ctx.env.files.under_protection(path) && !as_text(bytes)) {
    // The user's machine could not read the document itself (an older Zavo
    // there, or a PDF where its build reads none): under data protection its
    // bytes are not read here instead.
    throw ToolError("o documento " + ctx.scope.relative(path) +
                    " está numa pasta sob proteção de dados e o Zavo deste computador não "
                    "consegue lê-lo; sob a proteção ele não é lido em outro lugar");
  }
  // The bytes are passed here, while file_read asks by path alone, so a file that was first tried
  // as text gets a second chance at a reader.
  if (const DocumentReader* reader = reader_for(path, bytes)) {
    // bytes is given away here; the error below may still use its size only because it is reached
    // when no reader took them.
    return reader->read(ctx, path, std::move(bytes), a);
  }
  throw ToolError(not_text(ctx.scope.relative(path), bytes.size()));
}

// Gives numbered lines from `first` on. The page can end before the wanted count, since
// ctx.page_bytes bounds it too, so the answer is built from what the page reports and not from
// what was asked.
ToolOutcome read_line_range(ToolContext& ctx, const std::string& path, std::uint64_t first,
                            const json& a) {
  // Without linhas the full 2000 are asked for; 0 becomes 1 and 5000 becomes 2000.
  const std::uint64_t wanted =
      std::clamp<std::uint64_t>(count_arg(a, "linhas").value_or(kMaxLines), 1, kMaxLines);
  // Lines count from 1, so a linha_inicial of 0 reads from the first line.
  auto page = read_lines(ctx, path, std::max<std::uint64_t>(first, 1), wanted, ctx.page_bytes);
  if (!page) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  const std::string rel = ctx.scope.relative(path);
  ToolOutcome out;
  if (page->count == 0) {
    out.result = "O arquivo " + rel + " tem menos de " + std::to_string(page->first) + " linhas.";
  } else {
    // Both ends are inclusive: first 101 with 50 lines ends at 150, and the next page is told to
    // start at 151.
    const std::uint64_t last = page->first + page->count - 1;
    out.result = "[" + rel + ", linhas " + std::to_string(page->first) + " a " +
                 std::to_string(last) + "; cada linha começa pelo seu número]\n" + page->text;
    if (page->more) {
      out.result += "[... o arquivo continua; leia de novo com linha_inicial " +
                    std::to_string(last + 1) + "]";
    } else {
      out.result += "[fim do arquivo]";
    }
  }
  out.verb_human = verb("file_read", rel);
  out.event_detail = {{"path", path},
                      {"bytes", page->size},
                      {"linha_inicial", page->first},
                      {"linhas", page->count},
                      {"codificacao", text::name_of(page->encoding)}};
  return out;
}

// Picks the way to read by elimination: office document, then a reader chosen by path, then a
// range of lines, then a slice by byte offset. The order matters, because the later ways take the
// file for text.
ToolOutcome file_read(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  // Office documents, RTF and PDF are read where the file is, a part at a
  // time; pictures whole by their readers; text a page at a time.
  if (is_office_document(path)) {
    // An empty answer means the document could not be read in place. read_whole then decides
    // whether its bytes may be read here.
    if (auto read = read_office(ctx, path, a)) return std::move(*read);
    return read_whole(ctx, path, a);
  }
  if (reader_for(path, std::string()) != nullptr) return read_whole(ctx, path, a);
  // linha_inicial wins over offset when both are given. linhas alone changes nothing, since it is
  // read only on this path.
  if (auto first = count_arg(a, "linha_inicial")) return read_line_range(ctx, path, *first, a);
  const std::uint64_t offset = count_arg(a, "offset").value_or(0);
  // The smaller of the two limits holds, so one slice stays within the page this run allows.
  auto slice = text_slice(ctx, path, offset, std::min(kMaxReadChars, ctx.page_bytes));
  if (!slice) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  // The slice is dropped and the file read again in full, because a reader needs all the bytes;
  // without a reader, read_whole raises the error.
  if (!slice->is_text) return read_whole(ctx, path, a);
  std::string part = std::move(slice->text);
  // The range is told only when the answer is not the whole file. With 100000 bytes and a slice
  // ending at 40000, the heading reads 0 to 40000 of 100000.
  if (offset > 0 || slice->end < slice->size) {
    part = "[bytes " + std::to_string(slice->begin) + " a " + std::to_string(slice->end) + " de " +
           std::to_string(slice->size) + "]\n" + part;
  }
  // The next offset is exactly where this slice ended, so pages follow on with no gap or overlap.
  if (slice->end < slice->size) {
    part += "\n[... arquivo continua; leia de novo com offset " + std::to_string(slice->end) + "]";
  }
  ToolOutcome out;
  out.result = std::move(part);
  out.verb_human = verb("file_read", ctx.scope.relative(path));
  // Records where the slice really began, taken from the slice and not from the argument.
  out.event_detail = {{"path", path},
                      {"bytes", slice->size},
                      {"offset", slice->begin},
                      {"codificacao", text::name_of(slice->encoding)},
                      {"quebra_de_linha", slice->crlf ? "crlf" : "lf"}};
  return out;
}

// What a search passed over, by why, for its answer.
struct Skipped {
  // Being a map, it tells the reasons in alphabetical order; the names under each keep the order
  // in which they were added.
  std::map<std::string, std::vector<std::string>> by_reason;
  void add(const std::string& reason, const std::string& rel) { by_reason[reason].push_back(rel); }
  // One line for each reason, with the full count but at most five names: seven files give the
  // number 7, five names and an ellipsis.
  [[nodiscard]] std::string told() const {
    std::string out;
    for (const auto& [reason, names] : by_reason) {
      out += "Não pesquisados: " + std::to_string(names.size()) + " " + reason + " (";
      for (std::size_t i = 0; i < names.size() && i < 5; ++i) out += (i ? ", " : "") + names[i];
      if (names.size() > 5) out += ", …";
      out += ").\n";
    }
    return out;
  }
};

// Works in three passes: gather the files, search the plain texts line by line, then search the
// documents in their extracted text. Both searches add to the same hits, hit_count and shown, so
// documents get only the display room the text files left.
ToolOutcome text_search(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string query = text_arg(a, "query");
  // An empty needle would be found in each line.
  if (query.empty()) throw ToolError("texto de busca vazio");
  // Query and lines go through the same lower(), which is what makes the search ignore case.
  const std::string needle = lower(query);
  const std::string start = ctx.confine(a, "path");
  // Absent means no context, and anything above 5 becomes 5, which also bounds the lines held in
  // `before`.
  const auto around =
      static_cast<std::size_t>(std::min<std::uint64_t>(count_arg(a, "contexto").value_or(0), 5));
  const bool only_count = a.value("contar", false);

  // The files to search: the folder's, below it, or the one file named.
  std::vector<std::pair<std::string, std::uintmax_t>> files;  // path, size
  std::vector<std::string> documents;                         // searched in their text
  Skipped skipped;
  // Taken from the front and filled at the back, so folders nearer the start come first and have
  // first claim on the file limit.
  std::deque<std::string> dirs{start};
  // Tells a folder from a file: it stays false when the start itself could not be listed.
  bool listed_start = false;
  while (!dirs.empty() && files.size() < kMaxSearchFiles) {
    // Kept outside the try, so what it throws ends the search and is not noted as an unreadable
    // folder.
    ctx.env.control.checkpoint();
    const std::string dir = dirs.front();
    dirs.pop_front();
    std::vector<FileInfo> entries;
    try {
      entries = ctx.env.files.list(dir);
    } catch (const std::exception&) {
      // Only a failure on the start ends the walk; below it, an unreadable folder is noted and the
      // others go on.
      if (dir == start) break;  // perhaps a file
      skipped.add("pastas que não puderam ser lidas", ctx.scope.relative(dir));
      continue;
    }
    if (dir == start) listed_start = true;
    std::sort(entries.begin(), entries.end(),
              [](const FileInfo& x, const FileInfo& y) { return x.name < y.name; });
    for (const auto& e : entries) {
      // An entry the scope does not resolve is left out and is not named among the skipped.
      if (!ctx.scope.resolve(e.path)) continue;
      if (e.is_dir) {
        dirs.push_back(e.path);
      } else if (is_office_document(e.path)) {
        // Judged by the size in the listing, before the document is opened. The message repeats
        // the 64 MiB in words, so it must change with the constant.
        if (e.size > kMaxSearchDocumentBytes) {
          skipped.add("documentos maiores que 64 MiB (leia com doc_read)",
                      ctx.scope.relative(e.path));
        } else {
          documents.push_back(e.path);
        }
      } else if (reader_for(e.path, std::string()) != nullptr) {
        skipped.add("documentos (PDF, imagens; leia com file_read)", ctx.scope.relative(e.path));
      } else if (files.size() < kMaxSearchFiles) {
        files.emplace_back(e.path, e.size);
      } else {
        // Reached when the limit fills up in the middle of a folder: the rest of its text files
        // are named here.
        skipped.add("arquivos além do limite de " + std::to_string(kMaxSearchFiles),
                    ctx.scope.relative(e.path));
      }
    }
  }
  if (!listed_start) {
    if (is_office_document(start)) {
      // A document named directly is not held to the size limit applied during the walk.
      documents.push_back(start);
    } else {
      // Asks for one byte merely to learn whether the file exists; whether it is text is settled
      // later by each_line.
      if (!text_slice(ctx, start, 0, 1)) {
        throw ToolError("pasta ou arquivo não encontrado: " + ctx.scope.relative(start));
      }
      // The size can stay 0: this is the only file in the list, and the byte limit does not apply
      // before one has been searched.
      files.emplace_back(start, 0);
    }
  }

  std::string hits;
  std::size_t hit_count = 0;  // lines that match
  std::size_t shown = 0;      // of them, shown
  std::size_t searched = 0;
  std::string counts;
  std::uintmax_t scanned = 0;
  for (const auto& [file, size] : files) {
    const std::string rel = ctx.scope.relative(file);
    // One search reads a bounded amount; what lies beyond is named.
    if (searched > 0 && scanned + size > kMaxSearchBytes) {
      skipped.add("arquivos além do 1 GiB que uma busca lê (indique um deles em path)", rel);
      continue;
    }
    // Added before reading, so a file that then fails or is not text still uses up its share.
    scanned += size;
    std::deque<std::pair<std::uint64_t, std::string>> before;
    std::size_t after_left = 0;
    // Zero means nothing of this file has been shown yet.
    std::uint64_t last_shown = 0;
    std::size_t in_file = 0;
    auto show = [&](std::uint64_t n, const std::string& line, char mark) {
      if (last_shown != 0 && n > last_shown + 1 && around > 0) hits += "--\n";
      hits += rel + ":" + std::to_string(n) + mark + " " + head(line, 300) + "\n";
      last_shown = n;
    };
    bool text = false;
    // Only ToolError turns into a skipped file; other exceptions leave the search.
    try {
      text = each_line(ctx, file, [&](std::uint64_t n, const std::string& line) {
        const bool match = lower(line).find(needle) != std::string::npos;
        // Counted before the display limits are looked at, so the total stays right when no more
        // can be shown.
        if (match) {
          ++hit_count;
          ++in_file;
        }
        // The size is tested before adding, so the last match shown can carry hits a little past
        // page_bytes.
        if (!only_count && shown < kMaxSearchHits && hits.size() < ctx.page_bytes) {
          if (match) {
            for (const auto& [bn, bl] : before) {
              if (bn > last_shown) show(bn, bl, '-');
            }
            before.clear();
            show(n, line, ':');
            ++shown;
            // Set afresh by each match shown, so matches close together extend one stretch.
            after_left = around;
          } else if (after_left > 0) {
            show(n, line, '-');
            --after_left;
          }
        }
        // Matching lines stay out, since `before` holds only context. Each line is cut when
        // stored, so very long lines do not pile up in memory.
        if (around > 0 && !match) {
          before.emplace_back(n, head(line, 300));
          if (before.size() > around) before.pop_front();
        }
        // Goes on even after the display is full, because the counts need the rest of the file.
        return true;
      });
    } catch (const ToolError&) {
      skipped.add("arquivos que não puderam ser lidos", rel);
      continue;
    }
    if (!text) {
      skipped.add("arquivos que não são de texto", rel);
      continue;
    }
    // Reached only by files read through as text, so the number in the answer leaves out the
    // skipped ones.
    ++searched;
    if (in_file > 0) counts += rel + ": " + std::to_string(in_file) + " linhas\n";
  }

  // Documents: their text as read where they are (masked like any text
  // under protection), line by line like a text file.
  for (const auto& file : documents) {
    const std::string rel = ctx.scope.relative(file);
    ctx.env.control.checkpoint();
    std::optional<json> reading;
    try {
      // Asks for the whole text at once. A failure costs this document only, and its message goes
      // beside the name.
      reading = ctx.env.files.read_document(file, json{{"inteiro", true}});
    } catch (const std::exception& e) {
      skipped.add("documentos que não puderam ser abertos", rel + ": " + e.what());
      continue;
    }
    if (!reading || !reading->value("documento", false)) {
      skipped.add("documentos que não puderam ser lidos", rel);
      continue;
    }
    const std::string body = reading->value("texto", std::string());
    ++searched;
    std::size_t in_file = 0;
    std::uint64_t n = 0;
    // The `<=` gives the text after the last newline its turn. For "ab\ncd", size 5, the first
    // line ends at 2 and pos becomes 3; the second ends at 5 and pos becomes 6, which stops the
    // loop.
    for (std::size_t pos = 0; pos <= body.size();) {
      std::size_t nl = body.find('\n', pos);
      if (nl == std::string::npos) nl = body.size();
      const std::string line = body.substr(pos, nl - pos);
      ++n;
      if (lower(line).find(needle) != std::string::npos) {
        ++hit_count;
        ++in_file;
        // Only the matching line is shown here; contexto has no effect on documents.
        if (!only_count && shown < kMaxSearchHits && hits.size() < ctx.page_bytes) {
          hits += rel + ":" + std::to_string(n) + ": " + head(line, 300) + "\n";
          ++shown;
        }
      }
      pos = nl + 1;
    }
    if (in_file > 0) counts += rel + ": " + std::to_string(in_file) + " linhas\n";
  }

  std::string result;
  if (hit_count == 0) {
    result = "Nenhuma ocorrência de \"" + query + "\" em " + std::to_string(searched) +
             (searched == 1 ? " arquivo de texto.\n" : " arquivos de texto.\n");
  } else {
    result = only_count ? counts : hits;
    // The total is added for a count, or when matches were left out: 350 found and 200 shown gives
    // both numbers.
    if (only_count || shown < hit_count) {
      result += std::to_string(hit_count) + (hit_count == 1 ? " linha contém" : " linhas contêm") +
                " \"" + query + "\" (" + std::to_string(searched) +
                " arquivos de texto pesquisados).\n";
    }
    if (!only_count && shown < hit_count) {
      result += "Mostradas " + std::to_string(shown) +
                "; refine a busca, indique um arquivo em path ou use contar.\n";
    }
  }
  // Added even when nothing was found, so that an empty result is not taken for proof about files
  // that were not searched.
  result += skipped.told();
  ToolOutcome out;
  out.result = result;
  out.verb_human = verb("text_search", "\"" + query + "\"");
  // ocorrencias counts lines: one that holds the query twice adds one.
  out.event_detail = {{"query", query}, {"ocorrencias", hit_count}, {"arquivos", searched}};
  return out;
}

}  // namespace

// The argument names in these schemas must match the keys the functions above read, and the limits
// told here (2000 lines, 5 neighbours) repeat those in the code. The registries of tasks, steps,
// audits and analysis all include this list.
std::vector<Tool> reading_tools() {
  return {
      {.spec = {"dir_list", "Lista os itens de uma pasta da pasta de trabalho.",
                schema({{"path", str("Pasta, relativa à pasta de trabalho; '.' para a raiz")}},
                       {})},
       .label = "listando pasta",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = dir_list},
      {.spec = {"file_read",
                "Lê um arquivo da pasta de trabalho: texto, documento do Word ou OpenDocument, "
                "planilha (Excel, ODS; cada aba como tabela com as referências das células), "
                "apresentação, RTF, imagem (descrita pelo modelo de visão) ou PDF (páginas "
                "escaneadas lidas por OCR ou pelo modelo de visão). Arquivos grandes vêm em "
                "partes: continue com o offset, a pagina, a planilha e linha indicados, ou leia um "
                "trecho de linhas de um texto (tabelas, registros) com linha_inicial e linhas.",
                schema({{"path", str("Arquivo, relativo à pasta de trabalho")},
                        {"offset",
                         {{"type", "integer"},
                          {"description", "Byte inicial (o indicado na parte anterior)"}}},
                        {"linha_inicial",
                         {{"type", "integer"},
                          {"description",
                           "Primeira linha a ler (a partir de 1); cada linha vem com seu número"}}},
                        {"linhas",
                         {{"type", "integer"}, {"description", "Quantas linhas ler (até 2000)"}}},
                        {"pagina",
                         {{"type", "integer"},
                          {"description", "PDF ou apresentação: primeira página ou slide a ler"}}},
                        {"planilha", str("Planilha: nome da aba a ler")},
                        {"linha",
                         {{"type", "integer"}, {"description", "Planilha: primeira linha a ler"}}}},
                       {"path"})},
       .label = "lendo arquivo",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = file_read},
      {.spec = {"text_search",
                "Procura um texto (sem diferenciar maiúsculas) nos arquivos de texto de uma pasta, "
                "ou em um arquivo, de qualquer tamanho, e dentro de documentos do Word, planilhas, "
                "apresentações e PDFs; diz o número de cada linha encontrada e o que não pôde "
                "pesquisar.",
                schema({{"query", str("Texto procurado")},
                        {"path", str("Pasta ou arquivo onde procurar; '.' padrão")},
                        {"contexto",
                         {{"type", "integer"},
                          {"description", "Linhas vizinhas mostradas antes e depois (até 5)"}}},
                        {"contar",
                         {{"type", "boolean"},
                          {"description", "Só contar as linhas que contêm o texto, por arquivo"}}}},
                       {"query"})},
       .label = "buscando texto",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = text_search},
  };
}

}  // namespace zavo::engine::detail
