// The result file in the situations a file system offers, on the built binary: links,
// standard output as it stands, permissions and owners, directories that take no new file,
// long names, terminating signals, and rows or labels that would take much memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Driver/TestFiles.h"
#include "Support/Unprivileged.h"

namespace {

namespace fs = std::filesystem;
using namespace kartlo::testfiles;
using kartlo::testsupport::CanRunUnprivileged;
using kartlo::testsupport::UnprivilegedCanExecute;
using kartlo::testsupport::RunGid;
using kartlo::testsupport::RunUid;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// kSanitized is true when the build uses the address or thread sanitizer, which the compiler
// signals with these macros; only the peak memory check at the end reads it.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The fixtures are read once, when the program starts, and are shared by every case; a case never
// changes them.
const std::string kMap = Fixture("map2x2.net");
const std::string kData = Fixture("labelled.dat");
// kResult is what a successful run over kData writes with kMap, because each "@" in an expected
// text expands to its rows.
const std::string kResult = Fixture("expected.dat");
/// What a run that fails in its rows has written to a descriptor: the header, no row.
const std::string kResultHeader = kResult.substr(0, kResult.find("[Data]\n") + 7);
// kBadData puts "[x" where the second number of that row should be, so the reader fails partway
// through the rows.
const std::string kBadData = Replace(kData, "0.9 0.1", "0.9 [x");
// A reader's error goes to standard output as this bare message, and its location goes to standard
// error as kBadDataWhere.
constexpr const char* kBadDataMessage = "Token (number) expected\n";
/// Where that error lies, on standard error.
constexpr const char* kBadDataWhere = "Kartlo: in.dat:12: Token (number) expected\n";

/// `text` (the data set or the result) with its rows repeated `copies` times.
std::string Repeated(const std::string& text, int copies) {
  // This is the offset just past "[Data]\n", which is 7 bytes: the first byte of the first row.
  const std::size_t rows = text.find("[Data]\n") + 7;
  const std::size_t end = text.find("[~Data]");
  // The header must read "[Rows = 3]". With copies = 10000 it becomes "[Rows = 30000]", which is 4
  // bytes longer.
  std::string repeated = Replace(text, "[Rows = 3]", "[Rows = " + std::to_string(3 * copies) + "]");
  const std::string block = text.substr(rows, end - rows);
  std::string body;
  for (int i = 0; i < copies; ++i) body += block;
  // The header may have grown, so the block now starts at rows plus the growth (rows + 4 in the
  // example above). With copies = 1 the text comes back unchanged.
  return repeated.replace(rows + repeated.size() - text.size(), block.size(), body);
}

/// "@" in `text` stands for the result of `copies` copies of the data rows.
std::string Expand(const std::string& text, int copies = 1) {
  // Each "@" becomes the whole repeated result, and every other character is copied as it is.
  std::string out;
  for (char c : text) {
    if (c == '@') {
      out += Repeated(kResult, copies);
    } else {
      out += c;
    }
  }
  return out;
}

// lstat describes a link itself, not its target. The mask keeps the set-id and sticky bits with
// the permission bits. If lstat fails, the zeroed struct gives mode 0 and the check fails.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// This reads a link itself, like ModeOf, and returns the zeroed struct if lstat fails.
struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// lchown changes a link itself and never its target. ASSERT in a void helper only leaves the
// helper, so the calling lambda goes on.
void Chown(const fs::path& path, uid_t uid, gid_t gid) {
  ASSERT_EQ(::lchown(path.c_str(), uid, gid), 0) << path;
}

/// Every temporary file the tool may leave under `dir`.
std::vector<fs::path> Strays(const fs::path& dir) {
  // The search is recursive, so it also finds leftovers in subdirectories a case laid out, such as
  // "w", "ro" or "sticky".
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".kartlo-") != std::string::npos) {
      found.push_back(entry.path());
    }
  }
  return found;
}

/// Whose rights a situation needs.
enum class Rights {
  kAny,           ///< the tests' own
  kUnprivileged,  ///< a user without root's rights (root gives them up for the run)
  kRoot,          ///< root: skipped otherwise
  kRootThenUser,  ///< root lays the files out, the run goes without root's rights
};

// Each field left out keeps its default: a fresh standard output, good data, one copy of the rows,
// the tests' own rights, exit status 0, and empty output and error text. Designated initializers
// must name the fields in this order.
struct Situation {
  const char* name;
  std::string result;  ///< CoordinateFile, relative to the run's directory
  std::function<void(const fs::path&)> lay = {};  ///< files beside map.net and in.dat
  RunOptions::Stdout stdoutMode = RunOptions::Stdout::kFresh;
  // This is the text that standard output already holds before the run, for the modes that keep
  // earlier text.
  std::string stdoutText = {};
  bool badData = false;  ///< in.dat holds a bad row: the run fails after writing has begun
  int copies = 1;        ///< in.dat holds its rows this many times
  Rights rights = Rights::kAny;
  int status = 0;
  std::string out = {};  ///< "@" stands for the result
  // This is compared whole against everything the run writes to standard error.
  std::string err = {};
  std::vector<std::pair<std::string, std::string>> files = {};  ///< contents afterwards
  // This runs after the file contents have been compared.
  std::function<void(const fs::path&)> check = {};
};

class ResultFile : public ScratchDirTest {
 protected:
  ResultFile() : ScratchDirTest("kartlo-result-") {}

  void TearDown() override {
    // Directories a case made unwritable are opened again so that they can be removed.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      // Links are skipped because fs::permissions follows links, and the target of a link may lie
      // outside the scratch directory. This also keeps a directory from being reached twice.
      if (!entry.is_symlink() && entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    ScratchDirTest::TearDown();
  }

  /// Lays out and runs each situation in a directory of its own.
  void Check(const std::vector<Situation>& situations) {
    // Root means the effective user id is 0. Situations that need root are skipped without it.
    const bool root = ::geteuid() == 0;
    int number = 0;
    for (const Situation& s : situations) {
      SCOPED_TRACE(s.name);
      // kRootThenUser counts both as needing root and as running unprivileged, so it passes
      // through both checks.
      const bool needsRoot = s.rights == Rights::kRoot || s.rights == Rights::kRootThenUser;
      const bool unprivileged =
          s.rights == Rights::kUnprivileged || s.rights == Rights::kRootThenUser;
      // The reasons are checked in order and the first one that applies is reported. A skipped
      // case does not use up a case number.
      const char* skip = nullptr;
      if (needsRoot && !root) {
        skip = "needs root";
      } else if (unprivileged && !CanRunUnprivileged()) {
        skip = "cannot give up root's rights here";
      } else if (unprivileged && !UnprivilegedCanExecute(UnprivilegedBinary())) {
        skip = "a user without root's rights cannot execute the program in the scratch directory";
      }
      if (skip != nullptr) {
        std::cout << "[ SKIPPED  ] " << s.name << ": " << skip << std::endl;
        continue;
      }
      // Each case that runs gets case0, case1 and so on, so one case's leftovers cannot affect
      // another.
      const fs::path run = dir_ / ("case" + std::to_string(number++));
      fs::create_directory(run);
      // This sets mode 0777 without group and other write, which is 0755. The unprivileged user
      // cannot create files in the run directory itself, only in directories a case opens to him.
      fs::permissions(run, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
      WriteFile(run / "map.net", kMap);
      // The inputs are written before lay runs, so lay can link to them or replace them.
      WriteFile(run / "in.dat", Repeated(s.badData ? kBadData : kData, s.copies));
      if (s.lay) s.lay(run);

      RunOptions options;
      // The names are relative to cwd, and error messages quote the result name exactly as given
      // here.
      options.args = {"map.net", "in.dat", s.result};
      options.stdoutMode = s.stdoutMode;
      options.stdoutText = s.stdoutText;
      options.unprivileged = unprivileged;
      options.cwd = run;
      const RunResult got = RunBinary(options);
      EXPECT_EQ(got.status, s.status) << "stdout: " << got.out << "\nstderr: " << got.err;
      // The output is expanded with the case's copies, so "@" is the result for the repeated rows.
      EXPECT_EQ(got.out, Expand(s.out, s.copies));
      EXPECT_EQ(got.err, s.err);
      for (const auto& [name, text] : s.files) {
        EXPECT_EQ(ReadFile(run / name), Expand(text, s.copies)) << name;
      }
      if (s.check) s.check(run);
      // A stray temporary file under the run directory fails the case even when everything else
      // matches.
      EXPECT_EQ(Strays(run), std::vector<fs::path>{});
    }
  }
};

// Each case checks where the result's bytes end up and that the links it passed through are still
// links to the same place.
TEST_F(ResultFile, LinksAreFollowedOnceAndStay) {
  // The lambda captures the two literals by value and returns a check, so one helper serves
  // several cases.
  const auto expectLink = [](const char* link, const char* to) {
    return [=](const fs::path& run) {
      EXPECT_TRUE(fs::is_symlink(run / link)) << link;
      if (fs::is_symlink(run / link)) {
        EXPECT_EQ(fs::read_symlink(run / link), to);
      }
    };
  };
  Check({
      {.name = "a link to another file",
       .result = "out",
       .lay = [](const fs::path& run) {
         // The target exists beforehand, so the result must replace its content through "out".
         WriteFile(run / "other.dat", "other\n");
         fs::create_symlink("other.dat", run / "out");
       },
       .files = {{"other.dat", "@"}},
       .check = expectLink("out", "other.dat")},
      {.name = "a run that fails through a link leaves its target as it was",
       .result = "out",
       .lay = [](const fs::path& run) {
         // The bad row is met after writing has begun, yet other.dat must keep "other\n".
         WriteFile(run / "other.dat", "other\n");
         fs::create_symlink("other.dat", run / "out");
       },
       .badData = true,
       .status = 1,
       .out = kBadDataMessage,
       .err = kBadDataWhere,
       .files = {{"other.dat", "other\n"}},
       .check = expectLink("out", "other.dat")},
      // Data files larger than any reading buffer: the inputs are read to their end before
      // the result replaces anything.
      {.name = "a link to the data file",
       .result = "out",
       .lay = [](const fs::path& run) { fs::create_symlink("in.dat", run / "out"); },
       .copies = 10000,
       .files = {{"in.dat", "@"}},
       .check = expectLink("out", "in.dat")},
      {.name = "the data file itself",
       .result = "in.dat",
       .copies = 10000,
       .files = {{"in.dat", "@"}}},
      {.name = "the map file through a link",
       .result = "out",
       .lay = [](const fs::path& run) { fs::create_symlink("map.net", run / "out"); },
       .files = {{"map.net", "@"}}},
      {.name = "a chain of links, relative to the directory of each",
       .result = "out",
       .lay = [](const fs::path& run) {
         // "../other.dat" is resolved relative to sub, the directory of the link, so the chain
         // out, sub/link, other.dat ends in the run directory.
         fs::create_directory(run / "sub");
         WriteFile(run / "other.dat", "other\n");
         fs::create_symlink("../other.dat", run / "sub" / "link");
         fs::create_symlink("sub/link", run / "out");
       },
       .files = {{"other.dat", "@"}},
       .check = expectLink("sub/link", "../other.dat")},
      {.name = "a link to a name not taken yet",
       .result = "out",
       .lay = [](const fs::path& run) { fs::create_symlink("made.dat", run / "out"); },
       .files = {{"made.dat", "@"}},
       .check = expectLink("out", "made.dat")},
      {.name = "a link to itself",
       .result = "out",
       .lay = [](const fs::path& run) { fs::create_symlink("out", run / "out"); },
       .status = 1,
       .err = "cannot save to data file out: Too many levels of symbolic links\n"},
  });
}

// Each "/dev/stdout"-style name must reach the descriptor the run was given, keeping any text
// already on it and its append mode.
TEST_F(ResultFile, StandardOutputIsDescriptorOneAsItStands) {
  using Stdout = RunOptions::Stdout;
  // Exactly two entries must be present, map.net and in.dat: neither a result nor a temporary file
  // was made.
  const auto nothingCreated = [](const fs::path& run) {
    EXPECT_EQ(std::distance(fs::directory_iterator(run), {}), 2) << "only the inputs";
  };
  // The header text shows that the result is written after what the descriptor already holds, not
  // from offset 0.
  Check({
      {.name = "/dev/stdout after earlier text",
       .result = "/dev/stdout",
       .stdoutMode = Stdout::kAfterText,
       .stdoutText = "# header\n",
       .out = "# header\n@"},
      {.name = "/dev/stdout appended to a log",
       .result = "/dev/stdout",
       .stdoutMode = Stdout::kAppend,
       .stdoutText = "log line\n",
       .out = "log line\n@"},
      {.name = "/dev/fd/1",
       .result = "/dev/fd/1",
       .stdoutMode = Stdout::kAfterText,
       .stdoutText = "# header\n",
       .out = "# header\n@"},
      {.name = "/proc/self/fd/1",
       .result = "/proc/self/fd/1",
       .stdoutMode = Stdout::kAfterText,
       .stdoutText = "# header\n",
       .out = "# header\n@"},
      {.name = "a link to /dev/stdout",
       .result = "out",
       .lay = [](const fs::path& run) { fs::create_symlink("/dev/stdout", run / "out"); },
       .stdoutMode = Stdout::kAfterText,
       .stdoutText = "# header\n",
       .out = "# header\n@"},
      {.name = "a failure while the result goes to standard output",
       .result = "/dev/stdout",
       .stdoutMode = Stdout::kAfterText,
       .stdoutText = "# header\n",
       .badData = true,
       .status = 1,
       .out = "# header\n" + kResultHeader,
       .err = std::string(kBadDataMessage) + kBadDataWhere},
      {.name = "standard output closed",
       .result = "out.dat",
       .stdoutMode = Stdout::kClosed,
       .status = 1,
       .err = "Kartlo: standard output is closed\n",
       .files = {{"in.dat", kData}, {"map.net", kMap}},
       .check = nothingCreated},
      {.name = "standard output closed and the result on it",
       .result = "/dev/stdout",
       .stdoutMode = Stdout::kClosed,
       .status = 1,
       .err = "Kartlo: standard output is closed\n",
       .files = {{"in.dat", kData}},
       .check = nothingCreated},
  });
}

// The result that replaces an old file keeps that file's mode bits, owner and group, and a user
// without write permission on the old file is refused.
TEST_F(ResultFile, PermissionsAndOwnersAreKept) {
  // This builds a check that compares the exact mode bits, with the link itself not followed.
  const auto modeIs = [](const char* name, mode_t mode) {
    return [=](const fs::path& run) { EXPECT_EQ(ModeOf(run / name), mode) << name; };
  };
  // A directory that the unprivileged user may write, holding a file of his.
  const auto own = [](const char* text, mode_t mode) {
    return [=](const fs::path& run) {
      fs::create_directory(run / "w");
      // The mode is set explicitly, so the process umask cannot narrow it.
      ASSERT_EQ(::chmod((run / "w").c_str(), 0777), 0);
      WriteFile(run / "w" / "out.dat", text);
      Chown(run / "w" / "out.dat", RunUid(), RunGid());
      ASSERT_EQ(::chmod((run / "w" / "out.dat").c_str(), mode), 0);
    };
  };
  Check({
      {.name = "a private result stays private",
       .result = "w/out.dat",
       .lay = own("old\n", 0600),
       .rights = Rights::kUnprivileged,
       .files = {{"w/out.dat", "@"}},
       .check = modeIs("w/out.dat", 0600)},
      {.name = "an executable bit stays",
       .result = "out.dat",
       .lay = [](const fs::path& run) {
         // 0751 includes execute bits and leaves group without read-write, so the check shows the
         // bits are copied as they stand, not rebuilt from a default.
         WriteFile(run / "out.dat", "old\n");
         ASSERT_EQ(::chmod((run / "out.dat").c_str(), 0751), 0);
       },
       .files = {{"out.dat", "@"}},
       .check = modeIs("out.dat", 0751)},
      {.name = "a result the user may not write is refused",
       .result = "w/out.dat",
       .lay = own("old\n", 0444),
       .rights = Rights::kUnprivileged,
       .status = 1,
       .err = "cannot save to data file w/out.dat: Permission denied\n",
       .files = {{"w/out.dat", "old\n"}},
       .check = modeIs("w/out.dat", 0444)},
      {.name = "root replaces a read-only result, which stays read-only",
       .result = "out.dat",
       .lay = [](const fs::path& run) {
         // Mode 0444 refuses writing to everyone but root. The case expects root's run to replace
         // the content and the mode to stay 0444.
         WriteFile(run / "out.dat", "old\n");
         ASSERT_EQ(::chmod((run / "out.dat").c_str(), 0444), 0);
       },
       .rights = Rights::kRoot,
       .files = {{"out.dat", "@"}},
       .check = modeIs("out.dat", 0444)},
      {.name = "root keeps another user's owner and group",
       .result = "out.dat",
       .lay = [](const fs::path& run) {
         // The old file belongs to the run user, not to root, and root's run must not make it
         // root's.
         WriteFile(run / "out.dat", "old\n");
         Chown(run / "out.dat", RunUid(), RunGid());
         ASSERT_EQ(::chmod((run / "out.dat").c_str(), 0640), 0);
       },
       .rights = Rights::kRoot,
       .files = {{"out.dat", "@"}},
       .check = [](const fs::path& run) {
         // The owner, group and mode are all read in a single lstat.
         const struct stat st = StatOf(run / "out.dat");
         EXPECT_EQ(st.st_uid, RunUid());
         EXPECT_EQ(st.st_gid, RunGid());
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
  });
}

// The directory's mode 0555 means no entry can be added or removed by anyone but root, so an
// existing result can only be written in place.
TEST_F(ResultFile, DirectoriesThatTakeNoNewFile) {
  // A directory the unprivileged user may not write, holding `file` (when given) of his.
  const auto closed = [](const char* file, mode_t mode) {
    // The file is laid out first and the directory is closed last.
    return [=](const fs::path& run) {
      fs::create_directory(run / "ro");
      if (file != nullptr) {
        WriteFile(run / "ro" / file, "old\n");
        Chown(run / "ro" / file, RunUid(), RunGid());
        ASSERT_EQ(::chmod((run / "ro" / file).c_str(), mode), 0);
      }
      // Mode 0555 removes write permission on the directory for everyone, including its owner.
      ASSERT_EQ(::chmod((run / "ro").c_str(), 0555), 0);
    };
  };
  // With no new entry possible, the first case expects the result written into the existing file,
  // and the no-stray check shows no temporary file was left.
  Check({
      {.name = "a writable result in a directory that takes no new file",
       .result = "ro/out.dat",
       .lay = closed("out.dat", 0640),
       .rights = Rights::kUnprivileged,
       .files = {{"ro/out.dat", "@"}},
       .check = [](const fs::path& run) {
         // The owner and mode are unchanged because the file was overwritten and never replaced by
         // a new one.
         const struct stat st = StatOf(run / "ro" / "out.dat");
         EXPECT_EQ(st.st_uid, RunUid());
         EXPECT_EQ(st.st_mode & 07777, 0640u);
       }},
      {.name = "a failed run leaves such a result as it was",
       .result = "ro/out.dat",
       .lay = closed("out.dat", 0640),
       .badData = true,
       .rights = Rights::kUnprivileged,
       .status = 1,
       .out = kBadDataMessage,
       .err = kBadDataWhere,
       .files = {{"ro/out.dat", "old\n"}}},
      {.name = "a link into such a directory",
       .result = "out",
       .lay = [=](const fs::path& run) {
         // The helper is reused with mode 0600, then "out" is made a link into the closed
         // directory.
         closed("out.dat", 0600)(run);
         fs::create_symlink("ro/out.dat", run / "out");
       },
       .rights = Rights::kUnprivileged,
       .files = {{"ro/out.dat", "@"}}},
      {.name = "a new result in a directory that takes no new file",
       .result = "ro/out.dat",
       .lay = closed(nullptr, 0),
       .rights = Rights::kUnprivileged,
       .status = 1,
       .err = "cannot save to data file ro/out.dat: Permission denied\n",
       .check = [](const fs::path& run) { EXPECT_FALSE(fs::exists(run / "ro" / "out.dat")); }},
      {.name = "another user's writable result in a sticky directory",
       .result = "sticky/out.dat",
       .lay = [](const fs::path& run) {
         // Mode 01777 lets anyone create files here, but only a file's owner or root may rename or
         // remove it.
         fs::create_directory(run / "sticky");
         ASSERT_EQ(::chmod((run / "sticky").c_str(), 01777), 0);
         WriteFile(run / "sticky" / "out.dat", "old\n");
         // The file stays root's, yet anyone may write it.
         ASSERT_EQ(::chmod((run / "sticky" / "out.dat").c_str(), 0666), 0);
       },
       .rights = Rights::kRootThenUser,
       .files = {{"sticky/out.dat", "@"}},
       .check = [](const fs::path& run) {
         // The file is still root's, so the run wrote into it rather than replacing it with a file
         // of its own.
         EXPECT_EQ(StatOf(run / "sticky" / "out.dat").st_uid, 0u);
       }},
  });
}

// Each failure names the result as given and adds the system's error text: name too long, no such
// file or directory, is a directory, or no space left on device.
TEST_F(ResultFile, NamesThatCannotBeWrittenSayWhy) {
  // 255 bytes is the longest name a single path component may have on common Linux file systems.
  // The cases below use exactly 255 and one more.
  const std::string longest(255, 'n');
  Check({
      {.name = "a name of 255 bytes", .result = longest, .files = {{longest, "@"}}},
      {.name = "a name of 255 bytes over an existing file",
       .result = longest,
       .lay = [=](const fs::path& run) { WriteFile(run / longest, "old\n"); },
       .files = {{longest, "@"}}},
      {.name = "a name of 256 bytes",
       .result = longest + "n",
       .status = 1,
       .err = "cannot save to data file " + longest + "n: File name too long\n"},
      {.name = "a missing directory",
       .result = "missing/out.dat",
       .status = 1,
       .err = "cannot save to data file missing/out.dat: No such file or directory\n"},
      {.name = "a directory",
       .result = "sub",
       .lay = [](const fs::path& run) { fs::create_directory(run / "sub"); },
       .status = 1,
       .err = "cannot save to data file sub: Is a directory\n"},
      {.name = "a name ending in a slash",
       .result = "new/",
       .status = 1,
       .err = "cannot save to data file new/: Is a directory\n"},
      {.name = "a full device",
       .result = "/dev/full",
       .status = 1,
       .err = "cannot save to data file /dev/full: No space left on device\n"},
  });
}

// A terminating signal in the middle of a run leaves an existing result as it was and no
// temporary file, and ends the process as that signal does.
TEST_F(ResultFile, TerminatingSignalsLeaveNothingBehind) {
  // One map serves all three signals. Only the result and the pipe are renewed on each round.
  WriteFile(Path("map.net"), kMap);
  // The header is every byte of the data before the row that starts "0.9 0.1". The run reads it
  // and then blocks waiting for the rest.
  const std::string header = kData.substr(0, kData.find("0.9 0.1"));
  // Each signal gets its own run, result and pipe, so a failure shows which signal it concerns.
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    // The previous content is written again each round, so the check below compares against this
    // round.
    WriteFile(Path("out.dat"), "previous\n");
    // A pipe from an earlier round still exists, and mkfifo fails on an existing name.
    const fs::path fifo = Path("in.fifo");
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The child sets up the signals, descriptors and directory itself and then execs the program.
    // A failure in the child ends it with _exit, never with a test assertion.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Started as a shell starts a command: every signal at its default action.
      for (const int s : {SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
      // The mask is emptied because a signal blocked in the test process would also stay blocked
      // in the program.
      sigset_t none;
      ::sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      // Output from the program is sent to /dev/null so it cannot mix into the test's own output.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      // The relative names in execl are resolved against dir_. The alarm ends a run that hangs,
      // with SIGALRM, after 60 seconds, because a pending alarm survives exec.
      if (::chdir(dir_.c_str()) != 0) ::_exit(126);
      ::alarm(60);
      ::execl(KARTLO_BINARY, KARTLO_BINARY, "map.net", "in.fifo", "out.dat",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // This is the parent. Opening the pipe for writing blocks until the child has opened it for
    // reading.
    ASSERT_GT(pid, 0);
    // The header and the first row; the run then waits for more, its result open.
    const int writer = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    // A single write must deliver the whole header.
    ASSERT_EQ(::write(writer, header.data(), header.size()),
              static_cast<ssize_t>(header.size()));
    // The parent polls the child's open descriptors for a file in dir_ other than the two inputs:
    // the result, or a temporary file in its place. It tries at most 2000 times at 5 ms each,
    // about 10 seconds.
    bool resultOpen = false;
    const std::string fdDir = "/proc/" + std::to_string(pid) + "/fd";
    for (int attempt = 0; attempt < 2000 && !resultOpen; ++attempt) {
      // The error code keeps a descriptor that closes during the scan from throwing.
      std::error_code ignored;
      for (const auto& entry : fs::directory_iterator(fdDir, ignored)) {
        const std::string target = fs::read_symlink(entry.path(), ignored).string();
        const std::string prefix = dir_.string() + "/";
        // rfind at position 0 asks whether the target starts with the prefix.
        if (target.rfind(prefix, 0) != 0) continue;
        const std::string name = target.substr(prefix.size());
        if (name != "map.net" && name != "in.fifo") resultOpen = true;
      }
      if (!resultOpen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // EXPECT rather than ASSERT, so the child is still killed and reaped even if the result was
    // never seen.
    EXPECT_TRUE(resultOpen) << "the run never opened its result";
    // The signal is sent to the program itself, which is waiting on the pipe with its result open.
    ASSERT_EQ(::kill(pid, sig), 0);
    int status = 0;
    // The child is reaped before the pipe is closed, so end of file on the pipe cannot end the run
    // first.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(writer);
    // The run must end through the signal itself, not by exiting with a status.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    // The result must still hold the previous content.
    EXPECT_EQ(ReadFile(Path("out.dat")), "previous\n");
    // No temporary file may remain anywhere under the scratch directory.
    EXPECT_EQ(Strays(dir_), std::vector<fs::path>{});
  }
}

// Rows of many values and rows of many labels are read in blocks sized by what they hold, and
// a row's labels cost time in proportion to their number.
TEST_F(ResultFile, WideRowsAndManyLabelsTakeLittleMemory) {
  // A 1 x 2 map of `inputs` inputs: node 0 at the origin, node 1 at all ones.
  const auto map = [](int inputs) {
    // The weight matrix has one line per input, "0 1": the weight of that input to node 0, then to
    // node 1.
    std::string text =
        "[NeuralNetwork]\n[NetworkType = Kohonen]\n[NetworkInformation]\n[NumberOfLayers = 3]\n"
        "[InputLayer = 1]\n[OutputLayer = 2]\n[~NetworkInformation]\n[Dimensions = 2]\n"
        "[Dimension=0 Size=1 ]\n[Dimension=1 Size=2 ]\n[~Dimensions]\n"
        "[Layer = 0]\n[LayerType = Simple]\n[NumberOfNeurons = 0]\n[~Layer]\n"
        "[Layer = 1]\n[LayerType = Input]\n[NumberOfNeurons = " +
        std::to_string(inputs) +
        "]\n[All ActivationFunction=linear ]\n[~Layer]\n"
        "[Layer = 2]\n[LayerType = Simple]\n[NumberOfNeurons = 2]\n"
        "[All ActivationFunction=linear ]\n[~Layer]\n"
        "[ConnectionLayer]\n[LayerFrom = 1]\n[LayerTo = 2]\n[ConnectionType = FullyConnected]\n"
        "[Matrix Weights ]\n";
    // Each input adds one matrix line.
    for (int i = 0; i < inputs; ++i) text += "0 1\n";
    return text + "[~Matrix]\n[~ConnectionLayer]\n[~NeuralNetwork]\n";
  };
  // `rows` rows of `inputs` ones, each with `labels` labels.
  const auto data = [](int rows, int inputs, int labels) {
    // A row with 100,000 inputs and one label is 200,000 bytes of ones plus " [L0 ]\n", 200,007
    // bytes in all. With 120 rows the file is about 24 MB.
    std::string row;
    for (int i = 0; i < inputs; ++i) row += "1 ";
    row += " [";
    for (int l = 0; l < labels; ++l) row += "L" + std::to_string(l) + " ";
    row += "]\n";
    std::string text = "[DataSet]\n[Rows = " + std::to_string(rows) + "]\n[Inputs = " +
                       std::to_string(inputs) + "]\n[ExpectedOutputs = Labels]\n[Data]\n";
    // The whole text is reserved at once, so building a 24 MB file does not reallocate again and
    // again.
    text.reserve(text.size() + row.size() * static_cast<std::size_t>(rows) + 32);
    for (int r = 0; r < rows; ++r) text += row;
    return text + "[~Data]\n[~DataSet]\n";
  };
  struct Case {
    const char* name;
    int rows, inputs, labels;
  };
  // The cases are wide rows, many rows with many labels, and a single row with a very long label
  // list.
  const Case cases[] = {
      {"120 rows of 100,000 inputs", 120, 100000, 1},
      {"6,000 rows of 300 labels", 6000, 2, 300},
      {"one row of 200,000 labels", 1, 2, 200000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("map.net"), map(c.inputs));
    WriteFile(Path("in.dat"), data(c.rows, c.inputs, c.labels));
    RunOptions options;
    options.args = {"map.net", "in.dat", "out.dat"};
    // The 60-second limit also covers the proportional-cost rule: a run whose label handling grew
    // faster than linearly would run out of time.
    options.timeoutSeconds = 60;
    const RunResult got = RunBinary(options);
    // The signal is printed, so a run killed by a limit is told apart from one that exited with an
    // error.
    ASSERT_EQ(got.status, 0) << got.err << got.out << " signal " << got.signal;
    std::string row;
    for (int i = 0; i < c.inputs; ++i) row += "1 ";
    // A row of ones is nearest to node 1, whose coordinates are "0 1", so this exact text follows
    // the inputs in the result.
    EXPECT_NE(ReadFile(Path("out.dat")).find(row + "  0 1 \n"), std::string::npos);
    // The sanitizer's own memory (shadow, quarantine) makes its figure meaningless.
    if (!kSanitized) {
      // The limit is 60 × 1024 = 61,440 kB, less than three times the 24 MB data file of the first
      // case.
      EXPECT_LT(got.peakKb, 60 * 1024) << "peak memory in kB";
    }
  }
}

}  // namespace
