#include "ThreadCount.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace kartlo {

int ProcessorCount() {
  // The kernel refuses a mask smaller than its own: grow it until it fits.
  for (int size = 1024; size <= (1 << 22); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(size);
    if (set == nullptr) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(size);
    CPU_ZERO_S(bytes, set);
    const int status = sched_getaffinity(0, bytes, set);
    const int count = status == 0 ? CPU_COUNT_S(bytes, set) : 0;
    const int error = errno;
    CPU_FREE(set);
    if (status == 0) return count > 0 ? count : 1;
    if (error != EINVAL) break;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int DefaultThreadCount() {
  const int processors = ProcessorCount();
  const char* text = std::getenv("KARTLO_THREADS");
  if (text == nullptr) return processors;
  const char* end = text + std::strlen(text);
  unsigned long long limit = 0;
  const auto [stop, error] = std::from_chars(text, end, limit);
  // Digits only; a number too large for the type still caps nothing.
  if (stop == text || stop != end) return processors;
  if (error == std::errc::result_out_of_range) return processors;
  if (limit == 0) return processors;
  return static_cast<int>(std::min<unsigned long long>(limit, static_cast<unsigned>(processors)));
}

}  // namespace kartlo
