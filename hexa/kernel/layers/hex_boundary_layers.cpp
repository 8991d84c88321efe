/*
 * Plans the number and heights of the layers for groups of boundary surfaces, then places the
 * vertices of a column of layers off a wall vertex. The plan sums the physical heights, shrinks
 * them to suit the boundary hexahedra, adds blending layers over the rest and makes touching
 * groups agree on a total. A column reads the group's plan, so planning must come first; it refits
 * the heights to its own length and leaves the group unchanged. Both use the same bisection for
 * the blending ratio.
 */
#include "hexa/kernel/layers/hex_boundary_layers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"

namespace {

// A ratio that does not grow (or a first height of 0) would fill the gap
// with ever more layers; no group needs more blending layers than this.
constexpr int kMaxBlendingLayers = 1000;

// h * (r + r^2 + ... + r^n).
double series(double h, double r, int n) {
  // h itself is not in the sum: h = 1, r = 2 and n = 3 give 2 + 4 + 8 = 14.
  double sum = 0, term = h;
  for (int i = 0; i < n; ++i) term *= r, sum += term;
  return sum;
}

void physical_heights(hex_layer_group &g) {
  const int n = g.physical_count;
  // Without physical layers the total and last height stay as the caller set them. With 3 layers,
  // first height 1 and progression 2, they become 7 and 4.
  if (n <= 0) return;
  g.physical_total = g.first_height * (1 + series(1.0, g.progression, n - 1));
  g.last_height = g.first_height * std::pow(g.progression, n - 1);
}

// The group of the surface a hexahedron's first link lies on, or null.
hex_layer_group *first_link_group(hex_kernel *k, const hex_hexahedron *h, const hex_mesh *surface) {
  const hex_boundary_face *f = h->boundary_faces;
  if (!f || f->triangle < 1 || f->triangle > surface->triangle_count) return nullptr;
  hex_layer_surface *s = hex_find_boundary_layer_surface(k, surface->triangles[f->triangle].ref);
  return s ? s->group : nullptr;
}

// The four side neighbours of each face in turn.
constexpr int kSideFaces[24] = {2, 3, 4, 5, 2, 3, 4, 5, 0, 1, 4, 5, 0, 1, 4, 5, 0, 1, 2, 3, 0, 1, 2, 3};

}  // namespace

double hex_layer_ratio(double height, int terms, double length) {
  // Bisection, as the sum grows with the ratio for a positive height: height 1, 2 terms and length
  // 6 close in on 2, since 2 + 4 = 6. A length out of reach ends near 0 or 10.
  double low = 0, high = 10, middle = 5;
  while (high - low > 1e-4) {
    middle = 0.5 * (low + high);
    if (length < series(height, middle, terms)) high = middle;
    else low = middle;
  }
  return middle;
}

void hex_prepare_boundary_layers(hex_kernel *kernel, hex_mesh *mesh, const hex_mesh *surface) {
  kernel->max_layers = 0;
  kernel->layer_element_estimate = 0;
  // Every compute plans from the request: a rerun gives the same plan.
  for (int i = 0; i < kernel->layer_group_count; ++i) {
    hex_layer_group &g = kernel->layer_groups[i];
    // The request is saved once and restored at each call, because the scaling and the agreement
    // between groups below overwrite these same fields.
    if (!g.planned) {
      g.planned = 1;
      g.requested_count = g.physical_count;
      g.requested_height = g.first_height;
      g.requested_progression = g.progression;
    }
    g.physical_count = g.requested_count;
    g.first_height = g.requested_height;
    g.progression = g.requested_progression;
    g.blending_count = 0;
    g.boundary_hexa_count = 0;
    g.physical_total = 0;
    g.last_height = g.first_height;
    g.blending_ratio = 0;
    g.min_boundary_size = DBL_MAX;
    g.mean_boundary_size = 0;
    physical_heights(g);
  }
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    const hex_hexahedron &h = mesh->hexahedra[i];
    const double size = hex_vec_distance(hex_xyz(h.v[0]), hex_xyz(h.v[1]));
    // Counts links, not hexahedra: one with two links into a group adds its size twice, to the sum
    // and the count alike.
    for (const hex_boundary_face *f = h.boundary_faces; f; f = f->next) {
      if (f->triangle < 1 || f->triangle > surface->triangle_count) continue;
      hex_layer_surface *s = hex_find_boundary_layer_surface(kernel, surface->triangles[f->triangle].ref);
      if (!s) continue;
      hex_layer_group &g = *s->group;
      ++g.boundary_hexa_count;
      g.min_boundary_size = std::min(g.min_boundary_size, size);
      g.mean_boundary_size += size;
    }
  }
  std::uint64_t estimate = 0;
  for (int i = 0; i < kernel->layer_group_count; ++i) {
    hex_layer_group &g = kernel->layer_groups[i];
    if (g.boundary_hexa_count == 0) continue;
    g.mean_boundary_size /= g.boundary_hexa_count;
    // Heights are proportional to the first one, so one scaling is enough: a total of 3 over a
    // smallest size of 4 is scaled by 2/3, to 2.
    if (g.physical_total > 0.5 * g.min_boundary_size) {
      g.first_height *= 0.5 * g.min_boundary_size / g.physical_total;
      physical_heights(g);
      if (kernel->verbose > 0)
        hex_sendf(kernel->sink, 0, " First Layer size was scaled down to %g due to small boundary elements.\n",
                  g.first_height);
    }
    const double gap = g.mean_boundary_size - g.physical_total;
    if (0.5 * g.mean_boundary_size > g.physical_total) {
      const double r = kernel->blending_growth_rate;
      g.blending_ratio = r;
      double sum = 0, term = g.last_height;
      // Layers are added while they stay short of the gap: last height 1, ratio 2 and gap 10 take
      // 2 and 4 but not 8.
      while (g.blending_count < kMaxBlendingLayers) {
        term *= r;
        if (!(term > 0) || !(sum + term < gap)) break;
        sum += term;
        ++g.blending_count;
      }
    }
    // Keeps the total even: 3 physical and 2 blending layers get a third blending one, and the
    // ratio is solved again to fill the gap. With last height 1 and gap 10 it drops from 2 to
    // about 1.74.
    if ((g.physical_count + g.blending_count) % 2 != 0) {
      ++g.blending_count;
      g.blending_ratio = hex_layer_ratio(g.last_height, g.blending_count, gap);
    }
    if (kernel->verbose > 0) {
      const double r = g.blending_ratio;
      const int b = g.blending_count;
      hex_send_message(kernel->sink, 0, "");
      hex_send_message(kernel->sink, 0, "\n");
      hex_send_message(kernel->sink, 0, " Boundary layers information:\n");
      hex_sendf(kernel->sink, 0, " Minimum hex size on the boundary = %g\n", g.min_boundary_size);
      hex_sendf(kernel->sink, 0,
                " Physical layers: number = %3d, first = %6.6f, last = %6.6f, total layers size = %6.6f\n",
                g.physical_count, g.first_height, g.last_height, g.physical_total);
      hex_sendf(kernel->sink, 0,
                " Blending layers: number = %3d, first = %6.6f, last = %6.6f, total layers size = %6.6f\n", b,
                g.last_height * r, g.last_height * std::pow(r, b), b > 0 ? series(g.last_height, r, b) : 0.0);
    }
    const int total = g.physical_count + g.blending_count;
    estimate += static_cast<std::uint64_t>(std::max(total, 0)) * static_cast<std::uint64_t>(g.boundary_hexa_count);
    // Taken before the groups agree below; agreeing can only lower a total, so this stays an upper
    // bound.
    kernel->max_layers = std::max(kernel->max_layers, total);
  }
  kernel->layer_element_estimate = static_cast<std::uint32_t>(std::min<std::uint64_t>(estimate, UINT32_MAX));
  if (kernel->layer_group_count < 2) return;
  // Groups that meet across a face take the smaller total, with its
  // parameters, until no pass changes anything.
  for (bool changed = true; changed;) {
    // A change replaces the larger of two totals by the smaller, so the loop ends: groups of 8, 6
    // and 4 layers meeting in a row finish at 4.
    changed = false;
    for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
      const hex_hexahedron &h = mesh->hexahedra[i];
      hex_layer_group *a = first_link_group(kernel, &h, surface);
      if (!a) continue;
      for (int f : kSideFaces) {
        const hex_hexahedron *n = h.neighbour[f];
        hex_layer_group *b = n ? first_link_group(kernel, n, surface) : nullptr;
        if (!b || a == b) continue;
        const int ta = a->physical_count + a->blending_count, tb = b->physical_count + b->blending_count;
        if (ta == tb) continue;
        hex_layer_group &to = ta > tb ? *a : *b;
        const hex_layer_group &from = ta > tb ? *b : *a;
        to.physical_count = from.physical_count;
        to.blending_count = from.blending_count;
        to.first_height = from.first_height;
        to.progression = from.progression;
        to.physical_total = from.physical_total;
        to.blending_ratio = from.blending_ratio;
        changed = true;
      }
    }
  }
}

void hex_insert_layer_column(hex_kernel *kernel, hex_mesh *mesh, hex_vertex *wall, const hex_vertex *target,
                             int surface_id) {
  double d[3];
  hex_vec_sub_points(hex_xyz(target), hex_xyz(wall), d);
  const double length = hex_vec_norm(d);
  if (!(length > 0)) return;
  hex_vec_scale(d, 1 / length);
  hex_insert_layer_column_along(kernel, mesh, wall, d, length, surface_id, false);
}

void hex_insert_layer_column_along(hex_kernel *kernel, hex_mesh *mesh, hex_vertex *wall, const double *direction,
                                   double length, int surface_id, bool imprinting) {
  hex_layer_surface *s = hex_find_boundary_layer_surface(kernel, surface_id);
  if (!s || !(length > 0) || !std::isfinite(length)) return;
  const hex_layer_group &g = *s->group;
  // The direction must have unit length, as heights are multiplied straight into it.
  const double *d = direction;
  double h = g.first_height;
  // Holds the physical part to half of this column: a total of 4 on a length of 6 scales the
  // heights by 0.75.
  if (g.physical_total > 0.5 * length) h *= 0.5 * length / g.physical_total;
  hex_vertex *prev = wall;  // the table never moves: appends stay within its capacity
  double sum = 0;
  auto append = [&](double height) {
    hex_vertex *x = hex_mesh_add_vertex(kernel, mesh);
    const std::int32_t number = x->index;
    *x = hex_vertex{};
    x->index = number;
    x->size = static_cast<float>(height);
    x->level = prev->level;
    if (imprinting) {
      // Waits for the target its layer element finds.
      x->kind = 5;
      x->mark = kHexRimVertex;
      x->target = static_cast<hex_projection *>(hex_pool_get(kernel, kHexProjectionPool, sizeof(hex_projection)));
      *x->target = hex_projection{};
    }
    hex_vec_lincomb(hex_xyz(prev), d, hex_xyz(x), 1.0, height);
    // A negated index links the column: with wall 12 and new vertices 40 and 41, the wall gets
    // -40, 40 gets -41, and 41 keeps its own number as the end.
    prev->index = -x->index;
    prev = x;
  };
  for (int i = 0; i < g.physical_count; ++i) {
    append(h);
    sum += h;
    h *= g.progression;
  }
  // The last physical height (the first over p without physical layers).
  double t = h / g.progression;
  // One term more than the blending layers: the last is the space left before the column's end,
  // where no vertex is made. With t = 1, 2 layers and 14 left, the ratio is 2, the steps are 2 and
  // 4, and 8 remains.
  const double r = hex_layer_ratio(t, g.blending_count + 1, length - sum);
  for (int i = 0; i < g.blending_count; ++i) {
    t *= r;
    append(t);
  }
}
