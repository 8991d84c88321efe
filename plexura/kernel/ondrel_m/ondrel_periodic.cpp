// Periodic models on the older path: the rigid transformation carrying a
// patch onto its periodic image, and the classes of mutually periodic
// points of the final mesh. The session's tables are read through the work
// structure's periodic lookups.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/containers/qv_containers.h"
#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"

namespace {

// Carries meshes, sizes and point numbers between patches that are rigid images of one another. An
// image patch takes its master's connectivity, with the boundary vertices renumbered through twin
// curves. Once the global points exist, its interior is placed in space by the rigid
// transformation and its parameters are recovered on its own face. Apart from that, the points of
// the final mesh are numbered by periodic class, and background sizes are equalised over the
// classes. All of this pairs by position: twin curves point by point, forward or mirrored, and
// patch interiors by equal local number. Failures go to the error record of w, or come back as a
// negative code from the class numbering.
constexpr int kNoMemory = -5;
constexpr int kInconsistent = -1;
// Used in two ways: as the length under which a point counts as lying on P0, and as the cosine
// under which a direction counts as orthogonal to u.
constexpr double kAligned = 1e-8;

// Inverse of a renumbering (older core number -> given number): given
// number -> older core number, 0 when none.
std::vector<int> inverse_of(const std::int32_t *renum, int n) {
  // The table reaches up to the largest given number, so gaps in the numbering are allowed and
  // read as 0. A null renum gives a table with slot 0 alone.
  int most = 0;
  for (int i = 1; renum && i <= n; ++i) most = std::max(most, renum[i]);
  std::vector<int> inverse(static_cast<std::size_t>(most) + 1, 0);
  // The lowest core number wins when several carry the same given number: renum[1..3] = 5, 2, 5
  // gives inverse[5] = 1 and inverse[2] = 2.
  for (int i = 1; renum && i <= n; ++i)
    if (renum[i] > 0 && !inverse[renum[i]]) inverse[renum[i]] = i;
  return inverse;
}
// Without a renumbering the numbers are the given ones.
int look_up(const std::vector<int> &inverse, bool renumbered, int given) {
  // The flag decides, not the table, because the table built from a null renumbering knows no
  // number at all. An unknown given number yields 0, which callers test for by range.
  if (!renumbered) return given;
  return given >= 0 && given < static_cast<int>(inverse.size()) ? inverse[given] : 0;
}

// The C3D curve of each CAD edge number (a 3D curve's igloccad).
std::vector<int> curves_by_edge(const xos_patch &C3D) {
  // Slot 0 stays 0, since curves with an edge number below 1 are not entered. Where two curves
  // share an edge number the lower curve is kept.
  int most = 0;
  for (int c = 1; c <= C3D.nc; ++c) most = std::max(most, C3D.TC[c].igloccad);
  std::vector<int> curve(static_cast<std::size_t>(most) + 1, 0);
  for (int c = 1; c <= C3D.nc; ++c)
    if (C3D.TC[c].igloccad >= 1 && !curve[C3D.TC[c].igloccad]) curve[C3D.TC[c].igloccad] = c;
  return curve;
}

// The members of class c by `list`.
std::vector<int> members(xow *w, int (*list)(xow *, int, int *, int), int c) {
  // The lookup is called twice, first with no buffer to learn the count and then to fill one of
  // that size. A missing lookup or a count of 0 or less reads as an empty class.
  const int n = list ? list(w, c, nullptr, 0) : 0;
  std::vector<int> m(static_cast<std::size_t>(std::max(n, 0)), 0);
  if (n > 0) list(w, c, m.data(), n);
  return m;
}

// Pairs points of the source patch with points of its image. The two face numbers are fixed for
// all queries, and curves and points count from 1. C3D is held by reference and must outlive the
// state.
struct transform_state {
  xow *w;
  const xos_patch &C3D;
  std::vector<int> curve_of_edge;
  int face_src, face_row;

  const double *point(int c, int k) const { return C3D.TC[c].xyz + 3 * (k - 1); }
  // The twin of C3D curve c on the image patch and its orientation.
  bool twin(int c, int *twin_curve, int *orientation) const {
    const xos_glo_block::periodic_lookups &p = w->xos_glo.periodic;
    const int e = C3D.TC[c].igloccad;
    int te = 0;
    if (e < 1 || !p.twin || p.twin(w, e, face_src, face_row, &te) != 1) return false;
    const int t = te >= 1 && te < static_cast<int>(curve_of_edge.size()) ? curve_of_edge[te] : 0;
    // Points are paired by position, so a twin without coordinates or with another point count is
    // refused.
    if (!t || !C3D.TC[t].xyz || C3D.TC[t].n != C3D.TC[c].n) return false;
    *twin_curve = t;
    *orientation = t == c ? 1 : p.curve_pair_orientation ? p.curve_pair_orientation(w, e, te) : 0;
    return *orientation == 1 || *orientation == -1;
  }
  // The direction from Q0 of the twin point of point k of curve c.
  bool twin_direction(int c, int k, const qv::vec3 &Q0, qv::vec3 *d) const {
    int t = 0, o = 0;
    if (!twin(c, &t, &o)) return false;
    // On a twin running the other way the position is mirrored: with 5 points, point 2 pairs with
    // point 5 + 1 - 2 = 4.
    const int kt = o == 1 ? k : C3D.TC[t].n + 1 - k;
    const qv::vec3 v = qv::vec3::of(point(t, kt)) - Q0;
    const double l = qv::norm(v);
    // A twin point lying exactly on Q0 has no direction to give, and dividing by its length would
    // spoil the matrix.
    if (l == 0) return false;
    *d = v / l;
    return true;
  }
};

// The inverse of the matrix of columns a, b, c by elimination with the
// largest pivot; false when singular.
bool invert_columns(const qv::vec3 &a, const qv::vec3 &b, const qv::vec3 &c, double inv[3][3]) {
  // The left half starts as the matrix and is reduced to the identity; the same row operations
  // turn the identity in the right half into the inverse.
  double m[3][6];
  for (int i = 0; i < 3; ++i) {
    m[i][0] = a[i], m[i][1] = b[i], m[i][2] = c[i];
    for (int j = 0; j < 3; ++j) m[i][3 + j] = i == j ? 1 : 0;
  }
  for (int col = 0; col < 3; ++col) {
    int pivot = col;
    for (int i = col + 1; i < 3; ++i)
      if (std::fabs(m[i][col]) > std::fabs(m[pivot][col])) pivot = i;
    // Only an exact zero counts as singular. Nearly dependent columns pass, so the choice of well
    // separated directions rests with the caller.
    if (m[pivot][col] == 0) return false;
    std::swap(m[pivot], m[col]);
    // The pivot is copied first because the loop overwrites it with 1 on the way; the factor f
    // below is copied for the same reason.
    const double d = m[col][col];
    for (double &x : m[col]) x /= d;
    for (int i = 0; i < 3; ++i) {
      if (i == col || m[i][col] == 0) continue;
      const double f = m[i][col];
      for (int j = 0; j < 6; ++j) m[i][j] -= f * m[col][j];
    }
  }
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) inv[i][j] = m[i][3 + j];
  return true;
}

}  // namespace

// Builds three matching unit directions at a point P0 of patch src and at its twin Q0 on patch
// row, then solves for the matrix taking one set to the other. A point x of src goes to Q0 + R (x
// - P0), with R stored by rows. Every failure raises an error before R, P0 or Q0 is written, so
// callers must check the error record before using them.
void pxr_periodic_patch_transform(xow *w, int row, int src, double R[9], double P0[3], double Q0[3]) {
  const xos_glo_block &g = w->xos_glo;
  auto fail = [w] { xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr); };
  if (!g.C3D || !g.TSMO || src < 1 || src > g.ns || row < 1 || row > g.ns) return fail();
  const xos_patch &S = g.TSMO[src];
  transform_state T{w, *g.C3D, curves_by_edge(*g.C3D), pxr_face_of_patch(w, src), pxr_face_of_patch(w, row)};
  auto usable = [&](int c) { return c >= 1 && c <= T.C3D.nc && T.C3D.TC[c].xyz && T.C3D.TC[c].n >= 2; };

  // 1. The longest curve of the source patch.
  int c0 = 0;
  // Starting below zero lets a curve without arc lengths, counted as length 0, still be taken when
  // nothing longer is usable.
  double longest = -1;
  for (int ic = 1; ic <= S.nc; ++ic) {
    const xos_curve &c = S.TC[ic];
    const double l = c.s3d && c.n >= 1 ? c.s3d[c.n] : 0;
    if (l > longest && usable(c.refc)) longest = l, c0 = c.refc;
  }
  if (!c0) return fail();
  // P0 is the first point of this curve and u the direction of its first segment; both must have
  // exact counterparts on the twin.
  const qv::vec3 p0 = qv::vec3::of(T.point(c0, 1)), p1 = qv::vec3::of(T.point(c0, 2));
  if (qv::norm(p1 - p0) == 0) return fail();
  const qv::vec3 u = qv::normalized(p1 - p0);
  // 3. Its twin's first two points in its direction.
  int t0 = 0, o0 = 0;
  if (!T.twin(c0, &t0, &o0)) return fail();
  const int n0 = T.C3D.TC[t0].n;
  // A reversed twin is walked from its far end: with 5 points q0 is point 5 and q1 is point 4, so
  // that v is the image of u.
  const qv::vec3 q0 = qv::vec3::of(T.point(t0, o0 == 1 ? 1 : n0)),
                 q1 = qv::vec3::of(T.point(t0, o0 == 1 ? 2 : n0 - 1));
  if (qv::norm(q1 - q0) == 0) return fail();
  const qv::vec3 v = qv::normalized(q1 - q0);

  // The points of the source patch's curves that may give a direction.
  const int g0 = T.C3D.TC[c0].iglopc ? T.C3D.TC[c0].iglopc[1] : 0;
  struct candidate {
    int c, k;
    qv::vec3 d;
  };
  std::vector<candidate> points;
  for (int ic = 1; ic <= S.nc; ++ic) {
    const int c = S.TC[ic].refc;
    if (!usable(c)) continue;
    const xos_curve &C = T.C3D.TC[c];
    for (int k = 1; k <= C.n; ++k) {
      if ((k == 1 || k == C.n) && C.iglopc && g0 && C.iglopc[k] == g0) continue;
      const qv::vec3 x = qv::vec3::of(T.point(c, k)) - p0;
      const double l = qv::norm(x);
      // Catches points that coincide with P0 in space without sharing its number; their direction
      // would be mere rounding noise.
      if (l < kAligned) continue;
      points.push_back({c, k, x / l});
    }
  }
  // 4. The direction most nearly orthogonal to u.
  const candidate *second = nullptr;
  // An absolute cosine is at most 1, so starting at 2 makes the first candidate acceptable. The
  // pointers kept in these searches stay valid because the list no longer grows.
  double best = 2;
  for (const candidate &p : points) {
    const double a = std::fabs(qv::dot(u, p.d));
    if (a <= best) best = a, second = &p;
    if (a <= kAligned) break;
  }
  qv::vec3 w2;
  if (!second || !T.twin_direction(second->c, second->k, q0, &w2)) return fail();
  const qv::vec3 w1 = second->d;
  // 5. The direction farthest out of the plane (u, w1).
  const candidate *third = nullptr;
  // The value measured is the volume spanned by u, w1 and the candidate: 1 for three orthogonal
  // directions, 0 when they lie in one plane. Above 0.5 the matrix inverts well enough to stop
  // searching.
  double most = -1;
  for (const candidate &p : points) {
    const double a = std::fabs(qv::dot(u, qv::cross(w1, p.d)));
    if (a > most) most = a, third = &p;
    if (a > 0.5) break;
  }
  qv::vec3 t1, t2;
  // On a flat or nearly flat patch no boundary point leads far enough out of the plane, so the two
  // normals stand in. Both are formed in the same order, so that they correspond under a rotation.
  if (!third || most <= 0.1) {
    t1 = qv::cross(u, w1), t2 = qv::cross(v, w2);
    if (qv::norm(t1) == 0 || qv::norm(t2) == 0) return fail();
    t1 = qv::normalized(t1), t2 = qv::normalized(t2);
  } else {
    t1 = third->d;
    if (!T.twin_direction(third->c, third->k, q0, &t2)) return fail();
  }
  // 6. R [u w1 t1] = [v w2 t2].
  double inv[3][3];
  if (!invert_columns(u, w1, t1, inv)) return fail();
  // These are the columns of the image frame, so R is this matrix times the inverse of the source
  // frame; image[k][i] is row i of column k.
  const qv::vec3 image[3] = {v, w2, t2};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double r = 0;
      for (int k = 0; k < 3; ++k) r += image[k][i] * inv[k][j];
      R[3 * i + j] = r;
    }
  p0.store(P0);
  q0.store(Q0);
}

// Gives each mutually periodic point a class number, leaving 0 for points in no class. Returns 0
// on success. On kNoMemory or kInconsistent the class count stays 0, while the table may already
// be allocated and partly filled.
int pxr_periodic_vertex_classes(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_glo_block::periodic_lookups &P = g.periodic;
  ondrel_release(g.periodic_point_class);
  g.nperiodic_point_class = g.periodic_class_count = 0;
  const int N = g.npoints;
  std::int32_t *cls = qv::alloc_array<std::int32_t>(std::max(N, 0) + 1LL);
  if (!cls) return kNoMemory;
  // Zero doubles as the mark for not yet classed, which the face and curve steps test before they
  // write.
  std::fill(cls, cls + N + 1, 0);
  g.periodic_point_class = cls;
  g.nperiodic_point_class = N;
  std::vector<int> patch_of, point_of, curve_of;
  try {
    patch_of = inverse_of(g.renums, g.nrenums);
    point_of = inverse_of(g.renump, g.nrenump);
    if (g.C3D) curve_of = curves_by_edge(*g.C3D);
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
  auto point_ok = [N](int p) { return p >= 1 && p <= N; };
  int counter = 0;

  // Faces: every member's interior points, numbered alike in each patch.
  for (int c = 1; c <= P.face_classes; ++c) {
    const std::vector<int> faces = members(w, P.class_faces, c);
    if (faces.empty()) continue;
    std::vector<int> patches;
    for (int f : faces) {
      const int is = look_up(patch_of, g.renums != nullptr, f);
      // A class with one unresolved face cannot be numbered consistently, so the whole numbering
      // is given up rather than the class skipped.
      if (is < 1 || is > g.ns || !g.TC2D || !g.TC2D[is].iglops) return kInconsistent;
      patches.push_back(is);
    }
    const xos_patch &first = g.TC2D[patches[0]];
    // Boundary vertices come first and the four box corners last, so with nbpoints 20 and jmax_P
    // 54 the interior is 21 to 50. The first patch sets the range for the whole class.
    for (int k = first.nbpoints + 1; k <= first.ms2d.jmax_P - 4; ++k) {
      ++counter;
      for (int is : patches) {
        if (k > g.TC2D[is].ms2d.jmax_P) return kInconsistent;
        const int p = g.TC2D[is].iglops[k];
        // An interior point belongs to one patch, so a number already present means that the
        // tables contradict each other.
        if (!point_ok(p) || cls[p] != 0) return kInconsistent;
        cls[p] = counter;
      }
    }
  }

  // Curves: interior points position by position, mirrored on a member
  // running the other way.
  for (int c = 1; c <= P.curve_classes && g.C3D; ++c) {
    const std::vector<int> edges = members(w, P.class_curves, c);
    if (edges.empty()) continue;
    std::vector<int> curves, sense;
    for (std::size_t j = 0; j < edges.size(); ++j) {
      const int e = edges[j];
      const int C = e >= 1 && e < static_cast<int>(curve_of.size()) ? curve_of[e] : 0;
      if (!C || !g.C3D->TC[C].iglopc) return kInconsistent;
      int is = 0, ic = 0, o = 0;
      // The sense starts as the curve's orientation on the face of its first user. For later
      // members it is multiplied by the pairing orientation with the first member, so that equal
      // products mean the same direction.
      if (!pxr_first_user(w, C, &is, &ic) || !P.curve_on_face ||
          P.curve_on_face(w, pxr_face_of_patch(w, is), e, &o) != 0)
        return kInconsistent;
      if (j > 0) {
        const int L = P.curve_pair_orientation ? P.curve_pair_orientation(w, e, edges[0]) : 0;
        if (L == 0) return kInconsistent;
        o *= L;
      }
      curves.push_back(C);
      sense.push_back(o);
    }
    const int n = g.C3D->TC[curves[0]].n;
    // The two ends are left out here: they are corner points that several curves can share, and
    // they get their numbers from the point classes below.
    for (int i = 2; i <= n - 1; ++i) {
      ++counter;
      bool used = false;
      for (std::size_t j = 0; j < curves.size(); ++j) {
        const xos_curve &C = g.C3D->TC[curves[j]];
        // On a curve running against the first one position 2 of 6 is matched with 6 + 1 - 2 = 5.
        // The first member is read in its own order whatever its sense.
        const int at = j == 0 || sense[0] * sense[j] == 1 ? i : C.n + 1 - i;
        if (at < 1 || at > C.n) continue;
        const int p = C.iglopc[at];
        // A point that already has a class keeps it, so a curve met in an earlier class is not
        // renumbered.
        if (point_ok(p) && cls[p] == 0) cls[p] = counter, used = true;
      }
      // The number goes to the next class only when no point took it.
      if (!used) --counter;
    }
  }

  // Points: one new class per group, over any earlier one.
  for (int c = 1; c <= P.point_classes; ++c) {
    const std::vector<int> points = members(w, P.class_points, c);
    if (points.empty()) continue;
    ++counter;
    for (int q : points) {
      const int p = look_up(point_of, g.renump != nullptr, q);
      // Group members that resolve to no point of the mesh are passed over, unlike unknown faces
      // and curves, which end the numbering.
      if (point_ok(p)) cls[p] = counter;
    }
  }
  g.periodic_class_count = counter;
  return 0;
}

namespace {

// Also the starting value of the minimum searches below, where it stands for no size found yet.
constexpr double kUnchangedOld = 1e38;  // the relative change of a size that was 0

// One equalisation of the background sizes over the periodic classes,
// keeping the largest relative change.
struct equaliser {
  xow *w;
  xos_glo_block &g;
  // Tables from given patch and point numbers to core numbers, and from CAD edge numbers to
  // background curves. The caller fills them before any of the steps runs.
  std::vector<int> patch_of, point_of, curve_of;
  double dmax = 0;

  // Writes a size and records how far it moved: from 2 to 1.5 is a relative change of 0.25, while
  // any change from 0 counts as 1e38. An equal value counts as no change.
  void set(double &x, double v) {
    if (v == x) return;
    dmax = std::max(dmax, x == 0 ? kUnchangedOld : std::fabs(x - v) / x);
    x = v;
  }
  // The background patches of face class c (1: a member unknown).
  bool patches(int c, std::vector<int> *out) {
    out->clear();
    for (int f : members(w, g.periodic.class_faces, c)) {
      const int is = look_up(patch_of, g.renums != nullptr, f);
      // One unresolved face makes the step fail, and with it the equalisation as a whole.
      if (is < 1 || is > g.ns || !g.BACKTC2D[is].iglops) return false;
      out->push_back(is);
    }
    return true;
  }
  // The background curves of curve class c with their senses relative to the first.
  bool curves(int c, std::vector<int> *out, std::vector<int> *sense) {
    out->clear(), sense->clear();
    const std::vector<int> edges = members(w, g.periodic.class_curves, c);
    int first = 0;
    for (std::size_t j = 0; j < edges.size(); ++j) {
      const int e = edges[j];
      const int C = e >= 1 && e < static_cast<int>(curve_of.size()) ? curve_of[e] : 0;
      if (!C || !g.BACKC3D->TC[C].iglopc) return false;
      int is = 0, ic = 0, o = 0;
      if (!pxr_first_user(w, C, &is, &ic) ||
          g.periodic.curve_on_face(w, pxr_face_of_patch(w, is), e, &o) != 0)
        return false;
      if (j == 0) {
        first = o;
      } else {
        const int L =
            g.periodic.curve_pair_orientation ? g.periodic.curve_pair_orientation(w, e, edges[0]) : 0;
        if (L == 0) return false;
        o *= L;
      }
      out->push_back(C);
      // Multiplying by the first member's sense makes the result relative: the first member gets
      // 1, the others 1 when they run along it and -1 when against it.
      sense->push_back(o * first);
    }
    return true;
  }
  // The last four vertices are the box corners and take no part in the exchange.
  static int interior_end(const xos_patch &r) { return r.ms2d.jmax_P - 4; }
  // The first member with interior vertices, or -1.
  int reference(const std::vector<int> &ps) const {
    // A patch with only boundary vertices cannot set the interior range, so the search goes past
    // it. With -1 the class is skipped.
    for (std::size_t m = 0; m < ps.size(); ++m)
      if (interior_end(g.BACKTC2D[ps[m]]) > g.BACKTC2D[ps[m]].nbpoints) return static_cast<int>(m);
    return -1;
  }
  bool backmap_point(int p) const { return p >= 1 && p <= g.nbackmap; }

  // Works on the sizes in backmap, which are held by global background point. For each interior
  // number a first sweep over the class finds the smallest positive size and a second writes it to
  // the members. The sweeps must stay apart, as the minimum is known only after the last member.
  bool faces_iso() {
    std::vector<int> ps;
    for (int c = 1; c <= g.periodic.face_classes; ++c) {
      if (!patches(c, &ps)) return false;
      const int ref = ps.size() > 1 ? reference(ps) : -1;
      if (ref < 0) continue;
      const xos_patch &R = g.BACKTC2D[ps[ref]];
      for (int k = R.nbpoints + 1; k <= interior_end(R); ++k) {
        double h = kUnchangedOld;
        bool any = false;
        for (int is : ps) {
          const xos_patch &P = g.BACKTC2D[is];
          // Equal interior numbers mean the same place only between patches with the same vertex
          // count, so a member that differs from the reference is left as it is.
          if (P.ms2d.jmax_P != R.ms2d.jmax_P || !backmap_point(P.iglops[k])) continue;
          const double v = g.backmap[P.iglops[k]];
          // A size of 0 or less does not enter the minimum but is replaced by it: 0, 3 and 2 all
          // become 2, and the change from 0 is recorded as 1e38.
          if (v > 0 && v < h) h = v, any = true;
        }
        for (int is : ps) {
          const xos_patch &P = g.BACKTC2D[is];
          if (any && P.ms2d.jmax_P == R.ms2d.jmax_P && backmap_point(P.iglops[k]))
            set(g.backmap[P.iglops[k]], h);
        }
      }
    }
    return true;
  }
  // The same two sweeps on each patch's own record of 10 values per vertex. Entries 8 and 9 are
  // equalised independently of each other; for vertex 3 they are at indices 28 and 29.
  bool faces_aniso() {
    std::vector<int> ps;
    for (int c = 1; c <= g.periodic.face_classes; ++c) {
      if (!patches(c, &ps)) return false;
      const int ref = ps.size() > 1 ? reference(ps) : -1;
      if (ref < 0) continue;
      const xos_patch &R = g.BACKTC2D[ps[ref]];
      for (int k = R.nbpoints + 1; k <= interior_end(R); ++k)
        for (int d = 8; d <= 9; ++d) {
          double h = kUnchangedOld;
          for (int is : ps) {
            const xos_patch &P = g.BACKTC2D[is];
            if (P.ms2d.jmax_P == R.ms2d.jmax_P && P.backmap_aniso)
              h = std::min(h, P.backmap_aniso[10 * (k - 1) + d]);
          }
          for (int is : ps) {
            xos_patch &P = g.BACKTC2D[is];
            if (P.ms2d.jmax_P == R.ms2d.jmax_P && P.backmap_aniso) set(P.backmap_aniso[10 * (k - 1) + d], h);
          }
        }
    }
    return true;
  }
  // Point i of curve j of a class: the same position, or mirrored.
  int position(const std::vector<int> &cs, const std::vector<int> &sense, std::size_t j, int i) const {
    const int n = g.BACKC3D->TC[cs[j]].n;
    // With 7 points and opposite sense, position 3 becomes 7 + 1 - 3 = 5. The curve's own count is
    // used, and 0 tells the caller that this curve has no such point.
    const int at = sense[j] == 1 ? i : n + 1 - i;
    return at >= 1 && at <= n ? at : 0;
  }
  // The patch vertex of a patch using curve C that lies on global point p, or null.
  double *aniso_at(int C, int p) {
    // Walks the linked list of the curve's uses, in triples counted from 1: for entry 2 the next
    // link is at index 3 and the patch at index 4, and link 0 ends the list. The first patch with
    // the point on its boundary is returned as a pointer into its record, so writing through it
    // changes the map.
    for (int k = C <= g.ncurv_head ? g.curv_head[C] : 0; k; k = g.curv_list[3 * k - 3]) {
      xos_patch &P = g.BACKTC2D[g.curv_list[3 * k - 2]];
      if (!P.backmap_aniso || !P.iglops) continue;
      for (int v = 1; v <= P.nbpoints; ++v)
        if (P.iglops[v] == p) return P.backmap_aniso + 10 * (v - 1);
    }
    return nullptr;
  }
  // Equalises along the curves, this time with their ends. Without anisotropy the size is the one
  // in backmap at the global point; with it, the curve's own carte value and entries 8 and 9 of a
  // patch vertex on that point are levelled.
  bool curves_all(bool aniso) {
    std::vector<int> cs, sense;
    for (int c = 1; c <= g.periodic.curve_classes; ++c) {
      if (!curves(c, &cs, &sense)) return false;
      if (cs.size() < 2) continue;
      const int n = g.BACKC3D->TC[cs[0]].n;
      for (int i = 1; i <= n; ++i) {
        double h = kUnchangedOld, a[2] = {kUnchangedOld, kUnchangedOld};
        bool any = false;
        for (std::size_t j = 0; j < cs.size(); ++j) {
          const xos_curve &C = g.BACKC3D->TC[cs[j]];
          const int at = position(cs, sense, j, i);
          if (!at) continue;
          const double v = aniso                         ? (C.carte ? C.carte[at] : 0)
                           : backmap_point(C.iglopc[at]) ? g.backmap[C.iglopc[at]]
                                                         : 0;
          if (v > 0 && v < h) h = v, any = true;
          // Entries 8 and 9 have minima of their own, apart from the scalar size, so a curve
          // without carte can still contribute them.
          if (const double *m = aniso ? aniso_at(cs[j], C.iglopc[at]) : nullptr)
            a[0] = std::min(a[0], m[8]), a[1] = std::min(a[1], m[9]);
        }
        for (std::size_t j = 0; j < cs.size(); ++j) {
          xos_curve &C = g.BACKC3D->TC[cs[j]];
          const int at = position(cs, sense, j, i);
          if (!at) continue;
          if (!aniso) {
            if (any && backmap_point(C.iglopc[at])) set(g.backmap[C.iglopc[at]], h);
            continue;
          }
          if (any && C.carte) set(C.carte[at], h);
          // A vertex found here was also found in the first sweep, so the minima already include
          // its own values and are not the starting value.
          if (double *m = aniso_at(cs[j], C.iglopc[at])) set(m[8], a[0]), set(m[9], a[1]);
        }
      }
    }
    return true;
  }
  // Levels first the CAD points lying inside patches, then the members of each point class. Both
  // parts write to backmap, so the second starts from the sizes the first has left.
  bool points_iso() {
    const int K = g.periodic.point_classes;
    if (K < 1 || !g.periodic.point_class) return true;
    // The smallest size of each class over the patches' interior CAD points.
    std::vector<double> least(static_cast<std::size_t>(K) + 1, kUnchangedOld);
    auto vertex = [&](int is, int j) {
      const xos_patch &B = g.BACKTC2D[is];
      // Interior CAD points are numbered directly after the boundary: with nbpoints 20 the second
      // one is vertex 22.
      const int k = B.nbpoints + j;
      return B.iglops && k <= B.ms2d.jmax_P ? B.iglops[k] : 0;
    };
    // The first pass collects the minimum of each class over all patches and the second writes it
    // back. One pass would not do, because points of a class can lie in different patches.
    for (int pass = 0; pass < 2; ++pass)
      for (int is = 1; is <= g.ns; ++is)
        for (int j = 1; j <= g.TSMO[is].np && g.TSMO[is].internes_refp; ++j) {
          const int c = g.periodic.point_class(w, g.TSMO[is].internes_refp[j]);
          const int p = vertex(is, j);
          if (c < 1 || c > K || !backmap_point(p)) continue;
          if (pass == 0)
            least[c] = std::min(least[c], g.backmap[p]);
          else
            set(g.backmap[p], least[c]);
        }
    for (int c = 1; c <= K; ++c) {
      const std::vector<int> ps = members(w, g.periodic.class_points, c);
      if (ps.size() < 2) continue;
      double h = kUnchangedOld;
      for (int q : ps) {
        const int p = look_up(point_of, g.renump != nullptr, q);
        if (backmap_point(p)) h = std::min(h, g.backmap[p]);
      }
      for (int q : ps) {
        const int p = look_up(point_of, g.renump != nullptr, q);
        if (backmap_point(p) && h < kUnchangedOld) set(g.backmap[p], h);
      }
    }
    return true;
  }
};

}  // namespace

// Returns the largest relative change made to a size, which is 0 when there is nothing to
// equalise. When a step fails, an error is raised but the changes already made stay and are still
// reported, so the result has meaning only with a clear error record.
double pxr_periodic_equalise_sizes(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (!g.has_periodicity || !g.BACKTC2D || !g.BACKC3D || !g.backmap || !g.periodic.curve_on_face) return 0;
  equaliser E{w, g, {}, {}, {}};
  try {
    E.patch_of = inverse_of(g.renums, g.nrenums);
    E.point_of = inverse_of(g.renump, g.nrenump);
    E.curve_of = curves_by_edge(*g.BACKC3D);
  } catch (const std::bad_alloc &) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "renum inverse", g.nrenums);
    return 0;
  }
  const bool aniso = w->xos.hgeo_flag > 9;
  // The steps run in order and stop at the first failure. The separate step for points belongs to
  // the isotropic case alone.
  const bool ok =
      aniso ? E.faces_aniso() && E.curves_all(true) : E.faces_iso() && E.curves_all(false) && E.points_iso();
  if (!ok) xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
  return E.dmax;
}

namespace {

// One use of a 3D curve by a patch: its boundary vertex numbers in order.
struct curve_use {
  int edge;  // the CAD edge number of its 3D curve
  int curve;
  // Held from index 0, while curve points count from 1: point k is at k - 1.
  std::vector<int> vertices;
};

// The uses of patch is's curves with their boundary vertex numbers: the
// ends by their local numbers, the points between by running numbers after
// the patch's corners.
std::vector<curve_use> patch_uses(const xos_glo_block &g, const xos_patch &r) {
  std::vector<curve_use> uses;
  // With 4 corners and curves of 5 and 4 points, the points between get 5, 6, 7 and then 8, 9. A
  // curve used twice by the patch gives two uses with different inner numbers, which is why uses
  // and not curves are paired later.
  int running = r.nvertices;
  for (int ic = 1; ic <= r.nc; ++ic) {
    const xos_curve &c = r.TC[ic];
    const int e = g.C3D && c.refc >= 1 && c.refc <= g.C3D->nc ? g.C3D->TC[c.refc].igloccad : 0;
    curve_use u{e, ic, {}};
    for (int k = 1; k <= c.n; ++k)
      u.vertices.push_back(k == 1 ? c.ref2d[0] : k == c.n ? c.ref2d[1] : ++running);
    uses.push_back(std::move(u));
  }
  return uses;
}

}  // namespace

// Fills map from the boundary vertices of the master to those of patch is, by pairing each curve
// use of the patch with a use of the twin curve on the master. The patch's own boundary parameters
// go into stack_uv on the way. On failure an error is raised and the map may be incomplete.
void pxr_periodic_vertex_map(xow *w, int is, int master, qv::int_map *map) {
  xos_glo_block &g = w->xos_glo;
  const xos_glo_block::periodic_lookups &P = g.periodic;
  auto fail = [w](int status) { xo_raise_error(w, kOndrelUnit, __LINE__, status, nullptr); };
  if (!g.TC2D || is < 1 || is > g.ns || master < 1 || master > g.ns || !P.curve_class || !P.curve_on_face)
    return fail(1);
  std::vector<curve_use> index, slave;
  try {
    index = patch_uses(g, g.TC2D[master]);
    slave = patch_uses(g, g.TC2D[is]);
  } catch (const std::bad_alloc &) {
    return fail(2);
  }
  const int fs = pxr_face_of_patch(w, is), fm = pxr_face_of_patch(w, master);
  const xos_patch &S = g.TC2D[is];
  for (const curve_use &u : slave) {
    const xos_curve &c = S.TC[u.curve];
    if (u.edge < 1 || P.curve_class(w, u.edge) == 0) return fail(1);
    // Its twin on the master; the curve itself when the master uses it too.
    int twin = 0;
    // The pair may be recorded from either face, so both directions are asked before falling back
    // to the curve itself.
    if (!P.twin || (P.twin(w, u.edge, fs, fm, &twin) != 1 && P.twin(w, u.edge, fm, fs, &twin) != 1)) twin = 0;
    if (!twin) twin = u.edge;
    int o = twin == u.edge ? 1 : P.curve_pair_orientation ? P.curve_pair_orientation(w, u.edge, twin) : 0;
    int ss = 0, sm = 0;
    if (o == 0 || P.curve_on_face(w, fs, u.edge, &ss) != 0 || P.curve_on_face(w, fm, twin, &sm) != 0)
      return fail(1);
    // Vertices are listed as each patch runs its curve, so the order depends on the pairing and on
    // both senses. A pairing of -1 with senses 1 and -1 gives 1, meaning the same order.
    o *= ss * sm;
    // The point counts must agree as well as the edge, since vertices are matched one by one. A
    // use that has been taken is empty and no longer qualifies.
    auto used = std::find_if(index.begin(), index.end(), [&](const curve_use &m) {
      return m.edge == twin && m.vertices.size() == u.vertices.size() && !m.vertices.empty();
    });
    if (used == index.end()) return fail(1);
    const int n = static_cast<int>(u.vertices.size());
    for (int k = 1; k <= n; ++k) {
      const int v = u.vertices[k - 1];
      if (c.uv && v >= 1 && 2LL * v <= 2LL * g.jmax_stack && g.stack_uv) {
        g.stack_uv[2 * (v - 1)] = c.uv[2 * (k - 1)];
        g.stack_uv[2 * (v - 1) + 1] = c.uv[2 * (k - 1) + 1];
      }
      // With opposite order and 5 vertices, the second one of the patch is matched with the
      // master's fourth, at index 5 - 2 = 3.
      const int m = used->vertices[o == 1 ? k - 1 : n - k];
      if (!qv::int_map_set(map, m, v)) return fail(2);
    }
    // A curve used twice by both patches is thereby paired with the other use the second time.
    used->vertices.clear();  // the master's use is taken
  }
}

// Gives patch is a mesh derived from its already meshed master: the counts and element type are
// the master's, and in the exchange through memory the connectivity is translated vertex by
// vertex. No coordinates are set on that route; they follow when the images are placed. Errors are
// raised in the record, possibly with the new mesh partly filled.
void create_ms2d_cont(xow *w, int is, int master, int background) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TC2D || is < 1 || is > g.ns || master < 1 || master > g.ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
    return;
  }
  if (background && g.BACKTC2D && g.BACKTC2D[is].status != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "put_ms: nonzero status for background patch %d\n", is);
    return;
  }
  xos_patch &S = g.TC2D[is];
  const xos_patch &M = g.TC2D[master];
  if (M.nc == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, nullptr);
    return;
  }
  free_ms(&S.ms2d);
  init_ms(&S.ms2d);
  S.ms2d.dimension = M.ms2d.dimension, S.ms2d.nsubdomains = M.ms2d.nsubdomains;
  S.ms2d.jmax_P = M.ms2d.jmax_P, S.ms2d.jmax_F = M.ms2d.jmax_F;
  std::snprintf(S.ms2d.element, sizeof S.ms2d.element, "%s", M.ms2d.element);
  qv::int_map *map = M.nbpoints > 0 ? qv::int_map_new(M.nbpoints, M.nbpoints) : nullptr;
  if (M.nbpoints > 0 && !map) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "periodic vertex map", M.nbpoints);
    return;
  }
  // Frees the map on each of the many returns below.
  struct map_release {
    qv::int_map *m;
    ~map_release() { qv::int_map_free(m); }
  } release{map};
  if (map) pxr_periodic_vertex_map(w, is, master, map);
  // Building the map reports failure only through the error record, so it has to be checked before
  // the map is used.
  if (w->error.status) return;

  const int count = M.ms2d.jmax_F;
  if (w->xo2d.communication == 1) {
    if (!xo_dir_file_name(w, "x.0.1.ms")) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "x.0.1.ms", "r");
      return;
    }
    if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "r");
    read_ms(w, &S.ms2d);
    if (w->error.status) return;
  } else {
    int nodes = 0;
    // The node count fixes the stride of F: 3 or 6 for triangles, 4 or 8 for quadrangles. For
    // quadrangles the count must agree with the element requested, or the connectivity would be
    // read with the wrong stride.
    if (w->xos.element[0] == 'p') {
      const bool p2 = std::strcmp(w->xo2d.element, "p2") == 0;
      std::snprintf(S.ms2d.element, sizeof S.ms2d.element, "%s", p2 ? "p2" : "p1");
      nodes = p2 ? 6 : 3;
    } else {
      nodes = element_node_count(w, S.ms2d.element);
      const bool q1 = std::strncmp(w->xo2d.element, "q1", 2) == 0;
      if (w->xo2d.element[0] != 'q' || nodes != (q1 ? 4 : 8)) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
        return;
      }
    }
    if (count > 0 && !M.ms2d.F) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
      return;
    }
    if (!(S.ms2d.F = ondrel_alloc<std::int32_t>(w, static_cast<long long>(nodes) * count, "ms2d->F"))) return;
    // References count from 1 and so need one slot more, while F is filled from index 0.
    if (!(S.ms2d.FRef = ondrel_alloc<std::int32_t>(w, count + 1LL, "ms2d->FRef"))) return;
    for (long long k = 0; k < static_cast<long long>(nodes) * count; ++k) {
      const int v = M.ms2d.F[k];
      int image = v;
      // Only boundary numbers differ between the two patches. With 20 boundary vertices, vertex 7
      // is looked up in the map while vertex 25 stays 25; a boundary vertex without an image is an
      // error.
      if (v <= S.nbpoints && !(map && qv::int_map_find(map, v, &image))) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
        return;
      }
      S.ms2d.F[k] = image;
    }
    for (int t = 1; t <= count; ++t) S.ms2d.FRef[t] = M.ms2d.FRef ? M.ms2d.FRef[t] : 0;
  }
  if (!w->xos.decim) return;
  if (w->xo2d.communication == 1) {
    // The file is opened and closed only to make sure that it exists; the sizes themselves are
    // taken from the master in memory.
    std::FILE *f = xo_dir_file_name(w, "x.0.0.hsiso") ? std::fopen(w->file_name, "r") : nullptr;
    if (!f) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "r");
      return;
    }
    std::fclose(f);
  }
  // The four box corners carry no size, and a mesh with fewer than four vertices gives a count of
  // 0.
  const int n = S.ms2d.jmax_P >= 4 ? S.ms2d.jmax_P - 4 : 0;
  ondrel_release(S.hsiso.carte);
  if (!(S.hsiso.carte = ondrel_alloc<double>(w, n + 1LL, "hsiso->carte"))) return;
  S.hsiso.kind = 1;
  S.hsiso.count = n;
  for (int k = 1; k <= n; ++k) S.hsiso.carte[k] = M.hsiso.carte && k <= M.hsiso.count ? M.hsiso.carte[k] : 0;
}

// Returns the patch whose mesh serves patch is, or 0 when the patch must be meshed itself, being
// either not periodic or the lowest of its class. For a class of patches 3, 7 and 9, patches 7 and
// 9 get 3 and patch 3 gets 0.
int pxr_periodic_master(xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  const xos_glo_block::periodic_lookups &P = g.periodic;
  if (!g.has_periodicity || !P.face_class || !P.class_faces) return 0;
  const int c = P.face_class(w, pxr_face_of_patch(w, is));
  if (c < 1) return 0;
  // The class's lowest patch is meshed first and serves the others.
  int master = is;
  for (int f : members(w, P.class_faces, c))
    for (int k = 1; k <= g.ns; ++k)
      if (pxr_face_of_patch(w, k) == f && k < master) master = k;
  return master == is ? 0 : master;
}

// Needs a master that is already meshed: status 0, elements present when counted, and more
// vertices than the four box corners. Otherwise the failure is both sent as a message and raised.
void pxr_periodic_copy_patch(xow *w, int is, int master) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &M = g.TC2D[master];
  if (M.status != 0 || (M.ms2d.jmax_F > 0 && !M.ms2d.F) || M.ms2d.jmax_P <= 4) {
    xo_send(w, "Periodic patch %d not meshed\n", master);
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
    return;
  }
  create_ms2d_cont(w, is, master, w->xos.background);
}

namespace {

// The image patch's (u, v): its boundary from its own curves, its box
// corners from the master, its interior recovered on its face from the
// places in space.
void image_parameters(xow *w, int is, int master) {
  xos_glo_block &g = w->xos_glo;
  xos_patch &S = g.TC2D[is];
  const xos_patch &M = g.TC2D[master];
  const int n = S.ms2d.jmax_P;
  // A mesh copied in memory arrives without coordinates, whereas existing ones keep their array
  // and are overwritten in place.
  if (!S.ms2d.P) {
    S.ms2d.dimension = 2;
    if (!(S.ms2d.P = ondrel_alloc<double>(w, 2LL * n, "ms2d->P"))) return;
  }
  for (int k = std::max(n - 3, 1); k <= n && M.ms2d.P; ++k)
    S.ms2d.P[2 * (k - 1)] = M.ms2d.P[2 * (k - 1)], S.ms2d.P[2 * (k - 1) + 1] = M.ms2d.P[2 * (k - 1) + 1];
  std::vector<curve_use> uses;
  try {
    uses = patch_uses(g, S);
  } catch (const std::bad_alloc &) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "boundary lookup", S.nbpoints);
    return;
  }
  // Maps a boundary vertex to the curve uses and positions where it occurs. Several entries per
  // vertex are needed because a corner lies on more than one curve.
  qv::key_multimap *lookup = qv::key_multimap_new(std::max(S.nbpoints, 1), std::max(S.nbpoints, 1),
                                                  2 * std::max(S.nbpoints, 1), 2, 1);
  if (!lookup) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "boundary lookup", S.nbpoints);
    return;
  }
  for (const curve_use &u : uses) {
    const xos_curve &c = S.TC[u.curve];
    for (int k = 1; k <= static_cast<int>(u.vertices.size()) && c.uv; ++k) {
      const int v = u.vertices[k - 1], cell[2] = {u.curve, k};
      if (v < 1 || v > n) continue;
      // A corner is written once for each curve ending there, and the last one stands; the lookup
      // keeps all its places for the recovery.
      S.ms2d.P[2 * (v - 1)] = c.uv[2 * (k - 1)], S.ms2d.P[2 * (v - 1) + 1] = c.uv[2 * (k - 1) + 1];
      if (!qv::key_multimap_insert(lookup, &v, cell)) {
        qv::key_multimap_free(lookup);
        xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "boundary lookup", S.nbpoints);
        return;
      }
    }
  }
  int bad = 0;
  // The recovery gets the lookup only for the length of this call, since it is freed right after.
  // Without a recovery function the step counts as successful.
  const int r = g.periodic.recover_image_uv ? g.periodic.recover_image_uv(w, is, lookup, &bad) : 0;
  qv::key_multimap_free(lookup);
  // An error already raised during the recovery is kept; otherwise -5 becomes the out of memory
  // status 2 and any other failure status 1.
  if (r != 0 && !w->error.status) xo_raise_error(w, kOndrelUnit, __LINE__, r == -5 ? 2 : 1, nullptr);
  // Vertices that could not be recovered are only reported, and the run goes on.
  if (bad) xo_send(w, "fail in recovering uv coordinate for patch %d, continuing the meshing process\n", is);
}

}  // namespace

// Moves the interior points of each image patch to the transformed places of the master's points,
// then finds their parameters. It needs the global coordinates and the local to global tables of
// both patches, so it can run only after the points are numbered.
void pxr_periodic_place_images(xow *w) {
  xos_glo_block &g = w->xos_glo;
  double *X = g.vertices_xyz;
  if (!g.has_periodicity || !X || !g.TC2D) return;
  for (int is = 1; is <= g.ns; ++is) {
    const int master = pxr_periodic_master(w, is);
    if (!master) continue;
    const xos_patch &S = g.TC2D[is], &M = g.TC2D[master];
    // Without equal vertex and boundary counts the local numbers do not correspond, so such a
    // patch keeps its points and no error is raised.
    if (!S.iglops || !M.iglops || S.ms2d.jmax_P != M.ms2d.jmax_P || S.nbpoints != M.nbpoints) continue;
    double R[9], P0[3], Q0[3];
    // The master is the source and this patch the image, so R leads from the master's points to
    // the ones written here.
    pxr_periodic_patch_transform(w, is, master, R, P0, Q0);
    if (w->error.status) return;
    for (int k = S.nbpoints + 1; k <= S.ms2d.jmax_P - 4; ++k) {
      const int p = S.iglops[k], q = M.iglops[k];
      if (p < 1 || p > g.npoints || q < 1 || q > g.npoints) continue;
      const double *x = X + 3 * (q - 1);
      // The offset is copied out before the write, so the result is right even if both patches
      // share the point. For a quarter turn about z with P0 = (1,0,0) and Q0 = (0,1,0), the point
      // (3,0,0) has offset (2,0,0), turned to (0,2,0), and lands on (0,3,0).
      const double d[3] = {x[0] - P0[0], x[1] - P0[1], x[2] - P0[2]};
      for (int i = 0; i < 3; ++i)
        X[3 * (p - 1) + i] = Q0[i] + R[3 * i] * d[0] + R[3 * i + 1] * d[1] + R[3 * i + 2] * d[2];
    }
    // Must follow the loop above, because the interior parameters are recovered from the places in
    // space just written.
    image_parameters(w, is, master);
    if (w->error.status) return;
  }
}
