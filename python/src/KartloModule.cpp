// kartlo._core: the library's map files, searches, measures and training on numpy arrays.
//
// The Python package (kartlo/__init__.py) checks and converts its arguments once; every
// function here takes C-contiguous float64 arrays as they are (no second conversion) and
// releases the GIL for the work, which runs on the library's threads.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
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
#include "Training/TMapTrainer.h"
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
std::string WhyUnplaced(const RowsView& x, std::size_t row, bool skipMissing) {
  const double* values = x.data + row * Size(x.inputs);
  for (int j = 0; j < x.inputs; ++j) {
    const double v = values[j];
    if (std::isnan(v) && !skipMissing) {
      return Element(row, Size(j)) +
             " is nan, a missing value; pass missing=\"skip\" to map such rows on the values "
             "they have";
    }
    if (std::isinf(v)) return Element(row, Size(j)) + " is " + (v > 0 ? "inf" : "-inf") + ", which is not finite";
  }
  return "no node has a finite squared distance to row " + std::to_string(row) +
         " (its values or the map's weights are too large)";
}

// --- Map files ------------------------------------------------------------------------------

/// (grid, weights as nodes × inputs, format name, topology) of the map file held in `data`;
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
                        map.topology);
}

/// Writes a network file (`exact`: shortest round-trip weights) or, for `codebook`, a SOM_PAK
/// codebook, whole or not at all.
void WriteMap(const std::string& path, const std::vector<int>& grid, const Array& weights,
              bool codebook, bool exact, const std::string& topology,
              const std::string& neighbourhood) {
  const RowsView w = Rows(weights, "the weights");
  TMapFile map;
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

/// The searches of one map, kept from call to call: building a search costs far more than
/// searching a few rows. The weights are compared with the copy the searches were built from
/// at every call (the map's array may have been changed in place), and the searches rebuilt
/// when they differ. One call at a time searches; others wait.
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
  py::array_t<std::int64_t> BestNodes(const Array& weights, const Array& rows, bool skipMissing,
                                      int threads) {
    const RowsView x = Rows(rows, "X");
    const RowsView w = Weights(weights, x.inputs);
    py::array_t<std::int64_t> result(static_cast<py::ssize_t>(x.rows));
    std::int64_t* out = result.mutable_data();
    std::size_t unplaced = x.rows;  // the first row without a node that must have one
    if (getpid() != pid_) ForgetParent();  // under the GIL: one thread at a time
    {
      py::gil_scoped_release release;
      const std::lock_guard<std::mutex> lock(*mutex_);
      Follow(w);
      std::vector<int> best(x.rows);
      std::vector<unsigned char> present;
      if (!skipMissing) {
        if (!full_) full_ = std::make_unique<TBestNodeSearch>(w.inputs, static_cast<int>(w.rows), w.data);
        full_->UseThreads(threads);
        full_->FindAll(x.data, x.rows, Size(x.inputs), best.data());
      } else {
        const std::size_t values = x.rows * Size(x.inputs);
        std::size_t k = 0;
        while (k < values && !std::isnan(x.data[k])) ++k;
        if (k < values) {
          present.resize(values);
          for (k = 0; k < values; ++k) present[k] = std::isnan(x.data[k]) ? 0 : 1;
        }
        if (!partial_) {
          partial_ = std::make_unique<TPartialBestNodeSearch>(w.inputs, static_cast<int>(w.rows), w.data);
        }
        partial_->UseThreads(threads);
        partial_->FindAll(x.data, present.empty() ? nullptr : present.data(), x.rows, best.data());
      }
      for (std::size_t r = 0; r < x.rows; ++r) {
        out[r] = best[r];
        if (best[r] >= 0 || unplaced < x.rows) continue;
        // A row whose every value is missing has no node; any other row must have one.
        bool empty = !present.empty();
        for (int j = 0; empty && j < x.inputs; ++j) empty = present[r * Size(x.inputs) + Size(j)] == 0;
        if (!empty) unplaced = r;
      }
    }
    if (unplaced < x.rows) throw Refusal(WhyUnplaced(x, unplaced, skipMissing));
    return result;
  }

 private:
  /// Drops the searches unless they were built from exactly these weights.
  void Follow(const RowsView& w) {
    const std::size_t count = w.rows * Size(w.inputs);
    if (inputs_ == w.inputs && weights_.size() == count &&
        std::memcmp(weights_.data(), w.data, count * sizeof(double)) == 0) {
      return;
    }
    full_.reset();
    partial_.reset();
    inputs_ = w.inputs;
    weights_.assign(w.data, w.data + count);
  }

  /// In a process made by fork(): new searches, and a new lock (a thread of the parent may
  /// have held the old one, which is therefore never destroyed).
  void ForgetParent() {
    full_.reset();
    partial_.reset();
    static_cast<void>(mutex_.release());
    mutex_ = std::make_unique<std::mutex>();
    weights_.clear();
    pid_ = getpid();
  }

  std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
  /// The process the searches were built in.
  pid_t pid_ = getpid();
  int inputs_ = 0;
  std::vector<double> weights_;
  std::unique_ptr<TBestNodeSearch> full_;
  std::unique_ptr<TPartialBestNodeSearch> partial_;
};

// --- Measures -------------------------------------------------------------------------------

/// Rows measured per call of TMapMeasures::AddRows, so that its scratch stays small.
constexpr std::size_t kMeasureBlock = 65536;

/// The measures of the rows against the map: a dict of "quantization_error",
/// "topographic_error", "hits" and, with label numbers (0 to labelCount − 1, or -1 for a row
/// without a label), "label", "label_count" and "label_total" per node.
py::dict Measure(const Array& weights, const std::vector<int>& sizes, const Array& rows,
                 const std::optional<py::array_t<std::int32_t, py::array::c_style>>& labels,
                 int labelCount, int threads) {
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
  TMapGrid grid(sizes);
  if (Size(grid.Nodes()) != w.rows) throw Refusal("the grid does not hold the map's nodes");
  std::optional<TMapMeasures> measures;
  {
    py::gil_scoped_release release;
    measures.emplace(grid, x.inputs, w.data);
    measures->UseThreads(threads);
    for (int k = 0; k < labelCount; ++k) measures->LabelNumber(std::to_string(k));
    const std::size_t width = Size(x.inputs);
    for (std::size_t start = 0; start < x.rows; start += kMeasureBlock) {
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
py::array_t<double> UMatrix(const Array& weights, const std::vector<int>& sizes) {
  const RowsView w = Rows(weights, "the weights");
  TMapGrid grid(sizes);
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
                std::uint64_t seed, int threads) {
  const RowsView x = Rows(rows, "X");
  if (x.rows < 1) throw Refusal("X has no rows to train on");
  const TMapGrid grid(sizes);
  TTrainingSettings settings;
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
    observer.epochDone = [&](const TEpochReport& report) { unplaced = report.unplaced; };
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
        "(grid, weights, format, topology) of a network file or SOM_PAK codebook held in bytes.");
  m.def("write_map", &WriteMap, py::arg("path"), py::arg("grid"), py::arg("weights").noconvert(),
        py::arg("codebook"), py::arg("exact"), py::arg("topology"), py::arg("neighbourhood"),
        "Writes a map file whole or not at all.");
  py::class_<Searcher>(m, "Searcher", "The searches of one map, kept from call to call.")
      .def(py::init<>())
      .def("best_nodes", &Searcher::BestNodes, py::arg("weights").noconvert(),
           py::arg("rows").noconvert(), py::arg("skip_missing"), py::arg("threads"),
           "Every row's best node by the exact search (-1: a row without values).");
  m.def("measure", &Measure, py::arg("weights").noconvert(), py::arg("grid"),
        py::arg("rows").noconvert(), py::arg("labels").noconvert(), py::arg("label_count"),
        py::arg("threads"), "Quantization and topographic error, hits and the label map.");
  m.def("umatrix", &UMatrix, py::arg("weights").noconvert(), py::arg("grid"),
        "Per node, the mean distance to its grid neighbours' weights.");
  m.def("node_clusters", &NodeClusters, py::arg("weights").noconvert(), py::arg("grid"), py::arg("count"),
        "(cluster per node, [(count, Davies-Bouldin index)]) by Ward's method on grid neighbours.");
  m.def("train", &Train, py::arg("rows").noconvert(), py::arg("grid"), py::arg("mode"),
        py::arg("init"), py::arg("neighbourhood"), py::arg("epochs"), py::arg("radius_start"),
        py::arg("radius_end"), py::arg("rate_start"), py::arg("rate_end"), py::arg("seed"),
        py::arg("threads"), "(weights, rows left out) of a trained map.");
}
