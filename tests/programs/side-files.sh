#!/usr/bin/env bash
# The files a run writes beside its outputs follow the output rule: the
# normals of druxw (.bb), the leak report of qv-clean (Vol_fuites.txt), the
# error file of qv-tetra-mesh (output_errors_in_file), the debug files of
# qv-demo (--debug yes) and the CAD file of qv-demo-cad-samples. A name that
# is a link of the input, another output of the run, a pipe or a device is
# refused at once (every run under `timeout 5`: no wait on a pipe), the
# input and the old file stay byte for byte, nothing is left beside them.
#   side-files.sh DATA WORK CASE NAME=PATH...
# DATA is examples/data, WORK a scratch folder, CASE one of the cases below
# or "all"; NAME=PATH the programs. Prints every fault, exits 1 on one.
set -u
data=$1 work=$2 only=$3
shift 3
declare -A exe
for pair in "$@"; do exe[${pair%%=*}]=${pair#*=}; done
faults=0
fault() {
  faults=$((faults + 1))
  echo "$case: $*"
}

# A fresh folder holding the input in.mesh and a copy to compare it with.
fresh() {
  rm -rf "$work/$case"
  mkdir -p "$work/$case"
  cd "$work/$case" || exit 1
  cp "$data/sphere.mesh" in.mesh
  cp in.mesh ../"$case".orig
}

# run PROGRAM ARGS...: status in $rc, standard error in err.txt.
run() {
  local program=$1
  shift
  timeout 5 "${exe[$program]}" "$@" > out.txt 2> err.txt < /dev/null
  rc=$?
}

# refused NAME: the run failed by itself, naming NAME, with the input kept.
refused() {
  [ "$rc" = 124 ] && fault "the run hangs"
  [ "$rc" = 0 ] && fault "the run succeeds"
  [ "$rc" -ge 124 ] && [ "$rc" != 124 ] && fault "the run ends by a signal ($rc)"
  grep -qF -- "$1" err.txt out.txt || fault "no message names $1: $(head -c 300 err.txt)"
  cmp -s in.mesh ../"$case".orig || fault "the input has changed"
  [ -f in.mesh ] && [ ! -L in.mesh ] || fault "the input is no longer a plain file"
}

# no_junk: nothing but the names given is left in the folder.
no_junk() {
  local left
  left=$(ls -A | grep -vxF -e out.txt -e err.txt "${@/#/-e}")
  [ -z "$left" ] || fault "left behind: $left"
}

# make KIND NAME: NAME a symbolic link to the input, a hard link of it, or
# a pipe.
make() {
  case $1 in
    link) ln -s in.mesh "$2" ;;
    hard) ln in.mesh "$2" ;;
    fifo) mkfifo "$2" ;;
  esac
}

case_druxw_bb_input() {  # the normals over the input through a link
  fresh
  ln -s in.mesh t.bb
  run druxw -v 0 -BM -f in.mesh t.mesh
  refused t.bb
  [ -L t.bb ] || fault "the link is gone"
  [ -e t.mesh ] && fault "the mesh is written though the normals were refused"
}

case_druxw_bb_output() {  # the normals over the run's own mesh, existing or not
  for state in existing new; do
    fresh
    [ $state = existing ] && cp in.mesh t.mesh
    ln -s t.mesh t.bb
    run druxw -v 0 -BM -f in.mesh t.mesh
    refused t.bb
    grep -q "one file" err.txt || fault "$state: the message says no clash: $(cat err.txt)"
    [ $state = existing ] && ! cmp -s t.mesh in.mesh && fault "the old mesh has changed"
  done
}

case_druxw_bb_mode() {  # a new .bb gets the ordinary mode, a replaced one keeps its own
  fresh
  (umask 022 && "${exe[druxw]}" -v 0 -BM -f in.mesh t.mesh) || fault "druxw fails"
  [ "$(stat -c %a t.bb)" = 644 ] || fault "a new .bb has mode $(stat -c %a t.bb), not 644"
  chmod 640 t.bb
  "${exe[druxw]}" -v 0 -BM -f in.mesh t.mesh || fault "druxw fails over its .bb"
  [ "$(stat -c %a t.bb)" = 640 ] || fault "the replaced .bb has mode $(stat -c %a t.bb), not 640"
  no_junk in.mesh t.mesh t.bb
}

# The side files of qv-clean, qv-tetra-mesh and qv-demo:
# PROGRAM|NAME|KINDS|ARGS. A dump's name is no fixed one: only its links to
# the input are refused (a pipe there is the mesh writer's to refuse).
side_rows=(
  "qv-clean|Vol_fuites.txt|link hard fifo|in.mesh o.mesh first_horizon=0"
  "qv-tetra-mesh|errors.txt|link hard fifo|--threads 1 in.mesh o.meshb output_errors_in_file=errors.txt"
  "qv-demo|plexuradbg.txt|link hard fifo|--in in.mesh --out o.mesh --debug yes"
  "qv-demo|pxs_ampp.mesh|link hard fifo|--in in.mesh --out o.mesh --debug yes"
  "qv-demo|dravikdbg.txt|link hard fifo|--in in.mesh --out o.mesh --debug yes"
  "qv-demo|a.xyz.00001.mesh|link hard|--in in.mesh --out o.mesh --debug yes")

side_case() {  # PROGRAM KIND: each of the program's rows with its side file made KIND
  local row program name kinds args
  for row in "${side_rows[@]}"; do
    IFS='|' read -r program name kinds args <<< "$row"
    [ "$program" = "$1" ] || continue
    [[ " $kinds " == *" $2 "* ]] || continue
    fresh
    make "$2" "$name"
    # shellcheck disable=SC2086
    run "$program" $args
    refused "$name"
    [ "$2" = fifo ] && { [ -p "$name" ] || fault "$name: the pipe is gone"; }
    [ -e o.mesh ] || [ -e o.meshb ] && fault "$name: the mesh is written though its side file was refused"
    no_junk in.mesh "$name"
  done
}

case_clean_report() {  # the leak report written whole in the working folder
  for kind in link hard fifo; do side_case qv-clean $kind; done
  fresh
  run qv-clean in.mesh o.mesh first_horizon=0
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ -s Vol_fuites.txt ] || fault "no leak report"
  no_junk in.mesh o.mesh Vol_fuites.txt
}

case_tetra_errors() {  # the error file: refused names, and appended to as before
  for kind in link hard fifo; do side_case qv-tetra-mesh $kind; done
  fresh
  echo "an earlier line" > errors.txt
  chmod 640 errors.txt
  run qv-tetra-mesh --threads 1 in.mesh o.meshb output_errors_in_file=errors.txt
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ "$(head -n 1 errors.txt)" = "an earlier line" ] || fault "the error file lost its lines"
  [ "$(stat -c %a errors.txt)" = 640 ] || fault "the error file's mode is $(stat -c %a errors.txt)"
  no_junk in.mesh o.meshb errors.txt
}

case_demo_debug() {  # the debug files of qv-demo: refused names, and written as before
  for kind in link hard fifo; do side_case qv-demo $kind; done
  fresh
  run qv-demo --in in.mesh --out o.mesh --debug yes
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ -s plexuradbg.txt ] && [ -s pxs_ampp.mesh ] || fault "no debug file written"
  [ -z "$(find . -name '*.part')" ] || fault "temporaries left: $(find . -name '*.part')"
}

# The sample writer: an old out.step and nothing else stays when it fails.
cad_fresh() {
  rm -rf "$work/$case"
  mkdir -p "$work/$case"
  cd "$work/$case" || exit 1
}

case_cad_limit() {  # past the file size limit: fails, no signal, the old file kept
  cad_fresh
  printf 'the old file\n' > out.step
  (ulimit -f 2 && exec timeout 5 "${exe[qv-demo-cad-samples]}" box out.step) > out.txt 2> err.txt
  rc=$?
  [ "$rc" = 1 ] || fault "the status is $rc, not 1"
  [ "$(cat out.step)" = "the old file" ] || fault "the old file has changed"
  no_junk out.step
}

case_cad_special() {  # a link to /dev/null and a pipe: refused at once
  for kind in null fifo; do
    cad_fresh
    if [ $kind = null ]; then ln -s /dev/null out.step; else mkfifo out.step; fi
    run qv-demo-cad-samples box out.step
    [ "$rc" = 1 ] || fault "$kind: the status is $rc, not 1"
    grep -q "cannot write out.step" err.txt || fault "$kind: no reason given: $(cat err.txt)"
    if [ $kind = null ]; then [ -L out.step ] || fault "the link is gone"; else [ -p out.step ] || fault "the pipe is gone"; fi
    no_junk out.step
  done
}

case_cad_names() {  # the name's own bytes, and the old file's mode
  cad_fresh
  local name=$'caf\xe9.step'
  run qv-demo-cad-samples box "$name"
  [ "$rc" = 0 ] || fault "the status is $rc: $(cat err.txt)"
  [ -f "$name" ] || fault "no file under the name's bytes: $(ls | od -c | head -3)"
  head -c 13 "$name" 2> /dev/null | grep -q 'ISO-10303-21' || fault "the file is no STEP file"
  chmod 640 "$name"
  run qv-demo-cad-samples torus "$name"
  [ "$(stat -c %a "$name")" = 640 ] || fault "the replaced file's mode is $(stat -c %a "$name")"
  no_junk "$name"
}

# The groups of the outside audit, and the cases of each.
groups=(
  "1|druxw_bb_input druxw_bb_mode"
  "2|clean_report tetra_errors demo_debug"
  "3|cad_limit cad_special cad_names"
  "4|druxw_bb_output")
declare -A needs=([druxw]=druxw [clean]=qv-clean [tetra]=qv-tetra-mesh [demo]=qv-demo [cad]=qv-demo-cad-samples)
passed=0
for row in "${groups[@]}"; do
  group=${row%%|*}
  before=$faults ran=0
  for case in ${row#*|}; do
    [ "$only" = all ] || [ "$only" = "$case" ] || continue
    program=${needs[${case%%_*}]}
    [ -n "${exe[$program]:-}" ] || { fault "no path given for $program"; continue; }
    ran=1
    "case_$case"
  done
  [ "$only" = all ] && [ $ran = 1 ] && [ $faults = "$before" ] && passed=$((passed + 1))
done
[ "$only" = all ] && echo "side files: $passed of ${#groups[@]} groups pass"
[ $faults = 0 ]
