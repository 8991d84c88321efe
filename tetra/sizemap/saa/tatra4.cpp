/*
 * Adds interior points to a tetrahedral mesh while edges are too long in the anisotropic metric.
 * Both entry points build one Stage over the caller's arrays and call run(), which first inserts
 * the pending background points and then loops: edge list, candidates on long edges, thinning
 * against a grid of the mesh vertices, insertion, new edge table. The steps share TDEP, the
 * stamped marks in TTRA and the work arrays CODS, CODE1 and CODE2, whose meaning changes from step
 * to step, so their order is fixed. Running out of element room still ends in clean_up(); a return
 * on LERROR does not.
 */
#include "tetra/sizemap/saa/tatra4.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/mesh/tet_consistency.h"
#include "tetra/kernel/mesh/tet_edge_list.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/recovery/tet_face_analysis.h"
#include "tetra/kernel/reports/tet_quality_histogram.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/tet_aniso_candidates.h"
#include "tetra/sizemap/saa/tet_aniso_grid.h"
#include "tetra/sizemap/saa/tet_aniso_point.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/sizemap/tet_sizemap_field_points.h"

namespace qv::tetra {

namespace {

constexpr double kSplitFactor = 2.01;  // squared metric length from which an edge is split
constexpr kint kLastPass = 128;
constexpr kint kBallCapacity = 4096;  // elements searched about an edge's end
// Squared metric length above which an edge whose candidate was refused is
// cut again (about 1.58): shorter ones cut again mostly add elements the
// metric does not ask for.
constexpr double kRelistFactor = 2.5;

struct Stage {
  const kint &k;
  KernelRecord &r;
  bool nobox;  // tatr44: an existing volume mesh
  const kint *TCAR, *TCA2;
  kint nnp2;
  const kint *TCFA, *TCF2;
  kint l3, nf;
  // One word per vertex with three states: above 0 an element that holds it, 0 no element, below 0
  // the negated number of a candidate's parent vertex. Pending points are recognised by the 0,
  // mesh vertices by the positive value.
  kint *TDEP;
  kint *ELEM, *NEIG;
  kint nemax;
  kint &NE;
  double *COOR, *MET;
  kint npmax;
  kint &NP;
  // A pass starts with CODS, CODE1 and CODE2 as an edge hash: chain head by the sum of the two
  // ends, smaller end, next edge. CODE1 and CODE2 then become a plain edge list, and once the
  // candidates are made they are reused for the shuffled order and the retry list.
  kint *TTRA, *TNEW, *TETE, *LINK, *CODS, *CODE1, *CODE2;
  double &PHASE;
  kint ntb, nvb;
  const kint *BG_ELEM, *BG_NEIG;
  const double *BG_MET, *BG_COOR;
  kint *SEEDS;
  kint &FULL;

  kint stamp = 1, compactions = 0;
  bool aborted = false;

  bool debug() const { return kw::IMPRE(r) < 0; }
  // tatra4 reports its counts in debug mode only, tatr44 whenever it speaks.
  bool counts() const { return nobox ? kw::IMPRE(r) != 0 : debug(); }

  // The callers read the status as 1 for inserted, 0 for refused but worth another try, and -1 for
  // no element room left. The stamp is raised first so that marks earlier insertions left in TTRA
  // no longer match.
  kint insert(kint p, kint start) {
    ++stamp;
    kint status = 0;
    tet_aniso_insert_point(k, p, stamp, start, NE, COOR, ELEM, NEIG, MET, status, TNEW, TTRA, nemax, TCFA, TCF2, l3,
                           nullptr, CODS, TDEP);
    return status;
  }
  // The element of a candidate's parent vertex, else the last one.
  kint parent_start(kint p) const {
    const kint parent = -TDEP[p - 1];
    const kint e = parent >= 1 ? TDEP[parent - 1] : 0;
    return e >= 1 ? e : NE;
  }
  // Used for the pending points, which have no parent vertex to start from. TETE and LINK must
  // already hold a grid when run() is entered, since nothing here fills them before pending()
  // reads them.
  kint grid_start(kint p) const {
    const double *x = COOR + 3 * (p - 1);
    kint e = 0;
    tet_find_element_by_grid(k, x[0], x[1], x[2], TETE, LINK, TDEP, e);
    return e >= 1 ? e : NE;
  }
  // An insertion without element room: the holes closed twice a run, then
  // the stage ends. False when it has.
  bool room_again() {
    // The count covers the whole run, not one pass: the first two calls compact and return true,
    // the third reports 4002 and sets `aborted`, which the insertion loops test.
    if (compactions < 2) {
      ++compactions;
      const kint mode = 0;
      tet_aniso_compact_elements(k, ELEM, NEIG, TDEP, NE, mode);
      return true;
    }
    kw::CODERR(r) = 4002;
    prierr(k, 4, -1);
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    aborted = true;
    return false;
  }

  // False on LERROR (return at once, no clean-up).
  bool pending(kint hi, kint lo) {
    kint failures = 0, inserted = 0;
    // Coarse strides come first so that early points are spread over the numbering instead of
    // being neighbours in it; stride 1 then reaches every number left. With hi = 200 and lo = 0
    // the first sweep tries 200, 121 and 42. Points that got an element in an earlier sweep are
    // skipped by the TDEP test.
    for (kint stride : {79, 43, 11, 1})
      for (kint p = hi; p > lo; p -= stride) {
        if (TDEP[p - 1] != 0) continue;
        const kint status = insert(p, grid_start(p));
        if (status == 1)
          ++inserted;
        else
          CODE1[failures++] = p;
        if (!nobox && kw::LERROR(r)) return false;
      }
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
    kint failed = failures;
    for (kint i = 0; i < failures; ++i) {
      const kint p = CODE1[i];
      if (TDEP[p - 1] != 0) continue;
      if (insert(p, grid_start(p)) == 1) ++inserted, --failed;
      if (!nobox && kw::LERROR(r)) return false;
    }
    if (counts()) {
      kw::INDERR(r)[0] = inserted;
      kw::INDERR(r)[1] = failed;
      prierr(k, 5, 5035);
      tet_unit_write(k, kw::IMPRIM(r), "  ");
    }
    prierr(k, -777, 0);
    return true;
  }

  // The candidate filter measures against the vertices of the mesh, each
  // in its cell; a candidate that was refused blocks no later one.
  void register_mesh_vertices() {
    AnisoGrid grid(r, TETE, LINK);
    std::fill_n(TETE, (r.m_grilll.LONG1 + 1) * (r.m_grilll.LONG2 + 1) * (r.m_grilll.LONG3 + 1), 0);
    for (kint p = 1; p <= NP; ++p) {
      LINK[p - 1] = 0;
      double u[3];
      int c[3];
      // Candidates carry a negative TDEP here and pending points that failed a 0, so only vertices
      // the mesh really holds enter the chains. This overwrites the grid that pending() searched,
      // which is not needed any more.
      if (TDEP[p - 1] > 0 && grid.cell_of(COOR + 3 * (p - 1), u, c)) grid.chains.push(grid.frame.index(c), p);
    }
  }

  // The refused candidates' edges (pairs) that the mesh still holds and the
  // edge table does not list go to `retry`.
  void relist_refused(const std::vector<kint> &refused, std::vector<kint> &retry, std::vector<kint> &ball) {
    for (size_t i = 0; i + 1 < refused.size(); i += 2) {
      const kint a = std::min(refused[i], refused[i + 1]), b = std::max(refused[i], refused[i + 1]);
      if (a < 1 || TDEP[a - 1] <= 0) continue;
      bool listed = false;
      // The chain is keyed by the sum of the ends and stores the smaller one, hence the ordering
      // of a and b above. Edge 12-30 is looked up in CODS[41] and matches where CODE1 is 12; the
      // other end then follows from the sum.
      for (kint e = CODS[a + b - 1]; e != 0 && !listed; e = CODE2[e - 1]) listed = CODE1[e - 1] == a;
      if (listed) continue;
      kint n = 0, found = 0;
      const kint capacity = static_cast<kint>(ball.size()), start = TDEP[a - 1];
      tet_find_edge_in_ball(k, a, b, ELEM, nullptr, NEIG, ball.data(), n, capacity, start, found, TTRA, stamp);
      if (found <= 0) continue;
      retry.push_back(a);
      retry.push_back(b);
    }
  }

  void clean_up() {
    tet_cpu_timer(k, 2, r.m_chrono1.CPU_TETRA4.data);
    // TDEP is rebuilt from the elements alone, so a vertex none of them holds ends with 0,
    // whatever a candidate left there.
    std::fill_n(TDEP, NP, 0);
    kint last = 0;
    for (kint e = 1; e <= NE; ++e) {
      kint *v = ELEM + 4 * (e - 1), *n = NEIG + 4 * (e - 1);
      if (v[0] < 1) {
        v[0] = 0;
        last = e;
        continue;
      }
      for (int i = 0; i < 4; ++i) {
        // A link to a freed element is cut before compaction, or it would point at whatever
        // element is moved into that slot. `last` ends as the highest hole, the end of the prefix
        // to compact.
        if (n[i] > 0 && ELEM[4 * (n[i] - 1)] < 1) n[i] = 0;
        TDEP[std::llabs(v[i]) - 1] = e;
      }
    }
    if (last > 0) tet_compact_tetra_array_prefix(k, last, ELEM, NEIG, TDEP, NE);
    if (debug()) tet_quality_histogram_all(k, ELEM, NE, COOR, PHASE);
    if (aborted) FULL = 1;
    if (kw::IMPREA(r) > 4) prierr(k, 5, 5034);
  }

  void run(kint hi, kint lo, kint nna) {
    FULL = 0;
    r.m_volbd.EPSVOL = 0.001;
    r.m_areski.NNA = nna;
    r.m_areski.NNP2 = nnp2;
    const kint limit = 5 * npmax / 6;
    if (kw::IMPREA(r) > 4) prierr(k, 5, 5033);
    // Zeroing TDEP before the elements are scanned is what leaves the pending points at 0, the
    // value pending() looks for.
    std::fill_n(TDEP, npmax, 0);
    std::fill_n(TTRA, nemax + 1, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NE, TDEP, unused);
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_TETRA4.data);
    tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
    if (!pending(hi, lo)) return;

    std::fill_n(TNEW, nemax + 1, 0);
    r.m_contr4.ALPMJS = 0.725;
    // The marks must be wiped before the stamp goes back to 1, otherwise marks from the pending
    // insertions could equal a stamp used again later.
    std::fill_n(TTRA, nemax + 1, 0);
    r.m_areski.NP2S2 = nnp2 / 2;
    // A slot is the sum of two vertex numbers, which cannot exceed twice npmax.
    std::fill_n(CODS, 2 * npmax, 0);
    stamp = 1;
    kint nedge = 0;
    tet_list_inner_edges(k, ELEM, NEIG, TTRA, NE, npmax, stamp, nedge, TCAR, TCA2, nullptr, nullptr, CODE1, CODE2, CODS);
    // Per candidate its edge's other end; the refused candidates' edges, and
    // those of them to list again.
    std::vector<kint> other(static_cast<size_t>(npmax) + 1, 0), refused, retry, ball(kBallCapacity);
    double factor = 6.0;
    for (kint pass = 1; pass <= kLastPass; ++pass) {
      if (!nobox && kw::IMPREA(r) > 4) {
        kw::INDERR(r)[0] = pass;
        prierr(k, 5, 5040);
      }
      // The hash becomes a list: edge e from CODE1(e) to CODE2(e).
      const kint np0 = NP;
      for (kint i = 1; i <= 2 * np0; ++i) {
        kint e = CODS[i - 1];
        if (e == 0) continue;
        CODS[i - 1] = 0;
        while (e != 0) {
          // The next link has to be read before CODE2 is overwritten with the larger end. An edge
          // with CODE1 = 12 in slot 42 gets CODE2 = 42 - 12 = 30. Each head is zeroed on the way,
          // so the edge table at the end of the pass starts from an empty hash.
          const kint next = CODE2[e - 1];
          CODE2[e - 1] = i - CODE1[e - 1];
          e = next;
        }
      }
      const kint edges = nedge;
      nedge = 0;
      // The edges whose candidate the last pass refused, still in the mesh
      // and not listed by its new elements, follow the list.
      kint relisted = 0;
      // The appended pairs stop at 5 * npmax entries in all; pairs beyond that are dropped, since
      // `retry` is cleared right after.
      for (size_t i = 0; i < retry.size() && edges + relisted < 5 * npmax; i += 2, ++relisted) {
        CODE1[edges + relisted] = retry[i];
        CODE2[edges + relisted] = retry[i + 1];
      }
      retry.clear();
      // The first pass already gets 6.0 / 3 = 2.0, which is below the floor, so the threshold is
      // 2.01 from the start.
      factor = std::max(factor / 3.0, kSplitFactor);
      const double unused_ratio = 0.0;
      tet_aniso_edge_candidates(k, edges, factor, unused_ratio, TTRA, stamp, CODE1, CODE2, TDEP, COOR, MET, NP, npmax,
                                limit, nemax, BG_ELEM, BG_NEIG, ntb, nvb, BG_COOR, BG_MET, SEEDS, other.data());
      // Numbers up to here come from the regular list, those above it from relisted edges; the two
      // groups are filtered by different rules below.
      const kint listed_end = NP;
      if (relisted > 0)
        tet_aniso_edge_candidates(k, relisted, kRelistFactor, unused_ratio, TTRA, stamp, CODE1 + edges, CODE2 + edges,
                                  TDEP, COOR, MET, NP, npmax, limit, nemax, BG_ELEM, BG_NEIG, ntb, nvb, BG_COOR, BG_MET,
                                  SEEDS, other.data());
      if (NP == np0) break;
      kint cursor = np0 + 1;
      const kint first = np0 + 1, last = NP;
      register_mesh_vertices();
      refused.resize(2 * static_cast<size_t>(listed_end - np0 + 1));
      kint nrefused = 0;
      tet_aniso_filter_candidates(k, COOR, MET, first, listed_end, TDEP, SEEDS, TETE, LINK, cursor, other.data(),
                                  refused.data(), &nrefused, false);
      // A candidate cut again is measured against the next cells alone: the
      // vertex in its ball that refused it once would refuse it for good.
      if (listed_end < last)
        tet_aniso_filter_candidates(k, COOR, MET, listed_end + 1, last, TDEP, SEEDS, TETE, LINK, cursor, other.data(),
                                    nullptr, nullptr, true);
      refused.resize(2 * static_cast<size_t>(nrefused));
      // The filter packs the accepted candidates from np0 + 1 on, and the numbers behind the
      // cursor are given up. NP is not lowered again in this pass, so a candidate the insertion
      // refuses keeps its number without an element.
      NP = cursor - 1;
      const kint count = NP - np0;
      if (count == 0) break;

      // Insertion sweeps, about a hundred candidates each.
      const bool shuffled = !nobox && pass == 1;
      if (shuffled) tet_sizemap_shuffle_range(k, first, NP, CODE1);
      if (pass == 1) tet_cpu_timer(k, 1, r.m_chrono1.CPU_CHRONO5.data);
      // The step gives each sweep at most 100 candidates spread over the range. For 950
      // candidates, 949 / 100 + 1 = 10 sweeps of 95 each; with 100 or fewer there is a single
      // sweep.
      const kint s = (NP - first) / 100 + 1;
      kint discarded = 0, retries = 0;
      for (kint j = 0; j < s && !aborted; ++j)
        for (kint pos = first + j; pos <= NP && !aborted; pos += s) {
          kint p = pos;
          if (shuffled) {
            p = CODE1[pos - 1];
            CODE1[pos - 1] = 0;
          }
          // In the first pass a zero leading metric coefficient marks a candidate without a usable
          // metric; it is counted as discarded and not retried.
          if (pass == 1 && MET[6 * (p - 1)] == 0.0) {
            TDEP[p - 1] = 0;
            ++discarded;
            continue;
          }
          const kint status = insert(p, parent_start(p));
          if (status == 0) {
            CODE2[retries++] = p;
            ++discarded;
          } else if (status == -1 && !room_again()) {
            break;
          }
          if (kw::LERROR(r)) return;
        }
      // Retry rounds.
      const int rounds = nobox && pass == 1 ? 2 : 3;
      for (int round = 0; round < rounds && retries > 0 && !aborted; ++round) {
        kint kept = 0;
        for (kint i = 0; i < retries && !aborted; ++i) {
          const kint p = CODE2[i];
          const kint status = insert(p, parent_start(p));
          if (status == 1)
            --discarded;
          else if (status == 0)
            CODE2[kept++] = p;
          else if (status == -1)
            room_again();
          if (kw::LERROR(r)) return;
        }
        // A round that changed nothing ends the retries, as the next would meet the same mesh.
        const bool same = kept == retries;
        retries = kept;
        if (same) break;
      }
      if (aborted) break;
      if (debug()) {
        const kint ne = NE;
        calvmi(k, ne, ELEM, COOR);
        kint missing_edges = 0, missing_faces = 0;
        fabila(k, TCAR, TCA2, nullptr, r.m_areski.NNA, TCFA, TCF2, nullptr, nf, ELEM, NE, TNEW,
               TNEW + r.m_areski.NNA, missing_edges, missing_faces);
        if (kw::LERROR(r)) return;
      }
      tet_cpu_timer(k, 2, r.m_chrono1.CPU_CHRONO5.data);
      if (counts()) {
        kw::INDERR(r)[0] = count;
        kw::INDERR(r)[1] = discarded;
        prierr(k, 5, 5035);
      }
      if (nobox || pass >= 12) {
        const bool some = discarded > 0;
        // With NP = 90000 and 400 candidates, the stage ends at 50 discarded (90000 / 1800); with
        // 80 candidates it ends even if none was discarded, because 80 <= 90. The division is
        // integral, so below 1800 vertices a single discarded candidate is enough.
        if ((some && discarded >= count / 4) || (some && discarded >= NP / 1800) ||
            count <= std::max<kint>(0, NP / 1000) || pass == kLastPass)
          break;
      }
      // The elements of this pass, holes filled from the end.
      const kint threshold = pass == 1 ? 0 : np0;
      ++stamp;
      for (kint m = 1; m <= NE; ++m) {
        while (m <= NE && ELEM[4 * (m - 1)] == 0) tet_aniso_fill_element_hole(k, ELEM, NEIG, TDEP, NE, m);
        if (m <= NE && ELEM[4 * (m - 1)] > threshold) TTRA[m] = stamp;
      }
      tet_sizemap_edge_table(k, ELEM, NEIG, TTRA, NE, npmax, stamp, nedge, TCAR, TCA2, nullptr, nullptr, CODE1, CODE2,
                             CODS);
      // Must follow the edge table, which it searches for edges already listed, and the hole
      // filling, which moves elements that TDEP refers to.
      relist_refused(refused, retry, ball);
      if (nedge == 0 && retry.empty()) break;
    }
    clean_up();
  }
};

void field_points(bool nobox, const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA,
                  const kint *TCFA, const kint *TCF2, const kint &L3, const kint &NF, kint *TDEP, const kint &PEND_HI,
                  const kint &PEND_LO, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET,
                  const kint &NPMAX, kint &NP, kint *TTRA, kint *TNEW, kint *TETE, kint *LINK, kint *CODS,
                  kint *CODE1, kint *CODE2, double &PHASE, const kint &NTB, const kint &NVB, const kint *BG_ELEM,
                  const kint *BG_NEIG, const double *BG_MET, const double *BG_COOR, kint *SEEDS, kint &FULL) {
  // The initialisers follow the member order of Stage, so a member added or moved there must be
  // matched here. NE, NP, PHASE and FULL are bound by reference and change in the caller directly.
  Stage stage{k,     tet_sd_record(k), nobox, TCAR, TCA2, NNP2,  TCFA,  TCF2,    L3,      NF,      TDEP,
              ELEM,  NEIG,            NEMAX, NE,   COOR, MET,   NPMAX, NP,      TTRA,    TNEW,    TETE,
              LINK,  CODS,            CODE1, CODE2, PHASE, NTB,  NVB,   BG_ELEM, BG_NEIG, BG_MET, BG_COOR,
              SEEDS, FULL};
  stage.run(PEND_HI, PEND_LO, NNA);
}

}  // namespace

void tatra4(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, const kint *TCFA,
            const kint *TCF2, const kint &L3, const kint &NF, kint *TDEP, const kint &PEND_HI, const kint &PEND_LO,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, kint &NP,
            kint *TTRA, kint *TNEW, kint *TETE, kint *LINK, kint *CODS, kint *CODE1, kint *CODE2, double &PHASE,
            const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
            const double *BG_COOR, kint *SEEDS, kint &FULL) {
  field_points(false, k, TCAR, TCA2, NNP2, NNA, TCFA, TCF2, L3, NF, TDEP, PEND_HI, PEND_LO, ELEM, NEIG, NEMAX, NE, COOR,
               MET, NPMAX, NP, TTRA, TNEW, TETE, LINK, CODS, CODE1, CODE2, PHASE, NTB, NVB, BG_ELEM, BG_NEIG, BG_MET,
               BG_COOR, SEEDS, FULL);
}

// Differs from tatra4 only in the flag: no shuffle, two retry rounds instead of three in the first
// pass, and stop tests from the first pass on.
void tatr44(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, const kint *TCFA,
            const kint *TCF2, const kint &L3, const kint &NF, kint *TDEP, const kint &PEND_HI, const kint &PEND_LO,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, kint &NP,
            kint *TTRA, kint *TNEW, kint *TETE, kint *LINK, kint *CODS, kint *CODE1, kint *CODE2, double &PHASE,
            const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
            const double *BG_COOR, kint *SEEDS, kint &FULL) {
  field_points(true, k, TCAR, TCA2, NNP2, NNA, TCFA, TCF2, L3, NF, TDEP, PEND_HI, PEND_LO, ELEM, NEIG, NEMAX, NE, COOR,
               MET, NPMAX, NP, TTRA, TNEW, TETE, LINK, CODS, CODE1, CODE2, PHASE, NTB, NVB, BG_ELEM, BG_NEIG, BG_MET,
               BG_COOR, SEEDS, FULL);
}

}  // namespace qv::tetra
