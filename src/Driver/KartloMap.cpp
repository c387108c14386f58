// kartlo-map: a line filter that maps delimited rows to the grid coordinates of their best
// node. The map is loaded whole; the rows stream through in blocks (read a block, map it on
// every core, write it), so memory does not grow with the rows and a cluster can run the
// program on any split of the lines: the output of the pieces, put together, is the output
// of the whole.
//
// The winners are Kartlo's: the squared distance of a row to a node is summed in input
// order, and of equal distances the lowest node wins.

#include "Driver/KartloMap.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TProgressBar.h"
#include "Console/TReporter.h"
#include "Driver/ColumnNames.h"
#include "Driver/CompanionIo.h"
#include "Driver/NodeClusterOption.h"
#include "Driver/TDataRows.h"
#include "Driver/TInputOptions.h"
#include "Text/Quoted.h"
#include "FileHandler/FileTools.h"
#include "Formats/TColumnSelection.h"
#include "Formats/TDelimitedTable.h"
#include "Formats/TDelimitedWriter.h"
#include "Formats/TFileFormat.h"
#include "Formats/TFormatError.h"
#include "Formats/TRecordsCapture.h"
#include "Formats/TSomPakCodebook.h"
#include "KQmessage/TException.h"
#include "NeuralNets/MapMatrix.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Search/TPartialBestNodeSearch.h"

namespace kartlo {
namespace {

constexpr const char* kProgram = "kartlo-map";
/// Values held per block of rows: about four megabytes.
constexpr std::size_t kBlockValues = std::size_t{1} << 19;
constexpr std::size_t kMinBlockRows = 256;
constexpr std::size_t kMaxBlockRows = 16384;

/// A failure already reported on standard error.
struct Reported {};

struct Options {
  std::string map;
  std::vector<std::string> files;
  std::string keep;
  bool index = false;
  bool predict = false;
  bool distance = false;
  std::string output = "-";
  TInputOptions input;
  std::string clusters;
};

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// The map as the search needs it.
struct Map {
  std::unique_ptr<TKohonenNetwork> network;
  int inputs = 0;
  int nodes = 0;
  int dimensions = 0;
  std::vector<double> weights;  ///< node-major: node i's at i · inputs
  /// The scaling that rows take before the search, the columns' names (a network file's).
  TMapRecords records;
  /// Per node, with --predict: the label predicted for a row it wins and its share.
  std::vector<int> predicted;
  std::vector<double> share;
  std::vector<int> clusters;    ///< per node, with --clusters
};

/// Each node's prediction: the majority label of the rows it won in training (of equal
/// counts the label seen first), or for a node that won no labelled row that of the node
/// nearest to it in weight space that did (squared distance summed in input order, the
/// lowest node on ties); with the label's share of that node's labelled rows.
void Predictions(Map& map) {
  const std::size_t nodes = Size(map.nodes);
  const std::size_t inputs = Size(map.inputs);
  std::vector<int> majority(nodes, -1);
  std::vector<long long> best(nodes, 0), total(nodes, 0);
  for (const TMapRecords::TLabelCount& c : map.records.counts) {
    const std::size_t i = Size(c.node);
    total[i] += c.count;
    if (c.count > best[i]) {
      best[i] = c.count;
      majority[i] = c.label;
    }
  }
  map.predicted.assign(nodes, -1);
  map.share.assign(nodes, 0.0);
  for (std::size_t i = 0; i < nodes; ++i) {
    std::size_t from = i;
    if (majority[i] < 0) {
      double nearest = HUGE_VAL;
      for (std::size_t k = 0; k < nodes; ++k) {
        if (majority[k] < 0) continue;
        double d = 0;
        for (std::size_t j = 0; j < inputs; ++j) {
          const double e = map.weights[i * inputs + j] - map.weights[k * inputs + j];
          d += e * e;
        }
        if (d < nearest) {
          nearest = d;
          from = k;
        }
      }
      if (majority[from] < 0) continue;
    }
    map.predicted[i] = majority[from];
    map.share[i] = static_cast<double>(best[from]) / static_cast<double>(total[from]);
  }
}

/// Reads the map (a network file or a codebook, told by its content or --from) and its
/// records, and checks that rows can be mapped on it; throws FileTools::Error (or
/// TFormatError) otherwise.
Map LoadMap(std::istream& in, const std::string& name, std::optional<TFileFormat> format) {
  Map map;
  map.network = ReadKohonenMap(in, name, format, &map.records);
  TKohonenNetwork& net = *map.network;
  TBasicConnections* weights = MapMatrix(net);
  if (weights == nullptr) {
    throw FileTools::Error("the map has no weights joining its inputs to its nodes");
  }
  map.inputs = net.layers[1]->numNeurons;
  map.nodes = net.layers[2]->numNeurons;
  map.dimensions = net.numDimensions;
  if (map.dimensions < 1 || net.dimensions.size() < Size(map.dimensions)) {
    throw FileTools::Error("the map has no grid dimensions");
  }
  for (int k = 1; k < map.dimensions; ++k) {
    if (net.dimensions[Size(k)] < 1) {
      throw FileTools::Error("grid dimension " + std::to_string(k) + " of the map has size " +
                             std::to_string(net.dimensions[Size(k)]));
    }
  }
  if (map.inputs < 1 || map.nodes < 1) throw FileTools::Error("the map has no inputs or no nodes");
  TBasicConnections& matrix = *weights;
  map.weights.resize(Size(map.inputs) * Size(map.nodes));
  for (int i = 0; i < map.nodes; ++i) {
    for (int j = 0; j < map.inputs; ++j) {
      map.weights[Size(i) * Size(map.inputs) + Size(j)] = matrix.GetWeight(j, i);
    }
  }
  const std::string problem = map.records.Problem(map.inputs, map.nodes);
  if (!problem.empty()) throw FileTools::Error("map records: " + problem);
  return map;
}

/// The clusters of the map's nodes that --clusters `value` asks for; throws FileTools::Error or
/// TException when the map cannot have them.
std::vector<int> NodeClusters(const std::string& value, const Map& map) {
  const std::vector<int> sizes(map.network->dimensions.begin(),
                               map.network->dimensions.begin() + map.dimensions);
  if (!TMapGrid::Problem(sizes).empty() || TMapGrid(sizes).Nodes() != map.nodes)
    throw FileTools::Error("--clusters: the map's grid does not hold its " + std::to_string(map.nodes) + " nodes");
  return ChooseNodeClusters(value, TMapGrid(sizes), map.inputs, map.weights.data()).clusters;
}

/// Maps the rows of one input after another, writing to one result.
class Mapper {
 public:
  Mapper(const Options& options, Map& map, TResult& result, const TReporter& reporter,
         std::ostream& err)
      : options_(options),
        map_(map),
        search_(map.inputs, map.nodes, map.weights.data()),
        result_(result),
        reporter_(reporter),
        progress_(err, ShowProgress(err)),
        skip_(options.input.SkipMissing()) {
    search_.UseThreads(options.input.Threads());
  }

  /// Maps every row of `input`.
  void Run(TInput& input, std::size_t number, std::size_t count);
  /// Maps every row of a data set file or of SOM_PAK data: one line of coordinates a row,
  /// comma-separated, without a header line.
  void RunRows(TDataRows& rows, const std::string& name);
  /// Finishes the output; the rows written without coordinates.
  long long Finish();

 private:
  /// Resolves the columns on the first input's first line, and writes the header line.
  void Begin(const TDelimitedTable& table, const std::string& name);
  /// Takes the table's current record into the block.
  void Take(const TDelimitedTable& table, const std::string& name);
  void MapBlock(const std::string& name);
  /// Reports a refusal of the input `name` at `line`, or the missing value refused before it
  /// when there is one; ends the run.
  [[noreturn]] void Fail(const std::string& name, long line, const std::string& message) const;

  const Options& options_;
  Map& map_;
  TPartialBestNodeSearch search_;
  TResult& result_;
  const TReporter& reporter_;
  TProgressBar progress_;
  bool skip_;

  bool begun_ = false;
  std::optional<TDelimitedWriter> writer_;
  char delimiter_ = TDelimitedReader::kDetect;
  bool header_ = false;
  std::vector<std::string> names_;
  std::string firstName_;
  std::size_t columns_ = 0;
  std::vector<std::size_t> values_;
  std::vector<std::size_t> kept_;
  std::size_t blockRows_ = kMinBlockRows;

  // The block being gathered.
  std::size_t rows_ = 0;
  std::vector<double> inputs_;
  std::vector<unsigned char> present_;
  std::vector<unsigned char> empty_;  ///< per row: no value present
  /// Per value column: whether any row so far had a value in it.
  std::vector<unsigned char> valued_;
  long long taken_ = 0;  ///< rows taken from every input
  bool anyMissing_ = false;
  std::vector<long> lines_;
  std::string keptText_;
  std::vector<std::size_t> keptEnds_;  ///< per kept field of every row: its end in keptText_
  std::vector<int> best_;
  std::vector<int> coords_;
  long long withoutValues_ = 0;
  /// The first missing value, refused without --missing=skip once the rest of the rows show
  /// that its column has values (a column without any is refused as training refuses it):
  /// its input's name, its line and the message. Once there is one, rows are only read.
  struct Missing {
    std::string name;
    long line = 0;
    std::string message;
  };
  std::optional<Missing> missing_;
};

void Mapper::Fail(const std::string& name, long line, const std::string& message) const {
  if (missing_) {
    reporter_.Error(missing_->name, missing_->line, missing_->message);
  } else {
    reporter_.Error(name, line, message);
  }
  throw Reported{};
}

void Mapper::Begin(const TDelimitedTable& table, const std::string& name) {
  begun_ = true;
  delimiter_ = table.Delimiter();
  header_ = table.HasHeader();
  names_ = table.Names();
  firstName_ = name;
  columns_ = table.Columns();
  TColumnSelection selection(columns_, names_);
  selection.Assign(TColumnSelection::Role::kKeep, "--keep", options_.keep, table.FirstLine());
  selection.Assign(TColumnSelection::Role::kDrop, "--drop", options_.input.delimited.drop, table.FirstLine());
  values_ = selection.Values();
  kept_ = selection.Kept();
  if (header_ && !map_.records.columns.empty()) {
    // Named columns are matched by name, in whatever order the input has them.
    std::vector<std::string> names;
    for (std::size_t column : values_) names.push_back(names_[column]);
    try {
      const std::vector<int> order = MatchColumns(map_.records.columns, names);
      std::vector<std::size_t> values;
      for (int k : order) values.push_back(values_[Size(k)]);
      values_ = values;
    } catch (const std::runtime_error& e) {
      throw TFormatError(e.what(), table.FirstLine());
    }
  }
  valued_.assign(values_.size(), 0);
  if (values_.size() != Size(map_.inputs)) {
    throw TFormatError(std::to_string(values_.size()) + " value column" +
                           (values_.size() == 1 ? "" : "s") + " where the map takes " +
                           std::to_string(map_.inputs) +
                           " inputs (columns named by --keep and --drop are not values)",
                       table.FirstLine());
  }
  blockRows_ = std::clamp(kBlockValues / values_.size(), kMinBlockRows, kMaxBlockRows);
  writer_.emplace(result_.Stream(), delimiter_);
  if (header_) {
    for (std::size_t column : kept_) writer_->Raw(table.RawNames()[column]);
    for (int k = 0; k < map_.dimensions; ++k) writer_->Text("coord" + std::to_string(k));
    if (options_.index) writer_->Text("node");
    if (!options_.clusters.empty()) writer_->Text("cluster");
    if (options_.distance) writer_->Text("sqdist");
    if (options_.predict) {
      writer_->Text("predicted");
      writer_->Text("share");
    }
    writer_->EndRecord();
  }
}

void Mapper::Take(const TDelimitedTable& table, const std::string& name) {
  const std::size_t n = values_.size();
  const long line = table.Line();
  inputs_.resize((rows_ + 1) * n);
  present_.resize((rows_ + 1) * n);
  double* row = inputs_.data() + rows_ * n;
  unsigned char* present = present_.data() + rows_ * n;
  bool any = false;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t column = values_[k];
    const std::string_view field = table.Field(column);
    const TDelimitedReader::Value kind = TDelimitedReader::ParseValue(field, row[k]);
    const auto where = [&] {
      return "column " + std::to_string(column + 1) +
             (header_ ? " (" + Quoted(names_[column]) + ")" : std::string());
    };
    if (kind == TDelimitedReader::Value::kText) Fail(name, line, where() + " holds " + Quoted(field) + ", not a number");
    if (kind == TDelimitedReader::Value::kMissing) {
      if (!skip_ && !missing_) {
        missing_ = Missing{name, line,
                           where() + " has no value" +
                               (field.empty() ? std::string() : " (" + Quoted(field) + ")") +
                               "; give --missing=skip to map such rows on the values they have"};
      }
      present[k] = 0;
      anyMissing_ = true;
      continue;
    }
    if (!std::isfinite(row[k])) Fail(name, line, where() + " holds " + Quoted(field) + ", which is not finite");
    present[k] = 1;
    valued_[k] = 1;
    any = true;
  }
  map_.records.Scale(row);
  ++taken_;
  empty_.push_back(any ? 0 : 1);
  lines_.push_back(line);
  for (std::size_t column : kept_) {
    keptText_.append(table.Raw(column));
    keptEnds_.push_back(keptText_.size());
  }
  ++rows_;
}

void Mapper::MapBlock(const std::string& name) {
  if (missing_) {
    // Refused: the rows are read on only for their columns' values.
    rows_ = 0;
    inputs_.clear();
    present_.clear();
    empty_.clear();
    lines_.clear();
    keptText_.clear();
    keptEnds_.clear();
    anyMissing_ = false;
    return;
  }
  if (rows_ == 0) return;
  best_.resize(rows_);
  search_.FindAll(inputs_.data(), anyMissing_ ? present_.data() : nullptr, rows_, best_.data());
  const std::size_t n = values_.size();
  coords_.resize(Size(map_.dimensions));
  std::size_t keptStart = 0;
  std::size_t keptField = 0;
  for (std::size_t r = 0; r < rows_; ++r) {
    for (std::size_t k = 0; k < kept_.size(); ++k, ++keptField) {
      writer_->Raw(std::string_view(keptText_).substr(keptStart, keptEnds_[keptField] - keptStart));
      keptStart = keptEnds_[keptField];
    }
    const int best = best_[r];
    if (best < 0) {
      if (empty_[r] == 0) {
        reporter_.Error(name, lines_[r],
                        "no node has a finite squared distance to this row (its values are too "
                        "large)");
        throw Reported{};
      }
      ++withoutValues_;
      for (int k = 0; k < map_.dimensions; ++k) writer_->Empty();
      if (options_.index) writer_->Empty();
      if (!options_.clusters.empty()) writer_->Empty();
      if (options_.distance) writer_->Empty();
      if (options_.predict) {
        writer_->Empty();
        writer_->Empty();
      }
    } else {
      map_.network->IndexToCoordinates(coords_.data(), best);
      for (int c : coords_) writer_->Integer(c);
      if (options_.index) writer_->Integer(best);
      if (!options_.clusters.empty()) writer_->Integer(map_.clusters[Size(best)]);
      if (options_.distance) {
        writer_->Number(search_.Distance(inputs_.data() + r * n,
                                         anyMissing_ ? present_.data() + r * n : nullptr, best));
      }
      if (options_.predict) {
        const int label = map_.predicted[Size(best)];
        if (label < 0) {
          writer_->Empty();
          writer_->Empty();
        } else {
          writer_->Text(map_.records.labels[Size(label)]);
          writer_->Number(map_.share[Size(best)]);
        }
      }
    }
    writer_->EndRecord();
  }
  rows_ = 0;
  anyMissing_ = false;
  empty_.clear();
  lines_.clear();
  keptText_.clear();
  keptEnds_.clear();
}

void Mapper::RunRows(TDataRows& rows, const std::string& name) {
  if (begun_ && (header_ || !kept_.empty())) {
    throw TFormatError("rows without the header line or the columns --keep names, where " + firstName_ +
                           " has them",
                       0);
  }
  if (!begun_) {
    if (!options_.keep.empty()) throw TFormatError("--keep is for delimited text", 0);
    begun_ = true;
    firstName_ = name;
    writer_.emplace(result_.Stream(), ',');
    delimiter_ = ',';
    values_.resize(Size(map_.inputs));
    for (std::size_t j = 0; j < values_.size(); ++j) values_[j] = j;
    columns_ = values_.size();
    valued_.assign(values_.size(), 0);
    blockRows_ = std::clamp(kBlockValues / std::max<std::size_t>(columns_, 1), kMinBlockRows, kMaxBlockRows);
  }
  if (rows.Inputs() != map_.inputs) {
    throw TFormatError(std::to_string(rows.Inputs()) + " inputs where the map takes " +
                           std::to_string(map_.inputs),
                       0);
  }
  const std::size_t n = Size(map_.inputs);
  std::vector<std::string> labels;
  std::vector<unsigned char> present;
  std::vector<double> inputs;
  for (;;) {
    std::size_t count = 0;
    try {
      count = rows.Read(blockRows_, inputs, labels, &present);
    } catch (const FileTools::Error& e) {
      // A missing value before the refused one is refused first.
      const auto gap = std::find(present.begin(), present.end(), 0);
      if (!skip_ && !missing_ && gap != present.end()) {
        const auto k = static_cast<std::size_t>(gap - present.begin());
        try {
          rows.RefuseMissing(k / n, k % n);
        } catch (const FileTools::Error& first) {
          missing_ = Missing{name, first.line, first.message};
        }
      }
      Fail(name, e.line, e.message);
    }
    if (count == 0) break;
    anyMissing_ = false;
    for (std::size_t r = 0; r < count; ++r) {
      bool any = false;
      for (std::size_t j = 0; j < n; ++j) {
        if (present[r * n + j] != 0) {
          any = true;
          valued_[j] = 1;
          continue;
        }
        anyMissing_ = true;
        if (!skip_ && !missing_) {
          try {
            rows.RefuseMissing(r, j);
          } catch (const FileTools::Error& e) {
            missing_ = Missing{name, e.line, e.message};
          }
        }
      }
      empty_.push_back(any ? 0 : 1);
      lines_.push_back(0);
    }
    inputs_ = inputs;
    rows_ = count;
    present_ = present;
    taken_ += static_cast<long long>(count);
    // The rows are searched for as the map's scaling makes them.
    for (std::size_t r = 0; r < count; ++r) map_.records.Scale(inputs_.data() + r * n);
    MapBlock(name);
  }
}

void Mapper::Run(TInput& input, std::size_t number, std::size_t count) {
  const std::string& name = input.DisplayName();
  // The format told as every program tells it: a data set file and SOM_PAK data go to
  // their readers, delimited text to the table below.
  TRecognised recognised;
  std::optional<TFileFormat> format;
  try {
    format = RecogniseInput(input.Stream(), recognised);
    if (options_.input.DataFormat()) format = options_.input.DataFormat();
    if (format && !IsDelimited(*format)) {
      if (IsMap(*format)) throw FileTools::Error("not data: a " + FormatName(*format) + " file");
      const std::unique_ptr<TDataRows> rows = OpenDataRows(*recognised.stream, name, options_.input, map_.inputs);
      RunRows(*rows, name);
      return;
    }
  } catch (const FileTools::Error& e) {
    reporter_.Error(name, e.line, e.message);
    throw Reported{};
  }
  const TDelimitedOptions& delimited = options_.input.delimited;
  const char delimiter = begun_ ? delimiter_ : delimited.Delimiter(options_.input.DataFormat());
  TDelimitedTable::Header header = delimited.Header();
  if (begun_) header = header_ ? TDelimitedTable::Header::kPresent : TDelimitedTable::Header::kAbsent;
  TDelimitedTable table(*recognised.stream, delimiter, header);
  // A first line that cannot match the map is refused before it is taken apart further.
  if (!begun_) {
    table.SetMostFields(delimited.MostFields(map_.inputs, options_.keep),
                        " where the map takes " + std::to_string(map_.inputs) + " inputs");
  }
  try {
    if (!table.Start()) return;  // an empty input holds no rows
    table.SetMostFields(0, "");
    if (!begun_) {
      Begin(table, name);
    } else {
      if (table.Columns() != columns_) {
        throw TFormatError(std::to_string(table.Columns()) + " fields where " + firstName_ +
                               " has " + std::to_string(columns_),
                           table.FirstLine());
      }
      if (header_ && table.Names() != names_) {
        throw TFormatError("the header line differs from the one of " + firstName_,
                           table.FirstLine());
      }
    }
    const std::string status = count > 1 ? "input " + std::to_string(number + 1) + " of " +
                                               std::to_string(count)
                                         : std::string();
    while (table.Next()) {
      Take(table, name);
      if (rows_ == blockRows_) {
        MapBlock(name);
        if (input.Size() > 0) {
          progress_.Update(static_cast<double>(table.Consumed()), static_cast<double>(input.Size()),
                           status);
        }
      }
    }
    MapBlock(name);
  } catch (const TFormatError& e) {
    Fail(name, e.line, e.message);
  }
}

long long Mapper::Finish() {
  progress_.Finish();
  // A column without a value in any row is refused as training refuses it.
  for (std::size_t k = 0; k < valued_.size() && taken_ > 0; ++k) {
    if (valued_[k] != 0) continue;
    const std::size_t column = values_[k];
    reporter_.Error(firstName_, 0,
                    DeadColumnMessage(static_cast<int>(column), header_ ? names_[column] : ""));
    throw Reported{};
  }
  if (missing_) Fail("", 0, "");
  if (writer_) writer_->Finish();
  return withoutValues_;
}

int Run(const Options& options, std::istream& in, std::ostream& out, std::ostream& err) {
  TReporter reporter(kProgram, err);
  std::vector<std::string> files = options.files;
  if (files.empty()) files.push_back("-");
  if (options.map == "-" && std::find(files.begin(), files.end(), "-") != files.end()) {
    reporter.Error("standard input cannot hold both the map and the rows");
    return TCommandLine::kUsageError;
  }

  Map map;
  {
    TInput input(options.map, in);
    if (!input.IsOpen()) {
      reporter.Error(input.DisplayName(), 0, "cannot be opened");
      return 1;
    }
    try {
      map = LoadMap(input.Stream(), input.DisplayName(), options.input.MapFormat());
      if (!options.clusters.empty()) map.clusters = NodeClusters(options.clusters, map);
    } catch (const FileTools::Error& e) {
      reporter.Error(input.DisplayName(), e.line, e.message);
      return 1;
    } catch (const TException& e) {
      reporter.Error(input.DisplayName(), 0, e.text.value_or("not a usable map"));
      return 1;
    }
  }

  if (options.predict) {
    if (map.records.counts.empty()) {
      reporter.Error(options.map == "-" ? "(standard input)" : options.map, 0,
                     "--predict: the map records no labels (train it with --label)");
      return 1;
    }
    Predictions(map);
  }
  const std::unique_ptr<TResult> result = OpenResult(options.output, out);
  if (!result->IsOpen()) {
    reporter.Error(result->DisplayName(), 0, "cannot be created" + result->Reason());
    return 1;
  }
  Mapper mapper(options, map, *result, reporter, err);
  try {
    for (std::size_t f = 0; f < files.size(); ++f) {
      TInput input(files[f], in);
      if (!input.IsOpen()) {
        reporter.Error(input.DisplayName(), 0, "cannot be opened");
        return 1;
      }
      mapper.Run(input, f, files.size());
    }
  } catch (const Reported&) {
    return 1;
  }
  long long withoutValues = 0;
  try {
    withoutValues = mapper.Finish();
  } catch (const Reported&) {
    return 1;
  }
  if (!result->Commit()) {
    reporter.Error(result->DisplayName(), 0, "cannot be written" + result->Reason());
    return 1;
  }
  if (withoutValues > 0) {
    reporter.Error(std::to_string(withoutValues) + " row" + (withoutValues == 1 ? "" : "s") +
                   " without any value written without coordinates");
  }
  return 0;
}

}  // namespace

int RunKartloMap(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                 std::ostream& err) {
  Options options;
  TCommandLine commandLine(kProgram,
                           "Maps delimited rows (CSV, TSV, whitespace), one per line, or the rows of a data "
                           "set file or SOM_PAK data, to the grid coordinates of their best node on MAP "
                           "(a network file or a SOM_PAK codebook) and writes one line per row.");
  CLI::App& app = commandLine.App();
  app.add_option("MAP", options.map, "The map: a network file or a SOM_PAK codebook")->required();
  app.add_option("FILE", options.files,
                 "Rows to map, one after the other (default, or '-': standard input): delimited "
                 "text, a data set file or SOM_PAK data, told by its content");
  app.add_option("--keep", options.keep,
                 "Columns to copy before the coordinates, by name or number (from 1), separated "
                 "by commas; they are not values");
  app.add_flag("--index", options.index, "Write the best node's index after its coordinates");
  app.add_flag("--predict", options.predict,
               "Write the label the map predicts for the row and its share at the node it "
               "comes from, last (a map trained with labels)");
  app.add_option("--clusters", options.clusters,
                 "Write the cluster of the best node after its index: the nodes grouped into K "
                 "clusters as kartlo-inspect --clusters groups them")
      ->type_name("K|auto")
      ->check(CheckClustersOption);
  app.add_flag("--distance", options.distance,
               "Write the squared distance of the row to its best node last");
  app.add_option("-o,--output", options.output, "Write to FILE instead of standard output");
  options.input.Add(app, TInputOptions::kFrom | TInputOptions::kDrop | TInputOptions::kTable |
                             TInputOptions::kMissing | TInputOptions::kThreads);
  if (const std::optional<int> status = commandLine.Parse(argc, argv, out, err)) return *status;
  if (const std::string problem = options.input.Check(); !problem.empty()) {
    err << kProgram << ": " << problem << '\n'
        << "Try '" << kProgram << " --help' for more information." << std::endl;
    return TCommandLine::kUsageError;
  }

  try {
    return Run(options, in, out, err);
  } catch (const std::bad_alloc&) {
    TReporter(kProgram, err).Error("out of memory");
  } catch (const std::exception& e) {
    TReporter(kProgram, err).Error(e.what());
  }
  return 1;
}

}  // namespace kartlo
