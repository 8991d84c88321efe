/*
 * Fills a tetrahedral mesh with interior points according to sizes taken from a background mesh.
 * Both drivers set up a Fill and call run. There, locate finds the vertices in the background mesh
 * and loads the point grid; each pass then proposes points, filters and inserts them, and lists
 * edges of the new elements for the next pass. Edges travel in CODE1 and CODE2, chained from CODS,
 * and TTRA marks elements with the stamp s. The sizes stay scaled by 0.725 during the passes, and
 * finish restores them after closing the holes.
 */
#include "tetra/sizemap/tet_sizemap_field_points.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/mesh/tet_edge_list.h"
#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/messages/check_interrupt.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/stages/tet_boundary_input.h"
#include "tetra/kernel/stages/tet_field_points.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_grid.h"
#include "tetra/sizemap/tet_sizemap_locate.h"
#include "tetra/sizemap/tet_sizemap_split.h"

namespace qv::tetra {

namespace {

// Each entry is a pair of lower vertex and link to the next entry, with link 0 as the end. The
// chain belongs to one vertex sum, so the lower vertex alone identifies the edge.
bool in_chain(const kint *entries, kint head, kint lo) {
  for (kint j = head; j != 0; j = entries[2 * j - 1])
    if (entries[2 * j - 2] == lo) return true;
  return false;
}

}  // namespace

void tet_sizemap_edge_table(const kint &k, const kint *ELEM, const kint *NEIG, kint *TTRA, const kint &NE,
                            const kint &NV_MAX, const kint &STAMP, kint &COUNT, const kint *TCAR, const kint *TCA2,
                            const kint *, const kint *, kint *CODE1, kint *CODE2, kint *CODS) {
  KernelRecord &r = tet_sd_record(k);
  const kint s = STAMP, cap = 5 * NV_MAX;
  const kint np2s2 = r.m_areski.NP2S2;
  COUNT = 0;
  // Neighbour number 0 means no element. Giving entry 0 a stamp other than s makes such a face
  // count as not waiting, without a separate test.
  TTRA[0] = s - 1;
  auto overflow = [&] {
    kw::CODERR(r) = 4004;
    prierr(k, 4, -1);
  };
  auto add = [&](kint a, kint b) {
    const kint lo = std::min(a, b), hi = std::max(a, b), key = a + b;
    r.m_areski.IEX1 = lo, r.m_areski.IEX2 = hi;
    // Boundary edges are left out of the table. Only edges with both ends up to NP2S2 can be in
    // the boundary hash, so others skip the search.
    if (hi <= np2s2 && TCA2 && in_chain(TCAR, TCA2[key - 1], lo)) return;
    // The same edge can arrive twice: in a ring of six marked elements, the first visited enters
    // it, and the one opposite still finds both its neighbours waiting. The chain search keeps the
    // entry unique.
    for (kint e = CODS[key - 1]; e != 0; e = CODE2[e - 1])
      if (CODE1[e - 1] == lo) return;
    ++COUNT;
    CODE1[COUNT - 1] = lo;
    CODE2[COUNT - 1] = CODS[key - 1];
    CODS[key - 1] = COUNT;
  };
  // An element adds at most six edges, so a batch is sized to fit even in the worst case. With
  // NV_MAX = 1200 the cap is 6000 and the first batch has 1000 elements; if that yields 1500
  // edges, the next may take 750.
  kint lo_elem = 1, hi_elem = std::min(NE, 5 * NV_MAX / 6);
  if (hi_elem < 2) {
    overflow();
    return;
  }
  for (;;) {
    for (kint i = lo_elem; i <= hi_elem; ++i) {
      if (TTRA[i] != s) continue;
      TTRA[i] = s - 1;
      const kint *v = ELEM + 4 * (i - 1), *n = NEIG + 4 * (i - 1);
      bool open[4];
      // An element loses its mark when visited, so open means that the neighbour is marked and
      // still to come. An edge is offered only if both neighbours across the two faces that
      // contain it are open, which is true for the first element visited in a fully marked ring.
      for (int f = 0; f < 4; ++f) open[f] = TTRA[n[f]] == s;
      for (const auto &e : kLocalEdges) {
        int other[2], c = 0;
        for (int f = 0; f < 4; ++f)
          if (f != e[0] && f != e[1]) other[c++] = f;
        if (open[other[0]] && open[other[1]]) add(std::llabs(v[e[0]]), std::llabs(v[e[1]]));
      }
    }
    if (hi_elem == NE) return;
    const kint next = std::min(NE, hi_elem + (cap - COUNT) / 6);
    if (next <= hi_elem + 1) {
      overflow();
      return;
    }
    lo_elem = hi_elem + 1;
    hi_elem = next;
  }
}

// VALUES from FIRST to LAST becomes a permutation of these numbers. The generator starts from a
// fixed seed on each call, so the same range gives the same order and runs can be repeated.
void tet_sizemap_shuffle_range(const kint &k, const kint &FIRST, const kint &LAST, kint *VALUES) {
  for (kint i = FIRST; i <= LAST; ++i) VALUES[i - 1] = i;
  if (LAST <= FIRST) return;
  const double m = tet_random_modulus(k);
  double x[56];
  x[0] = std::fmod(756463653.0, m);
  for (int i = 1; i < 56; ++i) x[i] = std::fmod(2 * x[i - 1] + 1, m);
  x[0] = std::fmod(x[0] * x[31], m);
  x[1] = std::fmod(x[1] * x[32], m);
  double draw = x[1];
  int i = 1;
  const double span = static_cast<double>(LAST - FIRST);
  // The quotient draw / m is below 1, so for FIRST = 11 and LAST = 20 the positions run from 11 to
  // 19.
  auto position = [&] { return static_cast<kint>(draw / m * span + static_cast<double>(FIRST)); };
  auto next_draw = [&] {
    i = (i + 1) % 55;
    x[i] = std::fmod(x[i] * x[(i + 31) % 55], m);
    draw = x[i];
  };
  // One value is taken out, leaving a gap. Each move fills the gap from a drawn position, which
  // becomes the new gap, and the saved value closes the last one. No number is lost or doubled.
  kint previous = position();
  const kint saved = VALUES[previous - 1];
  const kint moves = (LAST - FIRST) / 2 + 1;
  for (kint j = 0; j < moves; ++j) {
    next_draw();
    const kint p = position();
    VALUES[previous - 1] = VALUES[p - 1];
    previous = p;
  }
  VALUES[previous - 1] = saved;
}

bool tet_sizemap_last_pass(kint p, kint limit, kint proposed, kint discarded, kint nv) {
  // From the limit on, a pass is followed by another only while it still
  // adds points without discarding many.
  const bool some = discarded > 0;
  // The divisions are whole, so proposed / 4 is 0 for fewer than four points; the test on some
  // keeps a pass without losses from ending the run that way. For nv = 18000 the run ends at the
  // limit with 10 points discarded or at most 18 proposed. With a limit of 7 the last line decides
  // alone.
  if (p >= limit && ((some && discarded >= proposed / 4) || (some && discarded >= nv / 1800) ||
                     proposed <= std::max<kint>(0, nv / 1000)))
    return true;
  return p >= 7 || proposed == 0;
}

// This and the next function give two insertion kernels the one argument list that insert_window
// uses for its insert pointer. Arguments a kernel has no use for are dropped here.
void tet_sizemap_insert_trian4(const kint &k, const kint &P, kint &STAMP, kint &START, kint &, kint &NE,
                               const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                               kint *TNEW, kint *TTRA, kint *, kint *, const kint &NT_MAX, const kint *, const kint &,
                               const kint &, const kint *TCFA, const kint *TCF2, const kint &NFHEAD, const kint &,
                               kint *TDEP, kint *CODS) {
  trian4(k, P, STAMP, START, NE, COOR, ELEM, NEIG, CENT, RAD, RESULT, TNEW, TTRA, NT_MAX, TCFA, TCF2, NFHEAD, nullptr,
         TDEP, CODS);
}

void tet_sizemap_insert_required(const kint &k, const kint &P, kint &STAMP, kint &START, kint &, kint &NE,
                                 const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD,
                                 kint &RESULT, kint *TNEW, kint *TTRA, kint *TDET, kint *, const kint &NT_MAX,
                                 const kint *EDGE, const kint &NREQ, const kint &NV_FIX, const kint *TCFA,
                                 const kint *TCF2, const kint &NFHEAD, const kint &, kint *TDEP, kint *CODS) {
  tet_insert_point_required_edges(k, P, STAMP, START, nullptr, NE, COOR, ELEM, NEIG, CENT, RAD, RESULT, TNEW, TTRA,
                                  nullptr, TDET, NT_MAX, EDGE, NREQ, NV_FIX, TCFA, TCF2, NFHEAD, nullptr, TDEP, CODS);
}

namespace {

// One run of either driver.
struct Fill {
  // The drivers fill these members by position, so their order must match both initialiser lists.
  // The members with default values further down start afresh for each run.
  const kint &k;
  KernelRecord &r;
  bool box;
  const kint voffset;
  kint *TCAR, *TCA2;
  const kint nnp2;
  kint *TCFA, *TCF2;
  const kint nfhead, nfent;
  kint *TDEP;
  const kint nv_fix;
  kint *ELEM, *NEIG;
  const kint nt_max;
  kint &NT;
  double *COOR, *SIZES;
  const kint nv_max;
  kint &NV;
  double *CENT, *RAD;
  kint *TTRA, *TDET, *TNEW, *COLO, *TETE, *LINK, *CODS, *CODE1, *CODE2;
  double &ratio;
  const kint ntb, nvb;
  const kint *BG_ELEM, *BG_NEIG;
  const double *BG_SIZES, *BG_COOR;
  kint *SEEDS;
  tet_sizemap_insert_fn insert = nullptr;
  const kint *EDGE = nullptr;
  kint nreq = 0;
  kint &full;

  kint s = 0;
  // The divisor of EPSCON. It starts at 256, falls to 64 during the first pass, and is 16 in
  // passes two to four and 2 from the fifth on, so the tolerance for a given size grows as the
  // mesh fills.
  double D = 256;
  bool compacted = false;
  kint discarded = 0;
  // Points refused for want of room: cavities past the kernels' caps.
  kint refused_for_room = 0;

  bool verbose() const { return kw::IMPREA(r) > 4; }
  bool trace() const { return kw::IMPRE(r) < 0; }
  kint l1() const { return r.m_grilll.LONG1; }
  kint l2() const { return r.m_grilll.LONG2; }
  kint l3() const { return r.m_grilll.LONG3; }
  kint cells() const { return (l1() + 1) * (l2() + 1) * (l3() + 1); }
  const double *x(kint v) const { return COOR + 3 * (v - 1); }
  void grid_out(kint v) {
    const double *p = x(v);
    tet_grid_remove_point(k, p[0], p[1], p[2], v, TETE, l1(), l2(), l3(), LINK);
  }
  // A rejected point keeps its number but gets size 0 and leaves the grid, so later searches in
  // the grid do not meet it.
  void drop(kint v) {
    SIZES[v - 1] = 0;
    ++discarded;
    grid_out(v);
  }
  void histogram() {
    if (trace() && NT > 0) tet_quality_histogram_all(k, ELEM, NT, COOR, ratio);
  }

  // Steps 1.2 to 1.7: the vertices located in the background mesh.
  bool locate(kint &nv_bli, kint &nv_copy, kint &nback) {
    r.m_areski.NNP2 = nnp2;
    std::fill_n(TDEP, nv_max, 0);
    std::fill_n(COLO, nv_max, 0);
    std::fill_n(TTRA, nt_max + 1, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NT, TDEP, unused);
    if (!box) nv_bli = 0, nback = 0;
    if (!box) tet_fill_missing_sizes(k, NT, nullptr, nullptr, nullptr, nullptr, ELEM, SIZES);
    // The background vertex-to-element table, the background vertices in the grid.
    std::fill_n(TNEW, std::max(nt_max, nvb) + 1, 0);
    // TNEW is borrowed as the table from background vertex to one of its elements; the last
    // element that holds the vertex wins. It is cleared for the larger of the two uses.
    for (kint e = 1; e <= ntb; ++e)
      for (int i = 0; i < 4; ++i) TNEW[std::llabs(BG_ELEM[4 * (e - 1) + i]) - 1] = e;
    std::fill_n(TETE, cells(), 0);
    std::fill_n(LINK, nv_max, 0);
    r.m_conlon.LON20 = l1() + 1;
    r.m_conlon.LON12 = (l1() + 1) * (l2() + 1);
    tet_sizemap_grid_add_background_points(k, BG_COOR, nvb, TETE, l1(), l2(), l3(), TNEW, LINK);
    if (!box) nv_copy = nv_fix;
    const kint first = voffset + 1;
    // This search needs the background vertices in the grid. Only afterwards are TETE and LINK
    // cleared and loaded with the mesh's own vertices, so the two fillings must not change places.
    chgerh(k, COOR, SIZES, BG_COOR, BG_SIZES, first, NV, nvb, TDEP, TNEW, ELEM, BG_ELEM, BG_NEIG, ntb, TETE, l1(),
           l2(), l3(), TTRA, s, SEEDS);
    if (kw::LERROR(r)) return false;
    if (box) {
      // On a first call, known by nv_bli = 0, nback is set to 0, so run starts from the inner
      // edges and not from background points.
      if (nv_bli == 0) nback = 0, nv_bli = voffset, nv_copy = NV;
      tet_fill_missing_sizes(k, NT, nullptr, nullptr, nullptr, nullptr, ELEM, SIZES);
    }
    std::fill_n(TETE, cells(), 0);
    std::fill_n(LINK, nv_max, 0);
    const kint k0 = box ? voffset : 1;
    tet_sizemap_grid_add_points(k, COOR, k0, NV, TETE, l1(), l2(), l3(), TDEP, LINK);
    // Points the grid could not hold are left for the passes to find.
    if (kw::LWARNI(r)) kw::LWARNI(r) = 0, kw::CODERR(r) = 0;
    return true;
  }

  void scale(double f) {
    for (kint v = 0; v < NV; ++v) SIZES[v] *= f;
  }

  // Steps 4 and 5 over the window f..v2; false on LERROR (return at once).
  enum class Insert { on, full, error };
  Insert insert_window(kint f, kint v2, kint proposed) {
    // The spheres are computed for all elements first, because the insertions of this window read
    // CENT and RAD.
    tet_all_circumspheres(k, ELEM, nullptr, NT, nullptr, COOR, CENT, RAD);
    tet_sizemap_shuffle_range(k, f, v2, CODE1);
    const kint n = v2 - f + 1;
    // The shuffled window is walked in strides so that consecutive insertions are spread over it,
    // and each position is met once. For n = 1000 the stride is 10 and each round takes 100
    // points.
    const kint stride = (n - 1) / 100 + 1, per = (n - 1) / stride;
    const kint target = std::max<kint>(100, proposed / 5);
    kint acc = 0;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    const double alpm = r.m_contr4.ALPMJS;
    for (kint b = f; b < f + stride; ++b) {
      acc += per + 1;
      // With 1000 points proposed the target is 200. The first round of 100 keeps D = 256, the
      // second reaches 200 and lowers it to 64 before its own insertions. In later passes D is
      // already smaller and min leaves it alone.
      if (acc >= target) D = std::min(D, 64.0), acc = 0;
      for (kint pos = b; pos <= v2; pos += stride) {
        const kint v = CODE1[pos - 1];
        CODE1[pos - 1] = 0;
        if (v < 1) continue;
        if (SIZES[v - 1] == 0) {
          TDEP[v - 1] = 0;
          ++discarded;
          grid_out(v);
          continue;
        }
        kint start = 0;
        tet_find_element_near_point(k, COOR, v, TETE, LINK, TDEP, NT, start);
        // A fresh stamp for each point makes the marks of earlier insertions in TTRA void without
        // clearing the array.
        ++s;
        const double h = SIZES[v - 1];
        // The tolerance follows the point's own size: h = 2 with the factor 0.725 and D = 256
        // gives 4 * 0.725 / 256, about 0.0113.
        r.m_etoile.EPSCON = h * h * alpm / D;
        kint result = 0;
        if (box) {
          insert(k, v, s, start, NV, NT, COOR, ELEM, NEIG, CENT, RAD, result, TNEW, TTRA, TDET, COLO, nt_max, EDGE,
                 nreq, nv_fix, TCFA, TCF2, nfhead, nfent, TDEP, CODS);
        } else {
          tet_insert_point(k, v, s, start, NT, COOR, ELEM, NEIG, CENT, RAD, result, TNEW, TTRA, TDET, COLO, nt_max,
                           TCFA, TCF2, nfhead, nullptr, CODS, TDEP);
        }
        if (kw::LERROR(r)) return Insert::error;
        if (result == 1) {
          const double *p = x(v);
          tet_sizemap_grid_unlink_same_element(k, p[0], p[1], p[2], TDEP, v, TETE, l1(), l2(), l3(), LINK);
        } else if (result == 0) {
          drop(v);
        } else if (result == -1) {
          // The first shortage of element slots is met by closing the holes in the arrays. This is
          // done once per run; the next shortage sets full and ends the passes.
          if (!compacted) {
            compacted = true;
            const kint mode = 0;
            tet_compact_tetra_array(k, ELEM, NEIG, TDEP, NT, CENT, RAD, mode);
            continue;
          }
          warn_full();
          return Insert::full;
        } else if (result > 1) {
          // trian4 refused a cavity past its cap (the result is its size):
          // the point stays as it is, and the caller learns that room was
          // short.
          ++refused_for_room;
        }
      }
    }
    return Insert::on;
  }
  void warn_full() {
    kw::CODERR(r) = 4002;
    // The warning flag is raised only for the message and lowered again, so the code after it does
    // not take the shortage for a new warning. The caller learns of it through full.
    kw::LWARNI(r) = 1;
    prierr(k, 4, -1);
    kw::LWARNI(r) = 0;
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    full = 1;
  }

  // Every vertex of a live element names a live element that holds it.
  bool tdep_consistent() const {
    for (kint e = 1; e <= NT; ++e) {
      const kint *v = ELEM + 4 * (e - 1);
      if (v[0] < 1) return false;  // compacted: no hole left
      for (int i = 0; i < 4; ++i) {
        const kint u = std::llabs(v[i]), t = TDEP[u - 1];
        if (t < 1 || t > NT) return false;
        const kint *w = ELEM + 4 * (t - 1);
        if (std::llabs(w[0]) != u && std::llabs(w[1]) != u && std::llabs(w[2]) != u && std::llabs(w[3]) != u)
          return false;
      }
    }
    return true;
  }

  // Step 6: the holes closed, TDEP rebuilt, the sizes unscaled.
  void finish() {
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);
    std::fill_n(TDEP, NV, 0);
    kint last = 0;
    // TDEP is built from live elements only, and links to deleted ones become 0. The highest hole
    // is remembered so that the compaction can stop there, or be left out when there is none.
    for (kint e = 1; e <= NT; ++e) {
      kint *v = ELEM + 4 * (e - 1), *n = NEIG + 4 * (e - 1);
      if (v[0] >= 1) {
        for (int i = 0; i < 4; ++i) {
          if (n[i] > 0 && ELEM[4 * (n[i] - 1)] < 1) n[i] = 0;
          TDEP[std::llabs(v[i]) - 1] = e;
        }
      } else {
        v[0] = 0;
        last = e;
      }
    }
    if (last > 0) tet_compact_tetra_array_prefix(k, last, ELEM, NEIG, TDEP, NT);
    assert(tdep_consistent());
    // The counts go out through the record: points refused because their cavity was too large, and
    // whether the arrays ran full.
    r.m_refusnik.DEBORDE = static_cast<double>(refused_for_room);
    r.m_refusnik.DEBORDEM = static_cast<double>(full);
    scale(1 / r.m_contr4.ALPMJS);
    histogram();
    if (verbose()) prierr(k, 5, 5034);
  }

  void run(kint &nv_bli, kint &nv_copy, kint &nback, kint repeats) {
    // Splitting may number points only up to five sixths of the vertex room: 5000 for nv_max =
    // 6000.
    const kint cand_cap = 5 * nv_max / 6;
    r.m_refusnik.DEBORDE = r.m_refusnik.DEBORDEM = 0;
    if (verbose()) prierr(k, 5, 5033);
    assert(std::max(ntb, nvb) <= nt_max);
    // The location comes first in the test, so it is carried out even when the driver without a
    // box is called with more than two repeats. In that case no points are added.
    if (!locate(nv_bli, nv_copy, nback) || (!box && repeats > 2)) {
      if (verbose()) prierr(k, 5, 5034);
      return;
    }
    std::fill_n(TTRA, nt_max + 1, 0);
    // Whenever s goes back to 1, TTRA must be cleared with it, or old marks could equal a new
    // stamp.
    s = 1;
    r.m_contr4.ALPMJS = 0.725;
    scale(r.m_contr4.ALPMJS);
    // Keys of the boundary edge hash are sums of two ends. With nnp2 = 200 both ends are at most
    // 100, so no key goes past 200.
    r.m_areski.NP2S2 = nnp2 / 2;
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA4.data);
    std::fill_n(CODS, 2 * nv_max, 0);
    kint proposed = 0, t = 0;
    kint limit = 7;
    kint f = NV + 1;
    // With enough background points, these are the candidates of the first pass, which then skips
    // the edge split. TNEW still holds the background table at this point and is cleared only
    // after the call.
    if (box && nback > 9) {
      kint next = NV + 1;
      tet_sizemap_background_candidates(k, COOR, BG_COOR, SIZES, BG_SIZES, nback, CODE2, TDEP, SEEDS, TNEW, TETE,
                                        LINK, next, nv_max);
      if (kw::LWARNI(r)) kw::LWARNI(r) = 0, kw::CODERR(r) = 0;
      proposed = next - NV - 1;
      NV = next - 1;
      limit = 6;
      std::fill_n(TNEW, nt_max + 1, 0);
    } else {
      std::fill_n(TNEW, nt_max + 1, 0);
      nback = 0;
      tet_list_inner_edges(k, ELEM, NEIG, TTRA, NT, nv_max, s, t, TCAR, TCA2, nullptr, nullptr, CODE1, CODE2, CODS);
    }
    // Without required edges, the driver with a box hands over to tet_insert_field_point after one
    // finished pass. With them the limit is out of reach, so the chosen insert function, which
    // receives the edges, serves every pass.
    const kint insert_limit = nreq == 0 ? 1 : 10000000;
    kint finished = 0, messages = 0;
    for (kint p = 1;; ++p) {
      // The caller may stop the run between passes.
      if (tet_check_interrupt(k) != 0) return;
      const kint v0 = NV;
      discarded = 0;
      if (nback > 9) {
        nback = 0;
      } else {
        if (verbose()) {
          kw::INDERR(r)[0] = ++messages;
          prierr(k, 5, 5040);
        }
        // The chains are turned into plain edges: the higher end is the key minus the lower end,
        // so key 12 with lower end 5 gives 7. The link must be read before it is overwritten.
        // Emptying CODS also readies it for the insertions and the next table.
        for (kint h = 1; h <= 2 * v0; ++h) {
          kint e = CODS[h - 1];
          if (e == 0) continue;
          CODS[h - 1] = 0;
          while (e != 0) {
            const kint link = CODE2[e - 1];
            CODE2[e - 1] = h - CODE1[e - 1];
            e = link;
          }
        }
        kw::LWARNI(r) = 0;
        ++s;
        tet_sizemap_split_long_edges(k, t, 1.45, TTRA, s, CODE1, CODE2, COOR, SIZES, NV, cand_cap, BG_ELEM, BG_NEIG,
                                     ntb, nvb, BG_COOR, BG_SIZES, SEEDS);
        if (kw::LWARNI(r)) {
          prierr(k, 4, -1);
          kw::LWARNI(r) = 0;
        }
        const kint v1 = NV;
        if (v1 == v0) break;
        kint next = v0 + 1;
        const kint lo = v0 + 1;
        tet_sizemap_filter_candidates(k, COOR, SIZES, lo, v1, TDEP, SEEDS, TETE, LINK, next);
        if (kw::LWARNI(r)) kw::LWARNI(r) = 0, kw::CODERR(r) = 0;
        // The filter moves next to one past the last candidate kept, so the window of this pass
        // has no gaps and NV drops back to its end.
        NV = next - 1;
        proposed += NV - v0;
      }
      if (proposed == 0) break;
      const kint v2 = NV;
      if (box && finished >= insert_limit) {
        kint result = 0;
        tet_insert_field_point(k, f, v2, s, NT, COOR, ELEM, NEIG, CENT, RAD, SIZES, result, TNEW, TTRA, nt_max,
                               nullptr, TCFA, TCF2, nfhead, nullptr, TDEP, CODS, r.m_contr4.ALPMJS / D, TETE, l1(),
                               l2(), l3(), nullptr, LINK);
        if (kw::LERROR(r)) return;
        refused_for_room += static_cast<kint>(r.m_refusnik.DEBORDE);
        // A negative result means that the room ran out; otherwise it is the number of points
        // discarded.
        if (result < 0) {
          warn_full();
          break;
        }
        discarded += result;
      } else {
        const Insert done = insert_window(f, v2, proposed);
        if (done == Insert::error) return;
        if (done == Insert::full) break;
      }
      if (trace()) {
        kint me = 0, mf = 0;
        // TDET is lent out as two work arrays here, with the part for the faces starting after NNA
        // entries for the edges.
        fabila(k, TCAR, TCA2, nullptr, r.m_areski.NNA, TCFA, TCF2, nullptr, nfent, ELEM, NT, TDET,
               TDET + r.m_areski.NNA, me, mf);
        if (kw::LERROR(r)) return;
        histogram();
      }
      tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
      if (trace()) {
        kw::INDERR(r)[0] = proposed;
        kw::INDERR(r)[1] = discarded;
        prierr(k, 5, 5035);
      }
      if (box) {
        if (tet_sizemap_last_pass(p, limit, proposed, discarded, NV)) break;
      } else if (p > 6) {
        break;
      }
      ++finished;
      // The next window starts behind all points numbered so far, so no point is offered for
      // insertion in two passes.
      f = NV + 1;
      D = p < 4 ? 16 : 2;
      proposed = 0;
      // The elements of this pass, the holes filled from the end.
      std::fill_n(TTRA, nt_max + 1, 0);
      s = 1;
      // After the first pass all live elements are marked. Later only those whose first vertex is
      // above v0, a point of this pass, are marked, so edges of older elements are not listed
      // again.
      const kint threshold = p == 1 ? 0 : v0;
      for (kint e = 1; e <= NT; ++e) {
        while (e <= NT && ELEM[4 * (e - 1)] == 0) tet_remove_tetra_shift(k, ELEM, NEIG, TDEP, CENT, RAD, NT, e);
        if (e <= NT && ELEM[4 * (e - 1)] > threshold) TTRA[e] = 1;
      }
      tet_sizemap_edge_table(k, ELEM, NEIG, TTRA, NT, nv_max, s, t, TCAR, TCA2, nullptr, nullptr, CODE1, CODE2, CODS);
      // A full edge table does not end the run: the code is taken back when LSTOP is set, and the
      // next pass works with the edges entered so far.
      if (kw::LSTOP(r) && kw::CODERR(r) == 4004) kw::CODERR(r) = 0;
      if (t == 0) break;
    }
    finish();
  }
};

}  // namespace

void tet_sizemap_field_points(const kint &k, const kint &VOFFSET, const kint *ITEMS, const kint &NITEMS, kint *EDGE,
                              kint *TCAR, kint *TCA2, const kint &NNP2, kint &NNA, kint *TCFA, kint *TCF2,
                              const kint &NFHEAD, kint &NFENT, kint *TDEP, const kint &NV_FIX, kint &NV_BLI,
                              kint &NV_COPY, kint &NBACK, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                              double *COOR, double *SIZES, const kint &NV_MAX, kint &NV, double *CENT, double *RAD,
                              kint *TTRA, kint *TDET, kint *TNEW, kint *COLO, kint *TETE, kint *LINK, const kint &,
                              kint *CODS, kint *CODE1, kint *CODE2, double &RATIO, const kint &NTB, const kint &NVB,
                              const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_SIZES,
                              const double *BG_COOR, kint *SEEDS, tet_sizemap_insert_fn INSERT, kint &FULL) {
  KernelRecord &r = tet_sd_record(k);
  FULL = 0;
  r.m_casecase.CASEMAX = 0;
  // The boundary hashes again from the items; required edges as pairs.
  kint nf = 0, nreq = 0;
  // The entry value of NNA is kept apart because the call below also receives NNA itself and may
  // change it.
  const kint ecap = NNA;
  tet_check_boundary_input(k, ITEMS, NITEMS, nf, ecap, NNA, TCAR, TCA2, NNP2, TCFA, TCF2, NFHEAD, EDGE, nreq);
  if (kw::LERROR(r)) return;
  kw::LPLMEM(r) = 0;
  NFENT = nf;
  r.m_areski.NNA = NNA;
  for (kint i = 0; i < nreq; ++i) {
    // EDGE arrives as entry number and vertex sum and leaves as the two ends. Entry 4 with sum 30
    // and lower end 11 becomes (11, 19). Both ends are worked out before the first write, since
    // that overwrites the entry number.
    const kint lo = TCAR[2 * EDGE[2 * i] - 2];
    const kint other = EDGE[2 * i + 1] - lo;
    EDGE[2 * i] = lo;
    EDGE[2 * i + 1] = other;
  }
  Fill fill{k,    r,      true,  VOFFSET, TCAR,  TCA2, NNP2, TCFA,   TCF2,   NFHEAD, NFENT,    TDEP,
            NV_FIX, ELEM, NEIG,  NT_MAX,  NT,    COOR, SIZES, NV_MAX, NV,     CENT,   RAD,      TTRA,
            TDET, TNEW,   COLO,  TETE,    LINK,  CODS, CODE1, CODE2,  RATIO,  NTB,    NVB,      BG_ELEM,
            BG_NEIG, BG_SIZES, BG_COOR, SEEDS, INSERT, EDGE, nreq, FULL};
  fill.run(NV_BLI, NV_COPY, NBACK, 0);
}

void tet_sizemap_field_points_nobox(const kint &k, const kint &VOFFSET, const kint &REPEATS, kint *TCAR, kint *TCA2,
                                    const kint &NNP2, const kint &NNA, kint *TCFA, kint *TCF2, const kint &NFHEAD,
                                    const kint &NFENT, kint *TDEP, const kint &NV_FIX, kint &NV_BLI, kint &NV_COPY,
                                    kint &NBACK, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR,
                                    double *SIZES, const kint &NV_MAX, kint &NV, double *CENT, double *RAD,
                                    kint *TTRA, kint *TDET, kint *TNEW, kint *COLO, kint *TETE, kint *LINK,
                                    const kint &, kint *CODS, kint *CODE1, kint *CODE2, double &RATIO,
                                    const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG,
                                    const double *BG_SIZES, const double *BG_COOR, kint *SEEDS, kint &FULL) {
  KernelRecord &r = tet_sd_record(k);
  FULL = 0;
  r.m_areski.NNA = NNA;
  // Here box is false, so insert_window calls tet_insert_point and never touches the null insert
  // pointer. No boundary input is checked again, and the hashes are used as the caller left them.
  Fill fill{k,    r,      false, VOFFSET, TCAR,  TCA2, NNP2, TCFA,   TCF2,   NFHEAD, NFENT,    TDEP,
            NV_FIX, ELEM, NEIG,  NT_MAX,  NT,    COOR, SIZES, NV_MAX, NV,     CENT,   RAD,      TTRA,
            TDET, TNEW,   COLO,  TETE,    LINK,  CODS, CODE1, CODE2,  RATIO,  NTB,    NVB,      BG_ELEM,
            BG_NEIG, BG_SIZES, BG_COOR, SEEDS, nullptr, nullptr, 0, FULL};
  fill.run(NV_BLI, NV_COPY, NBACK, REPEATS);
}

}  // namespace qv::tetra
