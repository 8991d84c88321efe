#!/usr/bin/env bash
# Solids a STEP file keeps within its tolerance, through qv-demo then
# qv-tetra-mesh: three files made like the electronic parts they stand for
# (qv-demo-cad-samples):
#   pins_on_body   a body and twelve pins 2.4e-7 under its face, part of it
#                  each (13 solids, uncertainty 2e-6);
#   stacked_parts  a plate and three parts on it, one on its corners, one
#                  2e-7 above it, one tilted from 2e-7 to 7e-7 above it
#                  (4 solids, uncertainty 1e-6);
#   self_touching  one solid whose finger ends 4.9e-15 off its own face.
# Each file must end one of two ways: qv-demo exits 0 and qv-tetra-mesh
# fills the surface (every solid a region of its own number, no inverted
# element, each region within 0.2 % of its solid's volume in the CAD), or
# qv-demo exits 2 with a warning naming the solids and the place. qv-demo
# exiting 0 before a failure of the tetra mesher fails the check. The
# checker is qv-cad-check, which shares no code with the meshers. qv-demo
# runs with a chordal error of 0.0005, within which the round pins keep
# their volume to a tenth of a percent.
# Then five groups of files made like electronic components (uncertainty
# 1e-7), qv-demo at its defaults:
#   1 contacts beside an overlap: pins_and_marker (a body, four pins in
#     pockets, two pads, a marker sunk into the body) names the one
#     overlap, solids 1 and 8, with its common volume and place, and no
#     other triangles cross (qv-cad-check); pins_and_pads (the same part
#     without the marker) and pin_in_groove (a pin in a groove ending in a
#     half cylinder, pressing 9e-8 into it) exit 0 and qv-tetra-mesh fills
#     every solid as a region of its own;
#   2 leg_in_bead: a leg tangent to its bead's hole along a line and a ball
#     on the bead at a point, named as contacts with no common volume, with
#     their faces and places, and no overlap named;
#   3 styled_choke: a file whose styling items refer to faces in no shell:
#     read with a note counting them, meshed and filled;
#   4 words: the self-touching solid's warning says a volume mesher may
#     fail, not that none can; tiny_marker (a marker of radius 0.01 on a
#     body 100 across) warns that solid 2 is small for the size floor;
#   5 meshio (python3-meshio, a reference reader run only) on the tetra
#     mesher's .meshb of pin_in_groove (two solids): it reads the
#     tetrahedra; of pins_and_pads (seven): read whole, or refused as
#     docs/formats.md says.
#   bash plexura/bench/contact-cases.sh [--bin BUILD] [--out DIR] [--results DIR]
# Writes RESULTS/contact-cases.md; exit status 1 when a file or a group
# fails.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build
out=$root/build-bench/contact-cases
results=$here/results
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    *) echo "contact-cases.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)
samples=$bin/programs/demo/qv-demo-cad-samples
demo=$bin/programs/demo/qv-demo
cadcheck=$bin/programs/demo/qv-cad-check
tetra=$bin/examples/qv-tetra-mesh
for x in "$samples" "$demo" "$cadcheck" "$tetra"; do
  [ -x "$x" ] || { echo "contact-cases.sh: build $x first" >&2; exit 2; }
done
mkdir -p "$out" "$results"

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

failed=0
rows=""
for name in pins_on_body stacked_parts self_touching; do
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  step=$dir/$name.step surface=$dir/surface.mesh volume=$dir/volume.mesh
  "$samples" "$name" "$step" > /dev/null
  solids=$("$cadcheck" solids "$step" | grep -c '^solid=')
  demo_rc=0
  "$demo" --in "$step" --out "$surface" --verbose 1 --hide_banner yes --chordal_error 0.0005 \
    > "$dir/demo.txt" 2>&1 || demo_rc=$?
  warning=$(grep -m 1 -E "^Warning : solids? [0-9]+" "$dir/demo.txt" | cut -c 11- | sed 's/|/\\|/g')
  tetra_rc=- regions=- worst=- inverted=- free=- crossing=-
  verdict=fail
  if [ "$demo_rc" = 0 ]; then
    s=$("$cadcheck" surface "$surface" "$step")
    free=$(field free "$s") crossing=$(field crossing "$s")
    tetra_rc=0
    "$tetra" -q "$surface" "$volume" > "$dir/tetra.txt" 2>&1 || tetra_rc=$?
    if [ "$tetra_rc" = 0 ]; then
      inverted=$(field inverted "$("$cadcheck" volume "$volume")")
      regions=$("$cadcheck" regions "$volume" | grep -c '^region=')
      # Each region against the solid of its number, the worst share in percent.
      # "number volume" per solid, then per region.
      worst=$(awk 'NR == FNR { cad[$1] = $2; next }
                   { if (!($1 in cad)) { bad = 1; next }
                     d = $2 - cad[$1]; if (d < 0) d = -d; e = 100 * d / cad[$1]; if (e > w) w = e; ++n }
                   END { if (bad || n == 0) print "stray"; else printf "%.3f", w }' \
        <("$cadcheck" solids "$step" | sed -n 's/^solid=\([0-9]*\) volume=\([^ ]*\).*/\1 \2/p') \
        <("$cadcheck" regions "$volume" | sed -n 's/^region=\([0-9]*\) tetrahedra=[0-9]* volume=\([^ ]*\).*/\1 \2/p'))
      if [ "$regions" = "$solids" ] && [ "$inverted" = 0 ] && [ "$worst" != stray ] &&
        awk -v w="$worst" 'BEGIN { exit !(w + 0 <= 0.2) }'; then
        verdict="filled"
      fi
    fi
  elif [ "$demo_rc" = 2 ] && [ -n "$warning" ]; then
    verdict="named"
  fi
  [ "$verdict" = fail ] && failed=1
  rows+="| $name | $solids | $demo_rc | ${warning:--} | $free | $crossing | $tetra_rc | $regions | $inverted | $worst | $verdict |"$'\n'
done

# The component parts, at qv-demo's defaults.
# part NAME: writes NAME.step, runs qv-demo (demo_rc, log DIR/demo.txt) and,
# when it exits 0, qv-tetra-mesh (tetra_rc, filled=yes when every solid is
# a region of its number within 0.5 % of its volume, no element inverted:
# the default sizes bound a solid's facets to about 0.4 % of its volume).
part() {
  local name=$1
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  step=$dir/$name.step surface=$dir/surface.mesh volume=$dir/volume.meshb
  "$samples" "$name" "$step" > /dev/null
  demo_rc=0
  "$demo" --in "$step" --out "$surface" --hide_banner yes > "$dir/demo.txt" 2>&1 || demo_rc=$?
  tetra_rc=- filled=no worst=-
  [ "$demo_rc" = 0 ] || return 0
  tetra_rc=0
  "$tetra" -q "$surface" "$volume" > "$dir/tetra.txt" 2>&1 || tetra_rc=$?
  [ "$tetra_rc" = 0 ] || return 0
  local n r w inv
  n=$("$cadcheck" solids "$step" | grep -c '^solid=')
  r=$("$cadcheck" regions "$volume" | grep -c '^region=')
  inv=$(field inverted "$("$cadcheck" volume "$volume")")
  w=$(awk 'NR == FNR { cad[$1] = $2; next }
           { if (!($1 in cad)) { bad = 1; next }
             d = $2 - cad[$1]; if (d < 0) d = -d; e = 100 * d / cad[$1]; if (e > w) w = e; ++k }
           END { if (bad || k == 0) print "stray"; else printf "%.3f", w }' \
    <("$cadcheck" solids "$step" | sed -n 's/^solid=\([0-9]*\) volume=\([^ ]*\).*/\1 \2/p') \
    <("$cadcheck" regions "$volume" | sed -n 's/^region=\([0-9]*\) tetrahedra=[0-9]* volume=\([^ ]*\).*/\1 \2/p'))
  if [ "$r" = "$n" ] && [ "$inv" = 0 ] && [ "$w" != stray ] && awk -v w="$w" 'BEGIN { exit !(w + 0 <= 0.5) }'; then
    filled=yes
  fi
  worst=$w
  echo "$name: $n solids, $r regions, worst $w %" >> "$out/regions.txt"
}

groups=""
passed=0
group() {  # number verdict words
  local v=fail
  [ "$2" = 1 ] && v=pass && passed=$((passed + 1))
  [ "$v" = fail ] && failed=1
  groups+="| $1 | $3 | $v |"$'\n'
}
: > "$out/regions.txt"

# 1: touching solids fused beside a real overlap.
part pins_and_marker
log=$(cat "$dir/demo.txt")
named=$(grep -c '^Warning : solids [0-9]* and [0-9]* overlap' <<< "$log")
said=$(grep -m 1 '^Warning : solids 1 and 8 overlap: ' <<< "$log")
crossing=$(field crossing "$("$cadcheck" surface "$surface" "$step")")
pairs=$(sed -n 's/.*: \([0-9]*\) crossing triangle pair(s)$/\1/p' <<< "$said")
ok=0
[ "$demo_rc" = 2 ] && [ "$named" = 1 ] && grep -q 'of common volume, about .* deep, around (' <<< "$said" &&
  [ -n "$pairs" ] && [ "$crossing" = "$pairs" ] && ok=1
words="pins_and_marker: qv-demo $demo_rc, $named overlap(s) named (${said:-none}); qv-cad-check: $crossing crossing pair(s)"
part pins_and_pads
[ "$demo_rc" = 0 ] && [ "$filled" = yes ] || ok=0
words+="; pins_and_pads: qv-demo $demo_rc, qv-tetra-mesh $tetra_rc, filled $filled (worst $worst %)"
part pin_in_groove
[ "$demo_rc" = 0 ] && [ "$filled" = yes ] || ok=0
words+="; pin_in_groove: qv-demo $demo_rc, qv-tetra-mesh $tetra_rc, filled $filled (worst $worst %)"
groove_volume=$volume
group 1 "$ok" "$words"

# 2: contacts along a line and at a point, no common volume.
part leg_in_bead
log=$(cat "$dir/demo.txt")
line=$(grep -m 1 '^Warning : solids 1 and 2 touch with no common volume' <<< "$log")
point=$(grep -m 1 '^Warning : solids 1 and 3 touch with no common volume' <<< "$log")
ok=0
[ "$demo_rc" = 2 ] && ! grep -q ' overlap' <<< "$log" &&
  grep -q 'faces [0-9]* and [0-9]* at (0.5, .*, 2)' <<< "$line" && grep -q 'at (1, 0, 2)' <<< "$point" && ok=1
group 2 "$ok" "leg_in_bead: qv-demo $demo_rc; ${line:-no line contact named}; ${point:-no point contact named}"

# 3: faces in no shell.
part styled_choke
note=$(grep -m 1 "faces are in no shell" "$dir/demo.txt" | sed "s|$dir/||")
ok=0
[ "$demo_rc" = 0 ] && [ -n "$note" ] && [ "$filled" = yes ] && ok=1
group 3 "$ok" "styled_choke: ${note:-no note}; qv-demo $demo_rc, qv-tetra-mesh $tetra_rc, filled $filled (worst $worst %)"

# 4: words.
rm -rf "$out/self_touching_words"
mkdir -p "$out/self_touching_words"
"$samples" self_touching "$out/self_touching_words/hook.step" > /dev/null
"$demo" --in "$out/self_touching_words/hook.step" --out "$out/self_touching_words/surface.mesh" --hide_banner yes \
  > "$out/self_touching_words/demo.txt" 2>&1
self=$(grep -m 1 'touches itself' "$out/self_touching_words/demo.txt")
part tiny_marker
small=$(grep -m 1 '^Warning : solid 2 is small for the smallest size' "$dir/demo.txt")
ok=0
grep -q 'a volume mesher may fail there' <<< "$self" && ! grep -rq 'no volume mesher can fill' "$out"/*/demo.txt &&
  [ -n "$small" ] && ok=1
group 4 "$ok" "self_touching: ${self:-no contact named}; tiny_marker: qv-demo $demo_rc, ${small:-no warning}"

# 5: meshio on multi-solid tetrahedral .meshb files.
ok=0
meshio_words="python3-meshio not installed"
if /usr/bin/python3 -c 'import meshio' 2> /dev/null; then
  count() {  # FILE: the tetrahedra meshio reads, or its refusal
    /usr/bin/python3 - "$1" 2> /dev/null <<'PY'
import contextlib, io, sys
import meshio
quiet = io.StringIO()
try:
    with contextlib.redirect_stderr(quiet), contextlib.redirect_stdout(quiet):
        m = meshio.read(sys.argv[1])
    print(sum(len(c.data) for c in m.cells if c.type == "tetra"))
except BaseException as e:
    said = [l for l in quiet.getvalue().splitlines() if "Unsupported" in l or "Error" in l] or [repr(e)]
    print("refused (" + said[0].strip()[:60] + ")")
PY
  }
  ours() { field tetrahedra "$("$cadcheck" volume "$1")"; }
  two=$(count "$groove_volume") two_ours=$(ours "$groove_volume")
  seven_file=$out/pins_and_pads/volume.meshb
  seven=$(count "$seven_file") seven_ours=$(ours "$seven_file")
  documented=0
  grep -q 'with more (a volume of several solids: one subdomain each) it may be refused' "$root/docs/formats.md" &&
    documented=1
  [ "$two" = "$two_ours" ] && { [ "$seven" = "$seven_ours" ] || { [[ "$seven" == refused* ]] && [ "$documented" = 1 ]; }; } && ok=1
  meshio_words="pin_in_groove (2 regions): meshio $two of $two_ours tetrahedra; pins_and_pads (7 regions): meshio $seven of $seven_ours (docs/formats.md says so: $documented)"
fi
group 5 "$ok" "$meshio_words"

{
  echo "# Solids within the CAD's tolerance through qv-demo and qv-tetra-mesh"
  echo
  echo "\`bash plexura/bench/contact-cases.sh\` ($(date -u +%Y-%m-%d), load $(cut -d ' ' -f 1-3 /proc/loadavg))."
  echo "free and crossing: qv-cad-check's count on qv-demo's surface; worst: the largest share by which a region's"
  echo "volume departs from its solid's in the CAD, in percent. filled: qv-demo 0, then qv-tetra-mesh fills every"
  echo "solid; named: qv-demo 2 with the warning naming the solids and the place."
  echo
  echo "| file | solids | qv-demo | first warning | free | crossing | qv-tetra-mesh | regions | inverted | worst % | verdict |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|"
  printf '%s' "$rows"
  echo
  echo "## Parts made like electronic components ($passed of 5 groups pass)"
  echo
  echo "qv-demo at its defaults on STEP files of uncertainty 1e-7, then qv-tetra-mesh where qv-demo exits 0; regions"
  echo "checked by qv-cad-check against the solids' volumes (0.5 %); worst shares per part in regions.txt beside the runs."
  echo
  echo "| group | what was found | verdict |"
  echo "|---|---|---|"
  printf '%s' "$groups"
} > "$results/contact-cases.md"
cat "$results/contact-cases.md"
exit $failed
