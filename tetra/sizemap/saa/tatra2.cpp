/*
 * Builds the starting mesh of the anisotropic size-map mesher: it boxes the surface, gives the
 * surface vertices metrics from a background mesh, adds lattice and background points, and in mode
 * 0 inserts points into the box's elements. Work arrays change roles along the way, so the order
 * of the stages and the clearing between them matter. In the insertion passes vertices 1..8 are
 * the box corners, 9..np0 the surface, np0+1..SETUP_END the set-up points and the rest up to
 * BG_END background points. There a TDEP of 0 means a vertex not yet in the mesh, and this drives
 * the facet pass and the final retries.
 */
#include "tetra/sizemap/saa/tatra2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/numerics/vec.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cagerm.h"
#include "tetra/sizemap/saa/tet_aniso_background_points.h"
#include "tetra/sizemap/saa/tet_aniso_box.h"
#include "tetra/sizemap/saa/tet_aniso_insert.h"
#include "tetra/sizemap/saa/tet_aniso_reports.h"
#include "tetra/sizemap/tet_sizemap_grid.h"

namespace qv::tetra {

namespace {

constexpr double kHotRatio = 75000.0;
constexpr double kBoxMetric = 10000.0;  // the box corners' metric while the points go in
constexpr double kLatticeSide = 2.1;    // 2.1-2.56: its edges halve to 0.91-1.28 in the metric

// A metric is six numbers with the diagonal at 0, 2 and 5, the lower triangle row by row.
void set_diagonal(double *m, double value) {
  m[0] = m[2] = m[5] = value;
  m[1] = m[3] = m[4] = 0.0;
}

}  // namespace

void tatra2(const kint &k, const kint &MODE, const kint &SORT_MODE, const kint &VOFFSET, double *COOR, double *MET,
            const kint &NPMAX, kint &NP, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *TCEN,
            double *TRAY, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, kint *TCFA, kint *TCF2, const kint &NFHEAD,
            const kint &NF, kint &NV_FIX, kint &NV_BND, double *XFORM, const kint *FACETS, double &PHASE,
            kint *TETE, kint *LINK, const kint &, kint &HOT, kint *CODS, kint *TDEP, kint *CODE1, kint *CODE2,
            kint &NINT, kint &SETUP_END, kint &BG_END, const kint &NTB, const kint &NVB, const kint *BG_ELEM,
            const kint *BG_NEIG, double *BG_MET, double *BG_COOR, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  const kint np0 = NP;
  r.m_farski.NNP3 = NFHEAD;
  r.m_farski.NNF = NF;
  // Vertices up to NP2S2 count as surface vertices in the collapse and cut passes; NFHEAD = 3000
  // gives 1000.
  r.m_areski.NP2S2 = r.m_farski.NP3S3 = NFHEAD / 3;
  auto completed = [&] {
    if (kw::IMPREA(r) > 4) prierr(k, 5, 5014);
  };
  kint unused = 0;
  // Compacts the elements, rebuilds TDEP, gives the box and set-up points
  // the identity metric and runs the debug checks.
  auto finish = [&] {
    // Compaction comes first because TDEP stores element numbers, which would be stale if it were
    // built earlier.
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    std::fill_n(TDEP, NP, 0);
    tet_build_vertex_to_tetra(k, ELEM, NE, TDEP, unused);
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA2.data);
    // Replaces the large metric that the corners carry during the insertion passes.
    for (kint v = 1; v <= std::min<kint>(8, NP); ++v) set_diagonal(MET + 6 * (v - 1), 1.0);
    for (kint v = NV_BND + 1; v <= NV_FIX; ++v) set_diagonal(MET + 6 * (v - 1), 1.0);
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = NE;
      prierr(k, 5, 5015);
      tet_aniso_quality_histogram(k, ELEM, NE, COOR, MET);
      tet_quality_histogram_stage(k, ELEM, NE, COOR, PHASE);
      calvmi(k, NE, ELEM, COOR);
      conto3(k, NE, ELEM, NEIG);
      if (kw::LERROR(r)) return;
    }
    completed();
  };

  if (MODE != 0) {
    tet_min_boundary_edge_length(k, FACETS, NF, COOR);
    if (kw::LERROR(r)) return;
  }
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5013);

  // The surface's box.
  const kint last_surface = NV_BND != 0 ? NV_BND : np0;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (kint v = VOFFSET + 1; v <= last_surface; ++v)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], COOR[3 * (v - 1) + a]);
      hi[a] = std::max(hi[a], COOR[3 * (v - 1) + a]);
    }
  auto &box = r.m_contr6;
  box.X1MAX = hi[0], box.X1MIN = lo[0], box.Y1MAX = hi[1], box.Y1MIN = lo[1], box.Z1MAX = hi[2], box.Z1MIN = lo[2];
  double half[3], centre[3], extent = 0.0;
  for (int a = 0; a < 3; ++a) {
    const double d = hi[a] - lo[a];
    extent = std::max(extent, d);
    centre[a] = lo[a] + 0.5 * d;
    // An extent of 10 gives a half side of about 7.07, that is sqrt 2 times the plain half.
    half[a] = d * 1.4142135623730951 * 0.5;
  }
  double h = 0.0;
  tet_input_edge_length_range(k, FACETS, NF, nullptr, nullptr, nullptr, COOR, h);
  r.m_contr9.DISTMI = h;
  if (kw::LERROR(r)) return;
  double factor = 1.5;
  HOT = 0;
  // An extent of 100 with h = 0.001 gives 100000, above the limit, so the box factor drops to
  // 1.0015 and HOT tells the caller.
  if (extent / h > kHotRatio) {
    factor = 1.0015;
    HOT = 1;
    if (kw::IMPRE(r) < 0)
      tet_unit_write(k, kw::IMPRIM(r), KernelLine().text("   - HOT SIGNAL !!!! ").real(extent / h).view());
  }

  // The frame, the box and its set-up points, measured against this run's
  // point capacity.
  r.m_typepo.POCUBE = VOFFSET + 1;
  r.m_typepo.POINIT = np0;
  const kint capacity_before = r.m_utvor2.NPOMAX;
  r.m_utvor2.NPOMAX = NPMAX;
  tet_aniso_setup_box(k, NP, NE, COOR, MET, ELEM, NEIG, factor, half, centre, NV_FIX, NV_BND, NF, XFORM, MODE, NVB,
                      BG_MET, BG_COOR);
  // Put back before the error test, so the failure exit leaves the old capacity in place too.
  r.m_utvor2.NPOMAX = capacity_before;
  r.m_typepo.POBLIN = NP;
  if (kw::LERROR(r) || kw::LPLMEM(r) || NP > NPMAX) {
    // Code 2000 is for running out of room; an error already raised keeps its own code.
    if (!kw::LERROR(r)) kw::CODERR(r) = 2000;
    kw::LERROR(r) = 1;
    completed();
    return;
  }
  const bool centre_added = MODE == 0 && r.m_utvor7.NPCENT != 0 && np0 >= r.m_utvor7.NPCENT && NP > np0;

  // The background's vertex-to-element table, the seeds and the grid.
  std::fill_n(TNEW, std::max({NEMAX, NVB, NPMAX}), 0);
  for (kint e = 1; e <= NTB; ++e)
    for (int i = 0; i < 4; ++i) TNEW[std::llabs(BG_ELEM[4 * (e - 1) + i]) - 1] = e;
  std::fill_n(SEEDS, NPMAX, 0);
  auto &g = r.m_grilll;
  // Strides of the point grid: LONG1 = LONG2 = LONG3 = 9 gives 10 per row, 100 per layer and 1000
  // cells.
  r.m_conlon.LON20 = g.LONG1 + 1;
  r.m_conlon.LON12 = (g.LONG1 + 1) * (g.LONG2 + 1);
  const kint cells = (g.LONG1 + 1) * (g.LONG2 + 1) * (g.LONG3 + 1);
  std::fill_n(TETE, cells, 0);
  std::fill_n(LINK, NPMAX, 0);
  std::fill_n(TDEP, NPMAX, 0);
  if (MODE != 0) tet_build_vertex_to_tetra(k, ELEM, NE, TDEP, unused);
  const kint none = 0;
  // For cagerm the grid holds the background's points; it is emptied afterwards and refilled with
  // the surface vertices.
  tet_sizemap_grid_add_background_points(k, BG_COOR, NVB, TETE, g.LONG1, g.LONG2, g.LONG3, TNEW, LINK);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA2.data);

  // The surface vertices' metrics.
  kint stamp = 0;
  const kint first = VOFFSET + 1;
  cagerm(k, COOR, MET, BG_COOR, BG_MET, first, np0, NVB, TDEP, TNEW, ELEM, BG_ELEM, BG_NEIG, NTB, TETE, g.LONG1,
         g.LONG2, g.LONG3, LINK, TTRA, stamp, SEEDS);
  if (kw::LERROR(r)) {
    completed();
    return;
  }

  // The background points.
  stamp = 0;
  const kint q = std::min(12 * NP, NEMAX);
  // TTRA is split in two: marks from entry 1, and the insertion list behind entry NEMAX.
  std::fill_n(TTRA, 1 + std::max(NTB, q), 0);
  std::fill_n(TTRA + NEMAX + 1, q, 0);
  std::fill_n(CODS, 2 * std::max(NVB, NP), 0);
  tet_aniso_list_interior_bg_vertices(k, BG_ELEM, BG_NEIG, NTB, none, NVB, none, CODE1, CODE2, NINT);
  // The centre point stays out of a box the background fills.
  if (NINT > 10 && centre_added) {
    // Dropping the last number removes the point. It must happen before SETUP_END is taken, and
    // NV_FIX follows so that finish does not give its metric to a background point.
    --NP;
    --NV_FIX;
  }
  ++stamp;
  std::fill_n(TETE, cells, 0);
  std::fill_n(LINK, NPMAX, 0);
  tet_sizemap_grid_add_range(k, COOR, first, np0, TETE, g.LONG1, g.LONG2, g.LONG3, LINK, none);
  SETUP_END = NP;
  kint next = NP + 1;
  // Lattice nodes where the background's step halves short; the
  // background's own vertices elsewhere.
  kint listed = NINT;
  if (NTB > 0) {
    kint *taken = TTRA + 1;
    tet_aniso_add_lattice_points(k, COOR, MET, BG_ELEM, NTB, BG_COOR, BG_MET, kLatticeSide, SEEDS, TETE, LINK, next,
                                 NPMAX, taken);
    std::fill_n(CODE1, NVB, 0);
    // A background vertex stays listed if at least one of its elements was not taken by the
    // lattice; one whose elements were all taken is dropped.
    for (kint e = 0; e < NTB; ++e)
      if (taken[e] == 0)
        for (int i = 0; i < 4; ++i) CODE1[std::llabs(BG_ELEM[4 * e + i]) - 1] = 1;
    std::fill_n(taken, NTB, 0);
    listed = 0;
    // Compacts in place: listed does not pass i, so no unread entry is overwritten.
    for (kint i = 0; i < NINT; ++i)
      if (CODE1[CODE2[i] - 1] != 0) CODE2[listed++] = CODE2[i];
  }
  if (!kw::LPLMEM(r))
    tet_aniso_add_background_points(k, COOR, BG_COOR, MET, BG_MET, TNEW, SEEDS, listed, CODE2, TETE, LINK, next,
                                    NPMAX);
  // next is the first free number, hence the minus one.
  NP = next - 1;
  r.m_typepo.POBACK = NP;
  BG_END = NP;
  if (kw::LPLMEM(r)) {
    completed();
    return;
  }
  if (MODE != 0) {
    finish();
    return;
  }

  // Mode 0: the insertion passes.
  const kint np1 = NP, z = SETUP_END;
  // From here a zero in TDEP stands for a vertex not yet inserted.
  std::fill_n(TDEP, np1, 0);
  std::fill_n(COLO, np1, 0);
  std::fill_n(CODS, 2 * NPMAX, 0);
  for (kint v = 1; v <= 8; ++v) set_diagonal(MET + 6 * (v - 1), kBoxMetric);
  r.m_etoile.EPSCON = 1024.0;
  // The isotropic insertions below take these centres and TRAY values, so they have to exist
  // before the first point goes in.
  for (kint e = 0; e < NE; ++e) tet_circumsphere_sorted(k, COOR, ELEM + 4 * e, TCEN + 3 * e, TRAY[e]);
  kint *list = TTRA + NEMAX + 1;
  const kint half_capacity = NEMAX / 2;
  kint result = 0;

  // The set-up points, in eleven sweeps from the end.
  for (kint s = 11; s >= 1; --s)
    for (kint i = z + s - 11; i >= np0 + 1; i -= 11) {
      ++stamp;
      double *m = MET + 6 * (i - 1);
      m[0] = m[2] = m[5] = 0.0;
      kint start = NE;
      tet_insert_point_walk_a(k, i, stamp, start, NE, COOR, ELEM, NEIG, TCEN, TRAY, result, list, TTRA, TDET, COLO,
                              NEMAX, &half_capacity, CODS, TDEP);
    }
  if (kw::IMPRE(r) < 0) {
    kw::INDERR(r)[0] = NE, kw::INDERR(r)[1] = np0, kw::INDERR(r)[2] = NP;
    phierr(k, 5, 15016);
  }

  // One in 37 of the surface vertices.
  r.m_volbd.EPSVOL = 2.0 * r.m_volbd.VOLMIN;
  kint inserted = 0;
  if (np0 > 8)
    for (kint i = 9; i <= np0; i += 37) {
      ++stamp;
      kint start = NE;
      r.m_etoile.EPSCON = 0.09765625;
      tet_insert_point(k, i, stamp, start, NE, COOR, ELEM, NEIG, TCEN, TRAY, result, list, TTRA, TDET, COLO, NEMAX,
                       TCFA, TCF2, NFHEAD, nullptr, CODS, TDEP);
      if (kw::LERROR(r)) return;
      // Counts surface vertices alone; the background insertions below are left out, so the total
      // can be compared with NV_BND - VOFFSET.
      inserted += result == 1;
    }

  // About a hundred of the background points.
  auto insert = [&](kint p, kint start) {
    ++stamp;
    tet_aniso_insert_boundary_point(k, p, stamp, start, NE, COOR, ELEM, NEIG, MET, result, list, TTRA, TDET, COLO,
                                    NEMAX, TCFA, TCF2, NFHEAD, NF, CODS, TDEP);
    return result;
  };
  {
    // 50000 points give a step of 500 and 100 insertions; 2000 points keep the minimum step of 100
    // and give 20.
    const kint step = std::max<kint>(100, (np1 - z) / 100);
    r.m_etoile.EPSCON = 100.0;
    for (kint i = np1; i >= z + 1; i -= step) insert(i, NE);
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = NE, kw::INDERR(r)[1] = np0, kw::INDERR(r)[2] = NP;
      phierr(k, 5, 15116);
    }
  }

  // The surface, facet by facet, each vertex walking from an element of
  // its facet when one is known, else from the grid's.
  auto grid_start = [&](kint v) {
    const double *x = COOR + 3 * (v - 1);
    kint e = 0;
    tet_find_element_by_grid(k, x[0], x[1], x[2], TETE, LINK, TDEP, e);
    // When the grid finds no element, the walk starts from the highest element number.
    return e > 0 ? e : NE;
  };
  // Also answers 0 for a missing vertex, as facets with a third entry of 0 have only two.
  auto known = [&](kint v) { return v > 0 ? TDEP[v - 1] : 0; };
  // Spreads consecutive facets over the sweeps when unsorted: NF = 7900 gives a stride of 100, so
  // the first sweep takes 1, 101, 201 and so on. The stride is at least 2 then, and 1 when
  // SORT_MODE is set.
  const kint stride = SORT_MODE != 0 ? 1 : (NF / 79 > 1 ? NF / 79 : 2);
  for (kint s = 1; s <= stride; ++s)
    for (kint t = s; t <= NF; t += stride) {
      const kint *f = FACETS + 3 * (t - 1);
      const kint a = f[0], b = f[1], d = f[2];
      if (known(a) > 0 && known(b) > 0 && (d == 0 || known(d) > 0)) continue;
      const double *pa = COOR + 3 * (a - 1), *pb = COOR + 3 * (b - 1);
      double eps = qv::dist3(pa, pb);
      if (d != 0) eps = std::min(eps, qv::dist3(pa, COOR + 3 * (d - 1)));
      // The tolerance follows the facet's size: distances of 2 and 1 from a give 1/1024.
      r.m_etoile.EPSCON = eps / 1024.0;
      if (known(a) <= 0) {
        kint start = known(b);
        if (start <= 0 && d != 0) start = known(d);
        if (start <= 0) start = s == 1 && z == np1 && d != 0 ? NE : grid_start(a);
        inserted += insert(a, start) == 1;
      }
      if (known(b) <= 0) {
        // Once a is in, its TDEP gives b a nearby start; a vertex whose insertion fails keeps TDEP
        // 0 and is gathered below.
        kint start = known(a);
        if (start <= 0 && d != 0) start = known(d);
        if (start <= 0) start = grid_start(b);
        inserted += insert(b, start) == 1;
      }
      if (d != 0 && known(d) <= 0) {
        kint start = known(a);
        if (start <= 0) start = known(b);
        if (start <= 0) start = grid_start(d);
        inserted += insert(d, start) == 1;
      }
    }

  // The vertices that resisted, in sweeps with a shrinking star tolerance.
  if (inserted != NV_BND - VOFFSET) {
    kint n = 0;
    for (kint v = 9; v <= np0; ++v)
      if (TDEP[v - 1] == 0) TNEW[n++] = v;
    double divisor = 2048.0;
    kint idle = 0;
    while (n > 0) {
      if (kw::IMPRE(r) < 0) {
        kw::INDERR(r)[0] = n, kw::INDERR(r)[1] = np0;
        kw::COOERR(r)[0] = divisor, kw::COOERR(r)[1] = -1.0;
        phierr(k, 5, 15017);
      }
      const kint before = n;
      kint kept = 0;
      for (kint i = 0; i < n; ++i) {
        const kint p = TNEW[i];
        // The first sweep uses 100/2048, about 0.049; each sweep without progress divides it by 4.
        r.m_etoile.EPSCON = 100.0 / divisor;
        const kint res = insert(p, NE);
        if (res > 0) continue;
        // A result of -1 means no room; a lower value names the vertex the point falls on, so -57
        // is vertex 57.
        if (res == -1) {
          kw::CODERR(r) = 2000;
          kw::LPLMEM(r) = 1;
          completed();
          return;
        }
        if (res < -1) {
          const kint v = -res;
          // Another surface vertex is not replaced: p then stays on the list for the next sweep.
          if (v > NV_BND) {
            // p takes the place of the background point it falls on.
            bool changed = false;
            // Every live element is scanned, so no element keeps the old number v.
            for (kint e = 1; e <= NE; ++e) {
              kint *row = ELEM + 4 * (e - 1);
              if (row[0] <= 0) continue;
              bool here = false;
              for (int j = 0; j < 4; ++j)
                if (row[j] == v) row[j] = p, here = true;
              if (!here) continue;
              changed = true;
              TDEP[p - 1] = e;
              // The renamed element must still have a volume above 0.1; otherwise the run ends
              // with code 2003 and the two vertices in INDERR.
              if (!(tet_orient4_sorted(k, COOR, row[0], row[1], row[2], row[3]) > 0.1)) {
                kw::CODERR(r) = 2003;
                kw::LERROR(r) = 1;
                kw::INDERR(r)[0] = p, kw::INDERR(r)[1] = v;
                completed();
                return;
              }
            }
            if (changed) continue;
          }
        }
        TNEW[kept++] = p;
      }
      n = kept;
      if (n == 0) break;
      // Progress resets the idle count but not the divisor, so the tolerance does not grow back.
      if (n < before) {
        idle = 0;
        continue;
      }
      // Ten idle sweeps in a row have passed and an eleventh failed: the mesh is checked, the
      // remaining vertices are reported one by one in the caller's numbering, and the run ends
      // with their count.
      if (idle == 10) {
        calvmi(k, NE, ELEM, COOR);
        if (kw::LERROR(r)) return;
        conto3(k, NE, ELEM, NEIG);
        if (kw::LERROR(r)) return;
        tet_quality_histogram_stage(k, ELEM, NE, COOR, PHASE);
        kw::CODERR(r) = 2012;
        for (kint i = 0; i < n; ++i) {
          kw::INDERR(r)[0] = TNEW[i] - VOFFSET;
          prierr(k, 2, -1);
        }
        kw::CODERR(r) = 2002;
        kw::LERROR(r) = 1;
        kw::INDERR(r)[0] = n;
        completed();
        return;
      }
      // From the fifth idle sweep on, the other walking insertion is tried as well; if it places
      // the last vertex, n reaches 0 and the loop ends.
      if (idle >= 4) {
        kint still = 0;
        for (kint i = 0; i < n; ++i) {
          ++stamp;
          kint start = NE;
          tet_insert_point_walk_b(k, TNEW[i], stamp, start, NE, COOR, ELEM, NEIG, TCEN, TRAY, result, list, TTRA,
                                  NEMAX, CODS, TDEP);
          if (kw::LERROR(r)) return;
          if (result != 1) TNEW[still++] = TNEW[i];
        }
        n = still;
      }
      ++idle;
      divisor *= 4.0;
    }
  }
  finish();
}

}  // namespace qv::tetra
