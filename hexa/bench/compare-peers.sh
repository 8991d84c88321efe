#!/usr/bin/env bash
# Side by side on the surface set of tetra/bench/surfaces/fetch.sh: our
# default road (quorvane_hexa_compute_mesh, one thread and every thread),
# snappyHexMesh (Debian's openfoam, serial, case written by
# tools/snappy-case.sh, checkMesh's verdict in the note) and Gmsh (Debian's
# gmsh) twice: all-hexahedral by subdivision (Mesh.SubdivisionAlgorithm 2)
# and hex-dominant by recombination (Mesh.Recombine3DAll 1); the peers are
# run as references only; our one-thread meshes also go through Gmsh's
# converter, gmshToFoam and checkMesh (tools/second-opinion.sh) as a second
# opinion. Every output is checked by the same
# code (qv_hexa_tool check, which calls nothing of the mesher): corner
# Jacobians of the hexahedra and signed volumes of the other cells, the
# boundary closed, its Euler characteristic, both boundary distances, the
# enclosed volume and how far the input's sharp edges and corners are from
# the output's; with the scaled-Jacobian figures. Sizes are set through
# the octree levels (ours) and the matching element size (Gmsh).
#   bash hexa/bench/compare-peers.sh [--quick] [--no-peers] [--tool PATH] [--surface-tool PATH]
#                                   [--out DIR] [--results DIR] [--threads N] [--limit SECONDS]
#                                   [--sizes "MIN:MAX ..."] [--only REGEX] [--peer-limit SECONDS]
#                                   [--append] [--table-only]
# Without --tool it installs what it needs (gmsh, openfoam, time) and builds the two
# tools in build-bench (Release). --quick: small generated surfaces at one
# size (the smoke test); --no-peers: ours only; --only: the surfaces whose
# name matches; --peer-limit: the peers' time limit (default --limit);
# --append: rows added to an existing peers.tsv (runs in parts);
# --table-only: peers.md and the plot rebuilt from peers.tsv, nothing run. The peers run
# under a 6 GB address-space limit so that a size they cannot reach fails
# instead of swamping the machine.
# Writes DIR/peers.tsv and
# DIR/peers.md. Exit status 1 when one of our runs crashes, times out or
# reports success with an unsound mesh. The plot of wall time against cells
# goes to DIR/peers.svg.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
surface_tool=""
out=$root/build-bench/hexa-compare-peers
results=""
quick=0
peers=1
limit=900
threads=$(nproc)
sizes=""
only=""
peer_limit=""
append=0
table_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --tool) tool=$2; shift 2 ;;
    --surface-tool) surface_tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --peer-limit) peer_limit=$2; shift 2 ;;
    --append) append=1; shift ;;
    --table-only) table_only=1; shift ;;
    *) echo "compare-peers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
write_table() {  # peers.tsv -> peers.md
  {
    echo "| surface | kind | levels | mesher | threads | status | s | MB | hexahedra | other cells | other kinds | cells/s | B/cell | valid | min SJ | 1% SJ | mean SJ | < 0.3 | Euler | out→in | in→out | volume | ridges | corners | note |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
    tail -n +2 "$1/peers.tsv" | awk -F'\t' '{ line = "|"; for (i = 1; i <= NF; ++i) line = line " " $i " |"; print line }'
  } > "$1/peers.md"
  write_plot "$1/peers.tsv" > "$1/peers.svg"
}

# Wall time against cells, both on log scales, one colour per mesher (our
# one-thread and all-thread runs apart); every run with a mesh counts.
write_plot() {
  awk -F'\t' 'NR > 1 && $9 ~ /^[0-9]+$/ && $10 ~ /^[0-9]+$/ && $7 > 0 && $9 + $10 > 0 {
      key = $4; if ($4 == "ours") key = ($5 == 1 ? "ours, 1 thread" : "ours, " $5 " threads")
      if (!(key in colour)) { colour[key] = ++keys; name[keys] = key }
      n++; px[n] = log($9 + $10) / log(10); py[n] = log($7) / log(10); pk[n] = colour[key] }
    END {
      split("#1f77b4 #aec7e8 #d62728 #2ca02c #9467bd #8c564b #e377c2", palette, " ")
      x0 = 2; x1 = 7; y0 = -2; y1 = 3; W = 640; H = 420; L = 60; B = 50; R = 180; T = 20
      printf "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" font-family=\"sans-serif\" font-size=\"11\">\n", W, H
      printf "<rect width=\"%d\" height=\"%d\" fill=\"white\"/>\n", W, H
      pw = W - L - R; ph = H - T - B
      for (e = x0; e <= x1; ++e) { x = L + (e - x0) / (x1 - x0) * pw
        printf "<line x1=\"%.1f\" y1=\"%d\" x2=\"%.1f\" y2=\"%d\" stroke=\"#ddd\"/><text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">1e%d</text>\n", x, T, x, T + ph, x, T + ph + 15, e }
      for (e = y0; e <= y1; ++e) { y = T + ph - (e - y0) / (y1 - y0) * ph
        printf "<line x1=\"%d\" y1=\"%.1f\" x2=\"%d\" y2=\"%.1f\" stroke=\"#ddd\"/><text x=\"%d\" y=\"%.1f\" text-anchor=\"end\">1e%d</text>\n", L, y, L + pw, y, L - 5, y + 4, e }
      printf "<text x=\"%.1f\" y=\"%d\" text-anchor=\"middle\">cells</text>\n", L + pw / 2, H - 10
      printf "<text x=\"15\" y=\"%.1f\" transform=\"rotate(-90 15 %.1f)\" text-anchor=\"middle\">wall time (s)</text>\n", T + ph / 2, T + ph / 2
      for (i = 1; i <= n; ++i) {
        if (px[i] < x0 || px[i] > x1 || py[i] < y0 || py[i] > y1) continue
        printf "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"3\" fill=\"%s\" fill-opacity=\"0.7\"/>\n", L + (px[i] - x0) / (x1 - x0) * pw, T + ph - (py[i] - y0) / (y1 - y0) * ph, palette[(pk[i] - 1) % 7 + 1] }
      for (k = 1; k <= keys; ++k) {
        printf "<circle cx=\"%d\" cy=\"%d\" r=\"4\" fill=\"%s\"/><text x=\"%d\" y=\"%d\">%s</text>\n", L + pw + 15, T + 10 + 18 * k, palette[(k - 1) % 7 + 1], L + pw + 25, T + 14 + 18 * k, name[k] }
      print "</svg>" }' "$1"
}
if [ "$table_only" = 1 ]; then
  write_table "${results:-$here/results}"
  exit 0
fi
if [ -z "$tool" ]; then
  bash "$root/tools/install-deps.sh"
  if [ "$peers" = 1 ]; then
    for p in gmsh openfoam time; do
      dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" ||
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
    done
  fi
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel "$(nproc)" --target qv_hexa_tool qv_surface_tool > /dev/null
  tool=$root/build-bench/hexa/qv_hexa_tool
  surface_tool=$root/build-bench/tetra/qv_surface_tool
fi
for t in "$tool" "$surface_tool"; do
  [ -x "$t" ] || { echo "compare-peers.sh: build qv_hexa_tool and qv_surface_tool first ($t)" >&2; exit 2; }
done
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
surface_tool=$(cd "$(dirname "$surface_tool")" && pwd)/$(basename "$surface_tool")
if [ -z "$results" ]; then
  if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi
fi
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
surfaces=$out/surfaces
runs=$out/runs
mkdir -p "$runs"

if [ "$quick" = 1 ]; then
  bash "$root/tetra/bench/surfaces/fetch.sh" --tool "$surface_tool" --out "$surfaces" --quick
  sizes=${sizes:-4:5}
else
  bash "$root/tetra/bench/surfaces/fetch.sh" --tool "$surface_tool" --out "$surfaces"
  sizes=${sizes:-5:6 6:7 7:8}
fi
snappy=0
if [ "$peers" = 1 ]; then
  command -v gmsh > /dev/null || { echo "compare-peers.sh: gmsh missing (apt-get install -y gmsh)" >&2; exit 2; }
  # Debian's OpenFOAM finds its etc/ through WM_PROJECT_DIR.
  if command -v snappyHexMesh > /dev/null && [ -d /usr/share/openfoam/etc ]; then
    snappy=1
    export WM_PROJECT_DIR=${WM_PROJECT_DIR:-/usr/share/openfoam}
  else
    echo "compare-peers.sh: snappyHexMesh missing (apt-get install -y openfoam): its rows are left out" >&2
  fi
fi
peer_limit=${peer_limit:-$limit}
timer=""
[ -x /usr/bin/time ] && timer=/usr/bin/time

field() {  # name line: the value of name=... in a line of fields
  sed -n "s/.*\(^\| \)$1=\([^ ]*\).*/\2/p" <<< "$2"
}

# run DIR COMMAND...: runs in DIR (emptied first unless keep=1) under the
# time limit `run_limit`; sets secs, peak_kb and rc.
keep=0
run_limit=$limit
run() {
  local dir=$1
  shift
  [ "$keep" = 1 ] || rm -rf "$dir"
  mkdir -p "$dir"
  local limit=$run_limit start end
  start=$(date +%s.%N)
  rc=0
  if [ -n "$timer" ]; then
    (cd "$dir" && timeout "$limit" "$timer" -f '%e %M' -o time.txt "$@" > log.txt 2>&1) || rc=$?
  else
    (cd "$dir" && timeout "$limit" "$@" > log.txt 2>&1) || rc=$?
  fi
  end=$(date +%s.%N)
  secs=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  peak_kb=-
  if [ -s "$dir/time.txt" ]; then
    read -r _ peak_kb < <(tail -n 1 "$dir/time.txt") || true
    [[ "$peak_kb" =~ ^[0-9]+$ ]] || peak_kb=-
  fi
  if [ "$rc" = 124 ]; then rc=timeout; fi
}

tsv=$results/peers.tsv
[ "$append" = 1 ] && [ -s "$tsv" ] || printf 'surface\tkind\tlevels\tmesher\tthreads\tstatus\tseconds\tpeak_MB\thexahedra\tother_cells\tother_kinds\tcells_per_s\tbytes_per_cell\tvalid\tmin_sj\tp1_sj\tmean_sj\tbelow_0.3\teuler\tout_to_in\tin_to_out\tvolume_ratio\tfeature_gap\tcorner_gap\tnote\n' > "$tsv"
echo 0 > "$out/bad"

record() {  # surface kind levels mesher threads status check note
  local check=$7 hexes others rate=- bpc=- mb=-
  hexes=$(field hexahedra "$check"); [ -z "$hexes" ] && hexes=-
  others=$(field others "$check"); [ -z "$others" ] && others=-
  if [ "$hexes" != - ]; then
    local cells=$((hexes + others))
    if [ "$cells" -gt 0 ]; then
      rate=$(awk -v n="$cells" -v s="$secs" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }')
      [ "$peak_kb" != - ] && bpc=$(awk -v n="$cells" -v k="$peak_kb" 'BEGIN { printf "%.0f", k * 1024 / n }')
    fi
  fi
  [ "$peak_kb" != - ] && mb=$(awk -v k="$peak_kb" 'BEGIN { printf "%.1f", k / 1024 }')
  local v; v=$(field valid "$check"); [ -z "$v" ] && v=-
  # Cells other than hexahedra by kind: tetrahedra, pyramids, prisms,
  # polyhedra, as shares of all cells.
  local kinds=-
  if [ "$hexes" != - ] && [ "$others" != - ] && [ "$others" -gt 0 ]; then
    kinds=$(awk -v t="$(field tetrahedra "$check")" -v y="$(field pyramids "$check")" -v r="$(field prisms "$check")" \
      -v p="$(field polyhedra "$check")" -v n="$((hexes + others))" 'BEGIN {
        printf "tet %.1f%% pyr %.1f%% pri %.1f%% poly %.1f%%", 100 * t / n, 100 * y / n, 100 * r / n, 100 * p / n }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$secs" "$mb" "$hexes" "$others" "$kinds" "$rate" "$bpc" "$v" "$(field min_sj "$check")" "$(field p1_sj "$check")" \
    "$(field mean_sj "$check")" "$(field below_0.3 "$check")" "$(field euler "$check")" "$(field out_to_in "$check")" \
    "$(field in_to_out "$check")" "$(field volume_ratio "$check")" "$(field feature_gap "$check")" \
    "$(field corner_gap "$check")" "$8" >> "$tsv"
}

check_output() {  # surface.mesh output: the check's line, or valid=no
  if [ -s "$2" ]; then
    local line
    # The checker gets the run's time limit too: a stray boundary can make
    # its distance searches crawl. A mesh it could not check is not valid.
    local rc=0 report
    report=$(timeout "$limit" "$tool" check "$1" "$2" 2> /dev/null) || rc=$?
    line=$(grep '^valid=' <<< "$report" | tail -n 1 || true)
    if [ "$rc" = 124 ]; then line="valid=no fault=checker_timeout"; fi
    echo "${line:-valid=no fault=checker_failed}"
  else
    echo "valid=no fault=no_output"
  fi
}

tail -n +2 "$surfaces/surfaces.tsv" | while IFS=$'\t' read -r name kind source summary; do
  if [ -n "$only" ] && ! [[ "$name" =~ $only ]]; then continue; fi
  surface=$surfaces/$name.mesh
  echo "== $name ($kind)" >&2
  for size in $sizes; do
    lo=${size%:*}
    hi=${size#*:}
    bad=$(cat "$out/bad")
    for n in 1 "$threads"; do
      dir=$runs/$name/ours-$size-$n
      run "$dir" "$tool" mesh "$surface" out.mesh "$n" "min_level=$lo" "max_level=$hi"
      line=$(grep '^status=' "$dir/log.txt" | tail -n 1 || true)
      st=$(field status "$line")
      if [ "$rc" = timeout ]; then
        status=timeout; check="valid=-"; note="over ${limit} s"
      elif [ -z "$st" ]; then
        status="crash(rc=$rc)"; check="valid=-"; note=$(tail -n 1 "$dir/log.txt" | tr '\t' ' ')
      elif [ "$st" = 0 ]; then
        check=$(check_output "$surface" "$dir/out.mesh")
        if [ "$(field valid "$check")" = yes ]; then
          status=ok; note=""
          # A second opinion from the peers' tools, once a size.
          if [ "$n" = 1 ] && [ "$snappy" = 1 ] && command -v gmshToFoam > /dev/null; then
            note="second opinion: $(bash "$here/tools/second-opinion.sh" "$dir/out.mesh" "$dir/second-opinion")"
            rm -rf "$dir/second-opinion/constant"
          fi
        else
          status=INVALID; note="success reported, $(field fault "$check")"; bad=1
          echo "compare-peers.sh: $name: our run reported success with an unsound mesh" >&2
        fi
      else
        code=$(field code "$line")
        status="fail $code"
        check="valid=-"
        # The catalogue title and its cause, without the file line.
        note=$(sed -n 's/.* message=//p' <<< "$line" | sed 's/In mesh file "[^"]*", *//; s/Processing mesh file "[^"]*", *//' |
          tr -s ' ' | cut -c1-160)
        # A failure names its cause.
        if [ -z "$code" ] || [ "$code" = 0 ]; then bad=1; note="no message: $note"; fi
      fi
      case "$status" in
        timeout | crash*) bad=1; echo "compare-peers.sh: $name: our run: $status" >&2 ;;
      esac
      record "$name" "$kind" "$size" ours "$n" "$status" "$check" "$note"
      [ "$status" = INVALID ] || rm -f "$dir/out.mesh"  # an unsound mesh is kept to look at
      if [ "$threads" = 1 ]; then break; fi
    done
    echo "$bad" > "$out/bad"
    [ "$peers" = 1 ] || continue

    run_limit=$peer_limit
    if [ "$snappy" = 1 ]; then
      # snappyHexMesh, serial: the case and the feature edges first
      # (untimed), then blockMesh and snappyHexMesh timed together.
      dir=$runs/$name/snappy-$size-1
      rm -rf "$dir"
      mkdir -p "$dir"
      point=$("$tool" inside "$surface" 2> /dev/null || true)
      if [ -z "$point" ]; then
        secs=0; peak_kb=-
        record "$name" "$kind" "$size" snappyHexMesh 1 "fail" "valid=-" "the checker finds no point inside"
      else
        bash "$here/tools/snappy-case.sh" "$surface" "$dir" "$lo" "$hi" "$point"
        (cd "$dir" && timeout "$peer_limit" surfaceFeatureExtract > surfaceFeatureExtract.log 2>&1) || true
        keep=1
        run "$dir" bash -c 'ulimit -v 6000000 && sh mesh.sh'
        keep=0
        if [ "$rc" = timeout ]; then status=timeout; check="valid=-"; note="over ${peer_limit} s"
        elif [ "$rc" = 0 ] && [ -s "$dir/constant/polyMesh/owner" ]; then
          check=$("$tool" check "$surface" "$dir/constant/polyMesh" 2> /dev/null | grep '^valid=' | tail -n 1 || true)
          check=${check:-valid=no fault=checker_failed}
          [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
          verdict=$(cd "$dir" && timeout "$peer_limit" checkMesh -noFunctionObjects 2>&1 |
            grep -E -m1 'Mesh OK|Failed [0-9]+ mesh checks' | sed 's/^ *//; s/\.$//' || true)
          note="checkMesh: ${verdict:-no verdict}"
          [ "$status" = invalid ] && note="$(field fault "$check") ($(field bad_hexahedra "$check") hexahedra); $note"
        else
          status="fail(rc=$rc)"; check="valid=-"
          note=$(grep -h -m1 -A2 'FOAM FATAL' "$dir"/*.log 2> /dev/null | tr '\n' ' ' | tr -s ' ' | cut -c1-120 || true)
        fi
        record "$name" "$kind" "$size" snappyHexMesh 1 "$status" "$check" "$note"
        rm -rf "$dir/constant/polyMesh" "$dir/constant/triSurface" "$dir/constant/extendedFeatureEdgeMesh"
      fi
    fi

    # Gmsh at cell counts matched to ours: subdivision makes four
    # hexahedra of each tetrahedron (about 0.118 h^3), so h is set for 4 V /
    # (0.118 h^3) = our hexahedra at this size (without a mesh of ours, the
    # octree's coarsest size).
    ours=$(awk -F'\t' -v n="$name" -v l="$size" '$1 == n && $3 == l && $4 == "ours" && $9 ~ /^[0-9]+$/ { print $9; exit }' "$tsv")
    h=$(awk -v ours="${ours:-0}" -v lo="$lo" 'BEGIN { v = 0 }
          /^Vertices/ { getline c; v = c + 0; k = 0; next }
          /^Triangles/ { getline c; t = c + 0; next }
          v > 0 { ++k; x[k] = $1; y[k] = $2; z[k] = $3; for (i = 1; i <= 3; ++i) { if (!(i in a) || $i < a[i]) a[i] = $i; if (!(i in b) || $i > b[i]) b[i] = $i }; v--; next }
          t > 0 { p = $1; q = $2; r = $3
                  vol += (x[p] * (y[q] * z[r] - z[q] * y[r]) - y[p] * (x[q] * z[r] - z[q] * x[r]) + z[p] * (x[q] * y[r] - y[q] * x[r])) / 6; t--; next }
          END { w = 0; for (i = 1; i <= 3; ++i) if (b[i] - a[i] > w) w = b[i] - a[i]
                if (vol < 0) vol = -vol
                if (ours > 0 && vol > 0) printf "%g", (4 * vol / (0.118 * ours)) ^ (1 / 3); else printf "%g", w / 2 ^ lo }' "$surface")
    for variant in subdivision recombination; do
      if [ "$variant" = subdivision ]; then option="Mesh.SubdivisionAlgorithm = 2;"; else option="Mesh.Recombine3DAll = 1; Mesh.Recombine3DLevel = 0;"; fi
      for n in 1 "$threads"; do
        dir=$runs/$name/gmsh-$variant-$size-$n
        run "$dir" bash -c "ulimit -v 6000000 && cp '$surface' in.mesh && printf 'Merge \"in.mesh\";\nSurface Loop(1) = Surface{:};\nVolume(1) = {1};\nMesh.CharacteristicLengthMax = $h;\nMesh.CharacteristicLengthMin = $h;\n$option\n' > in.geo && gmsh in.geo -3 -nt $n -format mesh -o out.mesh"
        if [ "$rc" = timeout ]; then status=timeout; check="valid=-"
        elif [ "$rc" = 0 ] && [ -s "$dir/out.mesh" ] && ! grep -q '^Error' "$dir/log.txt"; then
          check=$(check_output "$surface" "$dir/out.mesh")
          [ "$(field valid "$check")" = yes ] && status=ok || status=invalid
        else status="fail(rc=$rc)"; check="valid=-"
        fi
        note=$(grep -m1 '^Error' "$dir/log.txt" | tr '\t' ' ' | cut -c1-90 || true)
        [ "$status" = invalid ] && note="$(field fault "$check")"
        record "$name" "$kind" "$size" "gmsh-$variant" "$n" "$status" "$check" "$note"
        rm -f "$dir/out.mesh" "$dir/in.mesh"
        if [ "$threads" = 1 ]; then break; fi
      done
    done
    run_limit=$limit
  done
done

# The table in Markdown.
md=$results/peers.md
write_table "$results"
echo "Wrote $tsv and $md" >&2
[ "$(cat "$out/bad")" = 0 ]
