#!/usr/bin/env bash
# Builds Kartlo and kartlo-train, trains the bundled iris example's map and maps the iris
# measurements onto it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target Kartlo kartlo-train
build/release/kartlo-train examples/iris.dat -o build/iris-map.net --grid 6x6
if cmp -s build/iris-map.net examples/iris-map.net; then
  echo "Trained build/iris-map.net (the same bytes as the bundled examples/iris-map.net)"
else
  echo "Trained build/iris-map.net (it DIFFERS from the bundled examples/iris-map.net)" >&2
fi
build/release/Kartlo build/iris-map.net examples/iris.dat build/iris-coordinates.dat
echo "Mapped $(grep -c '^ *[0-9]' build/iris-coordinates.dat || true) rows; result: build/iris-coordinates.dat"
head -n 16 build/iris-coordinates.dat
