// The bisection of a subdomain. The parent is meshed to recovery (its
// required entities), then gets volume vertices near the cut only (a plane
// normal to the inertia axis of its boundary) and the band of tetrahedra
// around the cut is optimised. Its inside tetrahedra take a side by their
// barycentre, smoothed so that no tetrahedron is a lone tooth of one side,
// and each half gets the input entities of its side plus the faces between
// the two sides, in the orientation that keeps its side inside. Both halves
// thus close on identical interface triangles of the band's size, whose
// vertices keep one global number: the merged mesh conforms across the cut.

#include <algorithm>
#include <cmath>
#include <limits>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_optimise.h"
#include "skarven/session/skv_phases.h"

namespace {

using plane = skv_cut_plane;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Signed distance of p to the cut, along its axis.
double cut_distance(const plane &cut, const double *p) {
  const double d[3] = {p[0] - cut.centre[0], p[1] - cut.centre[1], p[2] - cut.centre[2]};
  return dot(cut.axis, d);
}

// Vertex j of the split's numbering: kernel vertices 1..nv, then input
// vertex record j - nv. Its real coordinates and its weight.
void split_vertex(const skv_subdomain *record, int j, double p[3], double *weight) {
  const skv_kernel *kernel = record->kernel;
  if (j <= kernel->nv) {
    skv_to_user(kernel, skv_coords_of(kernel, j), p);
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[j - 1] : 0.0f;
    *weight = kernel->coef[0] != 0 ? size / kernel->coef[0] : 0.0;
    return;
  }
  const skv_input_vertex &v = record->vertices_in[j - kernel->nv - 1];
  p[0] = v.x;
  p[1] = v.y;
  p[2] = v.z;
  *weight = v.weight;
}

// Corner k of boundary triangle t: kernel faces first, then the input
// triangles (numbers up to input_offset name kernel vertices).
void corner(const skv_subdomain *record, int t, int k, double p[3]) {
  const skv_kernel *kernel = record->kernel;
  if (t < kernel->nf) {
    skv_to_user(kernel, skv_coords_of(kernel, skv_face_of(kernel, t + 1)[k]), p);
    return;
  }
  const int v = record->faces_in[t - kernel->nf].v[k];
  if (v <= record->input_offset) {
    skv_to_user(kernel, skv_coords_of(kernel, v), p);
    return;
  }
  const skv_input_vertex &r = record->vertices_in[v - record->input_offset - 1];
  p[0] = r.x;
  p[1] = r.y;
  p[2] = r.z;
}

}  // namespace

int skv_compute_inertia_axis(const skv_subdomain *record, double centre[3], double axis[3]) {
  skv_session *session = record->session;
  for (int k = 0; k < 3; ++k) centre[k] = axis[k] = 0;
  const long n = static_cast<long>(record->kernel->nf) + record->nf_in;
  if (n <= 0) return 0;
  const double w = 1.0 / (3.0 * static_cast<double>(n));
  for (long t = 0; t < n; ++t)
    for (int k = 0; k < 3; ++k) {
      double p[3];
      corner(record, static_cast<int>(t), k, p);
      for (int c = 0; c < 3; ++c) centre[c] += w * p[c];
    }
  if (session->verbose > 4)
    skv_messagef(session, "Gravity center coordinates : %e %e %e\n", centre[0], centre[1], centre[2]);
  double s[3][3] = {};
  for (long t = 0; t < n; ++t)
    for (int k = 0; k < 3; ++k) {
      double p[3];
      corner(record, static_cast<int>(t), k, p);
      const double d[3] = {p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
      for (int i = 0; i < 3; ++i)
        for (int j = i; j < 3; ++j) s[i][j] += d[i] * d[j];
    }
  bool finite = true;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      s[i][j] *= 9.313225746154785e-10;  // 2^-30: keeps large models in range
      s[j][i] = s[i][j];
      finite = finite && std::isfinite(s[i][j]);
    }
  if (session->verbose > 4)
    skv_messagef(session, "Inertia matrix : \n\t%e %e %e\n\t%e %e %e\n\t%e %e %e\n", s[0][0], s[0][1], s[0][2], s[1][0],
                 s[1][1], s[1][2], s[2][0], s[2][1], s[2][2]);
  auto fail = [&] {
    for (int k = 0; k < 3; ++k) axis[k] = 0;
    skv_message(session, -1, "ERROR : Failed to compute inertia axis!\n");
    return -1;
  };
  if (!finite) return fail();
  // Power iteration from each column: D is the step's change, A catches
  // a vector that flips sign (a negative dominant value).
  double best = 0;
  long start = 0;
  for (int c = 0; c < 3; ++c) {
    double x[3] = {s[0][c], s[1][c], s[2][c]}, y[3], r = 0;
    for (int it = 1;; ++it) {
      for (int i = 0; i < 3; ++i) y[i] = s[i][0] * x[0] + s[i][1] * x[1] + s[i][2] * x[2];
      r = std::sqrt(dot(y, y));
      if (!(r > 0) || !std::isfinite(r)) break;  // a zero start gives no candidate
      for (double &v : y) v /= r;
      double d = 0, a = 0;
      for (int i = 0; i < 3; ++i) {
        d += std::fabs(x[i] - y[i]);
        a += std::fabs(x[i] + y[i]);
      }
      if (it >= 8 && (d <= 0.01 || a <= 0.01 || it >= 300)) {
        if (d > 0.1) return fail();
        break;
      }
      for (int i = 0; i < 3; ++i) x[i] = y[i];
    }
    if (r > best && std::isfinite(r)) {
      best = r;
      start = c + 1;
      for (int i = 0; i < 3; ++i) axis[i] = y[i];
    }
  }
  if (session->verbose > 4) skv_messagef(session, "Inertia axis : %e %e %e (%ld)\n", axis[0], axis[1], axis[2], start);
  return 0;
}

int skv_tune_cut_centre(const skv_subdomain *record, skv_cut_plane *cut, const double axis[3], double ratio) {
  skv_session *session = record->session;
  const skv_kernel *kernel = record->kernel;
  if (session->verbose > 4) skv_messagef(session, "Inertia tuning with %lf ratio\n", ratio);
  const long count = static_cast<long>(record->nv_in) + kernel->nv;
  // 1 first side, 2 second side, 3 left out for the rest of the tuning.
  unsigned char *classes = qv::alloc_array<unsigned char>(count + 1);
  if (!classes) return -5;
  std::fill(classes, classes + count + 1, 0);
  double m[3] = {cut->centre[0], cut->centre[1], cut->centre[2]};
  double f1 = 0, f2 = 0, previous = 0;
  int updates = 0;
  for (;;) {
    double pos = 0, neg = 0;
    for (long j = 1; j <= count; ++j) {
      if (classes[j] == 3) continue;
      const int v = static_cast<int>(j);
      // box corners and armour never count
      if (v <= kernel->nv_bli) {
        classes[j] = 3;
        continue;
      }
      double p[3], weight;
      split_vertex(record, v, p, &weight);
      if (!(weight > 0)) {
        classes[j] = 3;
        continue;
      }
      const double d[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]};
      if (dot(d, axis) >= 0) {
        classes[j] = 1;
        ++pos;
      } else {
        classes[j] = 2;
        ++neg;
      }
    }
    const double d1 = f1 + pos, d2 = f2 + neg;
    if (session->verbose > 9)
      skv_messagef(session, "     Inertia tuning : %e %e (%e) | %e %e (%e) \n", f1, pos, d1, f2, neg, d2);
    if (d1 + d2 == 0) break;
    const double gap = std::fabs(d1 / (d1 + d2) - ratio);
    if (gap <= 1e-6 || gap == previous) break;
    unsigned char kept;
    if (d1 / (d1 + d2) > ratio) {
      f2 = d2;
      kept = 1;
    } else {
      f1 = d1;
      kept = 2;
    }
    double sum[3] = {0, 0, 0};
    long kept_count = 0;
    for (long j = 1; j <= count; ++j) {
      if (classes[j] == kept) {
        double p[3], weight;
        split_vertex(record, static_cast<int>(j), p, &weight);
        for (int k = 0; k < 3; ++k) sum[k] += p[k];
        ++kept_count;
      } else {
        classes[j] = 3;
      }
    }
    if (kept_count == 0) break;
    for (int k = 0; k < 3; ++k) m[k] = sum[k] / static_cast<double>(kept_count);
    if (session->verbose > 9)
      skv_messagef(session, "  Inertia tuning gc update : %e %e %e (%lf %lf %ld) \n", m[0], m[1], m[2], f1, f2, kept_count);
    if (++updates >= 212) break;
    previous = gap;
  }
  if (updates > 210 && session->verbose > 4) skv_message(session, 0, "  Inertia tuning process did not converge !\n");
  if (session->verbose > 4)
    skv_messagef(session, "Gravity center coordinates after tuning : %e %e %e (%lf %lf) \n", m[0], m[1], m[2], f1, f2);
  for (int k = 0; k < 3; ++k) cut->centre[k] = m[k];
  quorvane_free(classes);
  return 0;
}

namespace {

// The parent's inside: the region classes of the parent alone, the
// outside flagged on its tetrahedra.
int classify_parent(skv_subdomain *record) {
  skv_int_list *keys = skv_int_list_new(111);
  skv_int_list *faces = skv_int_list_new(111);
  int status = keys && faces ? 0 : -5;
  if (status == 0) status = skv_collect_regions(record, keys, faces);
  skv_int_map *classes = nullptr;
  if (status == 0) status = skv_merge_region_classes(keys, faces, &classes);
  if (keys) skv_int_list_free(keys);
  if (faces) skv_int_list_free(faces);
  if (status == 0) status = skv_apply_region_classes(record, classes);
  if (classes) skv_int_map_free(classes);
  skv_free_face_map(record);
  return status;
}

// The near-cut filter of the parent's local mesh: a candidate volume vertex
// is kept (0) only within four local sizes of the cut, so the parent gets a
// volume mesh around the interface and nowhere else.
int near_cut_filter(const double *point, float *values, int metric_size, void *user_data) {
  const plane &cut = *static_cast<const plane *>(user_data);
  const double t = cut_distance(cut, point);
  if (metric_size == 1) return std::fabs(t) - 4.0 * values[0] > 0 ? 1 : 0;
  // The displacement normal to the cut, measured in the metric.
  const double u[3] = {t * cut.axis[0], t * cut.axis[1], t * cut.axis[2]};
  const float *m = values;  // m11, m21, m22, m31, m32, m33
  const double e = m[0] * u[0] * u[0] + m[2] * u[1] * u[1] + m[5] * u[2] * u[2] +
                   2.0 * (m[1] * u[0] * u[1] + m[3] * u[0] * u[2] + m[4] * u[1] * u[2]);
  return e > 0 && std::sqrt(e) - 4.0 > 0 ? 1 : 0;
}

// The kernel's volume-vertex step with the near-cut filter, the parent
// staying at optimisation level 0. The outside tetrahedra are dropped
// afterwards: the band optimisation and the sides see the inside only.
int skv_mesh_with_callback(skv_subdomain *record, plane *cut) {
  skv_kernel *kernel = record->kernel;
  if (record->session->verbose > 9) skv_message(record->session, 0, "Local mesh generation \n");
  int status = skv_kernel_run_with_size_function(kernel, near_cut_filter, cut);
  if (status != SKV_OK) return status;
  if (skv_ensure_neighbours(kernel) != SKV_OK) return -5;
  skv_drop_flagged_tetrahedra(kernel);
  return skv_compress_tetrahedra_now(kernel) < 0 ? -5 : 0;
}

// First sides: by the barycentre against the cut (on the plane: side 1);
// 0 for a dead tetrahedron.
void skv_split_tetra_sides(const skv_kernel *kernel, const plane &cut, unsigned char *side) {
  side[0] = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    side[t] = 0;
    if (tv[0] == 0 || (kernel->tetra_flags && kernel->tetra_flags[t - 1])) continue;
    double b[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      double p[3];
      skv_to_user(kernel, skv_coords_of(kernel, skv_abs(tv[k])), p);
      for (int c = 0; c < 3; ++c) b[c] += 0.25 * p[c];
    }
    side[t] = cut_distance(cut, b) >= 0 ? 1 : 2;
  }
}

// The band around the cut: the interface vertices (used by both sides)
// at level 1, `rings` rings of tetrahedra grown around them, then every
// live tetrahedron whose four vertices are in the band and none a box
// corner. 0 or -5.
int skv_collect_cut_band(const skv_kernel *kernel, const unsigned char *side, int rings, skv_int_list *list) {
  unsigned char *level = qv::alloc_array<unsigned char>(kernel->nv + 1LL);
  if (!level) {
    list->count = 0;
    return -5;
  }
  std::fill(level, level + kernel->nv + 1, 0);
  for (int t = 1; t <= kernel->nt; ++t)
    if (side[t] != 0)
      for (int k = 0; k < 4; ++k) level[skv_abs(skv_tetra_of(kernel, t)[k])] |= side[t];
  for (int v = 0; v <= kernel->nv; ++v) level[v] = level[v] == 3 ? 1 : 0;
  auto has_box_vertex = [&](const int *tv) {
    for (int k = 0; k < 4; ++k)
      if (skv_abs(tv[k]) <= kernel->voffset) return true;
    return false;
  };
  for (int r = 1; r <= rings; ++r)
    for (int t = 1; t <= kernel->nt; ++t) {
      const int *tv = skv_tetra_of(kernel, t);
      if (side[t] == 0 || has_box_vertex(tv)) continue;
      int top = 0;
      for (int k = 0; k < 4; ++k) top = std::max(top, int{level[skv_abs(tv[k])]});
      if (top == r)
        for (int k = 0; k < 4; ++k)
          if (level[skv_abs(tv[k])] == 0) level[skv_abs(tv[k])] = static_cast<unsigned char>(r + 1);
    }
  int status = 0;
  for (int t = 1; t <= kernel->nt && status == 0; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    if (side[t] == 0 || has_box_vertex(tv)) continue;
    bool in = true;
    for (int k = 0; k < 4; ++k) in = in && level[skv_abs(tv[k])] > 0;
    if (in && skv_int_list_push(list, t) == 0) status = -5;
  }
  quorvane_free(level);
  return status;
}

// Interface smoothing: a tetrahedron with more faces towards the other
// side than towards its own changes side, so lone tetrahedra and teeth of
// the cut do not become pockets of the other half. At most 16 passes.
int skv_smooth_interface(const skv_kernel *kernel, unsigned char *side) {
  int moved_total = 0;
  for (int pass = 0; pass < 16; ++pass) {
    int moved = 0;
    for (int t = 1; t <= kernel->nt; ++t) {
      if (side[t] == 0) continue;
      const int *nb = skv_neighbours_of(kernel, t);
      int other = 0, same = 0;
      for (int j = 0; j < 4; ++j) {
        const int n = nb[j];
        if (n <= 0 || side[n] == 0) continue;
        if (side[n] == side[t]) ++same;
        else ++other;
      }
      if (other > same) {
        side[t] = static_cast<unsigned char>(3 - side[t]);
        ++moved;
      }
    }
    moved_total += moved;
    if (moved == 0) break;
  }
  return moved_total;
}

// What one half collects from the parent's kernel before its records are
// made: kernel vertex -> its local number (0 not taken), its triangles and
// edges in kernel numbers.
struct half_lists {
  int *local = nullptr;
  int nv = 0;
  skv_int_list *triangles = nullptr;  // (a, b, c, global)
  skv_int_list *edges = nullptr;      // (a, b, global)
  int take(int v) {
    if (local[v] == 0) local[v] = ++nv;
    return local[v];
  }
};

int make_half(skv_subdomain *parent, half_lists &h, const int *numbers, int first, int last, int next_number,
              int last_number, skv_subdomain **out) {
  *out = nullptr;
  skv_kernel *kernel = parent->kernel;
  if (h.nv == 0 || h.triangles->count == 0) return -1;
  skv_subdomain *half = skv_subdomain_new(parent->session);
  if (!half) return -5;
  const int nf = h.triangles->count / 4, ne = h.edges->count / 3;
  if (skv_resize_input_records(half, h.nv, ne, nf) != 0) {
    skv_subdomain_delete(half);
    return -5;
  }
  half->nv_in = h.nv;
  half->ne_in = ne;
  half->nf_in = nf;
  half->input_offset = 0;
  double lo[3], hi[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::numeric_limits<double>::infinity();
    hi[k] = -lo[k];
  }
  float *sizes = qv::alloc_array<float>(h.nv);
  if (!sizes) {
    skv_subdomain_delete(half);
    return -5;
  }
  for (int v = 1; v <= kernel->nv; ++v) {
    const int l = h.local[v];
    if (l == 0) continue;
    double xyz[3];
    skv_to_user(kernel, skv_coords_of(kernel, v), xyz);
    half->vertices_in[l - 1] = skv_input_vertex{xyz[0], xyz[1], xyz[2], 0.0f, numbers[v]};
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    sizes[l - 1] = kernel->coef[0] != 0 ? static_cast<float>(size / kernel->coef[0]) : 0.0f;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::fmin(lo[k], xyz[k]);
      hi[k] = std::fmax(hi[k], xyz[k]);
    }
  }
  for (int i = 0; i < nf; ++i) {
    const int *t = h.triangles->items + 4 * i;
    half->faces_in[i] = skv_input_triangle{{h.local[t[0]], h.local[t[1]], h.local[t[2]]}, t[3]};
  }
  for (int i = 0; i < ne; ++i) {
    const int *e = h.edges->items + 3 * i;
    half->edges_in[i] = skv_input_edge{{h.local[e[0]], h.local[e[1]]}, e[2]};
  }
  // Sizes from the half's own triangles, the parent's where it had one:
  // the interface vertices the meshing made have none.
  double smallest = 0;
  int status = skv_compute_vertex_weights(half, &smallest);
  for (int i = 0; i < h.nv && status == 0; ++i)
    if (sizes[i] > 0) half->vertices_in[i].weight = sizes[i];
  quorvane_free(sizes);
  half->nv_total = parent->nv_total;
  half->ne_total = parent->ne_total;
  half->nf_total = parent->nf_total;
  half->first = first;
  half->last = last;
  half->mid = (first + last) / 2;
  half->next_vertex_number = next_number;
  half->last_vertex_number = last_number;
  if (status == 0) status = skv_prepare_subdomain_kernel(half, lo, hi, smallest);
  if (status != 0) {
    skv_subdomain_delete(half);
    return status;
  }
  *out = half;
  return 0;
}

int split(skv_subdomain *record, skv_subdomain **first, skv_subdomain **second) {
  const double share = (record->mid - record->first + 1.0) / (record->last - record->first + 1.0);
  plane cut{};
  int status = skv_compute_inertia_axis(record, cut.centre, cut.axis);
  // A boundary without extent still needs a direction to cut across.
  if (status == 0 && dot(cut.axis, cut.axis) == 0) cut.axis[0] = 1;
  if (status == 0) status = skv_tune_cut_centre(record, &cut, cut.axis, share);
  if (status == 0) status = skv_mesh_required_entities(record);
  if (status == 0) status = classify_parent(record);
  if (status == 0) status = skv_mesh_with_callback(record, &cut);
  skv_kernel *kernel = record->kernel;
  if (status == 0 && (skv_ensure_neighbours(kernel) != SKV_OK ||
                      (!kernel->required_faces_table && skv_build_required_tables(kernel) != SKV_OK)))
    status = -5;
  if (status != 0) return status;
  // The band around the cut is optimised before the sides are final.
  if (kernel->nt > 0) {
    unsigned char *first_sides = qv::alloc_array<unsigned char>(kernel->nt + 1LL);
    skv_int_list *band = skv_int_list_new(11783);
    status = first_sides && band ? 0 : -5;
    if (status == 0) {
      skv_split_tetra_sides(kernel, cut, first_sides);
      status = skv_collect_cut_band(kernel, first_sides, 2, band);
    }
    if (status == 0 && band->count > 0) status = skv_optimise_tetra_list(kernel, band);
    quorvane_free(first_sides);
    if (band) skv_int_list_free(band);
    if (status == 0 && (skv_ensure_neighbours(kernel) != SKV_OK ||
                        (!kernel->required_faces_table && skv_build_required_tables(kernel) != SKV_OK)))
      status = -5;
    if (status != 0) return status;
  }

  const int nv = kernel->nv, nt = kernel->nt, nf = kernel->nf;
  // side[t]: 0 outside or dead, 1 first half, 2 second half.
  unsigned char *side = qv::alloc_array<unsigned char>(nt + 1LL);
  unsigned char *face_halves = qv::alloc_array<unsigned char>(nf + 1LL);
  int *numbers = qv::alloc_array<int>(nv + 1LL);
  half_lists halves[2];
  for (half_lists &h : halves) {
    h.local = qv::alloc_array<int>(nv + 1LL);
    h.triangles = skv_int_list_new(4 * (nf / 2 + 11));
    h.edges = skv_int_list_new(3 * (kernel->ne / 2 + 11));
  }
  skv_map<qv::triple_key> *face_index = skv_int_map_new<qv::triple_key>(nf + 1, nf + 1);
  status = side && face_halves && numbers && face_index ? 0 : -5;
  for (half_lists &h : halves)
    if (!h.local || !h.triangles || !h.edges) status = -5;
  auto finish = [&](int s) {
    quorvane_free(side);
    quorvane_free(face_halves);
    quorvane_free(numbers);
    for (half_lists &h : halves) {
      quorvane_free(h.local);
      if (h.triangles) skv_int_list_free(h.triangles);
      if (h.edges) skv_int_list_free(h.edges);
    }
    if (face_index) skv_int_map_free(face_index);
    return s;
  };
  if (status != 0) return finish(status);
  std::fill(face_halves, face_halves + nf + 1, 0);
  for (half_lists &h : halves) std::fill(h.local, h.local + nv + 1, 0);
  for (int v = 1; v <= nv; ++v)
    numbers[v] = v <= record->vertex_global.count && record->vertex_global.items ? record->vertex_global.items[v - 1] : 0;
  for (int f = 1; f <= nf; ++f) {
    const int *fv = skv_face_of(kernel, f);
    if (skv_int_map_put(face_index, qv::int_triple{fv[0], fv[1], fv[2]}, f) == 0) return finish(-5);
  }
  auto user_point = [&](int v, double out[3]) { skv_to_user(kernel, skv_coords_of(kernel, v), out); };
  skv_split_tetra_sides(kernel, cut, side);
  skv_smooth_interface(kernel, side);
  // Input faces go to the halves of the inside tetrahedra on them; the
  // faces between the two sides close both halves.
  long long next_number = record->next_vertex_number;
  for (int t = 1; t <= nt && status == 0; ++t) {
    if (side[t] == 0) continue;
    const int *tv = skv_tetra_of(kernel, t);
    const int *nb = skv_neighbours_of(kernel, t);
    half_lists &h = halves[side[t] - 1];
    for (int j = 0; j < 4 && status == 0; ++j) {
      const int *o = skv_application_face[j];
      const int f[3] = {skv_abs(tv[o[0]]), skv_abs(tv[o[1]]), skv_abs(tv[o[2]])};
      if (skv_is_required_face(kernel, f[0], f[1], f[2])) {
        if (const int *r = skv_int_map_find(face_index, qv::int_triple{f[0], f[1], f[2]}))
          face_halves[*r] |= static_cast<unsigned char>(side[t]);
        continue;
      }
      const int n = nb[j];
      if (n <= 0 || side[n] == 0 || side[n] == side[t]) continue;
      for (int v : f)
        if (numbers[v] == 0) {
          if (next_number > record->last_vertex_number) {
            status = -1;
            break;
          }
          numbers[v] = static_cast<int>(next_number++);
        }
      // Reversed against the tetrahedron's own face order: the half's side
      // of the triangle is inside.
      for (int value : {f[0], f[2], f[1], 0})
        if (skv_int_list_push(h.triangles, value) == 0) status = -5;
    }
  }
  auto side_of = [&](const int *v, int n) {
    double c[3] = {0, 0, 0};
    for (int k = 0; k < n; ++k) {
      double p[3];
      user_point(v[k], p);
      for (int i = 0; i < 3; ++i) c[i] += p[i] / n;
    }
    return cut_distance(cut, c) >= 0 ? 1 : 2;
  };
  for (int f = 1; f <= nf && status == 0; ++f) {
    const int *fv = skv_face_of(kernel, f);
    const int g = f <= record->face_global.count ? record->face_global.items[f - 1] : 0;
    // A face with no inside tetrahedron on either side still reaches the
    // output, from the half of its centroid.
    const unsigned char mask = face_halves[f] != 0 ? face_halves[f] : static_cast<unsigned char>(side_of(fv, 3));
    for (int s = 0; s < 2 && status == 0; ++s)
      if (mask & (1 << s))
        for (int value : {fv[0], fv[1], fv[2], g})
          if (skv_int_list_push(halves[s].triangles, value) == 0) status = -5;
  }
  for (half_lists &h : halves)
    for (int i = 0; i < h.triangles->count; i += 4)
      for (int k = 0; k < 3; ++k) h.take(h.triangles->items[i + k]);
  for (int e = 1; e <= kernel->ne && status == 0; ++e) {
    const int *ev = skv_edge_of(kernel, e);
    const int g = e <= record->edge_global.count ? record->edge_global.items[e - 1] : 0;
    bool placed = false;
    for (half_lists &h : halves)
      if (h.local[ev[0]] != 0 && h.local[ev[1]] != 0) {
        placed = true;
        for (int value : {ev[0], ev[1], g})
          if (skv_int_list_push(h.edges, value) == 0) status = -5;
      }
    if (placed || status != 0) continue;
    half_lists &h = halves[side_of(ev, 2) - 1];
    h.take(ev[0]);
    h.take(ev[1]);
    for (int value : {ev[0], ev[1], g})
      if (skv_int_list_push(h.edges, value) == 0) status = -5;
  }
  // Input vertices on no entity go by their position.
  for (int v = kernel->nv_bli + 1; v <= kernel->nv_fix && v <= nv; ++v)
    if (numbers[v] > 0 && halves[0].local[v] == 0 && halves[1].local[v] == 0) halves[side_of(&v, 1) - 1].take(v);
  if (status != 0) return finish(status);

  // The free numbers left split in two ranges.
  const long long lo = next_number, hi = record->last_vertex_number;
  const long long middle = lo + (hi - lo) / 2;
  status = make_half(record, halves[0], numbers, record->first, record->mid, static_cast<int>(lo),
                     static_cast<int>(std::min(middle, hi)), first);
  if (status == 0)
    status = make_half(record, halves[1], numbers, record->mid + 1, record->last, static_cast<int>(std::min(middle + 1, hi)),
                       static_cast<int>(hi), second);
  if (status != 0) {
    skv_subdomain_delete(*first);
    *first = nullptr;
  }
  return finish(status);
}

}  // namespace

int skv_split_subdomain(skv_subdomain *record, skv_subdomain **first, skv_subdomain **second) {
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (!record || !first || !second) return -1;
  if (record->last <= record->first) return 0;
  return split(record, first, second);
}
