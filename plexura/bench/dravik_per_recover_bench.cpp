// Recovery of a face periodicity between two planar faces 10 apart, each
// bounded by a polygon of 200 segment edges: 200 extremity trial points a
// side, their images found in the side grids, one combination matched
// piece by piece, and the relations stored (the same work every run).

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "testing/cad_shapes.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "quorvane.h"

namespace {

// Times drv_per_recover on a single pairing of two faces that a translation maps onto each other.
// The fixture builds the model, session and working CAD, then prepare() marks the edges, merges
// point classes and sets up the periodicity state. If drv_cad_new or prepare() fails, cad stays
// null, and the benchmark tests for that before its loop. All iterations share one fixture, so
// state left by one run carries into the next unless it is reset.
constexpr int kEdges = 200;

int silent(quorvane_message_t *, void *) { return 0; }

// Maps a point of face 1 to its image on face 2: the first plane's origin (0, 0, 0) goes to (10,
// 0, 0), the second's origin. The shift must stay equal to the distance between the planes.
int lift(const double *p, double *q, void *) {
  q[0] = p[0] + 10;
  q[1] = p[1];
  q[2] = p[2];
  return 0;
}

struct Polygons {
  quorvane_context_t *context = quorvane_context_new();
  cad_test::Plane planes[2] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{10, 0, 0}, {1, 0, 0}, {0, 1, 0}}};
  drv_session *session = nullptr;
  drv_cad *cad = nullptr;
  Polygons() {
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, silent, nullptr);
    quorvane_cad_t *model = quorvane_cad_new(context);
    for (int f = 0; f < 2; ++f) {
      quorvane_cad_face_t *face = quorvane_cad_face_new(model, f + 1, cad_test::plane_surface, &planes[f]);
      for (int k = 0; k < kEdges; ++k) {
        const double a = 2 * std::numbers::pi * k / kEdges, b = 2 * std::numbers::pi * (k + 1) / kEdges;
        const double p[2] = {std::cos(a), std::sin(a)}, q[2] = {std::cos(b), std::sin(b)};
        quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(face, f * kEdges + k + 1, p, q);
        // The modulo closes the loop by id: on the second face, k = 199 runs from point 400 back
        // to 201. The coordinates alone would not do, since cos and sin at 2 pi match those at 0
        // only up to rounding.
        quorvane_cad_edge_set_extremities(e, f * kEdges + k + 1, f * kEdges + (k + 1) % kEdges + 1);
      }
    }
    int one = 1, two = 2;
    quorvane_cad_add_face_multiple_periodicity_with_transformation_function(model, &one, 1, &two, 1, lift, nullptr);
    session = drv_session_new(context);
    drv_session_set_cad(session, model);
    cad = drv_cad_new(session);
    if (cad && !prepare()) {
      drv_cad_free(cad);
      cad = nullptr;
    }
  }
  ~Polygons() {
    drv_cad_free(cad);
    drv_session_delete(session);
    quorvane_context_delete(context);
  }
  bool prepare() {
    if (drv_initialise(cad) != 0) return false;
    for (int f = 0; f < 2; ++f) {
      drv_face *face = drv_cad_face(cad, f);
      if (face->edge_use_count != kEdges) return false;
      for (int k = 0; k < kEdges; ++k) {
        drv_face_edge(face, k)->flags2 |= DRV_EDGE_BOUNDING;
        // Joins the end of each use to the start of the next, with the last use wrapping to use 0.
        // This relies on the uses keeping the order in which the edges were created.
        drv_point_classes_merge(cad, drv_face_edge(face, k)->end_point_ids[1],
                                drv_face_edge(face, (k + 1) % kEdges)->end_point_ids[0]);
      }
    }
    session->tolerances.periodic_tolerance = 1e-4;
    session->tolerances.periodic_split_tolerance = 1e-4;
    if (drv_periodicity_new(cad) != 0 || !cad->periodicity || drv_periodicity_read_input(cad) != 0) return false;
    drv_periodicity *p = cad->periodicity;
    p->mode = 1;
    p->history_limit = 10;
    // Requiring exactly one pairing is what lets the benchmark take face_pairings[0] without a
    // check of its own.
    return drv_per_containers_init(cad, 1) == 0 && p->face_pairing_count == 1;
  }
};

void BM_DravikPerRecover200Extremities(benchmark::State &state) {
  Polygons m;
  if (!m.cad) {
    state.SkipWithError("model failed");
    return;
  }
  drv_periodicity *p = m.cad->periodicity;
  for (auto _ : state) {
    const int status = drv_per_recover(m.cad, &p->face_pairings[0], 1, 0);
    // A zero status is not enough on its own, as the failure field is tested as well.
    if (status != 0 || p->failure) {
      state.SkipWithError("recovery failed");
      return;
    }
    benchmark::DoNotOptimize(p->curve_group_count);
    // Puts the count back to zero so that associations do not add up from one iteration to the
    // next.
    p->association_count = 0;
  }
}
BENCHMARK(BM_DravikPerRecover200Extremities)->Unit(benchmark::kMillisecond);

}  // namespace
