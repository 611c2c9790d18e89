#include "gnuplot_script.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace zelk::host::plot {
namespace {

// Marker shapes told apart in print too: circle, square, triangle, diamond.
constexpr int kPointTypes[] = {7, 5, 9, 13};

// The y a point has on its axis: none when absent, or not above zero on a
// log axis.
std::optional<double> plotted(const Point& point, const AxisOptions& axis) {
  if (!point.y || !std::isfinite(*point.y) || (axis.log && *point.y <= 0)) {
    return std::nullopt;
  }
  return point.y;
}

const AxisOptions& axis_of(const Chart& chart, const Series& series) {
  return series.axis == Axis::kRight && chart.right ? *chart.right : chart.left;
}

bool has_points(const Chart& chart, const Series& series) {
  for (const Point& point : series.points) {
    if (plotted(point, axis_of(chart, series))) {
      return true;
    }
  }
  return false;
}

std::string number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string bound(const std::optional<double>& value) {
  return value ? number(*value) : "*";
}

// `name` is "x", "y" or "y2". An axis that no series has a point on gets a
// range of its own, since gnuplot cannot fit one to no data.
void set_axis(std::ostream& out, const std::string& name, const AxisOptions& axis, bool has_data) {
  out << "set " << name << "label " << gnuplot_string(axis.label) << '\n';
  if (axis.log) {
    out << "set logscale " << name << '\n';
    out << "set format " << name << " '%.0e'\n";
    out << "set m" << name << "tics 10\n";
  }
  if (axis.low || axis.high) {
    out << "set " << name << "range [" << bound(axis.low) << ':' << bound(axis.high) << "]\n";
  } else if (!has_data) {
    out << "set " << name << "range " << (axis.log ? "[1:10]" : "[0:1]") << '\n';
  }
}

bool axis_has_data(const Chart& chart, Axis axis) {
  for (const Series& series : chart.series) {
    if (series.axis == axis && has_points(chart, series)) {
      return true;
    }
  }
  return false;
}

void write_data(std::ostream& out, const Chart& chart, size_t index) {
  const Series& series = chart.series[index];
  out << "$series" << index << " << EOD\n";
  for (const Point& point : series.points) {
    const std::optional<double> y = plotted(point, axis_of(chart, series));
    out << number(point.x) << ' ' << (y ? number(*y) : "NaN") << '\n';
  }
  out << "EOD\n";
}

std::string style_of(const Chart& chart, const Series& series, size_t index) {
  std::string style =
      chart.markers ? "linespoints pt " +
                          std::to_string(kPointTypes[index % std::size(kPointTypes)]) + " ps 1"
                    : "lines";
  style += " lw 1.5 lc " + std::to_string(index + 1);
  if (series.axis == Axis::kRight) {
    style += " dt 2";
  }
  return style;
}

// One plot element per series; a series with nothing to draw keeps its
// place in the key.
std::string plot_command(const Chart& chart) {
  std::string command = "plot ";
  bool any_data = false;
  for (size_t i = 0; i < chart.series.size(); ++i) {
    const Series& series = chart.series[i];
    if (i > 0) {
      command += ", ";
    }
    const std::string style = style_of(chart, series, i);
    if (!has_points(chart, series)) {
      command += "keyentry with " + style + " title " + gnuplot_string(series.name + " (no data)");
      continue;
    }
    any_data = true;
    const bool right = series.axis == Axis::kRight && chart.right;
    command += "$series" + std::to_string(i) + " using 1:2 axes x1" + (right ? "y2" : "y1") +
               " with " + style + " title " + gnuplot_string(series.name);
  }
  if (!any_data) {
    command += std::string(chart.series.empty() ? "" : ", ") + "NaN notitle";
  }
  return command + '\n';
}

// The lines joined by a line break of gnuplot's own, in the one
// double-quoted string, which holds nothing of the user's.
std::string title_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += (text.empty() ? "" : ".\"\\n\".") + gnuplot_string(line);
  }
  return text.empty() ? "''" : text;
}

} // namespace

std::string gnuplot_string(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "''";
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += c;
    } else {
      quoted += '?';
    }
  }
  return quoted + "'";
}

std::string gnuplot_script(const Chart& chart) {
  std::ostringstream out;
  // No `set output FILE`: the picture goes to standard output, so no path
  // ever passes through gnuplot.
  out << "set terminal svg size 960,600 noenhanced font 'sans,13' background rgb 'white'\n"
      << "set output\n"
      << "set encoding default\n"
      << "set title " << title_text(chart.title) << '\n'
      << "set tmargin " << chart.title.size() + 2 << '\n'
      << "set grid\n"
      << "set key below\n";
  set_axis(out, "x", chart.x,
           axis_has_data(chart, Axis::kLeft) || axis_has_data(chart, Axis::kRight));
  set_axis(out, "y", chart.left, axis_has_data(chart, Axis::kLeft));
  if (chart.right) {
    out << "set ytics nomirror\nset y2tics\n";
    set_axis(out, "y2", *chart.right, axis_has_data(chart, Axis::kRight));
  }
  for (size_t i = 0; i < chart.series.size(); ++i) {
    if (has_points(chart, chart.series[i])) {
      write_data(out, chart, i);
    }
  }
  out << plot_command(chart);
  return out.str();
}

} // namespace zelk::host::plot
