/*
 * Implements kartlo-inspect, which measures a trained Kohonen map, optionally against a data set,
 * and writes a summary and pictures. RunKartloInspect parses and cross-checks the options, then
 * hands them to Run. Run loads the map into a TMapMeasures and parses --component and --slice
 * against it. It then streams the data through MeasureData in blocks and uses the map's recorded
 * training labels when the data has none. Last, it writes the text, CSV or JSON summary, then one
 * SVG per picture kind and plane, collected into an optional HTML page. Each failure is reported
 * once through TReporter and then thrown as Reported, so the run ends with status 1 without a
 * second message.
 */
#include "Driver/KartloInspect.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Console/TCommandLine.h"
#include "Console/TInputFile.h"
#include "Console/TProgressBar.h"
#include "Console/TReporter.h"
#include "Driver/CompanionIo.h"
#include "Driver/NodeClusterOption.h"
#include "Driver/TDataRows.h"
#include "Driver/TInputOptions.h"
#include "FileHandler/FileTools.h"
#include "Formats/TMapRecords.h"
#include "Formats/TRecordsCapture.h"
#include "Formats/TFormatError.h"
#include "Text/TOutputFile.h"
#include "KQmessage/TException.h"
#include "Parallel/ThreadCount.h"
#include "Formats/TMapFile.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Measures/TMapMeasures.h"
#include "Measures/TNodeProperty.h"
#include "Pictures/ClusterPicture.h"
#include "Pictures/CompositionPicture.h"
#include "Pictures/MapPictures.h"
#include "Pictures/PropertyPicture.h"
#include "Pictures/TMapPicture.h"
#include "Reports/CsvReport.h"
#include "Reports/HtmlReport.h"
#include "Reports/JsonReport.h"
#include "Reports/TextReport.h"

namespace kartlo {

namespace {

constexpr const char* kProgram = "kartlo-inspect";

/// Values held per block of rows: about four megabytes.
constexpr std::size_t kBlockValues = std::size_t{1} << 19;
// Bounds on the rows per block: kBlockValues / width is clamped to this range. With 10 inputs that
// gives 52428, cut to 16384; with 4096 inputs it gives 128, raised to 256.
constexpr std::size_t kMinBlockRows = 256;
constexpr std::size_t kMaxBlockRows = 16384;

/// The threads to use when the command line does not say: one per core.

/// Writes `text` as the file `path`, whole or not at all; "-" is standard output (`out`).
/// Returns "" on success, else the reason.
std::string WriteResult(const std::string& path, const std::string& text, std::ostream& out) {
  // Standard output is not committed as a file, so success is judged by the stream's state after
  // the flush.
  if (path == "-") {
    out << text << std::flush;
    return out ? "" : "write error";
  }
  TOutputFile file(path);
  if (file.IsOpen()) {
    file.Stream() << text;
    if (file.Commit()) return "";
  }
  // TOutputFile's own reason is preferred; a generic one stands in when it gives none.
  return file.Failure().empty() ? "write error" : file.Failure();
}

/// A failure already reported: the run ends with status 1.
struct Reported {};

// The parsed command line. Every empty string here means that option was not given.
struct Options {
  std::string map;
  std::string data;
  // Restricted to text, csv or json by the option's check in RunKartloInspect.
  std::string format = "text";
  // Empty writes no SVG files. "-" is refused as a usage error because the prefix names several
  // files.
  std::string svgPrefix;
  // "-" sends the page to standard output and then suppresses the summary there.
  std::string html;
  // Raw items, split at commas: each is a 1-based number or "all". Components turns them into
  // indices.
  std::vector<std::string> components;
  // Raw items, checked as whole numbers or a lone "all" before Run, then read by Planes.
  std::vector<std::string> slice;
  std::string title;
  TInputOptions input;
  // "K" or "auto", as CheckClustersOption allows. When empty, no clustering is done.
  std::string clusters;
};

/// An input named on the command line, "-" being `in`.
class Input {
 public:
  // When the named file fails to open, stream_ stays null so IsOpen() is false, but the display
  // name is still set for the error message.
  Input(const std::string& name, std::istream& in) {
    if (name == "-") {
      stream_ = &in;
      display_ = "(standard input)";
      return;
    }
    file_.emplace(name);
    display_ = file_->DisplayName();
    if (file_->IsOpen()) stream_ = &file_->Stream();
  }
  bool IsOpen() const { return stream_ != nullptr; }
  // Only valid when IsOpen() is true.
  std::istream& Stream() { return *stream_; }
  const std::string& Name() const { return display_; }

 private:
  // stream_ points either at the caller's `in` or into this member.
  std::optional<TInputFile> file_;
  std::istream* stream_ = nullptr;
  std::string display_;
};

/// Runs `step`, reporting a refusal of the file `name` as "kartlo-inspect: NAME: MESSAGE".
template <class Step>
auto Guard(const TReporter& reporter, const std::string& name, Step step) -> decltype(step()) {
  // Only FileTools::Error (which carries a line) and TException are turned into reports. Other
  // exceptions pass through to RunKartloInspect's handlers.
  try {
    return step();
  } catch (const FileTools::Error& e) {
    reporter.Error(name, e.line, e.message);
  } catch (const TException& e) {
    reporter.Error(name, 0, e.what());
  }
  // Reached only after one of the catches has reported.
  throw Reported{};
}

/// The warning about a data set file's label list that holds bytes its syntax cannot.
constexpr const char* kLabelBytes =
    "a label list holds bytes outside printable ASCII, which separate a data set file's labels, "
    "so such labels are read cut or split";

/// "1 row", "2 rows".
std::string Count(long long n, const std::string& noun) {
  // Only exactly 1 takes the singular noun, so 0 gives "0 rows".
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

/// Takes the rows that hold no value at all out of a block (of `count` rows of `width`
/// values); returns how many there were, and `count` becomes the rows left.
long long LeaveOutEmptyRows(std::size_t width, std::size_t& count, std::vector<double>& inputs,
                            std::vector<std::string>& labels, std::vector<unsigned char>& present) {
  // Compacts the block in place and keeps row order. The vectors keep their size; only `count`
  // shrinks, so anything past count * width is stale. Example: 3 rows with row 1 empty leaves row
  // 2 moved to slot 1, count 2, and returns 1.
  std::size_t kept = 0;
  for (std::size_t r = 0; r < count; ++r) {
    const unsigned char* has = present.data() + r * width;
    if (std::none_of(has, has + width, [](unsigned char c) { return c != 0; })) continue;
    // A row that has not moved yet needs no copy.
    if (kept != r) {
      std::copy_n(inputs.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                  inputs.begin() + static_cast<std::ptrdiff_t>(kept * width));
      std::copy_n(present.begin() + static_cast<std::ptrdiff_t>(r * width), width,
                  present.begin() + static_cast<std::ptrdiff_t>(kept * width));
      labels[kept] = std::move(labels[r]);
    }
    ++kept;
  }
  const long long left = static_cast<long long>(count - kept);
  count = kept;
  return left;
}

// Sets `name` before the open check so every error names the map. Fills `records` with what the
// map file records: columns, scaling, labels and counts.
std::unique_ptr<TMapMeasures> LoadMap(const Options& o, std::istream& in, const TReporter& reporter,
                                      std::string& name, TMapRecords& records) {
  Input input(o.map, in);
  name = input.Name();
  if (!input.IsOpen()) {
    reporter.Error(name, 0, "cannot open the map");
    throw Reported{};
  }
  // A network file or a SOM_PAK codebook, measured on the lattice and topology it records.
  const std::unique_ptr<TKohonenNetwork> network = Guard(reporter, name, [&] {
    // Reads the map in the format chosen by the input options.
    return ReadKohonenMap(input.Stream(), name, o.input.MapFormat(), &records);
  });
  return Guard(reporter, name, [&] {
    TMapFile map = TMapFile::FromNetwork(*network);
    map.records = records;
    // The measures work on the map's grid and weights, in the map's scaled units.
    return std::make_unique<TMapMeasures>(map.Grid(), map.inputs, map.weights.data());
  });
}

/// Feeds every row of the data file to the measures; returns whether the rows carry labels.
bool MeasureData(const Options& o, std::istream& in, const TReporter& reporter, std::ostream& err,
                 TMapMeasures& measures, const TMapRecords& records, TNodeProperty* property,
                 std::string& name) {
  // Like LoadMap, sets `name` first so every error names the data.
  Input input(o.data, in);
  name = input.Name();
  if (!input.IsOpen()) {
    reporter.Error(name, 0, "cannot open the data");
    throw Reported{};
  }
  return Guard(reporter, name, [&] {
    // The map's width is passed in, and a wrong width is checked just below.
    const std::unique_ptr<TDataRows> rows = OpenDataRows(input.Stream(), name, o.input, measures.Inputs());
    // Named columns are matched by name, in whatever order the data has them.
    rows->MatchNames(records.columns);
    // Turned into a FileTools::Error so Guard reports it under the data's name. Any advice from
    // the rows is appended after "; ".
    if (rows->Inputs() != measures.Inputs()) {
      const std::string advice = rows->WidthAdvice(measures.Inputs());
      throw FileTools::Error("the data has " + std::to_string(rows->Inputs()) + " inputs but the map has " +
                             std::to_string(measures.Inputs()) + (advice.empty() ? "" : "; " + advice));
    }
    const bool skip = o.input.SkipMissing();
    // The max with 1 keeps the divisions below off zero when the rows have no inputs.
    const std::size_t width = static_cast<std::size_t>(std::max(rows->Inputs(), 1));
    // Example: 100 inputs give 524288 / 100 = 5242 rows per block.
    const std::size_t block = std::clamp(kBlockValues / width, kMinBlockRows, kMaxBlockRows);
    TProgressBar progress(err, TProgressBar::StandardErrorIsTerminal());
    const double announced = static_cast<double>(rows->AnnouncedRows());
    std::vector<double> inputs;
    std::vector<std::string> labels;
    std::vector<int> numbers;
    std::vector<unsigned char> present;
    long long withoutValues = 0;
    // Best node of each row in the current block, gathered only for --property.
    std::vector<int> best;
    // Per input, whether any row has a value in it: a column without one is refused as
    // kartlo-train refuses it, before the first missing value is (which is refused without
    // --missing=skip once the rest of the rows show that its column has values).
    std::vector<unsigned char> valued(width, 0);
    // The first missing value refused without --missing=skip. It is held, not thrown, so the
    // dead-column check can win over it.
    std::optional<TFormatError> missing;
    for (;;) {
      std::size_t count = 0;
      try {
        // Fills `present` with one flag per value, row-major, `width` to a row.
        count = rows->Read(block, inputs, labels, &present);
      } catch (const FileTools::Error&) {
        // A missing value before the refused one is refused first.
        if (missing) throw *missing;
        // On a read error, a gap in the flags is refused first. The gap's position splits into row
        // k / width and column k % width, so with width 3, k = 7 is row 2, column 1.
        const auto gap = std::find(present.begin(), present.end(), 0);
        if (!skip && gap != present.end()) {
          const auto k = static_cast<std::size_t>(gap - present.begin());
          rows->RefuseMissing(k / width, k % width);
        }
        throw;
      }
      // Zero rows read means the data is exhausted.
      if (count == 0) break;
      // Every value of the block marks its column as valued. Only the first gap overall is
      // captured into `missing`.
      for (std::size_t k = 0; k < count * width; ++k) {
        if (present[k] != 0) {
          valued[k % width] = 1;
        } else if (!skip && !missing) {
          try {
            rows->RefuseMissing(k / width, k % width);
          } catch (const TFormatError& e) {
            missing = e;
          }
        }
      }
      // Once a gap is held, later blocks are neither measured nor fed to the property; they are
      // scanned only to mark valued columns.
      if (missing) continue;  // the rest is read only for the columns' values
      if (const std::optional<long> line = rows->TakeLabelBytesLine()) reporter.Warning(name, *line, kLabelBytes);
      // With skip, rows holding no value are dropped before measuring and counted for the warning.
      if (skip) withoutValues += LeaveOutEmptyRows(width, count, inputs, labels, present);
      numbers.resize(count);
      // The rows are measured as the map's scaling makes them.
      for (std::size_t k = 0; k < count && !records.offsets.empty(); ++k) {
        records.Scale(inputs.data() + k * static_cast<std::size_t>(rows->Inputs()));
      }
      for (std::size_t k = 0; k < count; ++k)
        numbers[k] = labels[k].empty() ? -1 : measures.LabelNumber(labels[k]);
      // Label numbers are passed only when the data has a label column. Presence flags are passed
      // only under skip, so gaps are measured on the values present; without skip no gap reaches
      // here.
      measures.AddRows(inputs.data(), count, width, rows->HasLabels() ? numbers.data() : nullptr,
                       skip ? present.data() : nullptr);
      if (property != nullptr) {
        best.resize(count);
        // LastBestNode(k) indexes the rows of the block just added, so it must follow AddRows.
        for (std::size_t k = 0; k < count; ++k) best[k] = measures.LastBestNode(k);
        property->AddRows(best.data(), rows->PropertyValues()->data(), count);
      }
      // Progress is shown against the row count the data announces.
      progress.Update(static_cast<double>(measures.Rows()), announced, "rows measured");
    }
    progress.Finish();
    // The dead-column check applies only when some column has a value; data with no values at all
    // refuses no column here.
    const bool anyValue = std::any_of(valued.begin(), valued.end(), [](unsigned char v) { return v != 0; });
    for (std::size_t j = 0; anyValue && j < width; ++j) {
      if (valued[j] == 0) throw FileTools::Error(rows->DeadColumn(j));
    }
    // A dead column's error comes before a held missing value, matching the comment above
    // `valued`.
    if (missing) throw *missing;
    if (measures.RowsWithGaps() > 0) {
      reporter.Warning(name, 0, Count(measures.RowsWithGaps(), "row") + " with missing values measured on the values they have");
    }
    if (withoutValues > 0) {
      reporter.Warning(name, 0, Count(withoutValues, "row") + " without any value left out");
    }
    // The map's own recorded labels fill in when this is false.
    return rows->HasLabels();
  });
}

/// The component numbers (from 0) that --component names, each once in the order given.
std::vector<int> Components(const Options& o, int inputs, const TReporter& reporter) {
  std::vector<int> chosen;
  for (const std::string& item : o.components) {
    if (item == "all") {
      for (int k = 0; k < inputs; ++k) chosen.push_back(k);
      continue;
    }
    std::size_t used = 0;
    int number = 0;
    try {
      // A partial parse is refused: "3x" stops at 1 of 2 characters. Whole failures set `used` to
      // 0, which is refused too.
      number = std::stoi(item, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != item.size() || number < 1 || number > inputs) {
      reporter.Error("--component " + item + ": the map's components are 1 to " + std::to_string(inputs) +
                     ", or all");
      throw Reported{};
    }
    chosen.push_back(number - 1);
  }
  std::vector<int> unique;
  for (int k : chosen) {
    if (std::find(unique.begin(), unique.end(), k) == unique.end()) unique.push_back(k);
  }
  return unique;
}

/// A plane the pictures show, and what its files' names and headings say of it (empty for a
/// grid shown whole or a slice named on the command line).
struct Plane {
  // The plane of the grid a picture shows.
  TMapPlane plane;
  // Added to file names and picture ids, such as "-slice-1-0". Empty for grids of two dimensions
  // or fewer.
  std::string suffix;
  // Appended to the picture's group heading.
  std::string heading;
};

/// The planes that --slice asks for: the one it names, or with "all" every slice of the grid,
/// coordinate 2 counting slowest.
std::vector<Plane> Planes(const Options& o, const TMapGrid& grid, const TReporter& reporter,
                          const std::string& mapName) {
  // The dimensions beyond the first two, whose coordinates pick a slice. This is 0 for grids of
  // two dimensions or fewer.
  const int fixed = std::max(grid.Dimensions() - 2, 0);
  // Anything but exactly "all" is a single plane. An empty slice leaves TMapPlane::Of to judge the
  // grid.
  if (o.slice != std::vector<std::string>{"all"}) {
    std::vector<int> slice;
    // The items were checked as whole numbers in RunKartloInspect, so stoi does not fail here.
    for (const std::string& item : o.slice) slice.push_back(std::stoi(item));
    return Guard(reporter, mapName, [&] {
      try {
        return std::vector<Plane>{{TMapPlane::Of(grid, slice), "", ""}};
      } catch (const TException& e) {
        // Advice is added only when no slice was given and the grid has coordinates to fix;
        // otherwise the error is rethrown as is.
        if (!slice.empty() || fixed == 0) throw;
        // Say how to give the slice.
        std::string example;
        // Example: 2 fixed dimensions give "0,0".
        for (int k = 0; k < fixed; ++k) example += k == 0 ? "0" : ",0";
        throw TException((std::string(e.what()) + ": give it with --slice (--slice " + example +
                          " for the first), or draw every slice with --slice all")
                             .c_str(),
                         "Bad Parameter", "kartlo-inspect");
      }
    });
  }
  std::vector<Plane> planes;
  // Counts like an odometer from all zeros. The last fixed coordinate turns fastest and coordinate
  // 2 slowest.
  std::vector<int> slice(static_cast<std::size_t>(fixed), 0);
  for (;;) {
    Plane p{TMapPlane::Of(grid, slice), "", ""};
    if (fixed > 0) {
      p.suffix = "-slice";
      for (int c : slice) p.suffix += "-" + std::to_string(c);
      p.heading = ", " + p.plane.slice;
    }
    planes.push_back(std::move(p));
    int k = fixed - 1;
    // Example: sizes 4x4x2x3 give slices (0,0),(0,1),(0,2),(1,0),(1,1),(1,2), then k falls below
    // 0. With no fixed dimensions, k starts at -1 and one plane is returned.
    while (k >= 0 && ++slice[static_cast<std::size_t>(k)] == grid.Sizes()[static_cast<std::size_t>(k + 2)]) {
      slice[static_cast<std::size_t>(k)] = 0;
      --k;
    }
    if (k < 0) return planes;
  }
}

// The order matters: Components and Planes need the loaded map's width and grid, and the report
// must follow MeasureData.
int Run(const Options& o, std::istream& in, std::ostream& out, std::ostream& err) {
  const TReporter reporter(kProgram, err);
  std::string mapName;
  TMapRecords records;
  const std::unique_ptr<TMapMeasures> measures = LoadMap(o, in, reporter, mapName, records);
  measures->UseThreads(o.input.Threads());

  const bool pictures = !o.svgPrefix.empty() || !o.html.empty();
  // Always parsed, though RunKartloInspect allows --component only with pictures.
  const std::vector<int> components = Components(o, measures->Inputs(), reporter);
  std::vector<Plane> planes;
  if (pictures) planes = Planes(o, measures->Grid(), reporter, mapName);

  TInspection inspection;
  std::optional<TNodeProperty> property;
  inspection.measures = measures.get();
  inspection.mapFile = mapName;
  inspection.title = o.title;
  inspection.columns = records.columns;
  inspection.scaling = records.scaling;
  // Weights are shown in the data's own units; the measures stay in the map's.
  const std::vector<double>& weights = measures->Search().Weights();
  inspection.weights.resize(weights.size());
  const std::size_t inputs = static_cast<std::size_t>(measures->Inputs());
  for (std::size_t k = 0; k < weights.size(); ++k)
    inspection.weights[k] = records.Unscale(static_cast<int>(k % inputs), weights[k]);
  if (!o.clusters.empty()) {
    // Clusters are chosen on the weights in the map's scaled units, not on the unscaled copy.
    TNodeClusterChoice chosen = Guard(reporter, mapName, [&] {
      return ChooseNodeClusters(o.clusters, measures->Grid(), measures->Inputs(), measures->Search().Weights().data());
    });
    inspection.clusters = std::move(chosen.clusters);
    inspection.clusterIndices = std::move(chosen.indices);
  }
  if (!o.data.empty()) {
    std::string dataName;
    // The property is tracked per node only when --property is given.
    if (!o.input.delimited.property.empty()) property.emplace(measures->Nodes());
    inspection.labelled = MeasureData(o, in, reporter, err, *measures, records,
                                      property ? &*property : nullptr, dataName);
    inspection.dataFile = dataName;
  }

  // The labels the map records of its training rows are shown, and make the label map when
  // the data carries none.
  inspection.trainingLabels = records.labels;
  // One list per node, sized only when the map records labels. Each record's node indexes it.
  if (!records.labels.empty()) inspection.trainingCounts.resize(static_cast<std::size_t>(measures->Nodes()));
  for (const TMapRecords::TLabelCount& c : records.counts)
    inspection.trainingCounts[static_cast<std::size_t>(c.node)].emplace_back(c.label, c.count);
  // With no labelled data, the recorded counts feed the measures. Record label indices are mapped
  // to the measures' label numbers, and labelsFromRecords marks where the labels came from.
  if (!inspection.labelled && !records.counts.empty()) {
    std::vector<int> numbers;
    for (const std::string& label : records.labels) numbers.push_back(measures->LabelNumber(label));
    for (const TMapRecords::TLabelCount& c : records.counts)
      measures->AddLabelCount(c.node, numbers[static_cast<std::size_t>(c.label)], c.count);
    inspection.labelled = true;
    inspection.labelsFromRecords = true;
  }

  // Any write failure is reported under the file's name, or "(standard output)" for "-", and ends
  // the run.
  const auto write = [&](const std::string& path, const std::string& text) {
    const std::string failure = WriteResult(path, text, out);
    if (!failure.empty()) {
      reporter.Error(path == "-" ? "(standard output)" : path, 0,
                     "cannot write the file: " + failure);
      throw Reported{};
    }
  };

  // The summary, unless the HTML report takes standard output.
  if (o.html != "-") {
    std::ostringstream summary;
    // The CSV summary holds the table on standard output; the summary figures go to `err` instead.
    if (o.format == "csv") {
      WriteCsvReport(summary, inspection);
      WriteSummaryFigures(err, inspection);
    } else if (o.format == "json") {
      WriteJsonReport(summary, inspection);
    } else {
      WriteTextReport(summary, inspection);
    }
    write("-", summary.str());
  }
  // Without pictures, the summary is the whole result.
  if (!pictures) return 0;

  const TPictureFiles files{inspection.mapFile, inspection.dataFile, o.title};
  std::vector<THtmlPicture> page;
  for (const Plane& p : planes) {
    const TMapPlane& plane = p.plane;
    const auto picture = [&](const std::string& kind, const std::string& heading, const std::string& group,
                             const std::function<void(std::ostream&, const std::string&)>& draw) {
      // Example: kind "umatrix" on slice (0,1) gives "umatrix-slice-0-1", used both as the SVG's
      // id and in its file name.
      const std::string suffix = kind + p.suffix;
      std::ostringstream svg;
      draw(svg, suffix);
      if (!o.svgPrefix.empty()) write(o.svgPrefix + "-" + suffix + ".svg", svg.str());
      // Component planes are compared side by side: more of them to a line.
      page.push_back({heading, svg.str(), group + p.heading, kind.rfind("component", 0) == 0});
    };
    picture("umatrix", "U-matrix", "Maps", [&](std::ostream& s, const std::string& id) {
      WriteUMatrixPicture(s, *measures, plane, files, id);
    });
    // Hits need measured data.
    if (inspection.HasData()) {
      picture("hits", "Hits", "Maps", [&](std::ostream& s, const std::string& id) {
        WriteHitsPicture(s, *measures, plane, files, id);
      });
    }
    if (inspection.HasClusters()) {
      picture("clusters", "Clusters", "Maps", [&](std::ostream& s, const std::string& id) {
        WriteClusterPicture(s, *measures, plane, files, inspection.clusters, id);
      });
    }
    // This holds for labels from the data or from the map's records.
    if (inspection.labelled) {
      picture("labels", "Label map", "Maps", [&](std::ostream& s, const std::string& id) {
        WriteLabelPicture(s, *measures, plane, files, id);
      });
      picture("composition", "Label composition", "Maps", [&](std::ostream& s, const std::string& id) {
        WriteCompositionPicture(s, *measures, plane, files, id);
      });
    }
    if (property) {
      // An all-digit column is headed "column N"; a name is shown as given.
      const std::string name = o.input.delimited.property.find_first_not_of("0123456789") == std::string::npos
                                   ? "column " + o.input.delimited.property
                                   : o.input.delimited.property;
      picture("property", "Mean " + name, "Maps", [&](std::ostream& s, const std::string& id) {
        WritePropertyPicture(s, *measures, plane, files, name, property->Means(), id);
      });
    }
    for (int k : components) {
      const std::string number = std::to_string(k + 1);
      std::optional<TDataUnits> units;
      // Data units are given only when the map records scaling, so a component picture can show
      // values in the data's units.
      if (!records.offsets.empty()) {
        units = TDataUnits{records.divisors[static_cast<std::size_t>(k)], records.offsets[static_cast<std::size_t>(k)]};
      }
      // A named column's plane is headed by its name.
      const std::string heading =
          records.columns.empty() ? "Component " + number
                                  : "Component " + number + ": " + records.columns[static_cast<std::size_t>(k)];
      picture("component-" + number, heading, "Component planes",
              [&](std::ostream& s, const std::string& id) {
                WriteComponentPicture(s, *measures, plane, files, k, id,
                                      records.columns.empty()
                                          ? std::string()
                                          : records.columns[static_cast<std::size_t>(k)],
                                      units ? &*units : nullptr);
              });
    }
  }
  // The page is written after all pictures, since it collects every one of them.
  if (!o.html.empty()) {
    std::ostringstream html;
    WriteHtmlReport(html, inspection, page,
                    "Grid neighbours are nodes 1 apart along one grid dimension. Rows of a picture "
                    "are coordinate 0 and its columns coordinate 1, the order in which Kartlo "
                    "writes coordinates.");
    write(o.html, html.str());
  }
  return 0;
}

}  // namespace

// Returns the status: 0 on success, 1 on a reported or caught failure, or the usage-error status.
int RunKartloInspect(int argc, const char* const* argv, std::istream& in, std::ostream& out,
                     std::ostream& err) {
  TCommandLine line(kProgram,
                    "Measures a trained Kohonen map, alone or against a data set, and shows it: "
                    "grid, quantisation error (the rows' mean squared distance to their best "
                    "node), topographic error (the share of rows whose best and second-best nodes "
                    "are not grid neighbours), hits per node, U-matrix (each node's mean distance "
                    "to its grid neighbours) and label map (each node's most frequent label). Grid "
                    "neighbours are nodes 1 apart along one grid dimension (a rectangular lattice). "
                    "MAP and DATA may be - for standard input (not both).");
  CLI::App& app = line.App();
  Options o;
  app.add_option("MAP", o.map, "The map: a network file of a Kohonen map or a SOM_PAK codebook")->required();
  app.add_option("DATA", o.data,
                 "The rows measured against the map: a data set file, SOM_PAK data, or delimited "
                 "text (CSV, TSV, whitespace), told by its content");
  app.add_option("--format", o.format, "The summary on standard output: text (default), csv or json")
      ->check(CLI::IsMember({"text", "csv", "json"}));
  app.add_option("--svg", o.svgPrefix,
                 "Write the pictures as PREFIX-umatrix.svg, -hits.svg, -labels.svg and "
                 "-composition.svg (with data, with labels), -clusters.svg and -component-K.svg")
      ->type_name("PREFIX");
  app.add_option("--html", o.html,
                 "Write the summary and the pictures as one self-contained HTML page (- for "
                 "standard output, in place of the summary)")
      ->type_name("FILE");
  app.add_option("--component", o.components,
                 "Also draw the plane of weight component K (from 1), or of all; a list or repeated")
      ->delimiter(',')
      ->type_name("K|all");
  app.add_option("--slice", o.slice,
                 "For a grid of more than two dimensions: the coordinates along dimensions 2, 3, "
                 "... of the plane pictures show, or all for every plane (its coordinates in the "
                 "file names: PREFIX-umatrix-slice-C2-C3.svg)")
      ->delimiter(',')
      ->type_name("C2,C3,...|all");
  app.add_option("--clusters", o.clusters,
                 "Group the nodes into K clusters by Ward's method on their weights, merging only "
                 "clusters that touch on the grid; auto picks K from 2 to 20 (at most half the "
                 "nodes) by the least Davies-Bouldin index. Adds a cluster per node to the summary "
                 "and PREFIX-clusters.svg to the pictures")
      ->type_name("K|auto")
      ->check(CheckClustersOption);
  app.add_option("--property", o.input.delimited.property,
                 "Delimited text: draw PREFIX-property.svg, each node's mean of COLUMN (by name or "
                 "number, from 1) over its rows; the column is not an input")
      ->type_name("COLUMN");
  app.add_option("--title", o.title,
                 "What the pictures and the page are of, in their titles (default: the map's and "
                 "the data's file names)")
      ->type_name("TEXT");
  o.input.Add(app, TInputOptions::kFrom | TInputOptions::kLabel | TInputOptions::kDrop |
                       TInputOptions::kTable | TInputOptions::kMissing | TInputOptions::kThreads);
  // A status here ends the run, for example after --help or a parse error.
  if (const std::optional<int> status = line.Parse(argc, argv, out, err)) return *status;

  // Prints the problem and a hint, then yields the usage-error status.
  const auto usage = [&](const std::string& message) {
    err << kProgram << ": " << message << '\n'
        << "Try '" << kProgram << " --help' for more information." << std::endl;
    return TCommandLine::kUsageError;
  };
  if (const std::string problem = o.input.Check(); !problem.empty()) return usage(problem);
  if (o.map == "-" && o.data == "-") return usage("MAP and DATA cannot both be standard input");
  if (o.svgPrefix == "-") return usage("--svg takes a prefix for several files, not -");
  // These options only shape pictures, so they need --svg or --html.
  if (o.svgPrefix.empty() && o.html.empty() && (!o.components.empty() || !o.slice.empty() || !o.title.empty()))
    return usage("--component, --slice and --title choose pictures: add --svg or --html");
  if (!o.input.delimited.property.empty() && o.data.empty()) return usage("--property averages a column of DATA: give DATA");
  if (!o.input.delimited.property.empty() && o.input.SkipMissing())
    return usage("--property and --missing=skip do not go together");
  if (!o.input.delimited.property.empty() && o.svgPrefix.empty() && o.html.empty())
    return usage("--property draws a picture: add --svg or --html");
  // Each --slice item must parse whole as a number. "all" is accepted only alone, so "all,1" is
  // refused.
  for (const std::string& item : o.slice) {
    std::size_t used = 0;
    try {
      std::stoi(item, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if ((used == 0 || used != item.size()) && !(item == "all" && o.slice.size() == 1))
      return usage("--slice " + item + ": give the coordinates C2,C3,... as whole numbers, or all");
  }

  // Reported derives from no standard exception and has already been printed. Memory exhaustion
  // and other standard exceptions get one line each. All of these end with status 1.
  try {
    return Run(o, in, out, err);
  } catch (const Reported&) {
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory" << std::endl;
  } catch (const std::exception& e) {
    err << kProgram << ": " << e.what() << std::endl;
  }
  return 1;
}

}  // namespace kartlo
