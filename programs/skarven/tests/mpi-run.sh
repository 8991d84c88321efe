#!/usr/bin/env bash
# skarven_mpi under mpirun, end to end: for each surface and process count
# the run exits 0, writes one mesh and one ".global" file per rank, these
# reassembled through their ".global" tables make the merged mesh again, and
# the merged mesh on rank 0 is valid (checked by qv_surface_tool, which does not
# share the mesher's code), encloses the input's volume and has a
# tetrahedron count within 5 % of the threads build's with as many
# subdomains. A rank whose run fails ends the job with a non-zero status.
#
# mpi-run.sh --tool QV_SURFACE_TOOL --skarven SKARVEN --skarven-mpi SKARVEN_MPI
#            --mpirun MPIRUN --out DIR [--shapes "..."] [--np "..."]
set -euo pipefail

shapes="sphere-3 torus-32x16 nested-2"
counts="1 2 4 5"
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --skarven) skarven=$2; shift 2 ;;
    --skarven-mpi) skarven_mpi=$2; shift 2 ;;
    --mpirun) mpirun=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --shapes) shapes=$2; shift 2 ;;
    --np) counts=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
mpi=("$mpirun" --allow-run-as-root --oversubscribe --mca btl self,vader -x LD_LIBRARY_PATH -x ASAN_OPTIONS
     -x LSAN_OPTIONS -x UBSAN_OPTIONS -x OMPI_MCA_mca_base_component_disable_dlclose)
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$out"
mkdir -p "$out"
cd "$out"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
field() { sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"; }

for shape in $shapes; do
  "$tool" generate "$shape" "$shape.mesh" > "$shape.txt"
  volume=$(field volume "$(cat "$shape.txt")")
  triangles=$(field triangles "$(cat "$shape.txt")")
  for np in $counts; do
    dir=$shape-np$np
    mkdir -p "$dir/threads"
    if ! (cd "$dir" && timeout 300 "${mpi[@]}" -np "$np" "$skarven_mpi" --in "../$shape.mesh" --out out.mesh \
            --merge_subdomains yes --verbose 0 > log.txt 2>&1); then
      fail "$dir: exit status"; cat "$dir/log.txt" >&2; continue
    fi
    parts=()
    for ((k = 1; k <= np; ++k)); do
      for ext in global mesh; do
        f=$(printf '%s/out.%06d.%s' "$dir" "$k" "$ext")
        [ -s "$f" ] || fail "$dir: no $f"
        parts+=("$f")
      done
    done
    whole=""
    if awk -v triangles="$triangles" -f "$here/reassemble.awk" "${parts[@]}" > "$dir/whole.mesh"; then
      whole=$("$tool" check "$shape.mesh" "$dir/whole.mesh" | grep '^valid=' | tail -n 1 || true)
      [ "$(field valid "$whole")" = yes ] || fail "$dir: reassembled mesh: $whole"
    else
      fail "$dir: the per-rank files do not reassemble"
    fi
    check=$("$tool" check "$shape.mesh" "$dir/out.mesh" | grep '^valid=' | tail -n 1 || true)
    [ "$(field valid "$check")" = yes ] || fail "$dir: merged mesh: $check"
    for f in tetrahedra vertices volume; do
      [ "$(field $f "$whole")" = "$(field $f "$check")" ] || fail "$dir: reassembled $f $(field $f "$whole"), merged $(field $f "$check")"
    done
    enclosed=$(field volume "$check")
    awk -v a="$enclosed" -v b="$volume" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= 1e-6 * b) }' ||
      fail "$dir: volume $enclosed, input $volume"
    (cd "$dir/threads" && "$skarven" --in "../../$shape.mesh" --out out.mesh --number_of_subdomains "$np" \
       --verbose 0 > log.txt 2>&1) || fail "$dir: threads build"
    reference=$("$tool" check "$shape.mesh" "$dir/threads/out.mesh" | grep '^valid=' | tail -n 1 || true)
    ours=$(field tetrahedra "$check") theirs=$(field tetrahedra "$reference")
    awk -v a="$ours" -v b="$theirs" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(b > 0 && d <= 0.05 * b) }' ||
      fail "$dir: $ours tetrahedra, threads build $theirs"
    echo "$dir: $check"
  done
done

# Two spheres crossing each other: the rank meeting the intersection fails,
# and the whole job ends (no hang) with a non-zero status.
"$tool" generate sphere-2 one.mesh > /dev/null
awk 'BEGIN { section = "" }
  /^Vertices/ { section = "v"; print; next }
  /^Triangles/ { section = "t"; print; next }
  /^End/ { section = ""; next }
  section == "v" && NF == 1 { n = $1; nv = n; print 2 * n; next }
  section == "v" && NF == 4 { v[++iv] = $0; print; if (iv == nv) for (i = 1; i <= nv; ++i) { split(v[i], p, " "); print p[1] + 0.5, p[2], p[3], p[4] } ; next }
  section == "t" && NF == 1 { nt = $1; print 2 * nt; next }
  section == "t" && NF == 4 { t[++it] = $0; print; if (it == nt) for (i = 1; i <= nt; ++i) { split(t[i], p, " "); print p[1] + nv, p[2] + nv, p[3] + nv, p[4] } ; next }
  { print }
  END { print "End" }' one.mesh > crossing.mesh
mkdir -p crossing
status=0
(cd crossing && timeout 120 "${mpi[@]}" -np 2 "$skarven_mpi" --in ../crossing.mesh --out out.mesh \
   --merge_subdomains yes > log.txt 2>&1) || status=$?
if [ "$status" = 0 ] || [ "$status" = 124 ]; then fail "crossing spheres: status $status"; fi
grep -qi "intersect" crossing/log.txt || fail "crossing spheres: no intersection message"

# A surface with a duplicated triangle: rank 0 refuses it, the whole job
# ends with a non-zero status and nothing is written.
awk '/^Triangles/ { t = 1; print; next }
  t == 1 && NF == 1 { print $1 + 1; next }
  t == 1 && NF == 4 { print; print; t = 2; next }
  { print }' one.mesh > doubled.mesh
mkdir -p doubled
status=0
(cd doubled && timeout 120 "${mpi[@]}" -np 2 "$skarven_mpi" --in ../doubled.mesh --out out.mesh > log.txt 2>&1) ||
  status=$?
if [ "$status" = 0 ] || [ "$status" = 124 ]; then fail "duplicated triangles: status $status"; fi
grep -q "has 1 duplicated triangle (triangle 2 has the vertices of triangle 1)" doubled/log.txt ||
  fail "duplicated triangles: no refusal message"
if compgen -G "doubled/out.*" > /dev/null; then fail "duplicated triangles: files written"; fi

# -W over a subdomain file of an earlier run given as the input: every rank
# meshes, then all stop before writing anything.
mkdir -p own
cp one.mesh own/out.000001.mesh
status=0
(cd own && timeout 120 "${mpi[@]}" -np 2 "$skarven_mpi" --in out.000001.mesh --out out.mesh -W > log.txt 2>&1) ||
  status=$?
if [ "$status" = 0 ] || [ "$status" = 124 ]; then fail "input as an output: status $status"; fi
grep -q "the output out.000001.mesh is the input file" own/log.txt || fail "input as an output: no refusal message"
cmp -s one.mesh own/out.000001.mesh || fail "input as an output: the input was replaced"
if compgen -G "own/out.*.global" > /dev/null; then fail "input as an output: files written"; fi

[ "$failures" = 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "all runs valid"
