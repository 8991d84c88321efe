// Bucket grids over the support triangles and the curves of the patches,
// in space and in each patch's parameter plane, and the searches of the
// nearest support point and curve point of a point in space.

#include <algorithm>
#include <cmath>

#include "common/numerics/packed_grid.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// The cap is used twice: size_grid gives no axis more cells than this, and scan_layers takes it as
// its last layer. Two cells are at most 63 apart along an axis, so 64 layers reach the whole grid
// from any starting cell.
constexpr int kMostCells = 64;  // per axis
using search_grid = xos_glo_block::search_grid;

bool failed(const xow *w) { return w->error.status != 0; }

// Cells of side 1.2 x the largest extent / 64 (64 on the longest axis,
// one on a flat one), centred on the box; a box of no extent gets one cell
// of unit side so that the grid still has a cell.
void size_grid(int dims, const double *lo, const double *hi, std::int32_t *cells, double *min, double *max,
               double *inverse_side) {
  double largest = 0;
  for (int d = 0; d < dims; ++d) largest = std::max(largest, hi[d] - lo[d]);
  const double delta = largest > 0 ? 1.2 * largest / kMostCells : 1;
  for (int d = 0; d < dims; ++d) {
    const double extent = std::max(hi[d] - lo[d], 0.0);
    // Extents 10, 5 and 0 give delta 0.1875 and counts 64, 33 and 1. The quotient on the longest
    // axis is already 64, so without the cap at 63 before the + 1 that axis would get 65 cells.
    cells[d] = std::min(static_cast<int>(std::trunc(1.2 * extent / delta)), kMostCells - 1) + 1;
    const double centre = (lo[d] + hi[d]) / 2;
    // The longest axis spans 64 cells, 1.2 times its extent: a box from 0 to 10 gets a grid from
    // -1 to 11, so elements on the faces of the box lie inside the grid with a margin.
    min[d] = centre - cells[d] * delta / 2;
    max[d] = centre + cells[d] * delta / 2;
  }
  *inverse_side = 1 / delta;
}

// The grid's frame: cells from min, first axis fastest; a cell is
// trunc((x - min) * inverse) clamped to the border cells.
template <int Dims>
qv::grid_frame<Dims> frame_of(const std::int32_t *cells, const double *min, double inverse) {
  qv::grid_frame<Dims> f;
  int counts[Dims];
  for (int d = 0; d < Dims; ++d) counts[d] = cells[d];
  qv::lay_uniform(f, min, 1 / inverse, counts);
  return f;
}

// The cells' lists in the kernel's tracked memory under the given names.
// `each(visit)` calls visit(entry ints, low corner, high corner).
template <int Dims, int Ints, class Each>
bool fill_grid(xow *w, const std::int32_t *cells, const double *min, double inverse, std::int32_t *&head,
               std::int32_t *&list, const char *head_name, const char *list_name, Each each) {
  // The previous lists are released first, so a grid can be rebuilt through the same two pointers.
  ondrel_release(head);
  ondrel_release(list);
  const qv::grid_frame<Dims> f = frame_of<Dims>(cells, min, inverse);
  // One int more than there are cells: scan_layers counts cells from 1 and reads the entries of
  // cell j from head[j - 1] up to, but not including, head[j].
  if (!(head = ondrel_alloc<std::int32_t>(w, static_cast<long long>(f.cell_count()) + 1, head_name))) return false;
  auto boxes = [&](auto &&enter) {
    // Both corners of an element's box become cell indices, and the element is entered for that
    // range of cells. A large element is therefore listed in several cells, and the searches must
    // cope with meeting it again.
    each([&](const std::int32_t *e, const double *lo, const double *hi) {
      int a[Dims], b[Dims];
      qv::grid_cell_scaled(f, inverse, lo, a);
      qv::grid_cell_scaled(f, inverse, hi, b);
      enter(a, b, e);
    });
  };
  auto room = [&](std::int32_t entries) {
    // A grid without entries is valid and gets no list; readers compare the heads before they
    // touch the list.
    return entries < 1 || (list = ondrel_alloc<std::int32_t>(w, Ints * static_cast<long long>(entries), list_name));
  };
  auto store = [&](std::int32_t slot, const std::int32_t *e) { std::copy(e, e + Ints, list + Ints * slot); };
  return qv::pack_boxes(f, head, boxes, room, store);
}

}  // namespace

void pxr_project_point_triangle_3d(const double P[3], const double A[3], const double B[3], const double C[3],
                                   double *d2, double wts[3]) {
  using qv::vec3;
  const vec3 a = vec3::of(A), b = vec3::of(B), c = vec3::of(C), p = vec3::of(P);
  const vec3 n = qv::cross(b - a, c - a);
  const double nn = qv::dot(n, n);
  // A zero normal means the corners are collinear or coincide. There is no plane to project on
  // then, and the sides alone decide the result.
  if (nn != 0) {
    const vec3 m = n * (1 / std::sqrt(nn));
    const vec3 h = p - m * qv::dot(p - a, m);
    // With m of unit length these are twice the signed areas of the triangles that h, the foot of
    // P in the plane, forms with each side. All three are non-negative exactly when h lies in the
    // triangle or on its border.
    const double aA = qv::dot(qv::cross(b - h, c - h), m), aB = qv::dot(qv::cross(c - h, a - h), m),
                 aC = qv::dot(qv::cross(a - h, b - h), m);
    if (aA >= 0 && aB >= 0 && aC >= 0) {
      const vec3 e = h - p;
      *d2 = qv::dot(e, e);
      const double sum = aA + aB + aC;
      // Each weight belongs to the corner opposite its area. For A (0,0,0), B (1,0,0), C (0,1,0)
      // and P (0.25,0.25,2) the areas are 0.5, 0.25 and 0.25, which are also the weights, and d2
      // is 4.
      wts[0] = aA / sum, wts[1] = aB / sum, wts[2] = aC / sum;
      return;
    }
  }
  *d2 = 1e38;
  // When the foot falls outside, the nearest point lies on a side. Side k leaves out corner k,
  // whose weight becomes 0, while s runs from the first listed end to the second.
  const double *sides[3][2] = {{B, C}, {A, C}, {A, B}};
  for (int k = 0; k < 3; ++k) {
    double s = 0, e2 = 0;
    pxr_project_point_segment_3d(P, sides[k][0], sides[k][1], &s, &e2);
    // The negated comparison also skips a distance that is not a number, and on a tie the earlier
    // side stays.
    if (!(e2 < *d2) || !(e2 < 1e38)) continue;
    *d2 = e2;
    if (k == 0) wts[0] = 0, wts[1] = 1 - s, wts[2] = s;
    if (k == 1) wts[0] = 1 - s, wts[1] = 0, wts[2] = s;
    if (k == 2) wts[0] = 1 - s, wts[1] = s, wts[2] = 0;
  }
}

void build_support_grid(xow *w) {
  xos_glo_block &g = w->xos_glo;
  search_grid &G = g.support_grid;
  double lo[3] = {1e38, 1e38, 1e38}, hi[3] = {-1e38, -1e38, -1e38};
  for (int is = 1; is <= g.ns; ++is) {
    const xos_support &s = g.TSMO[is].support;
    for (int v = 0; v < s.np && s.xyz; ++v)
      for (int d = 0; d < 3; ++d)
        lo[d] = std::min(lo[d], s.xyz[3 * v + d]), hi[d] = std::max(hi[d], s.xyz[3 * v + d]);
  }
  // Without any support point the box is still inverted; it is collapsed to the origin, from which
  // size_grid makes a single unit cell.
  if (lo[0] > hi[0])
    for (int d = 0; d < 3; ++d) lo[d] = hi[d] = 0;
  size_grid(3, lo, hi, G.cells, G.min, G.max, &G.inverse_side);
  fill_grid<3, 2>(w, G.cells, G.min, G.inverse_side, g.support_grid_head, g.support_grid_list,
                  "xow->xos_glo.support_grid_head", "xow->xos_glo.support_grid_list", [&](auto &&visit) {
                    for (int is = 1; is <= g.ns; ++is) {
                      const xos_support &s = g.TSMO[is].support;
                      // Triangles are numbered from 1, as are the vertices in tt, while the
                      // coordinates start at 0; hence t - 1 here and the vertex number less 1
                      // below.
                      for (int t = 1; t <= s.nt && s.tt && s.xyz; ++t) {
                        const std::int32_t *v = s.tt + 3 * (t - 1);
                        double a[3] = {1e38, 1e38, 1e38}, b[3] = {-1e38, -1e38, -1e38};
                        for (int q = 0; q < 3; ++q)
                          for (int d = 0; d < 3; ++d) {
                            // The sign of a vertex number can carry the mark set by
                            // find_nearest_surface, so only its absolute value is an index.
                            const double x = s.xyz[3 * (std::abs(v[q]) - 1) + d];
                            a[d] = std::min(a[d], x), b[d] = std::max(b[d], x);
                          }
                        const std::int32_t e[2] = {is, t};
                        visit(e, a, b);
                      }
                    }
                  });
}

void build_smo3d_grid(xow *w) {
  xos_glo_block &g = w->xos_glo;
  search_grid &G = g.smo3d_grid;
  // The box is taken from bbmin and bbmax as they stand, so they must be set before this call. A
  // segment reaching beyond them is still listed, in the border cells.
  size_grid(3, g.bbmin, g.bbmax, G.cells, G.min, G.max, &G.inverse_side);
  fill_grid<3, 3>(w, G.cells, G.min, G.inverse_side, g.smo3d_grid_head, g.smo3d_grid_list,
                  "xow->xos_glo.smo3d_grid_head", "xow->xos_glo.smo3d_grid_list", [&](auto &&visit) {
                    for (int is = 1; is <= g.ns; ++is)
                      for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
                        const xos_curve &c = g.TSMO[is].TC[ic];
                        // Segment k joins points k - 1 and k of the zero-based coordinates, so k
                        // runs from 1 to n - 1 and a curve of one point adds nothing.
                        // find_nearest_curve relies on the same numbering.
                        for (int k = 1; k < c.n && c.xyz; ++k) {
                          double a[3], b[3];
                          for (int d = 0; d < 3; ++d)
                            a[d] = std::min(c.xyz[3 * (k - 1) + d], c.xyz[3 * k + d]),
                            b[d] = std::max(c.xyz[3 * (k - 1) + d], c.xyz[3 * k + d]);
                          const std::int32_t e[3] = {is, ic, k};
                          visit(e, a, b);
                        }
                      }
                  });
}

void build_smo2d_grid(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns <= 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  // The loop ends at the first patch that leaves an error; the patches after it keep the grids
  // they had.
  for (int is = 1; is <= g.ns && !failed(w); ++is) {
    xos_patch &p = g.TSMO[is];
    const double lo[2] = {p.umin, p.vmin}, hi[2] = {p.umax, p.vmax};
    std::int32_t cells[3] = {0, 0, 1};
    double inverse = 0;
    size_grid(2, lo, hi, cells, p.grid_min, p.grid_max, &inverse);
    p.grid_nu = cells[0], p.grid_nv = cells[1];
    // Cells are square in the parameter plane, so both directions share one inverse. A patch of 2
    // by 1 gets side 0.0375 and 64 by 33 cells.
    p.grid_inverse_cell[0] = p.grid_inverse_cell[1] = inverse;
    fill_grid<2, 2>(w, cells, p.grid_min, inverse, p.grid_head, p.grid_list, "TSMO[is].grid_head",
                    "TSMO[is].grid_list", [&](auto &&visit) {
                      for (int ic = 1; ic <= p.nc; ++ic) {
                        const xos_curve &c = p.TC[ic];
                        for (int k = 1; k < c.n && c.uv; ++k) {
                          double a[3] = {}, b[3] = {};
                          for (int d = 0; d < 2; ++d)
                            a[d] = std::min(c.uv[2 * (k - 1) + d], c.uv[2 * k + d]),
                            b[d] = std::max(c.uv[2 * (k - 1) + d], c.uv[2 * k + d]);
                          const std::int32_t e[2] = {ic, k};
                          visit(e, a, b);
                        }
                      }
                    });
  }
}

namespace {

// Scans the grid's cells by layers around P's cell: the first listed
// element fixes how far to look (its distance in cells), then every
// element of those layers is offered to `consider`; false with status 6
// when no layer up to 64 holds anything.
template <int Ints, class First, class Consider>
bool scan_layers(xow *w, const search_grid &G, const std::int32_t *head, const std::int32_t *list,
                 const double P[3], const char *name, First first, Consider consider) {
  xos_glo_block &g = w->xos_glo;
  int c[3];
  // A point outside the grid starts from the nearest border cell, so c is a valid cell for any
  // finite P.
  qv::grid_cell_scaled(frame_of<3>(G.cells, G.min, G.inverse_side), G.inverse_side, P, c);
  auto cell = [&](int k) {
    const std::int32_t *q = g.stack3_ijk + 3 * k;
    // Matches the order of the frame, first axis fastest, but counts from 1 so that head[j - 1] is
    // the start of the cell's entries.
    return 1 + q[0] + G.cells[0] * (q[1] + G.cells[1] * q[2]);
  };
  int start = -1;
  double d2 = 0;
  for (int L = 0; L <= kMostCells && start < 0; ++L) {
    set_cube_layer(w, c[0], c[1], c[2], L, G.cells[0], G.cells[1], G.cells[2]);
    if (failed(w)) return false;
    for (int k = 0; k < g.nstack3 && start < 0; ++k) {
      const int j = cell(k);
      if (head[j] > head[j - 1]) {
        // Only the distance of this element matters here; the second pass offers it again with the
        // rest of its layer.
        if (!first(list + Ints * head[j - 1], &d2)) return false;
        start = L;
      }
    }
  }
  if (start < 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 6, "%s: maximum level reached %d\n", name, kMostCells);
    return false;
  }
  // Anything nearer than the first element is at most trunc(distance / side) + 1 cells away. With
  // side 0.1875, distance 0.5 and start 2 this gives H = 3, so layers 2 and 3 are read. The layers
  // before start were found empty and need no second look.
  const int H = std::max(start, static_cast<int>(std::trunc(std::sqrt(d2) * G.inverse_side)) + 1);
  for (int L = start; L <= std::min(H, kMostCells); ++L) {
    set_cube_layer(w, c[0], c[1], c[2], L, G.cells[0], G.cells[1], G.cells[2]);
    if (failed(w)) return false;
    for (int k = 0; k < g.nstack3; ++k) {
      const int j = cell(k);
      for (int s = head[j - 1]; s < head[j]; ++s)
        if (!consider(list + Ints * s)) return false;
    }
  }
  return true;
}

}  // namespace

void find_nearest_surface(xow *w, const double P[3], int *is, double uv[2], double *d2) {
  xos_glo_block &g = w->xos_glo;
  auto triangle = [&](int patch, int t, double *dist, double wts[3]) {
    const xos_support &s = g.TSMO[patch].support;
    const std::int32_t *v = s.tt + 3 * (t - 1);
    // The first vertex may be negated while its triangle is on the stack; the other two are never
    // marked.
    const int a = std::abs(v[0]), b = v[1], c = v[2];
    pxr_project_point_triangle_3d(P, s.xyz + 3 * (a - 1), s.xyz + 3 * (b - 1), s.xyz + 3 * (c - 1), dist,
                                  wts);
  };
  g.nstack = 0;
  auto first = [&](const std::int32_t *e, double *dist) {
    double wts[3];
    triangle(e[0], e[1], dist, wts);
    return true;
  };
  // Each triangle once: marked by the sign of its first vertex while pushed.
  auto consider = [&](const std::int32_t *e) {
    // The mark lives in the support's own table, so the search changes shared data while it runs
    // and two searches must not overlap on the same block. It works because vertex numbers start
    // at 1: a zero could not show a sign.
    std::int32_t *v = g.TSMO[e[0]].support.tt + 3 * (e[1] - 1);
    if (v[0] < 0) return true;
    if (g.nstack >= g.jmax_stack) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "stack overflow %d\n", g.jmax_stack);
      return false;
    }
    g.stack_ijk[3 * g.nstack] = e[0], g.stack_ijk[3 * g.nstack + 1] = e[1];
    ++g.nstack;
    v[0] = -v[0];
    return true;
  };
  const bool ok =
      g.support_grid_head && scan_layers<2>(w, g.support_grid, g.support_grid_head, g.support_grid_list, P,
                                            "find_nearest_surface", first, consider);
  double best = 0, bw[3] = {};
  int bp = 0, bt = 0;
  for (int k = 0; k < g.nstack; ++k) {
    const int patch = g.stack_ijk[3 * k], t = g.stack_ijk[3 * k + 1];
    std::int32_t *v = g.TSMO[patch].support.tt + 3 * (t - 1);
    // Marks are taken off for every pushed triangle, even when the scan failed, and before any
    // return. A mark left behind would make the next search skip the triangle and would spoil the
    // index v[0] - 1 used for uv below.
    v[0] = -v[0];
    double dist = 0, wts[3];
    triangle(patch, t, &dist, wts);
    if (!bp || dist < best) best = dist, bp = patch, bt = t, std::copy(wts, wts + 3, bw);
  }
  g.nstack = 0;
  // On failure is, uv and d2 keep the caller's values. An error already raised by the scan is not
  // overwritten.
  if (!ok || !bp) {
    if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 4, "find_nearest_surface: no support grid\n");
    return;
  }
  const xos_support &s = g.TSMO[bp].support;
  const std::int32_t *v = s.tt + 3 * (bt - 1);
  *is = bp;
  // The barycentric weights of the nearest point carry over to the parameter plane: weights 0.5,
  // 0.25, 0.25 on corners (0,0), (1,0), (0,1) give uv (0.25, 0.25).
  for (int d = 0; d < 2; ++d)
    uv[d] = bw[0] * s.uv[2 * (v[0] - 1) + d] + bw[1] * s.uv[2 * (v[1] - 1) + d] +
            bw[2] * s.uv[2 * (v[2] - 1) + d];
  *d2 = best;
}

void find_nearest_curve(xow *w, const double P[3], int *is, int *ic, double *t, double *d2) {
  xos_glo_block &g = w->xos_glo;
  double best = 0, bs = 0;
  int bp = 0, bc = 0, bk = 0;
  auto project = [&](const std::int32_t *e, double *dist, double *s) {
    const xos_curve &c = g.TSMO[e[0]].TC[e[1]];
    if (!c.xyz) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "ilist %d is %d ic %d: null pointer xyz\n",
                     static_cast<int>((e - g.smo3d_grid_list) / 3), e[0], e[1]);
      return false;
    }
    pxr_project_point_segment_3d(P, c.xyz + 3 * (e[2] - 1), c.xyz + 3 * e[2], s, dist);
    return true;
  };
  auto take = [&](const std::int32_t *e, double dist, double s) {
    // A segment listed in several cells is simply measured again; the strict comparison makes the
    // repeat harmless, so no marks are needed here.
    if (!bp || dist < best) best = dist, bs = s, bp = e[0], bc = e[1], bk = e[2];
  };
  auto first = [&](const std::int32_t *e, double *dist) {
    double s = 0;
    if (!project(e, dist, &s)) return false;
    take(e, *dist, s);
    return true;
  };
  auto consider = [&](const std::int32_t *e) {
    double dist = 0, s = 0;
    if (!project(e, &dist, &s)) return false;
    take(e, dist, s);
    return true;
  };
  if (!g.smo3d_grid_head || !scan_layers<3>(w, g.smo3d_grid, g.smo3d_grid_head, g.smo3d_grid_list, P,
                                            "find_nearest_curve", first, consider)) {
    if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 4, "find_nearest_curve: no curve grid\n");
    return;
  }
  // A successful scan has passed through take at least once, so bp and bc are set. The parameters
  // t count from 1, so segment bk runs from t[bk] to t[bk + 1]: values 1 and 3 with bs 0.25 give
  // 1.5. Without t the result is only the fraction along the segment.
  const xos_curve &c = g.TSMO[bp].TC[bc];
  *is = bp, *ic = bc, *d2 = best;
  *t = c.t ? c.t[bk] + bs * (c.t[bk + 1] - c.t[bk]) : bs;
}

// Walks all curves directly and needs none of the grids. P selects an end point, Q then selects a
// curve at that point, and P is finally placed along that curve to give the side. If no curve is
// found, is and ic are 0 and side is 1.
void pxr_oriented_curve_from_points(xow *w, const double P[3], const double Q[3], int *is, int *ic,
                                    int *side) {
  const xos_glo_block &g = w->xos_glo;
  *is = *ic = 0;
  *side = 1;
  auto each_curve = [&](auto &&visit) {
    for (int p = 1; g.TSMO && p <= g.ns; ++p)
      for (int c = 1; c <= g.TSMO[p].nc; ++c)
        if (g.TSMO[p].TC[c].xyz && g.TSMO[p].TC[c].n >= 1) visit(p, c, g.TSMO[p].TC[c]);
  };
  // The nearest curve end to P names its point.
  double best = 1e38;
  int v = 0;
  each_curve([&](int, int, const xos_curve &c) {
    for (int end = 0; end < 2; ++end) {
      // End 0 is the first point of the curve and end 1 the last, in step with the two entries of
      // iglope.
      const double d2 = qv::dist2_3(P, c.xyz + 3 * (end == 0 ? 0 : c.n - 1));
      if (d2 < best) best = d2, v = c.iglope[end];
    }
  });
  // Among the curves ending there, the one passing nearest to Q.
  best = 1e38;
  each_curve([&](int p, int k, const xos_curve &c) {
    // Curves are matched by point number, not by coordinates, and need two points to have a
    // segment to measure.
    if (c.n < 2 || (c.iglope[0] != v && c.iglope[1] != v)) return;
    for (int j = 1; j < c.n; ++j) {
      double s = 0, d2 = 0;
      pxr_project_point_segment_3d(Q, c.xyz + 3 * (j - 1), c.xyz + 3 * j, &s, &d2);
      if (d2 < best) best = d2, *is = p, *ic = k;
    }
  });
  if (!*is) return;
  // Which half of it P lies in.
  const xos_curve &c = g.TSMO[*is].TC[*ic];
  // Without lengths along the curve the halves cannot be told apart, and side stays 1.
  if (!c.s3d) return;
  best = 1e38;
  double at = 0;
  for (int j = 1; j < c.n; ++j) {
    double s = 0, d2 = 0;
    pxr_project_point_segment_3d(P, c.xyz + 3 * (j - 1), c.xyz + 3 * j, &s, &d2);
    // s3d counts from 1 like t, so segment j runs from s3d[j] to s3d[j + 1]. With a last value of
    // 10, a position of 3 gives side 1, while 5 or more gives -1, the exact middle included.
    if (d2 < best) best = d2, at = c.s3d[j] + s * (c.s3d[j + 1] - c.s3d[j]);
  }
  *side = c.s3d[c.n] / 2 > at ? 1 : -1;
}
