// Interpolation onto the previous iteration's mesh: every new vertex and a
// regular set of points of every new complix are located in the old mesh,
// and the old elements with the local coordinates go to the ".iv" and ".ie"
// files for the program that drives the adaptation loop. Positions are taken
// onto an integer grid so that every orientation test is exact.

#include <cmath>
#include <cstdio>

#include "common/numerics/number_io.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "common/support/side_file.h"

namespace {

constexpr char kPointFailed[] = "      error interpolation point %g %g\n";
constexpr char kFileError[] = "      file %s error\n";
// Only parameters beyond 0 or 1 by less than this are pulled back, so rounding at an element's
// border doesn't show up as a point outside it.
constexpr double kSnap = 1e-6;

int next3(int k) { return k == 2 ? 0 : k + 1; }
int prev3(int k) { return k == 0 ? 2 : k - 1; }

// (A - X) x (B - X).
double cross_at(const double x[2], const xoqms_vertex &a, const xoqms_vertex &b) {
  // Twice the signed area of triangle X, A, B: positive when they turn counter-clockwise, zero
  // when X lies on the line AB. The walk and the weights both rely on old simplices being
  // counter-clockwise.
  return (a.u - x[0]) * (b.v - x[1]) - (a.v - x[1]) * (b.u - x[0]);
}

// Finds the old simplex for a point in grid coordinates: start() picks a nearby simplex, walk()
// goes to the one holding the point, and attach_outside() replaces it when it lies outside the
// subdomains. One locator serves both files, so each writer resets `exterior` before its first
// point.
struct Locator {
  xow *w;
  xoqms_msh &m;
  int exterior = 0;

  bool inside(std::int32_t s) const {
    const std::int32_t r = m.bg_simplices[s].reference;
    return r >= 1 && r <= m.bg_nsd;
  }
  const xoqms_vertex &corner(std::int32_t s, int k) const {
    return m.bg_vertices[m.bg_simplices[s].vertex[k]];
  }
  int fail(const double x[2]) { return xoqms_fail(w, 90, 5, kPointFailed, x[0], x[1]); }

  // The recorded simplex of the first vertex found in the point's cell or
  // in the rings of cells around it.
  std::int32_t start(const double x[2]) const {
    const int ng = w->xo2d.Ng;
    // Cell numbers are 1-based and become row and column here. With Ng = 10, cell 37 gives 36, so
    // i0 = 3 and j0 = 6, and at(3, 6) reads entry 3 * 10 + 6 + 1 = 37 again.
    const std::int32_t cell = xoqms_grid_cell(w, x) - 1;
    const int i0 = cell / ng, j0 = cell % ng;
    // Gives 0 for a cell off the grid, an empty cell or a vertex without a simplex, so the search
    // simply goes on to the next cell.
    auto at = [&](int i, int j) -> std::int32_t {
      if (i < 0 || j < 0 || i >= ng || j >= ng) return 0;
      const std::int32_t v = m.bg_grid[static_cast<std::int64_t>(i) * ng + j + 1];
      return v > 0 ? m.bg_vertices[v].simplex : 0;
    };
    if (const std::int32_t s = at(i0, j0)) return s;
    // Ring r is the square border at distance r, its corners visited twice without effect. Going
    // up to Ng covers the whole grid from whichever cell it starts in; if nothing turns up, the 0
    // returned makes walk() fail.
    for (int r = 1; r <= ng; ++r) {
      for (int j = j0 - r; j <= j0 + r; ++j)
        if (const std::int32_t s = at(i0 - r, j)) return s;
      for (int i = i0 - r; i <= i0 + r; ++i)
        if (const std::int32_t s = at(i, j0 + r)) return s;
      for (int j = j0 + r; j >= j0 - r; --j)
        if (const std::int32_t s = at(i0 + r, j)) return s;
      for (int i = i0 + r; i >= i0 - r; --i)
        if (const std::int32_t s = at(i, j0 - r)) return s;
    }
    return 0;
  }

  // Steps towards the point across the edge it lies beyond, the edge tried
  // first drawn at random; status 5 when the walk leaves the mesh or does
  // not arrive within as many steps as there are simplices.
  int walk(const double x[2], std::int32_t s, std::int32_t &found) {
    for (std::int64_t steps = 0; steps <= m.bg_nt; ++steps) {
      // Catches both a start of 0 and a step across an edge that has no neighbour.
      if (s <= 0 || s > m.bg_nt) return fail(x);
      // The rows are cyclic shifts, so the orientation of the corners is kept while the first edge
      // tested changes. Row {1, 2, 0} tests the edge from corner 2 to corner 0 first and crosses
      // it to neighbour[1]. A fixed order could send the walk round the same simplices for ever in
      // a general triangulation.
      const std::int32_t *r = m.rotation[xoqms_random(w) % 3];
      const xoqms_simplex &t = m.bg_simplices[s];
      const xoqms_vertex &p0 = corner(s, r[0]), &p1 = corner(s, r[1]), &p2 = corner(s, r[2]);
      // The tests are strict: a point exactly on an edge or a vertex is accepted by the first
      // simplex that reaches it, instead of being passed back and forth between neighbours.
      if (cross_at(x, p1, p2) < 0)
        s = t.neighbour[r[0]];
      else if (cross_at(x, p2, p0) < 0)
        s = t.neighbour[r[1]];
      else if (cross_at(x, p0, p1) < 0)
        s = t.neighbour[r[2]];
      else {
        found = s;
        return 0;
      }
    }
    return fail(x);
  }

  void weights(const double x[2], std::int32_t s, double out[3]) const {
    const xoqms_vertex &p0 = corner(s, 0), &p1 = corner(s, 1), &p2 = corner(s, 2);
    // Negative areas are cut to 0 because attach_outside() can hand over a simplex that doesn't
    // contain the point. Areas 2, 6 and -3 become 2, 6 and 0, giving weights 0.25, 0.75 and 0; the
    // sum stays 1.
    out[0] = std::max(0.0, cross_at(x, p1, p2));
    out[1] = std::max(0.0, cross_at(x, p2, p0));
    out[2] = std::max(0.0, cross_at(x, p0, p1));
    const double sum = out[0] + out[1] + out[2];
    for (int k = 0; k < 3; ++k) out[k] = sum > 0 ? out[k] / sum : 1.0 / 3;  // a flat simplex: its centre
  }

  static double segment_distance(const double x[2], const xoqms_vertex &a, const xoqms_vertex &b) {
    const double du = b.u - a.u, dv = b.v - a.v, l2 = du * du + dv * dv;
    // Position of the projection along AB; beyond either end the distance to that end counts. A
    // zero-length edge takes t = 0 and so the distance to A.
    const double t = l2 > 0 ? ((x[0] - a.u) * du + (x[1] - a.v) * dv) / l2 : 0;
    if (t <= 0) return std::hypot(x[0] - a.u, x[1] - a.v);
    if (t >= 1) return std::hypot(x[0] - b.u, x[1] - b.v);
    return std::hypot(x[0] - a.u - t * du, x[1] - a.v - t * dv);
  }

  // A point outside the old subdomains: the inside simplex beside the
  // nearest border vertex, on the side of the nearer border edge.
  int attach_outside(const double x[2], std::int32_t &found) {
    std::int32_t v = 0;
    double best = 0;
    // The last four background vertices are the box corners, which are not border candidates.
    for (std::int32_t i = 1; i <= m.bg_nv - 4; ++i) {
      const xoqms_vertex &p = m.bg_vertices[i];
      // A vertex qualifies only through a recorded simplex outside the subdomains. The turn around
      // it below therefore starts outside, which the detection of the first inside simplex depends
      // on.
      if (p.simplex <= 0 || inside(p.simplex)) continue;
      const double d = (p.u - x[0]) * (p.u - x[0]) + (p.v - x[1]) * (p.v - x[1]);
      if (v == 0 || d < best) v = i, best = d;
    }
    if (v == 0) return fail(x);
    const std::int32_t origin = m.bg_vertices[v].simplex;
    // Turns around v and keeps the first unbroken run of inside simplices. In a fan of outside T1,
    // inside T2 and T3, outside T4, `first` is T2 and `last` is T3; e1 and e2 are the far ends of
    // the border edges T1/T2 and T3/T4.
    std::int32_t s = origin, first = 0, last = 0, e1 = 0, e2 = 0;
    for (std::int64_t steps = 0; steps <= m.bg_nt; ++steps) {
      const xoqms_simplex &t = m.bg_simplices[s];
      const int p = t.vertex[0] == v ? 0 : t.vertex[1] == v ? 1 : t.vertex[2] == v ? 2 : -1;
      if (p < 0) return fail(x);
      // The edge opposite the corner after v joins v to `before`, so crossing it keeps the turn in
      // one direction and `before` is the far end of the edge just crossed.
      const std::int32_t before = t.vertex[prev3(p)], next = t.neighbour[next3(p)];
      if (first && !inside(s)) break;
      if (inside(s)) {
        last = s;
        e2 = before;
      }
      if (next <= 0 || next > m.bg_nt) return fail(x);
      if (!first && inside(next)) first = next, e1 = before;
      s = next;
      if (s == origin) {
        if (!first) return fail(x);
        break;
      }
    }
    if (!first || !last) return fail(x);
    const xoqms_vertex &pv = m.bg_vertices[v];
    found = segment_distance(x, pv, m.bg_vertices[e1]) <= segment_distance(x, pv, m.bg_vertices[e2]) ? first
                                                                                                     : last;
    return 0;
  }

  int locate(const double x[2], std::int32_t &found, double w3[3]) {
    std::int32_t s = 0;
    // The walk covers the whole background triangulation, outside simplices included, so a point
    // beyond the subdomains normally ends in one of those and is moved to the border afterwards.
    // The weights must come last, since they belong to the final simplex.
    if (const int status = walk(x, start(x), s)) return status;
    if (!inside(s)) {
      ++exterior;
      if (const int status = attach_outside(x, s)) return status;
    }
    found = s;
    weights(x, s, w3);
    return 0;
  }
};

// -0.0000004 becomes 0 and 1.0000004 becomes 1, while 1.2 is left as it is. Without this the first
// would be printed as -0.000000.
double snapped(double x) {
  if (x <= 0 && x > -kSnap) return 0;
  if (x >= 1 && x < 1 + kSnap) return 1;
  return x;
}

// (t, s) of X in the quadrilateral A, B, Q, D: X on the segment joining the
// points at t along AB and along DQ, at s along it.
void bilinear(const double x[2], const xoqms_vertex &a, const xoqms_vertex &b, const xoqms_vertex &q,
              const xoqms_vertex &d, double &t, double &s) {
  const double bau = b.u - a.u, bav = b.v - a.v, qdu = q.u - d.u, qdv = q.v - d.v;
  const double dxu = d.u - x[0], dxv = d.v - x[1], axu = a.u - x[0], axv = a.v - x[1];
  // X is on the segment at t when (A + t AB - X) x (D + t DQ - X) = 0, which expands to mm t^2 + o
  // t + e = 0. In the unit square A(0,0), B(1,0), Q(1,1), D(0,1) with X = (0.25, 0.5), mm = 0, o =
  // 1 and e = -0.25, so t = 0.25 and then s = 0.5.
  const double mm = bau * qdv - bav * qdu;
  const double o = bau * dxv - bav * dxu + qdv * axu - qdu * axv;
  const double e = dxv * axu - dxu * axv;
  if (mm != 0) {
    // The absolute value keeps the root real when the discriminant is negative. The first root is
    // kept only strictly between 0 and 1; otherwise the second is taken.
    const double root = std::sqrt(std::fabs(o * o - 4 * mm * e));
    t = (-o - root) / (2 * mm);
    if (!(t > 0 && t < 1)) t = snapped((-o + root) / (2 * mm));
  } else {
    // AB and DQ are parallel here, or one has no length, so the equation is linear.
    t = o != 0 ? snapped(-e / o) : 0;
  }
  const double pu = a.u + t * bau, pv = a.v + t * bav;
  const double ru = d.u + t * qdu - pu, rv = d.v + t * qdv - pv;
  const double across = std::hypot(ru, rv);
  s = across > 0 ? snapped(std::hypot(x[0] - pu, x[1] - pv) / across) : 0;
}

class OutFile {
 public:
  // A name that can't be built and a file that can't be opened both leave a null stream, which
  // callers must test through get() before printing.
  OutFile(xow *w, const char *extension) : w_(w) {
    if (xoqms_file_name(w, extension)) file_ = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  }
  ~OutFile() { close(); }
  OutFile(const OutFile &) = delete;
  OutFile &operator=(const OutFile &) = delete;
  std::FILE *get() const { return file_; }
  bool close() {
    const bool ok = file_ && std::ferror(file_) == 0;
    if (file_ && std::fclose(file_) != 0) return false;
    file_ = nullptr;
    return ok;
  }
  int failed() { return xoqms_fail(w_, 91, 3, kFileError, w_->file_name); }

 private:
  xow *w_;
  std::FILE *file_ = nullptr;
};

int write_vertices(xow *w, Locator &l, bool q1) {
  xoqms_msh &m = w->msh;
  OutFile out(w, "iv");
  if (!out.get()) return out.failed();
  // For Q1 the last four vertices are left out. The count is written ahead of the lines, so each
  // vertex from 1 to n must produce exactly one line or end the run with an error.
  const std::int32_t n = q1 ? m.nv - 4 : m.nv;
  qv::print_c(out.get(), "%s\n%d\n", w->xo2d.element_bms, n);
  xoqms_say(w, 49, "      vertices interpolation ...\n");
  l.exterior = 0;
  const bool four = m.bg_nodes == 4 || m.bg_nodes == 8;
  for (std::int32_t v = 1; v <= n; ++v) {
    double x[2], weights[3];
    xoqms_grid_point(w, m.qvx[v].u, m.qvx[v].v, x);
    std::int32_t s = 0;
    if (const int status = l.locate(x, s, weights)) return status;
    m.qvx[v].background_simplex = s;
    const xoqms_simplex &t = m.bg_simplices[s];
    // Looks for a neighbour with the same old element rank: the two simplices are then halves of
    // one old quadrilateral, and edge k is its diagonal.
    int k = 0;
    while (k < 3 && !(t.neighbour[k] > 0 && m.bg_simplices[t.neighbour[k]].complix == t.complix)) ++k;
    if (k < 3) {
      // Lists the quadrilateral in order around its border. For simplex (5, 6, 8) beside (7, 8,
      // 6), k = 0 and the diagonal is 6-8, so a = 5, b = 6, q = 7 and d = 8.
      const std::int32_t a = t.vertex[k], b = t.vertex[next3(k)], d = t.vertex[prev3(k)];
      const std::int32_t q = m.bg_simplices[t.neighbour[k]].vertex[t.edge[k]];
      double tt = 0, ss = 0;
      bilinear(x, m.bg_vertices[a], m.bg_vertices[b], m.bg_vertices[q], m.bg_vertices[d], tt, ss);
      qv::print_c(out.get(), "%d %d %d %d %f %f\n", a, b, q, d, tt, ss);
    } else if (four) {
      // An old triangle among four-node elements repeats its third vertex to fill the line. Two
      // weights are enough, as the third is 1 minus both.
      qv::print_c(out.get(), "%d %d %d %d %f %f\n", t.vertex[0], t.vertex[1], t.vertex[2], t.vertex[2],
                  weights[0], weights[1]);
    } else {
      qv::print_c(out.get(), "%d %d %d %f %f\n", t.vertex[0], t.vertex[1], t.vertex[2], weights[0],
                  weights[1]);
    }
  }
  // The print calls are not checked one by one, so a failed write is noticed only here.
  if (!out.close()) return out.failed();
  xoqms_say(w, 49, "      %d points in exterior\n", l.exterior);
  xoqms_say(w, 49, "      %s --> disque\n", w->file_name);
  return 0;
}

int write_elements(xow *w, Locator &l, bool q1) {
  xoqms_msh &m = w->msh;
  const xoqms_array<xoqms_complix> &cx = q1 ? m.cx : m.cbx;
  const std::int32_t count = q1 ? m.ncx : m.ncbx;
  std::int32_t described = 0;
  // Counted beforehand because the header needs the number. The test must stay the same as the one
  // that skips complixes in the writing loop, or header and lines disagree.
  for (std::int32_t c = 1; c <= count; ++c)
    described += !q1 || xoqms_in_subdomain_complix(w, cx[c].reference);
  // ngp = 2 gives n = 3 and 9 points per complix. At n = 0 the sampling loops don't run, so
  // nothing is divided by zero and each line stays empty.
  const int n = std::max(0, w->xo2d.ngp + 1);
  OutFile out(w, "ie");
  if (!out.get()) return out.failed();
  qv::print_c(out.get(), "%s\n%d %d\n", w->xo2d.element_bms, described, n * n);
  xoqms_say(w, 49, "      simplices interpolation ...\n");
  l.exterior = 0;
  for (std::int32_t c = 1; c <= count; ++c) {
    const xoqms_complix &x = cx[c];
    if (q1 && !xoqms_in_subdomain_complix(w, x.reference)) continue;
    // A triangle leaves p[3] null; only the four-corner branch reads it.
    const xoqms_vertex *p[4] = {};
    for (int k = 0; k < x.corner_count && k < 4; ++k) p[k] = &m.qvx[x.vertex[k]];
    auto sample = [&](double u, double v) {
      double g[2], weights[3];
      xoqms_grid_point(w, u, v, g);
      std::int32_t s = 0;
      if (const int status = l.locate(g, s, weights)) return status;
      // Writes the rank of the old element rather than the simplex number, so both halves of an
      // old quadrilateral give the same value.
      qv::print_c(out.get(), "%d ", m.bg_simplices[s].complix);
      return 0;
    };
    if (x.corner_count == 4) {
      auto at = [&](double s, double t, double out2[2]) {
        for (int i = 0; i < 2; ++i) {
          auto coord = [&](const xoqms_vertex *q) { return i == 0 ? q->u : q->v; };
          out2[i] = (1 - s) * (1 - t) * coord(p[0]) + s * (1 - t) * coord(p[1]) + s * t * coord(p[2]) +
                    (1 - s) * t * coord(p[3]);
        }
      };
      // Samples the centre of each of the n * n cells, row by row. With n = 2, r = 1 and q = 0 the
      // corners have s and t of 0 or 0.5, and their mean is the image of (0.25, 0.25).
      for (int r = 1; r <= n; ++r)
        for (int q = 0; q < n; ++q) {
          double a[2], b[2], cc[2], d[2];
          at(double(q) / n, double(r - 1) / n, a);
          at(double(q + 1) / n, double(r - 1) / n, b);
          at(double(q + 1) / n, double(r) / n, cc);
          at(double(q) / n, double(r) / n, d);
          if (const int s = sample((a[0] + b[0] + cc[0] + d[0]) / 4, (a[1] + b[1] + cc[1] + d[1]) / 4))
            return s;
        }
    } else {
      // Weights of P0 and P1 at the corners of each small triangle; P2 takes the rest.
      auto centroid = [&](const double wt[3][2]) {
        double u = 0, v = 0;
        for (int i = 0; i < 3; ++i) {
          const double w2 = 1 - wt[i][0] - wt[i][1];
          u += (wt[i][0] * p[0]->u + wt[i][1] * p[1]->u + w2 * p[2]->u) / 3;
          v += (wt[i][0] * p[0]->v + wt[i][1] * p[1]->v + w2 * p[2]->v) / 3;
        }
        return sample(u, v);
      };
      // Row k, counted from P0, holds k + 1 upright triangles and k inverted ones. For n = 2 the
      // rows give 1 and 3, so a triangle also yields n * n points.
      for (int k = 0; k < n; ++k)
        for (int j = k; j >= 0; --j) {
          const double up[3][2] = {{double(n - k) / n, double(j) / n},
                                   {double(n - k - 1) / n, double(j) / n},
                                   {double(n - k - 1) / n, double(j + 1) / n}};
          if (const int s = centroid(up)) return s;
          // No inverted triangle exists at j = 0; its first corner would have a P1 weight of -1/n.
          if (j == 0) continue;
          const double down[3][2] = {{double(n - k) / n, double(j - 1) / n},
                                     {double(n - k) / n, double(j) / n},
                                     {double(n - k - 1) / n, double(j) / n}};
          if (const int s = centroid(down)) return s;
        }
    }
    qv::print_c(out.get(), "\n");
  }
  if (!out.close()) return out.failed();
  xoqms_say(w, 49, "      %d points in exterior\n", l.exterior);
  xoqms_say(w, 49, "      %s --> disque\n", w->file_name);
  return 0;
}

}  // namespace

// Runs after the new mesh is renumbered, so the files follow the final numbers, and before the
// arrays are released.
int Q_Interpolation(xow *w) {
  if (!w->xo2d.file_interpol || !w->xo2d.adapt || !w->xo2d.bg) return 0;
  if (w->xo2d.communication != 1)
    return xoqms_fail(w, 92, 4, "Q_Interpolation: communication = %d\n", w->xo2d.communication);
  xoqms_say(w, 29, "<<<<<<<<<< INTERPOLATION >>>>>>>>>>\n");
  if (const int s = xoqms_read_background(w)) return s;
  xoqms_msh &m = w->msh;
  static constexpr xoqms_adjacency_texts kTexts = {
      "   ********** background mesh adjacency setting **********\n",
      "   ********** background mesh adjacency verification **********\n",
      "      error adjacency faces %d index %d\n",
      "      adjacency failed --> %d faces\n",
      "      %d null adjacency\n",
      "      adjacency relationship succesfull\n",
      93};
  // Neighbours must be set before the loop below, which reads them, and that loop must finish
  // before the vertices are written, since they use `edge` to find a quadrilateral's fourth
  // corner.
  if (const int s =
          xoqms_simplex_adjacency(w, {m.bg_simplices, m.bg_hash, m.bg_nv, m.bg_nt}, kTexts))
    return s;
  // In each neighbour, the corner opposite the shared edge.
  for (std::int32_t s = 1; s <= m.bg_nt; ++s) {
    xoqms_simplex &t = m.bg_simplices[s];
    for (int k = 0; k < 3; ++k) {
      // 0 is also a valid corner number, so `edge` means something only where the neighbour is
      // positive.
      t.edge[k] = 0;
      if (t.neighbour[k] <= 0) continue;
      const xoqms_simplex &n = m.bg_simplices[t.neighbour[k]];
      for (int j = 0; j < 3; ++j)
        if (n.vertex[j] != t.vertex[next3(k)] && n.vertex[j] != t.vertex[prev3(k)]) t.edge[k] = j;
    }
  }
  xoqms_say(w, 49, "   ********** write interpolation **********\n");
  const bool q1 = xoqms_kind_is_q1(w);
  Locator l{w, m};
  if (const int s = write_vertices(w, l, q1)) return s;
  return write_elements(w, l, q1);
}
