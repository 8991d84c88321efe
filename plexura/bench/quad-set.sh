#!/usr/bin/env bash
# qv-demo's quadrangle roads on the CAD parts Open CASCADE's samples install
# (/usr/share/opencascade/data, package occt-misc): each part in full-quad
# (--plexura_option element_generation=full_quad) and quad-dominant
# (--element_generation quad_dominant) at --global_physical_size 0.02r
# --geometric_approximation_angle 8, every output judged by
# tools/quad_check.py (no code of the mesher): triangles, quadrangles with a
# non-positive corner, scaled Jacobian, misoriented sides.
#   bash plexura/bench/quad-set.sh [--bin DIR] [--out DIR] [--jobs N]
# Prints one line a run: exit status, CPU seconds, the checker's figures.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build
out=$root/build-bench/quad-set
jobs=2
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    *) echo "quad-set.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
demo=$(cd "$bin" && pwd)/programs/demo/qv-demo
[ -x "$demo" ] || { echo "quad-set.sh: build $demo first (target qv-demo)" >&2; exit 2; }
data=/usr/share/opencascade/data
parts="occ/CrankArm.brep occ/Pump_Nut.brep occ/mal_tige.brep occ/mal_ecrou.brep occ/mal_vis.brep
occ/Axis_of_bearing.brep iges/bearing.iges iges/hammer.iges step/screw.step step/linkrods.step"
mkdir -p "$out"
export demo out here

one() {
  local file=$1 mode=$2 name option
  name=$(basename "${file%.*}")-$mode
  if [ "$mode" = full_quad ]; then option="--plexura_option element_generation=full_quad"; else option="--element_generation quad_dominant"; fi
  local rc=0
  /usr/bin/time -f '%U %S' -o "$out/$name.time" timeout 300 "$demo" --in "$file" --out "$out/$name.mesh" \
    --overwrite_existing_files yes --global_physical_size 0.02r --geometric_approximation_angle 8 $option \
    > "$out/$name.log" 2>&1 || rc=$?
  local cpu
  cpu=$(awk '/^[0-9.]+ [0-9.]+$/ {print $1 + $2}' "$out/$name.time")
  if [ -s "$out/$name.mesh" ]; then
    echo "$name rc=$rc cpu=$cpu $(python3 "$here/tools/quad_check.py" "$out/$name.mesh" | cut -d' ' -f2-)"
  else
    echo "$name rc=$rc cpu=$cpu no mesh"
  fi
}
export -f one

echo "load: $(uptime)"
for p in $parts; do
  [ -f "$data/$p" ] || { echo "quad-set.sh: $data/$p missing (package occt-misc)" >&2; exit 2; }
  echo "$data/$p full_quad"
  echo "$data/$p quad_dominant"
done | xargs -P "$jobs" -L 1 bash -c 'one "$0" "$1"' | sort
echo "load: $(uptime)"
