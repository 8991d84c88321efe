#ifndef QV_TETRA_TET_QUALITY_HISTOGRAM_H
#define QV_TETRA_TET_QUALITY_HISTOGRAM_H

// Quality reports of a mesh or of the boundary triangles, by decades, and
// the tolerances ABSOLU and INFINI that later stages take from the worst
// element. The quality of an element is 0.2041242 x longest edge x twice
// the face area / six times the volume (1 for the regular element), of a
// triangle 0.28867513459481287 x longest edge / inradius.

#include <cmath>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Coarse classes 0..16 (trunc log10 Q), fine classes 0..9 (trunc Q in the
// first decade).
inline constexpr int kCoarseClasses = 17;
inline constexpr int kFineClasses = 10;

// The classes of a measured mesh; only 17 decades have a counter.
struct QualityHistogram {
  kint coarse[kCoarseClasses] = {};
  kint fine[kFineClasses] = {};
  // Q >= 0 assumed.
  void count(double q) {
    if (q < 10) {
      ++coarse[0];
      ++fine[static_cast<int>(q)];
      return;
    }
    if (!(q < 1e17)) return;  // no decade (and an infinite quality)
    const int c = static_cast<int>(std::log10(q));
    if (c < kCoarseClasses) ++coarse[c];
  }
};

// Qcut, above which a quality is not a number the reports trust.
inline double tet_quality_cut(double pri8r8) { return 1.7e11 / (pri8r8 * pri8r8); }

// Prints one report: worst and best, the worst element's ids (N_IDS 3 or
// 4) and, at IMPREA >= 5, the histogram.
void prihis(const kint &k, const kint *COARSE, const kint *FINE, const double &BEST, const double &WORST,
            const kint &WORST_INDEX, const kint *WORST_IDS, const kint &N_IDS);
void tet_quality_histogram_all(const kint &k, const kint *ELEM, const kint &NE, const double *COOR,
                               const double &THRESHOLD);
// Sets ABSOLU and INFINI; 9122 and LERROR when no element is live.
void tet_quality_histogram_stage(const kint &k, const kint *ELEM, const kint &NE, const double *COOR,
                                 const double &THRESHOLD);
void tet_worst_quality_scan(const kint &k, const kint *ELEM, const kint &NE, const double *COOR);
// TARGET := the volume quality target from the worst triangle (at least 1);
// 9112 / 9102 and LERROR for a degenerate or hopeless triangle.
void tet_surface_quality_histogram(const kint &k, const kint *TRIA, const kint &NT, const kint &OFFSET,
                                   const double *COOR, const double *BOX, double &TARGET);

}  // namespace qv::tetra

#endif
