#!/usr/bin/env bash
# Size-map and quadratic meshes side by side. Size maps: our isotropic and
# anisotropic size-map meshers (the vortel session, one thread), TetGen
# (tetgen -pYq1.414m with the same background grid and sizes as .b.node,
# .b.ele, .b.mtr) and Gmsh (Delaunay and HXT, one thread and every thread,
# the size as a MathEval background field) on generated and real closed
# surfaces under three analytic fields: a point source, a plane shock and a
# boundary-layer metric (ours only: no peer here takes a metric). Quadratic:
# our element_order "quadratic" on six-node surfaces whose edge nodes lie on
# the exact shape, against Gmsh -order 2 with and without its high-order
# optimisation on the same shapes built by OpenCASCADE. Every output is
# checked by qv_surface_tool (check-sizemap, check-quadratic), which shares
# no code with the meshers: validity, the boundary against the input, the
# metric length of every interior edge integrated from the analytic field,
# the quality in the metric, the seeds, the Bernstein coefficients of each
# ten-node element's Jacobian and the distance of the boundary edge nodes to
# the exact surface. The other meshers are run as references only.
#   bash tetra/bench/compare-sizemap.sh [--quick] [--no-peers] [--tool PATH] [--out DIR] [--results DIR]
#                                       [--threads N] [--limit SECONDS] [--only "NAME..."]
#                                       [--part all|sizemap|quadratic|tables] [--fields "point plane layer"]
# Without --tool, it installs what it needs (the build's packages, TetGen,
# Gmsh, time, gnuplot) and builds the tool in build-bench (Release).
# --quick: small generated cases, ours only unless peers are asked for (the
# smoke test); --only: those surfaces and quadratic cases alone; --part: one
# half of the runs (the other half's table is left as it is) or, with
# "tables", the tables again from the .tsv files in DIR; --fields: those
# size fields alone. Writes DIR/sizemap.tsv, sizemap.md, quadratic.tsv,
# quadratic.md and sizemap.svg (time against tetrahedra).
# Exit status 1 when one of our runs crashes, times out or reports success
# with an unsound mesh (and, with --quick, when a generated case fails or a
# defective surface does not).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
out=$root/build-bench/compare-sizemap
results=""
quick=0
peers=1
peers_asked=0
limit=900
threads=$(nproc)
only=""
part=all
fields="point plane layer"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --peers) peers_asked=1; shift ;;
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --part) part=$2; shift 2 ;;
    --fields) fields=$2; shift 2 ;;
    *) echo "compare-sizemap.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ "$quick" = 1 ] && [ "$peers_asked" = 0 ] && peers=0
case "$part" in all | sizemap | quadratic | tables) ;; *) echo "compare-sizemap.sh: --part $part" >&2; exit 2 ;; esac
run_sizemap=0; run_quadratic=0
[ "$part" = all ] || [ "$part" = sizemap ] && run_sizemap=1
[ "$part" = all ] || [ "$part" = quadratic ] && run_quadratic=1
if [ -z "$tool" ]; then
  bash "$root/tools/install-deps.sh"
  if [ "$peers" = 1 ]; then
    for p in tetgen gmsh time gnuplot; do
      dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
    done
  fi
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel "$(nproc)" --target qv_surface_tool > /dev/null
  tool=$root/build-bench/tetra/qv_surface_tool
fi
[ -x "$tool" ] || { echo "compare-sizemap.sh: build qv_surface_tool first ($tool)" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
if [ -z "$results" ]; then
  if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi
fi
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
surfaces=$out/surfaces
runs=$out/runs
mkdir -p "$runs" "$surfaces"
if [ "$peers" = 1 ]; then
  for p in tetgen gmsh; do
    command -v $p > /dev/null || { echo "compare-sizemap.sh: $p missing (apt-get install -y tetgen gmsh)" >&2; exit 2; }
  done
fi
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: runs in DIR under the time limit; sets secs, peak_kb
# and rc.
run() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  rc=0
  if [ -n "$timer" ]; then
    (cd "$dir" && timeout "$limit" "$timer" -f '%e %M' -o time.txt "$@" < /dev/null > log.txt 2>&1) || rc=$?
  else
    (cd "$dir" && timeout "$limit" "$@" < /dev/null > log.txt 2>&1) || rc=$?
  fi
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peak_kb=-
  if [ -s "$dir/time.txt" ]; then
    read -r _ peak_kb < <(tail -n 1 "$dir/time.txt") || true
    [[ "$peak_kb" =~ ^[0-9]+$ ]] || peak_kb=-
  fi
  if [ "$rc" = 124 ]; then rc=timeout; fi
}

rates() {  # tetrahedra: sets rate, bpt, mb from secs and peak_kb
  rate=-; bpt=-; mb=-
  if [ "$1" != - ] && [ -n "$1" ] && [ "$1" -gt 0 ]; then
    rate=$(awk -v n="$1" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
    [ "$peak_kb" != - ] && bpt=$(awk -v n="$1" -v k="$peak_kb" 'BEGIN { printf "%.0f", k * 1024 / n }')
  fi
  [ "$peak_kb" != - ] && mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  return 0
}

bad=0
echo 0 > "$out/bad"
ours_bad() {  # message
  bad=1
  echo "compare-sizemap.sh: $1" >&2
}

# ------------------------------------------------------------- the surfaces
list=$surfaces/cases.tsv
printf 'name\tkind\tsummary\n' > "$list"
gen() {  # name kind
  local summary
  if summary=$("$tool" generate "$1" "$surfaces/$1.mesh"); then printf '%s\t%s\t%s\n' "$1" "$2" "$summary" >> "$list"; fi
}
if [ "$quick" = 1 ]; then
  for s in sphere-2 torus-24x12 nested-2; do gen "$s" generated; done
  for s in open-2 crossing-2; do gen "$s" defective; done
  p2_cases="sphere-2 torus-24x12 nested-1 cylinder-16"
else
  # About 10^5 and 10^6 tetrahedra under the point source on the spheres.
  for s in sphere-4 sphere-5 torus-128x64 nested-4 schonhardt-30; do gen "$s" generated; done
  for s in open-4 crossing-4; do gen "$s" defective; done
  [ "$run_sizemap" = 1 ] && { bash "$here/surfaces/fetch.sh" --tool "$tool" --out "$surfaces/fetched" > /dev/null 2>&1 || true; }
  if [ -s "$surfaces/fetched/surfaces.tsv" ]; then
    tail -n +2 "$surfaces/fetched/surfaces.tsv" | while IFS=$'\t' read -r name kind _ summary; do
      case "$kind" in real | defective) ;; *) continue ;; esac
      cp "$surfaces/fetched/$name.mesh" "$surfaces/$name.mesh"
      printf '%s\t%s\t%s\n' "$name" "$kind" "$summary" >> "$list"
    done
  fi
  p2_cases="sphere-3 sphere-4 sphere-5 torus-48x16 torus-96x32 torus-192x64 nested-3 nested-4 cylinder-32 cylinder-64"
fi

if [ -n "$only" ]; then
  awk -F'\t' -v only=" $only " 'NR == 1 || index(only, " " $1 " ")' "$list" > "$list.only" && mv "$list.only" "$list"
  kept=""
  for c in $p2_cases; do case " $only " in *" $c "*) kept="$kept $c" ;; esac; done
  p2_cases=$kept
fi

# ----------------------------------------------------------------- size maps
tsv=$results/sizemap.tsv
[ "$run_sizemap" = 1 ] && printf 'surface\tkind\tfield\ttriangles\tmesher\tthreads\tstatus\tseconds\tpeak_MB\ttetrahedra\ttets_per_s\tbytes_per_tet\tvalid\tmin_dihedral\tp1_dihedral\tunit_share\tlength_mean\tlength_max\tmetric_q2_share\tseeds_wrong\tseeds_worst\tasked_ratio\tgood_before\tgood_after\tnote\n' > "$tsv"

record() {  # surface kind field triangles mesher threads status check note [good_before good_after]
  local check=$8 tets
  tets=$(field tetrahedra "$check")
  [ -z "$tets" ] && tets=-
  rates "$tets"
  local v
  v=$(field valid "$check")
  [ -z "$v" ] && v=-
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" \
    "$5" "$6" "$7" "$secs" "$mb" "$tets" "$rate" "$bpt" "$v" "$(field min_dihedral "$check")" \
    "$(field p1_dihedral "$check")" "$(field unit_share "$check")" "$(field length_mean "$check")" \
    "$(field length_max "$check")" "$(field metric_q2_share "$check")" "$(field seeds_wrong "$check")" \
    "$(field seeds_worst "$check")" "$(field asked_ratio "$check")" "${10:--}" "${11:--}" "$9" >> "$tsv"
}

check_sizemap() {  # surface field output [seeds]: the check's line, or valid=no
  if [ -s "$3" ]; then
    local line
    line=$("$tool" check-sizemap "$@" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
    echo "${line:-valid=no fault=checker_failed}"
  else
    echo "valid=no fault=no_output"
  fi
}

peer_status() {  # the peer's check: sets status and note
  if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
  elif [ "$rc" = 0 ] && [ -s "$1" ] && ! grep -q '^Error' "$dir/log.txt"; then
    check=$(check_sizemap "$surface" "$f" "$1")
    [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
  else status="fail(rc=$rc)"; check="valid=-"
  fi
  note=$(grep -m1 '^Error' "$dir/log.txt" | tr '\t' ' ' | cut -c1-90 || true)
  [ "$status" = invalid ] && note="$(field fault "$check")"
  return 0
}

[ "$run_sizemap" = 1 ] || : > "$out/no-cases"
tail -n +2 "$( [ "$run_sizemap" = 1 ] && echo "$list" || echo "$out/no-cases")" | while IFS=$'\t' read -r name kind summary; do
  surface=$surfaces/$name.mesh
  triangles=$(field triangles "$summary")
  for f in $fields; do
    echo "== $name $f ($kind, $triangles triangles)" >&2
    dir=$runs/$name-$f/ours
    # Verbosity 5: the mesher reports its share of good element edges before
    # and after its optimisation.
    run "$dir" "$tool" mesh-sizemap "$surface" "$f" out.mesh --verbose 5
    line=$(grep -a '^status=' "$dir/log.txt" | tail -n 1 || true)
    read -r good_before good_after < <(sed -n 's/.*BEFORE AND AFTER *\([^ ]*\) *\([^ ]*\).*/\1 \2/p' "$dir/log.txt" |
      tail -n 1 | awk '{ printf "%.6f %.6f\n", $1, $2 }') || { good_before=-; good_after=-; }
    st=$(field status "$line")
    if [ "$rc" = timeout ]; then
      status=timeout; check="valid=-"; note="over ${limit} s"
    elif [ -z "$st" ]; then
      status="crash(rc=$rc)"; check="valid=-"; note=$(tail -n 1 "$dir/log.txt" | tr '\t' ' ' | cut -c1-90)
    elif [ "$st" -ge 0 ]; then
      check=$(check_sizemap "$surface" "$f" "$dir/out.mesh" "$dir/out.mesh.seeds")
      if [ "$(field valid "$check")" = yes ]; then
        status=ok; note=""
      else
        status=INVALID; note="success reported, $(field fault "$check")"
        ours_bad "$name $f: our run reported success with an unsound mesh: $(field fault "$check")"
      fi
    else
      status="fail $(field code "$line")"
      check="valid=-"
      note=$(sed -n 's/.* message=//p' <<< "$line" | tr -s ' ' | cut -c1-90)
      [ "$(field code "$line")" = 0 ] && ours_bad "$name $f: a failure without a numbered message"
    fi
    case "$status" in
      timeout | crash*) ours_bad "$name $f: our run: $status" ;;
    esac
    if [ "$quick" = 1 ] && [ "$kind" = generated ] && [ "$status" != ok ]; then ours_bad "$name $f: $status"; fi
    if [ "$kind" = defective ] && [ "$status" = ok ]; then
      note="a defective surface meshed"
      [ "$quick" = 1 ] && ours_bad "$name $f: the defective surface was meshed"
    fi
    [ "$status" = ok ] || { good_before=-; good_after=-; }
    record "$name" "$kind" "$f" "$triangles" ours 1 "$status" "$check" "$note" "$good_before" "$good_after"
    [ "$status" = INVALID ] || rm -f "$dir/out.mesh" "$dir/out.mesh.seeds"
    echo "$bad" > "$out/bad"
    [ "$peers" = 1 ] || continue
    [ "$f" = layer ] && continue  # the peers take isotropic sizes only

    dir=$runs/$name-$f/tetgen
    mkdir -p "$dir"
    run "$dir" bash -c "'$tool' background '$surface' $f in > /dev/null && tetgen -pYq1.414m in.smesh"
    peer_status "$dir/in.1.ele"
    record "$name" "$kind" "$f" "$triangles" tetgen 1 "$status" "$check" "$note"
    [ "$status" = invalid ] || rm -f "$dir"/in.*

    expr=$("$tool" field "$surface" "$f" | tail -n 1)
    for m in del3d:1 hxt:1 hxt:$threads; do
      algo=${m%%:*}; n=${m##*:}
      [ "$algo" = hxt ] && [ "$n" = "$threads" ] && [ "$threads" = 1 ] && continue
      dir=$runs/$name-$f/gmsh-$algo-$n
      mkdir -p "$dir"
      cat > "$dir.geo" << GEO
Merge "in.mesh";
Surface Loop(1) = Surface{:};
Volume(1) = {1};
Field[1] = MathEval;
Field[1].F = "$expr";
Background Field = 1;
Mesh.MeshSizeExtendFromBoundary = 0;
Mesh.MeshSizeFromPoints = 0;
Mesh.MeshSizeFromCurvature = 0;
GEO
      run "$dir" bash -c "cp '$surface' in.mesh && cp '$dir.geo' in.geo && gmsh in.geo -3 -algo $algo -nt $n -format mesh -o out.mesh"
      peer_status "$dir/out.mesh"
      record "$name" "$kind" "$f" "$triangles" "gmsh-$algo" "$n" "$status" "$check" "$note"
      [ "$status" = invalid ] || rm -f "$dir/out.mesh" "$dir/in.mesh"
    done
  done
done
bad=$(cat "$out/bad" 2> /dev/null || echo 0)

# ----------------------------------------------------------------- quadratic
qtsv=$results/quadratic.tsv
[ "$run_quadratic" = 1 ] || p2_cases=""
[ "$run_quadratic" = 1 ] && printf 'case\tmesher\tstatus\tseconds\tpeak_MB\ttetrahedra\ttets_per_s\tvalid_share\tinvalid\tratio_p99\tratio_worst\tnode_surface_max\tnode_input_max\tquadratic_share\tnote\n' > "$qtsv"
qrecord() {  # case mesher status check share note
  local tets
  tets=$(field tetrahedra "$4")
  [ -z "$tets" ] && tets=-
  rates "$tets"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$secs" "$mb" "$tets" "$rate" \
    "$(field valid_share "$4")" "$(field invalid "$4")" "$(field ratio_p99 "$4")" "$(field ratio_worst "$4")" \
    "$(field node_surface_max "$4")" "$(field node_input_max "$4")" "$5" "$6" >> "$qtsv"
}
check_quadratic() {  # shape surface volume
  if [ -s "$3" ]; then
    local line
    line=$("$tool" check-quadratic "$@" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
    echo "${line:-valid=no fault=checker_failed}"
  else
    echo "valid=no"
  fi
}
for c in $p2_cases; do
  shape=${c%%-*}
  surface=$surfaces/p2-$c.mesh
  "$tool" generate-p2 "$c" "$surface" > /dev/null || { ours_bad "cannot generate $c"; continue; }
  echo "== quadratic $c" >&2
  for rectify in yes no; do
    dir=$runs/p2-$c/ours-$rectify
    [ "$rectify" = yes ] && flag="" || flag=--no-rectify
    run "$dir" "$tool" mesh-quadratic "$surface" out.mesh --stages $flag
    line=$(grep '^status=' "$dir/log.txt" | tail -n 1 || true)
    st=$(field status "$line")
    share=-; note=""
    if [ "$rc" = timeout ]; then status=timeout; check="valid=-"; ours_bad "p2 $c: time-out"
    elif [ -z "$st" ]; then status="crash(rc=$rc)"; check="valid=-"; ours_bad "p2 $c: crash"
    elif [ "$st" -ge 0 ]; then
      check=$(check_quadratic "$shape" "$surface" "$dir/out.mesh")
      # The quadratic stage against the rest of the run, from the stage times.
      share=$(awk -v total="$(field seconds "$line")" '/^Stage 9 quadratic:/ { q = $4 }
        END { if (total > q && q != "") printf "%.1f", 100 * q / (total - q); else print "-" }' "$dir/log.txt")
      if [ "$(field valid "$check")" = yes ] && [ "$(field node_input_max "$check")" = 0 ]; then
        status=ok
      else
        status=INVALID; note="success reported: $(field invalid "$check") invalid, node distance $(field node_input_max "$check")"
        ours_bad "p2 $c rectify=$rectify: success with an unsound mesh"
      fi
    else
      status="fail $(field code "$line")"; check="valid=-"
      note=$(sed -n 's/.* message=//p' <<< "$line" | tr -s ' ' | cut -c1-90)
      # Without correction an invalid ten-node mesh is refused, not handed out.
      [ "$rectify" = yes ] && [ "$quick" = 1 ] && ours_bad "p2 $c: $status"
    fi
    qrecord "$c" "ours-rectify-$rectify" "$status" "$check" "$share" "$note"
    rm -f "$dir/out.mesh"
  done
  echo "$bad" > "$out/bad"
  [ "$peers" = 1 ] || continue
  edge=$(field edge "$("$tool" field "$surface" point | head -n 1)")
  case "$shape" in
    sphere) model='Sphere(1) = {0, 0, 0, 1};' ;;
    torus) model='Torus(1) = {0, 0, 0, 1, 0.35};' ;;
    nested) model='Sphere(1) = {0, 0, 0, 1}; Sphere(2) = {0, 0, 0, 0.5}; BooleanDifference(3) = { Volume{1}; Delete; }{ Volume{2}; Delete; };' ;;
    cylinder) model='Cylinder(1) = {0, 0, 0, 0, 0, 2, 0.5};' ;;
  esac
  for opt in 0 2; do
    dir=$runs/p2-$c/gmsh-opt$opt
    mkdir -p "$dir"
    printf 'SetFactory("OpenCASCADE");\n%s\nMesh.MeshSizeMin = %s;\nMesh.MeshSizeMax = %s;\nMesh.HighOrderOptimize = %s;\n' \
      "$model" "$edge" "$edge" "$opt" > "$dir.geo"
    run "$dir" bash -c "cp '$dir.geo' in.geo && gmsh in.geo -3 -order 2 -nt 1 -format msh2 -o out.msh"
    if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
    elif [ "$rc" = 0 ] && [ -s "$dir/out.msh" ]; then
      check=$(check_quadratic "$shape" "$surface" "$dir/out.msh")
      [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
    else status="fail(rc=$rc)"; check="valid=-"
    fi
    qrecord "$c" "gmsh-order2-opt$opt" "$status" "$check" - ""
    rm -f "$dir/out.msh"
  done
done
bad=$(cat "$out/bad" 2> /dev/null || echo 0)

# ------------------------------------------------------------------- tables
if [ "$part" = tables ]; then  # our unsound runs, from the rows
  bad=$(cat "$tsv" "$qtsv" 2> /dev/null | awk -F'\t' '$2 ~ /^ours/ && $3 ~ /^(timeout|crash|INVALID)/ { b = 1 }
    $5 == "ours" && $7 ~ /^(timeout|crash|INVALID)/ { b = 1 } END { print b + 0 }')
fi
table() {  # tsv: its rows as Markdown
  local header
  header=$(head -n 1 "$1")
  echo "| ${header//$'\t'/ | } |"
  echo "|$(head -n 1 "$1" | awk -F'\t' '{ for (i = 1; i <= NF; ++i) printf "---|" }')"
  tail -n +2 "$1" | awk -F'\t' '{ line = "|"; for (i = 1; i <= NF; ++i) line = line " " ($i == "" ? "-" : $i) " |"; print line }'
}
machine="$(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //')), $(date -u +%Y-%m-%d)"
md=$results/sizemap.md
[ -s "$tsv" ] && { [ "$run_sizemap" = 1 ] || [ "$part" = tables ]; } && {
  echo "# Size-map meshers side by side"
  echo
  echo "Generated by \`bash tetra/bench/compare-sizemap.sh\` on $machine."
  echo "Ours: the vortel session (isotropic for point and plane, the anisotropic mesher for layer), one thread."
  echo "TetGen: \`tetgen -pYq1.414m\` with the same background grid and sizes; Gmsh: \`-3 -algo del3d|hxt -nt N\`,"
  echo "the size as a MathEval background field, the other size sources off. Fields (every size from the surface's"
  echo "mean edge e): point h = h0 + g|x - x0| (x0 inside, h0 + g * mean distance = e, g at most 0.3),"
  echo "plane h = min(1.5e, 0.5e + 0.3|z - d|), layer the plane's size across z and 1.5e along it."
  echo "Seconds: wall time of the whole program; peak MB: its resident peak. unit share: interior edges whose length"
  echo "in the analytic field (Simpson, 16 intervals) lies in [0.71, 1.41]; q2 share: elements of quality at most 2"
  echo "in the metric at their centroid (1 regular); seeds: vertices whose seed does not hold them within 1e-9"
  echo "(worst: the lowest barycentric coordinate of a vertex in its seed); asked_ratio: the elements over the metric"
  echo "volume of the mesh in unit regular elements (a mesh of unit edges in regular elements would have 1)."
  echo "good before / after: the mesher's own share of element edges (each once per element) of metric length in"
  echo "[1/sqrt 2, sqrt 2], at the start and the end of its optimisation (reported at verbosity 5)."
  echo
  table "$tsv"
  echo
  echo "## Against the targets"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { key = $1 SUBSEP $3 SUBSEP $5 SUBSEP $6; st[key] = $7; tets[key] = $10; rate[key] = $11; bpt[key] = $12
      dmin[key] = $14; dp1[key] = $15; share[key] = $16; mean[key] = $17; lmax[key] = $18; q2[key] = $19
      seeds[key] = $20; asked[key] = $22; gb[key] = $23; ga[key] = $24; kind[$1] = $2; cases[$1 SUBSEP $3] = 1 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END {
      for (c in cases) {
        split(c, p, SUBSEP); s = p[1]; f = p[2]; o = c SUBSEP "ours" SUBSEP 1
        if (kind[s] == "defective") {
          printf "- %s %s (defective): %s\n", s, f, st[o]
          continue
        }
        if (st[o] != "ok") { printf "- %s %s: ours %s\n", s, f, st[o]; continue }
        if (f == "layer") {
          printf "- %s %s: unit share %s%% (>= 70: %s), mean %s (0.85-1.25: %s), q2 share %s%% (>= 90: %s), seeds wrong %s, elements %s times the metric volume in unit regular elements\n",
            s, f, share[o], verdict(share[o] >= 70), mean[o], verdict(mean[o] >= 0.85 && mean[o] <= 1.25), q2[o],
            verdict(q2[o] >= 90), seeds[o], asked[o]
          continue
        }
        best = -1
        for (m in st) { split(m, q, SUBSEP); if (q[1] == s && q[2] == f && q[3] != "ours" && st[m] == "ok" && share[m] > best) best = share[m] }
        t = c SUBSEP "tetgen" SUBSEP 1; g = c SUBSEP "gmsh-del3d" SUBSEP 1
        line = sprintf("- %s %s: unit share %s%% (>= 85: %s", s, f, share[o], verdict(share[o] >= 85))
        if (best >= 0) line = line sprintf("; best peer %s: %s", best, verdict(share[o] >= best - 3))
        line = line sprintf("), mean %s (0.9-1.15: %s), max %s (<= 2.5: %s), dihedral worst %s (>= 8: %s",
          mean[o], verdict(mean[o] >= 0.9 && mean[o] <= 1.15), lmax[o], verdict(lmax[o] <= 2.5), dmin[o], verdict(dmin[o] >= 8))
        if (st[t] == "ok") line = line sprintf("; TetGen %s: %s", dmin[t], verdict(dmin[o] >= dmin[t]))
        line = line sprintf("), 1st percentile %s (>= 18: %s), seeds wrong %s (0: %s)", dp1[o], verdict(dp1[o] >= 18), seeds[o], verdict(seeds[o] == 0))
        if (tets[o] >= 100000 && st[t] == "ok" && rate[t] > 0)
          line = line sprintf(", speed %.2fx TetGen (>= 1.5: %s)", rate[o] / rate[t], verdict(rate[o] >= 1.5 * rate[t]))
        if (tets[o] >= 100000 && st[g] == "ok" && rate[g] > 0)
          line = line sprintf(", %.2fx Gmsh Delaunay (>= 1: %s)", rate[o] / rate[g], verdict(rate[o] >= rate[g]))
        if (tets[o] >= 500000 && bpt[o] != "-") line = line sprintf(", %s B/tet (<= 250: %s)", bpt[o], verdict(bpt[o] <= 250))
        print line
      }
      gen = 0; genok = 0; real = 0; realok = 0
      for (c in cases) {
        split(c, p, SUBSEP); o = c SUBSEP "ours" SUBSEP 1
        if (kind[p[1]] == "generated") { ++gen; genok += st[o] == "ok" }
        if (kind[p[1]] == "real") { ++real; realok += st[o] == "ok" }
      }
      printf "\nValidity: generated %d of %d cases valid and conforming; real %d of %d (target 90 %%).\n", genok, gen, realok, real
      held = 0; measured = 0; lower = ""
      for (c in cases) {
        o = c SUBSEP "ours" SUBSEP 1
        if (st[o] != "ok" || gb[o] == "" || gb[o] == "-") continue
        ++measured
        if (ga[o] + 0 >= gb[o] + 0) ++held
        else { split(c, p, SUBSEP); lower = lower sprintf(" %s %s (%s -> %s)", p[1], p[2], gb[o], ga[o]) }
      }
      printf "Good edges after the optimisation at least before: %d of %d cases%s.\n", held, measured,
        lower == "" ? "" : "; lower on" lower
    }' "$tsv" | sort
  echo
  echo "Our runs that crashed, timed out, failed without a numbered message or reported success with an unsound mesh:" \
       "$( [ "$bad" = 0 ] && echo none || echo SOME, see the table)."
} > "$md"

qmd=$results/quadratic.md
# A half not run keeps its table and the header that dates it.
[ -s "$qtsv" ] && { [ "$run_quadratic" = 1 ] || [ "$part" = tables ]; } && {
  echo "# Quadratic tetrahedra side by side"
  echo
  echo "Generated by \`bash tetra/bench/compare-sizemap.sh\` on $machine."
  echo "Ours: \`element_order\` \"quadratic\" on six-node triangles whose edge nodes lie on the exact surface, one thread,"
  echo "with \`rectify_jacobian\` yes (the default) and no. Gmsh: \`-3 -order 2 -nt 1\` on the OpenCASCADE shape at the"
  echo "input's mean edge length, \`Mesh.HighOrderOptimize\` 0 and 2. valid share: elements whose Jacobian's 20 Bernstein"
  echo "coefficients are positive (where one is not, the determinant sampled on a fine lattice decides); ratio: largest"
  echo "over smallest coefficient of the valid elements; node distances: boundary edge nodes to the exact surface and"
  echo "to the input's node (n/a: the mesher made its own surface); quadratic share: the quadratic stage's time over"
  echo "the rest of the run."
  echo
  table "$qtsv"
  echo
  echo "## Against the targets"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { key = $1 SUBSEP $2; st[key] = $3; rate[key] = $7; vs[key] = $8; p99[key] = $10; worst[key] = $11; nin[key] = $13
      share[key] = $14; cases[$1] = 1 }
    function verdict(ok) { return ok ? "met" : "MISSED" }
    END {
      for (c in cases) {
        o = c SUBSEP "ours-rectify-yes"; g = c SUBSEP "gmsh-order2-opt0"
        if (st[o] != "ok") { printf "- %s: ours %s\n", c, st[o]; continue }
        line = sprintf("- %s: valid %s%% (100: %s), input node distance %s (0: %s), ratio p99 %s (<= 3: %s), worst %s (<= 50: %s), quadratic stage %s%% (<= 30: %s)",
          c, vs[o], verdict(vs[o] == 100), nin[o], verdict(nin[o] == 0), p99[o], verdict(p99[o] <= 3), worst[o],
          verdict(worst[o] <= 50), share[o], verdict(share[o] != "-" && share[o] <= 30))
        if (st[g] == "ok" || st[g] == "invalid")
          line = line sprintf(", %.2fx Gmsh -order 2 elements/s (>= 1: %s)", rate[o] / rate[g], verdict(rate[o] >= rate[g]))
        print line
      }
    }' "$qtsv" | sort
  echo
  echo "Our runs that crashed, timed out or reported success with an unsound mesh: $( [ "$bad" = 0 ] && echo none || echo SOME, see the table)."
} > "$qmd"

# Time against tetrahedra, one series per mesher (isotropic fields).
if [ -s "$tsv" ] && command -v gnuplot > /dev/null; then
  plot=""
  for m in ours:1 tetgen:1 gmsh-del3d:1 gmsh-hxt:1 gmsh-hxt:$threads; do
    dat=$out/series-${m%%:*}-${m##*:}.dat
    awk -F'\t' -v m="${m%%:*}" -v n="${m##*:}" 'NR > 1 && $5 == m && $6 == n && $7 == "ok" && $3 != "layer" { print $10, $8 }' \
      "$tsv" | sort -n > "$dat"
    [ -s "$dat" ] && plot="$plot${plot:+, }\"$dat\" title \"${m%%:*}, ${m##*:} thread(s)\" with points"
  done
  if [ -n "$plot" ]; then
    gnuplot << GP 2> /dev/null || true
set terminal svg size 900,600
set output "$results/sizemap.svg"
set logscale xy
set xlabel "tetrahedra"
set ylabel "wall time (s)"
set key top left
set grid
plot $plot
GP
  fi
fi
echo "compare-sizemap.sh: wrote $tsv, $md, $qtsv and $qmd" >&2
[ "$bad" = 0 ]
