#!/usr/bin/env bash
# Plots of a parallel comparison table (compare-parallel.sh's parallel.tsv):
# DIR/parallel-speedup.svg, the speed-up of the fixed decomposition against
# its threads, one line per surface, and DIR/parallel-time.svg, wall time
# against tetrahedra, one series per mesher and thread count. Needs gnuplot;
# without it nothing is written.
#   bash skarven/bench/plot-parallel.sh parallel.tsv DIR
set -euo pipefail
tsv=$1
dir=$2
command -v gnuplot > /dev/null || { echo "plot-parallel.sh: no gnuplot, no plots" >&2; exit 0; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Speed-up: each surface's skarven-Nsd rows over its 1-thread row.
awk -F'\t' 'NR > 1 && $3 ~ /^skarven-[0-9]+sd$/ && $5 == "ok" {
    if ($4 == 1) base[$1] = $6
    row[++n] = $1 "\t" $4 "\t" $6
  }
  END {
    for (i = 1; i <= n; ++i) {
      split(row[i], f, "\t")
      if (base[f[1]] > 0) printf "%s %s %.3f\n", f[1], f[2], base[f[1]] / f[3]
    }
  }' "$tsv" | sort -k1,1 -k2,2n > "$work/speedup.dat"
plots=""
for s in $(cut -d' ' -f1 "$work/speedup.dat" | sort -u); do
  grep "^$s " "$work/speedup.dat" | cut -d' ' -f2- > "$work/speedup-$s.dat"
  plots="$plots\"$work/speedup-$s.dat\" title \"$s\" with linespoints pt 7, "
done
if [ -n "$plots" ]; then
  gnuplot <<GP
set terminal svg size 900,600
set output "$dir/parallel-speedup.svg"
set xlabel "threads"
set ylabel "speed-up over 1 thread (wall)"
set key top left
set grid
set xrange [0:9]
set yrange [0:9]
plot ${plots}x title "ideal" with lines dt 2
GP
fi

# Time against tetrahedra: one series per mesher and thread count.
plots=""
for m in $(awk -F'\t' 'NR > 1 && $5 == "ok" { print $3 ":" $4 }' "$tsv" | sort -u); do
  f="$work/time-${m//:/-}.dat"
  awk -F'\t' -v m="${m%%:*}" -v n="${m##*:}" 'NR > 1 && $3 == m && $4 == n && $5 == "ok" { print $9, $6 }' "$tsv" \
    | sort -n > "$f"
  plots="$plots\"$f\" title \"${m%%:*}, ${m##*:} thread(s)\" with linespoints, "
done
if [ -n "$plots" ]; then
  gnuplot <<GP
set terminal svg size 900,600
set output "$dir/parallel-time.svg"
set logscale xy
set xlabel "tetrahedra"
set ylabel "wall time (s)"
set key top left
set grid
plot ${plots%, }
GP
fi
echo "plot-parallel.sh: $dir/parallel-speedup.svg, $dir/parallel-time.svg" >&2
