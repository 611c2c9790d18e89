// A chart as plain data: what to draw, with no drawing tool's syntax in it.
// The commands build these from their figures; gnuplot.h draws them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zelk::host::plot {

enum class Axis { kLeft, kRight };

struct Point {
  double x = 0;
  std::optional<double> y; // absent: nothing to mark at x (no call gave the figure)
};

struct Series {
  std::string name; // in the key
  Axis axis = Axis::kLeft;
  std::vector<Point> points;
};

struct AxisOptions {
  std::string label;
  bool log = false;                // a value at or below zero has no place on it and is left out
  std::optional<double> low, high; // a fixed range; absent: fitted to the data
};

struct Chart {
  std::vector<std::string> title; // its lines
  AxisOptions x;
  AxisOptions left;
  std::optional<AxisOptions> right; // a second y axis, for series with Axis::kRight
  // A marker on every point; otherwise the lines alone, for series too long
  // for one marker per point to be read.
  bool markers = true;
  std::vector<Series> series;
};

} // namespace zelk::host::plot
