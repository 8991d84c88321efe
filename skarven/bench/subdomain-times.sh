#!/usr/bin/env bash
# Wall seconds of skarven by thread and subdomain count: the measurement
# behind the automatic subdomain count. For each surface, each thread count
# and each subdomain count, RUNS runs (median kept), every mesh checked by
# qv_surface_tool check; the fastest count per surface and thread count is
# marked.
#   bash skarven/bench/subdomain-times.sh --skarven PATH --tool PATH --out DIR
#        [--pin CPUS] [--threads "1 2 4"] [--subdomains "1 2 4 8 16"] [--runs 2]
#        SURFACE.mesh...
# Writes DIR/subdomain-times.tsv (surface, triangles, threads, subdomains,
# median wall s, median CPU s, tetrahedra, valid) and DIR/subdomain-times.md.
set -euo pipefail
skarven="" tool="" out="" pin="" threads="1 2 4" subdomains="1 2 4 8 16" runs=2
surfaces=()
while [ $# -gt 0 ]; do
  case "$1" in
    --skarven) skarven=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --pin) pin=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --subdomains) subdomains=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -*) echo "subdomain-times.sh: unknown argument $1" >&2; exit 2 ;;
    *) surfaces+=("$1"); shift ;;
  esac
done
[ -x "$skarven" ] && [ -x "$tool" ] && [ -n "$out" ] && [ ${#surfaces[@]} -gt 0 ] ||
  { sed -n 2,11p "$0" >&2; exit 2; }
mkdir -p "$out"
tsv=$out/subdomain-times.tsv
printf 'surface\ttriangles\tthreads\tsubdomains\twall_s\tcpu_s\ttetrahedra\tvalid\n' > "$tsv"
prefix=()
[ -z "$pin" ] || prefix=(taskset -c "$pin")
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
for surface in "${surfaces[@]}"; do
  name=$(basename "$surface" .mesh)
  triangles=$(awk '/^ *Triangles *$/ { getline; print $1; exit }' "$surface")
  for t in $threads; do
    for n in $subdomains; do
      walls=() cpus=()
      check="valid=no"
      for ((r = 0; r < runs; ++r)); do
        rm -f "$out/run.meshb"
        if ! /usr/bin/time -f '%e %U %S' -o "$out/time.txt" "${prefix[@]}" "$skarven" --in "$surface" \
             --out "$out/run.meshb" --number_of_subdomains "$n" --max_number_of_threads "$t" --verbose 0 \
             > "$out/log.txt" 2>&1; then
          check="valid=no fault=failed"
          break
        fi
        read -r w u s < <(tail -n 1 "$out/time.txt")
        walls+=("$w")
        cpus+=("$(awk -v a="$u" -v b="$s" 'BEGIN { printf "%.2f", a + b }')")
        [ "$r" -gt 0 ] || check=$("$tool" check "$surface" "$out/run.meshb" | grep '^valid=' | tail -n 1)
      done
      wall=$(printf '%s\n' "${walls[@]:-0}" | median)
      cpu=$(printf '%s\n' "${cpus[@]:-0}" | median)
      tets=$(sed -n 's/.*tetrahedra=\([0-9]*\).*/\1/p' <<< "$check")
      valid=$(sed -n 's/^valid=\([a-z]*\).*/\1/p' <<< "$check")
      printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$triangles" "$t" "$n" "$wall" "$cpu" "${tets:--}" "$valid" |
        tee -a "$tsv"
    done
  done
done
rm -f "$out/run.meshb" "$out/time.txt" "$out/log.txt"
{
  echo "# skarven wall seconds by thread and subdomain count"
  echo
  echo "$(date -u '+%Y-%m-%d %H:%M') UTC, load at the end: $(cut -d' ' -f1-3 /proc/loadavg); median of $runs runs${pin:+, pinned to $pin}; * the fastest count of a row."
  echo
  printf '| surface | triangles | threads |'
  for n in $subdomains; do printf ' %s sd |' "$n"; done
  echo
  printf '|---|---|---|'
  for n in $subdomains; do printf -- '---|'; done
  echo
  awk -F'\t' -v counts="$subdomains" '
    NR > 1 { key = $1 "\t" $2 "\t" $3; if (!(key in seen)) { seen[key] = 1; order[++k] = key }
             wall[key, $4] = $5; if ($8 != "yes") bad[key, $4] = 1 }
    END {
      m = split(counts, c, " ")
      for (i = 1; i <= k; ++i) {
        key = order[i]; best = ""
        for (j = 1; j <= m; ++j) if ((key, c[j]) in wall && !((key, c[j]) in bad) &&
                                     (best == "" || wall[key, c[j]] < wall[key, best])) best = c[j]
        split(key, f, "\t"); printf "| %s | %s | %s |", f[1], f[2], f[3]
        for (j = 1; j <= m; ++j) printf " %s%s%s |", wall[key, c[j]], c[j] == best ? " *" : "", ((key, c[j]) in bad) ? " (invalid)" : ""
        print ""
      }
    }' "$tsv"
} > "$out/subdomain-times.md"
echo "subdomain-times.sh: $tsv" >&2
