#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the newest
# end-to-end capability on a bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
rm -f build/holed_box.mesh build/sphere.meshb
./build/programs/demo/qv-demo --in examples/data/holed_box.step --out build/holed_box.mesh
./build/examples/qv-tetra-mesh examples/data/sphere.mesh build/sphere.meshb
