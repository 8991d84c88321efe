#!/usr/bin/env bash
# qv-hybrid-mesh's layers imprinted onto plain sides of surfaces made as CSG
# exports make them (plain_sided_parts.py: no vertex inside a side), each
# meshed at exit 0 and judged by check_volume_mesh.py (every corner
# positive, the volume, the boundary on the input both ways so that every
# input triangle is covered, the faces looking out), or refused in words;
# and solids that share faces without region records meshed as the regions
# the faces part, with layers and without.
#   imprint-plain.sh QV-HYBRID-MESH PYTHON3 OUT-DIR
set -u
mesher=$1 python=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
status=0
fail() { echo "FAIL $*"; status=1; }

# name|shape|side tags|checker's regions (none: the surface's volume)|tags
# whose every triangle carries a layer (a prism's face)
# bar_on_cube: the side meets the cube's sides convexly and the bar's
#   concavely (boundary faces 4.3 off the surface, refused by the last check;
#   then the cube's sides kept no layer, their prisms held with the side's);
# recess_block: the walls' layers slide along the bottom into the layers of
#   a recess beside them (the filling found crossing faces, -8005120);
# polygon24: the side meets its neighbours nearly in line (a twisted prism,
#   internal error -8007000);
# two_cubes: each cube seeded on its imprinted side (one region with a
#   warning, the prisms tagged by their shapes);
# segment90, segment60: slivers fanned out of one corner, a neighbour held
#   while their other corners slide on (the filling found a point inside a
#   front triangle, -8005150, or crossing edges, -8005110).
for row in "bar-on-cube|bar_on_cube|1||2,3,4,5,6,11" "recess-block|recess_block|1||" "polygon24|polygon24|1||" \
  "two-cubes|two_cubes|1,7|1:1000,2:1000|" "segment90|segment90|34||" "segment60|segment60|34||"; do
  IFS='|' read -r name shape tags regions layered <<<"$row"
  "$python" "$here/plain_sided_parts.py" "$shape" "$name.mesh" || { fail "$name: no surface"; continue; }
  "$mesher" -q "$name.mesh" "$name-volume.mesh" "boundary_layer_imprinting_tags=$tags" >"$name.out" 2>"$name.err"
  rc=$?
  if [ "$rc" != 0 ]; then
    fail "$name: exit $rc: $(head -c 300 "$name.err")"
    continue
  fi
  grep -q "warning: the solids" "$name.err" && fail "$name: $(grep "warning: the solids" "$name.err" | head -c 300)"
  if [ -n "$regions" ]; then
    check=("--regions" "$regions" "--bound" "0.01")
  else
    check=("--bound" "0.5")
  fi
  [ -n "$layered" ] && check+=("--prisms-on" "$layered")
  if "$python" "$here/check_volume_mesh.py" "$name.mesh" "$name-volume.mesh" "${check[@]}" --faces out \
    >"$name.check" 2>&1; then
    echo "$name: $(cat "$name.check")"
  else
    fail "$name: $(cat "$name.check")"
  fi
done

# Three blocks in a row sharing faces, their records taken out.
"$python" "$here/make_blocks.py" three.mesh 0.5 0,0,0,2,2,2 2,0,0,4,2,2 4,0,0,6,2,2 &&
  awk '$1 == "SubDomainFromGeom" { skip = 5 } skip > 0 { skip--; next } { print }' three.mesh >three-bare.mesh ||
  fail "three blocks: no surface"
for layers in 3 0; do
  rm -f three-volume.mesh
  "$mesher" -q three-bare.mesh three-volume.mesh "number_of_boundary_layers=$layers" >three.out 2>three.err
  rc=$?
  if [ "$rc" != 0 ]; then
    fail "three blocks, $layers layers: exit $rc: $(head -c 300 three.err)"
  elif "$python" "$here/check_volume_mesh.py" three-bare.mesh three-volume.mesh --regions 1:8,2:8,3:8 --bound 0.01 \
    --faces out >three.check 2>&1; then
    echo "three blocks, $layers layers: $(cat three.check)"
  else
    fail "three blocks, $layers layers: $(cat three.check)"
  fi
done
[ "$status" = 0 ] && echo "all imprint cases pass"
exit $status
