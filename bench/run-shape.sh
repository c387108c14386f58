#!/usr/bin/env bash
# Training on hexagonal and toroidal maps against a rectangular flat map of the same size
# (20 x 20, 16 inputs, 100,000 rows, 10 epochs, one thread), batch and online, Gaussian and
# bubble: bench/TrainBench.cpp's ShapeTraining, the least time of 5 repetitions (other work on
# the machine only adds time), the repetitions of all shapes in a random interleaved order (so
# that a busy spell does not fall on one shape), and each shape's ratio to the rectangular flat
# map (target: at most 1.2), in wall-clock seconds and in the thread's CPU seconds.
#
#   bench/run-shape.sh
#
# Environment: BUILD_DIR (default build/bench), REPETITIONS (default 5; the least time is taken).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"

"$root/scripts/ensure-deps.sh" benchmark
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKARTLO_BUILD_BENCHMARKS=ON -DKARTLO_BUILD_TESTS=OFF -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target kartlo_train_bench >/dev/null

json="$build/shape-bench.json"
"$build/bench/kartlo_train_bench" --benchmark_filter='^ShapeTraining' \
  --benchmark_repetitions="${REPETITIONS:-5}" --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
awk '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"aggregate_name": "min"/ { least = 1 }
  /"real_time":/ { if (least) { gsub(/,/, "", $2); sub(/_min$/, "", name); wall[name] = $2 / 1000 } }
  /"cpu_time":/ { if (least) { gsub(/,/, "", $2); cpu[name] = $2 / 1000 } least = 0 }
  END {
    printf "  %-10s %-9s %-12s %-9s %8s %6s %8s %6s\n", "mode", "kernel", "lattice", "topology",
      "seconds", "ratio", "cpu s", "ratio"
    # In a fixed order, whatever order the repetitions ran in.
    for (o = 0; o <= 1; o++) for (b = 0; b <= 1; b++) for (h = 0; h <= 1; h++) for (t = 0; t <= 1; t++) {
      name = "ShapeTraining/hexagonal:" h "/toroidal:" t "/online:" o "/bubble:" b "/real_time"
      base = "ShapeTraining/hexagonal:0/toroidal:0/online:" o "/bubble:" b "/real_time"
      if (!(name in wall) || !(base in wall)) continue
      printf "  %-10s %-9s %-12s %-9s %8.3f %6.3f %8.3f %6.3f\n", o ? "online" : "batch",
        b ? "bubble" : "gaussian", h ? "hexagonal" : "rectangular", t ? "toroidal" : "flat",
        wall[name], wall[name] / wall[base], cpu[name], cpu[name] / cpu[base]
    }
  }' "$json"
echo "(full figures: $json)"
