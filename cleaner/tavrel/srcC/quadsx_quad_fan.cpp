// A fan of single-contour triangles around a contour vertex P between two
// quadrangles: rebuilt so that no fan triangle keeps P, by a dedicated
// rebuild for one, two or three triangles, a general collapse for more,
// and the pull-off (P left with two quadrangles) as the competing or
// fallback alternative.

#include <cstdio>
#include <cstring>

#include "cleaner/tavrel/srcC/quadsx.h"
#include "cleaner/tavrel/srcC/quadsx_fan.h"
#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "quorvane/alloc.h"

namespace tavrel {

namespace {

// New vertices of one candidate, numbered from the running count + 1, with
// their positions held here until the candidate is made.
struct new_points {
  word first = 0;  // number of the first new vertex
  word count = 0;
  double *uv = nullptr, *xyz = nullptr;
  new_points() = default;
  new_points(const new_points &) = delete;
  new_points &operator=(const new_points &) = delete;
  ~new_points() {
    quorvane_free(uv);
    quorvane_free(xyz);
  }
  bool reserve(quadsx_mesh &mesh, word from, word n) {
    first = from, count = n;
    uv = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(2 * n) * sizeof(double)));
    xyz = static_cast<double *>(quorvane_malloc(static_cast<std::size_t>(3 * n) * sizeof(double)));
    if (uv != nullptr && xyz != nullptr) return true;
    mesh.short_of_memory = 1;
    return false;
  }
  bool holds(word v) const { return v >= first && v < first + count; }
};

struct fan_job {
  quadsx_processor &processor;
  quadsx_mesh &mesh;
  double threshold;
  word contour_count;
  word &vertex_count;
  word p;
  word quality_check;

  quadsx_element &at(word e) const { return processor.elements[e]; }
  bool acceptable(double q) const { return q < threshold; }
  bool checked(double q) const { return quality_check == 0 || q < threshold; }
  void recount(word e) const {
    mesh.contour_vertex_count[e] = quadsx_count_contour_vertices(at(e), contour_count);
  }
  bool triangle(word e) const { return quadsx_live(processor, e) && at(e).nb_vertices == 3; }
  bool quad(word e) const { return quadsx_live(processor, e) && at(e).nb_vertices == 4; }

  const double *position(word v, const new_points &added) const {
    return added.holds(v) ? added.xyz + 3 * (v - added.first) : mesh.xyz + 3 * (v - 1);
  }
  const double *plane_position(word v, const new_points &added) const {
    return added.holds(v) ? added.uv + 2 * (v - added.first) : mesh.uv + 2 * (v - 1);
  }
  // Measures over the mesh's vertices and the candidate's new ones. The
  // measures do not see an element turned over or a reflex corner in the
  // patch's plane: such a candidate counts as folded, and never acceptable.
  double measure(const word *vertices, int n, const new_points &added, word &fold) const {
    double corners[12];
    const word local[4] = {1, 2, 3, 4};
    for (int s = 0; s < n; ++s)
      std::memcpy(corners + 3 * s, position(vertices[s], added), 3 * sizeof(double));
    fold = 0;
    const double m = n == 4 ? quadsx_quad_quality(corners, local, fold) : quadsx_tri_quality(corners, local);
    for (int s = 0; s < n; ++s) {
      const double *a = plane_position(vertices[(s + n - 1) % n], added),
                   *b = plane_position(vertices[s], added), *c = plane_position(vertices[(s + 1) % n], added);
      if (!((b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) > 0.0)) {
        if (fold == 0) fold = 1;
        return threshold + 1.0;
      }
    }
    return m;
  }
  // (a uv(from) + b uv(to)) / (a + b) as new vertex k; false when the
  // surface refuses it.
  bool place(new_points &added, word k, const double from[2], const double to[2], double a, double b) const {
    const word i = k - added.first;
    return quadsx_weighted_point(from, to, added.uv + 2 * i, added.xyz + 3 * i, mesh, a, b);
  }
  const double *uv(word v) const { return mesh.uv + 2 * (v - 1); }
  // The candidate's vertices into the mesh; they take the free slots after
  // the running count (grown when missing). False when memory runs out.
  bool commit_points(const new_points &added) const {
    if (!quadsx_reserve_vertices(mesh, vertex_count + added.count)) return false;
    for (word i = 0; i < added.count; ++i)
      quadsx_set_vertex(added.first + i, added.uv + 2 * i, added.xyz + 3 * i, mesh);
    vertex_count += added.count;
    return true;
  }
  // The shared vertex of a and b other than P (0 when none).
  word spoke(word a, word b) const {
    for (word s = 0; s < at(a).nb_vertices; ++s) {
      const word v = at(a).vertices[s];
      if (v != p && quadsx_holds(at(b), v)) return v;
    }
    return 0;
  }
  // The next fan triangle after `x` coming from `from`.
  word next_in_fan(word x, word from) const {
    for (word c : at(x).neighbours)
      if (c != 0 && c != from && quadsx_live(processor, c) && mesh.contour_vertex_count[c] > 0 &&
          quadsx_holds(at(c), p))
        return c;
    return 0;
  }
  // Appends `n` zeroed records; all or none (the counts put back).
  bool append(word n, word &first) const {
    const word before = processor.element_count;
    for (word i = 0; i < n; ++i)
      if (quadsx_append_element(processor, mesh) == 0) {
        processor.element_count = mesh.element_count = before;
        return false;
      }
    first = before + 1;
    return true;
  }
};

// The quadrangle's neighbour holding both a and b, other than `not_this`.
word across(const fan_job &job, word q, word a, word b, word not_this) {
  for (word c : job.at(q).neighbours)
    if (c != 0 && c != not_this && quadsx_live(job.processor, c) && quadsx_holds(job.at(c), a) &&
        quadsx_holds(job.at(c), b))
      return c;
  return 0;
}

void set_vertices(quadsx_element &e, const word *v, word n) {
  e.nb_vertices = n;
  for (word s = 0; s < 4; ++s) e.vertices[s] = s < n ? v[s] : 0;
}

// The fan T1 .. Tn from F, each triangle the first neighbour of the one
// before that is not where it came from, holds P and has a contour vertex.
bool walk_fan(const fan_job &job, word f, word t1, word n, word *fan) {
  word from = f, x = t1;
  for (word i = 1; i <= n; ++i) {
    if (!job.triangle(x) || !quadsx_holds(job.at(x), job.p)) return false;
    fan[i] = x;
    if (i == n) break;
    const word next = job.next_in_fan(x, from);
    from = x, x = next;
  }
  return true;
}

// Pull-off: P keeps only two quadrangles (P, V0, V1, WF) and (P, V0,
// Vn+1, WE); every Ti becomes (Vi, Xi, Xi+1, Vi+1), and a triangle (V0,
// Vi, Vi+1) lies between each and V0. `score` is the competing
// candidate's (negative: none). 1 when made, -1 otherwise.
word pull_fan(const fan_job &job, double score, word n, word f, word t1, word e, word tn) {
  if (n < 1 || !job.quad(f) || !job.quad(e) || f == e) return -1;
  const word k = n + 2;  // records and vertices added
  // T1 .. Tn, the spokes X1 .. Xn+1, the fan triangles' quadrangles.
  word *fan = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(6 * n + 4), sizeof(word)));
  if (fan == nullptr) {
    job.mesh.short_of_memory = 1;
    return -1;
  }
  word *spokes = fan + n + 1, *fan_quads = fan + 2 * n + 3;
  struct release_on_exit {
    word *p;
    ~release_on_exit() { quorvane_free(p); }
  } guard{fan};
  if (!walk_fan(job, f, t1, n, fan) || fan[n] != tn) return -1;
  const word p = job.p;
  spokes[1] = job.spoke(f, fan[1]);
  for (word i = 1; i < n; ++i) spokes[i + 1] = job.spoke(fan[i], fan[i + 1]);
  spokes[n + 1] = job.spoke(fan[n], e);
  for (word i = 1; i <= n + 1; ++i)
    if (spokes[i] == 0 || quadsx_line_edge(job.mesh, p, spokes[i])) return -1;

  new_points added;  // V0, then V1 .. Vn+1
  if (!added.reserve(job.mesh, job.vertex_count + 1, k)) return -1;
  const word v0 = added.first;
  double centre[2] = {0.0, 0.0};
  for (word i = 1; i <= n; ++i)
    for (int c = 0; c < 2; ++c)
      centre[c] += (job.uv(spokes[i])[c] + job.uv(spokes[i + 1])[c]) / 2 / static_cast<double>(n);
  if (!job.place(added, v0, job.uv(p), centre, 2.0, 1.0)) return -1;
  for (word i = 1; i <= n + 1; ++i)
    if (!job.place(added, v0 + i, job.uv(spokes[i]), job.uv(p), 2.0, 1.0)) return -1;
  auto v_of = [&](word x) {
    for (word i = 1; i <= n + 1; ++i)
      if (spokes[i] == x) return v0 + i;
    return word{0};
  };

  // The end quadrangles: Q with P replaced by V, and the new quadrangle
  // at P in Q's turning sense.
  struct end {
    word q, w, changed[4], corner[4];
  } ends[2];
  for (int side = 0; side < 2; ++side) {
    end &d = ends[side];
    d.q = side == 0 ? f : e;
    const word x = side == 0 ? spokes[1] : spokes[n + 1], v = v_of(x);
    const quadsx_element &q = job.at(d.q);
    const int sp = quadsx_slot_of(q, p);
    if (sp < 0) return -1;
    const word after = q.vertices[(sp + 1) % 4], before = q.vertices[(sp + 3) % 4];
    if (after != x && before != x) return -1;
    d.w = after == x ? before : after;
    for (int s = 0; s < 4; ++s) d.changed[s] = q.vertices[s] == p ? v : q.vertices[s];
    const word forward[4] = {p, v0, v, d.w}, backward[4] = {p, d.w, v, v0};
    std::memcpy(d.corner, after == x ? forward : backward, sizeof d.corner);
  }

  word fold = 0;
  double sum = 0.0;
  word taken = 0;
  auto take = [&](const word *v, int count) {
    const double m = job.measure(v, count, added, fold);
    sum += m;
    ++taken;
    return m;
  };
  if (!job.checked(take(ends[0].changed, 4)) || fold != 0) return -1;
  for (word i = 1; i <= n; ++i) {
    const quadsx_element &t = job.at(fan[i]);
    const int sp = quadsx_slot_of(t, p);
    const word a = t.vertices[(sp + 1) % 3], b = t.vertices[(sp + 2) % 3];
    word *r = fan_quads + 4 * (i - 1);
    r[0] = v_of(a), r[1] = a, r[2] = b, r[3] = v_of(b);
    if (r[0] == 0 || r[3] == 0) return -1;
    if (!job.checked(take(r, 4)) || fold != 0) return -1;
  }
  if (!job.checked(take(ends[1].changed, 4)) || fold != 0) return -1;
  for (const end &d : ends)
    if (!job.checked(take(d.corner, 4)) || fold != 0) return -1;
  for (word i = 1; i <= n; ++i) {  // none turned over, measured or not
    const word *r = fan_quads + 4 * (i - 1);
    const word tri[3] = {v0, r[0], r[3]};
    job.measure(tri, 3, added, fold);
    if (fold != 0) return -1;
  }
  bool every_triangle = true;
  if (job.threshold > 0.0) {
    for (word i = 1; i <= n && every_triangle; ++i) {
      const word *r = fan_quads + 4 * (i - 1);
      const word tri[3] = {v0, r[0], r[3]};
      every_triangle = job.acceptable(take(tri, 3));
    }
  }
  const bool commit =
      job.quality_check != 0 ? every_triangle : (score < 0.0 || score > sum / static_cast<double>(taken));
  if (!commit) return -1;

  // Commit: records first (all or none), then the vertices.
  word first = 0;
  if (!job.append(k, first)) return -1;
  const word before_vertices = job.vertex_count;
  if (!job.commit_points(added)) {
    job.processor.element_count = job.mesh.element_count = first - 1;
    job.vertex_count = before_vertices;
    return -1;
  }
  const word qf = first, qe = first + 1;  // then the triangles
  for (int side = 0; side < 2; ++side) {
    const end &d = ends[side];
    const word corner = side == 0 ? qf : qe, other = side == 0 ? qe : qf;
    const word z = across(job, d.q, p, d.w, 0);
    quadsx_element &q = job.at(d.q);
    set_vertices(q, d.changed, 4);
    if (z != 0) {
      quadsx_replace_neighbour(q, z, corner);
      quadsx_replace_neighbour(job.at(z), d.q, corner);
    } else {
      quadsx_add_neighbour(q, corner);
    }
    quadsx_element &c = job.at(corner);
    set_vertices(c, d.corner, 4);
    const word next = side == 0 ? first + 2 : first + 1 + n;  // the triangle beside it
    const word links[4] = {z, d.q, next, other};
    std::memcpy(c.neighbours, links, sizeof links);
  }
  for (word i = 1; i <= n; ++i) {
    const word tri = first + 1 + i;
    quadsx_element &t = job.at(fan[i]);
    set_vertices(t, fan_quads + 4 * (i - 1), 4);
    quadsx_add_neighbour(t, tri);
    const word *r = fan_quads + 4 * (i - 1);
    const word v[3] = {v0, r[0], r[3]};
    quadsx_element &nt = job.at(tri);
    set_vertices(nt, v, 3);
    const word links[4] = {fan[i], i == 1 ? qf : tri - 1, i == n ? qe : tri + 1, 0};
    std::memcpy(nt.neighbours, links, sizeof links);
  }
  job.recount(f), job.recount(e);
  for (word i = 1; i <= n; ++i) job.recount(fan[i]);
  for (word r = first; r < first + k; ++r) job.recount(r);
  return 1;
}

// Both sides of the end-quad split: P-R the edge F shares with T, S F's
// vertex opposite P, W P's other neighbour in F; V at the midpoint of P and
// the midpoint of R and S.
struct end_split {
  word r = 0, s = 0, w = 0, v = 0;
  word t_quad[4] = {}, f_quad[4] = {}, triangle[3] = {};
};

// Kind 1 (from the dispatch) may give the fan to the pull-off; kind 2 (an
// end of a two-triangle fan) may not.
word split_end_quad(const fan_job &job, int kind, word f, word t, word e, word tn) {
  auto pull = [&](double score) { return kind == 1 ? pull_fan(job, score, 1, f, t, e, tn) : word{-1}; };
  if (!job.quad(f) || !job.triangle(t)) return -1;
  if (job.vertex_count + 1 > job.mesh.vertex_count)
    return -1;  // no free vertex slot, as for the other stages
  const word p = job.p;
  const quadsx_element &fe = job.at(f);
  const int sp = quadsx_slot_of(fe, p);
  end_split c;
  c.r = job.spoke(f, t);
  if (sp < 0 || c.r == 0) return -1;
  // F is (P, R, S, W) round its border: S opposite P.
  const int sr = quadsx_slot_of(fe, c.r);
  if ((sr + 2) % 4 == sp) return -1;  // R opposite P: T and F share no edge
  c.s = fe.vertices[(sp + 2) % 4];
  c.w = fe.vertices[(sr + 2) % 4];
  if (job.mesh.vertex_mark[c.s] != 0) return pull(-1.0);
  if (quadsx_line_edge(job.mesh, p, c.r)) return -1;
  new_points added;
  if (!added.reserve(job.mesh, job.vertex_count + 1, 1)) return -1;
  c.v = added.first;
  double mid[2];
  for (int k = 0; k < 2; ++k) mid[k] = (job.uv(c.r)[k] + job.uv(c.s)[k]) / 2;
  if (!job.place(added, c.v, job.uv(p), mid, 1.0, 1.0)) return -1;
  if (!quadsx_insert_into_edge(job.at(t).vertices, p, c.r, c.v, c.t_quad)) return -1;
  int k3 = 0;
  for (int s = 0; s < 4; ++s) {
    const word x = fe.vertices[s];
    c.f_quad[s] = x == c.r ? c.v : x;
    if (x != c.w) c.triangle[k3++] = x == p ? c.v : x;
  }
  word fold = 0, fold2 = 0, fold3 = 0;
  const double q1 = job.measure(c.t_quad, 4, added, fold);
  const double q2 = job.measure(c.triangle, 3, added, fold2);
  const double q3 = job.measure(c.f_quad, 4, added, fold3);
  const bool q2_fails = job.quality_check != 0 && !job.acceptable(q2);
  const double score = q2_fails ? q1 + q2 : (q1 + q2 + q3) / 3;
  if (fold != 0 || !job.checked(q1)) return pull(-1.0);
  // Made anyway below would leave a folded F or a turned triangle.
  if (fold2 != 0 || fold3 != 0) return pull(-1.0);
  if (!(q2_fails || !job.acceptable(q3)) || pull(score) != 1) {
    // Made: V, the new triangle N beside T and F.
    word n = 0;
    if (!job.append(1, n)) return -1;
    if (!job.commit_points(added)) {
      job.processor.element_count = job.mesh.element_count = n - 1;
      return -1;
    }
    const word y = across(job, f, c.r, c.s, t);
    set_vertices(job.at(t), c.t_quad, 4);
    set_vertices(job.at(f), c.f_quad, 4);
    set_vertices(job.at(n), c.triangle, 3);
    quadsx_add_neighbour(job.at(t), n);
    if (y != 0) {
      quadsx_replace_neighbour(job.at(f), y, n);
      quadsx_replace_neighbour(job.at(y), f, n);
    } else {
      quadsx_add_neighbour(job.at(f), n);
    }
    const word links[4] = {y, t, f, 0};
    std::memcpy(job.at(n).neighbours, links, sizeof links);
    job.recount(t), job.recount(f), job.recount(n);
    if (job.mesh.contour_vertex_count[n] > 0) job.mesh.new_contour_triangle = n;
  }
  return 1;
}

// Contour triangles removed: 2, 1 or 0.
word two_triangle_fan(const fan_job &job, word f, word t1, word e, word t2) {
  if (split_end_quad(job, 2, f, t1, e, t2) == 1) {
    if (split_end_quad(job, 2, e, t2, f, t1) == 1) return 2;
    return pull_fan(job, -1.0, 1, t1, t2, e, t2) == 1 ? 2 : 1;
  }
  return pull_fan(job, -1.0, 2, f, t1, e, t2) == 1 ? 2 : 0;
}

// T1 and T3 become quadrangles holding V, T2 takes V for P.
word three_triangle_fan(const fan_job &job, word f, word t1, word e, word t3) {
  const word p = job.p;
  if (job.vertex_count + 1 > job.mesh.vertex_count) return -1;
  const word t2 = job.next_in_fan(t1, f);
  if (!job.triangle(t1) || !job.triangle(t2) || !job.triangle(t3) || t2 == t3) return -1;
  const word x2 = job.spoke(t1, t2), x3 = job.spoke(t2, t3);
  if (x2 == 0 || x3 == 0 || x2 == x3) return -1;
  if (quadsx_line_edge(job.mesh, p, x2) || quadsx_line_edge(job.mesh, p, x3)) return -1;
  new_points added;
  if (!added.reserve(job.mesh, job.vertex_count + 1, 1)) return -1;
  const word v = added.first;
  double mid[2];
  for (int k = 0; k < 2; ++k) mid[k] = (job.uv(x2)[k] + job.uv(x3)[k]) / 2;
  if (!job.place(added, v, job.uv(p), mid, 1.0, 1.0)) return -1;
  word q1v[4], q3v[4], t2v[3];
  if (!quadsx_insert_into_edge(job.at(t1).vertices, p, x2, v, q1v) ||
      !quadsx_insert_into_edge(job.at(t3).vertices, p, x3, v, q3v))
    return -1;
  for (int s = 0; s < 3; ++s) t2v[s] = job.at(t2).vertices[s] == p ? v : job.at(t2).vertices[s];
  word fold1 = 0, fold3 = 0, fold2 = 0;
  const double q1 = job.measure(q1v, 4, added, fold1);
  const double q3 = job.measure(q3v, 4, added, fold3);
  const double q2 = job.measure(t2v, 3, added, fold2);
  const double score = job.quality_check != 0 && !job.acceptable(q2) ? q1 + q3 : (q1 + q3 + q2) / 3;
  if (fold1 != 0 || fold3 != 0 || fold2 != 0 || !job.checked(q1)) return pull_fan(job, -1.0, 3, f, t1, e, t3);
  if (!job.acceptable(q2) && pull_fan(job, score, 3, f, t1, e, t3) == 1) return 1;
  if (!job.commit_points(added)) return -1;
  set_vertices(job.at(t1), q1v, 4);
  set_vertices(job.at(t3), q3v, 4);
  set_vertices(job.at(t2), t2v, 3);
  quadsx_link_elements(job.processor, t1, t3);
  job.recount(t1), job.recount(t2), job.recount(t3);
  return 1;
}

// Four or more: T1 and Tn quadrangles holding V, T2 .. Tn-1 with V for P,
// V placed among a few candidates.
word collapse_fan(const fan_job &job, word n, word f, word t1, word e, word tn) {
  const word p = job.p;
  if (job.vertex_count + 1 > job.mesh.vertex_count) return -1;  // no free vertex slot
  auto *list =
      static_cast<quadsx_element *>(quorvane_calloc(static_cast<std::size_t>(n) + 2, sizeof(quadsx_element)));
  word *fan = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(n) + 2, sizeof(word)));
  struct release_on_exit {
    void *a, *b;
    ~release_on_exit() {
      quorvane_free(a);
      quorvane_free(b);
    }
  } guard{list, fan};
  if (list == nullptr || fan == nullptr) {
    job.mesh.short_of_memory = 1;
    return -1;
  }
  if (!walk_fan(job, f, t1, n, fan) || fan[n] != tn) return -1;
  const word v = job.vertex_count + 1;
  for (word i = 1; i <= n; ++i) {
    const quadsx_element &t = job.at(fan[i]);
    quadsx_element &r = list[i];
    r.number = fan[i];
    std::memcpy(r.neighbours, t.neighbours, sizeof r.neighbours);
    if (i == 1 || i == n) {
      const word inner = job.spoke(fan[i], fan[i == 1 ? 2 : n - 1]);
      word q[4];
      if (inner == 0 || quadsx_line_edge(job.mesh, p, inner) ||
          !quadsx_insert_into_edge(t.vertices, p, inner, v, q))
        return -1;
      const int first = i == 1 ? quadsx_slot_of(t, p) : 0;  // T1 from P
      for (int s = 0; s < 4; ++s) r.vertices[s] = q[(first + s) % 4];
      r.nb_vertices = 4;
    } else {
      // From the spoke it shares with the next triangle.
      const word outer = job.spoke(fan[i], fan[i + 1]);
      if (outer == 0 || quadsx_line_edge(job.mesh, p, outer)) return -1;
      const int first = quadsx_slot_of(t, outer);
      for (int s = 0; s < 3; ++s) {
        const word x = t.vertices[(first + s) % 3];
        r.vertices[s] = x == p ? v : x;
      }
      r.nb_vertices = 3;
    }
  }
  double saved_uv[2], saved_xyz[3];
  std::memcpy(saved_uv, job.mesh.uv + 2 * (v - 1), sizeof saved_uv);
  std::memcpy(saved_xyz, job.mesh.xyz + 3 * (v - 1), sizeof saved_xyz);
  auto restore = [&] { quadsx_set_vertex(v, saved_uv, saved_xyz, job.mesh); };
  double point[3], mean = 0.0;
  word result = -1;
  quadsx_place_fan_vertex(n, n, list, point, job.mesh, v, job.threshold, result, job.quality_check, mean);
  const new_points none;
  for (word i = 1; i <= n && result != -1; ++i) {  // V where it was put must fold nothing
    word fold = 0;
    job.measure(list[i].vertices, static_cast<int>(list[i].nb_vertices), none, fold);
    if (fold != 0) result = -1;
  }
  if (result == -1) {
    restore();
    return pull_fan(job, -1.0, n, f, t1, e, tn);
  }
  if (result == 0) {
    double uv[2], xyz[3];
    std::memcpy(uv, job.mesh.uv + 2 * (v - 1), sizeof uv);
    std::memcpy(xyz, job.mesh.xyz + 3 * (v - 1), sizeof xyz);
    restore();  // the pull-off measures the mesh as it was
    if (pull_fan(job, mean, n, f, t1, e, tn) == 1) return 1;
    quadsx_set_vertex(v, uv, xyz, job.mesh);
  }
  job.vertex_count = v;
  for (word i = 1; i <= n; ++i) quadsx_copy_element(list[i], job.at(fan[i]));
  quadsx_link_elements(job.processor, t1, tn);
  for (word i = 1; i <= n; ++i) job.recount(fan[i]);
  return 1;
}

}  // namespace

word quadsx_split_end_quad(quadsx_processor &processor, quadsx_mesh &mesh, word f, word t, double threshold,
                           word contour_count, word &vertex_count, word p, word quality_check) {
  const fan_job job{processor, mesh, threshold, contour_count, vertex_count, p, quality_check};
  return split_end_quad(job, 2, f, t, 0, 0);
}

void quadsx_treat_quad_fan(quadsx_processor &processor, quadsx_mesh &mesh, word n, word q, word f, word t1,
                           double threshold, word e, word tn, word contour_count, word &vertex_count,
                           word &remaining, word p, word quality_check) {
  (void)q;  // the pull-off always adds n + 2 vertices
  if (quadsx_live(processor, f) && quadsx_live(processor, t1) && mesh.contour_vertex_count[f] == 3 &&
      mesh.contour_vertex_count[t1] == 3) {
    std::printf("\n");
    return;
  }
  const fan_job job{processor, mesh, threshold, contour_count, vertex_count, p, quality_check};
  if (n == 1) {
    if (split_end_quad(job, 1, f, t1, e, tn) == 1) remaining -= 1;
  } else if (n == 2) {
    remaining -= two_triangle_fan(job, f, t1, e, tn);
  } else if (n == 3) {
    if (three_triangle_fan(job, f, t1, e, tn) == 1) remaining -= 3;
  } else if (n >= 4) {
    if (collapse_fan(job, n, f, t1, e, tn) == 1) remaining -= n;
  }
  // n = 0: no fan triangle to rebuild; the triangle stays for the next pass.
}

}  // namespace tavrel
