#!/usr/bin/env bash
# Solids apart and solids side by side, written without records, through
# the programs and read back by checkers that share no code with the
# meshers (check_solid_regions.py, check_volume_mesh.py). skarven: two
# geodesic balls 3 apart on 1 to 4 subdomains (the top cut between them once
# left each half's records beyond an interface through both skins: "Cannot
# insert required vertex"), the same bytes at one and four threads; four
# balls of three sizes on five subdomains; a U whose arms a cut leaves apart
# (4 x 1 x 6, a slot of 2) on 3, 4 and 8 subdomains; a block whose bottom is
# two triangles its own recovery cannot restore, said in one line of words
# and no error line while the sequential road meshes it. qv-tetra-mesh and
# skarven: three blocks in a row, two cubes along an edge, a cube on part of
# a plate, each solid its own region of its volume (they were one region).
# qv-hybrid-mesh on those and two cubes at a corner: each solid its own
# region, every wall under a prism, the faces looking out and nothing said
# on standard error (the shared faces stopped the run with an internal
# error; along an edge or at a point it grew no layer next to the contact,
# "boundary layers stopped early"), and without layers each solid its own
# region too (they were one region). The hybrid rows are left out of a
# build without qv-hybrid-mesh.
# With MPIRUN (a build with the OpenMPI glue, LD_LIBRARY_PATH naming it),
# skarven_mpi on the two balls under 2 and 4 processes: the threads run's
# mesh, byte for byte, the final line counting every rank's files (it said
# 1, rank 0's own).
#   separate-solids.sh BUILD PYTHON3 OUT-DIR [MPIRUN]
set -u
build=$1 python=$2 out=$3 mpirun=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
find_program() { find "$build" -type f -executable -name "$1" -not -path '*/CMakeFiles/*' | sort | head -n 1; }
skarven=$(find_program skarven) tetra=$(find_program qv-tetra-mesh) skarven_mpi=$(find_program skarven_mpi)
hybrid=$(find_program qv-hybrid-mesh)
rm -rf "$out" && mkdir -p "$out" && cd "$out" || exit 1
"$python" "$here/solid_fixtures.py" balls two-balls.mesh 8 0,0,0,1 3,0,0,1 &&
  "$python" "$here/solid_fixtures.py" balls four-balls.mesh 6 0,0,0,1 2.3,0,0,0.5 4,0,0,1 5,2.5,1,0.7 &&
  "$python" "$here/solid_fixtures.py" heightfield two-triangle-bottom.mesh 20 0.1 0.2 &&
  "$python" "$here/make_blocks.py" --no-records u.mesh 0.2 1=0,0,0,4,1,1 1=0,0,1,1,1,6 1=3,0,1,4,1,6 &&
  "$python" "$here/make_blocks.py" --no-records row.mesh 0.5 0,0,0,2,2,2 2,0,0,4,2,2 4,0,0,6,2,2 &&
  "$python" "$here/make_blocks.py" --no-records edge.mesh 0.5 0,0,0,1,1,1 1,1,0,2,2,1 &&
  "$python" "$here/make_blocks.py" --no-records plate.mesh 0.5 0,0,0,3,3,1 1,1,1,2,2,2 &&
  "$python" "$here/make_blocks.py" --no-records point.mesh 0.5 0,0,0,1,1,1 1,1,1,2,2,2 || { echo "no fixtures"; exit 1; }

failed=0 rows=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
# run NAME CHECK PROGRAM ARGS...: the program within 120 s, exit 0, nothing
# on standard error, then the check on NAME.mesh (its words a fault).
run() {
  local name=$1 check=$2
  shift 2
  rows=$((rows + 1))
  timeout 120 "$@" >"$name.out" 2>"$name.err" </dev/null
  local rc=$?
  if [ "$rc" != 0 ]; then fail "$name: exit $rc: $(head -c 200 "$name.err")"; return; fi
  if [ -s "$name.err" ]; then fail "$name: said on standard error: $(head -c 200 "$name.err")"; return; fi
  local said
  said=$(eval "$check" 2>&1) || { fail "$name: $said"; return; }
  echo "$name: $said"
}
regions() { "$python" "$here/check_solid_regions.py" "$1" "$2.mesh"; }
volumes() { "$python" "$here/check_volume_mesh.py" "$1" "$2.mesh" --regions "$3" --bound 1e-6 "${@:4}"; }

for n in 1 2 3 4; do
  run "balls-$n" "regions two-balls.mesh balls-$n" "$skarven" --in two-balls.mesh --out "balls-$n.mesh" \
    --number_of_subdomains "$n" --verbose 0 -W
done
run balls-4-one-thread "regions two-balls.mesh balls-4-one-thread && cmp balls-4.mesh balls-4-one-thread.mesh" \
  "$skarven" --in two-balls.mesh --out balls-4-one-thread.mesh --number_of_subdomains 4 --max_number_of_threads 1 \
  --verbose 0 -W
if [ -n "$mpirun" ]; then
  # The environment the ranks need, where it is set.
  exported=()
  for name in LD_LIBRARY_PATH ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS OMPI_MCA_mca_base_component_disable_dlclose; do
    [ -n "${!name+set}" ] && exported+=(-x "$name")
  done
  for n in 2 4; do
    # Its final line counts every rank's files.
    run "balls-mpi-$n" "regions two-balls.mesh balls-mpi-$n && cmp balls-$n.mesh balls-mpi-$n.mesh &&
      grep -q 'and $n subdomain meshes balls-mpi-$n.NNNNNN.mesh' balls-mpi-$n.out" "$mpirun" \
      --allow-run-as-root --oversubscribe --mca btl self,vader "${exported[@]}" -np "$n" "$skarven_mpi" \
      --in two-balls.mesh --out "balls-mpi-$n.mesh" --merge_subdomains yes --verbose 0 -W
  done
fi
run four "regions four-balls.mesh four" "$skarven" --in four-balls.mesh --out four.mesh \
  --number_of_subdomains 5 --verbose 0 -W
for n in 3 4 8; do
  run "u-$n" "volumes u.mesh u-$n 1:14" "$skarven" --in u.mesh --out "u-$n.mesh" --number_of_subdomains "$n" --verbose 0 -W
done
for row in "row 1:8,2:8,3:8" "edge 1:1,2:1" "plate 1:9,2:1"; do
  read -r name expected <<<"$row"
  run "$name-tetra" "volumes $name.mesh $name-tetra $expected" "$tetra" -q "$name.mesh" "$name-tetra.mesh"
  # skarven hands a surface with edges of three triangles to the sequential
  # road at once, and says so.
  rows=$((rows + 1))
  timeout 120 "$skarven" --in "$name.mesh" --out "$name-skarven.mesh" --verbose 0 -W >"$name-skarven.out" 2>"$name-skarven.err"
  rc=$?
  said=$(volumes "$name.mesh" "$name-skarven" "$expected" 2>&1)
  if [ "$rc" != 0 ] || ! grep -q "^ok" <<<"$said" ||
    ! grep -q "^WARNING : [0-9]* edges of the surface are shared by three or more triangles" "$name-skarven.err"; then
    fail "$name-skarven: exit $rc: $said $(head -c 200 "$name-skarven.err")"
  else
    echo "$name-skarven: $said; $(cat "$name-skarven.err")"
  fi
done
# name|regions|the walls' tags (make_blocks.py's faces toward the outside)|layers
[ -n "$hybrid" ] || echo "no qv-hybrid-mesh in $build: its rows left out"
for row in "row|1:8,2:8,3:8|1,3,5|3" "edge|1:1,2:1|1,2|3" "plate|1:9,2:1|1,2|3" "point|1:1,2:1|1,2|3" \
  "edge|1:1,2:1||0" "plate|1:9,2:1||0"; do
  [ -n "$hybrid" ] || break
  IFS='|' read -r name expected walls layers <<<"$row"
  check="volumes $name.mesh $name-hybrid-$layers $expected --faces out"
  [ -n "$walls" ] && check+=" --prisms-on $walls"
  run "$name-hybrid-$layers" "$check" "$hybrid" -q "$name.mesh" "$name-hybrid-$layers.mesh" \
    "number_of_boundary_layers=$layers"
done
# The failed recovery said once, in words, by the road's line.
rows=$((rows + 1))
timeout 120 "$skarven" --in two-triangle-bottom.mesh --out bottom.mesh --verbose 0 -W >bottom.out 2>bottom.err
rc=$?
said=$("$python" "$here/check_volume_mesh.py" two-triangle-bottom.mesh bottom.mesh 2>&1)
if [ "$rc" != 0 ] || ! grep -q "^ok" <<<"$said"; then
  fail "bottom: exit $rc: $said $(head -c 200 bottom.err)"
elif [ "$(wc -l <bottom.err)" != 1 ] || grep -q ERROR bottom.err ||
  ! grep -q "^WARNING : Subdomain 1-1 meshed by the sequential road: its own boundary recovery failed (0 edges and" bottom.err; then
  fail "bottom: not one line of words: $(head -c 400 bottom.err)"
else
  echo "bottom: $said; $(cat bottom.err)"
fi
echo "$failed of $rows rows fail"
[ "$failed" = 0 ]
