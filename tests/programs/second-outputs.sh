#!/usr/bin/env bash
# The files of a run beside its main output, and the inputs it opens:
#   1. qv-mesh-report's .meshb and .bdf reaching one file through a link (or
#      a hard link) are refused before anything is read, both files as they
#      were;
#   2. qv-lissora's size map reaching its mesh output through a link, the
#      mesh there or still to come, likewise;
#   3. skarven's subdomain and .global files reaching the merged mesh, the
#      input or each other, likewise;
#   4. a pipe as the input of every program, as a size map or as a
#      periodicity file, refused at once (within 5 s, with the sentence
#      that says what it is);
#   5. an output that replaces a 0600 file keeps 0600 (the report's pair,
#      skarven's .global files, a mesher's mesh);
#   6. skarven's numbered files checked as one family before the run (a
#      member of the second subdomain that stands, a folder, a pipe),
#      each refusal said once, and put in place together: an end signal
#      while the family is written leaves every earlier file or every new
#      one;
#   7. the outputs of one run interrupted at moments that sweep the writing
#      of its outputs (SIGHUP, SIGINT, SIGTERM in turn) are all the earlier
#      files or all new ones, never a mix, and no temporary is left beside
#      them.
# The interrupted runs wait for their moment: one is ended halfway to its
# writing, the others at the first new name in the folder (a temporary: the
# outputs are being written), then a delay across the writing as a whole
# run took it, so that a slow machine sweeps the same moments as a quick
# one.
#   second-outputs.sh DATA WORK NAME=PATH...
# DATA is examples/data, WORK a scratch folder, NAME=PATH the programs. A
# row whose program was not given is skipped. Prints each fault, one line a
# group and "second outputs: K of 7 groups pass"; exits 1 on a fault.
set -u
scripts=$(cd "$(dirname "$0")" && pwd)
data=$(realpath "$1") work=$(realpath -m "$2")
shift 2
declare -A exe
for pair in "$@"; do exe[${pair%%=*}]=$(realpath "${pair#*=}"); done
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1
faults=0 group_faults=0

fault() {
  faults=$((faults + 1))
  group_faults=$((group_faults + 1))
  echo "  $case: $*"
}

# A fresh folder for one case, the sphere in it as in.mesh.
fresh() {
  case=$1
  rm -rf "$work/case"
  mkdir "$work/case"
  cd "$work/case" || exit 1
  cp "$data/sphere.mesh" in.mesh
}

# run PROGRAM ARGS...: under `timeout 5`, standard output and error in
# out.txt, the status in $rc.
run() {
  local program=$1
  shift
  timeout 5 "${exe[$program]}" "$@" < /dev/null > out.txt 2>&1
  rc=$?
}

# The folder's listing with each file's link target and bytes (a pipe's
# never read).
state() {
  for f in *; do
    [ "$f" = out.txt ] && continue
    printf '%s %s %s\n' "$f" "$(readlink "$f")" "$([ -f "$f" ] && cksum < "$f")"
  done
}

# refused PATTERN: the run failed, in time, saying PATTERN, and changed no
# file of the folder.
refused() {
  if [ "$rc" = 124 ]; then
    fault "still running after 5 s"
  elif [ "$rc" = 0 ]; then
    fault "exits 0"
  fi
  grep -q -- "$1" out.txt || fault "says no \"$1\": $(head -c 300 out.txt)"
  [ "$(state)" = "$before" ] || fault "files changed: $(state | tr '\n' ';')"
}

# writing LISTING PID: waits until the folder holds a name LISTING does not
# (the run's first temporary) or the run PID has ended; 0 in the first case.
writing() {
  while kill -0 "$2" 2> /dev/null; do
    [ "$(ls -A)" = "$1" ] || return 0
    sleep 0.005
  done
  return 1
}

# window LISTING FILES COMMAND...: runs COMMAND whole in the background,
# FILES holding "old", and prints in ms how long it took to begin writing
# (its first new name in the folder) and how long it wrote (until none of
# FILES holds "old", or its end); the run's status.
window() {
  local listing=$1 files=$2 pid start begun end rc f
  shift 2
  start=$(date +%s%N)
  "$@" < /dev/null > out.txt 2>&1 &
  pid=$!
  writing "$listing" "$pid"
  begun=$(date +%s%N)
  while kill -0 "$pid" 2> /dev/null; do
    for f in $files; do echo old | cmp -s - "$f" && break; done || break
    sleep 0.005
  done
  end=$(date +%s%N)
  wait "$pid"
  rc=$?
  echo $(((begun - start) / 1000000)) $(((end - begun) / 1000000))
  return "$rc"
}

# at ROUND ROUNDS LEAD MS: round ROUND's delay (ROUNDS rounds; LEAD MS as
# window prints): round 0 from the start, halfway to the writing; the others
# after the first new name, from 0 to a little past the writing's length.
at() {
  awk -v k="$1" -v n="$2" -v lead="$3" -v ms="$4" \
    'BEGIN { printf "%.4f", k == 0 ? lead / 2000 : 1.2 * ms * (k - 1) / (n - 1) / 1000 }'
}

end_group() {
  if [ "$group_faults" = 0 ]; then
    echo "group $1: pass"
    passed=$((passed + 1))
  else
    echo "group $1: FAIL"
  fi
  group_faults=0
}
passed=0
one_file="are one file: give them other names"

echo "group 1: the report's pair reaching one file"
if [ -n "${exe[qv-mesh-report]:-}" ]; then
  # setup|pattern of the refusal
  for row in "ln -s r.meshb r.bdf; echo old > r.meshb|the outputs r.meshb and r.bdf $one_file" \
             "ln -s r.meshb r.bdf|the outputs r.meshb and r.bdf $one_file" \
             "echo old > r.bdf; ln -s r.bdf r.meshb|the outputs r.meshb and r.bdf $one_file" \
             "echo old > r.meshb; ln r.meshb r.bdf|the outputs r.meshb and r.bdf $one_file"; do
    fresh "qv-mesh-report: ${row%%|*}"
    eval "${row%%|*}"
    before=$(state)
    run qv-mesh-report -q in.mesh r
    refused "${row#*|}"
  done
fi
end_group 1

echo "group 2: qv-lissora's size map reaching its mesh"
if [ -n "${exe[qv-lissora]:-}" ]; then
  for setup in "echo old > o.mesh; ln -s o.mesh s.sol" "ln -s o.mesh s.sol" "echo old > o.mesh; ln o.mesh s.sol"; do
    fresh "qv-lissora: $setup"
    eval "$setup"
    before=$(state)
    run qv-lissora --in in.mesh --out o.mesh --write_sizemap s.sol -W
    refused "the outputs o.mesh and s.sol $one_file"
  done
fi
end_group 2

echo "group 3: skarven's subdomain and .global files reaching another file"
if [ -n "${exe[skarven]:-}" ]; then
  for row in "echo old > r.mesh; ln -s r.mesh r.000001.mesh|the outputs r.000001.mesh and r.mesh $one_file" \
             "ln -s r.mesh r.000001.global|the outputs r.000001.global and r.mesh $one_file" \
             "ln -s r.000001.mesh r.mesh|the outputs r.000001.mesh and r.mesh $one_file" \
             "echo old > r.mesh; ln r.mesh r.000002.global|the outputs r.000002.global and r.mesh $one_file" \
             "ln -s r.000001.global r.000001.mesh|the outputs r.000001.mesh and r.000001.global $one_file" \
             "ln -s in.mesh r.000001.global|the output r.000001.global is the input file in.mesh" \
             "ln in.mesh r.000001.mesh|the output r.000001.mesh is the input file in.mesh"; do
    fresh "skarven: ${row%%|*}"
    eval "${row%%|*}"
    before=$(state)
    run skarven --in in.mesh --out r.mesh -W --merge_subdomains yes --discard_subdomains no --verbose 0
    refused "${row#*|}"
  done
  # A run that writes no subdomain file is not refused for one.
  fresh "skarven: subdomains discarded, a link r.000001.mesh to r.mesh"
  ln -s r.mesh r.000001.mesh
  run skarven --in in.mesh --out r.mesh -W --verbose 0
  [ "$rc" = 0 ] || fault "exits $rc: $(head -c 300 out.txt)"
  [ -L r.000001.mesh ] && [ -s r.mesh ] || fault "r.mesh not written beside the link"
fi
end_group 3

echo "group 4: a pipe as an input"
pipe="it is not a regular file (a device, a pipe or a socket)"
# program|the pipe's name|arguments ("@" the pipe)
for row in "qv-tetra-mesh|p.mesh|@ o.meshb" "qv-hexa-mesh|p.mesh|@ o.meshb" "qv-hybrid-mesh|p.mesh|@ o.meshb" \
           "skarven|p.mesh|--in @ --out o.mesh" "qv-clean|p.mesh|@ o.mesh" "qv-clean|p.stl|@ o.mesh" \
           "drux|p.mesh|-O S @ o.mesh" "druxw|p.mesh|@ o.mesh" "qv-lissora|p.mesh|--in @ --out o.mesh" \
           "qv-demo|p.mesh|--in @ --out o.mesh" "qv-demo|p.step|--in @ --out o.mesh" \
           "qv-mesh-report|p.mesh|@ o" \
           "qv-lissora|p.sol|--in in.mesh --read_sizemap @ --out o.mesh" \
           "qv-lissora|p.bb|--in in.mesh --read_sizemap @ --out o.mesh" \
           "qv-demo|p.sol|--in in.mesh --sizemap @ --out o.mesh" \
           "qv-demo|p.txt|--in $data/holed_box.step --periodicity @ --out o.mesh"; do
  IFS='|' read -r program name arguments <<< "$row"
  [ -n "${exe[$program]:-}" ] || continue
  fresh "$program ${arguments//@/$name}"
  mkfifo "$name"
  before=$(state)
  # shellcheck disable=SC2086
  run "$program" ${arguments//@/$name}
  refused "cannot read $name: $pipe"
done
end_group 4

echo "group 5: an output over a 0600 file keeps 0600"
mode() { stat -c %a "$1"; }
# program|files made 0600 beforehand|arguments
for row in "qv-mesh-report|r.meshb r.bdf|-q in.mesh r" \
           "skarven|r.mesh r.000001.mesh r.000001.global|--in in.mesh --out r.mesh -W --merge_subdomains yes --discard_subdomains no --verbose 0" \
           "qv-tetra-mesh|o.meshb|-q in.mesh o.meshb"; do
  IFS='|' read -r program files arguments <<< "$row"
  [ -n "${exe[$program]:-}" ] || continue
  fresh "$program"
  for f in $files; do
    echo old > "$f"
    chmod 600 "$f"
  done
  # shellcheck disable=SC2086
  timeout 60 "${exe[$program]}" $arguments < /dev/null > out.txt 2>&1
  rc=$?
  [ "$rc" = 0 ] || fault "exits $rc: $(head -c 300 out.txt)"
  for f in $files; do
    echo old | cmp -s - "$f" && fault "$f not written"
    [ "$(mode "$f")" = 600 ] || fault "$f is $(mode "$f"), not 600"
  done
done
end_group 5

echo "group 6: skarven's numbered files checked and put in place as one family"
if [ -n "${exe[skarven]:-}" ]; then
  parts="--in in.mesh --out o.mesh --merge_subdomains no --discard_subdomains no --number_of_subdomains 2 --verbose 0"
  # setup|-W or not|pattern of the refusal: every member checked before the
  # run, not the first subdomain's alone.
  for row in "echo mine > o.000002.global||the potential output o.000002.global exists: -W replaces" \
             "mkdir o.000002.mesh|-W|cannot write o.000002.mesh: it is a folder" \
             "mkfifo o.000002.mesh|-W|cannot write o.000002.mesh: it is not a regular file" \
             "mkfifo o.000001.global|-W|cannot write o.000001.global: it is not a regular file" \
             "ln -s in.mesh o.000002.global|-W|the output o.000002.global is the input file in.mesh"; do
    IFS='|' read -r setup overwrite pattern <<< "$row"
    fresh "skarven: $setup $overwrite"
    eval "$setup"
    before=$(state)
    # shellcheck disable=SC2086
    run skarven $parts $overwrite
    refused "$pattern"
    # Said once, with its cause, in the run's one line.
    [ "$(grep -c "${setup##* }" out.txt)" = 1 ] && [ "$(wc -l < out.txt)" = 1 ] ||
      fault "not said once in one line: $(head -c 300 out.txt)"
  done
  # An end signal while the family is written leaves every earlier file or
  # every new one, and no temporary: the run is ended the moment its first
  # temporary appears, then at delays across the writing.
  . "$scripts/uv-sphere.sh"
  fresh "skarven: an interrupted family"
  uv_sphere 20 40 > in.mesh
  family="o.mesh o.000001.mesh o.000001.global o.000002.mesh o.000002.global o.000003.mesh o.000003.global"
  args=(--in in.mesh --out o.mesh -W --discard_subdomains no --number_of_subdomains 3 --max_number_of_threads 3
        --verbose 0)
  : > out.txt
  for f in $family; do echo old > "$f"; done
  times=$(window "$(ls -A)" "$family" timeout 60 "${exe[skarven]}" "${args[@]}") || fault "a whole run fails: $(head -c 300 out.txt)"
  rounds=6
  for ((k = 0; k <= rounds; k++)); do
    for f in $family; do echo old > "$f"; done
    : > out.txt
    listing=$(ls -A)
    timeout 60 "${exe[skarven]}" "${args[@]}" < /dev/null > out.txt 2>&1 &
    pid=$!
    if [ "$k" = 0 ]; then sleep "$(at 0 "$rounds" $times)"
    else writing "$listing" "$pid" && sleep "$(at "$k" "$rounds" $times)"; fi
    kill -TERM "$pid" 2> /dev/null
    wait "$pid"
    old=0
    for f in $family; do grep -qx old "$f" && old=$((old + 1)); done
    [ "$old" = 0 ] || [ "$old" = 7 ] || fault "run $k: $old of 7 files old, the others new"
    left=$(ls -A | grep -vxF -e in.mesh -e out.txt $(printf -- '-e %s ' $family))
    [ -z "$left" ] || fault "run $k: left behind: $left"
  done
fi
end_group 6

echo "group 7: the outputs of one interrupted run, all old or all new"
. "$scripts/uv-sphere.sh"
# The normal tool works longer a triangle than the report: a smaller sphere
# keeps its runs as short.
uv_sphere 60 120 > "$work/small.mesh"
uv_sphere 100 200 > "$work/big.mesh"
# program|input (in the case's folder as in.mesh)|the run's outputs|arguments
for row in "druxw|$work/small.mesh|o.mesh o.bb|-BM -f in.mesh o.mesh" \
           "qv-lissora|$data/sphere.mesh|o.mesh q.bb|--in in.mesh --out o.mesh --write_quality q.bb -W --verbose 0" \
           "qv-mesh-report|$work/big.mesh|r.meshb r.bdf|-q in.mesh r"; do
  IFS='|' read -r program input files arguments <<< "$row"
  [ -n "${exe[$program]:-}" ] || continue
  fresh "$program"
  cp "$input" in.mesh
  : > out.txt
  for f in $files; do echo old > "$f"; done
  # shellcheck disable=SC2086
  times=$(window "$(ls -A)" "$files" "${exe[$program]}" $arguments) || fault "a whole run fails: $(head -c 300 out.txt)"
  signals=(HUP INT TERM)
  rounds=6
  for ((i = 0; i <= rounds; i++)); do
    for f in $files; do echo old > "$f"; done
    : > out.txt
    listing=$(ls -A)
    # Job control on (a process group of its own), and the end signals at
    # their default whatever the test's caller set (a background job of a
    # script starts with SIGINT ignored, and keeps it so).
    set -m
    # shellcheck disable=SC2086
    env --default-signal=HUP,INT,TERM "${exe[$program]}" $arguments < /dev/null > out.txt 2>&1 &
    pid=$!
    set +m
    delay=$(at "$i" "$rounds" $times)
    if [ "$i" = 0 ]; then
      at="SIG${signals[$((i % 3))]} ${delay} s into the run"
      sleep "$delay"
    else
      at="SIG${signals[$((i % 3))]} ${delay} s into the writing"
      writing "$listing" "$pid" && sleep "$delay"
    fi
    kill -"${signals[$((i % 3))]}" "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    old=0 new=0
    for f in $files; do
      if echo old | cmp -s - "$f"; then old=$((old + 1)); else new=$((new + 1)); fi
    done
    [ "$old" = 0 ] || [ "$new" = 0 ] || fault "$at: $old earlier and $new new files of $files"
    [ "$(ls -A)" = "$listing" ] || fault "$at leaves $(comm -13 <(echo "$listing") <(ls -A) | tr '\n' ' ')"
  done
done
end_group 7

echo "second outputs: $passed of 7 groups pass"
[ "$faults" = 0 ]
