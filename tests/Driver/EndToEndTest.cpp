// Runs the built Kartlo binary on fixture files and checks its streams, its
// exit status and the result file byte for byte.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Driver/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

// Each test gets its own scratch directory with this prefix. Put and Kartlo keep the file set-up
// and the run short in each test.
class EndToEnd : public ScratchDirTest {
 protected:
  EndToEnd() : ScratchDirTest("kartlo-e2e-") {}

  // Returns the path it wrote, so a fixture's text and the argument naming it are set up in one
  // call.
  fs::path Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name);
  }

  // The empty first argument puts nothing before the command, unlike HostileInput, which puts
  // resource limits there.
  RunResult Kartlo(const std::vector<std::string>& args) const { return RunKartlo("", args); }

};

TEST_F(EndToEnd, MapsEveryRowToItsBestNodesCoordinates) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  const fs::path data = Put("in.dat", Fixture("labelled.dat"));
  const RunResult run = Kartlo({map, data, Path("out.dat")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(Path("out.dat")), Fixture("expected.dat"));
}

// The result must depend only on the inputs. Numeric expected outputs, including 1e300, and
// different labels must all give the same expected.dat.
TEST_F(EndToEnd, LabelsAndExpectedOutputsDoNotInfluenceTheResult) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  std::string outputs = Fixture("labelled.dat");
  outputs = Replace(outputs, "[ExpectedOutputs = Labels]", "[ExpectedOutputs = 1]");
  outputs = Replace(outputs, "0.1 0.2   [a ]", "0.1 0.2   7");
  outputs = Replace(outputs, "0.9 0.1   [b ]", "0.9 0.1   -3");
  outputs = Replace(outputs, "0.6 0.7   [c ]", "0.6 0.7   1e300");
  std::string otherLabels = Fixture("labelled.dat");
  otherLabels = Replace(otherLabels, "[a ]", "[zzz x=2.5 ]");
  // in.dat is overwritten for each variant, and both variants are compared with the same expected
  // file.
  for (const std::string& text : {outputs, otherLabels}) {
    const fs::path data = Put("in.dat", text);
    const RunResult run = Kartlo({map, data, Path("out.dat")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(Path("out.dat")), Fixture("expected.dat"));
  }
}

TEST_F(EndToEnd, ZeroRowsGiveAnEmptyResult) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  const fs::path data = Put("in.dat",
                            "[DataSet]\n[Rows = 0]\n[Inputs = 2]\n[Data]\n[~Data]\n[~DataSet]\n");
  const RunResult run = Kartlo({map, data, Path("out.dat")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // Even with no rows, the header lists two expected outputs, one per grid coordinate, and an
  // error of 0.
  EXPECT_EQ(ReadFile(Path("out.dat")),
            "[FormatVersion = 1.0]\n\n[DataSet]\n[Rows = 0]\n[Inputs = 2]\n"
            "[ExpectedOutputs = 2]\n[GeneratedOutputs = 0]\n[Error = 0]\n\n[Data]\n[~Data]\n\n"
            "[~DataSet]\n");
}

TEST_F(EndToEnd, WritesToStandardOutputWhenAskedTo) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  const fs::path data = Put("in.dat", Fixture("labelled.dat"));
  // Giving /dev/stdout as the result path must send the exact file content to standard output.
  const RunResult run = Kartlo({map, data, "/dev/stdout"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, Fixture("expected.dat"));
}

// Every failure ends with status 1 and one clear message, and leaves an
// existing CoordinateFile exactly as it was.
TEST_F(EndToEnd, FailuresReportAndLeaveTheResultUntouched) {
  const std::string map = Fixture("map2x2.net");
  const std::string data = Fixture("labelled.dat");
  struct Case {
    const char* name;
    std::string mapText;   // empty: the map file does not exist
    std::string dataText;  // empty: the data file does not exist
    std::string out;       // expected standard output ("@" stands for the data file path)
    std::string err;       // expected standard error
    std::string libraryError = {};  // else: three lines on standard error holding this text
  };
  // Turns the map into a Basic network by changing its type and removing the whole Dimensions
  // block.
  const std::string basic = Replace(
      Replace(map, "[NetworkType = Kohonen]", "[NetworkType = Basic]"),
      "[Dimensions = 2]\n[Dimension=0 Size=2 ]\n[Dimension=1 Size=2 ]\n[~Dimensions]\n", "");
  const Case cases[] = {
      {"missing map", "", data, "Error on File Open\n", ""},
      {"missing data", map, "", "", "cannot load data file @\n"},
      {"data with a part 2", map,
       "[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Error = 1]\n[Data]\n0.1 0.2 0.5\n[~Data]\n"
       "[~DataSet]\n",
       "", "cannot load data file @\n"},
      {"syntax error in the map", Replace(map, "[~Layer]", "[~Lyer]"), data,
       "Unexpected End Tag\n", "Kartlo: @map:23: Unexpected End Tag\n"},
      {"syntax error in the data", map, Replace(data, "0.9 0.1", "0.9 [x"),
       "Token (number) expected\n", "Kartlo: @:12: Token (number) expected\n"},
      {"unknown header keyword", map, Replace(data, "[GeneratedOutputs = 0]", "[Foo = 0]"),
       "[DATA] expected\n", "Kartlo: @:7: [DATA] expected\n"},
      {"a Basic network", basic, data, "",
       "network file @map holds a Basic network, not a Kohonen map\n"},
      {"input count differs", map,
       "[DataSet]\n[Rows = 1]\n[Inputs = 3]\n[Data]\n0.1 0.2 0.3\n[~Data]\n[~DataSet]\n", "",
       "", "3 inputs"},
      {"input count differs with no rows", map,
       "[DataSet]\n[Rows = 0]\n[Inputs = 3]\n[Data]\n[~Data]\n[~DataSet]\n", "", "",
       "Data set has 3 inputs but the map has 2"},
      {"no columns", map,
       "[DataSet]\n[Rows = 1]\n[Inputs = 0]\n[Data]\n[~Data]\n[~DataSet]\n", "",
       "cannot load data file @: it has no columns\n"},
      {"not-a-number input", map, Replace(data, "0.9 0.1", "nan 0.1"), "", "", "row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path mapPath = Path("map.net");
    const fs::path dataPath = Path("in.dat");
    // Both inputs are removed before each case, so a case whose text is empty really runs without
    // that file.
    fs::remove(mapPath);
    fs::remove(dataPath);
    if (!c.mapText.empty()) Put("map.net", c.mapText);
    if (!c.dataText.empty()) Put("in.dat", c.dataText);
    const fs::path result = Put("out.dat", "previous result\n");
    const RunResult run = Kartlo({mapPath, dataPath, result});
    EXPECT_EQ(run.status, 1);
    // "@map" is expanded before any bare "@". Otherwise the data-path loop would consume the "@"
    // of "@map" and leave "map" behind the data path.
    auto expand = [&](std::string text) {
      for (auto at = text.find("@map"); at != std::string::npos; at = text.find("@map"))
        text.replace(at, 4, mapPath.string());
      for (auto at = text.find('@'); at != std::string::npos; at = text.find('@'))
        text.replace(at, 1, dataPath.string());
      return text;
    };
    EXPECT_EQ(run.out, expand(c.out));
    if (!c.libraryError.empty()) {
      // An error raised by the map: text, category and origin on three lines.
      EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 3) << run.err;
      EXPECT_NE(run.err.find(c.libraryError), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, expand(c.err));
    }
    EXPECT_EQ(ReadFile(result), "previous result\n");
    // A file name containing ".kartlo-" marks a temporary file, and none may remain after a
    // failure.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".kartlo-"), std::string::npos)
          << "stray temporary file " << entry.path();
    }
  }
}

TEST_F(EndToEnd, UnwritableResultIsReported) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  const fs::path data = Put("in.dat", Fixture("labelled.dat"));
  // Each target fails for a different reason. Standard error must carry the system's message text
  // for that reason.
  const std::pair<fs::path, const char*> targets[] = {
      {Path("missing/out.dat"), "No such file or directory"},
      {dir_, "Is a directory"},
      {fs::path("/dev/full"), "No space left on device"},
  };
  for (const auto& [target, reason] : targets) {
    SCOPED_TRACE(target.string());
    const RunResult run = Kartlo({map, data, target});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "cannot save to data file " + target.string() + ": " + reason + "\n");
  }
  // The missing parent directory must not be created on the way to failing.
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(EndToEnd, NewResultGetsTheModeOfAPlainCreate) {
  const fs::path map = Put("map.net", Fixture("map2x2.net"));
  const fs::path data = Put("in.dat", Fixture("labelled.dat"));
  // With umask 022, a plain create with mode 0666 gives 0666 & ~022 = 0644. The old umask is
  // restored before the assertions so that a failure cannot leave the process's umask changed.
  const mode_t old = ::umask(022);
  const RunResult run = Kartlo({map, data, Path("out.dat")});
  ::umask(old);
  ASSERT_EQ(run.status, 0);
  struct stat st {};
  ASSERT_EQ(::stat(Path("out.dat").c_str(), &st), 0);
  // Masking with 0777 drops the file-type bits and keeps only the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

}  // namespace
