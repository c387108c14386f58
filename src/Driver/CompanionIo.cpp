/*
 * Opens the companion programs' inputs and results, with "-" meaning the standard streams they
 * were given, and reads Kohonen maps. ReadKohonenMap has RecogniseInput look at the start of the
 * stream and replay it. It then reads through a records capture and a line counter, so errors
 * carry a line, and takes either a SOM_PAK codebook or a network file. The remaining functions
 * parse and check --delimiter and decide whether a progress bar is shown.
 */
#include "Driver/CompanionIo.h"

#include "Console/TProgressBar.h"
#include "FileHandler/FileTools.h"
#include "Formats/TDelimitedReader.h"
#include "Formats/TRecordsCapture.h"
#include "Text/TLineCountingBuffer.h"
#include "Formats/TSomPakCodebook.h"
#include "NeuralNets/TBasicNetwork.h"
#include "NeuralNets/TKohonenNetwork.h"
#include "Parallel/ThreadCount.h"

#include <sys/stat.h>

#include <iostream>
#include <istream>
#include <ostream>
#include <utility>

namespace kartlo {

bool TResult::Commit() {
  // A file result is committed through TOutputFile. Standard output can only be flushed, and its
  // stream state tells whether any write failed.
  if (file_) return file_->Commit();
  stream_->flush();
  return static_cast<bool>(*stream_);
}

std::string TResult::Reason() const {
  // Standard output and a file with no recorded failure both give "".
  if (!file_ || file_->Failure().empty()) return "";
  return ": " + file_->Failure();
}

std::unique_ptr<TResult> OpenResult(const std::string& path, std::ostream& standardOutput) {
  auto result = std::unique_ptr<TResult>(new TResult);
  if (path == "-") {
    result->stream_ = &standardOutput;
    result->display_ = "(standard output)";
    return result;
  }
  result->display_ = path;
  // If the file does not open, `stream_` stays null, so IsOpen is false and Reason carries the
  // cause.
  result->file_.emplace(path);
  if (result->file_->IsOpen()) result->stream_ = &result->file_->Stream();
  return result;
}

TInput::TInput(const std::string& name, std::istream& standardInput) : display_(name) {
  if (name == "-") {
    display_ = "(standard input)";
    stream_ = &standardInput;
    return;
  }
  file_.open(name, std::ios::binary);
  if (!file_.is_open()) return;
  file_.peek();  // a directory fails here
  if (file_.bad()) return;
  // Clears the end-of-file state that peek sets on an empty file, so reading starts from a clean
  // stream.
  file_.clear();
  stream_ = &file_;
  struct stat st {};
  // A failed stat, or anything that is not a regular file, leaves `regular_` false and the size at
  // 0.
  if (::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
}

std::optional<TFileFormat> RecogniseInput(std::istream& in, TRecognised& recognised) {
  std::optional<TFileFormat> format;
  std::string start = TakeRecognisedStart(in.rdbuf(), format);
  // The new buffer serves the bytes already taken before the rest of `in`, so readers see the
  // input from its start.
  recognised.buffer = std::make_unique<TReplayStreamBuf>(std::move(start), in.rdbuf());
  recognised.stream = std::make_unique<std::istream>(recognised.buffer.get());
  return format;
}

std::unique_ptr<TKohonenNetwork> ReadKohonenMap(std::istream& in, const std::string& name,
                                                std::optional<TFileFormat> format,
                                                TMapRecords* records) {
  TRecognised recognised;
  const std::optional<TFileFormat> told = RecogniseInput(in, recognised);
  // A format given by the caller wins over the one the content tells.
  if (!format) format = told;
  // The records block passes on the way in; the line counter outside it tells where an error
  // lies.
  TRecordsCapture capture(*recognised.buffer);
  TLineCountingBuffer lines(capture, name);
  std::istream stream(&lines);
  try {
    if (format == TFileFormat::kSomPakCodebook) {
      const TSomPakCodebook book = TSomPakCodebook::Read(stream);
      if (records != nullptr) {
        *records = TMapRecords{};
        if (book.topology == "hexa") records->lattice = "hexagonal";
        if (book.neighbourhood != "gaussian") records->neighbourhood = book.neighbourhood;
      }
      return book.ToNetwork();
    }
    if (format != TFileFormat::kNetwork) {
      throw FileTools::Error(
          "not a map: " + (format ? "a " + FormatName(*format) + " file"
                                  : std::string("neither a network file nor a SOM_PAK codebook")));
    }
    FileTools tools;
    tools.SetEchoStream(nullptr);
    std::unique_ptr<TBasicNetwork> network = tools.ReadNetwork(stream);
    if (network == nullptr) throw FileTools::Error("the network file holds no network");
    if (dynamic_cast<TKohonenNetwork*>(network.get()) == nullptr) {
      throw FileTools::Error(std::string("the network is of type ") + network->GetNetworkNType() +
                             ", not a Kohonen map");
    }
    // The dynamic_cast check above makes this static_cast valid.
    std::unique_ptr<TKohonenNetwork> map(static_cast<TKohonenNetwork*>(network.release()));
    TMapRecords read = capture.Records();
    // The captured records are checked against the neuron counts of layers 1 and 2 before they are
    // handed out.
    const std::string problem = read.Problem(map->layers[1]->numNeurons, map->layers[2]->numNeurons);
    if (!problem.empty()) throw FileTools::Error("map records: " + problem);
    if (records != nullptr) *records = std::move(read);
    return map;
  } catch (FileTools::Error& e) {
    // The stream is gone on the way out; the error must not point at it.
    if (e.input == &stream) e.input = nullptr;
    throw;
  }
}

int DefaultThreads() { return DefaultThreadCount(); }

char DelimiterOfOption(const std::string& option) {
  // An empty option means the delimiter is detected.
  if (option.empty()) return TDelimitedReader::kDetect;
  if (option == "tab") return '\t';
  if (option == "space" || option == "whitespace") return TDelimitedReader::kWhitespace;
  // Any other option gives its first character: ";" gives ';', and "comma" would give 'c', which
  // CheckDelimiterOption refuses.
  return option[0];
}

std::string CheckDelimiterOption(const std::string& option) {
  if (option == "tab" || option == "space" || option == "whitespace") return {};
  // Only a single character other than a quote or a line end passes. An empty option gets the
  // complaint here, although DelimiterOfOption maps it to kDetect.
  if (option.size() == 1 && option[0] != '"' && option[0] != '\n' && option[0] != '\r') return {};
  return "the delimiter is one character (not a quote or a line end), 'tab' or 'space'";
}

bool ShowProgress(const std::ostream& err) {
  // Comparing buffers means an `err` that writes anywhere else shows no bar, even when standard
  // error is a terminal.
  return err.rdbuf() == std::cerr.rdbuf() && TProgressBar::StandardErrorIsTerminal();
}

}  // namespace kartlo
