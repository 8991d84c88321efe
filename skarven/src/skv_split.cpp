// The bisection of a subdomain. The cut is a plane normal to the inertia
// axis of its boundary. Only the input entities that cross it go into the
// parent's kernel, which is recovered, gets volume vertices near the cut
// only, and has the band of tetrahedra around the cut optimised. Every
// tetrahedron takes a side by its barycentre, smoothed so that no
// tetrahedron is a lone tooth of one side. Each half then takes the
// tetrahedra of its side with their vertices, edges and faces, and the
// input records wholly on its side: the interface is the open faces both
// halves share, whose vertices are fixed in both and keep one global
// number, so the merged mesh conforms across the cut. The parent meshes a
// band around the cut, never its whole boundary.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "common/numerics/jacobi.h"
#include "common/numerics/number_io.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_optimise.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_split_grid.h"

namespace {

using plane = skv_cut_plane;

// Signed distance of p to the cut, along its axis.
double cut_distance(const plane &cut, const double *p) {
  const double d[3] = {p[0] - cut.centre[0], p[1] - cut.centre[1], p[2] - cut.centre[2]};
  return qv::dot3(cut.axis, d);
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

// The scatter matrix of the boundary triangles' corners about CENTRE,
// times 2^-30 (large models stay in range); false when it is not finite.
bool boundary_scatter(const skv_subdomain *record, const double centre[3], double s[3][3]) {
  const long n = static_cast<long>(record->kernel->nf) + record->nf_in;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = 0;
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
      s[i][j] *= 9.313225746154785e-10;  // 2^-30
      s[j][i] = s[i][j];
      finite = finite && std::isfinite(s[i][j]);
    }
  return finite;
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
  double s[3][3];
  const bool finite = boundary_scatter(record, centre, s);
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
      r = std::sqrt(qv::dot3(y, y));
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
  if (!classes) return SKV_NOMEM;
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
      if (qv::dot3(d, axis) >= 0) {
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

// The near-cut filter of the parent's local mesh: a candidate volume vertex
// is kept (0) only within the band's local sizes of the cut (metric units
// along its normal), inside the split grid, and not in a cell that only
// the box of a boundary entity reaches: the parent gets a volume mesh
// around the interface and nowhere else.
int skv_near_cut_filter(const double *point, float *values, int metric_size, void *user_data) {
  const plane &cut = *static_cast<const plane *>(user_data);
  const double t = cut_distance(cut, point);
  if (metric_size == 1) {
    if (std::fabs(t) - kSkvCutBand * values[0] > 0) return 1;
  } else {
    // The displacement normal to the cut, measured in the metric.
    const double u[3] = {t * cut.axis[0], t * cut.axis[1], t * cut.axis[2]};
    const float *m = values;  // m11, m21, m22, m31, m32, m33
    const double e = qv::metric::square_length(m, u);
    if (e > 0 && std::sqrt(e) - kSkvCutBand > 0) return 1;
  }
  if (!cut.grid) return 0;
  const int cell = skv_split_grid_strict_index(cut.grid, point);
  if (cell < 0) return 1;
  const unsigned flags = cut.grid->flags[cell];
  if ((flags & 0x02u) || ((flags & SKV_CELL_BOUNDARY) && !(flags & SKV_CELL_CROSSING))) return 1;
  return 0;
}

namespace {

// The kernel's volume-vertex step with the near-cut filter, the parent
// staying at optimisation level 0. Every tetrahedron stays: the halves take
// the outside too, their region classes come after the split.
int skv_mesh_with_callback(skv_subdomain *record, plane *cut) {
  skv_kernel *kernel = record->kernel;
  if (record->session->verbose > 9) skv_message(record->session, 0, "Local mesh generation \n");
  int status = skv_kernel_run_with_size_function(kernel, skv_near_cut_filter, cut);
  if (status != SKV_OK) return status;
  if (skv_ensure_neighbours(kernel) != SKV_OK) return SKV_NOMEM;
  return skv_compress_tetrahedra_now(kernel) < 0 ? -5 : 0;
}

}  // namespace

// First sides: by the barycentre against the cut (on the plane: side 1);
// 0 for a dead tetrahedron.
void skv_split_tetra_sides(const skv_kernel *kernel, const plane &cut, unsigned char *side) {
  side[0] = 0;
  for (int t = 1; t <= kernel->nt; ++t) {
    const int *tv = skv_tetra_of(kernel, t);
    side[t] = 0;
    if (tv[0] == 0) continue;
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
int skv_collect_cut_band(const skv_kernel *kernel, const unsigned char *side, int rings, qv::int_array *list) {
  unsigned char *level = qv::alloc_array<unsigned char>(kernel->nv + 1LL);
  if (!level) {
    list->count = 0;
    return SKV_NOMEM;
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
    if (in && qv::int_array_push(list, t) == 0) status = -5;
  }
  quorvane_free(level);
  return status;
}

int skv_interface_levels(const skv_kernel *kernel, const unsigned char *side, unsigned char *levels, int rings) {
  const int nv = kernel->nv;
  std::fill(levels, levels + nv + 1, 0);
  auto live = [&](int t) { return side[t] != 0 && skv_tetra_of(kernel, t)[0] != 0; };
  for (int t = 1; t <= kernel->nt; ++t)
    if (live(t))
      for (int k = 0; k < 4; ++k) levels[skv_abs(skv_tetra_of(kernel, t)[k])] |= side[t];
  int count = 0;
  for (int v = 1; v <= nv; ++v) count += levels[v] == 3;
  if (count == 0) return 0;
  for (int v = 0; v <= nv; ++v) levels[v] = levels[v] == 3 ? 1 : 0;
  for (int level = 2; level <= rings + 1; ++level)
    for (int t = 1; t <= kernel->nt; ++t) {
      if (!live(t)) continue;
      const int *tv = skv_tetra_of(kernel, t);
      if (levels[skv_abs(tv[0])] != level - 1 && levels[skv_abs(tv[1])] != level - 1) continue;
      for (int k = 0; k < 4; ++k)
        if (levels[skv_abs(tv[k])] == 0) levels[skv_abs(tv[k])] = static_cast<unsigned char>(level);
    }
  return count;
}

namespace {

// The work of the interface smoothing: levels, the interface list and the
// ball of the vertex at hand split by side.
struct interface_smoothing {
  skv_kernel *kernel;
  unsigned char *side;
  int rings;
  const plane &cut;
  unsigned char *levels = nullptr;
  unsigned char *visited = nullptr;
  qv::int_array *interface = nullptr, *first_side = nullptr, *other_side = nullptr, *stack = nullptr;

  ~interface_smoothing() {
    quorvane_free(levels);
    quorvane_free(visited);
    for (qv::int_array *l : {interface, first_side, other_side, stack})
      if (l) qv::int_array_free(l);
  }

  bool talk() const { return kernel->verbose > 9; }
  bool live(int t) const { return t > 0 && skv_tetra_of(kernel, t)[0] != 0; }

  // The level-1 vertices in increasing order. 0 or -5.
  int list_interface() {
    interface->count = 0;
    for (int v = 1; v <= kernel->nv; ++v)
      if (levels[v] == 1 && qv::int_array_push(interface, v) == 0) return SKV_NOMEM;
    return 0;
  }

  // Ball of h, depth first through the faces holding h from the
  // tetrahedron the vertex table gives, by side. 0 or -5.
  int ball_of(int h) {
    first_side->count = other_side->count = stack->count = 0;
    const int start = kernel->vertex_tetra[h - 1];
    if (!live(start)) return 0;
    if (skv_fresh_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
    const int mark = kernel->tetra_mark;
    kernel->tetra_marks[start] = mark;
    if (qv::int_array_push(stack, start) == 0) return SKV_NOMEM;
    while (stack->count > 0) {
      const int g = stack->items[--stack->count];
      if (qv::int_array_push(side[g] == 1 ? first_side : other_side, g) == 0) return SKV_NOMEM;
      const int *tv = skv_tetra_of(kernel, g);
      const int *nb = skv_neighbours_of(kernel, g);
      for (int j = 0; j < 4; ++j) {
        const int n = nb[j];
        if (skv_abs(tv[j]) == h || !live(n) || kernel->tetra_marks[n] == mark) continue;
        kernel->tetra_marks[n] = mark;
        if (qv::int_array_push(stack, n) == 0) return SKV_NOMEM;
      }
    }
    return 0;
  }

  // Gives tetrahedron g side s; its vertices other than `except` not yet
  // at level 1 join the interface. 0 or -5.
  int move(int g, unsigned char s, int except) {
    side[g] = s;
    for (int k = 0; k < 4; ++k) {
      const int v = skv_abs(skv_tetra_of(kernel, g)[k]);
      if (v == except || levels[v] == 1) continue;
      levels[v] = 1;
      if (qv::int_array_push(interface, v) == 0) return SKV_NOMEM;
    }
    return 0;
  }

  // Phase 1: the ball of an interface vertex goes to one side when that
  // leaves fewer interface faces around it, at most 16 passes. The number
  // of passes made, or -5.
  int smooth() {
    long swaps_total = 0, moved_total = 0;
    int pass = 0;
    for (long moved = 1; moved > 0 && pass < 16;) {
      ++pass;
      if (talk()) skv_kernel_infof(kernel, " vertex count in interface : %ld \n", long{interface->count});
      long swaps = 0;
      moved = 0;
      for (int i = interface->count - 1; i >= 0; --i) {
        const int h = interface->items[i];
        if (h <= kernel->voffset || h > kernel->nv) continue;
        if (ball_of(h) != 0) return SKV_NOMEM;
        bool touches[2] = {false, false};
        double outer[2] = {0, 0}, faces = 0;  // O1, O2 and t
        for (const qv::int_array *ball : {first_side, other_side})
          for (int b = 0; b < ball->count; ++b) {
            const int g = ball->items[b];
            const int own = side[g] == 1 ? 0 : 1;
            const int *tv = skv_tetra_of(kernel, g);
            const int *nb = skv_neighbours_of(kernel, g);
            for (int k = 0; k < 4; ++k)
              if (levels[skv_abs(tv[k])] == 0) touches[own] = true;
            for (int j = 0; j < 4; ++j) {
              const int n = nb[j];
              if (!live(n)) continue;
              const bool outer_face = skv_abs(tv[j]) == h;
              if (side[n] == side[g]) {
                if (outer_face) outer[own] += 1;
              } else if (outer_face) {
                faces += 1;
                outer[1 - own] += 1;
              } else {
                faces += 0.5;
              }
            }
          }
        if (first_side->count == 0 || other_side->count == 0) continue;
        const qv::int_array *movers = nullptr;
        unsigned char target = 0;
        double after = 0;
        if (!touches[0] && outer[1] > outer[0]) {
          movers = first_side;
          target = 2;
          after = outer[0];
        } else if (!touches[1]) {
          movers = other_side;
          target = 1;
          after = outer[1];
        }
        if (!movers || !(after < faces)) continue;
        for (int b = 0; b < movers->count; ++b)
          if (move(movers->items[b], target, 0) != 0) return SKV_NOMEM;
        ++swaps;
        moved += movers->count;
      }
      if (talk())
        skv_kernel_infof(kernel, " pass %ld : %ld vertex swap (%ld tetrahedra) (%ld) \n", long{pass}, swaps, moved,
                         long{interface->count});
      swaps_total += swaps;
      moved_total += moved;
    }
    if (talk())
      skv_kernel_infof(kernel, " Interface smoothing : %ld vertex swap (%ld tetrahedra) \n", swaps_total, moved_total);
    return pass;
  }

  // Phase 2: the ball of an interface vertex whose grid cell lies on one
  // side of the cut takes that side; each vertex at most once. 0 or -5.
  int strengthen() {
    const int around = skv_interface_levels(kernel, side, levels, rings);
    if (talk()) skv_kernel_infof(kernel, " Interface geometrical smoothing  on %ld vertices \n", long{around});
    const int count = skv_interface_levels(kernel, side, levels, 0);
    if (talk()) skv_kernel_infof(kernel, " Interface strengthening on %ld vertices \n", long{count});
    if (list_interface() != 0) return SKV_NOMEM;
    visited = qv::alloc_array<unsigned char>(kernel->nv + 1LL);
    if (!visited) return SKV_NOMEM;
    std::fill(visited, visited + kernel->nv + 1, 0);
    constexpr unsigned both = SKV_CELL_SIDE_UPPER | SKV_CELL_SIDE_LOWER;
    for (int pass = 1; pass <= 2; ++pass) {
      long strengthened = 0, changed = 0, seen = 0;
      for (int i = 0; i < interface->count; ++i) {
        const int h = interface->items[i];
        if (h == 0 || h > kernel->nv) continue;
        if (h <= kernel->voffset || (h > kernel->nv_fix && h <= kernel->nv_bli)) {
          interface->items[i] = 0;
          continue;
        }
        if (!cut.grid) continue;
        double p[3];
        skv_to_user(kernel, skv_coords_of(kernel, h), p);
        const int cell = skv_split_grid_strict_index(cut.grid, p);
        if (cell < 0) continue;
        const unsigned flags = cut.grid->flags[cell] & both;
        if (flags == both || flags == 0) continue;
        if (visited[h]) {
          ++seen;
          continue;
        }
        visited[h] = 1;
        interface->items[i] = 0;
        levels[h] = 0;
        if (ball_of(h) != 0) return SKV_NOMEM;
        const unsigned char target = flags == SKV_CELL_SIDE_UPPER ? 1 : 2;
        const qv::int_array *movers = target == 1 ? other_side : first_side;
        for (int b = movers->count - 1; b >= 0; --b) {
          if (move(movers->items[b], target, h) != 0) return SKV_NOMEM;
          ++changed;
        }
        ++strengthened;
      }
      if (talk())
        skv_kernel_infof(kernel, " Interface strengthening : %ld (%ld) swap (%ld) / %ld \n", strengthened, changed, seen,
                         long{pass});
      if (changed == 0) break;
    }
    return 0;
  }
};

}  // namespace

// Interface smoothing, then strengthening along the grid's one-sided
// cells: only the side array changes.
int skv_smooth_interface(skv_kernel *kernel, unsigned char *side, int rings, const plane &cut, int *passes) {
  if (passes) *passes = 0;
  interface_smoothing w{kernel, side, rings, cut};
  w.levels = qv::alloc_array<unsigned char>(kernel->nv + 1LL);
  if (!w.levels) return SKV_NOMEM;
  const int count = skv_interface_levels(kernel, side, w.levels, rings);
  if (count == 0) return 0;
  w.interface = qv::int_array_new(count);
  w.first_side = qv::int_array_new(100);
  w.other_side = qv::int_array_new(100);
  w.stack = qv::int_array_new(kernel->nt < 112000 ? 111 : kernel->nt / 1000);
  if (!w.interface || !w.first_side || !w.other_side || !w.stack) return SKV_NOMEM;
  if (skv_ensure_vertex_tetra_table(kernel) != SKV_OK) return SKV_NOMEM;
  skv_rebuild_vertex_tetra_table(kernel);
  if (skv_fresh_tetra_mark(kernel) != SKV_OK || w.list_interface() != 0) return SKV_NOMEM;
  const int made = w.smooth();
  if (made < 0) return SKV_NOMEM;
  if (passes) *passes = made;
  return w.strengthen();
}

namespace {

// Steps 5 to 8 of the split: the selected input entities become required
// entities of the parent's kernel. A selected vertex record keeps its
// record; its selection entry becomes its kernel number. Selected edges
// and triangles leave the records, the last one moved into the hole.
int move_selected_entities(skv_subdomain *record, int *marks, unsigned char *edge_flags,
                           unsigned char *triangle_flags) {
  skv_session *session = record->session;
  skv_kernel *kernel = record->kernel;
  long nv = 0, ne = 0, nf = 0;
  for (int i = 0; i < record->nv_in; ++i) nv += marks[i] != 0;
  for (int i = 0; i < record->ne_in; ++i) ne += edge_flags[i] != 0;
  for (int i = 0; i < record->nf_in; ++i) nf += triangle_flags[i] != 0;
  if (session->verbose > 9)
    skv_messagef(session, "  selected entities : \n\t%ld vertices\n\t%ld edges \n\t%ld triangles\n", nv, ne, nf);
  int status = skv_prepare_required_insertion(kernel, static_cast<int>(nv), static_cast<int>(ne), static_cast<int>(nf));
  if (status == 0) status = skv_grow_global_tables(record, static_cast<int>(nv), static_cast<int>(ne), static_cast<int>(nf));
  if (status == 0 && nv > 0 && skv_ensure_metric(kernel) != SKV_OK) status = -5;
  if (status != 0) return status;
  const float zeros[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < record->nv_in; ++i) {
    if (marks[i] == 0) continue;
    const skv_input_vertex &v = record->vertices_in[i];
    const int k = skv_insert_input_vertex(record, v, v.weight, session->metric ? zeros : &v.weight);
    marks[i] = k;
    if (k <= record->vertex_global.count) record->vertex_global.items[k - 1] = v.global;
  }
  const int offset = record->input_offset;
  bool bad = false;
  auto kernel_vertex = [&](int v) {
    const int k = v <= offset ? v : (v - offset <= record->nv_in ? marks[v - offset - 1] : 0);
    if (k < 1 || k > kernel->nv) bad = true;
    if (k > kernel->nv_fix) kernel->consolidate_pending = 1;
    return k;
  };
  for (int i = 0; i < record->ne_in;) {
    if (!edge_flags[i]) {
      ++i;
      continue;
    }
    const int e = ++kernel->ne;
    int *ev = skv_edge_of(kernel, e);
    for (int j = 0; j < 2; ++j) ev[j] = kernel_vertex(record->edges_in[i].v[j]);
    if (e <= record->edge_global.count) record->edge_global.items[e - 1] = record->edges_in[i].global;
    --kernel->pending_edges;
    const int last = --record->ne_in;
    record->edges_in[i] = record->edges_in[last];
    edge_flags[i] = edge_flags[last];
  }
  for (int i = 0; i < record->nf_in;) {
    if (!triangle_flags[i]) {
      ++i;
      continue;
    }
    const int f = ++kernel->nf;
    int *fv = skv_face_of(kernel, f);
    for (int j = 0; j < 3; ++j) fv[j] = kernel_vertex(record->faces_in[i].v[j]);
    if (f <= record->face_global.count) record->face_global.items[f - 1] = record->faces_in[i].global;
    --kernel->pending_faces;
    const int last = --record->nf_in;
    record->faces_in[i] = record->faces_in[last];
    triangle_flags[i] = triangle_flags[last];
  }
  return bad ? -1 : 0;
}

// The redistribution of the parent's local mesh and records to the two
// halves. Vertex zones of a half: the box, its fixed and interface
// vertices in parent order, then its free vertices; interface vertices are
// fixed in both halves and keep one global number.
struct redistribution {
  skv_subdomain *parent;
  skv_kernel *kernel;
  const plane &cut;
  const unsigned char *side;
  skv_subdomain *halves[2];
  const int *selection;  // per parent vertex record: its kernel number once moved, else 0
  unsigned char *marks = nullptr;  // per kernel vertex: OR of the sides
  int *maps[2] = {nullptr, nullptr};  // kernel vertex -> the half's number
  unsigned char *face_values = nullptr, *edge_values = nullptr;
  int *record_local = nullptr;  // staying vertex record -> its number in its half
  unsigned char *record_side = nullptr;
  long lost = 0;  // input edges and triangles no half holds all ends of

  ~redistribution() {
    quorvane_free(marks);
    for (int *m : maps) quorvane_free(m);
    quorvane_free(face_values);
    quorvane_free(edge_values);
    quorvane_free(record_local);
    quorvane_free(record_side);
  }

  int run();
  int values();
  int vertices();
  int entities();
  int tetrahedra();
  int records();
};

int redistribution::run() {
  const int nv = kernel->nv;
  marks = qv::alloc_array<unsigned char>(nv + 1LL);
  for (int *&m : maps) m = qv::alloc_array<int>(nv + 1LL);
  face_values = qv::alloc_array<unsigned char>(kernel->nf + 1LL);
  edge_values = qv::alloc_array<unsigned char>(kernel->ne + 1LL);
  if (!marks || !maps[0] || !maps[1] || !face_values || !edge_values) return SKV_NOMEM;
  std::fill(marks, marks + nv + 1, 0);
  for (int *m : maps) std::fill(m, m + nv + 1, 0);
  std::fill(face_values, face_values + kernel->nf + 1, 0);
  std::fill(edge_values, edge_values + kernel->ne + 1, 0);
  for (skv_subdomain *half : halves) skv_copy_kernel_frame(parent, half);
  int status = values();
  if (status == 0) status = vertices();
  if (status == 0) status = entities();
  if (status == 0) status = tetrahedra();
  if (status == 0) status = records();
  return status;
}

// Vertex marks, and the values of the kernel's faces (1 per side-1
// tetrahedron on it, 4 per side-2 one) and edges (OR of 1 and 2).
int redistribution::values() {
  for (int t = 1; t <= kernel->nt; ++t)
    if (side[t] != 0)
      for (int k = 0; k < 4; ++k) marks[skv_abs(skv_tetra_of(kernel, t)[k])] |= side[t];
  const int nf = kernel->nf, ne = kernel->ne;
  qv::key_map<qv::triple_key> *faces = qv::key_map_new<qv::triple_key>(nf + 11, nf + 11);
  qv::key_map<qv::pair_key> *edges = qv::key_map_new<qv::pair_key>(ne + 11, ne + 11);
  int status = faces && edges ? 0 : -5;
  for (int f = 1; f <= nf && status == 0; ++f) {
    const int *fv = skv_face_of(kernel, f);
    if (qv::key_map_put(faces, qv::int_triple{fv[0], fv[1], fv[2]}, f) == 0) status = -5;
  }
  for (int e = 1; e <= ne && status == 0; ++e) {
    const int *ev = skv_edge_of(kernel, e);
    if (qv::key_map_put(edges, qv::int_pair{ev[0], ev[1]}, e) == 0) status = -5;
  }
  static constexpr int kEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int t = 1; t <= kernel->nt && status == 0; ++t) {
    if (side[t] == 0) continue;
    int v[4];
    for (int k = 0; k < 4; ++k) v[k] = skv_abs(skv_tetra_of(kernel, t)[k]);
    if (nf > 0)
      for (int j = 0; j < 4; ++j) {
        const int *o = skv_application_face[j];
        if (const int *f = qv::key_map_find(faces, qv::int_triple{v[o[0]], v[o[1]], v[o[2]]}))
          face_values[*f] = static_cast<unsigned char>(face_values[*f] + (side[t] == 1 ? 1 : 4));
      }
    if (ne > 0)
      for (const auto &e : kEdges)
        if (const int *n = qv::key_map_find(edges, qv::int_pair{v[e[0]], v[e[1]]})) edge_values[*n] |= side[t];
  }
  if (faces) qv::key_map_free(faces);
  if (edges) qv::key_map_free(edges);
  return status;
}

int redistribution::vertices() {
  skv_session *session = parent->session;
  const bool talk = session->verbose > 9;
  const int nv = kernel->nv, voffset = kernel->voffset, nv_fix = kernel->nv_fix;
  // fixed[s] and free[s]: the zones of half s; shared interface vertices
  // count in both fixed zones.
  long fixed[2] = {0, 0}, free_count[2] = {0, 0}, shared_fixed = 0, shared_free = 0, outside = 0;
  for (int j = 1; j <= nv; ++j) {
    const int m = marks[j];
    if (j <= voffset) {
      ++fixed[0];
      ++fixed[1];
    } else if (j <= nv_fix) {
      if (m == 3) ++shared_fixed;
      if (m & 1) ++fixed[0];
      if (m & 2) ++fixed[1];
      if (m == 0 && talk)
        skv_messagef(session, "vt[%ld/%ld] = %ld (%ld/%ld) \n ", long{j}, long{nv}, 0L, 2L, 2L);
    } else if (m == 3) {
      ++shared_free;
      ++fixed[0];
      ++fixed[1];
    } else if (m != 0) {
      ++free_count[m - 1];
    } else {
      ++outside;
    }
  }
  if (talk) {
    if (outside > 0) skv_messagef(session, "  WARNING : %ld vtx oustside any volume ! \n", outside);
    skv_messagef(session,
                 "  vtx repartition : (%ld, %ld, %ld) -> (%ld, %ld, %ld) | (%ld, %ld, %ld) | (%ld, %ld, %ld) \n",
                 long{nv_fix}, long{kernel->nv_bli} - nv_fix, long{nv} - kernel->nv_bli,
                 fixed[0] - shared_fixed - shared_free, 0L, free_count[0], shared_fixed, 0L, shared_free,
                 fixed[1] - shared_fixed - shared_free, 0L, free_count[1]);
  }
  int next_fixed[2] = {0, 0}, next_free[2];
  for (int s = 0; s < 2; ++s) {
    skv_kernel *k = halves[s]->kernel;
    const long long total = fixed[s] + free_count[s];
    if (total > 0x7ffffff0LL) return SKV_NOMEM;
    const int n = static_cast<int>(total), f = static_cast<int>(fixed[s]);
    if (skv_reallocate(k, std::max(n, 1), f, 0, 0, 0) != SKV_OK) return SKV_NOMEM;
    if (kernel->metric && skv_ensure_metric(k) != SKV_OK) return SKV_NOMEM;
    k->voffset = voffset;
    k->nv_fix = k->nv_bli = f;
    k->nv = n;
    k->nt = k->nt_holes = 0;
    if (skv_grow_global_tables(halves[s], n, 0, 0) != 0) return SKV_NOMEM;
    next_free[s] = f;
  }
  const int m_size = kernel->metric_size;
  auto place = [&](int s, int j, int slot, int global) {
    skv_kernel *k = halves[s]->kernel;
    std::copy(skv_coords_of(kernel, j), skv_coords_of(kernel, j) + 3, skv_coords_of(k, slot));
    k->vertex_sizes[slot - 1] = kernel->vertex_sizes ? kernel->vertex_sizes[j - 1] : 0.0f;
    if (kernel->metric && k->metric)
      std::copy(kernel->metric + static_cast<long>(m_size) * (j - 1), kernel->metric + static_cast<long>(m_size) * j,
                k->metric + static_cast<long>(m_size) * (slot - 1));
    skv_number_table &table = halves[s]->vertex_global;
    if (slot <= table.count) table.items[slot - 1] = global;
    maps[s][j] = slot;
  };
  const skv_number_table &globals = parent->vertex_global;
  auto global_of = [&](int j) { return j <= globals.count && globals.items ? globals.items[j - 1] : 0; };
  for (int j = 1; j <= nv; ++j) {
    const int m = marks[j];
    if (j <= voffset || (j <= nv_fix && m != 0)) {
      for (int s = 0; s < 2; ++s)
        if (j <= voffset || (m & (1 << s))) place(s, j, ++next_fixed[s], global_of(j));
    } else if (j > nv_fix && m == 3) {
      int g = global_of(j);
      if (g <= 0) {
        if (parent->next_vertex_number > parent->last_vertex_number) return -1;
        g = parent->next_vertex_number++;
      }
      for (int s = 0; s < 2; ++s) place(s, j, ++next_fixed[s], g);
    } else if (j > nv_fix && m != 0) {
      place(m - 1, j, ++next_free[m - 1], 0);
    }
  }
  return 0;
}

// Kernel edges and faces to the halves of their tetrahedra, renumbered.
int redistribution::entities() {
  skv_session *session = parent->session;
  const bool talk = session->verbose > 9;
  long edge_counts[4] = {0, 0, 0, 0};
  for (int e = 1; e <= kernel->ne; ++e) ++edge_counts[edge_values[e] & 3];
  long face_counts[2] = {0, 0}, shared_faces = 0;
  auto face_halves = [](int value) { return value == 5 ? 3 : value == 1 || value == 2 ? 1 : value == 4 || value == 8 ? 2 : 0; };
  for (int f = 1; f <= kernel->nf; ++f) {
    const int h = face_halves(face_values[f]);
    if (h == 3) ++shared_faces;
    else if (h != 0) ++face_counts[h - 1];
  }
  if (talk) {
    skv_messagef(session, "  edges repartition : %ld -> %ld | %ld (%ld)  | %ld \n", long{kernel->ne}, edge_counts[1],
                 edge_counts[3], 0L, edge_counts[2]);
    skv_messagef(session, "  faces repartition : %ld -> %ld | %ld (%ld)  | %ld \n", long{kernel->nf}, face_counts[0],
                 shared_faces, 0L, face_counts[1]);
  }
  for (int s = 0; s < 2; ++s) {
    skv_subdomain *half = halves[s];
    skv_kernel *k = half->kernel;
    const int ne = static_cast<int>(edge_counts[s + 1] + edge_counts[3]);
    const int nf = static_cast<int>(face_counts[s] + shared_faces);
    if ((ne > 0 || nf > 0) && skv_reallocate(k, 0, 0, ne, nf, 0) != SKV_OK) return SKV_NOMEM;
    if (skv_grow_global_tables(half, 0, ne, nf) != 0) return SKV_NOMEM;
    k->ne = k->nf = 0;
    for (int e = 1; e <= kernel->ne; ++e) {
      if (!(edge_values[e] & (1 << s))) continue;
      const int *ev = skv_edge_of(kernel, e);
      const int n = ++k->ne;
      for (int i = 0; i < 2; ++i) skv_edge_of(k, n)[i] = maps[s][ev[i]];
      half->edge_global.items[n - 1] = e <= parent->edge_global.count ? parent->edge_global.items[e - 1] : 0;
    }
    for (int f = 1; f <= kernel->nf; ++f) {
      if (!(face_halves(face_values[f]) & (1 << s))) continue;
      const int *fv = skv_face_of(kernel, f);
      const int n = ++k->nf;
      for (int i = 0; i < 3; ++i) skv_face_of(k, n)[i] = maps[s][fv[i]];
      half->face_global.items[n - 1] = f <= parent->face_global.count ? parent->face_global.items[f - 1] : 0;
    }
  }
  return 0;
}

// The live tetrahedra of each side, their vertices renumbered: the half
// rebuilds adjacency and circumspheres when its kernel runs.
int redistribution::tetrahedra() {
  int counts[2] = {0, 0};
  for (int t = 1; t <= kernel->nt; ++t)
    if (side[t] != 0) ++counts[side[t] - 1];
  for (int s = 0; s < 2; ++s) {
    skv_kernel *k = halves[s]->kernel;
    if (counts[s] > 0 && skv_reallocate(k, 0, 0, 0, 0, counts[s]) != SKV_OK) return SKV_NOMEM;
    k->nt = 0;
  }
  for (int t = 1; t <= kernel->nt; ++t) {
    if (side[t] == 0) continue;
    const int s = side[t] - 1;
    skv_kernel *k = halves[s]->kernel;
    const int *tv = skv_tetra_of(kernel, t);
    int *to = skv_tetra_of(k, ++k->nt);
    for (int i = 0; i < 4; ++i) {
      const int v = maps[s][skv_abs(tv[i])];
      if (v == 0) return -1;  // a vertex of the side missed by its half
      to[i] = tv[i] < 0 ? -v : v;
    }
  }
  for (skv_subdomain *half : halves) {
    skv_kernel *k = half->kernel;
    k->step = 0;
    k->inherited_mesh = k->nt > 0 ? 1 : 0;
    half->input_offset = k->nv;
  }
  return 0;
}

// The parent's remaining input records: vertices by their side of the cut,
// edges and triangles to the first half holding all their ends.
int redistribution::records() {
  const int nv = parent->nv_in, offset = parent->input_offset;
  record_local = qv::alloc_array<int>(nv + 1LL);
  record_side = qv::alloc_array<unsigned char>(nv + 1LL);
  if (!record_local || !record_side) return SKV_NOMEM;
  int counts[2] = {0, 0};
  for (int i = 0; i < nv; ++i) {
    record_side[i] = 0;
    record_local[i] = 0;
    if (selection[i] != 0) continue;
    const skv_input_vertex &v = parent->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    const int s = cut_distance(cut, p) < 0 ? 1 : 0;
    record_side[i] = static_cast<unsigned char>(s + 1);
    record_local[i] = ++counts[s];
  }
  // An end's number in half s, 0 when it is not there.
  auto end_in = [&](int s, int v) {
    if (v <= offset) return v >= 1 && v <= kernel->nv ? maps[s][v] : 0;
    const int r = v - offset - 1;
    if (r >= nv) return 0;
    if (selection[r] != 0) return selection[r] <= kernel->nv ? maps[s][selection[r]] : 0;
    return record_side[r] == s + 1 ? halves[s]->input_offset + record_local[r] : 0;
  };
  auto half_of = [&](const int *v, int n) {
    for (int s = 0; s < 2; ++s) {
      bool all = true;
      for (int k = 0; k < n; ++k) all = all && end_in(s, v[k]) != 0;
      if (all) return s;
    }
    return -1;
  };
  int edge_counts[2] = {0, 0}, triangle_counts[2] = {0, 0};
  for (int i = 0; i < parent->ne_in; ++i) {
    const int s = half_of(parent->edges_in[i].v, 2);
    if (s >= 0) ++edge_counts[s];
    else ++lost;
  }
  for (int i = 0; i < parent->nf_in; ++i) {
    const int s = half_of(parent->faces_in[i].v, 3);
    if (s >= 0) ++triangle_counts[s];
    else ++lost;
  }
  for (int s = 0; s < 2; ++s) {
    skv_subdomain *half = halves[s];
    if (skv_resize_input_records(half, counts[s], edge_counts[s], triangle_counts[s]) != 0) return SKV_NOMEM;
    half->nv_in = half->ne_in = half->nf_in = 0;
  }
  for (int i = 0; i < nv; ++i)
    if (record_side[i] != 0) {
      skv_subdomain *half = halves[record_side[i] - 1];
      half->vertices_in[half->nv_in++] = parent->vertices_in[i];
    }
  for (int i = 0; i < parent->ne_in; ++i) {
    const skv_input_edge &e = parent->edges_in[i];
    const int s = half_of(e.v, 2);
    if (s < 0) continue;
    skv_subdomain *half = halves[s];
    half->edges_in[half->ne_in++] = skv_input_edge{{end_in(s, e.v[0]), end_in(s, e.v[1])}, e.global};
  }
  for (int i = 0; i < parent->nf_in; ++i) {
    const skv_input_triangle &t = parent->faces_in[i];
    const int s = half_of(t.v, 3);
    if (s < 0) continue;
    skv_subdomain *half = halves[s];
    half->faces_in[half->nf_in++] =
        skv_input_triangle{{end_in(s, t.v[0]), end_in(s, t.v[1]), end_in(s, t.v[2])}, t.global};
  }
  return 0;
}

// Whether any input edge or triangle the subdomain still holds crosses the
// cut (its band of kSkvCutBand weights meets the plane).
bool cut_crosses_records(const skv_subdomain *record, const plane &cut) {
  double points[3][3];
  for (int e = 0; e < record->ne_in; ++e)
    if (skv_entity_crosses_cut(record, &cut, record->edges_in[e].v, 2, points)) return true;
  for (int t = 0; t < record->nf_in; ++t)
    if (skv_entity_crosses_cut(record, &cut, record->faces_in[t].v, 3, points)) return true;
  return false;
}

// The other two principal axes of the boundary's corners about CENTRE,
// the larger spread first: those eigenvectors of the scatter matrix least
// parallel to AXIS.
void other_inertia_axes(const skv_subdomain *record, const double centre[3], const double axis[3],
                        double others[2][3]) {
  double m[3][3], v[3][3];
  boundary_scatter(record, centre, m);
  qv::symmetric_jacobi(m, v);
  int order[3] = {0, 1, 2}, along = 0;
  double best = -1;
  for (int c = 0; c < 3; ++c) {
    const double a = std::fabs(v[0][c] * axis[0] + v[1][c] * axis[1] + v[2][c] * axis[2]);
    if (a > best) best = a, along = c;
  }
  int k = 0;
  for (int c = 0; c < 3; ++c)
    if (c != along) order[k++] = c;
  if (m[order[1]][order[1]] > m[order[0]][order[0]]) std::swap(order[0], order[1]);
  for (int i = 0; i < 2; ++i)
    for (int r = 0; r < 3; ++r) others[i][r] = v[r][order[i]];
}

// The halves' ranges of subdomain numbers: the first up to the parent's
// middle, the second the rest.
void set_half_ranges(const skv_subdomain *record, skv_subdomain *const halves[2]) {
  halves[0]->first = record->first;
  halves[0]->last = record->mid;
  halves[0]->mid = (record->first + record->mid) / 2;
  halves[1]->first = record->mid + 1;
  halves[1]->last = record->last;
  halves[1]->mid = (record->mid + 1 + record->last) / 2;
}

// Separate solids are given whole to the halves while a subdomain's kernel
// holds nothing of the input yet (its box and armour only: the first
// subdomain, or a half made as below). A cut between them crosses no
// input entity, and the road of a crossing cut would mesh a band where no
// surface is: its interface would run between the transition vertices of
// both sides, cut through the unrecovered skins beside them and leave
// their vertices and triangles on the wrong side (two balls apart:
// "Cannot insert required vertex" and a recovery that never ends). So
// the records' pieces (joined through their edges and triangles) are
// grouped where their boxes meet (a shell inside another, rings through
// each other), and with two groups or more each half takes whole groups,
// the first half those nearest the low end of the cut's axis up to its
// share of the vertices. With one group a cut that nothing crosses parts
// the records by the plane. Each half is then made from its own records
// as the first subdomain is, and the two share no interface. SIDE gets
// each record vertex's half, COUNTS the vertices of each; false when the
// subdomain is cut as usual. 0 or -5 in STATUS.
bool parts_whole_shells(const skv_subdomain *record, const plane &cut, double share, unsigned char *side,
                        int counts[2], int *status) {
  const skv_kernel *kernel = record->kernel;
  *status = 0;
  counts[0] = counts[1] = 0;
  if (kernel->nv_fix != kernel->voffset || kernel->nf != 0 || kernel->ne != 0) return false;
  const int nv = record->nv_in, offset = record->input_offset;
  auto in_records = [&](const int *v, int n) {
    for (int k = 0; k < n; ++k)
      if (v[k] <= offset || v[k] - offset > nv) return false;
    return true;
  };
  for (int e = 0; e < record->ne_in; ++e)
    if (!in_records(record->edges_in[e].v, 2)) return false;
  for (int t = 0; t < record->nf_in; ++t)
    if (!in_records(record->faces_in[t].v, 3)) return false;
  int *parent = qv::alloc_array<int>(nv + 1LL);
  int *group = qv::alloc_array<int>(nv + 1LL);
  if (!parent || !group) {
    quorvane_free(parent);
    quorvane_free(group);
    *status = SKV_NOMEM;
    return false;
  }
  auto root = [&](int i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto join = [&](int a, int b) {
    a = root(a);
    b = root(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  for (int i = 0; i < nv; ++i) parent[i] = i;
  for (int e = 0; e < record->ne_in; ++e) join(record->edges_in[e].v[0] - offset - 1, record->edges_in[e].v[1] - offset - 1);
  for (int t = 0; t < record->nf_in; ++t) {
    const int *v = record->faces_in[t].v;
    join(v[0] - offset - 1, v[1] - offset - 1);
    join(v[0] - offset - 1, v[2] - offset - 1);
  }
  // The pieces' boxes, and the pieces joined where their boxes meet.
  struct piece {
    double lo[3], hi[3], position;
    int root, vertices, triangles;
  };
  int pieces = 0;
  for (int i = 0; i < nv; ++i) {
    group[i] = -1;
    if (root(i) == i) group[i] = pieces++;
  }
  piece *list = qv::alloc_array<piece>(pieces + 1LL);
  if (!list) {
    quorvane_free(parent);
    quorvane_free(group);
    *status = SKV_NOMEM;
    return false;
  }
  for (int c = 0; c < pieces; ++c) {
    list[c].position = 0;
    list[c].vertices = list[c].triangles = 0;
    for (int k = 0; k < 3; ++k) list[c].lo[k] = HUGE_VAL, list[c].hi[k] = -HUGE_VAL;
  }
  for (int t = 0; t < record->nf_in; ++t) ++list[group[root(record->faces_in[t].v[0] - offset - 1)]].triangles;
  for (int i = 0; i < nv; ++i) {
    piece &c = list[group[root(i)]];
    const skv_input_vertex &v = record->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    for (int k = 0; k < 3; ++k) c.lo[k] = std::min(c.lo[k], p[k]), c.hi[k] = std::max(c.hi[k], p[k]);
    c.position += qv::dot3(p, cut.axis);
    ++c.vertices;
  }
  for (int c = 0; c < pieces; ++c) list[c].root = c;
  auto piece_root = [&](int c) {
    while (list[c].root != c) c = list[c].root = list[list[c].root].root;
    return c;
  };
  // Sweeping the pieces by their low x, each meets only those still open.
  int *order = qv::alloc_array<int>(pieces + 1LL);
  bool ok = order != nullptr;
  // A vertex on no triangle makes no shell of its own: the plane parts it.
  bool shells_only = true;
  for (int c = 0; c < pieces; ++c) shells_only = shells_only && list[c].triangles > 0;
  if (ok) {
    for (int c = 0; c < pieces; ++c) order[c] = c;
    std::sort(order, order + pieces, [&](int a, int b) { return list[a].lo[0] < list[b].lo[0]; });
    for (int i = 0; i < pieces; ++i)
      for (int j = i + 1; j < pieces && list[order[j]].lo[0] <= list[order[i]].hi[0]; ++j) {
        const piece &a = list[order[i]], &b = list[order[j]];
        if (a.lo[1] <= b.hi[1] && b.lo[1] <= a.hi[1] && a.lo[2] <= b.hi[2] && b.lo[2] <= a.hi[2]) {
          const int x = piece_root(order[i]), y = piece_root(order[j]);
          if (x != y) list[std::max(x, y)].root = std::min(x, y);
        }
      }
  }
  // The groups by the mean position of their vertices along the axis.
  int groups = 0;
  if (ok) {
    for (int c = 0; c < pieces; ++c) {
      const int r = piece_root(c);
      if (r != c) {
        list[r].vertices += list[c].vertices;
        list[r].position += list[c].position;
        list[c].vertices = 0;
      }
    }
    for (int c = 0; c < pieces; ++c)
      if (list[c].vertices > 0) order[groups++] = c;
    std::sort(order, order + groups, [&](int a, int b) {
      const double pa = list[a].position / list[a].vertices, pb = list[b].position / list[b].vertices;
      return pa != pb ? pa < pb : a < b;
    });
  }
  bool parted = false;
  if (ok && shells_only && groups >= 2) {
    // The prefix of groups whose vertices come nearest the first half's share.
    long sum = 0, best_sum = 0;
    int best = 1;
    double best_gap = HUGE_VAL;
    for (int g = 0; g + 1 < groups; ++g) {
      sum += list[order[g]].vertices;
      const double gap = std::fabs(static_cast<double>(sum) / nv - share);
      if (gap < best_gap) best_gap = gap, best = g + 1, best_sum = sum;
    }
    for (int g = 0; g < groups; ++g) list[order[g]].position = g < best ? 0 : 1;  // the half of the group
    for (int i = 0; i < nv; ++i) side[i] = static_cast<unsigned char>(list[piece_root(group[root(i)])].position);
    counts[0] = static_cast<int>(best_sum);
    counts[1] = nv - counts[0];
    parted = true;
  } else if (ok) {
    double points[3][3];
    parted = true;
    for (int e = 0; e < record->ne_in && parted; ++e)
      parted = !skv_entity_crosses_cut(record, &cut, record->edges_in[e].v, 2, points);
    for (int t = 0; t < record->nf_in && parted; ++t)
      parted = !skv_entity_crosses_cut(record, &cut, record->faces_in[t].v, 3, points);
    for (int i = 0; i < nv && parted; ++i) {
      const skv_input_vertex &v = record->vertices_in[i];
      const double p[3] = {v.x, v.y, v.z};
      side[i] = cut_distance(cut, p) < 0 ? 1 : 0;
      ++counts[side[i]];
    }
    parted = parted && counts[0] > 0 && counts[1] > 0;
  }
  if (!ok) *status = SKV_NOMEM;
  quorvane_free(order);
  quorvane_free(list);
  quorvane_free(parent);
  quorvane_free(group);
  return parted;
}

// Half s of a subdomain parted into whole shells: the parent's records of
// that half, with their weights and global numbers, in a kernel of its own
// box and armour.
int make_separate_half(const skv_subdomain *parent, const unsigned char *side, int s, int count, skv_subdomain *half) {
  const int nv = parent->nv_in, offset = parent->input_offset;
  int *local = qv::alloc_array<int>(nv + 1LL);
  if (!local) return SKV_NOMEM;
  int n = 0;
  for (int i = 0; i < nv; ++i) local[i] = side[i] == s ? ++n : 0;
  auto on_side = [&](const int *v, int k) {
    for (int j = 0; j < k; ++j)
      if (local[v[j] - offset - 1] == 0) return false;
    return true;
  };
  int ne = 0, nf = 0;
  for (int e = 0; e < parent->ne_in; ++e) ne += on_side(parent->edges_in[e].v, 2);
  for (int t = 0; t < parent->nf_in; ++t) nf += on_side(parent->faces_in[t].v, 3);
  int status = n == count ? skv_resize_input_records(half, n, ne, nf) : -1;
  if (status == 0) {
    half->nv_in = half->ne_in = half->nf_in = 0;
    double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (int i = 0; i < nv; ++i) {
      if (local[i] == 0) continue;
      const skv_input_vertex &v = parent->vertices_in[i];
      half->vertices_in[half->nv_in++] = v;
      const double p[3] = {v.x, v.y, v.z};
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    }
    // Numbered as the first subdomain's records are before its armour.
    for (int e = 0; e < parent->ne_in; ++e) {
      const skv_input_edge &r = parent->edges_in[e];
      if (on_side(r.v, 2))
        half->edges_in[half->ne_in++] = skv_input_edge{{local[r.v[0] - offset - 1], local[r.v[1] - offset - 1]}, r.global};
    }
    double smallest = HUGE_VAL;
    for (int t = 0; t < parent->nf_in; ++t) {
      const skv_input_triangle &r = parent->faces_in[t];
      if (!on_side(r.v, 3)) continue;
      skv_input_triangle &f = half->faces_in[half->nf_in++];
      f = skv_input_triangle{{local[r.v[0] - offset - 1], local[r.v[1] - offset - 1], local[r.v[2] - offset - 1]}, r.global};
      for (int k = 0; k < 3; ++k) {
        const skv_input_vertex &a = half->vertices_in[f.v[k] - 1], &b = half->vertices_in[f.v[(k + 1) % 3] - 1];
        const double d[3] = {a.x - b.x, a.y - b.y, a.z - b.z};
        smallest = std::min(smallest, std::sqrt(qv::dot3(d, d)));
      }
    }
    half->nv_total = parent->nv_total;
    half->ne_total = parent->ne_total;
    half->nf_total = parent->nf_total;
    half->input_offset = 0;
    status = skv_prepare_subdomain_kernel(half, lo, hi, smallest);
    // Its tetrahedra without the armour's holes, as a hand-over leaves a
    // half's (a message to another process carries only live ones).
    if (status == 0 && skv_compress_tetrahedra_now(half->kernel) < 0) status = SKV_NOMEM;
  }
  quorvane_free(local);
  return status;
}

int split(skv_subdomain *record, skv_subdomain **first, skv_subdomain **second) {
  skv_session *session = record->session;
  skv_kernel *kernel = record->kernel;
  const double share = (record->mid - record->first + 1.0) / (record->last - record->first + 1.0);
  // The stage timers of a split, for the profile of a run.
  auto clock = std::chrono::steady_clock::now();
  // A stage that works on part of the kernel names that part's size too:
  // its cost goes with it, not with the kernel's tetrahedra.
  auto lap = [&](const char *stage, long part = -1) {
    if (session->verbose <= 4) return;
    const auto now = std::chrono::steady_clock::now();
    char band[48] = "";
    if (part >= 0) qv::format_c(band, sizeof band, " (%ld in the band)", part);
    skv_messagef(session, "  split %ld-%ld %s : %.3f s, %ld vertices, %ld tetrahedra%s\n", long{record->first},
                 long{record->last}, stage, std::chrono::duration<double>(now - clock).count(), long{kernel->nv},
                 long{kernel->nt}, band);
    clock = now;
  };
  plane cut{};
  int status = skv_compute_inertia_axis(record, cut.centre, cut.axis);
  // A boundary without extent still needs a direction to cut across.
  if (status == 0 && qv::dot3(cut.axis, cut.axis) == 0) cut.axis[0] = 1;
  const plane untuned = cut;
  if (status == 0) status = skv_tune_cut_centre(record, &cut, cut.axis, share);
  if (status != 0) return status;
  // A cut that crosses none of the records where the kernel already holds
  // some of the input (a half's two arm ends of a U beside each other)
  // would mesh its band where no surface is, and leave records on the
  // wrong side of its interface: the other principal axes are tried
  // first, the first whose cut crosses a record taken.
  if (record->nf_in > 0 && kernel->nv_fix > kernel->voffset && !cut_crosses_records(record, cut)) {
    double others[2][3];
    other_inertia_axes(record, untuned.centre, untuned.axis, others);
    for (const auto &axis : others) {
      plane other = untuned;
      std::copy(axis, axis + 3, other.axis);
      status = skv_tune_cut_centre(record, &other, other.axis, share);
      if (status != 0) return status;
      if (!cut_crosses_records(record, other)) continue;
      if (session->verbose > 4)
        skv_messagef(session, "  split %ld-%ld cut across its other axis %e %e %e\n", long{record->first},
                     long{record->last}, axis[0], axis[1], axis[2]);
      cut = other;
      break;
    }
  }
  lap("cut");
  int counts[2];
  unsigned char *shell_sides = qv::alloc_array<unsigned char>(record->nv_in + 1LL);
  if (!shell_sides) return -5;
  if (parts_whole_shells(record, cut, share, shell_sides, counts, &status) || status != 0) {
    if (status == 0 && session->verbose > 4)
      skv_messagef(session, "  split %ld-%ld parts whole shells : %d and %d vertices\n", long{record->first},
                   long{record->last}, counts[0], counts[1]);
    skv_subdomain *halves[2] = {skv_subdomain_new(session), skv_subdomain_new(session)};
    if (status == 0 && (!halves[0] || !halves[1])) status = -5;
    for (int s = 0; s < 2 && status == 0; ++s)
      status = make_separate_half(record, shell_sides, s, counts[s], halves[s]);
    quorvane_free(shell_sides);
    if (status == 0) {
      set_half_ranges(record, halves);
      skv_split_vertex_range(record, halves[0], halves[1]);
      lap("hand-over");
      *first = halves[0];
      *second = halves[1];
      return 0;
    }
    for (skv_subdomain *h : halves) skv_subdomain_delete(h);
    return status;
  }
  quorvane_free(shell_sides);

  // The crossing entities into the kernel, recovered; volume vertices near
  // the cut only.
  int *marks = qv::alloc_array<int>(record->nv_in + 1LL);
  unsigned char *edge_flags = qv::alloc_array<unsigned char>(record->ne_in + 1LL);
  unsigned char *triangle_flags = qv::alloc_array<unsigned char>(record->nf_in + 1LL);
  unsigned char *side = nullptr;
  skv_subdomain *halves[2] = {nullptr, nullptr};
  auto finish = [&](int s) {
    quorvane_free(marks);
    quorvane_free(edge_flags);
    quorvane_free(triangle_flags);
    quorvane_free(side);
    if (s != 0)
      for (skv_subdomain *&h : halves) {
        skv_subdomain_delete(h);
        h = nullptr;
      }
    *first = halves[0];
    *second = halves[1];
    return s;
  };
  if (!marks || !edge_flags || !triangle_flags) return finish(-5);
  status = skv_build_split_grid(record, &cut);
  if (status == 0) status = skv_select_crossing_entities(record, marks, edge_flags, triangle_flags, &cut);
  if (status == 0) status = move_selected_entities(record, marks, edge_flags, triangle_flags);
  if (status != 0) return finish(status);
  skv_trim_input_records(record);
  lap("selection");
  kernel->recovery_missing = skv_missing_report{};
  record->quiet_missing_reports = session->hold_recovery_reports;
  kernel->road_behind = session->hold_recovery_reports;
  status = skv_kernel_run_to_recovery(kernel);
  record->quiet_missing_reports = 0;
  if (status != 0) skv_report_failed_recovery(record);
  lap("recovery");
  if (status == 0) status = skv_mesh_with_callback(record, &cut);
  lap("band");
  if (status == 0 && (skv_ensure_neighbours(kernel) != SKV_OK ||
                      (!kernel->required_faces_table && skv_build_required_tables(kernel) != SKV_OK)))
    status = -5;
  if (status != 0) return finish(status);

  // The band around the cut is optimised before the sides are final.
  long band_tetrahedra = 0;
  if (kernel->nt > 0) {
    unsigned char *first_sides = qv::alloc_array<unsigned char>(kernel->nt + 1LL);
    qv::int_array *band = qv::int_array_new(11783);
    status = first_sides && band ? 0 : -5;
    if (status == 0) {
      skv_split_tetra_sides(kernel, cut, first_sides);
      status = skv_collect_cut_band(kernel, first_sides, 2, band);
    }
    if (status == 0) band_tetrahedra = band->count;
    if (status == 0 && band->count > 0) status = skv_optimise_tetra_list(kernel, band);
    quorvane_free(first_sides);
    if (band) qv::int_array_free(band);
    if (status == 0 && skv_ensure_neighbours(kernel) != SKV_OK) status = -5;
    if (status != 0) return finish(status);
  }
  lap("band optimisation", band_tetrahedra);
  side = qv::alloc_array<unsigned char>(kernel->nt + 1LL);
  if (!side) return finish(-5);
  if (session->verbose > 9) skv_message(session, 0, "TS splitting \n");
  skv_split_tetra_sides(kernel, cut, side);
  status = skv_smooth_interface(kernel, side, 1, cut);
  if (status != 0) return finish(status);
  lap("sides");

  for (skv_subdomain *&h : halves) {
    h = skv_subdomain_new(session);
    if (!h) return finish(-5);
  }
  set_half_ranges(record, halves);
  for (skv_subdomain *h : halves) {
    h->nv_total = record->nv_total;
    h->ne_total = record->ne_total;
    h->nf_total = record->nf_total;
  }
  {
    redistribution r{record, kernel, cut, side, {halves[0], halves[1]}, marks};
    status = r.run();
    // An input entity across the cut that the selection missed would be
    // missing from the merged mesh: no result rather than a wrong one.
    if (status == 0 && r.lost > 0) {
      char text[96];
      std::snprintf(text, sizeof text, "ERROR : %ld input entities left in no subdomain at a split\n", r.lost);
      skv_message(session, -1, text);
      status = -1;
    }
  }
  if (status != 0) return finish(status);
  lap("hand-over");
  skv_split_vertex_range(record, halves[0], halves[1]);
  if (session->verbose > 99) {
    const skv_subdomain *a = halves[0], *b = halves[1];
    skv_messagef(session,
                 "splitfs : %ld %ld %ld / %ld %ld %ld  : %ld %ld %ld , %ld %ld %ld  / %ld %ld %ld , %ld %ld %ld \n",
                 long{a->first}, long{a->mid}, long{a->last}, long{b->first}, long{b->mid}, long{b->last}, long{a->nv_in},
                 long{a->ne_in}, long{a->nf_in}, long{a->kernel->nv}, long{a->kernel->nf}, long{a->kernel->nt},
                 long{b->nv_in}, long{b->ne_in}, long{b->nf_in}, long{b->kernel->nv}, long{b->kernel->nf},
                 long{b->kernel->nt});
  }
  return finish(0);
}

}  // namespace

void skv_split_vertex_range(const skv_subdomain *parent, skv_subdomain *first, skv_subdomain *second) {
  const long long p = parent->next_vertex_number, q = parent->last_vertex_number;
  const long long middle = p + (q - p) / 2;
  first->next_vertex_number = static_cast<int>(p);
  first->last_vertex_number = static_cast<int>(middle);
  second->next_vertex_number = static_cast<int>(middle + 1);
  second->last_vertex_number = static_cast<int>(q);
}

int skv_split_subdomain(skv_subdomain *record, skv_subdomain **first, skv_subdomain **second) {
  if (first) *first = nullptr;
  if (second) *second = nullptr;
  if (!record || !first || !second) return -1;
  if (record->session->verbose > 9) skv_message(record->session, 0, "TS split \n");
  if (record->last <= record->first) return 0;
  return split(record, first, second);
}
