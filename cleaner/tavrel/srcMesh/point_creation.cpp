/*
 * Proposes new points along the sides of a plane triangulation's triangles and keeps those that
 * stand clear of the points already held in a grid. strate works purely in the parameter plane;
 * strat2 measures sides on the surface, carries 3D positions along and may add points inside a
 * triangle. Both size the sides with pm_side_point_count, even the counts out with
 * pm_balance_side_counts, write candidates above T.np and pack the accepted ones right after it.
 * The caller's t stays on the triangle that gave points, so the next call looks at it again. The
 * remaining functions edit a triangulation in place: taspoi collects the triangles round a point,
 * pm_relocate_point needs such a list, and the compaction renumbers triangles to close gaps.
 */
#include "cleaner/tavrel/srcMesh/point_creation.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/structured.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "common/support/qv_memory.h"

namespace tavrel {

namespace {

// Extent of the plane that the 2D grid covers: a cell is kGridSide / G.n wide, and coordinates
// outside 0..kGridSide are clamped into the border cells.
constexpr word kGridSide = 2097152;
// Room taspoi assumes in the stack it is handed. The size is not passed as an argument, so a
// caller's array must hold at least this many words.
constexpr word kStackCapacity = 1000;
// Height of an equilateral triangle of side 1, used to place the ideal third corner over an edge.
constexpr double kHalfRootThree = 0.8660254037844386;

// Points and triangles are numbered from 1, hence the - 1 in these accessors. A first vertex <= 0
// marks a deleted triangle, and neighbour k lies across the side opposite vertex k.
double *P(const pm_triangulation &T, word p) { return T.uv + 2 * (p - 1); }
word *V(const pm_triangulation &T, word t) { return T.tri + 3 * (t - 1); }
word *N(const pm_triangulation &T, word t) { return T.voi + 3 * (t - 1); }
bool english() { return pm_system_value("LANGUE") == 1; }

// The size factor of point j of n on a side: ratio^min(k, 10), k the steps
// from the nearer end minus 1.
double grading(bool scaled, double ratio, word j, word n) {
  // With n = 5 the exponents are 0, 1, 2, 1, 0: the factor is 1 next to both ends and strongest in
  // the middle. The limit of 10 keeps it bounded on long sides.
  if (!scaled) return 1.0;
  word k = std::min(std::min(j, n + 1 - j) - 1, word{10});
  return std::pow(ratio, static_cast<double>(k));
}

}  // namespace

// Number of points to put strictly between the ends of a side of length l with wanted sizes hi and
// hj; cap bounds the result.
word pm_side_point_count(bool arithmetic, double l, double hi, double hj, word cap) {
  // Written as negated comparisons so that NaN sizes or lengths also give 0. A side shorter than
  // its two end sizes together gets no point.
  if (!(hi + hj > 0.0) || !(l >= hi + hj)) return 0;
  double x;
  if (arithmetic) {
    // The mean interval is (hi + hj) / 2, and n points make n + 1 intervals: l = 10, hi = 1, hj =
    // 3 gives 20 / 4 - 1 = 4 points.
    x = 2.0 * l / (hi + hj) - 1.0;
    if (x > 1000.0) {
      word unit = pm_system_value("IMPRIMANTE");
      pm_write_list(unit, {"LE NOMBRE DE POINTS A INSERER EST TROP GRAND !!!"});
      if (pm_system_value("BAVARD") < 0) {
        pm_write_list(unit, {"XVN =", x});
        pm_write_list(unit, {"DIST H0 HN", l, hi, hj});
      }
    }
  } else if (std::abs((hi - hj) / (l + hi)) > 0.001) {
    // Count for sizes in geometric progression: l = 7, hi = 1, hj = 2 gives ln 2 / ln(9/8) - 2,
    // about 3.9, so 4 points after rounding.
    x = (std::log(hj) - std::log(hi)) / (std::log(l + hj) - std::log(l + hi)) - 2.0;
  } else {
    // With nearly equal sizes both logarithm differences tend to 0 and their quotient loses its
    // meaning, so the side is divided evenly.
    x = l / hi - 1.0;
  }
  // A zero size at one end makes x infinite. It must be caught before the cast, which is undefined
  // for values a word cannot hold.
  if (!std::isfinite(x)) return 0;
  // A count beyond the room is refused by the room check all the same.
  double r = std::round(x);
  // Compared as doubles for the same reason: the cast happens only once the value is known to fit
  // under cap.
  if (r > static_cast<double>(cap)) return cap;
  // A side that passed the length test gets at least one point, even when x rounds to 0.
  return std::max<word>(1, static_cast<word>(r));
}

// Makes at least two of the three counts equal so that rows of points can be laid across the
// triangle. Returns false only when no side wants a point; mode tells the callers how to orient
// the sides.
bool pm_balance_side_counts(word count[3], word longest, bool arithmetic, word room, word &mode) {
  mode = longest;
  if (count[0] == count[1] && count[1] == count[2]) return count[0] != 0;
  word mx = std::max({count[0], count[1], count[2]});
  word mn = std::min({count[0], count[1], count[2]});
  // Compares the interior points of the two layouts: mx(mx-1)/2 when all sides carry mx, mn*mx
  // when one side keeps mn. Counts 7, 4, 2 give 21 > 14 and become 7, 7, 2; counts 6, 5, 3 give 15
  // against 18 and become 6, 6, 6.
  if (mx * (mx - 1) / 2 > mn * mx) {
    // The layout needs 2 mx + mn side points and mn mx interior ones. With room = 30, mn = 2 and
    // mx = 10 that is 42, so mx drops to 28 / 4 = 7, which uses exactly 30.
    if (arithmetic && room < (mn + 2) * mx + mn) {
      word unit = pm_system_value("IMPRIMANTE");
      pm_write_list(unit, {" %% STRATE : PLACE INSUFFISANTE (2) "});
      pm_write_list(unit, {"   ON CREE MOINS DE POINTS QUE PREVUS"});
      mx = std::max<word>(0, (room - mn) / (mn + 2));
    }
    // When two sides tie for the smallest count, the first one keeps it and the other is raised to
    // mx.
    int keep = count[0] == mn ? 0 : count[1] == mn ? 1 : 2;
    for (int k = 0; k < 3; ++k) count[k] = k == keep ? mn : mx;
    mode = 1;
  } else {
    count[0] = count[1] = count[2] = mx;
  }
  return true;
}

// Allocated on the first call and kept in the global state, so later calls return the same array.
// The entries are not set here. One extra row and column take the coordinates that fall on the far
// border.
word *pm_planar_grid_heads() {
  pm_globals &s = pm_state();
  if (s.grid_2d == nullptr) {
    std::size_t count = static_cast<std::size_t>((kPlanarGridCells + 1) * (kPlanarGridCells + 1));
    s.grid_2d = static_cast<word *>(quorvane_malloc(count * sizeof(word)));
  }
  return s.grid_2d;
}

// Writes n points between s and e whose intervals grow by a constant amount from hs towards he,
// with a size interpolated linearly at each point. uv_out takes 2n values and sizes_out n.
void pm_spread_points_arith(double *uv_out, const double s[2], const double e[2], double hs, double he, word n,
                            bool scaled, double ratio, double *sizes_out) {
  if (n <= 0) return;
  double dx = e[0] - s[0], dy = e[1] - s[1];
  double l = std::hypot(dx, dy);
  if (!(l > 0.0)) return;
  double m = static_cast<double>(n + 1);
  // g is hs rescaled so that the mean interval is l / m, and delta makes the m intervals g + delta
  // j add up to l. For l = 10, hs = 1, he = 3, n = 4: g = 1, delta = 1/3, and the intervals run
  // 1.33, 1.67, 2, 2.33, 2.67.
  double g = 2.0 * hs * l / ((hs + he) * m);
  double delta = 2.0 * (l - m * g) / (m * (m + 1.0));
  for (word j = 1; j <= n; ++j) {
    double jd = static_cast<double>(j);
    double u = (jd * g + delta * jd * (jd + 1.0) / 2.0) / l;
    uv_out[2 * (j - 1)] = s[0] + dx * u;
    uv_out[2 * (j - 1) + 1] = s[1] + dy * u;
    sizes_out[j - 1] = ((1.0 - u) * hs + u * he) * grading(scaled, ratio, j, n);
  }
}

// Same contract as the arithmetic version, but each interval is q times the one before.
void pm_spread_points_geom(double *uv_out, const double s[2], const double e[2], double hs, double he, word n,
                           bool scaled, double ratio, double *sizes_out) {
  if (n <= 0) return;
  double dx = e[0] - s[0], dy = e[1] - s[1];
  double l = std::hypot(dx, dy);
  double f = (he + l) / (hs + l);
  double m = static_cast<double>(n + 1);
  // At f = 1 the formulas below become 0 / 0, so nearly equal end sizes fall back to even spacing.
  bool uniform = !(std::abs(1.0 - f) > 0.001);
  double q = 1.0;
  if (!uniform) {
    double fm = std::pow(f, m);
    double first = (1.0 - f) * l / (f * (1.0 - fm));
    double last = (1.0 - f) * l * fm / (1.0 - fm);
    // For l = 7, hs = 1, he = 2 and n = 4, q is 1.125 and the five intervals grow from about 1.09
    // to about 1.75.
    q = (last + l) / (first + l);
    uniform = !(std::abs(q - 1.0) > 0.001);
  }
  for (word j = 1; j <= n; ++j) {
    double jd = static_cast<double>(j);
    // Partial sum of the geometric series over its full sum, so that u would reach exactly 1 at j
    // = m, the end point.
    double u = uniform ? jd / m : (1.0 - std::pow(q, jd)) / (1.0 - std::pow(q, m));
    uv_out[2 * (j - 1)] = s[0] + dx * u;
    uv_out[2 * (j - 1) + 1] = s[1] + dy * u;
    sizes_out[j - 1] = ((1.0 - u) * hs + u * he) * grading(scaled, ratio, j, n);
  }
}

// Tests candidate k against the points in the grid and, if it is clear of them, links it under
// number m, the slot it will be packed into. The caller must copy the point to slot m before the
// next call, which may read it there through the list.
std::string_view pm_grid_try_point(const double *uv, const double *sizes, word k, const pm_point_grid &G, word m) {
  word w = kGridSide / G.n;
  const double *p = uv + 2 * (k - 1);
  double hk = sizes[k - 1];
  word bx = std::clamp<word>(static_cast<word>(p[0] / static_cast<double>(w)), 0, G.n);
  word by = std::clamp<word>(static_cast<word>(p[1] / static_cast<double>(w)), 0, G.n);
  double reach = hk / static_cast<double>(w);
  // Half-width of the search window in cells: a size of 2.7 cells gives 2, hence 5 by 5 cells. The
  // cap is applied before the cast, and at least the adjoining cells are searched.
  word d = reach > static_cast<double>(G.n) ? G.n : std::max<word>(1, static_cast<word>(reach));
  for (word y = std::max<word>(0, by - d); y <= std::min(G.n, by + d); ++y)
    for (word x = std::max<word>(0, bx - d); x <= std::min(G.n, bx + d); ++x)
      for (word f = G.heads[x + (G.n + 1) * y]; f > 0; f = G.links[f - 1]) {
        const double *q = uv + 2 * (f - 1);
        // Two points of size 1 must be more than 0.69 apart; equality is refused.
        if (std::hypot(q[0] - p[0], q[1] - p[1]) <= 0.345 * (sizes[f - 1] + hk)) return kAnswerNothing;
      }
  // The new point becomes the head of its cell's list, and 0 ends a list. Refused candidates are
  // never linked, so m can be offered again for the next one.
  word &head = G.heads[bx + (G.n + 1) * by];
  G.links[m - 1] = head;
  head = m;
  return kAnswerInsert;
}

// Scans from t for the first triangle whose sides give acceptable points. On success they are
// numbered T.np - n + 1 to T.np. Lack of room answers kAnswerNothing, and running out of triangles
// answers kAnswerEnd; both leave n at 0 and T.np as it was.
std::string_view strate(pm_triangulation &T, double *sizes, word &t, bool arithmetic, double ratio,
                        const pm_point_grid &G, word &n) {
  word unit = pm_system_value("IMPRIMANTE");
  n = 0;
  // Usable slots 1 .. npmax; the scratch of closed sides from the top.
  const word npmax = T.npmax;
  for (; t <= T.nt; ++t) {
    const word *v = V(T, t);
    if (v[0] <= 0) continue;
    word a = v[0], b = v[1], c = v[2];
    double h[3] = {sizes[a - 1], sizes[b - 1], sizes[c - 1]};
    // Side k opposite vertex k: B-C, A-C, A-B.
    const word ends[3][2] = {{b, c}, {a, c}, {a, b}};
    const double eh[3][2] = {{h[1], h[2]}, {h[0], h[2]}, {h[0], h[1]}};
    double len[3];
    for (int k = 0; k < 3; ++k)
      len[k] = std::hypot(P(T, ends[k][1])[0] - P(T, ends[k][0])[0], P(T, ends[k][1])[1] - P(T, ends[k][0])[1]);
    word longest = 0;
    // Ties go to the lowest-numbered side.
    if (len[0] >= len[1] && len[0] >= len[2]) longest = 1;
    else if (len[1] >= len[0] && len[1] >= len[2]) longest = 2;
    else if (len[2] >= len[0] && len[2] >= len[1]) longest = 3;
    word count[3], mode = 0;
    for (int k = 0; k < 3; ++k) count[k] = pm_side_point_count(arithmetic, len[k], eh[k][0], eh[k][1], npmax);
    if (!pm_balance_side_counts(count, longest, arithmetic, npmax - T.np, mode)) continue;
    // Open sides get real slots, the others scratch slots below the top.
    bool open[3];
    word slot[3];
    // Real slots grow up from T.np and scratch slots grow down from NPMAX, so the two can share
    // the free part of the arrays without a separate buffer.
    word np0 = T.np, np = T.np, top = npmax + 1;
    for (int k = 0; k < 3; ++k) {
      word across = N(T, t)[k];
      // A side is open when a live triangle lies across it and the edge is not imposed. Points on
      // other sides are never offered for insertion, so borders and imposed edges get no extra
      // point here.
      open[k] = across > 0 && across <= T.nt && V(T, across)[0] > 0 &&
                !pm_edge_is_imposed(T, ends[k][0], ends[k][1]);
      if (open[k]) {
        slot[k] = np + 1;
        np += count[k];
      } else {
        top -= 2 * count[k];
        slot[k] = top;
      }
    }
    // Keeps at least one free slot between the real points and the scratch ones; without closed
    // sides it means np < npmax.
    if (!(np < top - 1)) {
      pm_write_list(unit, {arithmetic ? " %% STRATE : PLUS DE PLACE (1)" : " %% STRATE : PLUS DE PLACE (2)"});
      T.np = np0;
      return kAnswerNothing;
    }
    // Spreading directions by mode: sides from the vertex opposite the
    // side that names it; that side from the vertex after.
    word from[3], to[3];
    if (mode == 1) {
      from[0] = b, to[0] = c, from[1] = a, to[1] = c, from[2] = a, to[2] = b;
    } else if (mode == 2) {
      from[0] = b, to[0] = c, from[1] = c, to[1] = a, from[2] = b, to[2] = a;
    } else {
      from[0] = c, to[0] = b, from[1] = c, to[1] = a, from[2] = a, to[2] = b;
    }
    bool scaled = ratio != 1.0;
    for (int k = 0; k < 3; ++k) {
      auto spread = arithmetic ? pm_spread_points_arith : pm_spread_points_geom;
      // The grading ratio is applied only to open sides; closed ones keep plain interpolated
      // sizes.
      spread(P(T, slot[k]), P(T, from[k]), P(T, to[k]), sizes[from[k] - 1], sizes[to[k] - 1], count[k],
             open[k] && scaled, ratio, sizes + (slot[k] - 1));
    }
    // Candidates in slot order, the accepted ones packed after np0.
    word accepted = 0;
    // m never exceeds k, so packing cannot overwrite a candidate still to be tested. With np0 = 10
    // and point 11 refused, point 12 moves to slot 11 once accepted.
    for (word k = np0 + 1; k <= np; ++k) {
      word m = np0 + accepted + 1;
      if (pm_grid_try_point(T.uv, sizes, k, G, m) != kAnswerInsert) continue;
      if (m != k) {
        P(T, m)[0] = P(T, k)[0];
        P(T, m)[1] = P(T, k)[1];
        sizes[m - 1] = sizes[k - 1];
      }
      ++accepted;
    }
    if (accepted > 0) {
      T.np = np0 + accepted;
      n = accepted;
      return kAnswerInsert;
    }
    // Everything was refused: the slots are given back and the scan goes on to the next triangle.
    T.np = np0;
  }
  return kAnswerEnd;
}

// 3D counterpart of the planar heads, also allocated once and kept; its entries are not set here
// either.
word *pm_surface_grid_heads() {
  pm_globals &s = pm_state();
  if (s.grid_3d == nullptr) {
    std::size_t side = static_cast<std::size_t>(kSurfaceGridCells + 1);
    s.grid_3d = static_cast<word *>(quorvane_malloc(side * side * side * sizeof(word)));
  }
  return s.grid_3d;
}

namespace {

// The six sample arrays of strat2 (2D and 3D samples of the three sides),
// named in the work memory; `capacity` samples per side.
struct side_samples {
  pm_memory M;
  word capacity = 0;
  double *uv[3] = {}, *xyz[3] = {};
  word *lists = nullptr;  // the three sides' point numbers, `capacity` each
  static constexpr std::string_view kNames[7] = {"TUV1", "TXY1", "TUV2", "TXY2", "TUV3", "TXY3", "TLST"};

  // Looks each array up by name, so it also works after a reservation that stopped halfway. The
  // pointers are stale afterwards until reserve succeeds again.
  void release() {
    for (std::string_view name : kNames) {
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
    capacity = 0;
  }
  // Growing frees the old arrays first, so earlier samples are lost and must be taken again.
  // Requests within the capacity keep them.
  bool reserve(word samples) {
    if (samples <= capacity) return true;
    release();
    for (int k = 0; k < 7; ++k) {
      word address = 0, unchanged = 0;
      // Even entries hold 2 values per sample, odd ones 3, and the last is the word list for all
      // three sides.
      word length = k == 6 ? 3 * samples : (k % 2 == 0 ? 2 : 3) * samples;
      readre(k == 6 ? 1 : 2, kNames[k], address, length, M, unchanged);
      if (address <= 1) {
        release();
        return false;
      }
      if (k == 6) {
        lists = M.at(address);
        continue;
      }
      double *a = reinterpret_cast<double *>(M.at(address));
      if (k % 2 == 0) uv[k / 2] = a;
      else xyz[k / 2] = a;
    }
    capacity = samples;
    return true;
  }
};

// No room for a triangle's points: 1 its sides' slots, 2 the highest side
// slot past NPMAX, 3 the strata from `slot` on, 4 the strata written past
// `slot`; cases 2-4 first print NPMAX and the slot concerned.
void out_of_room(word which = 1, word npmax = 0, word slot = 0) {
  // Callers restore T.np before coming here and still return an error answer afterwards, for the
  // case where the error exit comes back.
  word unit = pm_system_value("IMPRIMANTE");
  if (which == 2 || which == 3) {
    pm_write_list(unit, {"NPMAX =", npmax});
    pm_write_list(unit, {"IPMAX =", slot});
  } else if (which == 4) {
    pm_write_list(unit, {"NPMAX  =", npmax});
    pm_write_list(unit, {"NUMERO =", slot});
  }
  constexpr std::string_view kLines[4] = {" %% STRAT2 : PLUS DE PLACE (1)", " %% STRAT2 : PLUS DE PLACE (2)",
                                          " %% STRAT2 : PLUS DE PLACE (3)", " %% STRAT2 : PLUS DE PLACE (4)"};
  pm_write_list(unit, {kLines[std::clamp<word>(which, 1, 4) - 1]});
  pm_write_list(unit, {" %% STRAT2 : AUGMENTEZ LA TAILLE DU SUPER TABLEAU"});
  pm_set_error_code(6);
  pm_error_exit();
}

}  // namespace

// Surface counterpart of strate: side lengths and point positions follow samples of the surface,
// xyz is filled alongside T.uv, and interior strata are added where the counts allow. Failures
// answer "ERREUR". Each return goes through finish, which frees the work arrays.
std::string_view strat2(pm_memory M, pm_triangulation &T, double *xyz, double *sizes, word &t, double ratio,
                        word *heads, word cells, word *links, word &n) {
  word unit = pm_system_value("IMPRIMANTE");
  n = 0;
  const word npmax = T.npmax;
  side_samples S{M};
  auto finish = [&](std::string_view answer) {
    S.release();
    return answer;
  };
  if (!S.reserve(10)) {
    out_of_room();
    return finish("ERREUR");
  }
  // Samples of side k from its fixed start (B-C, A-C, A-B); the count kept
  // (a sample the surface refused is dropped).
  word kept[3] = {};
  double len[3] = {};
  auto sample = [&](const word (&ends)[3][2], word samples) {
    for (int k = 0; k < 3; ++k) {
      // Samples that are not written stay NaN, and the count below stops at the first of them.
      std::fill(S.uv[k], S.uv[k] + 2 * samples, std::nan(""));
      pm_eval_segment_points(M, P(T, ends[k][0]), P(T, ends[k][1]), S.uv[k], S.xyz[k], len[k], samples);
      kept[k] = 0;
      while (kept[k] < samples && !std::isnan(S.uv[k][2 * kept[k]])) ++kept[k];
    }
  };
  for (; t <= T.nt; ++t) {
    const word *v = V(T, t);
    if (v[0] <= 0) continue;
    word a = v[0], b = v[1], c = v[2];
    const word ends[3][2] = {{b, c}, {a, c}, {a, b}};
    const double eh[3][2] = {{sizes[b - 1], sizes[c - 1]}, {sizes[a - 1], sizes[c - 1]}, {sizes[a - 1], sizes[b - 1]}};
    word samples = 10;
    sample(ends, samples);
    word longest = 0;
    if (len[0] >= len[1] && len[0] >= len[2]) longest = 1;
    else if (len[1] >= len[0] && len[1] >= len[2]) longest = 2;
    else if (len[2] >= len[0] && len[2] >= len[1]) longest = 3;
    word count[3], mode = 0;
    for (int k = 0; k < 3; ++k) count[k] = pm_side_point_count(true, len[k], eh[k][0], eh[k][1], npmax);
    // The surface variant never lowers the counts for room.
    if (!pm_balance_side_counts(count, longest, false, npmax - T.np, mode)) continue;
    word mx = std::max({count[0], count[1], count[2]});
    // At least five samples per point are wanted, so that points placed on the polyline sit near
    // their spacing: 4 points ask for 20 samples. All three sides are sampled again because
    // reserve may have dropped the old arrays.
    if (samples < 5 * mx) {
      samples = 5 * mx;
      if (!S.reserve(samples)) {
        out_of_room();
        return finish("ERREUR");
      }
      sample(ends, samples);
    }
    bool open[3];
    word slot[3];
    word np0 = T.np, np = T.np, top = npmax + 1;
    for (int k = 0; k < 3; ++k) {
      word across = N(T, t)[k];
      open[k] = across > 0 && across <= T.nt && V(T, across)[0] > 0 &&
                !pm_edge_is_imposed(T, ends[k][0], ends[k][1]);
      if (open[k]) {
        slot[k] = np + 1;
        np += count[k];
      } else {
        top -= 2 * count[k];
        slot[k] = top;
      }
    }
    if (!(np < top - 1)) {
      T.np = np0;
      out_of_room();
      return finish("ERREUR");
    }
    word highest = 0;
    for (int k = 0; k < 3; ++k) highest = std::max(highest, slot[k] + (open[k] ? 1 : 2) * count[k] - 1);
    if (highest > npmax) {
      T.np = np0;
      out_of_room(2, npmax, highest);
      return finish("ERREUR");
    }
    word from[3], to[3];
    if (mode == 1) {
      from[0] = b, to[0] = c, from[1] = a, to[1] = c, from[2] = a, to[2] = b;
    } else if (mode == 2) {
      from[0] = b, to[0] = c, from[1] = c, to[1] = a, from[2] = b, to[2] = a;
    } else {
      from[0] = c, to[0] = b, from[1] = c, to[1] = a, from[2] = a, to[2] = b;
    }
    bool scaled = ratio != 1.0;
    bool spread[3];
    for (int k = 0; k < 3; ++k) {
      // Closed sides too, in their scratch slots: the strata read them.
      spread[k] = len[k] > 1e-9 && kept[k] >= 2;
      if (!spread[k]) continue;
      // Samples run from ends[k][0]. In mode 2 sides A-C and A-B start at their second vertex, so
      // they are walked backwards with -1.
      word direction = from[k] == ends[k][0] ? 1 : -1;
      pm_layer_points_polyline(P(T, slot[k]), xyz + 3 * (slot[k] - 1), S.uv[k], S.xyz[k], kept[k],
                               sizes[from[k] - 1], sizes[to[k] - 1], count[k], direction, len[k],
                               open[k] && scaled ? 1 : 0, ratio, sizes + (slot[k] - 1));
    }
    // Strata inside a balanced triangle: the rows between two sides from
    // the corner the mode names, crossing the rows towards the third.
    word inner = 0, first_inner = np + 1;
    // The strata go from np + 1 up, below the closed sides' scratch slots
    // (which they read) and within NPMAX.
    auto strata_fit = [&](word many) {
      // Checked before filling, from the expected number of points: a stratum reaching the scratch
      // slots would overwrite side points it still has to read.
      word last = np + many;
      if (last < top - 1 && last <= npmax) return true;
      T.np = np0;
      out_of_room(3, npmax, last);
      return false;
    };
    auto strata_written = [&](word next) {
      // Checked again after filling, because next, the first slot left unused, tells how far the
      // fill really went.
      if (next - 1 < top - 1 && next - 1 <= npmax) return true;
      T.np = np0;
      out_of_room(4, npmax, next);
      return false;
    };
    word fill = count[0];
    if (count[0] == count[1] && count[1] == count[2] && fill >= 2 && spread[0] && spread[1] && spread[2]) {
      // The rows join points of equal rank on s1 (X to Y) and s2 (Z to Y),
      // crossed by those joining s3 (Z to X) to s1 read backwards: by mode
      // the two sides that end at one corner, and the third (0-based index).
      int s1 = 0, s2 = 1, s3 = 2;
      if (mode == 2) s1 = 1, s2 = 2, s3 = 0;
      else if (mode != 1) s1 = 2, s2 = 0, s3 = 1;
      // Rows of 1, 2, ..., fill - 1 crossings: 4 points per side give 6 interior points. With a
      // single point per side there is none, hence fill >= 2 above.
      inner = (fill - 1) * fill / 2;
      if (!strata_fit(inner)) return finish("ERREUR");
      word *list = S.lists;
      // The list array holds three times the sample capacity, itself at least five times the
      // largest count, so both layouts of lists fit.
      for (int k = 0; k < 3; ++k)
        for (word i = 0; i < fill; ++i) list[k * fill + i] = slot[k] + i;
      word next = first_inner;
      pm_fill_zone_two_sides(fill, list + s1 * fill, list + s2 * fill, list + s3 * fill, T.uv, next, a, b, c,
                             scaled ? 1 : 0, ratio, sizes);
      if (!strata_written(next)) return finish("ERREUR");
    } else if (mode == 1 && !(count[0] == count[1] && count[1] == count[2]) && spread[0] && spread[1] && spread[2]) {
      // Counts (mx, mx, mn): the fan from the corner opposite the side with
      // mn points through them, crossed by the segments joining points of
      // equal rank on the two other sides, both listed from that corner.
      word mn = std::min({count[0], count[1], count[2]}), many = std::max({count[0], count[1], count[2]});
      int few = count[0] == mn ? 0 : count[1] == mn ? 1 : 2;
      // The corner opposite the side with the fewest points. The other two sides meet there, and
      // the fan starts from it.
      word apex = few == 0 ? a : few == 1 ? b : c;
      inner = mn * many;
      if (mn >= 1 && inner > 0) {
        if (!strata_fit(inner)) return finish("ERREUR");
        word *list = S.lists;
        int other[2] = {few == 0 ? 1 : 0, few == 2 ? 1 : 2};
        for (word i = 0; i < mn; ++i) list[i] = slot[few] + i;
        for (int o = 0; o < 2; ++o) {
          int k = other[o];
          // A side that was spread towards the apex is read from its last slot down, so equal
          // ranks on both sides are counted from the apex.
          for (word i = 0; i < many; ++i)
            list[mn + o * many + i] = from[k] == apex ? slot[k] + i : slot[k] + many - 1 - i;
        }
        word next = first_inner;
        pm_fill_zone_three_sides(many, mn, list, list + mn, list + mn + many, 1, apex, apex, apex, T.uv, next, a,
                                 b, c, scaled ? 1 : 0, ratio, sizes);
        if (!strata_written(next)) return finish("ERREUR");
      } else {
        inner = 0;
      }
    }
    if (inner > 0) {
      // The side points sit on samples, not at their exact spacing: in a
      // thin triangle two nearly parallel rows may cross outside it. Only
      // the crossings inside the triangle stay.
      word inside = 0;
      // The strict signs take a, b, c as counterclockwise and drop points lying on a side. Kept
      // points are moved down over the dropped ones, so they stay consecutive from first_inner.
      for (word q = first_inner; q < first_inner + inner; ++q) {
        const double *x = P(T, q);
        if (!(pm_orient_2d(x, P(T, b), P(T, c)) > 0.0 && pm_orient_2d(x, P(T, c), P(T, a)) > 0.0 &&
              pm_orient_2d(x, P(T, a), P(T, b)) > 0.0))
          continue;
        word to_slot = first_inner + inside++;
        if (to_slot != q) {
          std::copy(x, x + 2, P(T, to_slot));
          sizes[to_slot - 1] = sizes[q - 1];
        }
      }
      inner = inside;
      word status = 0;
      // The strata have only plane coordinates so far. Their 3D positions are needed by the
      // proximity test below, and computing them after the filter spares the dropped points.
      pm_eval_surface_points(M, pm_sticky_value(0), inner, P(T, first_inner), xyz + 3 * (first_inner - 1), status);
      if (status != 0) {
        pm_write(unit, "(' %% STRAT2 : ERREUR DE PROJECTION',I6,' SUR LA SURFACE')", {pm_sticky_value(0)});
        T.np = np0;
        return finish("ERREUR");
      }
    }
    // Candidates of the open sides in slot order, then the strata, packed after np0.
    word accepted = 0;
    // Rounds 0 to 2 take the sides and round 3 the strata. The slots visited only increase, so m
    // stays at or below q and packing overwrites nothing still pending.
    for (int k = 0; k < 4; ++k) {
      if (k < 3 && !(open[k] && spread[k])) continue;
      word first = k < 3 ? slot[k] : first_inner, many = k < 3 ? count[k] : inner;
      for (word i = 0; i < many; ++i) {
        word q = first + i, m = np0 + accepted + 1;
        std::string_view answer = mjsc25(M, T.uv, xyz, sizes, q, heads, cells, links, m);
        // A failed check is reported and the candidate is dropped like a refused one; the triangle
        // goes on.
        if (answer == "ERREUR") pm_write_list(unit, {" %% STRAT2 : ERREUR DE CONTROLE"});
        if (answer != kAnswerInsert) continue;
        if (m != q) {
          std::copy(P(T, q), P(T, q) + 2, P(T, m));
          std::copy(xyz + 3 * (q - 1), xyz + 3 * q, xyz + 3 * (m - 1));
          sizes[m - 1] = sizes[q - 1];
        }
        ++accepted;
      }
    }
    if (accepted > 0) {
      T.np = np0 + accepted;
      n = accepted;
      return finish(kAnswerInsert);
    }
    T.np = np0;
  }
  return finish(kAnswerEnd);
}

// Lists in ball the triangles that contain p, by flooding across neighbours that also contain it.
// ball[0] is read as a starting hint, so the caller must set it; a wrong one costs a scan of all
// triangles. size is 0 when no triangle has p.
void taspoi(const pm_triangulation &T, word p, word *ball, word &size, word capacity, word *stack) {
  auto has = [&](word t) {
    const word *v = V(T, t);
    return v[0] > 0 && (v[0] == p || v[1] == p || v[2] == p);
  };
  word start = ball[0];
  if (!(start > 0 && start <= T.nt && has(start))) {
    start = 0;
    for (word t = 1; t <= T.nt && start == 0; ++t)
      if (has(t)) start = t;
  }
  size = 0;
  if (start == 0) {
    if (pm_system_value("BAVARD") < -5) pm_write_list(pm_system_value("IMPRIMANTE"), {"%%% TASPOI IFIN = 0, P = ", p});
    return;
  }
  word depth = 0;
  stack[depth++] = start;
  while (depth > 0) {
    word t = stack[--depth];
    // A triangle can be pushed by both of its neighbours in the ball, so repeats are discarded
    // when popped.
    if (std::find(ball, ball + size, t) != ball + size) continue;
    if (size >= capacity) {
      pm_write(pm_system_value("IMPRIMANTE"), english() ? "(' %% TASPOI : OVERFLOW, CASE 1 ')"
                                                         : "(' %% TASPOI : OVERFLOW, CAS 1 ')");
      pm_error_exit();
      return;
    }
    ball[size++] = t;
    for (int k = 0; k < 3; ++k) {
      word u = N(T, t)[k];
      if (u <= 0 || u > T.nt || !has(u)) continue;
      if (depth >= kStackCapacity) {
        pm_write(pm_system_value("IMPRIMANTE"), english() ? "(' %% TASPOI : OVERFLOW, CASE 2 ')"
                                                           : "(' %% TASPOI : OVERFLOW, CAS 2 ')");
        pm_error_exit();
        return;
      }
      stack[depth++] = u;
    }
  }
}

namespace {

// Shapes of the ball's triangles and their shape-weighted target; false
// when the weights vanish.
struct ball_shapes {
  double qmax, qmin, target[2];
};

// The target is the mean of the ideal corners over the edges opposite v, weighted by shape value
// q, so triangles with a larger q pull harder. qmax0 and qmin0 are the starting extremes.
bool measure(const pm_triangulation &T, const word *ball, word size, word v, ball_shapes &out, double qmax0,
             double qmin0) {
  out.qmax = qmax0;
  out.qmin = qmin0;
  double sum = 0.0, tx = 0.0, ty = 0.0;
  for (word i = 0; i < size; ++i) {
    word t = ball[i];
    const word *w = V(T, t);
    word a, b;
    double s = 1.0;
    // The opposite edge is taken in stored order, which runs backwards when v is the second
    // vertex; s = -1 then puts the ideal corner back on v's side. For a = (0, 0), b = (1, 0) and s
    // = 1 it is (0.5, 0.866).
    if (w[0] == v) a = w[1], b = w[2];
    else if (w[1] == v) a = w[0], b = w[2], s = -1.0;
    else a = w[0], b = w[1];
    const double *pa = P(T, a), *pb = P(T, b);
    double x = (pa[0] + pb[0]) / 2 - s * (pb[1] - pa[1]) * kHalfRootThree;
    double y = (pa[1] + pb[1]) / 2 + s * (pb[0] - pa[0]) * kHalfRootThree;
    double q = 0.0;
    pm_tri_shape_2d(T.uv, T.tri, t, q);
    out.qmax = std::max(out.qmax, q);
    out.qmin = std::min(out.qmin, q);
    sum += q;
    tx += q * x;
    ty += q * y;
  }
  if (!(sum > 0.0)) return false;
  out.target[0] = tx / sum;
  out.target[1] = ty / sum;
  return true;
}

}  // namespace

// Moves v towards the target of its ball while the largest shape value does not grow, then
// refreshes the ball's circles and v's size. moved is 1 once a step has been kept.
void pm_relocate_point(pm_triangulation &T, const word *ball, word size, double *sizes, word v, word limit,
                       double threshold, word &moved) {
  moved = 0;
  if (size == 0) return;
  // A shape value of -1 stops the work before anything is changed.
  for (word i = 0; i < size; ++i) {
    double q = 0.0;
    pm_tri_shape_2d(T.uv, T.tri, ball[i], q);
    if (q == -1.0) {
      pm_error_exit();
      return;
    }
  }
  double *pv = P(T, v);
  ball_shapes now{};
  bool weighted = measure(T, ball, size, v, now, -1.0, 1.0);
  // A ball whose largest value is already below threshold is left in place, but its circles and
  // v's size are still recomputed further down.
  if (weighted && now.qmax >= threshold) {
    double qmax = now.qmax;
    double target[2] = {now.target[0], now.target[1]};
    double d0 = std::hypot(target[0] - pv[0], target[1] - pv[1]);
    double omega = 0.1;
    for (word it = 1; it <= limit; ++it) {
      double x0 = pv[0], y0 = pv[1];
      pv[0] = x0 + omega * (target[0] - x0);
      pv[1] = y0 + omega * (target[1] - y0);
      ball_shapes next{};
      bool ok = measure(T, ball, size, v, next, 0.0, 1.0);
      double step = omega;
      // A step that raises the largest value, or makes some triangle flat or inverted (q <= 0), is
      // undone and the factor halved. Kept steps triple it: 0.1, 0.3, 0.9.
      if (!ok || next.qmax > qmax || next.qmin <= 0.0) {
        pv[0] = x0;
        pv[1] = y0;
        omega /= 2;
      } else {
        omega *= 3;
        moved = 1;
        qmax = next.qmax;
      }
      if (!ok) break;
      // Stops when the step has shrunk to a thousandth of the first distance or the factor is
      // negligible. Otherwise the target measured at the trial position serves next, even after a
      // refused step.
      if (step * std::hypot(next.target[0] - x0, next.target[1] - y0) <= 0.001 * d0 || omega <= 1e-5) break;
      target[0] = next.target[0];
      target[1] = next.target[1];
    }
  }
  // Circles of the ball, and v's size from its neighbours by inverse distance.
  double weight = 0.0, total = 0.0;
  // Each neighbour weighs 1 / distance: sizes 2 at distance 1 and 5 at distance 2 give (2 + 2.5) /
  // 1.5 = 3. A neighbour shared by two triangles counts twice in both sums, so inside a closed
  // ball the mean is unchanged.
  for (word i = 0; i < size; ++i) {
    word t = ball[i];
    pm_circumcenter_2d(T.uv, V(T, t), T.cen + 2 * (t - 1), T.ray[t - 1]);
    for (int c = 0; c < 3; ++c) {
      word w = V(T, t)[c];
      if (w == v) continue;
      double d = std::hypot(P(T, w)[0] - pv[0], P(T, w)[1] - pv[1]);
      if (!(d > 0.0)) continue;
      weight += 1.0 / d;
      total += sizes[w - 1] / d;
    }
  }
  if (weight > 0.0) sizes[v - 1] = total / weight;
}

// Moves the last live triangle into the freed slot and shortens the list. With nt = 9, slot 4 free
// and 9 deleted, triangle 8 moves to 4 and nt becomes 7. Triangle numbers held elsewhere, such as
// a ball, may no longer be valid.
void pm_tri_fill_slot_2d(pm_triangulation &T, word slot) {
  word last = T.nt;
  while (last > slot && V(T, last)[0] <= 0) --last;
  // No live triangle remains above the slot, so the list simply ends before it.
  if (last <= slot) {
    T.nt = slot - 1;
    return;
  }
  for (int c = 0; c < 3; ++c) {
    V(T, slot)[c] = V(T, last)[c];
    N(T, slot)[c] = N(T, last)[c];
  }
  T.cen[2 * (slot - 1)] = T.cen[2 * (last - 1)];
  T.cen[2 * (slot - 1) + 1] = T.cen[2 * (last - 1) + 1];
  T.ray[slot - 1] = T.ray[last - 1];
  for (int c = 0; c < 3; ++c) {
    // The moved triangle's neighbours still name its old number and are redirected. Its own links
    // must therefore lead to live triangles.
    word u = N(T, slot)[c];
    if (u <= 0) continue;
    for (int k = 0; k < 3; ++k)
      if (N(T, u)[k] == last) N(T, u)[k] = slot;
  }
  T.nt = last - 1;
}

// Removes all deleted triangles, so that 1 to T.nt are live on return, though not in their former
// order.
void pm_tri_compact_2d(pm_triangulation &T) {
  // Links to deleted triangles go first: their slots are about to hold
  // other triangles.
  for (word t = 1; t <= T.nt; ++t) {
    if (V(T, t)[0] <= 0) continue;
    for (int k = 0; k < 3; ++k) {
      word u = N(T, t)[k];
      if (u > 0 && (u > T.nt || V(T, u)[0] <= 0)) N(T, t)[k] = 0;
    }
  }
  // T.nt shrinks inside the loop and is read again at each turn. A filled slot holds a live
  // triangle, so moving on to t + 1 skips nothing.
  for (word t = 1; t <= T.nt; ++t) {
    if (V(T, t)[0] > 0) continue;
    V(T, t)[0] = 0;
    pm_tri_fill_slot_2d(T, t);
  }
}

}  // namespace tavrel
