#!/usr/bin/env bash
# Training on hexagonal and toroidal maps against a rectangular flat map of the same size
# (20 x 20, 16 inputs, 100,000 rows, 10 epochs, one thread), batch and online, Gaussian and
# bubble: bench/TrainBench.cpp's ShapeTraining, median of 3, and each shape's ratio to the
# rectangular flat map (target: at most 1.2).
#
#   bench/run-shape.sh
#
# Environment: BUILD_DIR (default build/bench), REPETITIONS (default 3; the median is taken).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"

"$root/scripts/ensure-deps.sh" benchmark
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKARTLO_BUILD_BENCHMARKS=ON -DKARTLO_BUILD_TESTS=OFF -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target kartlo_train_bench >/dev/null

json="$build/shape-bench.json"
"$build/bench/kartlo_train_bench" --benchmark_filter='^ShapeTraining' \
  --benchmark_repetitions="${REPETITIONS:-3}" --benchmark_report_aggregates_only=true \
  --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
awk '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"aggregate_name": "median"/ { median = 1 }
  /"real_time":/ { if (median) { gsub(/,/, "", $2); sub(/_median$/, "", name); wall[name] = $2 / 1000; order[++n] = name } median = 0 }
  END {
    printf "  %-10s %-9s %-12s %-9s %8s  %s\n", "mode", "kernel", "lattice", "topology", "seconds", "ratio to rectangular flat"
    for (i = 1; i <= n; i++) {
      split(order[i], part, /[\/:]/)
      # ShapeTraining/hexagonal:H/toroidal:T/online:O/bubble:B/real_time
      h = part[3]; t = part[5]; o = part[7]; b = part[9]
      base = "ShapeTraining/hexagonal:0/toroidal:0/online:" o "/bubble:" b "/real_time"
      printf "  %-10s %-9s %-12s %-9s %8.3f  %.3f\n", o ? "online" : "batch", b ? "bubble" : "gaussian",
        h ? "hexagonal" : "rectangular", t ? "toroidal" : "flat", wall[order[i]], wall[order[i]] / wall[base]
    }
  }' "$json"
echo "(full figures: $json)"
