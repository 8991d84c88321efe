#!/usr/bin/env bash
# Faulty inputs x the programs that read them, at the quiet level: each run
# ends with the status of its row and names the cause once on standard
# error (a header-only file, a file of dimension 2, coordinates scaled by
# 1e300 and 1e-300, a NUL inside a number, a triangle of no area, a surface
# with a flap, sizes crossed, a seed on the outside, two vertices at one
# place, memory; the surface optimiser's clamped sizes; skarven's surface
# that crosses itself). Prints every fault and "k of n rows pass" last;
# fails unless every row passes.
#   input-reasons.sh BUILD DATA WORK
set -u
build=$1 data=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
tetra=$build/examples/qv-tetra-mesh hybrid=$build/examples/qv-hybrid-mesh hexa=$build/examples/qv-hexa-mesh
report=$build/examples/qv-mesh-report clean=$build/examples/qv-clean

# The faulty inputs, from the bundled sphere.
sphere=$data/sphere.mesh
. "$here/sphere-inputs.sh"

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
# qv-hexa-mesh meshes coordinates of any size; the plane it names as the
# others do (it said "doubled vertices").
row 1 "The input is a file of dimension 2" "$hexa" -q dim2.mesh o.mesh
# The zero-area triangle: hybrid names it; tetra says its kernel's words,
# not the coded lines before them (face, vertices, inradius).
row 1 "triangle 322 has no area: its three corners lie on one line" "$hybrid" -q flat.mesh o.mesh
row 1 "qv-tetra-mesh: meshing flat.mesh failed: The triangle of vertices 43, 163 and 1 is too flat to mesh" \
  "$tetra" -q flat.mesh o.mesh
# A triangle of next to no area: its words, and no hint that blames the
# layers for it.
row 1 "The triangle of vertices 43, 163 and 1 is too flat to mesh" "$tetra" -q nearflat.mesh o.mesh
row 1 "The triangle of vertices 43, 163 and 1 is too flat to mesh" "$hybrid" -q nearflat.mesh o.mesh
rows=$((rows + 1))
if grep -q "layers met each other" err.txt; then echo "FAIL: qv-hybrid-mesh nearflat.mesh: the layers blamed"; else passed=$((passed + 1)); fi
row 1 "header.mesh holds no vertex and no element" "$report" -q header.mesh rep
row 1 "vertex 17 has a coordinate of magnitude 1e+300" "$report" -q huge.mesh rep
row 1 "the bounding box's diagonal is 3.4641e-300" "$report" -q tiny.mesh rep
row 1 "nul.mesh: \"Vertices\" line 5: found \"$z\\x00.5\" where a real belongs" "$report" -q nul.mesh rep
# A tag wider than the 8 columns of a .bdf field: the NASTRAN file, the
# tag and the triangle named in words.
awk '/^Triangles/ { t = 1; print; getline; print; next } t && NF == 4 { $4 = 123456789; t = 0 } { print }' "$sphere" >tag9.mesh
row 1 "qv-mesh-report: the NASTRAN file rep.bdf is not written: the tag 123456789 of triangle 1 does not fit the 8 columns of a NASTRAN field" \
  "$report" -q tag9.mesh rep
row 1 'OBJ line 2: "v": found "0.5\x000.25" where a coordinate belongs' "$clean" -q nul.obj o.mesh
# Two vertices at one place: said once, in words, with no kernel line
# repeated beside them.
write moved.mesh 3 "$(printf '%s\n' "$v" | awk 'NR == 3 { x = $1; y = $2; z = $3 } NR == 7 { $1 = x; $2 = y; $3 = z } { print }')" "$t"
row 1 "qv-tetra-mesh: vertex 7 is at the place of vertex 3" "$tetra" -q moved.mesh o.mesh
rows=$((rows + 1))
if [ -n "$(grep -v '^ *$' err.txt | sort | uniq -d)" ] || grep -q 'ERR' err.txt; then
  echo "FAIL: qv-tetra-mesh moved.mesh: kernel lines: $(head -n 3 err.txt | tr '\n' '|')"
else
  passed=$((passed + 1))
fi
row 1 "(1 vertex at the place of another)" "$hexa" -q moved.mesh o.mesh
row 1 "lie on one line (1 such triangle): no mesh is produced" "$hexa" -q flat.mesh o.mesh
# Flat files of dimension 2, a square (open sides) and one with its two
# triangles twice (copies): named by their dimension, by every volume
# program, not by what their triangles show.
printf 'MeshVersionFormatted 2\nDimension 2\nVertices\n4\n0 0 1\n1 0 1\n1 1 1\n0 1 1\nTriangles\n2\n1 2 3 1\n1 3 4 1\nEnd\n' \
  >square2.mesh
printf 'MeshVersionFormatted 2\nDimension 2\nVertices\n4\n0 0 1\n1 0 1\n1 1 1\n0 1 1\nTriangles\n4\n1 2 3 1\n1 3 4 1\n1 3 2 1\n1 4 3 1\nEnd\n' \
  >doubled2.mesh
for f in square2 doubled2; do
  for p in "$tetra" "$hybrid" "$hexa"; do row 1 "The input is a file of dimension 2" "$p" -q $f.mesh o.mesh; done
done
# The surface optimiser: a file of dimension 2 and memory said as such, a
# size map's values it clamps counted (not in its quiet form).
lissora=$build/programs/lissora/qv-lissora
if [ -x "$lissora" ]; then
  row 23 "QV-Lissora: The input is a file of dimension 2" "$lissora" -v 0 --in dim2.mesh --out o.mesh -W
  { printf 'MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n%s\n1 1\n' "$(printf '%s\n' "$v" | wc -l)"
    printf '%s\n' "$v" | awk '{ print NR % 2 ? 0.3 : 1e-6 }'; echo End; } >clamp.sol
  row 0 "QV-Lissora: 81 size map values clamped to [0.0173205, 3.4641]" "$lissora" --in "$sphere" --read_sizemap clamp.sol \
    --out o.mesh -W
  rows=$((rows + 1))
  "$lissora" -v 0 --in "$sphere" --read_sizemap clamp.sol --out o.mesh -W >out.txt 2>err.txt </dev/null
  if grep -q clamped out.txt err.txt; then echo "FAIL: qv-lissora -v 0: the clamped values said"; else passed=$((passed + 1)); fi
  if (ulimit -v 60000 && "$lissora" --help >/dev/null 2>&1); then
    row 30 "not enough memory" bash -c "ulimit -v 60000 && exec \"\$0\" -v 0 --in \"\$1\" --out o.mesh -W --max_size 0.004 --min_size 0.001" \
      "$lissora" "$sphere"
  fi
fi
# qv-demo's CAD road: an unreadable STEP file names the reader's first
# fault, an empty one says so.
demo=$build/programs/demo/qv-demo
: >empty.step
printf 'solid box\n  facet normal 0 0 1\nendsolid\n' >stl.step
for r in "empty:the file is empty" "stl:Line 2: Incorrect syntax: unexpected TYPE, expecting STEP"; do
  row 1 "${r%%:*}.step : cannot be read: ${r#*:}" "$demo" --in "${r%%:*}.step" --out o.mesh --verbose 0 -W
done
# skarven on two spheres that cross, with a tetrahedron on an edge of the
# first: that edge in four triangles sends the whole surface down the
# sequential road at once, whose reason for failing is the run's, said on
# standard error (it went to standard output, or nowhere when quiet).
skarven=$build/programs/skarven/skarven
nv=$(printf '%s\n' "$v" | wc -l)
read -r a b c _ <<<"$(printf '%s\n' "$t" | head -n 1)"
tips=$(printf '%s\n' "$v" | awk -v a="$a" -v b="$b" -v c="$c" '
  NR == a { x = $1; y = $2; z = $3 } NR == b { u = $1; w = $2; q = $3 } NR == c { p = $1; r = $2; s = $3 }
  END { mx = (x + u) / 2; my = (y + w) / 2; mz = (z + q) / 2
        printf "%.17g %.17g %.17g 0\n", 1.3 * mx, 1.3 * my, 1.3 * mz
        printf "%.17g %.17g %.17g 0\n", 1.6 * mx - 0.3 * p, 1.6 * my - 0.3 * r, 1.6 * mz - 0.3 * s }')
p=$((2 * nv + 1)) q=$((2 * nv + 2))
write crossing.mesh 3 "$v
$(printf '%s\n' "$v" | awk '{ printf "%.17g %.17g %.17g 0\n", $1, $2, $3 + 0.5 }')
$tips" "$t
$(printf '%s\n' "$t" | awk -v n="$nv" '{ print $1 + n, $2 + n, $3 + n, 2 }')
$a $b $p 3
$b $a $q 3
$a $p $q 3
$b $q $p 3"
for verbose in 0 3; do
  row 255 "are intersecting" "$skarven" --in crossing.mesh --out o.mesh -W --verbose "$verbose"
done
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
