#!/usr/bin/env bash
# The CAD set through qv-demo, then every volume program with its defaults:
# qv-hybrid-mesh (prism layers expected), qv-tetra-mesh, qv-hexa-mesh and
# skarven, each output judged by checkers that share no code with the
# meshers (qv-cad-check for tetrahedra, qv_hybrid_check for the mixed and
# hexahedral meshes).
#   bash plexura/bench/cad-volume-programs.sh [--bin BUILD] [--files LIST]
#        [--limit SECONDS] [--jobs N] [--out DIR] [--results DIR] [--report]
# The CAD files are those of compare-peers.sh (its cache in
# build-bench/cad-cache: run it once, or give --files, one path a line).
# qv-demo runs with compare-peers.sh's options of a new user, so the
# surfaces are the ones its table judges. A surface the checker finds open
# or defective (sheets with free sides beside the solids included) is no
# input for a volume program and is only listed; sides of three or four
# triangles are the rims of faces solids share when qv-demo found every
# solid's shell closed, and such a surface is meshed, as is a closed clean
# surface of a CAD with faces and no solid.
# Writes RESULTS/cad-volume-programs.tsv and .md; --report writes the .md
# again from the .tsv without running anything.
# Exit status 1 when a volume program refuses, crashes on or times out on a
# clean closed surface, or exits 0 with an invalid or empty mesh.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build
cache=$root/build-bench/cad-cache
out=$root/build-bench/cad-volume-programs
results=$here/results
limit=300
jobs=2
files_from=""
one=""
report_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --files) files_from=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --report) report_only=1; shift ;;
    --one) one=$2; shift 2 ;;  # internal: one file, its row on standard output
    *) echo "cad-volume-programs.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)
demo=$bin/programs/demo/qv-demo
cadcheck=$bin/programs/demo/qv-cad-check
hybcheck=$bin/hybrid/qv_hybrid_check
hybrid=$bin/examples/qv-hybrid-mesh
tetra=$bin/examples/qv-tetra-mesh
hexa=$bin/examples/qv-hexa-mesh
skarven=$bin/programs/skarven/skarven
for x in "$demo" "$cadcheck" "$hybcheck" "$hybrid" "$tetra" "$hexa" "$skarven"; do
  [ -x "$x" ] || { echo "cad-volume-programs.sh: build $x first" >&2; exit 2; }
done

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: in DIR under the time limit; sets rc (or timeout) and
# cpu (user + system seconds).
run() {
  local dir=$1
  shift
  rc=0
  (cd "$dir" && timeout "$limit" /usr/bin/time -f '%U %S' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  [ "$rc" = 124 ] && rc=timeout
  cpu=-
  [ -s "$dir/time.txt" ] && cpu=$(tail -n 1 "$dir/time.txt" | awk 'NF == 2 { printf "%.1f", $1 + $2 }')
}

# The enclosed volume against the CAD's, in percent.
volume_error() {  # cad mesh
  awk -v c="$1" -v v="$2" 'BEGIN { if (c <= 0 || v == "") { print "-"; exit }
    d = (v < 0 ? -v : v) - c; if (d < 0) d = -d; printf "%.2f", 100 * d / c }'
}

# A tetrahedral output: valid when every tetrahedron is positive.
tet_verdict() {  # dir file cad_volume -> "verdict tetrahedra volume_error"
  local line n inv
  [ "$rc" = 0 ] || { echo "rc=$rc - -"; return; }
  [ -s "$1/$2" ] || { echo "no_mesh - -"; return; }
  line=$("$cadcheck" volume "$1/$2" 2> /dev/null)
  n=$(field tetrahedra "$line"); inv=$(field inverted "$line")
  if [ -z "$n" ] || [ "$n" = 0 ]; then echo "empty ${n:-0} -"
  elif [ "$inv" != 0 ]; then echo "inverted=$inv $n $(volume_error "$3" "$(field volume "$line")")"
  else echo "valid $n $(volume_error "$3" "$(field volume "$line")")"; fi
}

# A mixed or hexahedral output through the hybrid checker: valid when every
# element's corners are positive and no face is shared by three elements or
# folded (its two elements on one side).
mixed_verdict() {  # dir file surface layers -> "verdict tets/pyramids/prisms/hexahedra detail"
  local line bad=""
  [ "$rc" = 0 ] || { echo "rc=$rc - -"; return; }
  [ -s "$1/$2" ] || { echo "no_mesh - -"; return; }
  line=$("$hybcheck" check "$3" "$1/$2" "$4" 0.01r 2> /dev/null)
  [ "$(field status "$line")" = checked ] || { echo "unreadable - -"; return; }
  for k in invalid_tetrahedra invalid_pyramids invalid_prisms invalid_hexahedra overshared_faces folded_faces; do
    [ "$(field $k "$line")" != 0 ] && bad+="$k=$(field $k "$line"),"
  done
  local n
  n=$(field tetrahedra "$line")/$(field pyramids "$line")/$(field prisms "$line")/$(field hexahedra "$line")
  [ "$n" = 0/0/0/0 ] && bad=empty
  echo "${bad:-valid} $n layered=$(field layered "$line"),volume_error=$(field volume_error "$line")"
}

one_file() {
  local cad=$1 name ext dir facts solids volume line state
  name=$(basename "$(dirname "$cad")")__$(basename "$cad")
  ext=${name##*.}
  dir=$out/runs/$name
  rm -rf "$dir"
  mkdir -p "$dir/demo" "$dir/hybrid" "$dir/tetra" "$dir/hexa" "$dir/skarven"
  facts=$("$cadcheck" cad "$cad" 2> /dev/null || true)
  solids=$(field solids "$facts"); solids=${solids:-0}
  volume=$(field volume "$facts"); volume=${volume:-0}
  cp "$cad" "$dir/demo/in.$ext"
  run "$dir/demo" "$demo" --in "in.$ext" --out s.mesh --chordal_error 0.002r --max_size 0.05r
  local demo_rc=$rc triangles=-
  state=no_mesh
  if [ -s "$dir/demo/s.mesh" ]; then
    line=$("$cadcheck" surface "$dir/demo/s.mesh" "$cad" 2> /dev/null || true)
    triangles=$(field triangles "$line")
    state=clean
    [ "$solids" = 0 ] && state=no_solid
    # open: free sides of sheets beside the solids, no volume's boundary.
    for k in free open nonmanifold misoriented degenerate crossing; do
      [ "$(field $k "$line")" != 0 ] && state=$k=$(field $k "$line")
    done
    # Solids that share faces meet three or four triangles on the shared
    # faces' rims: a volume input when qv-demo found every solid's shell
    # closed and no two crossing (it warns otherwise).
    # A CAD of faces and no solid (IGES, most often) whose faces close
    # into shells: every triangle counts, and a closed clean surface is
    # meshed as any other.
    if [ "$state" = no_solid ]; then
      local whole
      whole=$("$cadcheck" surface "$dir/demo/s.mesh" 2> /dev/null || true)
      state=shells
      for k in free nonmanifold misoriented degenerate crossing; do
        [ "$(field $k "$whole")" != 0 ] && state=no_solid
      done
    fi
    if [[ "$state" == nonmanifold=* ]] && [ "$solids" -ge 2 ] && [ "$demo_rc" = 0 ] &&
       ! grep -q '^Warning : solid' "$dir/demo/log.txt"; then
      state=touching=$(field nonmanifold "$line")
    fi
  fi
  rm -f "$dir/demo/in.$ext"
  if [ "$state" != clean ] && [ "$state" != shells ] && [[ "$state" != touching=* ]]; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$solids" "$demo_rc" "$triangles" "$state"
    return
  fi
  local s=$dir/demo/s.mesh row
  row=$(printf '%s\t%s\t%s\t%s\t%s' "$name" "$solids" "$demo_rc" "$triangles" "$state")
  run "$dir/hybrid" "$hybrid" "$s" out.meshb
  row+=$(printf '\t%s\t%s\t' "$rc" "$cpu")$(mixed_verdict "$dir/hybrid" out.meshb "$s" 3 | tr ' ' '\t')
  run "$dir/tetra" "$tetra" "$s" out.meshb
  row+=$(printf '\t%s\t%s\t' "$rc" "$cpu")$(tet_verdict "$dir/tetra" out.meshb "$volume" | tr ' ' '\t')
  run "$dir/hexa" "$hexa" "$s" out.meshb
  row+=$(printf '\t%s\t%s\t' "$rc" "$cpu")$(mixed_verdict "$dir/hexa" out.meshb "$s" 0 | tr ' ' '\t')
  run "$dir/skarven" "$skarven" --in "$s" --out out.mesh
  row+=$(printf '\t%s\t%s\t' "$rc" "$cpu")$(tet_verdict "$dir/skarven" out.mesh "$volume" | tr ' ' '\t')
  printf '%s\n' "$row"
  # The meshes are large and judged: keep the logs only.
  find "$dir" -name '*.mesh*' -size +1M -delete
}

if [ -n "$one" ]; then
  one_file "$one"
  exit 0
fi

tsv=$results/cad-volume-programs.tsv
if [ "$report_only" = 1 ]; then
  [ -s "$tsv" ] || { echo "cad-volume-programs.sh: no $tsv to report" >&2; exit 2; }
  load_start='?'; load_end='?'
else
mkdir -p "$out" "$results"
list=$out/files.txt
if [ -n "$files_from" ]; then
  grep -iE '\.(step|stp|iges|igs|brep)$' "$files_from" > "$list" || true
else
  find "$cache/files" -type f | grep -iE '\.(step|stp|iges|igs|brep)$' > "$list" || true
fi
[ -s "$list" ] || { echo "cad-volume-programs.sh: no CAD file (run compare-peers.sh once, or give --files)" >&2; exit 2; }
xargs -a "$list" -d '\n' md5sum | sort -k1,1 -u | awk '{ print $2 }' | sort > "$list.unique"
mv "$list.unique" "$list"

printf 'file\tsolids\tdemo_rc\ttriangles\tsurface' > "$tsv"
for p in hybrid tetra hexa skarven; do printf '\t%s_rc\t%s_cpu\t%s\t%s_elements\t%s_detail' $p $p $p $p $p >> "$tsv"; done
printf '\n' >> "$tsv"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
xargs -a "$list" -d '\n' -P "$jobs" -I{} bash "$0" --bin "$bin" --out "$out" --limit "$limit" --one {} | sort >> "$tsv"
load_end=$(cut -d' ' -f1-3 /proc/loadavg)
fi

awk -F'\t' -v limit="$limit" -v load="$load_start -> $load_end" -v md="$results/cad-volume-programs.md" '
NR == 1 { next }
{ ++files }
$5 != "clean" && $5 != "shells" && $5 !~ /^touching=/ {
  why = $5 == "no_solid" ? "no solid in the CAD" : ($5 == "no_mesh" ? "no surface written" : "surface with " $5)
  sub(/=.*/, " triangles or sides", why)
  skip[why]++
  next
}
{ ++closed
  if ($5 ~ /^touching=/) ++touching
  if ($5 == "shells") ++shells
  for (p = 0; p < 4; ++p) {
    c = 6 + 5 * p
    if ($c == 0 && $(c + 2) == "valid") ok[p]++
    else { bad = bad sprintf("| %s | %s | %s | %s |\n", $1, name[p], $c, $(c + 2)) }
  }
  if ($6 == 0 && $8 == "valid") { split($9, kind, "/"); if (kind[3] > 0) layered++ }
}
BEGIN { name[0] = "qv-hybrid-mesh"; name[1] = "qv-tetra-mesh"; name[2] = "qv-hexa-mesh"; name[3] = "skarven" }
END {
  printf "# The CAD set through qv-demo and every volume program with its defaults\n\n" > md
  printf "`bash plexura/bench/cad-volume-programs.sh` (limit %s s a run, load %s).\n", limit, load > md
  printf "%d CAD files; %d give a clean closed surface (the checker: no free, non-manifold, misoriented,\n", files, closed > md
  printf "degenerate or crossing triangle), the others are no input for a volume program:\n" > md
  for (k in skip) printf "- %s: %d\n", k, skip[k] > md
  printf "\nOn the %d closed surfaces (%d of them of solids that share faces, whose rims three or four\n", closed, touching > md
  printf "triangles meet, and %d of a CAD with no solid whose faces close into shells), accepted with a\n", shells > md
  printf "valid mesh:\n\n| program | accepted |\n|---|---|\n" > md
  for (p = 0; p < 4; ++p) printf "| %s | %d of %d |\n", name[p], ok[p], closed > md
  printf "\nqv-hybrid-mesh grew prism layers on %d of %d.\n", layered, closed > md
  if (bad != "") {
    printf "\nNot accepted:\n\n| file | program | status | verdict |\n|---|---|---|---|\n" > md
    printf "%s", bad > md
  }
  exit (bad != "" || layered != closed)
}' "$tsv"
status=$?
cat "$results/cad-volume-programs.md"
exit $status
