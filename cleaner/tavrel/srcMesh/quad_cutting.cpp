/*
 * Turns quadrangles into triangles in place: one triangle overwrites the quadrangle's row, the
 * other goes into the row after the last element, and ne grows by one. The cutting routines differ
 * in how they pick quadrangles and diagonals, but all write the result through pm_split_quad. Each
 * loops over the count held at the start, so appended triangles are not examined again and
 * existing element numbers stay valid. Triangle measures are worse when larger, so the comparisons
 * look for the smaller value.
 */
#include "cleaner/tavrel/srcMesh/quad_cutting.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/tables.h"

namespace tavrel {

namespace {

// Point numbers start at 1: point 1 is at xyz[0] and point 3 at xyz[6], so the number 0 must not
// reach this.
const double *at(const double *xyz, word p) { return xyz + 3 * (p - 1); }

double measure(const double *xyz, word a, word b, word c) {
  double q = 0.0;
  pm_tri_quality(3, at(xyz, a), at(xyz, b), at(xyz, c), 1, q);
  return q;
}

}  // namespace

// The corners are saved first because the 2-4 cut overwrites row[2] while the old third corner is
// still needed for the second triangle. Row (5, 6, 7, 8) becomes (5, 6, 8, 0) and (6, 7, 8, 0)
// along 2-4, or (5, 6, 7, 0) and (5, 7, 8, 0) along 1-3. Both halves keep the quadrangle's turning
// direction.
void pm_split_quad(word *row, word *extra, word w, bool along_24) {
  word v1 = row[0], v2 = row[1], v3 = row[2], v4 = row[3];
  std::fill(extra, extra + w, 0);
  if (along_24) {
    row[2] = v4;
    extra[0] = v2, extra[1] = v3, extra[2] = v4;
  } else {
    extra[0] = v1, extra[1] = v3, extra[2] = v4;
  }
  row[3] = 0;
}

namespace {

bool measures_prefer_24(const double *xyz, const word *v) {
  return measure(xyz, v[0], v[1], v[3]) + measure(xyz, v[1], v[2], v[3]) <=
         measure(xyz, v[0], v[1], v[2]) + measure(xyz, v[0], v[2], v[3]);
}

// The sign of twice the plane area of a, b, c; three points in line give 0 and count as not
// counter-clockwise.
bool counter_clockwise(const double *uv, word a, word b, word c) {
  const double *p = uv + 2 * (a - 1), *q = uv + 2 * (b - 1), *r = uv + 2 * (c - 1);
  return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]) > 0.0;
}

}  // namespace

void pm_split_poor_quads(double limit, word &ne, const double *xyz, word *elements) {
  pm_split_poor_quads(limit, ne, std::numeric_limits<word>::max(), xyz, elements);
}

void pm_split_poor_quads(double limit, word &ne, word nemax, const double *xyz, word *elements) {
  // ne grows inside the loop, so the bound is this copy; ne itself stays the index from 0 of the
  // next free row.
  const word n = ne;
  for (word e = 0; e < n && ne < nemax; ++e) {
    word *v = elements + 4 * e;
    if (v[3] == 0) continue;
    double q = 0.0;
    word hint = 0;
    pm_quad_quality(at(xyz, v[0]), at(xyz, v[1]), at(xyz, v[2]), at(xyz, v[3]), q, hint);
    if (q <= limit) continue;
    // Hint 1 imposes the 2-4 cut and hint 2 the 1-3 cut; with another value the sums of measures
    // decide.
    bool along_24 = hint == 1 || (hint != 2 && measures_prefer_24(xyz, v));
    pm_split_quad(v, elements + 4 * ne, 4, along_24);
    ++ne;
  }
}

void cuttria(word *elements, const double *xyz, const double *uv, word words, word skip, word &ne, word expected) {
  if (skip != 0) return;
  const word n = ne;
  for (word e = 0; e < n; ++e) {
    word *v = elements + words * e;
    double a13 = pm_tri_area_3d(at(xyz, v[0]), at(xyz, v[1]), at(xyz, v[2])) +
                 pm_tri_area_3d(at(xyz, v[0]), at(xyz, v[2]), at(xyz, v[3]));
    double a24 = pm_tri_area_3d(at(xyz, v[0]), at(xyz, v[1]), at(xyz, v[3])) +
                 pm_tri_area_3d(at(xyz, v[1]), at(xyz, v[2]), at(xyz, v[3]));
    // A cut whose area sum is nearly zero is taken at once, 1-3 first, which also keeps the
    // division below away from a tiny m. Otherwise a relative gap above 0.3 picks the smaller sum:
    // 1.4 against 1.0 gives 0.4 and cuts along 2-4, while 1.2 against 1.0 gives 0.2 and leaves the
    // choice to the measures.
    double m = std::min(a13, a24);
    bool along_24 = false;
    if (m < 1e-7) along_24 = !(a13 < 1e-7);
    else if ((a13 - a24) / m > 0.3) along_24 = true;
    else if ((a13 - a24) / m < -0.3) along_24 = false;
    else along_24 = measures_prefer_24(xyz, v);
    if (uv != nullptr) {
      // The plane test overrides the area choice only when exactly one cut keeps both triangles
      // counter-clockwise; if both or neither do, the choice above stands.
      bool ok13 = counter_clockwise(uv, v[0], v[1], v[2]) && counter_clockwise(uv, v[0], v[2], v[3]);
      bool ok24 = counter_clockwise(uv, v[0], v[1], v[3]) && counter_clockwise(uv, v[1], v[2], v[3]);
      if (ok13 != ok24) along_24 = ok24;
    }
    pm_split_quad(v, elements + words * ne, words, along_24);
    ++ne;
  }
  if (ne != expected)
    pm_write(pm_system_value("IMPRIMANTE"), pm_system_value("LANGUE") == 1 ? "(' %% ERROR REDU : BAD TRIANGULATION')"
                                                                           : "(' %% ERREUR REDU : MAUVAISE TRIANGULATION')");
}

bool chesab(pm_memory M, const double *xyz, word np, word &ne, word *elements, const word *neighbours) {
  word unit = pm_system_value("IMPRIMANTE");
  double tolerance = 0.0;
  pm_get_chesab_angle(&tolerance);
  const double lo = std::numbers::pi / 2 - tolerance, hi = std::numbers::pi / 2 + tolerance;
  pm_write_list(unit, {"-- TRAITEMENT DES CHEVRONS/SABLIER"});
  pm_write_list(unit, {"   -------------------------------"});
  const word n = ne;
  constexpr std::string_view kNames[] = {"GEOM", "INDI", "VOIS", "HCOD", "ARET", "STAT"};
  const word lengths[] = {4 * n, n, 4 * n, 4 * std::max<word>(np, 1), 4 * n, n};
  word address[6] = {};
  // Looks each array up by name before killing it, so it serves after a partial reservation as
  // well as at the normal end.
  auto release = [&] {
    for (std::string_view name : {"VOIS", "HCOD", "ARET", "GEOM", "STAT", "INDI"}) {
      word type = 0, a = 0, length = 0, flag = 0;
      trouve(type, name, a, length, flag, M);
      if (a > 0) tuer(name, M);
    }
  };
  for (int k = 0; k < 6; ++k) {
    word unchanged = 0;
    readre(1, kNames[k], address[k], std::max<word>(1, lengths[k]), M, unchanged);
    if (address[k] <= 1) {
      release();
      pm_set_error_code(6);
      pm_error_exit();
      return false;
    }
  }
  word *geom = M.at(address[0]), *indi = M.at(address[1]), *vois = M.at(address[2]), *stat = M.at(address[5]);
  word nq = 0;
  for (word e = 1; e <= n; ++e) {
    const word *v = elements + 4 * (e - 1);
    if (v[3] == 0) continue;
    // The quadrangles are packed into geom without the triangles, and indi keeps the element
    // number of each. From here f and g are packed numbers, and elements are reached through indi.
    std::copy(v, v + 4, geom + 4 * nq);
    indi[nq++] = e;
  }
  word splits = 0;
  if (nq > 0) {
    // The length given to tabvqu is the one HCOD was reserved with; the two must change together.
    if (neighbours != nullptr) std::copy(neighbours, neighbours + 4 * nq, vois);
    else tabvqu(nq, geom, 4 * std::max<word>(np, 1), M.at(address[3]), M.at(address[4]), vois);
    // 0 means still to be treated; 1 means already visited or already cut.
    std::fill(stat, stat + nq, 0);
    // Slot s lies across positions P(s) -> Q(s).
    static constexpr int kP[4] = {1, 2, 3, 0}, kQ[4] = {2, 3, 0, 1};
    // Positions wrap both ways, so -1 reads corner 3 and 4 reads corner 0, which the neighbouring
    // corners below rely on.
    auto point = [&](word q, int position) { return elements[4 * (indi[q - 1] - 1) + ((position % 4) + 4) % 4]; };
    auto uv_of = [&](word p) { return at(xyz, p); };
    auto direction = [&](word from, word to, double d[2]) {
      d[0] = uv_of(to)[0] - uv_of(from)[0];
      d[1] = uv_of(to)[1] - uv_of(from)[1];
    };
    for (word f = 1; f <= nq; ++f) {
      if (stat[f - 1] != 0) continue;
      for (int s = 0; s < 4; ++s) {
        word g = vois[4 * (f - 1) + s];
        // A neighbour already marked is skipped: the pair was seen from its side, or its row now
        // holds a triangle. Both rows of an examined pair are therefore still whole quadrangles.
        if (g <= 0 || stat[g - 1] == 1) continue;
        int s2 = -1;
        // Finds the slot through which g sees f; if several list f, the highest is taken.
        for (int k = 3; k >= 0 && s2 < 0; --k)
          if (vois[4 * (g - 1) + k] == f) s2 = k;
        if (s2 < 0) {
          pm_write_list(unit, {"NUMERO DU VOISIN INTROUVABLE"});
          release();
          pm_set_error_code(22);
          pm_error_exit();
          return false;
        }
        word a = point(f, kP[s]), b = point(f, kQ[s]), c = point(f, kQ[s] + 1), d = point(f, kP[s] - 1);
        // When both quadrangles turn the same way, g runs along the shared side from b to a. Its
        // corner before that side is then joined to b, and the one after it to a.
        word c2 = point(g, kQ[s2] + 1), d2 = point(g, kP[s2] - 1);
        double ab[2], ad[2], bc[2], bd2[2], ac2[2];
        direction(a, b, ab);
        direction(a, d, ad);
        direction(b, c, bc);
        direction(b, d2, bd2);
        direction(a, c2, ac2);
        double a1 = angle2d(ab, ad), a2 = angle2d(ab, bc), a3 = angle2d(bd2, ab), a4 = angle2d(ac2, ab);
        // An angle between lo and hi inclusive rejects the pair, since each of the three patterns
        // needs all four angles strictly outside that band.
        bool chevron = a1 < lo && a3 < lo && a2 > hi && a4 > hi;
        bool wide = a1 > hi && a2 > hi && a3 > hi && a4 > hi;
        bool narrow = a1 < lo && a2 < lo && a3 < lo && a4 < lo;
        if (!chevron && !wide && !narrow) continue;
        ++splits;
        word fe = indi[f - 1], ge = indi[g - 1];
        word *fv = elements + 4 * (fe - 1), *gv = elements + 4 * (ge - 1);
        // Four candidates in order: f along 1-3, f along 2-4, g along 1-3, g along 2-4. Each is
        // worth its worse triangle, and the strict comparison below leaves a tie to the earlier
        // one. So best / 2 tells the quadrangle and best % 2 the diagonal.
        double worth[4] = {std::max(measure(xyz, fv[0], fv[1], fv[2]), measure(xyz, fv[2], fv[3], fv[0])),
                           std::max(measure(xyz, fv[0], fv[1], fv[3]), measure(xyz, fv[1], fv[2], fv[3])),
                           std::max(measure(xyz, gv[0], gv[1], gv[2]), measure(xyz, gv[2], gv[3], gv[0])),
                           std::max(measure(xyz, gv[0], gv[1], gv[3]), measure(xyz, gv[1], gv[2], gv[3]))};
        int best = 0;
        for (int o = 1; o < 4; ++o)
          if (worth[o] < worth[best]) best = o;
        word *target = best < 2 ? fv : gv;
        pm_split_quad(target, elements + 4 * ne, 4, best % 2 == 1);
        // The appended triangle of a 1-3 cut reads (f3, f4, f1): the same
        // triangle as (f1, f3, f4), rotated as the pairing writes it.
        if (best % 2 == 0) {
          word *t = elements + 4 * ne;
          std::rotate(t, t + 1, t + 3);
        }
        ++ne;
        // A cut g must not be taken up again as a quadrangle; f is marked after the loop whether
        // it was cut or not, so one visit makes at most one split.
        if (best >= 2) stat[g - 1] = 1;
        break;
      }
      stat[f - 1] = 1;
    }
  }
  pm_write_list(unit, {splits, " ELEMENT DECOUPES"});
  release();
  return true;
}

}  // namespace tavrel
