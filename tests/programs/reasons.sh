#!/usr/bin/env bash
# A failing run says why on standard error once, at the quiet level, in the
# program's name without its folders; a warning goes there too; a value
# refused is one line. One table of faulty inputs and values across
# qv-demo, qv-lissora and the programs that set a library's parameters,
# then the lines qv-lissora writes for scripts. Prints each failing row and
# "N of M rows fail" last.
#   reasons.sh BUILD DATA WORK
set -u
build=$1 data=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work" && mkdir -p "$work"
cd "$work" || exit 1
demo=$build/programs/demo/qv-demo lissora=$build/programs/lissora/qv-lissora
tetra=$build/examples/qv-tetra-mesh hexa=$build/examples/qv-hexa-mesh hybrid=$build/examples/qv-hybrid-mesh
clean=$build/examples/qv-clean skarven=$build/programs/skarven/skarven
sphere=$data/sphere.mesh step=$data/holed_box.step
failed=0 rows=0 last_failed=

# The faulty surfaces, made from the sample sphere.
python3 - "$sphere" <<'EOF'
import sys
lines = open(sys.argv[1]).read().split('\n')
v, t = lines.index('Vertices'), lines.index('Triangles')
n = int(lines[v + 1])
def put(name, l): open(name, 'w').write('\n'.join(l))
l = list(lines); p = l[t + 2].split(); p[1] = p[0]; l[t + 2] = ' '.join(p); put('repeated.mesh', l)
for name, f in (('tiny.mesh', 1e-300), ('huge.mesh', 1e300)):
    l = list(lines)
    for k in range(v + 2, v + 2 + n):
        x = l[k].split(); l[k] = ' '.join(repr(float(c) * f) for c in x[:3]) + ' ' + x[3]
    put(name, l)
open('header.mesh', 'w').write('MeshVersionFormatted 2\nDimension 3\nEnd\n')
l = [('Dimension 2' if x.startswith('Dimension') else x) for x in lines]
for k in range(v + 2, v + 2 + n):
    x = l[k].split(); l[k] = ' '.join([x[0], x[1], x[3]])
put('dim2.mesh', l)
# Vertex 1 pushed through the far side: edges crossing triangles.
l = list(lines); x = l[v + 2].split(); l[v + 2] = ' '.join(repr(-1.3 * float(c)) for c in x[:3]) + ' ' + x[3]
put('cross.mesh', l)
# Triangle 1 taken away: three open sides.
l = list(lines); l[t + 1] = str(int(l[t + 1]) - 1); del l[t + 2]
put('open.mesh', l)
EOF

# A row fails once, whatever it lacks.
fail() {
  [ "$row" = "$last_failed" ] || failed=$((failed + 1))
  last_failed=$row
  echo "$row: $*"
  sed 's/^/    /' "$work/$row.err" | head -6
}

# row NAME STATUS TEXT -- COMMAND...: the exit status, and TEXT on the one
# line of standard error that says something (qv-lissora frames its errors
# with " %%" lines and may point to its help after a usage error); for a
# run that succeeds, TEXT once among its warnings.
row() {
  row=$1
  local status=$2 text=$3
  shift 4
  rows=$((rows + 1))
  timeout 120 "$@" >"$work/$row.out" 2>"$work/$row.err" </dev/null
  local got=$?
  [ "$got" = "$status" ] || fail "exit $got, not $status"
  local said
  said=$(grep -v '^ *\(%%\)\? *$' "$work/$row.err" | grep -vF '*** Use option --help to get usage ***')
  # A failure is one line; a warning of a run that succeeds is said once.
  if [ "$status" != 0 ]; then
    [ "$(printf '%s\n' "$said" | grep -c .)" = 1 ] || fail "not one line on standard error"
  fi
  [ "$(printf '%s\n' "$said" | grep -cF -- "$text")" = 1 ] || fail "standard error lacks, once: $text"
  case $(basename "$1") in
    qv-lissora)
      # The help is pointed to after a bad command line only.
      if [ "$status" != 2 ] && [ "$status" != 40 ] && grep -qF 'Use option --help' "$work/$row.err"; then
        fail "points to the help after a run that failed"
      fi ;;
    *)
      printf '%s\n' "$said" | grep -q "^$(basename "$1"): \|^QV-Plexura message : \|^WARNING : " ||
        fail "not in the program's name: $said" ;;
  esac
}

D=(--verbose 0 -W)
# qv-demo: the mesh road's faulty surfaces, empty values, sizes no mesh of
# the model can follow on either road, a warning at the quiet level.
row demo_repeated_vertex 1 'triangle 1 repeats vertex' -- "$demo" --in repeated.mesh --out o.mesh "${D[@]}"
row demo_header_only 1 'Invalid input mesh: it has no vertex' -- "$demo" --in header.mesh --out o.mesh "${D[@]}"
row demo_dimension_2 1 'qv-demo: dim2.mesh: The input is a file of dimension 2' -- \
  "$demo" --in dim2.mesh --out o.mesh "${D[@]}"
# Short of memory: said, and no surface made of the steps cut short
# (one came out broken and was written). Skipped where the program cannot
# start under the limit at all (a sanitizer's shadow memory).
if (ulimit -v 300000 && "$demo" --help >/dev/null 2>&1); then
  python3 "$here/geodesic_sphere.py" 52 >geodesic.mesh
  rm -f o.mesh
  row demo_short_of_memory 1 'QV-Plexura message : Not enough memory' -- \
    bash -c 'ulimit -v 300000 && exec "$0" "$@"' "$demo" --in geodesic.mesh --out o.mesh "${D[@]}"
  [ -e o.mesh ] && fail "a surface is written"
fi
row demo_coordinates_1e-300 1 'coordinates out of range' -- "$demo" --in tiny.mesh --out o.mesh "${D[@]}"
row demo_coordinates_1e300 1 'coordinates out of range' -- "$demo" --in huge.mesh --out o.mesh "${D[@]}"
row demo_max_size_-1 2 'the value "-1" of --max_size is out of range' -- \
  "$demo" --in "$sphere" --out o.mesh "${D[@]}" --max_size -1
for option in plexura_option sizemap periodicity; do
  row "demo_empty_$option" 2 "the value \"\" of --$option is empty" -- \
    "$demo" --in "$sphere" --out o.mesh "${D[@]}" "--$option" ""
done
row demo_mesh_min_size_1e300 1 "min_size 1e300 (1e+300) is above the model's bounding-box diagonal" -- \
  "$demo" --in "$sphere" --out o.mesh "${D[@]}" --min_size 1e300
row demo_step_min_size_1e300 1 "min_size 1e300 (1e+300) is above the model's bounding-box diagonal" -- \
  "$demo" --in "$step" --out o.mesh "${D[@]}" --min_size 1e300
row demo_min_above_max 0 'The minimum size requested is greater than the maximum size requested' -- \
  "$demo" --in "$sphere" --out o.mesh "${D[@]}" --min_size 0.2 --max_size 0.1
grep -q '^Wrote o.mesh' demo_min_above_max.out || fail "no final line: $(cat demo_min_above_max.out)"
# Debug files asked for in a folder that is gone: the folder and the reason.
mkdir gone && cd gone && rmdir ../gone
row demo_debug_folder_gone 1 'cannot write plexuradbg.txt: the folder . does not exist' -- \
  "$demo" --in "$sphere" --out "$work/o.mesh" "${D[@]}" --debug yes
cd "$work" || exit 1
# Faces 4 and 5 of the holed box declared images of each other by a turn
# they do not share, at the default sizes: the declaration named in the
# program's words, not a memory failure.
printf '1\n3\n1\n4\n1\n5\n3\n10 0 5  0 10 5  -10 0 5\n5 8.660254037844386 5  -8.660254037844386 5 5  -5 -8.660254037844386 5\n' \
  >turned.txt
row demo_periodicity_not_kept 1 'qv-demo: face periodicity #1 (faces 4 onto 5) cannot be respected: nothing written' -- \
  "$demo" --in "$step" --out o.mesh "${D[@]}" --periodicity turned.txt
# An item of a generic list without a name: a bad value, the list named.
for r in "plexura_option|=3|has no name before its '='" "dravik_option|=3|has no name before its '='" \
  "plexura_option|foo|has no '='"; do
  IFS='|' read -r option item why <<<"$r"
  row "demo_${option}_$item" 2 "qv-demo: the item \"$item\" of --$option $why: write name=value" -- \
    "$demo" --in "$step" --out o.mesh "${D[@]}" "--$option" "$item"
done
# A global physical size crossing the minimum or maximum size given beside
# it is said in the options' words; the default physical size under a
# minimum size (the README's first run) is no warning.
row demo_physical_below_min 0 'qv-demo: warning: the global physical size 1 is below the minimum size 2: 2 is used' -- \
  "$demo" --in "$step" --out o.mesh "${D[@]}" --global_physical_size 1 --min_size 2
row demo_physical_above_max 0 'qv-demo: warning: the global physical size 9 is above the maximum size 5: 5 is used' -- \
  "$demo" --in "$step" --out o.mesh "${D[@]}" --global_physical_size 9 --max_size 5
rows=$((rows + 1)) row=demo_default_physical_under_min
"$demo" --in "$step" --out o.mesh "${D[@]}" --min_size 2 --max_size 5 >"$row.out" 2>"$row.err" </dev/null ||
  fail "exit $?"
[ -s "$row.err" ] && fail "standard error: $(head -c 200 "$row.err")"

# qv-lissora.
L=(--out o.mesh -W --verbose 0)
row lissora_repeated_vertex 23 'triangle 1 repeats vertex' -- "$lissora" --in repeated.mesh "${L[@]}"
row lissora_missing_input 70 "cannot read 'nothere.mesh': No such file or directory" -- \
  "$lissora" --in nothere.mesh "${L[@]}"
row lissora_coordinates_1e300 23 'coordinates out of range' -- "$lissora" --in huge.mesh "${L[@]}"
row lissora_empty_value 2 "empty value for option '--data_parameters'" -- \
  "$lissora" --in "$sphere" "${L[@]}" --data_parameters ""
row lissora_min_above_max 40 'min_size 1 above max_size 0.1' -- \
  "$lissora" --in "$sphere" "${L[@]}" --min_size 1 --max_size 0.1

# A parameter the library refuses: one line with the library's reason.
row tetra_refused 2 'qv-tetra-mesh: the parameter gradation=-1 is refused: valid values are above 0' -- \
  "$tetra" -q "$sphere" o.mesh gradation=-1
row hexa_refused 2 'qv-hexa-mesh: the parameter max_level=7.5 is refused: not an integer' -- \
  "$hexa" -q "$sphere" o.mesh max_level=7.5
row hybrid_refused 2 'qv-hybrid-mesh: the parameter gradation= is refused: it is empty' -- \
  "$hybrid" -q "$sphere" o.mesh gradation=
row clean_refused 2 'qv-clean: the parameter factor=1e-400 is refused' -- "$clean" -q "$sphere" o.mesh factor=1e-400
row skarven_refused 2 'the real value "-1" of --gradation is refused: valid values are 1 or more' -- \
  "$skarven" --in "$sphere" --out o.mesh --verbose 0 --gradation -1

# Words: each failure or warning in plain words, once, in the program's
# name (no kernel code before it, no "failed (status -1)" after it).
row demo_output_no_ending 1 'qv-demo: the output name x has no mesh ending: .mesh, .meshb or .bdf' -- \
  "$demo" --in "$sphere" --out x "${D[@]}"
row demo_unknown_type 1 'qv-demo: a.txt: unknown file type: STEP (.step, .stp), IGES (.iges, .igs), BREP' -- \
  "$demo" --in a.txt --out o.mesh "${D[@]}"
row demo_geometric 0 'No geometric refinement asked' -- "$demo" --in "$sphere" --out o.mesh "${D[@]}" --gradation 1.3
row tetra_crossing 1 'qv-tetra-mesh: meshing cross.mesh failed: Surface edge (4, 123) and triangle (1, 43, 67) are intersecting' -- \
  "$tetra" -q cross.mesh o.mesh
row tetra_relative_sizes 2 'min_size 0.5r is above max_size 0.2r' -- "$tetra" -q "$sphere" o.mesh min_size=0.5r max_size=0.2r
row tetra_blank_error_file 2 'qv-tetra-mesh: the parameter output_errors_in_file=  is refused: the name is only blanks' -- \
  "$tetra" -q "$sphere" o.mesh 'output_errors_in_file= '
row hybrid_dimension_2 1 'qv-hybrid-mesh: meshing dim2.mesh failed: The input is a file of dimension 2' -- \
  "$hybrid" -q dim2.mesh o.mesh
# A run that succeeds warns of nothing it was not asked: sides imprinted,
# or layers on the faces named alone, with no per-tag height given, say
# nothing of local sizes.
for case in "hybrid_imprinting|boundary_layer_imprinting_tags=1" "hybrid_partial|boundary_layer_size_mode=partial"; do
  row=${case%%|*} rows=$((rows + 1))
  timeout 120 "$hybrid" -q "$data/cube.mesh" o.meshb "${case#*|}" >"$row.out" 2>"$row.err" </dev/null
  got=$?
  [ "$got" = 0 ] || fail "exit $got, not 0"
  [ -s "$row.err" ] && fail "standard error holds a warning of what was not asked"
done
row hexa_open_sentence 1 'belong to one triangle only. The first joins vertices' -- "$hexa" -q open.mesh o.mesh
row hexa_megabytes 1 'Maximal memory usage for OXTALIN'"'"'s data = 1.000 MB' -- "$hexa" -q "$sphere" o.mesh max_memory=1
row clean_factor 0 'factor 11 runs as 10: the default size is multiplied by at most 10' -- \
  "$clean" -q "$sphere" o.mesh factor=11
row clean_boolean 2 'qv-clean: the parameter remesh_planes=maybe is refused: valid values are yes, no, true, false, 1 or 0' -- \
  "$clean" -q "$sphere" o.mesh remesh_planes=maybe
row clean_length 2 'qv-clean: the parameter min_hole_size=/0 is refused: a length: a number of 0 or more' -- \
  "$clean" -q "$sphere" o.mesh min_hole_size=/0
row clean_real 2 'qv-clean: the parameter folding_angle=1e-400 is refused: a finite number that a double holds' -- \
  "$clean" -q "$sphere" o.mesh folding_angle=1e-400

# qv-lissora's lines: the quiet form's one line, each QVMESSAGE at the start
# of a line, the banner its own.
rows=$((rows + 1)) row=lissora_lines
"$lissora" --in "$sphere" --out q.mesh -W --verbose 0 >"$row.out" 2>"$row.err" </dev/null
[ "$(cat "$row.out")" = "Wrote q.mesh" ] || fail "quiet form: $(head -c 200 "$row.out")"
"$lissora" --in "$sphere" --out v.mesh -W >"$row.out" 2>"$row.err" </dev/null
grep -q '.QVMESSAGE' "$row.out" && fail "a QVMESSAGE inside a line: $(grep -m1 '.QVMESSAGE' "$row.out")"
grep -q '^QVMESSAGE' "$row.out" || fail "no QVMESSAGE line"
grep -q 'Running QV-Lissora' "$row.out" && ! grep -q 'Running QV-Plexura' "$row.out" ||
  fail "banner: $(grep -m1 Running "$row.out")"

echo "$failed of $rows rows fail"
[ "$failed" = 0 ]
