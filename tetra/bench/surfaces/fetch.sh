#!/usr/bin/env bash
# Builds the surface set of the side-by-side comparison: closed triangle
# meshes written by other programs, taken from Debian packages of 3-D
# printing and mesh tools (the packages' own example and test data), and
# generated shapes whose answers are known. Every surface is welded and
# written as .mesh by qv_surface_tool; the files are not kept in the
# repository.
#   fetch.sh --tool build/tetra/qv_surface_tool --out DIR [--generated-only] [--quick] [--hard-only]
# Writes DIR/<name>.mesh and DIR/surfaces.tsv (name, kind, source, the
# topology line of each surface), with co-spherical globes among the
# generated shapes and two real parts refined 1-to-4 one to three times.
# Kinds: "real" and "generated" should mesh;
# "generated-hard" (boundaries that local transformations hardly recover:
# Schoenhardt prisms, rings of them, Chazelle's cube, thin slabs) too;
# "defective" (open, non-manifold, misoriented, self-intersecting) should
# fail with a named cause.
set -euo pipefail

tool=build/tetra/qv_surface_tool
out=build/surfaces
generated_only=0
quick=0
hard_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --generated-only) generated_only=1; shift ;;
    --quick) quick=1; generated_only=1; shift ;;
    --hard-only) hard_only=1; generated_only=1; shift ;;
    *) echo "fetch.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
list="$out/surfaces.tsv"
printf 'name\tkind\tsource\tsummary\n' > "$list"

add() {  # name kind source summary
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >> "$list"
}

generate() {  # name kind
  local summary
  if summary=$("$tool" generate "$1" "$out/$1.mesh"); then
    add "$1" "$2" "generated" "$summary"
  else
    echo "fetch.sh: cannot generate $1" >&2
  fi
}

hard() {
  for s in schonhardt-30 schonhardt-50 ring-8 ring-12 chazelle-3 chazelle-5 slab-4 slab-16; do
    generate "$s" generated-hard
  done
}
if [ "$hard_only" = 1 ]; then
  hard
  exit 0
fi
if [ "$quick" = 1 ]; then
  for s in sphere-2 torus-24x12 nested-2 plate-10; do generate "$s" generated; done
  for s in cone-8 needles-1; do generate "$s" generated-badly-shaped; done
  for s in open-2 crossing-2; do generate "$s" defective; done
  exit 0
fi

# Generated: well-shaped ones from about 10 k to over 1 M tetrahedra (two
# above: sphere-6 and torus-320x160, where threads are measured), then the
# hard and the defective ones.
for s in sphere-3 sphere-4 sphere-5 sphere-6 torus-64x32 torus-128x64 torus-256x128 torus-320x160 nested-4 plate-40 \
  plate-120; do
  generate "$s" generated
done
# Points on one sphere: globes of rings (every quadrangle between two rings
# co-circular, every point on the unit sphere up to rounding), 6,092 and
# 24,362 points.
for s in globe-87x71 globe-174x141; do generate "$s" generated; done
for s in cone-32 needles-3; do generate "$s" generated-badly-shaped; done
hard
for s in open-4 crossing-4; do generate "$s" defective; done
[ "$generated_only" = 1 ] && exit 0

# Packages and, in each, the surfaces taken: name kind path. The defective
# ones: open (sphere_with_hole, wuson), non-manifold (max_export,
# kingroon_kp3, back_to_back), misoriented (deltacomb_dc30), and closed
# but touching itself or holding a zero-area triangle (adns2610, tardis,
# wing: no mesher of the table fills them), closed but through itself
# (zav_mini: 29 pairs of triangles cross, flsun_sr too, decided exactly).
packages=(admesh openscad-testing-data assimp-testmodels prusa-slicer cura)
surfaces=(
  "block real usr/share/doc/admesh/examples/block.stl"
  "hex_nut real usr/share/PrusaSlicer/shapes/M3_hex_nut.stl"
  "helper_disk real usr/share/PrusaSlicer/shapes/helper_disk.stl"
  "recycling_pla real usr/share/PrusaSlicer/shapes/PLA_recycling_symbol.stl"
  "prusa_torus real usr/share/PrusaSlicer/shapes/torus.stl"
  "prusa_sphere real usr/share/PrusaSlicer/shapes/sphere.stl"
  "prusa_cylinder real usr/share/PrusaSlicer/shapes/cylinder.stl"
  "bunny_low real usr/share/PrusaSlicer/shapes/bunny.stl"
  "m3x10_screw real usr/share/PrusaSlicer/shapes/M3x10_screw.stl"
  "nozzle real usr/lib/cura/plugins/SimulationView/resources/nozzle.stl"
  "zav_mini defective usr/share/cura/resources/meshes/zav_mini.stl"
  "flsun_sr defective usr/share/cura/resources/meshes/flsun_sr.stl"
  "tinyboy_ra20 real usr/share/cura/resources/meshes/tinyboy_ra20.obj"
  "adns2610 defective usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl"
  "tardis defective usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl"
  "wing defective usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl"
  "sphere_with_hole defective usr/share/assimp/models/STL/sphereWithHole.stl"
  "wuson defective usr/share/assimp/models/OFF/Wuson.off"
  "max_export defective usr/share/assimp/models/STL/3DSMaxExport.STL"
  "kingroon_kp3 defective usr/share/cura/resources/meshes/kingroon_kp3.stl"
  "deltacomb_dc30 defective usr/share/cura/resources/meshes/deltacomb_dc30.stl"
  "back_to_back defective usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl"
)

debs="$out/debs"
mkdir -p "$debs" "$out/extract"
missing=()
for p in "${packages[@]}"; do
  compgen -G "$debs/${p}_*.deb" > /dev/null || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  # apt-get download writes into the current folder.
  (cd "$debs" && apt-get download "${missing[@]}") ||
    (apt-get update -qq && cd "$debs" && apt-get download "${missing[@]}")
fi
for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$out/extract"; done

for entry in "${surfaces[@]}"; do
  read -r name kind path <<< "$entry"
  if summary=$("$tool" convert "$out/extract/$path" "$out/$name.mesh" 2> "$out/$name.convert.err"); then
    add "$name" "$kind" "/$path" "$summary"
  else
    echo "fetch.sh: $name: $(cat "$out/$name.convert.err")" >&2
  fi
done

# Sliver-rich real parts split 1-to-4 one to three times (name-rN: 4^N times
# the triangles, the same geometry): the boundary recovery meets ever more
# missing edges between nearly flat elements.
for name in helper_disk recycling_pla; do
  [ -s "$out/$name.mesh" ] || continue
  for rounds in 1 2 3; do
    if summary=$("$tool" refine "$out/$name.mesh" "$out/$name-r$rounds.mesh" "$rounds"); then
      add "$name-r$rounds" real "$name split 1-to-4, rounds=$rounds" "$summary"
    else
      echo "fetch.sh: cannot refine $name $rounds times" >&2
    fi
  done
done
