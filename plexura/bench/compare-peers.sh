#!/usr/bin/env bash
# Side by side on real CAD files from Debian packages: qv-demo (our surface
# road), Gmsh's 2-D meshing (gmsh -2) and, for the road to a volume, qv-demo
# then our tetra mesher (qv_surface_tool mesh) against gmsh -3. Every output
# is checked by the same checker (qv-cad-check, which shares no code with
# the meshers): free sides on the faces of the CAD's solids (holes; the
# borders of open sheets are not), sides of
# three or more triangles, sides two triangles run the same way, flat
# triangles, crossing triangles (exact predicates), the enclosed volume
# against the CAD's solids, and the angles; tetrahedral meshes by
# qv_surface_tool check. Gmsh runs as a reference only. Each mesher runs
# twice on the surface: ours with a new user's options (a chordal error and
# a largest size) beside Gmsh with a largest size, then both asked the same
# sizes and normal turn, for the time at equal asked options.
#   bash plexura/bench/compare-peers.sh [--bin DIR] [--cache DIR] [--out DIR] [--results DIR]
#                                       [--limit SECONDS] [--kicad N] [--jobs N] [--no-peers]
#                                       [--files LIST] [--report]
# --bin: the build directory holding programs/demo/qv-demo, programs/demo/
# qv-cad-check and tetra/qv_surface_tool (default: build). The CAD files
# come from occt-misc, freecad-common, netgen-doc and N files (default 40)
# of kicad-packages3d, fetched with apt-get download into the cache (never
# committed). --limit bounds every run (default 120 s); --jobs runs files
# side by side (default 2). --files runs the CAD files named in LIST, one
# path a line, in place of the packages' (a file's row is named by its
# folder and its name, as for the packages' files). Writes
# RESULTS/cad-peers.tsv and cad-peers.md; --report writes cad-peers.md again
# from RESULTS/cad-peers.tsv without running anything.
# Exit status 1 when one of our runs crashes, times out or exits 0 with a
# defective surface.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
bin=$root/build
cache=$root/build-bench/cad-cache
out=$root/build-bench/cad-peers
results=$here/results
limit=120
kicad=40
jobs=2
peers=1
one=""
files_from=""
report_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin) bin=$2; shift 2 ;;
    --cache) cache=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --kicad) kicad=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --files) files_from=$2; shift 2 ;;
    --report) report_only=1; shift ;;
    --one) one=$2; shift 2 ;;  # internal: one file, its row on standard output
    *) echo "compare-peers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
bin=$(cd "$bin" && pwd)
demo=$bin/programs/demo/qv-demo
checker=$bin/programs/demo/qv-cad-check
tool=$bin/tetra/qv_surface_tool
for x in "$demo" "$checker" "$tool"; do
  [ -x "$x" ] || { echo "compare-peers.sh: build $x first (targets qv-demo qv_cad_check qv_surface_tool)" >&2; exit 2; }
done

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: in DIR under the time limit; sets rc (or timeout),
# secs (wall) and cpu (user + system seconds).
run() {
  local dir=$1
  shift
  rc=0
  (cd "$dir" && timeout "$limit" /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  [ "$rc" = 124 ] && rc=timeout
  secs=-; cpu=-
  if [ -s "$dir/time.txt" ]; then
    local line
    line=$(tail -n 1 "$dir/time.txt")
    if [[ "$line" =~ ^([0-9.]+)\ ([0-9.]+)\ ([0-9.]+)\ ([0-9]+)$ ]]; then
      secs=${BASH_REMATCH[1]}
      cpu=$(awk -v u="${BASH_REMATCH[2]}" -v s="${BASH_REMATCH[3]}" 'BEGIN { printf "%.2f", u + s }')
    fi
  fi
}

# verdict SOLIDS CHECKLINE: clean or the defects found.
verdict() {
  local solids=$1 line=$2 faults=""
  [ -z "$line" ] && { echo "no_mesh"; return; }
  [ "$(field triangles "$line")" = 0 ] && { echo "empty"; return; }
  [ "$solids" -gt 0 ] && [ "$(field free "$line")" != 0 ] && faults+="free=$(field free "$line"),"
  for k in misoriented degenerate crossing; do
    [ "$(field $k "$line")" != 0 ] && faults+="$k=$(field $k "$line"),"
  done
  echo "${faults:-clean}"
}

# volume error in percent, when the surface is clean, manifold and the CAD
# has solids.
volume_error() {  # cad_volume check_line state
  local v
  v=$(field volume "$2")
  if [ "$3" = clean ] && [ "$(field nonmanifold "$2")" = 0 ] && [ -n "$v" ] &&
     awk -v c="$1" 'BEGIN { exit !(c > 0) }'; then
    awk -v c="$1" -v v="$v" 'BEGIN { d = (v < 0 ? -v : v) - c; if (d < 0) d = -d; printf "%.3f", 100 * d / c }'
  else
    echo -
  fi
}

one_file() {
  local cad=$1 name ext dir facts solids volume diag
  name=$(basename "$(dirname "$cad")")__$(basename "$cad")
  ext=${name##*.}
  dir=$out/runs/$name
  rm -rf "$dir"
  mkdir -p "$dir/ours" "$dir/tetra" "$dir/gmsh2" "$dir/gmsh3"
  facts=$("$checker" cad "$cad" 2> /dev/null || true)
  solids=$(field solids "$facts"); solids=${solids:-0}
  volume=$(field volume "$facts"); volume=${volume:-0}

  # Ours, with the options of a new user.
  cp "$cad" "$dir/ours/in.$ext"
  run "$dir/ours" "$demo" --in "in.$ext" --out out.mesh --chordal_error 0.002r --max_size 0.05r
  local ours_rc=$rc ours_cpu=$cpu ours_line="" ours_state ours_warn
  [ -s "$dir/ours/out.mesh" ] && ours_line=$("$checker" surface "$dir/ours/out.mesh" "$cad" 2> /dev/null || true)
  ours_state=$(verdict "$solids" "$ours_line")
  ours_warn=$(grep -m1 -o 'Warning : [0-9]* [a-z ]*(s)' "$dir/ours/log.txt" | tr ' ' '_' || true)
  # Pairs of the CAD's solids qv-demo reports overlapping.
  local ours_overlaps
  ours_overlaps=$(grep -c '^Warning : solids [0-9]* and [0-9]* overlap' "$dir/ours/log.txt" || true)
  local ours_vol
  ours_vol=$(volume_error "$volume" "$ours_line" "$ours_state")

  # Both meshers asked the same thing: a largest and a smallest size and a
  # normal turn of 8 degrees an element (ours: its defaults spelled out;
  # Gmsh: 45 elements per turn of the curvature). The run above asks ours
  # for a chordal error, which makes up to a hundred times more triangles
  # than Gmsh's run with a largest size only; this pair compares the time
  # at equal asked options.
  local same_rc=- same_cpu=- same_line="" same_state=-
  local gc_rc=- gc_cpu=- gc_line="" gc_state=-
  if [ "$peers" = 1 ]; then
    local dg smax smin
    dg=$(field diagonal "$facts")
    smax=$(awk -v d="${dg:-0}" 'BEGIN { s = 1e22; if (d > 0) s = 0.05 * d; printf "%.6g", s }')
    smin=$(awk -v d="${dg:-0}" 'BEGIN { s = 0; if (d > 0) s = 0.001 * d; printf "%.6g", s }')
    mkdir -p "$dir/same" "$dir/gmsh_curv"
    cp "$cad" "$dir/same/in.$ext"
    run "$dir/same" "$demo" --in "in.$ext" --out out.mesh --max_size 0.05r --min_size 0.001r \
      --geometric_approximation_angle 8
    same_rc=$rc; same_cpu=$cpu
    [ -s "$dir/same/out.mesh" ] && same_line=$("$checker" surface "$dir/same/out.mesh" "$cad" 2> /dev/null || true)
    same_state=$(verdict "$solids" "$same_line")
    rm -f "$dir/same/out.mesh"
    cp "$cad" "$dir/gmsh_curv/in.$ext"
    run "$dir/gmsh_curv" gmsh "in.$ext" -2 -clmax "$smax" -clmin "$smin" -clcurv 45 -format mesh -o out.mesh
    gc_rc=$rc; gc_cpu=$cpu
    [ -s "$dir/gmsh_curv/out.mesh" ] && gc_line=$("$checker" surface "$dir/gmsh_curv/out.mesh" "$cad" 2> /dev/null || true)
    gc_state=$(verdict "$solids" "$gc_line")
    rm -f "$dir/gmsh_curv/out.mesh"
  fi

  # Ours to tetrahedra, from a clean surface of a solid.
  local tet_state=-
  if [ "$solids" -gt 0 ]; then
    if [ "$ours_state" = clean ] && [ "$ours_rc" != timeout ]; then
      run "$dir/tetra" "$tool" mesh "$dir/ours/out.mesh" tets.mesh
      if [ "$rc" = timeout ]; then tet_state=timeout
      elif [ -s "$dir/tetra/tets.mesh" ]; then
        local t
        t=$("$tool" check "$dir/ours/out.mesh" "$dir/tetra/tets.mesh" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
        [ "$(field valid "$t")" = yes ] && tet_state=valid || tet_state="invalid:$(field fault "$t")"
      else
        tet_state="fail"
      fi
      rm -f "$dir/tetra/tets.mesh"
    else
      tet_state=no_surface
    fi
  fi

  local g2_rc=- g2_cpu=- g2_line="" g2_state=- g2_vol=- g3_state=-
  if [ "$peers" = 1 ]; then
    # Gmsh with its own defaults and the same largest size.
    local diag size
    diag=$(field diagonal "$facts")
    # The condition stays out of printf's argument list, where awk reads '>' as a redirection.
    size=$(awk -v d="${diag:-0}" 'BEGIN { s = 1e22; if (d > 0) s = 0.05 * d; printf "%.6g", s }')
    cp "$cad" "$dir/gmsh2/in.$ext"
    run "$dir/gmsh2" gmsh "in.$ext" -2 -clmax "$size" -format mesh -o out.mesh
    g2_rc=$rc; g2_cpu=$cpu
    [ -s "$dir/gmsh2/out.mesh" ] && g2_line=$("$checker" surface "$dir/gmsh2/out.mesh" "$cad" 2> /dev/null || true)
    g2_state=$(verdict "$solids" "$g2_line")
    g2_vol=$(volume_error "$volume" "$g2_line" "$g2_state")
    if [ "$solids" -gt 0 ]; then
      cp "$cad" "$dir/gmsh3/in.$ext"
      run "$dir/gmsh3" gmsh "in.$ext" -3 -clmax "$size" -format mesh -o out.mesh
      if [ "$rc" = timeout ]; then g3_state=timeout
      elif [ -s "$dir/gmsh3/out.mesh" ]; then
        local t v
        t=$("$tool" check "$dir/gmsh3/out.mesh" "$dir/gmsh3/out.mesh" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
        v=$("$checker" volume "$dir/gmsh3/out.mesh" 2> /dev/null || true)
        if [ "$(field valid "$t")" = yes ] && [ "$(field tetrahedra "$v")" != 0 ] && [ "$(field inverted "$v")" = 0 ]; then
          g3_state=valid
        else
          g3_state="invalid:$(field fault "$t"),tets=$(field tetrahedra "$v")"
        fi
      else
        g3_state=fail
      fi
      rm -f "$dir/gmsh3/out.mesh"
    fi
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' \
    "$name" "$solids" "$(field faces "$facts")" \
    "$ours_rc" "$ours_cpu" "$ours_state" "${ours_warn:--}" "$(field triangles "$ours_line")" \
    "$(field p1_angle "$ours_line")" "$ours_vol" "$tet_state" \
    "$g2_rc" "$g2_cpu" "$g2_state" "$(field triangles "$g2_line")" "$(field p1_angle "$g2_line")" "$g2_vol" \
    "$g3_state" "$(field min_angle "$ours_line")" "$(field min_angle "$g2_line")" "${ours_overlaps:-0}" \
    "$same_rc" "$same_cpu" "$same_state" "$(field triangles "$same_line")" \
    "$gc_rc" "$gc_cpu" "$gc_state" "$(field triangles "$gc_line")"
}

if [ -n "$one" ]; then
  one_file "$one"
  exit 0
fi

tsv=$results/cad-peers.tsv
if [ "$report_only" = 1 ]; then
  [ -s "$tsv" ] || { echo "compare-peers.sh: no $tsv to report" >&2; exit 2; }
  mkdir -p "$out"
  load_start='?'; load_end='?'
else
# The files: whole packages' CAD samples, and a spread of the KiCad models.
if [ -n "$files_from" ]; then
  [ -r "$files_from" ] || { echo "compare-peers.sh: cannot read $files_from" >&2; exit 2; }
  files_from=$(cd "$(dirname "$files_from")" && pwd)/$(basename "$files_from")
fi
mkdir -p "$cache/debs" "$cache/files" "$out" "$results"
cache=$(cd "$cache" && pwd)
out=$(cd "$out" && pwd)
list=$out/files.txt
if [ -n "$files_from" ]; then
  grep -iE '\.(step|stp|iges|igs|brep)$' "$files_from" > "$list" || true
else
(
  cd "$cache/debs"
  for p in occt-misc freecad-common netgen-doc kicad-packages3d; do
    ls "$p"_*.deb > /dev/null 2>&1 || apt-get download "$p" > /dev/null
  done
)
: > "$list"
pattern='\.(step|stp|iges|igs|brep)$'
for deb in "$cache"/debs/*.deb; do
  case "$(basename "$deb")" in
    kicad-packages3d_*)
      # Every k-th model (of at most 1.5 MB) in name order.
      dpkg-deb -c "$deb" | awk '{ print $3, $6 }' | grep -iE "$pattern" | awk '$1 <= 1500000 { print $2 }' | sort > "$out/kicad.txt"
      awk -v n="$kicad" -v total="$(wc -l < "$out/kicad.txt")" \
        'BEGIN { step = total / (n > 0 ? n : 1) } n > 0 && (NR - 1) % (step < 1 ? 1 : int(step)) == 0 && picked < n { print; ++picked }' \
        "$out/kicad.txt" > "$out/kicad-picked.txt"
      members=$(cat "$out/kicad-picked.txt") ;;
    *) members=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -iE "$pattern") ;;
  esac
  [ -z "$members" ] && continue
  # Extract only those members, then flatten them under unique names.
  # shellcheck disable=SC2086
  dpkg-deb --fsys-tarfile "$deb" | tar -x -C "$cache/files" $members 2> /dev/null || true
  for m in $members; do
    f=$cache/files/${m#./}
    [ -s "$f" ] && echo "$f" >> "$list"
  done
done
fi
# The same file shipped twice is run once.
xargs -a "$list" -d '\n' md5sum | sort -k1,1 -u | awk '{ print $2 }' | sort > "$list.unique"
mv "$list.unique" "$list"
echo "compare-peers.sh: $(wc -l < "$list") CAD files" >&2

printf 'file\tsolids\tfaces\tours_rc\tours_cpu\tours\tours_warning\tours_triangles\tours_p1_angle\tours_volume_err_pct\tours_tetra\tgmsh2_rc\tgmsh2_cpu\tgmsh2\tgmsh2_triangles\tgmsh2_p1_angle\tgmsh2_volume_err_pct\tgmsh3\tours_min_angle\tgmsh2_min_angle\tours_overlapping_solid_pairs\tsame_rc\tsame_cpu\tsame\tsame_triangles\tgmsh_curv_rc\tgmsh_curv_cpu\tgmsh_curv\tgmsh_curv_triangles\n' > "$tsv"
args=(--bin "$bin" --cache "$cache" --out "$out" --limit "$limit")
[ "$peers" = 1 ] || args+=(--no-peers)
# CPU time grows with the machine's load (shared caches and cores): the
# load is recorded beside the table.
load_start=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
xargs -a "$list" -d '\n' -P "$jobs" -I{} bash "$0" "${args[@]}" --one {} | sort >> "$tsv"
load_end=$(cut -d' ' -f1-3 /proc/loadavg 2> /dev/null || echo '?')
fi

# The reading: counts and medians.
awk -F'\t' -v md="$results/cad-peers.md" -v limit="$limit" '
  function median(a, n,   i, j, t) {
    for (i = 2; i <= n; ++i) for (j = i; j > 1 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n ? (n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2) : "-"
  }
  NR == 1 { next }
  {
    ++files; if ($2 > 0) ++solid_files
    if ($6 == "clean") { ++ours_clean; if ($2 > 0) ++ours_clean_solid }
    if ($14 == "clean") { ++g2_clean; if ($2 > 0) ++g2_clean_solid }
    if ($4 == "0" && $6 != "clean") ++false_success
    if ($4 == "2") ++warned
    if ($21 > 0) ++overlapping
    if ($4 == "timeout") ++ours_timeouts
    if ($4 != "0" && $4 != "1" && $4 != "2" && $4 != "timeout") ++ours_crashes
    if ($11 == "valid") ++ours_tets
    if ($18 == "valid") ++g3_tets
    # Time over the files both finished: a run cut off has no time.
    if ($5 != "-" && $13 != "-") { ours_cpu += $5; g2_cpu += $13; ++timed }
    # The pair asked the same sizes and angle.
    if ($22 == "0" && $24 != "clean") ++false_success
    if ($22 == "timeout") ++ours_timeouts
    if ($22 != "-" && $22 != "0" && $22 != "1" && $22 != "2" && $22 != "timeout") ++ours_crashes
    if ($24 == "clean") ++same_clean
    if ($28 == "clean") ++gc_clean
    if ($26 == "timeout") ++gc_timeouts
    if ($23 != "-" && $27 != "-") { same_cpu += $23; gc_cpu += $27; ++same_timed; same_tri += $25; gc_tri += $29 }
    if ($5 != "-" && $13 != "-") { ours_tri += $8; g2_tri += $15 }
    if ($9 != "") op1[++nop1] = $9
    if ($16 != "") gp1[++ngp1] = $16
    if ($10 != "-") ov[++nov] = $10
    if ($17 != "-") gv[++ngv] = $17
  }
  END {
    printf "| measure | qv-demo | Gmsh 4.8 |\n| --- | --- | --- |\n" > md
    printf "| CAD files (with solids) | %d (%d) | %d (%d) |\n", files, solid_files, files, solid_files > md
    printf "| clean surfaces | %d | %d |\n", ours_clean, g2_clean > md
    printf "| clean surfaces of files with solids | %d | %d |\n", ours_clean_solid, g2_clean_solid > md
    printf "| exit 0 with a defective surface | %d | - |\n", false_success > md
    printf "| exit 2 (defects counted in a warning) | %d | - |\n", warned > md
    printf "| of which overlapping solids reported | %d | - |\n", overlapping > md
    printf "| time-outs (%s s) / crashes | %d / %d | - |\n", limit, ours_timeouts, ours_crashes > md
    printf "| valid tetrahedral meshes (ours: qv-demo then the tetra mesher; Gmsh: -3) | %d | %d |\n", ours_tets, g3_tets > md
    printf "| median 1st-percentile triangle angle (deg) | %s | %s |\n", median(op1, nop1), median(gp1, ngp1) > md
    printf "| median volume error (%%), clean closed outputs | %s (%d) | %s (%d) |\n", median(ov, nov), nov, median(gv, ngv), ngv > md
    printf "| total CPU time, surface (s), over the %d files both finished | %.1f | %.1f |\n", timed, ours_cpu, g2_cpu > md
    printf "| triangles over those files | %d | %d |\n", ours_tri, g2_tri > md
    if (same_timed) {
      printf "| asked the same (sizes 0.001 to 0.05 of the diagonal, 8 degrees an element): clean surfaces | %d | %d |\n", same_clean, gc_clean > md
      printf "| the same: time-outs (%s s) | - | %d |\n", limit, gc_timeouts > md
      printf "| the same: total CPU time, surface (s), over the %d files both finished | %.1f | %.1f |\n", same_timed, same_cpu, gc_cpu > md
      printf "| the same: triangles over those files | %d | %d |\n", same_tri, gc_tri > md
    }
    print false_success + ours_timeouts + ours_crashes > "/dev/stderr"
  }' "$tsv" 2> "$out/bad.txt"
printf '\nLoad average (1, 5, 15 min) at the start: %s; at the end: %s; %s processors; %s files at a time, %s s limit a run.\n' \
  "$load_start" "$load_end" "$(nproc)" "$jobs" "$limit" >> "$results/cad-peers.md"
cat "$results/cad-peers.md"
[ "$(cat "$out/bad.txt")" = 0 ]
