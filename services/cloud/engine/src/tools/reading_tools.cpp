// Reading the work folder: listing, reading a file (documents through their
// readers), searching text.
#include <algorithm>
#include <deque>

#include "readers/document_readers.hpp"
#include "tools/registry.hpp"
#include "tools/text_files.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

constexpr std::size_t kMaxSearchFiles = 2000;
constexpr std::size_t kMaxSearchHits = 200;
constexpr std::size_t kMaxSearchFileBytes = 2u << 20;

ToolOutcome dir_list(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string dir = ctx.confine(a, "path");
  std::vector<FileInfo> entries;
  try {
    entries = ctx.env.files.list(dir);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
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

ToolOutcome file_read(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  std::optional<std::string> bytes;
  try {
    bytes = ctx.env.files.read(path);
  } catch (const std::exception& e) {
    throw ToolError(e.what());
  }
  if (!bytes) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  if (const DocumentReader* reader = reader_for(path, *bytes)) {
    return reader->read(ctx, path, std::move(*bytes), a);
  }
  const auto file = as_text(*bytes);
  if (!file) throw ToolError(not_text(ctx.scope.relative(path), bytes->size()));
  const std::string& all = file->text;
  std::size_t offset = 0;
  if (a.contains("offset") && a["offset"].is_number_unsigned()) {
    offset = text::char_boundary(all, a["offset"].get<std::size_t>());
  }
  const std::size_t end =
      text::char_boundary(all, offset + std::min(kMaxReadChars, ctx.page_bytes));
  std::string part = all.substr(offset, end - offset);
  if (end < all.size()) {
    part += "\n[... arquivo continua; leia de novo com offset " + std::to_string(end) + "]";
  }
  ToolOutcome out;
  out.result = part;
  out.verb_human = verb("file_read", ctx.scope.relative(path));
  out.event_detail = {{"path", path},
                      {"bytes", bytes->size()},
                      {"codificacao", text::name_of(file->encoding)},
                      {"quebra_de_linha", file->crlf ? "crlf" : "lf"}};
  return out;
}

ToolOutcome text_search(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string query = text_arg(a, "query");
  if (query.empty()) throw ToolError("texto de busca vazio");
  const std::string needle = lower(query);
  const std::string start = ctx.confine(a, "path");
  std::deque<std::string> dirs{start};
  std::size_t files = 0;
  std::string hits;
  std::size_t hit_count = 0;
  while (!dirs.empty() && files < kMaxSearchFiles && hit_count < kMaxSearchHits) {
    ctx.env.control.checkpoint();
    std::string dir = dirs.front();
    dirs.pop_front();
    std::vector<FileInfo> entries;
    try {
      entries = ctx.env.files.list(dir);
    } catch (const std::exception&) {
      continue;
    }
    for (const auto& e : entries) {
      if (!ctx.scope.resolve(e.path)) continue;
      if (e.is_dir) {
        dirs.push_back(e.path);
        continue;
      }
      if (e.size > kMaxSearchFileBytes || ++files > kMaxSearchFiles) continue;
      std::optional<TextFile> body;
      try {
        auto bytes = ctx.env.files.read(e.path);
        if (bytes) body = as_text(*bytes);
      } catch (const std::exception&) {
        continue;
      }
      if (!body) continue;
      const std::string& lines = body->text;
      std::size_t line_no = 0;
      std::size_t pos = 0;
      while (pos <= lines.size() && hit_count < kMaxSearchHits) {
        std::size_t nl = lines.find('\n', pos);
        std::string line =
            lines.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        ++line_no;
        if (lower(line).find(needle) != std::string::npos) {
          hits += ctx.scope.relative(e.path) + ":" + std::to_string(line_no) + ": " +
                  head(line, 300) + "\n";
          ++hit_count;
        }
        if (nl == std::string::npos) break;
        pos = nl + 1;
      }
    }
  }
  ToolOutcome out;
  out.result = hits.empty() ? "Nenhuma ocorrência de \"" + query + "\"." : hits;
  out.verb_human = verb("text_search", "\"" + query + "\"");
  out.event_detail = {{"query", query}, {"ocorrencias", hit_count}};
  return out;
}

}  // namespace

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
                "Lê um arquivo da pasta de trabalho: texto, imagem (descrita pelo modelo de visão) "
                "ou PDF (páginas escaneadas lidas pelo modelo de visão).",
                schema({{"path", str("Arquivo, relativo à pasta de trabalho")},
                        {"offset", {{"type", "integer"}, {"description", "Caractere inicial"}}},
                        {"pagina",
                         {{"type", "integer"}, {"description", "PDF: primeira página a ler"}}}},
                       {"path"})},
       .label = "lendo arquivo",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = file_read},
      {.spec = {"text_search",
                "Procura um texto (sem diferenciar maiúsculas) nos arquivos de uma pasta.",
                schema({{"query", str("Texto procurado")},
                        {"path", str("Pasta onde procurar; '.' padrão")}},
                       {"query"})},
       .label = "buscando texto",
       .kind = ToolKind::reading,
       .read_only = true,
       .waits_for_user = false,
       .run = text_search},
  };
}

}  // namespace zavo::engine::detail
