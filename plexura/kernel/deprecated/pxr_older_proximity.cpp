// The tetra library's services to the older path's gradation passes, each
// in a private context whose messages are discarded: the volume proximity
// (the background surface handed to a proximity session, sizes back per
// background point) and the tetrahedral mesh of the background points
// whose edges carry the volume gradation.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/proximity.h"
#include "quorvane/tetra.h"

namespace {

constexpr int kNoMemory = -5;
constexpr int kSetUp = -1;
// Marker compared by exact equality with a stored coordinate; a coordinate holding it enters the
// meshes below as 0.
constexpr double kUnset = 1e38;

quorvane_status_t discard_message(quorvane_message_t *, void *) { return 0; }

// Owns the handles of one proximity pass, so each early return releases whatever had been created
// by then. Copying is deleted because two copies would delete the same handles twice.
struct proximity_run {
  quorvane_context_t *context = nullptr;
  quorvane_proximity_session_t *session = nullptr;
  quorvane_mesh_t *mesh = nullptr;
  proximity_run() = default;
  proximity_run(const proximity_run &) = delete;
  proximity_run &operator=(const proximity_run &) = delete;
  // The context goes last because the session and the mesh were both created from it; the null
  // checks cover a run that stopped half way.
  ~proximity_run() {
    if (session) quorvane_proximity_session_delete(session);
    if (mesh) quorvane_mesh_delete(mesh);
    if (context) quorvane_context_delete(context);
  }
};

// The triangles of the background patches on the background points: kept
// elements only, quadrangles as two triangles, repeated corners dropped.
std::vector<int> background_triangles(const xos_glo_block &g) {
  std::vector<int> t;
  auto add = [&](int a, int b, int c) {
    // Point numbers run from 1 to npoints. A corner that could not be mapped arrives as 0 and
    // drops its triangle here.
    if (a < 1 || b < 1 || c < 1 || a > g.npoints || b > g.npoints || c > g.npoints) return;
    if (a == b || b == c || a == c) return;
    t.push_back(a);
    t.push_back(b);
    t.push_back(c);
  };
  // Patches are numbered from 1; without a patch table the loop never starts and the result is
  // empty.
  for (int is = 1; g.BACKTC2D && is <= g.ns; ++is) {
    const xos_patch &r = g.BACKTC2D[is];
    const xo_ms &m = r.ms2d;
    if (r.status != 0 || !r.iglops || !m.F) continue;
    const bool tri = m.element[0] == 'p';
    // Entries per element in F, needed as the stride even though only the corners are read: 6 for
    // p2, 3 for other triangles, 8 for the two q2 kinds, 4 for other quadrangles.
    const int nodes =
        tri ? (std::strcmp(m.element, "p2") == 0 ? 6 : 3)
            : (std::strcmp(m.element, "q2.0") == 0 || std::strcmp(m.element, "q2.1") == 0 ? 8 : 4);
    for (int e = 1; e <= m.jmax_F; ++e) {
      // With references present, an element is kept when its own lies in 1..nsubdomains. The max
      // keeps reference 1 valid when nsubdomains is 0.
      if (m.FRef && (m.FRef[e] < 1 || m.FRef[e] > std::max(m.nsubdomains, 1))) continue;
      // F is packed from index 0 while e counts from 1: for p2, element 3 starts at F[12]. The
      // product is formed in long long so that large meshes do not overflow int.
      const std::int32_t *f = m.F + static_cast<long long>(nodes) * (e - 1);
      // Takes a patch's local point number to the global background number; a local number outside
      // 1..jmax_P gives 0.
      auto p = [&](int k) { return f[k] >= 1 && f[k] <= m.jmax_P ? r.iglops[f[k]] : 0; };
      add(p(0), p(1), p(2));
      // The quadrangle is cut along its corners 0 and 2. If corner 3 repeats corner 0, this half
      // is dropped and the first one stays.
      if (!tri) add(p(0), p(2), p(3));
    }
  }
  return t;
}

}  // namespace

// Fills sizes[1..npoints], so the array needs npoints + 1 entries and entry 0 is left alone.
// Returns 0 when sizes were computed, 1 when the computation fails, and a negative code when
// memory or set-up fails.
int pxr_older_volume_proximity(xow *w, double *sizes) {
  const xos_glo_block &g = w->xos_glo;
  const int n = g.npoints;
  const bool debug = w->session && (w->session->flags & kPxrDebug);
  // Done before anything can fail, so on every error return the caller finds NaN, meaning no size,
  // at each point.
  for (int i = 1; i <= n; ++i) sizes[i] = std::numeric_limits<double>::quiet_NaN();
  proximity_run run;
  if (!(run.context = quorvane_context_new())) return kNoMemory;
  if (quorvane_context_set_banner(run.context, 0) ||
      quorvane_context_set_message_callback(run.context, discard_message, nullptr))
    return kSetUp;
  if (!(run.session = quorvane_proximity_session_new(run.context))) return kNoMemory;
  quorvane_proximity_set_param(run.session, debug ? "debug" : "verbose", debug ? "5" : "0");
  quorvane_proximity_set_param(run.session, "holes", "0");
  if (!(run.mesh = quorvane_mesh_new_in_memory(run.context))) return kNoMemory;
  std::vector<int> t;
  try {
    t = background_triangles(g);
  } catch (const std::bad_alloc &) {
    return kNoMemory;
  }
  const int nt = static_cast<int>(t.size() / 3);
  // The counts are set before any vertex or triangle is written by index.
  if (quorvane_mesh_set_vertex_count(run.mesh, n) || quorvane_mesh_set_triangle_count(run.mesh, nt))
    return kNoMemory;
  for (int i = 1; i <= n; ++i) {
    double x[3];
    for (int d = 0; d < 3; ++d) {
      const double v = g.vertices_xyz ? g.vertices_xyz[3 * (i - 1) + d] : 0;
      x[d] = v == kUnset ? 0 : v;
    }
    if (quorvane_mesh_set_vertex_coordinates(run.mesh, i, x)) return kSetUp;
  }
  // Triples count from 0 and mesh triangles from 1: triple 2 starts at t[6] and becomes triangle
  // 3.
  for (int k = 0; k < nt; ++k)
    if (quorvane_mesh_set_triangle_vertices(run.mesh, k + 1, t.data() + 3 * k)) return kSetUp;
  if (quorvane_proximity_set_surface_mesh(run.session, run.mesh)) return kSetUp;
  // Debug files only in debug mode, in the caller's directory.
  if (debug && xo_dir_file_name(w, "debug.mesh")) quorvane_mesh_write_mesh(run.mesh, w->file_name);
  char text[64];
  // A gradation of 1e20 or more counts as not given, and the parameter is then not passed to the
  // session.
  if (w->xo2d.gradation < 1e20) {
    qv::format_c(text, sizeof text, "%f", w->xo2d.gradation);
    quorvane_proximity_set_param(run.session, "gradation", text);
  }
  if (w->volume_proximity_layers != 0) {
    // The session reads its layer count by the name's first letter.
    std::snprintf(text, sizeof text, "%d", w->volume_proximity_layers);
    quorvane_proximity_set_param(run.session, "nb_layer", text);
  }
  quorvane_proximity_set_param(run.session, "mark_intersections", "1");
  if (quorvane_proximity_compute(run.session) != QUORVANE_STATUS_OK) return 1;
  if (debug && xo_dir_file_name(w, "debug.bb"))
    quorvane_proximity_write_vertex_sizes(run.session, w->file_name);
  // A point for which the session gives no size keeps the NaN written at the start.
  for (int i = 1; i <= n; ++i) {
    double s = 0;
    if (quorvane_proximity_get_vertex_size(run.session, i, &s) == QUORVANE_STATUS_OK && !std::isnan(s))
      sizes[i] = s;
  }
  return 0;
}

namespace {

// Owns the handles of one tetrahedral pass, two meshes among them, and cannot be copied, for the
// same reason as proximity_run.
struct tetra_run {
  quorvane_context_t *context = nullptr;
  quorvane_tetra_session_t *session = nullptr;
  quorvane_mesh_t *input = nullptr;
  quorvane_mesh_t *volume = nullptr;  // handed out by the session, ours to delete
  tetra_run() = default;
  tetra_run(const tetra_run &) = delete;
  tetra_run &operator=(const tetra_run &) = delete;
  // The meshes are released before the session, and the context after everything created from it.
  ~tetra_run() {
    if (volume) quorvane_mesh_delete(volume);
    if (input) quorvane_mesh_delete(input);
    if (session) quorvane_tetra_session_delete(session);
    if (context) quorvane_context_delete(context);
  }
};

}  // namespace

// On success returns 0 and hands the caller an array of 4 * count vertex numbers, counted from 1.
// On any other return the outputs stay null and 0. A library status met during set-up is passed on
// unchanged, while a failed or empty meshing gives 1.
int pxr_older_volume_tetrahedra(xow *w, const double *extra_xyz, int nextra, std::int32_t **tetrahedra, int *count) {
  *tetrahedra = nullptr;
  *count = 0;
  const xos_glo_block &g = w->xos_glo;
  const int n = g.npoints;
  const bool debug = w->session && (w->session->flags & kPxrDebug);
  tetra_run run;
  if (!(run.context = quorvane_context_new())) return kNoMemory;
  if (int status = quorvane_context_set_banner(run.context, 0)) return status;
  if (int status = quorvane_context_set_message_callback(run.context, discard_message, nullptr)) return status;
  if (!(run.session = quorvane_tetra_session_new(run.context))) return kNoMemory;
  if (int status = quorvane_tetra_set_param(run.session, "verbose", "0")) return status;
  if (debug)
    if (int status = quorvane_tetra_set_param(run.session, "debug", "1")) return status;
  if (int status = quorvane_tetra_set_param(run.session, "force_output_mesh", "yes")) return status;
  if (!(run.input = quorvane_mesh_new_in_memory(run.context))) return kNoMemory;
  // The background points, the free wires' points off the surface, then
  // three closing vertices carrying the one triangle the session needs; a
  // coordinate left unset is taken as 0.
  const int m = n + std::max(0, nextra);
  // With n = 100 and nextra = 5, m is 105: the background points are vertices 1 to 100, the extra
  // ones 101 to 105 and the closing ones 106 to 108.
  if (int status = quorvane_mesh_set_vertex_count(run.input, m + 3)) return status;
  if (int status = quorvane_mesh_set_triangle_count(run.input, 1)) return status;
  for (int i = 1; i <= n; ++i) {
    double x[3];
    for (int d = 0; d < 3; ++d) {
      const double v = g.vertices_xyz ? g.vertices_xyz[3 * (i - 1) + d] : 0;
      x[d] = v == kUnset ? 0 : v;
    }
    if (int status = quorvane_mesh_set_vertex_coordinates(run.input, i, x)) return status;
  }
  // Extra points are packed from index 0, so vertex n + 1 reads extra_xyz[0..2]. They are passed
  // as they are, without the replacement of unset coordinates. With nextra zero or negative,
  // extra_xyz is never read.
  for (int i = n + 1; i <= m; ++i)
    if (int status = quorvane_mesh_set_vertex_coordinates(run.input, i, extra_xyz + 3LL * (i - n - 1))) return status;
  static constexpr double kClosing[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k)
    if (int status = quorvane_mesh_set_vertex_coordinates(run.input, m + 1 + k, kClosing[k])) return status;
  const int triangle[3] = {m + 1, m + 2, m + 3};
  if (int status = quorvane_mesh_set_triangle_vertices(run.input, 1, triangle)) return status;
  if (int status = quorvane_tetra_set_surface_mesh(run.session, run.input)) return status;
  // Must follow the hand-over of the surface mesh and precede the request for the volume mesh.
  if (quorvane_tetra_mesh_before_boundary_integrity(run.session) != QUORVANE_STATUS_OK) return 1;
  if (int status = quorvane_tetra_get_mesh(run.session, &run.volume)) return status;
  int nt = 0;
  if (int status = quorvane_mesh_get_tetrahedron_count(run.volume, &nt)) return status;
  if (nt <= 0) return 1;
  // Ownership passes to the caller only at the end; until then a failed read has to free the array
  // here, since tetra_run does not hold it.
  std::int32_t *t = qv::alloc_array<std::int32_t>(4LL * nt);
  if (!t) return kNoMemory;
  for (int j = 1; j <= nt; ++j) {
    int v[4] = {};
    if (int status = quorvane_mesh_get_tetrahedron_vertices(run.volume, j, v)) {
      quorvane_free(t);
      return status;
    }
    // Tetrahedron j fills entries 4 * (j - 1) to 4 * j - 1. Nothing is filtered, so a vertex
    // number above n + nextra refers to a closing vertex, not to a point of the caller.
    std::copy(v, v + 4, t + 4LL * (j - 1));
  }
  *tetrahedra = t;
  *count = nt;
  return 0;
}
