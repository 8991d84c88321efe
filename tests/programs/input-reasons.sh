#!/usr/bin/env bash
# Faulty inputs x the programs that read them, at the quiet level: each run
# ends with the status of its row and names the cause once on standard
# error (a header-only file, a file of dimension 2, coordinates scaled by
# 1e300 and 1e-300, a NUL inside a number, a triangle of no area, a surface
# with a flap, sizes crossed, a seed on the outside, memory). Prints every
# fault and "k of n rows pass" last; fails unless every row passes.
#   input-reasons.sh BUILD DATA WORK
set -u
build=$1 data=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
tetra=$build/examples/qv-tetra-mesh hybrid=$build/examples/qv-hybrid-mesh
report=$build/examples/qv-mesh-report clean=$build/examples/qv-clean

# The bundled sphere (162 vertices, 320 outward triangles) as lists.
sphere=$data/sphere.mesh
vertices() { awk '/^Vertices/{getline; n=$1; for (i = 0; i < n; i++) {getline; print}}' "$sphere"; }
triangles() { awk '/^Triangles/{getline; n=$1; for (i = 0; i < n; i++) {getline; print}}' "$sphere"; }
# write NAME DIMENSION VERTEX-LINES TRIANGLE-LINES
write() {
  {
    printf 'MeshVersionFormatted 2\nDimension %s\nVertices\n%s\n' "$2" "$(printf '%s\n' "$3" | wc -l)"
    printf '%s\n' "$3"
    printf 'Triangles\n%s\n%s\nEnd\n' "$(printf '%s\n' "$4" | wc -l)" "$4"
  } >"$1"
}
v=$(vertices) t=$(triangles)
printf 'MeshVersionFormatted 2\nDimension 3\nEnd\n' >header.mesh
write dim2.mesh 2 "$(printf '%s\n' "$v" | awk '{print $1, $2, $4}')" "$t"
write huge.mesh 3 "$(printf '%s\n' "$v" | awk '{printf "%.17g %.17g %.17g %s\n", $1 * 1e300, $2 * 1e300, $3 * 1e300, $4}')" "$t"
write tiny.mesh 3 "$(printf '%s\n' "$v" | awk '{printf "%.17g %.17g %.17g %s\n", $1 * 1e-300, $2 * 1e-300, $3 * 1e-300, $4}')" "$t"
# A NUL inside the first vertex's z: "1\0.5" must not read as 1.
write nul.mesh 3 "$v" "$t"
z=$(awk 'NR == 5 {print $3}' nul.mesh)
awk 'NR == 5 {$3 = $3 "\001.5"} {print}' nul.mesh | tr '\001' '\000' >nul2.mesh && mv nul2.mesh nul.mesh
# Triangle 1 (a, b, c) split at the middle m of its side a-b, the side
# closed by the triangle (b, m, a) of no area.
first=$(printf '%s\n' "$t" | head -n 1)
read -r a b c r <<<"$first"
m=$(($(printf '%s\n' "$v" | wc -l) + 1))
mid=$(printf '%s\n' "$v" | awk -v a="$a" -v b="$b" 'NR == a {x = $1; y = $2; z = $3} NR == b {u = $1; w = $2; q = $3}
  END {printf "%.17g %.17g %.17g 0\n", (x + u) / 2, (y + w) / 2, (z + q) / 2}')
write flat.mesh 3 "$v
$mid" "$a $m $c $r
$m $b $c $r
$(printf '%s\n' "$t" | tail -n +2)
$b $m $a $r"
# A flap hanging inside from a side of triangle 6: two open edges, one edge
# of three triangles.
read -r a b c r <<<"$(printf '%s\n' "$t" | sed -n 6p)"
tip=$(printf '%s\n' "$v" | awk -v a="$a" 'NR == a {printf "%.17g %.17g %.17g 0\n", $1 / 2, $2 / 2, $3 / 2}')
write flap.mesh 3 "$v
$tip" "$t
$a $b $m $r"
# The sphere with a record seeded on the outside of triangle 1.
sed '/^End/,$d' "$sphere" >seed.mesh && printf 'SubDomainFromGeom\n1\n3 1 1 7\nEnd\n' >>seed.mesh
printf 'v 0 0 0\nv 0.5\0000.25 0 0\nv 0 1 0\nf 1 2 3\n' >nul.obj

rows=0 passed=0
# row STATUS TEXT COMMAND...: run quietly; the status, TEXT once on standard
# error, nothing that reads as an error on standard output.
row() {
  local status=$1 text=$2
  shift 2
  rows=$((rows + 1))
  local name="${1##*/} ${*:2}" fault=""
  timeout 120 "$@" >out.txt 2>err.txt </dev/null
  local got=$?
  [ "$got" = "$status" ] || fault="exit $got, not $status"
  local said
  said=$(grep -cF -- "$text" err.txt)
  [ "$said" = 1 ] || fault="$fault${fault:+; }\"$text\" said $said times on standard error"
  if grep -qi 'error\|refused\|cannot' out.txt; then fault="$fault${fault:+; }an error on standard output"; fi
  if [ -n "$fault" ]; then
    echo "FAIL: $name: $fault"
    sed 's/^/    /' err.txt | head -n 6
  else
    passed=$((passed + 1))
  fi
}

for p in "$tetra" "$hybrid"; do
  row 1 "The input holds no vertex and no triangle" "$p" -q header.mesh o.mesh
  row 1 "The input is a file of dimension 2" "$p" -q dim2.mesh o.mesh
  row 1 "vertex 17 has a coordinate of magnitude 1e+300" "$p" -q huge.mesh o.mesh
  row 1 "the bounding box's diagonal is 3.4641e-300" "$p" -q tiny.mesh o.mesh
  row 1 "nul.mesh: \"Vertices\" line 5: found \"$z\\x00.5\" where a real belongs (a control byte, 0x00" "$p" -q nul.mesh o.mesh
  row 1 "the surface is not closed: 2 edges" "$p" -q flap.mesh o.mesh
  row 2 "min_size 1 is above max_size 0.1" "$p" -q "$sphere" o.mesh min_size=1 max_size=0.1
  row 0 "subdomain record of tag 7 is seeded on the outside" "$p" -q seed.mesh o.mesh
done
# The zero-area triangle: hybrid names it; tetra's kernel names the face
# and its inradius of 0.
row 1 "triangle 322 has no area: its three corners lie on one line" "$hybrid" -q flat.mesh o.mesh
row 1 "SMALL INRADIUS :    0.0000000000000000" "$tetra" -q flat.mesh o.mesh
row 1 "header.mesh holds no vertex and no element" "$report" -q header.mesh rep
row 1 "vertex 17 has a coordinate of magnitude 1e+300" "$report" -q huge.mesh rep
row 1 "the bounding box's diagonal is 3.4641e-300" "$report" -q tiny.mesh rep
row 1 "nul.mesh: \"Vertices\" line 5: found \"$z\\x00.5\" where a real belongs" "$report" -q nul.mesh rep
row 1 'OBJ line 2: "v": found "0.5\x000.25" where a coordinate belongs' "$clean" -q nul.obj o.mesh
# Memory: a run short of it says so (a session that cannot be allocated
# used to be "no session slot is free: all 0 are in use"). Skipped
# where the program cannot start under the limit at all (a sanitizer's
# shadow memory).
for limit in "$tetra:60000" "$hybrid:300000"; do
  p=${limit%:*} kb=${limit##*:}
  if (ulimit -v "$kb" && "$p" --help >/dev/null 2>&1); then
    row 1 "enough memory" bash -c "ulimit -v $kb && exec \"\$0\" -q \"\$1\" o.mesh" "$p" "$sphere"
  fi
done
echo "$passed of $rows rows pass"
[ "$passed" = "$rows" ]
