/*
 * Draws a single overwritable status line on the error stream. Update throttles redraws through
 * the injected clock, builds the text with Line and Duration, and pads over leftovers of longer
 * earlier lines; Finish blanks the line and resets the throttle, and the destructor calls it.
 */
#include "Console/TProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <utility>

namespace kartlo {

namespace {

constexpr int kBarWidth = 24;
constexpr double kRedrawSeconds = 0.1;

}  // namespace

TProgressBar::TProgressBar(std::ostream& err, bool enabled, Clock clock)
    : err_(err), enabled_(enabled), clock_(std::move(clock)), start_(clock_()) {}

TProgressBar::~TProgressBar() { Finish(); }

bool TProgressBar::StandardErrorIsTerminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDERR_FILENO) == 1 && (term == nullptr || std::strcmp(term, "dumb") != 0);
}

double TProgressBar::SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TProgressBar::Update(double done, double total, std::string_view status) {
  if (!enabled_) return;
  const double now = clock_();
  const bool complete = total > 0 && done >= total;
  // The first draw (lastDraw_ still −1) and a completed task skip the throttle, so 100% always
  // shows.
  if (lastDraw_ >= 0 && now - lastDraw_ < kRedrawSeconds && !complete) return;
  lastDraw_ = now;
  const double fraction = total > 0 ? std::clamp(done / total, 0.0, 1.0) : 0.0;
  const std::string line = Line(fraction, status, now - start_);
  err_ << '\r' << line;
  // A shorter line leaves old characters behind: after 50 then 46 characters, 4 spaces blank them
  // and the text is redrawn.
  if (line.size() < drawn_) err_ << std::string(drawn_ - line.size(), ' ') << '\r' << line;
  err_ << std::flush;
  drawn_ = line.size();
}

void TProgressBar::Finish() {
  if (!enabled_ || drawn_ == 0) return;
  err_ << '\r' << std::string(drawn_, ' ') << '\r' << std::flush;
  drawn_ = 0;
  lastDraw_ = -1.0;
}

std::string TProgressBar::Line(double fraction, std::string_view status, double elapsed) {
  // Truncates: 0.5 fills 12 of 24 cells, then '>' and 11 spaces; at 1.0 the '>' is dropped.
  const int filled = static_cast<int>(fraction * kBarWidth);
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '=');
  if (filled < kBarWidth) {
    line.push_back('>');
    line.append(static_cast<std::size_t>(kBarWidth - filled - 1), ' ');
  }
  char percent[8];
  std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(fraction * 100));
  line += percent;
  if (!status.empty()) {
    line += "  ";
    line += status;
  }
  line += "  " + Duration(elapsed);
  if (fraction > 0 && fraction < 1) {
    // Remaining time assumes a steady rate: 30 s at 0.25 gives 90 s, "1:30 left".
    line += ", " + Duration(elapsed * (1 - fraction) / fraction) + " left";
  }
  return line;
}

std::string TProgressBar::Duration(double seconds) {
  // Negative times show as 0:00; 3725 s gives "1:02:05".
  const long total = std::lround(std::max(seconds, 0.0));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

}  // namespace kartlo
