/*
 * Puts the input into a scaled working box, brings the background size map into the same frame
 * and, for KIND 0, grows a tetrahedral mesh point by point: box points, then a sample of
 * background vertices, then the boundary vertices. TDEP ties the insertion steps together: 0 marks
 * a vertex not yet in the mesh, a positive entry names an element from which a search can start.
 * TNEW first maps background vertices to elements and later holds the retry list, so SEEDS must be
 * filled in between. Failures travel through the flags of the kernel record, which the caller
 * reads after the return.
 */
#include "tetra/sizemap/thtra2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_box_mesh.h"
#include "tetra/kernel/stages/tet_input_checks.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_grid.h"
#include "tetra/sizemap/tet_sizemap_locate.h"
#include "tetra/sizemap/tet_sizemap_reports.h"
#include "tetra/sizemap/tet_sizemap_sizes.h"

namespace qv::tetra {

namespace {

// Must stay the logarithm of the 0.001 floor in the background loop, where it stands in for
// std::log on clamped sizes.
constexpr double kLogFloor = -6.907755278982137;  // ln 0.001

}  // namespace

// NBACK goes in as a switch and comes out, for KIND 0, as the number of background candidates
// listed. BG_SIZES and BG_COOR are rescaled in place, so a caller that needs the unscaled values
// must keep its own copy.
void thtra2(const kint &k, const kint &KIND, const kint &SORT_OPTION, const kint &VOFFSET, double *COOR,
            double *SIZES, const kint &NV_MAX, kint &NV, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
            double *CENT, double *RAD, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, kint *TCFA, kint *TCF2,
            const kint &NFHEAD, const kint &NITEMS, kint &NV_BLI, kint &NV_FIX, double *COEF, kint *ITEMS,
            double &RATIO, kint *TETE, kint *LINK, const kint &, kint *CODS, kint *TDEP, kint *CODE1, kint *CODE2,
            kint &NBACK, const kint &NTB, const kint &NVB, kint *BG_ELEM, kint *BG_NEIG, double *BG_SIZES,
            double *LOGP, double *BG_COOR, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  r.m_farski.NNP3 = NFHEAD;
  r.m_farski.NNF = NITEMS;
  // NFHEAD is three times the vertex count the tables are laid out for: a count of 108 arrives as
  // 324 and both fields become 108.
  r.m_areski.NP2S2 = r.m_farski.NP3S3 = NFHEAD / 3;
  auto completed = [&] {
    if (kw::IMPREA(r) > 4) prierr(k, 5, 5014);
  };
  // Compacts the elements and rebuilds the vertex-to-element table.
  auto finish = [&] {
    // Compaction moves elements to new numbers, so the vertex table can only be built after it.
    // TDEP is cleared first, which leaves 0 for a vertex that no element uses.
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NT);
    std::fill_n(TDEP, NV, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NT, TDEP, unused);
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA2.data);
    if (kw::IMPRE(r) < 0) {
      kw::INDERR(r)[0] = NT;
      prierr(k, 5, 5015);
      tet_quality_histogram_stage(k, ELEM, NT, COOR, RATIO);
      calvmi(k, NT, ELEM, COOR);
      conto3(k, NT, ELEM, NEIG);
      if (kw::LERROR(r)) return;
    }
    completed();
  };
  if (KIND != 0) {
    tet_min_boundary_edge_length(k, ITEMS, NITEMS, COOR);
    if (kw::LERROR(r)) return;
  }
  std::fill_n(SEEDS, NV_MAX, 0);
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5013);

  // The working box around the input vertices.
  const kint last_input = NV_FIX != 0 ? NV_FIX : NV;
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  for (kint v = VOFFSET + 1; v <= last_input; ++v)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], COOR[3 * (v - 1) + a]);
      hi[a] = std::max(hi[a], COOR[3 * (v - 1) + a]);
    }
  auto &box = r.m_contr6;
  box.X1MIN = lo[0], box.X1MAX = hi[0], box.Y1MIN = lo[1], box.Y1MAX = hi[1], box.Z1MIN = lo[2], box.Z1MAX = hi[2];
  double half[3], centre[3];
  for (int a = 0; a < 3; ++a) {
    // Half the extent, enlarged by the square root of 2: a side running from 0 to 2 gives centre 1
    // and half 1.414.
    half[a] = (hi[a] - lo[a]) * 1.4142135623730951 * 0.5;
    centre[a] = 0.5 * (lo[a] + hi[a]);
  }
  double hmin = 0.0;
  tet_input_edge_length_range(k, ITEMS, NITEMS, nullptr, nullptr, nullptr, COOR, hmin);
  r.m_contr9.DISTMI = hmin;

  // Scale and box (the five box elements and the box points for "INITIAL").
  // The box set-up measures its additions against the session's point
  // capacity: this run's, not one left by an earlier stage. n_e is the
  // vertex count before the box points.
  const kint capacity_before = r.m_utvor2.NPOMAX;
  r.m_utvor2.NPOMAX = NV_MAX;
  const kint ne_in = NV;
  const double before[6] = {COEF[0], COEF[1], COEF[2], COEF[3], COEF[4], COEF[5]};
  kint items = NITEMS, cflag = 1;
  const kint mode = KIND == 2 ? 2 : 0;
  if (KIND == 0) {
    tet_init_box_mesh(k, NV, NT, COOR, SIZES, ELEM, NEIG, CENT, RAD, 1.5, half, centre, NV_BLI, NV_FIX, items, COEF,
                      mode, cflag);
  } else {
    // The set-up works on a copy of the element count, so the caller's NT keeps its value for a
    // mesh that already exists.
    kint nt_keep = NT;
    tet_init_box_mesh(k, NV, nt_keep, COOR, SIZES, ELEM, NEIG, CENT, RAD, 1.5, half, centre, NV_BLI, NV_FIX, items,
                      COEF, mode, cflag);
  }
  // Restored before the error test, so the failing exit also leaves the session's capacity as it
  // was.
  r.m_utvor2.NPOMAX = capacity_before;
  if (kw::LERROR(r) || kw::LPLMEM(r)) {
    // Running out of room is turned into an ordinary error with code 2000, so the caller's LERROR
    // test catches both cases.
    kw::CODERR(r) = kw::LPLMEM(r) ? 2000 : kw::CODERR(r);
    kw::LERROR(r) = 1;
    completed();
    return;
  }
  // The new scale and offset, per axis, relative to the transform at entry.
  double scale[3], offset[3];
  for (int a = 0; a < 3; ++a) {
    // COEF holds a factor and a shift per axis. With 2x + 1 at entry and 6x + 5 now, scale is 3
    // and offset is 5 - 3 * 1 = 2; x = 1 was stored as 3 and becomes 3 * 3 + 2 = 11, which is 6 *
    // 1 + 5. The entry factors are divisors and must not be 0.
    scale[a] = COEF[2 * a] / before[2 * a];
    offset[a] = COEF[2 * a + 1] - scale[a] * before[2 * a + 1];
  }
  for (kint b = 0; b < NVB; ++b) {
    double h = BG_SIZES[b] * scale[0];
    // Written as a negated comparison so that a size that is not a number also falls to the floor.
    if (!(h >= 0.001)) h = 0.001;
    BG_SIZES[b] = h;
    LOGP[b] = h == 0.001 ? kLogFloor : std::log(h);
    for (int a = 0; a < 3; ++a) BG_COOR[3 * b + a] = BG_COOR[3 * b + a] * scale[a] + offset[a];
  }
  if (NV_MAX < NV || 2 * NV > 3 * NT_MAX) {
    kw::CODERR(r) = 2000;
    kw::LERROR(r) = 1;
    completed();
    return;
  }
  const kint unused = 0;
  // CENT lends its room as two scratch arrays of NV entries, which destroys the circumcentres; the
  // KIND 0 path computes them again below.
  tet_sizemap_boundary_sizes(k, ITEMS, NITEMS, unused, NV, unused, CENT, CENT + NV, COOR, COEF, SIZES);
  if (KIND != 0) {
    finish();
    return;
  }
  // The box elements' circumspheres again: the size computation lent their room.
  for (kint e = 0; e < NT; ++e) tet_circumsphere_sorted(k, COOR, ELEM + 4 * e, CENT + 3 * e, RAD[e]);

  // Background candidates.
  const kint q = std::min(12 * NV, NT_MAX);
  // TTRA has two parts: marks per element in the first NT_MAX + 1 entries and a work list behind
  // them. q never exceeds NT_MAX, so the second fill stays inside the list part.
  std::fill_n(TTRA, std::max(NTB, q) + 1, 0);
  std::fill_n(TTRA + NT_MAX + 1, q, 0);
  std::fill_n(CODS, 2 * std::max(NVB, NV), 0);
  kint stamp = 0, listed = 0;
  const kint switch_on = NBACK;
  ahalar(k, BG_ELEM, BG_NEIG, NTB, BG_COOR, BG_SIZES, LOGP, NV_MAX, NVB, stamp, TTRA, CODE1, CODE2, CODS, listed);
  // With the switch off the count is forced to 0, which also rules out the size transfer below.
  NBACK = switch_on == 0 ? 0 : listed;
  std::fill_n(TNEW, NVB, 0);
  // A later element overwrites an earlier one, so each vertex ends with its highest-numbered
  // element. The absolute value accepts vertex numbers stored with a minus sign.
  for (kint e = 1; e <= NTB; ++e)
    for (int i = 0; i < 4; ++i) TNEW[std::llabs(BG_ELEM[4 * (e - 1) + i]) - 1] = e;
  // Takes back the last point only if it is also the last box point and lies beyond the fixed
  // vertices. The two calls exclude each other, because a switch of 0 makes NBACK 0; with 1 to 10
  // candidates neither runs.
  auto drop_central_point = [&] {
    const kint central = r.m_utvor7.NPCENT;
    if (central != 0 && central <= NV_FIX && NV_BLI == NV && NV > NV_FIX) --NV_BLI, --NV;
  };
  if (switch_on == 0) drop_central_point();
  auto &g = r.m_grilll;
  const kint cells = (g.LONG1 + 1) * (g.LONG2 + 1) * (g.LONG3 + 1);
  if (NBACK > 10) {
    drop_central_point();
    std::fill_n(TETE, cells, 0);
    std::fill_n(LINK, NV_MAX, 0);
    tet_sizemap_grid_add_background_points(k, BG_COOR, NVB, TETE, g.LONG1, g.LONG2, g.LONG3, TNEW, LINK);
    std::fill_n(TDEP, ne_in, 0);
    const kint first = VOFFSET + 1;
    chgerh(k, COOR, SIZES, BG_COOR, BG_SIZES, first, ne_in, NVB, TDEP, TNEW, ELEM, BG_ELEM, BG_NEIG, NTB, TETE,
           g.LONG1, g.LONG2, g.LONG3, TTRA, stamp, SEEDS);
    if (kw::LERROR(r)) {
      completed();
      return;
    }
  }
  ++stamp;
  // The grid tables held the background points; they are emptied and refilled with the input
  // vertices, against which the filter below measures.
  std::fill_n(TETE, cells, 0);
  std::fill_n(LINK, NV_MAX, 0);
  const kint first = VOFFSET + 1, none = 0;
  tet_sizemap_grid_add_range(k, COOR, first, ne_in, TETE, g.LONG1, g.LONG2, g.LONG3, LINK, none);
  r.m_contr4.ALPMJS = 0.725;
  // The input sizes are shrunk for the filter only and divided back right after it: 2.0 is seen as
  // 1.45.
  for (kint v = first; v <= ne_in; ++v) SIZES[v - 1] *= r.m_contr4.ALPMJS;
  const kint nb = NV;
  kint next = nb + 1;
  tet_sizemap_filter_background_points(k, COOR, BG_COOR, SIZES, BG_SIZES, NBACK, CODE2, TETE, LINK, next);
  // The filter moves next one past the last number it handed out: nb = 20 and next = 53 mean 32
  // kept.
  const kint kept = next - nb - 1;
  for (kint v = first; v <= ne_in; ++v) SIZES[v - 1] /= r.m_contr4.ALPMJS;

  const kint half_capacity = NT_MAX / 2;
  std::fill_n(COLO, NV_MAX, 0);
  std::fill_n(TDEP, std::min(NV_MAX, nb + kept), 0);
  tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA2.data);
  r.m_etoile.EPSCON = 1.0;
  kint *list = TTRA + NT_MAX + 1;
  // The box points, last first.
  for (kint p = nb; p > ne_in; --p) {
    ++stamp;
    kint start = NT, result = 0;
    tet_insert_point_walk_a(k, p, stamp, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, list, TTRA, TDET, COLO,
                            NT_MAX, &half_capacity, CODS, TDEP);
  }
  // One in 17 of the kept background vertices, spread over the list.
  kint w = nb;
  // With 40 kept, entries 40, 23 and 6 are taken. w moves only for a valid vertex number, so the
  // new points stay numbered without gaps after the box points.
  for (kint i = kept; i >= 1 && w < NV_MAX; i -= 17) {
    const kint b = CODE2[i - 1];
    CODE2[i - 1] = 0;
    if (b < 1 || b > NVB) continue;
    ++w;
    std::copy_n(BG_COOR + 3 * (b - 1), 3, COOR + 3 * (w - 1));
    SIZES[w - 1] = BG_SIZES[b - 1];
    SEEDS[w - 1] = TNEW[b - 1];
    // The factor is 1/256, so a size of 2.56 gives a tolerance of 0.01.
    r.m_etoile.EPSCON = SIZES[w - 1] * 0.00390625;
    ++stamp;
    kint start = NT, result = 0;
    tet_insert_point_walk_a(k, w, stamp, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, list, TTRA, TDET, COLO,
                            NT_MAX, &half_capacity, CODS, TDEP);
  }
  NV = w;

  // The boundary vertices, in sweeps of items far apart.
  r.m_volbd.EPSVOL = 2 * r.m_volbd.VOLMIN;
  // With 790 items the stride is 10: the first sweep takes items 1, 11, 21 and so on, the second
  // 2, 12, 22. A nonzero SORT_OPTION keeps the given order.
  const kint stride = SORT_OPTION != 0 ? 1 : std::max<kint>(2, NITEMS / 79);
  kint inserted = 0;
  auto insert = [&](kint v, kint start) {
    r.m_etoile.EPSCON = SIZES[v - 1] * SIZES[v - 1] / 1024.0;
    ++stamp;
    kint result = 0;
    tet_insert_point(k, v, stamp, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, list, TTRA, TDET, COLO, NT_MAX,
                     TCFA, TCF2, NFHEAD, nullptr, CODS, TDEP);
    return result;
  };
  for (kint s = 1; s <= stride; ++s)
    for (kint i = s; i <= NITEMS; i += stride) {
      const kint *it = ITEMS + 3 * (i - 1);
      const int order[3][2] = {{1, 2}, {0, 2}, {0, 1}};
      for (int j = 0; j < 3; ++j) {
        const kint v = it[j];
        // Items share vertices, so one already placed is passed over; the 0 that ends a required
        // edge is skipped too.
        if (v <= 0 || TDEP[v - 1] != 0) continue;
        kint start = NT;
        // A corner of the same item that is already in the mesh gives a nearby starting element;
        // failing that, the search starts from the last one.
        for (int o : order[j])
          if (it[o] > 0 && TDEP[it[o] - 1] > 0) {
            start = TDEP[it[o] - 1];
            break;
          }
        if (insert(v, start) == 1) ++inserted;
        if (kw::LERROR(r)) return;
      }
    }

  // Vertices that no item names are not counted either, so they too lead into the retry rounds.
  if (inserted != NV_FIX - VOFFSET) {
    // Retry rounds for the vertices that resist.
    kint r_count = 0;
    for (kint v = 9; v <= ne_in; ++v)
      if (TDEP[v - 1] == 0) TNEW[r_count++] = v;
    double divisor = 2048.0, factor = 2.0;
    kint idle = 0;
    while (r_count > 0) {
      const kint at_start = r_count;
      kint kept_count = 0;
      for (kint i = 0; i < r_count; ++i) {
        const kint v = TNEW[i];
        ++stamp;
        // For a size of 5 the first round uses 100 / 2048, about 0.049, since 25 lies below the
        // minimum of 100.
        r.m_etoile.EPSCON = std::max(100.0, SIZES[v - 1] * SIZES[v - 1]) / divisor;
        kint start = NT, result = 0;
        tet_insert_point(k, v, stamp, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, list, TTRA, TDET, COLO,
                         NT_MAX, TCFA, TCF2, NFHEAD, nullptr, CODS, TDEP);
        if (result == 1) continue;
        if (result == -1) {
          kw::CODERR(r) = 2000;
          // This exit raises LPLMEM without touching LERROR; thtrag tests the two separately and
          // replaces the code with 4002 when only LPLMEM is up.
          kw::LPLMEM(r) = 1;
          completed();
          return;
        }
        // A result below -1 is the negated number of the point in the way. Only a point beyond
        // NV_FIX may be replaced; against a fixed vertex, v goes back on the list.
        if (result < -1) {
          const kint u = -result;
          if (u > NV_FIX && NT > 0) {
            // v takes the place of the point it coincides with.
            for (kint e = 1; e <= NT; ++e) {
              kint *ev = ELEM + 4 * (e - 1);
              if (ev[0] <= 0) continue;
              bool changed = false;
              for (int j = 0; j < 4; ++j)
                if (ev[j] == u) ev[j] = v, changed = true;
              if (!changed) continue;
              TDEP[v - 1] = e;
              if (!(tet_orient4_sorted(k, COOR, ev[0], ev[1], ev[2], ev[3]) > 0.1)) {
                kw::CODERR(r) = 2003;
                kw::INDERR(r)[0] = v;
                kw::INDERR(r)[1] = u;
                kw::LERROR(r) = 1;
                completed();
                return;
              }
            }
            continue;
          }
        }
        // Survivors are packed to the front of the same array; kept_count never passes i, so no
        // unread entry is lost.
        TNEW[kept_count++] = v;
      }
      r_count = kept_count;
      if (r_count == 0) break;
      // Progress resets the idle count but not the tolerances, which keep the values reached so
      // far.
      if (r_count < at_start) {
        idle = 0;
        continue;
      }
      if (idle >= 4 && idle <= 9)
        for (kint i = 0; i < r_count; ++i) {
          kint start = NT, result = 0;
          ++stamp;
          tet_insert_point_walk_b(k, TNEW[i], stamp, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, list, TTRA,
                                  NT_MAX, CODS, TDEP);
          if (kw::LERROR(r)) return;
        }
      // Each idle round divides the distance tolerance by 4 and the volume one by 10. The tenth
      // raises idle to 10, and another round without progress gives up.
      if (idle < 10) {
        ++idle;
        factor *= 0.1;
        divisor *= 4;
        r.m_volbd.EPSVOL = factor * r.m_volbd.VOLMIN;
        // Those the simpler walk placed leave the list.
        kint still = 0;
        for (kint i = 0; i < r_count; ++i)
          if (TDEP[TNEW[i] - 1] == 0) TNEW[still++] = TNEW[i];
        r_count = still;
        continue;
      }
      calvmi(k, NT, ELEM, COOR);
      conto3(k, NT, ELEM, NEIG);
      if (kw::LERROR(r)) return;
      tet_quality_histogram_stage(k, ELEM, NT, COOR, RATIO);
      kw::CODERR(r) = 2012;
      for (kint i = 0; i < r_count; ++i) {
        // The offset comes off to give the caller's number: 108 with an offset of 8 is reported as
        // 100.
        kw::INDERR(r)[0] = TNEW[i] - VOFFSET;
        prierr(k, 3, -1);
      }
      // Set only after the per-vertex messages, so the summary code and the count are what the
      // caller reports.
      kw::CODERR(r) = 2002;
      kw::LERROR(r) = 1;
      kw::INDERR(r)[0] = r_count;
      completed();
      return;
    }
  }
  finish();
}

}  // namespace qv::tetra
