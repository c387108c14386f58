// kartlo-convert run in-process: conversions between every pair of formats of a kind, round
// trips that keep every value, refusals that say where, and results that appear whole or not
// at all.

#include "Driver/KartloConvert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Driver/KartloInspect.h"
#include "Driver/TestFiles.h"
#include "Formats/TMapFile.h"

namespace kartlo {
namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

// status stays -1 unless the run sets it.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The converter runs inside the test process, with "kartlo-convert" as argv[0] and `input` as
// standard input. The argv pointers point into `args`, which lives until the call returns.
Outcome Convert(const std::vector<std::string>& args, const std::string& input = "") {
  std::vector<const char*> argv = {"kartlo-convert"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in(input);
  std::ostringstream out, err;
  Outcome outcome;
  outcome.status = RunKartloConvert(static_cast<int>(argv.size()), argv.data(), in, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

class KartloConvert : public ScratchDirTest {
 protected:
  KartloConvert() : ScratchDirTest("kartlo-convert-") {}

  // The file is written into the scratch directory, and its full path is returned for use as a
  // command-line argument.
  std::string Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name).string();
  }
};

/// `text` with every `from` replaced by `to`.
std::string Fill(std::string text, const std::string& from, const std::string& to) {
  // Each search starts again after the inserted text, so a replacement that contains `from` is not
  // replaced again. For example, Fill("{in}x", "{in}", "a{in}") gives "a{in}x".
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// A data set file of `rows` rows, as the library writes its header.
std::string DataSet(int rows, int inputs, const char* outputs, const std::string& lines) {
  // The `outputs` field takes a count such as "0" or "2", or "Labels" when each row carries a
  // label list instead of outputs.
  return "[FormatVersion = 1.0]\n\n[DataSet]\n[Rows = " + std::to_string(rows) + "]\n[Inputs = " +
         std::to_string(inputs) + "]\n[ExpectedOutputs = " + outputs +
         "]\n[GeneratedOutputs = 0]\n[Error = 0]\n\n[Data]\n" + lines + "[~Data]\n\n[~DataSet]\n";
}

TEST_F(KartloConvert, ConvertsRowsBetweenEveryFormat) {
  struct Case {
    const char* name;
    std::string inputName;
    std::string input;
    std::vector<std::string> options;
    std::string outputName;
    std::string output;
  };
  // These expectations show several rules. NA and empty fields become nan. The label column always
  // goes last (see the quoting case). --drop and --label count columns from 1. A SOM_PAK file
  // starts with its dimension, "#" lines are skipped, x means a missing value, and the words after
  // the values are joined into one label. Two equal labels become one label with the value 2.
  // Semicolons are detected as the delimiter. --header keeps the first line as column names, while
  // --no-header names the columns in1 and label.
  const Case cases[] = {
      {"csv to data set", "in.csv", "a,b,kind\n1.5,-2,x\n0.1,NA,y\n3,,\n", {"--label", "kind"},
       "out.dat", DataSet(3, 2, "Labels", "1.5 -2   [x ] \n0.1 nan   [y ] \n3 nan   [] \n")},
      {"csv without labels to data set", "in.csv", "1,2\n3,4\n", {}, "out.dat",
       DataSet(2, 2, "0", "1 2   \n3 4   \n")},
      {"dropped and numbered columns", "in.txt", "id kind v\n7 a 0.5\n8 b 1e-300\n",
       {"--drop", "1", "--label", "2"}, "out.dat",
       DataSet(2, 1, "Labels", "0.5   [a ] \n1e-300   [b ] \n")},
      {"data set to csv", "in.dat", DataSet(2, 2, "Labels", "1 2   [a ] \n3 4   [b c=2.5 ] \n"), {},
       "out.csv", "in1,in2,label\n1,2,a\n3,4,b c=2.5\n"},
      {"data set with outputs to tsv", "in.dat", DataSet(1, 1, "2", "0.25   7 -1 \n"), {}, "out.tsv",
       "in1\tout1\tout2\n0.25\t7\t-1\n"},
      {"SOM_PAK data to csv", "in.som", "3\n# c\n1 x 3 a b\n4 5 6\n", {"--to", "csv"}, "out",
       "in1,in2,in3,label\n1,NA,3,a b\n4,5,6,\n"},
      {"SOM_PAK data without labels to csv", "in.som", "2\n1 2\n", {"--to", "csv"}, "out",
       "in1,in2\n1,2\n"},
      {"SOM_PAK data to data set", "in.som", "2\n1 x lab lab\n", {"--to", "dataset"}, "out",
       DataSet(1, 2, "Labels", "1 nan   [lab=2.000000000 ] \n")},
      {"csv to SOM_PAK data", "in.csv", "u,v,w\n1,NA,p\n", {"--label", "w", "--to", "sompak-data"},
       "out", "2\n1 x p\n"},
      {"tsv to csv, quoting", "in.tsv", "name\tv\n\"a,b\"\t1\n", {"--label", "name"}, "out.csv",
       "v,name\n1,\"a,b\"\n"},
      {"semicolons", "in.csv", "a;b\n1;2\n", {}, "out.csv", "a,b\n1,2\n"},
      {"forced header", "in.csv", "1,2\n3,4\n", {"--header"}, "out.csv", "1,2\n3,4\n"},
      {"forced no header", "in.csv", "1,b\n", {"--no-header", "--label", "2"}, "out.csv",
       "in1,label\n1,b\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.options;
    args.push_back(Put(c.inputName, c.input));
    args.push_back(Path(c.outputName).string());
    const Outcome run = Convert(args);
    // A successful conversion must also be silent on standard error.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(Path(c.outputName)), c.output);
  }
}

// Values that need all seventeen significant digits, the extremes of doubles, a negative
// zero and missing values (infinities are refused).
const char* const kExactCsv =
    "in1,in2,in3,label\n"
    "0.30000000000000004,-1.2345678901234568e-300,12345678901234568,a\n"
    "2.2250738585072014e-308,1.7976931348623157e+308,5e-324,b\n"
    "-0,0.1,0.3333333333333333,\n"
    "-1.7976931348623157e+308,-5e-324,NA,c\n";

TEST_F(KartloConvert, RowsKeepEveryValueThroughEveryFormat) {
  const std::string csv = Put("in.csv", kExactCsv);
  struct Case {
    const char* via;
    std::vector<std::string> to;
    std::vector<std::string> back;
  };
  // The tsv case needs --label again on the way back because a delimited file does not mark its
  // label column. A data set file and a SOM_PAK file both carry their labels as labels.
  const Case cases[] = {{"data set", {"--to", "dataset"}, {}},
                        {"SOM_PAK data", {"--to", "sompak-data"}, {}},
                        {"tsv", {"--to", "tsv"}, {"--label", "label"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.via);
    std::vector<std::string> there = c.to;
    // The intermediate file "mid" has no extension, so --to chooses what is written. The return
    // trip gives no --from, so its format is read from the file itself.
    there.insert(there.end(), {"--label", "label", csv, Path("mid").string()});
    const Outcome first = Convert(there);
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> back = c.back;
    back.insert(back.end(), {"--to", "csv", Path("mid").string(), Path("back.csv").string()});
    const Outcome again = Convert(back);
    ASSERT_EQ(again.status, 0) << again.err;
    // The text must come back identical, including all 17 significant digits, -0, the smallest
    // denormal and the empty label.
    EXPECT_EQ(ReadFile(Path("back.csv")), kExactCsv);
  }
}

TEST_F(KartloConvert, StandardInputAndOutputWork) {
  // A data set from standard input: the rows are counted in a temporary copy of it.
  const Outcome toDataSet = Convert({"--label", "label", "-", Path("mid.dat").string()}, kExactCsv);
  ASSERT_EQ(toDataSet.status, 0) << toDataSet.err;
  // Standard output has no file name to take a format from, so --to csv chooses it.
  const Outcome back = Convert({"--to", "csv", "-", "-"}, ReadFile(Path("mid.dat")));
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, kExactCsv);
  EXPECT_EQ(back.err, "");
  // The same through a file read twice.
  const std::string csv = Put("in.csv", kExactCsv);
  // A data set written to standard output must match the one written to a file byte for byte.
  const Outcome direct = Convert({"--label", "label", "--to", "dataset", csv, "-"});
  EXPECT_EQ(direct.out, ReadFile(Path("mid.dat")));
}

TEST_F(KartloConvert, CodebookToNetworkToCodebookKeepsEveryWeight) {
  // The header gives dimension 3, a rect lattice, 2 x 2 = 4 nodes and a gaussian neighbourhood,
  // and each of the four lines holds one node's weights.
  const std::string codebook =
      "3 rect 2 2 gaussian\n"
      "0.30000000000000004 -1.2345678901234568e-300 12345678901234568\n"
      "2.2250738585072014e-308 1.7976931348623157e+308 5e-324\n"
      "-0 0.1 0.3333333333333333\n"
      "1e+17 -2.5 7\n";
  const std::string cod = Put("map.cod", codebook);
  ASSERT_EQ(Convert({cod, Path("map.net").string()}).status, 0);
  const Outcome back = Convert({Path("map.net").string(), "--to", "sompak-codebook", "-"});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, codebook);
  // The network converts to itself unchanged, and the codebook's header can be rewritten.
  ASSERT_EQ(Convert({Path("map.net").string(), Path("again.net").string()}).status, 0);
  EXPECT_EQ(ReadFile(Path("again.net")), ReadFile(Path("map.net")));
  const Outcome hexa =
      Convert({"--topology", "hexa", "--neighbourhood", "bubble", cod, "--to", "sompak-codebook", "-"});
  EXPECT_EQ(hexa.out.substr(0, hexa.out.find('\n')), "3 hexa 2 2 bubble");
}

TEST_F(KartloConvert, TheBundledExampleConvertsBothWays) {
  const fs::path source(KARTLO_SOURCE_DIR);
  // The iris measurements as a data set file, byte for byte the bundled one.
  const Outcome data = Convert({"--label", "Species", (source / "data/iris.csv").string(), "-",
                                "--to", "dataset"});
  ASSERT_EQ(data.status, 0) << data.err;
  EXPECT_EQ(data.out, ReadFile(source / "examples/iris.dat"));
  // The bundled map through a codebook and back: the same network file, without the label
  // counts, which a codebook cannot hold.
  const Outcome book = Convert({(source / "examples/iris-map.net").string(), Path("iris.cod").string()});
  ASSERT_EQ(book.status, 0);
  EXPECT_NE(book.err.find("the label counts of the map are not kept"), std::string::npos) << book.err;
  const Outcome map = Convert({Path("iris.cod").string(), "--to", "network", "-"});
  ASSERT_EQ(map.status, 0) << map.err;
  const std::string bundled = ReadFile(source / "examples/iris-map.net");
  EXPECT_EQ(map.out, bundled.substr(0, bundled.find("/* [MapRecords]")));
}

/// A 2 x 2 hexagonal torus of 2 inputs trained with the bubble, as a network file.
std::string TorusMap() {
  // The codebook is parsed, then its records are marked toroidal before the map is written as a
  // network, since a codebook header cannot express that topology.
  std::istringstream book("2 hexa 2 2 bubble\n0 0\n1 0\n0 1\n1 1\n");
  std::ostringstream net;
  TMapFile map = TMapFile::Read(book);
  map.records.topology = "toroidal";
  map.WriteNetwork(net, true);
  return net.str();
}

std::string Inspect(const std::vector<std::string>& args) {
  std::vector<const char*> argv = {"kartlo-inspect"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::istringstream in;
  std::ostringstream out, err;
  // Any nonzero exit fails the calling test, and the error text is shown. Standard input is left
  // empty.
  EXPECT_EQ(RunKartloInspect(static_cast<int>(argv.size()), argv.data(), in, out, err), 0) << err.str();
  return out.str();
}

// A hexagonal codebook as SOM_PAK's randinit writes one converts to a network file and back
// with its header and every value unchanged (the lattice and the neighbourhood recorded with
// the map), and kartlo-inspect measures the codebook and the map alike.
TEST_F(KartloConvert, AHexagonalCodebookSurvivesTheRoundTrip) {
  std::string text = "3 hexa 4 6 bubble\n";
  for (int node = 0; node < 24; ++node) {
    // The precedence is 7919 * node % 99991 first, then + 100003, which gives each node a distinct
    // third weight. For example, node 1 gets 1.25, 0.5 and 0.1079227, and node 5 gets 1.25, 1.5
    // and 0.1395987.
    text += std::to_string(node % 4) + ".25 " + std::to_string(node / 4) + ".5 0." +
            std::to_string(100003 + 7919 * node % 99991) + "7\n";
  }
  const std::string book = Put("hexa.cod", text);
  const Outcome there = Convert({book, Path("hexa.net").string()});
  ASSERT_EQ(there.status, 0) << there.err;
  EXPECT_EQ(there.err, "");
  // The network keeps the lattice, topology and neighbourhood as separate records, which lets the
  // codebook header be rebuilt exactly on the way back.
  EXPECT_NE(ReadFile(Path("hexa.net")).find("[Lattice = hexagonal]\n[Topology = flat]\n"
                                            "[Neighbourhood = bubble]\n"),
            std::string::npos);
  const Outcome back = Convert({Path("hexa.net").string(), Path("back.cod").string()});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadFile(Path("back.cod")), text);

  std::string rows = "a,b,c\n";
  for (int r = 0; r < 60; ++r)
    rows += std::to_string(r % 5 * 0.8) + "," + std::to_string(r % 7 * 0.9) + ",0.5\n";
  const std::string data = Put("rows.csv", rows);
  // Everything before the first newline is dropped, so two reports that differ only in their first
  // line compare equal.
  const auto figures = [](std::string report) { return report.substr(report.find('\n')); };
  const std::string ofBook = Inspect({book, data});
  EXPECT_NE(ofBook.find("hexagonal, neighbours are the six nodes around a node"), std::string::npos);
  EXPECT_EQ(figures(ofBook), figures(Inspect({Path("hexa.net").string(), data})));
}

TEST_F(KartloConvert, NotesWhatAFormatCannotHold) {
  // A one-input 2 x 1 codebook: the first node carries the label "zebra", and the second node has
  // no label.
  const std::string hexa = Put("hexa.cod", "1 hexa 2 1 bubble\n0.5 zebra\n1.5\n");
  const Outcome run = Convert({hexa, Path("map.net").string()});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "kartlo-convert: " + hexa +
                         ": warning: the nodes' labels are not kept: a network holds none\n");

  // A toroidal map: a codebook cannot say so.
  const Outcome torus = Convert({Put("torus.net", TorusMap()), Path("torus.cod").string()});
  EXPECT_EQ(torus.status, 0);
  EXPECT_EQ(torus.err, "kartlo-convert: " + Path("torus.net").string() +
                           ": warning: the toroidal topology of the map are not kept: a codebook "
                           "holds none\n");
  // The first 18 characters are the header line: the lattice, sizes and neighbourhood survive, and
  // only the toroidal topology is lost.
  EXPECT_EQ(ReadFile(Path("torus.cod")).substr(0, 18), "2 hexa 2 2 bubble\n");

}

// A data set file's labels are words of printable ASCII: other bytes are written %XX, so that
// CSV -> data set -> CSV gives every label back and distinct labels stay distinct.
TEST_F(KartloConvert, LabelsSurviveADataSetFileWhateverTheirBytes) {
  // The labels include spaces, brackets, multi-byte characters and percent signs. Since "%" itself
  // is written as %25, the literal label "%41" stays distinct from any label whose bytes would
  // encode to %41.
  const std::string csv = Put("labels.csv",
                              "v,species\n1,Iris setosa\n2,a[b]\n3,日本\n4,中国\n5,café\n6,50%\n7,%41\n");
  const Outcome labels = Convert({"--label", "species", csv, Path("out.dat").string()});
  EXPECT_EQ(labels.status, 0);
  EXPECT_EQ(labels.err, "");
  EXPECT_EQ(ReadFile(Path("out.dat")),
            DataSet(7, 1, "Labels",
                    "1   [Iris%20setosa ] \n2   [a%5Bb%5D ] \n3   [%E6%97%A5%E6%9C%AC ] \n"
                    "4   [%E4%B8%AD%E5%9B%BD ] \n5   [caf%C3%A9 ] \n6   [50%25 ] \n7   [%2541 ] \n"));
  const Outcome back = Convert({Path("out.dat").string(), Path("back.csv").string()});
  EXPECT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(ReadFile(Path("back.csv")),
            "in1,label\n1,Iris setosa\n2,a[b]\n3,日本\n4,中国\n5,café\n6,50%\n7,%41\n");

  // A data set file written otherwise, whose label lists hold such bytes, reads as the format
  // says (separators), with a warning naming the first such list's line.
  struct Case {
    const char* name;
    std::string rows;
    std::string err;  ///< after "kartlo-convert: FILE"
    std::string csv;
  };
  const Case cases[] = {
      {"one label", "1   [café ] \n2   [b ] \n",
       ":11: warning: a label list holds bytes outside printable ASCII, which separate a data set "
       "file's labels, so such labels are read cut or split\n",
       "in1,label\n1,caf\n2,b\n"},
      {"later, two labels", "1   [a ] \n2   [x 日本 ] \n",
       ":12: warning: a label list holds bytes outside printable ASCII, which separate a data set "
       "file's labels, so such labels are read cut or split\n",
       "in1,label\n1,a\n2,x\n"},
      {"printable only", "1   [a%20b ] \n2   [c ] \n", "", "in1,label\n1,a b\n2,c\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dat = Put("bytes.dat", DataSet(2, 1, "Labels", c.rows));
    const Outcome run = Convert({dat, Path("bytes.csv").string()});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, c.err.empty() ? "" : "kartlo-convert: " + dat + c.err);
    EXPECT_EQ(ReadFile(Path("bytes.csv")), c.csv);
  }
}

TEST_F(KartloConvert, RefusesBadInputSayingWhereAndLeavesNoResult) {
  struct Case {
    const char* name;
    std::string inputName;
    std::string input;
    std::vector<std::string> options;
    std::string outputName;
    int status;
    std::string err;  ///< "{in}" and "{out}" stand for the paths; empty: any message
  };
  const Case cases[] = {
      {"not a number", "in.csv", "a,b\n1,2\n3,x\n", {}, "out.dat", 1,
       "kartlo-convert: {in}:3: column 2 ('b') holds 'x', not a number\n"},
      {"ragged row", "in.csv", "a,b\n1,2\n3\n", {}, "out.csv", 1,
       "kartlo-convert: {in}:3: 1 field where the first line has 2\n"},
      {"unknown label column", "in.csv", "a,b\n1,2\n", {"--label", "c"}, "out.csv", 1,
       "kartlo-convert: {in}:1: --label: no column is named 'c'\n"},
      {"empty input", "in.csv", "", {}, "out.dat", 1, "kartlo-convert: {in}: the input holds no line\n"},
      {"codebook of too few nodes", "in.cod", "1 rect 2 2 bubble\n1\n2\n3\n", {}, "out.net", 1,
       "kartlo-convert: {in}:4: the codebook ends after 3 nodes; the header gives 2 x 2 = 4 nodes\n"},
      {"SOM_PAK vector too short", "in.som", "2\n1 2\n1\n", {"--to", "csv"}, "out.csv", 1,
       "kartlo-convert: {in}:3: a vector of 1 components where the header gives 2\n"},
      {"data set with a second part", "in.dat",
       "[DataSet]\n[Rows = 1]\n[Inputs = 1]\n[ExpectedOutputs = 0]\n[GeneratedOutputs = 1]\n"
       "[Data]\n1 2\n[~Data]\n[~DataSet]\n",
       {}, "out.csv", 1,
       "kartlo-convert: {in}: the data set has generated outputs or errors (a second part); only "
       "data sets of inputs and expected outputs or labels convert\n"},
      {"data set syntax", "in.dat", DataSet(2, 1, "0", "1   \n"), {}, "out.csv", 1,
       "kartlo-convert: {in}:12: Token (number) expected\n"},
      {"a header's counts not backed by values", "in.dat",
       "[DataSet]\n[Rows = 1]\n[Inputs = 2000000000]\n[ExpectedOutputs = 0]\n[Data]\n1 2 3\n[~Data]\n"
       "[~DataSet]\n",
       {}, "out.csv", 1, "kartlo-convert: {in}:7: Token (number) expected\n"},
      {"network syntax", "in.net", "[NeuralNetwork]\n[NetworkType = Kohonen]\n[~Layer]\n", {}, "out.cod", 1,
       "kartlo-convert: {in}:3: Unexpected End Tag\n"},
      {"map to rows", "in.cod", "1 rect 1 1 bubble\n1\n", {}, "out.dat", 2,
       "kartlo-convert: {in}: is a map (sompak-codebook), which does not convert to dataset\n"},
      {"rows to map", "in.csv", "a,b\n1,2\n", {}, "out.net", 2,
       "kartlo-convert: {in}: is a file of rows (delimited), which does not convert to network\n"},
      {"number beyond the doubles", "in.csv", "a,b\n1,2\n3,1e309\n", {}, "out.dat", 1,
       "kartlo-convert: {in}:3: column 2 ('b') holds '1e309', which is not finite\n"},
      {"infinity", "in.csv", "1,2\n-inf,3\n", {"--no-header"}, "out.tsv", 1,
       "kartlo-convert: {in}:2: column 1 holds '-inf', which is not finite\n"},
      {"401 digits", "in.csv", "a\n1\n" + std::string(401, '9') + "\n", {}, "out.dat", 1,
       "kartlo-convert: {in}:3: column 1 ('a') holds '" + std::string(32, '9') +
           "...' (of 401 bytes), which is not finite\n"},
      {"SOM_PAK infinity", "in.som", "2\n1 2\n3 inf\n", {"--from", "sompak-data"}, "out.csv", 1,
       "kartlo-convert: {in}:3: component 2 is not finite\n"},
      {"rows to map, named", "in.csv", "1\n", {"--from", "csv"}, "out.net", 2,
       "kartlo-convert: cannot convert csv to network: maps convert to maps and rows of data to "
       "rows of data\n"},
      {"unknown output format", "in.csv", "1\n", {}, "out.xyz", 2,
       "kartlo-convert: cannot tell the format to write from the name '{out}'; give --to FORMAT\n"},
      {"tag file of another kind", "in.dat", "[Other]\n", {}, "out.csv", 1,
       "kartlo-convert: {in}: neither a data set file nor a network file: its first tag is [Other]\n"},
      {"network of another type", "in.net",
       "[NeuralNetwork]\n[NetworkType = Basic]\n[NetworkInformation]\n[NumberOfLayers = 0]\n"
       "[InputLayer = 0]\n[OutputLayer = 0]\n[NumberOfInputs = 0]\n[NumberOfOutputs = 0]\n"
       "[~NetworkInformation]\n[~NeuralNetwork]\n",
       {}, "out.cod", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Put(c.inputName, c.input);
    const std::string output = Path(c.outputName).string();
    std::vector<std::string> args = c.options;
    args.push_back(input);
    args.push_back(output);
    const Outcome run = Convert(args);
    EXPECT_EQ(run.status, c.status);
    // An empty expected message accepts any error text, as long as some text was written.
    if (c.err.empty()) {
      EXPECT_NE(run.err, "");
    } else {
      EXPECT_EQ(run.err, Fill(Fill(c.err, "{in}", input), "{out}", output));
    }
    // A refused conversion must leave no file, not even a partial one, at the output path.
    EXPECT_FALSE(fs::exists(output)) << "a result was left behind";
    fs::remove(input);
  }
}

TEST_F(KartloConvert, UsageErrorsAndHelp) {
  EXPECT_EQ(Convert({}).status, 2);
  EXPECT_EQ(Convert({"--to", "xml", "a", "b"}).status, 2);
  EXPECT_EQ(Convert({"--header", "--no-header", "a", "b.csv"}).status, 2);
  // --delimiter takes exactly one character, so "ab" is a usage error.
  EXPECT_EQ(Convert({"--delimiter", "ab", "a", "b.csv"}).status, 2);
  EXPECT_EQ(Convert({"--topology", "hexa", "a", "b.net"}).err,
            "kartlo-convert: --topology and --neighbourhood apply to a codebook written, not to "
            "network\n");
  const std::string dat = Put("in.dat", DataSet(1, 1, "0", "1   \n"));
  // The row options are refused for a data set both when its format is detected and when it is
  // named with --from, and the message names the file in both cases.
  for (const bool named : {false, true}) {
    std::vector<std::string> args = {"--label", "x", dat, Path("out.csv").string()};
    if (named) args.insert(args.begin(), {"--from", "dataset"});
    const Outcome rowOptions = Convert(args);
    EXPECT_EQ(rowOptions.status, 2);
    EXPECT_EQ(rowOptions.err, "kartlo-convert: " + dat +
                                  ": --header, --no-header, --label, --drop and --delimiter apply "
                                  "to delimited input, not to dataset\n");
  }
  const Outcome missing = Convert({Path("nope.csv").string(), Path("out.dat").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "kartlo-convert: " + Path("nope.csv").string() + ": cannot be opened\n");
  const Outcome help = Convert({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--label"), std::string::npos);
  const Outcome version = Convert({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the program name and the space after it are checked, so the version number itself can
  // change.
  EXPECT_EQ(version.out.substr(0, 15), "kartlo-convert ");
}

}  // namespace
}  // namespace kartlo
