// The page's own style sheet and script, inline in every report: it loads
// nothing from anywhere.
#pragma once

#include <string_view>

namespace zelk::host::report {

extern const std::string_view kPageStyle;

// Sorting, filtering and paging of the per-call table, from the JSON in
// #call-data. The table is complete HTML without it (its first page when
// it is long); the view is kept in the address's fragment
// (#sort=fuel.0&order=desc&outcome=solved&differs=1&page=2), so a link
// opens the same view.
extern const std::string_view kPageScript;

} // namespace zelk::host::report
