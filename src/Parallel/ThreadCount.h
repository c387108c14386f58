#pragma once

namespace kartlo {

/// The processors this process may run on (its affinity mask, as `taskset` sets it): at
/// least 1.
int ProcessorCount();

/// The threads a parallel operation uses unless told otherwise (TBestNodeSearch::FindAll,
/// and the natural default of a program's thread-count option): ProcessorCount(), capped
/// by the environment variable KARTLO_THREADS when that holds a whole number from 1 up
/// (1: no threads besides the caller's). Any other value (empty, 0, negative, not a
/// number, trailing characters) is ignored, as if the variable were not set. Read at
/// every call: any thread, but not while another thread changes the environment.
int DefaultThreadCount();

}  // namespace kartlo
