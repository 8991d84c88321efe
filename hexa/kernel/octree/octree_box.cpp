/*
 * Turns the surface's bounding box and the size or level settings into an octree with its root
 * cube, and finds leaves and neighbours in it. octree_init_box resolves the settings in order:
 * sizes to a power-of-two ratio, sizes to levels, then levels to their limits, writing the results
 * back into the kernel. Two memory checks follow, both before the octree is allocated. The
 * navigation functions only follow child and neighbour links and change nothing. Corners 3 and 5
 * of an octant serve throughout as its low and high ends.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/numerics/vec.h"
#include "common/support/memory_ceiling.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"

namespace {

// Inward unit normals of the six faces.
constexpr double kFaceNormals[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};

// The corner walks of octree_corner_octants.
constexpr int kCornerWalks[8][7] = {{0, 2, 1, 5, 0, 3, 1}, {1, 2, 0, 5, 1, 3, 0}, {1, 2, 0, 4, 1, 3, 0},
                                    {0, 2, 1, 4, 0, 3, 1}, {0, 3, 1, 5, 0, 2, 1}, {1, 3, 0, 5, 1, 2, 0},
                                    {1, 3, 0, 4, 1, 2, 0}, {0, 3, 1, 4, 0, 2, 1}};

// Edges and faces point into cube_corners, so moving the eight corners reshapes the whole cube.
// The directions and normals set here stay right as long as it remains an axis-aligned box.
void setup_scratch_cube(hex_octree *octree) {
  for (int c = 0; c < 8; ++c) octree->cube_corner_refs[c] = &octree->cube_corners[c];
  for (int e = 0; e < 12; ++e) {
    hex_segment &s = octree->cube_edges[e];
    s.a = &octree->cube_corners[kHexEdgeCorners[e][0]];
    s.b = &octree->cube_corners[kHexEdgeCorners[e][1]];
    hex_vec_zero(s.direction);
    s.direction[e / 4] = 1.0;  // edges 0-3 along x, 4-7 along y, 8-11 along z
  }
  for (int f = 0; f < 6; ++f) {
    const int *q = kHexFaceCorners[f];
    for (int half = 0; half < 2; ++half) {
      // Each face is cut along its diagonal from q[0] to q[2]: half 0 takes corners 0, 1, 2 and
      // half 1 takes 0, 2, 3. Face f thus owns triangles 2f and 2f + 1.
      hex_triangle &t = octree->cube_faces[2 * f + half];
      t.v[0] = &octree->cube_corners[q[0]];
      t.v[1] = &octree->cube_corners[q[1 + half]];
      t.v[2] = &octree->cube_corners[q[2 + half]];
      hex_vec_copy(kFaceNormals[f], t.normal);
    }
  }
}

// 928 bytes an octant: does the uniform minimum level fit in the limit?
bool minimum_level_fits(const hex_kernel *kernel) {
  // A max_memory of 0 means no limit.
  if (kernel->max_memory == 0) return true;
  // A uniform level holds 8^level octants: level 4 has 4096 and needs 3,801,088 bytes. Working in
  // double keeps deep levels from overflowing an integer.
  return 928.0 * std::ldexp(1.0, 3 * kernel->min_level) <= static_cast<double>(kernel->max_memory);
}

// What the sizes or the minimum level ask of the octree, at the least:
// below the minimum level every octant holding a triangle is split, and
// the inside is filled to it, so the inside of the largest component is
// covered by octants of that level or finer, and the surface crosses
// about as many as its area holds of their faces (a quarter of that
// counted, for surfaces folded finer than an octant).
struct octree_demand {
  double octants = 0;
  double bytes = 0;
  double width = 0;   // of an octant of the minimum level
  double volume = 0;  // of the largest component
};

// Sums signed tetrahedra from one common point to each triangle, by component, which gives the
// enclosed volume of a closed surface; the absolute value makes its winding irrelevant. For a cube
// of side 8 and octants 1 wide, the volume gives 512 octants and the area of 384 gives 96, so 608
// in all.
octree_demand minimum_level_demand(hex_kernel *kernel, const hex_mesh *surface, double side) {
  octree_demand d;
  d.width = std::ldexp(side, -kernel->min_level);
  std::int32_t components = 0;
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t)
    components = std::max(components, surface->triangles[t].component);
  // Indexed by component number with slot 0 included, hence one entry more than the highest
  // number.
  auto *volumes = static_cast<double *>(
      hex_alloc(kernel, sizeof(double) * (static_cast<std::uint64_t>(components) + 1), 0));
  for (std::int32_t c = 0; c <= components; ++c) volumes[c] = 0;
  // Measuring from a vertex of the surface keeps the terms at the part's own scale, so a part far
  // from the origin does not lose its volume to rounding.
  const double *o = hex_xyz(&surface->vertices[1]);
  double area = 0;
  for (std::int32_t t = 1; t <= surface->triangle_count; ++t) {
    const hex_triangle &tr = surface->triangles[t];
    double a[3], b[3], c[3], n[3], u[3], v[3];
    hex_vec_sub_points(hex_xyz(tr.v[0]), o, a);
    hex_vec_sub_points(hex_xyz(tr.v[1]), o, b);
    hex_vec_sub_points(hex_xyz(tr.v[2]), o, c);
    hex_vec_cross(b, c, n);
    volumes[tr.component] += qv::dot3(a, n) / 6;
    hex_vec_sub_points(b, a, u);
    hex_vec_sub_points(c, a, v);
    hex_vec_cross(u, v, n);
    area += hex_vec_norm(n) / 2;
  }
  for (std::int32_t c = 0; c <= components; ++c) d.volume = std::max(d.volume, std::fabs(volumes[c]));
  hex_free(kernel, volumes);
  d.octants = d.volume / (d.width * d.width * d.width) + area / (4 * d.width * d.width);
  // An octant, the corner vertex its split makes and the mesh vertex the
  // conforming puts at its centre: the sphere at 7:7 held twice that at its
  // peak (1.69 million octants for 1.07 counted here, 593 MB).
  d.bytes = d.octants * static_cast<double>(sizeof(hex_octant) + sizeof(hex_octree_vertex) + sizeof(hex_vertex));
  return d;
}

// Refuses at once a minimum level whose octree cannot fit in memory,
// naming the parameter that asked for it: tried, the octree allocated
// gigabytes for seconds before the allocation failed.
void refuse_beyond_memory(hex_kernel *kernel, const hex_mesh *surface, double side, double asked_min,
                          double asked_max) {
  double ceiling = qv::memory_ceiling();
  // With no positive machine ceiling, 1e300 lets fmin pick max_memory; with both, the smaller one
  // holds.
  if (kernel->max_memory != 0) ceiling = std::fmin(ceiling > 0 ? ceiling : 1e300, static_cast<double>(kernel->max_memory));
  if (!(ceiling > 0)) return;
  const octree_demand d = minimum_level_demand(kernel, surface, side);
  if (!(d.bytes > ceiling)) return;
  // Lengths are divided by the frame scale for the message, the volume three times; a relative
  // size is a ratio and is printed as given.
  const double unit = kernel->frame_scale > 0 ? kernel->frame_scale : 1;
  char parameter[96];
  // The sizes set the minimum level when given: the larger one's level.
  const bool by_max = asked_max != 0, by_min = !by_max && asked_min != 0;
  const double asked = by_max ? asked_max : asked_min;
  const bool relative = by_max ? kernel->max_size_relative != 0 : kernel->min_size_relative != 0;
  if (by_max || by_min)
    std::snprintf(parameter, sizeof parameter, "%s=%g%s", by_max ? "max_size" : "min_size",
                  relative ? asked : asked / unit, relative ? "r" : "");
  else
    std::snprintf(parameter, sizeof parameter, "min_level=%d", static_cast<int>(kernel->min_level));
  constexpr double kGigabyte = 1073741824.0;
  hex_sendf(kernel->sink, kHexInvalidValue,
            "%s asks for an octree of at least %.3g octants (level %d, %.3g wide, filling the %.3g the surface "
            "encloses): %.3g GB, beyond the %.3g GB of memory: no mesh is produced.\n",
            parameter, d.octants, static_cast<int>(kernel->min_level), d.width / unit,
            d.volume / unit / unit / unit, d.bytes / kGigabyte, ceiling / kGigabyte);
  // The message is already sent, so the stop is thrown directly instead of through
  // hex_fatal_error; hex_guard_run returns its -1.
  throw hex_stop{-1};
}

}  // namespace

hex_octree *octree_init_box(hex_kernel *kernel, const hex_mesh *surface) {
  double low[3], high[3];
  hex_vertex_box(surface, low, high);
  double extent[3], rect_low[3], rect_high[3];
  for (int a = 0; a < 3; ++a) {
    extent[a] = high[a] - low[a];
    rect_low[a] = low[a] - 0.01 * extent[a];
    rect_high[a] = high[a] + 0.01 * extent[a];
  }
  double width = std::max({extent[0], extent[1], extent[2]});

  // Kept before the kernel's sizes are rewritten below: the refusal message and sized_value need
  // what was asked.
  const double asked_min = kernel->min_size, asked_max = kernel->max_size;
  if (kernel->min_size_relative || kernel->max_size_relative) {
    // Relative sizes are fractions of the box diagonal: 0.01 on a 3 x 4 x 12 box becomes 0.13.
    const double diagonal = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
    if (kernel->min_size != 0 && kernel->min_size_relative) kernel->min_size *= diagonal;
    if (kernel->max_size != 0 && kernel->max_size_relative) kernel->max_size *= diagonal;
  }
  double hmin = kernel->min_size, hmax = kernel->max_size;
  int ratio = 0;
  // Octant widths halve from level to level, so the larger size is moved to a power of two times
  // the smaller. Sizes 1 and 6 give ratio 3 and hmax 8; sizes 1 and 5 give ratio 2 and hmax 4. A
  // single size puts the other three levels away.
  if (hmin != 0 && hmax != 0) {
    ratio = static_cast<int>(std::ceil(std::log2(hmax / hmin) - 0.5));  // a half goes down
    hmax = std::ldexp(hmin, ratio);
  } else if (hmin != 0) {
    hmax = 8 * hmin, ratio = 3;
  } else if (hmax != 0) {
    hmin = hmax / 8, ratio = 3;
  }
  kernel->min_size = hmin;
  kernel->max_size = hmax;
  if (hmin != 0) {
    // Takes the first level, at least 4, at which octants of hmin span the part, then widens the
    // cube so that they divide it exactly. A width of 100 with hmin 1 gives level 7 and width 128;
    // with ratio 3 the minimum level is then 4.
    const int n = static_cast<int>(std::ceil(std::log2(width / hmin)));
    kernel->requested_max_level = n > 3 ? n : 4;
    width = std::ldexp(hmin, kernel->requested_max_level);
    kernel->min_level = kernel->requested_max_level - ratio;
  } else {
    kernel->requested_max_level = kernel->max_level;
  }
  // A sharp_level of 0 means unset and follows the requested level.
  if (kernel->sharp_level == 0) kernel->sharp_level = kernel->requested_max_level;
  int top = kernel->local_refinement_count > 0
                ? std::max(kernel->local_refinement_max_level, kernel->requested_max_level)
                : kernel->max_level;
  // The deepest of these levels raises max_level, while requested_max_level keeps the level the
  // sizes or the setting gave.
  top = std::max({top, kernel->sizemap_level, kernel->sharp_level, kernel->imprint_ridge_level});
  kernel->max_level = std::clamp(top, 4, kHexOctreeLevels - 1);
  kernel->min_level = std::clamp(std::min(kernel->min_level, kernel->requested_max_level), 4, kHexOctreeLevels - 1);
  // Without a requested size, the sizes follow from the levels, so this must come after the
  // clamps. Width 16 with levels 4 to 8 gives sizes 1 and 0.0625.
  if (kernel->min_size == 0) {
    kernel->min_size = std::ldexp(width, -kernel->max_level);
    kernel->max_size = std::ldexp(width, -kernel->min_level);
  }
  if (kernel->verbose >= 2) {
    hex_sendf(kernel->sink, 0, " Min size = %8g, <-> max level = %d\n", kernel->min_size, kernel->max_level);
    hex_sendf(kernel->sink, 0, " Max size = %8g, <-> min level = %d\n\n", kernel->max_size, kernel->min_level);
  }
  if (!minimum_level_fits(kernel)) {
    std::snprintf(kernel->error_step, sizeof kernel->error_step, "%s", "MEM_ALLOC");
    kernel->error_int[0] = kernel->bytes_active;
    // Capped at 9.2e18, just under the largest 64-bit integer, so that the conversion stays
    // defined.
    kernel->error_int[1] = static_cast<std::int64_t>(std::fmin(928.0 * std::ldexp(1.0, 3 * kernel->min_level), 9.2e18));
    kernel->error_int[2] = static_cast<std::int64_t>(kernel->max_memory);
    hex_fatal_error(kernel, -4003200);
  }
  kernel->octree_width = width;
  kernel->part_diagonal = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
  // 1 when the maximum size was given, 2 when only the minimum was, 0 when levels alone set the
  // octree.
  kernel->sized_by = asked_max != 0 ? 1 : asked_min != 0 ? 2 : 0;
  kernel->sized_value = asked_max != 0 ? asked_max : asked_min;
  kernel->sized_relative = asked_max != 0 ? kernel->max_size_relative != 0 : kernel->min_size_relative != 0;
  // The margin keeps the surface off the root's faces. Octants are cut from this side, so at 1.001
  // one meant to be 1 wide measures 1.001.
  const double side = width * (kernel->triangle_only ? 1.2 : 1.001);
  refuse_beyond_memory(kernel, surface, side, asked_min, asked_max);

  hex_octree *octree = hex_octree_new(kernel);
  octree->tolerance = std::ldexp(width, -23);
  octree->width = width;
  octree->surface_diagonal = std::sqrt(extent[0] * extent[0] + extent[1] * extent[1] + extent[2] * extent[2]);
  hex_octant *root = octree->root;
  // The cube is centred on the surface's box, so spare width is shared equally by opposite sides.
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a)
      root->corners[c]->position[a] = (high[a] + low[a]) / 2 + (kHexReferenceSides[c][a] - 0.5) * side;
  root->level = 0;
  octree->levels[0] = root;
  hex_vec_copy(root->corners[3]->position, octree->box_min);
  hex_vec_copy(root->corners[5]->position, octree->box_max);
  if (kernel->verbose >= 2) {
    hex_sendf(kernel->sink, 0, " Box initialized             : %g points wide,\n", width);
    hex_sendf(kernel->sink, 0, " Bounding rectangle          : (%g, %g, %g) - (%g, %g, %g)\n", rect_low[0], rect_low[1],
              rect_low[2], rect_high[0], rect_high[1], rect_high[2]);
    hex_sendf(kernel->sink, 0, " Bounding box                : (%g, %g, %g) - (%g, %g, %g)\n", octree->box_min[0],
              octree->box_min[1], octree->box_min[2], octree->box_max[0], octree->box_max[1], octree->box_max[2]);
  }
  setup_scratch_cube(octree);

  if (kernel->anisotropic_layers) {
    // The axes with a factor must share one cut width, so the narrowest is found first and only
    // then written to each of them; the entry after it may not exceed it.
    double w = width;
    for (int a = 0; a < 3; ++a)
      if (kernel->anisotropic_factor[a] != 0) w = std::min(w, kernel->anisotropic_cuts[a][2]);
    for (int a = 0; a < 3; ++a)
      if (kernel->anisotropic_factor[a] != 0) {
        kernel->anisotropic_cuts[a][2] = w;
        kernel->anisotropic_cuts[a][3] = std::min(w, kernel->anisotropic_cuts[a][3]);
      }
    // The first level whose octants are no wider than w: width 16 and w 0.5 give level 5, unless
    // the minimum level is deeper.
    kernel->anisotropic_level = std::max(kernel->min_level, static_cast<int>(std::ceil(std::log2(width / w))));
  }
  return octree;
}

// Bit a of the child number is set when the point lies above the middle on axis a: above in x and
// z only gives child 5. A point outside the box is not refused; it ends in a leaf on the side it
// lies towards.
hex_octant *octree_find_leaf(hex_octant *octant, const double *point) {
  while (octant->children[0]) {
    const double *lo = octant->corners[3]->position, *hi = octant->corners[5]->position;
    int child = 0;
    for (int a = 0; a < 3; ++a)
      if (point[a] > (lo[a] + hi[a]) / 2) child |= 1 << a;
    octant = octant->children[child];
  }
  return octant;
}

// Each step starts from the octant just reached, not from the first. For corner 0, directions 0,
// 2, 1 go round one layer, 5 crosses to the next, and 0, 3, 1 go round that. When 0 is returned,
// `out` is only partly filled.
int octree_corner_octants(hex_octant *octant, int corner, hex_octant *out[8]) {
  out[0] = octant;
  for (int step = 0; step < 7; ++step) {
    octant = octant->neighbours[kCornerWalks[corner][step]];
    if (!octant) return 0;
    out[step + 1] = octant;
  }
  return 1;
}

// With all neighbours present the order goes round the edge: the octant, its first neighbour, the
// diagonal one, its second neighbour. The diagonal is reached through the first neighbour. Missing
// octants leave no gaps, so a place in `out` does not tell the direction when fewer than 4 are
// returned.
int octree_edge_octants(hex_octant *octant, int edge, hex_octant *out[4]) {
  const int d1 = kHexEdgeDirections[edge][0], d2 = kHexEdgeDirections[edge][1];
  int n = 0;
  out[n++] = octant;
  if (hex_octant *a = octant->neighbours[d1]) {
    out[n++] = a;
    if (hex_octant *b = a->neighbours[d2]) out[n++] = b;
  }
  if (hex_octant *c = octant->neighbours[d2]) out[n++] = c;
  return n;
}
