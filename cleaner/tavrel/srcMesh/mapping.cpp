/*
 * Meshes a surface patch from its contour by mapping regular grids onto it. mappsx sends a patch
 * with three equal sides to a triangular grid when triangles are wanted, and the rest to qmapsx,
 * which handles four-sided grids, one-cell-wide strips, and polygons cut into one grid per corner
 * around a centre. Contour points come first in uv and xyz, inner points are placed in uv,
 * evaluated on the surface, then smoothed with the contour fixed. The mesh counts enter as
 * capacities and leave as results, both 0 when the patch is refused.
 */
#include "cleaner/tavrel/srcMesh/mapping.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/quad_cutting.h"
#include "cleaner/tavrel/srcMesh/structured.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "common/numerics/vec.h"

namespace tavrel {

namespace {

// Length counts reals. A null reservation is passed on, and callers test it before use.
double *reals(pm_memory M, std::string_view name, word length) {
  return reinterpret_cast<double *>(pm_reserve_named(M, name, length));
}

void release(pm_memory M, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) pm_release_named(M, name);
}

const double *at3(const double *xyz, word p) { return xyz + 3 * (p - 1); }

// Callers treat the larger value as the worse triangle.
double inverse_quality(const double *xyz, word a, word b, word c) {
  double q = 0.0;
  pm_tri_quality(3, at3(xyz, a), at3(xyz, b), at3(xyz, c), 1, q);
  return q;
}

// The two grid rules compare the worst triangle of each diagonal and alternate when they are
// close; strip compares the sums. grid_no_area skips the area test that comes first in the others.
enum class split_rule { grid, strip, grid_no_area };

// The diagonal a quadrangle is split along: true for 2-4. `even`: its row
// plus column is even (grid rules only).
bool split_along_24(const double *xyz, const word *v, split_rule rule, bool even) {
  if (rule != split_rule::grid_no_area) {
    // h is the area when cut along 1-3, i when cut along 2-4. They differ when the quadrangle is
    // warped or not convex, and the cut with the clearly smaller area wins: h = 1.4 and i = 1 give
    // r = 0.4, hence 2-4.
    double h = pm_tri_area_3d(at3(xyz, v[0]), at3(xyz, v[1]), at3(xyz, v[2])) +
               pm_tri_area_3d(at3(xyz, v[0]), at3(xyz, v[2]), at3(xyz, v[3]));
    double i = pm_tri_area_3d(at3(xyz, v[0]), at3(xyz, v[1]), at3(xyz, v[3])) +
               pm_tri_area_3d(at3(xyz, v[1]), at3(xyz, v[2]), at3(xyz, v[3]));
    double m = std::min(h, i);
    // The ratio below would divide by almost nothing. The same preference for the smaller area
    // holds: 2-4 when i alone is tiny, 1-3 when h is.
    if (m < 1e-7) return h >= 1e-7;
    double r = (h - i) / m;
    if (r > 0.3) return true;
    if (r < -0.3) return false;
  }
  double q123 = inverse_quality(xyz, v[0], v[1], v[2]), q134 = inverse_quality(xyz, v[0], v[2], v[3]);
  double q124 = inverse_quality(xyz, v[0], v[1], v[3]), q234 = inverse_quality(xyz, v[1], v[2], v[3]);
  if (rule == split_rule::strip) return !(q124 + q234 > q123 + q134);
  // One bad triangle decides, not the average: w13 = 2 against w24 = 1.2 exceeds 1.5 times and
  // gives 2-4. Within that margin the parity of the cell makes the diagonals alternate.
  double w13 = std::max(q123, q134), w24 = std::max(q124, q234);
  if (w13 > 1.5 * w24) return true;
  if (w24 > 1.5 * w13) return false;
  return !even;
}

// Splits the quadrangles of a grid of n rows written at `quads` (column
// by column), the triangles appended at `extra`.
void split_grid(const double *xyz, word *quads, word n, word e, split_rule rule, word *extra) {
  word count = (n - 1) * (e - 1), appended = 0;
  for (word q = 0; q < count; ++q) {
    // Recovers row and column from the order pm_grid_numbering writes. With n = 4, q = 5 is row 3,
    // column 2, an odd cell.
    word k = q % (n - 1) + 1, l = q / (n - 1) + 1;
    word *v = quads + 4 * q;
    pm_split_quad(v, extra + 4 * appended++, 4, split_along_24(xyz, v, rule, (k + l) % 2 == 0));
  }
}

// The worst quality after smoothing passes the bound, or the bound is off.
bool smoothed_quality_passes(double q, double qmaxi) { return !(qmaxi >= 1.0 && qmaxi < 100000.0 && q < 1.0 / qmaxi); }

// Recomputes xyz from uv for points 1 to np, the contour included, which is why callers save the
// contour positions and put them back afterwards. A failure goes through the error exit and then
// returns false, since that exit may return.
bool evaluate(pm_memory M, pm_patch_mesh &m, word np) {
  pm_reset_scaling();
  word status = 0;
  pm_eval_surface_points(M, pm_sticky_value(0), np, m.uv, m.xyz, status);
  if (status != 0) {
    pm_set_error_code(status);
    pm_error_exit();
    return false;
  }
  return true;
}

// Room for np points and ne elements in the result, else code 6 and the
// error exit.
bool fits(word vcap, word ecap, word np, word ne) {
  if (np <= vcap && ne <= ecap) return true;
  word lang = pm_system_value("LANGUE");
  pm_write(pm_system_value("IMPRIMANTE"), lang == 1 ? "(' %% ERROR : TOO MANY POINTS OR TRIANGLES FOR THE RESULT')"
                                                    : "(' %% ERREUR : TROP DE POINTS OU DE TRIANGLES POUR LE RESULTAT')");
  pm_set_error_code(6);
  pm_error_exit();
  return false;
}

// Cumulated length along n points of 3 reals over the total (uniform when
// the polyline has no length).
void arc_parameters(const double *s, word n, double *t) {
  // Needs at least two points. Segments of length 1 and 3 give 0, 0.25 and 1.
  t[0] = 0.0;
  for (word k = 1; k < n; ++k) t[k] = t[k - 1] + qv::dist3(s + 3 * (k - 1), s + 3 * k);
  double total = t[n - 1];
  // A NaN stays, for the lookup to refuse.
  for (word k = 0; k < n; ++k)
    t[k] = total == 0.0 ? static_cast<double>(k) / static_cast<double>(n - 1) : t[k] / total;
  t[n - 1] = 1.0;
}

void refused_memory() {
  pm_set_error_code(6);
  pm_error_exit();
}

}  // namespace

void pm_grid_numbering(word n, word e, const word *per2, word *elements, word *perm) {
  // per2 lists the contour first, once around from node (1, 1) along the first column, then the
  // inner nodes. With n = e = 3 and per2 = 1 to 9, the perm rows are 1 8 7, 2 9 6 and 3 4 5, and
  // the first quadrangle is 1 2 9 8.
  word next = 0;
  auto idx = [e](word k, word l) { return (k - 1) * e + (l - 1); };
  for (word k = 1; k <= n; ++k) perm[idx(k, 1)] = per2[next++];
  for (word l = 2; l <= e; ++l) perm[idx(n, l)] = per2[next++];
  for (word k = n - 1; k >= 1; --k) perm[idx(k, e)] = per2[next++];
  for (word l = e - 1; l >= 2; --l) perm[idx(1, l)] = per2[next++];
  for (word k = 2; k <= n - 1; ++k)
    for (word l = 2; l <= e - 1; ++l) perm[idx(k, l)] = per2[next++];
  word *out = elements;
  // Rows run fastest; split_grid relies on this order to find the parity of a cell.
  for (word l = 1; l <= e - 1; ++l)
    for (word k = 1; k <= n - 1; ++k) {
      out[0] = perm[idx(k, l)];
      out[1] = perm[idx(k + 1, l)];
      out[2] = perm[idx(k + 1, l + 1)];
      out[3] = perm[idx(k, l + 1)];
      out += 4;
    }
}

bool pm_map_grid(pm_memory M, word n, word e, const word *per2, word *elements, double *uv) {
  // The contour nodes named by per2 must have their uv positions before the call; b is their
  // number, 8 for a 3 by 3 grid. False comes from a failed reservation, before elements or uv are
  // touched, and the caller raises the error.
  const word nodes = n * e, b = 2 * (n + e) - 4;
  double *no4s = reals(M, "NO4S", 2 * nodes), *npsd = reals(M, "NPSD", 2 * (n + e)),
         *xaac = reals(M, "XAAC", 6 * (n + e)), *xpoi = reals(M, "XPOI", nodes), *ypoi = reals(M, "YPOI", nodes);
  word *perm = pm_reserve_named(M, "PERM", nodes);
  auto drop = [&] { release(M, {"PERM", "YPOI", "XPOI", "XAAC", "NPSD", "NO4S"}); };
  if (no4s == nullptr || npsd == nullptr || xaac == nullptr || xpoi == nullptr || ypoi == nullptr ||
      perm == nullptr) {
    drop();
    return false;
  }
  std::fill(no4s, no4s + 2 * nodes, 0.0);
  pm_grid_numbering(n, e, per2, elements, perm);
  for (word g = 0; g < nodes; ++g) std::copy(uv + 2 * (perm[g] - 1), uv + 2 * perm[g], no4s + 2 * g);
  // The first b entries of per2 are the contour in walking order, the form in which the
  // interpolation receives it.
  for (word j = 0; j < b; ++j) {
    xpoi[j] = uv[2 * (per2[j] - 1)];
    ypoi[j] = uv[2 * (per2[j] - 1) + 1];
  }
  pm_coons_patch(n, e, no4s, xpoi, ypoi, ypoi, npsd, xaac, 2);
  // Only the inner nodes take the interpolated positions.
  for (word k = 2; k <= n - 1; ++k)
    for (word l = 2; l <= e - 1; ++l) {
      // Contour nodes can belong to the neighbouring grid of a polygon too, so their positions
      // must not shift by even a rounding error.
      word g = (k - 1) * e + (l - 1);
      std::copy(no4s + 2 * g, no4s + 2 * g + 2, uv + 2 * (perm[g] - 1));
    }
  drop();
  return true;
}

void pm_polygon_split_counts(word ns, const word *S, word *npco, word &err) {
  // The error stands until the last test passes; on refusal npco may be partly filled.
  err = 1;
  if (ns != 3 && ns != 5 && ns != 6 && ns != 7) return;
  for (word k = 0; k < ns; ++k)
    if (S[k] < 3) return;
  // Side numbers wrap around, so s(0) is the last side.
  auto s = [&](word i) { return S[((i - 1) % ns + ns) % ns]; };
  for (word i = 1; i <= ns; ++i) {
    // The counts must satisfy S(k) = N(k-1) + N(k+1) - 1 on each side, so that its two pieces
    // match the grids at its ends. Each case solves this system for N(i) = (E + 1) / 2. Three
    // sides of 5 points give E = 5 and N = 3.
    word E = 0;
    switch (ns) {
      case 3: E = -s(i) + s(i + 1) + s(i + 2); break;
      case 5: E = s(i - 1) + s(i) + s(i + 1) - s(i + 2) - s(i + 3); break;
      case 6: E = s(i - 1) + s(i + 1) - s(i + 3); break;
      default: E = -s(i) + s(i + 1) + s(i + 2) - s(i + 3) - s(i + 4) + s(i + 5) + s(i + 6); break;
    }
    // An even E has no whole solution: sides 5, 5, 4 give E = 4 for the first one. Negative odd
    // values get past this test and are caught by the minimum of 2 below.
    if (E % 2 == 0) return;
    npco[i - 1] = (E + 1) / 2;
  }
  for (word i = 0; i < ns; ++i)
    if (npco[i] < 2) return;
  err = 0;
}

bool pm_map_polygon_patch(pm_memory M, pm_patch_mesh &m, word nc, word ns, const word *S, const word *npco,
                          word quads_wanted, word &np, word &ne) {
  // The counts must hold the capacities on entry; the sizes reached go to np and ne, not to m.
  // Points are numbered as contour, centre, inner points of the dividing lines, then inner points
  // of the grids.
  const word vcap = m.vertex_count, ecap = m.element_count;
  auto N = [&](word k) { return npco[((k - 1) % ns + ns) % ns]; };
  // First contour node of side k (from 1), and a contour node wrapped.
  std::vector<word> first(static_cast<std::size_t>(ns + 1), 1);
  // Consecutive sides share a corner, hence the - 1: three sides of 5 points start at 1, 5 and 9.
  for (word k = 1; k < ns; ++k) first[k] = first[k - 1] + S[k - 1] - 1;
  auto contour = [&](word p) { return (p - 1) % nc + 1; };

  // The counts first, so that nothing is written beyond the result.
  word total_points = nc + 1, total_elements = 0;
  // For three sides of 5 points every N is 3: 12 contour points, the centre, and one line point
  // and one grid point per side make 19 points, with 12 quadrangles or 24 triangles.
  for (word k = 1; k <= ns; ++k) {
    if (N(k) >= 3) total_points += N(k) - 2;
    word n = N(k - 1), e = N(k);
    total_points += (n - 2) * (e - 2);
    total_elements += (n - 1) * (e - 1) * (quads_wanted != 0 ? 1 : 2);
  }
  if (!fits(vcap, ecap, total_points, total_elements)) return false;

  double *centre = m.uv + 2 * nc;
  // The centre is the mean of the contour points in the uv plane.
  centre[0] = centre[1] = 0.0;
  for (word p = 0; p < nc; ++p) centre[0] += m.uv[2 * p], centre[1] += m.uv[2 * p + 1];
  centre[0] /= static_cast<double>(nc), centre[1] /= static_cast<double>(nc);
  const word c = nc + 1;
  np = c;
  ne = 0;
  word *numd = pm_reserve_named(M, "NUMD", ns);
  if (numd == nullptr) {
    refused_memory();
    return false;
  }
  for (word k = 1; k <= ns; ++k) {
    if (N(k) < 3) {
      numd[k - 1] = 0;
      continue;
    }
    // Line k runs from the split node of side k to the centre with N(k) nodes, both ends included.
    // Its inner points are made once here and used by the two grids it separates, which keeps the
    // mesh joined.
    numd[k - 1] = np + 1;
    // Side k is split at its node N(k - 1).
    const double *P = m.uv + 2 * (contour(first[k - 1] + N(k - 1) - 1) - 1);
    for (word j = 1; j <= N(k) - 2; ++j) {
      double *q = m.uv + 2 * np;
      double w = static_cast<double>(j) / static_cast<double>(N(k) - 1);
      q[0] = P[0] + w * (centre[0] - P[0]);
      q[1] = P[1] + w * (centre[1] - P[1]);
      ++np;
    }
  }
  auto line_point = [&](word k, word j) { return numd[(k - 1 + ns) % ns] + j - 1; };  // inner point j of line k
  for (word k = 1; k <= ns; ++k) {
    word n = N(k - 1), e = N(k);
    word *per2 = pm_reserve_named(M, "PER2", n * e);
    if (per2 == nullptr) {
      release(M, {"NUMD"});
      refused_memory();
      return false;
    }
    // The grid contour follows side k to its split node, line k to the centre, line k - 1 back
    // outwards, then side k - 1 from its split node to the corner. For three sides of 5 points and
    // k = 1 this lists 1 2 3 14 13 16 11 12, then the new inner point 17.
    word at = 0;
    for (word i = 0; i < n; ++i) per2[at++] = contour(first[k - 1] + i);
    for (word j = 1; j <= e - 2; ++j) per2[at++] = line_point(k, j);
    per2[at++] = c;
    for (word j = n - 2; j >= 1; --j) per2[at++] = line_point(k - 1, j);
    word side = (k - 2 + ns) % ns;  // side k - 1, from 0
    word split = first[side] + N(k - 2) - 1;
    for (word i = 0; i < e - 1; ++i) per2[at++] = contour(split + i);
    // These points get their numbers here and their uv positions in pm_map_grid.
    for (word i = 0; i < (n - 2) * (e - 2); ++i) per2[at++] = ++np;
    word *quads = m.elements + 4 * ne;
    if (!pm_map_grid(M, n, e, per2, quads, m.uv)) {
      release(M, {"PER2", "NUMD"});
      refused_memory();
      return false;
    }
    word count = (n - 1) * (e - 1);
    ne += count;
    // Choosing the diagonals needs the 3D positions, so the points made so far are evaluated
    // before this grid is split.
    if (!evaluate(M, m, np)) {
      release(M, {"PER2", "NUMD"});
      return false;
    }
    if (quads_wanted == 0) {
      // The appended triangles follow this grid's own quadrangles, and the next grid starts after
      // both.
      split_grid(m.xyz, quads, n, e, split_rule::grid_no_area, m.elements + 4 * ne);
      ne += count;
    }
    release(M, {"PER2"});
  }
  release(M, {"NUMD"});
  return true;
}

void qmapsx(pm_memory M, pm_patch_mesh &m, word nc, word ns, const word *S, word quads_wanted, double qmaxi) {
  // The capacities are read before the counts are cleared; from then on an early return leaves an
  // empty result.
  const word vcap = m.vertex_count, ecap = m.element_count;
  const word unit = pm_system_value("IMPRIMANTE"), talk = pm_system_value("BAVARD");
  m.vertex_count = m.element_count = 0;
  double *tmpc = reals(M, "TMPC", 3 * nc);
  if (tmpc == nullptr) {
    refused_memory();
    return;
  }
  std::memcpy(tmpc, m.xyz, static_cast<std::size_t>(3 * nc) * sizeof(double));
  word np = 0, ne = 0, nfix = nc;
  bool ok = false;
  if (ns == 4 && S != nullptr) {
    const word n = S[0], e = S[1];
    // Opposite sides must have equal counts. A count of 1 stands for the short side of a strip,
    // which needs at least 3 points along the other.
    bool counts = S[2] == n && S[3] == e && n >= 1 && e >= 1 && !(n == 1 && e <= 2) && !(e == 1 && n == 2);
    if (counts && n != 1 && e != 1 && nc == 2 * (n + e) - 4) {
      const word quads = (n - 1) * (e - 1);
      np = n * e;
      if (fits(vcap, ecap, np, quads_wanted != 0 ? quads : 2 * quads)) {
        word *per2 = pm_reserve_named(M, "PER2", np);
        if (per2 == nullptr) {
          release(M, {"TMPC"});
          refused_memory();
          return;
        }
        // The patch numbering already is the contour walk followed by the inner nodes, so the
        // identity is enough. With n = 4 and e = 3 there are 10 contour points, 12 points in all
        // and 6 quadrangles.
        for (word i = 0; i < np; ++i) per2[i] = i + 1;
        bool mapped = pm_map_grid(M, n, e, per2, m.elements, m.uv);
        release(M, {"PER2"});
        if (!mapped) {
          release(M, {"TMPC"});
          refused_memory();
          return;
        }
        if (!evaluate(M, m, np)) {
          release(M, {"TMPC"});
          return;
        }
        ne = quads;
        if (quads_wanted == 0) {
          split_grid(m.xyz, m.elements, n, e, split_rule::grid, m.elements + 4 * quads);
          ne = 2 * quads;
        }
        ok = true;
      }
    } else if (counts && (n == 1 || e == 1)) {
      // A strip: point k of one long side faces point 2mm - k of the other.
      const word mm = std::max(n, e);
      if (nc == 2 * mm - 2 && fits(vcap, ecap, nc, quads_wanted != 0 ? mm - 1 : 2 * mm - 4)) {
        word *E = m.elements;
        auto put = [&](word i, word a, word b, word c, word d) {
          word *v = E + 4 * (i - 1);
          v[0] = a, v[1] = b, v[2] = c, v[3] = d;
        };
        // Both ends close with a triangle, marked by a 0 in the fourth place. For mm = 5 and 8
        // points the elements are 1 2 8, 2 3 7 8, 3 4 6 7 and 4 5 6. No point is added, so nothing
        // has to be evaluated.
        put(1, 1, 2, 2 * mm - 2, 0);
        for (word k = 2; k <= mm - 2; ++k) put(k, k, k + 1, 2 * mm - 1 - k, 2 * mm - k);
        put(mm - 1, mm - 1, mm, mm + 1, 0);
        ne = mm - 1;
        np = nc;
        if (quads_wanted == 0)
          for (word k = 2; k <= mm - 2; ++k) {
            word *v = E + 4 * (k - 1);
            pm_split_quad(v, E + 4 * ne++, 4, split_along_24(m.xyz, v, split_rule::strip, true));
          }
        nfix = nc;
        ok = true;
      }
    }
  } else if (S != nullptr && ns >= 3 && ns <= 7) {
    word *npco = pm_reserve_named(M, "NPCO", ns);
    // A failed reservation leaves err at 1, and the patch is refused like one whose counts do not
    // fit.
    word err = 1;
    if (npco != nullptr) pm_polygon_split_counts(ns, S, npco, err);
    word expected = 0;
    for (word k = 0; k < ns; ++k) expected += S[k] - 1;
    if (err == 0 && expected == nc) {
      // pm_map_polygon_patch reads its capacities from these counts, so they are put back for the
      // call and cleared again after it.
      m.vertex_count = vcap, m.element_count = ecap;
      ok = pm_map_polygon_patch(M, m, nc, ns, S, npco, quads_wanted, np, ne);
      m.vertex_count = m.element_count = 0;
    }
    release(M, {"NPCO"});
  }
  if (ok && ne > 0) {
    if (talk < 0) pm_write_list(unit, {"REGULARISATION FINALE "});
    double q = 0.0;
    regv25(M, m.uv, m.xyz, m.elements, 4, ne, np, nfix, 3, 3, q);
    if (talk < 0) pm_write_list(unit, {"QMAXI QMAX 1/QMAXI ", qmaxi, q, 1.0 / qmaxi});
    // With qmaxi = 4 the quality must reach 0.25. A qmaxi below 1, or of 100000 and more, accepts
    // any quality.
    if (!smoothed_quality_passes(q, qmaxi)) {
      ok = false;
      if (talk < 0) pm_write_list(unit, {" QMAPSX Refus", q});
    } else if (talk < 0) {
      pm_write_list(unit, {" QMAPSX Ok", q});
    }
  }
  // Evaluation and smoothing work on xyz; the contour gets back exactly the positions the caller
  // gave.
  std::memcpy(m.xyz, tmpc, static_cast<std::size_t>(3 * nc) * sizeof(double));
  release(M, {"TMPC"});
  m.element_count = ok ? ne : 0;
  m.vertex_count = ok ? np : 0;
}

void pm_line_through_points(double x1, double y1, double x2, double y2, double &a, double &b, double &c) {
  // The line is a x + b y + c = 0: points (1, 0) and (0, 1) give 1, 1, -1. Two equal points give
  // three zeros.
  a = y2 - y1;
  b = x1 - x2;
  c = (x2 - x1) * y1 - (y2 - y1) * x1;
}

bool pm_fill_three_sided(word n, const double *s1, const double *s2, const double *s3, double *t1, double *t2,
                         double *t3, double *points, word first) {
  // A single point has no length to divide by; its parameters are 0 and nothing is filled.
  if (n < 2) {
    if (n >= 1) t1[0] = t2[0] = t3[0] = 0.0;
    return true;
  }
  arc_parameters(s1, n, t1);
  arc_parameters(s2, n, t2);
  arc_parameters(s3, n, t3);
  // Side s at parameter x, linear within the interval holding it.
  auto along = [n](const double *s, const double *t, double x, double *out) {
    // Written as a negation so that a NaN, in x or in the parameters, is refused too.
    if (!(x >= t[0] && x <= t[n - 1])) return false;
    word k = 1;
    while (k < n - 1 && !(x < t[k])) ++k;
    // Repeated side points give an interval of no length; weight 0 avoids the division.
    double a = t[k - 1], b = t[k], w = b > a ? (x - a) / (b - a) : 0.0;
    for (int c = 0; c < 3; ++c) out[c] = (1 - w) * s[3 * (k - 1) + c] + w * s[3 * k + c];
    return true;
  };
  auto meet = [](const double *l, const double *m, double &x, double &y) {
    double det = l[0] * m[1] - m[0] * l[1];
    x = (l[1] * m[2] - m[1] * l[2]) / det;
    y = (l[2] * m[0] - m[2] * l[0]) / det;
  };
  // Side 1 runs from A to B, side 2 from B to C and side 3 from A to C, not back from C. In the
  // parameter triangle A is (0, 0), B is (1, 0) and C is (0, 1).
  const double *B = s2, *C = s3 + 3 * (n - 1), *A = s1;
  word slot = first;
  for (word j = 2; j <= n - 2; ++j)
    for (word i = 2; i <= n - j; ++i) {
      double L1[3], L2[3], L3[3];
      // Three lines join matching nodes on pairs of sides. With evenly spaced points they meet in
      // one place: for n = 4 and i = j = 2 they are x = 1/3, y = 1/3 and x + y = 2/3. Uneven sides
      // make a small triangle instead, and the mean of its corners is used.
      double u = t2[n - i];  // t2(n + 1 - i)
      pm_line_through_points(t1[i - 1], 0.0, 1.0 - u, u, L1[0], L1[1], L1[2]);
      pm_line_through_points(1.0 - t2[j - 1], t2[j - 1], 0.0, t3[j - 1], L2[0], L2[1], L2[2]);
      pm_line_through_points(t1[i + j - 2], 0.0, 0.0, t3[i + j - 2], L3[0], L3[1], L3[2]);
      double x12, y12, x13, y13, x23, y23;
      meet(L1, L2, x12, y12);
      meet(L1, L3, x13, y13);
      meet(L2, L3, x23, y23);
      double xi = (x12 + x13 + x23) / 3.0, eta = (y12 + y13 + y23) / 3.0, w = 1.0 - xi - eta;
      double P1[3], P2[3], P3[3];
      if (!along(s1, t1, xi, P1) || !along(s2, t2, eta, P2) || !along(s3, t3, xi + eta, P3)) {
        // Stops here even when the error exit only returns.
        pm_error_exit();
        return false;
      }
      // Each side point has one corner's share removed, so that a corner is not counted twice. On
      // straight sides the three terms reduce to w A, xi B and eta C, the plain barycentric point.
      double *X = points + 3 * (slot - 1);
      for (int c = 0; c < 3; ++c)
        X[c] = (P1[c] - xi * B[c]) * w / (1.0 - xi) + (P2[c] - eta * C[c]) * xi / (1.0 - eta) +
               (P3[c] - w * A[c]) * eta / (xi + eta);
      ++slot;
    }
  return true;
}

void pm_triangle_grid_numbering(word n, const word *nugl, word &ne, word *elements, word *perm) {
  // Row r (from 1) starts at node index (r - 1)(2n - r + 2) / 2.
  auto node = [n](word r, word k) { return (r - 1) * (2 * n - r + 2) / 2 + (k - 1); };
  // Row r holds n - r + 1 nodes. The contour goes along row 1, down the row ends and back up the
  // row starts. With n = 4 and nugl = 1 to 10 the rows are 1 2 3 4, then 9 10 5, then 8 6, then 7.
  word next = 0;
  for (word k = 1; k <= n; ++k) perm[node(1, k)] = nugl[next++];
  for (word r = 2; r <= n; ++r) perm[node(r, n - r + 1)] = nugl[next++];
  for (word r = n - 1; r >= 2; --r) perm[node(r, 1)] = nugl[next++];
  for (word r = 2; r <= n - 1; ++r)
    for (word k = 2; k <= n - r; ++k) perm[node(r, k)] = nugl[next++];
  ne = 0;
  for (word r = 1; r <= n - 1; ++r) {
    word m = n - r + 1;
    for (word k = 1; k <= m - 1; ++k) {
      word *v = elements + 4 * ne++;
      v[0] = perm[node(r, k)], v[1] = perm[node(r, k + 1)], v[2] = perm[node(r + 1, k)], v[3] = 0;
      // The triangle filling the gap to the next row is absent at the end of a row. For n = 4 the
      // first two elements are 1 2 9 and 2 10 9, and there are (n - 1) squared = 9 in all.
      if (k <= m - 2) {
        v = elements + 4 * ne++;
        v[0] = perm[node(r, k + 1)], v[1] = perm[node(r + 1, k + 1)], v[2] = perm[node(r + 1, k)], v[3] = 0;
      }
    }
  }
}

void pm_map_triangle_patch(pm_memory M, pm_patch_mesh &m, const word *S, double qmaxi) {
  const word vcap = m.vertex_count, ecap = m.element_count;
  m.vertex_count = m.element_count = 0;
  // Side 1 gives the count for all three sides; the caller has checked that they are equal. n = 4
  // gives 10 nodes, 9 of them on the contour.
  const word n = S[0], nodes = n * (n + 1) / 2, nc = 3 * n - 3;
  if (n < 2 || !fits(vcap, ecap, nodes, (n - 1) * (n - 1))) return;
  word *nugl = pm_reserve_named(M, "NUGL", nodes), *perm = pm_reserve_named(M, "PERM", nodes);
  double *no4s = reals(M, "NO4S", 3 * nodes), *cox1 = reals(M, "COX1", 3 * n), *cox2 = reals(M, "COX2", 3 * n),
         *cox3 = reals(M, "COX3", 3 * n), *cof1 = reals(M, "COF1", n), *cof2 = reals(M, "COF2", n),
         *cof3 = reals(M, "COF3", n), *tmpc = reals(M, "TMPC", 3 * nc);
  auto drop = [&] {
    release(M, {"TMPC", "COF3", "COF2", "COF1", "COX3", "COX2", "COX1", "NO4S", "PERM", "NUGL"});
  };
  if (nugl == nullptr || perm == nullptr || no4s == nullptr || cox1 == nullptr || cox2 == nullptr ||
      cox3 == nullptr || cof1 == nullptr || cof2 == nullptr || cof3 == nullptr || tmpc == nullptr) {
    drop();
    refused_memory();
    return;
  }
  std::memcpy(tmpc, m.xyz, static_cast<std::size_t>(3 * nc) * sizeof(double));
  std::fill(no4s, no4s + 3 * nodes, 0.0);
  for (word i = 0; i < nodes; ++i) nugl[i] = i + 1;
  word ne = 0;
  pm_triangle_grid_numbering(n, nugl, ne, m.elements, perm);
  // Node slots by point number: the inner nodes are numbered in the
  // filling's order.
  for (word p = 0; p < nc; ++p) {
    no4s[3 * p] = m.uv[2 * p];
    no4s[3 * p + 1] = m.uv[2 * p + 1];
  }
  auto side_point = [&](double *list, word j, word p) {
    list[3 * j] = m.uv[2 * (p - 1)], list[3 * j + 1] = m.uv[2 * (p - 1) + 1], list[3 * j + 2] = 0.0;
  };
  // Side 3 is listed from point 1 backwards, as the filling expects: for n = 4 the sides are 1 2 3
  // 4, then 4 5 6 7, then 1 9 8 7. The third coordinate is 0 because the filling is done in the uv
  // plane.
  for (word j = 0; j < n; ++j) {
    side_point(cox1, j, j + 1);
    side_point(cox2, j, n + j);
    side_point(cox3, j, j == 0 ? 1 : nc + 1 - j);
  }
  // The inner nodes come after the contour, row by row, as numbered.
  if (!pm_fill_three_sided(n, cox1, cox2, cox3, cof1, cof2, cof3, no4s, nc + 1)) {
    drop();
    return;
  }
  for (word p = nc; p < nodes; ++p) {
    m.uv[2 * p] = no4s[3 * p];
    m.uv[2 * p + 1] = no4s[3 * p + 1];
  }
  if (!evaluate(M, m, nodes)) {
    drop();
    return;
  }
  double q = 0.0;
  regv25(M, m.uv, m.xyz, m.elements, 4, ne, nodes, nc, 3, 3, q);
  // The contour keeps the caller's positions here too.
  std::memcpy(m.xyz, tmpc, static_cast<std::size_t>(3 * nc) * sizeof(double));
  drop();
  // The counts were cleared at the start, so returning here refuses the patch.
  if (!smoothed_quality_passes(q, qmaxi)) return;
  m.vertex_count = nodes;
  m.element_count = ne;
}

void mappsx(const pm_algorithm_args &args) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  const word unit = pm_system_value("IMPRIMANTE");
  const word ns = p.side_count, nc = p.vertex_count, nforce = p.interior_vertex_count;
  const word *S = p.side_vertex_counts;
  // A missing option counts as 0, which asks for triangles; any other value asks qmapsx for
  // quadrangles.
  const word option = args.option != nullptr ? *args.option : 0;
  if (pm_system_value("BAVARD") < 0) {
    pm_write_list(unit, {"Entree dans mappsx", ns});
    std::vector<pm_item> items{pm_item("   NPOICO")};
    // The trace comes before the test for missing side counts, so the loop checks S itself.
    for (word k = 0; k < ns && S != nullptr; ++k) items.emplace_back(S[k]);
    pm_write_items(unit, "(1X,A,I20,999(1X,I20))", items.data(), items.size());
  }
  if (S == nullptr || ns < 1) {
    m.vertex_count = m.element_count = 0;
    return;
  }
  if (ns == 3 && option == 0 && S[0] == S[1] && S[1] == S[2] && nc == 3 * S[0] - 3)
    pm_map_triangle_patch(M, m, S, args.mapping_value);
  else
    qmapsx(M, m, nc, ns, S, option, args.mapping_value);
  if (nforce > 0) {
    // A mesh with fewer inner points than forced ones is refused: 12 points on a contour of 10
    // cannot take 3. An already refused mesh gives a negative difference and stays empty.
    if (nforce > m.vertex_count - nc) {
      m.element_count = 0;
      m.vertex_count = 0;
    } else {
      pm_write_list(unit, {"TRAITEMENT A EFFECTUER POUR L'INTEGRATION DES"});
      pm_write_list(unit, {"POINTS FORCES"});
    }
  }
}

}  // namespace tavrel
