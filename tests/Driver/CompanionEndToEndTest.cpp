// Runs the built kartlo-convert and kartlo-map: the bundled example against Kartlo, round trips
// through files and pipes, and the README's recipe for GNU parallel, byte for byte against a
// single run.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Driver/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

class Companions : public ScratchDirTest {
 protected:
  Companions() : ScratchDirTest("kartlo-companions-") {}

  /// Runs `command` through bash in the scratch directory; KARTLO, CONVERT and MAP name the
  /// built programs, SOURCE the source tree.
  RunResult Shell(const std::string& command) const {
    const std::string script =
        "cd " + Quote(dir_.string()) + " && KARTLO=" + Quote(KARTLO_BINARY) +
        " CONVERT=" + Quote(KARTLO_CONVERT_BINARY) + " MAP=" + Quote(KARTLO_MAP_BINARY) +
        " SOURCE=" + Quote(KARTLO_SOURCE_DIR) + " && " + command;
    return RunShell("bash -c " + Quote("set -o pipefail; " + script));
  }
};

TEST_F(Companions, HelpVersionAndUsageErrors) {
  for (const char* program : {"$CONVERT", "$MAP"}) {
    SCOPED_TRACE(program);
    const RunResult help = Shell(std::string(program) + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    const RunResult version = Shell(std::string(program) + " --version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find(" " + std::string("0.")), std::string::npos) << version.out;
    const RunResult usage = Shell(std::string(program) + " --no-such-option x y");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.err.find("--help"), std::string::npos);
  }
}

TEST_F(Companions, HelpAndVersionThatCannotBeWrittenFail) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::pair<const char*, const char*> programs[] = {
      {"Kartlo", KARTLO_BINARY},
      {"kartlo-convert", KARTLO_CONVERT_BINARY},
      {"kartlo-map", KARTLO_MAP_BINARY},
      {"kartlo-train", KARTLO_TRAIN_BINARY},
      {"kartlo-inspect", KARTLO_INSPECT_BINARY}};
  for (const auto& [name, binary] : programs) {
    for (const char* option : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(std::string(name) + " " + option);
      const RunResult run = Shell(Quote(binary) + " " + option + " > /dev/full");
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string(name) +
                             ": cannot write to standard output: No space left on device\n");
    }
  }
}

TEST_F(Companions, IrisCsvThroughKartloMapGivesKartlosCoordinates) {
  // Kartlo's coordinates are the last two values of each row line of its result.
  const RunResult run = Shell(
      "$KARTLO $SOURCE/examples/iris-map.net $SOURCE/examples/iris.dat kartlo.dat && "
      "sed -n '/^\\[Data\\]/,/^\\[~Data\\]/p' kartlo.dat | sed '1d;$d' | "
      "awk '{ print $(NF-1) \",\" $NF }' > expected.csv && "
      "$MAP --drop Species $SOURCE/examples/iris-map.net $SOURCE/data/iris.csv | tail -n +2 > "
      "mapped.csv && wc -l < mapped.csv && cmp expected.csv mapped.csv");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "150\n");
}

TEST_F(Companions, RoundTripsThroughFilesAndPipesKeepEveryValue) {
  const std::string csv =
      "in1,in2,label\n"
      "0.30000000000000004,-1.2345678901234568e-300,a\n"
      "12345678901234568,5e-324,b\n"
      "-0,1.7976931348623157e+308,\n";
  WriteFile(Path("in.csv"), csv);
  const RunResult rows = Shell(
      "$CONVERT --label label in.csv mid.dat && $CONVERT mid.dat back.csv && "
      "cat in.csv | $CONVERT --label label - - --to dataset | $CONVERT - - --to csv > piped.csv");
  ASSERT_EQ(rows.status, 0) << rows.err;
  EXPECT_EQ(ReadFile(Path("back.csv")), csv);
  EXPECT_EQ(ReadFile(Path("piped.csv")), csv);

  const std::string codebook =
      "2 hexa 2 1 gaussian\n"
      "0.30000000000000004 -1.2345678901234568e-300\n"
      "12345678901234568 5e-324\n";
  WriteFile(Path("in.cod"), codebook);
  WriteFile(Path("rows.csv"), "x,y\n0.3,1\n1e16,0\n");
  const RunResult maps = Shell(
      "$CONVERT in.cod mid.net && $CONVERT mid.net back.cod && "
      "$MAP mid.net rows.csv > from-net.csv && $MAP in.cod rows.csv > from-cod.csv && "
      "cmp from-net.csv from-cod.csv && cat from-net.csv");
  ASSERT_EQ(maps.status, 0) << maps.err;
  EXPECT_EQ(ReadFile(Path("back.cod")), codebook);
  EXPECT_EQ(maps.out, "coord0,coord1\n0,0\n1,0\n");
  // The network file keeps the lattice, so the codebook written back names it unasked.
  EXPECT_EQ(maps.err.find("warning"), std::string::npos) << maps.err;
}

TEST_F(Companions, AFailedConversionLeavesNoResult) {
  WriteFile(Path("bad.csv"), "a,b\n1,2\n3,oops\n");
  WriteFile(Path("out.dat"), "old\n");
  const RunResult run = Shell("$CONVERT bad.csv out.dat");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "kartlo-convert: bad.csv:3: column 2 ('b') holds 'oops', not a number\n");
  EXPECT_EQ(ReadFile(Path("out.dat")), "old\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 4)
      << "no temporary file may stay behind";
}

/// Rows around the iris measurements, each with an id, written with seventeen digits.
std::string ManyRows(int count, bool header) {
  const std::string iris = ReadFile(fs::path(KARTLO_SOURCE_DIR) / "data/iris.csv");
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(iris);
  std::string line;
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    rows.push_back(fields);
  }
  std::mt19937 random(4);
  std::uniform_real_distribution<double> jitter(-0.3, 0.3);
  std::ostringstream out;
  out << std::setprecision(17);
  if (header) out << "id,Sepal.Length,Sepal.Width,Petal.Length,Petal.Width,Species\n";
  for (int i = 0; i < count; ++i) {
    const std::vector<std::string>& r = rows[static_cast<std::size_t>(i) % rows.size()];
    out << "r" << i;
    for (int j = 0; j < 4; ++j) out << ',' << std::stod(r[static_cast<std::size_t>(j)]) + jitter(random);
    out << ',' << r[4] << '\n';
  }
  return out.str();
}

TEST_F(Companions, TheGnuParallelRecipeGivesTheSingleRunsOutputByteForByte) {
  ASSERT_EQ(Shell("command -v parallel").status, 0)
      << "GNU parallel is missing: scripts/ensure-deps.sh installs it";
  // With a header line: every piece gets it (--header 1), and the copies of the header
  // line that the pieces write after the first are dropped. Small blocks make many pieces.
  WriteFile(Path("data.csv"), ManyRows(6000, true));
  const RunResult withHeader = Shell(
      "$MAP --keep id --drop Species $SOURCE/examples/iris-map.net data.csv > single.csv && "
      "parallel --pipe --keep-order --block 20k --header 1 "
      "$MAP --keep id --drop Species $SOURCE/examples/iris-map.net < data.csv "
      "| awk 'NR == 1 { header = $0 } NR == 1 || $0 != header' > parallel.csv && "
      "wc -l < parallel.csv");
  ASSERT_EQ(withHeader.status, 0) << withHeader.err;
  EXPECT_EQ(withHeader.out, "6001\n");
  EXPECT_EQ(ReadFile(Path("parallel.csv")), ReadFile(Path("single.csv")));

  // Without a header line, columns are named by number.
  WriteFile(Path("rows.csv"), ManyRows(6000, false));
  const RunResult noHeader = Shell(
      "$MAP --no-header --keep 1 --drop 6 --index --distance $SOURCE/examples/iris-map.net "
      "rows.csv > single.csv && "
      "parallel --pipe --keep-order --block 20k $MAP --no-header --keep 1 --drop 6 --index "
      "--distance $SOURCE/examples/iris-map.net < rows.csv > parallel.csv && "
      "wc -l < parallel.csv");
  ASSERT_EQ(noHeader.status, 0) << noHeader.err;
  EXPECT_EQ(noHeader.out, "6000\n");
  EXPECT_EQ(ReadFile(Path("parallel.csv")), ReadFile(Path("single.csv")));
}

// Input that claims much or holds one very wide line takes memory in proportion to its bytes:
// a count in a header is not trusted before values back it, and a line whose field count
// cannot match the map is refused as soon as that is known.
TEST_F(Companions, HostileCountsAndWideLinesTakeMemoryInProportion) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's own memory makes the peak meaningless";
#endif
  WriteFile(Path("map.net"), Fixture("map2x2.net"));
  WriteFile(Path("counts.dat"),
            "[DataSet]\n[Rows = 1]\n[Inputs = 2000000000]\n[ExpectedOutputs = 0]\n[Data]\n1 2 3\n[~Data]\n"
            "[~DataSet]\n");
  // 2,000,000 fields of "1," on one line: 4 MB.
  std::string wide;
  for (int i = 0; i < 2000000; ++i) wide += i == 0 ? "1" : ",1";
  wide += "\n";
  WriteFile(Path("wide.csv"), wide);
  // The same values as one SOM_PAK vector.
  std::string somPak = "2000000\n" + wide;
  for (std::size_t i = 7; i < somPak.size(); ++i) {
    if (somPak[i] == ',') somPak[i] = ' ';
  }
  WriteFile(Path("wide.txt"), somPak);
  const long wideKb = static_cast<long>(wide.size() / 1024);
  // 2,200,000 fields: more than any map takes with one node.
  std::string wider = wide.substr(0, wide.size() - 1);
  for (int i = 0; i < 200000; ++i) wider += ",1";
  wider += "\n";
  WriteFile(Path("wider.csv"), wider);
  const long widerKb = static_cast<long>(wider.size() / 1024);
  struct Case {
    const char* name;
    std::string binary;
    std::vector<std::string> args;
    int status;
    std::string err;   ///< empty: any
    long mostKb;       ///< the peak resident memory allowed
  };
  const Case cases[] = {
      {"a header's count, kartlo-convert", KARTLO_CONVERT_BINARY, {"counts.dat", "out.csv"}, 1,
       "kartlo-convert: counts.dat:7: Token (number) expected\n", 30 * 1024},
      {"a wide line, kartlo-map", KARTLO_MAP_BINARY, {"map.net", "wide.csv"}, 1,
       "kartlo-map: wide.csv:1: more than 1026 fields where the map takes 2 inputs\n", 12 * 1024 + 3 * wideKb},
      {"a wide line, kartlo-inspect", KARTLO_INSPECT_BINARY, {"map.net", "wide.csv"}, 1,
       "kartlo-inspect: wide.csv:1: more than 1026 fields where the map takes 2 inputs\n", 12 * 1024 + 3 * wideKb},
      // The line, its fields' places (eight bytes a field of two) and little more.
      {"a wide line, kartlo-convert to a data set", KARTLO_CONVERT_BINARY, {"wide.csv", "wide.dat"}, 0, "",
       12 * 1024 + 6 * wideKb},
      {"a wide line, kartlo-convert to CSV", KARTLO_CONVERT_BINARY, {"wide.csv", "wide2.csv", "--no-header"},
       0, "", 12 * 1024 + 6 * wideKb},
      {"a wide line, kartlo-convert to SOM_PAK data", KARTLO_CONVERT_BINARY,
       {"wide.csv", "wide2.txt", "--to", "sompak-data"}, 0, "", 12 * 1024 + 6 * wideKb},
      {"a wide SOM_PAK line, kartlo-convert to CSV", KARTLO_CONVERT_BINARY,
       {"wide.txt", "wide3.csv", "--from", "sompak-data"}, 0, "", 12 * 1024 + 6 * wideKb},
      // The line and the places of the fields split before the refusal, eight bytes each.
      {"a line wider than any map, kartlo-train", KARTLO_TRAIN_BINARY,
       {"wider.csv", "-o", "wider.net", "--grid", "2x2"}, 1,
       "kartlo-train: wider.csv:1: more than 2098175 fields where a map's nodes and inputs may "
       "number at most 2097152 together\n",
       32 * 1024 + 3 * widerKb},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunOptions options;
    options.binary = c.binary;
    options.args = c.args;
    options.timeoutSeconds = 60;
    const RunResult got = RunBinary(options);
    EXPECT_EQ(got.status, c.status) << got.err << " signal " << got.signal;
    if (!c.err.empty()) {
      EXPECT_EQ(got.err, c.err);
    }
    EXPECT_LT(got.peakKb, c.mostKb) << "peak memory in kB";
  }
}

}  // namespace
