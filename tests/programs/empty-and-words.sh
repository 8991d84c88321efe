#!/usr/bin/env bash
# No run succeeds with nothing meshed, no file entry that names nothing
# sound is read, no value is read another way than the shared one, the
# quadratic road says what it needs, and no program takes an empty name or
# value. Five groups; prints each failure and the figure "k of 5 groups
# pass" last.
#   empty-and-words.sh BUILD DATA WORK
set -u
build=$1 data=$2 work=$3
rm -rf "$work" && mkdir -p "$work"
sphere=$data/sphere.mesh
hexa=$build/examples/qv-hexa-mesh hybrid=$build/examples/qv-hybrid-mesh tetra=$build/examples/qv-tetra-mesh
report=$build/examples/qv-mesh-report clean=$build/examples/qv-clean skarven=$build/programs/skarven/skarven
demo=$build/programs/demo/qv-demo lissora=$build/programs/lissora/qv-lissora
druxw=$build/examples/druxw drux=$build/examples/drux
faults=0

fault() {
  faults=$((faults + 1))
  echo "  $*"
}

# refused NAME TEXT OUTPUT... -- COMMAND...: a non-zero exit, TEXT in what it
# printed, and none of the OUTPUTs left behind.
refused() {
  local name=$1 text=$2
  shift 2
  local outputs=()
  while [ "$1" != "--" ]; do outputs+=("$1"); shift; done
  shift
  local log=$work/$name.log
  timeout 60 "$@" >"$log" 2>&1 </dev/null
  local status=$?
  [ "$status" != 0 ] || fault "$name: exit 0"
  grep -qF -- "$text" "$log" || fault "$name: no \"$text\" in: $(grep -iv '^ *$' "$log" | grep -i 'error\|invalid\|refused' | grep -v 'quorvane.invalid' | head -2)"
  for f in "${outputs[@]}"; do [ -e "$f" ] && fault "$name: wrote $f"; done
}

group() {
  local before=$faults
  "$@"
  if [ "$faults" = "$before" ]; then passed=$((passed + 1)); echo "pass: $1"; else echo "FAIL: $1"; fi
}

empty_successes() {
  local o=$work/empty
  mkdir -p "$o"
  refused hexa_subdomains_mode_0 "Invalid value 0 for parameter subdomains_mode" "$o/hexa.mesh" -- \
    "$hexa" "$sphere" "$o/hexa.mesh" subdomains_mode=0
  for form in filling=none element_generation=extrusion_only fill_inner_volume=no; do
    refused "hybrid_no_layer_${form%%=*}" "number_of_boundary_layers 0 and no filling (fill_inner_volume no" \
      "$o/hybrid.mesh" -- "$hybrid" "$sphere" "$o/hybrid.mesh" number_of_boundary_layers=0 "$form"
  done
  refused skarven_nothing_kept "parameter merge_subdomains: with discard_subdomains yes" \
    "$o/sk.mesh" "$o/sk.000001.mesh" "$o/sk.000001.global" -- \
    "$skarven" --in "$sphere" --out "$o/sk.mesh" --verbose 0 --merge_subdomains no
  # The subdomain files written in place of the named one are named last.
  "$skarven" --in "$sphere" --out "$o/parts.mesh" --verbose 0 --merge_subdomains no --discard_subdomains no \
    >"$work/parts.log" 2>&1 </dev/null || fault "skarven_subdomain_files: exit $?"
  tail -n 1 "$work/parts.log" | grep -q "subdomain meshes $o/parts.NNNNNN.mesh with their .global files" ||
    fault "skarven_subdomain_files: last line: $(tail -n 1 "$work/parts.log")"
  [ -e "$o/parts.000001.mesh" ] && [ ! -e "$o/parts.mesh" ] || fault "skarven_subdomain_files: files not as said"
  # A side file asked for is named in the final line beside the output.
  (cd "$o" && "$clean" -q "$sphere" c.mesh first_horizon=0 >"$work/leak.log" 2>&1 </dev/null)
  tail -n 1 "$work/leak.log" | grep -qx "Wrote c.mesh and Vol_fuites.txt" ||
    fault "clean_leak_report: last line: $(tail -n 1 "$work/leak.log")"
  # The surface in another folder, the report in the working one: the line
  # says where the report is.
  mkdir -p "$o/sub"
  (cd "$o" && "$clean" -q "$sphere" sub/c.mesh first_horizon=0 >"$work/leak-sub.log" 2>&1 </dev/null)
  tail -n 1 "$work/leak-sub.log" | grep -qx "Wrote sub/c.mesh and Vol_fuites.txt (in the working folder)" &&
    [ -s "$o/Vol_fuites.txt" ] && [ ! -e "$o/sub/Vol_fuites.txt" ] ||
    fault "clean_leak_report_elsewhere: last line: $(tail -n 1 "$work/leak-sub.log")"
  "$tetra" -q "$sphere" "$o/t.meshb" output_errors_in_file="$o/e.txt" >"$work/errfile.log" 2>&1 </dev/null
  tail -n 1 "$work/errfile.log" | grep -qx "Wrote $o/t.meshb and $o/e.txt" ||
    fault "tetra_error_file: last line: $(tail -n 1 "$work/errfile.log")"
}

unplaceable_entries() {
  local o=$work/entries
  mkdir -p "$o"
  local body
  body=$(sed '/^End/,$d' "$sphere")
  printf '%s\nSubDomainFromGeom\n1\n7 1 1 1\nEnd\n' "$body" >"$o/kind7.mesh"
  printf '%s\nSubDomainFromGeom\n1\n3 1 5 1\nEnd\n' "$body" >"$o/side5.mesh"
  printf '%s\nExtraVerticesAtTriangles\n1\n1 7 1 2 3 4 5 6 7\nEnd\n' "$body" >"$o/extra7.mesh"
  local line=$(( $(printf '%s\n' "$body" | wc -l) + 3 ))
  for c in "kind7|\"SubDomainFromGeom\" line $line: seed kind 7 is not" \
           "side5|\"SubDomainFromGeom\" line $line: side 5 is not -1, 0 or 1" \
           "extra7|\"ExtraVerticesAtTriangles\" line $line: count 7 is not 3"; do
    local name=${c%%|*} text=${c#*|}
    refused "tetra_$name" "$text" "$o/t-$name.meshb" -- "$tetra" "$o/$name.mesh" "$o/t-$name.meshb"
    refused "report_$name" "$text" "$o/r-$name.meshb" "$o/r-$name.bdf" -- "$report" "$o/$name.mesh" "$o/r-$name"
  done
}

clean_values() {
  local o=$work/clean
  mkdir -p "$o"
  for v in factor=1e-400 min_hole_size=/0 min_hole_size=/1e-320 resolution_length=/0; do
    refused "clean_${v//\//_}" "the parameter $v is refused" "$o/c.mesh" -- "$clean" "$sphere" "$o/c.mesh" "$v"
  done
  # Blanks one way: around a value taken off on either side, as the shared
  # reader does; inside a length refused.
  for v in "factor= 2" "factor=2 " "min_hole_size= 0.1r" "min_hole_size=0.1r "; do
    "$clean" -q "$sphere" "$o/b.mesh" "$v" >"$work/blank.log" 2>&1 </dev/null ||
      fault "clean blank [$v]: exit $? ($(head -1 "$work/blank.log"))"
  done
  refused clean_inner_blank "the parameter min_hole_size=0.1 r is refused" "$o/i.mesh" -- \
    "$clean" "$sphere" "$o/i.mesh" "min_hole_size=0.1 r"
}

quadratic_words() {
  local o=$work/quadratic
  mkdir -p "$o"
  refused tetra_quadratic_three_node "NEEDS A SURFACE OF SIX-NODE (QUADRATIC) TRIANGLES" "$o/q.meshb" -- \
    "$tetra" "$sphere" "$o/q.meshb" element_order=quadratic
  grep -q "PRESCRIBED FREE EDGES" "$work/tetra_quadratic_three_node.log" &&
    fault "tetra_quadratic_three_node: still speaks of free edges"
}

# empty NAME TEXT COMMAND...: run in a folder holding in.mesh alone:
# status 2, TEXT said, and the folder left as it was.
empty() {
  local name=$1 text=$2
  shift 2
  [ -x "$1" ] || return 0  # a program this build leaves out
  local d=$work/empty-values/$name
  mkdir -p "$d" && cp "$sphere" "$d/in.mesh"
  (cd "$d" && timeout 60 "$@" >"$d.log" 2>&1 </dev/null)
  local status=$?
  [ "$status" = 2 ] || fault "$name: exit $status, not 2"
  grep -qF -- "$text" "$d.log" || fault "$name: no \"$text\" in: $(grep -v '^ *$' "$d.log" | tail -n 2 | tr '\n' '|')"
  local left
  left=$(cd "$d" && ls -A | grep -vx in.mesh | tr '\n' ' ')
  [ -z "$left" ] || fault "$name: wrote $left"
}

# Every program's names and name=value parameters, each given empty.
empty_values() {
  local p
  for p in tetra hexa hybrid; do
    local exe=${!p} program=qv-$p-mesh
    empty "${p}_surface" "$program: the surface name is empty" "$exe" '' o.mesh
    empty "${p}_output" "$program: the output name is empty" "$exe" in.mesh ''
    empty "${p}_max_size" "$program: the parameter max_size= is refused: it is empty" "$exe" in.mesh o.mesh max_size=
    empty "${p}_unnamed" "$program: the parameter =2 is refused: it has no name" "$exe" in.mesh o.mesh =2
  done
  empty tetra_error_file "qv-tetra-mesh: the parameter output_errors_in_file= is refused: it is empty" \
    "$tetra" in.mesh o.mesh output_errors_in_file=
  empty hybrid_layers "qv-hybrid-mesh: the parameter number_of_boundary_layers= is refused: it is empty" \
    "$hybrid" in.mesh o.mesh number_of_boundary_layers=
  empty report_input "qv-mesh-report: the input name is empty" "$report" ''
  empty report_base "qv-mesh-report: the output name is empty" "$report" in.mesh ''
  empty clean_input "qv-clean: the input name is empty" "$clean" '' o.mesh
  empty clean_output "qv-clean: the output name is empty" "$clean" in.mesh ''
  empty clean_factor "qv-clean: the parameter factor= is refused: it is empty" "$clean" in.mesh o.mesh factor=
  empty clean_first_horizon "qv-clean: the parameter first_horizon= is refused: it is empty" \
    "$clean" in.mesh o.mesh first_horizon=
  # The option readers: "--out ''" and "--out=" alike, never the next
  # argument taken for the value.
  empty skarven_in "skarven: option --in needs a value" "$skarven" --in '' --out o.mesh
  empty skarven_out "skarven: option --out needs a value" "$skarven" --in in.mesh --out '' -W
  empty skarven_out_equals "skarven: option --out needs a value" "$skarven" --out= -W --in in.mesh
  empty skarven_verbose "skarven: option --verbose needs a value" "$skarven" --in in.mesh --out o.mesh --verbose ''
  empty demo_in 'qv-demo: the value "" of --in is empty' "$demo" --in '' --out o.mesh
  empty demo_out 'qv-demo: the value "" of --out is empty' "$demo" --in in.mesh --out=
  empty lissora_in "qv-lissora: empty value for option '--in'" "$lissora" --in ''
  empty lissora_out "qv-lissora: empty value for option '--out'" "$lissora" --in in.mesh --out=
  empty lissora_sizemap "qv-lissora: empty value for option '--read_sizemap'" "$lissora" --in in.mesh --read_sizemap ''
  empty druxw_input "druxw: the input name is empty" "$druxw" '' o.mesh
  empty druxw_output "druxw: the output name is empty" "$druxw" in.mesh ''
  empty druxw_verbose "druxw: -v takes a level" "$druxw" -v '' in.mesh o.mesh
  empty drux_output "drux: the output name is empty" "$drux" -O S in.mesh ''
  empty drux_tolerance "drux: -Dtolerance takes a number" "$drux" -O S -Dtolerance= in.mesh o.mesh
}

passed=0
group empty_successes
group unplaceable_entries
group clean_values
group quadratic_words
group empty_values
echo "$passed of 5 groups pass"
[ "$passed" = 5 ]
