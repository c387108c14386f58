#include "TOrderedChunks.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace kartlo {

namespace {

void RunChunks(std::size_t first, std::size_t end, int threads, bool ordered,
               const std::function<void(int, std::size_t)>& work,
               const std::function<void(int, std::size_t)>& commit) {
  if (first >= end) return;
  const std::size_t chunks = end - first;
  const int count = static_cast<int>(std::clamp<std::size_t>(
      static_cast<std::size_t>(std::max(threads, 1)), 1, chunks));
  if (count == 1) {
    for (std::size_t chunk = first; chunk < end; ++chunk) {
      work(0, chunk);
      commit(0, chunk);
    }
    return;
  }

  std::atomic<std::size_t> next{first};
  std::atomic<std::size_t> committed{first};  // every chunk below it has been committed
  std::atomic<std::size_t> failedAt{end};     // the lowest chunk whose work or commit threw
  std::mutex commitMutex;                     // unordered commits, one at a time
  std::mutex failureMutex;
  std::exception_ptr failure;
  // The lowest chunk's exception wins, so the error does not depend on the thread count.
  const auto fail = [&](std::size_t chunk) {
    const std::lock_guard<std::mutex> lock(failureMutex);
    if (chunk < failedAt.load()) {
      failure = std::current_exception();
      failedAt.store(chunk);
    }
  };
  const auto run = [&](int t) {
    for (std::size_t chunk = next++; chunk < end; chunk = next++) {
      bool worked = false;
      if (chunk < failedAt.load()) {
        try {
          work(t, chunk);
          worked = true;
        } catch (...) {
          fail(chunk);
        }
      }
      if (!ordered) {
        const std::lock_guard<std::mutex> lock(commitMutex);
        if (worked && chunk < failedAt.load()) {
          try {
            commit(t, chunk);
          } catch (...) {
            fail(chunk);
          }
        }
        continue;
      }
      // Wait for the chunks before this one; every one of them is held by a thread that
      // waits only for chunks below its own, so the lowest always goes on.
      for (std::size_t seen = committed.load(); seen != chunk; seen = committed.load())
        committed.wait(seen);
      if (worked && chunk < failedAt.load()) {
        try {
          commit(t, chunk);
        } catch (...) {
          fail(chunk);
        }
      }
      committed.store(chunk + 1);
      committed.notify_all();
    }
  };

  std::vector<std::thread> helpers;
  helpers.reserve(static_cast<std::size_t>(count - 1));
  try {
    for (int t = 1; t < count; ++t) helpers.emplace_back(run, t);
  } catch (...) {
    // Fewer threads than asked for: those that started, and this one, do every chunk.
  }
  run(0);
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void RunChunksInOrder(std::size_t first, std::size_t end, int threads,
                      const std::function<void(int, std::size_t)>& work,
                      const std::function<void(int, std::size_t)>& commit) {
  RunChunks(first, end, threads, true, work, commit);
}

void RunChunksInAnyOrder(std::size_t first, std::size_t end, int threads,
                         const std::function<void(int, std::size_t)>& work,
                         const std::function<void(int, std::size_t)>& commit) {
  RunChunks(first, end, threads, false, work, commit);
}

}  // namespace kartlo
