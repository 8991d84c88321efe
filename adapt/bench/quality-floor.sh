#!/usr/bin/env bash
# The adaptation of SURFACE to a uniform map finer than its edges, volume
# alone and both steps, judged by tet_quality.py (which shares no code with
# the meshers): a valid mesh, the worst dihedral and the slivers against the
# boundary at the tetra mesher's floor, the edges at the map's size.
#   quality-floor.sh QV_ADAPT_TOOL PYTHON SURFACE [FACTOR]
set -u
tool=$1 python=$2 surface=$3 factor=${4:-0.3}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for mode in volume both; do
  out=$work/$mode.mesh
  if ! size=$("$tool" "$surface" "$mode" "$factor" "$out" 2> "$work/$mode.err" | sed -n 's/^size = //p'); then
    echo "$mode: the adaptation failed"; cat "$work/$mode.err"; failed=1; continue
  fi
  echo "== $mode (size $size)"
  cat "$work/$mode.err"
  "$python" "$here/tet_quality.py" "$out" --size "$size" --min-dihedral "${MIN_DIHEDRAL:-10}" \
    --max-share-boundary "${MAX_SHARE:-1}" --length-band 0.5 2 90 || failed=1
done
exit $failed
