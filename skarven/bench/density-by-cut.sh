#!/usr/bin/env bash
# Where a decomposed run of a ball centred at the origin has more or fewer
# tetrahedra than a reference run: both meshes' tetrahedra counted by the
# radius of their barycentre (rows, bins of --radius-step) and its distance
# to the nearest coordinate plane, where the cuts of a ball lie (columns,
# bins of --distance-step up to --distance-bins, the last one open), and
# the ratio decomposed / reference printed per bin.
#   bash skarven/bench/density-by-cut.sh REFERENCE.mesh DECOMPOSED.mesh
#        [--radius-step R] [--distance-step D] [--distance-bins N]
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,9p "$0" >&2; exit 2; }
reference=$1 decomposed=$2
shift 2
radius_step=0.1 distance_step=0.05 distance_bins=6
while [ $# -gt 0 ]; do
  case "$1" in
    --radius-step) radius_step=$2; shift 2 ;;
    --distance-step) distance_step=$2; shift 2 ;;
    --distance-bins) distance_bins=$2; shift 2 ;;
    *) echo "density-by-cut.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for f in "$reference" "$decomposed"; do
  [ -s "$f" ] || { echo "density-by-cut.sh: no mesh $f" >&2; exit 2; }
done
# count MESH: "radius_bin distance_bin count" lines, then "total N".
count() {
  awk -v rs="$radius_step" -v ds="$distance_step" -v nb="$distance_bins" '
    /^ *Vertices *$/ { mode = "nv"; next }
    /^ *Tetrahedra *$/ { mode = "nt"; next }
    /^ *[A-Za-z]/ { mode = ""; next }
    mode == "nv" { n = $1; i = 0; mode = n > 0 ? "v" : ""; next }
    mode == "v" { ++i; x[i] = $1; y[i] = $2; z[i] = $3; if (i == n) mode = ""; next }
    mode == "nt" { m = $1; j = 0; mode = m > 0 ? "t" : ""; next }
    mode == "t" {
      ++j
      cx = (x[$1] + x[$2] + x[$3] + x[$4]) / 4
      cy = (y[$1] + y[$2] + y[$3] + y[$4]) / 4
      cz = (z[$1] + z[$2] + z[$3] + z[$4]) / 4
      ax = cx < 0 ? -cx : cx; ay = cy < 0 ? -cy : cy; az = cz < 0 ? -cz : cz
      q = ax; if (ay < q) q = ay; if (az < q) q = az
      rb = int(sqrt(cx * cx + cy * cy + cz * cz) / rs)
      db = int(q / ds); if (db > nb - 1) db = nb - 1
      c[rb " " db]++; ++total; if (rb > top) top = rb
      if (j == m) mode = ""
      next
    }
    END { for (k in c) print k, c[k]; print "total", total + 0 }' "$1"
}
join_counts() {
  awk -v rs="$radius_step" -v ds="$distance_step" -v nb="$distance_bins" '
    FNR == 1 { ++file }
    $1 == "total" { t[file] = $2; next }
    { c[file, $1 " " $2] = $3; if ($1 > top) top = $1 }
    END {
      printf "tetrahedra: reference %d, decomposed %d (%+.1f %%)\n", t[1], t[2], t[1] ? 100 * (t[2] - t[1]) / t[1] : 0
      printf "radius \\ distance to a cut plane"
      for (d = 0; d < nb; ++d) printf "\t%s%.3g", d == nb - 1 ? ">=" : "<", d == nb - 1 ? d * ds : (d + 1) * ds
      print ""
      for (r = 0; r <= top; ++r) {
        printf "%.3g-%.3g", r * rs, (r + 1) * rs
        for (d = 0; d < nb; ++d) {
          a = c[1, r " " d] + 0; b = c[2, r " " d] + 0
          if (a > 0) printf "\t%.2f", b / a; else printf "\t-"
        }
        print ""
      }
    }' "$@"
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
count "$reference" > "$scratch/a" &
count "$decomposed" > "$scratch/b"
wait
join_counts "$scratch/a" "$scratch/b"
