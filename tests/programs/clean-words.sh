#!/usr/bin/env bash
# qv-clean's failures say their cause once, on standard error: a refused
# number of passes with the values it takes, a resolution length beyond the
# surface's size as such, and open edges round holes that min_hole_size
# already covers without advice to raise it.
#   clean-words.sh QV-CLEAN DATA WORK
set -u
clean=$1 data=$2 work=$3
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

echo "$faults faults"
[ "$faults" = 0 ]
