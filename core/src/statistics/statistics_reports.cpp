// Per-measure reports generated from one table, element counts, shares of
// triangles and quadrangles, and the full reports printed after a run.

#include <cstdio>
#include <limits>

#include "core/src/statistics/statistics_internal.h"

namespace qv {

namespace {

// Maps a row's default set to its threshold table. The spans own nothing and point at the tables
// themselves. The none case leaves the switch and yields an empty span, which run_measure_report
// still passes to pick_thresholds.
std::span<const double> threshold_defaults(threshold_set set) {
  switch (set) {
    case threshold_set::ratio:
      return ratio_thresholds;
    case threshold_set::unit:
      return unit_thresholds;
    case threshold_set::angle:
      return angle_thresholds;
    case threshold_set::none:
      break;
  }
  return {};
}

// State handed through the void pointer to the three callbacks below. It borrows the row and the
// mesh, and it lives on the stack of run_measure_report, so it is valid only while that call runs.
struct measure_walk {
  const measure_row *row;
  quorvane_mesh_t *mesh;
  // Number of elements of the row's kind; it bounds the read-ahead in walk_values.
  int count;
  coordinate_prefetch prefetch;
};

int walk_values(void *data, int element, double *values) {
  auto *walk = static_cast<measure_walk *>(data);
  // Element numbers start at 1 and count is the last valid one, so the look-ahead stops kReadAhead
  // elements before the end instead of asking for an element that does not exist.
  if (walk->prefetch.active() && element + kReadAhead <= walk->count) {
    int v[8];
    // A failed look-ahead only skips the prefetch. The status of this call comes solely from
    // measuring the current element below.
    if (kind_info(walk->row->kind).vertices(walk->mesh, element + kReadAhead, v) == 0)
      for (int j = 0; j < vertex_count(walk->row->kind); ++j) walk->prefetch(v[j]);
  }
  return walk->row->measure(walk->mesh, element, values);
}

int walk_vertices(void *data, int element, int *vertices) {
  auto *walk = static_cast<measure_walk *>(data);
  return kind_info(walk->row->kind).vertices(walk->mesh, element, vertices);
}

// Ignores the status it is given: report_unmeasurable_element reads the element again to find out
// which message fits.
void walk_failed(void *data, int element, int) {
  auto *walk = static_cast<measure_walk *>(data);
  report_unmeasurable_element(walk->mesh, walk->row->kind, element);
}

// The codes under which the writers report an element they cannot read.
int element_code(element_kind kind) {
  // Both surface kinds share one code and every kind not listed takes the default, so the code
  // alone does not identify the kind. The message text names it.
  switch (kind) {
    case element_kind::edge:
      return -2041;
    case element_kind::triangle:
    case element_kind::quadrangle:
      return -2021;
    default:
      return -2091;
  }
}

// The older summary of one kind's aspect ratios.
int short_summary(quorvane_mesh_t *mesh, quorvane_context_t *context, element_kind kind,
                  int (*aspect_ratio)(const quorvane_mesh_t *, int, double *)) {
  int count = 0;
  if (element_count(mesh, kind, &count) != 0) return QUORVANE_STATUS_ERROR;
  // A mesh without elements of this kind is a success that writes nothing, and the division by
  // count further down relies on this return.
  if (count <= 0) return QUORVANE_STATUS_OK;
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Starting from the infinities lets the first finite value replace both bounds.
  double min = kInf, max = -kInf, x = 0;
  int worst = 0;
  measure_accumulator acc;
  for (int i = 1; i <= count; ++i) {
    // One unmeasurable element ends the summary with an error before any of its lines are written,
    // so no partial averages appear.
    if (aspect_ratio(mesh, i, &x) != 0) {
      report_unmeasurable_element(mesh, kind, i);
      return QUORVANE_STATUS_ERROR;
    }
    if (x <= min) min = x;
    // The strict comparison keeps the first element that reaches the maximum: ratios 1.5, 4.0, 4.0
    // give worst = 2, with an average of 9.5 / 3, about 3.17.
    if (x > max) {
      max = x;
      worst = i;
    }
    acc.add(x, i);
  }
  // Any kind other than tetrahedron is worded as a triangle, so callers must pass one of these
  // two.
  const bool tet = kind == element_kind::tetrahedron;
  send_line(context, "  %s quality: \n", tet ? "tetrahedron" : "triangle");
  send_line(context, "    aspect ratio :  min/avg/max (var): %.3e / %.3e / %.3e (%.3e) \n", min,
            acc.sum / count, max, acc.variance);
  // Still 0 when no value compared greater than minus infinity, for instance when every ratio is
  // NaN; there is then no element to name.
  if (worst != 0) {
    // Four slots are enough only because the kind is a triangle or a tetrahedron.
    int v[4] = {};
    if (kind_info(kind).vertices(mesh, worst, v) != 0) return QUORVANE_STATUS_ERROR;
    if (tet)
      send_line(context, "                    worst tetrahedron : %i (%i %i %i %i)\n", worst, v[0], v[1],
                v[2], v[3]);
    else
      send_line(context, "                    worst triangle : %i (%i %i %i)\n", worst, v[0], v[1], v[2]);
  }
  return QUORVANE_STATUS_OK;
}

// The full report, steps in order, stopping at the first failure.
int full_report(quorvane_mesh_t *mesh, const char *prefix) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  // The heading belongs to the human form; with a prefix only the keyed lines are wanted.
  if (!prefix) quorvane_context_send_message(context, 0, "Mesh statistics : \n");
  using ek = element_kind;
  using elk = edge_length_kind;
  const measure_row *const triangle[] = {&triangle_aspect_ratio_report, &triangle_angles_report,
                                          &triangle_equiangle_skew_report, &triangle_area_report};
  const measure_row *const quadrangle[] = {&quadrangle_aspect_ratio_report, &quadrangle_angles_report,
                                            &quadrangle_equiangle_skew_report, &quadrangle_planarity_report};
  const measure_row *const tetrahedron[] = {
      &tetrahedron_aspect_ratio_report,   &tetrahedron_angles_report,
      &tetrahedron_equiangle_skew_report, &tetrahedron_volume_report,
      &tetrahedron_shape_factor_report,   &tetrahedron_element_validity_report};
  const measure_row *const hexahedron[] = {&hexahedron_aspect_ratio_report, &hexahedron_shape_factor_report,
                                            &hexahedron_element_validity_report};
  const measure_row *const pyramid[] = {&pyramid_shape_factor_report, &pyramid_element_validity_report};
  const measure_row *const prism[] = {&prism_shape_factor_report, &prism_element_validity_report};
  // The measures of one element kind, plus the kind to hand to the face validity report. The value
  // edge stands for "no such report" and is used by the two surface groups. The spans view the
  // local arrays above, so a group must not outlive this function.
  struct group {
    std::span<const measure_row *const> measures;
    ek face_kind;
  };
  const group groups[] = {{triangle, ek::edge},           {quadrangle, ek::edge},
                          {tetrahedron, ek::tetrahedron}, {hexahedron, ek::hexahedron},
                          {pyramid, ek::pyramid},         {prism, ek::prism}};

  // Runs left to right and short-circuits, so the ratio lines precede the counts and a failure in
  // the first suppresses the second.
  if (run_element_ratio_report(mesh, prefix) != 0 || run_element_count_report(mesh, prefix) != 0)
    return QUORVANE_STATUS_ERROR;
  for (const group &g : groups) {
    for (const measure_row *row : g.measures)
      if (run_measure_report(*row, mesh, prefix, 0, nullptr) != 0) return QUORVANE_STATUS_ERROR;
    // Face validity follows the measures of its own volume kind, so it is skipped if one of those
    // measures failed.
    if (g.face_kind != ek::edge && run_face_validity_report(g.face_kind, mesh, prefix) != 0)
      return QUORVANE_STATUS_ERROR;
  }
  // Edge lengths come last, after every group, and walk the kinds in the same order as the groups.
  for (elk kind :
       {elk::triangle, elk::quadrangle, elk::tetrahedron, elk::hexahedron, elk::pyramid, elk::prism})
    if (run_edge_length_report(kind, mesh, prefix, 0, nullptr) != 0) return QUORVANE_STATUS_ERROR;
  return QUORVANE_STATUS_OK;
}

}  // namespace

// Shared driver behind the per-measure reports: it settles the thresholds, counts the elements,
// builds the label and lets measure_report pull values through the walk callbacks. A null prefix
// selects the human form.
int run_measure_report(const measure_row &row, quorvane_mesh_t *mesh, const char *prefix, int n,
                       const double *thresholds) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  std::span<const double> chosen;
  // Checked before the elements are counted, so a rejected threshold list is an error even on a
  // mesh with no elements of this kind.
  if (!pick_thresholds(n, thresholds, threshold_defaults(row.defaults), &chosen))
    return QUORVANE_STATUS_ERROR;
  int count = 0;
  // Passes on the accessor's own status, so callers should test for nonzero rather than for one
  // particular error value.
  if (int status = element_count(mesh, row.kind, &count); status != 0) return status;
  if (count <= 0) return QUORVANE_STATUS_OK;
  char label[kLabelSize];
  measure_label(label, prefix, row.key, row.title);
  // The source keeps a pointer to this local, which must therefore stay in scope until
  // measure_report returns.
  measure_walk walk{&row, mesh, count, coordinate_prefetch(mesh)};
  const measure_source source{walk_values, walk_vertices, &walk, walk_failed};
  const measure_layout layout{count, row.values_per_element, vertex_count(row.kind),
                              label, prefix != nullptr,       row.with_sum,
                              chosen};
  return measure_report(context, source, layout);
}

// Finds the most specific explanation for a failed measure, in three steps: the vertices cannot be
// read, a vertex number is out of range, or the measure itself failed. Exactly one message is
// sent.
void report_unmeasurable_element(quorvane_mesh_t *mesh, element_kind kind, int element) {
  quorvane_context_t *context = mesh_context(mesh);
  const char *name = kind_info(kind).name;
  char text[kLabelSize];
  int vertices[8] = {};
  if (kind_info(kind).vertices(mesh, element, vertices) != 0) {
    std::snprintf(text, sizeof text,
                  "quorvane_mesh_compute_statistics : Error accessing given mesh %s %i vertices.\n", name,
                  element);
    quorvane_context_send_message_with_data(context, element_code(kind), &element, 1, nullptr, 0, text);
    return;
  }
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  for (int j = 0; j < vertex_count(kind); ++j) {
    // Vertex numbers run from 1 to nv. With nv = 10 and a triangle on 3, 11, 4, the first passes,
    // 11 is reported with the element number as data, and 4 is never looked at.
    if (vertices[j] >= 1 && vertices[j] <= nv) continue;
    std::snprintf(
        text, sizeof text,
        "quorvane_mesh_compute_statistics : Given mesh %s %i names vertex %i, which does not exist.\n", name,
        element, vertices[j]);
    const int data[2] = {element, vertices[j]};
    quorvane_context_send_message_with_data(context, element_code(kind), data, 2, nullptr, 0, text);
    return;
  }
  std::snprintf(text, sizeof text, "quorvane_mesh_compute_statistics : Error measuring given mesh %s %i.\n",
                name, element);
  quorvane_context_send_message_with_data(context, element_code(kind), &element, 1, nullptr, 0, text);
}

// Edge counterpart of the function above. An edge is identified by its two ends rather than by an
// element number, so both ends travel as the message data, even when only one of them is out of
// range.
void report_unmeasurable_edge(quorvane_mesh_t *mesh, int a, int b) {
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  char text[kLabelSize];
  const int data[2] = {a, b};
  // Tests a before b, so when both are out of range only a is named.
  for (int v : data) {
    if (v >= 1 && v <= nv) continue;
    std::snprintf(
        text, sizeof text,
        "quorvane_mesh_compute_statistics : Given mesh edge %i %i names vertex %i, which does not exist.\n",
        a, b, v);
    quorvane_context_send_message_with_data(mesh_context(mesh), -2041, data, 2, nullptr, 0, text);
    return;
  }
  std::snprintf(text, sizeof text,
                "quorvane_mesh_compute_statistics : Error measuring given mesh edge %i %i.\n", a, b);
  quorvane_context_send_message_with_data(mesh_context(mesh), -2041, data, 2, nullptr, 0, text);
}

int run_element_count_report(quorvane_mesh_t *mesh, const char *prefix) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  // The two formats take different arguments: human takes the count alone, machine takes the
  // prefix and then the count. A new row must keep to that, since the formats are chosen at run
  // time.
  struct row {
    int (*count)(quorvane_mesh_t *, int *);
    const char *human;
    const char *machine;
  };
  // The table order is the order of the printed lines.
  static constexpr row rows[] = {
      {quorvane_mesh_get_vertex_count, "  number of vertices : %i \n", "VALID.%s.vertex.count = %i\n"},
      {quorvane_mesh_get_edge_count, "  number of edges : %i \n", "VALID.%s.edge.count = %i\n"},
      {quorvane_mesh_get_triangle_count, "  number of triangles : %i \n", "VALID.%s.triangle.count = %i\n"},
      {quorvane_mesh_get_quadrangle_count, "  number of quadrilaterals : %i \n",
       "VALID.%s.quadrangle.count = %i\n"},
      {quorvane_mesh_get_tetrahedron_count, "  number of tetrahedra : %i \n",
       "VALID.%s.tetrahedra.count = %i\n"},
      {quorvane_mesh_get_hexahedron_count, "  number of hexahedra : %i \n",
       "VALID.%s.hexahedra.count = %i\n"},
      {quorvane_mesh_get_pyramid_count, "  number of pyramids : %i \n", "VALID.%s.pyramid.count = %i\n"},
      {quorvane_mesh_get_prism_count, "  number of prisms : %i \n", "VALID.%s.prism.count = %i\n"},
      {quorvane_mesh_get_subdomain_count, "  number of volume subdomains : %i \n",
       "VALID.%s.subdomain.count = %i\n"},
  };
  for (const row &r : rows) {
    int n = 0;
    // A count that fails or is not positive just drops its line. Once the context is found this
    // report returns success, so an accessor failure here does not stop full_report.
    if (r.count(mesh, &n) != 0 || n <= 0) continue;
    if (prefix)
      send_line(context, r.machine, prefix, n);
    else
      send_line(context, r.human, n);
  }
  return QUORVANE_STATUS_OK;
}

int run_element_ratio_report(quorvane_mesh_t *mesh, const char *prefix) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  int nt = 0, nq = 0;
  // A failed count is treated as no elements, which ends the report quietly at the test below.
  if (quorvane_mesh_get_triangle_count(mesh, &nt) != 0) nt = 0;
  if (quorvane_mesh_get_quadrangle_count(mesh, &nq) != 0) nq = 0;
  // Shares are meaningful only for a mixed surface, so both kinds must be present. For 300
  // triangles and 100 quadrangles the lines give 0.75 and 0.25.
  if (nt <= 0 || nq <= 0) return QUORVANE_STATUS_OK;
  // These lines have no human wording; without a prefix the key reads
  // "VALID.statistics.".
  const char *key = prefix ? prefix : "statistics";
  // Converting before adding keeps the sum out of int arithmetic, where two large counts could
  // overflow.
  const double total = static_cast<double>(nt) + nq;
  send_line(context, "VALID.%s.triangle.ratio = %e\n", key, nt / total);
  send_line(context, "VALID.%s.quadrangle.ratio = %e\n", key, nq / total);
  return QUORVANE_STATUS_OK;
}

}  // namespace qv

extern "C" {

// Only stem and forms are used; the other parameters are there to match the columns of the table.
// The forms column is pasted into the name of the macro that generates the entry points.
#define QV_MEASURE_FORMS(stem, kind, source, k, sum, defaults, forms, title, key) \
  QV_REPORT_FORMS_##forms(stem, qv::run_measure_report, qv::stem##_report)
// Expands once per table row, so a measure added to the table gets its public functions here
// without further edits.
QV_MEASURE_REPORTS(QV_MEASURE_FORMS)
#undef QV_MEASURE_FORMS

int quorvane_mesh_compute_statistics_element_count(quorvane_mesh_t *mesh) {
  return qv::run_element_count_report(mesh, nullptr);
}
// The prefix is not checked: a null one produces the human lines.
int quorvane_mesh_compute_statistics_element_count_valid(quorvane_mesh_t *mesh, const char *prefix) {
  return qv::run_element_count_report(mesh, prefix);
}
int quorvane_mesh_compute_statistics_2D_element_ratio(quorvane_mesh_t *mesh) {
  return qv::run_element_ratio_report(mesh, nullptr);
}
// A null prefix is accepted here too and gives the same output as the form without a prefix.
int quorvane_mesh_compute_statistics_2D_element_ratio_valid(quorvane_mesh_t *mesh, const char *prefix) {
  return qv::run_element_ratio_report(mesh, prefix);
}

int quorvane_mesh_compute_statistics(quorvane_mesh_t *mesh) { return qv::full_report(mesh, nullptr); }

int quorvane_mesh_compute_statistics_valid(quorvane_mesh_t *mesh, const char *prefix) {
  // A null prefix is refused here because the reports below would take it as a request for the
  // human form.
  if (!mesh || !prefix || !qv::mesh_context(mesh)) return QUORVANE_STATUS_ERROR;
  // The topological lines follow even when the report before them stopped
  // early, but a report cut short is not a success.
  const int full = qv::full_report(mesh, prefix);
  const int topological = qv::run_topological_report(mesh, prefix);
  return full == 0 && topological == 0 ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

// Writes the heading, the counts and the two short summaries. Each result is stored before any is
// tested, so a failed triangle summary does not suppress the tetrahedron one, yet still makes the
// whole call fail.
int quorvane_mesh_compute_statistics0(quorvane_mesh_t *mesh) {
  quorvane_context_t *context = qv::mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  quorvane_context_send_message(context, 0, "Mesh statistics : \n");
  const int counts = qv::run_element_count_report(mesh, nullptr);
  const int triangles =
      qv::short_summary(mesh, context, qv::element_kind::triangle, quorvane_mesh_get_triangle_aspect_ratio);
  const int tetrahedra = qv::short_summary(mesh, context, qv::element_kind::tetrahedron,
                                           quorvane_mesh_get_tetrahedron_aspect_ratio);
  return counts == 0 && triangles == 0 && tetrahedra == 0 ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

}  // extern "C"
