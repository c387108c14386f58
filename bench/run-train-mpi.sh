#!/usr/bin/env bash
# kartlo-train on MPI against its targets, on the trainer's case (bench/run-train.sh: a 20 x 20
# map, 100,000 rows of 16 values lying in clusters, 10 epochs): builds Release with MPI,
# generates the case once (as a data set file, and as CSV, whose byte ranges the processes
# share out), then, repeated RUNS times (default 3), for N = 1 and 2 processes of one thread:
#  - end to end, reading included: the wall time of `mpirun -np N kartlo-train clusters.csv`;
#  - training alone: the epochs' seconds that --verbose tells, and of them the seconds spent
#    waiting for the slower process to search its rows and then combining the sums;
# and prints the medians, the ratio of N = 1 to N = 2 (target: 1.7 or more) and the share of
# the epoch spent combining at N = 2 (target: under 10%). The maps of N = 1 and 2 and of the
# program run alone are compared byte for byte.
#
#   bench/run-train-mpi.sh
#
# Environment: BUILD_DIR (default build/bench), DATA_DIR (default $BUILD_DIR/data), RUNS.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
data="${DATA_DIR:-$build/data}"
runs="${RUNS:-3}"

"$root/scripts/ensure-deps.sh" benchmark
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARTLO_MPI=ON \
  -DKARTLO_BUILD_BENCHMARKS=ON -DKARTLO_BUILD_TESTS=OFF -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target kartlo-train kartlo-convert kartlo_generate >/dev/null

mkdir -p "$data"
[ -s "$data/clusters.dat" ] || { echo "generating clusters ..."; "$build/bench/kartlo_generate" "$data" clusters; }
[ -s "$data/clusters.csv" ] || "$build/kartlo-convert" "$data/clusters.dat" "$data/clusters.csv"

mpirun=(mpirun --oversubscribe)
[ "$(id -u)" -ne 0 ] || mpirun+=(--allow-run-as-root)
train=("$build/kartlo-train" "$data/clusters.csv" --grid 20x20 --epochs 10 --threads 1)
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

"${train[@]}" -o "$scratch/alone.net"
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for n in 1 2; do
  : >"$scratch/wall-$n"; : >"$scratch/verbose-$n"
  for ((k = 0; k < runs; k++)); do
    start=$(date +%s.%N)
    "${mpirun[@]}" -np "$n" "${train[@]}" -o "$scratch/map-$n.net"
    echo "$(date +%s.%N) - $start" | bc >>"$scratch/wall-$n"
    cmp -s "$scratch/map-$n.net" "$scratch/alone.net" || { echo "the map of $n process(es) DIFFERS" >&2; exit 1; }
    # --verbose: "epoch e/10: ..., S s" (and with two processes "(W s waiting, C s combining)").
    "${mpirun[@]}" -np "$n" "${train[@]}" -o "$scratch/verbose-$n.net" --verbose 2>&1 | awk '
      /epoch [0-9]+\/10:/ { for (i = 1; i <= NF; i++) {
                               if ($i == "s" && $(i + 1) ~ /^\(/) e += $(i - 1)
                               if ($i == "s" && NF == i) e += $(i - 1)
                               if ($i == "s" && $(i + 1) == "waiting,") w += substr($(i - 1), 2)
                               if ($i == "s" && $(i + 1) == "combining)") c += $(i - 1) } }
      END { print e, w + 0, c + 0 }' >>"$scratch/verbose-$n"
  done
done
echo "maps of mpirun -np 1, -np 2 and of the program run alone: byte-identical"
field() { cut -d' ' -f"$2" <"$scratch/verbose-$1" | median; }
w1=$(median <"$scratch/wall-1"); w2=$(median <"$scratch/wall-2")
e1=$(field 1 1); e2=$(field 2 1); q2=$(field 2 2); c2=$(field 2 3)
awk -v w1="$w1" -v w2="$w2" -v e1="$e1" -v e2="$e2" -v q2="$q2" -v c2="$c2" -v runs="$runs" \
    -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "medians of %d runs, one thread per process (load average before: %s on %d cores):\n", runs, load, '"$(nproc)"'
  printf "  end to end (reading the CSV file, mpirun included)  -np 1 %6.3f s  -np 2 %6.3f s  ratio %.2fx\n", w1, w2, w1 / w2
  printf "  the 10 epochs (as --verbose tells them)             -np 1 %6.3f s  -np 2 %6.3f s  ratio %.2fx (target 1.7x)\n", e1, e2, e1 / e2
  printf "  at -np 2, of the epochs: combining the sums %.4f s, %.1f%% (target under 10%%);\n", c2, 100 * c2 / e2
  printf "                           waiting for the slower process %.4f s, %.1f%%\n", q2, 100 * q2 / e2
}'
