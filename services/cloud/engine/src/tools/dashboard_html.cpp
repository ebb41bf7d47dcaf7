/*
 * Turns the model's JSON description of charts and a table of cells into one finished HTML page.
 * dashboard_spec checks the JSON and yields ChartSpecs. dashboard_html walks them in order, has
 * chart_points group and aggregate the rows, and passes the points to the bar, line or pie drawer,
 * while tables skip the points and copy cells straight from the rows. Column names are looked up
 * only at that second stage, so a wrong one throws while the page is being built. Text from cells
 * and titles is escaped where it enters the markup. Nothing is kept between calls.
 */
#include "tools/dashboard_html.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <set>

#include "tools/sheet_profile.hpp"
#include "tools/sheet_values.hpp"
#include "zavo/markup.hpp"

namespace zavo::engine::detail {

namespace {

using nlohmann::json;

// These caps bound the size of the page. kMaxBars and kMaxTableRows also override a larger limit
// in the spec, so a bar chart asked for 100 categories still gets 30.
constexpr std::size_t kMaxCharts = 24;
constexpr int kMaxBars = 30;
constexpr int kMaxTableRows = 200;
constexpr std::size_t kMaxLinePoints = 400;
constexpr std::size_t kPieSlices = 6;  // the largest five and "Outros"

// Bars and lines use the first colour only; pie slices take them in turn and start again after the
// tenth.
const char* const kColors[] = {"#2563eb", "#16a34a", "#f59e0b", "#dc2626", "#7c3aed",
                               "#0891b2", "#db2777", "#65a30d", "#ea580c", "#475569"};

// A missing key and an explicit null both give an empty text, which the rest of the code reads as
// "not given". Any other type that is not a string throws, so a number in "x" is reported instead
// of ignored.
std::string text_of(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::invalid_argument(std::string(key) + " deve ser um texto");
  return it->get<std::string>();
}

// One decimal at most, with a trailing ".0" dropped: 12.0 gives "12" and 12.34 gives "12.3". It
// serves coordinates and data attributes; figures meant for the reader go through number_text.
std::string fmt(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

// At most `n` characters of a UTF-8 text, "…" when cut.
std::string shortened(const std::string& s, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls on the first byte of a
    // character and never inside one. With n = 2, "ação" becomes "aç…"; a text of exactly n
    // characters comes back whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (chars++ == n) return s.substr(0, i) + "…";
  }
  return s;
}

// The error lists the columns that do exist, so that the caller can pick a right name on the next
// try. `role` only says in that message which field held the wrong name.
std::size_t column_of(const Table& t, const std::string& name, const char* role) {
  auto c = t.column_named(name);
  if (!c) {
    std::string names;
    for (const auto& h : t.columns) names += (names.empty() ? "" : ", ") + h;
    throw std::invalid_argument(std::string(role) + " \"" + name +
                                "\" não é uma coluna da planilha; as colunas são: " + names);
  }
  return *c;
}

struct Accumulator {
  double sum = 0;
  double min = 0;
  double max = 0;
  std::size_t count = 0;   // rows of the group
  std::size_t values = 0;  // numbers among them
  // A row without a number still counts as a row but leaves the other figures alone. Cells 10,
  // blank and 20 give count 3, sum 30 and mean 15, not 10.
  void add(std::optional<double> v) {
    ++count;
    if (!v) return;
    // The first number replaces the initial 0; otherwise a group of 5 and 8 would report a minimum
    // of 0.
    min = values == 0 ? *v : std::min(min, *v);
    max = values == 0 ? *v : std::max(max, *v);
    sum += *v;
    ++values;
  }
  // A group with no numbers gives 0 for everything except count. A name not tested here falls
  // through to the sum; agg_of never passes an empty one.
  [[nodiscard]] double result(const std::string& agg) const {
    if (agg == "count") return static_cast<double>(count);
    if (agg == "mean") return values == 0 ? 0 : sum / static_cast<double>(values);
    if (agg == "min") return min;
    if (agg == "max") return max;
    return sum;
  }
};

// The default depends on y: with a value column the values are summed, without one the rows are
// counted. chart_points and chart_title both ask here, so the title names the figure that was
// really computed.
std::string agg_of(const ChartSpec& c) {
  if (!c.agg.empty()) return c.agg;
  return c.y.empty() ? "count" : "sum";
}

std::string month_names(int m) {
  static const char* const kMonths[] = {"jan", "fev", "mar", "abr", "mai", "jun",
                                        "jul", "ago", "set", "out", "nov", "dez"};
  return kMonths[(m - 1) % 12];
}

}  // namespace

// Runs on markup that is already escaped and undoes only this one shape: capitals and underscores,
// then an underscore and digits. An escaped "&lt;B&gt;" has no number and stays escaped, as does
// ordinary markup from a cell.
std::string with_restorable_placeholders(const std::string& html) {
  static const std::regex kEscaped("&lt;([A-Z][A-Z_]*_[0-9]+)&gt;");
  return std::regex_replace(html, kEscaped, "<$1>");
}

DashboardSpec dashboard_spec(const json& title, const json& charts) {
  DashboardSpec spec;
  // A title that is not a string is ignored, not refused; dashboard_html then builds one from the
  // source name.
  if (title.is_string()) spec.title = title.get<std::string>();
  if (!charts.is_array() || charts.empty())
    throw std::invalid_argument("charts deve ser uma lista com ao menos um gráfico");
  if (charts.size() > kMaxCharts)
    throw std::invalid_argument("no máximo " + std::to_string(kMaxCharts) + " gráficos");
  static const std::set<std::string> kTypes = {"bar", "line", "pie", "donut", "kpi", "table"};
  static const std::set<std::string> kAggs = {"", "sum", "mean", "count", "min", "max"};
  for (const auto& j : charts) {
    if (!j.is_object()) throw std::invalid_argument("cada gráfico é um objeto {type, …}");
    ChartSpec c;
    c.type = text_of(j, "type");
    if (kTypes.count(c.type) == 0)
      throw std::invalid_argument("type \"" + c.type +
                                  "\": use bar, line, pie, donut, kpi ou table");
    c.title = text_of(j, "title");
    c.x = text_of(j, "x");
    c.y = text_of(j, "y");
    c.agg = text_of(j, "agg");
    if (kAggs.count(c.agg) == 0)
      throw std::invalid_argument("agg \"" + c.agg + "\": use sum, mean, count, min ou max");
    c.period = text_of(j, "period");
    if (!c.period.empty() && c.period != "dia" && c.period != "mes" && c.period != "ano")
      throw std::invalid_argument("period deve ser dia, mes ou ano");
    // Entries that are not strings are skipped. If nothing remains the list is empty, which
    // table_html takes as all the columns.
    if (auto cols = j.find("columns"); cols != j.end() && cols->is_array()) {
      for (const auto& col : *cols) {
        if (col.is_string()) c.columns.push_back(col.get<std::string>());
      }
    }
    // Raised to at least 1 because 0 in ChartSpec means "no limit given" and selects the default.
    // A limit of -5 therefore becomes 1.
    if (auto lim = j.find("limit"); lim != j.end() && lim->is_number_integer())
      c.limit = std::max(1, lim->get<int>());
    if ((c.type == "bar" || c.type == "line" || c.type == "pie" || c.type == "donut") &&
        c.x.empty())
      throw std::invalid_argument("o gráfico " + c.type +
                                  " precisa de x (a coluna das categorias)");
    // Only count works without a value column. An empty agg passes too, since agg_of turns it into
    // count when y is missing.
    if ((c.agg == "sum" || c.agg == "mean" || c.agg == "min" || c.agg == "max") && c.y.empty())
      throw std::invalid_argument("agg " + c.agg + " precisa de y (a coluna dos valores)");
    spec.charts.push_back(std::move(c));
  }
  return spec;
}

std::vector<Point> chart_points(const Table& table, const ChartSpec& chart) {
  const std::string agg = agg_of(chart);
  std::optional<std::size_t> y;
  // This initial mark is never used to parse: without y, value_at returns before it reaches
  // parse_number.
  DecimalMark mark = DecimalMark::comma;
  if (!chart.y.empty()) {
    y = column_of(table, chart.y, "y");
    // The decimal mark is settled once for the whole column, so every cell is read by the same
    // convention.
    mark = profile_column(table, *y).mark;
  }
  auto value_at = [&](std::size_t r) -> std::optional<double> {
    if (!y) return std::nullopt;
    return parse_number(table.cell(r, *y), mark);
  };
  // A kpi takes all the rows as one group and needs no x. It returns exactly one point even for an
  // empty table, and dashboard_html relies on that when it calls front().
  if (chart.type == "kpi") {
    Accumulator all;
    for (std::size_t r = 0; r < table.rows.size(); ++r) all.add(value_at(r));
    return {{chart.title, all.result(agg)}};
  }
  const std::size_t x = column_of(table, chart.x, "x");
  const ColumnProfile px = profile_column(table, x);
  // Groups keyed so that their order is the chart's: dates by day, month or
  // year; numbers by value; other text as it first appears.
  std::map<std::string, std::pair<std::string, Accumulator>> groups;
  // Holds each key once, in order of first appearance. The points are built from this list and not
  // by walking the map, whose order would be alphabetical.
  std::vector<std::string> order;
  std::string period = chart.period;
  if (chart.type == "line" && px.kind == ColumnKind::date && period.empty()) {
    // Counts distinct cell texts, not parsed dates, to choose the step: 31 different texts stay
    // daily, 32 are grouped by month. Only a line with no period of its own gets here.
    std::set<std::string> days;
    for (std::size_t r = 0; r < table.rows.size(); ++r) days.insert(trimmed(table.cell(r, x)));
    period = days.size() > 31 ? "mes" : "dia";
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const std::string raw = trimmed(table.cell(r, x));
    // Rows with a blank category are left out of the chart, though a kpi over the same table still
    // counts them.
    if (raw.empty()) continue;
    std::string key = raw;
    std::string label = raw;
    // Only lines merge dates into periods. Bars and pies over a date column group by the cell's
    // text as written.
    if (chart.type == "line" && px.kind == ColumnKind::date) {
      const auto d = read_date(raw);
      // A cell that does not read as a date has no place on the axis, so its row is dropped.
      if (!d || !d->date) continue;
      const Date day = *d->date;
      char buf[32];
      if (period == "ano") {
        std::snprintf(buf, sizeof buf, "%04d", day.year);
        key = label = buf;
      } else if (period == "mes") {
        // The key is for sorting and the label for reading. "2024-02" sorts before "2024-10" as
        // plain text, while the reader sees "fev/2024"; sorting the labels would put "abr" first.
        std::snprintf(buf, sizeof buf, "%04d-%02d", day.year, day.month);
        key = buf;
        label = month_names(day.month) + "/" + std::to_string(day.year);
      } else {
        key = iso(day);
        label = brazilian(day);
      }
    } else if (chart.type == "line" && px.kind == ColumnKind::number) {
      const auto n = parse_number(raw, px.mark);
      if (!n) continue;
      // The offset keeps negatives in order: -3 becomes 999999999999997 and 5 becomes
      // 1000000000000005, and the zeros in front make both 30 characters wide, so -3 sorts first.
      // This holds for values above -1e15. The label remains the cell's own text.
      char buf[40];
      // Sortable as text: offset and zero-padded.
      std::snprintf(buf, sizeof buf, "%030.6f", *n + 1e15);
      key = buf;
    }
    // The label is stored with the group's first row; later rows with the same key only add their
    // value.
    auto it = groups.find(key);
    if (it == groups.end()) {
      it = groups.emplace(key, std::make_pair(label, Accumulator{})).first;
      order.push_back(key);
    }
    it->second.second.add(value_at(r));
  }
  std::vector<Point> points;
  if (chart.type == "line") {
    const bool ordered = px.kind == ColumnKind::date || px.kind == ColumnKind::number;
    if (ordered) std::sort(order.begin(), order.end());
    for (const auto& k : order) points.push_back({groups[k].first, groups[k].second.result(agg)});
    // The cut comes after the sort, so the first 400 points in axis order stay and the later ones
    // are dropped.
    if (points.size() > kMaxLinePoints) points.resize(kMaxLinePoints);
    return points;
  }
  for (const auto& k : order) points.push_back({groups[k].first, groups[k].second.result(agg)});
  // Largest first; equal values keep the order in which their categories appeared in the table.
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.value > b.value; });
  const std::size_t keep =
      chart.type == "bar"
          ? static_cast<std::size_t>(std::min(chart.limit > 0 ? chart.limit : 12, kMaxBars))
          : kPieSlices;
  if (points.size() > keep) {
    // The rest add up only for sums and counts; a mean or a maximum of
    // "the others" would mean nothing.
    const bool adds = agg == "sum" || agg == "count";
    double rest = 0;
    // When the rest adds up, one place is given to "Outros" so that the total stays at `keep`.
    // With 15 categories and keep 12, the points at 11 to 14 are summed and 11 categories plus
    // "Outros" remain. For a mean, minimum or maximum, 12 categories stay and the rest are
    // dropped.
    for (std::size_t i = keep - (adds ? 1 : 0); i < points.size(); ++i) rest += points[i].value;
    points.resize(keep - (adds ? 1 : 0));
    if (adds) points.push_back({"Outros", rest});
  }
  return points;
}

std::string bar_svg(const std::vector<Point>& points) {
  constexpr double kLabel = 130, kArea = 280, kRow = 26, kBar = 18;
  // Starting from 0 means a chart with no positive value has max 0; the test on max below then
  // gives every bar width 0 instead of dividing by zero.
  double max = 0;
  for (const auto& p : points) max = std::max(max, p.value);
  const double height = kRow * static_cast<double>(points.size()) + 8;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"bar\" viewBox=\"0 0 480 " +
                    fmt(height) + "\" role=\"img\">";
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const double top = 4 + kRow * static_cast<double>(i);
    // Widths are relative to the largest value: with a maximum of 200, a value of 50 fills 70 of
    // the 280 units. A negative value gets an empty bar, but its figure is still written beside
    // it.
    const double width = max > 0 ? std::max(0.0, p.value) / max * kArea : 0;
    const std::string shown = number_text(p.value);
    // Shortened before escaping, because cutting afterwards could split an entity such as "&amp;".
    // The full label remains in data-label and in the tooltip.
    svg += "<text x=\"" + fmt(kLabel - 8) + "\" y=\"" + fmt(top + 13) +
           "\" text-anchor=\"end\" class=\"label\">" + markup::escape(shortened(p.label, 18)) +
           "</text>";
    svg += "<rect x=\"" + fmt(kLabel) + "\" y=\"" + fmt(top) + "\" width=\"" + fmt(width) +
           "\" height=\"" + fmt(kBar) + "\" rx=\"3\" fill=\"" + kColors[0] + "\" data-label=\"" +
           markup::escape(p.label) + "\" data-value=\"" + fmt(p.value) + "\"><title>" +
           markup::escape(p.label) + ": " + shown + "</title></rect>";
    svg += "<text x=\"" + fmt(kLabel + width + 6) + "\" y=\"" + fmt(top + 13) +
           "\" class=\"value\">" + shown + "</text>";
  }
  return svg + "</svg>";
}

std::string line_svg(const std::vector<Point>& points) {
  constexpr double kLeft = 56, kRight = 464, kTop = 16, kBottom = 220;
  // Both ends start at 0, so the axis always includes zero: values from 50 to 80 are drawn on a
  // scale from 0 to 80.
  double lo = 0, hi = 0;
  for (const auto& p : points) {
    lo = std::min(lo, p.value);
    hi = std::max(hi, p.value);
  }
  // Happens when every value is 0 or there are no points; y_of would otherwise divide by zero.
  if (hi == lo) hi = lo + 1;
  // SVG's y grows downwards, hence the subtraction from kBottom. On a scale from -10 to 30, zero
  // lies a quarter of the way up, at 220 - 51 = 169.
  auto y_of = [&](double v) { return kBottom - (v - lo) / (hi - lo) * (kBottom - kTop); };
  const std::size_t n = points.size();
  // A single point sits in the middle at 260, which also avoids dividing by n - 1 = 0. Five points
  // fall at 56, 158, 260, 362 and 464.
  auto x_of = [&](std::size_t i) {
    return n <= 1 ? (kLeft + kRight) / 2
                  : kLeft + (kRight - kLeft) * static_cast<double>(i) / static_cast<double>(n - 1);
  };
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"line\" viewBox=\"0 0 480 250\" "
      "role=\"img\">";
  for (int g = 0; g <= 4; ++g) {
    const double v = lo + (hi - lo) * g / 4.0;
    const double y = y_of(v);
    svg += "<line x1=\"" + fmt(kLeft) + "\" x2=\"" + fmt(kRight) + "\" y1=\"" + fmt(y) +
           "\" y2=\"" + fmt(y) + "\" class=\"grid\"/><text x=\"" + fmt(kLeft - 6) + "\" y=\"" +
           fmt(y + 4) + "\" text-anchor=\"end\" class=\"tick\">" + number_text(v) + "</text>";
  }
  std::string path;
  for (std::size_t i = 0; i < n; ++i)
    path += (path.empty() ? "" : " ") + fmt(x_of(i)) + "," + fmt(y_of(points[i].value));
  svg += "<polyline fill=\"none\" stroke=\"" + std::string(kColors[0]) +
         "\" stroke-width=\"2.5\" points=\"" + path + "\"/>";
  // Rounded up so that about eight labels fit under the axis. With 31 points the step is 4: labels
  // stand at 0, 4 and so on to 28, and the last point gets one as well.
  const std::size_t step = std::max<std::size_t>(1, (n + 7) / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& p = points[i];
    svg += "<circle cx=\"" + fmt(x_of(i)) + "\" cy=\"" + fmt(y_of(p.value)) +
           "\" r=\"3.5\" fill=\"" + kColors[0] + "\" data-label=\"" + markup::escape(p.label) +
           "\" data-value=\"" + fmt(p.value) + "\"><title>" + markup::escape(p.label) + ": " +
           number_text(p.value) + "</title></circle>";
    if (i % step == 0 || i + 1 == n) {
      // The end labels lean inwards, so that they stay inside the chart.
      const char* anchor = n > 1 && i == 0 ? "start" : n > 1 && i + 1 == n ? "end" : "middle";
      svg += "<text x=\"" + fmt(x_of(i)) + "\" y=\"" + fmt(kBottom + 18) + "\" text-anchor=\"" +
             anchor + "\" class=\"tick\">" + markup::escape(shortened(p.label, 12)) + "</text>";
    }
  }
  return svg + "</svg>";
}

std::string pie_svg(const std::vector<Point>& points, bool donut) {
  // Each slice is a stretch of one circle's stroke: a wide stroke on a
  // circle of half the radius draws a pie; a narrower one draws a ring.
  constexpr double kPi = 3.14159265358979323846;
  // The stroke spreads evenly on both sides of r: 45 with width 90 covers the disc from 0 to 90,
  // while 70 with width 32 leaves a ring from 54 to 86.
  const double r = donut ? 70 : 45;
  const double width = donut ? 32 : 90;
  const double around = 2 * kPi * r;
  double total = 0;
  // Negative values count as nothing here and in the shares below, so the shares of a non-empty
  // total add up to 1.
  for (const auto& p : points) total += std::max(0.0, p.value);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"" +
                    std::string(donut ? "donut" : "pie") +
                    "\" viewBox=\"0 0 480 220\" role=\"img\"><g transform=\"rotate(-90 110 110)\">";
  double start = 0;
  std::string legend;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const double share = total > 0 ? std::max(0.0, p.value) / total : 0;
    const double length = share * around;
    const char* color = kColors[i % std::size(kColors)];
    const std::string percent = number_text(share * 100, 1) + "%";
    // The dash is the slice and the gap is a whole circumference, so the pattern does not repeat
    // within the circle. The negative offset moves the dash past the earlier slices: at r = 45 the
    // circumference is about 282.7, a first slice of 25% is 70.7 long, and the second starts at
    // offset -70.7. The group's rotation puts the first slice at twelve o'clock.
    svg += "<circle cx=\"110\" cy=\"110\" r=\"" + fmt(r) + "\" fill=\"none\" stroke=\"" + color +
           "\" stroke-width=\"" + fmt(width) + "\" stroke-dasharray=\"" + fmt(length) + " " +
           fmt(around) + "\" stroke-dashoffset=\"" + fmt(-start) + "\" data-label=\"" +
           markup::escape(p.label) + "\" data-value=\"" + fmt(p.value) + "\" data-share=\"" +
           fmt(share * 100) + "\"><title>" + markup::escape(p.label) + ": " + number_text(p.value) +
           " (" + percent + ")</title></circle>";
    start += length;
    const double top = 24 + 26 * static_cast<double>(i);
    legend += "<rect x=\"236\" y=\"" + fmt(top) + "\" width=\"14\" height=\"14\" rx=\"3\" fill=\"" +
              color + "\"/><text x=\"258\" y=\"" + fmt(top + 12) + "\" class=\"label\">" +
              markup::escape(shortened(p.label, 16)) + " — " + number_text(p.value) + " (" +
              percent + ")</text>";
  }
  // The group closes before the legend and the donut's total; inside it they would be rotated with
  // the slices.
  svg += "</g>" + legend;
  if (donut) {
    svg += "<text x=\"110\" y=\"116\" text-anchor=\"middle\" class=\"total\">" +
           number_text(total) + "</text>";
  }
  return svg + "</svg>";
}

namespace {

std::string table_html(const Table& t, const ChartSpec& chart) {
  std::vector<std::size_t> cols;
  // The names are resolved before any markup is written. The cells follow the order given in the
  // spec, and a name given twice is shown twice.
  for (const auto& name : chart.columns) cols.push_back(column_of(t, name, "coluna"));
  if (cols.empty()) {
    for (std::size_t c = 0; c < t.columns.size(); ++c) cols.push_back(c);
  }
  const std::size_t limit =
      static_cast<std::size_t>(std::min(chart.limit > 0 ? chart.limit : 20, kMaxTableRows));
  std::string html = "<table><thead><tr>";
  for (const auto c : cols) html += "<th>" + markup::escape(t.columns[c]) + "</th>";
  html += "</tr></thead><tbody>";
  for (std::size_t r = 0; r < t.rows.size() && r < limit; ++r) {
    html += "<tr>";
    for (const auto c : cols) html += "<td>" + markup::escape(t.cell(r, c)) + "</td>";
    html += "</tr>";
  }
  html += "</tbody></table>";
  // The note appears only when rows were left out, so a short table never claims to be partial.
  if (t.rows.size() > limit) {
    html += "<p class=\"note\">Mostrando " + std::to_string(limit) + " de " +
            std::to_string(t.rows.size()) + " linhas.</p>";
  }
  return html;
}

// A title from the spec wins; otherwise one is made from the aggregate and the columns, such as
// "Média de Preço por Loja". A kpi has no category, so it stops before "por".
std::string chart_title(const ChartSpec& c) {
  if (!c.title.empty()) return c.title;
  const std::string agg = agg_of(c);
  std::string what = agg == "count"  ? "Quantidade"
                     : agg == "mean" ? "Média de " + c.y
                     : agg == "min"  ? "Mínimo de " + c.y
                     : agg == "max"  ? "Máximo de " + c.y
                                     : c.y;
  if (c.type == "table") return "Dados";
  if (c.type == "kpi") return what;
  return what + " por " + c.x;
}

// Goes into the page's own style element, the only source of styles its content policy allows; a
// linked sheet or a web font would be blocked. The class names must match those written by the
// drawing functions.
const char* kStyle =
    "*{box-sizing:border-box}body{margin:0;padding:24px;background:#f5f7fb;color:#1f2937;"
    "font-family:system-ui,-apple-system,'Segoe UI',Roboto,'Helvetica Neue',Arial,sans-serif}"
    "h1{margin:0 0 4px;font-size:24px}header p{margin:0 0 20px;color:#6b7280;font-size:13px}"
    ".kpis{display:flex;flex-wrap:wrap;gap:12px;margin-bottom:16px}"
    ".kpi{flex:1 1 160px;background:#fff;border-radius:10px;padding:14px 16px;"
    "box-shadow:0 1px 3px rgba(0,0,0,.08)}.kpi .name{font-size:12px;color:#6b7280;"
    "text-transform:uppercase;letter-spacing:.04em}.kpi .number{font-size:26px;font-weight:600;"
    "margin-top:4px}.grid{display:grid;grid-template-columns:repeat(auto-fit,minmax(420px,1fr));"
    "gap:16px}figure{margin:0;background:#fff;border-radius:10px;padding:14px 16px;"
    "box-shadow:0 1px 3px rgba(0,0,0,.08);overflow:auto}figcaption{font-weight:600;"
    "margin-bottom:8px}svg{width:100%;height:auto;display:block}svg text{font-size:12px;"
    "fill:#374151}svg .value{fill:#111827;font-weight:600}svg .tick{fill:#6b7280;font-size:11px}"
    "svg .grid{stroke:#e5e7eb}svg .total{font-size:20px;font-weight:600}"
    "table{border-collapse:collapse;width:100%;font-size:13px}th,td{text-align:left;"
    "padding:6px 8px;border-bottom:1px solid #e5e7eb}th{background:#f9fafb;font-weight:600}"
    ".note{color:#6b7280;font-size:12px}.wide{grid-column:1/-1}";

}  // namespace

std::string dashboard_html(const Table& table, const DashboardSpec& spec,
                           const std::string& source_name) {
  const std::string title = spec.title.empty() ? "Dashboard — " + source_name : spec.title;
  std::string kpis;
  std::string figures;
  for (const auto& c : spec.charts) {
    const std::string name = chart_title(c);
    if (c.type == "kpi") {
      // Worked on a copy, because chart_points labels a kpi with the spec's title and that may be
      // empty while `name` never comes from an empty title alone.
      ChartSpec named = c;
      named.title = name;
      const auto points = chart_points(table, named);
      kpis += "<div class=\"kpi\" data-value=\"" + fmt(points.front().value) +
              "\"><div class=\"name\">" + markup::escape(name) + "</div><div class=\"number\">" +
              number_text(points.front().value) + "</div></div>";
      // Cards are collected apart from the figures, so they stand above them wherever they come in
      // the spec.
      continue;
    }
    std::string body;
    if (c.type == "table") {
      body = table_html(table, c);
    } else {
      const auto points = chart_points(table, c);
      // No points means that no row had a usable category; a note replaces the drawing, and the
      // figure keeps its title.
      if (points.empty()) {
        body = "<p class=\"note\">Sem dados para este gráfico.</p>";
      } else if (c.type == "bar") {
        body = bar_svg(points);
      } else if (c.type == "line") {
        body = line_svg(points);
      } else {
        body = pie_svg(points, c.type == "donut");
      }
    }
    figures += "<figure class=\"chart" + std::string(c.type == "table" ? " wide" : "") +
               "\" data-chart=\"" + c.type + "\"><figcaption>" + markup::escape(name) +
               "</figcaption>" + body + "</figure>";
  }
  // The policy in the head denies scripts and network loads and admits only inline styles and
  // data: images. Anything added to the page that needs more will not work until this line allows
  // it.
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"pt-BR\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'; img-src data:\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
      markup::escape(title) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<header><h1>" + markup::escape(title) + "</h1><p>" +
      markup::escape(spec.subtitle.empty() ? "Fonte: " + source_name + " — " +
                                                 std::to_string(table.rows.size()) + " linhas"
                                           : spec.subtitle) +
      "</p></header>\n";
  if (!kpis.empty()) html += "<section class=\"kpis\">" + kpis + "</section>\n";
  if (!figures.empty()) html += "<section class=\"grid\">" + figures + "</section>\n";
  return html + "</body>\n</html>\n";
}

}  // namespace zavo::engine::detail
