#!/usr/bin/env bash
# qv-hybrid-mesh at its verbose level shows the mesher's progress, rising
# through the stages to 100 %; without it, none.
#   program_progress.sh QV_HYBRID_MESH SURFACE.mesh
set -u
program=$1 surface=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$program" -v "$surface" "$work/out.mesh" > "$work/verbose.out" 2> "$work/verbose.err"; then
  echo "the verbose run failed"; cat "$work/verbose.err"; exit 1
fi
grep '^Progress: ' "$work/verbose.out"
percents=$(sed -n 's/^Progress: *\([0-9]*\)%$/\1/p' "$work/verbose.out")
count=$(echo "$percents" | grep -c .)
last=$(echo "$percents" | tail -1)
sorted=$(echo "$percents" | sort -n | tr '\n' ' ')
if [ "$count" -lt 3 ] || [ "$last" != 100 ] || [ "$sorted" != "$(echo "$percents" | tr '\n' ' ')" ]; then
  echo "FAILED: the progress lines do not rise to 100 % (got: $(echo "$percents" | tr '\n' ' '))"; exit 1
fi
rm -f "$work/out.mesh"
if ! "$program" "$surface" "$work/out.mesh" > "$work/plain.out" 2> "$work/plain.err"; then
  echo "the plain run failed"; cat "$work/plain.err"; exit 1
fi
if grep -q 'Progress' "$work/plain.out" "$work/plain.err"; then
  echo "FAILED: progress shown without -v"; exit 1
fi
echo "progress: $count lines, up to $last %"
