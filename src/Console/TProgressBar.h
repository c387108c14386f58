#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace kartlo {

/// A one-line progress display for long work, on standard error when that is a terminal:
/// a bar, the percentage, the caller's status text, the elapsed and the remaining time. It is
/// redrawn at most ten times a second and erased by Finish (or on destruction), so what the
/// program prints afterwards starts on a clean line. A disabled bar prints nothing.
class TProgressBar {
 public:
  /// Seconds since some fixed moment; tests pass their own.
  using Clock = std::function<double()>;

  TProgressBar(std::ostream& err, bool enabled, Clock clock = SteadySeconds);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  /// Whether standard error is a terminal (and TERM is not "dumb").
  static bool StandardErrorIsTerminal();
  static double SteadySeconds();

  bool Enabled() const { return enabled_; }
  /// Shows `done` of `total` (a fraction clamped to 0 … 1) with `status` beside it.
  void Update(double done, double total, std::string_view status = {});
  /// Erases the line; later updates draw it again.
  void Finish();

  /// The line Update draws (without the carriage return), for `fraction`, `status` and the
  /// seconds elapsed.
  static std::string Line(double fraction, std::string_view status, double elapsed);
  /// "m:ss", or "h:mm:ss" from an hour on.
  static std::string Duration(double seconds);

 private:
  std::ostream& err_;
  bool enabled_;
  Clock clock_;
  double start_;
  double lastDraw_ = -1.0;
  std::size_t drawn_ = 0;  ///< characters on the line now
};

}  // namespace kartlo
