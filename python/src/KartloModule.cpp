// kartlo._core: the library's map files, searches, measures and training on numpy arrays.
//
// The Python package (kartlo/__init__.py) checks and converts its arguments once; every
// function here takes C-contiguous float64 arrays as they are (no second conversion; the
// search also takes float32 rows, converted a block at a time) and releases the GIL for the
// work, which runs on the library's threads, taking the GIL back between blocks or epochs to
// hear Ctrl-C.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include <kartlo/Version.h>

#include "DataObject/TRowMatrix.h"
#include "FileHandler/FileTools.h"
#include "Formats/TFormatError.h"
#include "Formats/TMapFile.h"
#include "Text/TOutputFile.h"
#include "KQmessage/TException.h"
#include "Search/TBestNodeSearch.h"
#include "Grid/TMapGrid.h"
#include "Measures/TMapMeasures.h"
#include "Measures/TNodeClusters.h"
#include "Training/TColumnScaling.h"
#include "Training/TMapTrainer.h"
#include "Parallel/TProcessGroup.h"
#include "Search/TPartialBestNodeSearch.h"
#include "Parallel/ThreadCount.h"

namespace py = pybind11;

namespace kartlo {
namespace {

/// C-contiguous float64 arrays, taken without conversion.
using Array = py::array_t<double, py::array::c_style>;

/// A refusal of the module's own (kartlo.Error).
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// A result file that could not be written (OSError).
struct WriteFailure : std::runtime_error {
  WriteFailure(std::string path, std::string reason)
      : std::runtime_error(reason), path(std::move(path)) {}
  std::string path;
};

std::size_t Size(py::ssize_t n) { return static_cast<std::size_t>(n > 0 ? n : 0); }

/// Rows of `inputs` values: a 2-D array (the package checks the shape before the call).
struct RowsView {
  const double* data;
  std::size_t rows;
  int inputs;
};

RowsView Rows(const Array& array, const char* what) {
  if (array.ndim() != 2 || array.shape(1) < 1) {
    throw Refusal(std::string(what) + " must be a 2-D array with at least one column");
  }
  return {array.data(), Size(array.shape(0)), static_cast<int>(array.shape(1))};
}

/// The map's weights, nodes × inputs.
RowsView Weights(const Array& weights, int inputs) {
  const RowsView view = Rows(weights, "the weights");
  if (view.rows < 1) throw Refusal("a map needs at least one node");
  if (view.inputs != inputs) {
    throw Refusal("the rows have " + std::to_string(inputs) + " values but the map has " +
                  std::to_string(view.inputs) + " inputs");
  }
  return view;
}

/// A numpy array taking over `values` without a copy.
template <class T>
py::array_t<T> Adopt(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
  auto owned = std::make_unique<std::vector<T>>(std::move(values));
  T* data = owned->data();
  py::capsule owner(owned.get(), [](void* p) { delete static_cast<std::vector<T>*>(p); });
  owned.release();
  return py::array_t<T>(std::move(shape), data, owner);
}

/// Reads text held in memory without copying it.
class MemoryBuf : public std::streambuf {
 public:
  MemoryBuf(const char* data, std::size_t size) {
    char* begin = const_cast<char*>(data);  // only read: the get area never writes
    setg(begin, begin, begin + size);
  }
};

/// The element name of a row and column as the caller indexes them.
std::string Element(std::size_t row, std::size_t column) {
  return "X[" + std::to_string(row) + ", " + std::to_string(column) + "]";
}

/// Why row `row` got no node: a missing value (unless they are skipped), a value that is not
/// finite, or distances that all overflow.
std::string WhyUnplaced(const std::vector<double>& values, std::size_t row, bool skipMissing) {
  for (std::size_t j = 0; j < values.size(); ++j) {
    const double v = values[j];
    if (std::isnan(v) && !skipMissing) {
      return Element(row, j) +
             " is nan, a missing value; pass missing=\"skip\" to map such rows on the values "
             "they have";
    }
    if (std::isinf(v)) return Element(row, j) + " is " + (v > 0 ? "inf" : "-inf") + ", which is not finite";
  }
  return "no node has a finite squared distance to row " + std::to_string(row) +
         " (its values or the map's weights are too large)";
}

// --- Map files ------------------------------------------------------------------------------

/// The grid of `sizes` on a lattice and topology named as the map records name them; a
/// Refusal for names or sizes that make no grid.
TMapGrid ShapedGrid(const std::vector<int>& sizes, const std::string& lattice,
                    const std::string& topology) {
  TLattice l = TLattice::Rectangular;
  TTopology t = TTopology::Flat;
  if (!ParseLattice(lattice, l)) throw Refusal("the lattice '" + lattice + "' is unknown");
  if (!ParseTopology(topology, t)) throw Refusal("the topology '" + topology + "' is unknown");
  const std::string problem = TMapGrid::Problem(sizes, l, t);
  if (!problem.empty()) throw Refusal(problem);
  return TMapGrid(sizes, l, t);
}

/// Why `sizes` make no grid of the lattice and topology ("" when they do).
std::string ShapeProblem(const std::vector<int>& sizes, const std::string& lattice,
                         const std::string& topology) {
  try {
    ShapedGrid(sizes, lattice, topology);
  } catch (const Refusal& e) {
    return e.what();
  }
  return "";
}

/// A map's records as the Python side holds them: a dict of plain values.
py::dict RecordsDict(const TMapRecords& records) {
  py::dict result;
  result["lattice"] = records.lattice;
  result["topology"] = records.topology;
  result["scaling"] = records.scaling;
  result["offsets"] = records.offsets;
  result["divisors"] = records.divisors;
  result["columns"] = records.columns;
  result["labels"] = records.labels;
  std::vector<std::int64_t> counts;
  for (const TMapRecords::TLabelCount& c : records.counts) {
    counts.insert(counts.end(), {c.node, c.label, c.count});
  }
  result["counts"] = counts;
  return result;
}

/// The records a dict of RecordsDict's keys gives (None: none).
TMapRecords RecordsOf(const py::object& value) {
  TMapRecords records;
  if (value.is_none()) return records;
  const py::dict d = value.cast<py::dict>();
  records.lattice = d["lattice"].cast<std::string>();
  records.topology = d["topology"].cast<std::string>();
  records.scaling = d["scaling"].cast<std::string>();
  records.offsets = d["offsets"].cast<std::vector<double>>();
  records.divisors = d["divisors"].cast<std::vector<double>>();
  records.columns = d["columns"].cast<std::vector<std::string>>();
  records.labels = d["labels"].cast<std::vector<std::string>>();
  const std::vector<std::int64_t> counts = d["counts"].cast<std::vector<std::int64_t>>();
  for (std::size_t k = 0; k + 2 < counts.size(); k += 3) {
    records.counts.push_back({static_cast<int>(counts[k]), static_cast<int>(counts[k + 1]),
                              static_cast<long long>(counts[k + 2])});
  }
  return records;
}

/// (values per column, offsets, divisors, constant columns) of the rows for `kind`, as
/// kartlo-train works them out.
py::tuple ColumnScaling(const Array& rows, const std::string& kind) {
  const RowsView x = Rows(rows, "X");
  TRowMatrix matrix(x.inputs);
  matrix.AppendRows(x.data, x.rows);
  if (kind != "none" && kind != "zscore" && kind != "range") throw Refusal("unknown scaling " + kind);
  const TColumnScaling scaling = TColumnScaling::Fit(matrix, kind, TSingleProcess::Instance());
  return py::make_tuple(scaling.present, scaling.offsets, scaling.divisors, scaling.constant);
}

/// (grid, weights as nodes × inputs, format name, topology, records) of the map file held in `data`;
/// its refusals name the file `name` (and the line) as "NAME:LINE: MESSAGE".
py::tuple ReadMap(const py::bytes& data, const std::string& name) {
  char* text = nullptr;
  Py_ssize_t length = 0;
  if (PyBytes_AsStringAndSize(data.ptr(), &text, &length) != 0) throw py::error_already_set();
  TMapFile map;
  {
    py::gil_scoped_release release;
    MemoryBuf buffer(text, Size(length));
    std::istream in(&buffer);
    try {
      map = TMapFile::Read(in);
    } catch (const TFormatError& e) {
      throw Refusal(name + ":" + (e.line > 0 ? std::to_string(e.line) + ":" : std::string()) +
                    " " + e.message);
    } catch (const FileTools::Error& e) {
      throw Refusal(name + ": " + e.message);
    } catch (const TException& e) {
      throw Refusal(name + ": " + e.what());
    }
  }
  const py::ssize_t nodes = map.Nodes();
  const py::ssize_t inputs = map.inputs;
  py::array_t<double> weights = Adopt(std::move(map.weights), {nodes, inputs});
  return py::make_tuple(py::tuple(py::cast(map.grid)), weights, FormatName(map.format),
                        map.topology, RecordsDict(map.records));
}

/// Writes a network file (`exact`: shortest round-trip weights) or, for `codebook`, a SOM_PAK
/// codebook, whole or not at all.
void WriteMap(const std::string& path, const std::vector<int>& grid, const Array& weights,
              bool codebook, bool exact, const std::string& topology,
              const std::string& neighbourhood, const py::object& records) {
  if (path.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  const RowsView w = Rows(weights, "the weights");
  TMapFile map;
  map.records = RecordsOf(records);
  map.grid = grid;
  map.inputs = w.inputs;
  map.weights.assign(w.data, w.data + w.rows * Size(w.inputs));
  py::gil_scoped_release release;
  const std::string problem = map.Problem();
  if (!problem.empty()) throw Refusal(problem);
  TOutputFile file(path);
  if (!file.IsOpen()) throw WriteFailure(path, file.Failure());
  if (codebook) {
    map.WriteCodebook(file.Stream(), topology, neighbourhood);
  } else {
    map.WriteNetwork(file.Stream(), exact);
  }
  if (!file.Stream() || !file.Commit()) throw WriteFailure(path, file.Failure());
}

// --- Searches -------------------------------------------------------------------------------

/// Rows are searched a block at a time, so that float32 rows are converted a block at a time
/// and Ctrl-C is heard between blocks: a block holds at most this many values...
constexpr std::size_t kSearchBlockValues = std::size_t{1} << 20;
/// ... and at most about this many terms (rows × nodes × inputs) per thread of the search,
/// a fraction of a second; but at least one chunk of rows per thread.
constexpr double kSearchBlockTerms = 1 << 30;
constexpr std::size_t kSearchBlockRows = 256;

/// The Python thread that handles signals, told by threading.main_thread() at import.
unsigned long mainThread = 0;

/// Checks, between pieces of work done with the GIL released, whether a signal came (Ctrl-C):
/// on Python's main thread alone, which is where signal handlers run, at most every 20 ms.
/// A handler that raises (KeyboardInterrupt) ends the work with that exception.
class SignalCheck {
 public:
  /// Under the GIL, on the thread that does the work.
  SignalCheck()
      : main_(PyThread_get_thread_ident() == mainThread), caller_(std::this_thread::get_id()) {}

  /// With the GIL released; from any thread (only the caller's checks).
  void operator()() {
    if (!main_ || std::this_thread::get_id() != caller_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(20)) return;
    last_ = now;
    py::gil_scoped_acquire acquire;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }

 private:
  bool main_;
  std::thread::id caller_;
  std::chrono::steady_clock::time_point last_{};
};

/// Rows of float64 or float32 values, read a block at a time as float64 (float32 converts
/// exactly, so every row keeps its values).
class RowBlocks {
 public:
  RowBlocks(const py::array& rows, const char* what) {
    if (rows.ndim() != 2 || rows.shape(1) < 1) {
      throw Refusal(std::string(what) + " must be a 2-D array with at least one column");
    }
    if (!(rows.flags() & py::array::c_style)) throw Refusal(std::string(what) + " must be C-contiguous");
    if (py::isinstance<py::array_t<double>>(rows)) {
      doubles_ = static_cast<const double*>(rows.data());
    } else if (py::isinstance<py::array_t<float>>(rows)) {
      floats_ = static_cast<const float*>(rows.data());
    } else {
      throw Refusal(std::string(what) + " must hold float64 or float32 values");
    }
    rows_ = Size(rows.shape(0));
    inputs_ = static_cast<int>(rows.shape(1));
  }

  std::size_t Rows() const { return rows_; }
  int Inputs() const { return inputs_; }
  /// The rows of a block, for a search of `nodes` nodes on `threads` threads (0: the default).
  std::size_t BlockRows(std::size_t nodes, int threads) const {
    const int t = threads > 0 ? threads : DefaultThreadCount();
    const double terms = static_cast<double>(nodes) * inputs_;
    const double byTerms = kSearchBlockTerms * t / std::max(terms, 1.0);
    const std::size_t byValues = std::max<std::size_t>(1, kSearchBlockValues / Size(inputs_));
    const std::size_t least = kSearchBlockRows * Size(t);
    return std::min(byValues, byTerms < static_cast<double>(least)
                                  ? least
                                  : static_cast<std::size_t>(std::min(byTerms, 1e15)));
  }

  /// Rows [start, start + count) as float64: in place, or converted into `scratch`.
  const double* Block(std::size_t start, std::size_t count, std::vector<double>& scratch) const {
    const std::size_t width = Size(inputs_);
    if (doubles_ != nullptr) return doubles_ + start * width;
    scratch.resize(count * width);
    const float* from = floats_ + start * width;
    for (std::size_t k = 0; k < count * width; ++k) scratch[k] = from[k];
    return scratch.data();
  }

  /// Row `row` as float64, for messages.
  std::vector<double> Row(std::size_t row) const {
    std::vector<double> scratch;
    const double* values = Block(row, 1, scratch);
    return {values, values + Size(inputs_)};
  }

 private:
  const double* doubles_ = nullptr;
  const float* floats_ = nullptr;
  std::size_t rows_ = 0;
  int inputs_ = 0;
};

/// The searches of one map, kept from call to call: building a search costs far more than
/// searching a few rows. The weights are compared with the copy the searches were built from
/// at every call (the map's array may have been changed in place), and new searches built
/// when they differ. Calls on one map run at once: the full search is built once (the first
/// call builds it, others wait for it) and only read. Calls that skip missing values take
/// turns on the partial search, which learns the rows' patterns of present values as it
/// goes.
///
/// A search keeps worker threads, which a process made by fork() does not have (there, an
/// inherited search would search on the calling thread alone): such a process builds
/// searches of its own.
class Searcher {
 public:
  Searcher() = default;
  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;
  ~Searcher() {
    if (getpid() != pid_) ForgetParent();
  }

  /// Every row's best node (-1 for a row without values when they are skipped).
  py::array_t<std::int64_t> BestNodes(const Array& weights, const py::array& rows, bool skipMissing,
                                      int threads) {
    const RowBlocks x(rows, "X");
    const RowsView w = Weights(weights, x.Inputs());
    py::array_t<std::int64_t> result(static_cast<py::ssize_t>(x.Rows()));
    std::int64_t* out = result.mutable_data();
    std::size_t unplaced = x.Rows();  // the first row without a node that must have one
    if (getpid() != pid_) ForgetParent();  // under the GIL: one thread at a time
    SignalCheck checkSignals;
    {
      py::gil_scoped_release release;
      const std::shared_ptr<State> state = StateFor(w);
      const std::size_t width = Size(x.Inputs());
      std::vector<double> scratch;
      std::vector<int> best;
      std::vector<unsigned char> present;
      std::unique_lock<std::mutex> partialLock;
      if (skipMissing) partialLock = std::unique_lock<std::mutex>(state->partialMutex);
      const std::size_t blockRows = x.BlockRows(w.rows, threads);
      for (std::size_t start = 0; start < x.Rows(); start += blockRows) {
        if (start > 0) checkSignals();
        const std::size_t count = std::min(blockRows, x.Rows() - start);
        const double* block = x.Block(start, count, scratch);
        best.resize(count);
        present.clear();
        if (!skipMissing) {
          state->Full().FindAll(block, count, width, best.data(), threads);
        } else {
          const std::size_t values = count * width;
          std::size_t k = 0;
          while (k < values && !std::isnan(block[k])) ++k;
          if (k < values) {
            present.resize(values);
            for (k = 0; k < values; ++k) present[k] = std::isnan(block[k]) ? 0 : 1;
          }
          TPartialBestNodeSearch& partial = state->Partial();
          partial.UseThreads(threads);
          partial.FindAll(block, present.empty() ? nullptr : present.data(), count, best.data());
        }
        for (std::size_t r = 0; r < count; ++r) {
          out[start + r] = best[r];
          if (best[r] >= 0 || unplaced < x.Rows()) continue;
          // A row whose every value is missing has no node; any other row must have one.
          bool empty = !present.empty();
          for (std::size_t j = 0; empty && j < width; ++j) empty = present[r * width + j] == 0;
          if (!empty) unplaced = start + r;
        }
      }
    }
    if (unplaced < x.Rows()) throw Refusal(WhyUnplaced(x.Row(unplaced), unplaced, skipMissing));
    return result;
  }

 private:
  /// The searches built from one copy of the weights.
  struct State {
    State(int inputs, std::vector<double> weights) : inputs(inputs), weights(std::move(weights)) {}

    int Nodes() const { return static_cast<int>(weights.size() / Size(inputs)); }
    /// The full search, built by the first caller; any number of threads at once.
    const TBestNodeSearch& Full() {
      std::call_once(fullBuilt, [this] {
        full = std::make_unique<TBestNodeSearch>(inputs, Nodes(), weights.data());
      });
      return *full;
    }
    /// The partial search; only with partialMutex held.
    TPartialBestNodeSearch& Partial() {
      if (!partial) partial = std::make_unique<TPartialBestNodeSearch>(inputs, Nodes(), weights.data());
      return *partial;
    }

    const int inputs;
    const std::vector<double> weights;
    std::once_flag fullBuilt;
    std::unique_ptr<TBestNodeSearch> full;
    std::mutex partialMutex;
    std::unique_ptr<TPartialBestNodeSearch> partial;
  };

  /// The searches of exactly these weights: those of the last call, or new ones.
  std::shared_ptr<State> StateFor(const RowsView& w) {
    const std::size_t count = w.rows * Size(w.inputs);
    const auto matches = [&](const std::shared_ptr<State>& state) {
      return state != nullptr && state->inputs == w.inputs && state->weights.size() == count &&
             std::memcmp(state->weights.data(), w.data, count * sizeof(double)) == 0;
    };
    std::shared_ptr<State> state;
    {
      const std::lock_guard<std::mutex> lock(*mutex_);
      state = state_;
    }
    if (matches(state)) return state;
    auto made = std::make_shared<State>(w.inputs, std::vector<double>(w.data, w.data + count));
    const std::lock_guard<std::mutex> lock(*mutex_);
    if (!matches(state_)) state_ = made;  // else another call made the same meanwhile
    return state_;
  }

  /// In a process made by fork(): new searches, and a new lock. The old ones are let go
  /// without being destroyed: a thread of the parent may have held their locks.
  void ForgetParent() {
    static_cast<void>(new std::shared_ptr<State>(std::move(state_)));
    static_cast<void>(mutex_.release());
    mutex_ = std::make_unique<std::mutex>();
    pid_ = getpid();
  }

  /// Guards state_ (the pointer, not the state, which is shared with the calls using it).
  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  /// The process the searches were built in.
  pid_t pid_ = getpid();
  std::shared_ptr<State> state_;
};

// --- Measures -------------------------------------------------------------------------------

/// Rows measured per call of TMapMeasures::AddRows, so that its scratch stays small.
constexpr std::size_t kMeasureBlock = 65536;

/// The measures of the rows against the map: a dict of "quantization_error",
/// "topographic_error", "hits" and, with label numbers (0 to labelCount − 1, or -1 for a row
/// without a label), "label", "label_count" and "label_total" per node.
py::dict Measure(const Array& weights, const std::vector<int>& sizes, const Array& rows,
                 const std::optional<py::array_t<std::int32_t, py::array::c_style>>& labels,
                 int labelCount, int threads, const std::string& lattice,
                 const std::string& topology) {
  const RowsView x = Rows(rows, "X");
  const RowsView w = Weights(weights, x.inputs);
  const std::int32_t* numbers = nullptr;
  if (labels) {
    if (labels->ndim() != 1 || Size(labels->shape(0)) != x.rows) {
      throw Refusal("the labels must be one per row");
    }
    numbers = labels->data();
    for (std::size_t r = 0; r < x.rows; ++r) {
      if (numbers[r] < -1 || numbers[r] >= labelCount) throw Refusal("a label number is out of range");
    }
  }
  const TMapGrid grid = ShapedGrid(sizes, lattice, topology);
  if (Size(grid.Nodes()) != w.rows) throw Refusal("the grid does not hold the map's nodes");
  std::optional<TMapMeasures> measures;
  SignalCheck checkSignals;
  {
    py::gil_scoped_release release;
    measures.emplace(grid, x.inputs, w.data);
    measures->UseThreads(threads);
    for (int k = 0; k < labelCount; ++k) measures->LabelNumber(std::to_string(k));
    const std::size_t width = Size(x.inputs);
    for (std::size_t start = 0; start < x.rows; start += kMeasureBlock) {
      if (start > 0) checkSignals();
      const std::size_t count = std::min(kMeasureBlock, x.rows - start);
      const double* block = x.data + start * width;
      for (std::size_t k = 0; k < count * width; ++k) {
        if (!std::isfinite(block[k])) {
          const std::size_t row = start + k / width;
          throw Refusal(Element(row, k % width) + " is " + std::to_string(block[k]) +
                        ": the measures need a finite value in every column of every row");
        }
      }
      measures->AddRows(block, count, width, numbers != nullptr ? numbers + start : nullptr);
    }
  }
  py::dict result;
  result["quantization_error"] = measures->QuantisationError();
  result["topographic_error"] = measures->TopographicError();
  std::vector<std::int64_t> hits(measures->Hits().begin(), measures->Hits().end());
  result["hits"] = Adopt(std::move(hits), {grid.Nodes()});
  if (numbers != nullptr) {
    std::vector<std::int32_t> label(Size(grid.Nodes()));
    std::vector<std::int64_t> count(label.size()), total(label.size());
    for (int i = 0; i < grid.Nodes(); ++i) {
      const TMapMeasures::TNodeLabel node = measures->NodeLabel(i);
      label[Size(i)] = node.label;
      count[Size(i)] = node.count;
      total[Size(i)] = node.total;
    }
    result["label"] = Adopt(std::move(label), {grid.Nodes()});
    result["label_count"] = Adopt(std::move(count), {grid.Nodes()});
    result["label_total"] = Adopt(std::move(total), {grid.Nodes()});
  }
  return result;
}

/// Per node, the mean distance of its weights to its grid neighbours'.
py::array_t<double> UMatrix(const Array& weights, const std::vector<int>& sizes,
                            const std::string& lattice, const std::string& topology) {
  const RowsView w = Rows(weights, "the weights");
  const TMapGrid grid = ShapedGrid(sizes, lattice, topology);
  if (Size(grid.Nodes()) != w.rows) throw Refusal("the grid does not hold the map's nodes");
  std::vector<double> u;
  {
    py::gil_scoped_release release;
    u = TMapMeasures(grid, w.inputs, w.data).UMatrix();
  }
  return Adopt(std::move(u), {grid.Nodes()});
}

/// (cluster per node, [(count, Davies-Bouldin index)]) of the nodes in `count` clusters; 0 picks
/// the count by the least index, and only then is the list filled.
py::tuple NodeClusters(const Array& weights, const std::vector<int>& sizes, int count) {
  const RowsView w = Rows(weights, "the weights");
  TMapGrid grid(sizes);
  if (Size(grid.Nodes()) != w.rows) throw Refusal("the grid does not hold the map's nodes");
  if (count < 0 || count > grid.Nodes()) throw Refusal("k must be from 1 to the map's nodes, or auto");
  if (count == 0 && TNodeClusters::MostAutoClusters(grid.Nodes()) < 2)
    throw Refusal("k=\"auto\" tries 2 to half the nodes: the map needs at least 4 nodes");
  std::vector<int> clusters;
  std::vector<std::pair<int, double>> indices;
  {
    py::gil_scoped_release release;
    const TNodeClusters tree(grid, w.inputs, w.data);
    if (count == 0) {
      TNodeClusters::TChoice choice = tree.ChooseCount();
      count = choice.count;
      indices = std::move(choice.indices);
    }
    clusters = tree.Cut(count);
  }
  return py::make_tuple(Adopt(std::move(clusters), {grid.Nodes()}), indices);
}

// --- Training -------------------------------------------------------------------------------

/// Rows copied into the training matrix per step, with their flags of present values.
constexpr std::size_t kCopyBlock = 8192;

/// The trained weights (nodes × inputs) and the number of rows left out.
py::tuple Train(const Array& rows, const std::vector<int>& sizes, const std::string& mode,
                const std::string& init, const std::string& neighbourhood, int epochs,
                double radiusStart, double radiusEnd, double rateStart, double rateEnd,
                std::uint64_t seed, int threads, const py::object& start,
                const std::string& lattice, const std::string& topology) {
  const RowsView x = Rows(rows, "X");
  if (x.rows < 1) throw Refusal("X has no rows to train on");
  const TMapGrid grid = ShapedGrid(sizes, lattice, topology);
  TTrainingSettings settings;
  if (!start.is_none()) {
    const RowsView w = Rows(start.cast<Array>(), "the starting weights");
    if (w.inputs != x.inputs || w.rows != Size(grid.Nodes())) {
      throw Refusal("the starting map has " + std::to_string(w.inputs) + " inputs and " +
                    std::to_string(w.rows) + " nodes, not " + std::to_string(x.inputs) + " and " +
                    std::to_string(grid.Nodes()));
    }
    settings.start.assign(w.data, w.data + w.rows * Size(w.inputs));
  }
  settings.mode = mode == "online" ? TTrainingSettings::Mode::Online : TTrainingSettings::Mode::Batch;
  settings.init = init == "random" ? TTrainingSettings::Init::Random : TTrainingSettings::Init::Linear;
  settings.neighbourhood =
      neighbourhood == "bubble" ? TNeighbourhoodKind::Bubble : TNeighbourhoodKind::Gaussian;
  settings.epochs = epochs;
  settings.radius = TLinearSchedule{radiusStart, radiusEnd};
  settings.rate = TLinearSchedule{rateStart, rateEnd};
  settings.seed = seed;
  settings.threads = threads;

  std::vector<double> weights;
  long long unplaced = 0;
  SignalCheck checkSignals;
  {
    py::gil_scoped_release release;
    // A value that is not a finite number is missing, as kartlo-train reads it.
    TRowMatrix matrix(x.inputs);
    matrix.Reserve(x.rows);
    const std::size_t width = Size(x.inputs);
    std::vector<unsigned char> present(kCopyBlock * width);
    for (std::size_t start = 0; start < x.rows; start += kCopyBlock) {
      const std::size_t count = std::min(kCopyBlock, x.rows - start);
      const double* block = x.data + start * width;
      for (std::size_t k = 0; k < count * width; ++k) present[k] = std::isfinite(block[k]) ? 1 : 0;
      matrix.AppendRows(block, count, present.data());
    }
    TTrainingObserver observer;
    observer.epochDone = [&](const TEpochReport& report) {
      unplaced = report.unplaced;
      checkSignals();
    };
    observer.progress = [&](double, int) { checkSignals(); };
    weights = TMapTrainer::Train(matrix, grid, settings, observer);
  }
  return py::make_tuple(Adopt(std::move(weights), {grid.Nodes(), x.inputs}), unplaced);
}

/// The errno whose text `reason` is, or 0.
int ErrnoOf(const std::string& reason) {
  for (int e = 1; e < 200; ++e) {
    if (reason == std::strerror(e)) return e;
  }
  return 0;
}

}  // namespace
}  // namespace kartlo

PYBIND11_MODULE(_core, m) {
  using namespace kartlo;
  m.doc() = "The compiled core of kartlo: map files, exact searches, measures and training.";
  m.attr("__version__") = kVersion;
  m.attr("MAX_NODES") = TMapGrid::kMaxNodes;
  mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  // Never destroyed: the exception type lives as long as the interpreter.
  static auto* error = new py::exception<Refusal>(m, "Error", PyExc_ValueError);
  error->attr("__module__") = "kartlo";
  error->doc() =
      "A refusal of the library: a file that holds no map, rows it cannot map, "
      "parameters it cannot train with. The message says what and where.";
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const WriteFailure& e) {
      const std::string reason = e.what();
      const int code = ErrnoOf(reason);
      py::object failure = code != 0 ? py::handle(PyExc_OSError)(code, reason, e.path)
                                     : py::handle(PyExc_OSError)(reason + ": " + e.path);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(failure.ptr())), failure.ptr());
    } catch (const Refusal& e) {
      (*error)(e.what());
    } catch (const TFormatError& e) {
      (*error)(((e.line > 0 ? "line " + std::to_string(e.line) + ": " : std::string()) + e.message).c_str());
    } catch (const FileTools::Error& e) {
      (*error)(e.message.c_str());
    } catch (const TException& e) {
      (*error)(e.what());
    }
  });

  m.def("default_threads", &DefaultThreadCount,
        "The threads work uses unless told otherwise: one per processor this process may run "
        "on, at most KARTLO_THREADS.");
  m.def("read_map", &ReadMap, py::arg("data"), py::arg("name"),
        "(grid, weights, format, topology, records) of a network file or SOM_PAK codebook held "
        "in bytes.");
  m.def("write_map", &WriteMap, py::arg("path"), py::arg("grid"), py::arg("weights").noconvert(),
        py::arg("codebook"), py::arg("exact"), py::arg("topology"), py::arg("neighbourhood"),
        py::arg("records") = py::none(), "Writes a map file whole or not at all.");
  m.def("column_scaling", &ColumnScaling, py::arg("rows").noconvert(), py::arg("kind"),
        "(values per column, offsets, divisors, constant columns) as kartlo-train finds them.");
  m.def("shape_problem", &ShapeProblem, py::arg("grid"), py::arg("lattice"), py::arg("topology"),
        "Why the sizes make no grid of the lattice and topology ('' when they do).");
  py::class_<Searcher>(m, "Searcher", "The searches of one map, kept from call to call.")
      .def(py::init<>())
      .def("best_nodes", &Searcher::BestNodes, py::arg("weights").noconvert(),
           py::arg("rows").noconvert(), py::arg("skip_missing"), py::arg("threads"),
           "Every row's best node by the exact search (-1: a row without values); the rows "
           "float64 or float32, C-contiguous.");
  m.def("measure", &Measure, py::arg("weights").noconvert(), py::arg("grid"),
        py::arg("rows").noconvert(), py::arg("labels").noconvert(), py::arg("label_count"),
        py::arg("threads"), py::arg("lattice") = "rectangular", py::arg("topology") = "flat",
        "Quantization and topographic error, hits and the label map.");
  m.def("umatrix", &UMatrix, py::arg("weights").noconvert(), py::arg("grid"),
        py::arg("lattice") = "rectangular", py::arg("topology") = "flat",
        "Per node, the mean distance to its grid neighbours' weights.");
  m.def("node_clusters", &NodeClusters, py::arg("weights").noconvert(), py::arg("grid"), py::arg("count"),
        "(cluster per node, [(count, Davies-Bouldin index)]) by Ward's method on grid neighbours.");
  m.def("train", &Train, py::arg("rows").noconvert(), py::arg("grid"), py::arg("mode"),
        py::arg("init"), py::arg("neighbourhood"), py::arg("epochs"), py::arg("radius_start"),
        py::arg("radius_end"), py::arg("rate_start"), py::arg("rate_end"), py::arg("seed"),
        py::arg("threads"), py::arg("start") = py::none(), py::arg("lattice") = "rectangular",
        py::arg("topology") = "flat",
        "(weights, rows left out) of a trained map.");
}
