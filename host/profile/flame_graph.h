// A flame graph of a profile, drawn by zelk itself as SVG: one rectangle
// per node of the call tree, as wide as the units of its stack (its
// function's and its callees'), stacked on its caller's; the bottom bar is
// the whole call. Each rectangle's title gives the function, its units and
// share, so a browser shows them on hover.
#pragma once

#include "profile_view.h"

#include <string>

namespace zelk::host {

// `title` heads the picture; both it and the function names are the
// plug-in's text and are escaped for XML.
std::string flame_graph_svg(const ProfileView& view, const std::string& title);

} // namespace zelk::host
