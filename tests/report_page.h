// Reading a report page back in a test: the rows of one of its tables as
// the text of their cells. The page's tables are regular (no nesting, one
// element per cell), so a plain scan serves for both the file zelk wrote
// and the DOM a browser serialises.
#pragma once

#include <string>
#include <vector>

namespace zelk::test {

struct PageRow {
  std::string attributes; // of the <tr>
  std::vector<std::string> cells;
};

// The <tbody> rows of the table with id `id`; none when there is no such
// table.
inline std::vector<PageRow> page_rows(const std::string& page, const std::string& id) {
  std::vector<PageRow> rows;
  const size_t table = page.find("id=\"" + id + "\"");
  const size_t body = page.find("<tbody>", table == std::string::npos ? page.size() : table);
  const size_t end = page.find("</tbody>", body == std::string::npos ? page.size() : body);
  if (table == std::string::npos || body == std::string::npos || end == std::string::npos) {
    return rows;
  }
  for (size_t at = page.find("<tr", body); at < end; at = page.find("<tr", at + 1)) {
    const size_t open_end = page.find('>', at);
    const size_t row_end = page.find("</tr>", open_end);
    PageRow row;
    row.attributes = page.substr(at + 3, open_end - at - 3);
    for (size_t cell = page.find("<td", open_end); cell < row_end;
         cell = page.find("<td", cell + 1)) {
      const size_t text = page.find('>', cell) + 1;
      row.cells.push_back(page.substr(text, page.find("</td>", text) - text));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

inline size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

} // namespace zelk::test
