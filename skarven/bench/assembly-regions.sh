#!/usr/bin/env bash
# The 18-solid assembly from CAD to volume with every program's defaults:
# qv-demo, then qv-tetra-mesh, skarven (threads, and skarven_mpi under
# mpirun when built with the OpenMPI glue) and qv-hybrid-mesh (its layers
# on the walls, none on the faces the solids share; every element counted)
# and qv-hexa-mesh (its default, every element counted). Each volume is checked by
# qv-cad-check, which shares no code with the meshers: the regions found,
# and each region's volume against its solid's (Open CASCADE's properties).
#   bash skarven/bench/assembly-regions.sh [--bin DIR] [--out DIR] [--np N] [--cad FILE] [--demo "OPTIONS"]
# --bin: the build directory (default build); --np: the mpirun process
# count (default 4); --cad: another multi-solid STEP file in place of the
# sample; --demo: options added to qv-demo's (none by default). One row per program: its exit status, regions, the solids with no
# region, the largest volume error in percent (with its solid), then every
# solid's error.
set -euo pipefail
bin=build out=assembly-regions np=4 cad="" demo=""
while [ $# -gt 0 ]; do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --np) np=$2; shift 2 ;;
    --cad) cad=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)
check=$bin/programs/demo/qv-cad-check
mkdir -p "$out"
cd "$out"
rm -f ./*.mesh ./*.global
if [ -z "$cad" ]; then
  "$bin/programs/demo/qv-demo-cad-samples" assembly assembly.step
  cad=assembly.step
fi
"$check" solids "$cad" > solids.txt
set +e
# shellcheck disable=SC2086 # the options split on blanks
"$bin/programs/demo/qv-demo" --in "$cad" --out surface.mesh --verbose 1 $demo > demo.log 2>&1
echo "qv-demo: exit $?, $(grep -c '^Warning' demo.log) warning(s)"
"$bin/examples/qv-tetra-mesh" -q surface.mesh tetra.mesh > tetra.log 2>&1
echo $? > tetra.status
"$bin/programs/skarven/skarven" --in surface.mesh --out skarven.mesh --verbose 0 > skarven.log 2>&1
echo $? > skarven.status
runs="tetra skarven"
if [ -x "$bin/examples/qv-hybrid-mesh" ]; then
  "$bin/examples/qv-hybrid-mesh" surface.mesh hybrid.mesh > hybrid.log 2>&1
  echo $? > hybrid.status
  runs="$runs hybrid"
fi
if [ -x "$bin/examples/qv-hexa-mesh" ]; then
  "$bin/examples/qv-hexa-mesh" surface.mesh hexa.mesh > hexa.log 2>&1
  echo $? > hexa.status
  runs="$runs hexa"
fi
if [ -x "$bin/programs/skarven/skarven_mpi" ] && [ -d "$bin/openmpi" ] && command -v mpirun > /dev/null; then
  LD_LIBRARY_PATH=$bin/openmpi mpirun --allow-run-as-root --oversubscribe --mca btl self,vader -x LD_LIBRARY_PATH \
    -np "$np" "$bin/programs/skarven/skarven_mpi" --in surface.mesh --out mpi.mesh --verbose 0 \
    --merge_subdomains yes > mpi.log 2>&1
  echo $? > mpi.status
  runs="$runs mpi"
fi
set -e
for run in $runs; do
  regions=""
  [ -s "$run.mesh" ] && regions=$("$check" regions "$run.mesh")
  awk -v run="$run" -v status="$(cat "$run.status")" '
    NR == FNR { split($1, a, "="); split($2, b, "="); cad[a[2]] = b[2]; n++; next }
    { split($1, a, "="); split($3, b, "="); got[a[2]] = b[2]; m++ }
    END {
      worst = 0; at = 0; missing = ""; each = ""
      for (s = 1; s <= n; ++s) {
        if (!(s in got)) { missing = missing " " s; continue }
        e = (got[s] - cad[s]) / cad[s] * 100
        each = each sprintf(" %d:%.2f", s, e)
        if ((e < 0 ? -e : e) > (worst < 0 ? -worst : worst)) { worst = e; at = s }
      }
      printf "%-8s exit %s, %d regions for %d solids, missing:%s, largest volume error %.2f %% (solid %d)\n",
             run, status, m, n, missing == "" ? " none" : missing, worst, at
      printf "         volume errors in %% by solid:%s\n", each
    }' solids.txt <(printf '%s\n' "$regions" | grep region=)
done
