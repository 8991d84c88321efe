#!/usr/bin/env bash
# The optimisation levels side by side on the default road: each shape
# meshed by `skarven` on one subdomain with the optimisation off, at level
# standard and at level strong, every output checked by qv_surface_tool
# check (validity, every input triangle a boundary face, the volume).
#   bash skarven/bench/optimisation-levels.sh --tool PATH --skarven PATH [--out DIR] [--results DIR]
# Writes DIR/optimisation-levels.md. Exit status 1 when a run fails or a
# mesh is unsound.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool="" skarven="" out=$root/build-rel/optimisation-levels results=""
while [ $# -gt 0 ]; do
  case "$1" in
    --tool) tool=$2; shift 2 ;;
    --skarven) skarven=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    *) echo "optimisation-levels.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for x in "$tool" "$skarven"; do
  [ -n "$x" ] && [ -x "$x" ] || { echo "optimisation-levels.sh: missing program '$x'" >&2; exit 2; }
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
skarven=$(cd "$(dirname "$skarven")" && pwd)/$(basename "$skarven")
[ -n "$results" ] || results=$out
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)

field() { sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"; }

md=$results/optimisation-levels.md
{
  echo "# Optimisation levels on the default road"
  echo
  echo "$(date -u +%Y-%m-%d); \`skarven\` on one subdomain, one thread; every mesh checked by \`qv_surface_tool check\`."
  echo "Quality: the library's measure, 1 for the regular tetrahedron, larger is worse."
  echo
  echo "| surface | triangles | optimisation | valid | tetrahedra | wall s | min dihedral | 1% dihedral | quality worst | quality mean | volume | enclosed |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
} > "$md"
bad=0
for name in sphere-5 torus-128x64 nested-4 plate-120; do
  surface=$out/$name.mesh
  triangles=$(field triangles "$("$tool" generate "$name" "$surface")")
  for level in no standard strong; do
    dir=$out/$name-$level
    rm -rf "$dir" && mkdir -p "$dir"
    if [ "$level" = no ]; then opt=(--optimisation no); else opt=(--optimisation yes --optimisation_level "$level"); fi
    start=$(date +%s.%N)
    if (cd "$dir" && "$skarven" --in "$surface" --out out.mesh --verbose 0 --max_number_of_threads 1 \
          --number_of_subdomains 1 "${opt[@]}" > log.txt 2>&1); then
      check=$("$tool" check "$surface" "$dir/out.mesh" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
    else
      check="valid=no fault=exit_status"
    fi
    end=$(date +%s.%N)
    [ "$(field valid "$check")" = yes ] || bad=1
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$name" "$triangles" "$level" \
      "$(field valid "$check")" "$(field tetrahedra "$check")" "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" \
      "$(field min_dihedral "$check")" "$(field p1_dihedral "$check")" "$(field quality_worst "$check")" \
      "$(field quality_mean "$check")" "$(field volume "$check")" "$(field enclosed "$check")" >> "$md"
    rm -f "$dir/out.mesh"
  done
done
echo "optimisation-levels.sh: $md" >&2
exit "$bad"
