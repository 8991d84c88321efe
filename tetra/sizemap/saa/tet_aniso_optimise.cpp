#include "tetra/sizemap/saa/tet_aniso_optimise.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/prierr.h"
#include "tetra/kernel/messages/timer_control.h"
#include "tetra/kernel/mesh/tet_upkeep.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/oatcol.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"

namespace qv::tetra {

void tet_aniso_optimise(const kint &k, const kint &, const kint &STOP_MODE, const kint *TCAR, const kint *TCA2,
                        kint *TDEP, const kint &NBV, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                        double *COOR, double *MET, double *TRAY, const kint &NPMAX, kint &NP, kint *TTRA) {
  KernelRecord &r = tet_sd_record(k);
  double *timer = r.m_chrono1.CPU_FOSIP2.data;
  tet_cpu_timer(k, 1, timer);
  r.m_compte.FACTOR = 0.9;
  r.m_compte.REFUS = 0.1;
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5006);
  NE = std::llabs(NE);
  if (STOP_MODE != 4) {
    r.m_volbd.EPSVOL = 0.001;
    std::fill_n(TTRA, 2 * NEMAX + 1, 0);
    kint stamp = 1;
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    tet_aniso_quality_all(k, NE, ELEM, COOR, MET, TRAY);
    for (double threshold : {2.51, 10.0}) {
      oatcol(k, TCAR, TCA2, nullptr, nullptr, ELEM, NEIG, NEMAX, NE, COOR, MET, NPMAX, NP, NBV, TDEP, TRAY, threshold,
             TTRA, stamp);
      if (kw::LERROR(r)) break;
    }
    // The collapses leave holes; the output step wants none.
    tet_compact_tetra_neighbours(k, ELEM, NEIG, NE);
    std::fill_n(TDEP, NP, 0);
    kint unused = 0;
    tet_build_vertex_to_tetra(k, ELEM, NE, TDEP, unused);
  }
  if (kw::IMPREA(r) > 4) prierr(k, 5, 5011);
  tet_cpu_timer(k, 2, timer);
}

}  // namespace qv::tetra
