#!/usr/bin/env bash
# Runs the benchmark and plots time against record count for load, save and
# the full listing, each beside its raw floor.
#
#   bench/plot.sh            uses build/ (configured and built if needed)
#   BUILD=/tmp/b bench/plot.sh
#
# Writes bench/results.txt (the benchmark's table, the peak memory and the
# machine) and bench/scaling.png. Installs
# gnuplot from Debian's packages when it is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BUILD:-$root/build}"

bash "$root/scripts/install-missing.sh" build plot

cmake -S "$root" -B "$build" -DBOOKCAT_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target bookcat_bench >/dev/null

txt="$here/results.txt"
json="$(mktemp)"
data="$(mktemp)"
trap 'rm -f "$json" "$data"' EXIT
{
  echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')," \
    "$(nproc) cores, $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)," \
    "Linux $(uname -r), file system of the catalogues: $(df -T "${BOOKCAT_BENCH_DIR:-/tmp}" | awk 'NR == 2 { print $2 }')"
  echo
  "$build/bench/bookcat_bench" --benchmark_counters_tabular=true \
    --benchmark_out="$json" --benchmark_out_format=json 2>&1
} | tee "$txt"

# One line per record count: load, save, listing in C and C.UTF-8, each as
# op_ms then floor_ms; last the C listing's bytes copied once in memory.
awk '
  # The JSON has one key per line: "name": "load/1000/...", "op_ms": 1.5, ...
  function value(line) { sub(/^[^:]*: */, "", line); gsub(/[",]/, "", line); return line }
  /"name":/ { split(value($0), part, "/"); kind = part[1]; records = part[2] }
  /"op_ms":/ { op[kind, records] = value($0); seen[records] = 1 }
  /"floor_ms":/ { floor[kind, records] = value($0) }
  /"copy_ms":/ { copy[kind, records] = value($0) }
  END {
    n = split("load save listing_C listing_UTF8", kinds, " ")
    for (r in seen) {
      line = r
      for (k = 1; k <= n; k++) line = line " " op[kinds[k], r] " " floor[kinds[k], r]
      print line " " copy["listing_C", r]
    }
  }' "$json" | sort -n > "$data"

gnuplot <<EOF
set terminal pngcairo size 1000,560 font "sans,10"
set output "$here/scaling.png"
set title "bookcat: time against record count (solid: operation, dashed: its raw floor)"
set xlabel "records"
set ylabel "milliseconds"
set logscale xy
set format x "10^{%L}"
set format y "10^{%L}"
set key outside right top
set xrange [500:2000000]
set grid
plot "$data" using 1:2 with linespoints lw 2 pt 7 lc rgb "#1f77b4" title "load", \
     "$data" using 1:3 with linespoints lw 1 dt 2 pt 6 lc rgb "#1f77b4" title "raw read", \
     "$data" using 1:4 with linespoints lw 2 pt 7 lc rgb "#d62728" title "save (fsync)", \
     "$data" using 1:5 with linespoints lw 1 dt 2 pt 6 lc rgb "#d62728" title "raw write + fsync", \
     "$data" using 1:6 with linespoints lw 2 pt 7 lc rgb "#2ca02c" title "listing, C", \
     "$data" using 1:8 with linespoints lw 2 pt 7 lc rgb "#9467bd" title "listing, C.UTF-8", \
     "$data" using 1:10 with linespoints lw 1 dt 3 pt 4 lc rgb "#2ca02c" title "listing bytes copied once", \
     "$data" using 1:9 with linespoints lw 1 dt 2 pt 6 lc rgb "#7f7f7f" title "raw listing write to /dev/null"
EOF
echo "wrote $txt and $here/scaling.png"
