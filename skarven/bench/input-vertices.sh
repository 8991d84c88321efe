#!/usr/bin/env bash
# Does skarven hand back the input's vertices bit for bit? For every surface
# (and a copy of it moved far from the origin, where the kernel's frame
# rounds most) and every subdomain count, the run's output must hold the
# input's vertices first, each coordinate equal to the input's as read;
# the vertices that differ are counted, the sign of a zero included (a
# turned copy of the cube and of the sphere, x and y negated, holds -0.0
# coordinates). Each subdomain's own mesh is compared too through its
# ".global" table (its differing vertices are added to the merged mesh's).
# With a tool (qv_surface_tool, which
# shares no code with the mesher) each output is also checked for validity.
# With skarven_mpi the same runs go under mpirun, one rank per subdomain.
#
# input-vertices.sh --skarven SKARVEN --out DIR [--tool QV_SURFACE_TOOL]
#                   [--surfaces "A.mesh B.mesh"] [--shapes "torus-16x8"]
#                   [--counts "1 2 4"] [--turned "cube sphere"] [--skarven-mpi SKARVEN_MPI --mpirun MPIRUN [--mpi-lib DIR]]
# Last line: "exact runs: k of n"; exit 0 only when k = n and every check held.
set -euo pipefail

# The sample sphere and cube and the holed box qv-demo makes, by default.
root=$(cd "$(dirname "$0")/../.." && pwd)
surfaces="$root/examples/data/sphere.mesh $root/examples/data/cube.mesh $root/skarven/tests/data/holed_box.mesh"
turned="cube sphere" shapes="" counts="1 2 4" tool="" skarven_mpi="" mpirun="" mpi_lib=""
while [ $# -gt 0 ]; do
  case $1 in
    --skarven) skarven=$2; shift 2 ;;
    --skarven-mpi) skarven_mpi=$2; shift 2 ;;
    --mpirun) mpirun=$2; shift 2 ;;
    --mpi-lib) mpi_lib=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --surfaces) surfaces=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --counts) counts=$2; shift 2 ;;
    --turned) turned=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
rm -rf "$out"
mkdir -p "$out"
cd "$out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The vertex block of an ASCII .mesh file, one "x y z" line per vertex, at
# most $2 of them when given.
vertices() {
  awk -v most="${2:-0}" 'BEGIN { state = 0 }
       state == 0 && $1 == "Vertices" { state = 1; if (NF > 1) { n = $2; state = 2 }; next }
       state == 1 && NF > 0 { n = $1; state = 2; next }
       state == 2 && n > 0 && NF >= 3 { print $1, $2, $3; if (--n == 0 || --most == 0) exit }' "$1"
}

# The surface with every coordinate moved by 1e6 plus a little, printed in
# full: most of its digits sit above the kernel's unit cube.
far_copy() {
  awk 'BEGIN { state = 0 }
       state == 0 && $1 == "Vertices" { print; state = 1; next }
       state == 1 && NF > 0 { print; n = $1; state = 2; next }
       state == 2 && n > 0 && NF >= 3 {
         printf "%.17g %.17g %.17g", $1 + 1000000.123456789, $2 - 2345678.875, $3 + 3e6 / 7
         for (i = 4; i <= NF; ++i) printf " %s", $i
         printf "\n"; --n; next }
       { print }' "$1" > "$2"
}

inputs=()
for s in $surfaces; do
  name=$(basename "$s" .mesh)
  cp "$s" "$name.mesh"
  inputs+=("$name")
done
for shape in $shapes; do
  [ -n "$tool" ] || { echo "--shapes needs --tool" >&2; exit 2; }
  "$tool" generate "$shape" "$shape.mesh" > /dev/null
  inputs+=("$shape")
done
for name in "${inputs[@]}"; do
  far_copy "$name.mesh" "$name-far.mesh"
done
for name in "${inputs[@]}"; do inputs+=("$name-far"); done
# Turned half a turn about z (x and y negated, the orientation kept): every
# 0 of x and y becomes -0.
for name in $turned; do
  [ -e "$name.mesh" ] || continue
  awk 'BEGIN { state = 0 }
       state == 0 && $1 == "Vertices" { print; state = 1; next }
       state == 1 && NF > 0 { print; n = $1; state = 2; next }
       state == 2 && n > 0 && NF >= 3 {
         printf "%.17g %.17g %s", -$1, -$2, $3
         for (i = 4; i <= NF; ++i) printf " %s", $i
         printf "\n"; --n; next }
       { print }' "$name.mesh" > "$name-turned.mesh"
  grep -q -- '^-0 \| -0 ' "$name-turned.mesh" || { echo "$name-turned.mesh holds no -0" >&2; exit 2; }
  inputs+=("$name-turned")
done
# An awk function: whether two coordinate texts read to one double, the
# sign of a zero included (-0 equals 0 as numbers).
same='function same(a, b) { return a + 0 == b + 0 && (a + 0 != 0 || (a ~ /^-/) == (b ~ /^-/)) }'

builds=("threads")
[ -n "$skarven_mpi" ] && builds+=("mpi")
runs=0
exact=0
printf "%-22s %-8s %4s %10s %10s\n" surface build n differing vertices
for build in "${builds[@]}"; do
  for name in "${inputs[@]}"; do
    vertices "$name.mesh" > "$name.xyz"
    total=$(wc -l < "$name.xyz")
    for n in $counts; do
      result="$name-$build-$n.mesh"
      log="$name-$build-$n.log"
      if [ "$build" = threads ]; then
        run=("$skarven" --in "$name.mesh" --out "$result" --number_of_subdomains "$n" --max_number_of_threads "$n"
             --discard_subdomains no --verbose 0)
      else
        run=("$mpirun" --allow-run-as-root --oversubscribe --bind-to none --mca btl self,vader -x LD_LIBRARY_PATH -np "$n"
             "$skarven_mpi" --in "$name.mesh" --out "$result" --merge_subdomains yes --verbose 0)
      fi
      runs=$((runs + 1))
      if ! LD_LIBRARY_PATH="${mpi_lib:+$mpi_lib:}${LD_LIBRARY_PATH:-}" "${run[@]}" > "$log" 2>&1 || [ ! -s "$result" ]; then
        fail "$name $build on $n: the run failed (see $out/$log)"
        continue
      fi
      vertices "$result" "$total" > "$result.xyz"
      # Compared as numbers: each text reads back to the double it was written from.
      differing=$(awk "$same"'
                       NR == FNR { x[FNR] = $1; y[FNR] = $2; z[FNR] = $3; next }
                       { if (!same($1, x[FNR]) || !same($2, y[FNR]) || !same($3, z[FNR])) ++d }
                       END { print d + 0 }' "$name.xyz" "$result.xyz")
      # Vertices the output lacks differ too.
      differing=$((differing + total - $(wc -l < "$result.xyz")))
      # Each subdomain's own mesh too, through its table of global numbers.
      for table in "${result%.mesh}".*.global; do
        [ -e "$table" ] || continue
        part=$(awk -v total="$total" "$same"'
          FILENAME == ARGV[1] { x[FNR] = $1; y[FNR] = $2; z[FNR] = $3; next }
          FILENAME == ARGV[2] { if (FNR == 1) n = $1; else if (FNR - 1 <= n) g[FNR - 1] = $1; next }
          state == 0 && $1 == "Vertices" { state = 1; next }
          state == 1 && NF > 0 { m = $1; state = 2; next }
          state == 2 && m > 0 && NF >= 3 {
            ++i; --m
            if (g[i] >= 1 && g[i] <= total && (!same($1, x[g[i]]) || !same($2, y[g[i]]) || !same($3, z[g[i]]))) ++d
          }
          END { print d + 0 }' "$name.xyz" "$table" "${table%.global}.mesh")
        [ "$part" = 0 ] || { fail "$name $build on $n: $part vertices of ${table%.global}.mesh differ"; differing=$((differing + part)); }
      done
      printf "%-22s %-8s %4s %10s %10s\n" "$name" "$build" "$n" "$differing" "$total"
      if [ "$differing" = 0 ]; then exact=$((exact + 1)); else fail "$name $build on $n: $differing vertices differ"; fi
      if [ -n "$tool" ] && ! "$tool" check "$name.mesh" "$result" > "$result.check" 2>&1; then
        fail "$name $build on $n: the output is not a valid mesh of the surface (see $out/$result.check)"
      fi
    done
  done
done
echo "exact runs: $exact of $runs"
[ "$failures" -eq 0 ]
