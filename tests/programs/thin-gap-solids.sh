#!/usr/bin/env bash
# Two plates a fraction of an edge apart (0.04 and 0.05, faces 0.29
# across; the second pair turned 1.8 degrees to each other), each plate's
# side walls nearly in line with the other's: the wall edges of one lie
# just inside the other's, in its shadow, so the elements about those
# edges cannot close without a vertex in the gap. The third case stacks
# three plates 0.05 apart, a wall edge of one over the middle of a face of
# the one below, whose vertices lie far to the side. qv-tetra-mesh must
# recover every face and keep one region per plate, as a check that shares
# no code with the mesher reads the mesh.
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
