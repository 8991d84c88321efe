/*
 * Splits the longest metric edge of poor elements at its midpoint, over passes whose length limit
 * falls. For a candidate edge it collects the shell, writes the midpoint and its background metric
 * one place past NP, and hands them to the split, which may still refuse. After an accepted split
 * the qualities of the old and new shell elements are refreshed before cauger relocates the new
 * vertex.
 */
#include "tetra/sizemap/saa/oatcut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/mesh/tet_hash_lookup.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/phierr.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/sizemap/saa/oatcol.h"
#include "tetra/sizemap/saa/tet_aniso_candidates.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/sizemap/saa/tet_aniso_split.h"

namespace qv::tetra {

namespace {

constexpr kint kShellLimit = 512;
// Compared squared, this is a limit of 8.
constexpr double kLastLimit = 2.8284271247461903;  // 2 sqrt 2

}  // namespace

void oatcut(const kint &k, const kint *TCAR, const kint *TCA2, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, double *MET, const kint &NPMAX, kint &NP, kint *TDEP, double *TRAY,
            const double &THRESHOLD, kint *TTRA, kint &STAMP, const kint &NTB, const kint *BG_ELEM,
            const kint *BG_NEIG, const double *BG_MET, const double *BG_COOR, kint *SEEDS) {
  KernelRecord &r = tet_sd_record(k);
  kint &iex1 = r.m_areski.IEX1, &iex2 = r.m_areski.IEX2;
  const kint np2s2 = r.m_areski.NP2S2;
  const bool trace = kw::IMPRE(r) < 0;
  kint shell[kShellLimit];
  double m = 20.0;
  // m runs 20, 10, 5, then stays at 2.83 from the fourth pass on. A pass without cuts does not end
  // the loop, since a lower limit may still find edges.
  for (int pass = 1; pass <= 8; ++pass, m = std::max(0.5 * m, kLastLimit)) {
    const double long2 = m * m;
    // Elements created during a pass lie beyond ne and wait for the next one.
    const kint ne = NE;
    kint cuts = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *row = ELEM + 4 * (e - 1);
      if (row[0] <= 0 || !(TRAY[e - 1] > THRESHOLD)) continue;
      double L[6];
      tet_aniso_edge_lengths(k, row, COOR, MET, L);
      int longest = L[0] > L[1] ? 0 : 1;
      for (int i = 2; i < 6; ++i)
        if (L[i] > L[longest]) longest = i;
      const double lmin = *std::min_element(L, L + 6);
      // On squared lengths 1.21 is a ratio of 1.1: with a longest of 9 and a shortest of 8 the bar
      // is 9.68, so the element is left alone.
      if (!(L[longest] > 1.21 * lmin && L[longest] >= long2)) continue;
      const kint a = std::llabs(row[kLocalEdges[longest][0]]), b = std::llabs(row[kLocalEdges[longest][1]]);
      iex1 = a, iex2 = b;
      if (a <= np2s2 && b <= np2s2 && tet_edge_hash_lookup_checked(k, TCAR, TCA2) != 0) continue;
      kint n = 0;
      tet_edge_shell_checked(k, e, a, b, ELEM, NEIG, n, kShellLimit, shell);
      if (n == 0 || n >= kShellLimit) continue;
      // The vertex arrays are checked here: the split checks only the
      // element array.
      if (NP >= NPMAX) continue;
      // NP itself is not advanced here, so a candidate dropped before the split leaves the slot to
      // be overwritten by the next.
      const kint p = NP + 1;
      double *xp = COOR + 3 * (p - 1);
      for (int c = 0; c < 3; ++c) xp[c] = 0.5 * (COOR[3 * (a - 1) + c] + COOR[3 * (b - 1) + c]);
      const kint start = SEEDS[a - 1] > 0 ? SEEDS[a - 1] : SEEDS[b - 1];
      if (start <= 0) continue;
      if (tet_aniso_background_metric(k, xp, start, BG_ELEM, BG_NEIG, NTB, BG_COOR, BG_MET, TTRA, STAMP,
                                      MET + 6 * (p - 1)) == 0)
        continue;
      const kint before = NE;
      double worst = 0.0;
      kint done = 0;
      tet_aniso_split_edge(k, a, b, n, shell, ELEM, NEIG, NEMAX, NE, COOR, 0.999, MET, TDEP, SEEDS, NP, worst, done);
      if (done != 1) continue;
      ++cuts;
      for (kint i = 0; i < n; ++i) {
        // The split adds one element per shell element at the end: with before = 100 and n = 5
        // these are 101 to 105.
        for (kint s : {shell[i], before + 1 + i}) {
          double q = 0.0;
          tet_aniso_element_quality(k, ELEM + 4 * (s - 1), COOR, MET, q);
          TRAY[s - 1] = q;
        }
      }
      kint v = p, moves = 0;
      cauger(k, ELEM, NEIG, nullptr, nullptr, COOR, MET, nullptr, v, moves, TDEP, TTRA, TRAY, STAMP);
    }
    if (trace) {
      if (cuts > 0)
        tet_unit_write(k, kw::IMPRIM(r),
                       KernelLine().integer(pass).text(" oatcut : ").integer(cuts).text(" cuts ").view());
      kw::INDERR(r)[0] = 0, kw::INDERR(r)[1] = cuts;
      phierr(k, 9, 29000);
    }
  }
  if (trace) tet_unit_write(k, kw::IMPRIM(r), "");
}

}  // namespace qv::tetra
