/*
 * Keeps one terminal line up to date while calls finish. The constructor decides once whether the
 * stream is a terminal, update limits how often draw runs, and finish wipes the line and turns the
 * bar off for good.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <string>

namespace zelk::host::bench {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
constexpr size_t kBarWidth = 20;

std::string clock_text(double seconds) {
  // Rounds to the nearest second: 59.6 becomes 60 and prints as "1:00", and 3725 prints as
  // "1:02:05".
  const auto whole = static_cast<uint64_t>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                  static_cast<unsigned long long>(whole / 3600),
                  static_cast<unsigned long long>(whole / 60 % 60),
                  static_cast<unsigned long long>(whole % 60));
  } else {
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(whole / 60),
                  static_cast<unsigned long long>(whole % 60));
  }
  return text;
}

} // namespace

ProgressBar::ProgressBar(FILE* stream, uint64_t total)
    : stream_(stream), enabled_(::isatty(::fileno(stream)) == 1), total_(total),
      started_(Clock::now()) {}

void ProgressBar::update(uint64_t done, uint64_t solved) {
  if (!enabled_) {
    return;
  }
  const Clock::time_point now = Clock::now();
  // The last update passes whatever the time since the one before, so the full count gets drawn.
  if (done < total_ && now - drawn_ < kRedrawEvery) {
    return;
  }
  drawn_ = now;
  draw(done, solved, now);
}

void ProgressBar::draw(uint64_t done, uint64_t solved, Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - started_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0;
  // An empty run shows a full bar and avoids dividing by zero; 512 of 1000 fills 20 * 512 / 1000 =
  // 10 cells.
  const size_t filled = total_ == 0 ? kBarWidth : kBarWidth * done / total_;
  const std::string bar = std::string(filled, '#') + std::string(kBarWidth - filled, '.');
  // Until a call is done the rate is 0 and no time left can be worked out.
  const std::string left =
      rate > 0 ? clock_text(static_cast<double>(total_ - done) / rate) + " left" : "";
  // \r back to the start, \033[K clears what a longer line left behind.
  std::fprintf(stream_, "\r[%s] %llu/%llu  solved %llu  %.1f calls/s  %s\033[K", bar.c_str(),
               static_cast<unsigned long long>(done), static_cast<unsigned long long>(total_),
               static_cast<unsigned long long>(solved), rate, left.c_str());
  std::fflush(stream_);
}

void ProgressBar::finish() {
  if (enabled_) {
    std::fprintf(stream_, "\r\033[K");
    std::fflush(stream_);
    // Makes a second call, such as the destructor's, do nothing, and stops later updates from
    // drawing.
    enabled_ = false;
  }
}

} // namespace zelk::host::bench
