#!/usr/bin/env bash
# The groups an outside audit of the programs runs, re-run here on inputs
# made here: each group a few commands, the group passing when every one
# of them does. Three sets:
#   doors    (6 groups) nothing lost through a debug or dump file, no open
#            shell meshed, no run killed for memory, no solid off its
#            volume in silence, no byte read as another;
#   reasons  (10 groups) every failure says why, once, on standard error,
#            in the program's name; contacts named for what they are;
#   inputs   (3 groups) ordinary inputs meshed: solids a fraction of an
#            edge apart, skarven without optimisation, the cleaner's holes
#            at every seed;
#   valid    (7 groups) no last check refuses a mesh the library made
#            valid, none calls a fault clean: hexahedra of solids that
#            share faces, a sliver apart, in records that name side +1;
#            layers imprinted onto sides; qv-clean --check; drux out of
#            range; qv-demo under a memory limit;
#   families (5 groups) every name a run writes checked as a family
#            (skarven's numbered files, qv-demo's dump folder), empty
#            names refused, failures said in words, skarven keeping its
#            input's bits;
#   handoffs (9 groups) what one program hands the next is true: solids a
#            sliver apart, a filled cavity's records, skarven on separate
#            solids, hexahedra along an edge contact and folded inside,
#            triangle-only hexa, imprinting onto plain sides, the
#            cleaner's counts, shared faces without records;
#   shell    (6 groups) the programs as shell tools: ignored signals, no
#            child or temporary left, memory named, one family of files
#            per run, the docs' words.
# Meshes are judged by checkers that share no code with the meshers
# (tests/programs/check_solid_regions.py, the cleaner bench's CGAL check,
# volumes summed here in awk).
#   audit-groups.sh SET BUILD WORK [TOOLS [MODELS]]
# BUILD is a build folder (the programs are found in it), WORK a scratch
# folder (emptied), TOOLS the build whose input makers are used (the CAD
# sample writer, the bracket generator; default BUILD: give a newer one
# to run an older build). MODELS, when given, is the 3dmodels folder of
# Debian's kicad-packages3d (real component models: `apt-get download
# kicad-packages3d`, then `dpkg-deb -x` the .deb and give
# usr/share/kicad/3dmodels); the groups then also run on its electrolytic
# capacitors, transformers, reed switches, relays, radial inductors,
# DC-DC converters and axial diodes, judged by qv-cad-check (Open CASCADE's
# own volumes and commons; no code of the meshers).
# Prints each group's result and "k of N groups pass" last; exits 1 unless
# every group passes. Needs /usr/bin/python3; the hybrid group's full disk
# is a small tmpfs when run as root, else a file size limit.
set -u
[ $# -ge 3 ] || { echo "usage: audit-groups.sh doors|reasons|inputs|valid|families|handoffs|shell BUILD WORK [TOOLS]" >&2; exit 2; }
set_name=$1 build=$(cd "$2" && pwd) work=$3 tools=$(cd "${4:-$2}" && pwd) models=${5:-}
[ -z "$models" ] || models=$(cd "$models" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
data=$root/examples/data
sphere=$data/sphere.mesh
py=/usr/bin/python3
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)

exe() {  # exe NAME [FOLDER]: the program NAME in the build (or FOLDER)
  find "${2:-$build}" -type f -executable -name "$1" -not -path '*/CMakeFiles/*' 2>/dev/null | sort | head -n 1
}
tetra=$(exe qv-tetra-mesh) hexa=$(exe qv-hexa-mesh) hybrid=$(exe qv-hybrid-mesh) clean=$(exe qv-clean)
report=$(exe qv-mesh-report) skarven=$(exe skarven) skarven_mpi=$(exe skarven_mpi) demo=$(exe qv-demo)
lissora=$(exe qv-lissora) druxw=$(exe druxw) drux=$(exe drux)
samples=$(exe qv-demo-cad-samples "$tools")
cad_check=$(exe qv-cad-check "$tools")
jobs=$(( $(nproc) > 2 ? $(nproc) / 2 : 1 ))
declare -A paths=([qv-tetra-mesh]=$tetra [qv-hexa-mesh]=$hexa [qv-hybrid-mesh]=$hybrid [qv-clean]=$clean
                  [qv-mesh-report]=$report [skarven]=$skarven [skarven_mpi]=$skarven_mpi [qv-demo]=$demo
                  [qv-lissora]=$lissora [druxw]=$druxw [drux]=$drux [qv-demo-cad-samples]=$(exe qv-demo-cad-samples))
named() {  # named NAME...: "NAME=path" of each program built
  local n
  for n in "$@"; do [ -n "${paths[$n]}" ] && echo "$n=${paths[$n]}"; done
}
export LSAN_OPTIONS=suppressions=$root/programs/demo/tests/occt-lsan.supp:fast_unwind_on_malloc=0:print_suppressions=0
export LISSORA_OPTIONS=$root/programs/lissora/lsr_options.cpp

# A group's faults, each a line; the group passes with none.
faults=()
fault() { local f="$*"; faults+=("${f//$'\n'/|}"); }
# script NAME COMMAND...: a check script of tests/programs run whole; a
# failing status is a fault, its last lines kept in the log.
script() {
  local name=$1
  shift
  "$@" >"$work/$name.log" 2>&1 </dev/null || fault "$name: $(grep -v '^ ' "$work/$name.log" | tail -n 3 | tr '\n' '|')"
}
# gtest NAME BINARY FILTER: GoogleTest cases of a test binary, at least one.
gtest() {
  local name=$1 binary
  binary=$(exe "$2")
  [ -n "$binary" ] || { fault "$name: no test binary $2"; return; }
  (cd "$work" && "$binary" --gtest_filter="$3" >"$work/$name.log" 2>&1)
  local rc=$?
  local ran
  ran=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) test.*/\1/p' "$work/$name.log")
  [ "$rc" = 0 ] && [ "${ran:-0}" -gt 0 ] || fault "$name: $3: status $rc, ${ran:-0} passed"
}
# fails NAME STATUS TEXT COMMAND...: run quietly in WORK/NAME; the status,
# TEXT on standard error exactly once, no file o.* written, nothing that
# reads as an error on standard output.
fails() {
  local name=$1 status=$2 text=$3
  shift 3
  rm -f "$work"/o.*
  (cd "$work" && timeout 300 "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null)
  local got=$?
  [ "$got" = "$status" ] || fault "$name: exit $got, not $status: $(head -c 200 "$work/$name.err")"
  local said
  said=$(grep -cF -- "$text" "$work/$name.err")
  [ "$said" = 1 ] || fault "$name: \"$text\" said $said times on standard error: $(head -c 300 "$work/$name.err")"
  if compgen -G "$work/o.*" >/dev/null; then fault "$name: wrote $(cd "$work" && ls o.*)"; fi
  if grep -qiE 'error|fail|refused|cannot' "$work/$name.out"; then fault "$name: a reason on standard output"; fi
}

# Inputs shared by the groups, made from the bundled sphere: the faulty
# ones of the reason checks, and a few more.
cd "$work" || exit 1
. "$here/sphere-inputs.sh"
nv=$(printf '%s\n' "$v" | wc -l)
cp "$sphere" in.mesh
write repeated.mesh 3 "$v
$(printf '%s\n' "$v" | head -n 1)" "$t"
# Two spheres apart, the second with its first triangle removed.
write two.mesh 3 "$v
$(printf '%s\n' "$v" | awk '{printf "%.17g %.17g %.17g 2\n", $1 + 3, $2, $3}')" "$t
$(printf '%s\n' "$t" | tail -n +2 | awk -v n="$nv" '{print $1 + n, $2 + n, $3 + n, 2}')"
{
  printf 'MeshVersionFormatted 2\nDimension 3\nSolAtVertices\n%s\n1 1\n0.3\001.5\n' "$nv"
  for _ in $(seq 2 "$nv"); do echo 0.3; done
  echo End
} | tr '\001' '\000' >nul.sol
cd - >/dev/null || exit 1

# Volumes of a text .mesh's tetrahedra by reference, "ref volume" a line.
tet_volumes() {
  awk '
    $1 == "Vertices" { s = "v"; getline; next }
    $1 == "Tetrahedra" { s = "t"; getline; next }
    /^[A-Za-z]/ { s = ""; next }
    s == "v" && NF >= 3 { n++; x[n] = $1; y[n] = $2; z[n] = $3 }
    s == "t" && NF >= 5 {
      a = $1; b = $2; c = $3; d = $4
      ux = x[b] - x[a]; uy = y[b] - y[a]; uz = z[b] - z[a]
      vx = x[c] - x[a]; vy = y[c] - y[a]; vz = z[c] - z[a]
      wx = x[d] - x[a]; wy = y[d] - y[a]; wz = z[d] - z[a]
      vol[$5] += (ux * (vy * wz - vz * wy) - uy * (vx * wz - vz * wx) + uz * (vx * wy - vy * wx)) / 6
    }
    END { for (r in vol) printf "%d %.12g\n", r, vol[r] }' "$1" | sort -n
}

# The real models: each_model FUNCTION FILE... runs FUNCTION on each model
# (jobs at a time, in WORK/models/NAME), each printing its faults; the
# group gets them all.
models_of() {  # models_of GLOB...: the models of the folder that match
  [ -n "$models" ] || return 0
  local g
  for g in "$@"; do compgen -G "$models/$g"; done | sort -u
}
each_model() {
  local fn=$1
  shift
  [ $# -gt 0 ] || return 0
  export -f "$fn" fault_line
  export build tetra hexa hybrid clean demo cad_check root py work
  local line
  while IFS= read -r line; do
    [ -n "$line" ] && fault "$line"
  done < <(printf '%s\n' "$@" | xargs -P "$jobs" -I{} bash -c "$fn"' "$1"' _ {})
  echo "$(basename "$fn"): $# models" >>"$work/models.log"
}
fault_line() { echo "$(basename "$1" .step): $2"; }
# A model's surface by qv-demo at its defaults, in the model's folder.
model_surface() {  # model_surface FILE: prints the folder, or a fault
  local n
  n=$(basename "$1" .step)
  mkdir -p "$work/models/$n"
  (cd "$work/models/$n" && timeout 600 "$demo" --in "$1" --out surface.mesh --verbose 0 >demo.out 2>demo.err)
  local rc=$?
  [ -s "$work/models/$n/surface.mesh" ] || { fault_line "$1" "qv-demo exit $rc, no surface: $(head -c 200 "$work/models/$n/demo.err")"; return 1; }
  return 0
}
export -f model_surface
# Region volumes of a volume mesh against the model's solids: one region a
# solid, each within BOUND percent, or a warning naming it in WARNINGS.
regions_match() {  # regions_match FILE VOLUME.mesh BOUND WARNINGS
  local dir
  dir=$(dirname "$2")
  "$cad_check" solids "$1" | sed -n 's/^solid=\([0-9]*\) volume=\(.*\)/\1 \2/p' | sort -k1,1 >"$dir/cad.txt"
  "$cad_check" regions "$2" | sed -n 's/^region=\([0-9]*\) .*volume=\([^ ]*\).*/\1 \2/p' | sort -k1,1 >"$dir/regions.txt"
  join -a1 -a2 -e none -o 0,1.2,2.2 "$dir/cad.txt" "$dir/regions.txt" | while read -r k cad got; do
    if [ "$cad" = none ]; then
      fault_line "$1" "region $k of $got holds no solid of the model"
    elif [ "$got" = none ]; then
      fault_line "$1" "solid $k has no region"
    elif awk -v c="$cad" -v g="$got" -v b="$3" 'BEGIN {e = 100 * (g - c) / c; exit !(e > b || e < -b)}' &&
      ! grep -q "solid $k\b\|region $k\b\|subdomain $k\b" "$4"; then
      fault_line "$1" "solid $k: $got of $cad, beyond $3 % with no warning naming it"
    fi
  done
}
export -f regions_match

# --- doors -------------------------------------------------------------
group_doors_side_files() {
  # Debug traces, dump folders and files, report and error files: links,
  # hard links, pipes, the run's own files and folders, two outputs on one
  # file (qv-lissora's dumps).
  # Each rank's trace under message passing: the OpenMPI glue of the build.
  local mpi=()
  [ -d "$build/openmpi" ] && command -v mpirun >/dev/null &&
    mpi=(env "MPIRUN=$(command -v mpirun)" "LD_LIBRARY_PATH=$build/openmpi" OMPI_MCA_mca_base_component_disable_dlclose=1)
  # shellcheck disable=SC2046
  script side-files "${mpi[@]}" bash "$here/side-files.sh" "$data" "$work/side-files" all \
    $(named druxw qv-clean qv-tetra-mesh qv-demo qv-demo-cad-samples skarven skarven_mpi qv-lissora)
}
group_doors_open_shell() {
  fails skarven-open 255 "The input surface is open: 3 edges belong to one triangle only" \
    "$skarven" --in two.mesh --out o.mesh --verbose 0
  fails tetra-open 1 "the surface is not closed: 3 edges" "$tetra" -q two.mesh o.mesh
  fails hexa-open 1 "The input surface is open: 3 edges belong to one triangle only" "$hexa" -q two.mesh o.mesh
  fails hybrid-open 1 "the surface is not closed: 3 edges" "$hybrid" -q two.mesh o.mesh
}
group_doors_thin_plate() {
  script hexa-memory bash "$here/hexa-parts.sh" "$build" "$data" "$work/hexa-memory" memory
}
group_doors_solid_volumes() {
  # Each solid's volume against its CAD volume: within 0.44 % (the bound
  # docs/plexura.md states) or a warning that names the solid.
  local part body marker
  for part in capacitor:785.398163397448:3.14159265358979e-06 tiny_marker:48000:3.14159265358979e-06; do
    IFS=: read -r part body marker <<<"$part"
    "$samples" "$part" "$work/$part.step" >/dev/null 2>&1 || { fault "$part: no sample"; continue; }
    (cd "$work" && "$demo" --in "$part.step" --out "$part.mesh" --verbose 0 >"$part.out" 2>"$part.err")
    local rc=$?
    [ "$rc" = 0 ] || { fault "$part: qv-demo exit $rc"; continue; }
    "$tetra" -q "$work/$part.mesh" "$work/$part-tetra.mesh" >/dev/null 2>&1 || { fault "$part: no volume mesh"; continue; }
    local solid=0 cad line
    while read -r line; do
      solid=$((solid + 1))
      cad=$([ "$solid" = 1 ] && echo "$body" || echo "$marker")
      local error
      error=$(awk -v got="${line#* }" -v cad="$cad" 'BEGIN {printf "%.3f", 100 * (got - cad) / cad}')
      if awk -v e="$error" 'BEGIN {exit !(e > 0.44 || e < -0.44)}' &&
        ! grep -q "solid $solid\b" "$work/$part.err"; then
        fault "$part: solid $solid off its CAD volume by $error % with no warning naming it"
      fi
      echo "$part solid $solid: ${line#* } of $cad ($error %)" >>"$work/volumes.log"
    done < <(tet_volumes "$work/$part-tetra.mesh")
    [ "$solid" = 2 ] || fault "$part: $solid regions, not 2"
  done
  each_model capacitor_volumes $(models_of 'Capacitor_*/C*_Elec_*.step')
}
capacitor_volumes() {
  model_surface "$1" || return
  local dir
  dir=$work/models/$(basename "$1" .step)
  "$tetra" -q "$dir/surface.mesh" "$dir/volume.mesh" >/dev/null 2>"$dir/tetra.err" ||
    { fault_line "$1" "no volume mesh: $(head -c 200 "$dir/tetra.err")"; return; }
  regions_match "$1" "$dir/volume.mesh" 0.44 "$dir/demo.err"
  rm -f "$dir/volume.mesh"
}
group_doors_nul_bytes() {
  local said='(a control byte, 0x00'
  fails nul-tetra 1 "$said" "$tetra" -q nul.mesh o.mesh
  fails nul-hybrid 1 "$said" "$hybrid" -q nul.mesh o.mesh
  fails nul-hexa 1 "$said" "$hexa" -q nul.mesh o.mesh
  fails nul-skarven 255 "$said" "$skarven" --in nul.mesh --out o.mesh --verbose 0
  fails nul-report 1 "$said" "$report" -q nul.mesh o
  fails nul-demo-sizemap 1 "$said" "$demo" --in in.mesh --sizemap nul.sol --out o.mesh --verbose 0
  fails nul-lissora-sizemap 23 "$said" "$lissora" --in in.mesh --read_sizemap nul.sol --out o.mesh --verbose 0
  fails nul-clean-obj 1 'OBJ line 2: "v": found "0.5\x000.25" where a coordinate belongs' "$clean" -q nul.obj o.mesh
}
group_doors_hexa_regions() {
  script hexa-regions bash "$here/hexa-parts.sh" "$build" "$data" "$work/hexa-regions" regions
  jobs=$(( jobs > 2 ? 2 : jobs )) each_model hexa_model_regions $(models_of 'Relay_*/*.step' 'Inductor_THT*/L_Radial*.step')
}
hexa_model_regions() {
  # Only the regions the records name, each within the 2 % docs/hexa.md
  # states or a warning naming it; at its defaults within 300 s and 8 GB.
  # The models of several solids (where regions meet or enclose cavities).
  [ "$("$cad_check" solids "$1" | grep -c '^solid=')" -gt 1 ] || return 0
  model_surface "$1" || return
  local dir
  dir=$work/models/$(basename "$1" .step)
  (cd "$dir" && ulimit -v 8000000 && timeout 300 "$hexa" -q surface.mesh hexa.mesh >hexa.out 2>hexa.err)
  local rc=$?
  # Solids a sliver apart whose hexahedra would cross: refused, naming the
  # gap's width and the level that resolves it, is a sound answer.
  if [ "$rc" = 1 ] && grep -q "walls of the surface lie .* apart, a gap narrower than the hexahedra there (max_level=" \
    "$dir/hexa.err"; then
    echo "$(basename "$1" .step): refused, the gap named" >>"$work/models.log"
    return
  fi
  [ "$rc" = 0 ] || { fault_line "$1" "qv-hexa-mesh exit $rc: $(head -c 200 "$dir/hexa.err")"; return; }
  regions_match "$1" "$dir/hexa.mesh" 2 "$dir/hexa.err"
  rm -f "$dir/hexa.mesh"
}

# --- reasons -----------------------------------------------------------
group_reasons_skarven() {
  local row
  for row in "header:The input surface has no triangles" "dim2:The input mesh is of dimension 2" \
    "huge:The coordinates of the input are out of range: vertex 1" \
    "tiny:The coordinates of the input are out of range: its bounding-box diagonal" \
    "repeated:vertex 163 is at the place of vertex 1" \
    "flap:The input surface is open: 2 edges belong to one triangle only" \
    "seed:The seed of subdomain 7 (triangle 1, orientation 1) lies on the outer side of the surface"; do
    fails "skarven-${row%%:*}" 255 "${row#*:}" "$skarven" --in "${row%%:*}.mesh" --out o.mesh --verbose 0
  done
  # The hint: an output that is the input named as such, -W or not.
  fails skarven-input-out 255 "the output ./in.mesh is the input file in.mesh" "$skarven" --in in.mesh --out ./in.mesh
  cmp -s "$work/in.mesh" "$sphere" || fault "skarven --out ./in.mesh changed the input"
}
# Rows of reasons.sh and input-reasons.sh, run once; a group passes when
# none of its rows failed.
table_rows() {
  [ -e "$work/reasons.log" ] || bash "$here/reasons.sh" "$build" "$data" "$work/reasons" >"$work/reasons.log" 2>&1
  [ -e "$work/input-reasons.log" ] ||
    bash "$here/input-reasons.sh" "$build" "$data" "$work/input-reasons" >"$work/input-reasons.log" 2>&1
}
rows_pass() {  # rows_pass PATTERN...: no failing row of reasons.sh names one
  table_rows
  local p
  for p in "$@"; do
    grep -qE "^($p)[^ ]*: " "$work/reasons.log" && fault "$(grep -E "^($p)[^ ]*: " "$work/reasons.log" | head -n 2 | tr '\n' '|')"
  done
  grep -qE '^[0-9]+ of [0-9]+ rows fail$' "$work/reasons.log" || fault "reasons.sh did not end: $(tail -n 2 "$work/reasons.log")"
}
input_rows_pass() {  # input_rows_pass TEXT...: no failing row of input-reasons.sh holds one
  table_rows
  local p
  for p in "$@"; do
    grep '^FAIL: ' "$work/input-reasons.log" | grep -qF -- "$p" &&
      fault "$(grep '^FAIL: ' "$work/input-reasons.log" | grep -F -- "$p" | head -n 2 | tr '\n' '|')"
  done
  grep -qE '^[0-9]+ of [0-9]+ rows pass$' "$work/input-reasons.log" || fault "input-reasons.sh did not end"
}
group_reasons_demo_degenerate() {
  rows_pass demo_repeated_vertex demo_header_only demo_coordinates
}
group_reasons_hybrid_disk() {
  # The drux road with its temporary folder on a full disk: the disk named
  # once on standard error, nothing on standard output, no folder left; the
  # quiet form of a run that succeeds: its final line alone.
  local disk=$work/full
  mkdir -p "$disk"
  local limit=()
  if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=16k tmpfs "$disk" 2>/dev/null; then
    dd if=/dev/zero of="$disk/fill" bs=4k count=64 2>/dev/null
    TMPDIR=$disk fails hybrid-full-disk 1 "No space left on device" "$hybrid" -q in.mesh o.mesh normal_computation_mode=drux
    ls -d "$disk"/qv-hybrid-normals-* >/dev/null 2>&1 && fault "hybrid-full-disk: a private folder left"
    umount "$disk"
  else
    limit=(bash -c 'ulimit -f 4 && exec "$@"' _)
    TMPDIR=$disk fails hybrid-full-disk 1 "File too large" "${limit[@]}" "$hybrid" -q in.mesh o.mesh normal_computation_mode=drux
  fi
  (cd "$work" && "$hybrid" -q in.mesh q.mesh normal_computation_mode=drux >quiet.out 2>quiet.err)
  local rc=$?
  [ "$rc" = 0 ] || fault "hybrid drux quiet: exit $rc"
  [ "$(cat "$work/quiet.out")" = "Wrote q.mesh" ] || fault "hybrid drux quiet: standard output: $(head -c 200 "$work/quiet.out")"
  [ -s "$work/quiet.err" ] && fault "hybrid drux quiet: standard error: $(head -c 200 "$work/quiet.err")"
  rm -f "$work/q.mesh"
}
group_reasons_words() {
  script clean-words bash "$here/clean-words.sh" "$clean" "$data" "$work/clean-words"
  grep -q '^0 faults' "$work/clean-words.log" || fault "clean-words: $(tail -n 2 "$work/clean-words.log" | tr '\n' '|')"
  script hexa-words bash "$here/hexa-parts.sh" "$build" "$data" "$work/hexa-words" words
  script hexa-mean bash "$here/hexa-parts.sh" "$build" "$data" "$work/hexa-mean" mean
}
group_reasons_tetra_open() {
  # docs/tetra.md: an open surface is refused, its open edges named.
  fails tetra-flap 1 "the surface is not closed: 2 edges" "$tetra" -q flap.mesh o.mesh
  grep -q 'not closed' "$root/docs/tetra.md" || fault "docs/tetra.md says nothing of an open surface"
}
group_reasons_contacts() {
  # Every pair sharing volume named with it; a solid holding others named
  # with each.
  local part
  for part in transformer reed_switch; do
    "$samples" "$part" "$work/$part.step" >/dev/null 2>&1 || { fault "$part: no sample"; continue; }
    (cd "$work" && "$demo" --in "$part.step" --out "$part.mesh" --verbose 0 >"$part.out" 2>"$part.err")
  done
  local pin
  for pin in $(seq 2 13); do
    grep -q "^Warning : solids 1 and $pin overlap: 0.785 of common volume" "$work/transformer.err" ||
      fault "transformer: pin $pin not named an overlap of 0.785"
  done
  grep -q 'touch with no common volume' "$work/transformer.err" && fault "transformer: a pin said to touch"
  local line
  for line in "solids 1 and 3 overlap: 0.0191 of common volume" \
    "solids 1 and 4 overlap: 0.16 of common volume.*solid 4 holds solid 1 whole" \
    "solids 2 and 4 overlap: 0.14 of common volume.*solid 4 holds solid 2 whole" \
    "solids 3 and 4 overlap: 0.0628 of common volume"; do
    grep -q "^Warning : $line" "$work/reed_switch.err" || fault "reed_switch: no \"$line\""
  done
  gtest contacts-every-pair demo_run_tests 'SolidShells.EveryCrossingPairIsMeasuredWhereTheFuseNamedNone'
  each_model model_contacts $(models_of 'Transformer_*/*.step' 'Button_Switch_*/*REED*.step')
}
model_contacts() {
  # Every pair Open CASCADE's common finds sharing volume named an overlap
  # with that volume (three figures), and no other pair named so.
  model_surface "$1" || return
  local dir
  dir=$work/models/$(basename "$1" .step)
  "$cad_check" overlaps "$1" | sed -n 's/^pair=\([0-9]*\),\([0-9]*\) common=\(.*\)/\1-\2 \3/p' | sort >"$dir/cad-pairs.txt"
  sed -n 's/^Warning : solids \([0-9]*\) and \([0-9]*\) overlap: \([0-9.e+-]*\) of common volume.*/\1-\2 \3/p' \
    "$dir/demo.err" | sort >"$dir/named-pairs.txt"
  join -a1 -a2 -e none -o 0,1.2,2.2 "$dir/cad-pairs.txt" "$dir/named-pairs.txt" | while read -r pair cad named; do
    if [ "$named" = none ]; then
      fault_line "$1" "solids $pair share $cad, not named an overlap with its volume: $(grep -m1 "solids ${pair%-*} and ${pair#*-} " "$dir/demo.err" | cut -c1-120)"
    elif [ "$cad" = none ]; then
      fault_line "$1" "solids $pair named an overlap of $named, which Open CASCADE's common does not find"
    elif ! awk -v c="$cad" -v n="$named" 'BEGIN {exit !(n > 0.99 * c && n < 1.01 * c)}'; then
      fault_line "$1" "solids $pair: $named named, $cad in common"
    fi
  done
}
group_reasons_values() {
  rows_pass demo_empty demo_mesh_min_size demo_step_min_size demo_min_above_max lissora_empty_value lissora_min_above_max
  input_rows_pass "min_size=1 max_size=0.1"
  local name
  for name in qv-tetra-mesh qv-hybrid-mesh qv-hexa-mesh skarven qv-demo qv-lissora qv-clean; do
    [ -n "${paths[$name]}" ] || { fault "no $name"; continue; }
    script "values-$name" bash "$root/tests/values/bad-values.sh" "$name" "${paths[$name]}" "$data" "$work/values-$name"
  done
}
group_reasons_temporaries() {
  # shellcheck disable=SC2046
  script end-signals bash "$here/end-signals.sh" "$data" "$work/end-signals" \
    $(named qv-demo-cad-samples qv-mesh-report druxw qv-hybrid-mesh)
  # shellcheck disable=SC2046
  script conventions bash "$here/conventions.sh" "$root/docs/programs.md" "$data" "$work/conventions" \
    $(named qv-demo qv-demo-cad-samples qv-tetra-mesh qv-hexa-mesh qv-hybrid-mesh qv-clean qv-mesh-report skarven \
      skarven_mpi druxw drux qv-lissora)
}
group_reasons_script_lines() {
  rows_pass lissora_lines
  # Error lines name the program, not the folders it was run from.
  local name
  for name in qv-tetra-mesh qv-hexa-mesh qv-hybrid-mesh qv-clean qv-mesh-report; do
    (cd "$work" && "${paths[$name]}" -q nothere.mesh o.mesh >/dev/null 2>"$name-missing.err")
    grep -qF "${paths[$name]}" "$work/$name-missing.err" && fault "$name: an error line names $(dirname "${paths[$name]}")/"
    grep -q "^$name: " "$work/$name-missing.err" || fault "$name: no line in the program's name: $(head -c 200 "$work/$name-missing.err")"
  done
}
group_reasons_input_reasons() {
  table_rows
  grep -q '^FAIL: ' "$work/input-reasons.log" && fault "input-reasons: $(grep -c '^FAIL: ' "$work/input-reasons.log") rows fail"
  rows_pass tetra_refused hexa_refused hybrid_refused clean_refused skarven_refused demo_max_size
}

# --- inputs ------------------------------------------------------------
group_inputs_narrow_gaps() {
  script thin-gaps bash "$here/thin-gap-solids.sh" "$tetra" "$py" "$here/check_solid_regions.py" "$work/thin-gaps" \
    "$root"/tetra/tests/data/recovery/plates-0.04-apart.mesh \
    "$root"/tetra/tests/data/recovery/plates-0.05-apart-turned.mesh \
    "$root"/tetra/tests/data/recovery/three-plates-0.05-apart-edge-over-face.mesh
  each_model model_tetra $(models_of 'Converter_DCDC*/*.step' 'Transformer_THT*/Autotransformer*.step')
}
model_tetra() {
  # qv-demo's valid surface filled by qv-tetra-mesh: every element sound,
  # one region a solid, each the solid's volume within 0.5 %.
  model_surface "$1" || return
  local dir
  dir=$work/models/$(basename "$1" .step)
  (cd "$dir" && timeout 600 "$tetra" -q surface.mesh tetra.mesh >tetra.out 2>tetra.err)
  local rc=$?
  [ "$rc" = 0 ] || { fault_line "$1" "qv-tetra-mesh exit $rc: $(grep -m2 -i 'missing\|error\|fail' "$dir/tetra.err" | tr '\n' ' ' | cut -c1-200)"; return; }
  "$cad_check" volume "$dir/tetra.mesh" | grep -q ' inverted=0 ' || fault_line "$1" "inverted tetrahedra"
  regions_match "$1" "$dir/tetra.mesh" 0.5 "$dir/demo.err"
  rm -f "$dir/tetra.mesh"
}
group_inputs_skarven_no_optimisation() {
  # A filleted bracket with three holes at several sizes (7,760 to 20,528
  # triangles), one and four subdomains, its optimisation off.
  local generator n k
  generator=$(exe qv_hybrid_check "$tools")
  [ -n "$generator" ] || { fault "no qv_hybrid_check to make the bracket"; return; }
  for n in 48 56 72 112 128 300; do
    "$generator" generate "bracket-$n" "$work/bracket-$n.mesh" >/dev/null 2>&1 || { fault "bracket-$n: not made"; continue; }
    for k in 1 4; do
      local out=$work/bracket-$n-$k.mesh
      (cd "$work" && timeout 300 "$skarven" --in "bracket-$n.mesh" --out "$out" --optimisation no \
        --number_of_subdomains "$k" --verbose 0 >/dev/null 2>"$out.err")
      local rc=$?
      [ "$rc" = 0 ] || { fault "bracket-$n, $k subdomain(s): exit $rc: $(head -c 200 "$out.err")"; continue; }
      "$py" "$here/check_solid_regions.py" "$work/bracket-$n.mesh" "$out" >"$out.check" 2>&1 ||
        fault "bracket-$n, $k subdomain(s): $(cat "$out.check")"
      rm -f "$out"
    done
  done
}
group_inputs_cleaner_seeds() {
  # A real part's CAD surface (the bundled holed box, 24,980 triangles)
  # split once, 1 % of its triangles left out at random, at seven seeds:
  # every repair closed, manifold, oriented, free of self-intersections.
  local checker=$work/repair_check
  g++ -O2 -std=c++17 -DNDEBUG -o "$checker" "$root/cleaner/bench/tools/repair_check.cpp" -lgmp -lmpfr 2>"$work/checker.log" ||
    { fault "the CGAL checker does not build: $(head -c 200 "$work/checker.log")"; return; }
  (cd "$work" && "$demo" --in "$data/holed_box.step" --out part.mesh --global_physical_size 0.4 --verbose 0 >/dev/null 2>&1) ||
    { fault "no surface of the holed box"; return; }
  local seed
  for seed in 1 2 3 4 5 6 7; do
    local line name
    line=$("$py" "$root/cleaner/bench/make_defects.py" "$work/soups" "part:$work/part.mesh:1:$seed") ||
      { fault "seed $seed: no soup"; continue; }
    name=$(cut -f1 <<<"$line")
    "$clean" -q "$work/soups/$name.stl" "$work/$name.mesh" min_hole_size=0.02r >"$work/$name.log" 2>&1 ||
      { fault "seed $seed: qv-clean failed: $(head -c 200 "$work/$name.log")"; continue; }
    "$checker" "$work/$name.mesh" "$work/soups/$name.ref.stl" >"$work/$name.check" 2>&1
    grep -q 'valid=yes' "$work/$name.check" || fault "seed $seed: $(head -c 200 "$work/$name.check")"
  done
  gtest holes-over-a-crease cleaner_tests \
    'HolePass.HolesFoldedOverACurvedCreaseAreFilledWithoutCuttingIt:HolePass.SliverHolesMeetingAtAVertexAreSewnEachByItself'
  export checker
  each_model diode_seeds $(models_of 'Diode_THT*/D_DO-41_SOD81_P10.16mm_Horizontal.step' \
    'Diode_THT*/D_5KP_P12.70mm_Horizontal.step' 'Diode_THT*/D_T-1_P10.16mm_Horizontal.step' \
    'Diode_THT*/D_P600_R-6_P12.70mm_Horizontal.step')
}
diode_seeds() {
  # An axial diode's surface split once, 1 % of it left out, at 13 seeds.
  model_surface "$1" || return
  local dir seed
  dir=$work/models/$(basename "$1" .step)
  for seed in $(seq 1 13); do
    local line name
    line=$("$py" "$root/cleaner/bench/make_defects.py" "$dir/soups" "part:$dir/surface.mesh:1:$seed") ||
      { fault_line "$1" "seed $seed: no soup"; continue; }
    name=$(cut -f1 <<<"$line")
    "$clean" -q "$dir/soups/$name.stl" "$dir/clean.mesh" min_hole_size=0.02r >"$dir/clean-$seed.log" 2>&1 ||
      { fault_line "$1" "seed $seed: qv-clean failed: $(head -c 160 "$dir/clean-$seed.log" | tr '\n' ' ')"; continue; }
    "$checker" "$dir/clean.mesh" "$dir/soups/$name.ref.stl" >"$dir/check-$seed.txt" 2>&1
    grep -q 'valid=yes' "$dir/check-$seed.txt" || fault_line "$1" "seed $seed: $(head -c 160 "$dir/check-$seed.txt")"
    rm -f "$dir/soups/$name.stl" "$dir/soups/$name.ref.stl" "$dir/clean.mesh"
  done
}

# --- valid -------------------------------------------------------------
# No guard refuses a valid mesh, no check calls a fault clean.
group_valid_shared_faces() {
  # Hexahedra of blocks sharing faces, at the default sizes of qv-demo and
  # of the hexa mesher: two blocks, three in a row, a partial contact; each
  # exit 0, a region a block within 0.25 %, the boundary within 1 % of the
  # diagonal of the input both ways.
  local row name input regions
  "$samples" touching_boxes "$work/touching_boxes.step" >/dev/null 2>&1 &&
    (cd "$work" && "$demo" --in touching_boxes.step --out two-blocks.mesh --verbose 0 >/dev/null 2>&1) ||
    fault "two blocks: no surface"
  "$samples" offset_boxes "$work/offset_boxes.step" >/dev/null 2>&1 &&
    (cd "$work" && "$demo" --in offset_boxes.step --out partial.mesh --verbose 0 >/dev/null 2>&1) ||
    fault "partial contact: no surface"
  "$py" "$here/make_blocks.py" "$work/three-blocks.mesh" 0.25 0,0,0,2,2,2 2,0,0,4,2,2 4,0,0,6,2,2 ||
    fault "three blocks: no surface"
  for row in "two-blocks 1:1000,2:1000" "three-blocks 1:8,2:8,3:8" "partial 1:1000,2:240"; do
    read -r name regions <<<"$row"
    [ -s "$work/$name.mesh" ] || continue
    (cd "$work" && timeout 300 "$hexa" -q "$name.mesh" "$name-hexa.mesh" >"$name-hexa.out" 2>"$name-hexa.err" </dev/null)
    local rc=$?
    [ "$rc" = 0 ] || { fault "$name: exit $rc: $(head -c 300 "$work/$name-hexa.err")"; continue; }
    "$py" "$here/check_volume_mesh.py" "$work/$name.mesh" "$work/$name-hexa.mesh" --regions "$regions" --bound 0.25 \
      --reach 0.01 >"$work/$name.check" 2>&1 || fault "$name: $(head -c 300 "$work/$name.check")"
    rm -f "$work/$name-hexa.mesh"
  done
}

group_valid_imprinted_sides() {
  # Layers imprinted onto sides: the sample box (qv-demo at size 2, 1,240
  # triangles) with tags 1,2, three layers of 0.1; qv-demo's CAD box at its
  # defaults (35,832 triangles), five layers at 0.2 % of the diagonal,
  # growth 1.2, tags 1,2 and 1,2,3,4. Each exit 0, every element sound,
  # the volume within 0.01 % of the surface's, the boundary on the input
  # (1e-6 of its diagonal both ways), every boundary face looking out as
  # the input's do.
  "$samples" box "$work/box.step" >/dev/null 2>&1 || { fault "no box sample"; return; }
  (cd "$work" && "$demo" --in box.step --out sample-box.mesh --global_physical_size 2 --verbose 0 >/dev/null 2>&1 &&
    "$demo" --in box.step --out cad-box.mesh --verbose 0 >/dev/null 2>&1) || { fault "no box surface"; return; }
  local row name input parameters
  for row in "sample-box|sample-box.mesh|boundary_layer_imprinting_tags=1,2 number_of_boundary_layers=3 height_of_the_first_layer=0.1" \
    "cad-box-2|cad-box.mesh|boundary_layer_imprinting_tags=1,2 number_of_boundary_layers=5 height_of_the_first_layer=0.002r boundary_layer_geometric_progression=1.2" \
    "cad-box-4|cad-box.mesh|boundary_layer_imprinting_tags=1,2,3,4 number_of_boundary_layers=5 height_of_the_first_layer=0.002r boundary_layer_geometric_progression=1.2"; do
    IFS='|' read -r name input parameters <<<"$row"
    # shellcheck disable=SC2086
    (cd "$work" && timeout 300 "$hybrid" -q "$input" "$name-volume.mesh" $parameters >"$name.out" 2>"$name.err" </dev/null)
    local rc=$?
    [ "$rc" = 0 ] || { fault "$name: exit $rc: $(grep -v warning "$work/$name.err" | head -c 300)"; continue; }
    "$py" "$here/check_volume_mesh.py" "$work/$input" "$work/$name-volume.mesh" --faces out --bound 0.01 \
      >"$work/$name.check" 2>&1 || fault "$name: $(head -c 300 "$work/$name.check")"
    rm -f "$work/$name-volume.mesh"
  done
}

group_valid_check_mode() {
  # qv-clean --check on reversed triangles: a cube with one, the sphere
  # with 100, each made from the writer's own copy of the clean surface so
  # that the surface written as read is that file byte for byte; the
  # misoriented edges counted and said, the status failing.
  local name base n
  # A unit cube of 12 outward triangles.
  printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n8\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n0 0 1 1\n1 0 1 1\n1 1 1 1\n0 1 1 1\nTriangles\n12\n1 3 2 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\nEnd\n' >"$work/cube.mesh"
  cp "$sphere" "$work/sphere.mesh"
  for name in cube:1 sphere:100; do
    base=${name%%:*} n=${name#*:}
    "$clean" -q --check "$work/$base.mesh" "$work/check-$base.mesh" >/dev/null 2>&1 </dev/null ||
      { fault "--check $base: the clean $base is not called clean"; continue; }
    awk -v last="$n" '/^Triangles/ {t = NR + 1}
      t && NR - t >= 1 && NR - t <= last && match($0, /^[0-9]+ [0-9]+ [0-9]+/) {
        split(substr($0, 1, RLENGTH), v, " "); $0 = v[1] " " v[3] " " v[2] substr($0, RLENGTH + 1) }
      {print}' "$work/check-$base.mesh" >"$work/reversed-$base.mesh"
    (cd "$work" && timeout 300 "$clean" --check "reversed-$base.mesh" "checked-$base.mesh" \
      >"$work/check-$base.out" 2>"$work/check-$base.err" </dev/null)
    local rc=$?
    [ "$rc" = 1 ] || fault "--check $base with $n reversed: exit $rc, not 1"
    [ ! -e "$work/checked-$base.mesh" ] || cmp -s "$work/reversed-$base.mesh" "$work/checked-$base.mesh" ||
      fault "--check $base with $n reversed: the surface written is not the input as read"
    local count
    count=$(awk '$1 == "misoriented" && $2 == "edges" {print $3}' "$work/check-$base.out")
    [ -n "$count" ] && [ "$count" -gt 0 ] ||
      fault "--check $base with $n reversed: misoriented edges not counted ('$count')"
    grep -q "edges are run the same way by both of their triangles" "$work/check-$base.err" ||
      fault "--check $base with $n reversed: not said on standard error: $(head -c 200 "$work/check-$base.err")"
  done
}

group_valid_drux_range() {
  # The sphere scaled to 1e300 and 1e-300: refused before any work, with
  # the words every other program says, the normals' file unwritten too.
  local said="The input's coordinates are out of range"
  fails drux-huge 1 "$said" "$drux" -O S -f huge.mesh o.mesh
  fails drux-tiny 1 "$said" "$drux" -O S -f tiny.mesh o.mesh
  fails druxw-huge 1 "$said" "$druxw" -BM -f huge.mesh o.mesh
  fails druxw-tiny 1 "$said" "$druxw" -f tiny.mesh o.mesh
}

group_valid_demo_memory() {
  # A 54,080-triangle sphere under 300 MB of address space: memory named,
  # no surface written (a broken one of 1.7 in volume came out once); with
  # room, a closed surface of the sphere's volume. Sanitizer builds, which
  # cannot start under a limit, are left out.
  (ulimit -v 300000 && "$demo" --help >/dev/null 2>&1) || return 0
  "$py" "$here/geodesic_sphere.py" 52 >"$work/geodesic.mesh"
  fails demo-memory 1 "Not enough memory" bash -c 'ulimit -v 300000 && exec "$0" "$@"' \
    "$demo" --in geodesic.mesh --out o.mesh --verbose 0 -W
  (cd "$work" && ulimit -v 1000000 && "$demo" --in geodesic.mesh --out roomy.mesh --verbose 0 -W \
    >roomy.out 2>roomy.err)
  local rc=$?
  [ "$rc" = 0 ] || { fault "demo-roomy: exit $rc: $(head -c 200 "$work/roomy.err")"; return; }
  local got
  got=$(awk '/^Vertices/ { getline; n = $1; for (i = 1; i <= n; i++) { getline; x[i] = $1; y[i] = $2; z[i] = $3 } }
    /^Triangles/ { getline; n = $1; for (i = 1; i <= n; i++) { getline; a = $1; b = $2; c = $3
      v += (x[a] * (y[b] * z[c] - z[b] * y[c]) - y[a] * (x[b] * z[c] - z[b] * x[c]) + z[a] * (x[b] * y[c] - y[b] * x[c])) / 6
      e[a < b ? a " " b : b " " a]++; e[b < c ? b " " c : c " " b]++; e[c < a ? c " " a : a " " c]++ } }
    END { open = 0; for (k in e) if (e[k] != 2) open++; printf "%.4f %d", v, open }' "$work/roomy.mesh")
  # The unit ball's 4.18879, less what facets of this size cut off.
  awk -v v="${got% *}" -v open="${got#* }" 'BEGIN { exit !(open == 0 && v > 4.17 && v < 4.19) }' ||
    fault "demo-roomy: volume and edges not of one triangle pair each: $got"
}

group_valid_sliver_gap() {
  # Two unit boxes 1e-3 apart and a sphere 1e-4 above a plate: meshed with
  # no crossing and no overlap (check_hexa_overlaps.py), or refused.
  script sliver-gaps bash "$here/hexa-gaps.sh" "$hexa" "$py" "$work/sliver-gaps"
}

group_valid_outer_side() {
  # Hexahedra of a solid filling another's cavity, the cavity's wall its
  # shell: its record naming side +1 (the wall facing into it, as qv-demo
  # writes it) or -1, exit 0 and both regions within 2 % (hexa-parts.sh's
  # cups); with the models, a lamp whose cup sits in its lens's cavity.
  script hexa-outer-side bash "$here/hexa-parts.sh" "$build" "$data" "$work/hexa-outer-side" nested
  jobs=$(( jobs > 2 ? 2 : jobs )) each_model hexa_model_regions $(models_of 'LED_THT*/LED_D20.0mm.step')
}

# --- families ----------------------------------------------------------
# Every name a run writes checked as a family; failures said in words.
group_families_skarven_numbered() {
  # Every member of the family a run on two subdomains writes is checked
  # before it reads anything, not the first subdomain's alone: an earlier
  # file of the second kept without -W, a folder or a pipe there refused
  # with -W, none of the run's own files left; a pipe at the first .global
  # said once, with its cause.
  local dir=$work/numbered row setup overwrite status text rc
  local parts=(--in "$sphere" --out o.mesh --merge_subdomains no --discard_subdomains no --number_of_subdomains 2
               --verbose 0)
  for row in "echo mine > o.000002.global||1|the potential output o.000002.global exists: -W replaces" \
             "mkdir o.000002.mesh|-W|255|cannot write o.000002.mesh: it is a folder" \
             "mkfifo o.000002.mesh|-W|255|cannot write o.000002.mesh: it is not a regular file" \
             "mkfifo o.000001.global|-W|255|cannot write o.000001.global: it is not a regular file"; do
    IFS='|' read -r setup overwrite status text <<<"$row"
    rm -rf "$dir" && mkdir -p "$dir"
    # shellcheck disable=SC2086
    (cd "$dir" && eval "$setup" && exec timeout 60 "$skarven" "${parts[@]}" $overwrite >../numbered.out 2>../numbered.err </dev/null)
    rc=$?
    local at="${setup##* } ($setup ${overwrite:-without -W})"
    [ "$rc" = "$status" ] || fault "$at: exit $rc, not $status: $(head -c 200 "$work/numbered.err")"
    [ "$(grep -cF -- "$text" "$work/numbered.err")" = 1 ] || fault "$at: \"$text\" not said once: $(head -c 300 "$work/numbered.err")"
    [ "$(grep -c "${setup##* }" "$work/numbered.err")" = 1 ] && [ "$(wc -l <"$work/numbered.err")" = 1 ] ||
      fault "$at: not said in one line: $(head -c 300 "$work/numbered.err")"
    [ "$(ls -A "$dir")" = "${setup##* }" ] || fault "$at: left $(ls -A "$dir" | tr '\n' ' ')"
    [ "${setup%% *}" = echo ] && ! grep -qx mine "$dir/${setup##* }" && fault "$at: the earlier file was replaced"
  done
}

group_families_dump_link() {
  # The pre-processor's dump folder t: a link to another folder, and a
  # folder holding an old file without -W, refused before the run with
  # nothing replaced; with -W a pipe in it refused, the pipe kept.
  local dir=$work/dump-link
  rm -rf "$dir" && mkdir -p "$dir/elsewhere" && cp "$sphere" "$dir/in.mesh"
  echo mine >"$dir/elsewhere/a.mesh"
  ln -s elsewhere "$dir/t"
  (cd "$dir" && timeout 60 "$demo" --in in.mesh --out o.mesh --verbose 0 --debug yes -W >link.out 2>link.err)
  local rc=$?
  [ "$rc" = 1 ] || fault "t a link: exit $rc, not 1"
  grep -qF "t is a symbolic link" "$dir/link.err" || fault "t a link: not named: $(head -c 200 "$dir/link.err")"
  [ "$(ls "$dir/elsewhere")" = a.mesh ] && [ "$(cat "$dir/elsewhere/a.mesh")" = mine ] ||
    fault "t a link: the folder it names has changed: $(ls "$dir/elsewhere")"
  rm -rf "$dir/t" "$dir/o.mesh" && mkdir "$dir/t" && echo mine >"$dir/t/a.mesh"
  (cd "$dir" && timeout 60 "$demo" --in in.mesh --out o.mesh --verbose 0 --debug yes >old.out 2>old.err)
  rc=$?
  [ "$rc" = 1 ] || fault "t/a.mesh without -W: exit $rc, not 1"
  grep -qF "t exists (--overwrite_existing_files yes, or -W" "$dir/old.err" ||
    fault "t/a.mesh without -W: not named: $(head -c 200 "$dir/old.err")"
  [ "$(ls "$dir/t")" = a.mesh ] && [ "$(cat "$dir/t/a.mesh")" = mine ] || fault "t/a.mesh without -W: replaced"
  mkfifo "$dir/t/m0_flat.mesh"
  (cd "$dir" && timeout 60 "$demo" --in in.mesh --out o.mesh --verbose 0 --debug yes -W >pipe.out 2>pipe.err)
  rc=$?
  [ "$rc" = 1 ] || fault "t/m0_flat.mesh a pipe with -W: exit $rc, not 1"
  grep -qF "t/m0_flat.mesh" "$dir/pipe.err" || fault "t/m0_flat.mesh a pipe: not named: $(head -c 200 "$dir/pipe.err")"
  [ -p "$dir/t/m0_flat.mesh" ] || fault "t/m0_flat.mesh a pipe: the pipe is gone"
  [ "$(cat "$dir/t/a.mesh")" = mine ] || fault "t/m0_flat.mesh a pipe: t/a.mesh replaced"
  local left
  left=$(cd "$dir" && ls -A | grep -vxF -e in.mesh -e t -e elsewhere -e link.out -e link.err -e old.out -e old.err \
    -e pipe.out -e pipe.err)
  [ -z "$left" ] || fault "the refused runs left $(echo $left)"
}

group_families_empty_names() {
  # An empty name is refused with the parameter named, and nothing
  # written: not skarven's in_skarven.mesh (an existing one kept), not
  # qv-mesh-report's hidden .meshb and .bdf, not the tetra mesh.
  rm -f "$work/.meshb" "$work/.bdf"
  echo kept >"$work/in_skarven.mesh"
  fails skarven-out 2 "option --out needs a value" "$skarven" --in in.mesh --out '' -W
  [ "$(cat "$work/in_skarven.mesh")" = kept ] || fault "skarven-out: in_skarven.mesh replaced"
  rm -f "$work/in_skarven.mesh"
  fails report-base 2 "qv-mesh-report: the output name is empty" "$report" in.mesh ''
  local f
  for f in .meshb .bdf; do [ ! -e "$work/$f" ] || fault "report-base: wrote $f"; done
  fails tetra-errors 2 "qv-tetra-mesh: the parameter output_errors_in_file= is refused: it is empty" \
    "$tetra" in.mesh o.mesh output_errors_in_file=
}

group_families_words() {
  # Four failures said once, in words that name the cause, in the
  # program's name: two vertices at one place (qv-tetra-mesh, which said
  # "ERR 5107" sixteen times), coordinates of 1e300 (qv-clean), a file of
  # dimension 2 (qv-hexa-mesh, which said "doubled vertices"), an empty,
  # a cut and a garbage STEP (qv-demo, which said only "cannot be read").
  (cd "$work" && write moved.mesh 3 "$(printf '%s\n' "$v" |
    awk 'NR == 3 { x = $1; y = $2; z = $3 } NR == 7 { $1 = x; $2 = y; $3 = z } { print }')" "$t")
  fails words-tetra-pair 1 "qv-tetra-mesh: vertex 7 is at the place of vertex 3" "$tetra" -q moved.mesh o.mesh
  if grep -q 'ERR' "$work/words-tetra-pair.err" ||
    [ -n "$(grep -v '^ *$' "$work/words-tetra-pair.err" | sort | uniq -d)" ]; then
    fault "words-tetra-pair: a coded line beside the words: $(head -c 200 "$work/words-tetra-pair.err")"
  fi
  fails words-clean-huge 1 "qv-clean: The input's coordinates are out of range: vertex" "$clean" -q huge.mesh o.mesh
  fails words-hexa-dim2 1 'The input is a file of dimension 2 ("Dimension 2")' "$hexa" -q dim2.mesh o.mesh
  if grep -qi 'doubled' "$work/words-hexa-dim2.err"; then fault "words-hexa-dim2: doubled vertices said"; fi
  # A STEP file cut after its header, and one that holds an STL's text.
  "$samples" capacitor "$work/whole.step" >/dev/null 2>&1 || fault "no capacitor sample"
  head -n 12 "$work/whole.step" >"$work/cut.step"
  : >"$work/empty.step"
  printf 'solid box\n  facet normal 0 0 1\nendsolid\n' >"$work/garbage.step"
  local step
  for step in "empty:the file is empty" "cut:unexpected end of file" "garbage:Incorrect syntax"; do
    fails "words-demo-${step%%:*}" 1 "${step%%:*}.step : cannot be read: " "$demo" --in "${step%%:*}.step" \
      --out o.mesh --verbose 0
    grep -q "${step#*:}" "$work/words-demo-${step%%:*}.err" ||
      fault "words-demo-${step%%:*}: the reader's fault (${step#*:}) not said: $(head -c 200 "$work/words-demo-${step%%:*}.err")"
  done
}

group_families_skarven_bits() {
  # The cube and the sample sphere turned half a turn about z (their zeros
  # of x and y become -0.0), and each moved far: every input vertex bit for
  # bit in the merged mesh and in each subdomain's file, through its .global
  # table, on one and two subdomains (and under mpirun with the OpenMPI glue).
  local mpi=()
  [ -d "$build/openmpi" ] && [ -n "$skarven_mpi" ] && command -v mpirun >/dev/null &&
    mpi=(--skarven-mpi "$skarven_mpi" --mpirun "$(command -v mpirun)" --mpi-lib "$build/openmpi")
  script skarven-bits bash "$root/skarven/bench/input-vertices.sh" --skarven "$skarven" --out "$work/skarven-bits" \
    --surfaces "$data/cube.mesh $sphere" --turned "cube sphere" --counts "1 2" "${mpi[@]}"
}

group_handoffs_sliver_apart() {
  # two boxes a sliver apart through qv-demo: kept apart, closed, each its own region.
  # Unit boxes 1e-2, 1e-3, 3e-4 and 1e-4 apart and a cylinder 5e-4 above a
  # plate (the sample sliver_gaps, uncertainty 1e-7) at qv-demo's
  # defaults: exit 0, no face merged, every solid closed (qv-cad-check's
  # surface: no free, non-manifold or crossing side), and the tetra mesher
  # fills each solid as a region of its CAD volume (qv-cad-check's solids):
  # the boxes and the plate exactly (1e-6), the cylinder within 0.5 %.
  "$samples" sliver_gaps "$work/sliver_gaps.step" >/dev/null 2>&1 || { fault "sliver_gaps: no sample"; return; }
  (cd "$work" && timeout 300 "$demo" --in sliver_gaps.step --out sliver.mesh --verbose 0 >sliver.out 2>sliver.err)
  local rc=$?
  [ "$rc" = 0 ] || fault "qv-demo exit $rc: $(head -c 300 "$work/sliver.err")"
  [ -s "$work/sliver.mesh" ] || { fault "qv-demo wrote no surface"; return; }
  grep -qi 'merged\|optimized out' "$work/sliver.err" && fault "faces merged: $(grep -i -m2 'merged\|optimized out' "$work/sliver.err" | tr '\n' '|')"
  local surface
  surface=$("$cad_check" surface "$work/sliver.mesh" "$work/sliver_gaps.step")
  grep -q ' free=0 nonmanifold=0 misoriented=0 .* crossing=0 ' <<<"$surface" || fault "surface: $surface"
  (cd "$work" && timeout 300 "$tetra" -q sliver.mesh sliver-tetra.mesh >sliver-tetra.out 2>sliver-tetra.err) ||
    { fault "qv-tetra-mesh: $(head -c 300 "$work/sliver-tetra.err")"; return; }
  "$cad_check" solids "$work/sliver_gaps.step" | sed -n 's/^solid=\([0-9]*\) volume=\(.*\)/\1 \2/p' | sort -k1,1 >"$work/sliver-cad.txt"
  "$cad_check" regions "$work/sliver-tetra.mesh" | sed -n 's/^region=\([0-9]*\) .*volume=\([^ ]*\).*/\1 \2/p' |
    sort -k1,1 >"$work/sliver-regions.txt"
  local line
  while IFS= read -r line; do fault "$line"; done < <(
    join -a1 -a2 -e none -o 0,1.2,2.2 "$work/sliver-cad.txt" "$work/sliver-regions.txt" | awk '
      $2 == "none" { print "region " $1 " of " $3 " holds no solid"; next }
      $3 == "none" { print "solid " $1 " has no region"; next }
      { bound = $1 == 10 ? 5e-3 : 1e-6; e = ($3 - $2) / $2
        if (e > bound || e < -bound) printf "solid %d: region of %.9g, its CAD volume %.9g\n", $1, $3, $2 }')
  [ "$(wc -l <"$work/sliver-cad.txt")" = 10 ] || fault "$(wc -l <"$work/sliver-cad.txt") solids in the sample, not 10"
}

group_handoffs_cavity_records() {
  # the records of a solid filling another's cavity (a boolean fragment, a separate cube, a ball in its socket): coherent, every mesher meshes both.
  # A boolean fragment of the unit box and the cube [0.3,0.7]^3 (the cube
  # first, the cavity's walls its own faces: the sample nested_fragment),
  # the same box with its cavity beside a cube of its own (cube_in_cavity,
  # whose walls qv-demo's fuse shares), and a ball 0.05 inside its socket
  # (ball_in_socket): no two records seed one side of one triangle, and
  # qv-tetra-mesh, skarven, qv-hybrid-mesh and qv-hexa-mesh each fill both
  # solids as regions of their CAD volumes (qv-cad-check: planes within
  # 1e-6, 0.1 % through layers, the ball within 0.5 %, hexahedra within
  # 2 %); qv-hexa-mesh at its default levels, which resolve the cubes, and
  # up to level 8 around the ball (a refusal naming the gap's width and
  # the level that resolves it passes), in 8 GB.
  "$samples" nested_fragment "$work/nested_fragment.step" >/dev/null 2>&1 || fault "nested_fragment: no sample"
  "$samples" cube_in_cavity "$work/cube_in_cavity.step" >/dev/null 2>&1 || fault "cube_in_cavity: no sample"
  "$samples" ball_in_socket "$work/ball_in_socket.step" >/dev/null 2>&1 || fault "ball_in_socket: no sample"
  local row part size bounds levels
  for row in "nested_fragment 0.1 1e-6:1e-6:1e-3:2e-2" "cube_in_cavity 0.1 1e-6:1e-6:1e-3:2e-2" \
    "ball_in_socket default 5e-3:5e-3:5e-3:2e-2 max_level=8"; do
    read -r part size bounds levels <<<"$row"
    [ -s "$work/$part.step" ] || continue
    local sizes=()
    [ "$size" = default ] || sizes=(--global_physical_size "$size")
    (cd "$work" && timeout 300 "$demo" --in "$part.step" --out "$part.mesh" --verbose 0 "${sizes[@]}" >"$part.out" 2>"$part.err")
    local rc=$?
    [ "$rc" = 0 ] && [ -s "$work/$part.mesh" ] || { fault "$part: qv-demo exit $rc: $(head -c 300 "$work/$part.err")"; continue; }
    local twice
    twice=$(awk '$1 == "SubDomainFromGeom" { getline; n = $1; for (i = 0; i < n; i++) { getline; k = $2 " " $3; if (k in seen) print "solids " seen[k] " and " $4 " seed triangle " $2 " on its side " $3; seen[k] = $4 } }' "$work/$part.mesh")
    [ -z "$twice" ] || fault "$part: $twice"
    "$cad_check" solids "$work/$part.step" | sed -n 's/^solid=\([0-9]*\) volume=\(.*\)/\1 \2/p' | sort -k1,1 >"$work/$part-cad.txt"
    local step name bound
    step=0
    for name in qv-tetra-mesh skarven qv-hybrid-mesh qv-hexa-mesh; do
      step=$((step + 1))
      bound=$(cut -d: -f"$step" <<<"$bounds")
      [ -n "${paths[$name]}" ] || { fault "no $name"; continue; }
      local volume="$work/$part-$name.mesh" args
      rm -f "$volume"
      case $name in
        skarven) args=(--in "$part.mesh" --out "$volume" --verbose 0) ;;
        qv-hexa-mesh) args=(-q "$part.mesh" "$volume" ${levels:+"$levels"}) ;;
        *) args=(-q "$part.mesh" "$volume") ;;
      esac
      (cd "$work" && ulimit -v 8000000 && timeout 600 "${paths[$name]}" "${args[@]}" >"$part-$name.out" \
        2>"$part-$name.err" </dev/null)
      rc=$?
      if [ "$rc" != 0 ] && [ "$name" = qv-hexa-mesh ] &&
        grep -q "apart, a gap narrower than the hexahedra there (max_level=" "$work/$part-$name.err"; then
        continue
      fi
      [ "$rc" = 0 ] || { fault "$part: $name exit $rc: $(grep -v '^ ' "$work/$part-$name.err" | head -c 300)"; continue; }
      "$cad_check" regions "$volume" | sed -n 's/^region=\([0-9]*\) .*volume=\([^ ]*\).*/\1 \2/p' |
        sort -k1,1 >"$work/$part-$name-regions.txt"
      local line
      while IFS= read -r line; do fault "$part: $name: $line"; done < <(
        join -a1 -a2 -e none -o 0,1.2,2.2 "$work/$part-cad.txt" "$work/$part-$name-regions.txt" | awk -v b="$bound" '
          $2 == "none" { print "region " $1 " of " $3 " holds no solid"; next }
          $3 == "none" { print "solid " $1 " has no region"; next }
          { e = ($3 - $2) / $2; if (e > b || e < -b) printf "solid %d: region of %.9g, its CAD volume %.9g\n", $1, $3, $2 }')
      rm -f "$volume"
    done
  done
}

group_handoffs_skarven_balls() {
  # cpu_run NAME COMMAND...: the command in WORK within 300 s, its output
  # to NAME.out and NAME.err; its user and system seconds in NAME.cpu; its
  # status returned.
  cpu_run() {
    local name=$1 TIMEFORMAT='%U %S'
    shift
    { time (cd "$work" && timeout 300 "$@" >"$work/$name.out" 2>"$work/$name.err" </dev/null); } 2>"$work/$name.time"
    local rc=$?
    awk '{print $1 + $2}' "$work/$name.time" >"$work/$name.cpu"
    return $rc
  }
  # skarven on separate solids and CSG-like parts, against qv-tetra-mesh
  # on one thread in the same run: two geodesic balls 3 apart (11,520
  # triangles each, every vertex on its ball as a CAD ball's) at 1 to 4
  # threads, the subdomains following, and on one subdomain (190 s and
  # more, a run of 255 at 2 and 4 threads); a U whose arm ends a cut leaves
  # apart, on 3, 4 and 8 subdomains; two CSG-like blocks whose bottoms are
  # two triangles skarven's own recovery cannot restore (three error lines
  # before the sequential road's warning). Each exit 0, valid by
  # check_solid_regions.py or check_volume_mesh.py, no ERROR line and at
  # most one line on standard error, in CPU seconds within 5 times
  # qv-tetra-mesh's and 1 s.
  "$py" "$here/solid_fixtures.py" balls "$work/balls.mesh" 24 0,0,0,1 3,0,0,1 &&
    "$py" "$here/make_blocks.py" --no-records "$work/u.mesh" 0.2 1=0,0,0,4,1,1 1=0,0,1,1,1,6 1=3,0,1,4,1,6 &&
    "$py" "$here/solid_fixtures.py" heightfield "$work/bottom-20.mesh" 20 0.05 0.2 &&
    "$py" "$here/solid_fixtures.py" heightfield "$work/bottom-40.mesh" 40 0.1 0.2 ||
    { fault "no fixtures"; return; }
  local row input check options limit rc
  for input in balls u bottom-20 bottom-40; do
    cpu_run "$input-tetra" "$tetra" -q -t 1 "$input.mesh" "$input-tetra.mesh" ||
      fault "$input: qv-tetra-mesh exit $?: $(head -c 200 "$work/$input-tetra.err")"
    rm -f "$work/$input-tetra.mesh"
  done
  for row in "balls|regions|1-thread|--max_number_of_threads 1" "balls|regions|2-threads|--max_number_of_threads 2" \
    "balls|regions|3-threads|--max_number_of_threads 3" "balls|regions|4-threads|--max_number_of_threads 4" \
    "balls|regions|1-subdomain|--number_of_subdomains 1" "u|volume|3-subdomains|--number_of_subdomains 3" \
    "u|volume|4-subdomains|--number_of_subdomains 4" "u|volume|8-subdomains|--number_of_subdomains 8" \
    "bottom-20|volume|defaults|" "bottom-40|volume|defaults|"; do
    IFS='|' read -r input check name options <<<"$row"
    name=$input-$name
    # shellcheck disable=SC2086
    cpu_run "$name" "$skarven" --in "$input.mesh" --out "$name.mesh" --verbose 0 -W $options
    rc=$?
    [ "$rc" = 0 ] || { fault "$name: exit $rc: $(grep -v '^Two required' "$work/$name.err" | head -c 200)"; continue; }
    if [ "$check" = regions ]; then
      "$py" "$here/check_solid_regions.py" "$work/$input.mesh" "$work/$name.mesh" >"$work/$name.check" 2>&1
    else
      "$py" "$here/check_volume_mesh.py" "$work/$input.mesh" "$work/$name.mesh" --bound 0.01 >"$work/$name.check" 2>&1
    fi || fault "$name: $(head -c 200 "$work/$name.check")"
    grep -q ERROR "$work/$name.err" && fault "$name: $(grep -c ERROR "$work/$name.err") ERROR lines on standard error"
    [ "$(wc -l <"$work/$name.err")" -le 1 ] || fault "$name: $(wc -l <"$work/$name.err") lines on standard error"
    limit=$(awk '{print 5 * $1 + 1}' "$work/$input-tetra.cpu")
    awk -v s="$(cat "$work/$name.cpu")" -v l="$limit" 'BEGIN {exit !(s > l)}' &&
      fault "$name: $(cat "$work/$name.cpu") CPU s, beyond $limit (qv-tetra-mesh $(cat "$work/$input-tetra.cpu"))"
    echo "$name: $(cat "$work/$name.cpu") CPU s (qv-tetra-mesh $(cat "$work/$input-tetra.cpu")), $(head -c 120 "$work/$name.check")" \
      >>"$work/skarven-balls.log"
    rm -f "$work/$name.mesh"
  done
}

group_handoffs_hexa_edge() {
  # qv-hexa-mesh on two unit cubes touching along an edge (hexa-parts/
  # edge.mesh) and at a corner, at every level pair from 4 to 7: meshed
  # with no hexahedron whose centre lies outside both cubes or in the
  # other one, no boundary faces crossing, no face the two regions share,
  # each region its cube's volume within 0.05 % (check_hexa_centres.py,
  # check_hexa_overlaps.py); or refused, one line, nothing written.
  local corner=$work/corner-contact.mesh edge=$here/hexa-parts/edge.mesh
  "$py" "$here/make_blocks.py" "$corner" 0.5 0,0,0,1,1,1 1,1,1,2,2,2 || { fault "corner: no surface"; return; }
  local surface a b
  for surface in "$edge" "$corner"; do
    for a in 4 5 6 7; do
      for b in 4 5 6 7; do
        [ "$b" -ge "$a" ] || continue
        local name out
        name=$(basename "$surface" .mesh)-$a-$b out=$work/hexa-edge-$(basename "$surface" .mesh)-$a-$b
        (ulimit -v 8000000 && timeout 300 "$hexa" -q "$surface" "$out.mesh" min_level=$a max_level=$b \
          >"$out.out" 2>"$out.err" </dev/null)
        local rc=$?
        if [ "$rc" != 0 ]; then
          [ "$rc" = 1 ] && [ ! -e "$out.mesh" ] && [ "$(grep -c '^qv-hexa-mesh: ' "$out.err")" = 1 ] ||
            fault "$name: exit $rc: $(head -c 200 "$out.err")"
          continue
        fi
        local result
        result=$("$py" "$here/check_hexa_centres.py" "$surface" "$out.mesh") || fault "$name: $result"
        result=$("$py" "$here/check_hexa_overlaps.py" "$surface" "$out.mesh" 0.05) || fault "$name: $result"
        rm -f "$out.mesh"
      done
    done
  done
}

group_handoffs_triangle_only() {
  # qv-hexa-mesh triangle_only=yes: the boundary handed out as triangles,
  # written with exit 0 (the sample sphere at max_level=7, as the library
  # makes it; two cubes along an edge; a cover beside a block), closed, on
  # the input and covering it within 1 % of its diagonal, enclosing its
  # volume within 1 % where it is manifold (check_surface_result.py).
  local row name surface args
  for row in "sphere|$sphere|max_level=7" "edge|$here/hexa-parts/edge.mesh|min_level=5 max_level=7" \
             "relay|$here/hexa-parts/relay.mesh|"; do
    IFS='|' read -r name surface args <<<"$row"
    local out=$work/triangle-only-$name
    # shellcheck disable=SC2086
    (cd "$work" && timeout 300 "$hexa" -q "$surface" "$out.mesh" triangle_only=yes $args >"$out.out" 2>"$out.err" </dev/null)
    local rc=$?
    [ "$rc" = 0 ] || { fault "$name: exit $rc: $(head -c 200 "$out.err")"; continue; }
    [ "$(cat "$out.out")" = "Wrote $out.mesh" ] || fault "$name: standard output: $(head -c 200 "$out.out")"
    local result
    result=$("$py" "$here/check_surface_result.py" "$surface" "$out.mesh" 0.01 1) || fault "$name: $result"
  done
}

group_handoffs_imprint_plain() {
  # qv-hybrid-mesh imprinting onto plain sides of surfaces qv-tetra-mesh fills: meshed, or a true cause in words.
  # Surfaces made here as CSG exports make them (plain_sided_parts.py: no
  # vertex inside a side): a cube's side round a bar standing out of it,
  # met concavely, the cube's sides and the bar's end keeping their layers;
  # a block's bottom under walls that slide into the layers of a recess; a
  # 24-gon prism's side, nearly in line with the next ones; two cubes each
  # seeded on its imprinted side; the ends of two disc segments, slivers
  # fanned out of one corner; and a thin-walled CAD part, qv-demo's thin
  # plate sample, on a broad side and a narrow one; with MODELS, heatsinks
  # (thin fins) on their first side when it is plain. Each imprinted at the
  # defaults: exit 0 with a mesh check_volume_mesh.py passes (every corner
  # positive, the boundary on the input both ways, so every input triangle
  # covered; each solid a region where there are several; every triangle
  # of the tags named a prism's face); a model may instead be refused with
  # exit 1 and a reason that is no internal error (the surfaces made here
  # all take the layers).
  local row name shape tags regions layered
  for row in "bar-on-cube|bar_on_cube|1||2,3,4,5,6,11" "recess-block|recess_block|1||" "polygon24|polygon24|1||" \
    "two-cubes|two_cubes|1,7|1:1000,2:1000|" "segment90|segment90|34||" "segment60|segment60|34||"; do
    IFS='|' read -r name shape tags regions layered <<<"$row"
    "$py" "$here/plain_sided_parts.py" "$shape" "$work/$name.mesh" || { fault "$name: no surface"; continue; }
    imprint_plain_faults "$work" "$name" "$tags" "$regions" meshed "$layered"
  done
  "$samples" thin_plate "$work/thin_plate.step" >/dev/null 2>&1 &&
    (cd "$work" && "$demo" --in thin_plate.step --out thin-plate.mesh --verbose 0 >/dev/null 2>&1) ||
    { fault "thin plate: no surface"; return; }
  imprint_plain_faults "$work" thin-plate 5 "" meshed
  imprint_plain_faults "$work" thin-plate 1 "" meshed
  each_model imprint_plain_model $(models_of 'Heatsink.3dshapes/*.step')
}
# imprint_plain_run FOLDER NAME TAGS REGIONS [meshed [LAYERED]]:
# FOLDER/NAME.mesh imprinted on TAGS, judged as above (REGIONS: the
# checker's TAG:VOLUME list, or none for one solid; meshed: no refusal
# passes; LAYERED: the tags whose every triangle must be a prism's face),
# each fault a line on standard output.
imprint_plain_run() {
  local dir=$1 name=$2 tags=$3 regions=$4 meshed=${5:-} layered=${6:-}
  local surface=$dir/$name.mesh volume=$dir/$name-$tags-volume.mesh
  rm -f "$volume"
  (cd "$dir" && timeout 600 "$tetra" -q "$surface" "$name-tetra.mesh" >/dev/null 2>&1) ||
    { echo "$name: qv-tetra-mesh does not fill it"; return; }
  rm -f "$dir/$name-tetra.mesh"
  (cd "$dir" && timeout 600 "$hybrid" -q "$surface" "$volume" "boundary_layer_imprinting_tags=$tags" \
    >"$name-$tags.out" 2>"$name-$tags.err" </dev/null)
  local rc=$?
  local err=$dir/$name-$tags.err
  if [ "$rc" = 1 ] && [ -z "$meshed" ]; then
    if grep -qi "internal error" "$err" || ! grep -q "^qv-hybrid-mesh: \|^error -" "$err" || [ -e "$volume" ]; then
      echo "$name on $tags: exit 1 without a cause in words: $(grep -v '^warning' "$err" | head -c 300)"
    fi
    return
  fi
  [ "$rc" = 0 ] || { echo "$name on $tags: exit $rc: $(grep -v '^warning' "$err" | head -c 300)"; return; }
  grep -q "warning: the solids" "$err" && echo "$name on $tags: $(grep "warning: the solids" "$err" | head -c 300)"
  local check=(--bound 0.5)
  [ -n "$regions" ] && check=(--regions "$regions" --bound 0.01)
  [ -n "$layered" ] && check+=(--prisms-on "$layered")
  "$py" "$root/tests/programs/check_volume_mesh.py" "$surface" "$volume" "${check[@]}" --faces out \
    >"$dir/$name-$tags.check" 2>&1 || echo "$name on $tags: $(head -c 300 "$dir/$name-$tags.check")"
  rm -f "$volume"
}
export -f imprint_plain_run
imprint_plain_faults() {
  local line
  while IFS= read -r line; do fault "$line"; done < <(imprint_plain_run "$@")
}
imprint_plain_model() {
  model_surface "$1" || return
  local dir name
  name=$(basename "$1" .step)
  dir=$work/models/$name
  # Its first side when it is plain (every corner within 1e-9 of the
  # diagonal of the plane of its largest triangle).
  "$py" -c '
import math, sys
sys.path.insert(0, sys.argv[1])
from mesh_text import cross, dot, read_sections, sub
m = read_sections(sys.argv[2], ["Vertices", "Triangles"])
xyz, side = m["Vertices"], [t for t in m["Triangles"] if t[3] == 1]
if not side:
    sys.exit(1)
lo = [min(p[a] for p in xyz) for a in range(3)]
hi = [max(p[a] for p in xyz) for a in range(3)]
def normal(t):
    a, b, c = (xyz[v - 1] for v in t[:3])
    return a, cross(sub(b, a), sub(c, a))
a, n = max((normal(t) for t in side), key=lambda an: dot(an[1], an[1]))
n = [x / math.sqrt(dot(n, n)) for x in n]
sys.exit(0 if all(abs(dot(sub(xyz[v - 1], a), n)) <= 1e-9 * math.dist(lo, hi) for t in side for v in t[:3]) else 1)
' "$root/tests/programs" "$dir/surface.mesh" || return 0
  local line
  while IFS= read -r line; do fault_line "$1" "$line"; done < <(imprint_plain_run "$dir" surface 1 "")
}

group_handoffs_cleaner_counts() {
  # The cleaner's counts are what the surface holds. examples/c/clean_soup.c
  # on the sample box soup less one facet of its top: the open edges of the
  # surface it wrote (counted here) are the hole's, and it names the hole's
  # free-edge triangles and fails; the whole soup still gives a clean box.
  # qv-clean --check on the sample sphere written inside out (its volume,
  # summed here, negative): a failing status naming the inward-facing
  # triangles, while the repair turns them (its volume positive). On a
  # surface of every fault at once (a cube with a triangle turned, a second
  # cube on its corner with a fin on an edge, three points on a line): one
  # line on standard error naming every count it printed that is not 0.
  local soup rc
  soup=$(exe example_clean_soup)
  [ -n "$soup" ] || { fault "no example_clean_soup in the build"; return; }
  "$py" - "$data/defective_box.stl" "$work/open-box.stl" <<'PY'
import re, sys
facets = re.findall(r"  facet.*?endfacet\n", open(sys.argv[1]).read(), re.S)
top = "vertex 0 0 1\n      vertex 1 0 1\n      vertex 1 1 1"
open(sys.argv[2], "w").write("solid open_box\n" + "".join(f for f in facets if top not in f) + "endsolid open_box\n")
PY
  local edges='/^Vertices/ { getline; n = $1; for (i = 1; i <= n; i++) { getline; x[i] = $1; y[i] = $2; z[i] = $3 } }
    /^Triangles/ { getline; n = $1; for (i = 1; i <= n; i++) { getline; a = $1; b = $2; c = $3
      v += (x[a] * (y[b] * z[c] - z[b] * y[c]) - y[a] * (x[b] * z[c] - z[b] * x[c]) + z[a] * (x[b] * y[c] - y[b] * x[c])) / 6
      e[a < b ? a " " b : b " " a]++; e[b < c ? b " " c : c " " b]++; e[c < a ? c " " a : a " " c]++ } }
    END { open = 0; for (k in e) if (e[k] == 1) open++; printf "%d %.4f", open, v }'
  local row name input status words
  for row in "whole box|$data/defective_box.stl|0|defects left: 0 free-edge" \
             "box less a facet|$work/open-box.stl|1|defects left: 3 free-edge"; do
    IFS='|' read -r name input status words <<<"$row"
    (cd "$work" && timeout 120 "$soup" "$input" soup-out.mesh >soup.out 2>soup.err </dev/null)
    rc=$?
    [ "$rc" = "$status" ] || fault "clean_soup, $name: exit $rc, not $status: $(head -c 200 "$work/soup.out")"
    grep -qF "$words" "$work/soup.out" || fault "clean_soup, $name: no \"$words\": $(head -c 200 "$work/soup.out")"
    local open
    open=$(awk "$edges" "$work/soup-out.mesh")
    [ "${open%% *}" = "$((3 * status))" ] || fault "clean_soup, $name: the surface written has ${open%% *} open edges"
  done
  # The sphere inside out, and the surface of every fault.
  awk '/^Triangles/ { print; getline; print; n = $1; for (i = 0; i < n; i++) { getline; print $1, $3, $2, $4 }; next }
    { print }' "$sphere" >"$work/inside-out.mesh"
  printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n19\n0 0 0 1\n1 0 0 1\n1 1 0 1\n0 1 0 1\n0 0 1 1\n1 0 1 1\n1 1 1 1\n0 1 1 1\n2 1 1 1\n2 2 1 1\n1 2 1 1\n1 1 2 1\n2 1 2 1\n2 2 2 1\n1 2 2 1\n2.5 1.5 0.5 1\n5 0 0 1\n6 0 0 1\n7 0 0 1\nTriangles\n26\n1 2 3 1\n1 4 3 1\n5 6 7 1\n5 7 8 1\n1 2 6 1\n1 6 5 1\n2 3 7 1\n2 7 6 1\n3 4 8 1\n3 8 7 1\n4 1 5 1\n4 5 8 1\n7 10 9 2\n7 11 10 2\n12 13 14 2\n12 14 15 2\n7 9 13 2\n7 13 12 2\n9 10 14 2\n9 14 13 2\n10 11 15 2\n10 15 14 2\n11 7 12 2\n11 12 15 2\n9 10 16 3\n17 18 19 4\nEnd\n' \
    >"$work/every-fault.mesh"
  local volume
  volume=$(awk "$edges" "$work/inside-out.mesh")
  awk -v v="${volume#* }" 'BEGIN { exit !(v < -4) }' || fault "the sphere inside out encloses ${volume#* }"
  for name in inside-out every-fault; do
    (cd "$work" && timeout 120 "$clean" --check "$name.mesh" "checked-$name.mesh" >"$name.out" 2>"$name.err" </dev/null)
    rc=$?
    [ "$rc" = 1 ] || fault "--check $name: exit $rc, not 1"
    local line
    line=$(grep "^qv-clean: the check found .*: the surface is not clean$" "$work/$name.err")
    [ "$(grep -c . <<<"$line")" = 1 ] || { fault "--check $name: what it found not said in one line: $(head -c 300 "$work/$name.err")"; continue; }
    # Every count of the table that is not 0, in that line.
    local what n
    while IFS='=' read -r what n; do
      [ "$n" = 0 ] && continue
      [ "$n" = 1 ] && what=$(sed 's/vertices$/vertex/; s/s$//' <<<"$what")
      grep -qF "$n $what" <<<"$line" || fault "--check $name: $n $what printed, not named: $line"
    done < <(sed -n '/^checked:/,$s/^  \([a-z][a-z -]*[a-z]\)  *\([0-9][0-9]*\)$/\1=\2/p' "$work/$name.out")
  done
  grep -qF "320 inward-facing triangles" "$work/inside-out.err" ||
    fault "--check inside-out: the inward-facing triangles not named: $(head -c 300 "$work/inside-out.err")"
  (cd "$work" && timeout 120 "$clean" -q inside-out.mesh turned.mesh >/dev/null 2>&1 </dev/null) ||
    fault "the repair of the sphere inside out fails"
  volume=$(awk "$edges" "$work/turned.mesh")
  awk -v v="${volume#* }" 'BEGIN { exit !(v > 4) }' || fault "the repaired sphere encloses ${volume#* }"
}

group_handoffs_unrecorded_shared() {
  # Solids sharing faces, written without records: three blocks in a row,
  # two cubes along an edge and at a corner, a cube on part of a plate
  # (make_blocks.py),
  # qv-demo's two boxes side by side and two boxes in part contact with
  # their records removed. qv-tetra-mesh, skarven and qv-hybrid-mesh: each
  # solid its own region of its volume within 0.01 % (check_volume_mesh.py;
  # the solids numbered by their first triangles, as records would number
  # them), or a refusal that names the shared faces (they came out as one
  # region, or an internal error); qv-hybrid-mesh's layers, when it meshes,
  # not stopped early (two cubes along an edge in one run grew none next to
  # the edge).
  "$py" "$here/make_blocks.py" --no-records "$work/row.mesh" 0.25 0,0,0,2,2,2 2,0,0,4,2,2 4,0,0,6,2,2 &&
    "$py" "$here/make_blocks.py" --no-records "$work/edge.mesh" 0.5 0,0,0,1,1,1 1,1,0,2,2,1 &&
    "$py" "$here/make_blocks.py" --no-records "$work/point.mesh" 0.5 0,0,0,1,1,1 1,1,1,2,2,2 &&
    "$py" "$here/make_blocks.py" --no-records "$work/plate.mesh" 0.5 0,0,0,3,3,1 1,1,1,2,2,2 ||
    { fault "no blocks"; return; }
  local sample
  for sample in touching_boxes offset_boxes; do
    "$samples" "$sample" "$work/$sample.step" >/dev/null 2>&1 &&
      (cd "$work" && "$demo" --in "$sample.step" --out "$sample-records.mesh" --verbose 0 >/dev/null 2>&1) ||
      { fault "$sample: no surface"; continue; }
    awk '/^SubDomainFromGeom/ { getline; n = $1; for (i = 0; i < n; i++) getline; next } { print }' \
      "$work/$sample-records.mesh" >"$work/$sample.mesh"
  done
  local row name regions program rc
  for row in "row 1:8,2:8,3:8" "edge 1:1,2:1" "point 1:1,2:1" "plate 1:9,2:1" "touching_boxes 1:1000,2:1000" "offset_boxes 1:1000,2:240"; do
    read -r name regions <<<"$row"
    [ -s "$work/$name.mesh" ] || continue
    for program in qv-tetra-mesh skarven qv-hybrid-mesh; do
      local out=$name-$program
      case $program in
        skarven) (cd "$work" && timeout 300 "$skarven" --in "$name.mesh" --out "$out.mesh" --verbose 0 -W \
          >"$out.out" 2>"$out.err" </dev/null) ;;
        *) (cd "$work" && timeout 300 "${paths[$program]}" -q "$name.mesh" "$out.mesh" >"$out.out" 2>"$out.err" </dev/null) ;;
      esac
      rc=$?
      if [ "$rc" != 0 ]; then
        grep -qiE "shar(e|ed|ing)[^.]*(face|triangle)" "$work/$out.err" ||
          fault "$out: exit $rc, the shared faces not named: $(head -c 200 "$work/$out.err")"
        continue
      fi
      "$py" "$here/check_volume_mesh.py" "$work/$name.mesh" "$work/$out.mesh" --regions "$regions" --bound 0.01 \
        >"$work/$out.check" 2>&1 || fault "$out: $(head -c 200 "$work/$out.check")"
      [ "$program" != qv-hybrid-mesh ] || ! grep -q "stopped early" "$work/$out.err" ||
        fault "$out: exit 0, $(grep -m 1 "stopped early" "$work/$out.err" | head -c 200)"
      rm -f "$work/$out.mesh"
    done
  done
}

group_handoffs_hexa_folds() {
  # No hexahedron folded inside: every hexahedron's trilinear Jacobian
  # positive (its Bezier net, or sampled on 21^3 points where the net dips)
  # and no boundary quadrangle folded on itself, by check_hexa_folds.py, at
  # exit 0; the folds of a mesh handed out as asked warned of as counted
  # there. Blocks with posts made here; with the models, pin headers and a
  # package where the default runs folded hexahedra between positive
  # corners (PinHeader_1x38_P1.00mm_Vertical_SMD_Pin1Left: 8).
  script hexa-folds bash "$here/hexa-folds.sh" "$hexa" "$py" "$work/hexa-folds"
  each_model hexa_model_folds $(models_of \
    'Connector_PinHeader_1.00mm*/PinHeader_1x38_P1.00mm_Vertical_SMD_Pin1Left.step' \
    'Connector_PinHeader_1.00mm*/PinHeader_1x1[024]_P1.00mm_Vertical_SMD_Pin1Left.step' \
    'Connector_PinHeader_1.27mm*/PinHeader_2x15_P1.27mm_Horizontal.step' 'Package_QFP*/TQFP-44_10x10mm_P0.8mm.step')
}
hexa_model_folds() {
  model_surface "$1" || return
  local dir result
  dir=$work/models/$(basename "$1" .step)
  (cd "$dir" && timeout 600 "$hexa" -q -t 2 surface.mesh hexa.mesh >hexa.out 2>hexa.err)
  local rc=$?
  [ "$rc" = 0 ] || { fault_line "$1" "qv-hexa-mesh exit $rc: $(head -c 200 "$dir/hexa.err")"; return; }
  result=$("$py" "$root/tests/programs/check_hexa_folds.py" "$dir/hexa.mesh") || fault_line "$1" "exit 0 with $result"
  rm -f "$dir/hexa.mesh"
}

group_shell_ignored_signals() {
  # a signal the caller ignores stays ignored (nohup, a background job) in
  # every program: started as `nohup PROGRAM ... &` from this script (job
  # control off: SIGINT ignored too), once it catches SIGTERM both are
  # still ignored, sent, and the run ends with 0; the hybrid mesher's
  # outside tool inherits them ignored.
  . "$here/proc-status.sh"
  if [ ! -s "$work/shell-large.mesh" ]; then
    . "$here/uv-sphere.sh"
    uv_sphere 40 80 >"$work/shell-mid.mesh"
    uv_sphere 150 300 >"$work/shell-large.mesh"
  fi
  local row name args pid rc i comm
  set +m
  # The names are the work folder's (@/): the program is this shell's own
  # background job.
  for row in "qv-tetra-mesh|-q @/shell-mid.mesh @/o.meshb" \
    "qv-hexa-mesh|-q @/shell-mid.mesh @/o.meshb min_level=4 max_level=5" \
    "qv-hybrid-mesh|-q @/shell-mid.mesh @/o.meshb" \
    "qv-clean|-q @/shell-mid.mesh @/o.mesh" \
    "qv-mesh-report|-q @/shell-large.mesh @/o" \
    "skarven|--in @/shell-mid.mesh --out @/o.mesh -W --verbose 0" \
    "druxw|-v 0 @/shell-mid.mesh @/o.mesh" \
    "drux|-O S -v 0 @/shell-mid.mesh @/o.mesh" \
    "qv-lissora|--in @/in.mesh --out @/o.mesh -W --verbose 0 -D delay=1" \
    "qv-demo|--in $data/holed_box.step --out @/o.mesh -W --verbose 0" \
    "qv-demo-cad-samples|assembly @/o.step"; do
    name=${row%%|*} args=${row#*|}
    [ -n "${paths[$name]}" ] || { fault "no $name"; continue; }
    rm -f "$work"/o.*
    # shellcheck disable=SC2086
    nohup "${paths[$name]}" ${args//@/$work} >"$work/ignored-$name.out" 2>"$work/ignored-$name.err" </dev/null &
    pid=$!
    # The program's own handlers: past the shell's fork and nohup.
    while read -r comm 2>/dev/null <"/proc/$pid/comm"; do
      case $comm in bash | sh | nohup) continue ;; esac
      proc_mask "$pid" SigCgt && ! (( 0x$mask & 1 << 14 )) || break
    done
    if ! proc_mask "$pid" SigIgn; then
      wait "$pid"
      fault "$name under nohup: ended (status $?) before it caught SIGTERM"
      continue
    fi
    (( (0x$mask & 3) == 3 )) || fault "$name under nohup, in a background job: SIGHUP or SIGINT no longer ignored (SigIgn $mask)"
    kill -HUP "$pid" 2>/dev/null
    kill -INT "$pid" 2>/dev/null
    for ((i = 0; i < 15000; i++)); do
      proc_mask "$pid" SigIgn || break
      sleep 0.02
    done
    proc_mask "$pid" SigIgn && { kill -KILL "$pid"; fault "$name under nohup: not ended in 300 s"; }
    wait "$pid"
    rc=$?
    [ "$rc" = 0 ] || fault "$name under nohup: SIGHUP and SIGINT end the run with $rc: $(head -c 200 "$work/ignored-$name.err")"
  done
  rm -f "$work"/o.*
  # The outside tool (a stand-in that waits) keeps them ignored.
  [ -n "$hybrid" ] || return
  local bin=$work/ignored-bin tmp=$work/ignored-tmp
  mkdir -p "$bin" "$tmp"
  printf '#!/bin/sh\necho $$ > "%s/ignored-tool.pid"\nexec sleep 30\n' "$work" >"$bin/druxw"
  chmod +x "$bin/druxw"
  cp "$hybrid" "$bin/qv-hybrid-mesh"
  rm -f "$work/ignored-tool.pid"
  PATH=$bin:$PATH TMPDIR=$tmp nohup "$bin/qv-hybrid-mesh" -q "$work/in.mesh" "$work/o.meshb" normal_direction=-1 \
    normal_computation_mode=drux >"$work/ignored-tool.out" 2>&1 </dev/null &
  pid=$!
  for ((i = 0; i < 1500; i++)); do
    [ -s "$work/ignored-tool.pid" ] && break
    sleep 0.02
  done
  if [ -s "$work/ignored-tool.pid" ] && proc_mask "$(cat "$work/ignored-tool.pid")" SigIgn; then
    (( (0x$mask & 3) == 3 )) || fault "the hybrid mesher's outside tool: SIGHUP or SIGINT not ignored (SigIgn $mask)"
  else
    fault "the hybrid mesher's outside tool never ran: $(head -c 200 "$work/ignored-tool.out")"
  fi
  kill -TERM "$pid"
  wait "$pid"
  [ -s "$work/ignored-tool.pid" ] && kill -KILL "$(cat "$work/ignored-tool.pid")" 2>/dev/null
  rm -rf "${tmp:?}"/* "$work"/o.*
}

group_shell_orphan_child() {
  # no child outlives a run: druxw ends with qv-hybrid-mesh on SIGKILL, its
  # folder removed by the next run; qv-demo's reader ends with qv-demo.
  . "$here/proc-status.sh"
  ended_within() {  # ended_within PID SECONDS: false when PID still runs after SECONDS (a zombie has ended)
    local i state
    for ((i = 0; i < $2 * 50; i++)); do
      read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" || return 0
      [ "$state" = Z ] && return 0
      sleep 0.02
    done
    return 1
  }
  [ -n "$hybrid" ] && [ -n "$druxw" ] || { fault "no qv-hybrid-mesh or druxw"; return; }
  # The mesher copied alone, so that it takes the tool of the PATH: a
  # stand-in that waits, then druxw itself.
  local dir=$work/orphan pid tool i left try
  rm -rf "$dir" && mkdir -p "$dir/mesher" "$dir/waits" "$dir/real" "$dir/tmp"
  cp "$hybrid" "$dir/mesher/qv-hybrid-mesh"
  printf '#!/bin/sh\necho $$ > "%s/tool.pid"\nexec sleep 30\n' "$dir" >"$dir/waits/druxw"
  chmod +x "$dir/waits/druxw"
  ln -s "$druxw" "$dir/real/druxw"
  PATH=$dir/waits:$PATH TMPDIR=$dir/tmp "$dir/mesher/qv-hybrid-mesh" -q "$work/in.mesh" "$work/o.meshb" \
    normal_direction=-1 normal_computation_mode=drux >"$dir/run.out" 2>&1 </dev/null &
  pid=$!
  for ((i = 0; i < 1500; i++)); do
    [ -s "$dir/tool.pid" ] && break
    sleep 0.02
  done
  if [ ! -s "$dir/tool.pid" ]; then
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    fault "the outside tool never ran under qv-hybrid-mesh: $(head -c 200 "$dir/run.out")"
    return
  fi
  tool=$(cat "$dir/tool.pid")
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null
  ended_within "$tool" 5 || { fault "SIGKILL of qv-hybrid-mesh leaves its outside tool running"; kill -KILL "$tool"; }
  [ -n "$(ls -A "$dir/tmp")" ] || fault "SIGKILL of qv-hybrid-mesh left no folder: the next run is not put to the test"
  # The next run that makes a folder takes the one the killed run left.
  PATH=$dir/real:$PATH TMPDIR=$dir/tmp "$dir/mesher/qv-hybrid-mesh" -q "$work/in.mesh" "$work/o.meshb" \
    normal_direction=-1 normal_computation_mode=drux >"$dir/next.out" 2>&1 </dev/null ||
    fault "the run after: $(head -c 200 "$dir/next.out")"
  left=$(ls -A "$dir/tmp")
  [ -z "$left" ] || fault "the folder of qv-hybrid-mesh ended by SIGKILL outlives the next run: $left"
  # qv-demo's reader, a child, ends with qv-demo.
  rm -f "$work"/o.*
  [ -n "$demo" ] && [ -n "$samples" ] || return
  [ -s "$work/shell-assembly.step" ] || "$samples" assembly "$work/shell-assembly.step" >/dev/null 2>&1
  for ((try = 0; try < 5; try++)); do
    "$demo" --in "$work/shell-assembly.step" --out "$work/o.mesh" -W --verbose 0 >"$work/orphan-demo.out" 2>&1 </dev/null &
    pid=$!
    child=
    while ! first_child "$pid" && kill -0 "$pid" 2>/dev/null; do :; done
    [ -n "$child" ] || { wait "$pid"; continue; }
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    ended_within "$child" 5 || { fault "SIGKILL of qv-demo leaves its reader running"; kill -KILL "$child"; }
    break
  done
  [ "$try" -lt 5 ] || fault "qv-demo's reader never seen running in 5 runs"
  rm -f "$work"/o.*
}

group_shell_side_temporaries() {
  # a side file's temporary is removed by an end signal: tetra's error file
  # over a large earlier one, each end signal sent while its temporary is
  # written, leaves the earlier file and nothing beside it.
  script side-temporaries bash "$here/side-files.sh" "$data" "$work/side-temporaries" tetra_signal \
    qv-tetra-mesh="$tetra"
}

group_shell_memory() {
  # memory and stack running out named once on standard error, nothing
  # broken written: every program under a 32 KB stack, a SIGSEGV sent to a
  # run not called an overflow, and under an address-space limit the
  # programs that said nothing (qv-hybrid-mesh), aborted (druxw, drux) or
  # failed within it (qv-hexa-mesh, judged by check_hexa_overlaps.py)
  # (tests/programs/limits.sh; left out where the programs cannot start
  # under a limit: a sanitizer's shadow memory).
  # shellcheck disable=SC2046
  script limits bash "$here/limits.sh" "$data" "$work/limits" stack,memory \
    $(named qv-tetra-mesh qv-hexa-mesh qv-hybrid-mesh qv-clean qv-mesh-report skarven skarven_mpi qv-demo \
      qv-demo-cad-samples qv-lissora druxw drux)
}

group_shell_skarven_family() {
  # skarven -W with fewer subdomains leaves no member of the earlier run
  # (4 then 2, 4 then the automatic count), a link among them removed but
  # not what it reaches, a folder refused before the run; without -W an
  # earlier member stops the run whatever its number; skarven_mpi on two
  # processes with the OpenMPI glue (tests/programs/skarven-family.sh).
  local mpi=()
  [ -d "$build/openmpi" ] && [ -n "$skarven_mpi" ] && command -v mpirun >/dev/null &&
    mpi=("$skarven_mpi" "$(command -v mpirun)" "$build/openmpi")
  script skarven-family bash "$here/skarven-family.sh" "$skarven" "$data" "$work/skarven-family" "${mpi[@]}"
}

group_shell_docs_claims() {
  # the docs' words hold: a help into a closed pipe (every program), two
  # names of one parameter given twice, the NASTRAN writer's cause, the
  # binary reader's Dimension record, dimension 2 named, qv-demo's bad
  # option exiting 2 as docs/plexura.md says, qv-hexa-mesh -t 0.
  # shellcheck disable=SC2046
  script limits-pipe bash "$here/limits.sh" "$data" "$work/limits-pipe" pipe \
    $(named qv-tetra-mesh qv-hexa-mesh qv-hybrid-mesh qv-clean qv-mesh-report skarven skarven_mpi qv-demo \
      qv-demo-cad-samples qv-lissora druxw drux)
  fails alias-max 2 "the parameter max_size is given twice, as hmax=0.03r and as max_size=0.2r" \
    "$tetra" -q in.mesh o.mesh hmax=0.03r max_size=0.2r
  fails alias-min 2 "the parameter min_size is given twice, as hmin=0.01 and as min_size=0.02" \
    "$tetra" -q in.mesh o.mesh hmin=0.01 min_size=0.02
  fails alias-hybrid 2 "the parameter normal_direction is given twice" \
    "$hybrid" -q in.mesh o.mesh boundary_layers_subdomain_direction=1 normal_direction=-1
  # A triangle tag of nine digits: the .bdf's 8-column field named.
  awk '/^Triangles/ { t = 1; print; getline; print; next } t && NF == 4 { $4 = 123456789 } /^End/ { t = 0 } { print }' \
    "$work/in.mesh" >"$work/tag9.mesh"
  fails bdf-tag 1 "the tag 123456789 of triangle 1 does not fit the 8 columns of a NASTRAN field" "$report" -q tag9.mesh o
  # A binary file whose Dimension record gives the next one back in the
  # header, at 0 and past the end.
  (cd "$work" && "$report" -q in.mesh bin >/dev/null 2>&1)
  local n
  for n in 4 0 100000; do
    "$py" -c 'import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
b[12:16] = struct.pack("<i" if b[0] == 1 else ">i", int(sys.argv[3]))
open(sys.argv[2], "wb").write(b)' "$work/bin.meshb" "$work/dim-$n.meshb" "$n"
    fails "binary-dimension-$n" 1 '"Dimension": the record at byte 8 gives the next one at byte '"$n" \
      "$tetra" -q "dim-$n.meshb" o.mesh
    fails "binary-dimension-$n-report" 1 '"Dimension": the record at byte 8 gives the next one at byte '"$n" \
      "$report" -q "dim-$n.meshb" o
  done
  # Flat files of dimension 2 (a square, the same with its triangles
  # twice): refused by their dimension, not as open or doubled.
  printf 'MeshVersionFormatted 2\nDimension 2\nVertices\n4\n0 0 1\n1 0 1\n1 1 1\n0 1 1\nTriangles\n2\n1 2 3 1\n1 3 4 1\nEnd\n' \
    >"$work/square2.mesh"
  printf 'MeshVersionFormatted 2\nDimension 2\nVertices\n4\n0 0 1\n1 0 1\n1 1 1\n0 1 1\nTriangles\n4\n1 2 3 1\n1 3 4 1\n1 3 2 1\n1 4 3 1\nEnd\n' \
    >"$work/doubled2.mesh"
  local f
  for f in square2 doubled2; do
    fails "$f-tetra" 1 "The input is a file of dimension 2" "$tetra" -q "$f.mesh" o.mesh
    fails "$f-hybrid" 1 "The input is a file of dimension 2" "$hybrid" -q "$f.mesh" o.mesh
    fails "$f-hexa" 1 "The input is a file of dimension 2" "$hexa" -q "$f.mesh" o.mesh
    fails "$f-skarven" 255 "The input mesh is of dimension 2" "$skarven" --in "$f.mesh" --out o.mesh --verbose 0
  done
  # docs/plexura.md: a bad option exits 2, as docs/programs.md says.
  fails demo-bad-option 2 'the value "abc" of --max_size is not a size' \
    "$demo" --in in.mesh --out o.mesh --verbose 0 --max_size abc
  grep -q "2 with no file when an option is out of its range" "$root/docs/plexura.md" ||
    fault "docs/plexura.md: a bad option's status not 2"
  # docs/hexa.md: -t 0 runs on every processor; the mesh checked apart.
  (cd "$work" && "$hexa" -q -t 0 in.mesh hexa-t0.mesh >t0.out 2>t0.err)
  local rc=$?
  [ "$rc" = 0 ] || fault "hexa -t 0: exit $rc: $(head -c 200 "$work/t0.err")"
  grep -q "max_number_of_threads 0 runs on the .* processor" "$work/t0.err" || fault "hexa -t 0: not run on the processors"
  "$py" "$here/check_hexa_overlaps.py" "$work/in.mesh" "$work/hexa-t0.mesh" 2 >"$work/t0.check" 2>&1 ||
    fault "hexa -t 0: $(tail -n 1 "$work/t0.check")"
}

case "$set_name" in
  doors) groups=(side_files open_shell thin_plate solid_volumes nul_bytes hexa_regions) ;;
  reasons) groups=(skarven demo_degenerate hybrid_disk words tetra_open contacts values temporaries script_lines
                   input_reasons) ;;
  inputs) groups=(narrow_gaps skarven_no_optimisation cleaner_seeds) ;;
  valid) groups=(shared_faces imprinted_sides check_mode drux_range demo_memory sliver_gap outer_side) ;;
  families) groups=(skarven_numbered dump_link empty_names words skarven_bits) ;;
  handoffs) groups=(sliver_apart cavity_records skarven_balls hexa_edge triangle_only imprint_plain cleaner_counts unrecorded_shared hexa_folds) ;;
  shell) groups=(ignored_signals orphan_child side_temporaries memory skarven_family docs_claims) ;;
  *) echo "audit-groups.sh: no set $set_name (doors, reasons, inputs, valid, families, handoffs, shell)" >&2; exit 2 ;;
esac
passed=0
for g in "${groups[@]}"; do
  faults=()
  start=$SECONDS
  "group_${set_name}_$g"
  if [ ${#faults[@]} = 0 ]; then
    passed=$((passed + 1))
    echo "PASS $g ($((SECONDS - start)) s)"
  else
    echo "FAIL $g ($((SECONDS - start)) s)"
    printf '  %s\n' "${faults[@]}" | cut -c1-400
  fi
done
echo "$set_name: $passed of ${#groups[@]} groups pass"
[ "$passed" = ${#groups[@]} ]
