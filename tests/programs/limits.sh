#!/usr/bin/env bash
# A program that meets a limit of its process says so in one line of
# words on standard error and writes nothing broken, in every program:
#   stack    a 32 KB stack (ulimit -s): "not enough stack", the program's
#            failing status, no output; a SIGSEGV sent to a run is no
#            overflow: it ends the run by that signal, not called one;
#   pipe     --help into a pipe no one reads: the failing status (1, 10 for
#            qv-lissora) and one line saying the help cannot be written; a
#            qv-lissora run so: its notice says why, no internal error; a
#            skarven run whose reader goes while it writes: no temporary;
#   memory   under an address-space limit (ulimit -v) on a sphere of 54,080
#            or 512,000 triangles: "not enough memory" once, no output, no
#            abort; qv-hexa-mesh meshes within the limit (judged by
#            check_hexa_overlaps.py).
# The stack and memory groups are left out where the programs cannot start
# under a limit at all (a sanitizer's shadow memory and larger frames).
#   limits.sh DATA WORK GROUPS NAME=PATH...
# GROUPS is a comma list of stack, pipe, memory; NAME=PATH the programs
# (qv-tetra-mesh, qv-hexa-mesh, qv-hybrid-mesh, qv-clean, qv-mesh-report,
# skarven, skarven_mpi, qv-demo, qv-demo-cad-samples, qv-lissora, druxw,
# drux). Prints every fault and "k of n rows pass" last; fails unless
# every row passes.
set -u
here=$(cd "$(dirname "$0")" && pwd)
data=$(realpath "$1") work=$2 groups=$3
shift 3
declare -A exe=()
for pair in "$@"; do exe[${pair%%=*}]=$(realpath "${pair#*=}"); done
rm -rf "$work" && mkdir -p "$work"
work=$(realpath "$work")
cd "$work" || exit 1
cp "$data/sphere.mesh" sphere.mesh
rows=0 passed=0

# row NAME STATUS TEXT COMMAND...: run in WORK; the status, TEXT on standard
# error once (and in its one line while one_line is 1; qv-lissora's " %%"
# frame lines not counted), no file o.* left, no abort.
one_line=1
row() {
  local name=$1 status=$2 text=$3
  shift 3
  rows=$((rows + 1))
  rm -f o.* .o.*
  timeout 300 "$@" >"$name.out" 2>"$name.err" </dev/null
  local rc=$? fault=""
  [ "$rc" = "$status" ] || fault="exit $rc, not $status"
  [ "$(grep -cF -- "$text" "$name.err")" = 1 ] || fault="$fault${fault:+; }\"$text\" not said once"
  local lines
  lines=$(grep -cv '^ *\(%%\)\? *$' "$name.err")
  [ "$one_line" = 0 ] || [ "$lines" = 1 ] || fault="$fault${fault:+; }$lines lines on standard error"
  grep -q 'terminate called\|Aborted' "$name.err" && fault="$fault${fault:+; }an abort"
  compgen -G "o.*" >/dev/null || compgen -G ".o.*" >/dev/null && fault="$fault${fault:+; }left $(ls -A | grep '^\.\?o\.' | tr '\n' ' ')"
  if [ -n "$fault" ]; then
    echo "FAIL: $name: $fault"
    sed 's/^/    /' "$name.err" | head -n 4
  else
    passed=$((passed + 1))
  fi
}
# Under a limit: "${limited[@]}" KIND LIMIT COMMAND...
limited=(bash -c 'ulimit -"$0" "$1" && shift && exec "$@"')
# The arguments of a run of each program on INPUT, writing o.*.
runs() {
  local in=$1
  case $2 in
    qv-tetra-mesh | qv-hexa-mesh | qv-hybrid-mesh | qv-clean) echo "-q $in o.mesh" ;;
    qv-mesh-report) echo "-q $in o" ;;
    skarven | skarven_mpi | qv-lissora) echo "--in $in --out o.mesh --verbose 0 -W" ;;
    qv-demo) echo "--in $in --out o.mesh --verbose 0 -W" ;;
    qv-demo-cad-samples) echo "capacitor o.step" ;;
    druxw) echo "-v 0 -f $in o.mesh" ;;
    drux) echo "-v 0 -O S -f $in o.mesh" ;;
  esac
}
# The status of a run that fails (stack or memory).
failed() {
  case $1 in
    skarven | skarven_mpi) echo 255 ;;
    qv-lissora) echo "${2:-74}" ;;
    *) echo 1 ;;
  esac
}
# Whether the programs start under the limits at all.
limits_apply() { "${limited[@]}" v 400000 "${exe[qv-tetra-mesh]:-${exe[druxw]:-true}}" --help >/dev/null 2>&1; }

case ,$groups, in
  *,stack,*)
    if limits_apply; then
      for name in "${!exe[@]}"; do
        # skarven_mpi's run is skarven's; without a launcher it ends at its
        # start, short of any stack.
        [ "$name" = skarven_mpi ] && continue
        # shellcheck disable=SC2046
        row "stack-$name" "$(failed "$name")" "$name: not enough stack: the run stops" \
          "${limited[@]}" s 32 "${exe[$name]}" $(runs sphere.mesh "$name")
      done
      # A SIGSEGV sent to a run is no stack overflow: the run ends by it,
      # and says no overflow. The run is stopped from its start, so that
      # the signal reaches it whenever it began to catch signals.
      if [ -n "${exe[qv-tetra-mesh]:-}" ]; then
        rows=$((rows + 1))
        "${exe[qv-tetra-mesh]}" -q sphere.mesh o.mesh >segv.out 2>segv.err </dev/null &
        pid=$!
        kill -STOP "$pid" 2>/dev/null
        kill -SEGV "$pid" 2>/dev/null
        kill -CONT "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        rc=$?
        if [ "$rc" = $((128 + 11)) ] && ! grep -qs 'stack' segv.err; then
          passed=$((passed + 1))
        else
          echo "FAIL: segv-sent: exit $rc: $(head -c 200 segv.err)"
        fi
      fi
    fi ;;
esac

case ,$groups, in
  *,pipe,*)
    # Standard output a pipe whose reading end is closed before the
    # program starts; SIGPIPE at its default, as a shell leaves it.
    for name in "${!exe[@]}"; do
      status=1
      [ "$name" = qv-lissora ] && status=10
      row "pipe-$name" "$status" "$name: cannot write the help on standard output: Broken pipe" \
        python3 -c 'import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execv(sys.argv[1], sys.argv[1:])' "${exe[$name]}" --help
    done
    # qv-lissora's run into such a pipe: its notice says the reader has
    # gone, no internal error (in its frame of two lines).
    if [ -n "${exe[qv-lissora]:-}" ]; then
      one_line=0
      row pipe-run-qv-lissora 74 "its standard output is a pipe whose reader has gone" \
        python3 -c 'import os, signal, sys
signal.signal(signal.SIGPIPE, signal.SIG_DFL)
r, w = os.pipe()
os.close(r)
os.dup2(w, 1)
os.execv(sys.argv[1], sys.argv[1:])' "${exe[qv-lissora]}" --in sphere.mesh --out o.mesh -W
      one_line=1
    fi
    # skarven's standard output closed while it writes its files (the
    # reader gone at its line "Writing k.mesh"): the run may end by
    # SIGPIPE, but leaves no temporary (one was left, hidden, beside k.mesh).
    if [ -n "${exe[skarven]:-}" ]; then
      rows=$((rows + 1))
      python3 "$here/geodesic_sphere.py" 20 >pipe-sphere.mesh
      rm -rf pipe-run && mkdir pipe-run
      (cd pipe-run && python3 -c 'import subprocess, sys
p = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
for line in p.stdout:
    if line.startswith(b"Writing k.mesh"):
        break
p.stdout.close()
sys.exit(-p.wait())' "${exe[skarven]}" --in ../pipe-sphere.mesh --out k.mesh --discard_subdomains no --optimisation no)
      rc=$?
      left=$(cd pipe-run && ls -A | grep '^\.' | tr '\n' ' ')
      if { [ "$rc" = 13 ] || [ "$rc" = 0 ]; } && [ -z "$left" ]; then
        passed=$((passed + 1))
      else
        echo "FAIL: pipe-run-skarven: status $rc, left $left"
      fi
    fi ;;
esac

case ,$groups, in
  *,memory,*)
    if limits_apply; then
      # skarven and qv-lissora say a failure in their own frame of lines.
      one_line=0
      python3 "$here/geodesic_sphere.py" 52 >g52.mesh
      python3 "$here/geodesic_sphere.py" 160 >g160.mesh
      # program|input|limit in KB|the words
      for r in "qv-tetra-mesh|g52.mesh|150000|qv-tetra-mesh: not enough memory to mesh g52.mesh: nothing written" \
               "qv-hybrid-mesh|g52.mesh|150000|qv-hybrid-mesh: not enough memory to mesh g52.mesh: nothing written" \
               "qv-clean|g160.mesh|150000|qv-clean: not enough memory" \
               "druxw|g160.mesh|150000|druxw: not enough memory: nothing written" \
               "drux|g160.mesh|150000|drux: not enough memory: nothing written" \
               "skarven|g52.mesh|150000|Not enough Memory" \
               "qv-demo|g52.mesh|150000|Not enough memory" \
               "qv-lissora|g52.mesh|150000|not enough memory"; do
        IFS='|' read -r name input limit text <<<"$r"
        [ -n "${exe[$name]:-}" ] || continue
        # shellcheck disable=SC2046
        row "memory-$name" "$(failed "$name" 30)" "$text" "${limited[@]}" v "$limit" "${exe[$name]}" $(runs "$input" "$name")
      done
      # The drux road: its tool started, the workers short.
      [ -n "${exe[qv-hybrid-mesh]:-}" ] &&
        row memory-qv-hybrid-mesh-drux 1 "qv-hybrid-mesh: not enough memory to mesh g52.mesh: nothing written" \
          "${limited[@]}" v 150000 "${exe[qv-hybrid-mesh]}" -q g52.mesh o.mesh normal_computation_mode=drux
      # qv-hexa-mesh stops refining within the limit and meshes: its tables
      # sized for the levels it built (they ran out of room: "No more free
      # vertices available").
      if [ -n "${exe[qv-hexa-mesh]:-}" ]; then
        rows=$((rows + 1))
        "${limited[@]}" v 180000 "${exe[qv-hexa-mesh]}" -q g52.mesh h.mesh >hexa.out 2>hexa.err </dev/null
        rc=$?
        # The mesh judged apart from the mesher: no overlap, the sphere's
        # volume within 2 %.
        if [ "$rc" = 0 ] && grep -q "warning 4008303: the octree stops at level" hexa.err &&
          python3 "$here/check_hexa_overlaps.py" g52.mesh h.mesh 2 >hexa.check 2>&1; then
          passed=$((passed + 1))
        else
          echo "FAIL: memory-qv-hexa-mesh: exit $rc: $(head -c 300 hexa.err) $(tail -n 1 hexa.check 2>/dev/null)"
        fi
      fi
    fi ;;
esac

echo "$passed of $rows rows pass"
[ "$passed" = "$rows" ]
