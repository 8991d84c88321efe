#!/usr/bin/env bash
# qv-hexa-mesh on blocks with posts through them and blocks on them
# (make_box_union.py), where the fitting pinned hexahedra's sides on planes
# of the input round its inner corners and folded their trilinear maps
# between positive corners (exit 0): each meshed at exit 0 with no
# hexahedron folded anywhere inside and no boundary face folded on itself
# (check_hexa_folds.py), its volume and boundary on the input
# (check_volume_mesh.py). Handed out as asked, without the untangling and
# the fitting, a mesh's folds are warned of, counted as the checker counts
# them. A rod among cubes far apart meshes at the defaults.
#   hexa-folds.sh QV-HEXA-MESH PYTHON3 WORK
set -u
hexa=$1 py=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
status=0
fail() {
  echo "FAIL: $*"
  status=1
}
# name|levels|boxes
parts=("posts-3|min_level=4 max_level=6|-0.9399,-0.5784,0,0.9399,0.5784,0.6595 -0.1377,-0.3292,0,0.1374,0.137,1.44 \
-0.712,-0.1737,-0.8208,-0.5268,0.1649,0.8208 -0.1148,-0.2228,0,0.387,0.02003,2.545"
       "posts-2-steps-2|min_level=5 max_level=6|-1.29,-1.875,0,1.29,1.875,0.6186 \
-0.03361,0.2454,0,0.2829,0.6882,2.191 -1.099,-1.249,0.6186,-0.7057,-0.9394,0.8406 0.4199,0.2053,0,0.8275,0.3971,2.563 \
-1.154,-1.677,0.6186,-0.9196,-1.179,0.8933"
       "posts-3-step|min_level=5 max_level=7|-1.399,-1.575,0,1.399,1.575,0.9151 0.9331,0.5941,-0.8361,1.037,1.172,0.8361 \
-0.4284,-0.7347,-0.8554,-0.2004,-0.5831,0.8554 0.08624,0.6674,0,0.3636,1.118,2.047 -0.3595,0.0349,0.9151,0.02067,0.2148,2.664")
for row in "${parts[@]}"; do
  IFS='|' read -r name levels boxes <<<"$row"
  # shellcheck disable=SC2086
  "$py" "$here/make_box_union.py" "$work/$name.mesh" $boxes || { fail "$name: surface not made"; continue; }
  out=$work/$name
  # shellcheck disable=SC2086
  timeout 120 "$hexa" -q "$work/$name.mesh" "$out-hexa.mesh" $levels >"$out.out" 2>"$out.err" </dev/null
  rc=$?
  if [ "$rc" != 0 ] || [ ! -s "$out-hexa.mesh" ]; then
    fail "$name $levels: exit $rc: $(head -c 300 "$out.err")"
    continue
  fi
  if ! result=$("$py" "$here/check_hexa_folds.py" "$out-hexa.mesh"); then
    fail "$name $levels: exit 0 with $result"
  elif ! volume=$("$py" "$here/check_volume_mesh.py" "$work/$name.mesh" "$out-hexa.mesh" --bound 0.5 --reach 0.01); then
    fail "$name $levels: $volume"
  else
    echo "ok: $name $levels: $result; $volume"
  fi
done

# A rod 1 across among two cubes far apart (solid_fixtures.py rod), at the
# defaults: the filters cut a few hexahedra off its rim, which were then
# read as the rod's own beside its seed ("the subdomain of reference 1 ...
# has no hexahedra of its own") or folded when projected (OpenSCAD's
# Basics_CSG-modules: "5 invalid hexahedra"). Each meshed, no fold, every
# centre in its own shell (check_hexa_centres.py), the cubes whole and the
# rod within 2 % or warned of.
for row in "63|20" "63|0" "50|20"; do
  IFS='|' read -r sides tilt <<<"$row"
  name=rod-$sides-$tilt out=$work/rod-$sides-$tilt
  "$py" "$here/solid_fixtures.py" rod "$work/$name.mesh" "$sides" "$tilt" ||
    { fail "$name: surface not made"; continue; }
  timeout 120 "$hexa" -q "$work/$name.mesh" "$out-hexa.mesh" >"$out.out" 2>"$out.err" </dev/null
  rc=$?
  if [ "$rc" != 0 ] || [ ! -s "$out-hexa.mesh" ]; then
    fail "$name: exit $rc: $(head -c 300 "$out.err")"
    continue
  fi
  volume=$(awk -v n="$sides" 'BEGIN { printf "%.12g", n / 2 * 0.25 * sin(2 * 3.14159265358979 / n) * 5 }')
  if ! result=$("$py" "$here/check_hexa_folds.py" "$out-hexa.mesh"); then
    fail "$name: exit 0 with $result"
  elif ! centres=$("$py" "$here/check_hexa_centres.py" "$work/$name.mesh" "$out-hexa.mesh"); then
    fail "$name: $centres"
  elif ! regions=$("$py" "$here/check_volume_mesh.py" "$work/$name.mesh" "$out-hexa.mesh" \
                   --regions "1:$volume,2:1,3:1" --bound 2 --warned "$out.err" --reach 0.01); then
    fail "$name: $regions"
  else
    echo "ok: $name: $result; $centres; $regions"
  fi
done

# The last check sees what the checker sees: with allow_invalid_elements
# (no untangling, no fitting) the folds are warned of (4008305), as many
# hexahedra and boundary quadrangles as the checker counts.
IFS='|' read -r name levels boxes <<<"${parts[0]}"
out=$work/$name-allowed
# shellcheck disable=SC2086
timeout 120 "$hexa" -q "$work/$name.mesh" "$out.mesh" $levels allow_invalid_elements=yes >"$out.out" 2>&1 </dev/null
rc=$?
said=$(grep -o 'warning 4008305: The mesh folds inside its elements: [0-9]* hexahedra [^:]*and [0-9]* boundary' \
       "$out.out" | awk '{ print $9, $(NF - 1) }')
found=$("$py" "$here/check_hexa_folds.py" "$out.mesh" |
        awk '{ for (i = 1; i <= NF; i++) { if ($i == "hexahedra" && $(i + 1) == "fold") h = $(i - 1)
                                         if ($i == "boundary" && $(i + 1) == "faces") f = $(i - 1) }
               print (h == "" ? 0 : h), (f == "" ? 0 : f) }' | sed 's/^fault: //; s/;//g')
if [ "$rc" != 0 ] || [ -z "$said" ] || [ "$said" != "$found" ]; then
  fail "$name allowed: exit $rc, warned of [$said] folds, the checker finds [$found]: $(head -c 300 "$out.out")"
else
  echo "ok: $name allowed: the folds warned of as found ($said)"
fi
exit $status
