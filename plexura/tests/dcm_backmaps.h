#ifndef QV_PLEXURA_TEST_DCM_BACKMAPS_H
#define QV_PLEXURA_TEST_DCM_BACKMAPS_H

// Back-maps that ask the edge mesher's lines for a given normalised length
// (for the tests and the benchmarks).

#include "plexura/kernel/edges/dcm.h"
#include "common/support/qv_memory.h"

namespace dcm_test {

// A back-map of normalised length y over the support polyline.
inline void set_backmap(int n, const double *cumulative, double y, int *count, double **abscissa, double **length) {
  quorvane_free(*abscissa);
  quorvane_free(*length);
  *count = n;
  *abscissa = qv::alloc_array<double>(n);
  *length = qv::alloc_array<double>(n);
  if (!*abscissa || !*length) {
    *count = 0;  // under an allocation failure: no back-map
    return;
  }
  for (int k = 0; k < n; ++k) {
    (*abscissa)[k] = cumulative[k];
    (*length)[k] = y * cumulative[k] / cumulative[n - 1];
  }
}

// Every use and wire to be discretised, all of normalised length y.
inline void mark_all(dcm *d, double y) {
  d->pass = 1;
  for (int f = 0; f < d->face_count; ++f)
    for (int i = 0; i < d->faces[f].use_count; ++i) {
      dcm_edge_use &u = d->faces[f].uses[i];
      u.flags |= kDcmUseModified;
      set_backmap(u.support_count, u.cumulative_length, y, &u.backmap_count, &u.backmap_abscissa, &u.backmap_length);
    }
  for (int w = 0; w < d->wire_count; ++w) {
    dcm_wire &wire = d->wires[w];
    wire.flags |= kDcmWireModified;
    set_backmap(wire.support_count, wire.cumulative_length, y, &wire.backmap_count, &wire.backmap_abscissa,
                &wire.backmap_length);
  }
}

}  // namespace dcm_test

#endif
