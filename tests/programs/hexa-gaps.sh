#!/usr/bin/env bash
# qv-hexa-mesh on solids a sliver apart and a long bumpy surface
# (hexa-gap-surfaces.py): each run either meshed, its output passing
# check_hexa_overlaps.py (no crossing boundary faces, no vertex inside
# another hexahedron, one region per shell within the bound), or refused
# naming where the boundary crosses itself and the level that resolves the
# gap; never exit 0 with a faulty mesh.
#   hexa-gaps.sh QV-HEXA-MESH PYTHON3 WORK
set -u
hexa=$1 py=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
"$py" "$here/hexa-gap-surfaces.py" "$work" || { echo "FAIL: surfaces not made"; exit 1; }
status=0
# name|levels|volume bound (%)|words a refusal must hold
for row in "boxes-gap|min_level=4 max_level=6|2|crosses itself" \
           "sphere-plate|min_level=4 max_level=5|2|max_level=" \
           "bumpy|min_level=4 max_level=6|6|crosses itself"; do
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
exit $status
