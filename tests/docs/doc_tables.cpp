/*
 * Finds Markdown tables by their header row and returns the body rows as trimmed cells, and picks
 * the backticked texts out of a cell. table_rows() cuts the document into lines, compares the
 * first line of each run of pipe lines with the wanted header, and splits the rows below it with
 * the same cells(), so header and body follow one set of escaping rules.
 */
#include "docs/doc_tables.hpp"

namespace qbt::docs {
namespace {

std::string trim(std::string_view s) {
    std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return "";
    std::size_t last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// The cells of a table line: split at every "|" not written "\|"; the
// outer pipes open and close the row.
std::vector<std::string> cells(std::string_view line) {
    std::string text = trim(line);
    if (text.starts_with('|')) text.erase(0, 1);
    // A last pipe written "\|" belongs to the cell's text, so it stays for the loop to unescape.
    if (text.ends_with('|') && !text.ends_with("\\|")) text.pop_back();
    std::vector<std::string> out;
    std::string cell;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (text[i] == '|') {
            out.push_back(trim(cell));
            cell.clear();
        } else {
            cell += text[i];
        }
    }
    out.push_back(trim(cell));
    return out;
}

bool is_table_line(std::string_view line) { return trim(line).starts_with('|'); }

}  // namespace

std::vector<TableRow> table_rows(std::string_view markdown, const std::vector<std::string>& header) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start <= markdown.size();) {
        std::size_t end = markdown.find('\n', start);
        if (end == std::string_view::npos) end = markdown.size();
        lines.push_back(markdown.substr(start, end - start));
        // After the last line this is size + 1, which ends the loop; a text ending in a newline
        // gives one empty last line.
        start = end + 1;
    }
    std::vector<TableRow> rows;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Only the first line of a run can be a header, so a body row that repeats the header's
        // cells opens no second table.
        bool starts_table = is_table_line(lines[i]) && (i == 0 || !is_table_line(lines[i - 1]));
        if (!starts_table || cells(lines[i]) != header) continue;
        // The header, the delimiter row, then the body up to the first other line.
        for (std::size_t j = i + 2; j < lines.size() && is_table_line(lines[j]); ++j)
            rows.push_back({cells(lines[j]), static_cast<int>(j + 1)});
    }
    return rows;
}

std::vector<std::string> code_spans(std::string_view cell) {
    std::vector<std::string> spans;
    std::size_t open = cell.find('`');
    while (open != std::string_view::npos) {
        std::size_t close = cell.find('`', open + 1);
        // A backtick without a partner ends the search.
        if (close == std::string_view::npos) break;
        spans.emplace_back(cell.substr(open + 1, close - open - 1));
        open = cell.find('`', close + 1);
    }
    return spans;
}

}  // namespace qbt::docs
