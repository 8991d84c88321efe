#!/usr/bin/env bash
# qv-hexa-mesh on small parts that once ran it out of memory, filled what no
# record names or failed with the wrong words: each failure's reason once on
# standard error, in the program's name; the regions' volumes measured here,
# apart from the mesher; solids touching along an edge or at a point,
# triangle-only results and records the octants leave without hexahedra,
# judged by the checkers of this folder. Prints each failure and "k of N
# groups pass" last.
#   hexa-parts.sh BUILD DATA WORK [GROUP...]
set -u
build=$1 data=$2 work=$3
shift 3
parts=$(cd "$(dirname "$0")/hexa-parts" && pwd)
rm -rf "$work" && mkdir -p "$work"
hexa=$build/examples/qv-hexa-mesh
sphere=$data/sphere.mesh
here=$(cd "$(dirname "$0")" && pwd)
py=/usr/bin/python3
faults=0

fault() {
  faults=$((faults + 1))
  echo "  $*"
}

# fails NAME TEXT -- ARGS...: status $expect within 120 s (and the address space
# $limit, in kB, when set), no output written, TEXT on standard error in the
# one line that names the program, nothing of it on standard output.
limit="" expect=1
fails() {
  local name=$1 text=$2
  shift 3
  (if [ -n "$limit" ]; then ulimit -v "$limit"; fi
   exec timeout 120 "$hexa" "$@" "$work/$name.meshb") >"$work/$name.out" 2>"$work/$name.err" </dev/null
  local status=$?
  [ "$status" = "$expect" ] || fault "$name: exit $status, not $expect"
  [ -e "$work/$name.meshb" ] && fault "$name: wrote its output"
  # A run past half a second says where it is (meshing: N%) before it ends.
  local lines said='^qv-hexa-mesh: warning |^meshing: +[0-9]+%$'
  lines=$(grep -vcE "$said" "$work/$name.err")
  [ "$lines" = 1 ] || fault "$name: $lines lines of reason on standard error: $(head -3 "$work/$name.err")"
  grep -vE "$said" "$work/$name.err" | grep -q '^qv-hexa-mesh: ' ||
    fault "$name: the reason does not name the program: $(head -1 "$work/$name.err")"
  grep -qF -- "$text" "$work/$name.err" || fault "$name: no \"$text\" in: $(head -2 "$work/$name.err")"
  grep -qiE 'error|fail' "$work/$name.out" && fault "$name: a reason on standard output"
}

# Region volumes of a text .mesh's hexahedra (six tetrahedra round the
# diagonal 0-6), "tag volume" a line.
region_volumes() {
  awk '
    $1 == "Vertices" { section = "v"; getline; next }
    $1 == "Hexahedra" { section = "h"; getline; next }
    /^[A-Za-z]/ { section = ""; next }
    section == "v" && NF >= 3 { n++; x[n] = $1; y[n] = $2; z[n] = $3 }
    section == "h" && NF >= 9 {
      split("2 3 3 4 4 8 8 5 5 6 6 2", f, " ")
      for (k = 1; k <= 12; k += 2) {
        a = $1; b = $(f[k]); c = $(f[k + 1]); d = $7
        ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]
        vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
        wx = x[d] - x[a]; wy = y[d] - y[a]; wz = z[d] - z[a]
        vol[$9] += (ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)) / 6
      }
    }
    END { for (t in vol) printf "%d %.9g\n", t, vol[t] }' "$1" | sort -n
}

# off_by VOLUMES TAG VOLUME: how far, in per cent, the region's hexahedra
# (in a file of region_volumes lines) are off VOLUME ("none": no region).
off_by() {
  awk -v t="$2" -v v="$3" '$1 == t { d = ($2 / v - 1) * 100; printf "%.3f\n", d < 0 ? -d : d; found = 1 }
                           END { if (!found) print "none" }' "$1"
}

memory() {
  # The printer bed at its defaults: refused before its octree within 4 GB
  # of address space (it grew to 15.8 GB and was killed); a thicker one
  # stops refining within the memory and says where.
  limit=4194304
  fails plate "thinner than two hexahedra of level 12, the finest this run reaches" -- -q "$parts/plate.mesh"
  grep -q 'Not enough memory' "$work/plate.err" && fault "plate: ran out of memory"
  fails plate_012 "where the octree stopped to keep within the" -- -q "$parts/plate-012.mesh"
  limit=""
  grep -q '^qv-hexa-mesh: warning 4008303: the octree stops at level ' "$work/plate_012.err" ||
    fault "plate_012: no warning of the octree's stop"
}

words() {
  fails max_size "max_size=3.5 is larger than the part (its bounding-box diagonal is 3.4641)" -- \
    "$sphere" max_size=3.5
  grep -qF "max_size=1.73205" "$work/max_size.err" || fault "max_size: no size that meshes the sphere"
  fails slot "a gap of 0.1 between its walls (a slot or groove outside the part)" -- "$parts/slot.mesh"
  grep -qF "raise max_level to 12" "$work/slot.err" || fault "slot: no level that meshes it"
  { sed '/^End/d' "$sphere"; printf 'SubDomainFromGeom\n1\n3 1 1 5\nEnd\n'; } >"$work/outside-seed.mesh"
  fails outside_seed "the subdomain of reference 5 is a seed on the outside: side +1 of its seed triangle 1" -- \
    "$work/outside-seed.mesh" min_level=4 max_level=5
  fails flat_triangle "triangle 322 (vertices 43, 163 and 1) has no area: its corners lie on one line" -- \
    "$parts/flat-triangle.mesh" max_level=5
  grep -q ' cross ' "$work/flat_triangle.err" && fault "flat_triangle: named as a crossing"
  expect=2
  fails refused_value 'qv-hexa-mesh: the parameter max_level=x is refused: not an integer' -- "$sphere" max_level=x
  expect=1
}

mean() {
  "$hexa" -v "$sphere" "$work/mean.meshb" min_level=4 max_level=5 >"$work/mean.out" 2>&1 </dev/null ||
    fault "mean: exit $?"
  local line
  line=$(grep 'Quality of elements' "$work/mean.out")
  echo "$line" | awk '{ for (i = 1; i <= NF; i++) { if ($i == "avg") a = $(i + 2) + 0; if ($i == "min") m = $(i + 2) + 0 } }
                      END { exit !(m > 0 && a >= m && a <= 1) }' || fault "mean: [$line]"
}

progress() {
  # A run of a second or two says where it is on standard error at the
  # default level, as qv-tetra-mesh does (it ran 55 s in silence), and
  # nothing at -q. A quick run says none (only past half a second): on a
  # machine where the levels 6 to 7 take less than two seconds, 7 to 8.
  local run levels start ms
  for levels in "min_level=6 max_level=7" "min_level=7 max_level=8"; do
    # shellcheck disable=SC2206
    run=(-t 1 "$sphere" "$work/progress.meshb" $levels)
    start=$(date +%s%N)
    "$hexa" "${run[@]}" >"$work/progress.out" 2>"$work/progress.err" </dev/null || fault "progress: exit $?"
    ms=$((($(date +%s%N) - start) / 1000000))
    [ "$ms" -ge 2000 ] && break
  done
  [ "$ms" -lt 2000 ] ||
    grep -qE '^meshing: +[0-9]+%$' "$work/progress.err" || fault "progress: no progress line: $(head -2 "$work/progress.err")"
  grep -vqE '^meshing: +[0-9]+%$' "$work/progress.err" && fault "progress: more than progress: $(head -2 "$work/progress.err")"
  grep -q 'meshing:' "$work/progress.out" && fault "progress: on standard output"
  "$hexa" -q "${run[@]}" >"$work/quiet.out" 2>"$work/quiet.err" </dev/null || fault "quiet: exit $?"
  [ -s "$work/quiet.err" ] && fault "quiet: said on standard error: $(head -2 "$work/quiet.err")"
  grep -vq '^Wrote ' "$work/quiet.out" && fault "quiet: more than the final line: $(head -2 "$work/quiet.out")"
}

regions() {
  # A cover (solid 1) round a cavity no record names, beside solid 2: two
  # regions, each within 2 % of its shell (936 and 1000).
  "$hexa" -q "$parts/relay.mesh" "$work/relay.mesh" >"$work/relay.out" 2>&1 </dev/null || fault "relay: exit $?"
  region_volumes "$work/relay.mesh" >"$work/relay.volumes"
  local tags
  tags=$(awk '{ printf "%s ", $1 }' "$work/relay.volumes")
  [ "$tags" = "1 2 " ] || fault "relay: regions [$tags], not [1 2 ]"
  local off
  off=$(off_by "$work/relay.volumes" 1 936)
  awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 2) }' || fault "relay: the cover $off % off"
  off=$(off_by "$work/relay.volumes" 2 1000)
  awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 2) }' || fault "relay: solid 2 $off % off"
  grep -q 'warning 4008304' "$work/relay.out" && fault "relay: a region warned of"
  # Solids that touch along edges only or sit small on a larger one, each
  # region within 2 % of its shell and none warned of: name, levels, then
  # "tag volume" pairs. Two unit cubes along an edge (at 5:5 the second
  # came out 1.4 % large); a 0.6 x 0.6 x 5 lead on a body's edge; a
  # 0.02 x 0.02 x 0.01 marker on a body (at 5:8 its rim was cut off, 2.95 %
  # small: nothing fitted its hexahedra to the edges where three triangles
  # meet); a cylinder of radius 0.3 lying on a 2 x 2 x 1 body, touching
  # its face along a line (at 5:7 the outside's wedge between them went to
  # the cylinder, 3.2 % large; there its hexahedra now reach into the
  # body's, 11 pairs of boundary faces crossing, and the run is refused).
  local row name levels
  for row in "edge|min_level=5 max_level=5|1 1 2 1" "edge||1 1 2 1" "lead||1 4 2 1.8" \
             "marker|min_level=5 max_level=8|1 0.5 2 0.000004" "marker||1 0.5 2 0.000004" \
             "lying-lead||1 4 2 0.533767121"; do
    IFS='|' read -r name levels tags <<<"$row"
    local out=$work/$name${levels//[= ]/_}
    # shellcheck disable=SC2086
    "$hexa" -q "$parts/$name.mesh" "$out.mesh" $levels >"$out.out" 2>&1 </dev/null || fault "$name $levels: exit $?"
    region_volumes "$out.mesh" >"$out.volumes"
    set -- $tags
    while [ $# -ge 2 ]; do
      off=$(off_by "$out.volumes" "$1" "$2")
      awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 2) }' || fault "$name $levels: region $1 $off % off"
      shift 2
    done
    grep -q 'warning 4008304' "$out.out" && fault "$name $levels: a region warned of: $(grep -m1 4008304 "$out.out")"
  done
  fails lying-lead-5-7 "The mesh's boundary crosses itself" -- "$parts/lying-lead.mesh" min_level=5 max_level=7
}

nested() {
  # A cone-shaped cup filling a cavity of a box, its shell the cavity's
  # wall (hexa-parts/cup.sh): two regions within 2 % of their shells and
  # none warned of. The wall facing into the cup, its record naming side
  # +1 (the stages read it turned against the box's skin: 8.6 % of the cup
  # lost, 14 invalid hexahedra), and facing into the box (the box's
  # hexahedra bulged over the rim, nearest the record's seed, and the cup
  # was said to have none of its own).
  . "$parts/cup.sh"
  local row name side n k box cup
  for row in "cup_plus 1 64 8 6396.47138 3.52861705" "cup_minus -1 128 16 6396.46713 3.53287255"; do
    read -r name side n k box cup <<<"$row"
    cup "$work/$name.mesh" "$side" "$n" "$k"
    "$hexa" -q "$work/$name.mesh" "$work/${name}_hexa.mesh" min_level=6 max_level=9 >"$work/$name.out" 2>&1 </dev/null ||
      fault "$name: exit $?: $(head -c 300 "$work/$name.out")"
    region_volumes "$work/${name}_hexa.mesh" >"$work/$name.volumes" 2>/dev/null
    local tags off
    tags=$(awk '{ printf "%s ", $1 }' "$work/$name.volumes")
    [ "$tags" = "1 2 " ] || fault "$name: regions [$tags], not [1 2 ]"
    off=$(off_by "$work/$name.volumes" 1 "$box")
    awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 2) }' || fault "$name: the box $off % off"
    off=$(off_by "$work/$name.volumes" 2 "$cup")
    awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 2) }' || fault "$name: the cup $off % off"
    grep -q 'warning 4008304' "$work/$name.out" && fault "$name: a region warned of"
  done
}

# A surface turned about z by 0.37 and about x by 0.21 (off the octree's
# axes): turned IN OUT.
turned() {
  awk -v a=0.37 -v b=0.21 '
    $1 == "Vertices" { print; getline; n = $1; print; for (i = 0; i < n; i++) { getline
      x = $1 * cos(a) - $2 * sin(a); y = $1 * sin(a) + $2 * cos(a); z = $3
      printf "%.17g %.17g %.17g %s\n", x, y * cos(b) - z * sin(b), y * sin(b) + z * cos(b), $4 }; next }
    { print }' "$1" >"$2"
}

# checked NAME SURFACE OUT: the hexahedra of OUT against SURFACE by the
# checkers of this folder: no boundary faces crossing, no face the regions
# share, each region its shell's volume within 0.05 %, every centre inside
# its own region's shell.
checked() {
  local result
  result=$("$py" "$here/check_hexa_overlaps.py" "$2" "$3" 0.05) || fault "$1: $result"
  result=$("$py" "$here/check_hexa_centres.py" "$2" "$3") || fault "$1: $result"
}

contacts() {
  # Solids touching along an edge or at a point: two unit cubes along an
  # edge (at 5:5, 5:6 and 5:7 81 hexahedra lay outside both and 16 of the
  # second in the first, exit 0; at every level the two regions shared
  # faces round the edge) and at a corner, each meshed at every level
  # with no hexahedron outside, or, turned off the axes, refused for the
  # hexahedra the fitting left outside (13 at 5:5, exit 0).
  "$py" "$here/make_blocks.py" "$work/corner.mesh" 0.5 0,0,0,1,1,1 1,1,1,2,2,2
  turned "$parts/edge.mesh" "$work/edge-turned.mesh"
  local row name surface levels
  for row in "edge|$parts/edge.mesh|4 4 5 5 5 6 5 7 6 6" "corner|$work/corner.mesh|4 4 5 5 5 7 6 6"; do
    IFS='|' read -r name surface levels <<<"$row"
    # shellcheck disable=SC2086
    set -- $levels
    while [ $# -ge 2 ]; do
      local out=$work/$name-$1-$2
      "$hexa" -q "$surface" "$out.mesh" min_level="$1" max_level="$2" >"$out.out" 2>&1 </dev/null ||
        fault "$name $1:$2: exit $?: $(head -c 200 "$out.out")"
      [ -e "$out.mesh" ] && checked "$name $1:$2" "$surface" "$out.mesh"
      rm -f "$out.mesh"
      shift 2
    done
  done
  local out=$work/edge-turned-5-5
  "$hexa" -q "$work/edge-turned.mesh" "$out.mesh" min_level=5 max_level=5 >"$out.out" 2>"$out.err" </dev/null
  local rc=$?
  if [ "$rc" = 0 ]; then
    checked "edge turned 5:5" "$work/edge-turned.mesh" "$out.mesh"
  elif ! grep -q '^qv-hexa-mesh: .* hexahedra lie outside the surface between solids that touch' "$out.err" ||
    [ -e "$out.mesh" ]; then
    fault "edge turned 5:5: exit $rc: $(head -c 200 "$out.err")"
  fi
}

triangles() {
  # triangle_only hands out the boundary as triangles: written, closed, on
  # the input and covering it (every run was refused as "a shell of the
  # surface was left unfilled", the last check asking for elements).
  local row name surface args
  for row in "sphere|$sphere|max_level=7" "edge|$parts/edge.mesh|min_level=4 max_level=6" \
             "relay|$parts/relay.mesh|"; do
    IFS='|' read -r name surface args <<<"$row"
    local out=$work/triangles-$name
    # shellcheck disable=SC2086
    "$hexa" -q "$surface" "$out.mesh" triangle_only=yes $args >"$out.out" 2>"$out.err" </dev/null ||
      { fault "triangles $name: exit $?: $(head -c 200 "$out.err")"; continue; }
    local result
    result=$("$py" "$here/check_surface_result.py" "$surface" "$out.mesh" 0.01 1) || fault "triangles $name: $result"
  done
}

records() {
  # Records on solids the octants leave without hexahedra of their own: a
  # body's record seeded on a lead thinner than the octants (the lead
  # gets none: the body's piece is the record's; it was refused as having
  # no hexahedra of its own), a cube filling a box's cavity exactly, its
  # wall facing into the cube and its record on the wall's rim naming side
  # +1 (refused the same way at 4:4 and 5:5), both meshed; a cube 0.05
  # inside its socket refused naming that gap and the level that resolves
  # it, which then meshes it.
  "$py" "$here/make_blocks.py" "$work/lead-seed.mesh" 0.25 1=0,0,1,4,4,5 1=0,0,0,0.25,0.25,1
  "$py" "$here/make_blocks.py" "$work/cavity-rows.mesh" 0.05 0,0,0,1,1,1 0.25,0.25,0.25,0.75,0.75,0.75
  # The wall (tag 2) turned to face into the cube, its record side +1.
  awk '$1 == "Triangles" || $1 == "SubDomainFromGeom" { s = $1; print; getline; print; next }
       NF == 0 { s = "" }
       s == "Triangles" && NF == 4 && $4 == 2 { print $1, $3, $2, $4; next }
       s == "SubDomainFromGeom" && NF == 4 && $4 == 2 { print $1, $2, 1, $4; next } { print }' \
    "$work/cavity-rows.mesh" >"$work/filled-cavity.mesh"
  "$py" "$here/make_blocks.py" "$work/socket.mesh" 0.05 0,0,0,1,1,1 0=0.25,0.25,0.25,0.75,0.75,0.75 \
    2=0.3,0.3,0.3,0.7,0.7,0.7
  local row name levels tags
  for row in "lead-seed|min_level=4 max_level=5 cells_across_thickness=0|1 64.0625" \
             "filled-cavity|min_level=4 max_level=4|1 0.875 2 0.125" \
             "filled-cavity|min_level=5 max_level=5|1 0.875 2 0.125" \
             "socket|min_level=5 max_level=6|1 0.875 2 0.064"; do
    IFS='|' read -r name levels tags <<<"$row"
    local out=$work/$name${levels//[= ]/_}
    # shellcheck disable=SC2086
    "$hexa" -q "$work/$name.mesh" "$out.mesh" $levels >"$out.out" 2>&1 </dev/null ||
      { fault "$name $levels: exit $?: $(head -c 300 "$out.out")"; continue; }
    region_volumes "$out.mesh" >"$out.volumes"
    local found
    found=$(awk '{ printf "%s ", $1 }' "$out.volumes")
    # shellcheck disable=SC2086
    set -- $tags
    [ "$found" = "$(printf '%s\n' "$@" | awk 'NR % 2 == 1 { printf "%s ", $1 }')" ] ||
      fault "$name $levels: regions [$found]"
    while [ $# -ge 2 ]; do
      local off
      off=$(off_by "$out.volumes" "$1" "$2")
      awk -v d="$off" 'BEGIN { exit !(d != "none" && d < 1) }' || fault "$name $levels: region $1 $off % off"
      shift 2
    done
  done
  fails socket "its solid and another, their walls facing each other, lie 0.05 apart, a gap narrower than the hexahedra there (max_level=6 gives 3 hexahedra across it)" -- \
    -q "$work/socket.mesh" min_level=4 max_level=5
}

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(memory words mean progress regions nested contacts triangles records)
passed=0
for g in "${groups[@]}"; do
  before=$faults
  "$g"
  if [ "$faults" = "$before" ]; then passed=$((passed + 1)); echo "pass: $g"; else echo "FAIL: $g"; fi
done
echo "$passed of ${#groups[@]} groups pass"
[ "$passed" = ${#groups[@]} ]
