// Statistics of the lengths of the distinct edges of one element kind: the
// edges are gathered once each, numbered in order of first appearance, and
// reported as items with one value and two vertices.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <memory>

#include "common/containers/qv_containers.h"
#include "core/src/statistics/statistics_internal.h"

namespace qv {

namespace {

using edge = std::array<int, 2>;

// Each pair holds positions within an element's own vertex list, counted from 0. A triangle with
// vertices 7, 9, 4 gives the edges 7-9, 9-4 and 4-7. The order of a list matters: edges are
// numbered as they are first met, so reordering it changes which item the minimum or maximum is
// credited to when lengths tie.
constexpr edge kTriangleEdges[] = {{0, 1}, {1, 2}, {2, 0}};
constexpr edge kQuadrangleEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
constexpr edge kTetrahedronEdges[] = {{0, 2}, {2, 1}, {1, 0}, {0, 3}, {3, 2}, {1, 3}};
constexpr edge kPyramidEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 4}, {1, 4}, {2, 4}, {3, 4}};
// The ring 0-3, the opposite ring 4-7, then the four edges joining them.
constexpr edge kHexahedronEdges[] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
constexpr edge kPrismEdges[] = {{0, 2}, {2, 1}, {1, 0}, {3, 5}, {5, 4}, {4, 3}, {0, 3}, {1, 4}, {2, 5}};

// The span refers to one of the static lists above and owns nothing.
struct kind_edges {
  element_kind kind;
  std::span<const edge> edges;
  int uses_per_edge;  // about, in a mesh of the kind: sizes the edge table
};

struct edge_report {
  std::span<const kind_edges> kinds;  // walked in this order
  const char *title;
  const char *key;
};

// Named on their own because each serves twice: alone, as a span of one, and as half of kSurface.
constexpr kind_edges kTriangles{element_kind::triangle, kTriangleEdges, 2};
constexpr kind_edges kQuadrangles{element_kind::quadrangle, kQuadrangleEdges, 2};
constexpr kind_edges kSurface[] = {kTriangles, kQuadrangles};
constexpr kind_edges kTetrahedra[] = {{element_kind::tetrahedron, kTetrahedronEdges, 5}};
constexpr kind_edges kPyramids[] = {{element_kind::pyramid, kPyramidEdges, 3}};
constexpr kind_edges kHexahedra[] = {{element_kind::hexahedron, kHexahedronEdges, 4}};
constexpr kind_edges kPrisms[] = {{element_kind::prism, kPrismEdges, 3}};

// In the order of edge_length_kind, volume excepted.
const edge_report kEdgeReports[] = {
    {{&kTriangles, 1}, "triangle elements edges length", "triangle_edges.length"},
    {{&kQuadrangles, 1}, "quadrangle elements edges length", "quadrangle_edges.length"},
    {kSurface, "surface elements edges length", "surface_edges.length"},
    {kTetrahedra, "tetrahedron elements edges length", "tetrahedron_edges.length"},
    {kPyramids, "pyramid elements edges length", "pyramid_edges.length"},
    {kHexahedra, "hexahedron elements edges length", "hexahedron_edges.length"},
    {kPrisms, "prism elements edges length", "prism_edges.length"},
};

// Distinct edges numbered in order of first appearance; the table keeps
// each pair as first met.
struct edge_table_free {
  // Frees the table on every way out of kind_report, early error returns included.
  void operator()(pair_table *table) const { pair_table_free(table); }
};
using element_edge_table = std::unique_ptr<pair_table, edge_table_free>;

// What the three callbacks below receive as their void pointer. It borrows the mesh and the table,
// so both must outlive the report that uses it.
struct edge_walk {
  quorvane_mesh_t *mesh;
  const pair_table *set;
  coordinate_prefetch prefetch;
};

// Slots run from 1 to set.count, as measure_report counts its items. A failed coordinate read is
// returned as it is and leaves *out unset.
int edge_length(void *data, int slot, double *out) {
  auto *walk = static_cast<edge_walk *>(data);
  const pair_table &set = *walk->set;
  // The coordinates needed kReadAhead slots later are requested now; the bound keeps the
  // look-ahead within the filled pairs.
  if (walk->prefetch.active() && slot + kReadAhead <= set.count) {
    const int_pair &next = set.pairs[slot + kReadAhead];
    walk->prefetch(next.a);
    walk->prefetch(next.b);
  }
  const int_pair &ends = set.pairs[slot];
  double a[3], b[3];
  if (int status = quorvane_mesh_get_vertex_coordinates(walk->mesh, ends.a, a); status != 0) return status;
  if (int status = quorvane_mesh_get_vertex_coordinates(walk->mesh, ends.b, b); status != 0) return status;
  *out = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
  return QUORVANE_STATUS_OK;
}

// measure_report calls this after edge_length returns a nonzero status, so the message can name
// the edge by its two mesh vertices instead of its slot.
void edge_failed(void *data, int slot, int) {
  auto *walk = static_cast<edge_walk *>(data);
  const int_pair &ends = walk->set->pairs[slot];
  report_unmeasurable_edge(walk->mesh, ends.a, ends.b);
}

int edge_vertices(void *data, int slot, int *out) {
  const int_pair &ends = static_cast<edge_walk *>(data)->set->pairs[slot];
  out[0] = ends.a;
  out[1] = ends.b;
  return QUORVANE_STATUS_OK;
}

// Gathers the distinct edges of all the report's kinds in one table, then passes that table to
// measure_report through the callbacks above. Sharing the table is what makes an edge between a
// triangle and a quadrangle count once in the surface report.
int kind_report(const edge_report &report, quorvane_mesh_t *mesh, const char *prefix, int n,
                const double *thresholds) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  std::span<const double> chosen;
  // Checked before any element is read. The defaults are empty, so n = 0 gives statistics without
  // a histogram.
  if (!pick_thresholds(n, thresholds, {}, &chosen)) return QUORVANE_STATUS_ERROR;
  // One entry per kind of the report; kSurface, the longest list, has two. A report with more
  // kinds needs a larger array.
  int counts[2] = {};
  long long capacity = 0, expected = 0;
  for (std::size_t i = 0; i < report.kinds.size(); ++i) {
    if (element_count(mesh, report.kinds[i].kind, &counts[i]) != 0) return QUORVANE_STATUS_ERROR;
    if (counts[i] < 0) counts[i] = 0;
    const long long uses = static_cast<long long>(report.kinds[i].edges.size()) * counts[i];
    // Every use of an edge is summed in capacity, while expected estimates the distinct ones. 1000
    // tetrahedra make 6000 uses and, at 5 uses per edge, about 1200 edges.
    capacity += uses;
    expected += uses / report.kinds[i].uses_per_edge;
  }
  // No elements of these kinds: success, with no message sent.
  if (capacity == 0) return QUORVANE_STATUS_OK;

  // The estimate only sizes the table. The clamp gives small meshes at least 16 and keeps the cast
  // to int in range.
  element_edge_table set(pair_table_new(static_cast<int>(std::clamp(expected, 16LL, 1LL << 30))));
  if (!set) return QUORVANE_STATUS_NOMEM;
  // An element naming a vertex the mesh does not have is reported as
  // itself rather than as one of its edges.
  int nv = 0;
  // With no vertex count to compare against, only the lower bound of 1 still rejects a vertex.
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0) nv = INT_MAX;
  for (std::size_t i = 0; i < report.kinds.size(); ++i) {
    const kind_edges &kind = report.kinds[i];
    const int corners = vertex_count(kind.kind);
    // Elements are read kReadAhead ahead of their edges' lookups, whose
    // slots are asked for meanwhile: in a mesh numbered at random each
    // lookup lands anywhere in a table far larger than the caches. A
    // failure is met when its element's turn comes, as in a plain walk.
    struct read_element {
      int status;
      // Eight is the largest corner count among the kinds here, that of the hexahedron.
      int v[8];
    };
    read_element ahead[kReadAhead] = {};
    // Stores the element's status and vertices in a ring indexed by e % kReadAhead. An
    // out-of-range vertex becomes an error status, and the early return keeps a bad element's
    // vertices from being used for prefetching.
    auto read = [&](int e) {
      read_element &r = ahead[e % kReadAhead];
      r.status = kind_info(kind.kind).vertices(mesh, e, r.v);
      if (r.status != 0 || std::any_of(r.v, r.v + corners, [nv](int x) { return x < 1 || x > nv; })) {
        if (r.status == 0) r.status = QUORVANE_STATUS_ERROR;
        return;
      }
      for (const edge &ed : kind.edges) pair_table_prefetch(set.get(), r.v[ed[0]], r.v[ed[1]]);
    };
    for (int e = 1; e <= std::min(counts[i], kReadAhead); ++e) read(e);
    for (int e = 1; e <= counts[i]; ++e) {
      // This has to be a copy: the read on the next line stores element e + kReadAhead in the same
      // ring entry, since both numbers have the same remainder.
      const read_element r = ahead[e % kReadAhead];
      if (e + kReadAhead <= counts[i]) read(e + kReadAhead);
      if (r.status != 0) {
        report_unmeasurable_element(mesh, kind.kind, e);
        return r.status;
      }
      for (const edge &ed : kind.edges)
        if (pair_table_add(set.get(), r.v[ed[0]], r.v[ed[1]]) < 0) return QUORVANE_STATUS_NOMEM;
    }
  }
  if (set->count == 0) return QUORVANE_STATUS_OK;
  char label[kLabelSize];
  measure_label(label, prefix, report.key, report.title);
  // The table is complete by now, so its slots and pairs stay fixed during both passes of
  // measure_report.
  edge_walk walk{mesh, set.get(), coordinate_prefetch(mesh)};
  const measure_source source{edge_length, edge_vertices, &walk, edge_failed};
  // One value and two vertices per item, and no sum. A non-null prefix selects the
  // machine-readable form as well as the label.
  const measure_layout layout{set->count, 1, 2, label, prefix != nullptr, false, chosen};
  return measure_report(context, source, layout);
}

}  // namespace

// Volume has no row in kEdgeReports, so it must be caught before the lookup. The other enumerators
// index the table directly, and the two orders have to stay in step.
int run_edge_length_report(edge_length_kind kind, quorvane_mesh_t *mesh, const char *prefix, int n,
                           const double *thresholds) {
  if (kind != edge_length_kind::volume)
    return kind_report(kEdgeReports[static_cast<int>(kind)], mesh, prefix, n, thresholds);
  // Volume gives four separate reports, not a merged one, so an edge shared by a tetrahedron and a
  // pyramid appears in both. The first failure stops the rest; reports already sent stay sent.
  for (edge_length_kind k : {edge_length_kind::tetrahedron, edge_length_kind::hexahedron,
                             edge_length_kind::pyramid, edge_length_kind::prism})
    if (int status = run_edge_length_report(k, mesh, prefix, n, thresholds); status != 0) return status;
  return QUORVANE_STATUS_OK;
}

}  // namespace qv

extern "C" {
// Each line binds an exported name to its enumerator, so all eight go through
// run_edge_length_report.
QV_REPORT_FORMS_4(triangle_edge_length, qv::run_edge_length_report, qv::edge_length_kind::triangle)
QV_REPORT_FORMS_4(quadrangle_edge_length, qv::run_edge_length_report, qv::edge_length_kind::quadrangle)
QV_REPORT_FORMS_4(surface_edge_length, qv::run_edge_length_report, qv::edge_length_kind::surface)
QV_REPORT_FORMS_4(tetrahedron_edge_length, qv::run_edge_length_report, qv::edge_length_kind::tetrahedron)
QV_REPORT_FORMS_4(pyramid_edge_length, qv::run_edge_length_report, qv::edge_length_kind::pyramid)
QV_REPORT_FORMS_4(hexahedron_edge_length, qv::run_edge_length_report, qv::edge_length_kind::hexahedron)
QV_REPORT_FORMS_4(prism_edge_length, qv::run_edge_length_report, qv::edge_length_kind::prism)
QV_REPORT_FORMS_4(volume_edge_length, qv::run_edge_length_report, qv::edge_length_kind::volume)
}
