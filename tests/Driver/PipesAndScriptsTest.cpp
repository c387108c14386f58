// The built Kartlo as a filter in pipes and scripts: help and version, "-" for standard
// input and output, messages that say where, the warning for a row of the wrong length, the
// threads it starts, and how it ends when its reader goes away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "Driver/TestFiles.h"
#include "kartlo/Version.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;

const std::string kMap = Fixture("map2x2.net");
const std::string kData = Fixture("labelled.dat");
const std::string kResult = Fixture("expected.dat");

/// A data set of `rows` rows of `inputs` values in [0, 1), one row per line.
std::string DataSet(int rows, int inputs) {
  std::string text = "[DataSet]\n[Rows = " + std::to_string(rows) + "]\n[Inputs = " +
                     std::to_string(inputs) + "]\n[Data]\n";
  unsigned state = 7;
  char value[16];
  for (int r = 0; r < rows; ++r) {
    for (int j = 0; j < inputs; ++j) {
      state = state * 1103515245u + 12345u;
      std::snprintf(value, sizeof value, "%.4f ", (state >> 8) % 10000 / 10000.0);
      text += value;
    }
    text += "\n";
  }
  return text + "[~Data]\n[~DataSet]\n";
}

/// A Kohonen map of side x side nodes with `inputs` inputs, as the network writer lays it out.
std::string Map(int side, int inputs) {
  const int nodes = side * side;
  std::string text = "[NeuralNetwork]\n[NetworkType = Kohonen]\n[NetworkInformation]\n"
                     "[NumberOfLayers = 3]\n[InputLayer = 1]\n[OutputLayer = 2]\n"
                     "[NumberOfInputs = " + std::to_string(inputs) + "]\n[NumberOfOutputs = " +
                     std::to_string(nodes) + "]\n[~NetworkInformation]\n[Dimensions = 2]\n" +
                     "[Dimension=0 Size=" + std::to_string(side) + " ]\n[Dimension=1 Size=" +
                     std::to_string(side) + " ]\n[~Dimensions]\n";
  text += "[Layer = 0]\n[LayerType = Simple]\n[NumberOfNeurons = 0]\n"
          "[All ActivationFunction=null ]\n[~Layer]\n";
  text += "[Layer = 1]\n[LayerType = Input]\n[NumberOfNeurons = " + std::to_string(inputs) +
          "]\n[All ActivationFunction=linear ]\n[~Layer]\n";
  text += "[Layer = 2]\n[LayerType = Simple]\n[NumberOfNeurons = " + std::to_string(nodes) +
          "]\n[All ActivationFunction=linear ]\n[~Layer]\n";
  text += "[ConnectionLayer]\n[LayerFrom = 1]\n[LayerTo = 2]\n"
          "[ConnectionType = FullyConnected]\n[Attributes UnPrunable UnFreezable ]\n"
          "[Matrix Weights ]\n";
  for (int j = 0; j < inputs; ++j) {
    for (int n = 0; n < nodes; ++n) text += std::to_string((n * 7 + j * 3) % 10 / 10.0) + " ";
    text += "\n";
  }
  return text + "[~Matrix]\n[~ConnectionLayer]\n[~NeuralNetwork]\n";
}

/// The processors this process may run on.
int Processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

class PipesAndScripts : public ScratchDirTest {
 protected:
  PipesAndScripts() : ScratchDirTest("kartlo-pipes-") {}

  fs::path Put(const std::string& name, const std::string& text) const {
    WriteFile(Path(name), text);
    return Path(name);
  }

  RunResult Run(std::vector<std::string> args, const fs::path& stdinPath = {}) const {
    RunOptions options;
    options.args = std::move(args);
    options.stdinPath = stdinPath;
    return RunBinary(options);
  }

  /// The threads of a run mapping `data` onto `map` with `launcher` before the binary and
  /// KARTLO_THREADS set to `threads` (unset when empty), counted while the run is held up
  /// writing its result into a FIFO after it has mapped its first rows; the result is
  /// checked against `expected` once the run has been let go.
  int ThreadsOfARun(const std::vector<std::string>& launcher, const std::string& threads,
                    const fs::path& map, const fs::path& data, const std::string& expected) {
    const fs::path fifo = Path("out.fifo");
    fs::remove(fifo);
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> words = launcher;
    words.insert(words.end(), {KARTLO_BINARY, map.string(), data.string(), fifo.string()});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (threads.empty()) {
        ::unsetenv("KARTLO_THREADS");
      } else {
        ::setenv("KARTLO_THREADS", threads.c_str(), 1);
      }
      ::alarm(120);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    EXPECT_GT(pid, 0);
    // Rows reach the result only once they are mapped, and the result is far larger than
    // the FIFO holds: with the first row read, the run has mapped and waits to write more.
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    EXPECT_GE(reader, 0);
    std::string result;
    char buffer[1 << 16];
    const auto rowRead = [&] {
      const auto at = result.find("[Data]\n");
      return at != std::string::npos && result.find('\n', at + 7) != std::string::npos;
    };
    ssize_t got = 0;
    while (!rowRead() && (got = ::read(reader, buffer, sizeof buffer)) > 0) {
      result.append(buffer, static_cast<std::size_t>(got));
    }
    std::error_code ignored;
    const fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ignored);
    const auto count = static_cast<int>(std::distance(tasks, fs::directory_iterator()));
    while ((got = ::read(reader, buffer, sizeof buffer)) > 0) {
      result.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(reader);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(result, expected);
    return count;
  }
};

TEST_F(PipesAndScripts, HelpAndVersion) {
  const RunResult help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: Kartlo WeightFile LabelFile CoordinateFile\n", 0), 0U);
  for (const char* mentioned : {"standard input", "standard output", "KARTLO_THREADS",
                                "Exit status"}) {
    EXPECT_NE(help.out.find(mentioned), std::string::npos) << mentioned;
  }
  EXPECT_EQ(help.err, "");
  const RunResult h = Run({"-h"});
  EXPECT_EQ(h.status, 0);
  EXPECT_EQ(h.out, help.out);
  const RunResult version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("Kartlo ") + kartlo::kVersion + "\n");
  EXPECT_EQ(version.err, "");
  // With anything beside them they are not options.
  const RunResult two = Run({"--version", "x"});
  EXPECT_EQ(two.status, 1);
  EXPECT_EQ(two.out, "");
  EXPECT_EQ(two.err, "Usage: Kartlo WeightFile LabelFile CoordinateFile\n");
}

TEST_F(PipesAndScripts, DashIsStandardInputAndOutput) {
  const fs::path map = Put("map.net", kMap);
  const fs::path data = Put("in.dat", kData);

  const RunResult both = Run({map, "-", "-"}, data);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, kResult);
  EXPECT_EQ(both.err, "");

  const RunResult in = Run({map, "-", "out.dat"}, data);
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out + in.err, "");
  EXPECT_EQ(ReadFile(Path("out.dat")), kResult);

  const RunResult out = Run({map, data, "-"});
  EXPECT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(out.out, kResult);
  EXPECT_FALSE(fs::exists(Path("-")));

  // "./-" is the file named "-", as input and as result.
  Put("-", kData);
  const RunResult file = Run({map, "./-", "./-"}, Put("not-read", "not a data set"));
  EXPECT_EQ(file.status, 0) << file.out << file.err;
  EXPECT_EQ(file.out + file.err, "");
  EXPECT_EQ(ReadFile(Path("-")), kResult);
}

TEST_F(PipesAndScripts, ErrorsSayWhere) {
  const fs::path map = Put("map.net", kMap);
  const fs::path data = Put("in.dat", Replace(kData, "0.9 0.1", "0.9 [x"));
  const std::string message = "Token (number) expected\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    fs::path stdinPath;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"the data set file", {map, data, "out.dat"}, {}, message,
       "Kartlo: " + data.string() + ":12: " + message},
      {"standard input", {map, "-", "out.dat"}, data, message,
       "Kartlo: (standard input):12: " + message},
      // The result goes to standard output: its header has gone there; the messages have not.
      {"the result to standard output", {map, data, "-"}, {},
       kResult.substr(0, kResult.find("[Data]\n") + 7),
       message + "Kartlo: " + data.string() + ":12: " + message},
      {"the network file", {Put("bad.net", Replace(kMap, "[~Layer]", "[~Lyer]")), data, "out.dat"},
       {}, "Unexpected End Tag\n", "Kartlo: " + Path("bad.net").string() + ":23: Unexpected End Tag\n"},
      {"the files swapped", {data, map, "out.dat"}, {}, "[NEURALNETWORK] expected\n",
       "Kartlo: " + data.string() + ":3: [NEURALNETWORK] expected\n"},
      {"a missing network file: no content to point into", {Path("none.net"), data, "out.dat"},
       {}, "Error on File Open\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = Run(c.args, c.stdinPath);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists(Path("out.dat")));
  }
}

TEST_F(PipesAndScripts, ARowOfTheWrongLengthIsWarnedOfOnce) {
  const fs::path map = Put("map.net", kMap);
  const std::string head = "[DataSet]\n[Rows = 4]\n[Inputs = 2]\n[Data]\n";
  const std::string tail = "[~Data]\n[~DataSet]\n";
  // Every layout of the same eight values gives the same result.
  const std::string oneLine = head + "0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8\n" + tail;
  const RunResult plain = Run({map, Put("plain.dat", oneLine), "plain.out"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err, "");
  struct Case {
    const char* name;
    std::string rows;
    std::string err;  // "@" stands for the data file
  };
  const Case cases[] = {
      {"one row per line", "0.1 0.2\n0.3 0.4\n0.5 0.6\n0.7 0.8\n", ""},
      {"a short row, and a long one", "0.1 0.2\n0.3\n0.4 0.5\n0.6 0.7 0.8\n",
       "Kartlo: @:6: warning: row 2 has 1 value on its line, the header says 2\n"},
      {"a long row", "0.1 0.2 0.3\n0.4 0.5\n0.6 0.7 0.8\n",
       "Kartlo: @:5: warning: row 1 has 3 values on its line, the header says 2\n"},
      {"rows wrapped", "0.1\n0.2\n0.3\n0.4\n0.5\n0.6\n0.7\n0.8\n", ""},
      {"two rows per line", "0.1 0.2 0.3 0.4\n0.5 0.6 0.7 0.8\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path data = Put("in.dat", head + c.rows + tail);
    for (const bool piped : {false, true}) {
      SCOPED_TRACE(piped ? "from standard input" : "from the file");
      const RunResult run = Run({map, piped ? "-" : data.string(), "out.dat"},
                                piped ? data : fs::path());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, "");
      std::string err = c.err;
      const auto at = err.find('@');
      if (at != std::string::npos) err.replace(at, 1, piped ? "(standard input)" : data.string());
      EXPECT_EQ(run.err, err);
      EXPECT_EQ(ReadFile(Path("out.dat")), ReadFile(Path("plain.out")));
    }
  }
}

TEST_F(PipesAndScripts, ThreadsFollowTheProcessorsItMayUse) {
  // A map large enough that every block of rows is shared among threads when it may be.
  const fs::path map = Put("map.net", Map(8, 8));
  const fs::path data = Put("in.dat", DataSet(60000, 8));
  const RunResult plain = Run({map, data, "plain.out"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string expected = ReadFile(Path("plain.out"));
  ASSERT_GT(expected.size(), std::size_t{1} << 20);  // far more than a FIFO holds

  EXPECT_EQ(ThreadsOfARun({"taskset", "-c", "0"}, "", map, data, expected), 1)
      << "under taskset -c 0";
  EXPECT_EQ(ThreadsOfARun({}, "1", map, data, expected), 1) << "with KARTLO_THREADS=1";
  if (Processors() < 2) GTEST_SKIP() << "a single processor: no threads to see";
  // The control: without either, the processors share the rows; a value that is no whole
  // number from 1 up is ignored.
  EXPECT_GT(ThreadsOfARun({}, "", map, data, expected), 1);
  EXPECT_GT(ThreadsOfARun({}, "0", map, data, expected), 1);
  EXPECT_GT(ThreadsOfARun({}, "two", map, data, expected), 1);
}

TEST_F(PipesAndScripts, ReaderGoingAwayEndsTheRunBySigpipe) {
  const fs::path map = Put("map.net", kMap);
  const fs::path data = Put("in.dat", DataSet(100000, 2));  // a result of megabytes
  // As a shell runs `Kartlo ... - | head -c 1` (with SIGPIPE at its default action, as a
  // login shell has it): the status of the pipeline is 128 + SIGPIPE.
  const std::string command = "set -o pipefail; " + Quote(KARTLO_BINARY) + " " +
                              Quote(map.string()) + " " + Quote(data.string()) +
                              " - | head -c 1 >/dev/null";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::alarm(120);
    ::execlp("bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE);
}

}  // namespace
