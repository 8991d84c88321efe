#ifndef QV_STATISTICS_INTERNAL_H
#define QV_STATISTICS_INTERNAL_H

// The reports behind the exported statistics functions: one table row per
// measure, one report routine for all of them.

#include "common/containers/qv_containers.h"
#include "core/src/mesh/element_kinds.h"
#include "core/src/statistics/quality_geometry.h"
#include "core/src/mesh/mesh_internal.h"
#include "core/src/statistics/measure_report.h"
#include "quorvane/statistics.h"

namespace qv {

// Element validity measures (value sources of their reports): -1 for a
// NULL mesh or out, else the accessors' status.
int tetrahedron_element_validity(const quorvane_mesh_t *mesh, int element, double *out);
int pyramid_element_validity(const quorvane_mesh_t *mesh, int element, double *out);
int prism_element_validity(const quorvane_mesh_t *mesh, int element, double *out);
int hexahedron_element_validity(const quorvane_mesh_t *mesh, int element, double *out);

enum class threshold_set { none, ratio, unit, angle };

struct measure_row {
  element_kind kind;
  int (*measure)(const quorvane_mesh_t *, int, double *);
  int values_per_element;
  bool with_sum;
  threshold_set defaults;
  const char *title;
  const char *key;  // after "VALID.<prefix>."
};

// stem, kind, value source, values per element, sum, default thresholds,
// exported forms (2 or 4), human title, machine key.
#define QV_MEASURE_REPORTS(X)                                                                              \
  X(triangle_area, triangle, quorvane_mesh_get_triangle_area, 1, true, none, 4, "triangle area",           \
    "triangle.area")                                                                                       \
  X(triangle_angles, triangle, quorvane_mesh_get_triangle_angles, 3, false, angle, 4, "triangle angles",   \
    "triangle.angles")                                                                                     \
  X(triangle_equiangle_skew, triangle, quorvane_mesh_get_triangle_equiangle_skew, 1, false, none, 2,       \
    "triangle equiangle skew", "triangle.equiangle_skew")                                                  \
  X(triangle_aspect_ratio, triangle, quorvane_mesh_get_triangle_aspect_ratio, 1, false, ratio, 4,          \
    "triangle aspect ratio", "triangle.aspect_ratio")                                                      \
  X(triangle_inverse_aspect_ratio, triangle, quorvane_mesh_get_triangle_inverse_aspect_ratio, 1, false,    \
    unit, 4, "triangle inverse aspect ratio", "triangle.inverse_aspect_ratio")                             \
  X(quadrangle_angles, quadrangle, quorvane_mesh_get_quadrangle_angles, 4, false, angle, 4,                \
    "quadrangle angles", "quadrangle.angles")                                                              \
  X(quadrangle_equiangle_skew, quadrangle, quorvane_mesh_get_quadrangle_equiangle_skew, 1, false, none, 2, \
    "quadrangle equiangle skew", "quadrangle.equiangle_skew")                                              \
  X(quadrangle_aspect_ratio, quadrangle, quorvane_mesh_get_quadrangle_aspect_ratio, 1, false, ratio, 4,    \
    "quadrangle aspect ratio", "quadrangle.aspect_ratio")                                                  \
  X(quadrangle_inverse_aspect_ratio, quadrangle, quorvane_mesh_get_quadrangle_inverse_aspect_ratio, 1,     \
    false, unit, 4, "quadrangle inverse aspect ratio", "quadrangle.inverse_aspect_ratio")                  \
  X(quadrangle_planarity, quadrangle, quorvane_mesh_get_quadrangle_planarity, 1, true, none, 4,            \
    "quadrangle planarity", "quadrangle.planarity")                                                        \
  X(tetrahedron_volume, tetrahedron, quorvane_mesh_get_tetrahedron_volume, 1, true, none, 4,               \
    "tetrahedron volume", "tetrahedron.volume")                                                            \
  X(tetrahedron_angles, tetrahedron, quorvane_mesh_get_tetrahedron_angles, 6, false, angle, 4,             \
    "tetrahedron diedral angles", "tetrahedron.angles")                                                    \
  X(tetrahedron_equiangle_skew, tetrahedron, quorvane_mesh_get_tetrahedron_equiangle_skew, 1, false, none, \
    2, "tetrahedron equiangle skew", "tetrahedron.equiangle_skew")                                         \
  X(tetrahedron_aspect_ratio, tetrahedron, quorvane_mesh_get_tetrahedron_aspect_ratio, 1, false, ratio, 4, \
    "tetrahedron aspect ratio", "tetrahedron.aspect_ratio")                                                \
  X(tetrahedron_inverse_aspect_ratio, tetrahedron, quorvane_mesh_get_tetrahedron_inverse_aspect_ratio, 1,  \
    false, unit, 4, "tetrahedron inverse aspect ratio", "tetrahedron.inverse_aspect_ratio")                \
  X(tetrahedron_shape_factor, tetrahedron, quorvane_mesh_get_tetrahedron_shape_factor, 1, false, unit, 4,  \
    "tetrahedron shape factor", "tetrahedron.shape_factor")                                                \
  X(tetrahedron_element_validity, tetrahedron, tetrahedron_element_validity, 1, false, unit, 4,            \
    "tetrahedron element validity", "tetrahedron.element_validity")                                        \
  X(pyramid_shape_factor, pyramid, quorvane_mesh_get_pyramid_shape_factor, 1, false, unit, 4,              \
    "pyramid shape factor", "pyramid.shape_factor")                                                        \
  X(pyramid_element_validity, pyramid, pyramid_element_validity, 1, false, unit, 4,                        \
    "pyramid element validity", "pyramid.element_validity")                                                \
  X(prism_shape_factor, prism, quorvane_mesh_get_prism_shape_factor, 1, false, unit, 4,                    \
    "prism shape factor", "prism.shape_factor")                                                            \
  X(prism_element_validity, prism, prism_element_validity, 1, false, unit, 4, "prism element validity",    \
    "prism.element_validity")                                                                              \
  X(hexahedron_aspect_ratio, hexahedron, quorvane_mesh_get_hexahedron_aspect_ratio, 1, false, ratio, 4,    \
    "hexahedron aspect ratio", "hexahedron.aspect_ratio")                                                  \
  X(hexahedron_inverse_aspect_ratio, hexahedron, quorvane_mesh_get_hexahedron_inverse_aspect_ratio, 1,     \
    false, unit, 4, "hexahedron inverse aspect ratio", "hexahedron.inverse_aspect_ratio")                  \
  X(hexahedron_shape_factor, hexahedron, quorvane_mesh_get_hexahedron_shape_factor, 1, false, unit, 4,     \
    "hexahedron shape factor", "hexahedron.shape_factor")                                                  \
  X(hexahedron_element_validity, hexahedron, hexahedron_element_validity, 1, false, unit, 4,               \
    "hexahedron element validity", "hexahedron.element_validity")

#define QV_MEASURE_SPEC(stem, kind, source, k, sum, defaults, forms, title, key)        \
  inline constexpr measure_row stem##_report{element_kind::kind,      source, k,  sum, \
                                              threshold_set::defaults, title,  key};
QV_MEASURE_REPORTS(QV_MEASURE_SPEC)
#undef QV_MEASURE_SPEC

// The report of one measure: 0, nothing to report included; -1 for a NULL
// mesh, a mesh without context, bad thresholds; the count accessor's
// failing status; -5 when memory ran out.
int run_measure_report(const measure_row &row, quorvane_mesh_t *mesh, const char *prefix, int n,
                       const double *thresholds);

// Edge-length report of one kind, or of the four volume kinds in a row.
enum class edge_length_kind {
  triangle,
  quadrangle,
  surface,
  tetrahedron,
  pyramid,
  hexahedron,
  prism,
  volume
};
int run_edge_length_report(edge_length_kind kind, quorvane_mesh_t *mesh, const char *prefix, int n,
                           const double *thresholds);

// Face-element validity ratio line of one kind; -1 when an element cannot
// be read.
int run_face_validity_report(element_kind kind, quorvane_mesh_t *mesh, const char *prefix);

int run_element_count_report(quorvane_mesh_t *mesh, const char *prefix);
int run_element_ratio_report(quorvane_mesh_t *mesh, const char *prefix);
int run_topological_report(quorvane_mesh_t *mesh, const char *prefix);

// Sends the message of an element whose measure failed: its vertices
// cannot be read, it names a vertex the mesh does not have, or its
// coordinates or measure failed. The message carries the element and, when
// one is at fault, the vertex as integer data.
void report_unmeasurable_element(quorvane_mesh_t *mesh, element_kind kind, int element);
// The same for an edge between two vertices, whose length failed.
void report_unmeasurable_edge(quorvane_mesh_t *mesh, int a, int b);

// Asks for vertices' coordinates ahead of the getters that read them: the
// reports walk items in their own numbering, whose vertices may lie
// anywhere in memory. Does nothing unless the mesh keeps its coordinates in
// the in-memory store.
class coordinate_prefetch {
 public:
  explicit coordinate_prefetch(const quorvane_mesh_t *mesh)
      : xyz_(mesh_in_memory_vertex_coordinates(mesh, &held_)) {}
  bool active() const { return xyz_ != nullptr; }
  void operator()(int vertex) const {
    if (xyz_ && vertex >= 1 && vertex <= held_)
      __builtin_prefetch(xyz_ + 3 * static_cast<long long>(vertex - 1));
  }

 private:
  int held_ = 0;
  const double *xyz_;
};

// Items a report reads ahead of the one it measures.
inline constexpr int kReadAhead = 8;

// The key of the sets of vertex pairs behind the edge-length and
// topological reports.
using edge_pair_key = scattered_pair_key;

// Any failure of a report becomes -1 at the exported boundary.
inline int exported_status(int status) { return status == 0 ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR; }

// The exported forms of a report `run(arg, mesh, prefix, n, thresholds)`.
#define QV_REPORT_FORMS_2(stem, run, arg)                                                          \
  int quorvane_mesh_compute_statistics_##stem(quorvane_mesh_t *mesh) {                             \
    return qv::exported_status(run(arg, mesh, nullptr, 0, nullptr));                               \
  }                                                                                                \
  int quorvane_mesh_compute_statistics_##stem##_valid(quorvane_mesh_t *mesh, const char *prefix) { \
    return qv::exported_status(run(arg, mesh, prefix, 0, nullptr));                                \
  }
#define QV_REPORT_FORMS_4(stem, run, arg)                                                           \
  QV_REPORT_FORMS_2(stem, run, arg)                                                                 \
  int quorvane_mesh_compute_statistics_##stem##_with_custom_histogram(quorvane_mesh_t *mesh, int n, \
                                                                      const double *thresholds) {   \
    return qv::exported_status(run(arg, mesh, nullptr, n, thresholds));                             \
  }                                                                                                 \
  int quorvane_mesh_compute_statistics_##stem##_with_custom_histogram_valid(                        \
      quorvane_mesh_t *mesh, const char *prefix, int n, const double *thresholds) {                 \
    return qv::exported_status(run(arg, mesh, prefix, n, thresholds));                              \
  }

}  // namespace qv

#endif
