#!/usr/bin/env bash
# Values every program must refuse, one row a program and a form: the run
# ends with the program's refusal status and says, on standard error, the
# option (or parameter) and the value, before any output is written.
#   bad-values.sh PROGRAM PATH DATA WORK
# PROGRAM picks the rows (qv-tetra-mesh, qv-hybrid-mesh, qv-hexa-mesh,
# skarven, qv-demo, qv-lissora, qv-clean); PATH is that program; DATA the bundled
# examples/data; WORK an empty scratch folder. Prints every row that fails
# and exits 1 if one does.
set -u
program=$1 exe=$2 data=$3 work=$4
mkdir -p "$work"
sphere=$data/sphere.mesh step=$data/holed_box.step
failed=0 runs=0

# row PROGRAM FORM STATUS TEXT -- ARGS...: TEXT must appear on standard error.
row() {
  local who=$1 form=$2 status=$3 text=$4
  shift 5
  [ "$who" = "$program" ] || return 0
  runs=$((runs + 1))
  local out=$work/$form.mesh err=$work/$form.err
  rm -f "$out"
  local args=()
  for a in "$@"; do args+=("${a//@OUT/$out}"); done
  timeout 60 "$exe" "${args[@]}" >"$work/$form.out" 2>"$err" </dev/null
  local got=$?
  local why=""
  [ "$got" = "$status" ] || why="exit $got, not $status"
  grep -qF -- "$text" "$err" || why="${why:+$why; }standard error lacks: $text"
  [ -e "$out" ] && why="${why:+$why; }wrote $out"
  if [ -n "$why" ]; then
    failed=$((failed + 1))
    echo "$program $form ($*): $why"
    sed 's/^/    /' "$err" | head -5
  fi
}

# Every program: a value or parameter refused is a bad command line, 2; a
# size no mesh of the input can follow fails the run, 1.
T=qv-tetra-mesh
row $T trailing_text 2 'the parameter gradation=1.5abc is refused: it has characters after the number' -- "$sphere" @OUT gradation=1.5abc
row $T hexadecimal 2 'the parameter gradation=0x2 is refused: it is not a decimal number' -- "$sphere" @OUT gradation=0x2
row $T integer_fraction 2 'the parameter max_number_of_threads=2.5 is refused: it is not an integer' -- "$sphere" @OUT max_number_of_threads=2.5
row $T integer_1e300 2 'the parameter max_number_of_threads=1e300 is refused: it is out of range' -- "$sphere" @OUT max_number_of_threads=1e300
row $T empty 2 'the parameter gradation= is refused: it is empty' -- "$sphere" @OUT gradation=
row $T word_typo 2 'the parameter optimisation_level=strongg is refused: valid values are none, light' -- "$sphere" @OUT optimisation_level=strongg
row $T max_size_1e-300 1 'Invalid value 1e-300 for parameter max_size: below 1e-06' -- "$sphere" @OUT max_size=1e-300
row $T min_size_1e300 1 'Invalid value 1e+300 for parameter min_size: above' -- "$sphere" @OUT min_size=1e300
row $T given_twice 2 'the parameter gradation is given twice, as gradation=1.3 and as gradation=1.5' -- "$sphere" @OUT gradation=1.3 gradation=1.5
# Two names of one parameter are one parameter given twice.
row $T alias_given_twice 2 'the parameter max_size is given twice, as hmax=0.03r and as max_size=0.2r' -- "$sphere" @OUT hmax=0.03r max_size=0.2r
row $T alias_given_twice_min 2 'the parameter hmin is given twice, as min_size=0.01 and as hmin=0.02' -- "$sphere" @OUT min_size=0.01 hmin=0.02

H=qv-hybrid-mesh
row $H trailing_text 2 'the parameter number_of_boundary_layers=1.5abc is refused: it has characters after the number' -- "$sphere" @OUT number_of_boundary_layers=1.5abc
row $H hexadecimal 2 'the parameter number_of_boundary_layers=0x2 is refused: it is not a decimal number' -- "$sphere" @OUT number_of_boundary_layers=0x2
row $H integer_fraction 2 'the parameter number_of_boundary_layers=1.55 is refused: it is not an integer' -- "$sphere" @OUT number_of_boundary_layers=1.55
row $H integer_1e300 2 'the parameter number_of_boundary_layers=1e300 is refused: it is out of range' -- "$sphere" @OUT number_of_boundary_layers=1e300
row $H empty 2 'the parameter gradation= is refused: it is empty' -- "$sphere" @OUT gradation=
row $H word_typo 2 'the parameter element_generation=tetraa is refused' -- "$sphere" @OUT element_generation=tetraa
row $H max_size_1e-300 1 'Invalid value 1e-300 for parameter max_size: below 1e-06' -- "$sphere" @OUT max_size=1e-300
row $H min_size_1e300 1 'Invalid value 1e+300 for parameter min_size: above' -- "$sphere" @OUT min_size=1e300
row $H given_twice 2 'the parameter number_of_boundary_layers is given twice, as number_of_boundary_layers=2 and as number_of_boundary_layers=3' -- "$sphere" @OUT number_of_boundary_layers=2 number_of_boundary_layers=3
row $H alias_given_twice 2 'the parameter normal_direction is given twice, as boundary_layers_subdomain_direction=1 and as normal_direction=-1' -- "$sphere" @OUT boundary_layers_subdomain_direction=1 normal_direction=-1
# Layers asked for none and no filling: nothing to mesh, refused before the
# run by the library, naming the parameters.
for form in filling=none element_generation=extrusion_only fill_inner_volume=no; do
  row $H "nothing_to_mesh_${form%%=*}" 1 'number_of_boundary_layers 0 and no filling (fill_inner_volume no' -- "$sphere" @OUT number_of_boundary_layers=0 "$form"
done

X=qv-hexa-mesh
row $X trailing_text 2 'the parameter max_level=7abc is refused: not an integer' -- "$sphere" @OUT max_level=7abc
row $X hexadecimal 2 'the parameter max_level=0x7 is refused: not an integer' -- "$sphere" @OUT max_level=0x7
row $X integer_fraction 2 'the parameter max_level=7.5 is refused: not an integer' -- "$sphere" @OUT max_level=7.5
row $X integer_1e300 2 'the parameter max_level=1e300 is refused: valid values are 0 to 2147483647' -- "$sphere" @OUT max_level=1e300
row $X empty 2 'the parameter ridge_angle= is refused' -- "$sphere" @OUT ridge_angle=
row $X word_typo 2 'the parameter element_generation=cartesiann is refused' -- "$sphere" @OUT element_generation=cartesiann
row $X size_hexadecimal 2 'the size max_size=0x10 is refused' -- "$sphere" @OUT max_size=0x10
row $X given_twice 2 'the parameter max_level is given twice, as max_level=7 and as max_level=8' -- "$sphere" @OUT max_level=7 max_level=8
row $X nothing_to_mesh 1 'Invalid value 0 for parameter subdomains_mode: it meshes no subdomain' -- "$sphere" @OUT subdomains_mode=0

# skarven: a run the library refuses ends with 255.
K=skarven
row $K trailing_text 2 'the real value "1.5abc" of --gradation is refused' -- --in "$sphere" --out @OUT --gradation 1.5abc
row $K hexadecimal 2 'the int value "0x2" of --number_of_subdomains is refused' -- --in "$sphere" --out @OUT --number_of_subdomains 0x2
row $K size_hexadecimal 2 'the size "0x10" of --max_size is refused' -- --in "$sphere" --out @OUT --max_size 0x10
row $K integer_fraction 2 'the int value "1.5" of --max_number_of_threads is refused' -- --in "$sphere" --out @OUT --max_number_of_threads 1.5
row $K integer_1e300 2 'the int value "1e300" of --number_of_subdomains is refused' -- --in "$sphere" --out @OUT --number_of_subdomains 1e300
row $K threads_text 2 'the int value "4abc" of --max_number_of_threads is refused' -- --in "$sphere" --out @OUT --max_number_of_threads 4abc
row $K threads_1e300 2 'the int value "1e300" of --max_number_of_threads is refused' -- --in "$sphere" --out @OUT --max_number_of_threads 1e300
row $K subdomains_text 2 'the int value "2abc" of --number_of_subdomains is refused' -- --in "$sphere" --out @OUT --number_of_subdomains 2abc
row $K verbose_text 2 'the int value "3abc" of --verbose is refused' -- --in "$sphere" --out @OUT --verbose 3abc
row $K verbose_1e300 2 'the int value "1e300" of --verbose is refused' -- --in "$sphere" --out @OUT --verbose 1e300
row $K empty 2 'option --gradation needs a value' -- --in "$sphere" --out @OUT --gradation ""
row $K word_typo 2 'the string value "standardd" of --optimisation_level is refused' -- --in "$sphere" --out @OUT --optimisation_level standardd
row $K max_size_1e-300 255 'Invalid value 1e-300 for parameter max_size: below 1e-06' -- --in "$sphere" --out @OUT --max_size 1e-300
row $K given_twice 2 'option --gradation is given twice, as "1.1" and as "1.2"' -- --in "$sphere" --out @OUT --gradation 1.1 --gradation 1.2
row $K nothing_kept 255 'Invalid value no for parameter merge_subdomains: with discard_subdomains yes no mesh is kept' -- --in "$sphere" --out @OUT --merge_subdomains no

D=qv-demo
row $D trailing_text 2 'the value "1.5abc" of --gradation has characters after the number' -- --in "$step" --out @OUT --gradation 1.5abc
row $D points_trailing_text 2 'the value "1.5abc" of --max_number_of_points_per_patch has characters after the number' -- --in "$step" --out @OUT --max_number_of_points_per_patch 1.5abc
row $D hexadecimal 2 'the value "0x10" of --max_size is not a decimal number' -- --in "$step" --out @OUT --max_size 0x10
row $D integer_fraction 2 'the value "1.5" of --max_number_of_points_per_patch is not an integer' -- --in "$step" --out @OUT --max_number_of_points_per_patch 1.5
row $D integer_1e300 2 'the value "1e300" of --max_number_of_points_per_patch is out of range' -- --in "$step" --out @OUT --max_number_of_points_per_patch 1e300
row $D empty 2 'the value "" of --gradation is empty' -- --in "$step" --out @OUT --gradation ""
row $D word_typo 2 'the value "quadd" of --element_generation is not one of: triangle, quad_dominant, full_quad, local' -- --in "$step" --out @OUT --element_generation quadd
row $D max_size_1e-300 1 'max_size 1e-300 (1e-300) is below 1e-06' -- --in "$step" --out @OUT --max_size 1e-300
row $D given_twice 2 'option --gradation is given twice, as "1.2" and as "1.3"' -- --in "$step" --out @OUT --gradation 1.2 --gradation 1.3

# qv-lissora: a value refused ends with the exit code 40, an empty one
# (a value missing) with 2.
L=qv-lissora
row $L trailing_text 40 "option 'gradation': bad arg '1.5abc'" -- --in "$sphere" --out @OUT -W --gradation 1.5abc
row $L hexadecimal 40 "option 'max_memory': bad arg '0x10'" -- --in "$sphere" --out @OUT -W --max_memory 0x10
row $L verbose_hexadecimal 40 "verbose invalid value '0x3'" -- --in "$sphere" --out @OUT -W -v 0x3
row $L integer_fraction 40 "option 'max_memory': bad arg '1.5'" -- --in "$sphere" --out @OUT -W --max_memory 1.5
row $L integer_1e300 40 "option 'max_memory': bad arg '1e300'" -- --in "$sphere" --out @OUT -W --max_memory 1e300
row $L empty 2 "empty value for option '--gradation'" -- --in "$sphere" --out @OUT -W --gradation ""
row $L empty_list 2 "empty value for option '--data_parameters'" -- --in "$sphere" --out @OUT -W --data_parameters ""
row $L word_typo 40 "option 'metric': bad arg 'isoo'" -- --in "$sphere" --out @OUT -W --metric isoo
row $L max_size_1e-300 40 'Invalid value 1e-300 for parameter max_size: below 1e-06' -- --in "$sphere" --out @OUT -W --min_size 1e-300 --max_size 1e-300
row $L min_size_1e300 40 'min_size 1e+300 above max_size' -- --in "$sphere" --out @OUT -W --min_size 1e300
row $L given_twice 40 "option '--gradation' given twice, as '1.3' and as '1.4'" -- --in "$sphere" --out @OUT -W --gradation 1.3 --gradation 1.4

# qv-clean: a parameter refused is a bad command line, 2. A real too small
# to hold is not 0; a divisor whose inverse is not finite gives no length.
C=qv-clean
row $C real_underflow 2 'the parameter factor=1e-400 is refused' -- "$sphere" @OUT factor=1e-400
row $C length_underflow 2 'the parameter min_hole_size=1e-400r is refused' -- "$sphere" @OUT min_hole_size=1e-400r
row $C divide_by_0 2 'the parameter min_hole_size=/0 is refused' -- "$sphere" @OUT min_hole_size=/0
row $C divide_by_subnormal 2 'the parameter min_hole_size=/1e-320 is refused' -- "$sphere" @OUT min_hole_size=/1e-320
row $C resolution_divide_by_0 2 'the parameter resolution_length=/0 is refused' -- "$sphere" @OUT resolution_length=/0
row $C tuning_divide_by_0 2 'is refused' -- "$sphere" @OUT "fine_tuning_command=maxHoleSize /= 0"
row $C blank_inside 2 'the parameter min_hole_size=0.1 r is refused' -- "$sphere" @OUT "min_hole_size=0.1 r"

if [ "$runs" = 0 ]; then
  echo "no rows for $program"
  exit 1
fi
echo "$program: $failed of $runs bad values not refused as they should be"
[ "$failed" = 0 ]
