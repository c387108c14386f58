/*
 * Tests Kartlo's command-line driver and its error handler in-process. Handle runs a callable
 * through RunHandled and captures the status and both streams, so each kind of exception can be
 * matched against the exact text it produces. RunWith does the same for a whole RunKartlo
 * invocation with given arguments and standard input. The StandardInput fixture writes map and
 * data files into a scratch directory, for runs that read "-" or are given data of another format.
 * OtherDataFormat is probed directly on short stream heads.
 */
#include "Driver/Kartlo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Driver/TestFiles.h"
#include "FileHandler/FileTools.h"
#include "KQmessage/TException.h"
#include "kartlo/Version.h"

namespace kartlo {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The status comes from RunHandled: the callable's own value on success, and 1 for every exception
// the cases throw.
Outcome Handle(const std::function<int()>& road) {
  std::ostringstream out, err;
  const int status = RunHandled(road, out, err);
  return {status, out.str(), err.str()};
}

TEST(Handler, ReportsEachFailureOnItsStream) {
  struct Case {
    const char* name;
    std::function<int()> road;
    Outcome expected;
  };
  // A TException goes to standard error as three lines (message, category, origin), each blank
  // when absent. A FileTools::Error goes to standard output as its message, plus a "Kartlo:
  // file[:line]: message" line on standard error only when it names a file. Standard exceptions
  // get a single "Kartlo:" line.
  const Case cases[] = {
      {"success", [] { return 0; }, {0, "", ""}},
      {"TException",
       []() -> int { throw TException("Invalid Data Row", "Bad Parameter", "Data::GetInputDatum"); },
       {1, "", "Invalid Data Row\nBad Parameter\nData::GetInputDatum\n"}},
      {"TException without category or origin",
       []() -> int { throw TException("Broken"); },
       {1, "", "Broken\n\n\n"}},
      {"FileTools::Error",
       []() -> int { throw FileTools::Error{"Unexpected End Tag", nullptr, nullptr}; },
       {1, "Unexpected End Tag\n", ""}},
      {"FileTools::Error that knows where it lies",
       []() -> int {
         FileTools::Error error("Unexpected End Tag");
         error.file = "map.net";
         error.line = 23;
         throw error;
       },
       {1, "Unexpected End Tag\n", "Kartlo: map.net:23: Unexpected End Tag\n"}},
      {"FileTools::Error that knows its file only",
       []() -> int {
         FileTools::Error error("Error on File Open");
         error.file = "map.net";
         throw error;
       },
       {1, "Error on File Open\n", "Kartlo: map.net: Error on File Open\n"}},
      {"bad_alloc", []() -> int { throw std::bad_alloc(); }, {1, "", "Kartlo: out of memory\n"}},
      {"other std::exception", []() -> int { throw std::runtime_error("disk on fire"); },
       {1, "", "Kartlo: disk on fire\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome got = Handle(c.road);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.err, c.expected.err);
  }
}

TEST(Handler, TExceptionTextsSurviveUnwinding) {
  // The texts are owned by the exception object, not by the frame that threw it.
  const Outcome got = Handle([]() -> int {
    std::string row = "Invalid Data Row";
    throw TException(row.c_str(), "Bad Parameter", "Data::GetInputDatum");
  });
  EXPECT_EQ(got.err, "Invalid Data Row\nBad Parameter\nData::GetInputDatum\n");
}

/// A run of RunKartlo with `args` after the program name and `input` as standard input.
Outcome RunWith(const std::vector<std::string>& args, const std::string& input = {}) {
  // The argv pointers point into the strings of args, which outlive the call.
  std::vector<const char*> argv = {"Kartlo"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = RunKartlo(static_cast<int>(argv.size()), argv.data(), in, out, err);
  return {status, out.str(), err.str()};
}

TEST(CommandLine, HelpAndVersionOnlyAlone) {
  const std::string usage = std::string(kUsageLine) + "\n";
  const Outcome help = RunWith({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 only tests whether the help text starts with the usage line.
  EXPECT_EQ(help.out.rfind(usage, 0), 0U) << help.out;
  EXPECT_NE(help.out.find("KARTLO_THREADS"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  struct Case {
    std::vector<std::string> args;
    Outcome expected;
  };
  const Case cases[] = {
      {{"-h"}, help},
      {{"--version"}, {0, std::string("Kartlo ") + kVersion + "\n", ""}},
      // Any other single argument, and options among other arguments, are as ever.
      {{"--HELP"}, {1, "", usage}},
      {{"-v"}, {1, "", usage}},
      {{"--help", "a"}, {1, "", usage}},
      {{"--version", "a", "b", "c"}, {1, "", usage}},
      // Three arguments are three file names, whatever they look like.
      {{"--help", "b", "c"},
       {1, "Error on File Open\n", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " and " + std::to_string(c.args.size() - 1) + " more");
    const Outcome got = RunWith(c.args);
    EXPECT_EQ(got.status, c.expected.status);
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.err, c.expected.err);
  }
}

class StandardInput : public testfiles::ScratchDirTest {
 protected:
  StandardInput() : ScratchDirTest("kartlo-stdin-") {}
};

TEST_F(StandardInput, DashReadsItAndAFileNamedDashIsAFile) {
  const std::string map = Path("map.net");
  testfiles::WriteFile(map, testfiles::Fixture("map2x2.net"));
  const std::string data = testfiles::Fixture("labelled.dat");
  const std::string result = Path("out.dat");

  // "-" as the data argument reads the rows from the string given as standard input.
  const Outcome piped = RunWith({map, "-", result}, data);
  EXPECT_EQ(piped.status, 0) << piped.out << piped.err;
  EXPECT_EQ(piped.out + piped.err, "");
  EXPECT_EQ(testfiles::ReadFile(result), testfiles::Fixture("expected.dat"));

  // A file named "-" is reached by any other spelling of its name; standard input is unread.
  testfiles::WriteFile(Path("-"), data);
  std::filesystem::remove(result);
  // Path("-") is a full path ending in "-", so it names a file, and the text on standard input is
  // never read.
  const Outcome file = RunWith({map, Path("-").string(), result}, "not a data set");
  EXPECT_EQ(file.status, 0) << file.out << file.err;
  EXPECT_EQ(testfiles::ReadFile(result), testfiles::Fixture("expected.dat"));

  // Errors on standard input name it so.
  const Outcome bad = RunWith({map, "-", result}, testfiles::Replace(data, "0.9 0.1", "0.9 [x"));
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "Token (number) expected\n");
  EXPECT_EQ(bad.err, "Kartlo: (standard input):12: Token (number) expected\n");
}

TEST_F(StandardInput, DataOfAnotherFormatIsToldWhichProgramReadsIt) {
  const std::string map = Path("map.net");
  testfiles::WriteFile(map, testfiles::Fixture("map2x2.net"));
  const std::string result = Path("out.dat");
  const std::string csv = Path("rows.csv");
  testfiles::WriteFile(csv, "x,y,label\n0.1,0.9,a\n");
  const std::string som = Path("rows.som");
  testfiles::WriteFile(som, "2\n0.1 0.9 a\n");
  struct Case {
    std::string data;
    std::string input;
    std::string hint;  // the second line on standard error; empty: none
  };
  // Each of these inputs fails the data set header check, and a second line on standard error says
  // which program reads the data. For standard input the hint is put conditionally.
  const Case cases[] = {
      {csv, "",
       "Kartlo: " + csv + ": the file looks like delimited text (CSV, TSV), not a data set file: "
       "kartlo-map maps it and kartlo-convert converts it to a data set file\n"},
      {som, "",
       "Kartlo: " + som + ": the file looks like SOM_PAK data, not a data set file: kartlo-convert "
       "converts it to a data set file\n"},
      {"-", "x,y,label\n0.1,0.9,a\n",
       "Kartlo: (standard input): not a data set file; if it is delimited text (CSV, TSV), "
       "kartlo-map maps it and kartlo-convert converts it to a data set file\n"},
      // A data set file that is broken elsewhere, and the map, get no such line.
      {Path("broken.dat"), "", ""},
  };
  // A file with a proper data set header but a broken value.
  testfiles::WriteFile(Path("broken.dat"), "[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n0.1 [x\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const Outcome got = RunWith({map, c.data, result}, c.input);
    EXPECT_EQ(got.status, 1);
    const std::string name = c.data == "-" ? "(standard input)" : c.data;
    if (c.hint.empty()) {
      // Without a hint, standard error holds exactly one line: its only newline is the last
      // character.
      EXPECT_EQ(got.err.find('\n'), got.err.size() - 1) << got.err;
      continue;
    }
    EXPECT_EQ(got.out, "[DATASET] expected\n");
    EXPECT_EQ(got.err, "Kartlo: " + name + ":1: [DATASET] expected\n" + c.hint);
  }
  // Giving the CSV as the map also fails, but no kartlo-map hint follows, and the result file is
  // never created.
  const Outcome mapIsCsv = RunWith({csv, csv, result});
  EXPECT_EQ(mapIsCsv.status, 1);
  EXPECT_EQ(mapIsCsv.err.find("kartlo-map"), std::string::npos) << mapIsCsv.err;
  EXPECT_FALSE(std::filesystem::exists(result));
}

TEST(OtherDataFormat, TellsDelimitedTextAndSomPakDataFromTheRest) {
  struct Case {
    std::string head;
    const char* format;
  };
  // Delimited text is recognized past a byte-order mark and blank lines, with commas, semicolons,
  // tabs or spaces between fields. A whole number alone on the first line marks SOM_PAK data.
  // Section headers, empty or blank input, a single word, a negative count, control characters,
  // UTF-16 and text that starts too far in all give the empty string. The UTF-16 head is built
  // with an explicit length of 10 so that its NUL bytes are kept.
  const Case cases[] = {
      {"Sepal.Length,Sepal.Width,Species\n5.1,3.5,setosa\n", "delimited text"},
      {"\xEF\xBB\xBF\n\n  a;b\n", "delimited text"},
      {"5.1\t3.5\n", "delimited text"},
      {"  5.1 3.5 1.4\n", "delimited text"},
      {"4\n5.1 3.5 1.4 0.2 setosa\n", "SOM_PAK data"},
      {"[DataSet]\n", ""},
      {"  [NeuralNetwork]\n", ""},
      {"", ""},
      {"\n \n", ""},
      {"word\n", ""},
      {"-4\n", ""},
      {"a b\x01 c\n", ""},
      {std::string("\xFF\xFE" "a\0,\0b\0\n\0", 10), ""},  // UTF-16
      {std::string(70000, ' ') + "a,b\n", ""},  // past what is looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    std::istringstream head(c.head);
    EXPECT_EQ(OtherDataFormat(head), c.format);
  }
}

TEST(Handler, AHintFollowsTheWhereLine) {
  const auto road = []() -> int {
    FileTools::Error error("[DATASET] expected");
    error.file = "rows.csv";
    error.line = 1;
    throw error;
  };
  std::ostringstream out, err;
  // The fourth argument builds a hint from the file and the message. The hint is printed after the
  // where-line as "Kartlo: file: hint".
  const int status = RunHandled(road, out, err, [](const std::string& file, const std::string& message) {
    return file + " | " + message;
  });
  EXPECT_EQ(status, 1);
  EXPECT_EQ(out.str(), "[DATASET] expected\n");
  EXPECT_EQ(err.str(), "Kartlo: rows.csv:1: [DATASET] expected\nKartlo: rows.csv: rows.csv | [DATASET] expected\n");
}

TEST(CommandLine, WrongArgumentCountPrintsUsage) {
  // argc 1, 3 and 5 leave 0, 2 or 4 arguments, none of them a lone option or three file names. So
  // each prints the usage line, writes nothing to standard output, and reaches none of the named
  // files.
  for (int argc : {1, 3, 5}) {
    SCOPED_TRACE(argc);
    const char* argv[] = {"Kartlo", "/nonexistent/a", "/nonexistent/b", "/nonexistent/c",
                          "/nonexistent/d"};
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunKartlo(argc, argv, in, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Usage: Kartlo WeightFile LabelFile CoordinateFile\n");
  }
}

}  // namespace
}  // namespace kartlo
