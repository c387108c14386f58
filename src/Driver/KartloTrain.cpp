#include "Driver/KartloTrain.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TProgressBar.h"
#include "Console/TReporter.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/TOutputFile.h"
#include "KQmessage/Assert.h"
#include "NeuralNets/ThreadCount.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "NeuralNets/TMapGrid.h"
#include "NeuralNets/TMapTrainer.h"

namespace kartlo {

namespace {

constexpr const char* kProgram = "kartlo-train";

/// A result file, or standard output for "-": written whole once complete, or not at all.
class TResult {
 public:
  explicit TResult(const std::string& name) : name_(name) {
    if (name_ != "-") file_.emplace(name_);
  }
  /// Whether the file could be created (standard output always can).
  bool IsOpen() const { return !file_ || file_->IsOpen(); }
  std::ostream& Stream() { return file_ ? file_->Stream() : text_; }
  /// Puts the result in place; false when it could not be written.
  bool Commit(std::ostream& out) {
    if (file_) return static_cast<bool>(file_->Stream()) && file_->Commit();
    out << text_.str() << std::flush;
    return static_cast<bool>(out);
  }
  /// What messages call it.
  std::string DisplayName() const { return name_ == "-" ? "(standard output)" : name_; }

 private:
  std::string name_;
  std::optional<TOutputFile> file_;
  std::ostringstream text_;
};

/// Splits "20x20" or "8x8x4" into sizes; empty when it is not such a list.
std::vector<int> ParseGrid(const std::string& text) {
  std::vector<int> sizes;
  std::size_t at = 0;
  for (;;) {
    std::size_t end = at;
    long long value = 0;
    // A size too large for any grid is kept as one that is merely too large.
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      value = std::min(value * 10 + (text[end] - '0'), 1LL << 30);
      ++end;
    }
    if (end == at) return {};
    sizes.push_back(static_cast<int>(value));
    if (end == text.size()) return sizes;
    if (text[end] != 'x' && text[end] != 'X') return {};
    at = end + 1;
  }
}

/// A positive finite number, or nothing.
std::optional<double> ParsePositive(const std::string& text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size() || !std::isfinite(value) || !(value > 0))
    return std::nullopt;
  return value;
}

/// "START[:END]" as a schedule; END, when left out, is `end` (or START, if that is
/// smaller). Empty when the text is not such a pair of positive numbers at most `most`.
std::optional<TLinearSchedule> ParseSchedule(const std::string& text, double end, double most) {
  const std::size_t colon = text.find(':');
  const std::optional<double> first = ParsePositive(text.substr(0, colon));
  if (!first || *first > most) return std::nullopt;
  if (colon == std::string::npos) return TLinearSchedule{*first, std::min(*first, end)};
  const std::optional<double> last = ParsePositive(text.substr(colon + 1));
  if (!last || *last > most) return std::nullopt;
  return TLinearSchedule{*first, *last};
}

constexpr double kDefaultRadiusEnd = 1.0;
constexpr double kDefaultRateStart = 0.05;
constexpr double kDefaultRateEnd = 0.01;

/// A number in the report and in messages.
std::string Number(double value, const char* format = "%.9g") {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string GridText(const std::vector<int>& sizes) {
  std::string text;
  for (std::size_t k = 0; k < sizes.size(); ++k) {
    if (k > 0) text += 'x';
    text += std::to_string(sizes[k]);
  }
  return text;
}

int UsageError(std::ostream& err, const std::string& message) {
  err << kProgram << ": " << message << '\n'
      << "Try '" << kProgram << " --help' for more information." << std::endl;
  return TCommandLine::kUsageError;
}

/// The map file's text: a Kohonen network of the grid's shape holding `weights`.
void WriteMap(std::ostream& stream, const TMapGrid& grid, int inputs,
              const std::vector<double>& weights) {
  TKohonenNetwork map(inputs, grid.Dimensions(), grid.Sizes().data());
  auto* matrix = dynamic_cast<TConnectedConnections*>(map.priv_conns_index[2][1].get());
  KARTLO_ASSERT(matrix != nullptr && matrix->array_weights.size() == weights.size());
  // Both hold node after node (row t of the matrix is the arcs into node t).
  matrix->array_weights = weights;
  FileTools tools;
  tools.WriteNetwork(stream, &map);
}

/// What the command line asks for.
struct TTrainOptions {
  std::string data, output, grid, mode, neighbourhood, init, radius, rate, report;
  int epochs;
  std::uint64_t seed;
  int threads;
  bool verbose;
};

/// Everything after the options: read, train, write; returns the exit status.
int Train(const TTrainOptions& options, std::istream& in, std::ostream& out,
          const TReporter& reporter) {
  const std::string& data = options.data;
  const std::string& output = options.output;
  const std::string& gridText = options.grid;
  const std::string& mode = options.mode;
  const std::string& neighbourhood = options.neighbourhood;
  const std::string& init = options.init;
  const std::string& radiusText = options.radius;
  const std::string& rateText = options.rate;
  const std::string& reportName = options.report;
  const int epochs = options.epochs;
  const int threads = options.threads;
  const bool verbose = options.verbose;
  const bool online = mode == "online";
  const std::string dataName = data == "-" ? "(standard input)" : data;
  TRowMatrix rows;
  try {
    LoadTrainingRows(data, in, rows);
  } catch (const TTrainingInputError& e) {
    reporter.Error(dataName, e.line, e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    reporter.Error(dataName, 0, "out of memory");
    return 1;
  }
  if (rows.Rows() == 0) {
    reporter.Error(dataName, 0, "the data set has no rows");
    return 1;
  }

  const TMapGrid grid(ParseGrid(gridText));
  TTrainingSettings settings;
  settings.mode = online ? TTrainingSettings::Mode::Online : TTrainingSettings::Mode::Batch;
  settings.init =
      init == "random" ? TTrainingSettings::Init::Random : TTrainingSettings::Init::Linear;
  settings.neighbourhood =
      neighbourhood == "bubble" ? TNeighbourhoodKind::Bubble : TNeighbourhoodKind::Gaussian;
  settings.epochs = epochs;
  settings.radius = radiusText.empty()
                        ? TLinearSchedule{grid.DefaultStartRadius(), kDefaultRadiusEnd}
                        : *ParseSchedule(radiusText, kDefaultRadiusEnd, 1e9);
  settings.rate = rateText.empty() ? TLinearSchedule{kDefaultRateStart, kDefaultRateEnd}
                                   : *ParseSchedule(rateText, kDefaultRateEnd, 1.0);
  settings.seed = options.seed;
  settings.threads = threads;

  // Both results are created before training, so that a name that cannot be written fails
  // at once.
  TResult map(output);
  if (!map.IsOpen()) {
    reporter.Error(map.DisplayName(), 0, "cannot write");
    return 1;
  }
  std::optional<TResult> report;
  if (!reportName.empty()) {
    report.emplace(reportName);
    if (!report->IsOpen()) {
      reporter.Error(report->DisplayName(), 0, "cannot write");
      return 1;
    }
    report->Stream() << "epoch,radius,rate,quantisation_error,topographic_error,seconds\n";
  }

  std::ostream& err = reporter.Stream();
  TProgressBar bar(err, &err == &std::cerr && TProgressBar::StandardErrorIsTerminal());
  if (verbose) {
    bar.Finish();
    reporter.Error(dataName, 0,
                   std::to_string(rows.Rows()) + " rows of " + std::to_string(rows.Columns()) +
                       " values, a " + GridText(grid.Sizes()) + " map, " + mode +
                       " training, " + std::to_string(threads) +
                       (threads == 1 ? " thread" : " threads"));
  }
  TTrainingObserver observer;
  observer.measure = bar.Enabled() || verbose || report.has_value();
  observer.topographic = report.has_value();
  std::string status = "epoch 1/" + std::to_string(epochs);
  long long unplaced = 0;
  observer.progress = [&](double fraction, int epoch) {
    if (!bar.Enabled()) return;
    const std::size_t cut = status.find("  ");
    status = "epoch " + std::to_string(epoch) + "/" + std::to_string(epochs) +
             (cut == std::string::npos ? std::string() : status.substr(cut));
    bar.Update(fraction, 1.0, status);
  };
  observer.epochDone = [&](const TEpochReport& e) {
    unplaced = e.unplaced;
    status = "epoch " + std::to_string(e.epoch) + "/" + std::to_string(e.epochs) + "  radius " +
             Number(e.radius, "%.3g") +
             (e.measured ? "  qe " + Number(e.quantisationError, "%.4g") : std::string());
    bar.Update(static_cast<double>(e.epoch) / e.epochs, 1.0, status);
    if (verbose) {
      bar.Finish();
      std::string text = "epoch " + std::to_string(e.epoch) + "/" + std::to_string(e.epochs) +
                         ": radius " + Number(e.radius, "%.6g");
      if (online) text += ", rate " + Number(e.rate, "%.6g");
      if (e.measured) text += ", quantisation error " + Number(e.quantisationError, "%.6g");
      if (e.topographic) text += ", topographic error " + Number(e.topographicError, "%.6g");
      text += ", " + Number(e.seconds, "%.3f") + " s";
      reporter.Error(text);
    }
    if (report) {
      report->Stream() << e.epoch << ',' << Number(e.radius) << ','
                       << (online ? Number(e.rate) : std::string()) << ','
                       << Number(e.quantisationError) << ',' << Number(e.topographicError) << ','
                       << Number(e.seconds, "%.6f") << '\n';
    }
  };

  std::vector<double> weights;
  try {
    weights = TMapTrainer::Train(rows, grid, settings, observer);
  } catch (const std::bad_alloc&) {
    bar.Finish();
    reporter.Error("out of memory");
    return 1;
  }
  bar.Finish();
  if (unplaced > 0) {
    reporter.Warning(dataName, 0,
                     std::to_string(unplaced) + (unplaced == 1 ? " row was" : " rows were") +
                         " left out: no value, or values too large to measure");
  }

  WriteMap(map.Stream(), grid, rows.Columns(), weights);
  if (!map.Commit(out)) {
    reporter.Error(map.DisplayName(), 0, "cannot write");
    return 1;
  }
  if (report && !report->Commit(out)) {
    reporter.Error(report->DisplayName(), 0, "cannot write");
    return 1;
  }
  return 0;
}

}  // namespace

int TrainingThreads() { return DefaultThreadCount(); }

int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  TCommandLine line(kProgram,
                    "Trains a Kohonen self-organising map on the rows of a data set and writes "
                    "it as a network file.");
  CLI::App& app = line.App();
  std::string data, output, gridText, mode = "batch", neighbourhood = "gaussian",
                                      init = "linear", radiusText, rateText, reportName;
  int epochs = 10;
  std::uint64_t seed = 1;
  int threads = TrainingThreads();
  bool verbose = false;
  app.add_option("DATA", data, "Data set file to train on ('-' for standard input)")
      ->required()
      ->type_name("FILE");
  app.add_option("-o,--output", output, "Network file to write the map to ('-' for standard output)")
      ->required()
      ->type_name("FILE");
  app.add_option("--grid", gridText, "Grid sizes, one per dimension: 20x20, 8x8x4")
      ->required()
      ->type_name("SIZExSIZE...")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::vector<int> sizes = ParseGrid(text);
            if (sizes.empty()) return "expected sizes such as 20x20 or 8x8x4, not '" + text + "'";
            return TMapGrid::Problem(sizes);
          },
          "", "grid"));
  app.add_option("--mode", mode, "batch (the default) or online")
      ->check(CLI::IsMember({"batch", "online"}));
  app.add_option("--epochs", epochs, "Passes over the rows (default 10)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000).description(""));
  app.add_option("--neighbourhood", neighbourhood, "gaussian (the default) or bubble")
      ->check(CLI::IsMember({"gaussian", "bubble"}));
  app.add_option("--radius", radiusText,
                 "Neighbourhood radius from START to END, linearly (default: half the largest "
                 "grid size, at least 1, down to 1)")
      ->type_name("START[:END]")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSchedule(text, kDefaultRadiusEnd, 1e9) ? "" : "expected positive numbers START[:END], not '" + text + "'";
          },
          "", "radius"));
  app.add_option("--rate", rateText, "Online learning rate from START to END, linearly (default 0.05:0.01)")
      ->type_name("START[:END]")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSchedule(text, kDefaultRateEnd, 1.0) ? "" : "expected numbers above 0 and at most 1, START[:END], not '" + text + "'";
          },
          "", "rate"));
  app.add_option("--init", init, "linear (the default: along the principal directions) or random")
      ->check(CLI::IsMember({"linear", "random"}));
  app.add_option("--seed", seed,
                 "Seed of the random initialisation and the online row orders (default 1)")
      ->type_name("N");
  app.add_option("--threads", threads, "Threads (default: KARTLO_THREADS, else every core)")
      ->type_name("N")
      ->check(CLI::Range(1, 1024).description(""));
  app.add_option("--report", reportName,
                 "CSV file of per-epoch radius, errors and time ('-' for standard output)")
      ->type_name("FILE");
  app.add_flag("-v,--verbose", verbose, "A line per epoch on standard error");
  if (const std::optional<int> status = line.Parse(argc, argv, out, err)) return *status;

  const bool online = mode == "online";
  if (!rateText.empty() && !online) return UsageError(err, "--rate: only online training has a learning rate");
  if (output == "-" && reportName == "-")
    return UsageError(err, "--report: the map already goes to standard output");

  const TReporter reporter(kProgram, err);
  try {
    return Train(TTrainOptions{data, output, gridText, mode, neighbourhood, init, radiusText,
                               rateText, reportName, epochs, seed, threads, verbose},
                 in, out, reporter);
  } catch (const std::bad_alloc&) {
    reporter.Error("out of memory");
  } catch (const std::exception& e) {
    reporter.Error(e.what());
  }
  return 1;
}

}  // namespace kartlo
