/*
 * Answers two questions about the triangles of a session's input mesh: which one has three given
 * kernel vertices, and which other one lies nearest to a given one. Both start from an index
 * copied out of the mesh once and kept in the session, so later changes to the mesh go unseen
 * until that index is released. The first is a binary search in sorted corner keys; the second
 * lays a bucket grid on first use and searches growing boxes. Nearest queries write to the shared
 * index, so two must not run at once on one session.
 */
#include "tetra/src/input_faces.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/distance.h"
#include "common/support/qv_memory.h"
#include "quorvane/mesh.h"
#include "tetra/kernel/state/kernel_words.h"

namespace {

// A triangle's corners in increasing order, and its number.
struct corner_key {
  int a, b, c;
  int triangle;
  // The triangle number breaks ties, so a key with number 0 sorts before every triangle with the
  // same corners, and a search for it lands on the lowest-numbered duplicate.
  bool operator<(const corner_key &o) const {
    return a != o.a ? a < o.a : b != o.b ? b < o.b : c != o.c ? c < o.c : triangle < o.triangle;
  }
};

// Three exchanges are enough: 7, 5, 2 becomes 5, 7, 2, then 5, 2, 7, then 2, 5, 7. Orientation and
// starting corner no longer matter.
corner_key key_of(int u, int v, int w, int triangle) {
  if (u > v) std::swap(u, v);
  if (v > w) std::swap(v, w);
  if (u > v) std::swap(u, v);
  return {u, v, w, triangle};
}

}  // namespace

struct tet_input_faces {
  int nv = 0, ntri = 0;
  qv::unique_block<double> xyz;      // 3 per vertex
  qv::unique_block<int> corners;     // 3 per triangle, 1-based vertices
  qv::unique_block<int> tags;        // per triangle
  qv::unique_block<corner_key> keys;  // sorted
  // The triangles by their boxes, for the nearest questions, laid on the
  // first; seen holds the last question that met each triangle.
  qv::bucket_grid<3, int> grid;
  qv::unique_block<int> seen;
  // Grows by one per search pass, so seen needs no clearing between passes; the first pass is 1,
  // which no zeroed entry matches.
  int question = 0;
  bool grid_laid = false, grid_failed = false;
  double diagonal = 0;

  qv::vec3 at(int vertex) const { return qv::vec3::of(xyz.get() + 3LL * (vertex - 1)); }
  const int *of(int triangle) const { return corners.get() + 3LL * (triangle - 1); }
  void box(int triangle, double lo[3], double hi[3]) const {
    const int *v = of(triangle);
    for (int d = 0; d < 3; ++d) {
      lo[d] = hi[d] = at(v[0])[d];
      for (int c = 1; c < 3; ++c) lo[d] = std::min(lo[d], at(v[c])[d]), hi[d] = std::max(hi[d], at(v[c])[d]);
    }
  }
};

namespace {

// The index of the session's input; null when it cannot be read (no input,
// a vertex number out of range, no memory).
tet_input_faces *index_of(quorvane_tetra_session_t *s) {
  if (s->input_faces) return s->input_faces;
  quorvane_mesh_t *mesh = s->volume_mesh ? s->volume_mesh : s->surface_mesh;
  int nv = 0, ntri = 0;
  if (!mesh || quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || quorvane_mesh_get_triangle_count(mesh, &ntri) != 0 ||
      nv < 3 || ntri < 1)
    return nullptr;
  tet_input_faces *f = qv::create<tet_input_faces>();
  if (!f) return nullptr;
  f->nv = nv;
  f->ntri = ntri;
  f->xyz.reset(qv::alloc_array<double>(3LL * nv));
  f->corners.reset(qv::alloc_array<int>(3LL * ntri));
  f->tags.reset(qv::alloc_array<int>(ntri));
  f->keys.reset(qv::alloc_array<corner_key>(ntri));
  bool read = f->xyz && f->corners && f->tags && f->keys;
  for (int i = 1; read && i <= nv; ++i) read = quorvane_mesh_get_vertex_coordinates(mesh, i, f->xyz.get() + 3LL * (i - 1)) == 0;
  for (int t = 1; read && t <= ntri; ++t) {
    int *v = f->corners.get() + 3LL * (t - 1);
    read = quorvane_mesh_get_triangle_vertices(mesh, t, v) == 0 && quorvane_mesh_get_triangle_tag(mesh, t, &f->tags.get()[t - 1]) == 0;
    // Checked here because at() indexes xyz without a bound. One bad vertex discards the whole
    // index, and as the session then keeps none, the next query reads the mesh again.
    for (int c = 0; read && c < 3; ++c) read = v[c] >= 1 && v[c] <= nv;
    if (read) f->keys.get()[t - 1] = key_of(v[0], v[1], v[2], t);
  }
  if (!read) {
    qv::destroy(f);
    return nullptr;
  }
  std::sort(f->keys.get(), f->keys.get() + ntri);
  s->input_faces = f;
  return f;
}

bool lay_grid(tet_input_faces &f) {
  if (f.grid_laid || f.grid_failed) return f.grid_laid;
  // Set before the work so that every early return leaves it set: a failed build is not tried
  // again for this index.
  f.grid_failed = true;
  double lo[3], hi[3];
  for (int d = 0; d < 3; ++d) lo[d] = hi[d] = f.at(1)[d];
  for (int i = 1; i <= f.nv; ++i)
    for (int d = 0; d < 3; ++d) lo[d] = std::min(lo[d], f.at(i)[d]), hi[d] = std::max(hi[d], f.at(i)[d]);
  for (int d = 0; d < 3; ++d)
    if (!std::isfinite(lo[d]) || !std::isfinite(hi[d])) return false;
  f.diagonal = qv::dist(qv::vec3::of(lo), qv::vec3::of(hi));
  f.seen.reset(qv::alloc_array<int>(f.ntri + 1));
  if (!f.seen || !f.grid.reset(lo, hi, static_cast<std::size_t>(f.ntri), 2)) return false;
  for (int t = 1; t <= f.ntri; ++t) {
    double blo[3], bhi[3];
    f.box(t, blo, bhi);
    if (!f.grid.insert_box(t, blo, bhi)) return false;
  }
  f.grid_failed = false;
  f.grid_laid = true;
  return true;
}

// The point is the centroid for an exact match, but the middle of the gap between both triangles
// for a nearest one.
void fill(const tet_input_faces &f, int t, tet_input_triangle &face, qv::vec3 point) {
  face.number = t;
  face.tag = f.tags.get()[t - 1];
  point.store(face.point);
}

}  // namespace

bool tet_find_input_face(quorvane_tetra_session_t *s, std::int64_t k, const std::int64_t vertices[3],
                         tet_input_triangle &face) {
  face = {};
  tet_input_faces *f = s ? index_of(s) : nullptr;
  if (!f) return false;
  // The kernel numbers the box's vertices first.
  const std::int64_t offset = kw::PRCUBE(k);
  int v[3];
  for (int c = 0; c < 3; ++c) {
    const std::int64_t n = vertices[c] - offset;
    // With an offset of 8, kernel vertex 11 is input vertex 3, while box vertex 8 gives 0 and is
    // refused. The range test comes before the narrowing to int.
    if (n < 1 || n > f->nv) return false;
    v[c] = static_cast<int>(n);
  }
  const corner_key want = key_of(v[0], v[1], v[2], 0);
  const corner_key *first = f->keys.get(), *end = first + f->ntri;
  const corner_key *it = std::lower_bound(first, end, want);
  if (it == end || it->a != want.a || it->b != want.b || it->c != want.c) return false;
  const int *corners = f->of(it->triangle);
  fill(*f, it->triangle, face, (f->at(corners[0]) + f->at(corners[1]) + f->at(corners[2])) / 3.0);
  return true;
}

bool tet_find_nearest_input_face(quorvane_tetra_session_t *s, std::int64_t number, tet_input_triangle &other,
                                 double &distance) {
  other = {};
  distance = 0;
  tet_input_faces *f = s ? index_of(s) : nullptr;
  if (!f || number < 1 || number > f->ntri || !lay_grid(*f)) return false;
  const int t = static_cast<int>(number);
  const int *ct = f->of(t);
  const qv::vec3 pt[3] = {f->at(ct[0]), f->at(ct[1]), f->at(ct[2])};
  double lo[3], hi[3];
  f->box(t, lo, hi);
  // Boxes widened by r hold every triangle within r: widened until the
  // nearest found lies within, or the widening holds the whole input.
  double r = std::max({qv::dist(pt[0], pt[1]), qv::dist(pt[1], pt[2]), qv::dist(pt[2], pt[0]), 1e-9 * f->diagonal});
  // A zero radius would stay zero when multiplied by 4, and with a zero diagonal the loop would
  // not end if nothing was found.
  if (!(r > 0)) r = 1.0;  // every corner at one point
  double best = std::numeric_limits<double>::infinity();
  int nearest = 0;
  qv::vec3 where;
  for (;;) {
    const int question = ++f->question;
    double qlo[3], qhi[3];
    for (int d = 0; d < 3; ++d) qlo[d] = lo[d] - r, qhi[d] = hi[d] + r;
    f->grid.for_each_in_box(qlo, qhi, [&](int u) {
      if (u == t || f->seen.get()[u] == question) return true;
      f->seen.get()[u] = question;
      const int *cu = f->of(u);
      const qv::vec3 pu[3] = {f->at(cu[0]), f->at(cu[1]), f->at(cu[2])};
      qv::vec3 a, b;
      const double d2 = qv::triangles_apart_dist2(ct, pt, cu, pu, &a, &b);
      if (d2 < best) best = d2, nearest = u, where = 0.5 * (a + b);
      return true;
    });
    // best is squared, hence r * r. With r = 2 and a diagonal of 10, a hit at distance 3 is not
    // final, as 9 > 4 and a nearer triangle may lie outside the box; r becomes 8 and 9 <= 64 ends
    // the search. The second test ends it when there is no other triangle to find.
    if (best <= r * r || r > 2 * f->diagonal) break;
    r *= 4;
  }
  if (nearest == 0) return false;
  fill(*f, nearest, other, where);
  distance = std::sqrt(best);
  return true;
}

void tet_release_input_faces(quorvane_tetra_session_t *s) {
  if (!s || !s->input_faces) return;
  qv::destroy(s->input_faces);
  // Cleared so that a second release does nothing and the next query builds a fresh index.
  s->input_faces = nullptr;
}
