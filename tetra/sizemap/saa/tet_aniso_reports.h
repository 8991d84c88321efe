#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_REPORTS_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_REPORTS_H

// How well a mesh follows an anisotropic metric: edge lengths measured in
// the metric and element qualities in the metric, reported through the
// kernel's printers and on the output unit IMPRIM. Metrics are 6 reals a
// vertex (m11, m12, m22, m13, m23, m33); arrays are 1-based by vertex and
// element number. Nothing here changes the mesh.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Length of the edge AB in the metric by Simpson's rule: the lengths in the
// two end metrics and in their mean, weighted 1, 4, 1.
double tet_aniso_edge_length(const double *XYZ, const double *MET, kint a, kint b);

// The histogram bin (1..9) of a metric edge length; not a number falls in 9.
int tet_aniso_length_bin(double l);

// QAALAR (quality of the anisotropic edge lengths): every inner edge's
// length in the metric, the summary (18005, 18000, 18001, 18002) and the
// histogram rows; the shortest edge below 1/sqrt 2 comes back in VA, VB
// (1 and 2 when there is none). CODE holds 5 NPMAX entries, CODE2 the
// chains' next records, CODS 2 NPMAX heads (cleared here).
void qaalar(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NTCA2, const kint &NBA, const kint *ELEM,
            const kint *NEIG, const kint &NEMAX, const kint &NE, const double *XYZ, const double *MET,
            const kint &NPMAX, const kint &NP, kint &STAMP, kint *TTRA, kint *CODE, kint *CODE2, kint *CODS, kint &VA,
            kint &VB);

// The three edge vectors P2-P1, P3-P1, P4-P1 of the element being measured.
struct AnisoEdgeVectors {
  double e[3][3];
};

// Quality in the metric of the element ELEM4 (its four vertex numbers) of
// six times signed volume V6: S^(3/2) / (12 sqrt 3 sqrt(det Mbar) V6), S the
// sum of its six squared edge lengths in Mbar, the mean of its four
// metrics; 1 for the regular element of unit edges, larger is worse.
void tet_aniso_histogram_quality(const kint &k, const kint *ELEM4, const double &V6, const double *MET,
                                 const AnisoEdgeVectors &edges, double &Q);

// The histogram of the qualities in the metric of every element (9001,
// prihis, 9002); measured only at IMPREA >= 5. An element with V6 below
// 1e-21 is reported once (CODERR 9000, its number and vertices) and left
// out.
void tet_aniso_quality_histogram(const kint &k, const kint *ELEM, const kint &NE, const double *XYZ,
                                 const double *MET);
// The same over the elements whose four vertices are all above NBV, the
// boundary vertex count.
void tet_aniso_inner_quality_histogram(const kint &k, const kint *ELEM, const kint &NE, const kint &NBV,
                                       const double *XYZ, const double *MET);

// PAIQUA (anisotropic quality print): a placeholder that says so in debug
// mode.
void paiqua(const kint &k, const kint *ELEM, const kint *NEIG, const double *XYZ, const double *MET, const kint &NE);

}  // namespace qv::tetra

#endif
