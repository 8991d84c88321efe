// Before a global subdivision the geometry rectification marks the vertices
// where the curves over the edges would run backwards or fold (type 252:
// the curves there follow the simplex normals); the subdivision then gives
// every edge one vertex on its curve, recorded in the simplices' `mid`.

#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

constexpr std::uint8_t kRectified = 252;
// A corner whose tangents turn less than this about its normal folds.
constexpr double kFoldTurn = 2e-5;

// Marks v; false (and no count) when it was marked already.
bool mark(pondrake_mesh *m, int v) {
  if (m->vx[v].type == kRectified) return false;
  m->vx[v].type = kRectified;
  return true;
}

vec3 unit_or_zero(const double t[3]) {
  const vec3 v = vec3::of(t);
  const double l = qv::norm(v);
  return l > 0 ? v / l : v;
}

// One pass over the live simplices; the marks it made by edges and corners.
void rectification_pass(pondrake_mesh *m, int *by_edges, int *by_corners) {
  const std::int32_t *next3 = m->next3;
  *by_edges = *by_corners = 0;
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = m->sx[s];
    if (x.state == 0) continue;
    double A[3][3], B[3][3];
    bool ok[3];
    for (int k = 0; k < 3; ++k)
      ok[k] = x.etag[k] != 0 ? (pdk_ridge_end_tangents(m, s, k, A[k], B[k]), true)
                             : pdk_smooth_end_tangents(m, s, k, A[k], B[k]) != 0;
    for (int k = 0; k < 3; ++k)
      if (!ok[k]) *by_edges += mark(m, x.v[next3[k + 1]]) + mark(m, x.v[next3[k + 2]]);
    for (int c = 0; c < 3; ++c) {
      const int out = next3[c + 2], in = next3[c + 1];  // the edges starting and ending at corner c
      if (!ok[out] || !ok[in]) continue;
      const int r = x.nrm[c];
      if (r < 1 || r > m->ngy) continue;
      const vec3 t1 = unit_or_zero(A[out]), t2 = unit_or_zero(B[in]);
      if (qv::dot(qv::cross(t1, t2), vec3::of(m->gy[r].n)) > kFoldTurn) continue;
      const int vc = x.v[c], vn = x.v[next3[c + 1]], vp = x.v[next3[c + 2]];
      if (m->vx[vc].type != kRectified)
        *by_corners += mark(m, vc);
      else
        *by_corners += mark(m, vn) + mark(m, vp);
      if (x.etag[in] != 0) *by_corners += mark(m, vp);   // the edge (Vp, Vc) is a ridge
      if (x.etag[out] != 0) *by_corners += mark(m, vn);  // the edge (Vc, Vn) is a ridge
    }
  }
}

}  // namespace

void pdk_rectify_geometry(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< GEOMETRY RECTIFICATION >>>>>>>>>>\n");
  // Every pass but the last marks a vertex more: at most nv + 1 passes.
  for (int pass = 0; pass <= m->nv; ++pass) {
    int ne = 0, nc = 0;
    rectification_pass(m, &ne, &nc);
    if (w->verb > 0.5) pdk_log(w, "     rectification --> %5d   %5d\n", nc, ne);
    if (nc + ne == 0) break;
  }
}

void pdk_subdivide(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< GLOBAL SUBDIVISION >>>>>>>>>>\n");
  pdk_simplex *sx = m->sx;
  for (int s = 1; s <= m->ns; ++s)
    if (sx[s].state != 0) sx[s].mid[0] = sx[s].mid[1] = sx[s].mid[2] = 0;
  // The new vertices' numbers first, each edge once whatever the
  // orientation, so that the array grows by exactly what is inserted.
  int count = 0;
  for (int s = 1; s <= m->ns; ++s) {
    if (sx[s].state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (sx[s].mid[k] != 0) continue;
      sx[s].mid[k] = m->nv + ++count;
      if (const int t = sx[s].adj[k]; t != 0) sx[t].mid[sx[s].adjloc[k]] = sx[s].mid[k];
    }
  }
  const long long entries = m->nv + count + 1LL;
  const long long bytes = entries * static_cast<long long>(sizeof(pdk_vertex));
  auto *vx = qv::realloc_array(m->vx, entries);
  if (!vx) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %d vertices (%lld bytes)\n", m->nv, bytes);
    for (int s = 1; s <= m->ns; ++s) sx[s].mid[0] = sx[s].mid[1] = sx[s].mid[2] = 0;
    return;
  }
  m->vx = vx;
  std::memset(static_cast<void *>(vx + m->nv + 1), 0, sizeof(pdk_vertex) * static_cast<std::size_t>(count));
  m->memory += count * static_cast<long long>(sizeof(pdk_vertex));
  if (w->verb > 0.5)
    pdk_log(w, "       %lld bytes (%7.2f Mbytes) allocated for %d vertices\n",
            count * static_cast<long long>(sizeof(pdk_vertex)),
            static_cast<double>(count * static_cast<long long>(sizeof(pdk_vertex))) / 1048576.0, count);
  int on_curve = 0, at_chord = 0;
  const int first_new = m->nv + 1;
  for (int s = 1; s <= m->ns; ++s) {
    const pdk_simplex &x = sx[s];
    if (x.state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      const int n = x.mid[k];
      pdk_vertex &v = vx[n];
      if (n < first_new || v.ball != 0) continue;  // placed from the neighbour already
      v.ball = -s;
      double normal1[3], normal2[3];
      int placed;
      if (x.etag[k] != 0) {
        v.type = 2;
        placed = pdk_ridge_midpoint(m, s, k, 1, v.c, normal1, normal2);
      } else {
        v.type = 0;
        placed = pdk_curved_midpoint(m, s, k, 1, v.c, normal1);
      }
      if (placed) {
        ++on_curve;
      } else {
        ++at_chord;
        const vec3 P = vec3::of(vx[x.v[m->next3[k + 1]]].c), Q = vec3::of(vx[x.v[m->next3[k + 2]]].c);
        ((P + Q) / 2).store(v.c);
      }
    }
  }
  m->nv += count;
  if (w->verb > 0.5) pdk_log(w, "     insertion --> %5d   %5d\n", on_curve, at_chord);
}
