/*
 * Turns the corners, side points, inner points and cut segments of one triangle into a
 * counter-clockwise 2-D triangulation. The build cuts the contour into ears, inserts the inner
 * points one at a time, flips edges towards Delaunay, forces the segments in and then improves
 * again with the segments locked. The triangle list is the only adjacency: a neighbour is found by
 * searching for the same edge in the opposite direction, so every step must keep the orientation
 * consistent. The state has to be cleared first, then the three corners added before any other
 * point, and the build run last.
 */
#include "cleaner/kernel/mesh/cut_triangulation.h"

#include "common/predicates/robust_predicates.h"

namespace {

// Sides a point lies on, one bit per side: corner i is on sides i and i - 1.
int side_mask(int side, int index) {
  // Corner 0 starts side 0 and ends side 2, so its mask is binary 101. The index matters only
  // here, which is why corners must hold indices 0 to 2.
  if (side == 3) return (1 << index) | (1 << ((index + 2) % 3));
  // An inner point gets an empty mask, so it never shares a side with another point.
  return side >= 0 ? 1 << side : 0;
}

}  // namespace

void cln_cut_triangulation::reset() {
  uv.clear();
  side.clear();
  for (auto &s : sidePoints) s.clear();
  segments.clear();
  triangles.clear();
}

int cln_cut_triangulation::addCorner(double u, double v) {
  uv.push_back({u, v});
  side.push_back(3);
  return static_cast<int>(uv.size()) - 1;
}

int cln_cut_triangulation::addSidePoint(int s, double u, double v) {
  uv.push_back({u, v});
  side.push_back(s);
  const int i = static_cast<int>(uv.size()) - 1;
  // Points of one side must be added in order from its first corner, since the contour takes this
  // list as it stands.
  sidePoints[s].push_back(i);
  return i;
}

int cln_cut_triangulation::addInnerPoint(double u, double v) {
  uv.push_back({u, v});
  side.push_back(-1);
  return static_cast<int>(uv.size()) - 1;
}

// Whether the points a, b (c) lie on one side of the triangle: such an edge
// or triangle would be flat whatever the rounded positions say.
bool cln_cut_triangulation::sameSide(int a, int b) const {
  return (side_mask(side[a], a) & side_mask(side[b], b)) != 0;
}

bool cln_cut_triangulation::flat(int a, int b, int c) const {
  return (side_mask(side[a], a) & side_mask(side[b], b) & side_mask(side[c], c)) != 0;
}

// The triangle holding the directed edge a -> b, its position in *corner.
int cln_cut_triangulation::findTriangleWithEdge(int a, int b, int *corner) const {
  for (std::size_t t = 0; t < triangles.size(); ++t)
    for (int k = 0; k < 3; ++k)
      if (triangles[t][k] == a && triangles[t][(k + 1) % 3] == b) {
        *corner = k;
        return static_cast<int>(t);
      }
  // Asking for the reverse of a contour edge ends here, which is how the callers recognise the
  // border.
  return -1;
}

bool cln_cut_triangulation::insertInner(int p) {
  const double *P = uv[p].data();
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    // A copy, because slot t is overwritten below and push_back may move the array.
    const auto tri = triangles[t];
    int s[3], zeros = 0, edge = -1;
    for (int k = 0; k < 3; ++k) {
      s[k] = qv::orient2d_sign(uv[tri[k]].data(), uv[tri[(k + 1) % 3]].data(), P);
      // Signs after the first negative one stay unset; the test below short-circuits on that
      // negative sign and does not read them.
      if (s[k] < 0) break;
      if (s[k] == 0) ++zeros, edge = k;
    }
    if (s[0] < 0 || s[1] < 0 || s[2] < 0) continue;
    if (zeros >= 2) return false;  // on a point
    if (zeros == 0) {
      triangles[t] = {tri[0], tri[1], p};
      triangles.push_back({tri[1], tri[2], p});
      triangles.push_back({tri[2], tri[0], p});
      return true;
    }
    // The point lies inside edge a-b, so both triangles on that edge are split and two become
    // four, each keeping its orientation.
    const int a = tri[edge], b = tri[(edge + 1) % 3], c = tri[(edge + 2) % 3];
    int j = 0;
    const int u = findTriangleWithEdge(b, a, &j);
    if (u < 0 || isSegment(a, b)) return false;  // on a side or on a cut segment
    const int d = triangles[u][(j + 2) % 3];
    triangles[t] = {a, p, c};
    triangles.push_back({p, b, c});
    triangles[u] = {b, p, d};
    triangles.push_back({p, a, d});
    return true;
  }
  return false;
}

bool cln_cut_triangulation::isSegment(int a, int b) const {
  for (const auto &s : segments)
    if ((s[0] == a && s[1] == b) || (s[0] == b && s[1] == a)) return true;
  return false;
}

// Edge k of triangle t (its corner k to corner k + 1) may be swapped for the
// other diagonal of its quadrangle: an inner edge, the quadrangle strictly
// convex, neither new triangle lying along a side.
bool cln_cut_triangulation::flipAllowed(int t, int k, bool keepSegments) const {
  const int a = triangles[t][k], b = triangles[t][(k + 1) % 3], c = triangles[t][(k + 2) % 3];
  int j = 0;
  const int u = findTriangleWithEdge(b, a, &j);
  if (u < 0) return false;
  if (keepSegments && isSegment(a, b)) return false;
  const int d = triangles[u][(j + 2) % 3];
  if (flat(a, d, c) || flat(d, b, c) || sameSide(c, d)) return false;
  return qv::orient2d_sign(uv[a].data(), uv[d].data(), uv[c].data()) > 0 &&
         qv::orient2d_sign(uv[d].data(), uv[b].data(), uv[c].data()) > 0;
}

// Valid only for an edge that flipAllowed has accepted, as u is used unchecked. Both slots are
// reused, so the triangle count stays the same.
void cln_cut_triangulation::flip(int t, int k) {
  const int a = triangles[t][k], b = triangles[t][(k + 1) % 3], c = triangles[t][(k + 2) % 3];
  int j = 0;
  const int u = findTriangleWithEdge(b, a, &j);
  const int d = triangles[u][(j + 2) % 3];
  triangles[t] = {a, d, c};
  triangles[u] = {d, b, c};
}

void cln_cut_triangulation::delaunayPass(bool keepSegments) {
  // A cap in case the flips do not settle: 10 triangles give 50 + 4 * 100 = 450 rounds.
  const std::size_t limit = 50 + 4 * triangles.size() * triangles.size();
  bool changed = true;
  for (std::size_t round = 0; changed && round < limit; ++round) {
    changed = false;
    for (std::size_t t = 0; t < triangles.size(); ++t)
      for (int k = 0; k < 3; ++k) {
        const int a = triangles[t][k], b = triangles[t][(k + 1) % 3], c = triangles[t][(k + 2) % 3];
        int j = 0;
        const int u = findTriangleWithEdge(b, a, &j);
        if (u < 0) continue;
        const int d = triangles[u][(j + 2) % 3];
        // Only a strictly positive sign leads to a flip. Four points on one circle give zero and
        // keep their diagonal, otherwise the two diagonals could swap for ever.
        if (qv::incircle_sign(uv[a].data(), uv[b].data(), uv[c].data(), uv[d].data()) <= 0) continue;
        if (!flipAllowed(static_cast<int>(t), k, keepSegments)) continue;
        flip(static_cast<int>(t), k);
        changed = true;
      }
  }
}

// Flips edges that cross a-b until a-b itself is an edge. Each round makes one flip and rescans,
// because the flip changes the triangles being walked. A crossing edge that cannot be flipped yet
// is passed over for another one.
bool cln_cut_triangulation::recoverSegment(int a, int b) {
  const double *A = uv[a].data(), *B = uv[b].data();
  const std::size_t limit = 100 + 10 * triangles.size() * triangles.size();
  for (std::size_t round = 0; round < limit; ++round) {
    int j = 0;
    if (findTriangleWithEdge(a, b, &j) >= 0 || findTriangleWithEdge(b, a, &j) >= 0) return true;
    bool crossing = false, flipped = false;
    for (std::size_t t = 0; t < triangles.size() && !flipped; ++t)
      for (int k = 0; k < 3 && !flipped; ++k) {
        const int p = triangles[t][k], q = triangles[t][(k + 1) % 3];
        if (p == a || p == b || q == a || q == b) continue;
        const int sp = qv::orient2d_sign(A, B, uv[p].data()), sq = qv::orient2d_sign(A, B, uv[q].data());
        if (sp * sq > 0) continue;
        const int sa = qv::orient2d_sign(uv[p].data(), uv[q].data(), A),
                  sb = qv::orient2d_sign(uv[p].data(), uv[q].data(), B);
        if (sa * sb > 0) continue;
        // A point on the segment, or two segments crossing: no edge can follow it.
        if (sp * sq == 0 || sa * sb == 0 || isSegment(p, q)) return false;
        crossing = true;
        if (flipAllowed(static_cast<int>(t), k, true)) {
          flip(static_cast<int>(t), k);
          flipped = true;
        }
      }
    if (!crossing || !flipped) return false;
  }
  return false;
}

bool cln_cut_triangulation::build(const char **why) {
  triangles.clear();
  // The contour: each corner followed by the points of the side it starts.
  std::vector<int> ring;
  for (int s = 0; s < 3; ++s) {
    ring.push_back(s);
    for (int p : sidePoints[s]) ring.push_back(p);
  }
  // Ears cut at corners of the contour that are not flat.
  while (ring.size() > 3) {
    const std::size_t n = ring.size();
    std::size_t best = n;
    // Takes the first usable ear. With one point 3 on side 0 the ring is 0 3 1 2: at corner 0 the
    // neighbours 2 and 3 share no side, so (2, 0, 3) is cut and 3 1 2 remains as the last
    // triangle.
    for (std::size_t i = 0; i < n && best == n; ++i)
      if (!flat(ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n]) && !sameSide(ring[(i + n - 1) % n], ring[(i + 1) % n]))
        best = i;
    if (best == n) {
      *why = "flat contour";
      return false;
    }
    triangles.push_back({ring[(best + n - 1) % n], ring[best], ring[(best + 1) % n]});
    ring.erase(ring.begin() + static_cast<long>(best));
  }
  if (flat(ring[0], ring[1], ring[2])) {
    *why = "flat contour";
    return false;
  }
  triangles.push_back({ring[0], ring[1], ring[2]});
  for (int p = 0; p < static_cast<int>(uv.size()); ++p)
    if (side[p] == -1 && !insertInner(p)) {
      *why = "inner point not placed";
      return false;
    }
  // No segment is protected yet, so all inner edges may flip; the pass after the recovery must
  // spare the segments or it would undo them.
  delaunayPass(false);
  for (const auto &s : segments)
    if (!recoverSegment(s[0], s[1])) {
      *why = "cut segment not recovered";
      return false;
    }
  delaunayPass(true);
  // A last check on exact signs; after a failure the list still holds the rejected triangles.
  for (const auto &t : triangles)
    if (flat(t[0], t[1], t[2]) || qv::orient2d_sign(uv[t[0]].data(), uv[t[1]].data(), uv[t[2]].data()) <= 0) {
      *why = "flat or inverted triangle";
      return false;
    }
  return true;
}
