/*
 * Tests ProcessorCount and DefaultThreadCount. KARTLO_THREADS lowers the count only when it is a
 * plain positive decimal, and every other value is ignored. The processor count follows the
 * affinity mask, which is checked in a forked child. With KARTLO_THREADS=1, a TBestNodeSearch run
 * starts no thread, counted through /proc/self/task.
 */
#include "Parallel/ThreadCount.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Support/ScopedVariable.h"
#include "Search/TBestNodeSearch.h"

namespace kartlo {
namespace {

/// KARTLO_THREADS set to a value, or unset (nullopt), for one scope.
class ThreadsVariable : public testenv::ScopedVariable {
 public:
  explicit ThreadsVariable(const std::optional<std::string>& value)
      : ScopedVariable("KARTLO_THREADS", value) {}
};

/// The threads of this process.
int ThreadsNow() {
  // Each thread of the process has one entry in /proc/self/task, besides "." and "..".
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  // -1 when the directory cannot be read.
  if (tasks == nullptr) return -1;
  while (const dirent* entry = readdir(tasks))
    if (entry->d_name[0] != '.') ++count;
  closedir(tasks);
  return count;
}

TEST(ThreadCount, KartloThreadsCapsTheProcessorsAndAnInvalidValueIsIgnored) {
  const int processors = ProcessorCount();
  ASSERT_GE(processors, 1);
  // hardware_concurrency may return 0, hence the floor of 1.
  EXPECT_LE(processors, static_cast<int>(std::max(1U, std::thread::hardware_concurrency())));
  const struct {
    std::optional<std::string> value;
    int threads;
  } cases[] = {
      {std::nullopt, processors},
      {"1", 1},
      {"2", std::min(2, processors)},
      {"100000", processors},
      {"99999999999999999999999", processors},  // too large to read: ignored
      {"", processors},
      {"0", processors},
      {"-2", processors},
      {"+2", processors},
      {"two", processors},
      {"2x", processors},
      {" 2", processors},
  };
  // "2" lowers the count only to min(2, processors), and "100000" is clipped, so the variable
  // never raises the count; signs, spaces, trailing text, zero and empty fall back.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? "KARTLO_THREADS=\"" + *c.value + "\"" : "KARTLO_THREADS unset");
    const ThreadsVariable variable(c.value);
    EXPECT_EQ(DefaultThreadCount(), c.threads);
  }
}

TEST(ThreadCount, CountsTheProcessorsOfTheAffinityMask) {
  // In a child, so that this process keeps its processors.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof all, &all) != 0) _exit(2);
    // The first processor present in the process's own mask.
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Only this child is narrowed to one processor.
    if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(2);
    unsetenv("KARTLO_THREADS");
    const bool single = ProcessorCount() == 1 && DefaultThreadCount() == 1;
    setenv("KARTLO_THREADS", "8", 1);
    // 8 is above the single processor, so the count stays 1: the variable can only cap.
    const bool capped = DefaultThreadCount() == 1;
    if (sched_setaffinity(0, sizeof all, &all) != 0) _exit(2);
    // Widening the mask again must show in ProcessorCount, so the count is not frozen at its first
    // value.
    const bool restored = ProcessorCount() == CPU_COUNT(&all);
    // Exit 2 means the mask could not be read or set, 1 means a wrong count.
    _exit(single && capped && restored ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadCount, OneThreadMeansThatTheSearchStartsNone) {
  // A batch large enough to be shared out: every node four times over.
  const int nIn = 8;
  const int nMap = 1024;
  std::vector<double> nodes(static_cast<std::size_t>(nMap) * nIn);
  for (std::size_t k = 0; k < nodes.size(); ++k) nodes[k] = static_cast<double>(k % 977);
  std::vector<double> inputs;
  for (int copy = 0; copy < 4; ++copy) inputs.insert(inputs.end(), nodes.begin(), nodes.end());
  // Four copies of 1024 nodes: 4096 rows of 8 inputs each.
  const std::size_t rows = inputs.size() / nIn;
  std::vector<int> best(rows);
  for (const bool one : {true, false}) {
    SCOPED_TRACE(one ? "KARTLO_THREADS=1" : "KARTLO_THREADS unset");
    if (!one && ProcessorCount() < 2) GTEST_SKIP() << "one processor";
    const ThreadsVariable variable(one ? std::optional<std::string>("1") : std::nullopt);
    // Counted before the search is built, so threads started by its construction count as well.
    const int before = ThreadsNow();
    TBestNodeSearch search(nIn, nMap, nodes.data());
    search.FindAll(inputs.data(), rows, nIn, best.data());
    if (one) {
      EXPECT_EQ(ThreadsNow(), before);
    } else {
      EXPECT_GT(ThreadsNow(), before) << "the workers stay until the search is destroyed";
    }
  }
}

}  // namespace
}  // namespace kartlo
