// Phase 1: the box of the given points meshed in five elements, the
// auxiliary points of the box builder and every given point inserted by
// the Delaunay kernel, the element arrays compacted.

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numerics/vec.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/stages/tet_box_mesh.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/stages/tet_first_stages.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/stages/tet_point_filter.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr double kInverse8192 = 1.0 / 8192;
// The widest point-location grid the session's table holds.
constexpr kint kGridResolution = kPointGridSide - 1;
// Room that the hot-signal mode needs for its central points.
constexpr kint kCentralPointsRoom = 2899;

// Relative distances below this are taken for rounding (points of one
// circle or plane).
constexpr double kRoundingTolerance = 1e-9;
// The share of edges across curved co-circular quadrangles from which the
// boundary points are inserted with ranks (a surface in rings has a third),
// and the fewest triangles: on smaller surfaces a band of a few hundred
// elements costs little, and their meshes stay as they were.
constexpr double kRingShare = 0.25;
constexpr kint kRingTriangles = 4000;

// D on the circle through A, B and C (within rounding).
bool on_circle(const double *a, const double *b, const double *c, const double *d) {
  const vec3 A = vec3::of(a), u = vec3::of(b) - A, w = vec3::of(c) - A, n = cross(u, w);
  const double nn = norm2(n);
  if (!(nn > 0)) return false;
  const vec3 centre = A + (norm2(u) * cross(w, n) + norm2(w) * cross(n, u)) / (2 * nn);
  const double r2 = dist2(centre, A);
  const double off_plane = dot(n, vec3::of(d) - A);
  return off_plane * off_plane <= kRoundingTolerance * kRoundingTolerance * r2 * nn &&
         std::fabs(dist2(centre, vec3::of(d)) - r2) <= kRoundingTolerance * r2;
}

// D on the plane of A, B and C (within rounding).
bool on_plane(const double *a, const double *b, const double *c, const double *d) {
  const vec3 A = vec3::of(a), n = cross(vec3::of(b) - A, vec3::of(c) - A), e = vec3::of(d) - A;
  const double off = dot(n, e);
  return off * off <= kRoundingTolerance * kRoundingTolerance * norm2(n) * norm2(e);
}

// The share of the surface's edges (triangles 1..nnf) between two
// triangles whose four vertices lie on one circle, away from flat parts
// (a triangle across the quadrangle's sides off its plane): the
// quadrangles between the rings of a surface of revolution, whose points
// share spheres by the hundred.
double curved_cocircular_share(const kint *TRIA, kint nnf, const double *COOR) {
  struct Side {
    kint lo, hi, apex;
  };
  std::vector<Side> sides;
  sides.reserve(static_cast<std::size_t>(3 * std::max<kint>(nnf, 0)));
  for (kint t = 0; t < nnf; ++t) {
    const kint *v = TRIA + 3 * t;
    if (v[0] < 1 || v[1] < 1 || v[2] < 1) continue;
    for (int j = 0; j < 3; ++j) {
      const kint x = v[(j + 1) % 3], y = v[(j + 2) % 3];
      sides.push_back({std::min(x, y), std::max(x, y), v[j]});
    }
  }
  if (sides.empty()) return 0;
  auto before = [](const Side &p, const Side &q) { return p.lo != q.lo ? p.lo < q.lo : p.hi < q.hi; };
  std::sort(sides.begin(), sides.end(), before);
  auto x = [&](kint v) { return COOR + 3 * (v - 1); };
  // The apexes across edge (u, w) other than `not_this`, all on the plane.
  auto flat_across = [&](kint u, kint w, kint not_this, const double *p0, const double *p1, const double *p2) {
    const Side key{std::min(u, w), std::max(u, w), 0};
    for (auto it = std::lower_bound(sides.begin(), sides.end(), key, before);
         it != sides.end() && it->lo == key.lo && it->hi == key.hi; ++it)
      if (it->apex != not_this && !on_plane(p0, p1, p2, x(it->apex))) return false;
    return true;
  };
  std::size_t edges = 0, curved = 0;
  for (std::size_t i = 0; i < sides.size(); ++i) {
    const Side &p = sides[i];
    if (i > 0 && sides[i - 1].lo == p.lo && sides[i - 1].hi == p.hi) continue;
    ++edges;
    if (i + 1 >= sides.size()) continue;
    const Side &q = sides[i + 1];
    if (q.lo != p.lo || q.hi != p.hi) continue;
    if (i + 2 < sides.size() && sides[i + 2].lo == p.lo && sides[i + 2].hi == p.hi) continue;  // not manifold
    const kint a = p.lo, c = p.hi, b = p.apex, d = q.apex;
    if (!on_circle(x(a), x(b), x(c), x(d))) continue;
    const bool flat = flat_across(a, b, c, x(a), x(b), x(c)) && flat_across(b, c, a, x(a), x(b), x(c)) &&
                      flat_across(c, d, a, x(a), x(b), x(c)) && flat_across(d, a, c, x(a), x(b), x(c));
    curved += !flat;
  }
  return static_cast<double>(curved) / static_cast<double>(edges);
}

// How a phase ends: the exit steps, or at once (an interruption or a
// kernel error).
enum class End { exit, now };

struct Phase1 {
  const kint &k;
  KernelRecord &r;
  kint ncube, npmax, nemax, nnf, npfix, np0 = 0;
  kint &NP;
  kint &NE;
  double *COOR;
  double *SIZE;
  kint *ELEM;
  kint *NEIG;
  double *CENT;
  double *RAD;
  kint *POINTS;
  kint *MARK;  // 0..NEMAX
  kint *L;     // the cavity list, NEMAX + 1 entries
  kint *VLIST;
  kint *VMARK;
  const kint *FENT;
  const kint *FHEAD;
  kint nfhead;
  const kint *TRIA;
  kint *HEAD;
  kint *VELEM;
  kint stamp = 0, count = 0, count1 = 0;
  TieCount ties;  // insertions and band cavities that reached the limit (tet_insert_point)
  std::vector<kint> rank;  // the order the tie rule follows (TieCount::rank)
  kint *grid = nullptr;
  kint resolution = 0;

  void progress() {
    r.m_utvor5.INDERR(1) = NP;
    r.m_utvor5.INDERR(2) = count1 + count;
    tet_report_progress(k, 2, r.m_utvor5.INDERR.data, 0.0);
  }

  // The Delaunay insertion of p from START with the given star tolerance.
  kint insert(kint p, kint start, double epscon) {
    r.m_etoile.EPSCON = epscon;
    kint result = 0;
    tet_insert_point(k, p, stamp, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, L, MARK, VLIST, VMARK, nemax,
                     FENT, FHEAD, nfhead, nullptr, HEAD, VELEM, &ties);
    if (result == 1) ++count;
    return result;
  }

  // A point put in by another member takes the next rank all the same.
  void ranked(kint p) {
    if (p >= 1 && p <= static_cast<kint>(rank.size())) rank[p - 1] = ++ties.clock;
  }

  double size(kint p) const { return SIZE[p - 1]; }
  kint map(kint p) const { return p >= 1 && p <= npmax ? VELEM[p - 1] : 0; }

  void set_box_of_given_points(double &delta, double *half, double *centre) {
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    for (kint p = ncube + 1; p <= npfix; ++p)
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], COOR[3 * (p - 1) + a]);
        hi[a] = std::max(hi[a], COOR[3 * (p - 1) + a]);
      }
    auto &b = r.m_contr6;
    b.X1MIN = lo[0], b.X1MAX = hi[0], b.Y1MIN = lo[1], b.Y1MAX = hi[1], b.Z1MIN = lo[2], b.Z1MAX = hi[2];
    delta = 0;
    for (int a = 0; a < 3; ++a) {
      delta = std::max(delta, hi[a] - lo[a]);
      half[a] = (hi[a] - lo[a]) / 1.4142135623730951;
      centre[a] = 0.5 * (lo[a] + hi[a]);
    }
  }

  // Pass 1: the auxiliary points NP0+1..NP in 11 interleaved sweeps.
  End auxiliary_points() {
    for (kint s = 11; s >= 1; --s)
      for (kint p = NP - 11 + s; p > np0; p -= 11) {
        if (VELEM[p - 1] != 0) continue;
        kint start = NE, result = 0;
        tet_insert_point_walk_a(k, p, stamp, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, L, MARK, VLIST,
                                VMARK, nemax, nullptr, HEAD, VELEM);
        ++count1;
        if (r.m_utvor4.LERROR) return End::now;
      }
    return End::exit;
  }

  // The hot-signal mode: central points on a box around the densest
  // cluster of given points, inserted with their interpolated sizes.
  End central_points() {
    kint box[6];
    const kint n = std::max<kint>(resolution, 1);
    tet_densest_point_cluster(k, COOR, ncube, NP, grid, n, box[0], box[1], box[2], box[3], box[4], box[5]);
    const double per_unit = r.m_contr8.RBOXES;
    double lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = static_cast<double>(box[2 * a]) / per_unit;
      hi[a] = static_cast<double>(box[2 * a + 1] + 1) / per_unit;
    }
    double mn[3] = {hi[0], hi[1], hi[2]}, mx[3] = {lo[0], lo[1], lo[2]};
    for (kint p = ncube + 1; p <= np0; ++p) {
      const double *x = COOR + 3 * (p - 1);
      bool inside = true;
      for (int a = 0; a < 3; ++a) inside = inside && x[a] > lo[a] && x[a] < hi[a];
      if (!inside) continue;
      for (int a = 0; a < 3; ++a) mn[a] = std::min(mn[a], x[a]), mx[a] = std::max(mx[a], x[a]);
    }
    double half[3], centre[3];
    for (int a = 0; a < 3; ++a) {
      half[a] = (mx[a] - mn[a]) * 1.4142135623730951 * 0.5;
      centre[a] = 0.5 * (mn[a] + mx[a]);
    }
    kint nc = 0;
    tet_box_surface_points(k, NP, nc, POINTS, COOR, 1.25, half, centre, nnf);
    if (r.m_utvor4.LPLMEM) return End::exit;
    for (kint i = 0; i < nc; ++i) {
      const kint p = POINTS[i];
      VELEM[p - 1] = 0;
      VMARK[p - 1] = 0;
      r.m_etoile.EPSCON = kInverse8192;
      kint start = NE, result = 0;
      tet_insert_point_sized(k, p, stamp, start, NE, COOR, SIZE, ELEM, NEIG, CENT, RAD, result, L, MARK, VLIST,
                             VMARK, nemax, FENT, FHEAD, nfhead, nullptr, HEAD, VELEM);
      if (result == 1) {
        ++count;
        ranked(p);
      }
    }
    NP += nc;
    double hmax = 0;
    for (kint i = 0; i < nc; ++i) hmax = std::max(hmax, SIZE[POINTS[i] - 1]);
    for (kint i = 0; i < nc; ++i) SIZE[POINTS[i] - 1] = 0.707 * hmax;
    progress();
    return End::exit;
  }

  // The vertices of faces that break the empty-sphere property, each
  // re-inserted into its own ball (every R-th of them).
  End delaunay_repair(kint stride) {
    // The list of offending vertices runs over the marks and the cavity
    // list: at most four per element must fit.
    if (4 * NE > 2 * nemax + 1) return End::exit;
    kint found = 0;
    tet_collect_sphere_violations(k, ELEM, NEIG, CENT, RAD, MARK + 1, NE, nullptr, COOR, npfix, nullptr, found);
    const kint *listed = MARK + 1;
    kint kept = 0;
    for (kint i = 0; i < found && kept <= nemax; ++i) {
      const kint v = -listed[i];
      if (v < 1 || v > NP || VELEM[v - 1] <= 0) continue;
      VELEM[v - 1] = -VELEM[v - 1];
      POINTS[kept++] = v;
    }
    for (kint i = 0; i < kept; ++i) VELEM[POINTS[i] - 1] = -VELEM[POINTS[i] - 1];
    std::copy_n(POINTS, kept, L);
    std::fill_n(MARK, std::min(NE, nemax) + 1, 0);
    for (kint i = 0; i < kept; i += stride) {
      const kint v = L[i];
      if (v <= ncube) continue;
      kint e = VELEM[v - 1];
      if (e >= 1 && ELEM[4 * (e - 1)] == 0) VELEM[v - 1] = e = 0;
      kint n = 0;
      boulem(k, ELEM, NEIG, v, e, POINTS, n, nemax + 1, MARK, stamp);
      if (n < 1) continue;
      r.m_etoile.EPSCON = std::max(0.950625 * size(v) * size(v) * kInverse8192, 0.001);
      kint result = 0;
      // The kept list stays in the cavity list's tail: the ball is grown
      // in POINTS.
      tet_insert_point_trian(k, v, stamp, NE, COOR, ELEM, NEIG, CENT, RAD, result, POINTS, n, MARK, nemax, FENT,
                             FHEAD, nfhead, nullptr, VELEM, HEAD);
      if (r.m_utvor4.LERROR) return End::now;
    }
    progress();
    return End::exit;
  }

  // Pass 3: the vertices of the boundary triangles, in 37 interleaved
  // sweeps or in their stored order, each from an element of a vertex of
  // the same triangle.
  End triangle_points(kint sweeps) {
    auto given = [&](kint v) { return v > ncube && v <= NP; };
    for (kint s = 1; s <= sweeps; ++s)
      for (kint t = s; t <= nnf; t += sweeps) {
        const kint a = TRIA[3 * (t - 1)], b = TRIA[3 * (t - 1) + 1], d0 = TRIA[3 * (t - 1) + 2];
        const kint d = d0 > 0 ? d0 : 0;
        if (!given(a) || !given(b) || (d != 0 && !given(d))) continue;
        const kint mb = map(b), md = d != 0 ? map(d) : 0;
        auto pick = [this](kint x, kint y) { return x != 0 ? x : y != 0 ? y : NE; };
        if (map(a) == 0) {
          insert(a, pick(mb, md), size(a) * size(a) * kInverse8192);
          if (r.m_utvor4.LERROR) return End::now;
        }
        if (mb == 0) {
          insert(b, pick(map(a), md), size(b) * size(b) * kInverse8192);
          if (r.m_utvor4.LERROR) return End::now;
        }
        if (d != 0 && md == 0) {
          insert(d, pick(map(a), map(b)), size(d) * size(d) * kInverse8192);
          if (r.m_utvor4.LERROR) return End::now;
          progress();
        }
      }
    return End::exit;
  }

  // A given point p on the auxiliary vertex v takes v's place in every
  // element; 1 done, 0 no element held v, -1 an element would be flat.
  int substitute(kint p, kint v) {
    bool held = false;
    for (kint e = 1; e <= NE; ++e) {
      kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0) continue;
      for (int j = 0; j < 4; ++j) {
        if (row[j] != v) continue;
        held = true;
        VELEM[p - 1] = e;
        row[j] = p;
        if (!(tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]) > 0.1)) {
          r.m_utvor1.CODERR = 2003;
          r.m_utvor4.LERROR = true;
          r.m_utvor5.INDERR(1) = p;
          r.m_utvor5.INDERR(2) = v;
          return -1;
        }
      }
    }
    // v is no vertex of the mesh any more.
    if (held) VELEM[v - 1] = 0;
    return held ? 1 : 0;
  }

  // Pass 4: the points still out, retried from the grid's start elements
  // with a star tolerance that shrinks fourfold after every round without
  // progress; the split insertion joins in rounds 5 to 10.
  End retries() {
    kint n = 0;
    for (kint p = ncube + 1; p <= np0 && n <= nemax; ++p)
      if (VELEM[p - 1] == 0) POINTS[n++] = p;
    if (n == 0) return End::exit;
    if (grid != nullptr) tet_build_specified_grid(k, COOR, ncube, NP, grid, resolution, VELEM);
    double divisor = 8192, factor = 2;
    kint idle = 0, start = NE;
    while (n > 0) {
      if (r.m_utvor1.IMPRE < 0) {
        r.m_utvor5.INDERR(1) = n;
        r.m_utvor5.INDERR(2) = np0;
        r.m_utvor5.COOERR(1) = divisor;
        r.m_utvor5.COOERR(2) = factor;
        prierr(k, 5, 5017);
      }
      kint stay = 0;
      for (kint i = 0; i < n; ++i) {
        const kint p = POINTS[i];
        const double *x = COOR + 3 * (p - 1);
        start = NE;
        if (grid != nullptr) tet_find_element_specified_grid(k, x[0], x[1], x[2], grid, resolution, VELEM, start, NE);
        if (start < 1) start = NE;
        const kint result = insert(p, start, std::max(size(p) * size(p), 10.0) / divisor);
        if (r.m_utvor4.LERROR) return End::now;
        if (result == -1) {
          r.m_utvor1.CODERR = 2000;
          r.m_utvor4.LPLMEM = true;
          return End::exit;
        }
        if (result == 1) {
          if (grid != nullptr) tet_record_specified_grid(k, x, p, grid, resolution);
        } else if (result < -1 && -result > npfix && NE >= 1) {
          const int done = substitute(p, -result);
          if (done < 0) return End::exit;
          if (done == 1) continue;
          POINTS[stay++] = p;
        } else {
          POINTS[stay++] = p;
        }
        progress();
      }
      const bool shrank = stay < n;
      n = stay;
      if (n == 0) break;
      if (shrank) {
        idle = 0;
        continue;
      }
      if (idle == 10) return give_up(n);
      if (idle >= 4) {
        stay = 0;
        for (kint i = 0; i < n; ++i) {
          kint result = 0;
          tet_insert_point_walk_b(k, POINTS[i], stamp, start, NE, COOR, ELEM, NEIG, CENT, RAD, result, L, MARK,
                                  nemax, HEAD, VELEM);
          if (r.m_utvor4.LERROR) return End::now;
          if (result == 1) {
            ++count;
            ranked(POINTS[i]);
          } else {
            POINTS[stay++] = POINTS[i];
          }
        }
        n = stay;
        progress();
      }
      ++idle;
      factor *= 0.1;
      divisor *= 4;
      r.m_volbd.EPSVOL = factor * r.m_volbd.VOLMIN;
    }
    return End::exit;
  }

  // The element volumes checked without changing the record's tolerance.
  void check_volumes() {
    const double volmin = r.m_volbd.VOLMIN;
    const kint code = r.m_utvor1.CODERR;
    calvmi(k, NE, ELEM, COOR);
    r.m_volbd.VOLMIN = volmin;
    r.m_utvor1.CODERR = code;
  }

  End give_up(kint n) {
    check_volumes();
    conto3(k, NE, ELEM, NEIG);
    if (r.m_utvor4.LERROR) return End::now;
    tet_quality_histogram_stage(k, ELEM, NE, COOR, 0.0);
    prierr(k, -777, 0);
    r.m_utvor1.CODERR = 2012;
    for (kint i = 0; i < n; ++i) {
      r.m_utvor5.INDERR(1) = POINTS[i];
      prierr(k, 2, -1);
    }
    r.m_utvor1.CODERR = 2002;
    r.m_utvor4.LERROR = true;
    r.m_utvor5.INDERR(1) = n;
    return End::exit;
  }

  // The end steps of both modes: compaction, the debug checks.
  End finish(double &HISTOGRAM) {
    tet_report_progress(k, 100, r.m_utvor5.INDERR.data, 100.0);
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA2.data);
    // Moving the elements keeps their circumspheres and the map with them.
    tet_compact_tetra_array(k, ELEM, NEIG, VELEM, NE, CENT, RAD, 0);
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = NE;
      prierr(k, 5, 5015);
      const double infini = r.m_volbd.INFINI, volmin = r.m_volbd.VOLMIN, absolu = r.m_contr4.ABSOLU;
      tet_quality_histogram_stage(k, ELEM, NE, COOR, HISTOGRAM);
      check_volumes();
      r.m_volbd.INFINI = infini, r.m_volbd.VOLMIN = volmin, r.m_contr4.ABSOLU = absolu;
      conto3(k, NE, ELEM, NEIG);
      if (r.m_utvor4.LERROR) return End::now;
    }
    r.m_contr4.ABSOLU = std::max(r.m_contr4.ABSOLU, 1e-6);
    return End::exit;
  }

  void exit_steps() {
    r.m_volbd.VOLMIN = 0.1;
    r.m_volbd.EPSVOL = 0.1;
    auto &u3 = r.m_utvor3;
    if (r.m_utvor1.IMPREA > 4) {
      u3.NBERR = std::max<kint>(0, std::min(u3.NBERR, u3.MAXERR - 1));
      prierr(k, 5, 5014);
    }
    if (r.m_utvor4.LERROR) {
      u3.NBERR = std::max<kint>(0, u3.MAXERR - 1);
      prierr(k, 2, -1);
    }
  }
};

}  // namespace

void tetra2(const kint &k, const kint &MODE, const kint &ORDER, const kint &NCUBE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *CENT,
            double *RAD, kint *POINTS, kint *MARKS, kint *VLIST, kint *VMARK, const kint *FENT, const kint *FHEAD,
            const kint &NFHEAD, kint &NNF, kint &FACE_GRID, const kint &NPFIX, double *XFORM, kint &CFLAG,
            const kint &QUADRATIC, const kint *TRIA, const kint *TRIA_P2, double &HISTOGRAM, kint &HOT,
            kint *HEAD, kint *VELEM) {
  KernelRecord &r = tet_sd_record(k);
  tet_clear_progress_mark(k);
  HOT = 0;
  if (r.m_utvor1.IMPREA > 4) prierr(k, 5, 5013);
  Phase1 ph{k,     r,      NCUBE, NPMAX, NEMAX, std::max<kint>(NNF, 0), NPFIX != 0 ? NPFIX : NP,
            0,     NP,     NE,    COOR,  SIZE,  ELEM,
            NEIG,  CENT,   RAD,   POINTS, MARKS, MARKS + NEMAX + 1,
            VLIST, VMARK,  FENT,  FHEAD, NFHEAD, TRIA,
            HEAD,  VELEM, 0,     0,      0,     {},    {}};
  ph.np0 = NP;
  r.m_utvor2.NPOMAX = NPMAX;
  r.m_farski.NNP3 = NFHEAD;
  r.m_farski.NNF = ph.nnf;
  r.m_areski.NP2S2 = r.m_farski.NP3S3 = NFHEAD / 3;

  auto leave = [&](End end) {
    if (end == End::exit) ph.exit_steps();
  };
  auto run = [&]() -> End {
    if (MODE != 0) {
      tet_min_boundary_edge_length(k, TRIA, ph.nnf, COOR);
      if (r.m_utvor4.LERROR) return End::exit;
      if (tet_check_interrupt(k)) return End::now;
    }
    r.m_contr4.ABSOLU = 0;
    if (ph.npfix <= NCUBE) {
      // No given point: no box to build.
      r.m_utvor1.CODERR = 9999;
      r.m_utvor6.NAMERR.assign("TETRA2");
      r.m_utvor4.LERROR = true;
      return End::exit;
    }
    double delta = 0, half[3], centre[3];
    ph.set_box_of_given_points(delta, half, centre);
    double factor = 1.5;

    double hmin = 0;
    tet_input_edge_length_range(k, TRIA, ph.nnf, nullptr, nullptr, nullptr, COOR, hmin);
    if (r.m_utvor4.LERROR) return End::exit;
    r.m_contr9.DISTMI = hmin;

    kint budget = ph.nnf;
    if (r.m_parameters.CENTRALPOINT != 0) {
      if (r.m_utvor1.IMPRE < 0)
        tet_unit_write(k, r.m_utvor1.IMPRIM,
                       KernelLine().text("DELTA, HMIN,DELTA/ HMIN ").real(delta).real(hmin).real(delta / hmin).view());
      if (delta / hmin > 75000) {
        factor = 1.0015;
        budget = -budget;
        CFLAG = 0;
        HOT = 1;
      }
    }

    kint nbefore = NP;
    tet_init_box_mesh(k, NP, NE, COOR, SIZE, ELEM, NEIG, CENT, RAD, factor, half, centre, FACE_GRID, nbefore,
                      budget, XFORM, MODE == 0 ? 0 : 2, CFLAG);
    if (r.m_utvor4.LERROR) return End::exit;
    const auto &g = r.m_grilll;
    const double cells = static_cast<double>(g.LONG1 + 1) * static_cast<double>(g.LONG2 + 1) *
                         static_cast<double>(g.LONG3 + 1);
    ph.resolution = std::clamp<kint>(static_cast<kint>(std::cbrt(cells) - 1), 0, kGridResolution);

    if (HOT && NP + kCentralPointsRoom > NPMAX) r.m_utvor4.LPLMEM = true;
    // The size computation works in the circumcentre array: two reals a point.
    if (2 * NP > 3 * NEMAX) r.m_utvor4.LPLMEM = true;
    if (r.m_utvor4.LPLMEM) {
      r.m_utvor1.CODERR = 2000;
      return End::exit;
    }
    inipo4(k, TRIA, ph.nnf, nullptr, NP, nullptr, CENT, CENT + NP, COOR, XFORM[0], SIZE);
    // Each size once: the extra nodes of quadratic input make the surface
    // denser than its vertices say.
    if (QUADRATIC == 1)
      for (kint p = 0; p < NP; ++p) SIZE[p] *= 1.1;
    // The work space held the box elements' circumspheres.
    tet_all_circumspheres(k, ELEM, nullptr, NE, nullptr, COOR, CENT, RAD);
    if (r.m_utvor4.LERROR) return End::exit;
    if (tet_check_interrupt(k)) return End::now;

    const kint m = std::min(12 * NP, NEMAX);
    std::fill_n(ph.MARK, m + 1, 0);
    std::fill_n(ph.L, m, 0);
    if (MODE != 0) {
      tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA2.data);
      return ph.finish(HISTOGRAM);
    }

    std::fill_n(VELEM, NP, 0);
    // On a surface of revolution in rings (every quadrangle co-circular),
    // the points share spheres by the hundred and each insertion's band
    // would take them all: there the tie rule decides every band at once,
    // in the order of insertion. Elsewhere a band stays small, taken whole.
    // The ranks cover every point this phase puts in: the given ones and
    // the central points of the hot-signal mode.
    if (ph.nnf >= kRingTriangles && curved_cocircular_share(TRIA, ph.nnf, COOR) >= kRingShare) {
      ph.rank.assign(static_cast<std::size_t>(std::min(NPMAX, NP + kCentralPointsRoom)), 0);
      ph.ties.rank = ph.rank.data();
      ph.ties.ranked = static_cast<kint>(ph.rank.size());
    }
    if (QUADRATIC == 1 && TRIA_P2 != nullptr)
      for (kint i = 0; i < 3 * ph.nnf; ++i)
        if (const kint v = TRIA_P2[i]; v >= 1 && v <= NP) VELEM[v - 1] = -1;
    std::fill_n(VMARK, NP + 1, 0);
    std::fill_n(HEAD, 2 * NP, 0);
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA2.data);

    if (ph.auxiliary_points() == End::now) return End::now;
    ph.progress();
    if (r.m_utvor1.IMPRE < 0) {
      r.m_utvor5.INDERR(1) = NE;
      r.m_utvor5.INDERR(2) = ph.np0;
      r.m_utvor5.INDERR(3) = NP;
      prierr(k, 5, 5016);
    }
    if (tet_check_interrupt(k)) return End::now;
    r.m_volbd.EPSVOL = 2 * r.m_volbd.VOLMIN;

    for (kint p = NCUBE + 1; p <= ph.np0; p += 37) {
      if (VELEM[p - 1] != 0) continue;
      ph.insert(p, NE, std::max(ph.size(p), 100.0) * kInverse8192);
      if (r.m_utvor4.LERROR) return End::now;
      ph.progress();
    }
    if (tet_check_interrupt(k)) return End::now;

    ph.grid = tet_session_point_grid(k);
    kint stride = ph.nnf > 100000 ? 2 : 0;
    if (HOT) {
      stride = ph.nnf <= 100000 ? 1 : 2;
      if (r.m_utvor1.IMPREA != 0) {
        r.m_utvor5.COOERR(1) = hmin;
        r.m_utvor5.COOERR(2) = delta;
        prierr(k, 5, 5116);
      }
      if (ph.grid == nullptr) {
        r.m_utvor1.CODERR = 2000;
        r.m_utvor4.LPLMEM = true;
        return End::exit;
      }
      ph.central_points();
      if (r.m_utvor4.LPLMEM) {
        r.m_utvor1.CODERR = 2000;
        return End::exit;
      }
    }
    if (tet_check_interrupt(k)) return End::now;
    if (stride != 0 && ph.delaunay_repair(stride) == End::now) return End::now;

    if (CFLAG == 0 && ph.np0 >= 1 && VELEM[ph.np0 - 1] == 0) {
      ph.insert(ph.np0, NE, std::max(ph.size(ph.np0), 100.0) * kInverse8192);
      if (r.m_utvor4.LERROR) return End::now;
    }

    if (tet_check_interrupt(k)) return End::now;
    if (HOT) ph.progress();
    if (ph.triangle_points(ORDER == 0 ? 37 : 1) == End::now) return End::now;
    if (tet_check_interrupt(k)) return End::now;

    if (ph.count != ph.npfix - NCUBE) {
      if (const End end = ph.retries(); end == End::now) return End::now;
      if (r.m_utvor4.LERROR || r.m_utvor4.LPLMEM) return End::exit;
    }
    return ph.finish(HISTOGRAM);
  };
  leave(run());
  // Called again with larger arrays, the phase starts over from the box:
  // the auxiliary points it added are not given points.
  if (r.m_utvor4.LPLMEM && NP > ph.np0) NP = ph.np0;
}

}  // namespace qv::tetra
