// Helpers shared by the fuzz targets: quiet library streams and loud findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "FileHandler/FileTools.h"
#include "KQmessage/TException.h"

namespace kartlo::fuzz {

/// The readers echo some refused input on std::cout or std::cerr; the fuzzer
/// silences both so that its own log stays readable. Sanitizer and finding
/// reports go to file descriptor 2 directly and stay visible.
inline void QuietLibraryStreams() {
  static const bool done = [] {
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
    return true;
  }();
  static_cast<void>(done);
}

/// A broken property: report it and abort, which the fuzzer records as a crash.
[[noreturn]] inline void Finding(const std::string& what) {
  std::fprintf(stderr, "FINDING: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Finding(what);
}

/// Runs `read`; true when it completes, false when it refuses the input the ways the readers
/// may: a FileTools::Error (which must say something), a TException, or an allocation the
/// fuzzer's memory limit refused.
template <class Read>
bool Completes(Read read) {
  try {
    read();
    return true;
  } catch (const FileTools::Error& e) {
    Require(!e.message.empty(), "empty error message");
  } catch (const TException&) {
  } catch (const std::bad_alloc&) {
  }
  return false;
}

/// An input of two files, a network file and a data set file, parted by a line "%%"; nothing
/// when there is no such line.
inline std::optional<std::pair<std::string, std::string>> NetworkAndData(const std::uint8_t* data,
                                                                          std::size_t size) {
  constexpr std::string_view kSeparator = "\n%%\n";
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t at = all.find(kSeparator);
  if (at == std::string_view::npos) return std::nullopt;
  return std::pair<std::string, std::string>(all.substr(0, at), all.substr(at + kSeparator.size()));
}

}  // namespace kartlo::fuzz
