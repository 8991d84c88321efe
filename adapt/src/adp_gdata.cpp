// The working surface of an adaptation run (see adp_gdata.h).

#include "adapt/src/adp_gdata.h"

#include <limits>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "quorvane/mesh_copy.h"

namespace {

// Presents the adapted surface and the input's isolated required vertices as one mesh, by
// replacing the vertex getters of a mesh copy. The steps share one record: adp_gdata_init must
// come before adp_gdata_collect_isolated_required, and adp_gdata_import_surface before
// adp_gdata_working_surface. The getters receive the record as user data and read its counts, list
// and copies at each call, so it must outlive the working view. adp_bounding_box uses no record
// and measures whatever mesh it is given.
const adp_gdata &of(void *user_data) { return *static_cast<const adp_gdata *>(user_data); }

// Summed at each call, so extras collected after the view was made still show: 100 adapted
// vertices and 2 extras give 103 only if a third is added to the list.
quorvane_status_t working_vertex_count(int *n, void *user_data) {
  *n = of(user_data).adapted_vertex_count + of(user_data).extra_count;
  return QUORVANE_STATUS_OK;
}

// The input vertex behind working vertex i > a, 0 when out of range.
int extra_vertex(const adp_gdata &g, int i) {
  // With 100 adapted vertices and 2 extras, i = 101 gives k = 1 and extra[0], while i = 103 gives
  // k = 3 and the answer 0. Zero can mean "none" because vertex numbers start at 1.
  const int k = i - g.adapted_vertex_count;
  return k >= 1 && k <= g.extra_count ? g.extra[k - 1] : 0;
}

quorvane_status_t working_coordinates(int i, double xyz[3], void *user_data) {
  const adp_gdata &g = of(user_data);
  // Adapted vertices keep their own numbers and the extras follow them, so the vertex numbers held
  // by the adapted surface's elements stay valid. The read goes to adapted_copy, not to the
  // working view, whose getter is this very function.
  if (i <= g.adapted_vertex_count) return quorvane_mesh_get_vertex_coordinates(g.adapted_copy, i, xyz);
  const int m = extra_vertex(g, i);
  return m ? quorvane_mesh_get_vertex_coordinates(g.input_copy, m, xyz) : QUORVANE_STATUS_ERROR;
}

quorvane_status_t working_required(int i, int *value, void *user_data) {
  const adp_gdata &g = of(user_data);
  if (i <= g.adapted_vertex_count) return quorvane_mesh_get_vertex_required_property(g.adapted_copy, i, value);
  // The list holds only vertices found required when it was collected, so the answer is 1 without
  // asking the input again.
  if (!extra_vertex(g, i)) return QUORVANE_STATUS_ERROR;
  *value = 1;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t working_tag(int i, int *value, void *user_data) {
  const adp_gdata &g = of(user_data);
  if (i <= g.adapted_vertex_count) return quorvane_mesh_get_vertex_tag(g.adapted_copy, i, value);
  const int m = extra_vertex(g, i);
  return m ? quorvane_mesh_get_vertex_tag(g.input_copy, m, value) : QUORVANE_STATUS_ERROR;
}

// Marks the vertices of `count` elements of `width` vertices.
template <int Width>
int mark(quorvane_mesh_t *mesh, int count, quorvane_status_t (*get)(quorvane_mesh_t *, int, int *), int nv,
         unsigned char *used) {
  // Stops at the first failing read and leaves the marks made so far. Vertex numbers outside 1..nv
  // are passed over, which keeps the writes inside `used`.
  for (int e = 1; e <= count; ++e) {
    int v[Width];
    if (const int status = get(mesh, e, v); status != QUORVANE_STATUS_OK) return status;
    for (int k = 0; k < Width; ++k)
      if (v[k] >= 1 && v[k] <= nv) used[v[k] - 1] = 1;
  }
  return QUORVANE_STATUS_OK;
}

}  // namespace

adp_gdata *adp_gdata_new() { return qv::create<adp_gdata>(); }

void adp_gdata_free(adp_gdata *g, bool with_input_copy) {
  if (!g) return;
  // The working view goes first, because its getters read the two copies deleted after it.
  quorvane_mesh_delete(g->working);
  quorvane_mesh_delete(g->adapted_copy);
  if (with_input_copy) quorvane_mesh_delete(g->input_copy);
  quorvane_free(g->extra);
  qv::destroy(g);
}

int adp_gdata_init(adp_gdata *g, quorvane_mesh_t *input) {
  g->input_copy = quorvane_mesh_new_copy(input);
  if (!g->input_copy) return QUORVANE_STATUS_NOMEM;
  // If this read fails, the copy stays in the record and adp_gdata_free releases it.
  return quorvane_mesh_get_vertex_count(g->input_copy, &g->input_vertex_count);
}

int adp_gdata_import_surface(adp_gdata *g, quorvane_mesh_t *adapted) {
  g->adapted_copy = quorvane_mesh_new_copy(adapted);
  if (!g->adapted_copy) return QUORVANE_STATUS_NOMEM;
  if (const int status = quorvane_mesh_get_vertex_count(g->adapted_copy, &g->adapted_vertex_count); status != 0)
    return status;
  return quorvane_mesh_get_edge_count(g->adapted_copy, &g->adapted_edge_count);
}

// Marks each vertex that an edge, triangle or quadrangle uses, then lists the unmarked ones that
// are required. With five vertices, one triangle 1-2-3 and vertices 3 and 5 required, the list is
// just 5. A fresh record keeps its null list and zero count when nothing is found.
int adp_gdata_collect_isolated_required(adp_gdata *g) {
  quorvane_mesh_t *in = g->input_copy;
  int ne = 0, nt = 0, nq = 0;
  int status = quorvane_mesh_get_edge_count(in, &ne);
  if (status == QUORVANE_STATUS_OK) status = quorvane_mesh_get_triangle_count(in, &nt);
  if (status == QUORVANE_STATUS_OK) status = quorvane_mesh_get_quadrangle_count(in, &nq);
  if (status != QUORVANE_STATUS_OK) return status;
  // Tested before the vertex count, so an input with no vertices and no elements gives -1 rather
  // than success.
  if (ne <= 0 && nt <= 0 && nq <= 0) return -1;
  const int nv = g->input_vertex_count;
  if (nv <= 0) return QUORVANE_STATUS_OK;
  auto *used = static_cast<unsigned char *>(quorvane_calloc(static_cast<std::size_t>(nv), 1));
  int *list = static_cast<int *>(quorvane_malloc(sizeof(int) * static_cast<std::size_t>(nv)));
  if (!used || !list) {
    quorvane_free(used);
    quorvane_free(list);
    return QUORVANE_STATUS_NOMEM;
  }
  status = mark<2>(in, ne, quorvane_mesh_get_edge_vertices, nv, used);
  if (status == QUORVANE_STATUS_OK) status = mark<3>(in, nt, quorvane_mesh_get_triangle_vertices, nv, used);
  if (status == QUORVANE_STATUS_OK) status = mark<4>(in, nq, quorvane_mesh_get_quadrangle_vertices, nv, used);
  int n = 0;
  for (int m = 1; status == QUORVANE_STATUS_OK && m <= nv; ++m) {
    if (used[m - 1]) continue;
    int required = 0;
    status = quorvane_mesh_get_vertex_required_property(in, m, &required);
    if (status == QUORVANE_STATUS_OK && required) list[n++] = m;
  }
  quorvane_free(used);
  // An empty result ends here with status OK, so the shrink below never asks for zero bytes.
  if (status != QUORVANE_STATUS_OK || n == 0) {
    quorvane_free(list);
    return status;
  }
  // When shrinking fails, the full-length list is kept; its first n entries are already right.
  if (int *shrunk = static_cast<int *>(quorvane_realloc(list, sizeof(int) * static_cast<std::size_t>(n))))
    list = shrunk;
  quorvane_free(g->extra);
  g->extra = list;
  g->extra_count = n;
  return QUORVANE_STATUS_OK;
}

quorvane_mesh_t *adp_gdata_working_surface(adp_gdata *g) {
  // The view is built once and later calls return the same one.
  if (!g->working) {
    g->working = quorvane_mesh_new_copy(g->adapted_copy);
    if (!g->working) return nullptr;
    // A failing installation leaves those installed so far.
    if (quorvane_mesh_set_get_vertex_count(g->working, working_vertex_count, g) == QUORVANE_STATUS_OK &&
        quorvane_mesh_set_get_vertex_coordinates(g->working, working_coordinates, g) == QUORVANE_STATUS_OK &&
        quorvane_mesh_set_get_vertex_required_property(g->working, working_required, g) == QUORVANE_STATUS_OK)
      quorvane_mesh_set_get_vertex_tag(g->working, working_tag, g);
  }
  return g->working;
}

int adp_bounding_box(quorvane_mesh_t *mesh, double minimum[3], double maximum[3], int *count) {
  // Starting from the opposite infinities lets the first vertex set both bounds: a lone x of 2.5
  // is below +inf and above -inf, so minimum and maximum both become 2.5.
  constexpr double inf = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k) {
    minimum[k] = inf;
    maximum[k] = -inf;
  }
  int nv = 0, nt = 0, nq = 0;
  int status = quorvane_mesh_get_vertex_count(mesh, &nv);
  if (status == QUORVANE_STATUS_OK) status = quorvane_mesh_get_triangle_count(mesh, &nt);
  if (status == QUORVANE_STATUS_OK) status = quorvane_mesh_get_quadrangle_count(mesh, &nq);
  if (status != QUORVANE_STATUS_OK) return status;
  *count = nt + nq;
  for (int i = 1; i <= nv; ++i) {
    double xyz[3];
    if ((status = quorvane_mesh_get_vertex_coordinates(mesh, i, xyz)) != QUORVANE_STATUS_OK) return status;
    for (int k = 0; k < 3; ++k) {
      if (xyz[k] < minimum[k]) minimum[k] = xyz[k];
      if (xyz[k] > maximum[k]) maximum[k] = xyz[k];
    }
  }
  return QUORVANE_STATUS_OK;
}
