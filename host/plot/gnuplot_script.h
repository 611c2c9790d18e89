// The gnuplot program that draws a Chart as SVG on gnuplot's standard
// output, with the data inline, so gnuplot reads no file and writes none.
//
// Every text of the chart (title, labels, key entries: they name plug-in
// paths the user chose) goes into a single-quoted gnuplot string, the one
// form in which gnuplot substitutes nothing (no backquoted commands, no
// macros); a quote in it is doubled, and a byte outside printable ASCII
// becomes '?', since a line break would end the command and a stray byte
// would make the SVG invalid XML. Texts are drawn without gnuplot's
// enhanced-text markup.
#pragma once

#include "chart.h"

#include <string>
#include <string_view>

namespace zelk::host::plot {

std::string gnuplot_script(const Chart& chart);

// `text` as a gnuplot single-quoted string literal, made safe as above.
std::string gnuplot_string(std::string_view text);

} // namespace zelk::host::plot
