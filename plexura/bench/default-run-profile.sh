#!/usr/bin/env bash
# Where qv-demo's default run (no option but --in and --out) spends its CPU
# on large CAD files: each file is run once plain for its CPU seconds and
# once under perf (call graphs by DWARF unwinding), and the share of the
# samples under each stage's entry function, reader child included, turns
# those seconds into a per-stage table, with the stage's microseconds per
# output triangle so that a stage whose cost grows faster than the mesh
# stands out between small and large files.
#   bash plexura/bench/default-run-profile.sh [--bin DIR] [--out DIR] [--results DIR]
#        [--args 'OPTIONS'] [--name NAME] FILE...
# --bin: the build directory holding programs/demo/qv-demo (default build-rel).
# --args: options added to every run (a finer run of the same files shows
# how each stage grows with the mesh). Writes RESULTS/NAME.tsv and NAME.md
# (RESULTS defaults to plexura/bench/results, NAME to default-run-profile).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build-rel
out=$root/build-bench/default-run-profile
results=$here/results
name_out=default-run-profile
extra=""
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --args) extra=$2; shift 2 ;;
    --name) name_out=$2; shift 2 ;;
    -*) echo "default-run-profile.sh: unknown argument $1" >&2; exit 2 ;;
    *) files+=("$1"); shift ;;
  esac
done
[ ${#files[@]} -gt 0 ] || { echo "default-run-profile.sh: name the CAD files" >&2; exit 2; }
demo=$(cd "$bin" && pwd)/programs/demo/qv-demo
[ -x "$demo" ] || { echo "default-run-profile.sh: build $demo first" >&2; exit 2; }
command -v perf > /dev/null || { echo "default-run-profile.sh: perf is needed" >&2; exit 2; }
mkdir -p "$out" "$results"

# Stage name and the entry function whose samples (with its callees) it
# counts. The reader runs in a child process; its samples are under the
# lambda that demo_read_in_child hands to it.
stages=(
  "read (reader child)|std::_Function_handler<TopoDS_Shape (), demo_read_in_child(char const*, int, bool*)::{lambda()#1}>::_M_invoke"
  "shape handed back|BinTools::Read"
  "size plan|demo_check_size_plan"
  "CAD model|demo_build_cad_model"
  "solid shells check|demo_check_solid_shells"
  "pre-processor|pxr_run_dravik"
  "edges|pxr_lineic_step"
  "face meshing|pxr_generation_loop"
  "post-processing|pxr_postprocess_and_output"
  "mesh writing|quorvane_mesh_write_mesh_extended"
)

tsv=$results/$name_out.tsv
{
  printf 'file\tbytes\ttriangles\tcpu_s'
  for s in "${stages[@]}"; do printf '\t%s' "${s%%|*}"; done
  printf '\trest\n'
} > "$tsv"
load_start=$(cut -d' ' -f1-3 /proc/loadavg)
for cad in "${files[@]}"; do
  name=$(basename "$cad")
  dir=$out/$name
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$cad" "$dir/$name"
  # shellcheck disable=SC2086
  (cd "$dir" && /usr/bin/time -f '%U %S' -o time.txt taskset -c 2-14 "$demo" --in "$name" --out out.mesh $extra > log.txt 2>&1) || true
  # The last line: a run that exits non-zero has a line saying so first.
  cpu=$(tail -n 1 "$dir/time.txt" | awk '{ printf "%.3f", $1 + $2 }')
  triangles=$(grep -A1 '^Triangles$' "$dir/out.mesh" 2> /dev/null | tail -1 | tr -d ' ')
  rm -f "$dir/out.mesh"
  # shellcheck disable=SC2086
  (cd "$dir" && taskset -c 2-14 perf record -q -F 1000 --call-graph dwarf,65528 -o perf.data "$demo" --in "$name" \
    --out out.mesh $extra > /dev/null 2>&1) || true
  perf report -i "$dir/perf.data" --children --sort sym --stdio 2> /dev/null | grep -E '^ +[0-9.]+%' > "$dir/children.txt" || true
  rm -f "$dir/perf.data" "$dir/out.mesh"
  row="$name	$(stat -c %s "$cad")	${triangles:-0}	$cpu"
  sum=0
  for s in "${stages[@]}"; do
    fn=${s#*|}
    share=$(awk -v fn="$fn" '{ line = $0; sub(/^ +[0-9.]+% +[0-9.]+% +\[\.\] /, "", line)
                                 if (line == fn) { sub(/%/, "", $1); print $1; exit } }' "$dir/children.txt")
    share=${share:-0}
    sum=$(awk -v a="$sum" -v b="$share" 'BEGIN { print a + b }')
    row="$row	$(awk -v c="$cpu" -v p="$share" 'BEGIN { printf "%.3f", c * p / 100 }')"
  done
  row="$row	$(awk -v c="$cpu" -v p="$sum" 'BEGIN { r = 100 - p; if (r < 0) r = 0; printf "%.3f", c * r / 100 }')"
  echo "$row" >> "$tsv"
  echo "$row" >&2
done
load_end=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# qv-demo's run${extra:+ with $extra}, stage by stage, on the set's largest CAD files"
  echo
  echo "\`bash plexura/bench/default-run-profile.sh${extra:+ --args '$extra'} FILE...\` ($(nproc) processors; load average at the start"
  echo "$load_start, at the end $load_end). CPU seconds of a plain run (user + system, reader child"
  echo "included), split by the share of perf samples (1 kHz, DWARF call graphs) under each stage's entry"
  echo "function; \"rest\" is what no stage holds (program start, option pass, Open CASCADE's set-up, exit)."
  echo "The second table gives each meshing stage's microseconds per output triangle."
  echo
  head -1 "$tsv" | awk -F'\t' '{ s = "|"; for (i = 1; i <= NF; ++i) s = s " " $i " |"; print s
                                 s = "|"; for (i = 1; i <= NF; ++i) s = s "---|"; print s }'
  tail -n +2 "$tsv" | awk -F'\t' '{ s = "|"; for (i = 1; i <= NF; ++i) s = s " " $i " |"; print s }'
  echo
  echo "| file | triangles | size plan | CAD model | pre-processor | edges | face meshing | post-processing | mesh writing |"
  echo "|---|---|---|---|---|---|---|---|---|"
  tail -n +2 "$tsv" | awk -F'\t' '{ t = $3 > 0 ? $3 : 1; s = "| " $1 " | " $3 " |"
                                   for (i = 7; i <= 14; ++i) if (i != 9) s = s sprintf(" %.1f |", 1e6 * $i / t)
                                   print s }'
} > "$results/$name_out.md"
cat "$results/$name_out.md"
