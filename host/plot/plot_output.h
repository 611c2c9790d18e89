// --plot FILE.svg on the batch commands: the word before a long run when the
// picture cannot be drawn, and the bench's cactus plot.
#pragma once

#include "bench_calls.h"

#include <string>
#include <vector>

namespace zelk::host {

// When `path` is not empty and gnuplot is missing, says on standard error
// that the run goes on and its figures will be printed, but the picture
// will not be drawn.
void warn_if_cannot_plot(const std::string& path);

// What the cactus plot sorts the solved calls by.
enum class CactusCost { kFuel, kSeconds };

// The cactus plot of a bench's solved calls, one line per plug-in (indexed
// as in `plugin_paths`). Throws plot::PlotError when it cannot be drawn.
void draw_cactus_plot(const std::string& path, const std::string& title,
                      const std::vector<std::string>& plugin_paths,
                      const std::vector<bench::CallResult>& results, CactusCost cost);

} // namespace zelk::host
