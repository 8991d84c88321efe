#!/usr/bin/env bash
# Decimation side by side on generated closed surfaces: our decimation tool
# in its standalone mode (qv_pondrake_tool, settings "hmax 50" and HDF, a
# deviation of HDF percent of the diagonal a level) and, down to the
# triangle count ours reached, CGAL's edge collapse (Lindstrom-Turk, built
# here from Debian's libcgal-dev), Open3D's quadric decimation (Debian's
# python3-open3d) and MeshLab's quadric edge collapse (meshlabserver under
# xvfb-run). Each run's status, wall time, peak resident memory and
# triangles are recorded and every output is judged by the same checker
# (tools/check_decimation.py, which shares no code with any decimator):
# closed and oriented, volume against the input's, smallest angle, sampled
# one-sided distances both ways in percent of the diagonal. The other
# decimators are run as references only.
#   bash plexura/bench/compare-decimation.sh [--quick] [--no-peers] [--hdf X]
#        [--tool PATH] [--surface-tool PATH] [--out DIR] [--results DIR]
# Without --tool it builds qv_pondrake_tool and qv_surface_tool in
# build-bench (Release). Writes DIR/decimation.tsv and DIR/decimation.md.
# Exit status 1 when one of our runs fails, reports success with an
# unsound surface or lies beyond the tool's bound (2 x HDF percent of the
# diagonal, sampled both ways).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
tool=""
surface_tool=""
out=$root/build-bench/compare-decimation
results=""
quick=0
peers=1
hdf=1
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1; shift ;;
    --no-peers) peers=0; shift ;;
    --hdf) hdf=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --surface-tool) surface_tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --results) results=$2; shift 2 ;;
    *) echo "compare-decimation.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  cmake -S "$root" -B "$root/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVANE_BUILD_BENCHMARKS=ON > /dev/null
  cmake --build "$root/build-bench" --parallel 5 --target qv_pondrake_tool qv_surface_tool > /dev/null
  tool=$root/build-bench/plexura/qv_pondrake_tool
  surface_tool=$root/build-bench/tetra/qv_surface_tool
fi
[ -x "$tool" ] && [ -x "$surface_tool" ] || { echo "compare-decimation.sh: give --tool and --surface-tool" >&2; exit 2; }
tool=$(cd "$(dirname "$tool")" && pwd)/$(basename "$tool")
surface_tool=$(cd "$(dirname "$surface_tool")" && pwd)/$(basename "$surface_tool")
[ -n "$results" ] || { if [ "$quick" = 1 ]; then results=$out; else results=$here/results; fi; }
mkdir -p "$out" "$results"
out=$(cd "$out" && pwd)
check="/usr/bin/python3 $here/tools/check_decimation.py"
if [ "$quick" = 1 ]; then shapes="sphere-4 torus-96x32"; else shapes="sphere-5 sphere-6 torus-256x96 torus-512x192"; fi

tsv=$out/decimation.tsv
printf 'shape\tdecimator\tinput_triangles\ttriangles\tseconds\tpeak_kb\tclosed\tdist_out_in\tdist_in_out\tmin_angle\tvolume_ratio\tvalid\n' > "$tsv"
fail=0

# The checker's figure `key` from its line.
figure() { sed -n "s/.* $1=\([^ ]*\).*/\1/p;s/^$1=\([^ ]*\).*/\1/p" <<< "$2" | head -1; }

# One row: shape, decimator, input triangles, wall seconds, peak kB, the
# checker's line (or "" for a failed run).
row() {
  local line=$6
  if [ -z "$line" ]; then
    printf '%s\t%s\t%s\t-\t%s\t%s\tno\t-\t-\t-\t-\tfailed\n' "$1" "$2" "$3" "$4" "$5" >> "$tsv"
    return
  fi
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$(figure triangles "$line")" "$4" "$5" \
    "$(figure closed "$line")" "$(figure dist_out_in "$line")" "$(figure dist_in_out "$line")" \
    "$(figure min_angle "$line")" "$(figure volume_ratio "$line")" "$(figure valid "$line")" >> "$tsv"
}

# Runs a command under /usr/bin/time; sets wall and peak.
timed() {
  local log=$1; shift
  wall=-; peak=-
  if /usr/bin/time -f "%e %M" -o "$log.time" "$@" > "$log" 2>&1; then status=0; else status=1; fi
  read -r wall peak < "$log.time" || true
}

# One reference run: NAME, then the command writing $dir/NAME.off.
peer() {
  local name=$1; shift
  timed "$dir/$name.log" "$@"
  row "$shape" "$name" "$input" "$wall" "$peak" "$([ "$status" = 0 ] && $check "$dir/in.mesh" "$dir/$name.off" || true)"
}

if [ "$peers" = 1 ]; then
  mkdir -p "$out/tools"
  g++ -O2 -std=c++17 -DNDEBUG -o "$out/tools/cgal_decimate" "$here/tools/cgal_decimate.cpp" -lgmp -lmpfr
fi

for shape in $shapes; do
  dir=$out/$shape
  rm -rf "$dir"
  mkdir -p "$dir/ours"
  "$surface_tool" generate "$shape" "$dir/in.mesh" > /dev/null
  $check convert "$dir/in.mesh" "$dir/in.off"
  input=$(grep -A1 '^Triangles' "$dir/in.mesh" | tail -1)
  cp "$dir/in.mesh" "$dir/ours/in.mesh"
  printf 'verb 0\nmesh in\nhmax 50\nHDF %s\n' "$hdf" > "$dir/ours/pondrake.env"
  timed "$dir/ours.log" "$tool" "$dir/ours"
  result=$(sed -n 's/.* output=\(.*\)$/\1/p' "$dir/ours.log")
  if [ "$status" != 0 ] || [ ! -f "$result" ]; then
    row "$shape" pondrake "$input" "$wall" "$peak" ""
    fail=1
    continue
  fi
  line=$($check "$dir/in.mesh" "$result")
  row "$shape" pondrake "$input" "$wall" "$peak" "$line"
  [ "$(figure valid "$line")" = yes ] || fail=1
  # The tool's bound, NDEV x HDF / (50 NDEV) of the diagonal: 2 x HDF percent.
  awk -v a="$(figure dist_out_in "$line")" -v b="$(figure dist_in_out "$line")" -v h="$hdf" \
    'BEGIN { exit !(a <= 2 * h && b <= 2 * h) }' || { echo "$shape: beyond the bound: $line" >&2; fail=1; }
  target=$(figure triangles "$line")
  [ "$peers" = 1 ] || continue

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
done

{
  echo "# Decimation side by side (HDF $hdf: our tolerance, the others down to our triangle count)"
  echo
  echo "Wall seconds and peak resident kB per run (MeshLab's include its start under xvfb-run, Open3D's the"
  echo "interpreter's); distances are sampled one-sided maxima in percent of the input's diagonal, output"
  echo "to input and input to output, by tools/check_decimation.py."
  echo
  echo "| shape | decimator | input | triangles | s | peak kB | closed | out->in % | in->out % | min angle | volume ratio | valid |"
  echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
  tail -n +2 "$tsv" | sed 's/\t/ | /g; s/^/| /; s/$/ |/'
} > "$out/decimation.md"
if [ "$results" != "$out" ]; then cp "$tsv" "$out/decimation.md" "$results/"; fi
cat "$out/decimation.md"
exit $fail
