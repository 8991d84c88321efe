#!/usr/bin/env bash
# What every program of the suite does the same way, one row a program:
# --help on standard output, whole, status 0, nothing on standard error, and
# its exit statuses the row of docs/programs.md's table; an unknown option
# refused with status 2 in one line on standard error; a run that fails
# ends with a status of the table's "failed" column; the quiet form prints
# at most three lines (the errors and the final line), no banner.
#   conventions.sh DOCS DATA WORK NAME=PATH...
# DOCS is docs/programs.md, DATA the bundled examples/data, WORK an empty
# scratch folder; NAME=PATH the programs to check (a program without a row
# below fails). Prints every fault and exits 1 if there is one.
set -u
docs=$1 data=$2 work=$3
shift 3
mkdir -p "$work"
cd "$work" || exit 1
sphere=$data/sphere.mesh step=$data/holed_box.step
cp "$sphere" sphere.mesh
faults=0

fault() {
  faults=$((faults + 1))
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

check() {
  local row help_statuses doc_statuses
  row=$(table_row "$name")
  [ -n "$row" ] || { fault "no row in $docs"; return; }
  # The help.
  run help.out help.err --help
  [ "$rc" = 0 ] || fault "--help exits $rc"
  [ -s help.err ] && fault "--help writes on standard error: $(head -c 200 help.err)"
  grep -q '^Usage: \|USAGE$' help.out || fault "--help has no usage line"
  grep -q '^Exit status:$' help.out || fault "--help lists no exit status"
  # The numbers of the help's last section and of the table's row.
  help_statuses=$(sed -n '/^Exit status:$/,$p' help.out | sed 1d | numbers)
  doc_statuses=$(for c in 1 2 3 4; do cell "$row" $c; done | numbers)
  [ "$help_statuses" = "$doc_statuses" ] ||
    fault "--help's exit statuses ($help_statuses) are not the table's ($doc_statuses)"
  # An unknown option.
  run unknown.out unknown.err "${unknown[@]}"
  [ "$rc" = 2 ] || fault "an unknown option exits $rc, not 2"
  [ "$(wc -l < unknown.err)" -ge 1 ] || fault "an unknown option is not said on standard error"
  # A failed run.
  run failed.out failed.err "${failed[@]}"
  grep -q "\(^\| \)$rc\($\| \)" <<< "$(cell "$row" 2 | numbers)" ||
    fault "a failed run exits $rc, not a status of the table's column ($(cell "$row" 2))"
  [ -s failed.err ] || fault "a failed run does not say why on standard error"
  # The quiet form.
  rm -f quiet-out.*
  run quiet.out quiet.err "${quiet[@]}"
  [ "$rc" = 0 ] || fault "the quiet run exits $rc: $(head -c 300 quiet.err)"
  local lines
  lines=$(cat quiet.out quiet.err | wc -l)
  [ "$lines" -le 3 ] || fault "the quiet run prints $lines lines: $(head -5 quiet.out quiet.err)"
}

for program in "$@"; do
  name=${program%%=*} exe=${program#*=}
  unknown=(--no-such-option) failed=() quiet=()
  case $name in
    qv-demo)
      failed=(--in missing.step)
      quiet=(--in "$step" --out quiet-out.mesh --verbose 0 --global_physical_size 20) ;;
    qv-demo-cad-samples)
      unknown=(--no-such-option out.step)
      failed=(box no-such-folder/out.step)
      quiet=(box quiet-out.step) ;;
    qv-tetra-mesh | qv-hybrid-mesh)
      failed=(missing.mesh)
      quiet=(-q sphere.mesh quiet-out.meshb) ;;
    qv-hexa-mesh)
      failed=(missing.mesh)
      quiet=(-q sphere.mesh quiet-out.meshb min_level=4 max_level=5) ;;
    qv-clean)
      failed=(missing.stl out.mesh)
      quiet=(-q "$data/defective_box.stl" quiet-out.mesh) ;;
    qv-mesh-report)
      failed=(missing.mesh)
      quiet=(-q "$data/cube.mesh" quiet-out) ;;
    skarven)
      failed=(--in missing.mesh --out never.mesh)
      quiet=(--in sphere.mesh --out quiet-out.mesh --verbose 0) ;;
    skarven_mpi)
      # The help and the command line only: the stub glue runs no job.
      run help.out help.err --help
      [ "$rc" = 0 ] && [ ! -s help.err ] || fault "--help exits $rc or writes on standard error"
      run unknown.out unknown.err --no-such-option
      [ "$rc" = 2 ] || fault "an unknown option exits $rc, not 2"
      continue ;;
    druxw)
      failed=(missing.mesh out.mesh)
      quiet=(-v 0 sphere.mesh quiet-out.mesh) ;;
    drux)
      failed=(-O S missing.mesh out.mesh)
      quiet=(-O S -v 0 sphere.mesh quiet-out.mesh) ;;
    qv-lissora)
      failed=(--in missing.mesh --out never.mesh)
      quiet=(--in sphere.mesh --out quiet-out.mesh -W --verbose 0) ;;
    *)
      fault "no row for this program"
      continue ;;
  esac
  check
done
echo "$faults fault(s) in $# programs"
[ "$faults" = 0 ]
