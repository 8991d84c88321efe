// The interpolation files of an adaptation run: for every vertex of the new
// patch mesh the background triangle that holds it and its weights there
// (".iv"), and for every triangle of the new mesh the background triangles
// under a regular set of sample points (".ie"). A point outside the
// background's domain takes the inside triangle along the boundary edge
// nearest to it.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "common/support/side_file.h"

namespace {

// Twice the signed area of the triangle X Y P: positive when P lies left of X -> Y, zero when the
// three are in line.
double cross(const double *X, const double *Y, const double *P) {
  return (X[0] - P[0]) * (Y[1] - P[1]) - (X[1] - P[1]) * (Y[0] - P[0]);
}

// A triangle belongs to the domain only with a reference in 1..bnsd. Number 0 fails as well, so a
// missing neighbour reads as outside.
bool inside(const xoqms_msh &m, int t) { return t > 0 && m.bsx.holds(t) && m.bsx[t].ref >= 1 && m.bsx[t].ref <= m.bnsd; }

// Hands out the address of u as an array of two, so v must stay directly behind u in the vertex
// record.
const double *at(const xoqms_msh &m, int v) { return &m.bvx[v].u; }

// Squared distance from P to the segment V E.
double segment_distance2(const double *P, const double *V, const double *E) {
  const double ex = E[0] - V[0], ey = E[1] - V[1], px = P[0] - V[0], py = P[1] - V[1];
  const double L2 = ex * ex + ey * ey, pv2 = px * px + py * py;
  if (!(L2 > 0)) return pv2;
  // s is the distance from V to the foot of the perpendicular. With V (0, 0), E (10, 0) and P (3,
  // 4), s = 30 / 10 = 3 and the result is 25 - 9 = 16.
  const double s = (px * ex + py * ey) / std::sqrt(L2);
  if (s < 0) return pv2;
  if (s * s > L2) return (P[0] - E[0]) * (P[0] - E[0]) + (P[1] - E[1]) * (P[1] - E[1]);
  return pv2 - s * s;
}

// Answers 2 without testing vertex 2, so v must be a vertex of s.
int position_of(const xotms_bg_simplex &s, int v) { return s.vertices[0] == v ? 0 : s.vertices[1] == v ? 1 : 2; }

int projection_failure(xow *w, const double *P) {
  return xotms_fail(w, __LINE__, 5, "      error interpolation point %g %g\n", P[0], P[1]);
}

// The triangle of the nearer boundary edge around the boundary vertex
// nearest to P; 0 with status 5 when there is none.
int project_on_domain(xow *w, const double *P, double weights[3]) {
  xoqms_msh &m = w->msh;
  int V = 0;
  double best = 1e20;
  for (int i = 1; i <= m.bnv - 4 && m.bvx.holds(i); ++i) {
    const int link = m.bvx[i].word;
    // Only a vertex whose stored triangle lies outside the domain is a candidate, because the
    // first turn below starts in that triangle and looks for the way in.
    if (link == 0 || inside(m, link) || !m.bsx.holds(link)) continue;
    const double *X = at(m, i);
    const double d = (X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]);
    if (d < best) best = d, V = i;
  }
  if (!V) return projection_failure(w, P), 0;
  // Turning around V: in a triangle where V is at k, across the edge (V, vertex k + 2).
  const int start = m.bvx[V].word;
  int T = start, M1 = 0, E1 = 0;
  for (int steps = 0; steps <= m.bnt && !M1; ++steps) {
    const xotms_bg_simplex &s = m.bsx[T];
    const int k = position_of(s, V);
    const int next = s.neighbours[(k + 1) % 3];
    if (next == 0 || next == start) return projection_failure(w, P), 0;
    // The edge crossed here parts outside from inside: V and E1 are the ends of one boundary edge,
    // and M1 is the triangle behind it.
    if (inside(m, next)) M1 = next, E1 = s.vertices[(k + 2) % 3];
    T = next;
  }
  if (!M1) return projection_failure(w, P), 0;
  int M2 = M1, E2 = 0;
  // The turn goes on through the inside triangles until the next one is outside or missing. E2 is
  // set before that test, so it ends as the far end of the second boundary edge, with M2 behind
  // it; M2 stays M1 when V has a single inside triangle there.
  for (int steps = 0; steps <= m.bnt; ++steps) {
    const xotms_bg_simplex &s = m.bsx[M2];
    const int k = position_of(s, V);
    const int next = s.neighbours[(k + 1) % 3];
    E2 = s.vertices[(k + 2) % 3];
    if (!inside(m, next)) break;
    M2 = next;
  }
  const double d1 = segment_distance2(P, at(m, V), at(m, E1)), d2 = segment_distance2(P, at(m, V), at(m, E2));
  const int chosen = d1 > d2 ? M2 : M1;
  xotms_background_barycentric(w, P, chosen, weights);
  return chosen;
}

// "<file_dir><prefix>.<geom>.<adapt>.<extension>" opened for writing; null
// with status 3.
std::FILE *open_output(xow *w, const char *extension) {
  const xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, w->msh.adapt_index, extension)) {
    xotms_fail(w, __LINE__, 3, "      file %s error\n", s.prefix);
    return nullptr;
  }
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name);
  return f;
}

}  // namespace

void xotms_background_barycentric(xow *w, const double *P, int t, double weights[3]) {
  const xoqms_msh &m = w->msh;
  const std::int32_t *v = m.bsx[t].vertices;
  const double *V0 = at(m, v[0]), *V1 = at(m, v[1]), *V2 = at(m, v[2]);
  // Each weight is the area facing its vertex, with negative areas cut to zero so that a projected
  // point gets no negative weight. Areas 6, -2, 4 become 6, 0, 4 and then 0.6, 0, 0.4. When all
  // three are cut to zero, the weights stay zero.
  double w0 = std::max(0.0, cross(V1, V2, P)), w1 = std::max(0.0, cross(V2, V0, P)), w2 = std::max(0.0, cross(V0, V1, P));
  const double sum = w0 + w1 + w2;
  if (sum > 0) w0 /= sum, w1 /= sum, w2 /= sum;
  weights[0] = w0, weights[1] = w1, weights[2] = w2;
}

int xotms_locate_in_background(xow *w, const double *point, double weights[3], int *exterior) {
  xoqms_msh &m = w->msh;
  const int T = xotms_background_locate(w, point);
  if (inside(m, T)) {
    xotms_background_barycentric(w, point, T, weights);
    return T;
  }
  // Adds to the caller's count, which must be zeroed before each series of points.
  ++*exterior;
  return project_on_domain(w, point, weights);
}

void xotms_write_interpolation(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (s.file_interpol == 0 || m.adapt_index == 0 || m.insert_copy == 0 || s.bg == 0) return;
  xotms_say(w, 29, "<<<<<<<<<< INTERPOLATION >>>>>>>>>>\n");
  std::FILE *f = open_output(w, "iv");
  if (!f) return;
  xotms_say(w, 49, "   ********** write interpolation -- %s **********\n", w->file_name);
  std::fprintf(f, "%s\n%d\n", s.element_bms, std::max(m.nv - 4, 0));
  xotms_say(w, 49, "      vertices interpolation ...\n");
  int exterior = 0;
  for (int i = 1; i <= m.nv - 4 && m.vx.holds(i); ++i) {
    double weights[3];
    const int T = xotms_locate_in_background(w, &m.vx[i].u, weights, &exterior);
    // Must come before T is used: a failed projection returns 0, which is no triangle to read
    // vertices from.
    if (w->error.status) return void(std::fclose(f));
    m.vx[i].bg_simplex = T;
    const std::int32_t *v = m.bsx[T].vertices;
    // The third weight is not written; it is 1 minus the other two whenever the weights were
    // normalised.
    std::fprintf(f, "%d %d %d %f %f\n", v[0], v[1], v[2], weights[0], weights[1]);
  }
  xotms_say(w, 49, "      %d points in exterior\n", exterior);
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
  std::fclose(f);

  if (!(f = open_output(w, "ie"))) return;
  const int N = s.ngp + 1;
  int counted = 0;
  // The header needs the count before the lines, so this test must match the one that skips
  // triangles in the loop below.
  for (int t = 1; t <= m.nt && m.sx.holds(t); ++t) counted += m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd;
  std::fprintf(f, "%s\n%d %d\n", s.element_bms, counted, N * N);
  xotms_say(w, 49, "      simplices interpolation ...\n");
  exterior = 0;
  for (int t = 1; t <= m.nt && m.sx.holds(t); ++t) {
    const xotms_simplex &x = m.sx[t];
    if (x.ref < 1 || x.ref > m.nsd) continue;
    const double *A = &m.vx[x.vertices[0]].u, *B = &m.vx[x.vertices[1]].u, *C = &m.vx[x.vertices[2]].u;
    // Lattice point (r, c): weights (N - r) / N, c / N, (r - c) / N.
    auto lattice = [&](int r, int c, double out[2]) {
      // The three factors add up to N. For N = 2, (0, 0) is A, (1, 0) the middle of A C, (1, 1)
      // the middle of A B, and (2, 1) the middle of B C.
      for (int k = 0; k < 2; ++k) out[k] = ((N - r) * A[k] + c * B[k] + (r - c) * C[k]) / N;
    };
    auto sample = [&](int r1, int c1, int r2, int c2, int r3, int c3) {
      double p[2], q[2], o[2], centroid[2], weights[3];
      lattice(r1, c1, p), lattice(r2, c2, q), lattice(r3, c3, o);
      for (int k = 0; k < 2; ++k) centroid[k] = (p[k] + q[k] + o[k]) / 3;
      const int T = xotms_locate_in_background(w, centroid, weights, &exterior);
      if (w->error.status) return false;
      std::fprintf(f, "%d ", m.bsx[T].bg_number);
      return true;
    };
    // Row r holds r triangles pointing like the large one and r - 1 reversed ones, the latter
    // skipped at c = 0. For N = 2 that is 1 + 3 = 4 samples, the N * N of the header.
    for (int r = 1; r <= N; ++r)
      for (int c = r - 1; c >= 0; --c) {
        if (!sample(r - 1, c, r, c, r, c + 1)) return void(std::fclose(f));
        if (c > 0 && !sample(r - 1, c - 1, r - 1, c, r, c)) return void(std::fclose(f));
      }
    std::fprintf(f, "\n");
  }
  xotms_say(w, 49, "      %d points in exterior\n", exterior);
  xotms_say(w, 49, "      %s --> disque\n", w->file_name);
  std::fclose(f);
}
