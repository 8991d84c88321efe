#!/usr/bin/env bash
# The files a run writes beside its outputs follow the output rule: the
# normals of druxw (.bb), the leak report of qv-clean (Vol_fuites.txt), the
# error file of qv-tetra-mesh (output_errors_in_file), the debug files of
# qv-demo (--debug yes) and the CAD file of qv-demo-cad-samples. A name that
# is a link of the input, another output of the run, a pipe or a device is
# refused at once (such runs under `timeout 5`: no wait on a pipe), the
# input and the old file stay byte for byte, nothing is left beside them;
# an end signal while a side file's temporary is written removes it.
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

# run PROGRAM ARGS...: status in $rc, standard error in err.txt; under
# `timeout 5`, or $limit seconds for a run that may mesh whole (qv-demo's
# debug run takes 3 s under AddressSanitizer on two busy cores).
run() {
  local program=$1
  shift
  timeout "${limit:-5}" "${exe[$program]}" "$@" > out.txt 2> err.txt < /dev/null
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
  limit=120 run qv-clean in.mesh o.mesh first_horizon=0
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ -s Vol_fuites.txt ] || fault "no leak report"
  no_junk in.mesh o.mesh Vol_fuites.txt
}

case_tetra_errors() {  # the error file: refused names, and appended to as before
  for kind in link hard fifo; do side_case qv-tetra-mesh $kind; done
  fresh
  echo "an earlier line" > errors.txt
  chmod 640 errors.txt
  limit=120 run qv-tetra-mesh --threads 1 in.mesh o.meshb output_errors_in_file=errors.txt
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ "$(head -n 1 errors.txt)" = "an earlier line" ] || fault "the error file lost its lines"
  [ "$(stat -c %a errors.txt)" = 640 ] || fault "the error file's mode is $(stat -c %a errors.txt)"
  no_junk in.mesh o.meshb errors.txt
}

case_tetra_signal() {  # an end signal while the error file's temporary is written: it goes
  # A large earlier file (sparse), copied into the temporary before it
  # takes the name: the run is stopped once the temporary is seen, the
  # signal sent and the run let go. A run whose temporary went before the
  # stop is started again.
  local signal status size try pid temporary rc left caught
  for signal in HUP:129 INT:130 TERM:143; do
    status=${signal#*:} signal=${signal%:*} caught=0
    for size in 64M 256M; do
      for ((try = 0; try < 3 && caught == 0; try++)); do
        fresh
        truncate -s "$size" errors.txt
        # Job control on (a process group of its own), and the end signals at
        # their default whatever the test's caller set (a background job of a
        # script starts with SIGINT ignored, and keeps it so).
        set -m
        env --default-signal=HUP,INT,TERM "${exe[qv-tetra-mesh]}" --threads 1 in.mesh o.meshb output_errors_in_file=errors.txt > out.txt 2> err.txt \
          < /dev/null &
        pid=$!
        set +m
        temporary=
        while [ -z "$temporary" ] && kill -0 "$pid" 2> /dev/null; do
          for temporary in .errors.txt.*.part; do
            [ -e "$temporary" ] && break
            temporary=
          done
        done
        [ -n "$temporary" ] && kill -STOP "$pid"
        if [ -z "$temporary" ] || [ ! -e "$temporary" ]; then
          kill -CONT "$pid" 2> /dev/null
          wait "$pid"
          continue
        fi
        caught=1
        kill -"$signal" "$pid"
        kill -CONT "$pid"
        wait "$pid" 2> /dev/null
        rc=$?
        [ "$rc" = "$status" ] || fault "SIG$signal while the error file's temporary is written ends the run with $rc"
        left=$(ls -A | grep '^\.errors\.txt\.')
        [ -z "$left" ] || fault "SIG$signal while the error file's temporary is written leaves $left"
        [ "$(stat -c %s errors.txt)" = "$(numfmt --from=iec "$size")" ] || fault "the earlier error file is not kept"
        rm -f errors.txt .errors.txt.*
      done
    done
    [ "$caught" = 1 ] || fault "the error file's temporary was never seen while the run went on"
  done
}

case_demo_debug() {  # the debug files of qv-demo: refused names, and written as before
  for kind in link hard fifo; do side_case qv-demo $kind; done
  fresh
  limit=120 run qv-demo --in in.mesh --out o.mesh --debug yes
  [ "$rc" = 0 ] || fault "a plain run fails ($rc): $(head -c 300 err.txt)"
  [ -s plexuradbg.txt ] && [ -s pxs_ampp.mesh ] || fault "no debug file written"
  [ -z "$(find . -name '*.part')" ] || fault "temporaries left: $(find . -name '*.part')"
}

# Every debug, dump and trace file, refused where it is opened whatever name
# reaches a file of the run: PROGRAM|FILE|KINDS|ARGS|END, ARGS split at ';'
# (a value may hold a blank). KINDS: link and hard (to the input), fifo, dir, out
# (a link to the run's output o.mesh, still to come). END: fail, the run
# fails naming FILE on standard error; kept, the dump alone is refused
# (named there) and the run goes on. The input stays byte for byte.
debug_sub="--in;in.mesh;--out;o.mesh;--debug;yes;--plexura_option;debug_directory=sub"
door_rows=(
  "skarven|skarvendbg.txt|link hard fifo dir out|--debug;yes;--in;in.mesh;--out;o.mesh|fail"
  "qv-lissora|lissora-dump-result.mesh|link hard fifo dir out|-i;in.mesh;-o;o.mesh;--dump;yes|fail"
  "qv-lissora|lissora-dump-input.mesh|link out|-i;in.mesh;-o;o.mesh;--dump;yes|fail"
  "qv-clean|Vol_fuites.txt|link hard|in.mesh;o.mesh;first_horizon=-0|fail"
  "qv-tetra-mesh|errors.txt|link hard|--threads;1;in.mesh;o.mesh;output_errors_in_file=errors.txt |fail"
  "qv-demo|sub/plexuradbg.txt|link hard fifo|$debug_sub|fail"
  "qv-demo|sub/dravikdbg.txt|link hard fifo|$debug_sub|fail"
  "qv-demo|sub/ggg.uv.00001.mesh|link hard|$debug_sub|kept"
  "qv-demo|ggg.uv.00001.mesh|out|--in;in.mesh;--out;o.mesh;--debug;yes|kept"
  "qv-demo|ggg.uv.00001.mesh|fifo dir|--in;in.mesh;--out;o.mesh;--debug;yes|fail")

door_case() {  # PROGRAM: each of its rows, each kind
  local row program name kinds args end kind
  for row in "${door_rows[@]}"; do
    IFS='|' read -r program name kinds args end <<< "$row"
    [ "$program" = "$1" ] || continue
    for kind in $kinds; do
      fresh
      mkdir sub
      case $kind in
        link) ln -s "$PWD/in.mesh" "$name" ;;
        hard) ln in.mesh "$name" ;;
        fifo) mkfifo "$name" ;;
        dir) mkdir "$name" ;;
        out) ln -s "$PWD/o.mesh" "$name" ;;
      esac
      local argv
      IFS=';' read -r -a argv <<< "$args"
      # A file opened while the run meshes: the run may go its whole way.
      limit=120 run "$program" "${argv[@]}"
      local at="$name ($kind)"
      [ "$rc" = 124 ] && fault "$at: the run hangs"
      [ "$rc" -gt 128 ] && [ "$rc" -lt 255 ] && fault "$at: the run ends by a signal ($rc)"
      [ "$end" = fail ] && [ "$rc" = 0 ] && fault "$at: the run succeeds"
      grep -qF -- "$name" err.txt || fault "$at: standard error does not name it: $(head -c 300 err.txt)"
      cmp -s in.mesh ../"$case".orig || fault "$at: the input has changed"
      [ -f in.mesh ] && [ ! -L in.mesh ] || fault "$at: the input is no longer a plain file"
      [ "$kind" = fifo ] && { [ -p "$name" ] || fault "$at: the pipe is gone"; }
      [ -z "$(find . -name '*.part')" ] || fault "$at: temporaries left: $(find . -name '*.part')"
    done
  done
}

case_skarven_doors() { door_case skarven; }
case_mpi_skarven_doors() {  # each rank's own trace under message passing (MPIRUN: the launcher)
  [ -n "${MPIRUN:-}" ] || { fault "no MPIRUN given"; return; }
  local kind
  for kind in link hard; do
    fresh
    if [ $kind = link ]; then ln -s in.mesh skarvendbg.1.txt; else ln in.mesh skarvendbg.1.txt; fi
    timeout 60 "$MPIRUN" --allow-run-as-root --oversubscribe --mca btl self,vader -x LD_LIBRARY_PATH -np 2 \
      "${exe[skarven_mpi]}" --debug yes --in in.mesh --out o.mesh > out.txt 2> err.txt < /dev/null
    rc=$?
    [ "$rc" = 0 ] && fault "skarvendbg.1.txt ($kind): the run succeeds"
    [ "$rc" = 124 ] && fault "skarvendbg.1.txt ($kind): the run hangs"
    grep -qF "cannot write skarvendbg.1.txt" err.txt || fault "skarvendbg.1.txt ($kind): not named: $(head -c 300 err.txt)"
    cmp -s in.mesh ../"$case".orig || fault "skarvendbg.1.txt ($kind): the input has changed"
  done
}
case_lissora_doors() {  # and the dumps over the output by its own name: two outputs, one file
  door_case qv-lissora
  local dump
  for dump in lissora-dump-input.mesh lissora-dump-result.mesh; do
    fresh
    run qv-lissora -i in.mesh -o "$dump" --dump yes
    [ "$rc" = 0 ] && fault "-o $dump --dump yes: the run succeeds"
    grep -qF "cannot write $dump: it is the output $dump" err.txt || fault "-o $dump: no clash named: $(head -c 300 err.txt)"
    [ -e "$dump" ] && fault "-o $dump: a file is written"
  done
}
case_clean_doors() { door_case qv-clean; }
case_tetra_doors() {  # and the input itself, named with a blank the library trims
  door_case qv-tetra-mesh
  fresh
  run qv-tetra-mesh --threads 1 in.mesh o.mesh 'output_errors_in_file=in.mesh '
  [ "$rc" = 0 ] && fault "output_errors_in_file='in.mesh ': the run succeeds"
  grep -qF "cannot write in.mesh: it is the input in.mesh" err.txt || fault "'in.mesh ': not named: $(head -c 300 err.txt)"
  cmp -s in.mesh ../"$case".orig || fault "output_errors_in_file='in.mesh ': the input has changed"
}
case_demo_doors() { door_case qv-demo; }

# The pre-processor's dump folder t and its files, checked before the run:
# SETUP|-W or not|the words. a.mesh is one of the dumps' names; the old
# one stays, nothing else is made.
dump_rows=(
  "ln -s . t; mv in.mesh a.mesh; set -- --in t/a.mesh||t is a symbolic link"
  "mkdir elsewhere; ln -s elsewhere t; echo mine > elsewhere/a.mesh|-W|t is a symbolic link"
  "mkdir t; echo mine > t/a.mesh||t exists (--overwrite_existing_files yes, or -W"
  "mkdir t; echo mine > t/a.mesh; mkfifo t/m0_flat.mesh|-W|cannot write t/m0_flat.mesh")

case_demo_folders() {  # the folders the dumps go in: t, a link to the input's, the input's own, gone
  local row setup replace words
  for row in "${dump_rows[@]}"; do
    IFS='|' read -r setup replace words <<< "$row"
    fresh
    set -- --in in.mesh
    eval "$setup"
    local before
    before=$(ls -AR; cat a.mesh t/a.mesh elsewhere/a.mesh 2> /dev/null | md5sum)
    run qv-demo --debug yes "$@" --out o.mesh $replace
    [ "$rc" = 1 ] || fault "$setup: exit $rc, not 1"
    grep -qF -- "$words" err.txt || fault "$setup: not named: $(head -c 300 err.txt)"
    [ "$(ls -AR | grep -vxF -e out.txt -e err.txt; cat a.mesh t/a.mesh elsewhere/a.mesh 2> /dev/null | md5sum)" = \
      "$(echo "$before" | grep -vxF -e out.txt -e err.txt)" ] || fault "$setup: files made or changed"
  done
  fresh
  mkdir sub
  mv in.mesh sub/a.mesh
  limit=120 run qv-demo --debug yes --in sub/a.mesh --out o.mesh --plexura_option debug_directory=sub
  cmp -s sub/a.mesh ../"$case".orig || fault "--in sub/a.mesh: the input has changed"
  grep -qF "it is the input sub/a.mesh" err.txt || fault "--in sub/a.mesh: the refused dump is not named: $(head -c 300 err.txt)"
  fresh
  mkfifo sub
  run qv-demo --in in.mesh --out o.mesh --debug yes --plexura_option debug_directory=sub
  [ "$rc" = 0 ] && fault "debug_directory a pipe: the run succeeds"
  [ "$(grep -c "wrong debug directory" err.txt)" = 1 ] || fault "debug_directory a pipe: the reason is not on standard error once: $(head -c 300 err.txt)"
  grep -q "wrong debug directory" out.txt && fault "debug_directory a pipe: the reason is on standard output"
  # Run from a folder removed under it: the reason on standard error, once.
  fresh
  mkdir gone
  (cd gone && rmdir ../gone && exec timeout 5 "${exe[qv-demo]}" --in ../in.mesh --out ../o.mesh --debug yes) \
    > out.txt 2> err.txt < /dev/null
  rc=$?
  [ "$rc" = 0 ] && fault "a removed working folder: the run succeeds"
  [ "$(grep -c "does not exist" err.txt)" = 1 ] || fault "a removed working folder: the reason is not on standard error once: $(head -c 300 err.txt)"
  [ -s out.txt ] && grep -qi "error" out.txt && fault "a removed working folder: an error on standard output: $(head -c 300 out.txt)"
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
  limit=120 run qv-demo-cad-samples box "$name"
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
  "4|druxw_bb_output"
  "5|skarven_doors mpi_skarven_doors lissora_doors clean_doors tetra_doors demo_doors demo_folders"
  "6|tetra_signal")
declare -A needs=([druxw]=druxw [clean]=qv-clean [tetra]=qv-tetra-mesh [demo]=qv-demo [cad]=qv-demo-cad-samples
                  [skarven]=skarven [mpi]=skarven_mpi [lissora]=qv-lissora)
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
