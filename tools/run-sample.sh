#!/usr/bin/env bash
# Installs the dependencies, builds the programs and libraries (Release,
# tests off), installs them into a prefix ($QUORVANE_PREFIX, else
# $HOME/quorvane) and runs the installed programs on the bundled data:
# qv-demo meshes the bundled STEP file's surface, qv-tetra-mesh fills that
# surface with tetrahedra; qv-clean turns the bundled defective STL (a raw
# triangle soup) into a clean surface, which qv-tetra-mesh fills too;
# skarven fills the bundled sphere on worker threads, qv-hybrid-mesh grows
# three prism layers inside it and fills the rest. Afterwards, with the
# prefix's bin/ on the PATH, the README's quick start runs as it stands.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
build=${QUORVANE_SAMPLE_BUILD_DIR:-build-sample}
prefix=${QUORVANE_PREFIX:-$HOME/quorvane}
start=$SECONDS
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_TESTS=OFF
cmake --build "$build" --parallel "$(nproc)"
cmake --install "$build" --prefix "$prefix" > /dev/null
bin=$prefix/bin
built=$SECONDS

surface=$build/holed_box.mesh
volume=$build/holed_box_tetra.meshb
rm -f "$surface" "$volume"
"$bin/qv-demo" --in examples/data/holed_box.step --out "$surface"
"$bin/qv-tetra-mesh" "$surface" "$volume"

hexa=$build/sphere_hexa.meshb
rm -f "$hexa"
"$bin/qv-hexa-mesh" examples/data/sphere.mesh "$hexa"

clean=$build/defective_box_clean.mesh
clean_volume=$build/defective_box_tetra.meshb
rm -f "$clean" "$clean_volume"
"$bin/qv-clean" examples/data/defective_box.stl "$clean"
"$bin/qv-tetra-mesh" "$clean" "$clean_volume"

sphere_volume=$build/sphere_skarven.mesh
rm -f "$sphere_volume"
"$bin/skarven" --in examples/data/sphere.mesh --out "$sphere_volume"

# The bundled sphere's faces look out: normal_direction=-1 turns them inwards.
hybrid=$build/sphere_hybrid.meshb
rm -f "$hybrid"
"$bin/qv-hybrid-mesh" examples/data/sphere.mesh "$hybrid" normal_direction=-1 number_of_boundary_layers=3

echo
echo "Built and installed into $prefix in $((built - start)) s, meshed in $((SECONDS - built)) s. Wrote:"
echo "  $surface        the surface of examples/data/holed_box.step (triangles)"
echo "  $volume  its volume (tetrahedra)"
echo "  $hexa  examples/data/sphere.mesh filled with hexahedra"
echo "  $clean  examples/data/defective_box.stl cleaned (triangles)"
echo "  $clean_volume  its volume (tetrahedra)"
echo "  $sphere_volume  examples/data/sphere.mesh filled by skarven (tetrahedra)"
echo "  $hybrid  examples/data/sphere.mesh with 3 prism layers, tetrahedra inside"
echo
echo "The programs are in $bin: with"
echo "  export PATH=$bin:\$PATH"
echo "the README's quick start runs from the repository's root."
