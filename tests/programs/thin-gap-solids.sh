#!/usr/bin/env bash
# Two plates a fraction of an edge apart (0.04 and 0.05, faces 0.29
# across; the second pair turned 1.8 degrees to each other), each plate's
# side walls nearly in line with the other's: the wall edges of one lie
# just inside the other's, in its shadow, so the elements about those
# edges cannot close without a vertex in the gap. The third case stacks
# three plates 0.05 apart, a wall edge of one over the middle of a face of
# the one below, whose vertices lie far to the side. The last two lie a
# millionth and a hundred-thousandth of an edge apart: a 2.1 x 2.1 x 0.3
# plate (faces of 3 x 3 squares, its bottom's all cut the same way) 1e-6
# above a 3 x 3 x 0.5 plate (squares of 1, diagonals alternating), the lower
# face's inner vertex at (1, 1) under a triangle of the upper one, every
# edge about it missing before; and a 1 x 1 x 0.5 box (two triangles a
# face) 1e-5 above the same plate in 4 x 4 squares, from (0.5, 0.5),
# the edges at that corner missing before. qv-tetra-mesh must recover
# every face and keep one region per solid, as a check that shares no
# code with the mesher reads the mesh.
#   thin-gap-solids.sh QV-TETRA-MESH PYTHON3 CHECKER OUT-DIR SURFACE...
set -u
mesher=$1 python=$2 checker=$3 out=$4
shift 4
mkdir -p "$out"
status=0
for surface in "$@"; do
  name=$(basename "$surface" .mesh)
  rm -f "$out/$name-tetra.mesh"
  if ! "$mesher" -q "$surface" "$out/$name-tetra.mesh" > "$out/$name.log" 2>&1; then
    cat "$out/$name.log"
    echo "$name: qv-tetra-mesh failed"
    status=1
    continue
  fi
  printf '%s: ' "$name"
  "$python" "$checker" "$surface" "$out/$name-tetra.mesh" || status=1
done
exit $status
