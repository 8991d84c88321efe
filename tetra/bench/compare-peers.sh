#!/usr/bin/env bash
# Side by side on every surface of the set (surfaces/fetch.sh): our default
# road (quorvane_tetra_compute_mesh, one thread and each count of --threads
# through max_number_of_threads), TetGen (tetgen -pYq1.414) and Gmsh's HXT
# (one thread and the largest count). Each run's status, wall and processor time, peak resident
# memory and tetrahedra are recorded, and every output mesh is checked by the
# same code (qv_surface_tool check): no flat or inverted element, every input
# triangle a face, the boundary closed, the enclosed volume matched, and the
# quality figures. The set (surfaces/fetch.sh) holds co-spherical globes and
# real parts refined 1-to-4, where a stage growing faster than the mesh
# shows in the cost per tetrahedron. The other meshers are run as references
# only.
#   bash tetra/bench/compare-peers.sh [--quick] [--no-peers] [--tool PATH] [--out DIR] [--results DIR]
#                                     [--threads N[,N...]] [--limit S] [--only NAME,NAME...]
# Without --tool, it installs what it needs (the build's packages, TetGen,
# Gmsh, time, gnuplot) and builds the tool in build-bench (Release).
# --quick: small generated surfaces only (the smoke test); --no-peers: ours
# only; --only: those surfaces of the set only (the others are still built);
# --threads: the thread counts besides one (default: every processor).
# Writes DIR/peers.tsv, DIR/peers.md and DIR/peers.svg (gnuplot).
# Exit status 1 when one of our runs crashes, times out or reports success
# with an unsound mesh (and, with --quick, when a generated shape fails).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
out=$root/build-bench/compare-peers
results=""
quick=0
peers=1
limit=900
threads=$(nproc)
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --only) only=",$2,"; shift 2 ;;
    *) echo "compare-peers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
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
[ -x "$tool" ] || { echo "compare-peers.sh: build qv_surface_tool first ($tool)" >&2; exit 2; }
# Our thread counts after one, and the largest (the peers' and the plot's).
counts=$(tr ',' ' ' <<< "$threads")
for n in $counts; do
  [[ "$n" =~ ^[0-9]+$ ]] && [ "$n" -ge 1 ] || { echo "compare-peers.sh: bad thread count $n" >&2; exit 2; }
done
threads=$(tr ' ' '\n' <<< "$counts" | sort -n | tail -n 1)
ours_counts=$(tr ' ' '\n' <<< "1 $counts" | awk '!seen[$0]++' | tr '\n' ' ')
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
if [ -z "$results" ]; then
  if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi
fi
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
surfaces=$out/surfaces
runs=$out/runs
mkdir -p "$runs"

if [ "$quick" = 1 ]; then
  bash "$here/surfaces/fetch.sh" --tool "$tool" --out "$surfaces" --quick
else
  bash "$here/surfaces/fetch.sh" --tool "$tool" --out "$surfaces"
fi
if [ "$peers" = 1 ]; then
  for p in tetgen gmsh; do
    command -v $p > /dev/null || { echo "compare-peers.sh: $p missing (apt-get install -y tetgen gmsh)" >&2; exit 2; }
  done
fi
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: runs in DIR under the time limit; sets secs, peak_kb,
# cpu (user + system seconds of the command and its children, "-" without
# /usr/bin/time) and rc.
run() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  rc=0
  if [ -n "$timer" ]; then
    (cd "$dir" && timeout "$limit" "$timer" -f '%e %M %U %S' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  else
    (cd "$dir" && timeout "$limit" "$@" > log.txt 2>&1) || rc=$?
  fi
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peak_kb=-
  cpu=-
  if [ -s "$dir/time.txt" ]; then
    local user="" sys=""
    read -r _ peak_kb user sys < <(tail -n 1 "$dir/time.txt") || true
    [[ "$peak_kb" =~ ^[0-9]+$ ]] || peak_kb=-
    if [[ "$user" =~ ^[0-9.]+$ && "$sys" =~ ^[0-9.]+$ ]]; then
      cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
    fi
  fi
  if [ "$rc" = 124 ]; then rc=timeout; fi
}

tsv=$results/peers.tsv
printf 'surface\tkind\ttriangles\tinput_min_angle\tmesher\tthreads\tstatus\tseconds\tpeak_MB\ttetrahedra\ttets_per_s\tbytes_per_tet\tvalid\tmin_dihedral\tp1_dihedral\trr_worst\trr_mean\tquality_worst\tquality_mean\tnote\tcpu_seconds\n' > "$tsv"
bad=0

record() {  # surface kind triangles angle mesher threads status check note
  local check=$8 tets=- rate=- bpt=- mb=-
  tets=$(field tetrahedra "$check")
  [ -z "$tets" ] && tets=-
  if [ "$tets" != - ] && [ "$tets" -gt 0 ]; then
    rate=$(awk -v n="$tets" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
    [ "$peak_kb" != - ] && bpt=$(awk -v n="$tets" -v k="$peak_kb" 'BEGIN { printf "%.0f", k * 1024 / n }')
  fi
  [ "$peak_kb" != - ] && mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  local v
  v=$(field valid "$check")
  [ -z "$v" ] && v=-
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$7" \
    "$secs" "$mb" "$tets" "$rate" "$bpt" "$v" "$(field min_dihedral "$check")" "$(field p1_dihedral "$check")" \
    "$(field radius_ratio_worst "$check")" "$(field radius_ratio_mean "$check")" "$(field quality_worst "$check")" \
    "$(field quality_mean "$check")" "$9" "$cpu" >> "$tsv"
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

tail -n +2 "$surfaces/surfaces.tsv" | while IFS=$'\t' read -r name kind source summary; do
  surface=$surfaces/$name.mesh
  [ -z "$only" ] || [[ "$only" == *",$name,"* ]] || continue
  triangles=$(field triangles "$summary")
  angle=$(field min_angle "$summary")
  echo "== $name ($kind, $triangles triangles)" >&2

  # Ours: one thread (the default), then each count asked for.
  for n in $ours_counts; do
    [ "$n" = 1 ] && arg="" || arg=$n
    dir=$runs/$name/ours-$n
    run "$dir" "$tool" mesh "$surface" out.mesh $arg
    line=$(grep '^status=' "$dir/log.txt" | tail -n 1 || true)
    st=$(field status "$line")
    if [ "$rc" = timeout ]; then
      status=timeout; check="valid=-"; note="over ${limit} s"
    elif [ -z "$st" ]; then
      status="crash(rc=$rc)"; check="valid=-"; note=$(tail -n 1 "$dir/log.txt" | tr '\t' ' ')
    elif [ "$st" -ge 0 ] && [ "$rc" != 0 ] && [ "$(field code "$line")" != 0 ]; then
      # Meshed, but the file was not written (a full disk): the tool's
      # failure, not an unsound mesh.
      status="fail write"
      check="valid=-"
      note=$(sed -n 's/.* message=//p' <<< "$line" | tr -s ' ' | cut -c1-90)
    elif [ "$st" -ge 0 ]; then
      check=$(check_output "$surface" "$dir/out.mesh")
      if [ "$(field valid "$check")" = yes ]; then
        status=ok; note=""
      else
        status=INVALID; note="success reported, $(field fault "$check")"; bad=1
        echo "compare-peers.sh: $name: our run reported success with an unsound mesh: $(field fault "$check")" >&2
      fi
    else
      status="fail $(field code "$line")"
      check="valid=-"
      note=$(sed -n 's/.* message=//p' <<< "$line" | tr -s ' ' | cut -c1-90)
    fi
    case "$status" in
      timeout | crash*) bad=1; echo "compare-peers.sh: $name: our run: $status" >&2 ;;
    esac
    # The smoke test's generated shapes must mesh.
    if [ "$quick" = 1 ] && [ "$kind" = generated ] && [ "$status" != ok ]; then bad=1; fi
    record "$name" "$kind" "$triangles" "$angle" ours "$n" "$status" "$check" "$note"
    [ "$status" = INVALID ] || rm -f "$dir/out.mesh"  # an unsound mesh is kept to look at
  done
  echo "$bad" > "$out/bad"
  [ "$peers" = 1 ] || continue

  dir=$runs/$name/tetgen
  mkdir -p "$dir"
  run "$dir" bash -c "cp '$surface' in.mesh && tetgen -pYq1.414 in.mesh"
  if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
  elif [ "$rc" = 0 ] && [ -s "$dir/in.1.ele" ]; then
    check=$(check_output "$surface" "$dir/in.1.ele")
    [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
  else status="fail(rc=$rc)"; check="valid=-"
  fi
  note=$(grep -m1 -i 'error\|warning\|intersect' "$dir/log.txt" | tr '\t' ' ' | cut -c1-90 || true)
  [ "$status" = invalid ] && note="$(field fault "$check")"
  record "$name" "$kind" "$triangles" "$angle" tetgen 1 "$status" "$check" "$note"
  [ "$status" = invalid ] || rm -f "$dir"/in.1.* "$dir/in.mesh"

  for n in 1 "$threads"; do
    dir=$runs/$name/gmsh-$n
    mkdir -p "$dir"
    run "$dir" bash -c "cp '$surface' in.mesh && printf 'Merge \"in.mesh\";\nSurface Loop(1) = Surface{:};\nVolume(1) = {1};\n' > in.geo && gmsh in.geo -3 -algo hxt -nt $n -format mesh -o out.mesh"
    if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
    elif [ "$rc" = 0 ] && [ -s "$dir/out.mesh" ] && ! grep -q '^Error' "$dir/log.txt"; then
      check=$(check_output "$surface" "$dir/out.mesh")
      [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
    else status="fail(rc=$rc)"; check="valid=-"
    fi
    note=$(grep -m1 '^Error' "$dir/log.txt" | tr '\t' ' ' | cut -c1-90 || true)
    [ "$status" = invalid ] && note="$(field fault "$check")"
    record "$name" "$kind" "$triangles" "$angle" gmsh-hxt "$n" "$status" "$check" "$note"
    [ "$status" = invalid ] || rm -f "$dir/out.mesh" "$dir/in.mesh"
    if [ "$threads" = 1 ]; then break; fi
  done
done
bad=$(cat "$out/bad" 2>/dev/null || echo 0)

# The Markdown table and the ratios against the targets.
md=$results/peers.md
{
  echo "# Tetrahedral meshers side by side"
  echo
  echo "Generated by \`bash tetra/bench/compare-peers.sh\` on $(nproc) cores ($(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'))," \
       "$(date -u +%Y-%m-%d). Ours: the default road of \`quorvane_tetra_compute_mesh\`" \
       "(threads > 1: \`max_number_of_threads\`); TetGen: \`tetgen -pYq1.414\`; Gmsh: \`-3 -algo hxt -nt N\`."
  echo "Seconds: wall time of the whole program (read, mesh, write); cpu s: its user + system seconds; peak MB: its resident peak."
  echo "Dihedral: the smallest dihedral angle of each element, worst and 1st percentile (degrees);"
  echo "rr: radius ratio 3r/R (1 regular); quality: the library's own measure (1 regular, larger worse)."
  echo "valid: the mesh checked against its input (no flat or inverted element, every input triangle a face,"
  echo "closed boundary, enclosed volume matched). Well-shaped input: every input triangle's angles at least 25 degrees."
  echo
  echo "| surface | kind | triangles | min angle in | mesher | thr | status | s | peak MB | tets | tets/s | B/tet | valid | dih worst | dih 1% | rr worst | rr mean | q worst | q mean | note | cpu s |"
  echo "|---|---|---:|---:|---|---:|---|---:|---:|---:|---:|---:|---|---:|---:|---:|---:|---:|---:|---|---:|"
  tail -n +2 "$tsv" | awk -F'\t' '{ line = "|"; for (i = 1; i <= NF; ++i) line = line " " ($i == "" ? "-" : $i) " |"; print line }'
  echo
  echo "## Against the targets"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { key = $1 SUBSEP $5 SUBSEP $6; status[key] = $7; tets[key] = $10; rate[key] = $11; bpt[key] = $12;
      dmin[key] = $14; dp1[key] = $15; secs[key] = $8; cpu[key] = $21; peak[key] = $9; kind[$1] = $2; angle[$1] = $4;
      names[$1] = 1; if ($5 == "ours" && $6 > 1) ours_threads[$1 SUBSEP $6] = 1 }
    END {
      n = 0; logsum = 0; bmax = 0; bn = 0; wn = 0; wfail = 0
      for (s in names) {
        o = s SUBSEP "ours" SUBSEP 1; t = s SUBSEP "tetgen" SUBSEP 1
        if (status[o] == "ok" && tets[o] >= 100000 && tets[o] <= 1000000 && status[t] == "ok") {
          r = rate[o] / rate[t]; logsum += log(r); ++n
          printf "- throughput %s: ours %d tets/s, TetGen %d tets/s: %.2fx\n", s, rate[o], rate[t], r
        }
        if (status[o] == "ok" && tets[o] >= 100000 && bpt[o] != "-") {
          printf "- peak bytes per tetrahedron %s (%d tets): %d\n", s, tets[o], bpt[o]
          if (bpt[o] > bmax) bmax = bpt[o]
          ++bn
        }
        if (status[o] == "ok" && (kind[s] == "generated" || kind[s] == "real") && angle[s] >= 25) {
          ++wn
          printf "- well-shaped input %s (input min angle %s): dihedral worst %s, 1st percentile %s\n", s, angle[s], dmin[o], dp1[o]
          if (dmin[o] < 15 || dp1[o] < 22) ++wfail
        }
      }
      # Cost per tetrahedron, ours, one thread, from 10 k tetrahedra: the
      # median and every surface above 1.5 times it (a stage that grows
      # faster than the mesh shows here).
      cn = 0
      for (s in names) {
        o = s SUBSEP "ours" SUBSEP 1
        if (status[o] == "ok" && tets[o] >= 10000) { cost[++cn] = 1e6 * secs[o] / tets[o]; cname[cn] = s }
      }
      for (i = 2; i <= cn; ++i)
        for (j = i; j > 1 && cost[j - 1] > cost[j]; --j) {
          t = cost[j]; cost[j] = cost[j - 1]; cost[j - 1] = t; t = cname[j]; cname[j] = cname[j - 1]; cname[j - 1] = t
        }
      median = cn == 0 ? 0 : (cn % 2 ? cost[(cn + 1) / 2] : (cost[cn / 2] + cost[cn / 2 + 1]) / 2)
      over = 0
      for (i = 1; i <= cn; ++i)
        if (cost[i] > 1.5 * median) {
          ++over
          printf "- cost per tetrahedron %s: %.1f us, %.2f times our median\n", cname[i], cost[i], cost[i] / median
        }
      print ""
      if (cn > 0) printf "Cost per tetrahedron, ours, one thread, from 10 k tetrahedra (target within 1.5 times the median): median %.1f us over %d surfaces, %d above.\n", median, cn, over
      if (n > 0) printf "Throughput vs TetGen on 100k-1M tetrahedra (target >= 1.5x): geometric mean %.2fx over %d surfaces.\n", exp(logsum / n), n
      else print "Throughput vs TetGen: no surface of 100k-1M tetrahedra meshed by both."
      if (bn > 0) printf "Peak bytes per tetrahedron, ours, surfaces of 100k tetrahedra or more (target <= 110): at most %d.\n", bmax
      # Processor seconds per tetrahedron, one thread, ours over those of HXT, on
      # the surfaces where ours has 100 k to 5 M tetrahedra and both succeed
      # (processor time: the machine may be shared).
      hn = 0; hlog = 0; hmax = 0
      for (s in names) {
        o = s SUBSEP "ours" SUBSEP 1; h = s SUBSEP "gmsh-hxt" SUBSEP 1
        if (status[o] == "ok" && status[h] == "ok" && tets[o] >= 100000 && tets[o] <= 5000000 && tets[h] > 0 &&
            cpu[o] != "-" && cpu[h] != "-" && cpu[o] > 0 && cpu[h] > 0) {
          r = (cpu[o] / tets[o]) / (cpu[h] / tets[h]); hlog += log(r); ++hn
          if (r > hmax) hmax = r
          printf "- processor seconds per tetrahedron %s, one thread: ours %.2f us, HXT %.2f us: %.2f of HXT\n", s, 1e6 * cpu[o] / tets[o], 1e6 * cpu[h] / tets[h], r
        }
      }
      if (hn > 0) printf "Processor seconds per tetrahedron against HXT, one thread, 100 k-5 M tetrahedra (target geometric mean <= 1, none above 1.3): %.2f over %d surfaces, at most %.2f.\n", exp(hlog / hn), hn, hmax
      if (wn > 0) printf "Dihedral angles on %d well-shaped inputs (targets worst >= 15, 1st percentile >= 22): %d miss.\n", wn, wfail
      # Our threads against one thread on the surfaces of 1 M tetrahedra or
      # more: wall time of the whole program, processor seconds, peak memory
      # and the quality rows of each count.
      tn = 0; tslow = 0
      for (k in ours_threads) {
        split(k, p, SUBSEP); s = p[1]; n = p[2]
        o = s SUBSEP "ours" SUBSEP 1; x = s SUBSEP "ours" SUBSEP n
        if (status[o] != "ok" || tets[o] < 1000000) continue
        ++tn
        if (status[x] != "ok" || secs[x] <= 0) { ++tslow; printf "- threads %s, %d threads: %s\n", s, n, status[x]; continue }
        r = secs[o] / secs[x]
        if (r < 1) ++tslow
        printf "- threads %s, %d threads: %.2f times as fast as one thread (wall %.2f s against %.2f s), processor seconds %s against %s, peak %s MB against %s MB, dihedral worst / 1%% %s / %s against %s / %s\n", s, n, r, secs[x], secs[o], cpu[x], cpu[o], peak[x], peak[o], dmin[x], dp1[x], dmin[o], dp1[o]
      }
      if (tn > 0) printf "Our threads against one thread, surfaces of 1 M tetrahedra or more (target: never slower): %d runs, %d slower or failed.\n", tn, tslow
    }' "$tsv" > "$out/targets.txt"
  grep '^- ' "$out/targets.txt" | sort || true
  echo
  grep -v '^- ' "$out/targets.txt" | grep -v '^$' | sed 's/$/  /' || true
  echo
  echo "Our runs that crashed, timed out or reported success with an unsound mesh: $( [ "$bad" = 0 ] && echo none || echo SOME, see the table)."
} > "$md"

# Time against tetrahedra, one series per mesher.
if command -v gnuplot > /dev/null; then
  for m in ours:1 ours:$threads tetgen:1 gmsh-hxt:1 gmsh-hxt:$threads; do
    awk -F'\t' -v m="${m%%:*}" -v n="${m##*:}" 'NR > 1 && $5 == m && $6 == n && $7 == "ok" { print $10, $8 }' "$tsv" \
      | sort -n > "$out/series-${m%%:*}-${m##*:}.dat"
  done
  gnuplot <<GP 2> /dev/null || true
set terminal svg size 900,600
set output "$results/peers.svg"
set logscale xy
set xlabel "tetrahedra"
set ylabel "wall time (s)"
set key top left
set grid
plot "$out/series-ours-1.dat" title "ours, 1 thread" with linespoints pt 7, \
     "$out/series-ours-$threads.dat" title "ours, $threads threads" with linespoints pt 6, \
     "$out/series-tetgen-1.dat" title "TetGen -pYq1.414" with linespoints pt 5, \
     "$out/series-gmsh-hxt-1.dat" title "Gmsh HXT, 1 thread" with linespoints pt 9, \
     "$out/series-gmsh-hxt-$threads.dat" title "Gmsh HXT, $threads threads" with linespoints pt 8
GP
fi
echo "compare-peers.sh: wrote $tsv and $md" >&2
[ "$bad" = 0 ]
