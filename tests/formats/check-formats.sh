#!/usr/bin/env bash
# The statements of docs/formats.md on the files written here. Every run
# writes the samples with the programs (tetrahedra, hexahedra, prisms,
# pyramids, a CAD surface, quadratic elements), writes them again in every
# form through format_samples (binary versions, both quadratic layouts, the
# .points/.faces pair, the size-map files) and reads each back through the
# library; --reader gmsh or meshio then checks what that reader makes of
# the samples left in the same folder, and exits 77 (skipped) with a note
# when the reader is not installed.
#   check-formats.sh --bin <build>/examples --demo <qv-demo> --samples <format_samples>
#                    --bdf-reader <bdf_read_back> --data examples/data --out DIR [--reader library|gmsh|meshio]
set -euo pipefail
reader=library
bdf_reader=""
while (($#)); do
  case $1 in
    --bin) bin=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    --samples) samples=$2; shift 2 ;;
    --bdf-reader) bdf_reader=$2; shift 2 ;;
    --data) data=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --reader) reader=$2; shift 2 ;;
    *) echo "unknown argument $1" >&2; exit 2 ;;
  esac
done
case $reader in
  library) ;;
  gmsh) command -v gmsh > /dev/null || { echo "SKIPPED: Gmsh is not installed (apt-get install gmsh): docs/formats.md's Gmsh column is not checked"; exit 77; } ;;
  meshio)
    python=""
    for p in python3 /usr/bin/python3; do
      if command -v $p > /dev/null && $p -c "import meshio" 2> /dev/null; then python=$p; break; fi
    done
    [[ -n $python ]] || { echo "SKIPPED: meshio is not installed (apt-get install python3-meshio): docs/formats.md's meshio column is not checked"; exit 77; } ;;
  *) echo "unknown reader $reader" >&2; exit 2 ;;
esac
fail() { echo "FAILED: $*" >&2; exit 1; }
count() {  # count REPORT KIND
  sed -n "s/^ *number of $2 : \([0-9]*\).*/\1/p" "$1" | head -1
}
sample() {  # sample NAME KIND -> the count format_samples wrote
  sed -n "s/^$1\.mesh:.* \([0-9][0-9]*\) $2\( .*\)\?$/\1/p" $1.samples | head -1
}

# The readers' tests take the samples the library's test left in its folder.
if [[ $reader != library ]]; then
  [[ -f "$out/done" ]] || fail "no samples in $out: formats.read_back writes them"
  cd "$out"
  tets=$(count tet.report tetrahedra); hexes=$(count hex.report hexahedra); prisms=$(count hyb.report prisms)
  hyb_tets=$(count hyb.report tetrahedra)
else
  rm -rf "$out"; mkdir -p "$out"; cd "$out"

  "$bin/qv-tetra-mesh" --quiet "$data/sphere.mesh" tet.mesh > /dev/null
  "$bin/qv-tetra-mesh" --quiet "$data/sphere.mesh" tet.meshb > /dev/null
  "$bin/qv-hexa-mesh" "$data/sphere.mesh" hex.mesh min_level=4 max_level=5 > /dev/null
  "$bin/qv-hybrid-mesh" "$data/sphere.mesh" hyb.mesh normal_direction=-1 number_of_boundary_layers=3 > /dev/null
  # A hexahedral core: hexahedra, pyramids on their faces, prisms, tetrahedra.
  "$bin/qv-hybrid-mesh" "$data/sphere.mesh" pyr.mesh normal_direction=-1 number_of_boundary_layers=2 \
    element_generation=hexa_dominant > /dev/null
  # A CAD surface (edges, triangles, a subdomain per solid) and its quadratic
  # form filled with ten-node tetrahedra.
  "$demo" --in "$data/holed_box.step" --out cad.mesh --min_size 2 --max_size 5 --verbose 0 > /dev/null
  "$demo" --in "$data/holed_box.step" --out cad2.mesh --min_size 2 --max_size 5 --element_order quadratic \
    --verbose 0 > /dev/null
  "$bin/qv-tetra-mesh" --quiet cad2.mesh quad.mesh element_order=quadratic > /dev/null
  # The same in the layout Gmsh reads, chosen from the program.
  "$bin/qv-tetra-mesh" --quiet --p2-keywords cad2.mesh quadp2.mesh element_order=quadratic > /dev/null

  # The library: each file read back, written again as .meshb and .bdf, the
  # counts of the text and binary forms equal.
  for name in tet hex hyb; do
    "$bin/qv-mesh-report" $name.mesh ${name}r > $name.report 2>&1 || fail "$name.mesh does not read back"
    "$bin/qv-mesh-report" ${name}r.meshb ${name}rr > $name.b.report 2>&1 || fail "${name}r.meshb does not read back"
  done
  "$bin/qv-mesh-report" tet.meshb tetb > tet.meshb.report 2>&1 || fail "tet.meshb does not read back"
  for name in pyr cad quad; do
    "$bin/qv-mesh-report" $name.mesh ${name}r > $name.report 2>&1 || fail "$name.mesh does not read back"
  done
  tets=$(count tet.report tetrahedra); hexes=$(count hex.report hexahedra); prisms=$(count hyb.report prisms)
  hyb_tets=$(count hyb.report tetrahedra)
  [[ $tets -gt 0 && $hexes -gt 0 && $prisms -gt 0 ]] || fail "empty samples: $tets tetrahedra, $hexes hexahedra, $prisms prisms"
  [[ $(count tet.meshb.report tetrahedra) == "$tets" && $(count tet.b.report tetrahedra) == "$tets" &&
     $(count hex.b.report hexahedra) == "$hexes" && $(count hyb.b.report prisms) == "$prisms" ]] ||
    fail "the binary forms read back with other counts"
  # The .bdf files by a reader of their own: every card within 80 columns,
  # each element as the .mesh file has it (the ten-node tetrahedra and
  # six-node triangles of quad.mesh with every vertex).
  [[ -x $bdf_reader ]] || fail "no .bdf reader given (--bdf-reader)"
  for name in tet hex hyb pyr cad quad; do
    "$bdf_reader" $name.mesh ${name}r.bdf > $name.bdf.check || fail "$(cat $name.bdf.check)"
  done
  grep -q "quadratic" quad.bdf.check || fail "quad.mesh has no quadratic element: $(cat quad.bdf.check)"
  # Every other form, through the library's own calls.
  for name in tet quad cad pyr hex; do
    "$samples" $name.mesh $name > $name.samples || { cat $name.samples; fail "$name.mesh: a form does not read back"; }
  done
  [[ $(sample quad tetrahedra) -gt 0 && $(sample cad triangles) -gt 0 && $(sample cad edges) -gt 0 &&
     $(sample pyr pyramids) -gt 0 ]] || fail "empty samples: $(cat quad.samples cad.samples pyr.samples)"
  grep -q 'quad.l6.mesh: read back, layout P2/Q2' quad.samples && grep -q 'quad.l5.mesh: read back, layout extra-vertex' quad.samples ||
    fail "the quadratic layouts do not read back as written: $(cat quad.samples)"
  grep -q '^TetrahedraP2' quadp2.mesh && ! grep -q '^ExtraVerticesAtTetrahedra' quadp2.mesh ||
    fail "qv-tetra-mesh --p2-keywords does not write the P2 layout"
  "$bin/qv-mesh-report" quadp2.mesh quadp2r > quadp2.report 2>&1 && "$bin/qv-mesh-report" quad.mesh quadr > quad.report 2>&1 &&
    [[ $(count quadp2.report tetrahedra) -gt 0 && $(count quadp2.report tetrahedra) == "$(count quad.report tetrahedra)" ]] ||
    fail "quadp2.mesh does not read back with quad.mesh's tetrahedra"
  echo "library: $tets tetrahedra, $hexes hexahedra, $prisms prisms read back from .mesh and .meshb;" \
    "versions 1 and 2 read back, version 3 refused, both quadratic layouts, the .points/.faces pair," \
    ".sol, .solb and .bb read back; the .bdf files: $(cat ./*.bdf.check | tr '\n' ' ')"
  touch done
  exit 0
fi

# Gmsh: elements of each type in the file it writes back (-0: no meshing).
gmsh_count() {  # gmsh_count FILE TYPE -> elements of that MSH2 type
  rm -f gmsh.msh
  timeout 120 gmsh -0 "$1" -format msh2 -o gmsh.msh > gmsh.log 2>&1 || true
  [[ -f gmsh.msh ]] || { echo 0; return; }
  awk -v t="$2" '/^\$Elements/{e=1; getline; next} /^\$EndElements/{e=0} e && $2==t {n++} END{print n+0}' gmsh.msh
}
if [[ $reader == gmsh ]]; then
  [[ $(gmsh_count tet.mesh 4) == "$tets" ]] || fail "Gmsh does not read the tetrahedra of tet.mesh"
  [[ $(gmsh_count hex.mesh 5) == "$hexes" ]] || fail "Gmsh does not read the hexahedra of hex.mesh"
  [[ $(gmsh_count hyb.mesh 6) == 0 && $(gmsh_count hyb.mesh 4) == "$hyb_tets" ]] ||
    fail "Gmsh no longer drops the prisms of hyb.mesh: docs/formats.md is stale"
  [[ $(gmsh_count hybr.bdf 6) == "$prisms" ]] || fail "Gmsh does not read the prisms of hybr.bdf"
  [[ $(gmsh_count tetr.bdf 4) == "$tets" ]] || fail "Gmsh does not read the tetrahedra of tetr.bdf"
  [[ $(gmsh_count hexr.bdf 5) == "$hexes" ]] || fail "Gmsh does not read the hexahedra of hexr.bdf"
  [[ $(gmsh_count quadr.bdf 11) == "$(sample quad tetrahedra)" && $(gmsh_count quadr.bdf 9) == "$(sample quad triangles)" &&
     $(gmsh_count quadr.bdf 1) == "$(sample quad edges)" ]] ||
    fail "Gmsh does not read the ten-node CTETRA, CTRIA6 and CBEAM3 cards of quadr.bdf as docs/formats.md says"
  for f in tetr.bdf hexr.bdf hybr.bdf pyrr.bdf cadr.bdf quadr.bdf; do
    gmsh_count $f 4 > /dev/null
    ! grep -qi error gmsh.log || fail "Gmsh reports errors reading $f: $(grep -i -m1 error gmsh.log)"
  done
  [[ $(gmsh_count tet.meshb 4) == 0 && $(gmsh_count tet.v1.meshb 4) == 0 && $(gmsh_count tet.v3.meshb 4) == 0 ]] ||
    fail "Gmsh now reads .meshb: docs/formats.md is stale"
  [[ $(sample hex quadrangles) -gt 0 && $(gmsh_count hex.mesh 3) == "$(sample hex quadrangles)" ]] ||
    fail "Gmsh does not read the quadrangles of hex.mesh"
  [[ $(gmsh_count cad.mesh 2) == "$(sample cad triangles)" && $(gmsh_count cad.mesh 1) == "$(sample cad edges)" ]] ||
    fail "Gmsh does not read the edges and triangles of the CAD surface cad.mesh"
  [[ $(gmsh_count pyr.mesh 7) == 0 && $(gmsh_count pyr.mesh 6) == 0 && $(gmsh_count pyr.mesh 5) == "$(sample pyr hexahedra)" ]] ||
    fail "Gmsh no longer drops the pyramids and prisms of pyr.mesh: docs/formats.md is stale"
  [[ $(gmsh_count quad.l6.mesh 11) == "$(sample quad tetrahedra)" && $(gmsh_count quad.l6.mesh 9) == "$(sample quad triangles)" &&
     $(gmsh_count quad.l6.mesh 8) == "$(sample quad edges)" ]] ||
    fail "Gmsh does not read the P2 elements of quad.l6.mesh"
  [[ $(gmsh_count quadp2.mesh 11) == "$(sample quad tetrahedra)" ]] ||
    fail "Gmsh does not read the ten-node tetrahedra of qv-tetra-mesh --p2-keywords"
  [[ $(gmsh_count quad.l5.mesh 4) == "$(sample quad tetrahedra)" && $(gmsh_count quad.l5.mesh 11) == 0 ]] ||
    fail "Gmsh no longer reads quad.l5.mesh as linear elements: docs/formats.md is stale"
  [[ $(gmsh_count cadr.bdf 1) == "$(sample cad edges)" && $(gmsh_count cadr.bdf 2) == "$(sample cad triangles)" &&
     $(gmsh_count hexr.bdf 3) == "$(sample hex quadrangles)" ]] ||
    fail "Gmsh does not read the edges, triangles and quadrangles of the .bdf files"
  [[ $(gmsh_count pyrr.bdf 6) == "$(sample pyr prisms)" && $(gmsh_count pyrr.bdf 7) == "$(sample pyr pyramids)" &&
     $(gmsh_count pyrr.bdf 5) == "$(sample pyr hexahedra)" ]] ||
    fail "Gmsh does not read the hexahedra, prisms and pyramids of pyrr.bdf"
  for f in cad.kw-*.mesh; do
    [[ $(gmsh_count $f 2) == "$(sample cad triangles)" ]] || fail "Gmsh does not read the triangles of $f"
  done
  for f in tet.sol tet.solb tet.bb tet.points tet.faces; do
    [[ $(gmsh_count $f 2) == 0 && $(gmsh_count $f 4) == 0 ]] || fail "Gmsh now reads $f: docs/formats.md is stale"
  done
  echo "Gmsh $(gmsh --version 2>&1 | tail -1): reads and refuses the files as docs/formats.md says"
  exit 0
fi

# meshio.
if [[ $reader == meshio ]]; then
  counts=("$tets" "$hexes" "$prisms" "$(sample pyr pyramids)" "$(sample cad triangles)" "$(sample quad tetrahedra)"
          "$(sample quad triangles)")
  $python - "${counts[@]}" << 'PY' || fail "meshio does not read the files as docs/formats.md says"
import sys, warnings
warnings.simplefilter("ignore")
import meshio
tets, hexes, prisms, pyramids, triangles, tets10, triangles6 = map(int, sys.argv[1:])
def cells(name, fmt=None):
    m = meshio.read(name, file_format=fmt) if fmt else meshio.read(name)
    return {c.type: len(c.data) for c in m.cells}
expected = [("tet.meshb", None, "tetra", tets), ("hexr.meshb", None, "hexahedron", hexes),
            ("hybr.meshb", None, "wedge", prisms), ("hex.mesh", None, "hexahedron", hexes),
            ("hyb.mesh", None, "wedge", prisms), ("tetr.bdf", "nastran", "tetra", tets),
            ("hexr.bdf", "nastran", "hexahedron", hexes), ("hybr.bdf", "nastran", "wedge", prisms),
            ("tet.v1.meshb", None, "tetra", tets), ("tet.v3.meshb", None, "tetra", tets),
            ("pyr.mesh", None, "pyramid", pyramids), ("pyrr.meshb", None, "pyramid", pyramids),
            ("pyrr.bdf", "nastran", "pyramid", pyramids), ("cad.v2.meshb", None, "triangle", triangles),
            ("cad.kw-plain.mesh", None, "triangle", triangles), ("cad.kw-RequiredVertices.mesh", None, "triangle", triangles),
            ("cad.kw-Corners.mesh", None, "triangle", triangles), ("cad.kw-Ridges.mesh", None, "triangle", triangles),
            ("quad.l6.meshb", None, "tetra", 0), ("quad.l6.meshb", None, "tetra10", 0),
            ("quadr.bdf", "nastran", "tetra10", tets10), ("quadr.bdf", "nastran", "triangle6", triangles6),
            ("quadr.bdf", "nastran", "line", 0)]
for name, fmt, kind, n in expected:
    got = cells(name, fmt).get(kind, 0)
    if got != n:
        sys.exit(f"{name}: {got} {kind}, {n} written")
def refuses(name):  # meshio ends the process on the keywords it does not know
    try:
        cells(name)
        return False
    except BaseException:
        return True
for name, why in [("tet.mesh", "SubDomainFromGeom"), ("quad.l5.mesh", "ExtraVerticesAt"),
                  ("quad.v2.meshb", "ExtraVerticesAt"), ("cad.kw-RequiredEdges.mesh", "RequiredEdges"),
                  ("cad.kw-RequiredTriangles.mesh", "RequiredTriangles"), ("cad.kw-Tangents.mesh", "TangentAtEdgeVertices"),
                  ("cad.kw-Normals.mesh", "NormalAt..."),
                  ("quad.l6.mesh", "P2 keywords"), ("tet.sol", "a solution file"), ("tet.solb", "a solution file"),
                  ("tet.bb", "a size-map file"), ("tet.points", "the pair")]:
    if not refuses(name):
        sys.exit(f"meshio now reads {name} ({why}): docs/formats.md is stale")
print("meshio", meshio.__version__, ": reads and refuses the .mesh, .meshb and .bdf files as docs/formats.md says")
PY
fi
