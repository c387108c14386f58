#!/usr/bin/env bash
# Installs the build dependencies a fresh Debian machine may lack, and only those.
set -euo pipefail

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
[ -f /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev)
[ -f /usr/include/gmock/gmock.h ] || missing+=(libgmock-dev)
[ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
# kartlo-inspect's tests read its SVG pictures and JSON reports back and render the pictures.
[ -f /usr/include/pugixml.hpp ] || missing+=(libpugixml-dev)
[ -f /usr/include/nlohmann/json.hpp ] || missing+=(nlohmann-json3-dev)
command -v rsvg-convert >/dev/null 2>&1 || missing+=(librsvg2-bin)
command -v groff >/dev/null 2>&1 || missing+=(groff-base)
# The tests run the README's recipe for mapping on several cores with GNU parallel.
command -v parallel >/dev/null 2>&1 || missing+=(parallel)
command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config)
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing+=(dpkg-dev)
[ -f /usr/include/hwy/highway.h ] || missing+=(libhwy-dev)
# kartlo-train on MPI (mpirun -np N kartlo-train) and its tests.
ls /usr/lib/*/openmpi/include/mpi.h >/dev/null 2>&1 || missing+=(libopenmpi-dev)
command -v mpirun >/dev/null 2>&1 || missing+=(openmpi-bin)
# The Python module (python/): Debian's Python, its headers, pybind11, and what
# `pip install --no-build-isolation ./python` and its tests use, all from Debian, so that the
# build works offline.
python_has() { [ -x /usr/bin/python3 ] && /usr/bin/python3 -c "import $1" >/dev/null 2>&1; }
[ -x /usr/bin/python3 ] || missing+=(python3)
python_has "sysconfig, os, sys; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_paths()['include'], 'Python.h')))" \
  || missing+=(python3-dev)
[ -f /usr/include/pybind11/pybind11.h ] || missing+=(pybind11-dev)
python_has pybind11 || missing+=(python3-pybind11)
python_has numpy || missing+=(python3-numpy)
python_has pytest || missing+=(python3-pytest)
python_has pip || missing+=(python3-pip)
python_has setuptools || missing+=(python3-setuptools)
python_has wheel || missing+=(python3-wheel)
python_has ensurepip || missing+=(python3-venv)
# The estimator's tests: scikit-learn's own checks, pipelines and its bundled wine table.
python_has sklearn || missing+=(python3-sklearn)
for extra in "$@"; do
  case "$extra" in
    benchmark) [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev) ;;
    fuzz) command -v clang++ >/dev/null 2>&1 || missing+=(clang)
          ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 \
            || missing+=(libclang-rt-dev) ;;
    time) [ -x /usr/bin/time ] || missing+=(time) ;;
    valgrind) command -v valgrind >/dev/null 2>&1 || missing+=(valgrind) ;;
    arm64) command -v aarch64-linux-gnu-g++ >/dev/null 2>&1 || missing+=(g++-aarch64-linux-gnu)
           command -v qemu-aarch64 >/dev/null 2>&1 || missing+=(qemu-user)
           [ -f /usr/src/googletest/googletest/src/gtest-all.cc ] || missing+=(googletest) ;;
    # numpy's matrix products on an optimised BLAS (python/bench compares with them).
    openblas) ls /usr/lib/*/openblas-pthread/libblas.so.3 >/dev/null 2>&1 \
                || missing+=(libopenblas0-pthread) ;;
  esac
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing build dependencies: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
