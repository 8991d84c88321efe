// The largest edge size restored on the finished surface mesh: triangle
// edges longer than edgesizemax are swapped away where the swap shortens
// them and keeps both triangles facing their nodes' normals, and shortened
// by moving a node where it does not.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numerics/vec.h"
#include "plexura/ondrel_m/ondrel_belgrun.h"

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// A long edge: its element (1-based), position and squared length (0 once handled).
struct long_edge {
  int element, position;
  double value;
};

std::int32_t *corners(belgrun *b, int e) { return b->element_vertices + 3 * (e - 1); }
const double *at(const belgrun *b, int n) { return b->node_xyz + 3 * (n - 1); }
// The nodes of edge `position` of element e: 0 joins its first and second
// vertex, 1 the second and third, 2 the third and first.
void ends(belgrun *b, int e, int position, int *p, int *q) {
  const std::int32_t *v = corners(b, e);
  *p = v[position], *q = v[(position + 1) % 3];
}
double length2(const belgrun *b, int p, int q) { return qv::dist2_3(at(b, p), at(b, q)); }
// The position of edge {p, q} in element e either way, -1 when absent.
int position_of(belgrun *b, int e, int p, int q) {
  for (int k = 0; k < 3; ++k) {
    int x = 0, y = 0;
    ends(b, e, k, &x, &y);
    if ((x == p && y == q) || (x == q && y == p)) return k;
  }
  return -1;
}

}  // namespace

bool pxr_triangle_agrees_with_normals(const belgrun *b, int i, int j, int k) {
  if (!b->AverageNormals) return true;
  double u[3], v[3], n[3];
  qv::sub3(at(b, j), at(b, i), u);
  qv::sub3(at(b, k), at(b, i), v);
  qv::cross3(u, v, n);
  for (int node : {i, j, k})
    if (!(qv::dot3(n, b->AverageNormals + 3 * (node - 1)) > 0)) return false;
  return true;
}

void restore_edgesizemax(xow *w, belgrun *b) {
  const double H = w->xos.edgesizemax * w->xos.edgesizemax;
  const bool talk = verbosity(w) >= 20;
  std::vector<long_edge> list;
  for (int e = 1; e <= b->number_of_elements; ++e)
    for (int k = 0; k < 3; ++k) {
      int p = 0, q = 0;
      ends(b, e, k, &p, &q);
      if (p == 0) continue;
      const double l = length2(b, p, q);
      if (!(l > H)) continue;
      if (static_cast<int>(list.size()) + 1 >= w->xos_glo.jmax_stack) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", static_cast<int>(list.size()) + 1);
        return;
      }
      list.push_back({e, k, l});
    }
  if (talk) {
    xo_send(w, "\n");
    for (std::size_t n = 0; n < list.size(); ++n) {
      int p = 0, q = 0;
      ends(b, list[n].element, list[n].position, &p, &q);
      xo_send(w, "restore_edgesizemax: %d %d %d edge %d-%d %g\n", static_cast<int>(n + 1), list[n].element,
              list[n].position, p, q, std::sqrt(list[n].value));
    }
    xo_send(w, "\n");
  }
  if (list.empty()) return;

  for (;;) {
    long_edge *best = nullptr;
    for (long_edge &x : list)
      if (!best || x.value > best->value) best = &x;
    if (!best || best->value == 0) break;
    const double v = best->value;
    best->value = 0;
    const int T = best->element;
    int o = 0, h = 0;
    ends(b, T, best->position, &o, &h);
    const int f = corners(b, T)[(best->position + 2) % 3];
    // The neighbour across (o, h) among the listed edges still to handle.
    long_edge *next = nullptr;
    for (long_edge &x : list)
      if (x.value != 0 && x.element != T && position_of(b, x.element, o, h) >= 0) {
        next = &x;
        break;
      }
    if (!next) {
      if (talk) xo_send(w, "restore_edgesizemax: edge %d-%d %g, no adjacent triangle\n", o, h, std::sqrt(v));
      continue;
    }
    const int N = next->element;
    std::int32_t *n = corners(b, N);
    const int k = position_of(b, N, o, h);
    if (n[k] == o && n[(k + 1) % 3] == h) {
      std::swap(n[k], n[(k + 1) % 3]);
      if (talk)
        xo_send(w, "restore_edgesizemax: edge %d-%d %g, inverted adjacent triangle\n", o, h, std::sqrt(v));
    }
    next->value = 0;
    const int e = n[(position_of(b, N, o, h) + 2) % 3];
    const double w2 = length2(b, e, f);
    if (w2 >= v) {
      if (talk)
        xo_send(w, "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g rejected, size would increase\n", o,
                h, std::sqrt(v), f, e, std::sqrt(w2));
      continue;
    }
    if (!pxr_triangle_agrees_with_normals(b, o, e, f) || !pxr_triangle_agrees_with_normals(b, h, f, e)) {
      if (talk)
        xo_send(
            w,
            "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g rejected, a triangle would be invalid\n",
            o, h, std::sqrt(v), f, e, std::sqrt(w2));
      continue;
    }
    // The other listed edges of the two triangles follow their nodes.
    struct moved {
      long_edge *edge;
      int p, q;
    };
    std::vector<moved> follow;
    for (long_edge &x : list)
      if (&x != best && &x != next && (x.element == T || x.element == N)) {
        int p = 0, q = 0;
        ends(b, x.element, x.position, &p, &q);
        follow.push_back({&x, p, q});
      }
    std::int32_t *t = corners(b, T);
    t[0] = o, t[1] = e, t[2] = f;
    n[0] = h, n[1] = f, n[2] = e;
    for (const moved &m : follow) {
      const int in_t = position_of(b, T, m.p, m.q);
      m.edge->element = in_t >= 0 ? T : N;
      m.edge->position = in_t >= 0 ? in_t : position_of(b, N, m.p, m.q);
    }
    if (w2 > H) {
      best->value = next->value = w2;
      best->element = T, next->element = N;
      best->position = next->position = 1;
      if (talk)
        xo_send(w,
                "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g accepted, size > edgesizemax %g => "
                "new edge "
                "added\n",
                o, h, std::sqrt(v), f, e, std::sqrt(w2), w->xos.edgesizemax);
    } else if (talk) {
      xo_send(w, "restore_edgesizemax: swap edges %d-%d %g and %d-%d %g accepted (size OK)\n", o, h,
              std::sqrt(v), f, e, std::sqrt(w2));
    }
  }

  // What no swap shortened: the higher-numbered end moves along the edge.
  for (const long_edge &x : list) {
    int L = 0, M = 0;
    ends(b, x.element, x.position, &L, &M);
    const double l2 = length2(b, L, M);
    if (!(l2 > H)) continue;
    if (talk) xo_send(w, "restore_edgesizemax: edge %d-%d %g post-processed\n", L, M, std::sqrt(l2));
    const int keep = std::min(L, M), move = std::max(L, M);
    const double q = 0.999999 * std::sqrt(H / l2);
    const double *K = at(b, keep);
    double *X = b->node_xyz + 3 * (move - 1);
    for (int d = 0; d < 3; ++d) X[d] = K[d] + q * (X[d] - K[d]);
  }
}
