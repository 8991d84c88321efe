// Which element of a session holds a point of the caller: a walk over the
// session's arrays, which must have a free vertex slot for the point.

#include <cstdint>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "common/support/qv_memory.h"
#include "quorvane/tetra.h"
#include "tetra/src/scratch.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/kernel/mesh/tet_locate.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;

int locate(Session *s, const double *xyz) {
  if (!s || !xyz) return -1;
  // No room for the point after the last vertex.
  if (!s->coords || !s->tetras || !s->neighbours || s->nv >= s->nv_max) return -1;
  const kint k = s->num_sd;
  Scratch marks{s->nt_max + 1};
  if (!marks.ok()) return tet_memory_failure(s, 4005);
  // After the result was handed out, word 0 of each neighbour record holds
  // a subdomain number: both structures are made again.
  if (s->mesh_out) {
    if (int g = tet_rebuild_neighbours(s)) return g;
    if (int g = tet_rebuild_vertex_tetra(s)) return g;
  }
  kint result = 0;
  qv::tetra::tet_locate_query_point(k, s->tetras, s->neighbours, s->nt_max, s->nt, s->coords, s->coef, s->nv,
                                    marks[0], xyz, result);
  return static_cast<int>(result);
}

}  // namespace

extern "C" int quorvane_tetra_get_tetra_from_coordinates(quorvane_tetra_session_t *session, const double xyz[3]) {
  return tet_guard_entry([&] { return locate(session, xyz); });
}
