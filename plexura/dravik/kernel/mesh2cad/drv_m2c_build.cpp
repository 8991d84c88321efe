// The mesh-to-CAD builder: its entry, its release and the helpers every
// step shares.

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"
#include "plexura/dravik/kernel/mesh2cad/drv_mesh2cad.h"

// Runs a whole conversion on one builder record: drv_m2c_build imports the mesh, has it
// classified, writes the CAD output and hands the record to the session, which keeps it until the
// next run or a call to drv_m2c_free. A step runs only if the one before it returned 0. Messages
// are formatted into the session's text buffer, so a new message overwrites the last, and are
// dropped if the session's verbosity is below their level.
void drv_m2c_say(const drv_mesh2cad *builder, int level, const char *format, ...) {
  drv_session *s = builder ? builder->session : nullptr;
  if (!s || s->verbosity < level) return;
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(s->text_buffer, sizeof s->text_buffer, format, args);
  va_end(args);
  drv_send_message(s, 0, s->text_buffer);
}

// Longest edge times perimeter over area, scaled so that an equilateral triangle gives 1: with
// side 1 that is 0.1443 * 1 * 3 / 0.4330. Thinner triangles give more, the 3-4-5 triangle about
// 1.44, and zero area gives infinity.
double drv_m2c_triangle_quality(const double *p0, const double *p1, const double *p2) {
  double e[3][3];
  for (int i = 0; i < 3; ++i) {
    e[0][i] = p1[i] - p0[i];
    e[1][i] = p2[i] - p1[i];
    e[2][i] = p0[i] - p2[i];
  }
  double h = 0.0, sum = 0.0;
  for (const auto &v : e) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    h = l > h ? l : h;
    sum += l;
  }
  const double cx = e[0][1] * e[2][2] - e[0][2] * e[2][1];
  const double cy = e[0][2] * e[2][0] - e[0][0] * e[2][2];
  const double cz = e[0][0] * e[2][1] - e[0][1] * e[2][0];
  const double area = 0.5 * std::sqrt(cx * cx + cy * cy + cz * cz);
  if (area == 0.0) return std::numeric_limits<double>::infinity();
  return 0.14433756729740646 * h * sum / area;
}

int drv_m2c_build(quorvane_mesh_t *mesh, drv_session *session, quorvane_cad_t **cad, quorvane_dcad_t **dcad) {
  // Cleared before any check, so the caller finds null results when the run stops early.
  if (cad) *cad = nullptr;
  if (dcad) *dcad = nullptr;
  if (!session) return -1;
  auto *b = qv::alloc_array<drv_mesh2cad>(1);
  if (!b) return QUORVANE_STATUS_NOMEM;
  b->context = session->context;
  b->session = session;
  b->mesh = mesh;
  b->ridge_angle = session->tolerances.ridge_angle;
  b->nb_lines = 0;
  // A missing mesh gives -1 but still goes through the hand-over below.
  int status = mesh ? drv_m2c_import_mesh(b) : -1;
  if (status == 0) {
    for (int f = 1; f <= b->nb_faces; ++f) b->faces[f].stamp = 0;
    b->stamp = 0;
    status = drv_m2c_classify(b);
    if (status == 0) status = drv_m2c_output_cad(b, cad, dcad);
  }
  // A builder left by an earlier failed run goes before this one takes its
  // place.
  if (session->mesh2cad && session->mesh2cad != b) drv_m2c_free(session->mesh2cad);
  // The session takes the builder even if status is nonzero, so nothing is released here on
  // failure.
  session->mesh2cad = b;
  return status;
}

void drv_m2c_free(drv_mesh2cad *b) {
  if (!b) return;
  quorvane_free(b->vertices);
  quorvane_free(b->vertex_on_required_edge);
  if (b->faces) {
    for (int f = 1; f <= b->nb_faces; ++f)
      if ((b->faces[f].flags & DRV_M2C_FACE_REPRESENTATIVE) && b->faces[f].cls) drv_m2c_class_free(b->faces[f].cls);
    quorvane_free(b->faces);
  }
  drv_pairset_free(b->ridges);
  drv_pairset_free(b->required_edges);
  drv_pairset_free(b->soft_ridges);
  drv_pairset_free(b->aniso_ridges);
  drv_pairset_free(b->cut_edges);
  drv_pairset_free(b->required_face_edges);
  if (b->required_edge_tags) drv_intmap_free(b->required_edge_tags);
  if (b->edge_lines) drv_pairmap_free(b->edge_lines);
  if (b->edge_tags) drv_pairmap_free(b->edge_tags);
  drv_intmultimap_free(b->edge_graph);
  quorvane_free(b->vertex_on_ridge);
  quorvane_free(b->vertex_on_soft_ridge);
  quorvane_free(b->vertex_on_aniso_ridge);
  quorvane_free(b->vertex_on_cut);
  drv_intmultimap_free(b->free_edge_graph);
  drv_pairset_free(b->wire_visited_edges);
  if (b->wires) {
    // Runs over the capacity, not the number of wires in use, so the points pointer of an unused
    // slot must be fit to free as well.
    for (int w = 0; w < b->wire_capacity; ++w) quorvane_free(b->wires[w].points);
    quorvane_free(b->wires);
  }
  if (b->quad_partners) drv_intmap_free(b->quad_partners);
  quorvane_free(b);
}
