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

echo "test-consumers: building the Debian package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/package/kartlo_*.deb)
dpkg-deb -c "$deb" | awk '{print $NF}' > "$scratch/contents.txt"
for want in ./usr/bin/Kartlo ./usr/share/man/man1/Kartlo.1 ./usr/include/kartlo/kartlo.h \
            ./usr/include/kartlo/NeuralNets/TKohonenNetwork.h ./usr/lib/libkartlo.a \
            ./usr/lib/cmake/Kartlo/KartloConfig.cmake ./usr/lib/pkgconfig/kartlo.pc; do
  grep -qx -- "$want" "$scratch/contents.txt" || fail "the package lacks $want"
done
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in *libc6*libstdc++6*|*libstdc++6*libc6*) ;; *) fail "package dependencies: '$depends'" ;; esac
echo "test-consumers: package ok ($(basename "$deb"): $depends)"
