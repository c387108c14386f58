#!/usr/bin/env bash
# Training against its targets: builds Release with the benchmarks, generates the training
# case once (100,000 rows of 16 values lying in clusters, bench/generate.cpp "clusters"), then
#  - runs kartlo-train end to end on it (a 20 x 20 map, 10 epochs; batch on 1 and 2 threads,
#    online for 1,000,000 steps): wall time and peak memory, and the maps of 1 and 2 threads
#    compared byte for byte;
#  - runs it again with --report (every epoch measured: quantisation and topographic error)
#    and prints what the report costs, as a ratio of the two runs' times;
#  - runs bench/TrainBench.cpp (the same training from memory, reading excluded, and once the
#    plain batch trainer of the tests) and prints the ratios the targets are stated in.
#
#   bench/run-train.sh
#
# Environment: BUILD_DIR (default build/bench), DATA_DIR (default $BUILD_DIR/data).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
data="${DATA_DIR:-$build/data}"

"$root/scripts/ensure-deps.sh" benchmark time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKARTLO_BUILD_BENCHMARKS=ON -DKARTLO_BUILD_TESTS=OFF -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target kartlo-train kartlo_generate kartlo_train_bench >/dev/null

mkdir -p "$data"
if [ ! -s "$data/clusters.dat" ]; then
  echo "generating clusters ..."
  "$build/bench/kartlo_generate" "$data" clusters
fi

# run OUT ARGS...: prints "seconds peak-kB" of one kartlo-train run.
run() {
  local out="$1" log
  shift
  log="$(mktemp)"
  /usr/bin/time -v "$build/kartlo-train" "$data/clusters.dat" -o "$out" --grid 20x20 --epochs 10 "$@" \
    2>"$log" >/dev/null || { cat "$log" >&2; rm -f "$log"; return 1; }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %d\n", s, kb }' "$log"
  rm -f "$log"
}

bytes="$(stat -c %s "$data/clusters.dat")"
echo
echo "End to end, reading the data set file ($((bytes / 1000000)) MB; the rows take 12.8 MB in memory):"
for run in "batch 1" "batch 2" "online 1"; do
  set -- $run
  read -r secs kb < <(run "$build/train-$1-$2.net" --mode "$1" --threads "$2")
  awk -v mode="$1" -v threads="$2" -v s="$secs" -v kb="$kb" \
    'BEGIN { printf "  %-6s %d thread(s)  %7.2f s  peak %6.1f MB\n", mode, threads, s, kb / 1024 }'
done
if cmp -s "$build/train-batch-1.net" "$build/train-batch-2.net"; then
  echo "  batch maps of 1 and 2 threads: byte-identical"
else
  echo "  batch maps of 1 and 2 threads: DIFFER" >&2
  exit 1
fi

echo
echo "The per-epoch report (--report: both errors measured after every epoch), batch on 1 thread:"
read -r plainSecs _ < <(run "$build/train-report-0.net" --threads 1)
read -r reportSecs _ < <(run "$build/train-report-1.net" --threads 1 --report "$build/train-report.csv")
awk -v a="$plainSecs" -v b="$reportSecs" \
  'BEGIN { printf "  without %.2f s, with %.2f s: %.2fx (target at most 1.2x)\n", a, b, b / a }'
if ! cmp -s "$build/train-report-0.net" "$build/train-report-1.net"; then
  echo "  maps with and without the report: DIFFER" >&2
  exit 1
fi

echo
echo "From memory (reading excluded; median of 5 for batch and online; the plain trainer once):"
json="$build/train-bench.json"
"$build/bench/kartlo_train_bench" --benchmark_filter='^(BatchTraining|OnlineTraining)' \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1
plain="$build/train-bench-plain.json"
"$build/bench/kartlo_train_bench" --benchmark_filter='^PlainBatchTraining' \
  --benchmark_out="$plain" --benchmark_out_format=json >/dev/null 2>&1
# Seconds: the peers' figures for this case on the same machine (R's kohonen parallel batch on
# 2 cores; SOM_PAK's vsom for 1,000,000 online steps).
cat "$json" "$plain" | awk '
  /"name":/ { gsub(/[",]/, "", $2); name = $2 }
  /"aggregate_name": "median"/ { median = 1 }
  /"real_time":/ { gsub(/,/, "", $2); real = $2 / 1000 }
  /"qe":/ { gsub(/,/, "", $2); qe[name] = $2 }
  /"cpu_time":/ { if (median || name ~ /^PlainBatch/) { sub(/_median$/, "", name); sub(/\/real_time$/, "", name); sub(/\/iterations:1/, "", name); wall[name] = real } median = 0 }
  /"qe":/ { n = name; sub(/_median$/, "", n); sub(/\/real_time$/, "", n); sub(/\/iterations:1/, "", n); q[n] = qe[name] }
  END {
    b1 = wall["BatchTraining/threads:1"]; b2 = wall["BatchTraining/threads:2"]
    on = wall["OnlineTraining/threads:1"]; p = wall["PlainBatchTraining"]
    printf "  batch, 1 thread    %7.3f s\n", b1
    printf "  batch, 2 threads   %7.3f s   %5.1fx the parallel batch figure (3.9 s); target 10x (0.39 s)\n", b2, 3.9 / b2
    printf "  online, 1M steps   %7.3f s   %5.1fx the vsom figure (23.5 s); target 10x\n", on, 23.5 / on
    printf "  plain batch        %7.3f s   (%.1fx batch on 2 threads)\n", p, p / b2
    printf "  final quantisation error: batch %.9g, plain %.9g, difference %+.4f%% (target within 2%%)\n",
      q["BatchTraining/threads:2"], q["PlainBatchTraining"],
      100 * (q["BatchTraining/threads:2"] - q["PlainBatchTraining"]) / q["PlainBatchTraining"]
  }'
echo "(full figures: $json, $plain)"
