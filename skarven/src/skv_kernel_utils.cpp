// Kernel utilities of the session layer.

#include "skarven/src/skv_kernel_utils.h"

#include <cmath>

#include "skarven/kernel/skv_constraints.h"

namespace {

// From step 8 on, the view callbacks below take coordinates as stored and leave out the first
// voffset vertices; before that they convert to user units and number every vertex. All of them
// must use this one test, or the vertex numbers in triangles and tetrahedra would no longer match
// the coordinates.
bool finished(const skv_kernel *k) { return k->step >= 8; }

const skv_kernel *of(void *u) { return static_cast<const skv_kernel *>(u); }

quorvane_status_t vertex_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = finished(of(u)) ? of(u)->nv - of(u)->voffset : of(u)->nv;
  return 0;
}
// View numbers are 1-based. With voffset 8 and nv 108, a finished kernel shows 100 vertices and
// view vertex 1 reads kernel vertex 9.
quorvane_status_t coordinates(int i, double xyz[3], void *u) {
  if (!u) return -1;
  const skv_kernel *k = of(u);
  const int v = finished(k) ? i + k->voffset : i;
  if (v < 1 || v > k->nv) return -1;
  const double *p = skv_coords_of(k, v);
  if (finished(k)) {
    for (int a = 0; a < 3; ++a) xyz[a] = p[a];
  } else {
    skv_to_user(k, p, xyz);
  }
  return 0;
}
quorvane_status_t triangle_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->nf;
  return 0;
}
quorvane_status_t triangle_vertices(int i, int *v, void *u) {
  if (!u || i < 1 || i > of(u)->nf) return -1;
  const int shift = finished(of(u)) ? of(u)->voffset : 0;
  for (int k = 0; k < 3; ++k) v[k] = skv_face_of(of(u), i)[k] - shift;
  return 0;
}
quorvane_status_t tetra_count(int *n, void *u) {
  if (!n || !u) return -1;
  *n = of(u)->nt;
  return 0;
}
quorvane_status_t tetra_vertices(int i, int *v, void *u) {
  if (!u || i < 1 || i > of(u)->nt) return -1;
  const int *tv = skv_tetra_of(of(u), i);
  const bool done = finished(of(u));
  // Before the end a corner may carry a minus sign as a mark, so the sign is dropped to give the
  // vertex number.
  for (int k = 0; k < 4; ++k) v[k] = done ? tv[k] - of(u)->voffset : skv_abs(tv[k]);
  return 0;
}
// A tetrahedron whose first corner is zero or negative gets tag 0. Live ones get 1 while the
// kernel works; once it has finished, the tag is read from the first slot of the neighbour row, or
// is 0 without that table.
quorvane_status_t tetra_tag(int i, int *value, void *u) {
  if (!u || i < 1 || i > of(u)->nt) return -1;
  const skv_kernel *k = of(u);
  if (skv_tetra_of(k, i)[0] <= 0) {
    *value = 0;
  } else {
    *value = finished(k) ? (k->tetra_neighbours ? skv_neighbours_of(k, i)[0] : 0) : 1;
  }
  return 0;
}

// Orientation value over the summed squares of the six edges raised to 3/2. That divisor is a
// length cubed, and the sign of the orientation survives, so an inverted tetrahedron scores on the
// other side of zero.
double quality(const double *p0, const double *p1, const double *p2, const double *p3) {
  const double *p[4] = {p0, p1, p2, p3};
  double k = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      for (int a = 0; a < 3; ++a) k += (p[i][a] - p[j][a]) * (p[i][a] - p[j][a]);
  // Written as a negation so that NaN is caught along with four coincident points, before the
  // division.
  if (!(k > 0)) return 0;
  return skv_orientation(p0, p1, p2, p3) / (k * std::sqrt(k));
}

// The worst quality in the ball decides; an empty ball gives the starting 100000.
double ball_quality(const skv_kernel *kernel, const qv::int_array *ball) {
  double q = 100000;
  for (int i = 0; i < ball->count; ++i) {
    const int *tv = skv_tetra_of(kernel, ball->items[i]);
    q = std::fmin(q, quality(skv_coords_of(kernel, skv_abs(tv[0])), skv_coords_of(kernel, skv_abs(tv[1])),
                             skv_coords_of(kernel, skv_abs(tv[2])), skv_coords_of(kernel, skv_abs(tv[3]))));
  }
  return q;
}

}  // namespace

void skv_free_kernel_work_tables(skv_kernel *kernel) {
  skv_free_tetra_tag16a(kernel);
  skv_free_tetra_marks(kernel);
  skv_free_tetra_tag16b(kernel);
  skv_free_vertex_tetra_table(kernel);
  skv_free_vertex_marks(kernel);
}

int skv_kernel_reset_parameters(skv_kernel *kernel) {
  if (!kernel) return -1;
  kernel->gradation = 1.05;
  // Natural logarithm of the 1.05 above: change the two together.
  kernel->log_gradation = 0.04879016416943205;
  kernel->optimisation_level = 3;
  kernel->verbose = 1;
  kernel->debug = 0;
  kernel->phase_one_flag = 0;
  kernel->metric_size = 1;
  kernel->min_size = kernel->max_size = 0;
  kernel->min_size_scaled = kernel->max_size_scaled = 0;
  kernel->metric_subsegment_length = 0.5f;
  kernel->metric_subsegment_level = 11;
  return 0;
}

// The view is built on the first call and kept in the kernel. Its callbacks hold the kernel's
// pointer and read its arrays, so it must not be used after the kernel is gone.
int skv_kernel_mesh_view(skv_kernel *kernel, quorvane_mesh_t **out) {
  if (!out) return -1;
  if (!kernel) {
    *out = nullptr;
    return -1;
  }
  if (!kernel->mesh_view) {
    quorvane_mesh_t *mesh = quorvane_mesh_new(kernel->context);
    if (!mesh) return SKV_NOMEM;
    quorvane_context_detach_object(kernel->context, mesh);  // the kernel frees it
    void *u = kernel;
    // Joined with a plain | so that every setter runs and one nonzero status is enough to fail.
    const int status = quorvane_mesh_set_get_vertex_count(mesh, vertex_count, u) |
                       quorvane_mesh_set_get_vertex_coordinates(mesh, coordinates, u) |
                       quorvane_mesh_set_get_triangle_count(mesh, triangle_count, u) |
                       quorvane_mesh_set_get_triangle_vertices(mesh, triangle_vertices, u) |
                       quorvane_mesh_set_get_tetrahedron_count(mesh, tetra_count, u) |
                       quorvane_mesh_set_get_tetrahedron_vertices(mesh, tetra_vertices, u) |
                       quorvane_mesh_set_get_tetrahedron_tag(mesh, tetra_tag, u);
    if (status != 0) {
      // mesh_view is still null here, so a later call builds the view afresh.
      quorvane_mesh_delete(mesh);
      return SKV_NOMEM;
    }
    kernel->mesh_view = mesh;
  }
  kernel->mesh_view_stale = 0;
  *out = kernel->mesh_view;
  return 0;
}

int skv_clear_negative_tetra_marks(skv_kernel *kernel) {
  for (int t = 1; t <= kernel->nt; ++t) {
    int *tv = skv_tetra_of(kernel, t);
    if (tv[0] < 0) tv[0] = 0;
  }
  return 0;
}

// Returns 0 without a table, and also when a corner lies beyond nv_fix, which spares the lookup.
int skv_find_constrained_triangle(const skv_kernel *kernel, int u, int v, int w) {
  const skv_constraint_table *table = kernel->required_faces_table;
  if (!table || u > kernel->nv_fix || v > kernel->nv_fix || w > kernel->nv_fix) return 0;
  const int tuple[3] = {u, v, w};
  return skv_constraint_table_find(table, 3, tuple);
}

// Tries one move of vertex a in place and undoes it unless both the quality test and the caller
// agree. The return is 0 either way; the outcome is in accepted.
int skv_relax_vertex(skv_kernel *kernel, int a, const qv::int_array *ball, double factor, int *accepted,
                     skv_accept_fn accept, void *user_data) {
  *accepted = 0;
  // Also replaces NaN. With 0.95, a ball whose worst quality was 0.100 may drop to 0.095.
  if (!(factor > 0)) factor = 0.95;
  const int n = ball->count;
  if (n == 0) return 0;
  const double q0 = ball_quality(kernel, ball);
  double sum[3] = {0, 0, 0};
  // Samples every fifth tetrahedron to save work: a ball of 11 uses entries 0, 5 and 10. The
  // quality tests still cover the whole ball.
  for (int i = 0; i < n; i += 5) {
    const int t = ball->items[i];
    const int *tv = skv_tetra_of(kernel, t);
    int j = 0;
    while (j < 4 && skv_abs(tv[j]) != a) ++j;
    if (j == 4) continue;
    const int *f = skv_opposite_face[j];
    const double *p[3] = {skv_coords_of(kernel, skv_abs(tv[f[0]])), skv_coords_of(kernel, skv_abs(tv[f[1]])),
                          skv_coords_of(kernel, skv_abs(tv[f[2]]))};
    // Side lengths opposite each corner weigh it into the incentre.
    double side[3], perimeter = 0;
    for (int k = 0; k < 3; ++k) {
      const double *x = p[(k + 1) % 3], *y = p[(k + 2) % 3];
      side[k] = std::sqrt((x[0] - y[0]) * (x[0] - y[0]) + (x[1] - y[1]) * (x[1] - y[1]) + (x[2] - y[2]) * (x[2] - y[2]));
      perimeter += side[k];
    }
    double u[3], w[3], normal[3];
    for (int k = 0; k < 3; ++k) {
      u[k] = p[1][k] - p[0][k];
      w[k] = p[2][k] - p[0][k];
    }
    // The face is ordered so that its normal points toward a.
    normal[0] = u[1] * w[2] - u[2] * w[1];
    normal[1] = u[2] * w[0] - u[0] * w[2];
    normal[2] = u[0] * w[1] - u[1] * w[0];
    const double nn = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(nn > 0) || !(perimeter > 0)) continue;
    // Dividing by the normal's length makes the offset 0.272 of the perimeter. For an equilateral
    // face of side 1 that is 0.8165, the height of a regular tetrahedron on it.
    const double lift = perimeter * 0.2721655269759087 / nn;
    for (int k = 0; k < 3; ++k)
      sum[k] += (side[0] * p[0][k] + side[1] * p[1][k] + side[2] * p[2][k]) / perimeter + lift * normal[k];
  }
  double *x = skv_coords_of(kernel, a);
  // ball_quality reads the kernel's own coordinates, so the trial position has to be written there
  // and the old one kept for undoing.
  const double saved[3] = {x[0], x[1], x[2]};
  for (int k = 0; k < 3; ++k) x[k] = saved[k] + (5.0 / (n + 4) * sum[k] - saved[k]) * 0.16;
  bool keep = ball_quality(kernel, ball) >= factor * q0;
  if (keep) {
    double user[3];
    skv_to_user(kernel, x, user);
    // Asked last, in user units, and only for a move that passed the quality test. A null accept
    // refuses every move.
    keep = accept && accept(user, user_data) != 0;
  }
  if (keep) {
    *accepted = 1;
  } else {
    for (int k = 0; k < 3; ++k) x[k] = saved[k];
  }
  return 0;
}

// record[1] equal to zero means unset, so a zero value is refused, as is a second set, even with
// the same value.
int skv_set_once(int *record, int value) {
  if (!record || value == 0 || record[1] != 0) return -1;
  record[1] = value;
  return 0;
}
