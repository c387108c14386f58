// Runs the built kartlo-train: its options, its streams and exit statuses, and a map that the
// built Kartlo applies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Driver/TestFiles.h"
#include "kartlo/Version.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

class TrainEndToEnd : public ScratchDirTest {
 protected:
  TrainEndToEnd() : ScratchDirTest("kartlo-train-e2e-") {}


  static std::string Train() { return Quote(KARTLO_TRAIN_BINARY); }
  static std::string Iris() { return Quote(std::string(KARTLO_SOURCE_DIR) + "/examples/iris.dat"); }
};

TEST_F(TrainEndToEnd, HelpAndVersion) {
  RunResult run = RunShell(Train() + " --version");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, std::string("kartlo-train ") + kartlo::kVersion + "\n");
  run = RunShell(Train() + " --help");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("Usage: kartlo-train [OPTIONS] DATA"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  run = RunShell(Train());
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kartlo-train: DATA is required\nTry 'kartlo-train --help' for more information.\n");
}

// Standard input to standard output in a pipe, then Kartlo applies the map; KARTLO_THREADS
// sets the thread count, which changes no byte of the map.
TEST_F(TrainEndToEnd, TrainsThroughAPipeAndKartloAppliesTheMap) {
  const std::string map = Quote(Path("map.net").string());
  RunResult run = RunShell("KARTLO_THREADS=1 " + Train() + " - -o - --grid 6x6 < " + Iris() +
                        " | cat > " + map);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::string one = ReadFile(Path("map.net"));
  ASSERT_NE(one.find("[Dimension=1 Size=6 ]"), std::string::npos);
  for (const char* threads : {"2", "3"}) {
    run = RunShell(std::string("KARTLO_THREADS=") + threads + " " + Train() + " " + Iris() +
                " -o " + map + " --grid 6x6");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path("map.net")), one) << threads;
  }
  run = RunShell(Quote(KARTLO_BINARY) + " " + map + " " + Iris() + " " +
              Quote(Path("coordinates.dat").string()));
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(ReadFile(Path("coordinates.dat")).find("[Rows = 150]"), std::string::npos);
}

TEST_F(TrainEndToEnd, FailuresSayWhereOnStandardError) {
  const std::string data = Path("bad.dat").string();
  WriteFile(data, "[DataSet]\n[Rows = 1]\n[Inputs = 2]\n[Data]\n1 x\n[~Data]\n[~DataSet]\n");
  const RunResult run = RunShell(Train() + " " + Quote(data) + " -o - --grid 3x3");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "kartlo-train: " + data + ":5: number-expected\n");
}

// Rows far wider than they are many: the linear start takes memory in proportion to the
// values (a 180 KB file of 3 rows of 10,000 values, once a covariance table per thread of
// gigabytes), and the map is the same on any number of threads.
TEST_F(TrainEndToEnd, WideRowsTrainInMemoryInProportion) {
  std::string text;
  for (int r = 0; r < 3; ++r) {
    for (int j = 0; j < 10000; ++j) {
      text += (j > 0 ? "," : "") + std::to_string((r * 7 + j * 13) % 19 - 9);
    }
    text += '\n';
  }
  WriteFile(Path("wide.csv"), text);
  std::string first;
  for (const char* threads : {"1", "2"}) {
    SCOPED_TRACE(threads);
    RunOptions options;
    options.binary = KARTLO_TRAIN_BINARY;
    options.args = {"wide.csv", "--no-header", "-o", "map.net", "--grid", "2x2", "--threads",
                    threads};
    options.timeoutSeconds = 60;
    const RunResult got = RunBinary(options);
    ASSERT_EQ(got.status, 0) << got.err << " signal " << got.signal;
    EXPECT_EQ(got.err, "");
    const std::string map = ReadFile(Path("map.net"));
    if (first.empty()) first = map;
    EXPECT_EQ(map, first);
    // The sanitizer's own memory (shadow, quarantine) makes its figure meaningless.
    if (!kSanitized) {
      EXPECT_LT(got.peakKb, 40 * 1024) << "peak memory in kB";
    }
  }
}

}  // namespace
