#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs the newest
# end-to-end capability on a bundled sample.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)"
./build/examples/qv-mesh-report examples/data/cube.mesh build/cube
