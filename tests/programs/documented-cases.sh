#!/usr/bin/env bash
# The cases docs/hexa.md and docs/hybrid.md call valid, run through the
# programs and checked by tests/programs/check_volume_mesh.py (no code of
# the meshers): hexahedra of solids that share faces, one region a solid;
# layers imprinted onto sides, the boundary on the input and looking the
# way a run without imprinting writes it. Prints each failure and
# "k of N cases pass" last.
#   documented-cases.sh BUILD WORK [CASE...]
set -u
build=$(cd "$1" && pwd) work=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
hexa=$build/examples/qv-hexa-mesh hybrid=$build/examples/qv-hybrid-mesh tetra=$build/examples/qv-tetra-mesh
demo=$build/programs/demo/qv-demo samples=$build/programs/demo/qv-demo-cad-samples
py=/usr/bin/python3
check=$here/check_volume_mesh.py
# Under AddressSanitizer each program takes the LeakSanitizer options the
# build wrote for it (Open CASCADE's for qv-demo and the sample writer).
export LSAN_OPTIONS=print_suppressions=0:include_if_exists=$build/lsan-options/%b
faults=0
fault() {
  faults=$((faults + 1))
  echo "  $*"
}

# surface NAME SAMPLE SIZE: qv-demo's surface of a CAD sample at a size.
surface() {
  [ -s "$work/$1.mesh" ] && return 0
  "$samples" "$2" "$work/$2.step" >/dev/null 2>&1 || { fault "$1: no sample $2"; return 1; }
  (cd "$work" && "$demo" --in "$2.step" --out "$1.mesh" --global_physical_size "$3" --verbose 0 >/dev/null 2>&1) ||
    { fault "$1: qv-demo failed"; return 1; }
}

# run NAME PROGRAM ARGS...: exit 0 and the output written.
run() {
  local name=$1 program=$2
  shift 2
  (cd "$work" && timeout 300 "$program" -q "$@" >"$name.out" 2>"$name.err" </dev/null)
  local rc=$?
  [ "$rc" = 0 ] || { fault "$name: exit $rc: $(grep -v warning "$work/$name.err" | head -c 300)"; return 1; }
}

# verdict NAME ARGS...: the checker on NAME's surface and volume.
verdict() {
  local name=$1
  shift
  "$py" "$check" "$@" >"$work/$name.check" 2>&1 || fault "$name: $(head -c 300 "$work/$name.check")"
}

# Hexahedra at the default sizes: a region a block within 0.25 % (the
# bound docs/hexa.md states for solids side by side), the boundary within
# 1 % of the diagonal of the input both ways.
hexa_case() {  # hexa_case NAME SURFACE TAG:VOLUME,...
  run "$1" "$hexa" "$2" "$1-volume.mesh" && verdict "$1" "$work/$2" "$work/$1-volume.mesh" --regions "$3" --bound 0.25 --reach 0.01
}
two_blocks() { surface two-blocks touching_boxes 1 && hexa_case two_blocks two-blocks.mesh 1:1000,2:1000; }
three_blocks() {
  "$py" "$here/make_blocks.py" "$work/three-blocks.mesh" 0.25 0,0,0,2,2,2 2,0,0,4,2,2 4,0,0,6,2,2 &&
    hexa_case three_blocks three-blocks.mesh 1:8,2:8,3:8
}
partial_contact() { surface partial offset_boxes 0.5 && hexa_case partial_contact partial.mesh 1:1000,2:240; }
assembly() {
  # The 18 solids of the sample assembly: each region within the 2 % the
  # region check holds them to, or named by its warning, against the
  # tetrahedra's regions (which keep the surface, so each one is its
  # solid's shell).
  surface assembly assembly 4 || return
  run assembly_tetra "$tetra" assembly.mesh assembly-tetra.mesh || return
  run assembly "$hexa" assembly.mesh assembly-volume.mesh &&
    verdict assembly "$work/assembly.mesh" "$work/assembly-volume.mesh" --regions-of "$work/assembly-tetra.mesh" \
      --bound 2 --warned "$work/assembly.err" --reach 0.01
}

# Layers imprinted onto sides: the boundary on the input (1e-6 of its
# diagonal both ways), the volume within 0.01 % of the surface's (the
# warped quadrangles inside are cut into tetrahedra one way here), every
# boundary face looking out as the input's do.
layers=(number_of_boundary_layers=5 height_of_the_first_layer=0.002r boundary_layer_geometric_progression=1.2)
looks=out
hybrid_case() {  # hybrid_case NAME SURFACE PARAMETERS...
  local name=$1 input=$2
  shift 2
  run "$name" "$hybrid" "$input" "$name-volume.mesh" "$@" &&
    verdict "$name" "$work/$input" "$work/$name-volume.mesh" --faces "$looks" --bound 0.01
}
box_sides() {
  surface box box 2 || return
  hybrid_case box_plain box.mesh number_of_boundary_layers=3 height_of_the_first_layer=0.1
  hybrid_case box_sides box.mesh boundary_layer_imprinting_tags=1,2 number_of_boundary_layers=3 \
    height_of_the_first_layer=0.1
  hybrid_case box_two_faces box.mesh boundary_layer_imprinting_tags=1,2 "${layers[@]}"
  hybrid_case box_four_faces box.mesh boundary_layer_imprinting_tags=1,2,3,4 "${layers[@]}"
  # Its faces turned inward (and its record's side with them): the
  # boundary written looks in, as the input.
  awk '$1 == "Triangles" || $1 == "SubDomainFromGeom" {
         k = $1; print; getline; print; n = $1
         for (i = 0; i < n; i++) { getline; if (k == "Triangles") print $1, $3, $2, $4; else print $1, $2, -$3, $4 }
         next }
       { print }' "$work/box.mesh" >"$work/box-inward.mesh"
  looks=in
  hybrid_case box_inward_plain box-inward.mesh number_of_boundary_layers=3 height_of_the_first_layer=0.1
  hybrid_case box_inward_sides box-inward.mesh boundary_layer_imprinting_tags=1,2 number_of_boundary_layers=3 \
    height_of_the_first_layer=0.1
  looks=out
}
holed_box_sides() {
  surface holed-box holed_box 2 || return
  local tags
  for tags in 1,2 1,3 3,5; do hybrid_case "holed_box_${tags/,/_}" holed-box.mesh "boundary_layer_imprinting_tags=$tags" "${layers[@]}"; done
}
cylinder_caps() { surface cylinder cylinder 2 && hybrid_case cylinder_caps cylinder.mesh boundary_layer_imprinting_tags=2,3 "${layers[@]}"; }

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(two_blocks three_blocks partial_contact assembly box_sides holed_box_sides cylinder_caps)
passed=0
for c in "${cases[@]}"; do
  before=$faults
  "$c"
  if [ "$faults" = "$before" ]; then passed=$((passed + 1)); echo "pass: $c"; else echo "FAIL: $c"; fi
done
echo "$passed of ${#cases[@]} cases pass"
[ "$passed" = ${#cases[@]} ]
