#!/usr/bin/env bash
# The statements of docs/formats.md on what reads the files written here:
# a sample of each mesh output kind (.mesh, .meshb, .bdf of tetrahedra,
# hexahedra, prisms) read back by the library, then by Gmsh and meshio
# where they are installed (each reader skipped with a note otherwise).
#   check-formats.sh --bin <build>/examples --data examples/data --out DIR
set -euo pipefail
while (($#)); do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
rm -rf "$out"; mkdir -p "$out"; cd "$out"
fail() { echo "FAILED: $*" >&2; exit 1; }

"$bin/qv-tetra-mesh" --quiet "$data/sphere.mesh" tet.mesh > /dev/null
"$bin/qv-tetra-mesh" --quiet "$data/sphere.mesh" tet.meshb > /dev/null
"$bin/qv-hexa-mesh" "$data/sphere.mesh" hex.mesh min_level=4 max_level=5 > /dev/null
"$bin/qv-hybrid-mesh" "$data/sphere.mesh" hyb.mesh normal_direction=-1 number_of_boundary_layers=3 > /dev/null

# The library: each file read back, written again as .meshb and .bdf, the
# counts of the text and binary forms equal.
count() {  # count REPORT KIND
  sed -n "s/^ *number of $2 : \([0-9]*\).*/\1/p" "$1" | head -1
}
for name in tet hex hyb; do
  "$bin/qv-mesh-report" $name.mesh ${name}r > $name.report 2>&1 || fail "$name.mesh does not read back"
  "$bin/qv-mesh-report" ${name}r.meshb ${name}rr > $name.b.report 2>&1 || fail "${name}r.meshb does not read back"
done
"$bin/qv-mesh-report" tet.meshb tetb > tet.meshb.report 2>&1 || fail "tet.meshb does not read back"
tets=$(count tet.report tetrahedra); hexes=$(count hex.report hexahedra); prisms=$(count hyb.report prisms)
hyb_tets=$(count hyb.report tetrahedra)
[[ $tets -gt 0 && $hexes -gt 0 && $prisms -gt 0 ]] || fail "empty samples: $tets tetrahedra, $hexes hexahedra, $prisms prisms"
[[ $(count tet.meshb.report tetrahedra) == "$tets" && $(count tet.b.report tetrahedra) == "$tets" &&
   $(count hex.b.report hexahedra) == "$hexes" && $(count hyb.b.report prisms) == "$prisms" ]] ||
  fail "the binary forms read back with other counts"
echo "library: $tets tetrahedra, $hexes hexahedra, $prisms prisms read back from .mesh and .meshb"

# Gmsh: elements of each type in the file it writes back (-0: no meshing).
gmsh_count() {  # gmsh_count FILE TYPE -> elements of that MSH2 type
  rm -f gmsh.msh
  timeout 120 gmsh -0 "$1" -format msh2 -o gmsh.msh > gmsh.log 2>&1 || true
  [[ -f gmsh.msh ]] || { echo 0; return; }
  awk -v t="$2" '/^\$Elements/{e=1; getline; next} /^\$EndElements/{e=0} e && $2==t {n++} END{print n+0}' gmsh.msh
}
if command -v gmsh > /dev/null; then
  [[ $(gmsh_count tet.mesh 4) == "$tets" ]] || fail "Gmsh does not read the tetrahedra of tet.mesh"
  [[ $(gmsh_count hex.mesh 5) == "$hexes" ]] || fail "Gmsh does not read the hexahedra of hex.mesh"
  [[ $(gmsh_count hyb.mesh 6) == 0 && $(gmsh_count hyb.mesh 4) == "$hyb_tets" ]] ||
    fail "Gmsh no longer drops the prisms of hyb.mesh: docs/formats.md is stale"
  [[ $(gmsh_count hybr.bdf 6) == "$prisms" ]] || fail "Gmsh does not read the prisms of hybr.bdf"
  [[ $(gmsh_count tetr.bdf 4) == "$tets" ]] || fail "Gmsh does not read the tetrahedra of tetr.bdf"
  [[ $(gmsh_count hexr.bdf 5) -lt $hexes ]] || fail "Gmsh now reads the CHEXA cards: docs/formats.md is stale"
  [[ $(gmsh_count tet.meshb 4) == 0 ]] || fail "Gmsh now reads .meshb: docs/formats.md is stale"
  echo "Gmsh $(gmsh --version 2>&1 | tail -1): reads .mesh and .bdf as docs/formats.md says"
else
  echo "Gmsh not installed: its statements not checked"
fi

# meshio, from whichever python3 has it.
python=""
for p in python3 /usr/bin/python3; do
  if command -v $p > /dev/null && $p -c "import meshio" 2> /dev/null; then python=$p; break; fi
done
if [[ -n $python ]]; then
  $python - "$tets" "$hexes" "$prisms" << 'PY' || fail "meshio does not read the files as docs/formats.md says"
import sys, warnings
warnings.simplefilter("ignore")
import meshio
tets, hexes, prisms = map(int, sys.argv[1:])
def cells(name, fmt=None):
    m = meshio.read(name, file_format=fmt) if fmt else meshio.read(name)
    return {c.type: len(c.data) for c in m.cells}
expected = [("tet.meshb", None, "tetra", tets), ("hexr.meshb", None, "hexahedron", hexes),
            ("hybr.meshb", None, "wedge", prisms), ("hex.mesh", None, "hexahedron", hexes),
            ("hyb.mesh", None, "wedge", prisms), ("tetr.bdf", "nastran", "tetra", tets),
            ("hexr.bdf", "nastran", "hexahedron", hexes), ("hybr.bdf", "nastran", "wedge", prisms)]
for name, fmt, kind, n in expected:
    got = cells(name, fmt).get(kind, 0)
    if got != n:
        sys.exit(f"{name}: {got} {kind}, {n} written")
try:  # meshio ends the process on the subdomain keyword of a tetrahedral volume
    cells("tet.mesh")
    read = True
except BaseException:
    read = False
if read:
    sys.exit("meshio now reads tet.mesh (SubDomainFromGeom): docs/formats.md is stale")
print("meshio", meshio.__version__, ": reads .meshb, .bdf and the .mesh files as docs/formats.md says")
PY
else
  echo "meshio not installed: its statements not checked"
fi
