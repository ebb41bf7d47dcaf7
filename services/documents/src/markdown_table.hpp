// Rows of cell texts as a GitHub-flavoured Markdown table, the form in which
// the model reads every table of every format.
#pragma once

#include <string>
#include <vector>

namespace zavo::documents::detail {

using Row = std::vector<std::string>;

// The first row is the header; short rows are padded. A cell's "|" is
// escaped and its line breaks become "<br>", so a cell stays in its column.
std::string markdown_table(const std::vector<Row>& rows);
// One row, for tables written a row at a time (`columns` cells).
std::string markdown_row(const Row& row, std::size_t columns);
std::string markdown_rule(std::size_t columns);

// Collapses runs of blank lines to one and trims the ends.
std::string tidy_text(const std::string& text);

}  // namespace zavo::documents::detail
