#ifndef QV_PLEXURA_TEST_DCM_FIXTURE_H
#define QV_PLEXURA_TEST_DCM_FIXTURE_H

// An edge mesher over a CAD model built by the test, and back-maps that
// ask every line for a given normalised length.

#include <gtest/gtest.h>

#include "edges/dcm.h"
#include "qv_memory.h"
#include "quorvane.h"

namespace dcm_test {

struct LoadTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  dcm *d = nullptr;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    cad = quorvane_cad_new(context);
  }
  void TearDown() override {
    dcm_delete(d);
    if (dcad) quorvane_dcad_delete(dcad);
    quorvane_context_delete(context);
  }
  int load() {
    d = dcm_create(cad, dcad);
    return dcm_load_cad(d);
  }
  const dcm_point &start(const dcm_segment *s) const { return d->points[s->start]; }
  const dcm_point &end(const dcm_segment *s) const { return d->points[s->end]; }
};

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
