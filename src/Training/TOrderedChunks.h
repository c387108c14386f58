#pragma once

#include <cstddef>
#include <functional>

namespace kartlo {

/// Runs `work` for every chunk of [first, end) on up to `threads` threads and `commit` for
/// every chunk in ascending chunk order, so that whatever commit adds up is added in the
/// same order however many threads there are. work(t, chunk) runs on thread t (0 is the
/// calling thread; a thread's own scratch is indexed by t) and may run for several chunks at
/// once on different threads; commit(t, chunk) runs on the thread that did that chunk's
/// work, after it, one chunk at a time. A free thread takes the next chunk. An exception from
/// either ends the run: every chunk below the lowest chunk that threw is still committed, no
/// later one is, and that lowest chunk's exception is rethrown once every thread has stopped,
/// so what is committed and what is thrown are the same on any number of threads.
void RunChunksInOrder(std::size_t first, std::size_t end, int threads,
                      const std::function<void(int, std::size_t)>& work,
                      const std::function<void(int, std::size_t)>& commit);

/// As RunChunksInOrder, but commit(t, chunk) runs in no fixed order: one chunk at a time, on
/// the thread that did the chunk's work, right after it. For sums whose result does not
/// depend on the order they are added in (TPassTotal): no thread waits for another. The
/// lowest failing chunk's exception is rethrown, but chunks above it may have been committed.
void RunChunksInAnyOrder(std::size_t first, std::size_t end, int threads,
                         const std::function<void(int, std::size_t)>& work,
                         const std::function<void(int, std::size_t)>& commit);

}  // namespace kartlo
