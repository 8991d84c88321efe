# cup FILE SIDE N K: a 20 x 20 x 16 box with a cavity that a cone-shaped cup
# fills (radius 1.5 and depth 1.5 under its top at z = 9, a 45-degree rim),
# as qv-demo writes a solid nested in another's cavity: the cup's shell is
# the cavity's wall, stored once. SIDE +1: the wall faces into the cup (as
# the box's outside), its record naming side +1 of a rim triangle; -1: the
# wall faces into the box. N triangles round, K rings on the cone and on
# the top.
cup() {
  awk -v side="$2" -v N="$3" -v K="$4" 'BEGIN {
    R = 1.5; D = 1.5; cx = 10; cy = 10; top = 9; pi = atan2(0, -1)
    for (z = 0; z < 2; z++) for (y = 0; y < 2; y++) for (x = 0; x < 2; x++) put(x * 20, y * 20, z * 16)
    split("1 3 4 2 5 6 8 7 1 2 6 5 3 7 8 4 1 5 7 3 2 4 8 6", q, " ")
    for (f = 0; f < 6; f++) {
      a = q[4 * f + 1]; b = q[4 * f + 2]; c = q[4 * f + 3]; d = q[4 * f + 4]
      tri[++nt] = a " " b " " c " 1"; tri[++nt] = a " " c " " d " 1"
    }
    for (k = 0; k < K; k++) for (i = 0; i < N; i++) cone[k, i] = ring(R * (1 - k / K), top - D * k / K, i)
    apex = put(cx, cy, top - D)
    for (i = 0; i < N; i++) disc[0, i] = cone[0, i]
    for (k = 1; k < K; k++) for (i = 0; i < N; i++) disc[k, i] = ring(R * (1 - k / K), top, i)
    centre = put(cx, cy, top)
    for (s = 0; s < 2; s++)
      for (k = 0; k < K; k++)
        for (i = 0; i < N; i++) {
          j = (i + 1) % N
          a = s ? disc[k, i] : cone[k, i]; b = s ? disc[k, j] : cone[k, j]
          if (k + 1 < K) {
            c = s ? disc[k + 1, j] : cone[k + 1, j]; d = s ? disc[k + 1, i] : cone[k + 1, i]
            face(a, b, c, s); face(a, c, d, s)
          } else face(a, b, s ? centre : apex, s)
        }
    printf "MeshVersionFormatted 2\n\nDimension 3\n\nVertices\n%d\n", nv
    for (i = 1; i <= nv; i++) printf "%.17g %.17g %.17g 0\n", X[i], Y[i], Z[i]
    printf "\nTriangles\n%d\n", nt
    for (i = 1; i <= nt; i++) print tri[i]
    printf "\nSubDomainFromGeom\n2\n3 1 -1 1\n3 13 %d 2\n\nEnd\n", side
  }
  function put(x, y, z) { X[++nv] = x; Y[nv] = y; Z[nv] = z; return nv }
  function ring(r, z, i) { return put(cx + r * cos(2 * pi * i / N), cy + r * sin(2 * pi * i / N), z) }
  # Triangle a b c of the cup (s: 0 the cone, 1 the top), turned to face
  # into the cup for side +1, out of it for -1.
  function face(a, b, c, s,   ux, uy, uz, wx, wy, wz, gx, gy, dx, dy, dz, t) {
    ux = X[b] - X[a]; uy = Y[b] - Y[a]; uz = Z[b] - Z[a]
    wx = X[c] - X[a]; wy = Y[c] - Y[a]; wz = Z[c] - Z[a]
    gx = (X[a] + X[b] + X[c]) / 3; gy = (Y[a] + Y[b] + Y[c]) / 3
    if (s) { dx = 0; dy = 0; dz = -1 } else { dx = cx - gx; dy = cy - gy; dz = sqrt(dx * dx + dy * dy) }
    if (side * ((uy * wz - uz * wy) * dx + (uz * wx - ux * wz) * dy + (ux * wy - uy * wx) * dz) < 0) { t = b; b = c; c = t }
    tri[++nt] = a " " b " " c " " (s ? 3 : 2)
  }' >"$1"
}
