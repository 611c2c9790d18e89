// The report as one self-contained HTML page: the run records, a summary
// per plug-in, the pictures inline as SVG, and the per-call table. Every
// table is plain HTML; the inline script only sorts, filters and pages the
// per-call table, and the page's content security policy lets no other
// script run and nothing load.
#pragma once

#include "call_table.h"
#include "report_data.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace zelk::host::report {

struct RenderedChart {
  std::string id;
  std::string caption;
  std::string svg;  // an <svg> element (inline_svg), empty when not drawn
  std::string note; // why it was not drawn
};

void write_report_page(std::ostream& out, const Report& report, const CallTable& table,
                       const std::vector<RenderedChart>& charts);

} // namespace zelk::host::report
