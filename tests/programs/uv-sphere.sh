# Sourced by the program scripts: uv_sphere N M prints a closed surface of N
# rings by M sectors on the unit sphere (.mesh text), outward, big enough
# for a run on it to last.
uv_sphere() {
  awk -v n="$1" -v m="$2" 'BEGIN {
    pi = atan2(0, -1); last = (n - 1) * m + 2
    print "MeshVersionFormatted 2\nDimension 3\nVertices\n" last "\n0 0 1 0"
    for (i = 1; i < n; i++) for (j = 0; j < m; j++)
      print sin(pi * i / n) * cos(2 * pi * j / m), sin(pi * i / n) * sin(2 * pi * j / m), cos(pi * i / n), 0
    print "0 0 -1 0\nTriangles\n" 2 * m * (n - 1)
    for (j = 0; j < m; j++) print 1, 2 + j, 2 + (j + 1) % m, 0
    for (i = 1; i < n - 1; i++) for (j = 0; j < m; j++) {
      a = 2 + (i - 1) * m + j; b = 2 + (i - 1) * m + (j + 1) % m
      print a, a + m, b + m, 0; print a, b + m, b, 0
    }
    for (j = 0; j < m; j++) print last, 2 + (n - 2) * m + (j + 1) % m, 2 + (n - 2) * m + j, 0
    print "End" }'
}
