#!/usr/bin/env bash
# The surface cleaner side by side with the open repair tools on defective
# surfaces: ours (qv-clean, one parameter set for every file), admesh,
# MeshLab (meshlabserver with peers/meshlab-repair.mlx) and a small program
# on CGAL's Polygon Mesh Processing (tools/cgal_repair.cpp). Every input is
# read as a raw soup. Every output is judged by the same checker, which
# shares no code with any repairer (tools/repair_check.cpp on CGAL, with
# Open3D's topology tests as a second opinion, tools/o3d_check.py), then
# handed to the tetra mesher's default road (qv_surface_tool mesh) and its
# check; the raw inputs are tried there too.
#   bash cleaner/bench/compare-peers.sh [--quick] [--no-peers] [--no-install] [--clean PATH]
#        [--surface-tool PATH] [--out DIR] [--results DIR] [--limit SECONDS]
#        [--set generated|real] [--only NAME,...] [--repairers raw,ours,admesh,meshlab,cgal,open3d]
#        [--levels LEVEL...] [--extra SHAPE...] [--no-fill] [--report TSV...]
# --set runs one part of the set only (two parts can run side by side into
# two --out folders); --report TSV... joins such runs' peers.tsv files into
# the results' table without running anything (a later file's row for the
# same surface and repairer replaces an earlier one); --only and
# --repairers run part of the rows again; --levels "2 3" (quoted, one
# argument) gives the generated sets' icosphere levels (3: 1,280 triangles a
# sphere, each level four times the one before); --extra (quoted, one
# argument) the other generated inputs, make_defects.py's torus:N (a clean
# torus soup of N triangles), uv:N and copies:N (N copies of one triangle);
# the full run's: clean torus soups of 10^5, 10^6 and 2 x 10^6 triangles and
# 10^6 copies of one triangle ("" for none). --no-fill leaves the tetra
# mesher out (its column "-"; a speed run: it takes minutes at 10^6).
# Without --clean and --surface-tool it builds qv-clean and qv_surface_tool
# in build-bench (Release); without --no-install it installs what it needs
# (with it, a missing CGAL ends the run with status 77: skipped; a missing
# Open3D leaves its column empty).
# --quick: the generated defects at about 10^3 triangles (the CI smoke
# test); the full run adds them at about 10^5 and 10^6 and the real
# surfaces (OpenCASCADE's and OpenFOAM's sample data, the tetra bench's
# defective files). Writes DIR/peers.tsv, DIR/peers.md and DIR/peers.svg.
# Exit status 1 when one of our runs crashes or times out, or when an
# output of ours called repaired (status 0) is rejected: by the CGAL
# checker (exact tests), by Open3D's combinatorial tests (edge and vertex
# manifold, closed, orientable; or when they could not run), or by the
# tetra mesher (it stops or its check fails). Not a rejection, reported in
# the table and the summary: Open3D's self-intersection test alone flagging
# an output the CGAL checker's exact test finds free of crossings (o3d
# column "self_int"; that test compares with tolerances), and the tetra
# mesher going over the time limit (tetra column "timeout").
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$root/build-bench/cleaner-peers
results=""
quick=0
peers=1
limit=600
install=1
clean=""
tool=""
set=all
levels=""
extra=unset
fill_on=1
report=()
only=""
repairers="raw ours admesh meshlab cgal open3d"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --no-install) install=0; shift ;;
    --clean) clean=$2; shift 2 ;;
    --surface-tool) tool=$2; shift 2 ;;
    --set) set=$2; shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    --repairers) repairers=${2//,/ }; shift 2 ;;
    --levels) levels=$2; shift 2 ;;
    --extra) extra=$2; shift 2 ;;
    --no-fill) fill_on=0; shift ;;
    --report) shift; report=("$@"); break ;;
    *) echo "compare-peers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$results" ] || { [ "$quick" = 1 ] && results=$out || results=$here/results; }
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
results=$(cd "$results" && pwd)

tsv=$results/peers.tsv
bad=0
# Point bridges (a vertex where two fans meet at that point only) are
# split; edge bridges are left to the collision step. The table judges
# closed results, so ours is asked for one: the rim of an open sheet is
# filled too where it lies flat.
ours_params=(min_hole_size=0.2r split_bridges=only_points closed_result=yes)
if [ ${#report[@]} -gt 0 ]; then
  head -n 1 "${report[0]}" > "$tsv.new"
  for r in "${report[@]}"; do tail -n +2 "$r"; done |
    awk -F'\t' '{ k = $1 SUBSEP $4; if (!(k in row)) order[++n] = k; row[k] = $0 }
                 END { for (i = 1; i <= n; ++i) print row[order[i]] }' >> "$tsv.new"
  mv "$tsv.new" "$tsv"
  quick=0
else
# What the run needs: the build's packages, the peers, CGAL, Open3D.
need=(libcgal-dev python3-open3d python3-numpy time)
[ "$peers" = 1 ] && need+=(admesh meshlab xvfb xauth)
[ "$quick" = 1 ] || need+=(gnuplot-nox)
missing=()
for p in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] && [ "$install" = 1 ]; then
  [ -x "$root/tools/install-deps.sh" ] && bash "$root/tools/install-deps.sh"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null ||
    { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" > /dev/null; }
fi
py=/usr/bin/python3
if [ ! -f /usr/include/CGAL/Polygon_mesh_processing/self_intersections.h ]; then
  echo "compare-peers.sh: CGAL (libcgal-dev) missing: skipped" >&2
  exit 77
fi
o3d_ok=1
"$py" -c 'import open3d' 2> /dev/null || { o3d_ok=0; echo "compare-peers.sh: Open3D missing: no second opinion" >&2; }

# Ours and the tetra tool (Release), the CGAL programs.
if [ -z "$clean" ] || [ -z "$tool" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel 5 --target qv-clean qv_surface_tool > /dev/null
  [ -n "$clean" ] || clean=$root/build-bench/examples/qv-clean
  [ -n "$tool" ] || tool=$root/build-bench/tetra/qv_surface_tool
fi
bin=$out/bin
mkdir -p "$bin"
# The CGAL repairer only when it runs: it takes longest to compile.
tools=(repair_check)
[ "$peers" = 1 ] && [[ " $repairers " == *" cgal "* ]] && tools+=(cgal_repair)
for t in "${tools[@]}"; do
  src=$here/tools/$t.cpp
  if [ ! -x "$bin/$t" ] || [ "$src" -nt "$bin/$t" ]; then
    g++ -O2 -std=c++17 -DNDEBUG -o "$bin/$t" "$src" -lgmp -lmpfr
  fi
done
checker=$bin/repair_check

# The surface set: name kind file reference.
surfaces=$out/surfaces
mkdir -p "$surfaces"
list=$out/surfaces.tsv
: > "$list"
# About 10^6 triangles: the soups that need only topological repair and one hole.
[ -n "$levels" ] || { [ "$quick" = 1 ] && levels=3 || levels="3 6 8:soup,hole-50"; }
# Clean soups of 10^5 to 2 x 10^6 triangles and copies of one triangle: the speed and memory rows.
[ "$extra" != unset ] || { [ "$quick" = 1 ] && extra="" || extra="torus:100000 torus:1000000 torus:2000000 copies:1000000"; }
# shellcheck disable=SC2086
[ "$set" = real ] || "$py" "$here/make_defects.py" "$surfaces" $levels $extra | while IFS=$'\t' read -r name _ _; do
  printf '%s\tgenerated\t%s\t%s\n' "$name" "$surfaces/$name.stl" "$surfaces/$name.ref.stl" >> "$list"
done
if [ "$quick" = 0 ] && [ "$set" != generated ]; then
  debs=$out/debs
  mkdir -p "$debs" "$out/extract"
  packages=(occt-misc openfoam-examples openscad-testing-data assimp-testmodels cura)
  get=()
  for p in "${packages[@]}"; do compgen -G "$debs/${p}_*.deb" > /dev/null || get+=("$p"); done
  if [ ${#get[@]} -gt 0 ]; then
    (cd "$debs" && apt-get download "${get[@]}") || (apt-get update -qq && cd "$debs" && apt-get download "${get[@]}")
  fi
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$out/extract"; done
  x=$out/extract
  add_real() {  # name path (.gz unpacked)
    local f=$x/$2
    [ -f "$f" ] || f=$(find "$x" -path "*$2" -print -quit)
    [ -n "$f" ] && [ -f "$f" ] || { echo "compare-peers.sh: $1: $2 not found" >&2; return 0; }
    if [[ "$f" == *.gz ]]; then
      local base
      base=$(basename "${f%.gz}")
      gunzip -c "$f" > "$surfaces/$1.${base##*.}"
      f=$surfaces/$1.${base##*.}
    fi
    printf '%s\treal\t%s\t%s\n' "$1" "$f" "$f" >> "$list"
  }
  for s in bearing head motor propeller sh1 sh2 shape video_part TR12J_OCC; do add_real "occt_$s" "/$s.stl"; done
  for s in flange bullet DTC-scaled wigley simpleCar; do add_real "foam_$s" "/$s.stl.gz"; done
  add_real foam_injector_walls "/walls.stl.gz"
  add_real foam_motorBike "/motorBike.obj.gz"
  add_real foam_motorBike_leak "/motorBike-wo-visor-w-deletedElementsOnBack.obj.gz"
  add_real adns2610 /usr/share/openscad/testdata/stl/adns2610_dev_circuit_inv.stl
  add_real tardis /usr/share/openscad/testdata/scad/misc/bad-stl-tardis.stl
  add_real wing /usr/share/openscad/testdata/scad/misc/bad-stl-wing.stl
  add_real sphere_with_hole /usr/share/assimp/models/STL/sphereWithHole.stl
  add_real wuson /usr/share/assimp/models/OFF/Wuson.off
  add_real max_export /usr/share/assimp/models/STL/3DSMaxExport.STL
  add_real kingroon_kp3 /usr/share/cura/resources/meshes/kingroon_kp3.stl
  add_real deltacomb_dc30 /usr/share/cura/resources/meshes/deltacomb_dc30.stl
  add_real back_to_back /usr/share/openscad/testdata/scad/bugs/issue1580-back-to-back.stl
fi

field() { sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"; }

# run DIR COMMAND...: under the time limit; sets secs, peak_kb, rc.
run() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  rc=0
  local start end
  start=$(date +%s.%N)
  (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %M' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peak_kb=-
  [ -s "$dir/time.txt" ] && { read -r _ peak_kb < <(tail -n 1 "$dir/time.txt") || true; }
  [[ "$peak_kb" =~ ^[0-9]+$ ]] || peak_kb=-
  [ "$rc" = 124 ] && rc=timeout
  return 0
}

# tetra DIR SURFACE: the tetra mesher's default road on a surface; "yes" when it meshes and its
# check passes, "timeout" when it goes over the time limit, "no" otherwise.
tetra() {
  local dir=$1 s=$2 m=$1/fill-in.mesh line trc=0
  [ "$fill_on" = 1 ] || { echo -; return; }
  if [[ "$s" != *.mesh ]]; then "$tool" convert "$s" "$m" > /dev/null 2>&1 || { echo no; return; }; else m=$s; fi
  (cd "$dir" && timeout "$limit" "$tool" mesh "$m" fill.mesh > fill.log 2> /dev/null) || trc=$?
  line=$(grep '^status=' "$dir/fill.log" | tail -n 1 || true)
  if [ "$trc" = 124 ]; then
    echo timeout
  elif [ "$(field status "$line")" = 0 ] && [ -s "$dir/fill.mesh" ] &&
     [ "$(field valid "$("$tool" check "$m" "$dir/fill.mesh" 2> /dev/null | grep '^valid=' | tail -n 1)")" = yes ]; then
    echo yes
  else
    echo no
  fi
  rm -f "$dir/fill.mesh" "$dir/fill-in.mesh" "$dir/fill.log"
}

printf 'surface\tkind\ttriangles\trepairer\tstatus\tseconds\tpeak_MB\tout_triangles\tvalid\to3d\tclosed\tmanifold\toriented\tself_intersections\tdegenerate\tvolume\tref_volume\tdist_max\tdist_mean\tback_max\tback_mean\ttetra_fill\tfault\taway_max\tfilled\n' > "$tsv"
# Ours: hole filling on (holes up to a fifth of the model's diagonal, flat
# ones at any size, rims of open sheets included), point bridges split, the
# collision step on (the default); no other parameter, for every file.

while IFS=$'\t' read -r name kind file ref; do
  [ -z "$only" ] || [[ "$only" == *",$name,"* ]] || continue
  # The count from the checker, within the time limit (its exact tests are
  # quadratic on copies of one triangle).
  triangles=$(timeout "$limit" "$checker" "$file" "$file" 2> /dev/null | sed -n 's/.*triangles=\([0-9]*\).*/\1/p' || true)
  if [ -z "$triangles" ] && [[ "$file" == *.stl ]]; then  # a binary STL's own count
    n=$(od -An -t u4 -j 80 -N 4 "$file" | tr -d ' ')
    [ "$(stat -c %s "$file")" = $((84 + 50 * n)) ] && triangles=$n
  fi
  echo "== $name ($kind, ${triangles:-?} triangles)" >&2
  # The raw input (welded) through the tetra mesher.
  rdir=$out/runs/$name/raw
  rm -rf "$rdir"; mkdir -p "$rdir"
  [[ " $repairers " == *" raw "* ]] && printf '%s\t%s\t%s\traw\t-\t-\t-\t%s\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t%s\t-\t-\t-\n' "$name" "$kind" "$triangles" "$triangles" "$(tetra "$rdir" "$file")" >> "$tsv"
  for r in $repairers; do
    [ "$r" = raw ] && continue
    [ "$r" = ours ] || [ "$peers" = 1 ] || continue
    dir=$out/runs/$name/$r
    case $r in
      ours) o=out.mesh; run "$dir" "$clean" --quiet "$file" out.mesh "${ours_params[@]}" ;;
      admesh) o=out.stl; run "$dir" admesh --exact --nearby --remove-unconnected --fill-holes --normal-directions --normal-values -b out.stl "$file" ;;
      meshlab) o=out.off; run "$dir" xvfb-run -a meshlabserver -i "$file" -o out.off -s "$here/peers/meshlab-repair.mlx" ;;
      cgal) o=out.off; run "$dir" "$bin/cgal_repair" "$file" out.off ;;
      open3d) o=out.off; run "$dir" "$py" "$here/tools/o3d_repair.py" "$file" out.off ;;
    esac
    status=$rc
    check="valid=no fault=no_output"
    o3d=-
    fill=-
    if [ "$rc" != timeout ] && [ -s "$dir/$o" ]; then
      check=$(timeout "$limit" "$checker" "$dir/$o" "$ref" "$file" 2> /dev/null | tail -n 1 || true)
      [ -n "$check" ] || check="valid=no fault=checker_failed"
      [ "$o3d_ok" = 1 ] && o3d=$(field o3d "$(timeout "$limit" "$py" "$here/tools/o3d_check.py" "$dir/$o" 2> /dev/null || echo o3d=error)")
      fill=$(tetra "$dir" "$dir/$o")
    fi
    v=$(field valid "$check")
    if [ "$r" = ours ]; then
      case "$rc" in
        0) if [ "$v" != yes ] || { [ "$o3d_ok" = 1 ] && [ "$o3d" != yes ] && [ "$o3d" != self_int ]; } ||
              { [ "$fill" != yes ] && [ "$fill" != timeout ] && [ "$fill_on" = 1 ]; }; then
             bad=1; echo "compare-peers.sh: $name: ours reported repaired, checker valid=$v o3d=$o3d tetra=$fill" >&2
           elif [ "$o3d" = self_int ] || [ "$fill" = timeout ]; then
             echo "compare-peers.sh: $name: ours reported repaired and valid; o3d=$o3d tetra=$fill (not a rejection)" >&2
           fi ;;
        # Defects remain, said so, the surface written; no output is a
        # failed run (an input not read, an output not written).
        1) [ -s "$dir/$o" ] || { bad=1; echo "compare-peers.sh: $name: our run failed: rc=1, no output" >&2; } ;;
        *) bad=1; echo "compare-peers.sh: $name: our run: rc=$rc" >&2 ;;
      esac
    fi
    mb=-
    [ "$peak_kb" != - ] && mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
      "$name" "$kind" "$triangles" "$r" "$status" "$secs" "$mb" "$(field triangles "$check")" "$v" "$o3d" \
      "$(field closed "$check")" "$(field manifold "$check")" "$(field oriented "$check")" \
      "$(field self_intersections "$check")" "$(field degenerate "$check")" "$(field volume "$check")" \
      "$(field ref_volume "$check")" "$(field dist_max "$check")" "$(field dist_mean "$check")" \
      "$(field back_max "$check")" "$(field back_mean "$check")" "$fill" "$(field fault "$check")" \
      "$(field away_max "$check")" "$(field filled "$check")" >> "$tsv"
    rm -f "$dir/$o"
  done
done < "$list"

fi
md=$results/peers.md
{
  echo "# The surface cleaner side by side with admesh, MeshLab and CGAL"
  echo
  echo "Generated by \`bash cleaner/bench/compare-peers.sh$([ "$quick" = 1 ] && echo ' --quick')\` on $(nproc) cores" \
       "($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $(date -u +%Y-%m-%d)."
  echo "Ours: \`qv-clean IN OUT ${ours_params[*]}\`; admesh: \`--exact --nearby --remove-unconnected --fill-holes"
  echo "--normal-directions --normal-values\`; MeshLab: \`meshlabserver -s peers/meshlab-repair.mlx\`; CGAL: \`tools/cgal_repair.cpp\`;"
  echo "Open3D: \`tools/o3d_repair.py\` (its clean-up calls, a timed reference)."
  echo "status: the program's exit code (ours: 0 repaired, 1 defects remain and named). valid: the CGAL checker"
  echo "(closed, manifold, consistently and outward oriented, no self-intersection, no degenerate triangle);"
  echo "o3d: Open3D's edge/vertex manifold, watertight and orientable tests; distances over the reference's"
  echo "bounding-box diagonal (dist: output to the input, a hole's filling measured against the hole's plane; away: the same without"
  echo "the faces filling the input's holes, as the checker finds them, filled: their count; back: reference to output); tetra: the tetra mesher fills it."
  echo
  echo "| surface | kind | tris | repairer | status | s | peak MB | out tris | valid | o3d | self-int | volume | ref volume | dist max | dist mean | away max | filled | back max | tetra | fault |"
  echo "|---|---|---:|---|---|---:|---:|---:|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|---|"
  tail -n +2 "$tsv" | awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n",
    $1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $14, $16, $17, $18, $19, $24, $25, $20, $22, $23 }'
  echo
  echo "## Against the targets"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { r = $4; k = $2; s = $1
      if (r == "raw") { rawn[k]++; if ($22 == "yes") rawf[k]++; next }
      n[r, k]++; if ($9 == "yes" && $10 != "no") ok[r, k]++; if ($22 == "yes") fill[r, k]++
      t[r] += $6; tk[r, k] += $6
      if (r == "ours" && $5 == "0" && $9 != "yes") falseok++
      if (r == "ours" && $5 == "0" && $9 == "yes" && $10 == "no") o3dno++
      if (r == "ours" && $5 == "0" && $9 == "yes" && $10 == "self_int") doubted++
      if (r == "ours" && $9 == "yes" && $22 == "timeout") overtime++
      else if (r == "ours" && $9 == "yes" && $22 != "yes" && $22 != "-") unfilled++
      if ($9 == "yes" && $18 != "" && $18 + 0 > dmax[r]) { dmax[r] = $18 + 0; dmaxAt[r] = s }
      if ($9 == "yes" && $19 != "" && $19 + 0 > dmean[r]) { dmean[r] = $19 + 0; dmeanAt[r] = s }
      if ($9 == "yes" && $24 != "" && $24 != "-") { awayN[r]++; if ($24 + 0 > amax[r]) { amax[r] = $24 + 0; amaxAt[r] = s }; if ($24 + 0 > 1e-3) awayOver[r] = awayOver[r] " " s }
      if ($9 == "yes" && $17 != "-" && $17 != "" && $17 != 0 && s !~ /^crossing/) {
        e = ($16 - $17) / $17; if (e < 0) e = -e; if (e > verr[r]) { verr[r] = e; verrAt[r] = s } }
      if (s ~ /^(soup|flipped|dups-zero|dup-shell)-/ && $6 != "-") { soupT[r, s] = $6; soupS[s] = 1 }
      if (s == "soup-8" && r == "ours" && $6 > 0) rate = $3 / $6
      if (s ~ /^(soup|torus-soup)-/ && $3 >= 1000000 && $6 > 0) { big[s] = 1; bigT[r, s] = $6; bigN[s] = $3; if (r == "ours" && $7 != "-") bigB[s] = $7 * 1048576 / $3 }
      if (s ~ /^copies-/ && r == "ours") { copyN = $3; copyT = $6; copyOut = $8 }
      if (kind_real_max_n < $3 && $2 == "real") { kind_real_max_n = $3; realMax = s }
      if ($2 == "real") realT[r, s] = $6
      if (r == "ours" && $7 != "-" && $3 > 0) { b = $7 * 1048576 / $3; if ($3 >= 100000 && b > bmax) { bmax = b; bAt = s } }
    }
    END {
      split("generated real", kinds, " "); split("ours admesh meshlab cgal open3d", reps, " ")
      for (i = 1; i <= 2; ++i) {
        k = kinds[i]; if (!rawn[k]) continue
        printf "- %s surfaces (%d): the raw inputs filled by the tetra mesher: %d\n", k, rawn[k], rawf[k]
        for (j = 1; j <= 5; ++j) { r = reps[j]; if (n[r, k])
          printf "  - %s: valid (both checkers) %d of %d (%.0f %%), filled by the tetra mesher %d, %.1f s in all\n", r, ok[r, k], n[r, k], 100 * ok[r, k] / n[r, k], fill[r, k], tk[r, k] }
      }
      print ""
      for (j = 1; j <= 5; ++j) { r = reps[j]; if (!(r in t)) continue
        printf "- %s: on valid outputs the largest distance to the reference %.2e of the diagonal (%s), the largest mean %.2e (%s), the largest volume error %.2f %% (%s)\n", r, dmax[r], dmaxAt[r], dmean[r], dmeanAt[r], 100 * verr[r], verrAt[r]
        if (awayN[r]) printf "  - away from filled holes (%d valid outputs measured): largest %.2e (%s); over 1e-3 of the diagonal:%s\n", awayN[r], amax[r], amaxAt[r], awayOver[r] == "" ? " none" : awayOver[r] }
      print ""
      for (x in soupS) if ((("ours", x) in soupT) && (("admesh", x) in soupT)) { soup["ours"] += soupT["ours", x]; soup["admesh"] += soupT["admesh", x] }
      if (soup["admesh"] > 0) printf "- Topological repair only (soups, flips, duplicates): ours %.2f s, admesh %.2f s: %.1f times (target at most 3).\n", soup["ours"], soup["admesh"], soup["ours"] / soup["admesh"]
      printf "- Whole set: ours %.1f s, MeshLab %.1f s, CGAL %.1f s, admesh %.1f s.\n", t["ours"], t["meshlab"], t["cgal"], t["admesh"]
      if (rate > 0) printf "- Clean 10^6-triangle soup (soup-8): %.0f triangles per second, whole program (target 10^5).\n", rate
      for (x in big) {
        printf "- Clean soup %s (%d triangles): ours %.1f s, %.0f triangles per second (target 10^5), %.0f bytes per triangle (target 300)", x, bigN[x], bigT["ours", x], bigN[x] / bigT["ours", x], bigB[x]
        if (("admesh", x) in bigT) printf "; admesh %.2f s (ours %.1f times, target 3)", bigT["admesh", x], bigT["ours", x] / bigT["admesh", x]
        if (("open3d", x) in bigT) printf "; Open3D %.2f s (target: faster)", bigT["open3d", x]
        printf ".\n" }
      if (realMax != "") {
        printf "- Largest real input %s (%d triangles): ours %.1f s, %.0f triangles per second", realMax, kind_real_max_n, realT["ours", realMax], kind_real_max_n / realT["ours", realMax]
        if (("admesh", realMax) in realT) printf "; admesh %.2f s (ours %.1f times)", realT["admesh", realMax], realT["ours", realMax] / realT["admesh", realMax]
        if (("open3d", realMax) in realT) printf "; Open3D %.2f s", realT["open3d", realMax]
        printf ".\n" }
      if (copyN > 0) printf "- %d copies of one triangle: ours %.1f s, %s triangle(s) out (target one, under 10 s).\n", copyN, copyT, copyOut == "" ? "? (the checker over its time limit; see the run'"'"'s log)" : copyOut
      if (bmax > 0) printf "- Peak memory of ours on inputs of 10^5 triangles or more: at most %.0f bytes per input triangle (%s; target 1024).\n", bmax, bAt
      printf "\nOutputs of ours reported repaired (status 0) that the CGAL checker rejects: %d; that it accepts and Open3D'"'"'s combinatorial tests reject: %d; that both accept and only Open3D'"'"'s tolerance-based self-intersection test doubts: %d. Outputs of ours called valid that the tetra mesher refuses: %d; on which it goes over the time limit: %d.\n", falseok, o3dno, doubted, unfilled, overtime
    }' "$tsv"
} > "$md"

if command -v gnuplot > /dev/null; then
  for r in ours admesh meshlab cgal open3d; do
    awk -F'\t' -v r="$r" 'NR > 1 && $4 == r && $6 != "-" { print $3, $6 }' "$tsv" | sort -n > "$out/series-$r.dat"
  done
  gnuplot <<GP 2> /dev/null || true
set terminal svg size 900,600
set output "$results/peers.svg"
set logscale xy
set xlabel "input triangles"
set ylabel "wall time (s)"
set key top left
set grid
plot "$out/series-ours.dat" title "ours (qv-clean)" with points pt 7, \
     "$out/series-admesh.dat" title "admesh" with points pt 5, \
     "$out/series-meshlab.dat" title "MeshLab" with points pt 9, \
     "$out/series-cgal.dat" title "CGAL PMP" with points pt 6, \
     "$out/series-open3d.dat" title "Open3D clean-up" with points pt 4
GP
fi
echo "compare-peers.sh: wrote $tsv and $md" >&2
[ "$bad" = 0 ]
