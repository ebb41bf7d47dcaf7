// Writing documents: new Word files and workbooks rendered from structured
// content, templates filled, workbooks edited, a PDF's text exported, and
// the check of what was produced. Each document is rendered here first, so
// that content which cannot become a document reaches the model as a clear
// error and nothing is staged; the change then carries the render request,
// so that the user's machine renders it again with the real values where
// data protection replaced them.
#include <algorithm>
#include <optional>

#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "zavo/documents/render_request.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::engine::detail {

namespace {

namespace docs = zavo::documents;

// The schema says no more than that the value is an object. Its inner shape is told to the model
// in the description, and content_arg and the writer check what actually arrives.
json object_prop(const char* description) {
  return {{"type", "object"}, {"description", description}};
}

// Pictures of a document are named by their path in the work folder.
docs::ImageLoader images_of(ToolContext& ctx) {
  // The loader holds ctx by reference, so it may be used only while the tool call is running.
  // render_checked hands it straight to the render and does not keep it.
  return [&ctx](const std::string& raw) -> std::optional<std::string> {
    auto path = ctx.scope.resolve(raw);
    // A path the scope does not resolve and a read that throws both come out as nullopt, the same
    // answer as for no picture. The loader itself therefore raises no error for these cases.
    if (!path) return std::nullopt;
    try {
      return ctx.env.files.read(*path);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
}

// Renders before anything is staged. A WriterError becomes a ToolError whose text tells the model
// that nothing was proposed and that it may correct the content and call again; other exceptions
// pass through unchanged. The base is the file being filled or edited, and nullopt when the
// document is new.
docs::Rendered render_checked(const std::string& tool, const docs::RenderRequest& request,
                              std::optional<std::string_view> base, ToolContext& ctx) {
  try {
    return docs::render(request, base, images_of(ctx));
  } catch (const docs::WriterError& e) {
    throw ToolError(std::string("conteúdo inválido para ") + tool + ": " + e.what() +
                    ". Nada foi proposto; corrija e chame de novo.");
  }
}

// Joins with a comma and a space: "nome" and "data" give "nome, data", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Stages the rendered document as one change of `path`.
ToolOutcome stage_document(ToolContext& ctx, const std::string& tool, const std::string& path,
                           const docs::RenderRequest& request, docs::Rendered rendered,
                           json params) {
  ChangeRequest c;
  c.tool_name = tool;
  c.file_path = path;
  // Only the bytes are moved out here; changes, unfilled and unused are still read below.
  c.file_content = std::move(rendered.bytes);
  // The detail carries both the parameters shown for review and the render request from which the
  // document can be made again.
  c.detail = {{"params", std::move(params)}, {"documento", request.to_json()}};
  // Empty lists are left out, so the presence of these two keys already means there is something
  // to show.
  if (!rendered.changes.empty()) c.detail["alteracoes"] = rendered.changes;
  if (!rendered.unfilled.empty()) c.detail["campos_sem_valor"] = rendered.unfilled;
  // This has to be read before staging: an accepted change may already have written the file, and
  // a new file would then look like one that existed.
  const bool existed = ctx.env.files.read(path).has_value();
  Decision d = ctx.stage(c);
  if (d.accepted() && !existed) ctx.new_files.insert(path);
  ToolOutcome out = decided(tool, ctx.scope.relative(path), d);
  // The notes about fields describe a document that was written, so a refused change returns the
  // plain decision text without them.
  if (d.accepted()) {
    if (!rendered.unfilled.empty())
      out.result += " Campos sem valor, deixados como estavam: " + joined(rendered.unfilled) + ".";
    if (!rendered.unused.empty())
      out.result += " Valores que nenhum campo pediu: " + joined(rendered.unused) + ".";
  }
  return out;
}

// Fetches a required object argument and returns a copy of it. A missing key, null, a list or a
// JSON text inside a string is refused with a message that names the key, so callers can go on
// without checking the type again.
json content_arg(const json& a, const char* key) {
  auto it = a.find(key);
  if (it == a.end() || !it->is_object()) {
    throw ToolError(std::string("'") + key + "' deve ser um objeto JSON");
  }
  return *it;
}

// The pictures of the request named by their absolute paths: the user's
// machine renders it again and knows no work folder to start from.
json with_absolute_images(ToolContext& ctx, json content) {
  // Works on its own copy of the content, so the caller keeps the paths as the model wrote them.
  // Content without a list of images comes back untouched.
  auto images = content.find("images");
  if (images == content.end() || !images->is_array()) return content;
  for (auto& image : *images) {
    // The checks run in this order because the non-const operator[] would add a null "path" to an
    // entry that lacks one. Malformed entries are left as they are for the renderer to judge.
    if (!image.is_object() || !image.contains("path") || !image["path"].is_string()) continue;
    // A path that does not resolve keeps its original text.
    if (auto path = ctx.scope.resolve(image["path"].get<std::string>())) image["path"] = *path;
  }
  return content;
}

ToolOutcome docx_generate(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  require_extension(ctx, path, "docx");
  const json content = content_arg(a, "content");
  // Two versions of the content are used on purpose: the request gets absolute picture paths,
  // while the parameters staged below keep the content as the model sent it.
  docs::RenderRequest request{docs::Format::docx, "gerar", with_absolute_images(ctx, content), {}};
  auto rendered = render_checked(call.name, request, std::nullopt, ctx);
  return stage_document(ctx, call.name, path, request, std::move(rendered),
                        {{"path", path}, {"content", content}});
}

// The review shows a workbook's first sheet as rows: the one-sheet
// shorthand as it came, a sheet of objects or lists with its header first.
void add_sheet_preview(json& params, const json& content) {
  // The shorthand wins over "sheets" when both are given. For example, {sheet_name: "Itens", data:
  // [[1, 2]]} copies both values into the parameters and ends here.
  if (content.contains("data")) {
    params["data"] = content["data"];
    if (content.contains("sheet_name")) params["sheet_name"] = content["sheet_name"];
    return;
  }
  const auto sheets = content.find("sheets");
  // Without a first sheet that is an object, the parameters get no "data" at all.
  if (sheets == content.end() || !sheets->is_array() || sheets->empty()) return;
  const json& first = sheets->front();
  if (!first.is_object()) return;
  json rows = json::array();
  json header = json::array();
  if (auto cols = first.find("columns"); cols != first.end() && cols->is_array()) {
    // A column that is not an object, or has no header, still adds an empty cell, so that the
    // later headers stay above their own columns: [{header: "Item"}, {width: 9}] gives ["Item",
    // ""].
    for (const auto& col : *cols) header.push_back(col.is_object() ? col.value("header", "") : "");
  }
  // A sheet without columns gets no blank first row.
  if (!header.empty()) rows.push_back(header);
  if (auto r = first.find("rows"); r != first.end() && r->is_array()) {
    // Rows are passed on in the shape they came in. With one column "Total" and the rows [1] and
    // [2], the preview is [["Total"], [1], [2]].
    for (const auto& row : *r) rows.push_back(row);
  }
  params["data"] = std::move(rows);
  if (first.contains("name")) params["sheet_name"] = first["name"];
}

// Runs in one of two ways, chosen by the presence of "edits": it changes the workbook at path, or
// it builds a new one from "content". The schema requires path alone, so the need for one of the
// two is enforced by content_arg during the call.
ToolOutcome xlsx_generate(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string path = ctx.confine(a, "path");
  require_extension(ctx, path, "xlsx");
  // The key alone decides, even when "content" is given too. A null "edits" is therefore refused
  // by content_arg instead of falling through to the new workbook, which would replace the file.
  if (a.contains("edits")) {
    // A change of a workbook that exists: its other sheets, styles and
    // formulas stay as they are.
    const std::string current = read_existing(ctx, path);
    // The last field names the file the render starts from, here the workbook itself; a generated
    // document leaves it empty.
    docs::RenderRequest request{docs::Format::xlsx, "editar", content_arg(a, "edits"), path};
    auto rendered = render_checked(call.name, request, current, ctx);
    return stage_document(ctx, call.name, path, request, std::move(rendered),
                          {{"path", path}, {"edits", request.content}});
  }
  docs::RenderRequest request{docs::Format::xlsx, "gerar", content_arg(a, "content"), {}};
  auto rendered = render_checked(call.name, request, std::nullopt, ctx);
  // The one-sheet shorthand is what the review reads as it is; the content
  // itself travels in the render request, so a large sheet is kept twice,
  // not three times.
  json params = {{"path", path}};
  // Content in the "sheets" form goes into the parameters whole, because the preview covers just
  // its first sheet.
  if (!request.content.contains("data")) params["content"] = request.content;
  add_sheet_preview(params, request.content);
  return stage_document(ctx, call.name, path, request, std::move(rendered), std::move(params));
}

ToolOutcome docx_list_placeholders(ToolContext& ctx, const ToolCall& call) {
  const std::string path = ctx.confine(call.arguments, "path");
  require_extension(ctx, path, "docx");
  std::vector<docs::TemplateField> fields;
  // The existing file is read inside the try as well, but only a WriterError is translated; a
  // ToolError raised there passes as it is.
  try {
    fields = docs::docx_list_placeholders(read_existing(ctx, path));
  } catch (const docs::WriterError& e) {
    throw ToolError(e.what());
  }
  json list = json::array();
  for (const auto& f : fields) {
    json field = {{"nome", f.name}, {"sintaxe", f.syntax}, {"ocorrencias", f.occurrences}};
    // The key appears only for fields that belong to a list, so its absence marks a plain field.
    if (!f.list.empty()) field["lista"] = f.list;
    list.push_back(std::move(field));
  }
  ToolOutcome out;
  // An empty answer is put into words, since an empty JSON list would leave the model to guess
  // whether the reading worked.
  out.result = fields.empty() ? "O modelo não tem campos ({{ }}, << >> ou controles de conteúdo)."
                              : json{{"campos", list}}.dump(1);
  out.verb_human = verb(call.name, ctx.scope.relative(path));
  // The event carries the number of fields; their names go to the model in the result.
  out.event_detail = {{"path", path}, {"campos", fields.size()}};
  return out;
}

ToolOutcome docx_fill_template(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string model = ctx.confine(a, "template");
  require_extension(ctx, model, "docx");
  // Without a path the filled document is proposed over the template itself.
  const std::string path = a.contains("path") ? ctx.confine(a, "path") : model;
  require_extension(ctx, path, "docx");
  const std::string base = read_existing(ctx, model);
  // The request names the template and not the output path, because the template is what a second
  // render has to start from.
  docs::RenderRequest request{docs::Format::docx, "preencher", content_arg(a, "values"), model};
  auto rendered = render_checked(call.name, request, base, ctx);
  // What the user reviews: the template's text against the filled one.
  try {
    // Replaces the change list that the render returned.
    rendered.changes = docs::document_diff(docs::Format::docx, base, rendered.bytes);
  } catch (const docs::WriterError&) {
    // A comparison that fails does not stop the filling. The empty list makes stage_document leave
    // "alteracoes" out of the detail, and the change is still proposed.
    rendered.changes = json::array();
  }
  return stage_document(ctx, call.name, path, request, std::move(rendered),
                        {{"path", path}, {"template", model}, {"values", request.content}});
}

ToolOutcome pdf_export_txt(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const std::string pdf = ctx.confine(a, "path");
  const std::string output = ctx.confine(a, "output");
  require_extension(ctx, pdf, "pdf");
  require_extension(ctx, output, "txt");
  // Read where the PDF is: under data protection the text comes masked and
  // the user's machine puts the names back when it writes the file.
  auto read = ctx.env.files.read_document(pdf, json{{"inteiro", true}});
  if (!read) throw ToolError("arquivo não encontrado: " + ctx.scope.relative(pdf));
  // A missing "documento" flag counts as false, so an answer that does not declare itself a
  // document is refused.
  if (!read->value("documento", false)) {
    throw ToolError("o arquivo " + ctx.scope.relative(pdf) + " não pôde ser lido como PDF");
  }
  std::string text = read->value("texto", std::string());
  // The reading opens with a blank line before the first page's heading;
  // the file starts at the heading.
  text.erase(0, std::min(text.size(), text.find_first_not_of('\n')));
  // The erase above also covers text made of line breaks alone: find_first_not_of then gives npos,
  // min turns it into the full size, and everything goes. "\n\n" thus ends up empty and is refused
  // here, while "\nA" becomes "A".
  if (text.empty()) {
    throw ToolError("o PDF " + ctx.scope.relative(pdf) +
                    " não tem texto selecionável (páginas escaneadas); nada foi proposto");
  }
  // back() needs a character to look at, which the empty check above guarantees.
  if (text.back() != '\n') text += '\n';
  ChangeRequest c;
  c.tool_name = call.name;
  c.file_path = output;
  c.file_content = std::move(text);
  c.detail = {{"params", {{"path", output}, {"origem", pdf}}}};
  // Read before staging, for the same reason as in stage_document: afterwards the output may exist
  // because of this very change.
  const bool existed = ctx.env.files.read(output).has_value();
  Decision d = ctx.stage(c);
  if (d.accepted() && !existed) ctx.new_files.insert(output);
  return decided(call.name, ctx.scope.relative(output), d);
}

ToolOutcome artifact_validate(ToolContext& ctx, const ToolCall& call) {
  const std::string path = ctx.confine(call.arguments, "path");
  const std::string ext = extension_of(path);
  // Other extensions are refused before the file is read.
  if (ext != "docx" && ext != "xlsx") {
    throw ToolError("artifact_validate confere arquivos .docx e .xlsx; " +
                    ctx.scope.relative(path) + " não é um deles");
  }
  const auto format = ext == "docx" ? docs::Format::docx : docs::Format::xlsx;
  const auto checked = docs::validate(format, read_existing(ctx, path));
  const std::string rel = ctx.scope.relative(path);
  std::string text =
      checked.ok ? "O arquivo " + rel + " abre sem problemas." : "Problemas em " + rel + ":";
  // Problems, fields without a value and warnings are added independently of the verdict, so a
  // file that opens without problems can still come with lines the model should act on.
  for (const auto& p : checked.problems) text += "\n- " + p;
  if (!checked.unfilled.empty()) text += "\nCampos sem valor: " + joined(checked.unfilled) + ".";
  for (const auto& w : checked.warnings) text += "\nAtenção: " + w;
  ToolOutcome out;
  out.result = std::move(text);
  out.verb_human = verb(call.name, rel);
  // The event keeps the verdict and the problems; warnings and unfilled fields go to the model's
  // text alone.
  out.event_detail = {{"path", path}, {"ok", checked.ok}, {"problemas", checked.problems}};
  return out;
}

}  // namespace

std::vector<Tool> writing_tools() {
  // These help texts are where the model learns the shape of the objects, since object_prop
  // declares no inner properties. They have to change together with what the writer accepts.
  const char* content_help =
      "Conteúdo: {title, sections:[{heading, level, body (Markdown: **negrito**, *itálico*, "
      "listas '- ' e '1. ')}], tables:[{heading, rows:[[…]] ou [{…}]}], images:[{path, "
      "caption, width_cm}]}";
  const char* sheet_help =
      "Planilha nova: {sheets:[{name, columns:[{header, type: text|number|date, width}], "
      "rows:[[…]] ou [{…}]}]} ou {sheet_name, data:[[…]]}; células: número, texto, booleano, "
      "null, {formula:'=SUM(B2:B9)'}, {date:'2024-03-31'}";
  const char* edits_help =
      "Para alterar uma planilha existente em path: {cells:[{sheet, cell, value}], "
      "add_columns:[{sheet, header, values, formula:'=B{row}*C{row}', type, width}], "
      "add_sheets:[{name, rows}], column_widths:[{sheet, column, width}]}";
  // The tools that propose a change set kind, read_only and waits_for_user themselves.
  // docx_list_placeholders and artifact_validate stage nothing and rely on the defaults of Tool
  // for these fields.
  return {
      {.spec = {"docx_generate",
                "Cria um documento do Word (.docx) a partir de conteúdo estruturado (o usuário "
                "aprova antes de gravar).",
                schema({{"path", str("Arquivo .docx")}, {"content", object_prop(content_help)}},
                       {"path", "content"})},
       .label = "gerando documento",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = docx_generate},
      {.spec = {"docx_list_placeholders",
                "Lista os campos de um modelo .docx ({{campo}}, <<campo>>, controles de "
                "conteúdo; {{lista.campo}} numa linha de tabela que se repete).",
                schema({{"path", str("Modelo .docx")}}, {"path"})},
       .label = "lendo modelo de documento",
       .run = docx_list_placeholders},
      {.spec = {"docx_fill_template",
                "Preenche os campos de um modelo .docx mantendo estilos, cabeçalhos, rodapés e "
                "tabelas; grava em path (pode ser o próprio modelo).",
                schema({{"template", str("Modelo .docx")},
                        {"path", str("Arquivo .docx a gravar")},
                        {"values", object_prop("Valores: {campo: texto|número, lista: [{campo: "
                                               "…}, …]} para linhas repetidas")}},
                       {"template", "path", "values"})},
       .label = "preenchendo documento",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = docx_fill_template},
      {.spec = {"xlsx_generate",
                "Cria uma planilha .xlsx, ou altera uma existente com edits (mantém as outras "
                "abas, estilos e fórmulas).",
                schema({{"path", str("Arquivo .xlsx")},
                        {"content", object_prop(sheet_help)},
                        {"edits", object_prop(edits_help)}},
                       {"path"})},
       .label = "gerando planilha",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = xlsx_generate},
      {.spec = {"pdf_export_txt", "Grava o texto de um PDF num arquivo .txt.",
                schema({{"path", str("PDF")}, {"output", str("Arquivo .txt a gravar")}},
                       {"path", "output"})},
       .label = "exportando PDF",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = pdf_export_txt},
      {.spec = {"artifact_validate",
                "Confere um .docx ou .xlsx produzido: abre, campos todos preenchidos, fórmulas "
                "apontando para células que existem. Use antes de concluir.",
                schema({{"path", str("Arquivo .docx ou .xlsx")}}, {"path"})},
       .label = "validando o arquivo gerado",
       .run = artifact_validate},
  };
}

}  // namespace zavo::engine::detail
