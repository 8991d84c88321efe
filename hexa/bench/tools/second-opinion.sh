#!/usr/bin/env bash
# A second opinion on one of our volume meshes from the peers' own tools
# (references only): Gmsh converts it to its MSH 2 format, OpenFOAM's
# gmshToFoam reads that into a polyMesh and checkMesh judges it.
#   bash second-opinion.sh VOLUME.mesh DIR
# One line "checkMesh: Mesh OK" or "checkMesh: Failed N mesh checks" (or
# what stopped the chain) on standard output; the logs stay in DIR.
set -uo pipefail
mesh=$1 dir=$2
mkdir -p "$dir/system"
export WM_PROJECT_DIR=${WM_PROJECT_DIR:-/usr/share/openfoam}
printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class dictionary;\n    object controlDict;\n}\n%s\n' \
  'application checkMesh; startFrom startTime; startTime 0; stopAt endTime; endTime 1; deltaT 1; writeControl timeStep; writeInterval 1; writeFormat ascii;' \
  > "$dir/system/controlDict"
printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class dictionary;\n    object fvSchemes;\n}\n%s\n' \
  'ddtSchemes {} gradSchemes {} divSchemes {} laplacianSchemes {} interpolationSchemes {} snGradSchemes {}' \
  > "$dir/system/fvSchemes"
printf 'FoamFile\n{\n    version 2.0;\n    format ascii;\n    class dictionary;\n    object fvSolution;\n}\n' > "$dir/system/fvSolution"
if ! gmsh "$mesh" -0 -format msh2 -o "$dir/mesh.msh" > "$dir/gmsh.log" 2>&1; then
  echo "gmsh: cannot convert"
  exit 0
fi
if ! gmshToFoam "$dir/mesh.msh" -case "$dir" > "$dir/gmshToFoam.log" 2>&1; then
  echo "gmshToFoam: $(grep -m1 -A2 'FOAM FATAL' "$dir/gmshToFoam.log" | tr '\n' ' ' | tr -s ' ' | cut -c1-100)"
  exit 0
fi
verdict=$(checkMesh -case "$dir" -noFunctionObjects 2>&1 | tee "$dir/checkMesh.log" |
  grep -E -m1 'Mesh OK|Failed [0-9]+ mesh checks' | sed 's/^ *//; s/\.$//')
echo "checkMesh: ${verdict:-no verdict}"
rm -f "$dir/mesh.msh"
