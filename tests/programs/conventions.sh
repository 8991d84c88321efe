#!/usr/bin/env bash
# What every program of the suite does the same way, one row a program:
# --help (or -h) on standard output, whole, within 80 columns, status 0,
# nothing on standard error, and its exit statuses the row of
# docs/programs.md's table; a help that cannot be written (/dev/full) a
# failing status with one line on standard error; an unknown option
# refused with status 2 in one line on standard error naming it and -h; a
# run that fails ends with a status of the table's "failed" column and says
# why on standard error, in the quiet form too, with no error or warning on
# standard output; the quiet form prints at most three lines (the errors and
# the final line), no banner; SIGINT during a run ends it with the table's
# status and one line on standard error saying so, SIGTERM and SIGHUP (a
# closed terminal) theirs, none leaving a file behind; a run started as
# `nohup PROGRAM ... &` from a script (SIGHUP ignored by nohup, SIGINT by
# the shell for a background job) keeps both ignored once its handlers are
# in place and ends with 0 though both are sent to it. qv-demo's mesh road and
# its runs with warnings, and qv-lissora's help (every value it offers is
# taken, every option it takes is listed), have checks of their own.
#   conventions.sh DOCS DATA WORK NAME=PATH...
# DOCS is docs/programs.md, DATA the bundled examples/data, WORK an empty
# scratch folder; NAME=PATH the programs to check (a program without a row
# below fails). Prints every fault and exits 1 if there is one.
set -u
scripts=$(cd "$(dirname "$0")" && pwd)
docs=$1 data=$2 work=$3
shift 3
mkdir -p "$work"
cd "$work" || exit 1
sphere=$data/sphere.mesh step=$data/holed_box.step
cp "$sphere" sphere.mesh
faults=0

# The groups of checks, each said at the end as passing or not; a fault
# counts against the group in $group (0: the other checks).
group_names=("the help's layout and statuses, the quiet form's lines"
  "-h exits 0 with the help" "errors and warnings on standard error only, in every form"
  "an unknown option in one line on standard error" "a help that cannot be written fails"
  "SIGINT, SIGTERM and SIGHUP said in one line, nothing left" "the help within 80 columns" "qv-lissora's help: only values taken, every option"
  "a signal the caller ignores stays ignored (nohup, a background job)")
group=0
declare -A bad=()
fault() {
  faults=$((faults + 1))
  bad[$group]=1
  echo "$name: $*"
}

# The numbers of a text: "2; 255 a ..." gives 2 255.
numbers() { grep -o '[0-9]\+' | sort -n | uniq | tr '\n' ' '; }

# The docs table's row of a program (the row naming it in its first cell).
table_row() {
  sed -n '/<!-- exit statuses -->/,/<!-- end of exit statuses -->/p' "$docs" |
    awk -F'|' -v p="\`$1\`" 'index($2, p) { print; exit }'
}

# The cell COLUMN (1 done, 2 failed, 3 bad command line, 4 interrupted).
cell() { awk -F'|' -v c="$2" '{ print $(c + 2) }' <<< "$1"; }

# run OUT ERR ARGS...: the program under a time limit, its status in $rc.
run() {
  local out=$1 err=$2
  shift 2
  timeout 120 "$exe" "$@" > "$out" 2> "$err" < /dev/null
  rc=$?
}

# Lines of a program's standard output that read as an error or a warning.
alarms() { grep -i -m 3 'error\|warning\|cannot\|refused\|failed' "$1"; }

# A surface big enough that a run on it lasts: the interrupted runs read it.
. "$scripts/uv-sphere.sh"
. "$scripts/proc-status.sh"

# Whether the process PID catches SIGINT (its handler in place): 0 yes, 1
# not yet, 2 ended.
catches_sigint() {
  local key value
  while read -r key value; do
    case $key in
      State:) [ "${value%% *}" = Z ] && return 2 ;;
      SigCgt:) (( 0x$value & 2 )) && return 0; return 1 ;;
    esac
  done < "/proc/$1/status"
  # Unread (the process between fork and exec): ended only if it is gone.
  kill -0 "$1" 2> /dev/null && return 1
  return 2
}

# ignored ARGS...: the program run as `nohup PROGRAM ARGS &` from this
# script, job control off: SIGHUP and SIGINT ignored when it starts. Once
# it catches SIGTERM (its handlers in place) both are still ignored; both
# are then sent, and the run ends as it would have, with 0.
ignored() {
  local pid start=$SECONDS caught=0 i rc comm
  set +m
  nohup "$exe" "$@" > ign.out 2> ign.err < /dev/null &
  pid=$!
  # The program's own handlers: past the shell's fork and nohup.
  while [ $((SECONDS - start)) -lt 60 ] && read -r comm 2> /dev/null < "/proc/$pid/comm"; do
    case $comm in bash | sh | nohup) continue ;; esac
    proc_mask "$pid" SigCgt 2> /dev/null || break
    (( 0x$mask & 1 << 14 )) && { caught=1; break; }
  done
  if [ "$caught" = 0 ]; then
    wait "$pid"
    fault "under nohup: the run ended (status $?) before it caught SIGTERM"
    return
  fi
  proc_mask "$pid" SigIgn
  (( (0x$mask & 3) == 3 )) || fault "under nohup in a background job: SIGHUP or SIGINT no longer ignored (SigIgn $mask)"
  kill -HUP "$pid" 2> /dev/null
  kill -INT "$pid" 2> /dev/null
  for ((i = 0; i < 3000; i++)); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2> /dev/null && { kill -KILL "$pid"; fault "under nohup: the run did not end in 300 s"; }
  wait "$pid"
  rc=$?
  [ "$rc" = 0 ] || fault "under nohup in a background job, SIGHUP and SIGINT end the run with $rc: $(head -c 200 ign.err)"
  rm -f ign-out.*
}

# interrupted SIGNAL STATUS ARGS...: the program started on ARGS, SIGNAL
# (INT, TERM or HUP) sent as soon as it catches the signals (or after ten
# seconds), then its status (STATUS expected), what it said and what it
# left in the folder.
interrupted() {
  local signal=$1 expected=$2
  shift 2
  local pid i start=$SECONDS before
  before=$(ls -A | grep -v '^int\.\(out\|err\)$')
  # Job control on (a process group of its own), and the end signals at
  # their default whatever the test's caller set (a background job of a
  # script starts with SIGINT ignored, and keeps it so).
  set -m
  env --default-signal=HUP,INT,TERM "$exe" "$@" > int.out 2> int.err < /dev/null &
  pid=$!
  set +m
  local state=1
  while [ "$state" = 1 ] && [ $((SECONDS - start)) -lt 10 ]; do
    catches_sigint "$pid" 2> /dev/null
    state=$?
  done
  if [ "$state" = 2 ]; then
    wait "$pid"
    fault "SIG$signal: the run ended (status $?) before it caught the signal"
    return
  fi
  kill -"$signal" "$pid"
  for ((i = 0; i < 500; i++)); do
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.02
  done
  if kill -0 "$pid" 2> /dev/null; then
    kill -KILL "$pid"
    wait "$pid"
    fault "SIG$signal does not end the run"
    return
  fi
  wait "$pid"
  rc=$?
  [ "$rc" = "$expected" ] || fault "SIG$signal ends the run with $rc, not $expected"
  local said
  said=$(grep -ci 'interrupt\|terminated\|hung up\|signal' int.err)
  [ "$said" -ge 1 ] || fault "SIG$signal ends the run without a word on standard error: $(head -c 200 int.err)"
  [ "$name" = qv-lissora ] || [ "$said" -le 1 ] || fault "SIG$signal is said in $said lines"
  grep -qi 'interrupt\|terminated\|hung up' int.out && fault "SIG$signal is said on standard output"
  local left
  left=$(comm -13 <(echo "$before") <(ls -A | grep -v '^int\.\(out\|err\)$'))
  [ -z "$left" ] || fault "SIG$signal leaves $(echo $left)"
  rm -f $left
}

check() {
  local row help_statuses doc_statuses
  row=$(table_row "$name")
  [ -n "$row" ] || { fault "no row in $docs"; return; }
  # The help.
  group=0
  run help.out help.err --help
  [ "$rc" = 0 ] || fault "--help exits $rc"
  [ -s help.err ] && fault "--help writes on standard error: $(head -c 200 help.err)"
  grep -q '^Usage: \|USAGE$' help.out || fault "--help has no usage line"
  grep -q '^Exit status:$' help.out || fault "--help lists no exit status"
  local wide
  group=6
  wide=$(expand help.out | awk 'length > 80' | head -1)
  [ -z "$wide" ] || fault "--help has lines over 80 columns: $wide"
  group=1
  run h.out h.err -h
  [ "$rc" = 0 ] || fault "-h exits $rc: $(head -c 200 h.err)"
  cmp -s h.out help.out || fault "-h does not print the help of --help"
  # A help that cannot be written fails, and says so.
  group=4
  timeout 120 "$exe" --help > /dev/full 2> full.err < /dev/null
  rc=$?
  [ "$rc" != 0 ] || fault "--help > /dev/full exits 0"
  [ "$(wc -l < full.err)" = 1 ] || fault "--help > /dev/full says $(wc -l < full.err) lines: $(head -c 200 full.err)"
  # The numbers of the help's last section and of the table's row.
  group=0
  help_statuses=$(sed -n '/^Exit status:$/,$p' help.out | sed 1d | numbers)
  doc_statuses=$(for c in 1 2 3 4; do cell "$row" $c; done | numbers)
  [ "$help_statuses" = "$doc_statuses" ] ||
    fault "--help's exit statuses ($help_statuses) are not the table's ($doc_statuses)"
  # An unknown option: one line on standard error, naming it and -h.
  group=3
  run unknown.out unknown.err "${unknown[@]}"
  [ "$rc" = 2 ] || fault "an unknown option exits $rc, not 2"
  [ "$(wc -l < unknown.err)" = 1 ] || fault "an unknown option is said in $(wc -l < unknown.err) lines: $(head -3 unknown.err)"
  grep -q -- "${unknown[0]}.*-h" unknown.err || fault "the unknown option's line does not name it and -h: $(cat unknown.err)"
  [ -s unknown.out ] && fault "an unknown option writes on standard output: $(head -c 200 unknown.out)"
  # A failed run, in the usual form and the quiet one: why, on standard
  # error only.
  local form
  group=2
  for form in usual quiet; do
    if [ "$form" = quiet ]; then
      [ ${#quiet_flag[@]} -gt 0 ] || continue
      run failed.out failed.err "${quiet_flag[@]}" "${failed[@]}"
    else
      run failed.out failed.err "${failed[@]}"
    fi
    grep -q "\(^\| \)$rc\($\| \)" <<< "$(cell "$row" 2 | numbers)" ||
      fault "a failed run ($form) exits $rc, not a status of the table's column ($(cell "$row" 2))"
    [ -s failed.err ] || fault "a failed run ($form) does not say why on standard error"
    local said
    said=$(alarms failed.out)
    [ -z "$said" ] || fault "a failed run ($form) writes its error on standard output: $said"
  done
  # The quiet form.
  group=0
  rm -f quiet-out.*
  run quiet.out quiet.err "${quiet[@]}"
  [ "$rc" = 0 ] || fault "the quiet run exits $rc: $(head -c 300 quiet.err)"
  local lines
  lines=$(cat quiet.out quiet.err | wc -l)
  [ "$lines" -le 3 ] || fault "the quiet run prints $lines lines: $(head -5 quiet.out quiet.err)"
  # An interrupted run, by each end signal: the statuses of the table's
  # cell in the shell's order (129, 130, 143), or its first for all.
  group=5
  if [ ${#interrupt[@]} -gt 0 ]; then
    local statuses signal expected
    statuses=($(cell "$row" 4 | grep -o '[0-9]\+'))
    for signal in INT TERM HUP; do
      case ${#statuses[@]}:$signal in
        3:HUP) expected=${statuses[0]} ;;
        3:INT) expected=${statuses[1]} ;;
        3:TERM) expected=${statuses[2]} ;;
        *) expected=${statuses[0]} ;;
      esac
      interrupted "$signal" "$expected" "${interrupt[@]}"
    done
  fi
  group=8
  [ ${#ignore[@]} -gt 0 ] && ignored "${ignore[@]}"
}

# qv-demo's mesh road: a refused mesh file is said on standard error, in
# every form; so are the warnings of a mesh written with them (status 2).
check_demo_roads() {
  group=2
  printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 0\n1 0 0 0\nEnd\n' > short.mesh
  printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n3\n0 0 0 0\n1 0 0 0\n0 1 0 0\nTriangles\n1\n1 2 7 0\nEnd\n' \
    > beyond.mesh
  printf 'MeshVersionFormatted 2\nDimension 3\nVertices\n1\n0 0 x 0\nEnd\n' > letters.mesh
  printf 'not a mesh\n' > text.mesh
  local file verbose
  for file in short.mesh beyond.mesh letters.mesh text.mesh missing.meshb; do
    for verbose in 3 0; do
      rm -f road-out.mesh
      run road.out road.err --in "$file" --out road-out.mesh --verbose "$verbose"
      [ "$rc" = 1 ] || fault "the mesh $file (verbose $verbose) exits $rc, not 1"
      [ -s road.err ] || fault "the mesh $file (verbose $verbose) is refused with nothing on standard error"
      local said
      said=$(alarms road.out)
      [ -z "$said" ] || fault "the mesh $file (verbose $verbose) is refused on standard output: $said"
    done
  done
  [ -n "${samples:-}" ] || return
  local sample
  for sample in overlapping_boxes self_touching; do
    "$samples" "$sample" "$sample.step" > /dev/null 2>&1 || { fault "no sample $sample"; continue; }
    for verbose in 3 0; do
      rm -f warned.mesh
      run warned.out warned.err --in "$sample.step" --out warned.mesh --verbose "$verbose"
      local said
      said=$(alarms warned.out)
      [ -z "$said" ] || fault "$sample (verbose $verbose): a warning on standard output: $said"
      [ "$rc" = 0 ] || [ -s warned.err ] || fault "$sample (verbose $verbose) exits $rc with nothing on standard error"
    done
  done
}

# qv-lissora's help offers only what the program takes, and names every
# option it takes: each value listed (an argument a|b|c, or "Only x") is
# accepted; a row the help leaves out refuses every value.
check_lissora_help() {
  group=6
  COLUMNS=40 timeout 120 "$exe" --help > narrow.out 2> /dev/null
  local wide
  wide=$(expand narrow.out | awk 'length > 80' | head -1)
  [ -z "$wide" ] || fault "--help with COLUMNS=40 has lines over 80 columns: $wide"
  # One line a text: the help at its widest.
  group=7
  COLUMNS=1000 timeout 120 "$exe" --help > wide.out 2> /dev/null
  local option values value
  while read -r option values; do
    for value in $values; do
      run value.out value.err --in missing.mesh --out never.mesh "--$option" "$value"
      [ "$rc" = 40 ] && fault "the help offers --$option $value, refused: $(grep -m1 ERROR value.err)"
    done
  done < <(awk '
    /^ *(-. )?--[A-Za-z_]+/ {
      for (i = 1; i <= NF; i++) if ($i ~ /^--/) { option = substr($i, 3); break }
      arg = $(i + 1); gsub(/[<>]/, "", arg)
      if (arg ~ /\|/) { gsub(/\|/, " ", arg); print option, arg }
      next
    }
    option != "" && match($0, /Only [^ :]+/) { print option, substr($0, RSTART + 5, RLENGTH - 5); option = "" }' wide.out)
  # Every row of the program's table, shown or refusing all values.
  local source=$lissora_options
  [ -n "$source" ] || return
  local kind shown
  while read -r option kind; do
    shown=$(grep -c -- "--$option\\b" wide.out)
    [ "$shown" -ge 1 ] && continue
    if [ "$kind" = N ]; then
      run value.out value.err --in missing.mesh --out never.mesh "--$option"
      [ "$rc" = 40 ] || [ "$rc" = 2 ] || fault "--$option is taken (status $rc) but not in the help"
    else
      for value in yes no 1 0.5 file.bb; do
        run value.out value.err --in missing.mesh --out never.mesh "--$option" "$value"
        [ "$rc" = 40 ] || [ "$rc" = 2 ] || fault "--$option $value is taken (status $rc) but not in the help"
      done
    fi
  done < <(sed -n 's/^ *{"\([A-Za-z_]*\)", \([RN]\),.*/\1 \2/p' "$source")
}

uv_sphere 300 600 > big.mesh
uv_sphere 40 80 > mid.mesh
lissora_options=${LISSORA_OPTIONS:-}
samples=
for program in "$@"; do
  [ "${program%%=*}" = qv-demo-cad-samples ] && samples=${program#*=}
done
for program in "$@"; do
  name=${program%%=*} exe=${program#*=}
  unknown=(--no-such-option) failed=() quiet=() quiet_flag=() interrupt=() ignore=()
  rm -f int-out.*
  case $name in
    qv-demo)
      failed=(--in missing.step)
      quiet_flag=(--verbose 0)
      quiet=(--in "$step" --out quiet-out.mesh --verbose 0 --global_physical_size 20)
      interrupt=(--in big.mesh --out int-out.mesh)
      ignore=(--in "$step" --out ign-out.mesh --verbose 0 --global_physical_size 20) ;;
    qv-demo-cad-samples)
      unknown=(--no-such-option out.step)
      failed=(box no-such-folder/out.step)
      quiet=(box quiet-out.step)
      interrupt=(assembly int-out.step)
      ignore=(assembly ign-out.step) ;;
    qv-tetra-mesh | qv-hybrid-mesh)
      failed=(missing.mesh)
      quiet_flag=(-q)
      quiet=(-q sphere.mesh quiet-out.meshb)
      interrupt=(big.mesh int-out.meshb)
      ignore=(-q mid.mesh ign-out.meshb) ;;
    qv-hexa-mesh)
      failed=(missing.mesh)
      quiet_flag=(-q)
      quiet=(-q sphere.mesh quiet-out.meshb min_level=4 max_level=5)
      interrupt=(big.mesh int-out.meshb)
      ignore=(-q mid.mesh ign-out.meshb min_level=4 max_level=5) ;;
    qv-clean)
      failed=(missing.stl out.mesh)
      quiet_flag=(-q)
      quiet=(-q "$data/defective_box.stl" quiet-out.mesh)
      interrupt=(big.mesh int-out.mesh)
      ignore=(-q mid.mesh ign-out.mesh) ;;
    qv-mesh-report)
      failed=(missing.mesh)
      quiet_flag=(-q)
      quiet=(-q "$data/cube.mesh" quiet-out)
      interrupt=(big.mesh int-out)
      ignore=(-q big.mesh ign-out) ;;
    skarven)
      failed=(--in missing.mesh --out never.mesh)
      quiet_flag=(--verbose 0)
      quiet=(--in sphere.mesh --out quiet-out.mesh --verbose 0)
      interrupt=(--in big.mesh --out int-out.mesh)
      ignore=(--in mid.mesh --out ign-out.mesh --verbose 0) ;;
    skarven_mpi)
      # The help and the command line only: the stub glue runs no job.
      group=0
      run help.out help.err --help
      [ "$rc" = 0 ] && [ ! -s help.err ] || fault "--help exits $rc or writes on standard error"
      group=1
      run h.out h.err -h
      [ "$rc" = 0 ] && cmp -s h.out help.out || fault "-h exits $rc or does not print the help"
      group=6
      [ -z "$(expand help.out | awk 'length > 80')" ] || fault "--help has lines over 80 columns"
      group=4
      timeout 120 "$exe" --help > /dev/full 2> /dev/null
      [ "$?" != 0 ] || fault "--help > /dev/full exits 0"
      group=3
      run unknown.out unknown.err --no-such-option
      [ "$rc" = 2 ] && [ "$(wc -l < unknown.err)" = 1 ] || fault "an unknown option exits $rc or is not one line"
      continue ;;
    druxw)
      failed=(missing.mesh out.mesh)
      quiet_flag=(-v 0)
      quiet=(-v 0 sphere.mesh quiet-out.mesh)
      interrupt=(big.mesh int-out.mesh)
      ignore=(-v 0 mid.mesh ign-out.mesh) ;;
    drux)
      failed=(-O S missing.mesh out.mesh)
      quiet_flag=(-v 0)
      quiet=(-O S -v 0 sphere.mesh quiet-out.mesh)
      interrupt=(-O S big.mesh int-out.mesh)
      ignore=(-O S -v 0 mid.mesh ign-out.mesh) ;;
    qv-lissora)
      failed=(--in missing.mesh --out never.mesh)
      quiet_flag=(--verbose 0)
      quiet=(--in sphere.mesh --out quiet-out.mesh -W --verbose 0)
      interrupt=(--in sphere.mesh --out int-out.mesh -W -D delay=30)
      ignore=(--in sphere.mesh --out ign-out.mesh -W --verbose 0 -D delay=1) ;;
    *)
      group=0
      fault "no row for this program"
      continue ;;
  esac
  check
  [ "$name" = qv-demo ] && check_demo_roads
  [ "$name" = qv-lissora ] && check_lissora_help
done
passing=0
for g in 1 2 3 4 5 6 7 8; do
  if [ -n "${bad[$g]:-}" ]; then
    echo "group $g fails: ${group_names[$g]}"
  else
    echo "group $g passes: ${group_names[$g]}"
    passing=$((passing + 1))
  fi
done
echo "$passing of 8 groups pass${bad[0]:+; the other checks fail}"
echo "$faults fault(s) in $# programs"
[ "$faults" = 0 ]
