// Diagnostic reports of a session's current mesh and of its input surface,
// printed by the kernel on the session's output unit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/src/kernel_table.h"
#include "tetra/kernel/state/kernel_words.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "common/support/qv_memory.h"
#include "tetra/kernel/messages/run_end.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/session.h"
#include "tetra/kernel/reports/tet_heights.h"
#include "tetra/kernel/reports/tet_reports.h"
#include "tetra/kernel/geometry/tet_volume_ratio.h"
#include "tetra/kernel/messages/units.h"
#include "quorvane/status.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;
namespace tk = qv::tetra;

// The forwarding reports: the kernel's own status is not looked at.
template <class Call>
int forward(Session *s, Call &&call) {
  if (!s) return -1;
  return tet_guard_entry([&] {
    tet_run_kernel([&] { call(s->num_sd); });
    return 0;
  });
}

// Lays the input triangles and vertices out as flat, 1-based arrays for one kernel call. The
// surface mesh is preferred and the volume mesh is the fallback; with neither, the result is -1.
// An error from a mesh getter goes back unchanged, and the list, use counts and coordinates are
// freed on each return path by their owning blocks.
int triangle_quality(Session *s) {
  quorvane_mesh_t *mesh = s->surface_mesh ? s->surface_mesh : s->volume_mesh;
  if (!mesh) return -1;
  const kint k = s->num_sd;
  if (tet_session_in_slot(k) != s) tet_announce_session(s);
  // Mode 0 resets the run state of the record as well as storing the sizes, so anything this
  // report sets in the record has to come after it.
  tet_push_problem_sizes(s, 0);

  int n = 0, m = 0;
  if (int g = quorvane_mesh_get_vertex_count(mesh, &n)) return g;
  if (int g = quorvane_mesh_get_triangle_count(mesh, &m)) return g;
  if (n < 0 || m < 0) return -1;
  // The count is widened to 64 bits before it is multiplied by 3, and a mesh without triangles
  // still asks for a block of three words.
  qv::unique_block<kint> list(qv::alloc_array<kint>(3 * static_cast<kint>(std::max(m, 1))));
  // Vertex numbers start at 1, so n + 1 entries let a number index the array directly; entry 0
  // stays unused.
  qv::unique_block<kint> uses(qv::alloc_array<kint>(static_cast<kint>(n) + 1));
  if (!list || !uses) return QUORVANE_STATUS_NOMEM;
  std::fill(uses.get(), uses.get() + n + 1, 0);
  for (int t = 1; t <= m; ++t) {
    int v[3] = {0, 0, 0};
    if (int g = quorvane_mesh_get_triangle_vertices(mesh, t, v)) return g;
    for (int c = 0; c < 3; ++c) {
      // The input's own numbering; a third index 0 marks a short record.
      if (c == 2 && v[c] == 0) continue;
      // This range check also protects the increment below, which would otherwise write outside
      // the use counts.
      if (v[c] < 1 || v[c] > n) return -1;
      ++uses.get()[v[c]];
    }
    // A short record keeps its zero: indices 4, 9, 0 reach the kernel as they are. Triangle t
    // fills the words from 3 * (t - 1).
    std::copy(v, v + 3, list.get() + 3 * (t - 1));
  }
  // Drops unused vertices at the end of the numbering only. With n = 10 and 7 as the highest
  // number used, nvert becomes 7; an unused vertex 3 stays, since removing it would shift the
  // numbers stored in the list.
  kint nvert = n;
  while (nvert > 0 && uses.get()[nvert] == 0) --nvert;
  if (s->debug) {
    char line[96];
    std::snprintf(line, sizeof line, " nv %lld nvert %lld ", static_cast<long long>(n),
                  static_cast<long long>(nvert));
    tet_unit_write(k, 6, line);
  }
  qv::unique_block<double> coords(qv::alloc_array<double>(3 * std::max<kint>(nvert, 1)));
  if (!coords) return QUORVANE_STATUS_NOMEM;
  // Holds a minimum and maximum pair for each axis, started inverted so that the first vertex
  // replaces both. Unused vertices below nvert widen the box too, and with nvert = 0 it stays
  // inverted.
  double box[6] = {1e30, -1e30, 1e30, -1e30, 1e30, -1e30};
  for (kint j = 1; j <= nvert; ++j) {
    double *p = coords.get() + 3 * (j - 1);
    if (int g = quorvane_mesh_get_vertex_coordinates(mesh, static_cast<int>(j), p)) return g;
    for (int c = 0; c < 3; ++c) box[2 * c] = std::min(box[2 * c], p[c]), box[2 * c + 1] = std::max(box[2 * c + 1], p[c]);
  }
  // A negative verbose is passed as its magnitude, so -5 and 5 give the same level here.
  tet_set_core_verbosity(k, std::llabs(static_cast<kint>(s->parameters->verbose)));
  kint count = m, offset = 0;
  double target = 0;
  tet_run_kernel([&] {
    tet_kernels(s).tet_surface_quality_histogram(k, list.get(), count, offset, coords.get(), box, target);
  });
  // Any nonzero core status is reported through the session's error_status, not as the core's own
  // number.
  return tet_take_core_status(k) != 0 ? s->error_status : 0;
}

}  // namespace

extern "C" {

int quorvane_tetra_compute_outdie(quorvane_tetra_session_t *session) {
  return forward(session, [&](kint k) { tk::outdie(k, session->tetras, session->nt, session->coords); });
}

int quorvane_tetra_compute_hautel(quorvane_tetra_session_t *session) {
  return forward(session, [&](kint k) { tk::hautel(k, session->tetras, session->nt, session->coords); });
}

int quorvane_tetra_compute_outvol(quorvane_tetra_session_t *session) {
  return forward(session,
                 [&](kint k) { tk::outvol(k, session->tetras, session->nt, session->coords, session->ratio); });
}

int quorvane_tetra_compute_outqua(quorvane_tetra_session_t *session) {
  return forward(session,
                 [&](kint k) { tk::outqua(k, session->tetras, session->nt, session->coords, session->ratio); });
}

// Works on the session's face array and face count, where the four reports above pass the
// tetrahedra.
int quorvane_tetra_compute_volcon(quorvane_tetra_session_t *session) {
  return forward(session, [&](kint k) {
    tk::tet_min_boundary_edge_length(k, session->faces, session->nf, session->coords);
  });
}

// Reads the input mesh through its getters, not the session's arrays, and hands back the status of
// triangle_quality where the forwarding reports end with 0.
int quorvane_tetra_compute_qualfa(quorvane_tetra_session_t *session) {
  if (!session) return -1;
  return tet_guard_entry([&] { return triangle_quality(session); });
}

}  // extern "C"
