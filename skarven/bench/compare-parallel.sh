#!/usr/bin/env bash
# Side by side on closed surfaces: the parallel mesher (`skarven`, threads
# build), the sequential road (qv_surface_tool mesh, quorvane_tetra_compute_mesh)
# and Gmsh's HXT as a reference, each at one thread and at --threads, and
# the parallel mesher on 8 subdomains at 1, 2, 4 and 8 threads. Every
# run's status, wall and CPU seconds, peak resident memory and tetrahedra are
# recorded and every output is checked by the same code (qv_surface_tool
# check, which shares nothing with the meshers): no flat or inverted element,
# every input triangle a boundary face and nothing else, the enclosed volume.
#   bash skarven/bench/compare-parallel.sh [--quick] [--no-peers] [--threads N] [--limit S]
#        [--tool PATH] [--skarven PATH] [--out DIR] [--results DIR]
#        [--shapes "NAME ..."] [--subdomains N]
#        [--skarven-mpi PATH [--mpirun PATH] [--np "1 2 4"] [--mpi-lib DIR] [--mpi-only]]
#        [--surfaces DIR|fetch [--refine-to T] [--names "NAME ..."] [--no-shapes]]
#        [--quick-set "NAME:KIND ..."]
#        [--scaling "1 2 4 8"] [--single "1 8"]
#   bash skarven/bench/compare-parallel.sh --defaults [--pin CPUS] [--tetra-mesh PATH] [--skarven PATH]
#        [--tool PATH] [--out DIR] [--results DIR] [--surfaces DIR|fetch] [--above N] [--runs R]
# Without --tool / --skarven it builds both in build-bench (Release) and
# installs Gmsh when peers are asked for. --quick: small generated shapes,
# one and two threads, 2 subdomains, -np 2, no peers unless asked (the ctest);
# its stand-ins for real and defective surfaces are --quick-set's generated
# shapes (default "sphere-2:real open-3:defective crossing-3:defective"), the
# real ones refined to --refine-to triangles (default 1000 there).
# Writes DIR/parallel.tsv and DIR/parallel.md, and with gnuplot the plots
# of plot-parallel.sh (speed-up against threads, time against tetrahedra).
# --shapes and --subdomains replace the generated shapes and the fixed
# decomposition (the largest runs). Exit status 1 when a run of ours
# crashes, times out or reports success with an unsound mesh (and, with
# --quick, when a generated shape fails).
# --skarven-mpi adds the message-passing rows: skarven_mpi under mpirun at
# each --np (one subdomain a process) with --merge_subdomains yes, the merged
# mesh checked and the per-process files reassembled through their ".global"
# tables and checked too, beside the threads build on as many subdomains at
# as many threads. --mpi-lib is the folder of the OpenMPI glue library put
# first on the library path (default: the build folder's "openmpi"); --mpi-only
# leaves out the other rows.
# --surfaces adds the real and defective surfaces of a folder written by
# tetra/bench/surfaces/fetch.sh ("fetch" runs it into DIR/surfaces-set): each
# real surface refined by `qv_surface_tool refine` (every triangle split in
# four, the geometry unchanged) until it has at least T triangles (default
# 80000), then meshed with the same rows as the generated shapes; each
# defective surface, as it is, by skarven on the fixed decomposition and by
# the sequential road, which must fail with a named cause (a success is
# judged by the check, a failure without an ERROR line is counted as a
# fault). --names keeps those surfaces only; --no-shapes leaves out the
# generated shapes. --scaling sets the thread counts of the fixed
# decomposition's rows, --single those of the one-subdomain, sequential and
# Gmsh rows (default 1 and --threads).
# --defaults runs the checks of the parallel mesher at its defaults instead
# (no subdomain count given): on every surface of the set (--surfaces, default
# fetch: tetra/bench/surfaces/fetch.sh, the set tetra/bench/compare-peers.sh
# uses, and its generated shapes) whose skarven mesh at one thread has more
# than --above tetrahedra (default 1000000), skarven at 1, 2 and 4 threads
# and qv-tetra-mesh (--tetra-mesh) at one, --runs runs each (default 3,
# medians), pinned to --pin (default: four processors, when taskset can);
# every mesh checked by qv_surface_tool check; the ratio of qv-tetra-mesh's
# one-thread wall to skarven's at four threads, which is to be at least 2.
# Then OpenFOAM's tutorial bullet (the openfoam-examples package, the
# cleaner's real set), refined once by midpoint splits (111,008 triangles),
# on 1 and 4 subdomains at 4 threads: both valid, within 10 % of each
# other's element count. Writes DIR/defaults.tsv and DIR/defaults.md; exit
# status 1 when a mesh is unsound or a run fails.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
skarven=""
out=$root/build-bench/compare-parallel
results=""
quick=0
peers=1
peers_set=0
limit=900
threads=8
shapes_asked=""
subdomains_asked=""
skarven_mpi=""
mpirun=mpirun
nps="1 2 4"
nps_set=0
mpi_lib=""
mpi_only=0
surface_set=""
refine_to=80000
refine_to_set=0
quick_set="sphere-2:real open-3:defective crossing-3:defective"
names=""
no_shapes=0
scaling_asked=""
single=""
defaults=0
pin=""
tetra_mesh=""
above=1000000
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --defaults) defaults=1; shift ;;
    --pin) pin=$2; shift 2 ;;
    --tetra-mesh) tetra_mesh=$2; shift 2 ;;
    --above) above=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --quick) quick=1; shift ;;
    --no-peers) peers=0; peers_set=1; shift ;;
    --peers) peers=1; peers_set=1; shift ;;
    --tool) tool=$2; shift 2 ;;
    --skarven) skarven=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --shapes) shapes_asked=$2; shift 2 ;;
    --subdomains) subdomains_asked=$2; shift 2 ;;
    --skarven-mpi) skarven_mpi=$2; shift 2 ;;
    --mpirun) mpirun=$2; shift 2 ;;
    --np) nps=$2; nps_set=1; shift 2 ;;
    --mpi-lib) mpi_lib=$2; shift 2 ;;
    --mpi-only) mpi_only=1; shift ;;
    --surfaces) surface_set=$2; shift 2 ;;
    --refine-to) refine_to=$2; refine_to_set=1; shift 2 ;;
    --quick-set) quick_set=$2; shift 2 ;;
    --names) names=$2; shift 2 ;;
    --no-shapes) no_shapes=1; shift ;;
    --scaling) scaling_asked=$2; shift 2 ;;
    --single) single=$2; shift 2 ;;
    *) echo "compare-parallel.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ "$quick" = 1 ]; then
  [ "$peers_set" = 1 ] || peers=0
  threads=2
  [ "$nps_set" = 1 ] || nps=2
fi
[ "$defaults" = 0 ] || peers=0
if [ "$defaults" = 1 ] && [ -z "$tetra_mesh" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel 5 --target qv-tetra-mesh > /dev/null
  tetra_mesh=$root/build-bench/examples/qv-tetra-mesh
fi
if [ -z "$tool" ] || [ -z "$skarven" ]; then
  if [ "$peers" = 1 ] && ! command -v gmsh > /dev/null; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends gmsh time
  fi
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel 5 --target qv_surface_tool skarven > /dev/null
  tool=$root/build-bench/tetra/qv_surface_tool
  skarven=$root/build-bench/programs/skarven/skarven
fi
for x in "$tool" "$skarven"; do
  [ -x "$x" ] || { echo "compare-parallel.sh: missing program $x" >&2; exit 2; }
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
skarven=$(cd "$(dirname "$skarven")" && pwd)/$(basename "$skarven")
if [ -n "$skarven_mpi" ]; then
  [ -x "$skarven_mpi" ] || { echo "compare-parallel.sh: missing program $skarven_mpi" >&2; exit 2; }
  skarven_mpi=$(cd "$(dirname "$skarven_mpi")" && pwd)/$(basename "$skarven_mpi")
  [ -n "$mpi_lib" ] || mpi_lib=$(dirname "$skarven_mpi")/../../openmpi
  [ -d "$mpi_lib" ] || { echo "compare-parallel.sh: no OpenMPI glue folder $mpi_lib" >&2; exit 2; }
  mpi_lib=$(cd "$mpi_lib" && pwd)
  command -v "$mpirun" > /dev/null || { echo "compare-parallel.sh: $mpirun missing (apt-get install -y openmpi-bin)" >&2; exit 2; }
elif [ "$mpi_only" = 1 ]; then
  echo "compare-parallel.sh: --mpi-only needs --skarven-mpi" >&2; exit 2
fi
if [ "$peers" = 1 ]; then
  command -v gmsh > /dev/null || { echo "compare-parallel.sh: gmsh missing (apt-get install -y gmsh)" >&2; exit 2; }
fi
[ -n "$results" ] || results=$out
mkdir -p "$out/surfaces" "$out/runs" "$results"
out=$(cd "$out" && pwd)
results=$(cd "$results" && pwd)

# Generated shapes of known answer, from about 40 thousand to 2 million
# tetrahedra (the largest runs stay modest: the machine is shared).
if [ "$quick" = 1 ]; then
  shapes="sphere-3 torus-32x16 nested-2 plate-8"
  subdomains=2 scaling="1 2"
else
  subdomains=8 scaling="1 2 4 8"
  shapes="sphere-4 sphere-5 sphere-6 torus-128x64 torus-256x128 nested-4 plate-120"
fi
[ -z "$shapes_asked" ] || shapes=$shapes_asked
[ -z "$subdomains_asked" ] || subdomains=$subdomains_asked
[ "$no_shapes" = 0 ] || shapes=""
[ -z "$scaling_asked" ] || scaling=$scaling_asked
[ -n "$single" ] || single="1 $threads"
[[ "$refine_to" =~ ^[0-9]+$ ]] || { echo "compare-parallel.sh: --refine-to takes a triangle count" >&2; exit 2; }
if [ "$surface_set" = fetch ]; then
  surface_set=$out/surfaces-set
  bash "$root/tetra/bench/surfaces/fetch.sh" --tool "$tool" --out "$surface_set" > /dev/null
fi
if [ "$quick" = 1 ] && [ -z "$surface_set" ]; then
  # The refined and defective road on small stand-ins: a coarse sphere in
  # the place of a real surface, an open and a self-crossing one.
  surface_set=$out/quick-set
  mkdir -p "$surface_set"
  printf 'name\tkind\tsource\tsummary\n' > "$surface_set/surfaces.tsv"
  for pair in $quick_set; do
    summary=$("$tool" generate "${pair%%:*}" "$surface_set/${pair%%:*}.mesh")
    printf '%s\t%s\tgenerated\t%s\n' "${pair%%:*}" "${pair#*:}" "$summary" >> "$surface_set/surfaces.tsv"
  done
  [ "$refine_to_set" = 1 ] || refine_to=1000
fi
if [ -n "$surface_set" ]; then
  [ -s "$surface_set/surfaces.tsv" ] || { echo "compare-parallel.sh: no surfaces.tsv in $surface_set" >&2; exit 2; }
  surface_set=$(cd "$surface_set" && pwd)
fi

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: in DIR under the time limit; sets secs (wall), cpu
# (user + system), peak_kb and rc.
run() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  rc=0
  secs=- cpu=- peak_kb=-
  if [ ! -x /usr/bin/time ]; then  # no CPU time or memory figures then
    local start end
    start=$(date +%s.%N)
    (cd "$dir" && timeout "$limit" "$@" < /dev/null > log.txt 2>&1) || rc=$?
    end=$(date +%s.%N)
    secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
    if [ "$rc" = 124 ]; then rc=timeout; fi
    return 0
  fi
  (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" < /dev/null > log.txt 2>&1) || rc=$?
  if [ -s "$dir/time.txt" ]; then
    local w u s k
    read -r w u s k < <(tail -n 1 "$dir/time.txt") || true
    if [[ "$k" =~ ^[0-9]+$ ]]; then
      secs=$w
      cpu=$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%.2f", a + b }')
      peak_kb=$k
    fi
  fi
  if [ "$rc" = 124 ]; then rc=timeout; fi
}

check_output() {  # surface.mesh output: the check's line, or valid=no
  if [ -s "$2" ]; then
    local line
    line=$("$tool" check "$1" "$2" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
    echo "${line:-valid=no fault=checker_failed}"
  else
    echo "valid=no fault=no_output"
  fi
}

# The checks at the defaults: skarven given no subdomain count.
if [ "$defaults" = 1 ]; then
  [ -x "$tetra_mesh" ] || { echo "compare-parallel.sh: missing program $tetra_mesh" >&2; exit 2; }
  tetra_mesh=$(cd "$(dirname "$tetra_mesh")" && pwd)/$(basename "$tetra_mesh")
  if [ -z "$pin" ] && command -v taskset > /dev/null; then
    pin=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); ++i) print i }' |
      head -n 4 | paste -sd, -)
  fi
  prefix=()
  [ -z "$pin" ] || prefix=(taskset -c "$pin")
  [ -n "$surface_set" ] || surface_set=fetch
  if [ "$surface_set" = fetch ]; then
    surface_set=$out/surfaces-set
    bash "$root/tetra/bench/surfaces/fetch.sh" --tool "$tool" --out "$surface_set" > /dev/null
  fi
  [ -s "$surface_set/surfaces.tsv" ] || { echo "compare-parallel.sh: no surfaces.tsv in $surface_set" >&2; exit 2; }
  # The bullet of OpenFOAM's tutorials, refined once.
  debs=$out/debs
  mkdir -p "$debs" "$out/extract"
  compgen -G "$debs/openfoam-examples_*.deb" > /dev/null ||
    (cd "$debs" && apt-get download openfoam-examples) ||
    (apt-get update -qq && cd "$debs" && apt-get download openfoam-examples)
  dpkg-deb -x "$debs"/openfoam-examples_*.deb "$out/extract"
  bullet_gz=$(find "$out/extract" -name bullet.stl.gz -print -quit)
  [ -n "$bullet_gz" ] || { echo "compare-parallel.sh: no bullet.stl.gz in openfoam-examples" >&2; exit 2; }
  gunzip -c "$bullet_gz" > "$out/surfaces/bullet.stl"
  "$tool" convert "$out/surfaces/bullet.stl" "$out/surfaces/bullet.mesh" > /dev/null
  "$tool" refine "$out/surfaces/bullet.mesh" "$out/surfaces/bullet-r1.mesh" 1 > /dev/null

  median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
  # timed DIR SURFACE COMMAND...: --runs runs under the pin; sets wall and cpu
  # (medians), status (ok, INVALID, fail(rc)) and check (the first run's).
  timed() {
    local dir=$1 surface=$2 r w u sys walls=() cpus=()
    shift 2
    rm -rf "$dir"
    mkdir -p "$dir"
    status=ok check="valid=-"
    for ((r = 0; r < runs; ++r)); do
      rm -f "$dir/out.meshb"
      if ! (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %U %S' -o time.txt "${prefix[@]}" "$@" \
              < /dev/null > log.txt 2>&1); then
        status="fail(rc)"; bad=1; break
      fi
      read -r w u sys < <(tail -n 1 "$dir/time.txt")
      walls+=("$w")
      cpus+=("$(awk -v a="$u" -v b="$sys" 'BEGIN { printf "%.2f", a + b }')")
      if [ "$r" = 0 ]; then
        check=$(check_output "$surface" "$dir/out.meshb")
        [ "$(field valid "$check")" = yes ] || { status=INVALID; bad=1; }
      fi
    done
    wall=$(printf '%s\n' "${walls[@]:-0}" | median)
    cpu=$(printf '%s\n' "${cpus[@]:-0}" | median)
    rm -f "$dir/out.meshb"
  }
  tsv=$results/defaults.tsv
  printf 'surface\ttriangles\trun\tthreads\tsubdomains\tstatus\twall_s\tcpu_s\ttetrahedra\tvalid\tmin_dihedral\tnote\n' > "$tsv"
  row() {  # surface triangles run threads subdomains note
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$status" "$wall" "$cpu" \
      "$(field tetrahedra "$check")" "$(field valid "$check")" "$(field min_dihedral "$check")" "$6" >> "$tsv"
  }
  subdomains_of() {  # log: the subdomain count a run chose (its line at --verbose 5)
    sed -n 's/^ *\([0-9]*\) subdomains on [0-9]* threads.*/\1/p' "$1" | tail -n 1
  }
  bad=0
  checks=()
  while IFS=$'\t' read -r name kind source summary; do
    [ "$kind" = real ] || [ "$kind" = generated ] || continue
    [ -z "$names" ] || [[ " $names " == *" $name "* ]] || continue
    surface=$surface_set/$name.mesh
    [ -s "$surface" ] || continue
    triangles=$(field triangles "$summary")
    dir=$out/runs/$name
    # Only the surfaces above the size: one run at one thread decides.
    runs_asked=$runs
    runs=1
    timed "$dir/size" "$surface" "$skarven" --in "$surface" --out out.meshb --max_number_of_threads 1 --verbose 0
    runs=$runs_asked
    tets=$(field tetrahedra "$check")
    [[ "$tets" =~ ^[0-9]+$ ]] && [ "$tets" -gt "$above" ] || continue
    echo "== $name ($triangles triangles, $tets tetrahedra)" >&2
    for t in 1 2 4; do
      timed "$dir/skarven-$t" "$surface" "$skarven" --in "$surface" --out out.meshb --max_number_of_threads "$t" --verbose 5
      row "$name" "$triangles" skarven "$t" "$(subdomains_of "$dir/skarven-$t/log.txt")" ""
      [ "$t" = 4 ] && skarven4=$wall
    done
    timed "$dir/tetra-1" "$surface" "$tetra_mesh" -q -t 1 "$surface" out.meshb
    ratio=$(awk -v a="$wall" -v b="$skarven4" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    row "$name" "$triangles" qv-tetra-mesh 1 - "qv-tetra-mesh 1 thread / skarven 4 threads: $ratio"
    checks+=("$name: qv-tetra-mesh one thread / skarven at its defaults on 4 threads = $ratio (at least 2: \
$(awk -v r="$ratio" 'BEGIN { print (r >= 2 ? "yes" : "no") }'))")
  done < <(tail -n +2 "$surface_set/surfaces.tsv")
  # The refined bullet on one and four subdomains.
  surface=$out/surfaces/bullet-r1.mesh
  triangles=$(awk '/^ *Triangles *$/ { getline; print $1; exit }' "$surface")
  for n in 1 4; do
    timed "$out/runs/bullet-r1/sd-$n" "$surface" "$skarven" --in "$surface" --out out.meshb --max_number_of_threads 4 \
      --number_of_subdomains "$n" --verbose 0
    row bullet-r1 "$triangles" skarven 4 "$n" ""
    eval "bullet_$n=$(field tetrahedra "$check")"
  done
  if [[ "${bullet_1:-}" =~ ^[0-9]+$ ]] && [[ "${bullet_4:-}" =~ ^[0-9]+$ ]]; then
    change=$(awk -v a="$bullet_4" -v b="$bullet_1" 'BEGIN { printf "%+.1f", 100 * (a - b) / b }')
    checks+=("bullet-r1: 4 subdomains $bullet_4 tetrahedra against one subdomain's $bullet_1 ($change %; within 10 %: \
$(awk -v c="$change" 'BEGIN { print (c <= 10 && c >= -10 ? "yes" : "no") }'))")
  fi
  md=$results/defaults.md
  {
    echo "# The parallel mesher at its defaults"
    echo
    echo "$(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) processors online, runs pinned to ${pin:-none}, load at the end"
    echo "$(cut -d' ' -f1-3 /proc/loadavg); median of $runs runs; every mesh checked by \`qv_surface_tool check\`."
    echo
    echo "| surface | triangles | run | threads | subdomains | status | wall s | CPU s | tetrahedra | valid | min dihedral | note |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    awk -F'\t' 'NR > 1 { printf "|"; for (i = 1; i <= 12; ++i) printf " %s |", $i; print "" }' "$tsv"
    echo
    for c in "${checks[@]}"; do echo "- $c"; done
  } > "$md"
  echo "compare-parallel.sh: $tsv, $md" >&2
  exit "$bad"
fi

tsv=$results/parallel.tsv
printf 'surface\ttriangles\tmesher\tthreads\tstatus\twall_s\tcpu_s\tpeak_MB\ttetrahedra\ttets_per_cpu_s\tbytes_per_tet\tvalid\tmin_dihedral\tp1_dihedral\trr_worst\trr_mean\tquality_worst\tquality_mean\tnote\n' > "$tsv"
bad=0
expect_failure=0  # set while the defective rows run

record() {  # surface triangles mesher threads status check note
  local check=$6 tets rate=- bpt=- mb=-
  tets=$(field tetrahedra "$check")
  [ -n "$tets" ] || tets=-
  if [ "$tets" != - ] && [ "$cpu" != - ]; then
    rate=$(awk -v n="$tets" -v s="$cpu" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
    [ "$peak_kb" = - ] || bpt=$(awk -v n="$tets" -v k="$peak_kb" 'BEGIN { printf "%.0f", k * 1024 / n }')
  fi
  [ "$peak_kb" = - ] || mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  local v
  v=$(field valid "$check")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" \
    "$secs" "$cpu" "$mb" "$tets" "$rate" "$bpt" "${v:--}" "$(field min_dihedral "$check")" \
    "$(field p1_dihedral "$check")" "$(field radius_ratio_worst "$check")" "$(field radius_ratio_mean "$check")" \
    "$(field quality_worst "$check")" "$(field quality_mean "$check")" "$7" >> "$tsv"
}

fail_note() {  # log: the first ERROR line, or the tool's code and message
  { grep -m1 '^ERROR' "$1" || sed -n 's/^status=.* \(code=.*\)/\1/p' "$1" | head -n 1; } | tr '\t' ' ' | tr -s ' ' |
    cut -c1-110 || true
}

# ours NAME SURFACE TRIANGLES MESHER THREADS COMMAND...: one run of ours,
# judged by its exit status and the check.
ours() {
  local name=$1 surface=$2 triangles=$3 mesher=$4 n=$5 dir=$out/runs/$1/$4-$5
  shift 5
  run "$dir" "$@"
  local status check note=""
  if [ "$rc" = timeout ]; then
    status=timeout; check="valid=-"; note="over ${limit} s"; bad=1
  elif [ "$rc" = 0 ]; then
    check=$(check_output "$surface" "$dir/out.mesh")
    if [ "$(field valid "$check")" = yes ]; then
      status=ok
    else
      status=INVALID; note="success reported, $(field fault "$check")"; bad=1
      echo "compare-parallel.sh: $name: $mesher reported success with an unsound mesh" >&2
    fi
  elif [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then  # ended by a signal
    status="crash(rc=$rc)"; check="valid=-"; bad=1
  else
    status="fail(rc=$rc)"; check="valid=-"
    note=$(fail_note "$dir/log.txt")
    # The generated shapes must mesh; a defective one must fail.
    [ "$quick" = 1 ] && [ "$expect_failure" = 0 ] && bad=1
  fi
  record "$name" "$triangles" "$mesher" "$n" "$status" "$check" "$note"
  [ "$status" = INVALID ] || rm -f "$dir/out.mesh"
}

# mpi_rows: skarven_mpi at each process count, the merged mesh and the
# reassembled per-process files both checked (same counts asked of both),
# then the threads build on as many subdomains at as many threads (unless a
# scaling row is that run), whose tetrahedron count the note compares with.
threads_count() {  # mesher threads: the tetrahedra of this shape's row, if any
  awk -F'\t' -v m="$1" -v s="$name" -v n="$2" '$1 == s && $3 == m && $4 == n { t = $9 } END { print t }' "$tsv"
}
mpi_rows() {
  local np dir check whole status note parts k f ext reference ours_n theirs_n
  for np in $nps; do
    dir=$out/runs/$name/skarven-mpi-$np
    run "$dir" env LD_LIBRARY_PATH="$mpi_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" "$mpirun" --allow-run-as-root \
      --oversubscribe --bind-to none --mca btl self,vader -x LD_LIBRARY_PATH -np "$np" "$skarven_mpi" \
      --in "$surface" --out out.mesh --merge_subdomains yes --verbose 0
    note=""
    if [ "$rc" = timeout ]; then
      status=timeout; check="valid=-"; note="over ${limit} s"; bad=1
    elif [ "$rc" = 0 ]; then
      check=$(check_output "$surface" "$dir/out.mesh")
      parts=()
      for ((k = 1; k <= np; ++k)); do
        for ext in global mesh; do
          f=$(printf '%s/out.%06d.%s' "$dir" "$k" "$ext")
          [ -s "$f" ] && parts+=("$f")
        done
      done
      whole="valid=no fault=not_reassembled"
      if [ "${#parts[@]}" = $((2 * np)) ] &&
         awk -v triangles="$triangles" -f "$root/programs/skarven/tests/reassemble.awk" "${parts[@]}" \
           > "$dir/whole.mesh" 2> "$dir/reassemble.txt"; then
        whole=$(check_output "$surface" "$dir/whole.mesh")
      fi
      if [ "$(field valid "$check")" != yes ]; then
        status=INVALID; note="success reported, merged $(field fault "$check")"; bad=1
      elif [ "$(field valid "$whole")" != yes ]; then
        status=INVALID; note="success reported, reassembled $(field fault "$whole")"; bad=1
      elif [ "$(field tetrahedra "$whole")" != "$(field tetrahedra "$check")" ] ||
           [ "$(field vertices "$whole")" != "$(field vertices "$check")" ]; then
        status=INVALID; note="reassembled and merged meshes differ"; bad=1
      else
        status=ok; note="reassembled valid"
      fi
      [ "$status" = ok ] || echo "compare-parallel.sh: $name: skarven_mpi -np $np: $note" >&2
    elif [ "$rc" -gt 128 ] && [ "$rc" -lt 160 ]; then
      status="crash(rc=$rc)"; check="valid=-"; bad=1
    else
      status="fail(rc=$rc)"; check="valid=-"
      note=$(fail_note "$dir/log.txt")
      [ "$quick" = 1 ] && bad=1
    fi
    ours_n=$(field tetrahedra "$check")
    local saved_secs=$secs saved_cpu=$cpu saved_peak=$peak_kb
    theirs_n=$(threads_count "skarven-${np}sd" "$np")
    if [ -z "$theirs_n" ]; then  # not among the scaling rows
      ours "$name" "$surface" "$triangles" "skarven-${np}sd" "$np" \
        "$skarven" --in "$surface" --out out.mesh --verbose 0 --max_number_of_threads "$np" \
        --number_of_subdomains "$np"
      theirs_n=$(threads_count "skarven-${np}sd" "$np")
    fi
    if [[ "$ours_n" =~ ^[0-9]+$ ]] && [[ "$theirs_n" =~ ^[0-9]+$ ]]; then
      note="$note; threads build $theirs_n tets ($(awk -v a="$ours_n" -v b="$theirs_n" \
        'BEGIN { printf "%+.1f %%", 100 * (a - b) / b }'))"
    fi
    secs=$saved_secs cpu=$saved_cpu peak_kb=$saved_peak
    record "$name" "$triangles" skarven-mpi "$np" "$status" "$check" "$note"
    [ "$status" = INVALID ] || rm -f "$dir"/*.mesh
  done
}

# mesh_rows: every row of one closed surface ($name, $surface, $triangles).
mesh_rows() {
  if [ "$mpi_only" = 1 ]; then mpi_rows; return; fi
  # Thread scaling on a fixed decomposition: the same subdomains at every
  # thread count, so the meshes are the same and only the time changes.
  for n in $scaling; do
    ours "$name" "$surface" "$triangles" "skarven-${subdomains}sd" "$n" \
      "$skarven" --in "$surface" --out out.mesh --verbose 0 --max_number_of_threads "$n" \
      --number_of_subdomains "$subdomains"
  done
  [ -z "$skarven_mpi" ] || mpi_rows
  for n in $single; do
    ours "$name" "$surface" "$triangles" skarven "$n" \
      "$skarven" --in "$surface" --out out.mesh --verbose 0 --max_number_of_threads "$n"
    ours "$name" "$surface" "$triangles" sequential "$n" "$tool" mesh "$surface" out.mesh "$n"
    [ "$peers" = 1 ] || continue
    dir=$out/runs/$name/gmsh-hxt-$n
    run "$dir" bash -c "cp '$surface' in.mesh && printf 'Merge \"in.mesh\";\nSurface Loop(1) = Surface{:};\nVolume(1) = {1};\n' > in.geo && gmsh in.geo -3 -algo hxt -nt $n -format mesh -o out.mesh"
    if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
    elif [ "$rc" = 0 ] && [ -s "$dir/out.mesh" ] && ! grep -q '^Error' "$dir/log.txt"; then
      check=$(check_output "$surface" "$dir/out.mesh")
      [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
    else status="fail(rc=$rc)"; check="valid=-"
    fi
    note=""
    [ "$status" = invalid ] && note="$(field fault "$check")"
    record "$name" "$triangles" gmsh-hxt "$n" "$status" "$check" "$note"
    rm -f "$dir/out.mesh" "$dir/in.mesh"
  done
}

# defective_rows: a defective surface must fail with its cause named.
defective_rows() {
  local mesher n last log expect_failure=1
  for mesher in "skarven-${subdomains}sd" sequential; do
    n=$([ "$mesher" = sequential ] && echo 1 || echo "$threads")
    if [ "$mesher" = sequential ]; then
      ours "$name" "$surface" "$triangles" "$mesher" "$n" "$tool" mesh "$surface" out.mesh "$n"
    else
      ours "$name" "$surface" "$triangles" "$mesher" "$n" \
        "$skarven" --in "$surface" --out out.mesh --verbose 0 --max_number_of_threads "$n" \
        --number_of_subdomains "$subdomains"
    fi
    last=$(tail -n 1 "$tsv")
    log=$out/runs/$name/$mesher-$n/log.txt
    if [[ "$(cut -f5 <<< "$last")" == fail* ]] && ! grep -q '^ERROR' "$log" &&
       ! grep -Eq 'message= *[^- ]' "$log"; then
      echo "compare-parallel.sh: $name: $mesher failed without naming the cause" >&2
      bad=1
    fi
  done
}

for name in $shapes; do
  surface=$out/surfaces/$name.mesh
  summary=$("$tool" generate "$name" "$surface")
  triangles=$(field triangles "$summary")
  echo "== $name ($triangles triangles)" >&2
  mesh_rows
done

if [ -n "$surface_set" ]; then
  while IFS=$'\t' read -r name kind source summary; do
    [ "$kind" = real ] || [ "$kind" = defective ] || continue
    [ -z "$names" ] || [[ " $names " == *" $name "* ]] || continue
    [ -s "$surface_set/$name.mesh" ] || continue
    triangles=$(field triangles "$summary")
    if [ "$kind" = defective ]; then
      surface=$surface_set/$name.mesh
      echo "== $name (defective, $triangles triangles)" >&2
      defective_rows
      continue
    fi
    original=$summary
    rounds=0
    t=$triangles
    while [ "$t" -lt "$refine_to" ] && [ "$rounds" -lt 8 ]; do t=$((4 * t)); rounds=$((rounds + 1)); done
    surface=$out/surfaces/$name-r$rounds.mesh
    summary=$("$tool" refine "$surface_set/$name.mesh" "$surface" "$rounds") ||
      { echo "compare-parallel.sh: $name: refine failed" >&2; bad=1; continue; }
    # Splitting at midpoints keeps the enclosed volume and the topology.
    if [ "$(field closed "$summary")" != "$(field closed "$original")" ] ||
       ! awk -v a="$(field volume "$summary")" -v b="$(field volume "$original")" \
         'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; exit !(d <= 1e-9 * m + 1e-300) }'; then
      echo "compare-parallel.sh: $name: the refined surface differs from the input ($summary)" >&2
      bad=1
      continue
    fi
    triangles=$(field triangles "$summary")
    name=$name-r$rounds
    echo "== $name (real, refined $rounds times, $triangles triangles)" >&2
    mesh_rows
  done < <(tail -n +2 "$surface_set/surfaces.tsv")
fi

md=$results/parallel.md
{
  echo "# Parallel tetra mesher side by side"
  echo
  echo "$(date -u +%Y-%m-%d), $(nproc) processors online (shared machine). CPU seconds are user + system;"
  echo "tetrahedra per CPU second and bytes per tetrahedron (peak resident memory) from them."
  echo "Every mesh checked by \`qv_surface_tool check\`; an invalid peer mesh counts as that peer's failure."
  if [ -n "$skarven_mpi" ]; then
    echo "\`skarven-mpi\` rows: the threads column is the number of processes (one subdomain each), CPU seconds"
    echo "are all processes' (their waits included), peak memory the largest process's."
  fi
  echo
  echo "| surface | triangles | mesher | threads | status | wall s | CPU s | peak MB | tetrahedra | tets / CPU s | bytes / tet | valid | min dihedral | 1% dihedral | radius ratio worst | mean | quality worst | mean | note |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  awk -F'\t' 'NR > 1 { printf "|"; for (i = 1; i <= 19; ++i) printf " %s |", $i; print "" }' "$tsv"
} > "$md"
bash "$here/plot-parallel.sh" "$tsv" "$results" || true
echo "compare-parallel.sh: $tsv, $md" >&2
exit "$bad"
