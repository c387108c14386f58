// Data set files: the header, the row lines with their label lists, the
// whole-file and block readers, the writer and the probe.
//
// Readers collect a part's values in growing vectors and build the Data only
// once every announced row has arrived, so a header that announces more rows
// or columns than the file holds fails with the ordinary syntax error instead
// of reserving memory for values that are not there.

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "DataObject/Data.h"
#include "DataObject/TLabelList.h"
#include "FileHandler/FileTools.h"
#include "FileHandler/TDataRowWriter.h"
#include "FileHandler/TDataSetReader.h"
#include "Text/TOutputFile.h"
#include "KQmessage/Assert.h"
#include "KQmessage/KQML.h"
#include "KQmessage/StrCaseCmp.h"

namespace kartlo {
namespace {

/// A Data of `rows` rows filled with the collected rows, appended one by one.
std::unique_ptr<Data> Build(int rows, int inputs, int outputs, bool labels,
                            const std::vector<double>& in, const std::vector<double>& out,
                            const std::vector<TLabelList>& lists) {
  // The vectors hold the values row after row, so `in` needs rows·inputs values and `out` needs
  // rows·outputs.
  auto data = std::make_unique<Data>(rows, inputs, outputs, labels);
  for (int row = 0; row < rows; ++row) {
    const std::size_t r = static_cast<std::size_t>(row);
    // A part with no inputs or outputs passes null instead of a pointer into an empty vector.
    data->AddRow(inputs > 0 ? in.data() + r * static_cast<std::size_t>(inputs) : nullptr,
                 outputs > 0 ? out.data() + r * static_cast<std::size_t>(outputs) : nullptr,
                 nullptr);
    // The labels go to the row just added, so `lists` needs one entry per row.
    if (labels) data->SetLabels(data->MbrNdxLastRow, &lists[r]);
  }
  return data;
}

// A part missing from the layout leaves its pointer untouched. The readers reset both pointers
// before calling this, so a missing part stays null.
void BuildParts(const TRowLayout& layout, int rows, const TRowBlock& got,
                std::unique_ptr<Data>& expected, std::unique_ptr<Data>& generated) {
  if (layout.part1) {
    expected = Build(rows, layout.in1, layout.out1, layout.labels1, got.in1, got.out1, got.labels1);
  }
  if (layout.part2) {
    generated =
        Build(rows, layout.in2, layout.out2, layout.labels2, got.in2, got.out2, got.labels2);
  }
}

// --- Writing ------------------------------------------------------------------------

/// The row count of the parts given, or kBadRows (no part, or parts of unequal length).
int RowsToWrite(const Data* expected, const Data* generated) {
  // kBadRows is negative, so callers only need to test the result for < 0.
  if (expected == nullptr && generated == nullptr) return FileTools::kBadRows;
  const int rows = expected != nullptr ? expected->MbrNdxRows : generated->MbrNdxRows;
  // Two parts of unequal length, such as 10 and 9 rows, cannot share row lines and are refused.
  if (expected != nullptr && generated != nullptr && generated->MbrNdxRows != rows) {
    return FileTools::kBadRows;
  }
  return rows < 0 ? FileTools::kBadRows : rows;
}

int StreamResult(std::ostream& out) {
  // The flush makes write errors still in the buffer show in the stream state before it is tested.
  out.flush();
  return out ? FileTools::kSuccess : FileTools::kWriteFailed;
}

/// Runs `write` on the result file `file`: kWriteFailed, with the system's reason in `failure`,
/// when the file cannot be prepared, written or put in place; with any other code of `write`
/// the text is discarded.
template <typename Write>
int ToFile(const char* file, TOutputFile::Mode mode, std::string& failure, Write write) {
  // Cleared first, so that a successful write leaves no reason behind.
  failure.clear();
  TOutputFile out(file != nullptr ? file : "", mode);
  // When the file cannot be prepared, `write` is not run at all.
  int result = out.IsOpen() ? write(out.Stream()) : FileTools::kWriteFailed;
  // Commit runs only after full success, so a failed or refused write never replaces the existing
  // file.
  if (result == FileTools::kSuccess && !out.Commit()) result = FileTools::kWriteFailed;
  // Only kWriteFailed records the system's reason. Codes such as kBadRows leave `failure` empty.
  if (result == FileTools::kWriteFailed) failure = out.Failure();
  return result;
}

}  // namespace

// --- Header -----------------------------------------------------------------------------

int FileTools::ReadDataSetHeader(std::istream& in, int& inputs, int& expectedOutputs,
                                 int& generatedOutputs, int& error, int& rows, TagInfo& tag) {
  // A rows value of -1 means no Rows tag was met; this function returns kSuccess even then.
  inputs = expectedOutputs = generatedOutputs = error = 0;
  rows = -1;
  // Inputs, ExpectedOutputs, GeneratedOutputs and Error must come in this order, each at most
  // once, and any of them may be left out. Rows may come anywhere and more than once, and the last
  // one wins. An unknown tag or one out of order gives kBadHeader.
  int stage = 0;
  tag = ReadTag(in, nullptr, false);
  while (tag.kind == Assignment) {
    // An assignment whose bracket is still open is not a header tag.
    if (tag.more) return kBadHeader;
    long value = -1;
    // The value Labels leaves -1, which is how ExpectedOutputs and GeneratedOutputs hold a part's
    // labels. Any other value must parse as an integer.
    if (strcasecmp(tag.value.c_str(), "LABELS") != 0) {
      value = ParseInteger(in, tag.value.c_str());
      // A long can be wider than an int, so the value is checked against the int range before it
      // is stored.
      if (value < INT_MIN || value > INT_MAX) Fail(in, "Count out of range");
    }
    const char* keyword = tag.name.c_str();
    int* target = nullptr;
    bool counted = false;  // a plain count: Labels or a negative number are refused
    if (strcasecmp(keyword, "INPUTS") == 0 && stage == 0) {
      target = &inputs;
      counted = true;
      stage = 1;
    } else if (strcasecmp(keyword, "EXPECTEDOUTPUTS") == 0 && stage <= 1) {
      target = &expectedOutputs;
      stage = 2;
    } else if (strcasecmp(keyword, "GENERATEDOUTPUTS") == 0 && stage <= 2) {
      target = &generatedOutputs;
      stage = 3;
    } else if (strcasecmp(keyword, "ERROR") == 0 && stage <= 3) {
      target = &error;
      counted = true;
      stage = 4;
    } else if (strcasecmp(keyword, "ROWS") == 0) {
      target = &rows;
      counted = true;
    } else {
      return kBadHeader;
    }
    // This refuses both Labels and negative numbers for Inputs, Error and Rows, all with the same
    // message.
    if (counted && value < 0) Fail(in, "No labels in inputs");
    *target = static_cast<int>(value);
    // The loop stops at the first tag that is not an assignment, which stays in `tag` for the
    // caller.
    tag = ReadTag(in, nullptr, false);
  }
  return kSuccess;
}

// --- Whole-file reader ------------------------------------------------------------------

int FileTools::LoadDataSets(const char* file, std::unique_ptr<Data>& expected,
                            std::unique_ptr<Data>& generated,
                            std::unique_ptr<TKQstructure> report) {
  // The report is released without being filled.
  report.reset();
  std::ifstream in;
  // Only a failed open is returned as a code. ReadDataSets returns only kSuccess, so bad content
  // can surface only as an exception.
  if (!TDataSetReader::Open(file, in)) return kCannotOpen;
  return ReadDataSets(in, expected, generated);
}

int FileTools::ReadDataSets(std::istream& in, std::unique_ptr<Data>& expected,
                            std::unique_ptr<Data>& generated) {
  // Both pointers are reset so that a part the file lacks stays null.
  expected.reset();
  generated.reset();
  TDataSetReader reader(*this, in);
  reader.ReadHeader();
  TRowBlock got;
  // All announced rows are read as one block, and the Data is built only after the end tags have
  // been checked.
  reader.ReadRows(reader.Header().rows, got);
  reader.ReadEnd();
  BuildParts(reader.Layout(), reader.Header().rows, got, expected, generated);
  return kSuccess;
}

int FileTools::LoadDataSet(const char* file, std::unique_ptr<Data>& expected) {
  std::unique_ptr<Data> generated;
  const int result = LoadDataSets(file, expected, generated);
  // The file is refused for having a part 2, yet `expected` stays filled with part 1. The part-2
  // Data is dropped when `generated` goes out of scope.
  if (result == kSuccess && generated != nullptr) return kBadHeader;
  return result;
}

int FileTools::ReadDataSet(std::istream& in, std::unique_ptr<Data>& expected) {
  std::unique_ptr<Data> generated;
  const int result = ReadDataSets(in, expected, generated);
  if (result == kSuccess && generated != nullptr) return kBadHeader;
  return result;
}

// --- Block reader -----------------------------------------------------------------------

int FileTools::LoadDataBlock(const char* file, int* offset, int* rows,
                             std::unique_ptr<Data>& expected, std::unique_ptr<Data>& generated) {
  std::ifstream in;
  if (!TDataSetReader::Open(file, in)) return kCannotOpen;
  return ReadDataBlock(in, offset, rows, expected, generated);
}

int FileTools::LoadDataBlock(const char* file, int* offset, int* rows,
                             std::unique_ptr<Data>& expected) {
  std::unique_ptr<Data> generated;
  return LoadDataBlock(file, offset, rows, expected, generated);
}

int FileTools::ReadDataBlock(std::istream& in, int* offset, int* rows,
                             std::unique_ptr<Data>& expected, std::unique_ptr<Data>& generated) {
  KARTLO_ASSERT(offset != nullptr && rows != nullptr);
  expected.reset();
  generated.reset();
  TDataSetReader reader(*this, in);
  // After the header the stream stands just past the start tag "Data", which is where offsets are
  // counted from.
  reader.ReadHeader();

  // Offsets count from the character after the start tag "Data".
  std::streambuf* sb = in.rdbuf();
  // A stream that cannot report its position gives -1 here and is refused.
  const std::streamoff start = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  if (start < 0) Fail(in, "Cannot position in file");
  if (*offset < 0) Fail(in, "Bad block offset");
  if (sb->pubseekpos(start + *offset, std::ios_base::in) < 0) Fail(in, "Cannot position in file");
  // The eof bit is cleared because a stream that reached the end earlier could not read after the
  // seek. Other error bits stay set.
  in.clear(in.rdstate() & ~std::ios_base::eofbit);

  // A part that only carries labels is read as well, so that its lists are consumed.
  const TRowLayout& layout = reader.Layout();
  // A negative row count reads nothing and builds empty parts.
  const int count = *rows > 0 ? *rows : 0;
  TRowBlock got;
  reader.ReadRows(count, got);

  // The offset returned is the end of this block, so passing it back continues with the next rows.
  // For example, offset 0 and 100 rows return the bytes those 100 rows took. The end tags are
  // never checked here, and *rows is left unchanged.
  const std::streamoff end = sb->pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  // The block's length must fit the int offset.
  if (end < start || end - start > INT_MAX) Fail(in, "Bad block offset");
  BuildParts(layout, count, got, expected, generated);
  *offset = static_cast<int>(end - start);
  return kSuccess;
}

// --- Label lists --------------------------------------------------------------------------

std::unique_ptr<TLabelList> FileTools::ReadLabelList(std::istream& in) {
  auto list = std::make_unique<TLabelList>();
  ReadLabelListInto(*this, in, list.get());
  return list;
}

void FileTools::WriteLabelList(std::ostream& out, const TLabelList* list) {
  // The list is built as text and written with a single insertion.
  std::string text;
  TDataRowWriter::AppendLabelList(text, list);
  out << text;
}

// --- Writer -------------------------------------------------------------------------------

int FileTools::SaveDataSet(const char* file, Data* expected, Data* generated,
                           std::unique_ptr<TKQstructure> report) {
  report.reset();
  // Bad row counts are refused before TOutputFile touches the file.
  if (RowsToWrite(expected, generated) < 0) return kBadRows;
  // One stream for the whole file, so that pipes and devices receive it in one piece.
  return ToFile(file, TOutputFile::Mode::kReplace, writeFailure_,
                [&](std::ostream& out) { return WriteDataSet(out, expected, generated); });
}

int FileTools::WriteDataSet(std::ostream& out, Data* expected, Data* generated) {
  const int rows = RowsToWrite(expected, generated);
  if (rows < 0) return kBadRows;
  int inputs = 0;
  int expectedOutputs = 0;
  int generatedOutputs = 0;
  int error = 0;
  if (expected != nullptr) {
    // In the header, part 1 gives Inputs and ExpectedOutputs, while part 2 gives GeneratedOutputs
    // (its inputs) and Error (its outputs).
    inputs = expected->MbrLngInputs;
    expectedOutputs = expected->MbrLngOutputs;
    if (expected->MbrFlgLabels) {
      KARTLO_ASSERT_TEXT(expectedOutputs == 0, "LngExpectedOutputs == 0");
      // A labelled part has no output values; -1 makes the header say Labels, as ReadDataSetHeader
      // reads it back.
      expectedOutputs = -1;
    }
  }
  if (generated != nullptr) {
    generatedOutputs = generated->MbrLngInputs;
    error = generated->MbrLngOutputs;
    if (generated->MbrFlgLabels) {
      KARTLO_ASSERT_TEXT(generatedOutputs == 0, "LngCalculatedOutputs == 0");
      generatedOutputs = -1;
    }
  }
  // Each step runs only if the one before succeeded, so a failure stops the output where it
  // happened.
  int result = WriteDataSetHeader(out, inputs, expectedOutputs, generatedOutputs, error, rows);
  if (result == kSuccess) result = WriteDataRows(out, expected, generated);
  if (result == kSuccess) result = WriteDataSetEnd(out);
  return result;
}

int FileTools::WriteDataSetHeader(const char* file, int inputs, int expectedOutputs,
                                  int generatedOutputs, int error, int rows) {
  // A negative count is refused before the file is replaced, so the old file is kept.
  if (rows < 0) return kBadRows;
  return ToFile(file, TOutputFile::Mode::kReplace, writeFailure_, [&](std::ostream& out) {
    return WriteDataSetHeader(out, inputs, expectedOutputs, generatedOutputs, error, rows);
  });
}

int FileTools::WriteDataSetHeader(std::ostream& out, int inputs, int expectedOutputs,
                                  int generatedOutputs, int error, int rows) {
  if (rows < 0) return kBadRows;
  WriteFormatVersion(out);
  WriteStartTag(out, "DataSet", true);
  // Rows is written first; the reader accepts Rows in any position.
  WriteIntegerValue(out, "Rows", rows, true);
  WriteIntegerValue(out, "Inputs", inputs, true);
  if (expectedOutputs == -1) {
    WriteStringValue(out, "ExpectedOutputs", "Labels", true);
  } else {
    WriteIntegerValue(out, "ExpectedOutputs", expectedOutputs, true);
  }
  if (generatedOutputs == -1) {
    WriteStringValue(out, "GeneratedOutputs", "Labels", true);
  } else {
    WriteIntegerValue(out, "GeneratedOutputs", generatedOutputs, true);
  }
  WriteIntegerValue(out, "Error", error, true);
  WriteNewLine(out);
  WriteStartTag(out, "Data", true);
  return StreamResult(out);
}

int FileTools::WriteDataRows(const char* file, Data* expected, Data* generated,
                             std::unique_ptr<TKQstructure> report) {
  report.reset();
  if (RowsToWrite(expected, generated) < 0) return kBadRows;
  // Appends to the file that WriteDataSetHeader created. The intended order is the header, then
  // WriteDataRows as often as needed, then WriteDataSetEnd.
  return ToFile(file, TOutputFile::Mode::kAppend, writeFailure_,
                [&](std::ostream& out) { return WriteDataRows(out, expected, generated); });
}

int FileTools::WriteDataRows(std::ostream& out, Data* expected, Data* generated) {
  const int rows = RowsToWrite(expected, generated);
  if (rows < 0) return kBadRows;
  TDataRowWriter writer(out);
  // Each row line holds part 1's inputs, then its labels or outputs, then part 2's labels or
  // inputs, then its outputs. Gaps separate the groups.
  for (int row = 0; row < rows; ++row) {
    if (expected != nullptr) {
      writer.Values(expected->InputRowPtr(row), expected->MbrLngInputs);
      writer.Gap();
      if (expected->MbrFlgLabels) {
        writer.Labels(expected->GetLabels(row));
      } else {
        writer.Values(expected->OutputRowPtr(row), expected->MbrLngOutputs);
      }
    }
    if (generated != nullptr) {
      writer.Gap();
      if (generated->MbrFlgLabels) {
        writer.Labels(generated->GetLabels(row));
      } else {
        writer.Values(generated->InputRowPtr(row), generated->MbrLngInputs);
      }
      writer.Gap();
      writer.Values(generated->OutputRowPtr(row), generated->MbrLngOutputs);
    }
    // The first failed row stops the writing with kWriteFailed; rows already written stay in the
    // stream.
    if (!writer.EndRow()) return kWriteFailed;
  }
  return writer.Finish() ? kSuccess : kWriteFailed;
}

int FileTools::WriteDataSetEnd(const char* file) {
  return ToFile(file, TOutputFile::Mode::kAppend, writeFailure_,
                [&](std::ostream& out) { return WriteDataSetEnd(out); });
}

int FileTools::WriteDataSetEnd(std::ostream& out) {
  // Closes the Data and DataSet tags that WriteDataSetHeader opened.
  WriteEndTag(out, "Data");
  WriteNewLine(out);
  WriteEndTag(out, "DataSet");
  return StreamResult(out);
}

// --- Probe --------------------------------------------------------------------------------

std::unique_ptr<TKQstructure> FileTools::ProbeFile(const char* file) {
  std::ifstream in;
  // A file that cannot be opened is reported as an error structure rather than a return code.
  if (!TDataSetReader::Open(file, in)) return TKQstructure::MakeError("file-read-error");
  return ProbeStream(in);
}

std::unique_ptr<TKQstructure> FileTools::ProbeStream(std::istream& in) {
  // A null name accepts any start tag, and its name is then matched without regard to case.
  const std::string name = ExpectStartTag(ReadTag(in, nullptr, false), in, nullptr);
  if (strcasecmp(name.c_str(), "DATASET") == 0) {
    TDataSetHeader h;
    TagInfo tag;
    // A header with an unknown, repeated or misplaced tag gives bad-header. A missing Rows tag
    // reports rows as -1.
    if (ReadDataSetHeader(in, h.inputs, h.expectedOutputs, h.generatedOutputs, h.error, h.rows,
                          tag) != kSuccess) {
      return TKQstructure::MakeError("bad-header");
    }
    auto result = std::make_unique<TKQstructure>("data");
    result->SetInteger("rows", h.rows);
    result->SetInteger("inputs", h.inputs);
    // The expected outputs are reported as actual-outputs and the generated outputs as
    // calc-outputs. A labelled part shows -1.
    result->SetInteger("actual-outputs", h.expectedOutputs);
    result->SetInteger("calc-outputs", h.generatedOutputs);
    result->SetInteger("errors", h.error);
    return result;
  }
  if (strcasecmp(name.c_str(), "NETWORK") == 0) return std::make_unique<TKQstructure>("network");
  // Any other start tag is reported with its name under "header".
  auto result = TKQstructure::MakeError("unknown-header");
  result->SetString("header", name.c_str());
  return result;
}

}  // namespace kartlo
