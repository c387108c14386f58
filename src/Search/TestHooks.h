#pragma once

#include <atomic>
#include <cstddef>

// For tests only: no program sets these.
namespace kartlo::bestnode {

/// Called by TBestNodeSearch::FindAll with the first row of every chunk of rows before a
/// thread searches it, on that thread; a test makes it throw to see a batch fail.
extern std::atomic<void (*)(std::size_t)> chunkHook;

}  // namespace kartlo::bestnode
