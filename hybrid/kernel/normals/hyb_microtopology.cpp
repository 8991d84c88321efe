#include "hybrid/kernel/normals/hyb_microtopology.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "common/containers/qv_containers.h"
#include "common/numerics/vec.h"
#include "hybrid/kernel/containers/hyb_tables.h"
#include "quorvane/alloc.h"

namespace {

using qv::vec3;

constexpr int kNoMemory = -5;
constexpr int kSplitState = -1;   // split triangle, its fan triangles, pairing quadrangles
constexpr int kCornerState = -2;  // corner triangle and its fan triangles
constexpr int kReplacedState = -3;

struct pair_set_deleter {
  void operator()(hyb_pair_set *s) const { hyb_pair_set_free(s); }
};
using pair_set_ptr = std::unique_ptr<hyb_pair_set, pair_set_deleter>;

// v grown to n entries, the new ones `value` (resize with a value would
// instantiate code that leaks a library symbol).
void grow_to(std::vector<int> &v, std::size_t n, int value) {
  const std::size_t old = v.size();
  v.resize(n);
  for (std::size_t i = old; i < n; ++i) v[i] = value;
}

int corners(const hyb_front *front, int f) { return hyb_face_is_triangle(front, f) ? 3 : 4; }
int &corner(hyb_front *front, int f, int i) { return front->faces[f].v[kHybFaceVertex + i]; }
int corner(const hyb_front *front, int f, int i) { return front->faces[f].v[kHybFaceVertex + i]; }
int &state(hyb_front *front, int f) { return front->faces[f].v[kHybFaceState]; }
int state(const hyb_front *front, int f) { return front->faces[f].v[kHybFaceState]; }
int nb(const hyb_front *front, int f, int s) { return hyb_front_face_neighbour(front, f, s); }
int se(const hyb_front *front, int f, int s) { return hyb_front_face_adjacency2(front, f, s); }
vec3 position(const hyb_front *front, int v) {
  const hyb_vertex_record &r = front->verts[v];
  return {r.x, r.y, r.z};
}

// The per-vertex arrays of the update: the types and origins here, the
// normals and heights in the working mesh (grown with its other arrays).
struct work {
  kmesh *k;
  hyb_front *front;
  std::vector<int> types, origins;
  std::vector<int> touched;
  // Every array holds at least n vertices; false when one cannot grow.
  bool room(int n) {
    if (n <= 0) return true;
    try {
      if (static_cast<int>(types.size()) < n) grow_to(types, static_cast<std::size_t>(n), 0);
      if (static_cast<int>(origins.size()) < n) grow_to(origins, static_cast<std::size_t>(n), -1);
    } catch (const std::bad_alloc &) {
      return false;
    }
    if (!k->normals) {
      k->normals = static_cast<double *>(quorvane_calloc(3 * static_cast<std::size_t>(k->vertex_capacity) + 3,
                                                         sizeof(double)));
      if (!k->normals) return false;
    }
    if (n <= k->vertex_capacity) return true;
    return kmesh_reserve_vertices(k, std::max<long long>(n, 2LL * k->vertex_capacity));
  }
  double *normal(int v) { return k->normals + 3 * static_cast<std::size_t>(v); }
  bool touch(int f) {
    try {
      touched.push_back(f);
    } catch (const std::bad_alloc &) {
      return false;
    }
    return true;
  }
};

// A vertex at v's position with every word cleared: the copy or fan vertex
// standing for `origin`. Its number, or -5.
int push_vertex_at(work &w, int v, int origin, int link) {
  hyb_front *front = w.front;
  if (!w.room(front->nbvert + 1)) return kNoMemory;
  hyb_vertex_record r{};
  r.x = front->verts[v].x, r.y = front->verts[v].y, r.z = front->verts[v].z;
  r.link = link;
  const int c = hyb_front_push_vertex(front, &r);
  if (c < 0) return kNoMemory;
  w.origins[static_cast<std::size_t>(c)] = origin;
  w.types[static_cast<std::size_t>(c)] = -1;
  double *n = w.normal(c);
  n[0] = n[1] = n[2] = 0;
  return c;
}

// A triangle of reference nbrefs, no neighbours and the given state.
int push_triangle(hyb_front *front, int a, int b, int c, int face_state) {
  hyb_face_record r{};
  hyb_set_triangle_record(&r, 0, a, b, c, front->nbrefs);
  for (int s = 0; s < 4; ++s) r.v[kHybFaceAdj + s] = 0, r.v[kHybFaceAdjEdge + s] = 0;
  r.v[kHybFaceState] = face_state;
  return hyb_front_push_face(front, &r);
}

// The split triangle at the edge from v to R = g's vertex (F + 3): R in
// slot F, the previous copy in F + 1, the next in F + 2.
int push_split_triangle(hyb_front *front, int g, int F, int previous, int next) {
  const int ng = corners(front, g);
  int t[3];
  t[F % 3] = corner(front, g, (F + 3) % ng);
  t[(F + 1) % 3] = previous;
  t[(F + 2) % 3] = next;
  return push_triangle(front, t[0], t[1], t[2], kSplitState);
}

// The face beyond g's edge from v to R (slot F + 1) meets g at 60 degrees
// or more.
bool next_edge_sharp(const hyb_front *front, int g, int F) {
  const int h = nb(front, g, (F + 1) % corners(front, g));
  if (h < 0) return false;
  double a[3], b[3];
  hyb_front_face_unit_normal(front, g, a);
  hyb_front_face_unit_normal(front, h, b);
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] <= 0.5000000000000001;
}

// ... and the surface opens there: the far vertex of that face lies behind g.
bool next_edge_opening(const hyb_front *front, int g, int F) {
  const int slot = (F + 1) % corners(front, g);
  const int h = nb(front, g, slot), e = se(front, g, slot);
  if (h < 0 || e < 0) return false;
  const vec3 p0 = position(front, corner(front, g, 0));
  const vec3 m = qv::cross(position(front, corner(front, g, 1)) - p0, position(front, corner(front, g, 2)) - p0);
  return qv::dot(m, position(front, corner(front, h, e)) - p0) / 6 < 0;
}

// The ridge records by their unordered ends: slot -> record.
struct edge_map {
  pair_set_ptr keys;
  std::vector<int> record;
  bool build(const hyb_front *front) {
    const int n = front->nbedge;
    if (n <= 0) return true;
    keys.reset(hyb_pair_set_new(2 * n, n));
    if (!keys) return false;
    try {
      record.assign(static_cast<std::size_t>(n) + 1, -1);
    } catch (const std::bad_alloc &) {
      return false;
    }
    for (int j = 0; j < n; ++j) {
      const int slot = hyb_pair_set_insert(keys.get(), front->edges[j].v0, front->edges[j].v1);
      if (slot == 0) return false;
      if (slot >= static_cast<int>(record.size())) continue;
      record[static_cast<std::size_t>(slot)] = j;
    }
    return true;
  }
  // The opening count of the line through edge {a, b}; `fallback` when the
  // pair is no ridge edge.
  int count(const hyb_front *front, int a, int b, int fallback) const {
    if (!keys) return fallback;
    const int slot = hyb_pair_set_find(keys.get(), a, b);
    if (slot <= 0 || slot >= static_cast<int>(record.size()) || record[static_cast<std::size_t>(slot)] < 0)
      return fallback;
    return front->edges[record[static_cast<std::size_t>(slot)]].word3;
  }
};

// Values (face, local edge number k) filed under the unordered ends of the
// edge, keys in first-insertion order; each key's values chained in theirs.
// The pair set numbers the edges in first-insertion order, and the multimap
// keeps that order for its keys; one bucket per row keeps the values in theirs.
struct edge_occurrences {
  struct map_deleter {
    void operator()(qv::key_multimap *m) const { qv::key_multimap_free(m); }
  };
  pair_set_ptr keys;
  std::unique_ptr<qv::key_multimap, map_deleter> map;
  bool start(int faces) {
    const int n = std::max(faces, 1);
    keys.reset(hyb_pair_set_new(2 * n, 3 * n));
    if (!keys) return false;
    map.reset(qv::key_multimap_new(2 * n, 3 * n, 4 * n, 2, 1));
    return map != nullptr;
  }
  bool add(int a, int b, int f, int k) {
    const int slot = hyb_pair_set_insert(keys.get(), a, b);
    if (slot == 0) return false;
    const int tuple[2] = {f, k};
    return qv::key_multimap_insert(map.get(), &slot, tuple) != 0;
  }
  // The next edge's values into out (reused), edges in key order: 1, 0
  // after the last edge, -1 when out cannot grow.
  int next(std::vector<std::pair<int, int>> &out) {
    if (!started) qv::key_multimap_cursor_start(&cursor, map.get()), started = true;
    if (!qv::key_multimap_next_key(&cursor)) return 0;
    out.clear();
    try {
      while (const int *t = qv::key_multimap_next_tuple(&cursor)) out.emplace_back(t[0], t[1]);
    } catch (const std::bad_alloc &) {
      return -1;
    }
    return 1;
  }
  qv::key_multimap_cursor cursor{};
  bool started = false;
};

void link_cyclically(hyb_front *front, const std::vector<std::pair<int, int>> &list) {
  if (list.size() < 2) return;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto &from = list[i], &to = list[(i + 1) % list.size()];
    hyb_face_record &face = front->faces[from.first];
    face.v[kHybFaceAdj + from.second - 1] = to.first + 1;
    face.v[kHybFaceAdjEdge + from.second - 1] = to.second;
  }
}

void debug_dump(const kmesh *k, const hyb_front *front) {
  char path[4096];
  if (kmesh_debug_path(k, "split.debug.mesh", path, sizeof path)) hyb_front_write_layers(front, path);
}

// Splits vertex v (type 2: two sectors; type 3: three and a centre copy).
int split_vertex(work &w, const edge_map &edges, int v) {
  hyb_front *front = w.front;
  const int T = w.types[static_cast<std::size_t>(v)];
  const int C = T == 2 ? 2 : 4;
  int c[4] = {-1, -1, -1, -1};
  for (int i = 0; i < C; ++i) {
    c[i] = push_vertex_at(w, v, v, -1);
    if (c[i] < 0) return kNoMemory;
    w.k->heights[c[i]] = w.k->heights[v];
  }
  w.touched.clear();
  const int f0 = front->vert_face[v];
  if (f0 < 0) return 0;
  const int n0 = corners(front, f0);
  int l = 0;
  while (l < n0 && corner(front, f0, l) != v) ++l;
  int s = (l + n0 - 1) % n0, cur = f0, copy = 0;
  for (int step = 0;; ++step) {
    const int g = nb(front, cur, s), F = se(front, cur, s);
    if (g < 0 || F < 0) break;  // an open edge: the check below fails
    const int ng = corners(front, g);
    if (state(front, g) != kSplitState) {
      double n[3];
      hyb_front_face_unit_normal(front, g, n);
      double *sum = w.normal(c[copy]);
      for (int a = 0; a < 3; ++a) sum[a] += n[a];
    }
    corner(front, g, (F + 2) % ng) = c[copy];
    front->vert_face[c[copy]] = g;
    if (!w.touch(g)) return kNoMemory;
    const int R = corner(front, g, (F + 3) % ng);
    const int previous = c[copy];
    const bool ridge = w.types[static_cast<std::size_t>(R)] > 0 && next_edge_sharp(front, g, F) &&
                       next_edge_opening(front, g, F);
    const bool earlier = !ridge && state(front, g) == kSplitState;
    if (ridge || earlier) {
      copy = (copy + 1) % T;
      if (!w.touch(front->nbface)) return kNoMemory;
      const int at = front->nbface;
      if (push_split_triangle(front, g, F, previous, c[copy]) != 0) return kNoMemory;
      const int far = ridge ? R : w.origins[static_cast<std::size_t>(R)];
      front->faces[at].v[kHybFaceRef] = edges.count(front, far, v, front->nbrefs);
    }
    if (step + 1 > 99 || g == f0) break;
    s = (F + 1) % ng;
    cur = g;
  }
  if (T == 3) {
    static constexpr int kCorner[3][3] = {{0, 2, 3}, {1, 0, 3}, {2, 1, 3}};
    for (const auto &t : kCorner) {
      front->vert_face[c[3]] = front->nbface;
      if (!w.touch(front->nbface)) return kNoMemory;
      if (push_triangle(front, c[t[0]], c[t[1]], c[t[2]], kCornerState) != 0) return kNoMemory;
    }
    double *centre = w.normal(c[3]);
    for (int i = 0; i < 3; ++i)
      for (int a = 0; a < 3; ++a) centre[a] += w.normal(c[i])[a];
  }
  for (int i = 0; i < C; ++i) {
    double *n = w.normal(c[i]);
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length > 0)
      for (int a = 0; a < 3; ++a) n[a] /= length;
  }
  const int count = static_cast<int>(w.touched.size());
  if (hyb_front_relink_faces(front, w.touched.data(), count) == kNoMemory) return kNoMemory;
  if (hyb_faces_linked(front, w.touched.data(), count) != 0) {
    std::printf("error with microtopo update: vertex %i, type %i \n", v, T);
    debug_dump(w.k, front);
    return -1;
  }
  return 0;
}

// d with d . nu = a, d . nw = b and (nu x nw) . d = 0, by Gaussian
// elimination with partial pivoting; false when the system is singular.
bool solve_in_plane(const vec3 &nu, const vec3 &nw, double a, double b, vec3 &d) {
  const vec3 c = qv::cross(nu, nw);
  double m[3][4] = {{nu.x, nu.y, nu.z, a}, {nw.x, nw.y, nw.z, b}, {c.x, c.y, c.z, 0}};
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 3; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (!(std::fabs(m[pivot][col]) > 1e-300)) return false;
    if (pivot != col)
      for (int j = 0; j < 4; ++j) std::swap(m[col][j], m[pivot][j]);
    for (int r = col + 1; r < 3; ++r) {
      const double f = m[r][col] / m[col][col];
      for (int j = col; j < 4; ++j) m[r][j] -= f * m[col][j];
    }
  }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double v = m[r][3];
    for (int j = r + 1; j < 3; ++j) v -= m[r][j] * x[j];
    x[r] = v / m[r][r];
  }
  d = {x[0], x[1], x[2]};
  return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// M vertices at the source's position whose normals divide the angle from
// the copy U of fa's edge ea to the copy W of fb's edge eb in equal steps.
int fan_vertices(work &w, int fa, int ea, int fb, int eb, int M) {
  hyb_front *front = w.front;
  const int U = corner(front, fa, (ea + 1) % 3), W = corner(front, fb, (eb + 1) % 3);
  const int O = w.origins[static_cast<std::size_t>(U)] >= 0 ? w.origins[static_cast<std::size_t>(U)] : U;
  const double h = (w.k->heights[U] + w.k->heights[W]) / 2;
  for (int i = 1; i <= M; ++i) {
    const int f = push_vertex_at(w, O, O, 0);
    if (f < 0) return kNoMemory;
    w.k->heights[f] = h;
    // The normals are read again: pushing a vertex may move the array.
    hyb_fan_normal(w.normal(U), w.normal(W), i, M, w.normal(f));
  }
  return 0;
}

// The strip between fa and fb opened over the M fan vertices just made.
int fan_faces(hyb_front *front, int fa, int ea, int fb, int eb, int M) {
  if (M <= 0) return 0;
  std::vector<int> N;
  try {
    N.resize(static_cast<std::size_t>(M) + 2);
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
  for (int i = 1; i <= M; ++i) N[static_cast<std::size_t>(i)] = front->nbvert - M + i - 1;
  N[static_cast<std::size_t>(M) + 1] = corner(front, fa, (ea + 2) % 3);
  corner(front, fa, (ea + 2) % 3) = N[1];
  corner(front, fb, (eb + 1) % 3) = N[1];
  const int a = corner(front, fa, ea), b = corner(front, fb, eb);
  const int sa = state(front, fa), sb = state(front, fb);
  for (int i = 1; i <= M; ++i) {
    const int p = N[static_cast<std::size_t>(i)], q = N[static_cast<std::size_t>(i) + 1];
    if (push_triangle(front, a, p, q, sa) != 0 || push_triangle(front, b, q, p, sb) != 0) return kNoMemory;
  }
  return 0;
}

bool same_origin(const work &w, int a, int b) {
  return w.origins[static_cast<std::size_t>(a)] == w.origins[static_cast<std::size_t>(b)];
}

int fan_copy_edges(work &w) {
  hyb_front *front = w.front;
  const int F = front->nbface;
  edge_occurrences table;
  if (!table.start(F)) return kNoMemory;
  for (int f = 0; f < F; ++f) {
    if (state(front, f) >= 0) continue;
    const int n = corners(front, f);
    for (int k = 1; k <= n; ++k) {
      const int a = corner(front, f, k % n), b = corner(front, f, (k + 1) % n);
      if (same_origin(w, a, b) && !table.add(a, b, f, k)) return kNoMemory;
    }
  }
  std::vector<std::pair<int, int>> list;
  for (int got; (got = table.next(list)) != 0;) {
    if (got < 0) return kNoMemory;
    if (list.size() != 2) continue;
    const int fa = list[0].first, ea = list[0].second - 1, fb = list[1].first, eb = list[1].second - 1;
    const int sa = state(front, fa), sb = state(front, fb);
    int M;
    if (sa == kSplitState)
      M = front->faces[fa].v[kHybFaceRef];
    else if (sb == kSplitState)
      M = front->faces[fb].v[kHybFaceRef];
    else
      continue;  // two corner triangles
    if (fan_vertices(w, fa, ea, fb, eb, M) != 0 || fan_faces(front, fa, ea, fb, eb, M) != 0) return kNoMemory;
  }
  return 0;
}

// One strip chain: the faces, their vertex at the entry slot and the slot
// after it.
struct chain {
  std::vector<int> faces, entry_vertex, next_slot;
};

bool walk_chain(const hyb_front *front, int f, int s, chain &out) {
  try {
    for (int guard = 0; guard <= front->nbface; ++guard) {
      out.faces.push_back(f);
      out.entry_vertex.push_back(corner(front, f, s));
      out.next_slot.push_back((s + 1) % 3);
      const int g = nb(front, f, (s + 2) % 3), t = se(front, f, (s + 2) % 3);
      if (g < 0 || t < 0 || g == out.faces.front() || state(front, g) != kSplitState || !hyb_face_is_triangle(front, g))
        break;
      f = g, s = t;
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

int pair_strips(work &w, int n1) {
  hyb_front *front = w.front;
  const int F = front->nbface;
  edge_occurrences table;
  if (!table.start(F)) return kNoMemory;
  // A copy edge left without its fan (a line of opening count 0) would
  // pair the faces on both sides of it into overlapping quadrangles: its
  // split and corner triangles stay out of the pairing.
  auto unfanned = [&](int f) {
    for (int k = 0; k < 3; ++k) {
      const int a = corner(front, f, (k + 1) % 3), b = corner(front, f, (k + 2) % 3), g = nb(front, f, k);
      if (a >= n1 || b >= n1 || !same_origin(w, a, b) || w.origins[static_cast<std::size_t>(a)] < 0) continue;
      if (state(front, f) == kSplitState || (g >= 0 && state(front, g) == kSplitState)) return true;
    }
    return false;
  };
  for (int f = 0; f < F; ++f) {
    if (state(front, f) >= 0 || !hyb_face_is_triangle(front, f) || unfanned(f)) continue;
    for (int k = 1; k <= 3; ++k) {
      const int a = corner(front, f, k % 3), b = corner(front, f, (k + 1) % 3);
      if (a >= n1 || b >= n1) continue;
      if (!table.add(a, b, f, k)) return kNoMemory;
    }
  }
  std::vector<std::pair<int, int>> list;
  for (int got; (got = table.next(list)) != 0;) {
    if (got < 0) return kNoMemory;
    if (list.size() != 2) continue;
    const int fa = list[0].first, ea = list[0].second - 1, fb = list[1].first, eb = list[1].second - 1;
    if (state(front, fa) == kCornerState && state(front, fb) == kCornerState) {
      const int opposite_a = corner(front, fa, ea);
      corner(front, fa, (ea + 2) % 3) = corner(front, fb, eb);
      corner(front, fb, (eb + 2) % 3) = opposite_a;
      continue;
    }
    chain A, B;
    if (!walk_chain(front, fa, ea, A) || !walk_chain(front, fb, eb, B)) return kNoMemory;
    if (A.faces.size() != B.faces.size()) continue;
    const int L = static_cast<int>(A.faces.size());
    auto at = [](const std::vector<int> &v, int m) { return v[static_cast<std::size_t>(m) - 1]; };  // 1-based
    for (int m = 1; m <= L - 1; ++m) corner(front, at(A.faces, m), at(A.next_slot, m)) = at(B.entry_vertex, L - m);
    for (int m = 1; m <= L - 1; ++m) corner(front, at(B.faces, m), at(B.next_slot, m)) = at(A.entry_vertex, L - m);
    for (int m = 1; m <= L; ++m) {
      const int a = at(A.faces, m), b = at(B.faces, L + 1 - m), sigma = at(A.next_slot, m),
                tau = at(B.next_slot, L + 1 - m);
      state(front, a) = kReplacedState;
      state(front, b) = kReplacedState;
      hyb_face_record r{};
      hyb_set_quad_record(&r, 0, corner(front, a, sigma), corner(front, b, (tau + 2) % 3),
                          corner(front, a, (sigma + 1) % 3), corner(front, a, (sigma + 2) % 3), front->nbrefs);
      for (int s = 0; s < 4; ++s) r.v[kHybFaceAdj + s] = 0, r.v[kHybFaceAdjEdge + s] = 0;
      r.v[kHybFaceState] = kSplitState;
      if (hyb_front_push_face(front, &r) != 0) return kNoMemory;
    }
  }
  return 0;
}

int insert_multinormal_fans(work &w) {
  const int n1 = w.front->nbvert;
  int status = fan_copy_edges(w);
  if (status == 0) status = hyb_front_build_adjacency(w.front);
  if (status == 0) status = pair_strips(w, n1);
  return status;
}

}  // namespace

int hyb_front_relink_faces(hyb_front *front, const int *list, int count) {
  if (count <= 0) return kNoMemory;
  edge_occurrences table;
  if (!table.start(count)) return kNoMemory;
  for (int i = 0; i < count; ++i) {
    const int f = list[i], n = corners(front, f);
    for (int k = 1; k <= n; ++k)
      if (!table.add(corner(front, f, k % n), corner(front, f, (k + 1) % n), f, k)) return kNoMemory;
  }
  std::vector<std::pair<int, int>> values;
  for (int got; (got = table.next(values)) != 0;) {
    if (got < 0) return kNoMemory;
    link_cyclically(front, values);
  }
  return 0;
}

int hyb_faces_linked(const hyb_front *front, const int *list, int count) {
  for (int i = 0; i < count; ++i)
    for (int s = 0; s < 3; ++s)
      if (nb(front, list[i], s) < 0) return -1;
  return 0;
}

int hyb_update_microtopology(kmesh *k, hyb_front *front, int layers, hyb_ridge_stats *stats, double threshold) {
  if (!(threshold > 0)) return -1;
  if (front->nbface <= 0) return kNoMemory;
  const int nv = front->nbvert;
  work w{k, front, {}, {}, {}};
  if (!w.room(2 * nv)) return kNoMemory;
  int n = 0;
  std::unique_ptr<hyb_front_edge_record, void (*)(void *)> records(hyb_front_find_ridges(front, &n, stats),
                                                                   quorvane_free);
  if (!records) return kNoMemory;
  int status = hyb_ridge_lines(front, records.get(), n, w.types.data(), stats, threshold);
  if (status != 0) return status;
  // Room for the copies and fans expected; every append still checks.
  const long long q = n > 0 ? static_cast<long long>(stats->max_angle / threshold) : 0;
  const long long K = (q + 1) * n + nv + (3 * q + 1) * stats->opening_corners;
  if (K > INT_MAX / 4 || !w.room(static_cast<int>(K))) return kNoMemory;
  if (n > 0) {
    auto *copy = static_cast<hyb_front_edge_record *>(
        quorvane_malloc(static_cast<std::size_t>(n) * sizeof(hyb_front_edge_record)));
    if (!copy) return kNoMemory;
    std::memcpy(copy, records.get(), static_cast<std::size_t>(n) * sizeof(hyb_front_edge_record));
    quorvane_free(front->edges);
    front->edges = copy;
    front->nbedge = n;
  }
  edge_map edges;
  if (!edges.build(front)) return kNoMemory;
  for (int v = 0; v < nv && status == 0; ++v) {
    front->verts[v].remap = w.types[static_cast<std::size_t>(v)];
    const int t = w.types[static_cast<std::size_t>(v)];
    if (t == 2 || t == 3) status = split_vertex(w, edges, v);
  }
  if (status == 0 && layers != 0) status = insert_multinormal_fans(w);
  if (status == 0)
    for (int v = 0; v < front->nbvert; ++v) front->verts[v].link = w.origins[static_cast<std::size_t>(v)];
  return status;
}

void hyb_fan_normal(const double nu[3], const double nw[3], int i, int M, double out[3]) {
  const vec3 u = vec3::of(nu), v = vec3::of(nw);
  const double theta = std::acos(std::clamp(qv::dot(u, v), -1.0, 1.0)), step = theta / (M + 1);
  vec3 d = u;  // parallel or opposite sides: the system is singular, the fan keeps nu
  if (solve_in_plane(u, v, std::cos(i * step), std::cos(theta - i * step), d)) {
    const double length = qv::norm(d);
    d = length > 0 && std::isfinite(length) ? d / length : u;
  } else {
    d = u;
  }
  out[0] = d.x, out[1] = d.y, out[2] = d.z;
}
