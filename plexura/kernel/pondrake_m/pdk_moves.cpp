// The decimation tool's point moves: a free vertex slides on a quadric
// fitted over its tangent plane, a ridge vertex on a parabola in the plane
// of its ridge, towards a target (the mean apex of its link edges, or for
// the relocation the points where its neighbours' normals turn too far),
// in shrinking steps; the first step every simplex around it accepts is
// committed at once.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

using qv::vec3;

// Both entry points run move_all, which takes the vertices in index order and handles each one
// completely before the next. For each it fits a local surface, derives a target and lets
// move_vertex try points on that surface. A trial lives in local variables and the ring buffer
// until all its tests pass, so a refused step leaves the mesh untouched. A committed move rewrites
// the coordinates, the simplices around the vertex and its normal records, and later vertices work
// from those new values.
constexpr double kCoplanar = 0.999961923;  // about half a degree
// Added to a cosine before it is compared with a recorded gap, so small losses are tolerated: with
// a gap of 0.95 a cosine of 0.93 passes (0.955) and 0.92 fails (0.945).
constexpr double kSlack = 0.025;
// Sectors are the parts of the fan between tagged edges; a trial that needs a ninth one is
// refused.
constexpr int kSectorRoom = 8;

vec3 at(const pondrake_mesh *m, int v) { return vec3::of(m->vx[v].c); }
// A missing record gives the zero vector, whose cosine with anything is 0.
vec3 record(const pondrake_mesh *m, int g) { return m->gy && g > 0 ? vec3::of(m->gy[g].n) : vec3{0, 0, 0}; }
// -2 lies below any cosine, so a corner without a record sets no limit.
double gap(const pondrake_mesh *m, int g) { return m->gy && g > 0 ? m->gy[g].gap : -2; }

// Least-squares sums of the height function z = a u^2 + 2 b u v + c v^2.
struct quadric_fit {
  double block[12] = {};
  // Adds one sample to the normal equations for the basis u^2, 2uv, v^2, laid out as
  // pdk_solve_sym3 expects. A sample u = v = 1, z = 2 adds 1, 2, 1, 4, 2, 1 to the matrix and 2,
  // 4, 2 to the right side.
  void add(double u, double v, double z) {
    block[0] += u * u * u * u;
    block[1] += 2 * u * u * u * v;
    block[2] += u * u * v * v;
    block[3] += 4 * u * u * v * v;
    block[4] += 2 * u * v * v * v;
    block[5] += v * v * v * v;
    block[6] += u * u * z;
    block[7] += 2 * u * v * z;
    block[8] += v * v * z;
  }
};

// The local surface of a vertex: a quadric over (t1, t2, N) or a parabola
// along t bent by kappa towards n.
struct local_surface {
  bool ridge = false;
  vec3 N, t1, t2;
  double alpha = 0, beta = 0, gamma = 0;
  vec3 t, n;
  // sa and sb are the positions of the two ridge neighbours along t, measured from the vertex.
  // These fields are filled by fit_ridge only, and the quadric's by fit_free only.
  double kappa = 0, sa = 0, sb = 0;
  double height(double u, double v) const { return alpha * u * u + 2 * beta * u * v + gamma * v * v; }
};

// Apart from the target, a relocation accepts a larger loss of quality, sets no least step, skips
// the edge length limit and also takes vertices with a negative tag.
struct move_kind {
  bool relocate;  // the relocation's target and tests
};

// One simplex of the ring: what it becomes with R at the trial point.
struct ring_entry {
  int simplex, corner, sector;
  bool new_sector;
  double n[3], quality, dev;
};

bool has_negative_tag(const pondrake_mesh *m, int v) {
  // A vertex numbered beyond tg.nv counts as having no negative tag.
  return m->tg.nv > 0 && m->tg.v && v <= m->tg.nv && m->tg.v[v].tag < 0;
}

// The squared plain length from point p (at R of size hr) to vertex o, in
// the host's size field.
double plain_length2(const pondrake_mesh *m, const pondrake_work *w, xow *host, const vec3 &p, double hr, int o) {
  double c[3];
  p.store(c);
  double len2 = qv::dist2(p, at(m, o));
  // The Euclidean value is already in len2 when the callback gets it. The trial point is not
  // stored in the mesh, so its coordinates and size are passed separately.
  if (w->sized_length2 && host) w->sized_length2(host, c, m->vx[o].c, &hr, &m->vx[o].h, &len2);
  return len2;
}

// The tests of one simplex q with R (corner c) at P': cones, shape,
// deviation and folds. Fills the entry's normal, quality and increment.
bool simplex_holds(const pondrake_mesh *m, const pondrake_work *w, const move_kind &kind, int q, int c,
                   const vec3 &p0, const vec3 &p1, double floor, double budget, ring_entry *out) {
  const pdk_simplex &x = m->sx[q];
  const double *pt[3];
  double trial[3];
  p1.store(trial);
  // Puts the trial point in place of corner c without writing to the mesh.
  for (int d = 0; d < 3; ++d) pt[d] = d == c ? trial : m->vx[x.v[d]].c;
  double s = 0;
  // Refuses a triangle that collapses or, in the planar case, turns over.
  if (!pdk_triangle_normal(m, w, pt[0], pt[1], pt[2], out->n, &s)) return false;
  const vec3 nq = vec3::of(out->n);
  for (int d = 0; d < 3; ++d) {
    // The moved corner is left out because move_vertex builds a new normal for it and tests that
    // one itself.
    if (d == c) continue;
    const double cosine = qv::dot(record(m, x.nrm[d]), nq) + kSlack;
    if ((!kind.relocate && cosine < -0.9) || cosine < gap(m, x.nrm[d])) return false;
  }
  out->quality = pdk_shape_quality(m, w, pt[0], pt[1], pt[2], s);
  if (out->quality < floor) return false;
  // The displacement along the old normal, as a fraction of dbx. Sliding within the plane of the
  // simplex adds nothing.
  out->dev = std::fabs(qv::dot(p1 - p0, vec3::of(x.n))) / m->dbx;
  // x.dev holds what earlier moves have added, so many small moves cannot together exceed the
  // budget.
  if (out->dev + x.dev > budget) return false;
  for (int k = 0; k < 3; ++k) {
    const int n = x.adj[k];
    if (n == 0) continue;
    const vec3 X = at(m, m->sx[n].v[x.adjloc[k]]);
    const double d1 = qv::dot(qv::normalized(X - p0), vec3::of(x.n)), d2 = qv::dot(qv::normalized(X - p1), nq);
    // d1 and d2 tell on which side of the simplex the neighbour's far vertex lies, before and
    // after the move. A change of side counts as a fold only when the jump exceeds cos_flat, so
    // nearly flat neighbours may cross by a little.
    if (d1 * d2 < 0 && std::fabs(d1 - d2) > m->cos_flat) return false;
  }
  return true;
}

// The parabola of a ridge vertex; false skips it. j/kb: where the search
// for B stopped.
bool fit_ridge(const pondrake_mesh *m, const pondrake_work *w, const move_kind &kind, int r, double tau,
               local_surface *ls, int *a_out, int *b_out, int *j_out, int *k_out) {
  const pdk_vertex &x = m->vx[r];
  const int T = x.ball, i = pdk_corner_of(m, T, r);
  const int ip = m->next3[i + 1], im = m->next3[i + 2];
  const int a = m->sx[T].v[ip];
  int J = T, k = ip, b = 0;
  for (int steps = 0; steps <= m->ns; ++steps) {
    const pdk_simplex &y = m->sx[J];
    if (y.etag[k] != 0) {
      b = y.v[m->next3[k + 1]];
      break;
    }
    const int n = y.adj[k];
    // Without a second tagged edge before the border or the start there is no ridge to follow, and
    // the vertex stays where it is.
    if (n == 0 || n == T) return false;
    const int e = y.adjloc[k];
    J = n;
    k = m->next3[e + 2];
  }
  if (b == 0) return false;
  const vec3 P0 = at(m, r), A = at(m, a), B = at(m, b);
  // Coinciding ends give no direction for t.
  if (qv::dist2(A, B) == 0) return false;
  ls->ridge = true;
  ls->t = qv::normalized(B - A);
  const vec3 dA = A - P0, dB = B - P0;
  ls->sa = qv::dot(ls->t, dA);
  ls->sb = qv::dot(ls->t, dB);
  // A cosine near -1 means that the two ridge edges are almost in line. Their difference vector
  // would then give no reliable n, so the ridge is treated as straight.
  if (qv::dot(qv::normalized(dA), qv::normalized(dB)) >= -0.99999) {
    // The t parts cancel (sb * sa - sa * sb), which leaves a vector across t in the plane of both
    // edges.
    ls->n = qv::normalized(ls->sb * dA - ls->sa * dB);
    // Least squares for height = kappa * s^2: the sum of s^2 * height over the sum of s^4. Ends at
    // s = -1 and 1, both 0.1 high, give 0.2 / 2 = 0.1.
    double num = ls->sa * ls->sa * qv::dot(ls->n, dA) + ls->sb * ls->sb * qv::dot(ls->n, dB);
    double den = std::pow(ls->sa, 4) + std::pow(ls->sb, 4);
    if (kind.relocate) {
      double mid[3], n1[3], n2[3];
      const auto add = [&](const vec3 &d) {
        const double s = qv::dot(ls->t, d);
        num += s * s * qv::dot(ls->n, d);
        den += s * s * s * s;
      };
      // The relocation also fits the curved midpoints of both ridge edges, the one in T and the
      // one where the walk ended.
      if (pdk_ridge_midpoint(m, T, im, 0, mid, n1, n2)) add(vec3::of(mid) - P0);
      if (pdk_ridge_midpoint(m, J, k, 0, mid, n1, n2)) add(vec3::of(mid) - P0);
    }
    if (den == 0) return false;
    ls->kappa = num / den;
  } else {
    ls->kappa = 0;
    ls->n = vec3::of(m->sx[J].n);
  }
  const double bound = kind.relocate ? tau : tau / 2;
  for (const vec3 &d : {dA, dB}) {
    const double s = qv::dot(ls->t, d);
    // One kappa serves both ends, so a lopsided ridge may miss them; the fit is dropped when it
    // misses either by more than the bound.
    if (std::fabs(ls->kappa * s * s - qv::dot(ls->n, d)) / m->dbx > bound) return false;
  }
  *a_out = a;
  *b_out = b;
  *j_out = J;
  *k_out = k;
  return true;
}

// The quadric of a free vertex; false skips it.
bool fit_free(const pondrake_mesh *m, const move_kind &kind, int r, double tau, local_surface *ls) {
  const int T = m->vx[r].ball, i = pdk_corner_of(m, T, r);
  const int ip = m->next3[i + 1], im = m->next3[i + 2];
  const vec3 N = record(m, m->sx[T].nrm[i]);
  vec3 t1;
  // Solves N . t1 = 0 by dividing by a component that is not close to 0. N = (0,0,1) gives t1
  // along (1,1,0) and t2 along (-1,1,0). A missing record has no usable component and ends the
  // fit.
  if (std::fabs(N.x) > 0.01)
    t1 = {-(N.y + N.z) / N.x, 1, 1};
  else if (std::fabs(N.y) > 0.01)
    t1 = {1, -(N.x + N.z) / N.y, 1};
  else if (std::fabs(N.z) > 0.01)
    t1 = {1, 1, -(N.x + N.y) / N.z};
  else
    return false;
  if (qv::norm(t1) == 0) return false;
  t1 = qv::normalized(t1);
  ls->N = N;
  ls->t1 = t1;
  ls->t2 = qv::cross(N, t1);
  const vec3 P0 = at(m, r);
  quadric_fit fit;
  const auto add = [&](const vec3 &q) {
    const vec3 d = q - P0;
    fit.add(qv::dot(ls->t1, d), qv::dot(ls->t2, d), qv::dot(N, d));
  };
  const auto midpoint = [&](int q, int k, int fallback, bool spoke) {
    double mid[3];
    // Midpoints of link edges are used by the ordinary moves only. This return also keeps their
    // fallback index of 0 from being read.
    if (!spoke && kind.relocate) return;
    if (pdk_curved_midpoint(m, q, k, 0, mid, nullptr))
      add(vec3::of(mid));
    else if (kind.relocate)
      add(at(m, fallback));
  };
  const auto across = [&](int q, int k) {
    const int n = m->sx[q].adj[k];
    // Looks past the link edge only where both simplices are almost coplanar, so a crease further
    // out does not bend the fit.
    if (n != 0 && std::fabs(qv::dot(vec3::of(m->sx[q].n), vec3::of(m->sx[n].n))) > kCoplanar)
      add(at(m, m->sx[n].v[m->sx[q].adjloc[k]]));
  };
  // The turn reports only the simplices it enters, so the starting one is added by hand. Each
  // later step adds the vertex on the edge just crossed, so no spoke is taken twice.
  add(at(m, m->sx[T].v[ip]));
  midpoint(T, im, m->sx[T].v[ip], true);
  midpoint(T, i, 0, false);
  across(T, i);
  pdk_turn turn = pdk_turn_start(m, r, T);
  while (pdk_turn_next(&turn)) {
    const int q = turn.simplex, e = turn.entered_edge;
    const int M = m->sx[q].v[m->next3[e + 2]];
    add(at(m, M));
    midpoint(q, e, M, true);
    midpoint(q, m->next3[e + 1], 0, false);
    across(q, m->next3[e + 1]);
  }
  // A free vertex needs a closed fan; a border or a turn that never returns makes the fit
  // meaningless.
  if (turn.at_free_edge || turn.steps > m->ns) return false;
  double *b = fit.block;
  // Fails when the samples do not determine all three coefficients.
  if (!pdk_solve_sym3(b)) return false;
  ls->alpha = b[9];
  ls->beta = b[10];
  ls->gamma = b[11];
  // Checks the fitted surface against the link vertices themselves, as the least-squares fit need
  // not pass through any of them.
  const auto off = [&](int v) {
    const vec3 d = at(m, v) - P0;
    const double u = qv::dot(ls->t1, d), w = qv::dot(ls->t2, d);
    return std::fabs(ls->height(u, w) - qv::dot(N, d)) / m->dbx > tau;
  };
  if (off(m->sx[T].v[ip])) return false;
  turn = pdk_turn_start(m, r, T);
  while (pdk_turn_next(&turn))
    if (off(m->sx[turn.simplex].v[m->next3[turn.entered_edge + 2]])) return false;
  return true;
}

// The target of the moves: the mean apex of the equilateral triangles on
// the link edges; h the nearest link vertex; qmin the worst simplex.
bool apex_target(const pondrake_mesh *m, int r, vec3 *target, double *h, double *qmin) {
  const int T = m->vx[r].ball, i = pdk_corner_of(m, T, r);
  const vec3 P0 = at(m, r);
  vec3 sum{0, 0, 0};
  int count = 0;
  // Takes the part of d across the link edge, which points to the vertex's side, and goes half the
  // edge length times the square root of 3 that way from the middle. For the edge (0,0)-(1,0) and
  // a vertex at (0.3, 2) the apex is (0.5, 0.866). Edges of no length, or in line with the vertex,
  // are left out of the mean.
  const auto apex = [&](int mv, int fv) {
    const vec3 M = at(m, mv), e = at(m, fv) - M, d = P0 - M;
    const double e2 = qv::norm2(e);
    if (e2 == 0) return;
    const vec3 p = d - e * (qv::dot(d, e) / e2);
    if (qv::norm(p) == 0) return;
    sum += (M + at(m, fv)) / 2 + qv::normalized(p) * (0.866025 * std::sqrt(e2));
    ++count;
  };
  const int ip = m->sx[T].v[m->next3[i + 1]];
  apex(ip, m->sx[T].v[m->next3[i + 2]]);
  *h = qv::dist(P0, at(m, ip));
  *qmin = m->sx[T].area;
  pdk_turn turn = pdk_turn_start(m, r, T);
  while (pdk_turn_next(&turn)) {
    const int q = turn.simplex, e = turn.entered_edge;
    const int M = m->sx[q].v[m->next3[e + 2]], F = m->sx[q].v[e];
    apex(M, F);
    *h = std::min(*h, qv::dist(P0, at(m, M)));
    *qmin = std::min(*qmin, m->sx[q].area);
  }
  if (count == 0) return false;
  *target = sum / count;
  return true;
}

// The relocation's target: the points towards the link vertices whose
// normals turn from R's by more than twice the level angle.
bool deviation_target(const pondrake_mesh *m, const pondrake_work *w, int r, vec3 *target, double *qmin) {
  const int T = m->vx[r].ball, i = pdk_corner_of(m, T, r);
  const vec3 P0 = at(m, r);
  // The clamp keeps acos defined if cos_geom is slightly outside its range.
  const double rho2 = std::cos(2 * std::acos(std::clamp(w->cos_geom, -1.0, 1.0)));
  vec3 sum{0, 0, 0};
  int count = 0;
  const auto pair = [&](int xv, int gx, int gr) {
    const double rho = qv::dot(record(m, gx), record(m, gr));
    if (!(rho < rho2) || 1 - rho == 0) return;
    // Interpolates linearly between the cosines, from 1 at R to rho at X, to find where rho2 is
    // reached. A level angle of 30 degrees gives rho2 = 0.5, and normals at right angles give rho
    // = 0 and f = 0.5, the middle of the edge.
    const double f = (rho2 - rho) / (1 - rho);
    if (!(f > 0 && f < 1)) return;
    const vec3 X = at(m, xv), Y = f * X + (1 - f) * P0;
    // A point within hmin of the link vertex would pull R almost onto it.
    if (qv::dist2(Y, X) > w->hmin * w->hmin) {
      sum += Y;
      ++count;
    }
  };
  const pdk_simplex &t = m->sx[T];
  const int ip = m->next3[i + 1], im = m->next3[i + 2];
  pair(t.v[ip], t.nrm[ip], t.nrm[i]);
  // A link vertex is tested from both simplices along its spoke, since its normal record may
  // differ between them; it can therefore count twice in the mean.
  pair(t.v[im], t.nrm[im], t.nrm[i]);
  *qmin = t.area;
  pdk_turn turn = pdk_turn_start(m, r, T);
  while (pdk_turn_next(&turn)) {
    const pdk_simplex &q = m->sx[turn.simplex];
    const int e = turn.entered_edge, cm = m->next3[e + 2];
    pair(q.v[cm], q.nrm[cm], q.nrm[turn.corner]);
    pair(q.v[e], q.nrm[e], q.nrm[turn.corner]);
    *qmin = std::min(*qmin, q.area);
  }
  if (count == 0) return false;
  *target = sum / count;
  return true;
}

// Tries the steps of one vertex; true when one was committed, its length
// into `moved_by`.
bool move_vertex(pondrake_mesh *m, pondrake_work *w, const move_kind &kind, xow *host, int r,
                 const local_surface &ls, const vec3 &D, double floor, double least, double budget,
                 double *moved_by) {
  // Scratch space too large to set up for each vertex; its contents mean nothing once the call
  // returns.
  static thread_local ring_entry ring[kPdkFanRoom];
  const int T = m->vx[r].ball, i = pdk_corner_of(m, T, r);
  const int ip = m->next3[i + 1], im = m->next3[i + 2];
  const vec3 P0 = at(m, r);
  // On a ridge the normals of the two sides are then blended from the corner records along the
  // ridge, instead of averaged from the simplices.
  const bool sided = !kind.relocate && ls.ridge && w->ondrel >= 2;
  const bool sized = !kind.relocate && w->ondrel >= 2 && w->edgesizemax != kPdkUnset;
  const double hr = m->vx[r].h;
  // Starts at 0.4 of the way to the target and falls by 0.1, so the longest acceptable step wins.
  for (double step = 0.5 - 0.1; step > 0; step -= 0.1) {
    vec3 P1, n1{0, 0, 0};
    bool towards_a = true;
    double f = 0;
    if (!ls.ridge) {
      const double u = step * qv::dot(ls.t1, D), v = step * qv::dot(ls.t2, D);
      P1 = P0 + u * ls.t1 + v * ls.t2 + ls.height(u, v) * ls.N;
      // The normal of the quadric at (u, v), from its slopes along t1 and t2.
      n1 = ls.N - 2 * (ls.alpha * u + ls.beta * v) * ls.t1 - 2 * (ls.beta * u + ls.gamma * v) * ls.t2;
      if (qv::norm(n1) == 0) continue;
      n1 = qv::normalized(n1);
    } else {
      const double s = step * qv::dot(ls.t, D);
      P1 = P0 + s * ls.t + ls.kappa * s * s * ls.n;
      // s and sa with the same sign mean a step towards A. f is the fraction of the way to that
      // neighbour: sa = -2 and s = -0.5 give 0.25.
      towards_a = ls.sa * s >= 0;
      f = towards_a ? (ls.sa != 0 ? s / ls.sa : 0) : (ls.sb != 0 ? s / ls.sb : 0);
    }
    // Shorter steps only bring the point closer to P0, so there is no use in trying them.
    if (least > 0 && qv::dist2(P1, P0) < least * least) return false;
    const pdk_simplex &t = m->sx[T];
    if (sized && (plain_length2(m, w, host, P1, hr, t.v[ip]) > m->lmax2 ||
                  plain_length2(m, w, host, P1, hr, t.v[im]) > m->lmax2))
      continue;
    ring_entry seed{T, i, 0, true, {0, 0, 0}, 0, 0};
    if (!simplex_holds(m, w, kind, T, i, P0, P1, floor, budget, &seed)) continue;
    vec3 nA = record(m, t.nrm[i]), nB = nA;
    // T touches the ridge edge to A, so for a step that way its own corners supply the normal of
    // its side.
    if (sided && towards_a) nA = f * record(m, t.nrm[ip]) + (1 - f) * record(m, t.nrm[i]);
    vec3 sums[kSectorRoom];
    int sector = 0, count = 0;
    bool ok = true, first_tag = true;
    sums[0] = vec3::of(seed.n);
    pdk_turn turn = pdk_turn_start(m, r, T);
    // prev_f is the corner at the far end of the last simplex's outgoing spoke. When the next edge
    // is tagged, that corner holds B as seen from the side being left.
    int prev = T, prev_corner = i, prev_f = im;
    while (ok && pdk_turn_next(&turn)) {
      const int q = turn.simplex, e = turn.entered_edge;
      const pdk_simplex &y = m->sx[q];
      ring_entry &x = ring[count];
      // The room is checked before the entry is written.
      if (count == kPdkFanRoom) {
        ok = false;
        break;
      }
      x = ring_entry{q, turn.corner, sector, false, {0, 0, 0}, 0, 0};
      // A tagged edge closes the current sector and opens another with its own normal. The first
      // simplex inside is marked new_sector and later carries the sector's record.
      if (turn.tagged) {
        if (sided && !towards_a && first_tag)
          nA = f * record(m, m->sx[prev].nrm[prev_f]) + (1 - f) * record(m, m->sx[prev].nrm[prev_corner]);
        first_tag = false;
        sums[sector] = qv::normalized(sums[sector]);
        if (++sector == kSectorRoom) {
          ok = false;
          break;
        }
        sums[sector] = {0, 0, 0};
        x.sector = sector;
        x.new_sector = true;
      }
      const int cm = m->next3[e + 2];
      if (sized && (plain_length2(m, w, host, P1, hr, y.v[cm]) > m->lmax2 ||
                    plain_length2(m, w, host, P1, hr, y.v[e]) > m->lmax2)) {
        ok = false;
        break;
      }
      // The same ridge edge seen from the side just entered, where B is corner cm.
      if (turn.tagged && sided && !towards_a)
        nB = f * record(m, y.nrm[cm]) + (1 - f) * record(m, y.nrm[turn.corner]);
      if (!simplex_holds(m, w, kind, q, turn.corner, P0, P1, floor, budget, &x)) {
        ok = false;
        break;
      }
      sums[sector] += vec3::of(x.n);
      ++count;
      prev = q;
      prev_corner = turn.corner;
      prev_f = e;
    }
    if (!ok) continue;
    // Opposing normals can cancel out, which leaves no direction to normalise.
    if (qv::norm(sums[sector]) == 0) continue;
    sums[sector] = qv::normalized(sums[sector]);
    if (sided) {
      // The last simplex ends at A when the fan is closed, which gives the second side for a step
      // towards A. When the fan stops at a free edge it ends at B, which gives the only side for a
      // step towards B.
      const vec3 last = f * record(m, m->sx[prev].nrm[prev_f]) + (1 - f) * record(m, m->sx[prev].nrm[prev_corner]);
      if (turn.at_free_edge && !towards_a) nA = last;
      if (!turn.at_free_edge && towards_a) nB = last;
    }
    if (!ls.ridge) {
      // The normal of the fitted quadric replaces the average over the simplices.
      sums[0] = n1;
    } else if (sided) {
      sums[0] = qv::normalized(nA);
      if (sector >= 1) sums[1] = qv::normalized(nB);
    }
    // The gaps the new normals would have; each must still hold its corner.
    double gaps[kSectorRoom];
    gaps[0] = qv::dot(vec3::of(seed.n), sums[0]);
    // The new normal may lose no more than kSlack of the recorded gap: with 0.90 recorded, 0.88
    // passes and 0.87 does not.
    if (gap(m, t.nrm[i]) > gaps[0] + kSlack) continue;
    for (int c = 0; c < count && ok; ++c) {
      const ring_entry &x = ring[c];
      if (x.new_sector) {
        // The ring is in turn order, so a new sector means that the previous one is complete.
        // Capping at cos_geom keeps a stored gap from demanding more than the level angle; the
        // last sector gets its cap after the loop.
        gaps[x.sector - 1] = std::min(gaps[x.sector - 1], w->cos_geom);
        gaps[x.sector] = 1.0;
      }
      const double d = qv::dot(vec3::of(x.n), sums[x.sector]);
      if (gap(m, m->sx[x.simplex].nrm[x.corner]) > d + kSlack) ok = false;
      gaps[x.sector] = std::min(gaps[x.sector], d);
    }
    if (!ok) continue;
    gaps[sector] = std::min(gaps[sector], w->cos_geom);
    // Commit.
    const auto apply = [&](const ring_entry &x) {
      pdk_simplex &y = m->sx[x.simplex];
      for (int d = 0; d < 3; ++d) y.n[d] = x.n[d];
      y.area = x.quality;
      // Accumulates instead of replacing, since the deviation budget covers all moves so far.
      y.dev += x.dev;
      if (x.new_sector && m->gy && y.nrm[x.corner] > 0) {
        pdk_normal &g = m->gy[y.nrm[x.corner]];
        g.gap = gaps[x.sector];
        sums[x.sector].store(g.n);
      }
    };
    apply(seed);
    for (int c = 0; c < count; ++c) apply(ring[c]);
    P1.store(m->vx[r].c);
    *moved_by = qv::dist(P1, P0);
    return true;
  }
  return false;
}

// Both kinds of moves over the vertices in index order: the summed
// displacements; the moved and examined counts out.
double move_all(pondrake_mesh *m, pondrake_work *w, const move_kind &kind, xow *host, double budget, int *moved,
                int *examined) {
  *moved = *examined = 0;
  double sum = 0;
  // The largest misfit a local surface may have, as a fraction of dbx.
  const double tau = !kind.relocate && w->ondrel == 1 ? 1e-4 : w->NDEV * w->HDF;
  for (int r = 1; r <= m->nv; ++r) {
    pdk_vertex &x = m->vx[r];
    // Takes only vertices of type 0 or 2 that are still in use and not fixed.
    if (x.ball == 0 || (x.type != 0 && x.type != 2) || x.fix != 0) continue;
    if (!kind.relocate && has_negative_tag(m, r)) continue;
    // Set for each candidate that gets this far, whether or not it moves later.
    x.mod = 1;
    x.num = 0;
    const int T = x.ball, i = pdk_corner_of(m, T, r);
    if (i < 0) continue;
    const int ip = m->next3[i + 1], im = m->next3[i + 2];
    // fit_ridge takes its first neighbour from this edge, so a ridge vertex whose ball does not
    // start at a tagged edge is reported and skipped.
    if (x.type == 2 && m->sx[T].etag[im] == 0) {
      if (w->verb > 1.1)
        pdk_log(w, "           problem %d (%d  %d  %d  %d  %d  %d)\n", r, m->sx[T].etag[i], m->sx[T].etag[ip], 0,
                m->vx[m->sx[T].v[i]].type, m->vx[m->sx[T].v[ip]].type, m->vx[m->sx[T].v[im]].type);
      continue;
    }
    ++*examined;
    local_surface ls;
    int a = 0, b = 0, j = 0, k = 0;
    if (x.type == 2 ? !fit_ridge(m, w, kind, r, tau, &ls, &a, &b, &j, &k) : !fit_free(m, kind, r, tau, &ls))
      continue;
    vec3 target;
    double h = 0, qmin = 0;
    if (kind.relocate ? !deviation_target(m, w, r, &target, &qmin) : !apex_target(m, r, &target, &h, &qmin))
      continue;
    // With a worst quality of 0.2 an ordinary move must keep 0.198 and a relocation 0.1. Ordinary
    // steps shorter than a hundredth of the nearest link distance are not worth making.
    const double floor = (kind.relocate ? 0.5 : 0.99) * qmin, least = kind.relocate ? 0 : 0.01 * h;
    double by = 0;
    if (move_vertex(m, w, kind, host, r, ls, target - at(m, r), floor, least, budget, &by)) {
      ++*moved;
      sum += by;
    }
  }
  return sum;
}

}  // namespace

// Returns the mean displacement of the vertices that moved, in percent of dbx: 4 moves totalling
// 0.02 with dbx = 1 give 0.5.
double pdk_move_points(pondrake_mesh *m, pondrake_work *w, int *moved, xow *host, double budget) {
  int examined = 0;
  *moved = 0;
  if (m->nv < 1) return 0;
  const double sum = move_all(m, w, move_kind{false}, host, budget, moved, &examined);
  return *moved > 0 ? 100 * sum / (*moved * m->dbx) : 0;
}

// Averages over the examined vertices, so those that stayed lower the result: the same 0.02 over
// 10 examined gives 0.2.
double pdk_relocate_points(pondrake_mesh *m, pondrake_work *w, xow *host, double budget) {
  int moved = 0, examined = 0;
  if (m->nv < 1) return 0;
  const double sum = move_all(m, w, move_kind{true}, host, budget, &moved, &examined);
  return examined > 0 ? 100 * sum / (examined * m->dbx) : 0;
}
