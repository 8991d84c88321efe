# The faulty inputs the programs' reason checks share, made in the current
# folder from the bundled sphere (162 vertices, 320 outward triangles):
# header.mesh (no vertex, no triangle), dim2.mesh, huge.mesh and tiny.mesh
# (coordinates scaled by 1e300 and 1e-300), nul.mesh (a NUL inside the
# first vertex's z; its z before the NUL in $z), flat.mesh (a triangle of
# no area), nearflat.mesh (one of next to none), flap.mesh (a flap hanging
# inside), seed.mesh (a record seeded on the outside), nul.obj. Sourced with $sphere set; leaves the lists
# $v and $t and write() for more.
#   . sphere-inputs.sh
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
# The same with the middle lifted off the side by 1e-12 of the radius: a
# triangle of next to no area, past the readers' checks.
near=$(printf '%s\n' "$v" | awk -v a="$a" -v b="$b" 'NR == a {x = $1; y = $2; z = $3} NR == b {u = $1; w = $2; q = $3}
  END {e = 1 + 1e-12; printf "%.17g %.17g %.17g 0\n", (x + u) / 2 * e, (y + w) / 2 * e, (z + q) / 2 * e}')
write nearflat.mesh 3 "$v
$near" "$a $m $c $r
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
