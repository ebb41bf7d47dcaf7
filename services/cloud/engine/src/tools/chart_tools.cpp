// The chart reader's tools: a curve computed from its formula into a CSV and
// an SVG chart; and a series read back from a chart's picture (a PNG, a JPEG
// or a PDF page): the vision model says what kind of chart it is and reads
// the tick labels, the plot area and the tick marks are found here, the axes
// are calibrated from ticks of known value, and the series is traced by its
// colour (or from seed points) into a CSV. The calibration goes with the
// CSV to the review so the user can check it before anything is written.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "readers/pdf_pages.hpp"
#include "tools/chart_axes.hpp"
#include "tools/chart_calibration.hpp"
#include "tools/chart_formula.hpp"
#include "tools/chart_image.hpp"
#include "tools/chart_plot.hpp"
#include "tools/chart_trace.hpp"
#include "tools/registry.hpp"
#include "tools/tool_support.hpp"
#include "tools/vision.hpp"

namespace zavo::engine::detail {

namespace {

// PDF pages are pictured once the same way for every tool, so that the
// pixels one tool reports are the pixels the next one reads.
constexpr double kPageDpi = 150;
constexpr int kPageMaxPixels = 2000;
// The schema text in series_schema states this same default to the model, so the two must change
// together.
constexpr double kDefaultTolerance = 60;
// Points of a series the model reads in the result; the CSV has them all.
constexpr std::size_t kShownPoints = 12;

// A number sent as text, such as "10", is refused rather than converted. It also reads members of
// nested objects, such as tick marks, box sides and seeds, so the error names only the inner key.
double number_arg(const json& a, const char* key) {
  auto it = a.find(key);
  if (it == a.end() || !it->is_number()) {
    throw ToolError(std::string("'") + key + "' deve ser um número");
  }
  return it->get<double>();
}

// A missing or empty scale means linear. Any other unknown word is an error, so a misspelt "log"
// can't quietly calibrate an axis as linear.
bool log_arg(const json& a, const char* key) {
  const std::string v = lower(opt_text(a, key));
  if (v.empty() || v == "linear") return false;
  if (v == "log" || v == "logaritmica" || v == "logarítmica") return true;
  throw ToolError(std::string("'") + key + "' deve ser \"linear\" ou \"log\"");
}

// "#1f77b4" → its colour.
std::optional<Rgb> colour_arg(const json& a, const char* key) {
  const std::string v = opt_text(a, key);
  if (v.empty()) return std::nullopt;
  unsigned r = 0, g = 0, b = 0;
  // The length is checked separately because %2x also accepts a single digit, which would let
  // short forms through. "#1f77b4" gives 31, 119, 180.
  if (v.size() != 7 || v[0] != '#' || std::sscanf(v.c_str() + 1, "%2x%2x%2x", &r, &g, &b) != 3) {
    throw ToolError(std::string("'") + key + "' deve ser uma cor #rrggbb (recebido: " + v + ")");
  }
  return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
             static_cast<std::uint8_t>(b)};
}

// The buffer holds exactly the seven characters of #rrggbb and the terminating zero. The result is
// in the form colour_arg accepts, so a reported colour can be passed back as 'cor'.
std::string hex(Rgb c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

// Keeps the decimal point, unlike decimal_comma, so a pixel position in a message reads the same
// as the JSON number to be passed back for it.
std::string fixed1(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// ------------------------------------------------------------ the picture

struct ChartPicture {
  // The confined path, used for the review parameters; messages to the user use the relative name
  // in where instead.
  std::string path;
  std::string where;  // "gráfico.png" or "página 2 de laudo.pdf"
  int page = 0;       // counted from 1; 0 for an image file
  std::string bytes;  // PNG or JPEG, what the vision model is sent
  Raster raster;
};

// Every tool that reads a picture starts here. A PDF page is first drawn to PNG and an image file
// is taken as it is, then both go through the same decoding. Each failure becomes a ToolError, so
// a returned picture has both its bytes and its raster.
ChartPicture picture_of(ToolContext& ctx, const json& a) {
  ChartPicture p;
  p.path = ctx.confine(a, "path");
  const std::string rel = ctx.scope.relative(p.path);
  auto bytes = ctx.env.files.read(p.path);
  if (!bytes) throw ToolError("arquivo não encontrado: " + rel);
  if (is_pdf(p.path, *bytes)) {
    // A missing page, or one that is not an integer, means the first page; an integer out of range
    // is refused below with the page count.
    p.page = a.contains("pagina") && a["pagina"].is_number_integer() ? a["pagina"].get<int>() : 1;
    // The bytes are moved away here, so the PDF branch must not read them again.
    auto pdf = PdfPages::open(std::move(*bytes));
    if (!pdf) throw ToolError("o PDF " + rel + " não pôde ser aberto");
    if (p.page < 1 || p.page > pdf->count()) {
      throw ToolError("o PDF " + rel + " tem " + std::to_string(pdf->count()) +
                      " página(s); peça de 1 a " + std::to_string(pdf->count()));
    }
    // Pages are counted from 1 for the user and from 0 in this call. The resolution and size limit
    // are the shared constants, so pixel positions from an earlier call still fit.
    p.bytes = pdf->png(p.page - 1, kPageDpi, kPageMaxPixels);
    if (p.bytes.empty())
      throw ToolError("a página " + std::to_string(p.page) + " não pôde ser desenhada");
    p.where = "página " + std::to_string(p.page) + " de " + rel;
  } else {
    p.bytes = std::move(*bytes);
    p.where = rel;
  }
  // Decoded from the same bytes the vision model is sent, so the size named in its prompt is that
  // of the picture it sees.
  auto raster = decode_image(p.bytes);
  if (!raster) {
    throw ToolError(rel +
                    " não é uma imagem PNG ou JPEG legível (nem um PDF); exporte o gráfico "
                    "como PNG ou PDF");
  }
  p.raster = std::move(*raster);
  return p;
}

std::string size_of(const Raster& r) {
  return std::to_string(r.width) + "×" + std::to_string(r.height) + " pixels";
}

// These are the keys box_of reads, so the box reported by chart_detect_axis_box can be handed back
// unchanged as 'caixa'.
json box_json(const PlotBox& b) {
  return {{"esquerda", b.left}, {"topo", b.top}, {"direita", b.right}, {"base", b.bottom}};
}

// The box the model gives, or the one found in the picture.
PlotBox box_of(const ChartPicture& p, const json& a) {
  if (a.contains("caixa") && a["caixa"].is_object()) {
    const json& c = a["caixa"];
    // number_arg throws on a missing side, so a partly filled box is refused rather than completed
    // from detection.
    PlotBox b{number_arg(c, "esquerda"), number_arg(c, "topo"), number_arg(c, "direita"),
              number_arg(c, "base"), 1};
    // Sides are pixel positions counted from 0, so in a picture 800 wide the largest right side is
    // 799. A box without width or height is refused too.
    if (!(b.left < b.right && b.top < b.bottom) || b.left < 0 || b.top < 0 ||
        b.right >= p.raster.width || b.bottom >= p.raster.height) {
      throw ToolError("caixa fora da imagem (" + size_of(p.raster) + ")");
    }
    return b;
  }
  // Reached when 'caixa' is absent or is not an object. The caller can't tell a given box from a
  // found one.
  auto found = detect_axis_box(p.raster);
  if (!found) {
    throw ToolError("não encontrei os eixos do gráfico em " + p.where +
                    " (linhas retas escuras); informe a caixa {esquerda, topo, direita, base}");
  }
  return *found;
}

// ------------------------------------------------------------ calibration

AxisCalibration axis_arg(const json& a, const char* key) {
  // Reads one axis object into tick marks and hands them to calibrate_axis, which decides whether
  // they are enough and consistent. Its CalibrationError is turned into a ToolError that names the
  // axis.
  auto it = a.find(key);
  if (it == a.end() || !it->is_object()) {
    throw ToolError(std::string("'") + key +
                    "' deve ser {escala: linear|log, marcas: [{pixel, valor}, …]}");
  }
  std::vector<TickMark> ticks;
  // With no 'marcas' this is an empty list, left for calibrate_axis to judge. The reference may
  // bind to a temporary, which then lives until the function ends.
  const json& marks = it->contains("marcas") ? (*it)["marcas"] : json::array();
  if (!marks.is_array()) throw ToolError(std::string("'") + key + ".marcas' deve ser uma lista");
  for (const auto& m : marks) {
    if (!m.is_object()) throw ToolError("cada marca precisa de pixel e valor");
    ticks.push_back({number_arg(m, "pixel"), number_arg(m, "valor")});
  }
  try {
    return calibrate_axis(std::move(ticks), log_arg(*it, "escala"));
  } catch (const CalibrationError& e) {
    // Takes the axis letter from the sixth character of the key, as in "eixo_x". A key of another
    // form would need this changed.
    throw ToolError(std::string("calibração do eixo ") + (key[5] == 'x' ? "x" : "y") + ": " +
                    e.what());
  }
}

// The two axes travel together from the arguments to the review. The table text is built from the
// same objects that convert the pixels, so what the user checks is what produced the CSV.
struct Calibration {
  AxisCalibration x, y;
  [[nodiscard]] std::string table() const {
    return calibration_table("x", x) + calibration_table("y", y);
  }
};

// The braces evaluate left to right, so when both axes are wrong the error is about x.
Calibration calibration_of(const json& a) { return {axis_arg(a, "eixo_x"), axis_arg(a, "eixo_y")}; }

// ------------------------------------------------------------ the series

struct Series {
  // Parallel vectors: entry i of each belongs to the same point, so any reordering must be done to
  // both.
  std::vector<double> x, y;
};

// Converts each traced pixel to axis values, keeping the order of the trace. An empty trace gives
// an empty series, which stage_series turns into an error.
Series values_of(const std::vector<PixelPoint>& points, const Calibration& cal) {
  Series s;
  for (const auto& p : points) {
    s.x.push_back(cal.x.value_at(p.x));
    s.y.push_back(cal.y.value_at(p.y));
  }
  // the CSV reads left to right in x, whichever way the axis runs
  if (s.x.size() > 1 && s.x.front() > s.x.back()) {
    // Both vectors are turned together so each x keeps its y. On an axis whose values fall to the
    // right, x values 10, 5, 1 become 1, 5, 10. Only the two ends are compared, so this is a
    // reversal and not a sort.
    std::reverse(s.x.begin(), s.x.end());
    std::reverse(s.y.begin(), s.y.end());
  }
  return s;
}

// A few points spread over the series, for the model to tell the user.
std::string sample(const std::vector<double>& x, const std::vector<double>& y) {
  std::string out;
  const std::size_t n = x.size();
  const std::size_t shown = std::min(n, kShownPoints);
  for (std::size_t k = 0; k < shown; ++k) {
    // Spreads the indices from the first point to the last. With 200 points and 12 shown, k = 0, 1
    // and 11 give 0, 18 and 199. The single-point case avoids dividing by zero, and with 12 points
    // or fewer each one is shown once.
    const std::size_t i = shown == 1 ? 0 : k * (n - 1) / (shown - 1);
    out += "\n  " + decimal_comma(x[i], 5) + " ; " + decimal_comma(y[i], 5);
  }
  return out;
}

std::string range_text(const std::vector<double>& v) {
  // The iterators are dereferenced, so v must not be empty. stage_series refuses short series
  // before calling this, and for a computed curve curve_svg has already thrown on an empty one.
  auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return decimal_comma(*lo, 5) + " a " + decimal_comma(*hi, 5);
}

// Stages one new file; the outcome says what the user decided.
Decision stage_file(ToolContext& ctx, const std::string& tool, const std::string& path,
                    std::string content, json detail) {
  ChangeRequest c;
  c.tool_name = tool;
  c.file_path = path;
  c.file_content = std::move(content);
  c.detail = std::move(detail);
  // Must be asked before staging: once the change is accepted, a file that was just created could
  // no longer be told from one that was replaced.
  const bool existed = ctx.env.files.read(path).has_value();
  Decision d = ctx.stage(c);
  // A refused file, or one that already existed, is not entered among the new files.
  if (d.accepted() && !existed) ctx.new_files.insert(path);
  return d;
}

// Removes the characters that would split the header into more columns or lines: "Corrente; A"
// becomes "Corrente A". Emptiness is tested after the removal, so a name of only semicolons gets
// the fallback as well.
std::string csv_header(const json& a, const char* key, const char* fallback) {
  std::string v = opt_text(a, key);
  v.erase(
      std::remove_if(v.begin(), v.end(), [](char c) { return c == ';' || c == '\n' || c == '\r'; }),
      v.end());
  return v.empty() ? fallback : v;
}

// The series into its CSV, with the calibration on the review card.
ToolOutcome stage_series(ToolContext& ctx, const std::string& tool, const json& a,
                         const ChartPicture& pic, const Calibration& cal, const Series& s,
                         const std::string& how) {
  // Last stage of both tracing tools. It checks the output path and the series, stages the CSV
  // with its calibration, and words the result by the user's decision. The text in how says which
  // colour or seeds were used and appears in the error, on the review card and in the result.
  const std::string out_path = ctx.confine(a, "output");
  require_extension(ctx, out_path, "csv");
  const std::string rel = ctx.scope.relative(out_path);
  // One point is no curve, so nothing is put before the user. The error names the settings used so
  // that the next call can change them.
  if (s.x.size() < 2) {
    throw ToolError("a série não foi encontrada em " + pic.where + " (" + how +
                    "); confira a cor, a tolerância ou a caixa");
  }
  const std::string table = cal.table();
  // Six significant digits here, against ten for a computed curve, since positions read from
  // pixels carry less precision.
  const std::string csv =
      series_csv(s.x, s.y, csv_header(a, "rotulo_x", "x"), csv_header(a, "rotulo_y", "y"), 6);
  json params = {{"path", out_path}, {"origem", pic.path}, {"pontos", s.x.size()}};
  // Page 0 marks an image file, for which a page number would mean nothing on the card.
  if (pic.page > 0) params["pagina"] = pic.page;
  Decision d = stage_file(ctx, tool, out_path, csv,
                          {{"params", params}, {"calibracao", table}, {"como", how}});
  ToolOutcome out = decided(tool, rel, d);
  const std::string summary = std::to_string(s.x.size()) + " pontos de " + pic.where + " (" + how +
                              "), x de " + range_text(s.x) + ", y de " + range_text(s.y) +
                              ".\nCalibração (mostre ao usuário para conferir):\n" + table;
  // On acceptance the text from decided is replaced by the full account with sample points.
  // Otherwise that text is kept and the summary is appended, so the model can still discuss the
  // calibration with the user.
  if (d.accepted()) {
    out.result = "Série gravada em " + rel + " (x;y, vírgula decimal): " + summary +
                 "Alguns pontos (x ; y):" + sample(s.x, s.y);
    if (!d.comment.empty()) out.result += "\nComentário do usuário: " + d.comment;
  } else {
    out.result += "\nA série tinha " + summary;
  }
  out.event_detail["pontos"] = s.x.size();
  out.event_detail["calibracao"] = table;
  return out;
}

// ------------------------------------------------------------ the tools

ToolOutcome chart_generate_analytical(ToolContext& ctx, const ToolCall& call) {
  // Everything that can fail on the arguments, the formula or the chart is done before the first
  // staging, so those errors leave no file proposed. The CSV is then staged first and the SVG only
  // if the CSV was accepted.
  const json& a = call.arguments;
  const std::string csv_path = ctx.confine(a, "path");
  require_extension(ctx, csv_path, "csv");
  std::string svg_path = a.contains("svg") ? ctx.confine(a, "svg") : std::string();
  // Replaces the last four characters, so "curva.csv" gives "curva.svg" in the same folder. It
  // relies on the extension check above having run.
  if (svg_path.empty()) svg_path = csv_path.substr(0, csv_path.size() - 4) + ".svg";
  require_extension(ctx, svg_path, "svg");

  CurveRequest req;
  req.formula = text_arg(a, "formula");
  if (a.contains("parametros")) {
    if (!a["parametros"].is_object())
      throw ToolError("'parametros' deve ser um objeto {nome: valor}");
    for (const auto& [name, value] : a["parametros"].items()) {
      if (!value.is_number())
        throw ToolError("o parâmetro " + name + " deve ser um número (recebido: " + value.dump() +
                        ")");
      // The value is checked just before, so a parameter given as text is reported by name along
      // with what was received.
      req.params[name] = value.get<double>();
    }
  }
  req.x_min = number_arg(a, "x_min");
  req.x_max = number_arg(a, "x_max");
  req.points = 200;
  if (a.contains("pontos")) {
    if (!a["pontos"].is_number_integer()) throw ToolError("'pontos' deve ser um número inteiro");
    const auto n = a["pontos"].get<long long>();
    // Brings the count into the range of int without making a bad count look valid. A request for
    // 5000000000 becomes one more than kMaxCurvePoints instead of wrapping in the cast, and
    // evaluate_curve still receives a count over the limit.
    req.points = static_cast<int>(std::clamp<long long>(n, -1, kMaxCurvePoints + 1));
  }
  PlotStyle style;
  style.log_x = log_arg(a, "escala_x");
  style.log_y = log_arg(a, "escala_y");
  // Points follow the x scale: evenly spaced values would crowd into the last decade of a log
  // axis.
  req.log_spacing = style.log_x;
  style.title = opt_text(a, "titulo");
  // The same cleaned labels serve as CSV headers and as axis titles, so the two files agree.
  style.x_label = csv_header(a, "rotulo_x", "x");
  style.y_label = csv_header(a, "rotulo_y", "y");

  Curve curve;
  try {
    curve = evaluate_curve(req);
  } catch (const CurveError& e) {
    // The sentence added about nothing being proposed holds because no file has been staged at
    // this point.
    throw ToolError(std::string(e.what()) + ". Nada foi proposto.");
  }
  std::string svg;
  try {
    // A log y axis can fail only now, when the computed y values are known: a curve that touches
    // zero or goes below it makes curve_svg throw, hence the advice to use a linear y scale.
    svg = curve_svg(curve.x, curve.y, style);
  } catch (const std::invalid_argument& e) {
    throw ToolError(std::string(e.what()) + " (use escala_y linear). Nada foi proposto.");
  }
  const std::string csv = series_csv(curve.x, curve.y, style.x_label, style.y_label, 10);
  json params = {{"path", csv_path},   {"formula", req.formula}, {"parametros", req.params},
                 {"x_min", req.x_min}, {"x_max", req.x_max},     {"pontos", req.points}};
  const std::string rel_csv = ctx.scope.relative(csv_path);
  const std::string rel_svg = ctx.scope.relative(svg_path);
  Decision d = stage_file(ctx, call.name, csv_path, csv, {{"params", params}});
  // Without an accepted CSV the chart is not offered at all, and the outcome is the CSV's
  // decision.
  if (!d.accepted()) return decided(call.name, rel_csv, d);
  // A copy in which only the path changes, so both review cards show the same formula and range.
  json svg_params = params;
  svg_params["path"] = svg_path;
  Decision ds = stage_file(ctx, call.name, svg_path, svg, {{"params", svg_params}});
  ToolOutcome out;
  out.verb_human = verb(call.name, rel_csv);
  // Reached only with the CSV accepted. A refused SVG is therefore reported as part of a
  // successful result, with its status and reason, and not as an error.
  out.result = "Curva y = " + req.formula + " calculada em " + std::to_string(curve.x.size()) +
               " pontos (" + (style.log_x ? "espaçados em log" : "espaçados igualmente") +
               "), x de " + range_text(curve.x) + ", y de " + range_text(curve.y) +
               ".\nCSV gravado em " + rel_csv + " (x;y, vírgula decimal)." +
               (ds.accepted() ? " Gráfico SVG gravado em " + rel_svg + "."
                              : " O gráfico " + rel_svg + " não foi gravado (" + ds.status +
                                    (ds.reason.empty() ? "" : ": " + ds.reason) + ").") +
               "\nAlguns pontos (x ; y):" + sample(curve.x, curve.y);
  if (!d.comment.empty()) out.result += "\nComentário do usuário: " + d.comment;
  // The two decisions are recorded separately, since the CSV can be accepted and the SVG refused.
  out.event_detail = {
      {"decisao", d.status}, {"decisao_svg", ds.status}, {"pontos", curve.x.size()}};
  return out;
}

ToolOutcome chart_classify_profile(ToolContext& ctx, const ToolCall& call) {
  // The picture is read and decoded before a vision model is chosen, so a bad path or page fails
  // without a model request.
  const ChartPicture pic = picture_of(ctx, call.arguments);
  const std::string where = vision_target(ctx, pic.path, "tem um gráfico a ler (imagem).");
  const std::optional<ModelProfile>& model = vision_model(ctx, where);
  // The message depends on where the picture was to be read, so the target must be settled before
  // this test.
  if (!model) throw ToolError(no_vision_model(where));
  // Asks for ticks in reading order, x from the left and y from the bottom, the same order in
  // which chart_detect_axis_box lists its pixels, so labels and marks can be paired one by one.
  const std::string prompt =
      "Esta imagem é um gráfico (" + size_of(pic.raster) +
      "). Responda só com um JSON: {\"tipo\": \"linhas\"|\"dispersão\"|\"barras\"|\"outro\", "
      "\"escala_x\": \"linear\"|\"log\", \"escala_y\": \"linear\"|\"log\", \"rotulo_x\": texto, "
      "\"rotulo_y\": texto, \"series\": [{\"nome\": texto, \"cor\": \"#rrggbb\"}], "
      "\"cores_compartilhadas\": true|false, \"ticks_x\": [valores dos rótulos das marcas do "
      "eixo x, da esquerda para a direita], \"ticks_y\": [valores dos rótulos das marcas do eixo "
      "y, de baixo para cima]}. Escreva os valores como números (10^2 = 100; vírgula decimal "
      "vira ponto).";
  // The reply is passed on as text and is not parsed here, so an answer that is not valid JSON
  // still reaches the calling model.
  const std::string seen = see(ctx, *model, prompt, pic.bytes);
  ToolOutcome out;
  out.verb_human = verb(call.name, pic.where);
  out.result = "Perfil do gráfico em " + pic.where + " (imagem de " + size_of(pic.raster) +
               (where == "cloud" ? ", lida na nuvem" : ", lida nesta máquina") + "):\n" + seen +
               "\nPróximo passo: chart_detect_axis_box acha a área do gráfico e os pixels das "
               "marcas; associe cada marca ao valor do seu rótulo lido acima.";
  out.event_detail = {{"path", pic.path}, {"visao", where}};
  return out;
}

// An empty list is spelled out as "nenhuma", so the sentence around it still reads as an answer
// when an axis has no marks.
std::string pixel_list(const std::vector<double>& v) {
  std::string out;
  for (double p : v) out += (out.empty() ? "" : ", ") + fixed1(p);
  return out.empty() ? "nenhuma" : out;
}

ToolOutcome chart_detect_axis_box(ToolContext& ctx, const ToolCall& call) {
  const ChartPicture pic = picture_of(ctx, call.arguments);
  // Calls the detector directly and not through box_of: this tool exists to report the detected
  // box, so a 'caixa' argument has no effect here.
  auto box = detect_axis_box(pic.raster);
  if (!box) {
    throw ToolError("não encontrei os eixos do gráfico em " + pic.where +
                    " (nenhum par de linhas retas escuras que se cruzam)");
  }
  const AxisTicks ticks = detect_ticks(pic.raster, *box);
  const std::optional<Rgb> colour = dominant_colour(pic.raster, *box);
  ToolOutcome out;
  out.verb_human = verb(call.name, pic.where);
  // The same findings as the sentence below, but with positions not rounded to one decimal. They
  // are appended to the result as JSON and also stored as the event detail.
  json found = {{"caixa", box_json(*box)},
                {"marcas_x", ticks.x_major},
                {"marcas_y", ticks.y_major},
                {"imagem", {{"largura", pic.raster.width}, {"altura", pic.raster.height}}}};
  // Left out when the area holds no colour but grey, so a reader of the JSON must allow for the
  // missing key.
  if (colour) found["cor_dominante"] = hex(*colour);
  out.result =
      "Área do gráfico em " + pic.where + " (imagem de " + size_of(pic.raster) + "): esquerda " +
      fixed1(box->left) + ", topo " + fixed1(box->top) + ", direita " + fixed1(box->right) +
      ", base " + fixed1(box->bottom) +
      " (pixels; linhas contam de cima para baixo).\nMarcas principais do eixo x "
      "(coluna, da esquerda para a direita): " +
      pixel_list(ticks.x_major) +
      ".\nMarcas principais do eixo y (linha, de baixo para cima): " + pixel_list(ticks.y_major) +
      ".\nMarcas secundárias: " + std::to_string(ticks.x_minor.size()) + " no x, " +
      std::to_string(ticks.y_minor.size()) + " no y." +
      (colour ? "\nCor não cinza mais comum na área: " + hex(*colour) + "." : "") +
      "\nPara calibrar, dê a chart_extract_series cada marca com o valor do seu rótulo "
      "(eixo_x/eixo_y: {escala, marcas: [{pixel, valor}]}).\n" +
      found.dump();
  out.event_detail = found;
  return out;
}

ToolOutcome chart_extract_series(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const ChartPicture pic = picture_of(ctx, a);
  // Both axes are calibrated before the box or colour is looked at, so a calibration error is
  // reported ahead of any about those.
  const Calibration cal = calibration_of(a);
  const PlotBox box = box_of(pic, a);
  std::optional<Rgb> colour = colour_arg(a, "cor");
  // A given colour wins; otherwise the most common one inside the box is used. With several series
  // the default is thus whichever covers the most pixels, and the colour chosen is named in the
  // result.
  if (!colour) colour = dominant_colour(pic.raster, box);
  if (!colour) {
    throw ToolError("não há cor de série na área do gráfico de " + pic.where +
                    " (só cinza); informe a cor em 'cor' ou use chart_trace_from_seeds");
  }
  // Values out of range are brought to the nearest limit, so 500 becomes 200 and 0 becomes 1. A
  // value that is not a number is ignored in favour of the default.
  const double tolerance = a.contains("tolerancia") && a["tolerancia"].is_number()
                               ? std::clamp(a["tolerancia"].get<double>(), 1.0, 200.0)
                               : kDefaultTolerance;
  const Series s = values_of(trace_colour(pic.raster, box, *colour, tolerance), cal);
  return stage_series(ctx, call.name, a, pic, cal, s,
                      "cor " + hex(*colour) + ", tolerância " + fixed1(tolerance));
}

ToolOutcome chart_trace_from_seeds(ToolContext& ctx, const ToolCall& call) {
  const json& a = call.arguments;
  const ChartPicture pic = picture_of(ctx, a);
  const Calibration cal = calibration_of(a);
  const PlotBox box = box_of(pic, a);
  // Refusing an empty list here is what makes seeds.front() valid further down.
  if (!a.contains("sementes") || !a["sementes"].is_array() || a["sementes"].empty()) {
    throw ToolError("'sementes' deve listar pontos da curva: [{x, y}] em valores dos eixos");
  }
  std::vector<PixelPoint> seeds;
  for (const auto& s : a["sementes"]) {
    if (!s.is_object()) throw ToolError("cada semente precisa de x e y");
    const double x = number_arg(s, "x");
    const double y = number_arg(s, "y");
    // Tested before pixel_of, because zero and negative values have no logarithm and so no place
    // on such an axis.
    if ((cal.x.log_scale && x <= 0) || (cal.y.log_scale && y <= 0))
      throw ToolError("semente fora de um eixo logarítmico: valores precisam ser maiores que zero");
    // Seeds arrive in axis values and are turned into pixels through the same calibration that
    // later converts the trace back, so a wrong calibration also misplaces the seeds.
    seeds.push_back({cal.x.pixel_of(x), cal.y.pixel_of(y)});
  }
  const std::optional<Rgb> colour = colour_arg(a, "cor");
  const double tolerance = a.contains("tolerancia") && a["tolerancia"].is_number()
                               ? std::clamp(a["tolerancia"].get<double>(), 1.0, 200.0)
                               : kDefaultTolerance;
  // Only the first seed decides the colour when none is given; the others guide the trace but are
  // not sampled here. A first seed on the background or on a grey line can end in the error below.
  const std::optional<Rgb> used = colour ? colour : colour_near(pic.raster, seeds.front(), 8);
  if (!used) {
    throw ToolError("não há curva colorida perto da primeira semente (pixel " +
                    fixed1(seeds.front().x) + ", " + fixed1(seeds.front().y) +
                    "); confira a semente ou informe a cor");
  }
  const Series s = values_of(trace_from_seeds(pic.raster, box, seeds, used, tolerance), cal);
  return stage_series(ctx, call.name, a, pic, cal, s,
                      std::to_string(seeds.size()) + " semente(s), cor " + hex(*used));
}

// The schemas stay terse: every request of every task carries them.
json typed(const char* type, const char* description = nullptr) {
  // The nested braces make an object with one key. A null description adds no key, which keeps the
  // schema short for arguments whose name says enough.
  json j = {{"type", type}};
  if (description != nullptr) j["description"] = description;
  return j;
}

// Shared by the schemas of all four tools that call picture_of, so its two arguments are described
// in one place.
json picture_props() {
  return {{"path", typed("string", "PNG, JPEG ou PDF")},
          {"pagina", typed("integer", "página do PDF, de 1")}};
}

// One schema for both tracing tools, which take the same arguments and end in stage_series. The
// flag changes the described colour default and adds the seeds.
json series_schema(bool seeds) {
  json p = picture_props();
  p["eixo_x"] = typed("object", "{escala: linear|log, marcas: [{pixel: coluna, valor}]}");
  p["eixo_y"] = typed("object", "{escala: linear|log, marcas: [{pixel: linha, valor}]}");
  p["output"] = typed("string", "CSV a gravar");
  p["cor"] = typed(
      "string", seeds ? "#rrggbb (padrão: a da 1ª semente)" : "#rrggbb (padrão: a cor mais comum)");
  p["tolerancia"] = typed("number", "distância de cor, padrão 60");
  p["caixa"] = typed("object", "{esquerda, topo, direita, base} (padrão: a detectada)");
  p["rotulo_x"] = typed("string");
  p["rotulo_y"] = typed("string");
  std::vector<std::string> required{"path", "eixo_x", "eixo_y", "output"};
  if (seeds) {
    p["sementes"] = typed("array", "[{x, y}] por onde a curva passa, em valores dos eixos");
    // Seeds are required as well as listed, matching the check in chart_trace_from_seeds, which
    // has no default for them.
    required.emplace_back("sementes");
  }
  return {{"type", "object"}, {"properties", p}, {"required", required}};
}

// The keys must match those read in chart_generate_analytical, and the default of 200 points is
// stated both here and there.
json generate_schema() {
  const json p = {
      {"formula", typed("string", "y em x, ex.: TMS*0.14/((x/Is)^0.02-1); exp ln log10 sqrt ^")},
      {"parametros", typed("object", "{nome: número}")},
      {"x_min", typed("number")},
      {"x_max", typed("number")},
      {"pontos", typed("integer", "padrão 200, até 10000")},
      {"escala_x", typed("string", "linear|log")},
      {"escala_y", typed("string", "linear|log")},
      {"path", typed("string", "CSV a gravar")},
      {"svg", typed("string", "SVG (padrão: o CSV em .svg)")},
      {"titulo", typed("string")},
      {"rotulo_x", typed("string")},
      {"rotulo_y", typed("string")}};
  // 'parametros' is not required, as a formula may use x alone; the scales, labels and SVG path
  // all have defaults in the tool.
  return {
      {"type", "object"}, {"properties", p}, {"required", {"formula", "x_min", "x_max", "path"}}};
}

}  // namespace

std::vector<Tool> chart_tools() {
  const json picture = {
      {"type", "object"}, {"properties", picture_props()}, {"required", {"path"}}};
  // Each name here comes back as call.name and goes into the review request. Designated
  // initialisers must follow the order in which the fields are declared. The three tools that
  // stage files are marked as changing and as waiting for the user, while the two that only look
  // at a picture leave those flags at their defaults.
  return {
      {.spec = {"chart_generate_analytical",
                "Curva y(x) por fórmula com parâmetros conhecidos, numa faixa: CSV e gráfico SVG "
                "(eixos log se pedidos) para aprovação. Não lê imagem.",
                generate_schema()},
       .label = "gerando gráfico",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = chart_generate_analytical},
      {.spec = {"chart_classify_profile",
                "Visão: tipo do gráfico, escalas, séries e cores, e os valores dos rótulos das "
                "marcas dos eixos.",
                picture},
       .label = "analisando gráfico",
       .kind = ToolKind::reading,
       .run = chart_classify_profile},
      {.spec = {"chart_detect_axis_box",
                "Área dos eixos e pixels das marcas de cada eixo, para a calibração.", picture},
       .label = "analisando gráfico",
       .kind = ToolKind::reading,
       .run = chart_detect_axis_box},
      {.spec = {"chart_extract_series",
                "Calibra os eixos pelas marcas e extrai a série pela cor num CSV para aprovação, "
                "com a calibração para o usuário conferir.",
                series_schema(false)},
       .label = "lendo dados do gráfico",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = chart_extract_series},
      {.spec = {"chart_trace_from_seeds",
                "Como chart_extract_series, seguindo a curva a partir de sementes quando outras "
                "curvas têm a mesma cor.",
                series_schema(true)},
       .label = "traçando gráfico",
       .kind = ToolKind::changing,
       .read_only = false,
       .waits_for_user = true,
       .run = chart_trace_from_seeds},
  };
}

}  // namespace zavo::engine::detail
