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
#   bash plexura/bench/contact-cases.sh [--bin BUILD] [--out DIR] [--results DIR]
# Writes RESULTS/contact-cases.md; exit status 1 when a file fails.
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
} > "$results/contact-cases.md"
cat "$results/contact-cases.md"
exit $failed
