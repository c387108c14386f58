// Runs the built kartlo-train on MPI (mpirun -np 1, 2 and 3) against the same program built
// without MPI: the same map bytes, the results written once, and a failed or killed process
// ending the whole run without a map. Skipped where kartlo-train is built without MPI or
// there is no mpirun.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Driver/TestFiles.h"
#include "Training/TSeededRandom.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

#ifdef KARTLO_MPIEXEC
constexpr const char* kMpiexec = KARTLO_MPIEXEC;
constexpr const char* kSerial = KARTLO_TRAIN_SERIAL_BINARY;
#else
constexpr const char* kMpiexec = "";
constexpr const char* kSerial = "";
#endif

/// Rows in four clusters as CSV under a header line: an id, three values (every 13th row
/// misses its second) and a label.
std::string ClusterCsv(int rows) {
  kartlo::TSeededRandom random(41);
  std::string text = "id,x,y,z,cluster\n";
  for (int r = 0; r < rows; ++r) {
    const int c = static_cast<int>(random.Below(4));
    char line[160];
    std::snprintf(line, sizeof line, "%d,%.6f,%s,%.6f,c%d\n", r, c + 0.3 * random.Uniform(),
                  r % 13 == 0 ? "NA" : std::to_string(-0.5 * c + 0.3 * random.Uniform()).c_str(),
                  0.25 * c + random.Uniform(), c);
    text += line;
  }
  return text;
}

class TrainMpiEndToEnd : public ScratchDirTest {
 protected:
  TrainMpiEndToEnd() : ScratchDirTest("kartlo-train-mpi-") {}

  void SetUp() override {
    ScratchDirTest::SetUp();
    const std::string mpiexec = kMpiexec;
    if (mpiexec.empty()) GTEST_SKIP() << "kartlo-train is built without MPI";
#if defined(__SANITIZE_THREAD__)
    // OpenMPI's own threads are not instrumented, and the ThreadSanitizer runtime deadlocks
    // inside the processes mpirun starts; the process group's logic is tested under it in
    // process, on threads standing for processes, by the trainer's and the driver's tests.
    GTEST_SKIP() << "MPI processes do not run under ThreadSanitizer";
#endif
    if (mpiexec.ends_with("NOTFOUND") || ::access(kMpiexec, X_OK) != 0) {
      GTEST_SKIP() << "no MPI launcher to run kartlo-train with (" << mpiexec
                   << "): install openmpi-bin, or scripts/ensure-deps.sh";
    }
  }


  /// mpirun with `processes` processes, as CI runs it on this machine: more processes than
  /// cores, and as root in a container. OpenMPI leaves memory behind at exit, some of it
  /// allocated by plug-ins it has unloaded, which no suppression can name: under
  /// AddressSanitizer its processes run without the leak check (the runs without mpirun and
  /// the in-process tests of several processes keep it).
  static std::string Mpirun(int processes) {
    return "env ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" " +
           Quote(kMpiexec) + " --oversubscribe" + (::geteuid() == 0 ? " --allow-run-as-root" : "") +
           " -np " + std::to_string(processes) + " ";
  }
  static std::string Train() { return Quote(KARTLO_TRAIN_BINARY); }
};

// The map of mpirun -np 1, 2 and 3 is the map of the program built without MPI, to the
// byte: from one CSV file (its byte ranges shared out), from shard files by a pattern, and
// from a data set file with a random start.
TEST_F(TrainMpiEndToEnd, SameMapForOneTwoAndThreeProcesses) {
  const std::string csv = ClusterCsv(20000);
  WriteFile(Path("data.csv"), csv);
  // Shards cut at lines that do not begin chunks of rows, each with the header line.
  const std::size_t header = csv.find('\n') + 1;
  std::size_t cut = header;
  for (int k = 0; k < 7000; ++k) cut = csv.find('\n', cut) + 1;
  WriteFile(Path("part-1.csv"), csv.substr(0, cut));
  WriteFile(Path("part-2.csv"), csv.substr(0, header) + csv.substr(cut));
  const std::string options = " --drop id --label cluster --grid 6x5 --epochs 3 --threads 1 -o ";

  RunResult run = RunShell(Quote(kSerial) + " " + Quote(Path("data.csv").string()) + options +
                        Quote(Path("serial.net").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string serial = ReadFile(Path("serial.net"));
  ASSERT_NE(serial.find("[NetworkType = Kohonen]"), std::string::npos);
  for (int processes : {1, 2, 3}) {
    SCOPED_TRACE(processes);
    fs::remove(Path("m.net"));
    run = RunShell(Mpirun(processes) + Train() + " " + Quote(Path("data.csv").string()) + options +
                Quote(Path("m.net").string()) + " --report - --verbose");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(Path("m.net")), serial);
    // Only the first process writes: one report (a header line and three epochs) and one
    // line per epoch on standard error.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 4) << run.out;
    EXPECT_EQ(run.out.rfind("epoch,radius,", 0), 0U) << run.out;
    std::size_t epochs = 0;
    for (std::size_t at = run.err.find("epoch 3/3:"); at != std::string::npos;
         at = run.err.find("epoch 3/3:", at + 1)) {
      ++epochs;
    }
    EXPECT_EQ(epochs, 1U) << run.err;
  }

  run = RunShell(Mpirun(2) + Train() + " " + Quote(Path("part-*.csv").string()) + options +
              Quote(Path("m.net").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("m.net")), serial);

  // A data set file, from the CSV file.
  run = RunShell(Quote(KARTLO_CONVERT_BINARY) + " --drop id --label cluster " +
              Quote(Path("data.csv").string()) + " " + Quote(Path("data.dat").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string random = " --init random --seed 5 --grid 6x5 --epochs 3 -o ";
  run = RunShell(Quote(kSerial) + " " + Quote(Path("data.dat").string()) + random +
              Quote(Path("serial.net").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  run = RunShell(Mpirun(3) + Train() + " " + Quote(Path("data.dat").string()) + random +
              Quote(Path("m.net").string()));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(Path("m.net")), ReadFile(Path("serial.net")));
}

// A process that fails (a bad row in its share) ends the run: status 1, its message, no map.
TEST_F(TrainMpiEndToEnd, AFailedProcessEndsTheRun) {
  std::string csv = ClusterCsv(6000);
  const std::size_t x = csv.find("\n5500,") + 6;
  csv.replace(x, csv.find(',', x) - x, "oops");
  WriteFile(Path("data.csv"), csv);
  const RunResult run =
      RunShell(Mpirun(3) + Train() + " " + Quote(Path("data.csv").string()) +
            " --drop id --label cluster --grid 4x4 -o " + Quote(Path("m.net").string()));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("kartlo-train: " + Path("data.csv").string() +
                         ":5502: column 2 ('x') holds 'oops', not a number\n"),
            std::string::npos)
      << run.err;
  EXPECT_FALSE(fs::exists(Path("m.net")));
}

// A process killed in the middle of training ends the run without a map: with status 1 and
// its own message when the signal lets it say so (SIGTERM), and as mpirun reports a
// process it could not hear from (SIGKILL).
TEST_F(TrainMpiEndToEnd, AKilledProcessEndsTheRun) {
  WriteFile(Path("data.csv"), ClusterCsv(4000));
  for (int signal : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    for (const char* name : {"pid.1", "status", "m.net", "stdout", "stderr"}) fs::remove(Path(name));
    // Each process notes its pid; the run goes on until a process is killed (or, should the
    // test stop first, for two minutes).
    const std::string command =
        "timeout 120 " + Mpirun(3) + "sh -c 'echo $$ > " + Path("pid.").string() + "$OMPI_COMM_WORLD_RANK; exec " +
        std::string(KARTLO_TRAIN_BINARY) + " " + Path("data.csv").string() +
        " --drop id --label cluster --grid 10x10 --epochs 1000000 --verbose -o " +
        Path("m.net").string() + "'";
    const std::string background = "( ( " + command + " ) >" + Quote(Path("stdout").string()) +
                                   " 2>" + Quote(Path("stderr").string()) + "; echo $? > " +
                                   Quote(Path("status").string()) + " ) &";
    ASSERT_EQ(std::system(background.c_str()), 0);
    // Killed once training is under way: the first epochs have been told.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(Path("stderr")).find("epoch 2/") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const pid_t pid = static_cast<pid_t>(std::atol(ReadFile(Path("pid.1")).c_str()));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, signal), 0);
    while (ReadFile(Path("status")).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string status = ReadFile(Path("status"));
    const std::string err = ReadFile(Path("stderr"));
    if (signal == SIGTERM) {
      EXPECT_EQ(status, "1\n") << err;
      EXPECT_NE(err.find("kartlo-train: rank 1 of 3: stopped by signal 15"), std::string::npos)
          << err;
    } else {
      EXPECT_EQ(status, "137\n") << err;
      EXPECT_NE(err.find("exited on signal 9"), std::string::npos) << err;
    }
    EXPECT_FALSE(fs::exists(Path("m.net")));
  }
}

}  // namespace
