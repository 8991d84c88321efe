#!/usr/bin/env bash
# The recovery mode of boundary regeneration side by side with our default
# road and TetGen, on the surface set of surfaces/fetch.sh (its hard class
# included): on each surface, our default road; the recovery mode with its
# default actions; the recovery mode boundary-only (no field points, no
# optimisation); `tetgen -pYV` (no quality: its Steiner points inside read
# from its log and checked against its vertex count) and `tetgen
# -pYq1.414`. TetGen runs as a reference only. Every output is checked by
# `qv_surface_tool check`, which reads only the files.
#   bash tetra/bench/compare-recovery.sh [--hard-only] [--tool PATH] [--out DIR] [--results DIR] [--limit S]
# Without --tool, it installs TetGen and builds the tool in build-bench
# (Release). Writes DIR/recovery.tsv and DIR/recovery.md (by default in
# tetra/bench/results). Exit status 1 when one of our runs crashes, times
# out or reports success with an unsound mesh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
out=$root/build-bench/compare-recovery
results=$here/results
limit=600
hard_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --hard-only) hard_only=1; shift ;;
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    *) echo "compare-recovery.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  bash "$root/tools/install-deps.sh"
  for p in tetgen time; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
  done
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel "$(nproc)" --target qv_surface_tool > /dev/null
  tool=$root/build-bench/tetra/qv_surface_tool
fi
[ -x "$tool" ] || { echo "compare-recovery.sh: build qv_surface_tool first ($tool)" >&2; exit 2; }
command -v tetgen > /dev/null || { echo "compare-recovery.sh: tetgen missing (apt-get install -y tetgen)" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
surfaces=$out/surfaces
runs=$out/runs
mkdir -p "$runs"
if [ "$hard_only" = 1 ]; then
  bash "$here/surfaces/fetch.sh" --tool "$tool" --out "$surfaces" --hard-only
else
  bash "$here/surfaces/fetch.sh" --tool "$tool" --out "$surfaces"
fi
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: in DIR under the time limit; sets secs, peak_kb, rc.
run() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local start end
  start=$(date +%s.%N)
  rc=0
  if [ -n "$timer" ]; then
    (cd "$dir" && timeout "$limit" "$timer" -f '%e %M' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  else
    (cd "$dir" && timeout "$limit" "$@" > log.txt 2>&1) || rc=$?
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

check_output() {  # surface.mesh output: the check's line, or valid=no
  if [ -s "$2" ]; then
    local line
    line=$("$tool" check "$1" "$2" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
    echo "${line:-valid=no fault=checker_failed}"
  else
    echo "valid=no fault=no_output"
  fi
}

tsv=$results/recovery.tsv
printf 'surface\tkind\tvertices\ttriangles\trun\tstatus\trecovered\tsteiner_inside\tseconds\tpeak_MB\ttetrahedra\tmin_dihedral\tp1_dihedral\trr_worst\tnote\n' > "$tsv"
bad=0

record() {  # surface kind vertices triangles run status check steiner note
  local check=$7 mb=- v recovered
  [ "$peak_kb" != - ] && mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  v=$(field valid "$check")
  recovered=no
  [ "$v" = yes ] && recovered=yes
  local tets
  tets=$(field tetrahedra "$check")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" "$recovered" "$8" \
    "$secs" "$mb" "${tets:--}" "$(field min_dihedral "$check")" "$(field p1_dihedral "$check")" \
    "$(field radius_ratio_worst "$check")" "$9" >> "$tsv"
}

tail -n +2 "$surfaces/surfaces.tsv" | while IFS=$'\t' read -r name kind _ summary; do
  case "$kind" in defective) continue ;; esac
  surface=$surfaces/$name.mesh
  vertices=$(field vertices "$summary")
  triangles=$(field triangles "$summary")
  echo "== $name ($kind, $triangles triangles)" >&2
  for road in default recovery boundary-only; do
    case "$road" in
      default) flag="" ;;
      recovery) flag=--recovery ;;
      boundary-only) flag=--boundary-only ;;
    esac
    dir=$runs/$name/$road
    # shellcheck disable=SC2086
    run "$dir" "$tool" mesh "$surface" out.mesh $flag
    line=$(grep '^status=' "$dir/log.txt" | tail -n 1 || true)
    st=$(field status "$line")
    steiner=-
    if [ "$rc" = timeout ]; then
      status=timeout; check="valid=-"; note="over ${limit} s"; bad=1
    elif [ -z "$st" ]; then
      status="crash(rc=$rc)"; check="valid=-"; note=$(tail -n 1 "$dir/log.txt" | tr '\t' ' ' | cut -c1-90); bad=1
    elif [ "$st" -ge 0 ]; then
      check=$(check_output "$surface" "$dir/out.mesh")
      if [ "$(field valid "$check")" = yes ]; then
        status=ok; note=""
        # The checker holds the boundary to the input triangles: every
        # added vertex of a valid mesh is inside.
        [ "$road" = boundary-only ] && steiner=$(( $(field vertices "$check") - vertices ))
      else
        status=INVALID; note="success reported, $(field fault "$check")"; bad=1
      fi
    else
      status="fail $(field code "$line")"; check="valid=-"
      note=$(sed -n 's/.* message=//p' <<< "$line" | tr -s ' ' | cut -c1-90)
    fi
    record "$name" "$kind" "$vertices" "$triangles" "ours-$road" "$status" "$check" "$steiner" "$note"
    [ "$status" = INVALID ] || rm -f "$dir/out.mesh"
  done
  for opts in pYV pYq1.414; do
    dir=$runs/$name/tetgen-$opts
    run "$dir" bash -c "cp '$surface' in.mesh && tetgen -$opts in.mesh"
    steiner=-
    if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
    elif [ "$rc" = 0 ] && [ -s "$dir/in.1.ele" ]; then
      check=$(check_output "$surface" "$dir/in.1.ele")
      [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
      if [ "$opts" = pYV ]; then
        # Its own count, and the vertices beyond the input.
        said=$(sed -n 's/.*Steiner points inside domain: *\([0-9]*\).*/\1/p' "$dir/log.txt" | tail -n 1)
        counted=$(( $(field vertices "$check") - vertices ))
        steiner=${said:-0}
        [ "$steiner" = "$counted" ] || steiner="$steiner(counted $counted)"
      fi
    else status="fail(rc=$rc)"; check="valid=-"
    fi
    note=$(grep -m1 -i 'error\|intersect' "$dir/log.txt" | tr '\t' ' ' | cut -c1-90 || true)
    [ "$status" = invalid ] && note="$(field fault "$check")"
    record "$name" "$kind" "$vertices" "$triangles" "tetgen-$opts" "$status" "$check" "$steiner" "$note"
    rm -f "$dir"/in.1.* "$dir/in.mesh"
  done
  echo "$bad" > "$out/bad"
done
bad=$(cat "$out/bad" 2> /dev/null || echo 0)

md=$results/recovery.md
{
  echo "# The recovery mode side by side"
  echo
  echo "Generated by \`bash tetra/bench/compare-recovery.sh$([ "$hard_only" = 1 ] && echo " --hard-only")\` on $(nproc) cores," \
       "$(date -u +%Y-%m-%d), time limit ${limit} s a run. Runs: our default road; the recovery mode (\`boundary_regeneration recovery\`) with its" \
       "default actions and boundary-only (no field points, \`optimisation_level none\`); \`tetgen -pYV\` and" \
       "\`tetgen -pYq1.414\`. recovered: valid and the boundary exactly the input triangles (\`qv_surface_tool check\`)."
  echo "steiner inside: vertices beyond the input in the boundary-only runs and in \`tetgen -pYV\` (its own count," \
       "checked against its vertices). Seconds: wall time of the program; dihedral angles in degrees."
  echo
  echo "| surface | kind | vertices | triangles | run | status | recovered | steiner inside | s | peak MB | tets | dih worst | dih 1% | rr worst | note |"
  echo "|---|---|---:|---:|---|---|---|---:|---:|---:|---:|---:|---:|---:|---|"
  tail -n +2 "$tsv" | awk -F'\t' '{ line = "|"; for (i = 1; i <= NF; ++i) line = line " " ($i == "" ? "-" : $i) " |"; print line }'
  echo
  echo "## Against the targets"
  echo
  awk -F'\t' '
    NR == 1 { next }
    { key = $1 SUBSEP $5; rec[key] = $7; st[key] = $8 + 0; secs[key] = $9; p1[key] = $13; kind[$1] = $2; names[$1] = 1 }
    END {
      hard = 0; hardok = 0; both = 0; bothok = 0; sn = 0; slog = 0; tn = 0; tlog = 0; ttn = 0; ttlog = 0; qn = 0; qmiss = 0
      for (s in names) {
        d = s SUBSEP "ours-default"; r = s SUBSEP "ours-recovery"; b = s SUBSEP "ours-boundary-only"
        y = s SUBSEP "tetgen-pYV"; q = s SUBSEP "tetgen-pYq1.414"
        if (kind[s] == "generated-hard") {
          ++hard; if (rec[r] == "yes" && rec[b] == "yes") ++hardok
          if (rec[b] == "yes" && rec[y] == "yes") { ++sn; slog += log((st[b] + 1) / (st[y] + 1)) }
        }
        if (rec[d] == "yes") { ++both; if (rec[r] == "yes") ++bothok }
        if (rec[d] == "yes" && rec[r] == "yes" && secs[d] > 0) { ++tn; tlog += log(secs[r] / secs[d]) }
        if (rec[r] == "yes" && rec[q] == "yes" && secs[q] > 0) { ++ttn; ttlog += log(secs[r] / secs[q]) }
        if (rec[r] == "yes" && rec[q] == "yes") {
          ++qn; if (p1[r] + 0 < p1[q] + 0) { ++qmiss; printf "- 1st-percentile dihedral below TetGen -pYq1.414 on %s: %s against %s\n", s, p1[r], p1[q] }
        }
      }
      printf "Hard class recovered by the recovery mode, both runs (target 100 %%): %d of %d.\n", hardok, hard
      printf "Surfaces our default road meshes that the recovery mode also meshes: %d of %d.\n", bothok, both
      if (sn > 0) printf "Interior Steiner points, boundary-only against tetgen -pY on the hard class (target <= 2, geometric mean of (n+1) ratios): %.2f over %d.\n", exp(slog / sn), sn
      if (tn > 0) printf "Recovery-mode time against our default road (target <= 2, geometric mean): %.2f over %d surfaces.\n", exp(tlog / tn), tn
      if (ttn > 0) printf "Recovery-mode time against tetgen -pYq1.414 (geometric mean): %.2f over %d surfaces.\n", exp(ttlog / ttn), ttn
      printf "1st-percentile dihedral at least TetGen -pYq1.414 where both mesh: %d of %d.\n", qn - qmiss, qn
    }' "$tsv" > "$out/targets.txt"
  grep '^- ' "$out/targets.txt" | sort || true
  echo
  grep -v '^- ' "$out/targets.txt" | sed 's/$/  /' || true
  echo
  echo "Our runs that crashed, timed out or reported success with an unsound mesh: $( [ "$bad" = 0 ] && echo none || echo SOME, see the table)."
} > "$md"
echo "compare-recovery.sh: wrote $tsv and $md" >&2
[ "$bad" = 0 ]
