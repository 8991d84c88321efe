#!/usr/bin/env bash
# Decimation side by side on the older path's CAD meshes (qv-demo with
# patch_independent 0 on the box, cylinder, torus and holed box samples at
# about 10^4, 10^5 and 10^6 triangles), the closed real parts of the tetra
# bench's surface set and generated spheres and tori: our decimation tool
# in its standalone mode (qv_pondrake_tool, settings "hmax 50" and HDF, a
# deviation of HDF percent of the diagonal a level) and, down to the
# triangle count ours reached, CGAL's edge collapse (Lindstrom-Turk, built
# here from Debian's libcgal-dev), Open3D's quadric decimation (Debian's
# python3-open3d) and MeshLab's quadric edge collapse (meshlabserver under
# xvfb-run). Each run's status, wall time, peak resident memory and
# triangles are recorded and every output is judged by the same checker
# (tools/check_decimation.py, which shares no code with any decimator):
# closed and oriented, volume against the input's, smallest angle, shape
# quality and its histogram, sharp edges kept, sampled one-sided distances
# both ways in percent of the diagonal, Open3D's manifold tests; with the
# peers also tools/cgal_check.cpp (CGAL's approximate Hausdorff distances
# both ways, self-intersections, border and non-manifold elements,
# orientation, degenerate triangles). Our second entry, qv-demo with
# patch_independent 2 on the STEP samples, is judged against the same run
# with patch_independent 0. The other decimators are run as references only.
#   bash plexura/bench/compare-decimation.sh [--quick] [--no-peers] [--hdf X]
#        [--tool PATH] [--surface-tool PATH] [--demo PATH] [--samples PATH]
#        [--peer-timeout S] [--out DIR] [--results DIR]
# Without --tool it builds qv_pondrake_tool, qv_surface_tool, qv-demo and
# qv-demo-cad-samples in build-bench (Release). Quick mode decimates the
# generated shapes only. A peer still running after --peer-timeout seconds
# (300) is stopped and its row marked failed. Writes DIR/decimation.tsv,
# DIR/decimation.md and DIR/decimation.svg (largest distance against
# triangles kept).
# Exit status 1 when one of our runs fails, reports success with an
# unsound surface or lies beyond the tool's bound (2 x HDF percent of the
# diagonal, sampled both ways).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
surface_tool=""
demo=""
samples_tool=""
out=$root/build-bench/compare-decimation
results=""
quick=0
peers=1
hdf=1
peer_timeout=300
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --hdf) hdf=$2; shift 2 ;;
    --peer-timeout) peer_timeout=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --surface-tool) surface_tool=$2; shift 2 ;;
    --demo) demo=$2; shift 2 ;;
    --samples) samples_tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    *) echo "compare-decimation.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  targets="qv_pondrake_tool qv_surface_tool"
  [ "$quick" = 1 ] || targets="$targets qv-demo qv_demo_cad_samples_tool"
  cmake --build "$root/build-bench" --parallel 5 --target $targets > /dev/null
  tool=$root/build-bench/plexura/qv_pondrake_tool
  surface_tool=$root/build-bench/tetra/qv_surface_tool
  demo=$root/build-bench/programs/demo/qv-demo
  samples_tool=$root/build-bench/programs/demo/qv-demo-cad-samples
fi
[ -x "$tool" ] && [ -x "$surface_tool" ] || { echo "compare-decimation.sh: give --tool and --surface-tool" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
surface_tool=$(cd "$(dirname "$surface_tool")" && pwd)/$(basename "$surface_tool")
[ -n "$results" ] || { if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi; }
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
check="/usr/bin/python3 $here/tools/check_decimation.py"
if [ "$quick" = 1 ]; then shapes="sphere-4 torus-96x32"; else shapes="sphere-5 sphere-6 torus-256x96 torus-512x192"; fi
# The STEP samples and their sizes for about 10^4, 10^5 and 10^6 triangles.
cad_sizes="box:0.7:0.222:0.0703 cylinder:0.324:0.1025:0.0324 torus:0.53:0.167:0.053 holed_box:0.5:0.16:0.0625"
# The closed real parts of the tetra bench's set with at least 1,000 triangles.
real_parts="prusa_torus prusa_cylinder prusa_sphere recycling_pla m3x10_screw nozzle zav_mini flsun_sr tinyboy_ra20"
bound=$(awk -v h="$hdf" 'BEGIN { print 2 * h }')

columns='shape\tdecimator\tinput_triangles\ttriangles\tseconds\tpeak_kb\tclosed\tdist_out_in\tdist_in_out'
columns="$columns"'\thausdorff_out_in\thausdorff_in_out\tself_intersections\tmin_angle\tmean_quality\tquality_histogram'
columns="$columns"'\tsharp_edges\tsharp_kept\tvolume_ratio\tvalid\n'
tsv=$out/decimation.tsv
printf "$columns" > "$tsv"
fail=0

# The checker's figure `key` from its line.
figure() { sed -n "s/.* $1=\([^ ]*\).*/\1/p;s/^$1=\([^ ]*\).*/\1/p" <<< "$2" | head -1; }

# One row: shape, decimator, input triangles, wall seconds, peak kB, the
# checker's line (or "" for a failed run).
# Valid when every checker that ran says so.
row() {
  local line=$6
  if [ -z "$line" ]; then
    printf '%s\t%s\t%s\t-\t%s\t%s\tno\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\tfailed\n' "$1" "$2" "$3" "$4" "$5" >> "$tsv"
    return
  fi
  local valid=yes f
  for f in valid cgal_valid o3d_edge_manifold o3d_vertex_manifold o3d_watertight o3d_orientable; do
    [ "$(figure $f "$line")" != no ] || valid=no
  done
  local out_in in_out si
  out_in=$(figure hausdorff_out_in "$line"); in_out=$(figure hausdorff_in_out "$line"); si=$(figure self_intersections "$line")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" \
    "$(figure triangles "$line")" "$4" "$5" "$(figure closed "$line")" "$(figure dist_out_in "$line")" \
    "$(figure dist_in_out "$line")" "${out_in:--}" "${in_out:--}" "${si:--}" "$(figure min_angle "$line")" \
    "$(figure mean_quality "$line")" "$(figure quality_histogram "$line")" "$(figure sharp_edges "$line")" \
    "$(figure sharp_kept "$line")" "$(figure volume_ratio "$line")" "$valid" >> "$tsv"
}

# Both checkers on one output (OFF and the other format as needed): the
# Python one always, CGAL's when it was built.
judge() {  # input.mesh input.off output
  local output=$3 line
  line=$($check "$1" "$output" "$bound")
  if [ -n "$cgal_check" ]; then
    case "$output" in
      *.off) ;;
      *) $check convert "$output" "${output%.*}.check.off"; output=${output%.*}.check.off ;;
    esac
    line="$line $("$cgal_check" "$2" "$output" || echo cgal_valid=no)"
  fi
  echo "$line"
}

# Runs a command under /usr/bin/time; sets wall and peak.
timed() {
  local log=$1; shift
  wall=-; peak=-
  if /usr/bin/time -f "%e %M" -o "$log.time" "$@" > "$log" 2>&1; then status=0; else status=1; fi
  # A command stopped by a signal has a first line saying so.
  read -r wall peak < <(tail -1 "$log.time") || true
}

# One reference run: NAME, then the command writing $dir/NAME.off.
peer() {
  local name=$1; shift
  timed "$dir/$name.log" timeout "$peer_timeout" "$@"
  row "$shape" "$name" "$input" "$wall" "$peak" "$([ "$status" = 0 ] && judge "$dir/in.mesh" "$dir/in.off" "$dir/$name.off" || true)"
}

cgal_check=""
if [ "$peers" = 1 ]; then
  mkdir -p "$out/tools"
  g++ -O2 -std=c++17 -DNDEBUG -o "$out/tools/cgal_decimate" "$here/tools/cgal_decimate.cpp" -lgmp -lmpfr
  g++ -O2 -std=c++17 -DNDEBUG -o "$out/tools/cgal_check" "$here/tools/cgal_check.cpp" -lgmp -lmpfr
  cgal_check=$out/tools/cgal_check
fi

# Our standalone run and the peers on $dir/in.mesh, the case named $shape.
decimate() {
  $check convert "$dir/in.mesh" "$dir/in.off"
  input=$(grep -A1 '^Triangles' "$dir/in.mesh" | tail -1 | tr -d ' ')
  mkdir -p "$dir/ours"
  cp "$dir/in.mesh" "$dir/ours/in.mesh"
  printf 'verb 0\nmesh in\nhmax 50\nHDF %s\n' "$hdf" > "$dir/ours/pondrake.env"
  timed "$dir/ours.log" "$tool" "$dir/ours"
  result=$(sed -n 's/.* output=\(.*\)$/\1/p' "$dir/ours.log")
  if [ "$status" != 0 ] || [ ! -f "$result" ]; then
    row "$shape" pondrake "$input" "$wall" "$peak" ""
    fail=1
    return
  fi
  line=$(judge "$dir/in.mesh" "$dir/in.off" "$result")
  row "$shape" pondrake "$input" "$wall" "$peak" "$line"
  [ "$(tail -1 "$tsv" | cut -f19)" = yes ] || fail=1
  # The tool's bound, NDEV x HDF / (50 NDEV) of the diagonal: 2 x HDF percent.
  local f
  for f in dist_out_in dist_in_out hausdorff_out_in hausdorff_in_out; do
    awk -v a="$(figure $f "$line")" -v b="$bound" 'BEGIN { exit !(a == "" || a <= b) }' ||
      { echo "$shape: beyond the bound: $line" >&2; fail=1; }
  done
  target=$(figure triangles "$line")
  echo "$(sed -n 's/.*seconds=\([^ ]*\).*/\1/p' "$dir/ours.log")" > "$dir/ours.seconds"
  [ "$peers" = 1 ] || return 0

  peer cgal "$out/tools/cgal_decimate" "$dir/in.off" "$dir/cgal.off" "$target"
  peer open3d /usr/bin/python3 -c "
import open3d as o3d
m = o3d.io.read_triangle_mesh('$dir/in.off')
o3d.io.write_triangle_mesh('$dir/open3d.off', m.simplify_quadric_decimation($target))"

  sed "s/TARGET/$target/" > "$dir/meshlab.mlx" << 'EOF'
<!DOCTYPE FilterScript>
<FilterScript>
 <filter name="Simplification: Quadric Edge Collapse Decimation">
  <Param type="RichInt" value="TARGET" name="TargetFaceNum"/>
  <Param type="RichFloat" value="0" name="TargetPerc"/>
  <Param type="RichFloat" value="0.3" name="QualityThr"/>
  <Param type="RichBool" value="true" name="PreserveBoundary"/>
  <Param type="RichFloat" value="1" name="BoundaryWeight"/>
  <Param type="RichBool" value="true" name="PreserveNormal"/>
  <Param type="RichBool" value="true" name="PreserveTopology"/>
  <Param type="RichBool" value="true" name="OptimalPlacement"/>
  <Param type="RichBool" value="false" name="PlanarQuadric"/>
  <Param type="RichFloat" value="0.001" name="PlanarWeight"/>
  <Param type="RichBool" value="false" name="QualityWeight"/>
  <Param type="RichBool" value="true" name="AutoClean"/>
  <Param type="RichBool" value="false" name="Selected"/>
 </filter>
</FilterScript>
EOF
  peer meshlab xvfb-run -a meshlabserver -i "$dir/in.off" -o "$dir/meshlab.off" -s "$dir/meshlab.mlx"
}

for shape in $shapes; do
  dir=$out/$shape
  rm -rf "$dir"
  mkdir -p "$dir"
  "$surface_tool" generate "$shape" "$dir/in.mesh" > /dev/null
  decimate
done

if [ "$quick" = 0 ]; then
  # The tetra bench's real parts, fetched and welded by its script.
  "$root/tetra/bench/surfaces/fetch.sh" --tool "$surface_tool" --out "$out/surfaces" > /dev/null
  for shape in $real_parts; do
    [ -f "$out/surfaces/$shape.mesh" ] || { echo "compare-decimation.sh: no $shape in the surface set" >&2; continue; }
    dir=$out/$shape
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$out/surfaces/$shape.mesh" "$dir/in.mesh"
    decimate
  done
  # The older path's CAD meshes (patch_independent 0), decimated standalone;
  # at the two smaller sizes also qv-demo's own decimating end
  # (patch_independent 2), judged against the undecimated run.
  for entry in $cad_sizes; do
    name=${entry%%:*}
    "$samples_tool" "$name" "$out/$name.step" > /dev/null
    level=0
    for size in $(tr ':' ' ' <<< "${entry#*:}"); do
      level=$((level + 1))
      shape=$name-1e$((level + 3))
      dir=$out/$shape
      rm -rf "$dir"
      mkdir -p "$dir"
      demo_run() {  # level output
        timed "$dir/demo$1.log" "$demo" --in "$out/$name.step" --out "$2" --hide_banner yes --verbose 0 \
          --global_physical_size "$size" --topology_processing none --max_number_of_points_per_patch 10000000 \
          --plexura_option "patch_independent=$1"
      }
      demo_run 0 "$dir/in.mesh"
      [ "$status" = 0 ] || { echo "compare-decimation.sh: qv-demo failed on $shape" >&2; fail=1; continue; }
      decimate
      [ "$level" -lt 3 ] || continue
      demo_run 2 "$dir/demo.mesh"
      if [ "$status" = 0 ]; then line=$(judge "$dir/in.mesh" "$dir/in.off" "$dir/demo.mesh"); else line=""; fi
      row "$shape" qv-demo "$input" "$wall" "$peak" "$line"
      [ -n "$line" ] && [ "$(tail -1 "$tsv" | cut -f19)" = yes ] || fail=1
    done
  done
fi

{
  echo "# Decimation side by side (HDF $hdf: our tolerance, the others down to our triangle count)"
  echo
  echo "Wall seconds and peak resident kB per run (qv-demo's the whole run, MeshLab's include its start under"
  echo "xvfb-run, Open3D's the interpreter's); distances in percent of the input's diagonal, output to input and"
  echo "input to output: vertices sampled by tools/check_decimation.py, then CGAL's approximate Hausdorff"
  echo "distance (tools/cgal_check.cpp); self-intersecting pairs by CGAL; mean shape quality (1 equilateral)"
  echo "with its histogram in tenths; sharp edges (over 30 degrees) of the input, and how many an output edge"
  echo "still carries within $bound % of the diagonal; valid: closed, oriented, no degenerate triangle, no"
  echo "self-intersection, by every checker that ran (ours, CGAL's, Open3D's). The reading and the targets"
  echo "are in README.md."
  echo
  echo "| shape | decimator | input | triangles | s | peak kB | closed | out->in % | in->out % | Hausdorff out->in % | Hausdorff in->out % | self-int. | min angle | mean quality | quality histogram | sharp edges | kept | volume ratio | valid |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
  tail -n +2 "$tsv" | sed 's/\t/ | /g; s/^/| /; s/$/ |/'
  echo
  /usr/bin/python3 "$here/tools/decimation_summary.py" "$tsv" "$bound" "$out"
} > "$out/decimation.md"
if [ "$results" != "$out" ]; then cp "$tsv" "$out/decimation.md" "$out/decimation.svg" "$results/"; fi
cat "$out/decimation.md"
exit $fail
