// The network file writer: header, map dimensions, layers and connection
// matrices in the layout the network file reader accepts.

#include "FileHandler/NetworkWriter.h"

#include <charconv>
#include <cstddef>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FileHandler/FileTools.h"
#include "Text/TOutputFile.h"
#include "KQmessage/Assert.h"
#include "KQmessage/StrCaseCmp.h"
#include "NeuralNets/ActFunctions.h"
#include "NeuralNets/TBasicConnections.h"
#include "NeuralNets/TBasicLayer.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"

namespace kartlo {
namespace {

/// Digits of the written numbers: after the point in tag values, significant in matrix cells.
constexpr int kPrecision = 15;
/// Width of a matrix cell's weight (or "-").
constexpr int kCellWidth = kPrecision + 5;

// Throws a FileTools::Error that carries the message and this output stream (no input stream); it
// never returns, so any check that calls it stops the write at that point, possibly after some
// tags were already written.
[[noreturn]] void Refuse(std::ostream& out, std::string message) {
  throw FileTools::Error{std::move(message), nullptr, &out};
}

/// The registered name of `fn`, or null when the registry has none for it
/// (the registry's own lookup treats that as a programming error).
const char* NameOrNull(const TFnRegistry& registry, TActFunction fn) {
  // Scans from the last entry to the first, so when several entries hold the same function, the
  // name of the highest-indexed one is returned.
  for (int i = registry.count - 1; i >= 0; --i) {
    const TFnRegistry::Entry& e = registry.items[static_cast<std::size_t>(i)];
    if (e.fn == fn) return e.name.c_str();
  }
  return nullptr;
}

/// Whether `fn` is the function the registry holds as "bias".
bool IsBiasFunction(const TFnRegistry& registry, TActFunction fn) {
  // Only the highest-indexed entry named "bias" (any case) is compared: the search stops there
  // whether or not its function matches, and gives false when no entry has that name.
  for (int i = registry.count - 1; i >= 0; --i) {
    const TFnRegistry::Entry& e = registry.items[static_cast<std::size_t>(i)];
    if (strcasecmp(e.name.c_str(), "bias") == 0) return e.fn == fn;
  }
  return false;
}

/// Refuses, before anything is written, a network that cannot be stored:
/// missing tables or layers, input or output layer numbers that name no
/// layer, a Kohonen map without grid dimensions or with a size below 1, and
/// activation functions without a registered name.
void CheckWritable(std::ostream& out, TBasicNetwork& network) {
  // Both tables must hold exactly numLayers entries, because the writer later indexes layers[k]
  // and priv_conns_index[t] for every k and t below numLayers without further checks.
  const int n = network.numLayers;
  if (n < 0 || network.layers.size() != static_cast<std::size_t>(n) ||
      network.priv_conns_index.size() != static_cast<std::size_t>(n)) {
    Refuse(out, "Network tables are not allocated");
  }
  if (network.registry == nullptr) Refuse(out, "Network has no activation function registry");
  if (network.inLayer < 0 || network.inLayer >= n) {
    Refuse(out, "Input layer " + std::to_string(network.inLayer) + " is not a layer of the network");
  }
  if (network.outLayer < 0 || network.outLayer >= n) {
    Refuse(out,
           "Output layer " + std::to_string(network.outLayer) + " is not a layer of the network");
  }
  // Only an actual Kohonen object is checked here. A dimensions vector shorter than numDimensions
  // counts the missing sizes as 0 and is refused; for example, numDimensions 2 with dimensions {5}
  // fails on dimension 1 with size 0.
  if (const auto* map = dynamic_cast<const TKohonenNetwork*>(&network)) {
    // The reader needs a grid of at least one dimension, each of at least one position.
    if (map->numDimensions < 1) Refuse(out, "Kohonen map without grid dimensions");
    for (int j = 0; j < map->numDimensions; ++j) {
      const int size = j < static_cast<int>(map->dimensions.size())
                           ? map->dimensions[static_cast<std::size_t>(j)]
                           : 0;
      if (size < 1) {
        Refuse(out, "Size " + std::to_string(size) + " of dimension " + std::to_string(j) +
                        " below 1");
      }
    }
  }
  const TFnRegistry& registry = *network.registry;
  for (int k = 0; k < n; ++k) {
    TBasicLayer* layer = network.layers[static_cast<std::size_t>(k)].get();
    if (layer == nullptr) Refuse(out, "Layer " + std::to_string(k) + " is missing");
    // A non-null layer-wide function takes the place of per-neuron functions, as in WriteLayer;
    // the neurons' own functions are checked only when the layer has none.
    const TActFunction common = layer->GetActFunction();
    if (common != nullptr) {
      if (NameOrNull(registry, common) == nullptr) {
        Refuse(out,
               "Activation function of layer " + std::to_string(k) + " has no registered name");
      }
      continue;
    }
    for (int j = 0; j < layer->numNeurons; ++j) {
      if (NameOrNull(registry, layer->GetNeuron(j)->GetActFunction()) == nullptr) {
        Refuse(out, "Activation function of neuron " + std::to_string(j) + " of layer " +
                        std::to_string(k) + " has no registered name");
      }
    }
  }
}

/// Appends `text` right-aligned in a field of `width` characters.
void AppendRight(std::string& line, const char* text, std::size_t length, int width) {
  // Text longer than the field is not cut; the field simply grows. For example, width 3 and
  // "12345" append "12345" with no padding, which lets width 0 write a number bare.
  if (length < static_cast<std::size_t>(width)) {
    line.append(static_cast<std::size_t>(width) - length, ' ');
  }
  line.append(text, length);
}

void AppendRight(std::string& line, long value, int width) {
  // 24 characters hold the sign and every digit of a 64-bit long, which needs at most 20.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  AppendRight(line, buffer, static_cast<std::size_t>(result.ptr - buffer), width);
}

/// Appends `value` as the stream's general format at precision 15 writes it
/// ("%.15g": 15 significant digits, trailing zeros dropped), right-aligned.
void AppendWeight(std::string& line, double value, int width) {
  // For example, 0.5 becomes "0.5" and 1e-20 becomes "1e-20"; the assertion catches a buffer too
  // short for the text.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, kPrecision);
  KARTLO_ASSERT(result.ec == std::errc());
  AppendRight(line, buffer, static_cast<std::size_t>(result.ptr - buffer), width);
}

class NetworkWriter {
 public:
  // The registry is dereferenced here, so the writer may only be built after CheckWritable has
  // refused a null registry.
  NetworkWriter(FileTools& tools, std::ostream& out, TBasicNetwork& network)
      : tools_(tools), out_(out), network_(network), registry_(*network.registry) {}

  // Output runs in this order: format header, network type, the information block, Kohonen
  // dimensions, each layer, then each connected matrix. A bias refusal below comes after earlier
  // tags are already in the stream.
  void Write() {
    const int n = network_.numLayers;
    tools_.WriteFormatVersion(out_);
    tools_.WriteStartTag(out_, "NeuralNetwork", true);
    const char* type = network_.GetNetworkNType();
    tools_.WriteStringValue(out_, "NetworkType", type, true);
    tools_.WriteNewLine(out_);

    tools_.WriteStartTag(out_, "NetworkInformation", true);
    tools_.WriteIntegerValue(out_, "NumberOfLayers", n, true);
    tools_.WriteIntegerValue(out_, "InputLayer", network_.inLayer, true);
    tools_.WriteIntegerValue(out_, "OutputLayer", network_.outLayer, true);
    tools_.WriteIntegerValue(out_, "NumberOfInputs", Layer(network_.inLayer).numNeurons, true);
    tools_.WriteIntegerValue(out_, "NumberOfOutputs", Layer(network_.outLayer).numNeurons, true);
    for (int k = 0; k < n; ++k) {
      TBasicLayer& layer = Layer(k);
      // A layer counts as a bias layer when it has neurons and its common function is the
      // registry's "bias" function. Each such layer gets its own BiasLayer tag, but one with two
      // or more neurons is refused.
      if (layer.numNeurons < 1 || !IsBiasFunction(registry_, layer.GetActFunction())) continue;
      if (layer.numNeurons > 1) Refuse(out_, "Illegal number of bias nodes");
      tools_.WriteIntegerValue(out_, "BiasLayer", k, true);
    }
    tools_.WriteEndTag(out_, "NetworkInformation");

    // The choice goes by the type string, not the object. WriteDimensions refuses a "KOHONEN" type
    // that is not a map, and a map reporting another type writes no dimensions.
    if (strcasecmp(type, "KOHONEN") == 0) WriteDimensions();
    for (int k = 0; k < n; ++k) {
      tools_.WriteNewLine(out_);
      WriteLayer(k);
    }
    // The tables are indexed [to][from], and the outer loop runs over the source layer, so
    // matrices appear grouped by source. For example, 0→1 comes before 1→0. Null and unconnected
    // entries are skipped.
    for (int f = 0; f < n; ++f) {
      for (int t = 0; t < n; ++t) {
        TBasicConnections* matrix = network_.priv_conns_index[static_cast<std::size_t>(t)][f].get();
        if (matrix == nullptr || !matrix->IsConnected()) continue;
        tools_.WriteNewLine(out_);
        WriteConnections(*matrix, f, t);
      }
    }
    tools_.WriteNewLine(out_);
    tools_.WriteEndTag(out_, "NeuralNetwork");
  }

 private:
  // There is no range or null check here; it relies on CheckWritable having verified every layer
  // index and the input and output layer numbers.
  TBasicLayer& Layer(int k) { return *network_.layers[static_cast<std::size_t>(k)]; }

  void WriteDimensions() {
    auto* map = dynamic_cast<TKohonenNetwork*>(&network_);
    if (map == nullptr) Refuse(out_, "Network of type Kohonen is not a Kohonen map");
    const int d = map->numDimensions;
    // A negative numDimensions gives an empty buffer, not a negative size; the Dimensions tag
    // still carries d itself.
    std::vector<int> sizes(static_cast<std::size_t>(d > 0 ? d : 0));
    map->GetDimensions(sizes.data());
    tools_.WriteNewLine(out_);
    tools_.WriteIntegerValue(out_, "Dimensions", d, true);
    for (int j = 0; j < d; ++j) {
      tools_.WriteOpenBracket(out_, true);
      tools_.WriteIntegerValue(out_, "Dimension", j, false);
      tools_.WriteIntegerValue(out_, "Size", sizes[static_cast<std::size_t>(j)], false);
      tools_.WriteCloseBracket(out_, true, true);
    }
    tools_.WriteEndTag(out_, "Dimensions");
  }

  void WriteLayer(int k) {
    TBasicLayer& layer = Layer(k);
    const int count = layer.numNeurons;
    tools_.WriteIntegerValue(out_, "Layer", k, true);
    tools_.WriteStringValue(out_, "LayerType", layer.GetLayerNType(), true);
    tools_.WriteIntegerValue(out_, "NumberOfNeurons", count, true);
    const TActFunction common = layer.GetActFunction();
    // A layer-wide function is written once as an «[All ActivationFunction=name]» bracket, and the
    // per-neuron function entries are then left out.
    if (common != nullptr) {
      tools_.WriteOpenBracket(out_, true);
      tools_.WriteStartTag(out_, "All", false);
      tools_.WriteStringValue(out_, "ActivationFunction", registry_.GetName(common), false);
      tools_.WriteCloseBracket(out_, true, true);
    }
    if (count > 0) {
      // Neuron 0's parameters are the reference; a position is common when
      // every other neuron has it with the same name and exactly the same value.
      TBasicNeuron* first = layer.GetNeuron(0);
      // Neuron 0's count fixes which positions are compared. A neuron with fewer parameters makes
      // the missing positions non-common; for example, 3 reference parameters against a neuron
      // with 2 leave position 2 non-common. Positions past the reference count never count as
      // common.
      const int numParams = first->GetNumParams();
      std::vector<double> reference(static_cast<std::size_t>(numParams));
      first->GetParams(reference.data());
      std::vector<char> common_param(static_cast<std::size_t>(numParams), 1);
      std::vector<double> params;
      for (int j = 1; j < count; ++j) {
        TBasicNeuron* neuron = layer.GetNeuron(j);
        const int own = neuron->GetNumParams();
        params.assign(static_cast<std::size_t>(own), 0.0);
        neuron->GetParams(params.data());
        for (int p = 0; p < numParams; ++p) {
          const auto i = static_cast<std::size_t>(p);
          // The comparison is exact, so values that differ only in the last bit stay per neuron,
          // and so does a NaN. With a single neuron, every position is common.
          if (p >= own || params[i] != reference[i] ||
              strcasecmp(neuron->GetParamName(p), first->GetParamName(p)) != 0) {
            common_param[i] = 0;
          }
        }
      }
      bool allCommon = true;
      for (int p = 0; p < numParams; ++p) {
        if (!common_param[static_cast<std::size_t>(p)]) {
          allCommon = false;
          continue;
        }
        tools_.WriteOpenBracket(out_, true);
        tools_.WriteStartTag(out_, "All", false);
        tools_.WriteNumberValue(out_, first->GetParamName(p), reference[static_cast<std::size_t>(p)],
                                kPrecision, false);
        tools_.WriteCloseBracket(out_, true, true);
      }
      // The Neurons block is left out only when the layer has a common function and every
      // parameter position is common. A single-neuron layer with a common function therefore
      // writes only All brackets.
      if (common == nullptr || !allCommon) {
        tools_.WriteStartTag(out_, "Neurons", true);
        for (int j = 0; j < count; ++j) {
          TBasicNeuron* neuron = layer.GetNeuron(j);
          tools_.WriteOpenBracket(out_, true);
          tools_.WriteIntegerValue(out_, "Neuron", j, false);
          if (common == nullptr) {
            tools_.WriteStringValue(out_, "ActivationFunction",
                                    registry_.GetName(neuron->GetActFunction()), false);
          }
          // Each neuron's parameters are read again and every position not covered by an All
          // bracket is written, including positions past the reference count.
          const int own = neuron->GetNumParams();
          params.assign(static_cast<std::size_t>(own), 0.0);
          neuron->GetParams(params.data());
          for (int p = 0; p < own; ++p) {
            if (p < numParams && common_param[static_cast<std::size_t>(p)]) continue;
            tools_.WriteNumberValue(out_, neuron->GetParamName(p),
                                    params[static_cast<std::size_t>(p)], kPrecision, false);
          }
          tools_.WriteCloseBracket(out_, true, true);
        }
        tools_.WriteEndTag(out_, "Neurons");
      }
    }
    tools_.WriteEndTag(out_, "Layer");
  }

  void WriteConnections(TBasicConnections& matrix, int f, int t) {
    const int nFrom = Layer(f).numNeurons;
    const int nTo = Layer(t).numNeurons;
    const char* type = matrix.GetConnectionsNType();
    // Any type other than "FullyConnected" (any case) counts as pruneable, which adds trainable
    // marks to both the list and the matrix forms.
    const bool pruneable = strcasecmp(type, "FullyConnected") != 0;

    tools_.WriteStartTag(out_, "ConnectionLayer", true);
    tools_.WriteIntegerValue(out_, "LayerFrom", f, true);
    tools_.WriteIntegerValue(out_, "LayerTo", t, true);
    tools_.WriteStringValue(out_, "ConnectionType", type, true);
    tools_.WriteOpenBracket(out_, true);
    tools_.WriteStartTag(out_, "Attributes", false);
    tools_.WriteStartTag(out_, pruneable ? "Pruneable" : "UnPrunable", false);
    tools_.WriteStartTag(out_, pruneable ? "Freezable" : "UnFreezable", false);
    tools_.WriteCloseBracket(out_, true, true);

    TIterateObjCount counter;
    matrix.Iterate(counter, FMaskExists);
    // The sparse list is used when fewer than 35% of the nFrom×nTo cells hold an arc. For example,
    // a 10 by 10 matrix with 30 arcs is listed, while one with 50 is written in full. Empty layers
    // give 0, which is not above any count, so the matrix form is used with no rows.
    if (0.35 * nFrom * nTo > counter.count) {
      tools_.WriteStartTag(out_, "WeightList", true);
      // List weights go through WriteNumberValue with 15 digits after the point, while matrix
      // cells use 15 significant digits.
      TIterateObjSaveWeights saver(tools_, out_, pruneable, kPrecision);
      matrix.Iterate(saver, FMaskExists);
      tools_.WriteEndTag(out_, "WeightList");
    } else {
      WriteMatrix(matrix, nFrom, nTo, pruneable);
    }
    tools_.WriteEndTag(out_, "ConnectionLayer");
  }

  /// One row of cells per from-neuron; the column and row numbers stand in comments.
  void WriteMatrix(TBasicConnections& matrix, int nFrom, int nTo, bool pruneable) {
    tools_.WriteOpenBracket(out_, true);
    tools_.WriteStartTag(out_, "Matrix", false);
    tools_.WriteStartTag(out_, "Weights", false);
    if (pruneable) tools_.WriteStartTag(out_, "TrainableInfo", false);
    tools_.WriteCloseBracket(out_, true, true);

    std::string line = "/* To->";
    for (int j = 0; j < nTo; ++j) {
      const int width = j == 0 ? (pruneable ? kPrecision : kPrecision - 2)
                               : (pruneable ? kPrecision + 8 : kPrecision + 6);
      AppendRight(line, j, width);
    }
    line += "  From */\n";
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));

    for (int i = 0; i < nFrom; ++i) {
      line.clear();
      for (int j = 0; j < nTo; ++j) {
        const bool exists = matrix.IsValid(i, j);
        if (exists) {
          AppendWeight(line, matrix.GetWeight(i, j), kCellWidth);
        } else {
          AppendRight(line, "-", 1, kCellWidth);
        }
        line += ' ';
        // The mark is "-" where no arc exists; otherwise it is T or F for the arc's trainable
        // state.
        if (pruneable) line += !exists ? "- " : matrix.IsTrainable(i, j) ? "T " : "F ";
      }
      line += " /* ";
      // A width of 0 writes the row number without padding.
      AppendRight(line, i, 0);
      line += " */\n";
      out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    }
    tools_.WriteEndTag(out_, "Matrix");
  }

  FileTools& tools_;
  std::ostream& out_;
  TBasicNetwork& network_;
  const TFnRegistry& registry_;
};

}  // namespace

// Matrix Iterate calls this once per visited arc; here that is each existing arc, given
// FMaskExists.
void TIterateObjCount::Visit() { ++count; }

// Each arc becomes one bracket on its own line. The weight is written in fixed form with
// `precision` digits after the point.
void TIterateObjSaveWeights::Visit() {
  tools->WriteOpenBracket(*out, true);
  tools->WriteIntegerValue(*out, "From", fromNode, false);
  tools->WriteIntegerValue(*out, "To", toNode, false);
  tools->WriteNumberValue(*out, "Weight", *weight, precision, false);
  if (writeTrainable) tools->WriteStartTag(*out, trainable ? "Trainable" : "UnTrainable", false);
  tools->WriteCloseBracket(*out, true, true);
}

void FileTools::WriteNetwork(std::ostream& out, TBasicNetwork* network,
                             std::unique_ptr<TKQstructure> report) {
  report.reset();
  KARTLO_ASSERT(network != nullptr);
  // Every check runs before the first byte is written, so a network refused here leaves the stream
  // untouched. Only the bias refusal inside Write can stop after partial output.
  out.precision(kPrecision);
  CheckWritable(out, *network);
  NetworkWriter(*this, out, *network).Write();
}

void FileTools::SaveNetwork(const char* filename, TBasicNetwork* network,
                            std::unique_ptr<TKQstructure> report) {
  KARTLO_ASSERT(filename != nullptr);
  // A failed save leaves an existing file as it was: the text goes to a
  // temporary file that only a complete, flushed and closed write puts in place.
  TOutputFile file(filename);
  // Every error thrown inside, whether from this function or from the writer, passes through the
  // catch below, which detaches the file's stream from the error before the file object ends.
  try {
    const auto fail = [&] {
      Refuse(file.Stream(), std::string("Cannot write network file ") + filename + ": " +
                                file.Failure());
    };
    // An unopened file is refused before any writing, with TOutputFile's failure text in the
    // message.
    if (!file.IsOpen()) fail();
    WriteNetwork(file.Stream(), network, std::move(report));
    // Even a complete write is refused when putting the file in place fails, so the caller never
    // sees success without a committed file.
    if (!file.Commit()) fail();
  } catch (Error& e) {
    // The stream ends with this call; the error must not point at it.
    if (e.output == &file.Stream()) e.output = nullptr;
    throw;
  }
}

}  // namespace kartlo
