// A dashboard as one self-contained HTML file: KPI cards, bar, line and
// pie/donut charts drawn as inline SVG here, and a table; no script, no
// font or picture from the network, so it opens anywhere, offline, and
// the file viewer can show it in a frame that runs nothing.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sheet_table.hpp"

namespace zavo::engine::detail {

struct ChartSpec {
  std::string type;  // bar, line, pie, donut, kpi, table
  std::string title;
  std::string x;                     // the column of the categories (bar, pie, donut, line)
  std::string y;                     // the column of the values; none: the rows are counted
  std::string agg;                   // sum, mean, count, min, max (sum with y, count without)
  std::string period;                // line over dates: dia, mes, ano (mes past 31 days)
  std::vector<std::string> columns;  // table: the columns shown (all when empty)
  int limit = 0;                     // bar and table: how many categories or rows
};

struct DashboardSpec {
  std::string title;
  std::string subtitle;
  std::vector<ChartSpec> charts;
};

// Throws std::invalid_argument with a message for the model.
DashboardSpec dashboard_spec(const nlohmann::json& title, const nlohmann::json& charts);

// One category and its value, as a chart draws it.
struct Point {
  std::string label;
  double value = 0;
};

// The points of a chart from the table (grouped, aggregated, ordered, cut to
// its limit with the rest as "Outros" where that adds up). Throws
// std::invalid_argument for a column that is not there.
std::vector<Point> chart_points(const Table& table, const ChartSpec& chart);

std::string bar_svg(const std::vector<Point>& points);
std::string line_svg(const std::vector<Point>& points);
std::string pie_svg(const std::vector<Point>& points, bool donut);

std::string dashboard_html(const Table& table, const DashboardSpec& spec,
                           const std::string& source_name);

// Under data protection the values arrive masked as "<NOME_1>", and the
// user's machine puts the real ones back when it writes the file: the
// escaped placeholders ("&lt;NOME_1&gt;") are turned back into that form so
// that they are found.
std::string with_restorable_placeholders(const std::string& html);

}  // namespace zavo::engine::detail
