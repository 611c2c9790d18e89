// The Track's text form, `num_variables=N,clause_ratio_permille=R`: both
// keys exactly once, in either order, each with a decimal value in the
// field's range. Hosts read it from users, so a bad text is an ordinary
// result with a message, never a fault. Neither direction allocates.
#pragma once

#include "challenge.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelk_challenges::satisfiability {

// A Track, or the message saying why the text is not one.
class TrackTextResult {
public:
  static TrackTextResult success(const Track& track);
  // printf-style; the expectation text is appended to the message.
  static TrackTextResult failure(const char* format, ...) __attribute__((format(printf, 1, 2)));

  bool ok() const { return ok_; }
  // Only meaningful when ok().
  const Track& track() const { return track_; }
  // Empty when ok().
  std::string_view error() const { return {error_, error_length_}; }

private:
  TrackTextResult() = default;

  bool ok_ = false;
  Track track_{};
  size_t error_length_ = 0;
  char error_[320];
};

TrackTextResult parse_track(std::string_view text);

// The text form of a track, which parse_track reads back to the same Track.
class TrackText {
public:
  std::string_view view() const { return {text_, length_}; }

private:
  friend TrackText format_track(const Track& track);

  size_t length_ = 0;
  char text_[80]; // both keys and the longest values fit
};

TrackText format_track(const Track& track);

} // namespace zelk_challenges::satisfiability
