// Reading the rows of Markdown tables (GitHub's pipe tables) in tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qbt::docs {

struct TableRow {
    std::vector<std::string> cells;  // trimmed, "\|" read as "|"
    int line = 0;                    // in the document, from 1
};

// The body rows of every table whose header cells are exactly `header`.
std::vector<TableRow> table_rows(std::string_view markdown, const std::vector<std::string>& header);

// The texts between single backticks in `cell`, in order.
std::vector<std::string> code_spans(std::string_view cell);

}  // namespace qbt::docs
