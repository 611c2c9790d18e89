/*
 * Turns a ProfileView into one SVG string. layout() walks the call tree from node 0 and gives each
 * drawn node an x, a width and a depth. flame_graph_svg() takes the picture's height from the
 * greatest depth, and only then can frame_svg() place the bars, since it measures them upward from
 * the bottom edge. The view is read and never changed.
 */
#include "flame_graph.h"

#include "untrusted_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "support/fnv1a.h"

namespace zelk::host {
namespace {

constexpr double kWidth = 1200;
constexpr double kMargin = 10;
constexpr double kFrameHeight = 16;
constexpr double kTitleHeight = 36;
constexpr double kMinFrameWidth = 0.1; // narrower frames (and their callees) are left out
constexpr double kCharacterWidth = 7;  // of the 12px sans-serif labels, roughly

std::string xml_text(const std::string& text) {
  std::string out;
  // escaped() gets the raw text first and the XML replacement follows in a single pass, so an
  // ampersand put in by one replacement is not itself replaced again.
  for (const char c : escaped(text)) {
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += c;
    }
  }
  return out;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A warm colour fixed by the name, so a function keeps its colour between
// pictures.
std::string colour_of(const std::string& name) {
  const uint64_t hash = support::fnv1a(
      support::kFnv1aOffsetBasis, reinterpret_cast<const unsigned char*>(name.data()), name.size());
  // Different bits of the hash drive the three channels: red stays in 205..254, green in 80..229
  // and blue in 0..59.
  const unsigned red = 205 + static_cast<unsigned>(hash % 50);
  const unsigned green = 80 + static_cast<unsigned>((hash >> 16) % 150);
  const unsigned blue = static_cast<unsigned>((hash >> 32) % 60);
  return "rgb(" + std::to_string(red) + "," + std::to_string(green) + "," + std::to_string(blue) +
         ")";
}

// As much of `label` as fits in `width` pixels, or nothing.
std::string fitted_label(const std::string& label, double width) {
  // Three pixels stay free on each side. At width 34, (34 - 6) / 7 leaves room for 4 characters,
  // so "solver" is shown as "so..". The max() keeps a negative difference from being cast to
  // size_t.
  const auto fits = static_cast<size_t>(std::max(0.0, (width - 6) / kCharacterWidth));
  if (fits < 3) {
    return {};
  }
  return label.size() <= fits ? label : label.substr(0, fits - 2) + "..";
}

struct Frame {
  uint32_t node;
  double x;
  double width;
  unsigned depth;
};

// Every frame wide enough to see, callers before callees.
std::vector<Frame> layout(const ProfileView& view) {
  // With no units at all the scale is 0, which avoids dividing by zero: each child then has width
  // 0 and is dropped, and the root bar alone is drawn. With 1000 units a node of 250 is 250 * 1.18
  // = 295 pixels wide.
  const double scale = view.total_units() == 0
                           ? 0
                           : (kWidth - 2 * kMargin) / static_cast<double>(view.total_units());
  std::vector<Frame> frames{{0, kMargin, kWidth - 2 * kMargin, 0}};
  for (size_t at = 0; at < frames.size(); ++at) {
    // A copy, because push_back below may move the vector's storage and leave a reference
    // dangling.
    const Frame parent = frames[at];
    double x = parent.x;
    for (const uint32_t child : view.children(parent.node)) {
      const double width = static_cast<double>(view.node_units(child)) * scale;
      if (width >= kMinFrameWidth) {
        frames.push_back({child, x, width, parent.depth + 1});
      }
      // Skipped children still take up their width, so later siblings keep their true position and
      // a gap shows where the narrow ones were.
      x += width;
    }
  }
  return frames;
}

std::string frame_svg(const ProfileView& view, const Frame& frame, double height) {
  const uint64_t units = view.node_units(frame.node);
  const std::string label =
      frame.node == 0 ? std::string("all") : view.label(view.profile().nodes[frame.node].function);
  const double share =
      view.total_units() == 0 ? 0 : 100.0 * static_cast<double>(units) / view.total_units();
  // SVG's y grows downward, so a greater depth gives a smaller y and callees stand above their
  // caller.
  const double y = height - kMargin - (frame.depth + 1) * kFrameHeight;
  std::string svg = "<g><title>" + xml_text(label) + " (" + std::to_string(units) + " units, " +
                    number(share) + "%)</title>";
  svg += "<rect x=\"" + number(frame.x) + "\" y=\"" + number(y) + "\" width=\"" +
         number(frame.width) + "\" height=\"" + number(kFrameHeight - 1) + "\" fill=\"" +
         colour_of(label) + "\" rx=\"2\"/>";
  // The label is cut before it is escaped for XML, so the cut cannot fall inside an entity.
  const std::string shown = fitted_label(label, frame.width);
  if (!shown.empty()) {
    svg += "<text x=\"" + number(frame.x + 3) + "\" y=\"" + number(y + kFrameHeight - 4.5) + "\">" +
           xml_text(shown) + "</text>";
  }
  return svg + "</g>\n";
}

} // namespace

std::string flame_graph_svg(const ProfileView& view, const std::string& title) {
  const std::vector<Frame> frames = layout(view);
  unsigned depth = 0;
  for (const Frame& frame : frames) {
    depth = std::max(depth, frame.depth);
  }
  // The deepest bar's top comes out at y 46 whatever the depth, clear of the title: a lone root
  // gives height 72, and 72 - 10 - 16 = 46.
  const double height = kTitleHeight + (depth + 1) * kFrameHeight + 2 * kMargin;
  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                    number(kWidth) + "\" height=\"" + number(height) + "\" viewBox=\"0 0 " +
                    number(kWidth) + " " + number(height) +
                    "\" font-family=\"sans-serif\" font-size=\"12\">\n"
                    "<rect width=\"100%\" height=\"100%\" fill=\"#fdfaf3\"/>\n"
                    "<text x=\"" +
                    number(kWidth / 2) + "\" y=\"24\" font-size=\"16\" text-anchor=\"middle\">" +
                    xml_text(title) + "</text>\n";
  for (const Frame& frame : frames) {
    svg += frame_svg(view, frame, height);
  }
  return svg + "</svg>\n";
}

} // namespace zelk::host
