// The recall road: the map is loaded whole, the data set file streams through in blocks of
// rows (read a block, map it, write it), so memory stays flat however many rows there are.
//
// Failures are reported in the order a run that loads the whole data set first would report
// them: a syntax error anywhere in the file comes before everything else; a part 2, or no
// columns at all, is reported once the whole file has been read; a refusal by the map
// (input counts that differ, a row without a winner) only after that. So once mapping has
// failed the rest of the file is still read, and the refusal is raised at the end.

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Console/TInputFile.h"
#include "Console/TReporter.h"
#include "Driver/Kartlo.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/TDataRowWriter.h"
#include "FileHandler/TDataSetReader.h"
#include "Text/TLineCountingBuffer.h"
#include "Text/TOutputFile.h"
#include "KQmessage/Assert.h"
#include "Search/TBestNodeSearch.h"
#include "Formats/TFormatError.h"
#include "Formats/TMapRecords.h"
#include "Formats/TRecordsCapture.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Parallel/ThreadCount.h"
#include "Pipeline/TBlockPipeline.h"

namespace kartlo {

namespace {

/// Values held per block of rows: about four megabytes, and their texts, however wide the
/// rows (a block holds one row at least). Label lists are checked but not kept, so they take
/// no room.
constexpr std::size_t kBlockValues = std::size_t{1} << 19;
constexpr int kMaxBlockRows = 16384;
/// Blocks in hand at once: one read, one waiting, one mapped and written.
constexpr std::size_t kBlocksInHand = 3;

/// A block of rows on its way through the road.
struct RoadBlock {
  TRowBlock rows;
  int first = 0;  ///< the number of its first row, from 0
  int count = 0;
  /// A row of the wrong length seen while the block was read.
  std::optional<TRowLineMismatch> mismatch;
  /// Whether the values of the texts kept have been worked out.
  bool converted = false;
};

/// Rows per block for rows of the given layout.
int BlockRows(const TRowLayout& layout) {
  const std::size_t width = static_cast<std::size_t>(layout.in1) + layout.out1 +
                            static_cast<std::size_t>(layout.in2) + layout.out2;
  const std::size_t rows = kBlockValues / std::max<std::size_t>(width, 1);
  return static_cast<int>(std::clamp<std::size_t>(rows, 1, kMaxBlockRows));
}

std::size_t Size(int n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// Reads the map from `weightFile` through a line counter, so that an error says where, and
/// its records (the scaling its rows take) into `records`.
std::unique_ptr<TBasicNetwork> LoadMap(FileTools& tools, const char* weightFile,
                                       TMapRecords& records) {
  std::ifstream file;
  // A file that cannot be opened is reported as ever, on one line and without a where-line:
  // there is no content to point into.
  if (!TDataSetReader::Open(weightFile, file)) throw FileTools::Error("Error on File Open");
  TRecordsCapture capture(*file.rdbuf());
  TLineCountingBuffer lines(capture, weightFile);
  std::istream in(&lines);
  try {
    std::unique_ptr<TBasicNetwork> network = tools.ReadNetwork(in);
    try {
      records = capture.Records();
    } catch (const TFormatError& e) {
      FileTools::Error error(e.message);
      error.file = weightFile;
      error.line = e.line;
      throw error;
    }
    return network;
  } catch (FileTools::Error& e) {
    // The stream is gone on the way out; the error must not point at it.
    if (e.input == &in) e.input = nullptr;
    throw;
  }
}

/// Prepares the result: standard output as it stands for "-", else the file `name`.
void OpenResult(std::optional<TOutputFile>& file, const char* name) {
  if (std::string_view(name) == "-") {
    file.emplace(TOutputFile::StandardOutput{});
  } else {
    file.emplace(name);
  }
}

}  // namespace

int RecallRoad(const char* weightFile, const char* labelFile, const char* coordinateFile,
               std::istream& in, std::ostream& out, std::ostream& err,
               const TRecallSettings& settings) {
  // One object serves the network file, one the data set (read on a thread of its own), one
  // the result.
  FileTools networkTools;
  FileTools dataTools;
  FileTools resultTools;
  networkTools.SetEchoStream(&out);
  const TReporter reporter("Kartlo", err);

  TMapRecords records;
  const std::unique_ptr<TBasicNetwork> network = LoadMap(networkTools, weightFile, records);
  KARTLO_ASSERT_TEXT(network != nullptr, "PtrKohCurrent != 0");
  auto* map = dynamic_cast<TKohonenNetwork*>(network.get());
  if (map == nullptr) {
    err << "network file " << weightFile << " holds a " << network->GetNetworkNType()
        << " network, not a Kohonen map" << std::endl;
    return 1;
  }

  // The data set: standard input for "-", else the file; read through a line counter, so
  // that errors and warnings say where.
  std::optional<TInputFile> dataFile;
  std::istream* source = &in;
  std::string dataName = "(standard input)";
  if (std::string_view(labelFile) != "-") {
    dataFile.emplace(labelFile);
    if (!dataFile->IsOpen()) {
      err << "cannot load data file " << labelFile << std::endl;
      return 1;
    }
    source = &dataFile->Stream();
    dataName = labelFile;
  }
  TLineCountingBuffer dataLines(*source->rdbuf(), dataName,
                               settings.chunk > 0 ? settings.chunk : TLineCountingBuffer::kChunk);
  std::istream data(&dataLines);
  TDataSetReader reader(dataTools, data);
  reader.KeepLabels(false);  // the road never uses them
  // A value is written back as its text where that is the same; the values of those texts
  // are worked out by whichever stage has time (see below).
  reader.KeepInputTexts(true, true);
  reader.CheckRowLines(true);
  reader.ReadHeader();
  const TRowLayout layout = reader.Layout();
  const int rows = reader.Header().rows;
  // Says so, once, when a row seems to have the wrong length (the result stays as read).
  const auto warnAboutRowLength = [&](const std::optional<TRowLineMismatch>& m) {
    if (m) {
      reporter.Warning(dataName, m->line,
                       "row " + std::to_string(m->row) + " has " + std::to_string(m->values) +
                           (m->values == 1 ? " value" : " values") +
                           " on its line, the header says " + std::to_string(m->expected));
    }
  };

  const int threads = settings.threads > 0 ? settings.threads : DefaultThreadCount();
  // Mapping needs part 1 alone; either way every row is read.
  bool mapping = layout.part1 && !layout.part2;
  std::exception_ptr refusal;
  std::optional<TBestNodeSearch> search;
  if (mapping) {
    try {
      // An empty data set of the wrong width is refused as one with rows would be.
      search.emplace(map->PrepareMapping(std::max(rows, 1), layout.in1));
      search->UseThreads(threads);
    } catch (...) {
      refusal = std::current_exception();
      mapping = false;
    }
  }
  const int dims = std::max(map->numDimensions, 0);

  // The result appears whole or not at all, and only once the data set has been read to its
  // end, so a result that is (or links to) an input file is safe.
  std::optional<TOutputFile> file;
  std::optional<TDataRowWriter> writer;
  bool writing = false;
  if (mapping) {
    OpenResult(file, coordinateFile);
    if (file->IsOpen()) {
      writing = resultTools.WriteDataSetHeader(file->Stream(), search->Inputs(), dims, 0, 0,
                                               rows) == FileTools::kSuccess;
      writer.emplace(file->Stream());
    }
  }

  // Blocks of rows pass through two stages: reading them (the next blocks, on a thread of
  // their own when there are threads to be had), then mapping and writing them, in order.
  // Either stage fails as the road without a thread would: a read error once the blocks
  // before it are written, the end of the file read before the refusal is raised.
  const int blockRows = settings.blockRows > 0 ? settings.blockRows : BlockRows(layout);
  std::vector<double> coordinates(mapping ? Size(std::min(rows, blockRows)) * Size(dims) : 0);
  const std::size_t width = Size(layout.in1);
  int next = 0;  // the first row of the next block to read
  std::vector<double> scaled;  // a block's rows as the map's scaling makes them
  TBlockPipeline<RoadBlock> pipeline(kBlocksInHand, threads > 1);
  const auto read = [&](RoadBlock& block) {
    if (next >= rows) {
      reader.ReadEnd();
      return false;
    }
    block.first = next;
    block.count = std::min(blockRows, rows - next);
    block.rows.Clear();
    reader.ReadRows(block.count, block.rows);
    block.mismatch = reader.TakeRowLineMismatch();
    next += block.count;
    // With a block waiting besides the one being mapped, mapping is behind: the values are
    // worked out here; else there, while this reads on.
    block.converted = pipeline.InHand() > 1;
    if (block.converted) block.rows.ConvertTexts();
    return true;
  };
  const auto mapAndWrite = [&](RoadBlock& block) {
    warnAboutRowLength(block.mismatch);
    if (!mapping) return;
    if (!block.converted) block.rows.ConvertTexts();
    // The rows are written as read; only their winners see the map's scaling.
    const double* rowsToMap = block.rows.in1.data();
    if (!records.offsets.empty()) {
      scaled.assign(block.rows.in1.begin(), block.rows.in1.begin() + Size(block.count) * width);
      for (int k = 0; k < block.count; ++k) records.Scale(scaled.data() + Size(k) * width);
      rowsToMap = scaled.data();
    }
    try {
      map->MapRows(*search, rowsToMap, block.count, block.first, coordinates.data());
    } catch (...) {
      refusal = std::current_exception();
      mapping = false;
      writing = false;
      return;
    }
    TValueTexts::Cursor texts;
    for (int k = 0; writing && k < block.count; ++k) {
      writer->Values(block.rows.in1.data() + Size(k) * width, layout.in1, block.rows.texts1,
                     texts);
      writer->Gap();
      writer->Values(coordinates.data() + Size(k) * Size(dims), dims);
      writing = writer->EndRow();
    }
  };
  pipeline.Run(read, mapAndWrite);

  if (layout.part2) {
    err << "cannot load data file " << labelFile << std::endl;
    return 1;
  }
  if (!layout.part1) {
    err << "cannot load data file " << labelFile << ": it has no columns" << std::endl;
    return 1;
  }
  if (refusal) std::rethrow_exception(refusal);

  if (writing) {
    writing = writer->Finish() &&
              resultTools.WriteDataSetEnd(file->Stream()) == FileTools::kSuccess && file->Commit();
  }
  if (!writing) {
    const std::string& reason = file->Failure();
    err << "cannot save to data file " << coordinateFile << (reason.empty() ? "" : ": ")
        << reason << std::endl;
    return 1;
  }
  return 0;
}

}  // namespace kartlo
