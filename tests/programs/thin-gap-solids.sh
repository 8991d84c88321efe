#!/usr/bin/env bash
# Two plates 0.04 apart, their faces 0.29 across, each plate's side walls
# nearly in line with the other's: the wall edges of one lie just inside
# the other's, in its shadow, so the elements about those edges cannot
# close without a vertex in the gap. qv-tetra-mesh must recover every face
# and keep one region per plate, as an independent check reads the mesh.
#   thin-gap-solids.sh QV-TETRA-MESH PYTHON3 SURFACE CHECKER OUT-DIR
set -u
mesher=$1 python=$2 surface=$3 checker=$4 out=$5
mkdir -p "$out"
rm -f "$out/plates.mesh"
if ! "$mesher" -q "$surface" "$out/plates.mesh" > "$out/mesher.log" 2>&1; then
  cat "$out/mesher.log"
  echo "qv-tetra-mesh failed on two plates 0.04 apart"
  exit 1
fi
"$python" "$checker" "$surface" "$out/plates.mesh"
