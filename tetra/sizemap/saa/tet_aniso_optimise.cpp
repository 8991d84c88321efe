/*
 * Runs a preset chain of local operators over one tetrahedral mesh and takes back a pass that
 * lowers its share of good edges. The mesh arrays and counts belong to the caller and pass from
 * operator to operator, with TRAY holding element qualities and TTRA the stamp marks. After the
 * first sliver pass the mesh is compacted and TRAY filled; from then on the operators run through
 * a wrapper that copies the mesh, runs the pass and compares. A last compaction and a rebuilt TDEP
 * close the stage.
 */
#include "tetra/sizemap/saa/tet_aniso_optimise.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/fasip2.h"
#include "tetra/sizemap/saa/oatcol.h"
#include "tetra/sizemap/saa/oatcut.h"
#include "tetra/sizemap/saa/tet_aniso_relocate.h"
#include "tetra/sizemap/saa/tet_aniso_split.h"
#include "tetra/sizemap/tet_sizemap_guard.h"
#include "tetra/sizemap/tet_sizemap_operators.h"
#include "tetra/sizemap/saa/tet_aniso_reports.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

// FACTOR, REFUS and a positive NE are set before the mode is tested, so STOP_MODE 4 gets them too,
// along with both timer calls. EPSVOL and the TTRA reset belong to the other modes.
void tet_aniso_optimise(const kint &k, const kint &OPT_MODE, const kint &STOP_MODE, const kint *TCAR, const kint *TCA2,
                        const kint &LTCA2, const kint *TCFA, const kint *TCF2, kint *TDEP, const kint &NBV, kint *ELEM, kint *NEIG, const kint &NEMAX,
                        kint &NE, double *COOR, double *MET, double *TRAY, const kint &NPMAX, kint &NP, kint *TTRA,
                        const kint &NTB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
                        const double *BG_COOR, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  double *timer = r.m_chrono1.CPU_FOSIP2.data;
  tet_cpu_timer(k, 1, timer);
  r.m_compte.FACTOR = 0.9;
  r.m_compte.REFUS = 0.1;
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5006);
  NE = std::llabs(NE);
  if (STOP_MODE != 4) {
    r.m_volbd.EPSVOL = 0.001;
    // A zeroed TTRA matches no stamp, because the stamp shared by the operators starts at 1.
    std::fill_n(TTRA, 2 * NEMAX + 1, 0);
    kint stamp = 1;
    // fasip2 sets NP2S2; the sliver pass, the collapses and cuts read it.
    r.m_areski.NP2S2 = LTCA2 / 2;
    tet_aniso_remove_slivers(k, TCAR, TCA2, TCFA, TCF2, ELEM, NEIG, NEMAX, NE, COOR, MET, NPMAX, NP, NBV, TDEP, SEEDS,
                             100.0, TTRA, stamp);
    // TRAY goes by element number, so the holes are closed before the qualities are computed; in
    // the other order the values would stay under the old numbers.
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    tet_aniso_quality_all(k, NE, ELEM, COOR, MET, TRAY);
    const kint n = OPT_MODE, first = NBV + 1;
    // Each pass is kept only when it leaves at least the share of good
    // edges it found.
    auto share = [&] {
      return tet_sizemap_good_share(ELEM, NE, [&](kint a, kint b) { return tet_aniso_edge_length(COOR, MET, a, b); });
    };
    kint passes = 0, undone = 0;
    const double at_start = share();
    // The copies are sized by NE and NP at entry: what the pass appends past them drops out when
    // the two counts are put back.
    auto guarded = [&](auto &&pass) {
      ++passes;
      const double before = share();
      SizemapSnapshot copy;
      copy.add(ELEM, 4 * NE);
      copy.add(NEIG, 4 * NE);
      copy.add(TRAY, NE);
      copy.add(COOR, 3 * NP);
      copy.add(MET, 6 * NP);
      copy.add(TDEP, NP);
      copy.add(SEEDS, NP);
      copy.add_count(NE);
      copy.add_count(NP);
      const bool taken = copy.take();
      pass();
      // A pass stays when no copy could be taken, when LERROR is set, or when the share held or
      // rose. The order matters: the share is not measured on a mesh left by an error. From a
      // share of 0.80, a result of 0.80 stays and 0.79 is undone.
      if (!taken || kw::LERROR(r) || share() >= before) return;
      copy.restore();
      ++undone;
      // The done marks belong to the mesh undone.
      std::fill_n(TTRA, NE + 1, 0);
    };
    auto removal = [&](double threshold) {
      guarded([&] {
        fasip2(k, TCAR, TCA2, LTCA2, ELEM, NEIG, NEMAX, NE, COOR, MET, threshold, NPMAX, NP, NBV, TDEP, TRAY, TTRA,
               stamp);
      });
    };
    auto collapse = [&](double threshold) {
      guarded([&] {
        oatcol(k, TCAR, TCA2, nullptr, nullptr, ELEM, NEIG, NEMAX, NE, COOR, MET, NPMAX, NP, NBV, TDEP, TRAY,
               threshold, TTRA, stamp);
      });
      // False ends the sequence early, and the caller then goes straight to the report and the
      // final compaction.
      return kw::LERROR(r) == 0;
    };
    // The relocations' per-vertex worst qualities: the second half of TTRA
    // read as reals, which holds NP of them while NP <= NEMAX (the mesh has
    // several elements a vertex: a mesh without is left unrelocated).
    double *worst = reinterpret_cast<double *>(TTRA + NEMAX + 1);
    auto relocation = [&](bool every_vertex, double threshold) {
      // The range handed on runs from NBV + 1 to NP, so vertices 1 to NBV are not offered for
      // moving.
      if (NP > NEMAX) return;
      guarded([&] {
        if (every_vertex)
          tet_aniso_relocate_element_vertices(k, ELEM, NEIG, NE, COOR, MET, first, NP, threshold, TDEP, TTRA, worst,
                                              TRAY, stamp);
        else
          tet_aniso_relocate_worst_face_vertices(k, ELEM, NEIG, NE, COOR, MET, first, NP, threshold, TDEP, TTRA,
                                                 worst, TRAY, stamp);
      });
    };
    auto boundary_slivers = [&] {
      guarded([&] {
        tet_aniso_split_boundary_slivers(k, TCAR, TCA2, ELEM, NEIG, NEMAX, NE, COOR, MET, NPMAX, NP, TDEP, TRAY, TTRA,
                                         stamp, SEEDS);
      });
    };
    // The fixed sequence.
    removal(n <= 1 ? 3.0 : 2.51);
    if (collapse(2.51)) {
      guarded([&] {
        oatcut(k, TCAR, TCA2, ELEM, NEIG, NEMAX, NE, COOR, MET, NPMAX, NP, TDEP, TRAY, 2.01, TTRA, stamp, NTB, BG_ELEM,
               BG_NEIG, BG_MET, BG_COOR, SEEDS);
      });
      relocation(false, -4.0);
      relocation(true, -4.0);
      // OPT_MODE 0 or less gives no repeat, 1 gives one at 3.0, 2 gives two at 2.01, and 3 or more
      // gives three at 2.01.
      const int repeats = n <= 0 ? 0 : n == 1 ? 1 : static_cast<int>(std::min<kint>(n, 3));
      for (int i = 0; i < repeats; ++i) removal(n == 1 ? 3.0 : 2.01);
      boundary_slivers();
      relocation(true, -2.75);
      removal(3.0);
      if (collapse(10.0)) {
        removal(3.0);
        removal(-2.0);
        boundary_slivers();
      }
    }
    // The starting share was measured after the first sliver pass, so that pass is not part of
    // this comparison.
    if (kw::IMPREA(r) > 4)
      tet_unit_write(k, kw::IMPRIM(r),
                     KernelLine()
                         .text(" -- GOOD EDGES (SHARE) BEFORE AND AFTER")
                         .real(at_start)
                         .real(share())
                         .text(" PASSES UNDONE")
                         .integer(undone)
                         .text(" OF")
                         .integer(passes)
                         .view());
    // The collapses and the three-element removals leave holes; the output
    // step wants none.
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    // Compaction can renumber elements, so the old entries are cleared and rebuilt from the final
    // numbering.
    std::fill_n(TDEP, NP, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NE, TDEP, unused);
  }
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5011);
  tet_cpu_timer(k, 2, timer);
}

}  // namespace qv::tetra
