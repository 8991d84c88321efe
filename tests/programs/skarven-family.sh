#!/usr/bin/env bash
# skarven's numbered files are one family a run: a run with -W that writes
# fewer subdomains than the run before it (a count given, or the automatic
# one) leaves none of the earlier members beside its own, removing only
# files (a link goes, never what it reaches) and refusing, before it
# reads anything, a member it cannot remove; without -W a member of an
# earlier run stops the run, whatever its number. With skarven_mpi and
# mpirun, the same on two processes. Prints every fault and "k of n rows
# pass" last; fails unless every row passes.
#   skarven-family.sh SKARVEN DATA WORK [SKARVEN_MPI MPIRUN MPI_LIBRARIES]
set -u
skarven=$(realpath "$1") data=$(realpath "$2") work=$3 skarven_mpi=${4:+$(realpath "$4")} mpirun=${5:-} mpi_lib=${6:-}
sphere=$data/sphere.mesh
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")
rows=0 passed=0 fault=""
bad() { fault="$fault${fault:+; }$*"; }
# members: the family's files in the folder, sorted, on one line.
members() { (cd "$work/run" && ls -A | grep -E '^k\.[0-9]{6}\.(mesh|global)$' | tr '\n' ' '); }
# skarven_k ARGS...: skarven on the sphere into k.mesh, quiet, in WORK/run.
skarven_k() {
  (cd "$work/run" && timeout 300 "$skarven" --in "$sphere" --out k.mesh --verbose 0 --discard_subdomains no "$@" \
    >../out.txt 2>../err.txt </dev/null)
}
# A run of four subdomains: the earlier run every row starts from.
earlier() {
  rm -rf "$work/run" && mkdir -p "$work/run"
  skarven_k --number_of_subdomains 4 || bad "the earlier run of 4 exits $?"
  [ "$(members)" = "k.000001.global k.000001.mesh k.000002.global k.000002.mesh k.000003.global k.000003.mesh \
k.000004.global k.000004.mesh " ] || bad "the earlier run wrote $(members)"
}
# tetrahedra FILE: the count of a .mesh file's Tetrahedra.
tetrahedra() { awk '$1 == "Tetrahedra" { getline; print $1; exit }' "$1"; }
# The new run's members are its own: their tetrahedra sum to the merged mesh's.
own_members() {
  local sum=0 f
  for f in "$work"/run/k.0000*.mesh; do [ -f "$f" ] && sum=$((sum + $(tetrahedra "$f"))); done
  [ "$sum" = "$(tetrahedra "$work/run/k.mesh")" ] || bad "the members hold $sum tetrahedra, the merged mesh $(tetrahedra "$work/run/k.mesh")"
}
row_end() {
  rows=$((rows + 1))
  if [ -n "$fault" ]; then
    echo "FAIL: $1: $fault"
    sed 's/^/    /' "$work/err.txt" | head -n 4
  else
    passed=$((passed + 1))
  fi
  fault=""
}

# -W and two subdomains after four: members 3 and 4 gone.
earlier
skarven_k --number_of_subdomains 2 -W || bad "exits $?"
[ "$(members)" = "k.000001.global k.000001.mesh k.000002.global k.000002.mesh " ] || bad "left $(members)"
own_members
row_end "-W, 2 after 4"

# -W and the automatic count: what the run did not write is gone.
earlier
skarven_k -W || bad "exits $?"
n=$(awk '/subdomain meshes/ { for (i = 1; i <= NF; i++) if ($(i + 1) == "subdomain") print $i }' "$work/out.txt")
[ "$(members | wc -w)" = $((2 * ${n:-0})) ] && [ "${n:-0}" -lt 4 ] || bad "$n subdomains written, the family: $(members)"
own_members
row_end "-W, the automatic count after 4"

# Without -W a member of the earlier run beyond the new count stops the
# run too (its merged mesh and first members removed by hand), naming it,
# nothing changed.
earlier
rm "$work"/run/k.00000[12].* "$work/run/k.mesh"
before=$(cd "$work/run" && ls -l --time-style=+%s.%N)
skarven_k --number_of_subdomains 2
rc=$?
[ "$rc" = 1 ] || bad "exits $rc, not 1"
grep -q "the potential output k.000003.mesh exists: -W replaces" "$work/err.txt" || bad "k.000003 not named"
[ "$(cd "$work/run" && ls -l --time-style=+%s.%N)" = "$before" ] || bad "the folder changed"
row_end "no -W, members 3 and 4 standing"

# A stale member that is a link: the link goes, what it reaches stays.
earlier
echo mine >"$work/mine.txt"
rm "$work/run/k.000004.mesh" && ln -s ../mine.txt "$work/run/k.000004.mesh"
skarven_k --number_of_subdomains 2 -W || bad "exits $?"
[ -e "$work/run/k.000004.mesh" ] || [ -L "$work/run/k.000004.mesh" ] && bad "the link k.000004.mesh stays"
[ "$(cat "$work/mine.txt")" = mine ] || bad "the file the link reached changed"
row_end "-W, a stale link"

# A stale member that is a folder: refused before the run, nothing changed.
earlier
rm "$work/run/k.000003.global" && mkdir "$work/run/k.000003.global"
before=$(cd "$work/run" && ls -l --time-style=+%s.%N)
skarven_k --number_of_subdomains 2 -W
rc=$?
[ "$rc" = 255 ] || bad "exits $rc, not 255"
grep -q "k.000003.global: it is a folder" "$work/err.txt" || bad "the folder not named"
[ "$(cd "$work/run" && ls -l --time-style=+%s.%N)" = "$before" ] || bad "the folder's files changed"
row_end "-W, a stale folder"

# Under message passing: two processes after four subdomains.
if [ -n "$skarven_mpi" ] && [ -n "$mpirun" ]; then
  earlier
  (cd "$work/run" && LD_LIBRARY_PATH=$mpi_lib OMPI_MCA_mca_base_component_disable_dlclose=1 timeout 300 \
    "$mpirun" --allow-run-as-root --oversubscribe --bind-to none --mca btl self,vader -x LD_LIBRARY_PATH \
    -x OMPI_MCA_mca_base_component_disable_dlclose -np 2 "$skarven_mpi" --in "$sphere" --out k.mesh --verbose 0 -W \
    >../out.txt 2>../err.txt </dev/null) || bad "exits $?"
  [ "$(members)" = "k.000001.global k.000001.mesh k.000002.global k.000002.mesh " ] || bad "left $(members)"
  row_end "skarven_mpi -np 2 -W after 4"
fi

echo "$passed of $rows rows pass"
[ "$passed" = "$rows" ]
