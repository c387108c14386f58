#!/usr/bin/env bash
# kartlo-map against Kartlo, end to end: the inputs of bench/run-e2e.sh, converted once to CSV
# with kartlo-convert, mapped by both programs in the same run. Reports wall time, rows per
# second, input MB/s and peak memory of each, the ratio Kartlo / kartlo-map, and checks that
# both give every row the same coordinates.
#
#   bench/run-map.sh [CASE ...]      CASE: wide, long200k, long (default: all three)
#
# Environment: BUILD_DIR (default build/bench), DATA_DIR (default $BUILD_DIR/data).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build/bench}"
data="${DATA_DIR:-$build/data}"
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(wide long200k long)

"$root/scripts/ensure-deps.sh" benchmark time
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKARTLO_BUILD_BENCHMARKS=ON -DKARTLO_BUILD_TESTS=OFF -DKARTLO_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --target Kartlo kartlo-map kartlo-convert kartlo_generate >/dev/null

mkdir -p "$data"
for case in "${cases[@]}"; do
  if [ ! -s "$data/$case.dat" ] || [ ! -s "$data/$case.net" ]; then
    echo "generating $case ..."
    "$build/bench/kartlo_generate" "$data" "$case"
  fi
  if [ ! -s "$data/$case.csv" ]; then
    echo "converting $case to CSV ..."
    "$build/kartlo-convert" "$data/$case.dat" "$data/$case.csv"
  fi
done

# measure OUT COMMAND...: runs the command with its standard output to OUT; prints
# "seconds peak-kB".
measure() {
  local out="$1" log
  shift
  log="$(mktemp)"
  /usr/bin/time -v "$@" 2>"$log" >"$out" || {
    cat "$log" >&2
    rm -f "$log"
    return 1
  }
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i] }
    /Maximum resident set size/ { kb = $2 }
    END { printf "%.3f %d\n", s, kb }' "$log"
  rm -f "$log"
}

report() {  # report NAME CASE INPUT SECONDS KB
  local rows bytes
  rows="$(awk -F'= ' '/^\[Rows = /{sub(/\]/, "", $2); print $2; exit}' "$data/$2.dat")"
  bytes="$(stat -c %s "$3")"
  awk -v name="$1" -v c="$2" -v s="$4" -v kb="$5" -v rows="$rows" -v bytes="$bytes" 'BEGIN {
    if (s <= 0) s = 0.001
    printf "%-10s %-8s %8d rows %8.1f MB  %7.2f s  %10.0f rows/s  %7.1f MB/s  peak %6.1f MB\n",
      name, c, rows, bytes / 1e6, s, rows / s, bytes / 1e6 / s, kb / 1024 }'
}

echo
echo "kartlo-map (CSV in, coordinates out) against Kartlo (data set file in and out):"
for case in "${cases[@]}"; do
  read -r ksecs kkb < <(measure /dev/null "$build/Kartlo" "$data/$case.net" "$data/$case.dat" \
    "$build/$case.kartlo.dat")
  read -r msecs mkb < <(measure "$build/$case.map.csv" "$build/kartlo-map" --drop label \
    "$data/$case.net" "$data/$case.csv")
  report Kartlo "$case" "$data/$case.dat" "$ksecs" "$kkb"
  report kartlo-map "$case" "$data/$case.csv" "$msecs" "$mkb"
  awk -v k="$ksecs" -v m="$msecs" 'BEGIN { if (m <= 0) m = 0.001; printf "           %s: Kartlo / kartlo-map %.2fx\n", "'"$case"'", k / m }'
  # Kartlo's coordinates are the last values of each row line of its result.
  if sed -n '/^\[Data\]/,/^\[~Data\]/p' "$build/$case.kartlo.dat" | sed '1d;$d' |
      awk '{ print $(NF-1) "," $NF }' | cmp -s - <(tail -n +2 "$build/$case.map.csv"); then
    echo "           $case: same coordinates for every row"
  else
    echo "           $case: COORDINATES DIFFER" >&2
    exit 1
  fi
done
