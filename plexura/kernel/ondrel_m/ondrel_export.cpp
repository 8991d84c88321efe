// The older path's exports: the whole surface mesh, one patch's mesh, its
// curves or its parametric grid, the size map or the statistics, chosen by
// export_option; and the numbering table of the patch curves.

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "common/support/side_file.h"

namespace {

// Writes surface meshes, patch curves, parameter grids and size data as text, and prints the curve
// numbering. xos_export compares export_option with its known names, has export_file_name put the
// target into w->file_name, and passes a writer to write_file, which opens and closes the file
// around it. The mesh writers put each section's count ahead of its lines, so a counting loop and
// its writing loop must apply the same filter. They return nothing: an error is recorded in
// w->error, and the writer stops before the closing End line. Vertex numbers in the files start at
// 1.
constexpr double kUnset = 1e38;
// Caps the messages about unconnected vertices; the vertices themselves are still all written.
constexpr int kShownUnconnected = 10;

int verbosity(const xow *w) { return w->xo2d.verb; }
bool failed(const xow *w) { return w->error.status != 0; }

// file_name = file_dir + the formatted suffix; false with status 3 when it
// does not fit (nothing is opened then).
bool export_file_name(xow *w, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool export_file_name(xow *w, const char *format, ...) {
  char suffix[sizeof w->file_name];
  std::va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(suffix, sizeof suffix, format, args);
  va_end(args);
  // vsnprintf returns the length it needed, not the length it stored, so a result equal to the
  // buffer size already means a cut name.
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof suffix && xo_dir_file_name(w, suffix)) return true;
  // After a failure the name is empty, so no later step can open a truncated path.
  w->file_name[0] = '\0';
  xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s%s... too long (mode %s)\n", w->file_dir,
                 w->xos.prefix, "w");
  return false;
}

// Opens whatever name is in w->file_name, so that must be set beforehand; the caller closes the
// file. Null means the error is already recorded.
std::FILE *open_for_writing(xow *w) {
  if (verbosity(w) > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
  return f;
}

// The tag callbacks are optional: without one, the tag is 0.
int point_tag(xow *w, int point) { return w->xos_glo.tags.point ? w->xos_glo.tags.point(w, point) : 0; }
int face_tag(xow *w, int face) { return w->xos_glo.tags.face ? w->xos_glo.tags.face(w, face) : 0; }
int edge_tag(xow *w, int edge) { return w->xos_glo.tags.edge ? w->xos_glo.tags.edge(w, edge) : 0; }

// The input reference of global point p through renump, p itself without one.
int point_reference(const xos_glo_block &g, int p) {
  // A number outside the table is returned unchanged too, so callers may pass 0 or a point that
  // has no input reference.
  return g.renump && p >= 1 && p <= g.nrenump ? g.renump[p] : p;
}

int curve_reference(const xos_glo_block &g, int igloc) {
  return g.renumc && igloc >= 1 && igloc <= g.nrenumc ? g.renumc[igloc] : igloc;
}

void face_point(xow *w, int face, const double uv[2], double xyz[3]) {
  // The point is zeroed first, so without an evaluator the caller gets the origin and not
  // uninitialised values.
  xyz[0] = xyz[1] = xyz[2] = 0;
  if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, uv, xyz);
}

void header(std::FILE *f, int dim) { qv::print_c(f, "MeshVersionFormatted 2\nDimension\n%d\n", dim); }

void bounding_box(std::FILE *f, const double lo[3], const double hi[3]) {
  qv::print_c(f, "BoundingBox\n");
  // Each line holds the low and high bound of one axis, not a corner of the box.
  for (int c = 0; c < 3; ++c) qv::print_c(f, "%1.17e %1.17e\n", lo[c], hi[c]);
}

// The patch whose input id is refs (0 when none, with its message).
int patch_of_refs(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  // With a renums table the id is searched for in it, which needs the ids in ascending order;
  // without one, refs is the patch index itself and is only checked against 1..ns. With ids 10, 20
  // and 30, refs 20 selects patch 2.
  const int is = g.renums ? pxr_find_sorted_int(g.renums, std::min(g.ns, g.nrenums), w->xos.refs)
                          : (w->xos.refs >= 1 && w->xos.refs <= g.ns ? w->xos.refs : 0);
  if (is == 0) xo_send(w, "export: patch reference not found: refs %d\n", w->xos.refs);
  return is;
}

// Runs `write(file)` on a new file of name file_name; false when it could
// not be named (`named` false) or opened: the step then ends.
template <class Write>
bool write_file(xow *w, bool named, Write &&write) {
  // `named` is usually the result of export_file_name, evaluated as an argument, so file_name is
  // already set when the body runs.
  if (!named) return false;
  std::FILE *f = open_for_writing(w);
  if (!f) return false;
  write(f);
  std::fclose(f);  // also after a failed writer: the file stays as far as it got
  return true;
}

void not_available(xow *w, const char *routine) {
  xo_send(w, "xos_export: %s is not available\n", routine);
}

// ---- Mesh sections ----

// The surface vertices: unconnected points at the box centre with tag 0.
void write_vertices(xow *w, std::FILE *f, int extra) {
  const xos_glo_block &g = w->xos_glo;
  const int ends = pxr_largest_curve_end(w);
  const int n = g.counts.nodes;
  // The count already includes `extra` vertices that are not written here. The caller must write
  // exactly that many straight after this section, as write_ridges does.
  qv::print_c(f, "Vertices\n%d\n", n + extra);
  int unconnected = 0;
  for (int k = 1; k <= n; ++k) {
    const int r = g.vertices_refp ? g.vertices_refp[k] : 0;
    // Only references up to the largest curve end are passed to the point callback; other vertices
    // get tag 0.
    int tag = r >= 1 && r <= ends ? point_tag(w, r) : 0;
    double x[3] = {0, 0, 0};
    if (g.vertices_xyz) std::copy(g.vertices_xyz + 3 * (k - 1), g.vertices_xyz + 3 * k, x);
    // The comparison is exact because kUnset is a marker value stored as it stands, not a computed
    // coordinate.
    if (x[0] == kUnset) {
      for (int c = 0; c < 3; ++c) x[c] = 0.5 * (g.bbmin[c] + g.bbmax[c]);
      tag = 0;
      if (unconnected == 0) xo_send(w, "\n");
      if (unconnected < kShownUnconnected) xo_send(w, "export_mesh_all: unconnected vertex %d (refp %d)\n", k, r);
      // Reached at the eleventh unconnected vertex: ten are listed, then this one line stands for
      // the rest.
      if (unconnected == kShownUnconnected) xo_send(w, "export_mesh_all: ...\n");
      ++unconnected;
    }
    qv::print_c(f, "%1.17e %1.17e %1.17e %d\n", x[0], x[1], x[2], tag);
  }
}

// The points and segments of every 3D curve after the surface vertices.
void write_ridges(xow *w, std::FILE *f) {
  const xos_glo_block &g = w->xos_glo;
  const int nc = g.C3D ? g.C3D->nc : 0;
  int edges = 0;
  for (int igloc = 1; igloc <= nc; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    for (int j = 0; j < c.n; ++j) {
      // A curve without coordinates still writes its points, as zeros, so that the vertex count
      // and the numbers after it stay right.
      const double *x = c.xyz ? c.xyz + 3 * j : nullptr;
      qv::print_c(f, "%1.17e %1.17e %1.17e 0\n", x ? x[0] : 0.0, x ? x[1] : 0.0, x ? x[2] : 0.0);
    }
    edges += std::max(c.n - 1, 0);
  }
  qv::print_c(f, "Edges\n%d\n", edges);
  // Ridge points are numbered after the surface vertices, curve by curve. With 100 nodes and
  // curves of 3 and 2 points, the edges are 101-102 and 102-103, then 104-105.
  int v = g.counts.nodes + 1;
  for (int igloc = 1; igloc <= nc; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    const int tag = edge_tag(w, curve_reference(g, igloc));
    for (int j = 1; j < c.n; ++j) qv::print_c(f, "%d %d %d\n", v + j - 1, v + j, tag);
    v += std::max(c.n, 1);
  }
}

void write_elements(xow *w, std::FILE *f) {
  const xos_glo_block &g = w->xos_glo;
  const xos_mesh_counts &k = g.counts;
  // The element type is read from patch 1 and applied to the whole surface, so the patches are
  // expected to share it.
  const char *kind = g.TC2D[1].ms2d.element;
  const bool p1 = !std::strcmp(kind, "p1"), p2 = !std::strcmp(kind, "p2");
  const bool quads = !std::strcmp(kind, "q1.0") || !std::strcmp(kind, "q1.1");
  if (!p1 && !p2 && !quads) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "export_mesh_all: unknown element %s\n", kind);
    return;
  }
  const bool talk = verbosity(w) > 9;
  if (p2) {
    if (talk) xo_send(w, "export_mesh_all: surface mesh contains %d triangles (element p2)\n", k.triangles);
    qv::print_c(f, "TrianglesP2\n%d\n", k.triangles);
    for (int is = 1; is <= g.ns; ++is) {
      const xos_patch &r = g.TC2D[is];
      if (!pxr_patch_is_mapped(r)) continue;
      const int tag = face_tag(w, pxr_face_of_patch(w, is));
      const bool reversed = g.TSMO && g.TSMO[is].surforient < 0;
      for (int t = 1; t <= r.ms2d.jmax_F; ++t) {
        if (!pxr_kept_element(r.ms2d, t)) continue;
        const std::int32_t *e = r.ms2d.F + 6 * (t - 1);
        int v[6];
        // F holds patch-local vertex numbers from 1; iglops turns them into the surface numbers
        // used in the Vertices section.
        for (int q = 0; q < 6; ++q) v[q] = r.iglops[e[q]];
        // Two corners that map to the same surface vertex make a collapsed triangle, which is left
        // out. The count above was printed beforehand, so it must come from the same rule.
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        // Reversing the corners also moves the mid-edge nodes. Nodes 3, 4 and 5 lie on edges 0-1,
        // 1-2 and 2-0; for corners 2, 1, 0 the edges come as 2-1, 1-0 and 0-2, hence the order 4,
        // 3, 5.
        if (reversed)
          qv::print_c(f, "%d %d %d %d %d %d %d\n", v[2], v[1], v[0], v[4], v[3], v[5], tag);
        else
          qv::print_c(f, "%d %d %d %d %d %d %d\n", v[0], v[1], v[2], v[3], v[4], v[5], tag);
      }
    }
    return;
  }
  if (talk && p1) xo_send(w, "export_mesh_all: surface mesh contains %d triangles (element p1)\n", k.triangles);
  if (talk && quads)
    xo_send(w, "export_mesh_all: surface mesh contains %d triangles and %d quadrilaterals (element %s)\n", k.triangles,
            k.quadrilaterals, kind);
  // Triangles and quadrilaterals go into separate sections, so the elements are walked once per
  // corner count and the other kind is skipped. A quad mesh leaves out an empty section, while p1
  // writes its Triangles section even with a count of 0 and stops before the second pass.
  for (int corners : {3, 4}) {
    const int count = corners == 3 ? k.triangles : k.quadrilaterals;
    if (quads && count == 0) continue;
    if (corners == 4 && !quads) break;
    qv::print_c(f, corners == 3 ? "Triangles\n%d\n" : "Quadrilaterals\n%d\n", count);
    for (int is = 1; is <= g.ns; ++is) {
      const int tag = face_tag(w, pxr_face_of_patch(w, is));
      pxr_for_each_kept_element(w, is, kind, [&](const int *v, int n, int) {
        if (n != corners) return;
        if (n == 3) qv::print_c(f, "%d %d %d %d\n", v[0], v[1], v[2], tag);
        else qv::print_c(f, "%d %d %d %d %d\n", v[0], v[1], v[2], v[3], tag);
      });
    }
  }
}

void write_tags_and_status(xow *w, std::FILE *f) {
  const xos_glo_block &g = w->xos_glo;
  std::int32_t *tags = nullptr, count = 0;
  pxr_belgrun_vertex_tags(w, &tags, &count);
  qv::print_c(f, "VerticesTags\n%d\n", count);
  for (int k = 0; k < count; ++k) qv::print_c(f, "%d %d\n", tags[2 * k], tags[2 * k + 1]);
  // The list is released before the error check, so a failed call does not leak it. Vertex tags
  // come as pairs, edge tags as triples.
  ondrel_release(tags);
  if (failed(w)) return;
  pxr_belgrun_edge_tags(w, &tags, &count);
  qv::print_c(f, "EdgesTags\n%d\n", count);
  for (int k = 0; k < count; ++k) qv::print_c(f, "%d %d %d\n", tags[3 * k], tags[3 * k + 1], tags[3 * k + 2]);
  ondrel_release(tags);
  if (failed(w)) return;
  // counts.unmeshed is printed ahead of the lines, so it must equal the number of patches whose
  // status is not 0.
  qv::print_c(f, "MeshStatus\n%d\n", g.counts.unmeshed);
  for (int is = 1; is <= g.ns; ++is) {
    if (g.TC2D[is].status == 0) continue;
    xo_send(w, "export_mesh_all: nonzero status for patch %d\n", is);
    qv::print_c(f, "%d %d\n", pxr_face_of_patch(w, is), g.TC2D[is].status);
  }
}

// The reference of vertex j of patch is's 2D mesh: a CAD vertex's input
// id, an interior point's own reference, else 0.
int patch_vertex_reference(const xow *w, int is, int j) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  const int p = r.iglops ? r.iglops[j] : 0;
  if (p >= 1 && p <= g.nvertices) return point_reference(g, p);
  const xos_patch *in = g.TSMO ? &g.TSMO[is] : nullptr;
  // Inner points are numbered straight after the boundary points: with nbpoints = 16, vertex 18 is
  // inner point 2. internes_refp is indexed from 1.
  const int m = j - r.nbpoints;
  if (in && in->internes_refp && m >= 1 && m <= in->np) return in->internes_refp[m];
  return 0;
}

// One vertex line: (u, v) in dimension 2, else its point on CAD face
// `face`; false once evaluating it failed (the error record says why).
bool write_vertex(xow *w, std::FILE *f, int face, const double uv[2], int ref, int dim) {
  if (dim == 2) {
    qv::print_c(f, "%1.17e %1.17e %d\n", uv[0], uv[1], ref);
    return true;
  }
  double x[3];
  face_point(w, face, uv, x);
  // The evaluator reports failure only through the error record, so it is checked before the line
  // is printed.
  if (failed(w)) return false;
  qv::print_c(f, "%1.17e %1.17e %1.17e %d\n", x[0], x[1], x[2], ref);
  return true;
}

}  // namespace

// Scans both ends of every input curve. write_vertices uses the result as the upper limit for
// references that may carry a point tag; without input patches it is 0.
int pxr_largest_curve_end(const xow *w) {
  const xos_glo_block &g = w->xos_glo;
  int ends = 0;
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; g.TSMO[is].TC && ic <= g.TSMO[is].nc; ++ic)
      ends = std::max({ends, g.TSMO[is].TC[ic].iglope[0], g.TSMO[is].TC[ic].iglope[1]});
  return ends;
}

void export_mesh_all(xow *w, std::FILE *f) {
  // Numbering comes first because the node, edge and element counts and the vertex arrays printed
  // below depend on it.
  assign_xos_mesh_num(w);
  if (failed(w)) return;
  const bool talk = verbosity(w) > 9;
  if (talk) xo_send(w, "\nexport_mesh_all\n");
  xos_glo_block &g = w->xos_glo;
  const int flag = w->xos.export_flag;
  header(f, 3);
  bounding_box(f, g.bbmin, g.bbmax);
  // Ridge points are counted before the Vertices section because they share its count and its
  // numbering. Flag 1 writes ridges, 2 normals, 3 both, 4 tags and status, 5 the meshed curve
  // edges.
  int ridge_points = 0;
  if (flag == 1 || flag == 3) {
    if (talk) xo_send(w, "export_mesh_all: writing ridges (for vizualization) because flag = %d\n", flag);
    for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) ridge_points += std::max(g.C3D->TC[igloc].n, 0);
  }
  write_vertices(w, f, ridge_points);
  if (ridge_points) write_ridges(w, f);
  if (flag == 5) {
    if (talk) xo_send(w, "export_mesh_all: writing edges (for PDE solver) because flag = %d\n", flag);
    qv::print_c(f, "Edges\n%d\n", g.counts.edges);
    for (int igloc = 1; g.C3D && igloc <= g.C3D->nc; ++igloc) {
      const xos_curve &c = g.C3D->TC[igloc];
      const int ref = curve_reference(g, igloc);
      // iglopc is indexed from 1 and holds surface vertex numbers, so these edges reuse the
      // surface vertices, unlike the ridges, which bring their own points.
      for (int j = 1; j < c.n && c.iglopc; ++j) qv::print_c(f, "%d %d %d\n", c.iglopc[j], c.iglopc[j + 1], ref);
    }
  }
  if (g.ns < 1 || !g.TC2D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  // A surforient of 0 on patch 1 is taken to mean that the orientations are not computed yet. This
  // must happen before write_elements, which reverses p2 triangles by that sign.
  if (g.TSMO && g.TSMO[1].surforient == 0) xos_surforient(w);
  if (failed(w)) return;
  write_elements(w, f);
  if (failed(w)) return;
  // A size map brings the normals with it whatever the flag is; without one, only flags 2 and 3
  // write them. The else keeps the normals from being written twice.
  if (g.sizemap) {
    if (talk) xo_send(w, "export_mesh_all: writing all normals and sizemap\n");
    pxr_write_belgrun_normals(w, f);
    if (failed(w)) return;
    qv::print_c(f, "SizeMap\n%d\n", g.npoints);
    for (int k = 1; k <= g.npoints; ++k) qv::print_c(f, "%g\n", g.sizemap[k]);
  } else if (flag == 2 || flag == 3) {
    if (talk) xo_send(w, "export_mesh_all: writing all normals because flag = %d\n", flag);
    pxr_write_belgrun_normals(w, f);
    if (failed(w)) return;
  }
  if (flag == 4) {
    if (talk) xo_send(w, "export_mesh_all: writing VerticesTags and others because flag = %d\n", flag);
    write_tags_and_status(w, f);
    if (failed(w)) return;
  }
  qv::print_c(f, "End\n");
}

void export_mesh_one(xow *w, std::FILE *f, int is, int dim) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is];
  const xo_ms &ms = r.ms2d;
  const int np = ms.jmax_P;
  // The 2D mesher's four box corners, numbered last, are left out.
  const int nv = ms.P ? std::max(np - 4, 0) : 0;
  header(f, dim);
  qv::print_c(f, "Vertices\n%d\n", nv);
  const int face = pxr_face_of_patch(w, is);
  for (int j = 1; j <= nv; ++j) {
    const int ref = patch_vertex_reference(w, is, j);
    if (!write_vertex(w, f, face, ms.P + 2 * (j - 1), ref, dim)) return;
  }
  const char kind = ms.element[0];
  if (kind != 'p' && kind != 'q') {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "export_mesh_one: unknown element %s\n", ms.element);
    return;
  }
  // A six-node element is written as its corner triangle.
  const int stride = std::max(element_node_count(w, ms.element), kind == 'p' ? 3 : 4);
  const int corners = kind == 'p' ? 3 : 4;
  int kept = 0;
  // The count has to be printed before the elements, so the same pxr_kept_element test runs in a
  // first pass; changing one loop without the other would break the section.
  for (int t = 1; t <= ms.jmax_F && ms.F; ++t) kept += pxr_kept_element(ms, t);
  qv::print_c(f, kind == 'p' ? "Triangles\n%d\n" : "Quadrilaterals\n%d\n", kept);
  const int ref = pxr_face_of_patch(w, is);
  for (int t = 1; t <= ms.jmax_F && ms.F; ++t) {
    if (!pxr_kept_element(ms, t)) continue;
    const std::int32_t *e = ms.F + stride * (t - 1);
    if (corners == 3) qv::print_c(f, "%d %d %d %d\n", e[0], e[1], e[2], ref);
    else qv::print_c(f, "%d %d %d %d %d\n", e[0], e[1], e[2], e[3], ref);
  }
  qv::print_c(f, "End\n");
}

void pxr_export_patch_curves(xow *w, std::FILE *f, const xos_patch *patch, int face, int dim) {
  const xos_glo_block &g = w->xos_glo;
  header(f, dim);
  const int nc = patch && patch->TC ? patch->nc : 0;
  int points = 0;
  for (int ic = 1; ic <= nc; ++ic) points += std::max(patch->TC[ic].n, 0);
  qv::print_c(f, "Vertices\n%d\n", points);
  for (int ic = 1; ic <= nc; ++ic) {
    const xos_curve &c = patch->TC[ic];
    for (int j = 1; j <= c.n; ++j) {
      // Only curve ends carry a reference. For a curve with a single point the first end wins.
      const int ref = j == 1 ? point_reference(g, c.iglope[0]) : j == c.n ? point_reference(g, c.iglope[1]) : 0;
      const double uv[2] = {c.uv ? c.uv[2 * (j - 1)] : 0.0, c.uv ? c.uv[2 * j - 1] : 0.0};
      if (!write_vertex(w, f, face, uv, ref, dim)) return;
    }
  }
  // Each curve writes its own copy of its ends, so no vertex is shared and a curve of n points has
  // n - 1 edges. Four curves of 5 points give 20 vertices and 16 edges, each edge carrying the
  // local curve number ic.
  qv::print_c(f, "Edges\n%d\n", std::max(points - nc, 0));
  int v = 0;
  for (int ic = 1; ic <= nc; ++ic) {
    const int n = std::max(patch->TC[ic].n, 0);
    for (int j = 1; j < n; ++j) qv::print_c(f, "%d %d %d\n", v + j, v + j + 1, ic);
    v += n;
  }
  qv::print_c(f, "End\n");
}

void export_grid(xow *w, std::FILE *f, int first, int last, int dim) {
  const xos_glo_block &g = w->xos_glo;
  const int nu = w->xos.gridnu, nv = w->xos.gridnv;
  // A grid needs intervals in both directions (0 would divide by zero).
  if (nu < 1 || nv < 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "export_grid: gridnu %d gridnv %d\n", nu, nv);
    return;
  }
  const int P = std::max(last - first + 1, 0);
  // Computed in long long, so the vertex total and the numbers derived from it do not overflow int
  // on a fine grid over many patches.
  const long long per_patch = (nu + 1LL) * (nv + 1LL);
  header(f, dim);
  qv::print_c(f, "Vertices\n%lld\n", P * per_patch);
  for (int is = first; is <= last; ++is) {
    const xos_patch &p = g.TSMO[is];
    if (verbosity(w) > 49)
      xo_send(w, "export_grid: is %d uvmin %g %g uvmax %g %g\n", is, p.umin, p.vmin, p.umax, p.vmax);
    const int face = pxr_face_of_patch(w, is);
    for (int i = 0; i <= nu; ++i) {
      // Dividing before scaling makes the fraction exactly 1 at i = nu. The vertex's reference is
      // i, its position along u.
      const double u = p.umin + (static_cast<double>(i) / nu) * (p.umax - p.umin);
      for (int j = 0; j <= nv; ++j) {
        const double uv[2] = {u, p.vmin + (static_cast<double>(j) / nv) * (p.vmax - p.vmin)};
        if (dim == 2) {
          qv::print_c(f, "%g %g %d\n", uv[0], uv[1], i);
          continue;
        }
        double x[3];
        face_point(w, face, uv, x);
        if (failed(w)) return;
        qv::print_c(f, "%g %g %g %d\n", x[0], x[1], x[2], i);
      }
    }
  }
  qv::print_c(f, "Quadrilaterals\n%lld\n", static_cast<long long>(nu) * nv * P);
  for (int is = first; is <= last; ++is) {
    const long long b = (is - first) * per_patch;
    // Vertices run along v first, then u, then patch by patch, as in the loops above. With nu = 2
    // and nv = 3 a patch has 12 vertices: V(1, 2) is 7 in the first patch and 19 in the second.
    // The first cell is 1 5 6 2.
    auto V = [&](int i, int j) { return b + static_cast<long long>(i) * (nv + 1) + j + 1; };
    const int refs = g.TSMO[is].refs;
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j)
        qv::print_c(f, "%lld %lld %lld %lld %d\n", V(i, j), V(i + 1, j), V(i + 1, j + 1), V(i, j + 1), refs);
  }
  qv::print_c(f, "End\n");
}

void pxr_write_patch_curves(xow *w, std::FILE *f) {
  const xos_glo_block &g = w->xos_glo;
  header(f, 3);
  // Curves without 3D points are left out. Both counts, the vertex loop and the edge loop use this
  // same test, or the edge numbers would no longer match the vertices.
  auto with_xyz = [&](int is, int ic) { return g.TSMO[is].TC && g.TSMO[is].TC[ic].xyz; };
  int points = 0, edges = 0;
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic)
      if (with_xyz(is, ic)) {
        points += g.TSMO[is].TC[ic].n;
        edges += std::max(g.TSMO[is].TC[ic].n - 1, 0);
      }
  qv::print_c(f, "Vertices\n%d\n", points);
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      if (!with_xyz(is, ic)) continue;
      // A curve that bounds two patches is written once for each of them, with separate vertices.
      const xos_curve &c = g.TSMO[is].TC[ic];
      for (int j = 1; j <= c.n; ++j) {
        const int ref = j == 1 ? point_reference(g, c.iglope[0]) : j == c.n ? point_reference(g, c.iglope[1]) : 0;
        const double *x = c.xyz + 3 * (j - 1);
        qv::print_c(f, "%g %g %g %d\n", x[0], x[1], x[2], ref);
      }
    }
  qv::print_c(f, "Edges\n%d\n", edges);
  int v = 0;
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; ic <= g.TSMO[is].nc; ++ic) {
      if (!with_xyz(is, ic)) continue;
      const xos_curve &c = g.TSMO[is].TC[ic];
      // Edges carry the curve's refc, so the copies of one curve in different patches can be
      // matched by it.
      for (int j = 1; j < c.n; ++j) qv::print_c(f, "%d %d %d\n", v + j, v + j + 1, c.refc);
      v += std::max(c.n, 1);
    }
  qv::print_c(f, "End\n");
}

void pxr_write_curves_mesh(xow *w, const xos_curve *curves, int count) {
  // The file name is not built here: the caller must have set w->file_name.
  std::FILE *f = open_for_writing(w);
  if (!f) return;
  header(f, 3);
  if (count < 1) {
    qv::print_c(f, "Vertices\n%d\nEdges\n%d\n", 0, -count);
  } else {
    int points = 0;
    for (int ic = 1; ic <= count; ++ic) points += std::max(curves[ic].n, 0);
    qv::print_c(f, "Vertices\n%d\n", points);
    for (int ic = 1; ic <= count; ++ic)
      for (int j = 0; j < curves[ic].n; ++j) {
        // Missing coordinates become zeros, so the vertex lines still match the count and the
        // numbering.
        const double *x = curves[ic].xyz ? curves[ic].xyz + 3 * j : nullptr;
        qv::print_c(f, "%1.17e %1.17e %1.17e 0\n", x ? x[0] : 0.0, x ? x[1] : 0.0, x ? x[2] : 0.0);
      }
    // Each curve of n points has n - 1 edges, so the sum over curves of at least one point is
    // points - count. Edges carry the curve's position in the array.
    qv::print_c(f, "Edges\n%d\n", points - count);
    int v = 0;
    for (int ic = 1; ic <= count; ++ic) {
      const int n = std::max(curves[ic].n, 0);
      for (int j = 1; j < n; ++j) qv::print_c(f, "%d %d %d\n", v + j, v + j + 1, ic);
      v += n;
    }
  }
  qv::print_c(f, "End\n");
  std::fclose(f);
}

void pxr_write_ms3d_strips(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  if (!export_file_name(w, "%s", "ms3d.mesh")) return;
  std::FILE *f = open_for_writing(w);
  if (!f) return;
  header(f, 3);
  const int nc = g.C3D ? g.C3D->nc : 0;
  int points = 0;
  for (int igloc = 1; igloc <= nc; ++igloc) points += std::max(g.C3D->TC[igloc].n, 0);
  qv::print_c(f, "Vertices\n%d\n", points);
  auto write_point = [&](const xos_curve &c, int k) {
    const double *x = c.xyz ? c.xyz + 3 * (k - 1) : nullptr;
    qv::print_c(f, "%1.17e %1.17e %1.17e 0\n", x ? x[0] : 0.0, x ? x[1] : 0.0, x ? x[2] : 0.0);
  };
  // The curves' ends first, then their interior points.
  for (int igloc = 1; igloc <= nc; ++igloc) {
    const xos_curve &c = g.C3D->TC[igloc];
    // The triangles below refer to these vertices through iglopc, so this order must match that
    // numbering. Two curves of 4 and 3 points write their ends as 1 2 and 3 4, then their inner
    // points as 5 6 and 7.
    if (c.n >= 1) write_point(c, 1);
    if (c.n >= 2) write_point(c, c.n);
  }
  for (int igloc = 1; igloc <= nc; ++igloc)
    for (int k = 2; k < g.C3D->TC[igloc].n; ++k) write_point(g.C3D->TC[igloc], k);
  int triangles = 0;
  for (int is = 2; g.TC2D && is <= g.ns; ++is) triangles += g.TC2D[is].ms2d.F ? g.TC2D[is].ms2d.jmax_F : 0;
  qv::print_c(f, "Triangles\n%d\n", triangles);
  for (int is = 2; g.TC2D && is <= g.ns; ++is) {
    const xos_patch &r = g.TC2D[is];
    if (!r.ms2d.F || r.nc < 2 || !r.TC) continue;
    // iedge is the number of the 3D curve behind a patch curve. The strip lies between the patch's
    // first two curves, and both must exist in C3D.
    const int a = r.TC[1].iedge, b = r.TC[2].iedge;
    if (a < 1 || b < 1 || a > nc || b > nc) continue;
    const xos_curve &A = g.C3D->TC[a], &B = g.C3D->TC[b];
    auto global = [&](int v) {
      // A strip's local vertices run along A first, then along B. With A.n = 5, vertex 3 is A's
      // point 3 and vertex 7 is B's point 2. A number outside both curves gives 0.
      const xos_curve &c = v <= A.n ? A : B;
      const int k = v <= A.n ? v : v - A.n;
      return c.iglopc && k >= 1 && k <= c.n ? c.iglopc[k] : 0;
    };
    for (int t = 0; t < r.ms2d.jmax_F; ++t) {
      const std::int32_t *e = r.ms2d.F + 3 * t;
      // The loop begins at patch 2, so the references written start at 1.
      qv::print_c(f, "%d %d %d %d\n", global(e[0]), global(e[1]), global(e[2]), is - 1);
    }
  }
  qv::print_c(f, "End\n");
  std::fclose(f);
}

void pxr_print_numbering_table(xow *w) {
  const xos_glo_block &g = w->xos_glo;
  xo_send(w, "------------- LOCAL ------------ | ------------ GLOBAL ------------\n");
  const char *title = "   Surface      Curve      Point";
  xo_send(w, "%s | %s\n", title, title);
  for (int is = 1; g.TSMO && is <= g.ns; ++is)
    for (int ic = 1; g.TSMO[is].TC && ic <= g.TSMO[is].nc; ++ic) {
      const xos_curve &c = g.TSMO[is].TC[ic];
      // Each curve takes two rows, one per end. The left half shows patch, curve and end as
      // counted locally; the right half shows the patch again, the curve's refc and the end's
      // iglope number.
      xo_send(w, "%10d %10d %10d | %10d %10d %10d\n", is, ic, 1, is, c.refc, c.iglope[0]);
      xo_send(w, "%10d %10d %10d | %10d %10d %10d\n", is, ic, 2, is, c.refc, c.iglope[1]);
    }
}

void xos_export(xow *w) {
  const bool talk = verbosity(w) > 9;
  if (talk) {
    xo_send(w, "\n-------- xos_export - ");
    print_time_stamp(w);
  }
  xos_glo_block &g = w->xos_glo;
  // The writers index TC2D and TSMO from patch 1, so an empty surface ends here with a message and
  // no error status.
  if (g.ns < 1 || !g.TC2D || !g.TSMO) {
    xo_send(w, "xos_export: empty mesh\n");
    return;
  }
  const char *option = w->xos.export_option, *format = w->xos.export_format;
  auto is = [&](const char *a) { return std::strcmp(option, a) == 0; };
  auto formatted = [&](const char *a) { return std::strcmp(format, a) == 0; };
  const int refs = w->xos.refs;
  if (is("surf2d") || is("allsurf2d")) {
    not_available(w, "export_pardom");
  } else if (is("onesurf2d")) {
    // An id that is not found gives 0, which skips the export; patch_of_refs has already sent the
    // message.
    if (const int p = patch_of_refs(w)) {
      if (formatted("mesh")) {
        if (!write_file(w, export_file_name(w, "%s-ms2d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { export_mesh_one(w, f, p, 2); })) return;
      } else if (formatted("ms")) {
        if (!export_file_name(w, "%s.ms", w->xos.prefix)) return;
        // write_ms takes no FILE, unlike the mesh writers, so only the name is prepared here.
        // Status 3, used in this code for files that cannot be opened, ends the step early.
        write_ms(w, &g.TC2D[p].ms2d);
        if (w->error.status == 3) return;
      }
    }
  } else if (is("surf3d") || is("allsurf3d")) {
    if (formatted("mesh")) {
      if (!write_file(w, export_file_name(w, "%s.mesh", w->xos.prefix), [&](std::FILE *f) { export_mesh_all(w, f); })) return;
    } else if (formatted("ucd")) {
      not_available(w, "export_ucd");
    } else if (formatted("machin")) {
      not_available(w, "export_machin");
    }
  } else if (is("onesurf3d")) {
    if (const int p = patch_of_refs(w))
      if (!write_file(w, export_file_name(w, "%s-ms3d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { export_mesh_one(w, f, p, 3); })) return;
  } else if (is("smo2d")) {
    if (const int p = patch_of_refs(w))
      if (!write_file(w, export_file_name(w, "%s-smo2d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { pxr_export_patch_curves(w, f, &g.TSMO[p], refs, 2); }))
        return;
  } else if (is("smo3d")) {
    // For the 3D curves and the 3D grid, refs 0 selects the whole surface and writes a file
    // without a number in its name; any other value selects one patch.
    if (refs == 0) {
      if (!write_file(w, export_file_name(w, "%s-smo3d.mesh", w->xos.prefix), [&](std::FILE *f) { pxr_write_patch_curves(w, f); })) return;
    } else if (const int p = patch_of_refs(w)) {
      if (!write_file(w, export_file_name(w, "%s-smo3d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { pxr_export_patch_curves(w, f, &g.TSMO[p], refs, 3); }))
        return;
    }
  } else if (is("metricmap")) {
    // The map is checked before a name is built, so a missing one leaves no empty file behind.
    if (!g.backmap) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "export: no metricmap\n");
      return;
    }
    if (!export_file_name(w, "%s-metricmap.bb", w->xos.prefix)) return;
    write_size_bb(w, g.backmap, g.npoints);
    if (w->error.status == 3) return;
  } else if (is("pointsfaces")) {
    not_available(w, "export_pointsfaces");
  } else if (is("grid2d")) {
    if (const int p = patch_of_refs(w))
      if (!write_file(w, export_file_name(w, "%s-grid2d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { export_grid(w, f, p, p, 2); })) return;
  } else if (is("grid3d")) {
    if (refs == 0) {
      // The whole surface is the patch range 1..ns; a single patch passes the same index as first
      // and last.
      if (!write_file(w, export_file_name(w, "%s-grid3d.mesh", w->xos.prefix), [&](std::FILE *f) { export_grid(w, f, 1, g.ns, 3); })) return;
    } else if (const int p = patch_of_refs(w)) {
      if (!write_file(w, export_file_name(w, "%s-grid3d-%d.mesh", w->xos.prefix, refs), [&](std::FILE *f) { export_grid(w, f, p, p, 3); })) return;
    }
  } else if (is("infos")) {
    pxr_surface_mesh_infos(w);
  } else {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "export: unknown option: %s\n", option);
    return;
  }
  if (talk) xo_send(w, "\nEXPORTED FILE: %s\n", w->file_name);
}
