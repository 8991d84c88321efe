#!/usr/bin/env bash
# qv-clean's failures say their cause once, on standard error: a refused
# number of passes with the values it takes, a resolution length beyond the
# surface's size as such, coordinates out of range, open edges round holes
# that min_hole_size already covers without advice to raise it, reversed
# triangles found by --check (the surface written as read), first_horizon
# read as the cleaner reads it; and the leak report put in place with the
# surface, an interrupt leaving both earlier files or both new ones.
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
. "$(dirname "$0")/uv-sphere.sh"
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
