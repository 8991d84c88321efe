/*
 * Collapses a vertex P onto one of its neighbours S, through two entries that differ only in their
 * Variant. run walks the ball and picks candidates, trial moves P onto S and negates the entries
 * of L that hold both, links_refuse reads those flags to judge the connectivity, and collapse uses
 * them to rewrite the mesh. A refused trial has to be undone before the next one, because all of
 * them work directly on the caller's coordinates, ball and marks.
 */
#include "tetra/kernel/recovery/tu3koq.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// What tells the two collapses apart.
struct Variant {
  bool strict;  // tu3koq: volume <= 1e-4 and the shape measure refuse too
  const char *missing_tag, *link_tag, *trace_name, *trace_where;
};
constexpr Variant kKoq{true, "TU3KOQ01", "TU3KOQ  ", " (TU3KOQ) ", " dans tu3koq "};
constexpr Variant kCoc{false, "TU3COC01", "TU3COC  ", " (TU3COC) ", " dans tu3coc "};

constexpr kint kGivenUp = -2345;
constexpr kint kLastCorner = 8;
constexpr double kVolumeFloor = 1e-4, kShapeCeiling = 1e6;
// The order of the targets by the slot of P.
constexpr int kTargets[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};

// State of one call. It holds references and pointers to the caller's data, so STAMP and the
// arrays change there at once.
struct Collapse {
  const kint &k;
  KernelRecord &r;
  const Variant &v;
  const kint P;
  kint *L;
  const kint n;
  kint *ELEM, *NEIG;
  double *COOR;
  kint *VELEM, *MARK;
  kint &STAMP;

  kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  kint *links(kint e) const { return NEIG + 4 * (e - 1); }
  int slot(kint e, kint vertex) const {
    const kint *x = row(e);
    for (int j = 0; j < 4; ++j)
      if (std::abs(x[j]) == vertex) return j;
    return -1;
  }
  bool dead(kint e) const { return e < 1 || row(e)[0] < 1; }
  // A missing neighbour (0 or less) reads MARK[0], so MARK needs that extra entry in front of
  // element 1.
  kint mark(kint e) const { return MARK[e > 0 ? e : 0]; }
  void trace(const KernelLine &line) {
    if (r.m_utvor1.IMPRE < 0) tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }

  enum class Trial { accepted, rejected, dead };
  Trial trial(kint S);
  bool links_refuse(kint S);
  bool collapse(kint S);
  void run();
};

// After the moves of step 2, with the collapsing entries negated.
bool Collapse::links_refuse(kint S) {
  for (kint i = 0; i < n; ++i) {
    const kint e = std::abs(L[i]);
    const int p = slot(e, P);
    const kint *nb = links(e);
    if (L[i] < 0) {
      const kint K = nb[p];
      // Two elements of the ball would end on the same face of K.
      for (int j = 0; j < 4; ++j) {
        const kint X = nb[j];
        if (j == p || X < 1 || mark(X) == STAMP || K < 1) continue;
        const int px = slot(X, P);
        if (px >= 0 && links(X)[px] == K) return true;
      }
      // An outer neighbour met through two faces would fold.
      const int s = slot(e, S);
      for (const kint outer : {nb[p], nb[s]}) {
        if (outer < 1) continue;
        if (std::count(nb, nb + 4, outer) > 1) return true;
      }
    } else {
      const kint G = nb[p];
      if (G < 1) continue;
      // The vertex of G off the shared face would coincide with S.
      const kint *g = row(G), *x = row(e);
      for (int j = 0; j < 4; ++j) {
        const kint w = std::abs(g[j]);
        // With e = (P, a, b, c) and G = (a, b, c, S), renaming P to S would leave two elements on
        // the same four vertices.
        if (std::find_if(x, x + 4, [&](kint u) { return std::abs(u) == w; }) == x + 4 && w == S) return true;
      }
    }
  }
  return false;
}

Collapse::Trial Collapse::trial(kint S) {
  ++STAMP;
  double *p = COOR + 3 * (P - 1);
  const double kept[3] = {p[0], p[1], p[2]};
  // The tests need P at its new place; an accepted trial leaves it there.
  std::copy(COOR + 3 * (S - 1), COOR + 3 * S, p);
  auto undo = [&] {
    std::copy(kept, kept + 3, p);
    // The new stamp voids the marks of the refused trial. The whole ball then receives it, which
    // also overwrites given-up marks.
    ++STAMP;
    for (kint i = 0; i < n; ++i) {
      L[i] = std::abs(L[i]);
      MARK[L[i]] = STAMP;
    }
  };
  for (kint i = 0; i < n; ++i) {
    const kint e = L[i];
    if (dead(e)) {
      undo();
      return Trial::dead;
    }
    // An element with both P and S turns flat once P sits on S and dies in the collapse, so it is
    // flagged and not measured.
    if (slot(e, S) >= 0) {
      L[i] = -e;
      MARK[e] = STAMP;
      continue;
    }
    const double volume = tet_element_volume_sorted(k, row(e), COOR);
    // A volume of exactly 1e-4 is refused by tu3koq and accepted by tu3coc. The shape measure is
    // computed only for tu3koq, once the volume has passed.
    const bool refused = v.strict ? !(volume > kVolumeFloor) ||
                                        tet_element_shape_quality(k, row(e), COOR) > kShapeCeiling
                                  : volume < kVolumeFloor;
    if (refused) {
      undo();
      return Trial::rejected;
    }
  }
  // Has to wait until the loop has flagged the whole ball, since dying elements are told from
  // survivors by sign and stamp.
  if (links_refuse(S)) {
    undo();
    return Trial::rejected;
  }
  return Trial::accepted;
}

// False on a broken link (the error set).
bool Collapse::collapse(kint S) {
  for (kint i = 0; i < n; ++i) {
    if (L[i] > 0) continue;
    const kint U = -L[i];
    const int p = slot(U, P), s = slot(U, S);
    const kint A = links(U)[p], B = links(U)[s];
    row(U)[0] = 0;
    // The faces of U towards A and B become one when P reaches S, so each neighbour takes the
    // other in place of U. A missing one is skipped, but its value is still written as the other's
    // link.
    for (const auto &[from, to] : {std::pair{A, B}, std::pair{B, A}}) {
      if (from < 1) continue;
      kint *nb = links(from);
      kint *at = std::find(nb, nb + 4, U);
      if (at == nb + 4) {
        r.m_utvor1.CODERR = 9999;
        r.m_utvor4.LERROR = true;
        r.m_utvor6.NAMERR.assign(v.link_tag);
        trace(KernelLine().text(" arete ").integer(P).integer(S).text(v.trace_where));
        for (kint j = 0; j < n; ++j) L[j] = std::abs(L[j]);
        return false;
      }
      *at = to;
      for (int j = 0; j < 4; ++j) VELEM[std::abs(row(from)[j]) - 1] = from;
    }
  }
  for (kint i = 0; i < n; ++i) {
    if (L[i] < 0) {
      L[i] = -L[i];
      continue;
    }
    kint *x = row(L[i]);
    std::replace(x, x + 4, P, S);
    VELEM[S - 1] = L[i];
  }
  // Follows both loops, as the gluing may have set VELEM for P again.
  VELEM[P - 1] = 0;
  // From here on the first ball entry is the chosen vertex and no longer an element.
  if (v.strict) L[0] = S;
  return true;
}

void Collapse::run() {
  if (n < 1) return;
  for (kint i = 0; i < n; ++i) {
    const kint E = L[i];
    if (dead(E)) return;
    const int p = slot(E, P);
    if (p < 0) {
      const kint *x = row(E);
      trace(KernelLine().integer(x[0]).integer(x[1]).integer(x[2]).integer(x[3]).text(v.trace_name).integer(P).integer(E));
      r.m_utvor6.NAMERR.assign(v.missing_tag);
      r.m_utvor4.LERROR = true;
      return;
    }
    const kint *x = row(E);
    bool on_corner = false;
    for (int j = 0; j < 4; ++j) on_corner = on_corner || (j != p && std::abs(x[j]) <= kLastCorner);
    if (!on_corner) {
      for (const int t : kTargets[p]) {
        const kint S = std::abs(row(E)[t]);
        // The two faces of E holding P and S: opposite its other two slots.
        bool given_up = false;
        // A neighbour across either face holds P and S as well, so once it has been given up, S is
        // not tried again from E.
        for (int j = 0; j < 4; ++j)
          if (j != p && j != t) given_up = given_up || mark(links(E)[j]) == kGivenUp;
        if (given_up) continue;
        const Trial outcome = trial(S);
        if (outcome == Trial::dead) return;
        if (outcome == Trial::accepted) {
          collapse(S);
          return;
        }
      }
    }
    // The marks are written again from the first entry, because a refused trial has restamped the
    // whole ball.
    for (kint j = 0; j <= i; ++j) MARK[L[j]] = kGivenUp;
  }
}

}  // namespace

void tu3koq(const kint &k, const kint &P, kint *BALL, const kint &N, kint *ELEM, kint *NEIG, const kint *,
            double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP) {
  Collapse c{k, tet_sd_record(k), kKoq, P, BALL, N, ELEM, NEIG, COOR, VELEM, MARK, STAMP};
  c.run();
}

void tu3coc(const kint &k, const kint &P, kint *BALL, const kint &N, kint *ELEM, kint *NEIG, const kint *,
            double *COOR, kint *VELEM, const kint *, kint *MARK, kint &STAMP) {
  Collapse c{k, tet_sd_record(k), kCoc, P, BALL, N, ELEM, NEIG, COOR, VELEM, MARK, STAMP};
  c.run();
}

}  // namespace qv::tetra
