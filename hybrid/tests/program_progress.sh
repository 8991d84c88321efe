#!/usr/bin/env bash
# qv-hybrid-mesh at its verbose level shows the mesher's progress, rising
# through the stages to 100 %; at the default level a run past half a
# second says it on standard error ("meshing: N%"), as qv-tetra-mesh does,
# and the quiet form says none.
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
# The default level: a run of a few seconds (finer sizes) says where it
# is on standard error, rising to 100 %; nothing of it on standard output.
rm -f "$work/out.mesh"
if ! "$program" "$surface" "$work/out.mesh" max_size=0.05 > "$work/plain.out" 2> "$work/plain.err"; then
  echo "the plain run failed"; cat "$work/plain.err"; exit 1
fi
if grep -q 'Progress\|meshing:' "$work/plain.out"; then
  echo "FAILED: progress on standard output without -v"; exit 1
fi
plain=$(tr '\r' '\n' < "$work/plain.err" | sed -n 's/^meshing: *\([0-9]*\)%$/\1/p')
if [ "$(echo "$plain" | tail -1)" != 100 ] || [ "$(echo "$plain" | sort -n | tr '\n' ' ')" != "$(echo "$plain" | tr '\n' ' ')" ]; then
  echo "FAILED: the default level's progress does not rise to 100 % (got: $(echo "$plain" | tr '\n' ' '))"; exit 1
fi
rm -f "$work/out.mesh"
if ! "$program" -q "$surface" "$work/out.mesh" max_size=0.05 > "$work/quiet.out" 2> "$work/quiet.err"; then
  echo "the quiet run failed"; cat "$work/quiet.err"; exit 1
fi
if grep -q 'Progress\|meshing:' "$work/quiet.out" "$work/quiet.err"; then
  echo "FAILED: progress shown at -q"; exit 1
fi
echo "progress: $count lines, up to $last %; $(echo "$plain" | grep -c .) at the default level"
