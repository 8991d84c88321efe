#!/usr/bin/env bash
# An end signal (SIGHUP, SIGINT, SIGTERM) at any moment of a run that
# writes leaves nothing behind: no temporary beside the output, no private
# folder of an outside tool, no child process running on. Each program is
# started a number of times on one job, the signal sent after a delay that
# sweeps the run's length, and the folders looked at after it ended. The
# hybrid mesher's outside tool inherits the signals its caller ignores and
# ends with the mesher even by SIGKILL, whose private folder the next run
# takes; qv-demo's CAD reader, a child process, makes no second line: a
# Ctrl-C to both, or a SIGTERM to the reader alone, is said once.
#   end-signals.sh DATA WORK NAME=PATH...
# DATA is the bundled examples/data, WORK an empty scratch folder; NAME=PATH
# the programs (qv-demo, qv-demo-cad-samples, qv-mesh-report, druxw,
# qv-hybrid-mesh).
# Prints every fault and exits 1 if there is one.
set -u
scripts=$(cd "$(dirname "$0")" && pwd)
data=$1 work=$2
shift 2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
faults=0
fault() {
  faults=$((faults + 1))
  echo "$name: $*"
}

. "$scripts/uv-sphere.sh"
. "$scripts/proc-status.sh"
uv_sphere 150 300 > big.mesh
# The normal tool works longer a triangle: a smaller sphere keeps its runs short.
uv_sphere 60 120 > small.mesh

# The run's length in seconds (a whole run, not interrupted).
length_of() {
  local start end
  start=$(date +%s%N)
  "$exe" "$@" > /dev/null 2>&1 < /dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

# swept RUNS ARGS...: RUNS runs on ARGS, each ended by the next of the three
# signals after a delay from 0 to the run's length; after each the folder
# (and the private tool folder, and the fake tool's process) looked at.
swept() {
  local runs=$1
  shift
  local ms before i signal pid left
  ms=$(length_of "$@")
  before=$(ls -A)
  local signals=(HUP INT TERM)
  for ((i = 0; i < runs; i++)); do
    signal=${signals[$((i % 3))]}
    # Job control on (a process group of its own), and the end signals at
    # their default whatever the test's caller set (a background job of a
    # script starts with SIGINT ignored, and keeps it so).
    set -m
    env --default-signal=HUP,INT,TERM "$exe" "$@" > run.out 2> run.err < /dev/null &
    pid=$!
    set +m
    sleep "$(awk -v ms="$ms" -v i="$i" -v n="$runs" 'BEGIN { printf "%.3f", ms * i / n / 1000 }')"
    kill -"$signal" "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    left=$(comm -13 <(echo "$before") <(ls -A) | grep -v '^run\.\(out\|err\)$\|^out\.')
    [ -z "$left" ] || fault "SIG$signal after $((ms * i / runs)) ms leaves $(echo $left)"
    [ -z "$left" ] || rm -rf $left
    left=$(ls -A tmp 2> /dev/null)
    [ -z "$left" ] || fault "SIG$signal after $((ms * i / runs)) ms leaves $(echo $left) in TMPDIR"
    [ -z "$left" ] || rm -rf tmp/*
    if [ -s tool.pid ] && kill -0 "$(cat tool.pid)" 2> /dev/null; then
      fault "SIG$signal after $((ms * i / runs)) ms leaves the outside tool running"
      kill -KILL "$(cat tool.pid)" 2> /dev/null
    fi
    rm -f out.* tool.pid
  done
}

# begun PID SIGNAL: waits until the process PID is the program (no longer
# the shell that starts it) and holds SIGNAL back or catches it, as its
# launcher sees to first thing. Before that moment the signal ends a process
# that is not yet the program in silence, as it would any command, and on
# a slow machine that moment comes later than any fixed delay.
shell_exe=$(readlink /proc/$$/exe)
begun() {
  local blocked deadline=$((SECONDS + 60))
  local bit=$((1 << ($(kill -l "$2") - 1)))
  while ((SECONDS < deadline)); do
    if [ "$(readlink "/proc/$1/exe" 2> /dev/null)" != "$shell_exe" ]; then
      proc_mask "$1" SigBlk || return 1
      blocked=$((16#$mask))
      proc_mask "$1" SigCgt || return 1
      (((blocked | 16#$mask) & bit)) && return 0
    fi
    kill -0 "$1" 2> /dev/null || return 1
    sleep 0.002
  done
  return 1
}

# early ARGS...: the run ended by each signal 5 to 25 ms after its launcher
# began, while its libraries still load: the signal's status and its one
# line.
early() {
  local ms signal rc
  local -A status=([HUP]=129 [INT]=130 [TERM]=143)
  for ms in 5 10 15 20 25; do
    for signal in HUP INT TERM; do
      # Job control on (a process group of its own), and the end signals at
      # their default whatever the test's caller set (a background job of a
      # script starts with SIGINT ignored, and keeps it so).
      set -m
      env --default-signal=HUP,INT,TERM "$exe" "$@" > run.out 2> run.err < /dev/null &
      set +m
      begun $! "$signal" || fault "SIG$signal: the run ended before it held the signal back, or never did: $(head -c 200 run.err)"
      sleep "$(awk -v ms="$ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
      kill -"$signal" $! 2> /dev/null
      wait $! 2> /dev/null
      rc=$?
      [ "$rc" = "${status[$signal]}" ] || fault "SIG$signal after $ms ms ends with $rc"
      [ "$(grep -c "^$name: .*SIG$signal" run.err)" = 1 ] ||
        fault "SIG$signal after $ms ms is not said once: $(head -c 200 run.err)"
      rm -f out.*
    done
  done
}

# reader_signal WHO SIGNAL STATUS: qv-demo on a CAD file, in a process group
# of its own; once its reader runs, SIGNAL sent to the group (WHO "group",
# Ctrl-C) or to the reader alone ("reader"): the run ends with STATUS,
# saying so in one line and nothing of a crashed reader. A run whose reader
# ended before it was seen is started again.
reader_signal() {
  local who=$1 signal=$2 expected=$3 try pid rc i
  for ((try = 0; try < 5; try++)); do
    set -m
    env --default-signal=HUP,INT,TERM "$exe" --in "$cad" --out out.mesh --verbose 0 > run.out 2> run.err < /dev/null &
    pid=$!
    set +m
    child=
    for ((i = 0; i < 20000; i++)); do
      first_child "$pid" && break
      kill -0 "$pid" 2> /dev/null || break
    done
    if [ -z "$child" ]; then
      wait "$pid" 2> /dev/null
      continue
    fi
    if [ "$who" = group ]; then kill -"$signal" -- -"$pid"; else kill -"$signal" "$child"; fi
    wait "$pid" 2> /dev/null
    rc=$?
    [ "$rc" = "$expected" ] || fault "SIG$signal to the $who while the CAD file is read ends with $rc"
    [ "$(grep -c "SIG$signal" run.err)" = 1 ] ||
      fault "SIG$signal to the $who while the CAD file is read is not said once: $(head -c 300 run.err)"
    grep -q "crashed" run.err && fault "SIG$signal to the $who is said as a crash: $(head -c 300 run.err)"
    rm -f out.*
    return
  done
  fault "the CAD reader was never seen running in 5 runs"
}

cad=$data/holed_box.step
for program in "$@"; do
  # A sample that takes a while to read, when the sample writer is given.
  case ${program%%=*} in
    qv-demo-cad-samples) "${program#*=}" assembly assembly.step > /dev/null 2>&1 && cad=$PWD/assembly.step ;;
  esac
done
before_all=$(ls -A)

for program in "$@"; do
  name=${program%%=*} exe=${program#*=}
  case $name in
    qv-demo-cad-samples) early assembly out.step; swept 15 assembly out.step ;;
    qv-demo)
      early --in small.mesh --out out.mesh -W --verbose 0
      reader_signal group INT 130
      reader_signal reader TERM 143 ;;
    qv-mesh-report) swept 15 big.mesh out ;;
    druxw) swept 15 small.mesh out.mesh ;;
    qv-hybrid-mesh)
      # The outside normal tool: a stand-in that writes in its folder and
      # waits, its process number kept to see that it ends with the run.
      # The mesher copied alone, so that the tool beside it in the build is
      # not the one taken.
      mkdir -p bin mesher tmp
      printf '#!/bin/sh\necho $$ > "%s/tool.pid"\necho x > partial.mesh\nexec sleep 30\n' "$PWD" > bin/druxw
      chmod +x bin/druxw
      cp "$exe" mesher/qv-hybrid-mesh
      exe=$PWD/mesher/qv-hybrid-mesh
      for signal in HUP INT TERM; do
        rm -f tool.pid
        set -m
        PATH=$PWD/bin:$PATH TMPDIR=$PWD/tmp env --default-signal=HUP,INT,TERM "$exe" "$data/sphere.mesh" out.meshb normal_direction=-1 \
          normal_computation_mode=drux > run.out 2> run.err < /dev/null &
        pid=$!
        set +m
        for ((i = 0; i < 500; i++)); do
          [ -s tool.pid ] && break
          sleep 0.02
        done
        [ -s tool.pid ] || fault "the outside tool never started: $(head -c 300 run.err)"
        kill -"$signal" "$pid"
        wait "$pid" 2> /dev/null
        rc=$?
        [ "$rc" -gt 128 ] || fault "SIG$signal while the tool runs ends with $rc"
        sleep 0.1
        [ -s tool.pid ] && kill -0 "$(cat tool.pid)" 2> /dev/null &&
          { fault "SIG$signal leaves the outside tool running"; kill -KILL "$(cat tool.pid)"; }
        left=$(ls -A tmp)
        [ -z "$left" ] || { fault "SIG$signal leaves $(echo $left) in TMPDIR"; rm -rf tmp/*; }
        rm -f out.meshb
      done
      # Under nohup in a background job (SIGHUP and SIGINT ignored): the
      # tool inherits them ignored. A SIGKILL of the mesher, which no
      # handler sees, takes the tool with it; the folder the run leaves is
      # taken by the next run that makes one.
      rm -f tool.pid
      set +m
      PATH=$PWD/bin:$PATH TMPDIR=$PWD/tmp nohup "$exe" "$data/sphere.mesh" out.meshb normal_direction=-1 \
        normal_computation_mode=drux > run.out 2> run.err < /dev/null &
      pid=$!
      for ((i = 0; i < 500; i++)); do
        [ -s tool.pid ] && break
        sleep 0.02
      done
      if [ -s tool.pid ]; then
        tool=$(cat tool.pid)
        ignored=$(awk '$1 == "SigIgn:" { print $2 }' "/proc/$tool/status" 2> /dev/null)
        (( (0x${ignored:-0} & 3) == 3 )) || fault "the outside tool does not keep SIGHUP and SIGINT ignored (SigIgn $ignored)"
        kill -KILL "$pid"
        wait "$pid" 2> /dev/null
        for ((i = 0; i < 250; i++)); do
          kill -0 "$tool" 2> /dev/null || break
          sleep 0.02
        done
        kill -0 "$tool" 2> /dev/null && { fault "SIGKILL of the mesher leaves the outside tool running"; kill -KILL "$tool"; }
        [ -n "$(ls -A tmp)" ] || fault "SIGKILL left no folder: the next run is not put to the test"
        mkdir -p quick
        printf '#!/bin/sh\nexit 0\n' > quick/druxw
        chmod +x quick/druxw
        PATH=$PWD/quick:$PATH TMPDIR=$PWD/tmp "$exe" "$data/sphere.mesh" out.meshb normal_direction=-1 \
          normal_computation_mode=drux > run.out 2> run.err < /dev/null
        left=$(ls -A tmp)
        [ -z "$left" ] || { fault "the folder of a run ended by SIGKILL outlives the next run: $(echo $left)"; rm -rf tmp/*; }
      else
        kill -KILL "$pid"
        wait "$pid" 2> /dev/null
        fault "the outside tool never started under nohup: $(head -c 300 run.err)"
      fi
      rm -f out.meshb tool.pid ;;
    *) fault "no row for this program" ;;
  esac
done
echo "$faults fault(s) in $# programs"
[ "$faults" = 0 ]
