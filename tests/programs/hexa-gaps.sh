#!/usr/bin/env bash
# qv-hexa-mesh on solids a sliver apart or touching, a long bumpy surface and
# a thigh bone (hexa-gap-surfaces.py): each run either meshed, its output
# passing check_hexa_overlaps.py (no crossing boundary faces, no vertex inside
# another hexahedron, one region per shell within the bound, no face two
# regions share, no island apart from its region), or refused naming where the boundary crosses itself or
# regions meet across the gap, and the level that resolves it; never exit 0
# with a faulty mesh. The bone's notch, whose walls lie beyond the octants
# of the crossing faces, is named as walls closing in on each other (it was
# a place alone).
#   hexa-gaps.sh QV-HEXA-MESH PYTHON3 WORK
set -u
hexa=$1 py=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
"$py" "$here/hexa-gap-surfaces.py" "$work" || { echo "FAIL: surfaces not made"; exit 1; }
status=0
# name|levels|volume bound (%)|words a refusal must hold
for row in "boxes-gap|min_level=4 max_level=6|2|crosses itself" \
           "boxes-gap|min_level=4 max_level=5|2|max_level=13 gives" \
           "sphere-plate|min_level=4 max_level=5|2|max_level=" \
           "bumpy|min_level=4 max_level=6|6|crosses itself" \
           "torus-sphere|min_level=4 max_level=6|3|max_level=" \
           "femur|min_level=4 max_level=6|2|apart and close in on each other at" \
           "femur|min_level=5 max_level=7|2|apart and close in on each other at" \
           "femur-hollows|min_level=4 max_level=5|5|crosses itself"; do
  IFS='|' read -r name levels bound words <<<"$row"
  out=$work/$name-${levels//[= ]/_}
  # shellcheck disable=SC2086
  timeout 120 "$hexa" -q "$work/$name.mesh" "$out.mesh" $levels >"$out.out" 2>"$out.err" </dev/null
  rc=$?
  if [ "$rc" = 0 ]; then
    if ! result=$("$py" "$here/check_hexa_overlaps.py" "$work/$name.mesh" "$out.mesh" "$bound"); then
      echo "FAIL: $name $levels: exit 0 with $result"
      status=1
    else
      echo "ok: $name $levels: meshed, $result"
    fi
  elif [ "$rc" = 1 ] && grep -qF -- "$words" "$out.err" && [ ! -e "$out.mesh" ]; then
    echo "ok: $name $levels: refused: $(grep -m1 'qv-hexa-mesh: ' "$out.err" | cut -c1-200)"
  else
    echo "FAIL: $name $levels: exit $rc: $(head -c 300 "$out.err")"
    status=1
  fi
  rm -f "$out.mesh"
done
# Each region's shell is read whole, refused or not: the other box's wall,
# reached across the gap, was taken off region 1's, read as 1.66533e-16
# (a warning of +6e17 % off). Handed out as asked, the joined regions are
# warned of.
if grep -h "warning 4008304" "$work"/boxes-gap-*.err; then
  echo "FAIL: boxes-gap: a region's shell misread"
  status=1
fi
out=$work/boxes-allowed
timeout 60 "$hexa" -q "$work/boxes-gap.mesh" "$out.mesh" min_level=4 max_level=6 allow_invalid_elements=yes \
  >"$out.out" 2>&1 </dev/null
rc=$?
if [ "$rc" != 0 ] || ! grep -q "warning 4008305" "$out.out" ||
   grep -q "warning 4008304" "$out.out"; then
  echo "FAIL: boxes-gap allowed: exit $rc: $(head -c 400 "$out.out")"
  status=1
else
  echo "ok: boxes-gap allowed: warned, its shells read whole"
fi
exit $status
