# One mesh from skarven's per-subdomain files through their ".global"
# tables: awk -v triangles=NF_INPUT -f reassemble.awk out.000001.global
# out.000001.mesh out.000002.global out.000002.mesh ... > whole.mesh
# Vertices and tetrahedra go to their global numbers, triangles numbered
# within the input's count to theirs; a vertex met twice must sit at the
# same place, and no number may be skipped. Exits 1 on any inconsistency.
function fail(why) { print "reassemble: " FILENAME ": " why > "/dev/stderr"; bad = 1; exit 1 }
FNR == 1 { global = FILENAME ~ /\.global$/; section = ""; count = -1; item = 0; value = 0 }
global && FNR == 1 {
  for (k = 0; k < 4; ++k) n[k] = $(k + 1)
  for (k = 0; k < 4; ++k) if (n[k] !~ /^[0-9]+$/) fail("bad counts")
  next
}
global {
  ++value
  if (value <= n[0]) vg[value] = $1
  else if (value <= n[0] + n[1]) ;
  else if (value <= n[0] + n[1] + n[2]) tg[value - n[0] - n[1]] = $1
  else tt[value - n[0] - n[1] - n[2]] = $1
  next
}
/^(Vertices|Triangles|Tetrahedra|Edges|Corners|RequiredVertices|Ridges|Quadrilaterals)$/ { section = $1; count = -1; item = 0; next }
/^End/ { section = ""; next }
section != "" && count < 0 && NF == 1 { count = $1; next }
section == "Vertices" && NF >= 3 {
  ++item
  if (item > n[0]) fail("vertex " item " beyond the table")
  g = vg[item]; p = $1 " " $2 " " $3
  if (g < 1) fail("vertex " item " without a number")
  if (g in xyz && xyz[g] != p) fail("vertex " g " at two places")
  xyz[g] = p; ref[g] = $4
  if (g > nv) nv = g
  next
}
section == "Triangles" && NF >= 3 {
  ++item
  if (item <= n[2] && tg[item] >= 1 && tg[item] <= triangles) {
    t = vg[$1] " " vg[$2] " " vg[$3] " " $4
    if (tg[item] in tri && tri[tg[item]] != t) fail("triangle " tg[item] " twice, differently")
    tri[tg[item]] = t
  }
  next
}
section == "Tetrahedra" && NF >= 4 {
  ++item
  g = tt[item]
  if (g < 1 || g in tet) fail("tetrahedron " item " numbered " g)
  tet[g] = vg[$1] " " vg[$2] " " vg[$3] " " vg[$4] " " $5
  if (g > nt) nt = g
  next
}
END {
  if (bad) exit 1
  for (g = 1; g <= nv; ++g) if (!(g in xyz)) { print "reassemble: vertex " g " missing" > "/dev/stderr"; exit 1 }
  for (g = 1; g <= nt; ++g) if (!(g in tet)) { print "reassemble: tetrahedron " g " missing" > "/dev/stderr"; exit 1 }
  nf = 0
  for (g = 1; g <= triangles; ++g) if (g in tri) ++nf
  print "MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n" nv
  for (g = 1; g <= nv; ++g) print xyz[g], ref[g] + 0
  print "\nTriangles\n" nf
  for (g = 1; g <= triangles; ++g) if (g in tri) print tri[g]
  print "\nTetrahedra\n" nt
  for (g = 1; g <= nt; ++g) print tet[g]
  print "\nEnd"
}
