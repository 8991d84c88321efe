#!/usr/bin/env bash
# qv-clean's failures say their cause once, on standard error: a refused
# number of passes with the values it takes, a resolution length beyond the
# surface's size as such, coordinates out of range, open edges round holes
# that min_hole_size already covers without advice to raise it, reversed
# triangles found by --check (the surface written as read), closed shells
# facing into their solid counted by --check, first_horizon read as the
# cleaner reads it, a failing check's findings, every count that is not 0
# named in its one line; and the leak
# report put in place with the surface, an interrupt leaving both earlier
# files or both new ones.
#   clean-words.sh QV-CLEAN DATA WORK
set -u
clean=$(realpath "$1") data=$(realpath "$2") work=$(realpath -m "$3")
rm -rf "$work" && mkdir -p "$work"
faults=0
fault() {
  faults=$((faults + 1))
  echo "  $*"
}

# run NAME ARGS...: rc, NAME.out and NAME.err.
run() {
  local name=$1
  shift
  timeout 120 "$clean" "$@" > "$work/$name.out" 2> "$work/$name.err" < /dev/null
  rc=$?
}

run passes "$data/defective_box.stl" "$work/p.mesh" number_of_passes=0
[ "$rc" = 2 ] || fault "number_of_passes=0: exit $rc, not 2"
[ "$(wc -l < "$work/passes.err")" = 1 ] || fault "number_of_passes=0: not one line on standard error: $(cat "$work/passes.err")"
grep -q "number_of_passes=0 is refused: valid values are 1 and above" "$work/passes.err" ||
  fault "number_of_passes=0: no reason: $(cat "$work/passes.err")"
grep -qi "number_of_passes" "$work/passes.out" && fault "number_of_passes=0: said on standard output"
[ -e "$work/p.mesh" ] && fault "number_of_passes=0: wrote the output"

run far -q "$data/defective_box.stl" "$work/f.mesh" resolution_length=1e20
[ "$rc" = 1 ] || fault "resolution_length=1e20: exit $rc, not 1"
grep -q "resolution_length 1e+20 is larger than the surface itself" "$work/far.err" ||
  fault "resolution_length=1e20: cause not named: $(cat "$work/far.err")"
grep -q "no triangle to clean" "$work/far.err" && fault "resolution_length=1e20: still 'no triangle to clean'"

# The sphere with a small open square beside it: the square's rim is no
# hole any filling closes, however large min_hole_size is.
awk 'BEGIN { v = 0 }
  /^Vertices/ { print; getline; n = $1; print n + 4; for (i = 0; i < n; ++i) { getline; print }
                print "1.5 0 0 1"; print "1.6 0 0 1"; print "1.6 0.1 0 1"; print "1.5 0.1 0 1"; next }
  /^Triangles/ { print; getline; m = $1; print m + 2; for (i = 0; i < m; ++i) { getline; print }
                 print n + 1, n + 2, n + 3, 9; print n + 1, n + 3, n + 4, 9; next }
  { print }' "$data/sphere.mesh" > "$work/sheet.mesh"
run sheet -q "$work/sheet.mesh" "$work/s.mesh" min_hole_size=0.2r
[ "$rc" = 1 ] || fault "open square: exit $rc, not 1"
grep -q "4 open edges bound holes within min_hole_size" "$work/sheet.err" ||
  fault "open square: open edges not told as within min_hole_size: $(cat "$work/sheet.err")"
grep -q "min_hole_size=0.2r: a fifth" "$work/sheet.err" && fault "open square: advises a larger min_hole_size"
# Beyond the size given the advice stands.
run small -q "$work/sheet.mesh" "$work/t.mesh" min_hole_size=0.001r
grep -q "min_hole_size fills holes up to its size" "$work/small.err" ||
  fault "open square, small size: no advice: $(cat "$work/small.err")"

# Coordinates of 1e300 (and 1e-300) named as such, in the program's name.
scaled() {
  awk -v f="$1" '/^Vertices/ {print; getline; print; n = $1; for (i = 0; i < n; ++i) {getline; printf "%.17g %.17g %.17g %s\n", $1 * f, $2 * f, $3 * f, $4}; next} {print}' "$data/sphere.mesh"
}
scaled 1e300 > "$work/huge.mesh"
scaled 1e-300 > "$work/tiny.mesh"
for row in "huge|vertex 17 has a coordinate of magnitude 1e+300, beyond 1e+90" \
           "tiny|the bounding box's diagonal is 3.4641e-300, below 1e-70"; do
  name=${row%%|*} words=${row#*|}
  run "$name" -q "$work/$name.mesh" "$work/$name-out.mesh"
  [ "$rc" = 1 ] || fault "$name coordinates: exit $rc, not 1"
  grep -qF "qv-clean: The input's coordinates are out of range: $words" "$work/$name.err" ||
    fault "$name coordinates: not named: $(cat "$work/$name.err")"
  [ "$(wc -l < "$work/$name.err")" = 1 ] || fault "$name coordinates: not one line: $(cat "$work/$name.err")"
  [ -e "$work/$name-out.mesh" ] && fault "$name coordinates: wrote the output"
done

# --check on reversed triangles: the surface written as read, byte for
# byte, the misoriented edges counted, a failing status. The inputs are
# surfaces the writer wrote (a clean check of them), some triangles then
# written the other way round: a cube with one, the sphere with 100.
flip() {  # flip FILE FIRST LAST: triangles FIRST to LAST reversed
  awk -v from="$2" -v to="$3" '/^Triangles/ {t = NR + 1}
    t && NR - t >= from && NR - t <= to && match($0, /^[0-9]+ [0-9]+ [0-9]+/) {
      split(substr($0, 1, RLENGTH), v, " "); $0 = v[1] " " v[3] " " v[2] substr($0, RLENGTH + 1) }
    {print}' "$1"
}
# A unit cube of 12 outward triangles.
printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n8\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n0 0 1 1\n1 0 1 1\n1 1 1 1\n0 1 1 1\nTriangles\n12\n1 3 2 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\nEnd\n' > "$work/cube.mesh"
run cube-base -q --check "$work/cube.mesh" "$work/cube-base.mesh"
[ "$rc" = 0 ] || fault "--check cube: exit $rc, not 0: $(cat "$work/cube-base.err")"
run sphere-base -q --check "$data/sphere.mesh" "$work/sphere-base.mesh"
flip "$work/cube-base.mesh" 1 1 > "$work/cube-1.mesh"
flip "$work/sphere-base.mesh" 1 100 > "$work/sphere-100.mesh"
for name in cube-1 sphere-100; do
  cmp -s "$work/$name.mesh" "$work/${name%-*}-base.mesh" && fault "$name: no triangle reversed in the input"
  run "check-$name" --check "$work/$name.mesh" "$work/$name-out.mesh"
  [ "$rc" = 1 ] || fault "--check $name: exit $rc, not 1"
  cmp -s "$work/$name.mesh" "$work/$name-out.mesh" || fault "--check $name: the output is not the input as read"
  n=$(awk '$1 == "misoriented" {print $3}' "$work/check-$name.out")
  [ -n "$n" ] && [ "$n" -gt 0 ] || fault "--check $name: misoriented edges '$n'"
  grep -q "edges are run the same way by both of their triangles" "$work/check-$name.err" ||
    fault "--check $name: reversed triangles not said: $(cat "$work/check-$name.err")"
done
# A clean surface checks clean.
run check-clean --check "$work/sphere-base.mesh" "$work/clean-out.mesh"
[ "$rc" = 0 ] || fault "--check sphere: exit $rc, not 0: $(cat "$work/check-clean.err")"

# What a check counts is what the surface holds, and a failing check names
# every count that is not 0 in its one line: closed shells facing into their
# solid (the sphere inside out; a box whose cavity faces the box, which a
# repair turns) and a surface of every fault at once (a cube with a triangle
# reversed, a second cube on its corner with a fin on an edge, three points
# on a line). A cavity facing into itself is clean.
flip "$work/sphere-base.mesh" 1 320 > "$work/inside-out.mesh"
hollow='MeshVersionFormatted 2\nDimension 3\nVertices\n16\n0 0 0 1\n3 0 0 1\n3 3 0 1\n0 3 0 1\n0 0 3 1\n3 0 3 1\n3 3 3 1\n0 3 3 1\n1 1 1 1\n2 1 1 1\n2 2 1 1\n1 2 1 1\n1 1 2 1\n2 1 2 1\n2 2 2 1\n1 2 2 1\nTriangles\n24\n1 3 2 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\n'
printf "$hollow"'9 10 11 2\n9 11 12 2\n13 15 14 2\n13 16 15 2\n9 14 10 2\n9 13 14 2\n10 15 11 2\n10 14 15 2\n11 16 12 2\n11 15 16 2\n12 13 9 2\n12 16 13 2\nEnd\n' > "$work/cavity-in.mesh"
printf "$hollow"'9 11 10 2\n9 12 11 2\n13 14 15 2\n13 15 16 2\n9 10 14 2\n9 14 13 2\n10 11 15 2\n10 15 14 2\n11 12 16 2\n11 16 15 2\n12 9 13 2\n12 13 16 2\nEnd\n' > "$work/cavity-out.mesh"
printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n19\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n0 0 1 1\n1 0 1 1\n1 1 1 1\n0 1 1 1\n2 1 1 1\n2 2 1 1\n1 2 1 1\n1 1 2 1\n2 1 2 1\n2 2 2 1\n1 2 2 1\n2.5 1.5 0.5 1\n5 0 0 1\n6 0 0 1\n7 0 0 1\nTriangles\n26\n1 2 3 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\n7 10 9 2\n7 11 10 2\n12 13 14 2\n12 14 15 2\n7 9 13 2\n7 13 12 2\n9 10 14 2\n9 14 13 2\n10 11 15 2\n10 15 14 2\n11 7 12 2\n11 12 15 2\n9 10 16 3\n17 18 19 4\nEnd\n' \
  > "$work/every-fault.mesh"
# name|status|counts that must be (name=value,...)
for row in "inside-out|1|inward-facing triangles=320" "cavity-out|1|inward-facing triangles=12" \
           "cavity-in|0|inward-facing triangles=0" \
           "every-fault|1|open edges=5,non-manifold edges=1,misoriented edges=3,non-manifold vertices=3,degenerate triangles=1"; do
  IFS='|' read -r name status want <<< "$row"
  run "counts-$name" --check "$work/$name.mesh" "$work/counts-$name-out.mesh"
  [ "$rc" = "$status" ] || fault "--check $name: exit $rc, not $status: $(cat "$work/counts-$name.err")"
  table=$(sed -n '/^checked:/,$s/^  \([a-z][a-z -]*[a-z]\)  *\([0-9][0-9]*\)$/\1=\2/p' "$work/counts-$name.out")
  IFS=',' read -ra pairs <<< "$want"
  for pair in "${pairs[@]}"; do
    grep -qxF "$pair" <<< "$table" || fault "--check $name: not counted as $pair: $(tr '\n' ' ' <<< "$table")"
  done
  [ "$status" = 0 ] && { [ -s "$work/counts-$name.err" ] && fault "--check $name: $(cat "$work/counts-$name.err")"; continue; }
  line=$(grep "^qv-clean: the check found .*: the surface is not clean$" "$work/counts-$name.err")
  [ "$(grep -c . <<< "$line")" = 1 ] || { fault "--check $name: what it found not said once: $(cat "$work/counts-$name.err")"; continue; }
  # Every count that is not 0 in that line, in its number's words.
  while IFS='=' read -r what n; do
    [ "$n" = 0 ] && continue
    [ "$n" = 1 ] && what=$(sed 's/vertices$/vertex/; s/s$//' <<< "$what")
    grep -qF "$n $what" <<< "$line" || fault "--check $name: $n $what not named: $line"
  done <<< "$table"
done

# Closed surfaces whose faces carry references of their own: the border
# between two references is a chain of several edges once a face has more
# than one, and the check still finds the closed volume (status 0, no
# "No closed significant volume"); with a face left out it fails. Each
# input's volume is summed here first, apart from the cleaner.
. "$(dirname "$0")/uv-sphere.sh"
cube() {  # cube N: the unit cube, N by N squares a face, one reference a face, outward
  awk -v n="$1" 'function v(x, y, z,  k) {
      k = x " " y " " z
      if (!(k in id)) { id[k] = ++nv; pt[nv] = x / n " " y / n " " z / n }
      return id[k] }
    BEGIN {
      for (a = 0; a < 3; a++) for (s = 0; s <= 1; s++) for (i = 0; i < n; i++) for (j = 0; j < n; j++) {
        for (c = 0; c < 4; c++) {
          p[a] = s * n; p[(a + 1) % 3] = i + (c == 1 || c == 2); p[(a + 2) % 3] = j + (c >= 2)
          q[c] = v(p[0], p[1], p[2])
        }
        r = 1 + 2 * a + s
        if (s) { t[++nt] = q[0] " " q[1] " " q[2] " " r; t[++nt] = q[0] " " q[2] " " q[3] " " r }
        else { t[++nt] = q[0] " " q[2] " " q[1] " " r; t[++nt] = q[0] " " q[3] " " q[2] " " r }
      }
      print "MeshVersionFormatted 2\nDimension 3\nVertices\n" nv
      for (i = 1; i <= nv; i++) print pt[i], 0
      print "Triangles\n" nt
      for (i = 1; i <= nt; i++) print t[i]
      print "End" }'
}
by_octant() {  # each triangle's reference the octant of its centroid
  awk '/^Vertices/ { print; getline; print; n = $1; for (i = 1; i <= n; i++) { getline; print; x[i] = $1; y[i] = $2; z[i] = $3 }; next }
    /^Triangles/ { print; getline; print; m = $1
      for (k = 0; k < m; k++) { getline; print $1, $2, $3, 1 + (x[$1] + x[$2] + x[$3] > 0) + 2 * (y[$1] + y[$2] + y[$3] > 0) + 4 * (z[$1] + z[$2] + z[$3] > 0) }
      next }
    { print }' "$1"
}
enclosed() {  # the signed volume of a .mesh file's triangles
  awk '/^Vertices/ { getline; n = $1; for (i = 1; i <= n; i++) { getline; x[i] = $1; y[i] = $2; z[i] = $3 }; next }
    /^Triangles/ { getline; m = $1
      for (k = 0; k < m; k++) { getline; a = $1; b = $2; c = $3
        v += x[a] * (y[b] * z[c] - z[b] * y[c]) - y[a] * (x[b] * z[c] - z[b] * x[c]) + z[a] * (x[b] * y[c] - y[b] * x[c]) }
      exit }
    END { printf "%.6f\n", v / 6 }' "$1"
}
for n in 1 2 3 5; do cube "$n" > "$work/cube$n.mesh"; done
cp "$data/cube.mesh" "$work/cube-bundled.mesh"
uv_sphere 8 16 > "$work/uv.mesh" && by_octant "$work/uv.mesh" > "$work/uv-octants.mesh"
by_octant "$data/sphere.mesh" > "$work/ico-octants.mesh"
# The cube of three squares a face without its last face.
awk '/^Triangles/ { print; getline; m = $1 - 18; print m; for (i = 0; i < m; i++) { getline; print }; for (i = 0; i < 18; i++) getline; next } { print }' \
  "$work/cube3.mesh" > "$work/cube3-open.mesh"
for row in "cube1|1.000000|0" "cube2|1.000000|0" "cube3|1.000000|0" "cube5|1.000000|0" "cube-bundled|1.000000|0" \
           "uv-octants|3.926596|0" "ico-octants|4.047045|0" "cube3-open|0.666667|1"; do
  IFS='|' read -r name volume status <<< "$row"
  [ "$(enclosed "$work/$name.mesh")" = "$volume" ] || fault "$name: the input encloses $(enclosed "$work/$name.mesh"), not $volume"
  run "closed-$name" --check "$work/$name.mesh" "$work/closed-$name-out.mesh"
  [ "$rc" = "$status" ] || fault "--check $name: exit $rc, not $status: $(cat "$work/closed-$name.err")"
  said=$(cat "$work/closed-$name.out" "$work/closed-$name.err" | grep -c "No closed significant volume")
  [ "$said" = "$status" ] || fault "--check $name: 'No closed significant volume' said $said times"
done

# A check that fails on its counts alone says what it found on standard
# error, once: a closed box 0.001 thick, all slivers on its sides.
printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n8\n0 0 0 0\n1 0 0 0\n1 1 0 0\n0 1 0 0\n0 0 0.001 0\n1 0 0.001 0\n1 1 0.001 0\n0 1 0.001 0\nTriangles\n12\n1 3 2 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\nEnd\n' \
  > "$work/thin.mesh"
run thin --check -q "$work/thin.mesh" "$work/thin-out.mesh"
[ "$rc" = 1 ] || fault "--check thin box: exit $rc, not 1"
[ "$(grep -c "qv-clean: the check found 8 badly shaped triangles: the surface is not clean" "$work/thin.err")" = 1 ] ||
  fault "--check thin box: what it found not said once on standard error: $(cat "$work/thin.err")"

# Said once: a refused value in the cleaner's reason alone (not its
# "bad value" line tacked on), and a result with nothing left in the
# cleaner's words (not the program's again after them).
awk 'BEGIN { print "solid point"; for (i = 0; i < 50; i++) print " facet normal 0 0 1\n  outer loop\n   vertex 1 2 3\n   vertex 1 2 3\n   vertex 1 2 3\n  endloop\n endfacet"; print "endsolid point" }' \
  > "$work/point.stl"
for row in "mode|2|qv-clean: the parameter mode=foo is refused: valid values are \"fix\" or \"check\"|$data/defective_box.stl|mode=foo" \
           "horizon|2|qv-clean: the parameter first_horizon=0x1 is refused: valid values are decimal integers|$data/defective_box.stl|first_horizon=0x1" \
           "point|1|qv-clean: the repaired surface has no triangle: every triangle was degenerate (two of its corners fused into one) or removed|$work/point.stl|"; do
  IFS='|' read -r name status line input param <<< "$row"
  run "once-$name" -q "$input" "$work/once-$name.mesh" ${param:+"$param"}
  [ "$rc" = "$status" ] || fault "$name: exit $rc, not $status"
  [ "$(cat "$work/once-$name.err")" = "$line" ] || fault "$name: not said once as '$line': $(cat "$work/once-$name.err")"
  [ -e "$work/once-$name.mesh" ] && fault "$name: wrote the output"
done

# first_horizon read as the cleaner reads it: 0x1 refused before the run,
# "0 " (blanks around) read as 0, so the report's place is checked: a link
# to the input is refused before anything is read.
mkdir -p "$work/leaks" && cp "$data/sphere.mesh" "$work/leaks/in.mesh" && ln -sf in.mesh "$work/leaks/Vol_fuites.txt"
for row in "0x1|the parameter first_horizon=0x1 is refused" \
           "0 |the leak report cannot be written, nothing is read: Vol_fuites.txt is the input in.mesh"; do
  value=${row%%|*} words=${row#*|}
  (cd "$work/leaks" && timeout 60 "$clean" -q in.mesh o.mesh "first_horizon=$value" > out.txt 2> err.txt < /dev/null)
  rc=$?
  [ "$rc" = 2 ] || fault "first_horizon='$value': exit $rc, not 2"
  grep -qF "$words" "$work/leaks/err.txt" || fault "first_horizon='$value': not said: $(cat "$work/leaks/err.txt")"
  [ -s "$work/leaks/out.txt" ] && fault "first_horizon='$value': said on standard output: $(cat "$work/leaks/out.txt")"
  [ -e "$work/leaks/o.mesh" ] && fault "first_horizon='$value': wrote the output"
  cmp -s "$work/leaks/in.mesh" "$data/sphere.mesh" || fault "first_horizon='$value': the input changed"
done

# The leak report and the surface put in place together: SIGTERM at
# delays across the run leaves both earlier files or both new ones (or,
# with no report before, the surface and no report), never a temporary.
mkdir -p "$work/pair"
uv_sphere 120 240 > "$work/pair/in.mesh"
mixed=0 runs=0
for before in report none; do
  for delay in 0.01 0.03 0.05 0.08 0.11 0.14 0.17 0.2 0.25 0.3 0.4; do
    (
      cd "$work/pair" || exit 1
      rm -f o.mesh Vol_fuites.txt .[!.]*
      echo old > o.mesh
      [ "$before" = report ] && echo old > Vol_fuites.txt
      "$clean" -q in.mesh o.mesh first_horizon=0 > /dev/null 2>&1 < /dev/null &
      pid=$!
      sleep "$delay"
      kill -TERM "$pid" 2> /dev/null
      wait "$pid"
    )
    runs=$((runs + 1))
    surface=new report=new
    [ "$(cat "$work/pair/o.mesh" 2> /dev/null)" = old ] && surface=old
    if [ ! -e "$work/pair/Vol_fuites.txt" ]; then report=none
    elif [ "$(cat "$work/pair/Vol_fuites.txt")" = old ]; then report=old; fi
    want=$([ "$surface" = old ] && echo "$before" | sed 's/report/old/' || echo new)
    [ "$report" = "$want" ] || { mixed=$((mixed + 1)); fault "interrupt after ${delay}s, report $before before: surface $surface, report $report"; }
    left=$(cd "$work/pair" && ls -A | grep -v -x -e in.mesh -e o.mesh -e Vol_fuites.txt)
    [ -z "$left" ] && continue
    fault "interrupt after ${delay}s: left $left"
  done
done

echo "$faults faults"
[ "$faults" = 0 ]
