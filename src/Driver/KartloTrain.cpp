#include "Driver/KartloTrain.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TProgressBar.h"
#include "Console/TReporter.h"
#include "Driver/ColumnNames.h"
#include "Driver/CompanionIo.h"
#include "Driver/TrainingInput.h"
#include "FileHandler/FileTools.h"
#include "Formats/TFormatError.h"
#include "Formats/TMapFile.h"
#include "Formats/TMapRecords.h"
#include "KQmessage/TException.h"
#include "Text/TOutputFile.h"
#include "KQmessage/Assert.h"
#include "Parallel/ThreadCount.h"
#include "NeuralNets/TConnectedConnections.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Grid/TMapGrid.h"
#include "Search/TPartialBestNodeSearch.h"
#include "Training/TColumnScaling.h"
#include "Training/TMapTrainer.h"
#include "Parallel/WholeChunks.h"

namespace kartlo {

namespace {

constexpr const char* kProgram = "kartlo-train";

/// A result file, or standard output for "-": written whole once complete, or not at all.
class TTrainResult {
 public:
  explicit TTrainResult(const std::string& name) : name_(name) {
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
  /// "cannot write", with the system's reason when there is one.
  std::string Problem() const {
    return file_ && !file_->Failure().empty() ? "cannot write: " + file_->Failure()
                                              : "cannot write";
  }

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

/// A seed: a whole number from 0 to 2^64 − 1 in decimal digits, or nothing.
std::optional<std::uint64_t> ParseSeed(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

/// Whether `a` and `b` name the same result: both standard output, the same path once
/// resolved, or one existing file.
bool SameResult(const std::string& a, const std::string& b) {
  const auto toStandardOutput = [](const std::string& name) {
    return name == "-" || TOutputFile::NamesStandardOutput(name);
  };
  if (toStandardOutput(a) || toStandardOutput(b)) return toStandardOutput(a) && toStandardOutput(b);
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const std::filesystem::path first = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const std::filesystem::path second = std::filesystem::weakly_canonical(b, error);
  return !error && first == second;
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

constexpr double kDefaultRadiusEnd = 0.5;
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

/// The map file's text: a Kohonen network of the grid's shape holding `weights`, then the
/// records block when there is anything to record.
void WriteMap(std::ostream& stream, const TMapGrid& grid, int inputs,
              const std::vector<double>& weights, const TMapRecords& records) {
  TKohonenNetwork map(inputs, grid.Dimensions(), grid.Sizes().data());
  auto* matrix = dynamic_cast<TConnectedConnections*>(map.priv_conns_index[2][1].get());
  KARTLO_ASSERT(matrix != nullptr && matrix->array_weights.size() == weights.size());
  // Both hold node after node (row t of the matrix is the arcs into node t).
  matrix->array_weights = weights;
  FileTools tools;
  tools.WriteNetwork(stream, &map);
  records.Write(stream);
}

/// What the command line asks for.
struct TTrainOptions {
  std::vector<std::string> data;
  std::string output, grid, mode = "batch", neighbourhood = "gaussian", init = "linear", radius,
                          rate, report, scale = "none", lattice = "rectangular",
                          topology = "flat";
  int epochs = 200;
  std::string seed = "1";
  int threads = 1;
  bool verbose = false;
  TDelimitedOptions delimited;
  TInputOptions input;
  bool scaleGiven = false;  ///< whether --scale was given (not only defaulted)
};

/// A stream that drops everything: where processes other than the first print.
class TNullStream : public std::ostream {
 public:
  TNullStream() : std::ostream(nullptr) {}
};

/// Reads the map --init names into `map`; returns why it cannot be started from ("" when it
/// can), as "FILE: MESSAGE": a file that holds no map, options that conflict with it, rows
/// of other columns.
std::string ReadStartMap(const TTrainOptions& options, int columns,
                         const std::vector<std::string>& names, std::optional<TMapFile>& map) {
  const std::string& file = options.init;
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return file + ": cannot open the map to start from";
  try {
    map = TMapFile::Read(in);
  } catch (const TFormatError& e) {
    return file + ":" + (e.line > 0 ? std::to_string(e.line) + ":" : std::string()) + " " + e.message;
  } catch (const FileTools::Error& e) {
    return file + ": " + e.message;
  } catch (const TException& e) {
    return file + ": " + e.what();
  }
  const std::string where = file + ": ";
  if (!options.grid.empty() && ParseGrid(options.grid) != map->grid) {
    return where + "--grid " + options.grid + " conflicts with the map's grid " + GridText(map->grid) +
           ", which training from it keeps (leave --grid out)";
  }
  // A lattice or topology other than the default must be the map's.
  if (options.lattice != "rectangular" && options.lattice != map->records.lattice) {
    return where + "--lattice " + options.lattice + " conflicts with the map's lattice " +
           map->records.lattice + ", which training from it keeps (leave --lattice out)";
  }
  if (options.topology != "flat" && options.topology != map->records.topology) {
    return where + "--topology " + options.topology + " conflicts with the map's topology " +
           map->records.topology + ", which training from it keeps (leave --topology out)";
  }
  if (options.scaleGiven && options.scale != map->records.scaling) {
    return where + "--scale " + options.scale + " conflicts with the map's scaling " +
           map->records.scaling + ", which training from it keeps (leave --scale out)";
  }
  if (map->inputs != columns) {
    return where + "the map has " + std::to_string(map->inputs) + " inputs but the rows have " +
           std::to_string(columns) + " values";
  }
  if (!names.empty() && !map->records.columns.empty() && names != map->records.columns) {
    try {
      MatchColumns(map->records.columns, names);
    } catch (const std::runtime_error& e) {
      return where + e.what();
    }
    return where + "the rows have the map's columns in another order";
  }
  return "";
}

/// Records how many rows of each label each node of the trained map wins (the rows as
/// trained on, with the values they have; collective). The labels were read with the rows,
/// the process's share starting at row `labelFirst` of the whole; the rows have since been
/// moved to whole chunks (their first is rows.FirstRow()). Every process finds the best
/// nodes of its rows and sends them, with its labels, to the first, which takes the label
/// texts in the order of the processes (so the labels keep their order of first sight in
/// the whole data) and counts row by row: the same counts for any number of processes.
void CountLabels(const TRowMatrix& rows, const TRowLabels& labels, std::uint64_t labelFirst,
                 std::uint64_t totalRows, const std::vector<double>& weights, int threads,
                 TProcessGroup& group, TMapRecords& records) {
  const int inputs = rows.Columns();
  const int nodes = static_cast<int>(weights.size() / static_cast<std::size_t>(inputs));
  TPartialBestNodeSearch search(inputs, nodes, weights.data());
  search.UseThreads(threads);
  const std::size_t width = static_cast<std::size_t>(inputs);
  constexpr std::size_t kBlock = 4096;
  std::vector<unsigned char> present(kBlock * width);
  std::vector<int> best(rows.Rows());
  for (std::size_t first = 0; first < rows.Rows(); first += kBlock) {
    const std::size_t count = std::min(kBlock, rows.Rows() - first);
    const double* block = rows.Row(first);
    for (std::size_t k = 0; k < count * width; ++k) present[k] = std::isnan(block[k]) ? 0 : 1;
    search.FindAll(block, present.data(), count, best.data() + first);
  }
  if (group.Rank() != 0) {
    // The best nodes, the texts' bytes and lengths, then the rows' labels, all as doubles
    // (every figure is far below 2^53).
    std::vector<double> message(best.begin(), best.end());
    for (const std::string& name : labels.names) {
      for (const char c : name) message.push_back(static_cast<unsigned char>(c));
    }
    std::size_t bytes = 0;
    for (const std::string& name : labels.names) {
      message.push_back(static_cast<double>(name.size()));
      bytes += name.size();
    }
    message.insert(message.end(), labels.rows.begin(), labels.rows.end());
    const double head[6] = {static_cast<double>(rows.FirstRow()), static_cast<double>(rows.Rows()),
                            static_cast<double>(labels.names.size()), static_cast<double>(bytes),
                            static_cast<double>(labelFirst), static_cast<double>(labels.rows.size())};
    group.Send(0, head, 6);
    if (!message.empty()) group.Send(0, message.data(), message.size());
    return;
  }
  const std::size_t total = static_cast<std::size_t>(totalRows);
  std::vector<int> node(total, -1);
  std::vector<int> label(total, -1);
  const auto place = [&](std::size_t at, std::size_t count, const auto& value, std::vector<int>& into) {
    for (std::size_t r = 0; r < count && at + r < total; ++r) into[at + r] = value(r);
  };
  place(static_cast<std::size_t>(rows.FirstRow()), best.size(), [&](std::size_t r) { return best[r]; }, node);
  place(static_cast<std::size_t>(labelFirst), labels.rows.size(),
        [&](std::size_t r) { return labels.rows[r]; }, label);
  records.labels = labels.names;
  std::map<std::string, int> numbers;
  for (std::size_t k = 0; k < labels.names.size(); ++k) numbers[labels.names[k]] = static_cast<int>(k);
  for (int p = 1; p < group.Size(); ++p) {
    double head[6];
    group.Receive(p, head, 6);
    const auto first = static_cast<std::size_t>(head[0]);
    const auto count = static_cast<std::size_t>(head[1]);
    const auto names = static_cast<std::size_t>(head[2]);
    const auto bytes = static_cast<std::size_t>(head[3]);
    const auto labelAt = static_cast<std::size_t>(head[4]);
    const auto labelled = static_cast<std::size_t>(head[5]);
    std::vector<double> message(count + bytes + names + labelled);
    if (!message.empty()) group.Receive(p, message.data(), message.size());
    place(first, count, [&](std::size_t r) { return static_cast<int>(message[r]); }, node);
    std::vector<int> local(names);
    std::size_t at = count;
    for (std::size_t k = 0; k < names; ++k) {
      const auto length = static_cast<std::size_t>(message[count + bytes + k]);
      std::string name;
      for (std::size_t c = 0; c < length; ++c) name += static_cast<char>(static_cast<int>(message[at + c]));
      at += length;
      const auto [found, added] = numbers.try_emplace(name, static_cast<int>(records.labels.size()));
      if (added) records.labels.push_back(name);
      local[k] = found->second;
    }
    const double* ids = message.data() + count + bytes + names;
    place(labelAt, labelled, [&](std::size_t r) {
      const int id = static_cast<int>(ids[r]);
      return id < 0 ? -1 : local[static_cast<std::size_t>(id)];
    }, label);
  }
  std::map<std::pair<int, int>, long long> counts;
  for (std::size_t r = 0; r < total; ++r) {
    if (node[r] >= 0 && label[r] >= 0) ++counts[{node[r], label[r]}];
  }
  for (const auto& [key, n] : counts) records.counts.push_back({key.first, key.second, n});
}

/// The first process whose `failed` is true (collective), or -1.
int FirstFailing(TProcessGroup& group, bool failed) {
  const std::vector<std::int64_t> flags = group.AllGather(failed ? 1 : 0);
  for (std::size_t p = 0; p < flags.size(); ++p) {
    if (flags[p] != 0) return static_cast<int>(p);
  }
  return -1;
}

/// Everything after the options: read, train, write; returns the exit status.
int Train(const TTrainOptions& options, std::istream& in, std::ostream& out,
          const TReporter& reporter, TProcessGroup& group) {
  const std::string& output = options.output;
  const std::string& mode = options.mode;
  const std::string& reportName = options.report;
  const int epochs = options.epochs;
  const int threads = options.threads;
  const bool verbose = options.verbose;
  const bool online = mode == "online";
  const int processes = group.Size();
  // Process 0 leads: it alone writes the results and tells about the whole run.
  const bool lead = group.Rank() == 0;
  // Messages about the rows of all inputs name the one DATA argument, if there is one.
  const std::string dataName = options.data.size() != 1 ? std::string()
                               : options.data[0] == "-" ? "(standard input)"
                                                        : options.data[0];
  const auto tellAboutData = [&](const std::string& message) {
    if (dataName.empty()) {
      reporter.Error(message);
    } else {
      reporter.Error(dataName, 0, message);
    }
  };

  if (online && processes > 1) {
    if (lead) {
      reporter.Error("online training takes one row at a time, in one process: run it without "
                     "mpirun, or use batch training");
    }
    return 1;
  }

  // Every process reads its share; of the failures, the first process's with one is told,
  // which is the first in the order of the inputs.
  TRowMatrix rows;
  std::vector<std::string> names;
  TRowLabels labels;
  std::optional<TTrainingInputError> failure;
  try {
    const std::vector<TTrainingSource> sources = TrainingSources(options.data, in);
    ReadTrainingRows(sources, options.delimited, group.Rank(), processes, rows,
                     options.input.DataFormat(), &names, &labels);
  } catch (const TTrainingInputError& e) {
    failure = e;
  } catch (const std::bad_alloc&) {
    failure = TTrainingInputError(dataName, "out of memory");
  }
  const int failing = FirstFailing(group, failure.has_value());
  if (failing >= 0) {
    if (failing == group.Rank()) {
      if (failure->file.empty()) {
        reporter.Error(failure->what());
      } else {
        reporter.Error(failure->file, failure->line, failure->what());
      }
    }
    return 1;
  }
  std::uint64_t totalRows = 0;
  std::uint64_t labelFirst = 0;  // this process's first row in the whole, as read
  int rank = 0;
  for (std::int64_t count : group.AllGather(static_cast<std::int64_t>(rows.Rows()))) {
    if (rank++ < group.Rank()) labelFirst += static_cast<std::uint64_t>(count);
    totalRows += static_cast<std::uint64_t>(count);
  }
  if (totalRows == 0) {
    if (lead) tellAboutData("the data set has no rows");
    return 1;
  }
  // The rows carry labels (a --label column, a data set file's label lists) when any
  // process read one; every process then counts.
  const bool labelled = FirstFailing(group, !labels.names.empty()) >= 0;

  // A map to start from gives the grid, the scaling and the names.
  std::optional<TMapFile> startMap;
  if (options.init != "linear" && options.init != "random") {
    const std::string problem = ReadStartMap(options, rows.Columns(), names, startMap);
    if (!problem.empty()) {
      if (lead) reporter.Error(problem);
      return 1;
    }
  }
  // A map that no reader would take is refused before any training.
  const std::vector<int> sizes = startMap ? startMap->grid : ParseGrid(options.grid);
  const std::string tooLarge = TMapGrid::MapProblem(sizes, rows.Columns());
  if (!tooLarge.empty()) {
    if (lead) reporter.Error(tooLarge);
    return 1;
  }
  // What the rows say about their columns: a column without a value is refused, the rest
  // are scaled as asked (or as the map to start from was), and the map records both the
  // scaling and the names.
  TColumnScaling scaling =
      TColumnScaling::Fit(rows, startMap ? std::string("none") : options.scale, group);
  if (startMap) {
    scaling.offsets = startMap->records.offsets;
    scaling.divisors = startMap->records.divisors;
    if (names.empty()) names = startMap->records.columns;
  }
  // Data without any value at all is refused by training as data without a usable row;
  // otherwise a column without a value is refused here.
  const bool anyValue = std::any_of(scaling.present.begin(), scaling.present.end(),
                                    [](auto count) { return count > 0; });
  for (std::size_t j = 0; anyValue && j < scaling.present.size(); ++j) {
    if (scaling.present[j] > 0) continue;
    if (lead) tellAboutData(DeadColumnMessage(static_cast<int>(j), names.empty() ? "" : names[j]));
    return 1;
  }
  if (lead) {
    for (const int j : scaling.constant) {
      const std::string text =
          ColumnText(j, names.empty() ? "" : names[static_cast<std::size_t>(j)]) +
          " holds one value only: it is left unscaled";
      if (dataName.empty()) {
        reporter.Error("warning: " + text);
      } else {
        reporter.Warning(dataName, 0, text);
      }
    }
  }
  scaling.Apply(rows);
  TMapRecords records;
  if (startMap) records = startMap->records;
  records.labels.clear();
  records.counts.clear();
  records.scaling = startMap ? startMap->records.scaling : options.scale;
  records.offsets = scaling.offsets;
  records.divisors = scaling.divisors;
  records.columns = names;

  // The map to start from keeps its lattice and topology too.
  TLattice lattice = TLattice::Rectangular;
  TTopology topology = TTopology::Flat;
  ParseLattice(startMap ? startMap->records.lattice : options.lattice, lattice);
  ParseTopology(startMap ? startMap->records.topology : options.topology, topology);
  const TMapGrid grid(sizes, lattice, topology);
  TTrainingSettings settings;
  if (startMap) settings.start = startMap->weights;
  settings.mode = online ? TTrainingSettings::Mode::Online : TTrainingSettings::Mode::Batch;
  settings.init = options.init == "random" ? TTrainingSettings::Init::Random
                                           : TTrainingSettings::Init::Linear;
  settings.neighbourhood = options.neighbourhood == "bubble" ? TNeighbourhoodKind::Bubble
                                                             : TNeighbourhoodKind::Gaussian;
  settings.epochs = epochs;
  settings.radius = options.radius.empty()
                        ? TLinearSchedule{grid.DefaultStartRadius(), kDefaultRadiusEnd}
                        : *ParseSchedule(options.radius, kDefaultRadiusEnd, 1e9);
  settings.rate = options.rate.empty() ? TLinearSchedule{kDefaultRateStart, kDefaultRateEnd}
                                       : *ParseSchedule(options.rate, kDefaultRateEnd, 1.0);
  settings.seed = *ParseSeed(options.seed);
  settings.threads = threads;
  if (processes > 1) GatherWholeChunks(rows, settings.chunkRows, group);

  // Both results are created before training, so that a name that cannot be written fails
  // at once.
  std::optional<TTrainResult> map;
  std::optional<TTrainResult> report;
  bool unwritable = false;
  if (lead) {
    map.emplace(output);
    if (!map->IsOpen()) {
      reporter.Error(map->DisplayName(), 0, map->Problem());
      unwritable = true;
    } else if (!reportName.empty()) {
      report.emplace(reportName);
      if (!report->IsOpen()) {
        reporter.Error(report->DisplayName(), 0, report->Problem());
        unwritable = true;
      } else {
        report->Stream() << "epoch,radius,rate,quantisation_error,topographic_error,seconds,"
                            "measure_seconds\n";
      }
    }
  }
  if (group.Any(unwritable)) return 1;

  std::ostream& err = reporter.Stream();
  TProgressBar bar(err, lead && &err == &std::cerr && TProgressBar::StandardErrorIsTerminal());
  if (verbose && lead) {
    bar.Finish();
    const std::string threadText = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    tellAboutData(std::to_string(totalRows) + " rows of " + std::to_string(rows.Columns()) +
                  " values, a " + GridText(grid.Sizes()) + " map, " + mode + " training, " +
                  (processes > 1 ? std::to_string(processes) + " processes of " + threadText
                                 : threadText));
  }
  // What is measured changes the passes every process makes: the lead decides for all.
  TTrainingObserver observer;
  observer.measure = group.Any(lead && (bar.Enabled() || verbose || !reportName.empty()));
  observer.topographic = !reportName.empty();
  std::string status = "epoch 1/" + std::to_string(epochs);
  long long unplaced = 0;
  if (lead) {
    observer.progress = [&](double fraction, int epoch) {
      if (!bar.Enabled()) return;
      const std::size_t cut = status.find("  ");
      status = "epoch " + std::to_string(epoch) + "/" + std::to_string(epochs) +
               (cut == std::string::npos ? std::string() : status.substr(cut));
      bar.Update(fraction, 1.0, status);
    };
    observer.epochDone = [&](const TEpochReport& e) {
      unplaced = e.unplaced;
      status = "epoch " + std::to_string(e.epoch) + "/" + std::to_string(e.epochs) +
               "  radius " + Number(e.radius, "%.3g") +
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
        if (processes > 1) {
          text += " (" + Number(e.waitSeconds, "%.4f") + " s waiting, " +
                  Number(e.combineSeconds, "%.4f") + " s combining)";
        }
        reporter.Error(text);
      }
      if (report) {
        report->Stream() << e.epoch << ',' << Number(e.radius) << ','
                         << (online ? Number(e.rate) : std::string()) << ','
                         << Number(e.quantisationError) << ',' << Number(e.topographicError)
                         << ',' << Number(e.seconds, "%.6f") << ','
                         << Number(e.measureSeconds, "%.6f") << '\n';
      }
    };
  }

  std::vector<double> weights;
  try {
    weights = TMapTrainer::Train(rows, grid, settings, observer, group);
  } catch (const TNoRowPlaced& e) {
    // Every process learns it from the same total: none waits for another.
    bar.Finish();
    if (lead) tellAboutData(e.what());
    return 1;
  } catch (const std::exception& e) {
    bar.Finish();
    reporter.Error(dynamic_cast<const std::bad_alloc*>(&e) != nullptr ? "out of memory" : e.what());
    // The other processes wait for this one in the middle of an epoch: the group ends them.
    group.Abort(1);
    return 1;
  }
  bar.Finish();
  // Every process counts the labels of its rows; the first gathers the counts.
  if (labelled) {
    CountLabels(rows, labels, labelFirst, totalRows, weights, threads, group, records);
  }
  if (!lead) return 0;
  if (unplaced > 0) {
    const std::string text = std::to_string(unplaced) + (unplaced == 1 ? " row was" : " rows were") +
                             " left out: no value, or values too large to measure";
    if (dataName.empty()) {
      reporter.Error("warning: " + text);
    } else {
      reporter.Warning(dataName, 0, text);
    }
  }

  records.lattice = LatticeName(grid.Lattice());
  records.topology = TopologyName(grid.Topology());
  WriteMap(map->Stream(), grid, rows.Columns(), weights, records);
  if (!map->Commit(out)) {
    reporter.Error(map->DisplayName(), 0, map->Problem());
    return 1;
  }
  if (report && !report->Commit(out)) {
    reporter.Error(report->DisplayName(), 0, report->Problem());
    return 1;
  }
  return 0;
}

}  // namespace

int TrainingThreads() { return DefaultThreadCount(); }

int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  return RunKartloTrain(argc, argv, in, out, err, TSingleProcess::Instance());
}

int RunKartloTrain(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                   std::ostream& err, TProcessGroup& group) {
  TCommandLine line(kProgram,
                    "Trains a Kohonen self-organising map on the rows of data set files or "
                    "delimited text and writes it as a network file.");
  CLI::App& app = line.App();
  TTrainOptions options;
  options.threads = TrainingThreads();
  app.add_option("DATA", options.data,
                 "Data set files or delimited text to train on, one after the other ('-' for "
                 "standard input; a quoted pattern such as 'data-*.csv' for the files it "
                 "matches)")
      ->required()
      ->type_name("FILE...");
  app.add_option("-o,--output", options.output, "Network file to write the map to ('-' for standard output)")
      ->required()
      ->type_name("FILE");
  app.add_option("--grid", options.grid,
                 "Grid sizes, one per dimension: 20x20, 8x8x4 (with --init FILE, the map's)")
      ->type_name("SIZExSIZE...")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            const std::vector<int> sizes = ParseGrid(text);
            if (sizes.empty()) return "expected sizes such as 20x20 or 8x8x4, not '" + text + "'";
            return TMapGrid::Problem(sizes);
          },
          "", "grid"));
  app.add_option("--lattice", options.lattice,
                 "rectangular (the default) or hexagonal (a grid of two dimensions)")
      ->check(CLI::IsMember({"rectangular", "hexagonal"}));
  app.add_option("--topology", options.topology,
                 "flat (the default) or toroidal (every edge joined to the opposite one)")
      ->check(CLI::IsMember({"flat", "toroidal"}));
  app.add_option("--mode", options.mode, "batch (the default) or online")
      ->check(CLI::IsMember({"batch", "online"}));
  app.add_option("--epochs", options.epochs, "Passes over the rows (default 200)")
      ->type_name("N")
      ->check(CLI::Range(1, 1000000).description(""));
  app.add_option("--neighbourhood", options.neighbourhood, "gaussian (the default) or bubble")
      ->check(CLI::IsMember({"gaussian", "bubble"}));
  app.add_option("--radius", options.radius,
                 "Neighbourhood radius from START to END, linearly (default: half the largest "
                 "grid size, at least 1, down to 0.5)")
      ->type_name("START[:END]")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSchedule(text, kDefaultRadiusEnd, 1e9) ? "" : "expected positive numbers START[:END], not '" + text + "'";
          },
          "", "radius"));
  app.add_option("--rate", options.rate, "Online learning rate from START to END, linearly (default 0.05:0.01)")
      ->type_name("START[:END]")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSchedule(text, kDefaultRateEnd, 1.0) ? "" : "expected numbers above 0 and at most 1, START[:END], not '" + text + "'";
          },
          "", "rate"));
  app.add_option("--init", options.init,
                 "linear (the default: along the principal directions), random, or a map file "
                 "(network file or codebook) to start from, which gives the grid, scaling and "
                 "column names (a file named linear is ./linear)")
      ->type_name("linear|random|FILE")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            if (text == "linear" || text == "random") return "";
            std::ifstream file(text);
            return file.is_open() ? "" : text + " is not linear, random or a map file";
          },
          "", "init"));
  app.add_option("--scale", options.scale,
                 "none (the default), zscore (each column less its mean, over its standard "
                 "deviation) or range (each column's minimum to 0, maximum to 1); the map "
                 "records it and every program scales rows by it")
      ->check(CLI::IsMember({"none", "zscore", "range"}));
  app.add_option("--seed", options.seed,
                 "Seed of the random initialisation and the online row orders, 0 to "
                 "18446744073709551615 (default 1)")
      ->type_name("N")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            return ParseSeed(text) ? "" : "expected a whole number from 0 to 18446744073709551615, not '" + text + "'";
          },
          "", "seed"));
  app.add_option("--report", options.report,
                 "CSV file of per-epoch radius, errors and time ('-' for standard output)")
      ->type_name("FILE");
  app.add_flag("-v,--verbose", options.verbose, "A line per epoch on standard error");
  options.input.Add(app, TInputOptions::kFrom | TInputOptions::kLabel | TInputOptions::kDrop |
                             TInputOptions::kTable | TInputOptions::kThreads);
  // Only the first process prints help, versions and usage errors.
  TNullStream quiet;
  const bool lead = group.Rank() == 0;
  if (const std::optional<int> status =
          line.Parse(argc, argv, lead ? out : quiet, lead ? err : quiet))
    return *status;
  options.delimited = options.input.delimited;
  options.threads = options.input.Threads();

  const bool online = options.mode == "online";
  std::ostream& usage = lead ? err : quiet;
  if (const std::string problem = options.input.Check(); !problem.empty()) return UsageError(usage, problem);
  if (options.input.MapFormat())
    return UsageError(usage, "--from: " + FormatName(*options.input.MapFormat()) + " is a map format; DATA is data");
  const bool fromMap = options.init != "linear" && options.init != "random";
  if (options.grid.empty() && !fromMap) return UsageError(usage, "--grid is required");
  options.scaleGiven = app.count("--scale") > 0;
  if (!options.rate.empty() && !online)
    return UsageError(usage, "--rate: only online training has a learning rate");
  if (!options.report.empty() && SameResult(options.output, options.report)) {
    return UsageError(usage, options.output == "-" || TOutputFile::NamesStandardOutput(options.output)
                                 ? "--report: the map already goes to standard output"
                                 : "--report: the map already goes to '" + options.output + "'");
  }
  {
    TLattice lattice = TLattice::Rectangular;
    TTopology topology = TTopology::Flat;
    ParseLattice(options.lattice, lattice);
    ParseTopology(options.topology, topology);
    const std::string shape = options.grid.empty()
                                  ? std::string()
                                  : TMapGrid::Problem(ParseGrid(options.grid), lattice, topology);
    if (!shape.empty()) return UsageError(usage, "--lattice, --topology: " + shape);
  }

  const TReporter reporter(kProgram, err);
  try {
    return Train(options, in, out, reporter, group);
  } catch (const std::bad_alloc&) {
    reporter.Error("out of memory");
  } catch (const std::exception& e) {
    reporter.Error(e.what());
  }
  group.Abort(1);
  return 1;
}

}  // namespace kartlo
