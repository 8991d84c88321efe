#!/usr/bin/env bash
# How the cleaner's cost grows with the mesh on damaged soups: torus soups
# with needles and zero-area facets (make_defects.py needles:N) and with
# duplicated flipped facets (dupflip:N), beside the clean torus soup
# (torus:N) as the yardstick, at several sizes; and soups with 1 % of their
# triangles left out (single-triangle holes, some sharing a vertex): the
# torus (holes:N) and a real part's surface split into four once and twice
# (part: --part FILE.mesh, a closed surface, by default qv-demo's surface of
# Open CASCADE's screw.step, 28,284 triangles: 113 k and 453 k). Each input
# but the holes is cleaned with the side-by-side bench's parameters, the
# holes with min_hole_size=0.02r alone (as a user asks for small holes), on
# the cores given, the median CPU
# seconds (user + system) of the runs kept with the peak memory, and the
# output judged by the independent checker (tools/repair_check.cpp: closed,
# manifold, oriented, no self-intersection, the distance to the clean
# torus); with perf, one recording a run gives each stage's seconds
# (tools/perf_stage_table.py) and their growth from size to size.
#   bash cleaner/bench/damaged-soups.sh [--clean PATH] [--sizes "N ..."]
#        [--kinds "needles dupflip torus holes part"] [--runs R] [--cores LIST]
#        [--seeds "S ..."] [--part FILE.mesh] [--no-perf] [--out DIR] [--results DIR]
# Sizes are the clean torus's triangles (default 70000 280000 1120000:
# each four times the one before); the damaged soups hold 2 % to 2.5 % more.
# The part's sizes are its splits (1 and 2), whatever --sizes says. --seeds
# draws the holes (both kinds) again with each seed, each draw a row
# (default: the generator's own draw only).
# Writes DIR/soups.tsv and DIR/soups.md (default cleaner/bench/results/damaged).
# Exit status 1 when a run fails, or an output reported repaired (status
# 0) is rejected by the checker.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
clean=""
sizes="70000 280000 1120000"
kinds="needles dupflip torus"
runs=3
seeds=""
part=""
cores=""
perf_on=1
out=$root/build-bench/cleaner-damaged
results=$here/results/damaged
while [ $# -gt 0 ]; do
  case "$1" in
    --clean) clean=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --kinds) kinds=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --seeds) seeds=$2; shift 2 ;;
    --part) part=$2; shift 2 ;;
    --no-perf) perf_on=0; shift ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    *) echo "damaged-soups.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
results=$(cd "$results" && pwd)
py=/usr/bin/python3
if [ -z "$clean" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel 5 --target qv-clean > /dev/null
  clean=$root/build-bench/examples/qv-clean
fi
pin=()
[ -z "$cores" ] || pin=(taskset -c "$cores")
checker=""
if [ -f /usr/include/CGAL/Polygon_mesh_processing/self_intersections.h ]; then
  checker=$out/repair_check
  src=$here/tools/repair_check.cpp
  if [ ! -x "$checker" ] || [ "$src" -nt "$checker" ]; then
    g++ -O2 -std=c++17 -DNDEBUG -o "$checker" "$src" -lgmp -lmpfr
  fi
else
  echo "damaged-soups.sh: CGAL (libcgal-dev) missing: outputs not checked" >&2
fi
command -v perf > /dev/null || perf_on=0
bench_params=(min_hole_size=0.2r split_bridges=only_points closed_result=yes)
hole_params=(min_hole_size=0.02r)
if [[ " $kinds " == *" part "* ]] && [ -z "$part" ]; then
  part=$out/screw.mesh
  if [ ! -s "$part" ]; then
    [ -f /usr/share/opencascade/data/step/screw.step ] || { echo "damaged-soups.sh: screw.step missing (package occt-misc); give --part" >&2; exit 2; }
    demo=$(dirname "$clean")/../programs/demo/qv-demo
    [ -x "$demo" ] || cmake --build "$root/build-bench" --parallel 5 --target qv-demo > /dev/null
    [ -x "$demo" ] || demo=$root/build-bench/programs/demo/qv-demo
    "$demo" --in /usr/share/opencascade/data/step/screw.step --out "$part" --global_physical_size 0.4 \
      --overwrite_existing_files yes > "$out/screw-demo.log" 2>&1
  fi
fi
field() { sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"; }

load_before=$(uptime | sed 's/.*load average: //')
started=$(date -u '+%Y-%m-%d %H:%M')
tsv=$results/soups.tsv
printf 'kind\tsize\tname\ttriangles\tstatus\tcpu_median\tcpu_min\tcpu_max\tpeak_MB\tout_triangles\tvalid\tclosed\toriented\tself_intersections\tdist_max\n' > "$tsv"
bad=0
stages=$out/stages
mkdir -p "$stages"
rm -f "$stages"/*.list "$stages"/*.sizes
for kind in $kinds; do
  case "$kind" in
    holes | part) params=("${hole_params[@]}") ;;
    *) params=("${bench_params[@]}") ;;
  esac
  cases=()
  for n in $sizes; do
    [ "$kind" = part ] && continue
    if [ "$kind" = holes ] && [ -n "$seeds" ]; then
      for s in $seeds; do cases+=("$n:$kind:$n:$s"); done
    else
      cases+=("$n:$kind:$n")
    fi
  done
  if [ "$kind" = part ]; then
    for n in 1 2; do
      if [ -n "$seeds" ]; then
        for s in $seeds; do cases+=("$n:part:$part:$n:$s"); done
      else
        cases+=("$n:part:$part:$n")
      fi
    done
  fi
  for c in "${cases[@]}"; do
    n=${c%%:*}
    arg=${c#*:}
    line=$("$py" "$here/make_defects.py" "$out/surfaces" "$arg")
    name=$(cut -f1 <<< "$line")
    triangles=$(cut -f2 <<< "$line")
    in=$out/surfaces/$name.stl
    ref=$out/surfaces/$name.ref.stl
    echo "== $name ($triangles triangles)" >&2
    dir=$out/runs/$name
    mkdir -p "$dir"
    cpus=()
    rc=0
    peak=0
    for _ in $(seq "$runs"); do
      rc=0
      "${pin[@]}" /usr/bin/time -f '%U %S %M' -o "$dir/time.txt" "$clean" --quiet "$in" "$dir/out.mesh" "${params[@]}" \
        > "$dir/log.txt" 2>&1 || rc=$?
      read -r user sys kb < <(tail -n 1 "$dir/time.txt")
      cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')")
      [ "$kb" -gt "$peak" ] && peak=$kb
    done
    read -r lo med hi < <(printf '%s\n' "${cpus[@]}" | sort -g |
      awk '{ v[NR] = $1 } END { printf "%s %s %s\n", v[1], v[int((NR + 1) / 2)], v[NR] }')
    check="valid=- fault=-"
    if [ -n "$checker" ] && [ -s "$dir/out.mesh" ]; then
      check=$("$checker" "$dir/out.mesh" "$ref" "$in" 2> /dev/null | tail -n 1 || true)
      [ -n "$check" ] || check="valid=no fault=checker_failed"
    fi
    case "$rc" in
      0) [ -z "$checker" ] || [ "$(field valid "$check")" = yes ] ||
           { bad=1; echo "damaged-soups.sh: $name: reported repaired, checker: $check" >&2; } ;;
      1) ;;
      *) bad=1; echo "damaged-soups.sh: $name: rc=$rc" >&2 ;;
    esac
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%.1f\t%s\t%s\t%s\t%s\t%s\t%s\n' "$kind" "$n" "$name" "$triangles" "$rc" "$med" "$lo" "$hi" \
      "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$(field triangles "$check")" "$(field valid "$check")" \
      "$(field closed "$check")" "$(field oriented "$check")" "$(field self_intersections "$check")" \
      "$(field dist_max "$check")" >> "$tsv"
    if [ "$perf_on" = 1 ]; then
      # About 3,000 samples a recording whatever its length.
      freq=$(awk -v c="$med" 'BEGIN { f = int(3000 / (c > 0.1 ? c : 0.1)); print (f > 4000 ? 4000 : (f < 100 ? 100 : f)) }')
      "${pin[@]}" perf record -q -F "$freq" --call-graph dwarf,16384 -o "$dir/perf.data" "$clean" --quiet "$in" \
        "$dir/perf.mesh" "${params[@]}" > /dev/null 2>&1 || true
      perf script -i "$dir/perf.data" -F ip,sym 2> /dev/null > "$stages/$name.script" || true
      # One recording a size: the first draw's.
      grep -q "^$n " "$stages/$kind.sizes" 2> /dev/null ||
        { echo "$stages/$name.script@$freq" >> "$stages/$kind.list"; echo "$n " >> "$stages/$kind.sizes"; }
      rm -f "$dir/perf.data" "$dir/perf.mesh"
    fi
    rm -f "$dir/out.mesh" "$in" "$ref"
  done
done
load_after=$(uptime | sed 's/.*load average: //')
commit=$(git -C "$root" rev-parse --short HEAD 2> /dev/null || echo "?")

md=$results/soups.md
{
  echo "# The cleaner on damaged soups, size by size"
  echo
  echo "Written by \`bash cleaner/bench/damaged-soups.sh\` at $commit, $started UTC, on $(nproc) cores"
  echo "($(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)), ${cores:+pinned to cores $cores, }load average $load_before"
  echo "before and $load_after after. Each input cleaned $runs times (\`qv-clean --quiet IN OUT ${bench_params[*]}\`;"
  echo "the holes and part soups \`qv-clean --quiet IN OUT ${hole_params[*]}\`):"
  echo "median CPU seconds (user + system), their spread, the peak memory; the output judged by \`tools/repair_check.cpp\`."
  echo "The growth is the median over the size before's (its first draw), for the triangles' growth (4 between the"
  echo "default sizes); a part's size is the number of its splits into four."
  echo
  echo "| soup | size | input | triangles | status | CPU s | spread | growth | peak MB | out triangles | valid | closed | oriented | self-int | dist max |"
  echo "|---|---:|---|---:|---|---:|---|---:|---:|---:|---|---|---|---:|---:|"
  awk -F'\t' 'NR > 1 {
      if ($1 != kind) { prev = 0; cur = 0; size = "" }
      if ($2 != size) { prev = cur; prevn = curn; cur = $6; curn = $4; size = $2 }
      g = "-"
      if (prev > 0) g = sprintf("%.2f for %.2f", $6 / prev, $4 / prevn)
      kind = $1
      printf "| %s | %s | %s | %s | %s | %s | %s-%s | %s | %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7, $8, g, $9, $10, $11, $12, $13, $14, $15
    }' "$tsv"
  if [ "$perf_on" = 1 ]; then
    for kind in $kinds; do
      [ -s "$stages/$kind.list" ] || continue
      echo
      echo "Stages of the $kind soups, seconds sampled at each size (\`tools/perf_stage_table.py\`; a stage under"
      echo "0.05 s is mostly sampling noise), and each size's over the one before:"
      echo
      ks=$sizes
      [ "$kind" = part ] && ks="1 2"
      # shellcheck disable=SC2046
      "$py" "$here/tools/perf_stage_table.py" --tsv $(cat "$stages/$kind.list") |
        awk -F'\t' -v sizes="$ks" 'BEGIN { k = split(sizes, s, " ")
            printf "| stage |"; for (i = 1; i <= k; ++i) printf " %s |", s[i]
            for (i = 2; i <= k; ++i) printf " %s / %s |", s[i], s[i - 1]
            printf "\n|---|"; for (i = 1; i < 2 * k; ++i) printf "---:|"; printf "\n" }
          { printf "| %s |", $1; for (i = 2; i <= NF; ++i) printf " %.2f |", $i
            for (i = 3; i <= NF; ++i) printf " %s |", ($(i - 1) >= 0.05 ? sprintf("%.1f", $i / $(i - 1)) : "-")
            printf "\n" }'
      rm -f "$stages/$kind.list" "$stages/$kind.sizes"
    done
  fi
} > "$md"
echo "damaged-soups.sh: $md" >&2
exit "$bad"
