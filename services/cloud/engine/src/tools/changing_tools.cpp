// Changing files: each change is held for the user, who decides it (or, in
// autonomous mode, it is applied at once and recorded).
#include "tools/near_match.hpp"
#include "tools/registry.hpp"
#include "tools/text_files.hpp"
#include "tools/tool_support.hpp"

namespace zavo::engine::detail {

namespace {

// Counts matches that don't overlap, since the search resumes past the whole match: "aa" occurs
// twice in "aaaa". An empty needle must return early, because find would match it at the same
// position forever.
std::size_t count_occurrences(const std::string& hay, const std::string& needle) {
  if (needle.empty()) return 0;
  std::size_t n = 0;
  for (auto pos = hay.find(needle); pos != std::string::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// Stages the whole new content for a path, whether or not a file is there yet. The current file is
// read first for two reasons: its form decides how the content is encoded, and its absence marks
// the path as new once the change is accepted.
ToolOutcome file_write(ToolContext& ctx, const ToolCall& call) {
  const std::string& tool = call.name;
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  const std::string content = text_arg(a, "content");
  const auto current = ctx.env.files.read(path);
  // A text file that is replaced keeps its encoding and line endings.
  const auto form = current ? as_text(*current) : std::nullopt;
  // With no current file, or one that as_text does not take as text, the content goes in byte for
  // byte and the note stays empty.
  FileBytes bytes = form ? in_form_of(content, *form) : FileBytes{content, {}};
  ChangeRequest c;
  c.tool_name = tool;
  c.file_path = path;
  c.file_content = std::move(bytes.bytes);
  c.detail = {{"params", {{"path", path}}}};
  if (!bytes.note.empty()) c.detail["aviso_codificacao"] = bytes.note;
  Decision d = ctx.stage(c);
  // Only a path that held no file before, and whose change was accepted, joins new_files; a
  // replaced file does not.
  if (d.accepted() && !current) ctx.new_files.insert(path);
  return decided(tool, ctx.scope.relative(path), d, bytes.note);
}

// Replaces one passage and stages the resulting whole file, not a patch. The lookups and checks
// that can throw here come before ctx.stage, so a passage that is missing or ambiguous leaves
// nothing waiting for a decision.
ToolOutcome file_edit(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  std::string old_text = text_arg(a, "old_text");
  std::string new_text = text_arg(a, "new_text");
  auto current = ctx.env.files.read(path);
  if (!current) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  auto file = as_text(*current);
  if (!file) throw ToolError(not_text(ctx.scope.relative(path), current->size()));
  // Both passages change together: old_text so that a passage sent with CRLF is compared in LF
  // form, new_text so that the edited text doesn't mix line endings before in_form_of gets it.
  if (file->crlf) {
    old_text = text::crlf_to_lf(old_text);
    new_text = text::crlf_to_lf(new_text);
  }
  // The count picks the path: above 1 is refused, exactly 1 is replaced as sent, and 0 goes on to
  // the whitespace-tolerant search. An empty old_text counts as 0 and so takes that last path too.
  const std::size_t n = count_occurrences(file->text, old_text);
  if (n > 1) {
    throw ToolError("o trecho aparece " + std::to_string(n) +
                    " vezes; inclua mais contexto para ser único");
  }
  std::string updated = file->text;
  std::string near_note;
  if (n == 1) {
    // find can't come back empty here, because n == 1 was counted on the same text.
    updated.replace(updated.find(old_text), old_text.size(), new_text);
  } else {
    // A passage retyped with other whitespace: applied only when one fits.
    const NearMatch near = find_near_match(file->text, old_text, new_text);
    if (!near.found) throw ToolError(near.error);
    // The offsets were found in file->text and hold for updated only because it is still an
    // unchanged copy. The matcher's own replacement goes in, not new_text as sent.
    updated.replace(near.begin, near.end - near.begin, near.replacement);
    near_note = "o trecho enviado não era idêntico ao do arquivo (" + near.differs +
                "); a troca foi feita nas linhas " + std::to_string(near.first_line) + " a " +
                std::to_string(near.last_line) + ", o único trecho que só difere nisso";
  }
  FileBytes bytes = in_form_of(updated, *file);
  ChangeRequest c;
  c.tool_name = "file_edit";
  c.file_path = path;
  c.file_content = std::move(bytes.bytes);
  c.detail = {{"params", {{"path", path}}}};
  if (!bytes.note.empty()) c.detail["aviso_codificacao"] = bytes.note;
  // The note travels with the staged change, so it is on record with the request whatever is
  // decided; the outcome below repeats it only when the edit was done.
  if (!near_note.empty()) c.detail["aviso_trecho"] = near_note;
  ToolOutcome out = decided("file_edit", ctx.scope.relative(path), ctx.stage(c), bytes.note);
  if (!near_note.empty() && out.status == "done") {
    out.result += " Atenção: " + near_note + ".";
    out.event_detail["aviso_trecho"] = near_note;
  }
  return out;
}

ToolOutcome file_delete(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  // The read serves only as an existence check; its bytes are dropped, and the request carries
  // just the path and the delete flag.
  if (!ctx.env.files.read(path))
    throw ToolError("arquivo não encontrado: " + ctx.scope.relative(path));
  ChangeRequest c;
  c.tool_name = "file_delete";
  c.file_path = path;
  c.file_delete = true;
  c.detail = {{"params", {{"path", path}}}};
  return decided("file_delete", ctx.scope.relative(path), ctx.stage(c));
}

// A move is recorded as two revertible file changes: the copy at the new
// place, then the removal of the old one (each decided by the user).
ToolOutcome file_move(ToolContext& ctx, const ToolCall& call) {
  // Serves both file_move and file_rename. The two differ only in how the destination is built,
  // and the called name is kept so that both staged steps and the outcome carry it.
  const std::string& tool = call.name;
  const json& a = call.arguments;
  const std::string from = ctx.confine(a, "path");
  std::string to;
  if (tool == "file_rename") {
    const std::string name = text_arg(a, "new_name");
    // A new name must be a single path component, which keeps the file in its folder: "b.txt"
    // passes, while "sub/b.txt", "..\\b.txt" and ".." are refused.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || name == "." ||
        name == "..") {
      throw ToolError("novo nome inválido: " + name);
    }
    // The joined path goes through the scope again, because it was built here and did not come
    // from ctx.confine as the other paths do.
    auto p = ctx.scope.resolve(parent_of(from) + "/" + name);
    if (!p) throw ToolError("caminho fora da pasta de trabalho: " + name);
    to = *p;
  } else {
    to = ctx.confine(a, "to");
  }
  auto bytes = ctx.env.files.read(from);
  if (!bytes) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(from));
  // A move doesn't replace an existing file. This also refuses a destination equal to the source,
  // where the second step would otherwise remove the file just written.
  if (ctx.env.files.read(to)) throw ToolError("o destino já existe: " + ctx.scope.relative(to));
  const std::string target = ctx.scope.relative(from) + " → " + ctx.scope.relative(to);
  // Both steps carry the same source and destination; "etapa" tells the copy from the removal.
  json params = {{"path", from}, {"to", to}};
  ChangeRequest copy;
  copy.tool_name = tool;
  copy.file_path = to;
  copy.file_content = *bytes;
  copy.detail = {{"params", params}, {"etapa", "copiar"}};
  Decision d = ctx.stage(copy);
  // The copy must be accepted before the removal is even staged; otherwise a refused copy followed
  // by an accepted removal would lose the file.
  if (!d.accepted()) return decided(tool, target, d);
  ctx.new_files.insert(to);
  ChangeRequest remove;
  remove.tool_name = tool;
  remove.file_path = from;
  remove.file_delete = true;
  remove.detail = {{"params", params}, {"etapa", "remover origem"}};
  // The reported outcome is that of the removal. Refusing it does not undo the copy accepted
  // before.
  return decided(tool, target, ctx.stage(remove));
}

}  // namespace

// The tool names here are tied to the handlers: file_move compares the called name with
// "file_rename" to choose its arguments, and file_edit and file_delete repeat their names as
// literals. The schema keys must likewise match the argument names the handlers read.
std::vector<Tool> changing_tools() {
  return {
      {.spec = {"file_write", "Cria ou substitui um arquivo inteiro (o usuário aprova antes).",
                schema({{"path", str("Arquivo")}, {"content", str("Conteúdo completo")}},
                       {"path", "content"})},
       .label = "escrevendo arquivo",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = file_write},
      {.spec = {"file_edit", "Troca um trecho exato, que ocorre uma única vez, de um arquivo.",
                schema({{"path", str("Arquivo")},
                        {"old_text", str("Trecho atual, exato")},
                        {"new_text", str("Trecho novo")}},
                       {"path", "old_text", "new_text"})},
       .label = "editando arquivo",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = file_edit},
      {.spec = {"file_delete", "Apaga um arquivo.", schema({{"path", str("Arquivo")}}, {"path"})},
       .label = "apagando arquivo",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = file_delete},
      {.spec = {"file_move", "Move um arquivo para outro caminho.",
                schema({{"path", str("Arquivo de origem")}, {"to", str("Caminho de destino")}},
                       {"path", "to"})},
       .label = "movendo arquivo",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = file_move},
      {.spec = {"file_rename", "Renomeia um arquivo na mesma pasta.",
                schema({{"path", str("Arquivo")}, {"new_name", str("Novo nome, sem pasta")}},
                       {"path", "new_name"})},
       .label = "renomeando arquivo",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = file_move},
  };
}

}  // namespace zavo::engine::detail
