// The spreadsheet tools: two sheets compared, a sheet's inconsistencies,
// a sheet normalised into a new workbook, and a dashboard of a sheet as a
// self-contained HTML file. Sheets are read through the document reading,
// where the file is (the user's machine in channel mode, masked under data
// protection), so the model gets tables computed here, not guesses from two
// sheets read side by side in its window.
#include <map>

#include "tools/dashboard_html.hpp"
#include "tools/registry.hpp"
#include "tools/sheet_check.hpp"
#include "tools/sheet_compare.hpp"
#include "tools/sheet_normalize.hpp"
#include "tools/sheet_values.hpp"
#include "tools/tool_support.hpp"
#include "zavo/documents/reader.hpp"
#include "zavo/documents/render_request.hpp"
#include "zavo/documents/writer.hpp"

namespace zavo::engine::detail {

namespace {

namespace docs = zavo::documents;

// The most text of a sheet read for one tool call: about 2 MB, tens of
// thousands of rows.
constexpr std::size_t kMaxSheetChars = 2u << 20;
// The limit handed to comparison_text and check_text; the counts in event_detail are taken from
// the full results instead.
constexpr std::size_t kMaxListed = 150;

// Only the last extension goes: "vendas.2024.xlsx" gives "vendas.2024". A name whose only dot
// comes first, like ".csv", stays whole.
std::string stem_of(const std::string& path) {
  const std::string name = file_name(path);
  const auto dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// What a tool needs of its source: path is the confined one used for file access, rel the form
// shown in messages. complete is false when the reading stopped before the end, which cut_note
// then tells.
struct LoadedTable {
  Table table;
  std::string path;
  std::string rel;
  bool complete = true;
};

// The common start of the four tools. path_key and sheet_key name the arguments to read, since
// sheets_compare loads two files with different keys. Either kind of file ends up as the same
// Markdown text, which sheets_from_reading and table_of turn into a table. Failures to read or
// find the sheet become a ToolError worded for the user, so callers can count on a table with a
// header, though perhaps with no data rows.
LoadedTable load_table(ToolContext& ctx, const json& args, const char* path_key,
                       const char* sheet_key) {
  LoadedTable out;
  out.path = ctx.confine(args, path_key);
  out.rel = ctx.scope.relative(out.path);
  const std::string ext = extension_of(out.path);
  std::string text;
  if (ext == "csv" || ext == "tsv" || ext == "txt") {
    // Delimited text is read as text (masked like any text file under
    // protection) and split here.
    auto bytes = ctx.env.files.read(out.path);
    if (!bytes) throw ToolError("arquivo não encontrado: " + out.rel);
    try {
      // Text beyond kMaxSheetChars is not an error: the table is built from what was read and
      // complete records the cut.
      const auto all = docs::read_all(docs::Kind::delimited, *bytes, kMaxSheetChars);
      text = all.text;
      out.complete = all.complete;
    } catch (const docs::DocumentError& e) {
      throw ToolError("o arquivo " + out.rel + " não pôde ser lido: " + e.what());
    }
  } else if (ext == "xlsx" || ext == "xlsm" || ext == "ods") {
    std::optional<json> r;
    try {
      // Workbooks are read through read_document, not as bytes. An empty result means the file was
      // not found, while an exception means it could not be read; the two get different messages.
      r = ctx.env.files.read_document(out.path, json{{"inteiro", true}});
    } catch (const std::exception& e) {
      throw ToolError("o arquivo " + out.rel + " não pôde ser lido: " + e.what());
    }
    if (!r) throw ToolError("arquivo não encontrado: " + out.rel);
    // A missing "documento" counts as false and refuses the file, whereas a missing "completo"
    // further down counts as a whole reading.
    if (!r->value("documento", false)) throw ToolError(out.rel + " não é uma planilha");
    text = r->value("texto", std::string());
    out.complete = r->value("completo", true);
  } else {
    throw ToolError("use uma planilha .xlsx, .ods ou .csv (veio " + out.rel + ")");
  }
  // Delimited text without a sheet heading takes the file's stem as its sheet name: "vendas.csv"
  // becomes the sheet "vendas", and that is the name a sheet argument would have to give.
  const auto sheets = sheets_from_reading(text, stem_of(out.path));
  const std::string sheet = opt_text(args, sheet_key);
  auto table = table_of(sheets, sheet);
  if (!table) {
    // With no sheet asked for, table_of tried the first one, so failing here means there was no
    // filled row to take as header.
    if (sheet.empty()) throw ToolError("a planilha " + out.rel + " está vazia");
    std::string names;
    for (const auto& s : sheets) names += (names.empty() ? "\"" : ", \"") + s.name + "\"";
    throw ToolError("a aba \"" + sheet + "\" não existe em " + out.rel + "; as abas são " + names);
  }
  out.table = std::move(*table);
  return out;
}

// Empty for a complete reading, so callers can append it without a test. The number is that of the
// data rows, without the header.
std::string cut_note(const LoadedTable& t) {
  return t.complete ? std::string()
                    : "\nAtenção: " + t.rel + " é grande; só as primeiras " +
                          std::to_string(t.table.rows.size()) + " linhas foram lidas.";
}

// A new file only: these tools never write over the sheet they read nor
// over anything else that exists.
std::string new_output(ToolContext& ctx, const json& args, const std::string& source,
                       const std::string& suffix, const char* ext) {
  // An output that is missing, empty or not a string means the default name beside the source:
  // "dados/vendas.csv" with "_normalizada" gives "dados/vendas_normalizada.xlsx". Both ways go
  // through the scope, by confine or by resolve, before the path is used.
  std::string path;
  if (args.contains("output") && args["output"].is_string() &&
      !args["output"].get<std::string>().empty()) {
    path = ctx.confine(args, "output");
  } else {
    const std::string dir = parent_of(source);
    auto resolved =
        ctx.scope.resolve((dir.empty() ? "" : dir + "/") + stem_of(source) + suffix + "." + ext);
    if (!resolved) throw ToolError("informe output, o arquivo a criar");
    path = *resolved;
  }
  require_extension(ctx, path, ext);
  // The extension has been checked by now, so this looks at the final path. A successful read is
  // the test for an existing file; comparing with the source first spares that read.
  if (path == source || ctx.env.files.read(path)) {
    throw ToolError("já existe " + ctx.scope.relative(path) +
                    "; escolha outro nome em output (o original nunca é sobrescrito)");
  }
  return path;
}

// Loads both sides and leaves the pairing of rows to compare_tables. The order matters for the
// reader of the result: "a" is the earlier sheet and "b" the new one, as the tool's spec tells the
// model.
ToolOutcome sheets_compare(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  LoadedTable first = load_table(ctx, a, "a", "sheet_a");
  LoadedTable second = load_table(ctx, a, "b", "sheet_b");
  Comparison c;
  try {
    // The key goes on as typed, empty when not given. A key that compare_tables refuses comes back
    // as invalid_argument and is turned into an error the model can act on.
    c = compare_tables(first.table, second.table, opt_text(a, "key"));
  } catch (const std::invalid_argument& e) {
    throw ToolError(e.what());
  }
  ToolOutcome out;
  out.result = comparison_text(c, first.rel + " (aba \"" + first.table.sheet + "\")",
                               second.rel + " (aba \"" + second.table.sheet + "\")", kMaxListed) +
               cut_note(first) + cut_note(second);
  out.result +=
      "\n\nPara entregar a lista como arquivo, grave-a com xlsx_generate (as linhas da tabela "
      "acima).";
  out.verb_human = verb(call.name, first.rel + " e " + second.rel);
  std::size_t changed = 0;
  // c.rows holds differences of more than one kind, so the changed ones are counted apart from the
  // total in "diferencas".
  for (const auto& d : c.rows) changed += d.kind == RowDiff::Kind::changed ? 1 : 0;
  out.event_detail = {{"a", first.path},
                      {"b", second.path},
                      {"chave", c.key ? json(*c.key) : json(nullptr)},
                      {"alteradas", changed},
                      {"diferencas", c.rows.size()}};
  return out;
}

// Lists a sheet's inconsistencies without writing anything. The findings come from check_table;
// this resolves the key, words the result and adds the note on a cut reading.
ToolOutcome sheets_check(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  LoadedTable t = load_table(ctx, a, "path", "sheet");
  std::optional<std::size_t> key;
  // An empty key is left as nullopt and not looked up, because column_named would match an empty
  // name with the first column that has no header.
  if (const std::string name = opt_text(a, "key"); !name.empty()) {
    key = t.table.column_named(name);
    if (!key) throw ToolError("a coluna-chave " + name + " não está em " + t.rel);
  }
  const CheckReport report = check_table(t.table, key);
  ToolOutcome out;
  out.result = t.rel + " — " + check_text(t.table, report, kMaxListed) + cut_note(t);
  out.verb_human = verb(call.name, t.rel);
  out.event_detail = {{"path", t.path}, {"inconsistencias", report.findings.size()}};
  return out;
}

// The renderer takes an image loader, but the content built here holds only a sheet, so this one
// answers every request with nothing.
docs::ImageLoader no_images() {
  return [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
}

// Reads the sheet, makes it uniform, renders a new workbook and stages it for the user's decision.
// The source is only read.
ToolOutcome sheets_normalize(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  LoadedTable t = load_table(ctx, a, "path", "sheet");
  // Settled before the work of normalising and rendering, so a name already taken fails early.
  const std::string output = new_output(ctx, a, t.path, "_normalizada", "xlsx");
  NormalizedSheet normalized = normalize_table(t.table);
  json content = {{"sheets", json::array({normalized.sheet})}};
  // The change carries the render request: under data protection the user's
  // machine renders the workbook again with the real values.
  docs::RenderRequest request{docs::Format::xlsx, "gerar", content, {}};
  docs::Rendered rendered;
  try {
    rendered = docs::render(request, std::nullopt, no_images());
  } catch (const docs::WriterError& e) {
    throw ToolError(std::string("a planilha normalizada não pôde ser gerada: ") + e.what());
  }
  std::string summary;
  for (const auto& line : normalized.summary) summary += "\n- " + line;
  if (summary.empty()) summary = "\n- nada precisou mudar";
  ChangeRequest c;
  c.tool_name = call.name;
  c.file_path = output;
  c.file_content = std::move(rendered.bytes);
  // The review shows the new sheet's first rows, header first, as it does
  // for a workbook the model writes.
  json preview = json::array();
  json header = json::array();
  for (const auto& col : normalized.sheet["columns"]) header.push_back(col["header"]);
  preview.push_back(header);
  for (const auto& row : normalized.sheet["rows"]) {
    // The header is already in the preview, so the loop stops at 201 entries: the header and 200
    // rows. The rendered workbook is not affected by this limit.
    if (preview.size() > 200) break;
    json shown = json::array();
    for (const auto& cell : row) {
      // A date as the sheet will show it, not as the writer is told it.
      const auto d = cell.is_object() ? read_date(cell.value("date", "")) : std::nullopt;
      // A cell {"date": "2024-03-05"} is shown as "05/03/2024". For an object without "date",
      // read_date gets an empty text and returns nothing, so the cell goes in unchanged, as plain
      // values do.
      shown.push_back(d && d->date ? json(brazilian(*d->date)) : cell);
    }
    preview.push_back(std::move(shown));
  }
  // "params" is what the review shows, with the shortened preview; "documento" is the full render
  // request, so the two must describe the same sheet.
  c.detail = {{"params",
               {{"path", output},
                {"origem", t.path},
                {"resumo", normalized.summary},
                {"sheet_name", normalized.sheet["name"]},
                {"data", std::move(preview)}}},
              {"documento", request.to_json()}};
  const std::string rel = ctx.scope.relative(output);
  Decision d = ctx.stage(c);
  // Recorded only once the change is accepted; a refused one leaves new_files as it was.
  if (d.accepted()) ctx.new_files.insert(output);
  ToolOutcome out = decided(call.name, rel, d);
  if (d.accepted()) {
    out.result = "Criada " + rel + " (" + std::to_string(normalized.rows) + " linhas, de " + t.rel +
                 ", que ficou como estava). O que mudou:" + summary + cut_note(t) +
                 (d.comment.empty() ? "" : "\nComentário do usuário: " + d.comment);
  } else {
    // After a refusal the text from decided stays and the summary is added, so the model still
    // knows what the change would have done.
    out.result += "\nO que teria mudado:" + summary;
  }
  return out;
}

// "barras: Vendas por região", for the review card.
std::string element_name(const ChartSpec& chart) {
  // One entry for each chart type. at() below throws for a type missing here, so a new type needs
  // its name in this map too.
  static const std::map<std::string, std::string> kKinds = {
      {"kpi", "indicador"}, {"bar", "barras"},  {"line", "linha"},
      {"pie", "pizza"},     {"donut", "rosca"}, {"table", "tabela"}};
  const std::string& name = kKinds.at(chart.type);
  // Without a title, the value column names the chart; without y the chart counts rows, so the
  // category column x does. A bar chart with only x = "Região" reads "barras: Região".
  const std::string about = !chart.title.empty() ? chart.title
                            : chart.y.empty()    ? chart.x
                                                 : chart.y;
  return about.empty() ? name : name + ": " + about;
}

// Follows the same path as sheets_normalize, from loading to staging, but the new file is an HTML
// text. The page is built from the whole loaded table, and the change shows only the list of its
// elements.
ToolOutcome dashboard_generate(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  LoadedTable t = load_table(ctx, a, "path", "sheet");
  const std::string output = new_output(ctx, a, t.path, "_dashboard", "html");
  std::string html;
  DashboardSpec spec;
  try {
    // A missing title or charts is passed on as a null json, leaving the verdict to
    // dashboard_spec. The invalid_argument it or dashboard_html throws reaches the model before
    // anything is staged.
    spec = dashboard_spec(a.value("title", json()), a.value("charts", json()));
    html = dashboard_html(t.table, spec, file_name(t.path));
    // Protection is asked of the source, not of the output, since the masked values come from
    // there. This must happen before the HTML is copied into the change.
    if (ctx.env.files.under_protection(t.path)) html = with_restorable_placeholders(html);
  } catch (const std::invalid_argument& e) {
    throw ToolError(std::string("dashboard inválido: ") + e.what() +
                    ". Nada foi proposto; corrija e chame de novo.");
  }
  ChangeRequest c;
  c.tool_name = call.name;
  c.file_path = output;
  c.file_content = html;
  json elements = json::array();
  for (const auto& chart : spec.charts) elements.push_back(element_name(chart));
  c.detail = {{"params", {{"path", output}, {"origem", t.path}, {"elementos", elements}}}};
  const std::string rel = ctx.scope.relative(output);
  Decision d = ctx.stage(c);
  if (d.accepted()) ctx.new_files.insert(output);
  ToolOutcome out = decided(call.name, rel, d);
  if (d.accepted()) {
    out.result = "Criado " + rel + " com " + std::to_string(spec.charts.size()) +
                 " elemento(s), a partir de " + std::to_string(t.table.rows.size()) +
                 " linhas de " + t.rel +
                 ". É um arquivo HTML que abre no navegador e no visualizador, sem internet." +
                 cut_note(t) + (d.comment.empty() ? "" : "\nComentário do usuário: " + d.comment);
  }
  return out;
}

// The schema itself asks only for an array of objects. The fields of a chart are told in the
// description alone, so a change in what dashboard_spec accepts has to be written there by hand.
json charts_schema() {
  return {{"type", "array"},
          {"description",
           "[{type: kpi|bar|line|pie|donut|table, title, x: coluna das categorias ou datas, y: "
           "coluna dos valores (sem y, conta linhas), agg: sum|mean|count|min|max, period: "
           "dia|mes|ano, columns, limit}]"},
          {"items", {{"type", "object"}}}};
}

}  // namespace

// Their specs are short: every request of a task carries them.
std::vector<Tool> sheet_tools() {
  // The two tools that read keep the defaults of Tool; the two that create a file are marked as
  // changing, not read-only and waiting for the user, in line with their call to ctx.stage.
  return {
      {.spec = {"sheets_compare",
                "Compara duas planilhas (.xlsx/.ods/.csv): linhas novas, removidas e alteradas, "
                "pareadas por uma coluna-chave, cada célula antes → depois.",
                schema({{"a", str("Planilha anterior")},
                        {"b", str("Planilha nova")},
                        {"key", str("Coluna-chave (nome ou letra); padrão: a 1ª, se única")},
                        {"sheet_a", str("Aba de a")},
                        {"sheet_b", str("Aba de b")}},
                       {"a", "b"})},
       .label = "comparando planilhas",
       .run = sheets_compare},
      {.spec = {"sheets_check",
                "Inconsistências de uma planilha, com linha e coluna: texto em coluna numérica, "
                "datas inválidas ou em outro formato, vazios, chaves repetidas, valores "
                "atípicos, grafias diferentes.",
                schema({{"path", str("Planilha")},
                        {"sheet", str("Aba")},
                        {"key", str("Coluna que não pode repetir")}},
                       {"path"})},
       .label = "conferindo a planilha",
       .run = sheets_check},
      {.spec = {"sheets_normalize",
                "Grava uma planilha .xlsx NOVA padronizada (colunas, datas dd/mm/aaaa, números "
                "com vírgula decimal, texto aparado); o original não muda.",
                schema({{"path", str("Planilha")},
                        {"sheet", str("Aba")},
                        {"output", str("Novo .xlsx (padrão: <nome>_normalizada.xlsx)")}},
                       {"path"})},
       .label = "normalizando planilha",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = sheets_normalize},
      {.spec = {"dashboard_generate",
                "Grava um dashboard .html NOVO e autocontido (indicadores, gráficos SVG, tabela; "
                "sem internet) com os dados de uma planilha.",
                [] {
                  json s = schema({{"path", str("Planilha ou CSV")},
                                   {"sheet", str("Aba")},
                                   {"output", str("Novo .html (padrão: <nome>_dashboard.html)")},
                                   {"title", str("Título")}},
                                  {"path", "charts"});
                  // Added after the text properties because charts is an array with a schema of
                  // its own. The list of required names above already holds it, so the two must
                  // stay together.
                  s["properties"]["charts"] = charts_schema();
                  return s;
                }()},
       .label = "gerando dashboard",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = dashboard_generate},
  };
}

}  // namespace zavo::engine::detail
