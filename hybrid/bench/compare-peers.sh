#!/usr/bin/env bash
# Boundary layers side by side with Gmsh (Debian's gmsh and python3-gmsh,
# its boundary-layer extrusion along the surface normals, run as a
# reference only: tools/gmsh_layers.py). Every input is meshed inside, its
# faces looking out of the volume: 5 layers, first height 0.2 % of the
# bounding-box diagonal, growth 1.2, tetra-dominant; ours again with
# multinormals, and hexa-dominant on the generated shapes; 1 and 4 threads.
# Every output is judged by the same code (qv_hybrid_check check, built on
# the hybrid test kit): invalid cells by kind, faces in pairs, the boundary
# equal to the input, the volume, the layer coverage and first-layer
# height, the prisms' worst scaled Jacobian, the tetrahedra's dihedral
# angles. Status, wall time and peak resident memory come with each row.
# A second opinion on validity: Gmsh's Plugin(AnalyseMeshQuality) with
# JacobianDeterminant on both meshes (tools/gmsh_quality.py; ours written
# as MSH by qv_hybrid_check msh): elements inverted or flat somewhere, and
# the smallest Jacobian determinant.
#   bash hybrid/bench/compare-peers.sh [--quick] [--no-peers] [--tool PATH] [--mesher PATH]
#                                     [--surface-tool PATH] [--out DIR] [--results DIR] [--limit SECONDS]
#                                     [--generated "NAME ..."]
# Without --tool it installs what it needs and builds the checker and
# qv-hybrid-mesh in build-bench (Release); the real surfaces come through
# tetra/bench/surfaces/fetch.sh with qv_surface_tool (--surface-tool). --quick: small generated shapes,
# ours with one thread (the ctest); --no-peers: ours only; --generated: the
# generated shapes to run instead of the mode's own (names as
# qv_hybrid_check generate takes them). Writes
# DIR/peers.tsv, DIR/peers.md and, with gnuplot, DIR/peers.svg. Exit status
# 1 when one of our runs crashes, times out or reports success with an
# unsound mesh, or fails on a cube with side faces (with --quick also when
# a generated shape fails).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
mesher=""
surface_tool=""
out=$root/build-bench/hybrid-compare-peers
results=""
quick=0
peers=1
limit=900
generated=""
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --tool) tool=$2; shift 2 ;;
    --mesher) mesher=$2; shift 2 ;;
    --surface-tool) surface_tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    --limit) limit=$2; shift 2 ;;
    --generated) generated=$2; shift 2 ;;
    *) echo "compare-peers.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  bash "$root/tools/install-deps.sh"
  for p in gmsh python3-gmsh time gnuplot; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "ok installed" ||
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p"
  done
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel "$(nproc)" --target qv_hybrid_check qv-hybrid-mesh qv_surface_tool > /dev/null
  tool=$root/build-bench/hybrid/qv_hybrid_check
  mesher=$root/build-bench/examples/qv-hybrid-mesh
  surface_tool=$root/build-bench/tetra/qv_surface_tool
fi
[ -x "$tool" ] && [ -x "$mesher" ] || { echo "compare-peers.sh: build qv_hybrid_check and qv-hybrid-mesh first" >&2; exit 2; }
if [ -z "$results" ]; then
  if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi
fi
mkdir -p "$out/surfaces" "$out/runs" "$results"
out=$(cd "$out" && pwd)
timer=""
[ -x /usr/bin/time ] && timer="/usr/bin/time -f %e:%M -o"
python=/usr/bin/python3
plugin=0
if [ "$peers" = 1 ]; then
  if $python -c "import gmsh" 2> /dev/null; then
    plugin=1
  else
    echo "compare-peers.sh: python3-gmsh missing, the peer's rows say so" >&2
  fi
fi

# Inputs: name kind (the generated shapes of the shared set, then the real
# and defective surfaces of the tetra set).
inputs=()
if [ -n "$generated" ]; then
  :
elif [ "$quick" = 1 ]; then
  generated="sphere-2 box-4 holebox-16 obstacle-2 snapbox-4 sidebox-4"
else
  generated="sphere-4 box-12 holebox-48 gapspheres-3 obstacle-6 snapbox-12 sidebox-12"
fi
# snapbox and sidebox: cubes whose layers end on side faces (tags 1 to 4,
# the faces x = 0, 1 and y = 0, 1; layers on z = 0 and z = 1), snapped onto
# the sides' strips of quadrangles (snapbox, its strips the asked layers)
# or imprinted into them (sidebox, the sides remeshed). Each side's corners
# lie where it meets a wall and another side. Ours only: the peer's
# extrusion has no side faces.
sides="1,2,3,4"
for g in $generated; do
  "$tool" generate "$g" "$out/surfaces/$g.mesh" > /dev/null
  case "$g" in snapbox-* | sidebox-*) inputs+=("$g sides") ;; *) inputs+=("$g generated") ;; esac
done
if [ "$quick" = 0 ] && [ -n "$surface_tool" ] && [ -x "$surface_tool" ]; then
  bash "$root/tetra/bench/surfaces/fetch.sh" --tool "$surface_tool" --out "$out/real" > /dev/null || true
  if [ -f "$out/real/surfaces.tsv" ]; then
    while IFS=$'\t' read -r name kind _; do
      case "$kind" in real | defective) cp "$out/real/$name.mesh" "$out/surfaces/$name.mesh"; inputs+=("$name $kind") ;; esac
    done < <(tail -n +2 "$out/real/surfaces.tsv")
  fi
fi

tsv=$results/peers.tsv
fields="status valid invalid_tetrahedra invalid_pyramids invalid_prisms invalid_hexahedra overshared_faces folded_faces boundary_equal volume_error tetrahedra pyramids prisms hexahedra coverage height_error_mean height_within_1pct prism_min_scaled_jacobian tet_min_dihedral tet_max_dihedral concave_faces concave_coverage gap_crossings plugin_invalid plugin_min_jacobian height_within_1pct_full layered height_low_full height_thin_full height_within_rule_full"
printf 'input\tkind\tmesher\tsetting\tthreads\trun\tseconds\tpeak_kb\telements_per_second\tbytes_per_element' > "$tsv"
for f in $fields; do printf '\t%s' "$f" >> "$tsv"; done
echo >> "$tsv"

field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<< "$2"; }
failed=0
# run INPUT KIND MESHER SETTING THREADS COMMAND...: one row.
run() {
  local input=$1 kind=$2 who=$3 setting=$4 threads=$5 result=$6
  shift 6
  local log=$out/runs/$input.$who.$setting.$threads
  local outcome=ok seconds="" peak=""
  set +e
  if [ -n "$timer" ]; then
    timeout "$limit" $timer "$log.time" "$@" > "$log.out" 2>&1
  else
    timeout "$limit" "$@" > "$log.out" 2>&1
  fi
  local code=$?
  set -e
  [ -f "$log.time" ] && IFS=: read -r seconds peak < <(tail -n 1 "$log.time") || true
  case $code in 0) ;; 124) outcome=timeout ;; 1) outcome=failed ;; *) outcome=crash ;; esac
  local line="status=not_run"
  local gap=""
  case "$input" in gapspheres-*) gap=--gap ;; esac
  [ "$kind" = sides ] && gap="--sides $sides"
  # shellcheck disable=SC2086
  [ "$outcome" = ok ] && line=$("$tool" check "$out/surfaces/$input.mesh" "$result" 5 0.002r $gap --growth 1.2 || true)
  # The second opinion, the peer's own quality plugin, on both meshes.
  if [ "$outcome" = ok ] && [ "$plugin" = 1 ]; then
    local msh=$result
    if [ "$who" = ours ]; then
      msh=$log.msh
      "$tool" msh "$result" "$msh" > /dev/null || msh=""
    fi
    [ -n "$msh" ] && line="$line $($python "$here/tools/gmsh_quality.py" "$msh" 2> /dev/null || true)"
    [ "$who" = ours ] && rm -f "$log.msh"
  fi
  local elements=0
  for k in tetrahedra pyramids prisms hexahedra; do elements=$((elements + $(field "$k" "$line" || echo 0) + 0)); done 2> /dev/null || true
  local rate="" bytes=""
  if [ "$outcome" = ok ] && [ -n "$seconds" ] && [ "$elements" -gt 0 ]; then
    rate=$(awk -v e="$elements" -v s="$seconds" 'BEGIN { printf "%.0f", e / (s > 0.005 ? s : 0.005) }')
    bytes=$(awk -v e="$elements" -v m="$peak" 'BEGIN { printf "%.0f", m * 1024 / e }')
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s' "$input" "$kind" "$who" "$setting" "$threads" "$outcome" \
    "$seconds" "$peak" "$rate" "$bytes" >> "$tsv"
  for f in $fields; do printf '\t%s' "$(field "$f" "$line")" >> "$tsv"; done
  echo >> "$tsv"
  if [ "$who" = ours ]; then
    # A crash, a time-out or a success with an unsound mesh is a fault; a
    # defective input must fail (with its message in the log).
    case "$outcome" in crash | timeout) failed=1 ;; esac
    if [ "$outcome" = ok ]; then
      local valid boundary volume
      valid=$(field valid "$line"); boundary=$(field boundary_equal "$line"); volume=$(field volume_error "$line")
      local crossings
      crossings=$(field gap_crossings "$line")
      local plugin_invalid plugin_min
      plugin_invalid=$(field plugin_invalid "$line"); plugin_min=$(field plugin_min_jacobian "$line")
      # Imprinting remeshes the sides: their boundary is the input's no more.
      [ "$setting" = imprinting ] && boundary=yes
      if [ "$valid" != yes ] || [ "$boundary" != yes ] || awk -v v="$volume" 'BEGIN { exit !(v > 1e-6) }' ||
        { [ -n "$crossings" ] && [ "$crossings" != - ] && [ "$crossings" != 0 ]; } ||
        { [ -n "$plugin_invalid" ] && [ "$plugin_invalid" != 0 ]; } ||
        { [ -n "$plugin_min" ] && [ "$plugin_min" != - ] && awk -v j="$plugin_min" 'BEGIN { exit !(j <= 0) }'; }; then
        failed=1
        echo "compare-peers.sh: $input ($setting, $threads threads) reported success with an unsound mesh: $line" >&2
      fi
      if [ "$kind" = defective ]; then failed=1; fi
    elif { [ "$quick" = 1 ] && [ "$kind" = generated ]; } || [ "$kind" = sides ]; then
      failed=1
      echo "compare-peers.sh: $input failed ($outcome): $(tail -n 3 "$log.out")" >&2
    fi
  fi
}

ours_parameters="normal_direction=-1 number_of_boundary_layers=5 height_of_the_first_layer=0.002r boundary_layer_geometric_progression=1.2"
thread_counts="1 4"
[ "$quick" = 1 ] && thread_counts="1"
for entry in "${inputs[@]}"; do
  read -r input kind <<< "$entry"
  surface=$out/surfaces/$input.mesh
  for threads in $thread_counts; do
    settings="tetra multinormals"
    [ "$kind" = generated ] && [ "$quick" = 0 ] && settings="$settings hexa"
    case "$input" in snapbox-*) settings="snapping" ;; sidebox-*) settings="imprinting" ;; esac
    for setting in $settings; do
      extra=""
      [ "$setting" = multinormals ] && extra="add_multinormals=yes"
      [ "$setting" = hexa ] && extra="element_generation=hexa_dominant"
      [ "$setting" = snapping ] && extra="boundary_layer_snapping_tags=$sides"
      [ "$setting" = imprinting ] && extra="boundary_layer_imprinting_tags=$sides"
      result=$out/runs/$input.ours.$setting.$threads.meshb
      # shellcheck disable=SC2086
      run "$input" "$kind" ours "$setting" "$threads" "$result" \
        "$mesher" "$surface" "$result" $ours_parameters max_number_of_threads="$threads" $extra
    done
    if [ "$peers" = 1 ] && [ "$kind" != sides ]; then
      result=$out/runs/$input.gmsh.tetra.$threads.msh
      height=$("$tool" height "$surface" 0.002r)
      run "$input" "$kind" gmsh tetra "$threads" "$result" \
        $python "$here/tools/gmsh_layers.py" "$surface" "$result" 5 "$height" 1.2 -1 "$threads"
    fi
  done
done

# The table: one line a run, the figures the targets name.
md=$results/peers.md
{
  echo "# Boundary layers side by side"
  echo
  echo "5 layers, first height 0.2 % of the diagonal, growth 1.2; every output judged by qv_hybrid_check."
  echo "Generated by \`bash hybrid/bench/compare-peers.sh\`$([ "$quick" = 1 ] && echo " --quick")."
  echo
  echo "| input | mesher | setting | threads | run | s | elements/s | B/element | invalid (tet/pyr/prism/hex) | faces in 3+ | boundary | volume error | coverage | height error | prism min SJ | tet dihedral min/max | coverage at concave edges | gap crossings | plugin: invalid / min J |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  tail -n +2 "$tsv" | awk -F'\t' '{
    printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s/%s/%s/%s | %s | %s | %s | %s | %s | %s | %s/%s | %s | %s | %s/%s |\n",
      $1, $3, $4, $5, $6, $7, $9, $10, $13, $14, $15, $16, $17, $18, $19, $24, $25, $27, $28, $29, $31, $32, $33, $34 }'
} > "$md"
if command -v gnuplot > /dev/null && [ "$(tail -n +2 "$tsv" | awk -F'\t' '$9 != ""' | wc -l)" -gt 0 ]; then
  plot=$out/plot.tsv
  tail -n +2 "$tsv" | awk -F'\t' '$9 != "" { print NR, $9, $3 "/" $4 "/" $5 " " $1 }' > "$plot"
  gnuplot -e "set terminal svg size 1000,600; set output '$results/peers.svg'; set logscale y;
    set ylabel 'elements per second'; set xtics rotate by 60 right font ',7';
    plot '$plot' using 1:2:xtic(3) with points pt 7 notitle" 2> /dev/null || true
fi
echo "compare-peers.sh: $(($(wc -l < "$tsv") - 1)) runs, table in $md"
exit "$failed"
