#!/bin/bash
# Boundary layers on every reference of each surface (4 layers, first
# height 0.05 % of the diagonal, progression 1.2, levels 5:6, 2 threads,
# corner pyramids on), each result through the independent checker.
#   bash hexa/bench/layers-on-parts.sh --tool PATH/qv_hexa_tool --surfaces DIR [--out FILE]
# DIR holds the .mesh surfaces of tetra/bench/surfaces/fetch.sh.
set -u
tool="" surfaces="" out=/dev/stdout
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --surfaces) surfaces=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "layers-on-parts.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] && [ -d "$surfaces" ] || { echo "layers-on-parts.sh: --tool and --surfaces needed" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  echo "| surface | status | checker | min scaled Jacobian |"
  echo "|---|---|---|---|"
  for s in "$surfaces"/*.mesh; do
    name=$(basename "$s" .mesh)
    refs=$(awk '/^ *Triangles/{getline; n=$1; for(i=0;i<n;i++){getline; c[$4]=1}} END{s=""; for(k in c) s=s (s?",":"") k; print s}' "$s")
    height=$(awk '/^ *Vertices/{getline; n=$1; for(i=0;i<n;i++){getline; for(a=1;a<=3;a++){if(i==0||$a<lo[a])lo[a]=$a; if(i==0||$a>hi[a])hi[a]=$a}}} END{print 0.0005*sqrt((hi[1]-lo[1])^2+(hi[2]-lo[2])^2+(hi[3]-lo[3])^2)}' "$s")
    line=$(timeout 600 "$tool" mesh "$s" "$work/out.mesh" 2 min_level=5 max_level=6 enable_pyramids=yes "layers=$refs:4:$height:1.2" | tail -1)
    status=$(sed -n 's/^status=\([-0-9]*\) code=\([-0-9]*\).*/\1 (\2)/p' <<< "$line")
    check="-" jacobian="-"
    if [[ $line == status=0* ]]; then
      verdict=$(timeout 600 "$tool" check "$s" "$work/out.mesh")
      check=$(sed -n 's/^\(valid=[a-z]*\).*/\1/p' <<< "$verdict")
      jacobian=$(sed -n 's/.* min_sj=\([-0-9.]*\).*/\1/p' <<< "$verdict")
    fi
    echo "| $name | $status | $check | $jacobian |"
  done
} > "$out"
