#pragma once

// Files for the tests that run the tool: reading and writing whole files, the
// bundled fixtures, a scratch directory per test, and runs of the built binary.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Unprivileged.h"

namespace kartlo::testfiles {

namespace fs = std::filesystem;

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

/// A file of tests/data/recall.
inline std::string Fixture(const char* name) {
  return ReadFile(fs::path(KARTLO_TEST_DATA_DIR) / "recall" / name);
}

/// `text` with the first occurrence of `from` replaced; the test fails if there is none.
inline std::string Replace(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// `arg` as one word for the shell.
inline std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

/// What a run of the binary left: its exit status (-1 when it did not exit) and streams.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
  int signal = 0;       ///< the signal that ended it, if one did
  long peakKb = 0;      ///< its largest resident set (RunBinary only)
};

/// How RunBinary starts the binary.
struct RunOptions {
  std::vector<std::string> args;
  /// Standard output: a fresh file, a file that already holds `stdoutText` (written from its
  /// end, as after `{ echo text; Kartlo ...; } > file`), the same opened for appending
  /// (`>> file`), or closed (`>&-`).
  enum class Stdout { kFresh, kAfterText, kAppend, kClosed };
  Stdout stdoutMode = Stdout::kFresh;
  std::string stdoutText;
  /// Without root's rights (see Support/Unprivileged.h).
  bool unprivileged = false;
  /// The run is ended by SIGALRM after this long: a guard against hangs, not a measure.
  unsigned timeoutSeconds = 120;
  /// The working directory; the scratch directory when empty.
  std::filesystem::path cwd = {};
  /// Standard input: this file, or the test's own when empty.
  std::filesystem::path stdinPath = {};
  /// The program to run: the built Kartlo when empty.
  std::string binary = {};
};

/// A fresh directory for each test, removed afterwards.
class ScratchDirTest : public ::testing::Test {
 protected:
  explicit ScratchDirTest(const char* prefix) : prefix_(prefix) {}
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (prefix_ + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Path(const std::string& name) const { return dir_ / name; }

  /// Runs `command` (words already quoted where needed) through the shell, its streams
  /// caught in the files "stdout" and "stderr" of the directory.
  RunResult RunShell(const std::string& command) const {
    const std::string full = "( " + command + " ) >" + Quote(Path("stdout").string()) + " 2>" +
                             Quote(Path("stderr").string());
    const int raw = std::system(full.c_str());
    RunResult run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = ReadFile(Path("stdout"));
    run.err = ReadFile(Path("stderr"));
    return run;
  }

#ifdef KARTLO_BINARY
  /// Runs the built Kartlo with `args` through the shell, after `launcher` (environment
  /// settings, limits, a timeout), its streams caught in files of the directory.
  RunResult RunKartlo(const std::string& launcher, const std::vector<std::string>& args) const {
    std::string command = launcher + Quote(KARTLO_BINARY);
    for (const std::string& a : args) command += " " + Quote(a);
    return RunShell(command);
  }

  /// Runs the built Kartlo directly (no shell) in the scratch directory, its streams caught in
  /// the files "stdout" and "stderr" there.
  RunResult RunBinary(const RunOptions& options) const {
    const std::string outPath = Path("stdout").string();
    const std::string errPath = Path("stderr").string();
    WriteFile(outPath, options.stdoutText);
    WriteFile(errPath, "");
    std::vector<std::string> words = {options.binary.empty() ? std::string(KARTLO_BINARY) : options.binary};
    words.insert(words.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int outFlags = options.stdoutMode == RunOptions::Stdout::kAppend ? O_WRONLY | O_APPEND
                                                                             : O_WRONLY;
      const int out = ::open(outPath.c_str(), outFlags);
      const int err = ::open(errPath.c_str(), O_WRONLY);
      if (out < 0 || err < 0 || ::lseek(out, 0, SEEK_END) < 0) ::_exit(126);
      if (::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
      ::close(out);
      ::close(err);
      if (options.stdoutMode == RunOptions::Stdout::kClosed) ::close(1);
      if (!options.stdinPath.empty()) {
        const int in = ::open(options.stdinPath.c_str(), O_RDONLY);
        if (in < 0 || ::dup2(in, 0) < 0) ::_exit(126);
        ::close(in);
      }
      if (::chdir((options.cwd.empty() ? dir_ : options.cwd).c_str()) != 0) ::_exit(126);
      if (options.unprivileged && !testsupport::DropRoot()) ::_exit(126);
      ::alarm(options.timeoutSeconds);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    RunResult run;
    int raw = 0;
    struct rusage usage {};
    if (pid > 0 && ::wait4(pid, &raw, 0, &usage) == pid) {
      run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      run.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
      run.peakKb = usage.ru_maxrss;
    }
    run.out = ReadFile(outPath);
    run.err = ReadFile(errPath);
    return run;
  }
#endif

  std::string prefix_;
  fs::path dir_;
};

}  // namespace kartlo::testfiles
