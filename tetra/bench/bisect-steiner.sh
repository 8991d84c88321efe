#!/usr/bin/env bash
# git bisect run: build qv_surface_tool (Release), mesh the torus
# boundary-only and count interior Steiner points as the recovery bench does
# (output vertices minus input vertices of a valid mesh). Good at most
# $THRESHOLD, bad above, skip when it does not build or run. Copy it out of
# the tree first (older commits do not hold it):
#   SURFACE=torus.mesh THRESHOLD=700 git bisect run /tmp/bisect-steiner.sh
set -u
root=$(git rev-parse --show-toplevel)
# Exit 128 stops the bisection: without a surface no commit can be judged.
[ -n "${SURFACE:-}" ] || { echo "SURFACE: the .mesh to mesh (qv_surface_tool generate torus-256x128 torus.mesh)" >&2; exit 128; }
surface=$SURFACE
surface=$(cd "$(dirname "$surface")" && pwd)/$(basename "$surface")
threshold=${THRESHOLD:-700}
export CCACHE_BASEDIR=/work
work=$(mktemp -d)
taskset -c 2-14 cmake -S "$root" -B "$root/build-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANE_BUILD_BENCHMARKS=ON > "$work/cfg.log" 2>&1 || exit 125
taskset -c 2-14 ninja -C "$root/build-rel" -j2 qv_surface_tool > "$work/build.log" 2>&1 || exit 125
tool=$root/build-rel/tetra/qv_surface_tool
(cd "$work" && taskset -c 2-14 timeout 300 /usr/bin/time -f '%e %M' -o time.txt \
  "$tool" mesh "$surface" out.mesh --boundary-only > log.txt 2>&1) || { echo "run failed"; exit 125; }
check=$("$tool" check "$surface" "$work/out.mesh" | grep '^valid=')
vin=$(head -c 100000 "$surface" | awk '/^Vertices/{getline; print $1; exit}')
vout=$(sed -n 's/.* vertices=\([0-9]*\).*/\1/p' <<< "$check")
case "$check" in valid=yes*) ;; *) echo "invalid: $check"; exit 125 ;; esac
steiner=$((vout - vin))
echo "$(git rev-parse --short HEAD) steiner=$steiner time=$(cat "$work/time.txt")"
rm -rf "$work"
[ "$steiner" -le "$threshold" ]
