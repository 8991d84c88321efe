/*
 * Gives a size to the mesh vertices that lack one, by letting sizes grow with distance from the
 * vertices that have one. Repeated sweeps set each free vertex to the smallest size its neighbours
 * propose, until a sweep changes little. Then the free vertices are checked in the other
 * direction: where a neighbour is larger than growth from the vertex permits, the growth rate of
 * the whole mesh may be raised and the sweeps resume. The sign of VELEM carries the state between
 * sweeps and checks, and given sizes are never altered.
 */
#include "tetra/kernel/stages/tet_size_propagation.h"

#include <algorithm>
#include <cmath>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/vec.h"

namespace qv::tetra {
namespace {

// Sizes up to this value count as missing, so a zero entry is a vertex still to be sized.
constexpr double kNoSize = 1e-7;
constexpr kint kInnerUnit = 90, kFixedUnit = 91;

struct Rates {
  double rho, sigma, hmin, hmax;

  // The size that a source of size s proposes at distance x.
  double proposal(double s, double x) const {
    double p = s + rho * x;
    // Below hmin the size climbs at the rate sigma, then at rho. With s = 0.5, hmin = 1, sigma =
    // 0.5 and rho = 0.2, hmin is reached at a = 1, so x = 2 gives 1.2.
    if (hmin > 0 && s < hmin) {
      const double a = (hmin - s) / sigma;
      p = x <= a ? s + sigma * x : hmin + rho * (x - a);
    }
    // A source above hmax comes down at the rate sigma until it meets hmax: s = 3, hmax = 2 and
    // sigma = 0.5 give 2.5 at x = 1 and 2 from x = 2 on. A limit of 0 is switched off.
    if (hmax > 0 && p > hmax) p = s > hmax && x <= (s - hmax) / sigma ? s - sigma * x : hmax;
    return p;
  }
};

// Walks and holds the live elements of a vertex's ball.
struct Ball {
  const kint *ELEM;
  const kint *NEIG;
  kint *MARK;
  kint *LIST;
  kint capacity;
  kint stamp = 1;
  kint walked = 0;  // elements the walk returned, before the dead ones left
  kint size = 0;

  void take(kint v, kint seed) {
    tet_collect_marked_neighbours(0, ELEM, NEIG, v, seed, LIST, walked, capacity, MARK, stamp);
    size = walked;
    for (kint i = 0; i < size;) {
      if (ELEM[4 * (LIST[i] - 1)] <= 0)
        LIST[i] = LIST[--size];
      else
        ++i;
    }
  }
  // Calls f(w) for each vertex of the ball other than v, as often as met.
  template <class F>
  void each(kint v, F &&f) const {
    // A vertex shared by several elements is passed once for each, so counts and averages built on
    // this are weighted by that number.
    for (kint i = 0; i < size; ++i)
      for (int j = 0; j < 4; ++j) {
        const kint w = ELEM[4 * (LIST[i] - 1) + j];
        if (w != v) f(w);
      }
  }
};

void write_free(const kint &k, kint unit, std::string_view label, std::initializer_list<double> reals) {
  KernelLine line;
  line.text(label);
  for (double x : reals) line.real(x);
  tet_unit_write(k, unit, line.view());
}

void write_counts(const kint &k, kint unit, std::string_view label, kint a, kint b) {
  KernelLine line;
  line.text(label).integer(a).integer(b);
  tet_unit_write(k, unit, line.view());
}

void warn_increase(const kint &k, double rate) {
  KernelLine line(KernelLine::Layout::fixed);
  // Rates are held as logarithms; exp turns 0.223 back into a factor of about 1.25.
  line.text(" %% WARNING in DOPROPA: propagation increased to").general(std::exp(rate), 12, 5);
  tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
}

}  // namespace

void dopropa(const kint &k, const kint &NP, const double *COOR, kint *VELEM, const kint &NE, kint *ELEM,
             const kint *NEIG, kint *MARK, double *SIZE, kint *LIST) {
  KernelRecord &r = tet_sd_record(k);
  const auto &par = r.m_parameters;
  const double propa = r.m_utvor7.PROPA;
  const bool tracing = r.m_utvor1.IMPRE < 0, warning = r.m_utvor1.IMPRE < -5;
  const kint unit = r.m_utvor1.IMPRIM, first = std::max<kint>(r.m_utvor2.PRCUBE, 0);
  // PROPA must be positive. A factor and its inverse mean the same: 0.8 and 1.25 both give a rho
  // of about 0.223.
  Rates rate{std::log(std::max(propa, 1 / propa)), 0, par.HMIN, par.HMAX};
  // With HMIN set, sigma is at least twice rho, since the square of the factor is among the
  // candidates.
  rate.sigma = par.HMIN > 0 ? std::log(std::max({par.MAXPROPA, propa * propa, 1 / (propa * propa)})) : rate.rho;

  auto distance = [COOR](kint a, kint b) { return qv::dist3(COOR + 3 * (a - 1), COOR + 3 * (b - 1)); };
  auto sized = [SIZE](kint v) { return SIZE[v - 1] > kNoSize; };

  // Classes: VELEM > 0 free, < 0 fixed or settled, 0 outside the mesh.
  kint nf = NP - 1;
  // nf becomes the number just before the first vertex without a size, so the vertices from first
  // + 1 to nf all have one. Sized vertices further on are told apart by their negative VELEM.
  auto classify = [&] {
    nf = NP - 1;
    std::fill_n(MARK + 1, std::max<kint>(NE, 0), 1);
    std::fill_n(VELEM, std::max<kint>(NP, 0), 0);
    kint ne = NE, unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, ne, VELEM, unused);
    bool found = false;
    for (kint v = first + 1; v <= NP; ++v) {
      if (sized(v))
        VELEM[v - 1] = -VELEM[v - 1];
      else if (!found)
        nf = v - 1, found = true;
    }
  };
  classify();
  Ball ball{ELEM, NEIG, MARK, LIST, NE};
  // Fewer than 10 vertices give a limit of 0, yet one sweep still runs because the limit is tested
  // at its end.
  const kint maxtour = std::min<kint>(NP / 10, 200);

  kint tour = 0, npcoun = 0;
  bool increased = false;
  for (;;) {
    kint changed = 0, nonb = 0, violates = 0;
    bool converged = true;
    for (kint v = nf + 1; v <= NP; ++v) {
      if (VELEM[v - 1] <= 0) continue;
      ball.take(v, VELEM[v - 1]);
      if (ball.walked == 0) continue;
      if (tour == 0) ++npcoun;
      if (ball.size == 0) continue;
      bool any = false;
      double best = 0;
      ball.each(v, [&](kint w) {
        if (!sized(w)) return;
        const double p = rate.proposal(SIZE[w - 1], distance(v, w));
        if (!any || p < best) best = p, any = true;
      });
      if (!any) {
        ++nonb;
        converged = false;
        continue;
      }
      if (std::fabs(SIZE[v - 1] - best) > 0.01 * SIZE[v - 1]) ++changed, converged = false;
      // The new size is written at once and serves later vertices of the same sweep. VELEM stays
      // positive, so the vertex is computed again next time and its size may rise or fall.
      SIZE[v - 1] = best;
    }
    if (tracing && tour == 0) write_counts(k, unit, " npcoun", npcoun, maxtour);

    double u = rate.rho;
    // Reached only when no size moved by more than 1 percent and no visited vertex lacked a sized
    // neighbour.
    if (converged) {
      for (kint t = nf + 1; t <= NP; ++t) {
        if (VELEM[t - 1] <= 0) continue;
        ball.take(t, VELEM[t - 1]);
        if (ball.size == 0) {
          VELEM[t - 1] = -VELEM[t - 1];
          continue;
        }
        kint nall = 0, nfix = 0, nviolated = 0, worst = 0;
        double slope = 0, h = 0, d = 0, sources = 0, weight = 0;
        const double st = SIZE[t - 1];
        ball.each(t, [&](kint w) {
          ++nall;
          if (VELEM[w - 1] < 0 && w <= nf) ++nfix;
          if (!sized(w)) return;
          const double dist = distance(t, w), p = rate.proposal(st, dist);
          sources += 1, weight += SIZE[w - 1] + rate.rho * dist;
          // A neighbour violates when its size exceeds by more than about 1 percent what t would
          // propose there; the steepest one is kept as worst.
          if (!(p < 0.99 * SIZE[w - 1])) return;
          ++nviolated;
          const double s = (SIZE[w - 1] - st) / dist;
          if (worst == 0 || s > slope) worst = w, slope = s, h = p, d = dist;
        });
        if (nviolated == 0) {
          // Negating VELEM settles t: later sweeps pass it by, while its size still serves its
          // neighbours.
          VELEM[t - 1] = -VELEM[t - 1];
          continue;
        }
        ++violates;
        if (warning) {
          r.m_utvor4.LWARNI = true;
          r.m_utvor5.INDERR(1) = t - first;
          r.m_utvor5.INDERR(2) = nviolated;
          r.m_utvor5.INDERR(3) = worst - first;
          r.m_utvor5.COOERR(1) = st;
          r.m_utvor5.COOERR(2) = SIZE[worst - 1];
          r.m_utvor5.COOERR(3) = h;
          r.m_utvor5.COOERR(4) = d;
          prierr(k, 5, 5042);
          r.m_utvor4.LWARNI = false;
        }
        // The slope missing between t and its worst neighbour: st = 1, rho = 0.2 and d = 1 give h
        // = 1.2, so a neighbour of size 2 leaves 0.8. A tenth of that asks for a rate of 0.28, a
        // twentieth for 0.24.
        const double delta = (SIZE[worst - 1] - h) / d;
        if (VELEM[worst - 1] <= 0 && nfix == nall) {
          if (tracing) {
            write_free(k, unit, " On est dans un endroit ferme", {delta});
            write_free(k, unit, " poids weight", {st, sources > 0 ? weight / sources : 0});
          }
          // With given vertices all around, no rate can reconcile their sizes through t, so the
          // full step is taken only when t is the sole free vertex.
          if (npcoun == 1) u = std::max(u, rate.rho + delta);
        } else if (VELEM[worst - 1] <= 0) {
          u = std::max(u, rate.rho + 0.1 * delta);
        } else {
          if (tracing) write_free(k, unit, " MAXIS n est pas un point donne", {});
          u = std::max(u, rate.rho + 0.05 * delta);
        }
      }
    }
    // If violations remain but the rate is not raised here, converged stays true and the loop ends
    // with them in place.
    if (par.FORCEGRADATION != 1 && changed == 0 && violates > 0 && u > 1.01 * rate.rho) {
      if (warning) warn_increase(k, u);
      rate.sigma = std::max(rate.sigma, u);
      rate.rho = u;
      increased = true;
      converged = false;
    }
    ++tour;
    // Stopping at the limit can leave vertices without a size.
    if (tour >= maxtour) converged = true;
    if (tracing) {
      KernelLine line(KernelLine::Layout::fixed);
      line.text("xxx in DOPROPA:").text(" itour=").integer(tour, 3).text(" sur ").integer(maxtour, 5);
      line.text(", changed=").integer(changed, 10).text(", no neighbours=").integer(nonb, 10);
      line.text(", violates=").integer(violates, 10);
      tet_unit_write(k, unit, line.view());
    }
    if (converged) break;
  }

  // Without tracing, VELEM returns with the mixed signs of the sweeps; the rebuild below serves
  // the trace output.
  if (!tracing) return;
  if (increased) warn_increase(k, rate.rho);
  classify();
  write_counts(k, unit, "  verif npfixe", nf - 1, NP);
  for (kint v = nf + 1; v <= NP; ++v) {
    if (!sized(v) || VELEM[v - 1] == 0) continue;
    ball.take(v, std::abs(VELEM[v - 1]));
    bool loose = false;
    ball.each(v, [&](kint w) { loose = loose || !(VELEM[w - 1] < 0 && w <= nf - 1); });
    KernelLine line;
    line.integer(v).real(SIZE[v - 1]);
    tet_unit_write(k, loose ? kInnerUnit : kFixedUnit, line.view());
  }
  if (KernelUnits *units = tet_units(k)) {
    units->close(kInnerUnit);
    units->close(kFixedUnit);
  }
}

}  // namespace qv::tetra
