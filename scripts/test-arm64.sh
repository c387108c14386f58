#!/usr/bin/env bash
# Cross-compiles the best-node search and its tests for ARM64 (NEON) and runs them under
# qemu-user, so that the ARM path is tested on an x86-64 machine. The tests compare every
# level the machine has (plain code and NEON under qemu) with the plain loop.
#
#   scripts/test-arm64.sh [gtest arguments...]
#
# Environment: BUILD_DIR (default build/arm64). Objects of GoogleTest are kept between
# runs; the project's sources are compiled every time.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/arm64}"
"$root/scripts/ensure-deps.sh" arm64

cxx=aarch64-linux-gnu-g++
gtest=/usr/src/googletest/googletest
# Highway is headers only here; its headers hold no x86-only code, so the host's serve.
mkdir -p "$build/include" "$build/obj"
ln -sfn /usr/include/hwy "$build/include/hwy"

# The project's own flags: exact floating point, warnings as errors.
flags=(-std=c++20 -O2 -pthread -Wall -Wextra -Wpedantic -Werror -ffp-contract=off -fno-fast-math
       -isystem "$build/include" -I "$root/src" -I "$root/tests")
gtestFlags=(-std=c++20 -O2 -pthread -isystem "$gtest/include" -I "$gtest")

objects=()
compile() {  # compile SOURCE OBJECT FLAGS...
  local source="$1" object="$2"
  shift 2
  echo "  $cxx ${source#"$root"/}"
  "$cxx" "$@" -c "$source" -o "$object"
  objects+=("$object")
}

echo "Compiling for ARM64 in ${build#"$root"/}:"
for part in gtest-all gtest_main; do
  object="$build/obj/$part.o"
  if [ -s "$object" ]; then
    objects+=("$object")
  else
    compile "$gtest/src/$part.cc" "$object" "${gtestFlags[@]}"
  fi
done
sources=(
  "$root/src/KQmessage/Assert.cpp"
  "$root/src/Search/TBestNodeSearch.cpp"
  "$root/src/Parallel/ThreadCount.cpp"
  "$root/src/Search/Kernels.cpp"
  "$root/src/Search/TNodeBlocks.cpp"
  "$root/src/Search/TWorkerPool.cpp"
  $(find "$root/src/Search/arm64" "$root/src/Search/generic" "$root/src/Search/x86" -name '*.cpp' | sort)
  "$root/tests/Search/TBestNodeSearchTest.cpp"
  "$root/tests/Search/ThreadCountTest.cpp"
  "$root/tests/Search/TWorkerPoolTest.cpp"
)
for source in "${sources[@]}"; do
  object="$build/obj/$(echo "${source#"$root"/}" | tr / _).o"
  compile "$source" "$object" "${flags[@]}" -isystem "$gtest/include"
done
"$cxx" -pthread "${objects[@]}" -o "$build/test_bestnode"

echo "Running under $(qemu-aarch64 --version | head -n 1):"
# The cross compiler's ARM64 C and C++ libraries serve at run time.
qemu-aarch64 -L /usr/aarch64-linux-gnu "$build/test_bestnode" --gtest_brief=1 "$@"
