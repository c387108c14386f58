// The result-file component on its own: replacing whole or not at all with either kind of
// temporary file, links, descriptors, kept modes and owners, rights, the system's reasons,
// terminating signals, a temporary name swapped for a link, allocation failures, appending,
// and the umask left alone.

#include "Text/TOutputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Unprivileged.h"

// Allocation failures on demand: the next `failAfter` allocations of this thread succeed, the
// one after throws. Replaces the global operator new of this test program.
namespace {
// Negative means no failure is armed; a value of n lets n allocations pass.
thread_local long failAfter = -1;
}  // namespace

// Resetting to -1 before throwing makes each arming fail exactly one allocation.
void* operator new(std::size_t size) {
  if (failAfter == 0) {
    failAfter = -1;
    throw std::bad_alloc();
  }
  if (failAfter > 0) --failAfter;
  // A zero-byte request asks malloc for one byte, since malloc(0) may return null and would then
  // be taken for a failure.
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
// Not inlined, so that the compiler pairs each delete with its new, not with malloc.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
// The sized form is also replaced, so that every delete of memory from the operator new above goes
// to free.
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

// Every call of umask in this program is counted: the component must make none, since a file
// that another thread creates while the mask is changed gets the wrong mode.
namespace {
// Atomic because umask may be called from any thread of the program.
std::atomic<int> umaskCalls{0};
}  // namespace

// The call still changes the mask through the system call, so code that uses umask keeps working
// while every call is counted.
extern "C" mode_t umask(mode_t mask) noexcept {
  umaskCalls.fetch_add(1);
  return static_cast<mode_t>(::syscall(SYS_umask, mask));
}

namespace kartlo {
namespace {

namespace fs = std::filesystem;
using testsupport::CanRunUnprivileged;
using testsupport::InChild;
using testsupport::RunGid;
using testsupport::RunUid;

// Reads the whole file in binary mode, so bytes come back unchanged.
std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is closed and complete when the statement ends.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

/// Names in `dir` (not recursive), sorted.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

/// Writes `text` through a result file and commits it; "" or the failure's reason.
std::string Save(const std::string& name, const std::string& text,
                 TOutputFile::Mode mode = TOutputFile::Mode::kReplace) {
  // The "open: " or "commit: " prefix shows at which step a save failed, and the cases below
  // expect it.
  TOutputFile file(name, mode);
  if (!file.IsOpen()) return "open: " + file.Failure();
  file.Stream() << text;
  if (!file.Commit()) return "commit: " + file.Failure();
  return "";
}

/// Both kinds of temporary file; the named one where the system offers no unnamed one.
enum class Temporary { kUnnamed, kNamed };
const Temporary kTemporaries[] = {Temporary::kUnnamed, Temporary::kNamed};
const char* NameOf(Temporary t) { return t == Temporary::kUnnamed ? "unnamed" : "named"; }

class TOutputFileTest : public ::testing::Test {
 protected:
  // The process id and the test's name give each test of each running program its own directory.
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kartlo-output-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // Group and others lose the right to write in the directory.
    fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  }
  void TearDown() override {
    // The choice of temporary is made through a static call and would carry over to the next test,
    // so the default is set back here.
    TOutputFile::UseUnnamedTemporaries(true);
    // Directories get their owner's rights back before removal, because remove_all must read and
    // write a directory to empty it; links are skipped so that no target outside the directory is
    // changed.
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (!entry.is_symlink() && entry.is_directory()) {
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add);
      }
    }
    fs::remove_all(dir_);
  }

  fs::path Path(const std::string& name) const { return dir_ / name; }
  // Sets which kind of temporary every TOutputFile made after this call uses.
  static void Use(Temporary t) { TOutputFile::UseUnnamedTemporaries(t == Temporary::kUnnamed); }

  fs::path dir_;
};

TEST_F(TOutputFileTest, ReplacesWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* before;  ///< null: no file
    bool commit;
    const char* after;  ///< null: no file
  };
  // A null before or after means no file at that name; giving up means leaving scope without
  // Commit.
  const Case cases[] = {
      {"a new file", nullptr, true, "new text"},
      {"an existing file", "old text, longer than the new", true, "new text"},
      {"given up over an existing file", "old", false, "old"},
      {"given up without a file", nullptr, false, nullptr},
  };
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case starts from its own state, whatever the previous case left at the name.
      fs::remove(Path("out"));
      if (c.before != nullptr) Write(Path("out"), c.before);
      {
        TOutputFile file(Path("out").string());
        ASSERT_TRUE(file.IsOpen()) << file.Failure();
        EXPECT_FALSE(file.ToStandardOutput());
        file.Stream() << "new text";
        // The flush pushes the text out of the stream's buffer, so the check below shows that even
        // flushed text stays away from the name until the commit.
        file.Stream().flush();
        // Nothing reaches the name before the commit.
        if (c.before != nullptr) {
          EXPECT_EQ(Read(Path("out")), c.before);
        }
        if (c.commit) {
          EXPECT_TRUE(file.Commit()) << file.Failure();
        }
        // Giving up is not a failure, so the reason stays empty whether or not the case committed.
        EXPECT_EQ(file.Failure(), "");
      }
      if (c.after != nullptr) {
        // Only "out" remains, so no temporary file outlives the TOutputFile in either mode.
        EXPECT_EQ(Names(dir_), std::vector<std::string>{"out"});
        EXPECT_EQ(Read(Path("out")), c.after);
      } else {
        EXPECT_EQ(Names(dir_), std::vector<std::string>{});
      }
    }
  }
}

TEST_F(TOutputFileTest, LinksAreFollowedOnceAndStay) {
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    // Both kinds of temporary use the same directory, so the layout is removed and built again on
    // each pass.
    fs::remove_all(dir_ / "sub");
    for (const char* name : {"target", "link", "chain", "dangling", "made"}) fs::remove(Path(name));
    fs::create_directory(Path("sub"));
    Write(Path("target"), "old");
    fs::create_symlink("target", Path("link"));
    // The chain is relative to "sub": "../link" reaches "link" and then "target", two hops.
    fs::create_symlink("../link", Path("sub/chain"));
    // The dangling link names "made", which does not exist yet; the save must create it through
    // the link.
    fs::create_symlink("made", Path("dangling"));

    EXPECT_EQ(Save(Path("link").string(), "one"), "");
    EXPECT_EQ(Read(Path("target")), "one");
    EXPECT_EQ(Save(Path("sub/chain").string(), "two"), "");
    EXPECT_EQ(Read(Path("target")), "two");
    EXPECT_EQ(Save(Path("dangling").string(), "three"), "");
    EXPECT_EQ(Read(Path("made")), "three");
    // Each link is still a link, so the saves wrote to the files they name rather than replacing
    // the links with plain files.
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::is_symlink(Path("sub/chain")));
    EXPECT_TRUE(fs::is_symlink(Path("dangling")));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"dangling", "link", "made", "sub", "target"}));
  }
}

TEST_F(TOutputFileTest, DescriptorNamesWriteTheDescriptorAsItStands) {
  // Both prefixes name an already open descriptor, which is written at its current offset: "head
  // ", then "body" from the file, then " tail" gives "head body tail".
  for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    SCOPED_TRACE(prefix);
    const int fd = ::open(Path("file").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "head ", 5), 5);
    {
      TOutputFile file(prefix + std::to_string(fd));
      ASSERT_TRUE(file.IsOpen()) << file.Failure();
      EXPECT_FALSE(file.ToStandardOutput());
      file.Stream() << "body";
      EXPECT_TRUE(file.Commit()) << file.Failure();
    }
    // F_GETFD succeeds only on an open descriptor, so the TOutputFile left it open after its
    // destruction.
    EXPECT_GE(::fcntl(fd, F_GETFD), 0) << "the descriptor stays open";
    ASSERT_EQ(::write(fd, " tail", 5), 5);
    ::close(fd);
    EXPECT_EQ(Read(Path("file")), "head body tail");
  }
  // What is still buffered when the result is given up never arrives.
  const int fd = ::open(Path("given-up").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    TOutputFile file("/dev/fd/" + std::to_string(fd));
    file.Stream() << "partial";
  }
  ::close(fd);
  EXPECT_EQ(Read(Path("given-up")), "");
}

TEST_F(TOutputFileTest, NamesStandardOutput) {
  // Links to standard output count, through one link or a chain of two; a link to standard error
  // does not.
  fs::create_symlink("/dev/stdout", Path("to-stdout"));
  fs::create_symlink("to-stdout", Path("to-link"));
  fs::create_symlink("/dev/stderr", Path("to-stderr"));
  Write(Path("plain"), "");
  // A descriptor name counts only when it is exactly 1, so "/dev/fd/10" and "/dev/fd/1x" are
  // refused, as are "-", the empty name and a missing file.
  const struct {
    std::string name;
    bool standardOutput;
  } cases[] = {
      {"/dev/stdout", true},
      {"/dev/fd/1", true},
      {"/proc/self/fd/1", true},
      {Path("to-stdout").string(), true},
      {Path("to-link").string(), true},
      {"/dev/stderr", false},
      {"/dev/fd/2", false},
      {"/dev/fd/10", false},
      {"/dev/fd/1x", false},
      {Path("to-stderr").string(), false},
      {Path("plain").string(), false},
      {Path("missing").string(), false},
      {"-", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TOutputFile::NamesStandardOutput(c.name), c.standardOutput);
  }
  EXPECT_TRUE(TOutputFile::StandardOutputIsOpen());
  // The StandardOutput tag opens a result on standard output itself, which the line above has just
  // checked is open.
  const TOutputFile asked{TOutputFile::StandardOutput{}};
  EXPECT_TRUE(asked.IsOpen());
  EXPECT_TRUE(asked.ToStandardOutput());
}

TEST_F(TOutputFileTest, FailuresGiveTheSystemsReason) {
  fs::create_directory(Path("sub"));
  // A link to itself gives the "too many levels" reason when followed.
  fs::create_symlink("loop", Path("loop"));
  // A directory opened read-only gives a descriptor that cannot be written, hence "Bad file
  // descriptor" for its /dev/fd name.
  const int readOnly = ::open(Path("sub").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(readOnly, 0);
  const struct {
    std::string name;
    std::string failure;
  } cases[] = {
      {Path("missing/out").string(), "open: No such file or directory"},
      {Path("sub").string(), "open: Is a directory"},
      {Path("new/").string(), "open: Is a directory"},
      {Path("loop").string(), "open: Too many levels of symbolic links"},
      {Path(std::string(256, 'n')).string(), "open: File name too long"},
      {"", "open: No such file or directory"},
      {"/dev/full", "commit: No space left on device"},
      {"/dev/fd/" + std::to_string(readOnly), "open: Bad file descriptor"},
      {"/dev/fd/999999", "open: Bad file descriptor"},
  };
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Save(c.name, "text"), c.failure);
    }
  }
  ::close(readOnly);
  // After every failure, in both modes, only the two names made here remain, so no temporary file
  // is left over.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"loop", "sub"}));
}

TEST_F(TOutputFileTest, TheLongestNamesFit) {
  // 255 bytes is the longest final name that still fits, while one of 256 fails in the test above.
  const std::string longest(255, 'n');
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    fs::remove(Path(longest));
    // A save is made to a new file and then over the existing one, and each must succeed with only
    // that one name left.
    EXPECT_EQ(Save(Path(longest).string(), "new"), "");
    EXPECT_EQ(Save(Path(longest).string(), "again"), "");
    EXPECT_EQ(Read(Path(longest)), "again");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{longest});
  }
}

TEST_F(TOutputFileTest, KeepsModeAndOwner) {
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    // 02755 includes the set-group-id bit, which the 07777 mask below compares as well.
    for (const mode_t mode : {0600, 0640, 0751, 0444, 02755}) {
      SCOPED_TRACE(mode);
      fs::remove(Path("out"));
      Write(Path("out"), "old");
      // Root replaces another user's file, and that user keeps it.
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown(Path("out").c_str(), RunUid(), RunGid()), 0);
      }
      ASSERT_EQ(::chmod(Path("out").c_str(), mode), 0);
      // A non-root user may not save over a file without owner write, so modes such as 0444 are
      // checked here only as root.
      if ((mode & 0200) == 0 && ::geteuid() != 0) continue;  // refused: see the rights test
      EXPECT_EQ(Save(Path("out").string(), "new"), "");
      struct stat st {};
      ASSERT_EQ(::stat(Path("out").c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, mode);
      if (::geteuid() == 0) {
        EXPECT_EQ(st.st_uid, RunUid());
        EXPECT_EQ(st.st_gid, RunGid());
      }
      EXPECT_EQ(Read(Path("out")), "new");
    }
  }
}

TEST_F(TOutputFileTest, NewFilesGetTheModeOfAPlainCreate) {
  // With mask 027 a plain create with mode 0666 gives 0666 & ~027 = 0640, the mode expected below;
  // the test's own call is counted, so the counter is zeroed after it.
  const mode_t old = ::umask(027);
  umaskCalls = 0;
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    fs::remove(Path("out"));
    EXPECT_EQ(Save(Path("out").string(), "new"), "");
    struct stat st {};
    ASSERT_EQ(::stat(Path("out").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
  // Any umask call made while the saves ran shows up here.
  EXPECT_EQ(umaskCalls.load(), 0) << "the component changed the umask";
  ::umask(old);
}

// Rights as an ordinary user has them: as the shell's ">" would, a file that may be written
// is written, even where its directory takes no new file; one that may not is refused.
TEST_F(TOutputFileTest, RightsOfAnOrdinaryUser) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot give up root's rights here";
  struct Case {
    const char* name;
    mode_t dirMode;
    const char* before;  ///< null: no file
    mode_t fileMode;
    std::string outcome;
    const char* after;  ///< null: no file
  };
  // Replacing by rename would get past a file's own missing write right, so the file with mode
  // 0444 must be refused even in a 0777 directory; a writable file is written even where the
  // directory takes no new file.
  const Case cases[] = {
      {"a file he may not write", 0777, "old", 0444, "open: Permission denied", "old"},
      {"his file in a directory that takes no new file", 0555, "old", 0644, "", "new"},
      {"a new file in such a directory", 0555, nullptr, 0, "open: Permission denied", nullptr},
      {"a file he may not write in such a directory", 0555, "old", 0444,
       "open: Permission denied", "old"},
  };
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path sub = Path("sub");
      // Rights are added back before removal, because remove_all cannot empty a 0555 directory.
      if (fs::exists(sub)) fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
      fs::remove_all(sub);
      fs::create_directory(sub);
      if (c.before != nullptr) {
        Write(sub / "out", c.before);
        // The file is given to the run user, so its mode and not root's rights decide the outcome.
        ASSERT_EQ(::chown((sub / "out").c_str(), RunUid(), RunGid()), 0);
        ASSERT_EQ(::chmod((sub / "out").c_str(), c.fileMode), 0);
      }
      ASSERT_EQ(::chmod(sub.c_str(), c.dirMode), 0);
      // The save runs through InChild, and the outcome string it returns is what the cases
      // compare.
      const std::string outcome = InChild(true, [&] {
        Use(t);
        return Save((sub / "out").string(), "new");
      });
      EXPECT_EQ(outcome, c.outcome);
      if (c.after != nullptr) {
        EXPECT_EQ(Read(sub / "out"), c.after);
        struct stat st {};
        ASSERT_EQ(::stat((sub / "out").c_str(), &st), 0);
        // The file keeps its mode, so a writable file was written without being replaced by a new
        // one.
        EXPECT_EQ(st.st_mode & 07777, c.fileMode);
      } else {
        EXPECT_FALSE(fs::exists(sub / "out"));
      }
      // The directory gets its write right back for the next case, which removes it.
      fs::permissions(sub, fs::perms::owner_all, fs::perm_options::add);
      EXPECT_EQ(Names(sub), c.after != nullptr ? std::vector<std::string>{"out"}
                                               : std::vector<std::string>{});
    }
  }
}

// Another user's file that may be written but not replaced (a sticky directory) receives the
// text by a copy; its owner stays.
TEST_F(TOutputFileTest, AFileThatCannotBeReplacedIsCopiedInto) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to lay out another user's file";
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot give up root's rights here";
  const fs::path sticky = Path("sticky");
  fs::create_directory(sticky);
  // In a sticky directory only a file's owner may rename or remove it, so the unprivileged save
  // cannot replace this file owned by root, although mode 0666 lets it write the file.
  ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Write(sticky / "out", "old text, longer than the new");
    ASSERT_EQ(::chmod((sticky / "out").c_str(), 0666), 0);
    EXPECT_EQ(InChild(true, [&] {
                Use(t);
                return Save((sticky / "out").string(), "new");
              }),
              "");
    EXPECT_EQ(Read(sticky / "out"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((sticky / "out").c_str(), &st), 0);
    // The owner stays root, so the text went into the existing file rather than a new one.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(Names(sticky), std::vector<std::string>{"out"});
  }
}

// A named temporary file is removed by SIGINT, SIGTERM and SIGHUP, which then end the process
// as they would have; a signal the program ignores stays ignored.
TEST_F(TOutputFileTest, TerminatingSignalsRemoveTheNamedTemporary) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(::strsignal(sig));
    Write(Path("out"), "old");
    // InChild reports the signal that ended the child; "survived" would mean the signal was
    // swallowed.
    const std::string outcome = InChild(false, [&] {
      TOutputFile::UseUnnamedTemporaries(false);
      TOutputFile file(Path("out").string());
      file.Stream() << "partial";
      // The flush gives the named temporary content before the signal arrives.
      file.Stream().flush();
      ::raise(sig);
      return std::string("survived");
    });
    EXPECT_EQ(outcome, "[killed by signal " + std::to_string(sig) + "]");
    // Only "out" remains with its old text, so the signal removed the temporary and committed
    // nothing.
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"out"});
    EXPECT_EQ(Read(Path("out")), "old");
  }
  // SIGHUP is ignored before the file is made, so raising it must neither remove the temporary nor
  // end the process.
  const std::string outcome = InChild(false, [&] {
    ::signal(SIGHUP, SIG_IGN);
    TOutputFile::UseUnnamedTemporaries(false);
    TOutputFile file(Path("out").string());
    file.Stream() << "new";
    ::raise(SIGHUP);
    return std::string(file.Commit() ? "committed" : "failed");
  });
  EXPECT_EQ(outcome, "committed");
  EXPECT_EQ(Read(Path("out")), "new");
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"out"});
}

// Whoever may write the directory and puts a link where the named temporary file was gets
// neither the text into the file the link names nor the link put in place.
TEST_F(TOutputFileTest, WritesOnlyThroughTheDescriptorItCreated) {
  // Only the named kind has a name in the directory that can be swapped.
  Use(Temporary::kNamed);
  Write(Path("victim"), "victim");
  Write(Path("out"), "old");
  TOutputFile file(Path("out").string());
  ASSERT_TRUE(file.IsOpen());
  std::string temporary;
  for (const std::string& name : Names(dir_)) {
    // The temporary is found by ".kartlo-" in its name.
    if (name.find(".kartlo-") != std::string::npos) temporary = name;
  }
  ASSERT_NE(temporary, "") << "no named temporary file";
  fs::remove(Path(temporary));
  fs::create_symlink("victim", Path(temporary));
  file.Stream() << "new";
  // The commit must fail, and "victim", "out" and the absence of a link at "out" show that nothing
  // was written or renamed through the planted link.
  EXPECT_FALSE(file.Commit());
  EXPECT_EQ(Read(Path("victim")), "victim");
  EXPECT_EQ(Read(Path("out")), "old");
  EXPECT_FALSE(fs::is_symlink(Path("out")));
  // The entry at the temporary name is gone as well, while the TOutputFile is still in scope.
  EXPECT_EQ(Names(dir_), (std::vector<std::string>{"out", "victim"}));
}

// An allocation that fails anywhere, the first one after a temporary file was created
// included, leaves no temporary file and the old file as it was.
TEST_F(TOutputFileTest, AllocationFailuresLeaveNothingBehind) {
  for (const Temporary t : kTemporaries) {
    SCOPED_TRACE(NameOf(t));
    Use(t);
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "over an existing file" : "a new file");
      bool done = false;
      // With failAfter = n the first n allocations pass and the next throws, so raising n moves
      // the failure one allocation later each time until a whole save completes; 1000 bounds the
      // search.
      for (long n = 0; n < 1000 && !done; ++n) {
        fs::remove(Path("out"));
        if (existing) Write(Path("out"), "old");
        bool threw = false;
        failAfter = n;
        try {
          TOutputFile file(Path("out").string());
          file.Stream() << "new";
          done = file.Commit();
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        // Reset again here, since a run that made fewer than n allocations leaves failAfter armed.
        failAfter = -1;
        // The trace is built only after the reset, because building it allocates.
        SCOPED_TRACE(n);
        if (threw) {
          if (existing) {
            EXPECT_EQ(Names(dir_), std::vector<std::string>{"out"});
            EXPECT_EQ(Read(Path("out")), "old");
          } else {
            EXPECT_EQ(Names(dir_), std::vector<std::string>{});
          }
        } else {
          // A run that did not throw must have committed, since no failure other than the
          // allocation is armed.
          EXPECT_TRUE(done);
        }
      }
      EXPECT_TRUE(done);
      EXPECT_EQ(Read(Path("out")), "new");
      EXPECT_EQ(Names(dir_), std::vector<std::string>{"out"});
    }
  }
}

TEST_F(TOutputFileTest, AppendingWritesInPlace) {
  using Mode = TOutputFile::Mode;
  fs::create_symlink("out", Path("link"));
  // Appending creates a missing file, then appends through a link to it, so "one " and "two" join
  // in "out".
  EXPECT_EQ(Save(Path("out").string(), "one ", Mode::kAppend), "");
  EXPECT_EQ(Save(Path("link").string(), "two", Mode::kAppend), "");
  EXPECT_EQ(Read(Path("out")), "one two");
  EXPECT_EQ(Save(Path("missing/out").string(), "x", Mode::kAppend),
            "open: No such file or directory");
  const int fd = ::open(Path("fd").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "head ", 5), 5);
  // Appending to a descriptor continues after what it already holds, giving "head body".
  EXPECT_EQ(Save("/dev/fd/" + std::to_string(fd), "body", Mode::kAppend), "");
  ::close(fd);
  EXPECT_EQ(Read(Path("fd")), "head body");
}

}  // namespace
}  // namespace kartlo
