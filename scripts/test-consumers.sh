#!/usr/bin/env bash
# Uses the library as other projects do: installs the release build to a scratch prefix and
# builds examples/consumer against it with find_package and with pkg-config, builds it again
# with Kartlo's sources taken in through add_subdirectory (as a shared library), links the
# static library into a shared object, and builds and checks the Debian package.
# Usage: scripts/test-consumers.sh [RELEASE_BUILD_DIR]   (default build/release, already built)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build/release}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kartlo-consumers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() { echo "test-consumers: $*" >&2; exit 1; }

# What Kartlo itself gives for the bundled example: the coordinates of each row's best node.
"$build/Kartlo" examples/iris-map.net examples/iris.dat "$scratch/iris-coordinates.dat"
awk 'started && /^\[~Data\]/ {exit} started {print $(NF-1), $NF} /^\[Data\]/ {started=1}' \
  "$scratch/iris-coordinates.dat" > "$scratch/expected.txt"
[ "$(wc -l < "$scratch/expected.txt")" -eq 150 ] || fail "unexpected Kartlo result"

check() {  # check NAME BINARY: the consumer's coordinates equal Kartlo's
  "$2" examples/iris-map.net examples/iris.dat | cut -d' ' -f2- > "$scratch/$1.txt"
  cmp -s "$scratch/$1.txt" "$scratch/expected.txt" || fail "$1: coordinates differ from Kartlo's"
  echo "test-consumers: $1: ok"
}

echo "test-consumers: installing to a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
[ ! -e "$scratch/prefix/include/kartlo/KQmessage/Assert.h" ] || fail "a private header is installed"
[ ! -e "$scratch/prefix/include/kartlo/Driver" ] || fail "the programs' headers are installed"

cmake -S examples/consumer -B "$scratch/find" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/find" >/dev/null
check find_package "$scratch/find/best_nodes"
[ -f "$scratch/find/libkartlo_plugin.so" ] || fail "no shared object with the static library"

pcdir=$(dirname "$(find "$scratch/prefix" -name kartlo.pc)")
# shellcheck disable=SC2046
g++ -O2 examples/consumer/best_nodes.cpp -o "$scratch/pkgconfig-best_nodes" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs kartlo)
check pkg-config "$scratch/pkgconfig-best_nodes"

cmake -S examples/consumer -B "$scratch/sub" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKARTLO_SOURCE="$root" -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$scratch/sub" >/dev/null
[ ! -e "$scratch/sub/kartlo/tests" ] || fail "add_subdirectory builds Kartlo's tests"
ls "$scratch/sub/kartlo/"libkartlo.so* >/dev/null 2>&1 || fail "BUILD_SHARED_LIBS gives no shared library"
check add_subdirectory "$scratch/sub/best_nodes"

echo "test-consumers: building the Debian packages"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb() {  # deb NAME: the one package file of package NAME
  local found
  found=$(ls "$build"/package/"$1"_*.deb 2>/dev/null)
  [ "$(printf '%s\n' "$found" | grep -c .)" -eq 1 ] || fail "no single package $1: '$found'"
  echo "$found"
}
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {print $6}' | sort; }
has() {  # has DEB FILE...: the package holds each FILE
  local d=$1; shift
  for want in "$@"; do
    contents "$d" | grep -qx -- "$want" || fail "$(basename "$d") lacks $want"
  done
}
lacks() {  # lacks DEB PATTERN: no file of the package matches PATTERN
  ! contents "$1" | grep -q -- "$2" || fail "$(basename "$1") holds $(contents "$1" | grep -- "$2" | head -1)"
}
mpi=$(grep -q '^KARTLO_MPI:BOOL=ON' "$build/CMakeCache.txt" && echo on || echo off)
programs=$(deb kartlo)
dev=$(deb libkartlo-dev)
expected=3; [ "$mpi" = on ] || expected=2
[ "$(ls "$build"/package/*.deb | wc -l)" -eq "$expected" ] || fail "packages: $(ls "$build"/package)"

has "$programs" ./usr/bin/Kartlo ./usr/bin/kartlo-convert ./usr/bin/kartlo-map \
    ./usr/bin/kartlo-inspect ./usr/bin/kartlo-train ./usr/share/man/man1/Kartlo.1 \
    ./usr/share/man/man1/kartlo-train.1
lacks "$programs" '^./usr/include/\|^./usr/lib/\|kartlo-train-mpi'
has "$dev" ./usr/include/kartlo/kartlo.h ./usr/include/kartlo/NeuralNets/TKohonenNetwork.h \
    ./usr/lib/libkartlo.a ./usr/lib/cmake/Kartlo/KartloConfig.cmake ./usr/lib/pkgconfig/kartlo.pc
lacks "$dev" '^./usr/bin/'
depends=$(dpkg-deb -f "$programs" Depends)
case "$depends" in *libc6*libstdc++6*|*libstdc++6*libc6*) ;; *) fail "kartlo depends on '$depends'" ;; esac
case "$depends" in *mpi*) fail "kartlo depends on MPI: '$depends'" ;; esac
[ -z "$(dpkg-deb -f "$dev" Depends)" ] || fail "libkartlo-dev depends on '$(dpkg-deb -f "$dev" Depends)'"

# The programs as installed from the packages, each package unpacked into a root of its own.
dpkg-deb -x "$programs" "$scratch/root-programs"
bin="$scratch/root-programs/usr/bin"
"$bin/Kartlo" examples/iris-map.net examples/iris.dat "$scratch/packaged.dat"
cmp -s "$scratch/packaged.dat" "$scratch/iris-coordinates.dat" || fail "the packaged Kartlo's result differs"
"$bin/kartlo-convert" data/iris.csv --label Species "$scratch/iris.dat"
"$bin/kartlo-train" "$scratch/iris.dat" -o "$scratch/packaged.net" --grid 4x3 --epochs 2
"$bin/kartlo-map" "$scratch/packaged.net" data/iris.csv --drop Species -o "$scratch/mapped.csv"
"$bin/kartlo-inspect" "$scratch/packaged.net" "$scratch/iris.dat" > /dev/null
! ldd "$bin/kartlo-train" | grep -qi mpi || fail "the packaged kartlo-train is linked with MPI"
summary="kartlo: $depends"

if [ "$mpi" = on ]; then
  mpideb=$(deb kartlo-mpi)
  has "$mpideb" ./usr/bin/kartlo-train-mpi ./usr/share/man/man1/kartlo-train-mpi.1
  [ "$(contents "$mpideb" | wc -l)" -eq 2 ] || fail "kartlo-mpi holds $(contents "$mpideb" | tr '\n' ' ')"
  mpidepends=$(dpkg-deb -f "$mpideb" Depends)
  case "$mpidepends" in *libopenmpi*) ;; *) fail "kartlo-mpi depends on '$mpidepends'" ;; esac
  case "$mpidepends" in *"kartlo (= "*) ;; *) fail "kartlo-mpi does not depend on kartlo: '$mpidepends'" ;; esac
  dpkg-deb -x "$mpideb" "$scratch/root-mpi"
  "$scratch/root-mpi/usr/bin/kartlo-train-mpi" "$scratch/iris.dat" -o "$scratch/mpi.net" --grid 4x3 \
    --epochs 2
  cmp -s "$scratch/mpi.net" "$scratch/packaged.net" || fail "kartlo-train-mpi's map differs from kartlo-train's"
  summary="$summary; kartlo-mpi: $mpidepends"
fi
echo "test-consumers: packages ok ($summary)"
