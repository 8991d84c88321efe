#ifndef QV_TETRA_RENHIL_H
#define QV_TETRA_RENHIL_H

// Renumbers a volume mesh along a Hilbert curve: the vertices after the
// first nfix by their positions, the elements by their centroids. Numbers
// change together with every array that refers to them, so the mesh stays
// valid whatever happens; nothing is reported but a warning flag when no
// worker can be started.

#include <string_view>

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// mode: "QHXCLA" (vertex values move, neighbours renumbered), "QHXISB"
// (vertex values move, neighbours untouched), "QHXISO" (vertex values and
// values 2), "QHXANI" (metrics of 6 reals and values 2), "QHXANB" (nothing
// moves with the vertices, neighbours untouched); any other name moves no
// vertex array and renumbers the neighbours.
// Arrays: elements and neighbours 4 words per element; work at least
// 3 (max(ne, nv) + 1) reals; coordinates 3 reals per vertex; element work
// ne words; the rank arrays receive the new number of each vertex and
// element.
void renhil(const kint &k, std::string_view mode, const kint &threads, kint *elements, kint *neighbours,
            double *work, const kint &ne, kint *vertex_ranks, double *vertex_values, double *vertex_metrics,
            double *vertex_values2, double *coordinates, const kint &nv, const kint &nfix, kint *element_work,
            kint *element_ranks);

}  // namespace qv::tetra

#endif
