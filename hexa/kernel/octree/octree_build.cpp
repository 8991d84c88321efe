#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/support/memory_ceiling.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/octree/hex_octree_ops.h"

namespace {

constexpr int kMaxSharpNormals = 13;  // pairwise more than 60 degrees apart: 12 at most
constexpr int kMaxClusters = 24;
// Past max_level only where the part (or a gap outside it) is thinner
// than this many cells, and at most this many levels deeper.
constexpr double kThinCellsPastMax = 2.0;
constexpr int kThinLevelsPastMax = 2;
constexpr double kGapCellsPastMax = 3.0;
// A groove the hexahedra do not enter is missed by about four cells of
// the last level refined: a quarter of the 1 % boundary bound.
constexpr double kGapCellShare = 0.0025;
// Round the input points a first run's boundary missed, this many levels
// past max_level at most.
constexpr int kMissLevelsPastMax = 2;

void closing_lines(hex_kernel *kernel) {
  hex_say(kernel, 1, "");
  hex_say(kernel, 1, "\n");
}

void mark_family(hex_octant *o) {
  for (hex_octant *sibling : o->parent->children) sibling->marked = 1;
}

void mark_block(hex_octant *const block[8]) {
  for (int i = 0; i < 8; ++i) mark_family(block[i]);
}

bool all_marked(hex_octant *const block[8]) {
  for (int i = 0; i < 8; ++i)
    if (!block[i]->marked) return false;
  return true;
}

bool any_triangles(hex_octant *const block[8]) {
  for (int i = 0; i < 8; ++i)
    if (block[i]->triangles) return true;
  return false;
}

bool neighbours(const hex_patch *a, const hex_patch *b) {
  if (b->adjacency_count < a->adjacency_count) std::swap(a, b);
  for (const hex_patch_cell *c = a->adjacency; c; c = c->next)
    if (c->patch == b) return true;
  return false;
}

// Below the minimum level every block holding a triangle is refined;
// from it on, blocks where two patches that touch nowhere come close.
void mark_proximity(hex_kernel *kernel, hex_octree *octree, hex_octant *s) {
  hex_octant *block[8];
  if (!octree_corner_octants(s, 0, block) || !any_triangles(block) || all_marked(block)) return;
  if (s->level < kernel->min_level) {
    mark_block(block);
    return;
  }
  const std::int32_t stamp = ++octree->stamp;
  std::int32_t n = 0;
  for (hex_octant *o : block)
    for (const hex_triangle_node *node = o->triangles; node; node = node->next) {
      hex_patch *p = node->triangle->patch_record;
      if (p->stamp == stamp) continue;
      p->stamp = stamp;
      octree->patch_scratch[n++] = p;
    }
  auto **patches = reinterpret_cast<hex_patch **>(octree->patch_scratch);
  for (std::int32_t i = 0; i < n; ++i)
    for (std::int32_t j = i + 1; j < n; ++j)
      if (!neighbours(patches[i], patches[j])) {
        mark_block(block);
        return;
      }
}

void mark_size_mesh(hex_octree *octree, const hex_mesh *size_mesh, int level) {
  for (std::int32_t i = 1; i <= size_mesh->vertex_count; ++i) {
    const hex_vertex &v = size_mesh->vertices[i];
    hex_octant *leaf = octree_find_leaf(octree->root, hex_xyz(&v));
    if (leaf->level != level || !leaf->parent) continue;
    const float twice = 2.0f * v.size;
    const float size2 = twice * twice;
    if (static_cast<double>(size2) < hex_vec_distance2(leaf->corners[0]->position, leaf->corners[1]->position))
      mark_family(leaf);
  }
}

void mark_local_refinement(hex_kernel *kernel, hex_octant *first, int level) {
  const bool imprint = kernel->imprinted_surface_count != 0 && level < kernel->imprint_ridge_level;
  for (hex_octant *r = first; r; r = r->next) {
    bool layer = false, imprinted = false;
    for (const hex_triangle_node *node = r->triangles; node; node = node->next) {
      const int ref = node->triangle->ref;
      bool hit = false;
      if (imprint) {
        layer = layer || hex_find_boundary_layer_surface(kernel, ref) != nullptr;
        imprinted = imprinted || hex_is_imprinted_surface(kernel, ref);
        hit = layer && imprinted;
      }
      for (int e = 0; !hit && e < kernel->local_refinement_count; ++e) {
        const int entry_ref = kernel->local_refinements[e][0];
        hit = (entry_ref == ref || entry_ref == -1) && level < kernel->local_refinements[e][1];
      }
      if (hit) {
        mark_family(r);
        break;
      }
    }
  }
}

void mark_anisotropic(hex_kernel *kernel, hex_octant *first) {
  for (hex_octant *r = first; r; r = r->next) {
    if (r->children[0] || r->outside) continue;
    for (int a = 0; a < 3; ++a) {
      if (kernel->anisotropic_factor[a] == 0) continue;
      const double lo = r->corners[3]->position[a], hi = r->corners[5]->position[a];
      if (hi >= kernel->anisotropic_cuts[a][0] && lo <= kernel->anisotropic_cuts[a][1]) {
        mark_family(r);
        break;
      }
    }
  }
}

// Leaves of the level holding a triangle where the part is thinner than
// `limit` (cells_across_thickness of their own side).
void mark_thin(hex_octant *first, const hex_mesh *surface, const float *thickness, double limit) {
  for (hex_octant *r = first; r; r = r->next) {
    if (r->children[0] || r->marked) continue;
    for (const hex_triangle_node *node = r->triangles; node; node = node->next)
      if (thickness[node->triangle - surface->triangles] < limit) {
        mark_family(r);
        break;
      }
  }
}

// Whether an octant (or a child of it) lists a triangle of another
// component than `component`.
bool holds_other_component(const hex_octant *o, std::int32_t component) {
  for (const hex_triangle_node *node = o->triangles; node; node = node->next)
    if (node->triangle->component != component) return true;
  if (o->children[0])
    for (const hex_octant *child : o->children)
      for (const hex_triangle_node *node = child->triangles; node; node = node->next)
        if (node->triangle->component != component) return true;
  return false;
}

// Leaves of the level holding a triangle near another component (`apart`
// below `reach`) whose neighbours across a face, an edge or a corner list
// that other component's triangles: the two walls within about two cells,
// where the dual mesh keeps no vertex between them. Asked leaf by leaf: a
// triangle spans many cells of these levels, and its gap along its normal
// from its centroid says nothing of the others.
void mark_close_components(hex_octant *first, const hex_mesh *surface, const float *apart, double reach) {
  for (hex_octant *r = first; r; r = r->next) {
    if (r->children[0] || r->marked) continue;
    std::int32_t component = 0;
    for (const hex_triangle_node *node = r->triangles; node && component == 0; node = node->next)
      if (apart[node->triangle - surface->triangles] < reach) component = node->triangle->component;
    if (component == 0) continue;
    bool close = false;
    for (int c = 0; c < 8 && !close; ++c) {
      hex_octant *block[8];
      if (!octree_corner_octants(r, c, block)) continue;
      for (int k = 0; k < 8 && !close; ++k) close = holds_other_component(block[k], component);
    }
    if (close) mark_family(r);
  }
}

// Leaves of `level` meeting the box lo-hi, below o.
void mark_near(hex_octant *o, const double *lo, const double *hi, int level) {
  const double *a = o->corners[3]->position, *b = o->corners[5]->position;
  for (int k = 0; k < 3; ++k)
    if (std::max(a[k], b[k]) < lo[k] || std::min(a[k], b[k]) > hi[k]) return;
  if (!o->children[0]) {
    if (o->level == level && !o->marked && o->parent) mark_family(o);
    return;
  }
  if (o->level >= level) return;
  for (hex_octant *child : o->children) mark_near(child, lo, hi, level);
}

// Round the points an earlier run's boundary missed, the leaves of the
// level whose edge is still longer than the point asks for.
void mark_missed(const hex_kernel *kernel, hex_octree *octree, int level) {
  const double edge = std::ldexp(octree->width, -level);
  for (std::int32_t i = 0; i < kernel->refine_count; ++i) {
    const double *q = &kernel->refine_points[5 * i];
    if (!(edge > std::sqrt(2.0) * q[4])) continue;  // the nearest power of two
    const double lo[3] = {q[0] - q[3], q[1] - q[3], q[2] - q[3]}, hi[3] = {q[0] + q[3], q[1] + q[3], q[2] + q[3]};
    mark_near(octree->root, lo, hi, level);
  }
}

// The thickness of every triangle up to cells_across_thickness octants of
// the minimum level (the surface is refined that far anyway), and the
// level the part needs: the thickness below which half of the surface's
// area lies (the thinnest spot alone would ask for levels a slender tip
// needs, not the part); null when the criterion is off. The widths of the
// fins follow the thickness, nt + 1 entries on, then those of the gaps,
// the walls' cosines and the gaps to another component.
float *measure_thickness(hex_kernel *kernel, const hex_octree *octree, const hex_mesh *surface, bool with_gaps) {
  kernel->thin_part_width = 0;
  kernel->thin_part_level = 0;
  kernel->thin_refined_level = 0;
  kernel->thin_gap_width = 0;
  kernel->thin_gap_level = 0;
  const double cells = kernel->cells_across_thickness;
  if (!(cells > 0)) return nullptr;
  const std::int32_t nt = surface->triangle_count;
  // Two tables: the thickness, then the same where the opposite wall faces
  // back within 30 degrees (a plate or fin; not a wedge's tip, where a
  // thread's crest or a chamfer would call for the deeper levels too).
  const std::uint64_t slots = static_cast<std::uint64_t>(nt) + 1;
  auto *thickness = static_cast<float *>(hex_alloc(kernel, sizeof(float) * 5 * slots, 0));
  float *fins = thickness + slots;
  // Which side of each triangle is material: once for both measures.
  const std::vector<std::int8_t> material = octree_material_sides(surface);
  octree_measure_thickness(kernel, surface, cells * std::ldexp(octree->width, -kernel->min_level), thickness, fins,
                           false, nullptr, &material);
  for (std::int32_t i = 0; i <= nt; ++i)
    fins[i] = fins[i] < -0.8660254037844386 ? thickness[i] : std::numeric_limits<float>::infinity();
  // A third, when asked: the width of the gap outside a triangle whose
  // opposite wall faces back within 37 degrees (a groove under a screw's
  // head), up to three cells of max_level; those cells stop at its mouth.
  // A fifth: the same gap where the wall across is another component's,
  // two solids apart. The dual mesh needs a free octant between their
  // walls, or the two regions share vertices (or the band between them
  // falls apart into slivers of regions of their own), whatever the bound;
  // left out where two levels past max_level would not give three cells
  // across (solids touching, or nearly): with two, Ball.brep's band still
  // fell apart into slivers.
  float *gaps = fins + slots, *walls = gaps + slots, *apart = walls + slots;
  const double separable = kGapCellsPastMax * std::ldexp(octree->width, -kernel->max_level - kThinLevelsPastMax);
  const bool with_apart = surface->component_count > 1;
  auto *hits = with_apart ? static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * slots, 0)) : nullptr;
  // The gaps are measured even where they refine nothing: a part left
  // empty by a slot narrower than the hexahedra is refused naming the slot.
  octree_measure_thickness(kernel, surface, kGapCellsPastMax * std::ldexp(octree->width, -kernel->max_level), gaps,
                           walls, true, hits, &material);
  for (std::int32_t i = 1; i <= nt; ++i)
    if (walls[i] < -0.8 && gaps[i] > 0 && std::isfinite(gaps[i]) &&
        (kernel->thin_gap_width == 0 || gaps[i] < kernel->thin_gap_width))
      kernel->thin_gap_width = gaps[i];
  if (kernel->thin_gap_width > 0)
    kernel->thin_gap_level = static_cast<std::int32_t>(
        std::clamp(std::ceil(std::log2(cells * octree->width / kernel->thin_gap_width)), 4.0, kHexOctreeLevels - 1.0));
  for (std::int32_t i = 0; i <= nt; ++i) {
    const bool across = hits && hits[i] != 0 && walls[i] < -0.8 &&
                        surface->triangles[hits[i]].component != surface->triangles[i].component;
    apart[i] = across && gaps[i] >= separable ? gaps[i] : std::numeric_limits<float>::infinity();
    if (!with_gaps || !(walls[i] < -0.8)) gaps[i] = std::numeric_limits<float>::infinity();
  }
  if (hits) hex_free(kernel, hits);
  struct measured {
    float width;
    double area;
  };
  auto *thin = static_cast<measured *>(hex_alloc(kernel, sizeof(measured) * (static_cast<std::uint64_t>(nt) + 1), 0));
  std::int32_t n = 0;
  double area = 0;
  for (std::int32_t i = 1; i <= nt; ++i) {
    const double a = hex_vec_norm(surface->triangles[i].area_vector);
    area += a;
    if (std::isfinite(thickness[i])) thin[n++] = {thickness[i], a};
  }
  std::sort(thin, thin + n, [](const measured &p, const measured &q) { return p.width < q.width; });
  double below = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const float width = thin[i].width;
    below += thin[i].area;
    if (below < area / 2) continue;
    if (width > 0) {
      kernel->thin_part_width = width;
      const double level = std::ceil(std::log2(cells * octree->width / width));
      kernel->thin_part_level = static_cast<std::int32_t>(std::clamp(level, 4.0, kHexOctreeLevels - 1.0));
    }
    break;
  }
  hex_free(kernel, thin);
  return thickness;
}

// Splits the marked octants of a level in list order (leaves only).
void split_marked(hex_kernel *kernel, hex_octree *octree, int level) {
  std::int64_t work = 0;
  for (hex_octant *o = octree->levels[level]; o; o = o->next) {
    if (!o->marked) continue;
    hex_poll_every(kernel, work);
    o->marked = 0;
    if (!o->children[0]) octree_split_octant(kernel, octree, o);
  }
}

void filter_message(hex_kernel *kernel, const hex_octree *octree, int level) {
  if (kernel->verbose >= 1)
    hex_sendf(kernel->sink, 0, "\r Filter octree level      %2d : %12lld octants", level,
              static_cast<long long>(octree->octant_count));
}

bool holds_triangles(const hex_octant *o) { return o->triangles != nullptr; }

// The inside, cut off from the box boundary by the octants holding
// triangles, is refined to the minimum level; the outside stays coarse.
void fill_minimum_level(hex_kernel *kernel, hex_octree *octree) {
  if (kernel->min_level == 4) return;
  auto **stack = static_cast<hex_octant **>(
      hex_alloc(kernel, sizeof(hex_octant *) * (static_cast<std::uint64_t>(octree->octant_count) + 1), 0));
  std::int64_t depth = 0;
  for (int level = 4; level <= octree->depth; ++level)
    for (hex_octant *o = octree->levels[level]; o; o = o->next) {
      if (o->children[0]) continue;
      if (holds_triangles(o)) {
        o->outside = 1;
        continue;
      }
      for (int k = 0; k < 6; ++k)
        if (!o->neighbours[k] && !o->parent->neighbours[k]) {
          o->outside = 1;
          stack[depth++] = o;
          break;
        }
    }
  static constexpr int kChildAcross[6] = {1, 4, 2, 4, 4, 0};
  while (depth > 0) {
    hex_octant *r = stack[--depth];
    for (int k = 0; k < 6; ++k) {
      hex_octant *q = r->neighbours[k];
      if (!q && r->parent) q = r->parent->neighbours[k];
      if (!q) continue;
      if (q->children[0]) q = q->children[kChildAcross[k]];
      if (holds_triangles(q) || q->outside) continue;
      q->outside = 1;
      stack[depth++] = q;
    }
  }
  hex_free(kernel, stack);
  // Not past the depth the build reached: an octree stopped short for
  // memory (below min_level) would get octants of a level no count holds,
  // and the conforming mesh's tables would run out of room.
  for (int level = 4; level < std::min<int>(kernel->min_level, octree->depth); ++level) {
    for (hex_octant *o = octree->levels[level]; o; o = o->next)
      if (!o->children[0] && !holds_triangles(o) && !o->outside) o->marked = 1;
    split_marked(kernel, octree, level);
    filter_message(kernel, octree, level);
  }
  closing_lines(kernel);
}

bool refined_twice(const hex_octant *o) { return o && o->children[0] && o->children[0]->children[0]; }

}  // namespace

// Octants between more refined neighbours along an axis are refined.
void octree_smooth_faces(hex_kernel *kernel, hex_octree *octree) {
  for (int level = octree->depth - 1; level >= 4; --level) {
    const double threshold = kernel->filter_factor * (level < 6 ? 0.001 : level < 8 ? 0.005 : 0.02);
    for (;;) {
      hex_stop_if_interrupted(kernel);  // a pass over the level
      const std::int32_t before = octree->octant_count;
      double sum = 0;
      std::int64_t n = 0;
      for (hex_octant *r = octree->levels[level]; r; r = r->next) {
        ++n;
        if (!r->children[0] || r->children[0]->children[0]) continue;
        int class_a = 0, class_b = 0;
        for (int axis = 0; axis < 3; ++axis) {
          const hex_octant *n1 = r->neighbours[2 * axis], *n2 = r->neighbours[2 * axis + 1];
          if (!n1) n1 = n2;
          if (!n2) n2 = n1;
          const int u = refined_twice(n1) + refined_twice(n2);
          const int h = (n1 && n1->has_triangles) + (n2 && n2->has_triangles);
          if (u == 2 && (h == 2 || !r->has_triangles)) ++class_a;
          else if (h < 2 && r->has_triangles && u == 1) ++class_b;
        }
        if (class_a + class_b == 0) continue;
        for (hex_octant *child : r->children)
          if (!child->children[0]) child->marked = 1;
        sum += 4 * class_a + class_b;
      }
      split_marked(kernel, octree, level + 1);
      filter_message(kernel, octree, level);
      if (!(octree->octant_count > before && n > 0 && sum / static_cast<double>(n) > threshold)) break;
    }
  }
  closing_lines(kernel);
}

// Across an edge of a twice refined octant whose diagonal neighbour is
// twice refined too, the two octants between them, refined once, are
// refined again.
void octree_smooth_edges(hex_kernel *kernel, hex_octree *octree) {
  for (int level = octree->depth - 2; level >= 3; --level) {
    for (;;) {
      const std::int32_t before = octree->octant_count;
      for (hex_octant *r = octree->levels[level]; r; r = r->next) {
        if (!refined_twice(r)) continue;
        for (const auto &d : kHexEdgeDirections) {
          hex_octant *a = r->neighbours[d[0]];
          hex_octant *b = a ? a->neighbours[d[1]] : nullptr;
          hex_octant *c = r->neighbours[d[1]];
          if (!a || !b || !c || !a->children[0] || !b->children[0] || !c->children[0]) continue;
          if (a->children[0]->children[0] || c->children[0]->children[0] || !b->children[0]->children[0]) continue;
          for (int k = 0; k < 8; ++k) a->children[k]->marked = c->children[k]->marked = 1;
        }
      }
      split_marked(kernel, octree, level + 1);
      filter_message(kernel, octree, level);
      if (octree->octant_count == before) break;
    }
  }
  closing_lines(kernel);
}

hex_layer_surface *hex_find_boundary_layer_surface(hex_kernel *kernel, int surface_id) {
  for (int i = 0; i < kernel->boundary_layer_surface_count; ++i)
    if (kernel->boundary_layer_surfaces[i].id == surface_id) return &kernel->boundary_layer_surfaces[i];
  return nullptr;
}

int hex_is_imprinted_surface(const hex_kernel *kernel, int surface_id) {
  for (int i = 0; i < kernel->imprinted_surface_count; ++i)
    if (kernel->imprinted_surfaces[i] == surface_id) return 1;
  return 0;
}

void octree_mark_sharp_angles(hex_kernel *kernel, hex_octant *first) {
  for (hex_octant *s = first; s; s = s->next) {
    hex_octant *block[8];
    if (!octree_corner_octants(s, 0, block) || all_marked(block)) continue;
    const double *normals[kMaxSharpNormals];
    int n = 0;
    std::int32_t component = 0;
    for (hex_octant *o : block)
      for (const hex_triangle_node *node = o->triangles; node; node = node->next) {
        const hex_triangle *t = node->triangle;
        if (component == 0) component = t->component;  // the first triangle's normal counts too
        if (t->component != component) continue;
        bool close = false;
        for (int i = 0; i < n && !close; ++i) close = hex_vec_dot(normals[i], t->normal) > 0.5;
        if (!close && n < kMaxSharpNormals) normals[n++] = t->normal;
      }
    bool sharp = false;
    for (int i = 0; i < n && !sharp; ++i)
      for (int j = i + 1; j < n && !sharp; ++j) sharp = hex_vec_dot(normals[i], normals[j]) < kernel->sharp_cosine;
    if (sharp) mark_block(block);
  }
}

namespace {

// Normal clusters of one block: cones round their running means.
struct clusters {
  double sum[kMaxClusters][3];
  double mean[kMaxClusters][3];
  int count = 0;
};

// Clusters the block's triangles from scratch and calls visit(triangle,
// cluster) for each clustered one. The clustering is deterministic, so a
// second walk replays the same assignment: nothing is stored per triangle.
template <class Visit>
void walk_clusters(hex_octant *const block[8], double q, clusters &c, Visit visit) {
  c.count = 0;
  for (int i = 0; i < 8; ++i) {
    for (const hex_triangle_node *node = block[i]->triangles; node; node = node->next) {
      const double *n = node->triangle->normal;
      int found = -1;
      for (int k = 0; k < c.count && found < 0; ++k)
        if (hex_vec_dot(c.mean[k], n) > q) found = k;
      if (found >= 0) {
        hex_vec_add(n, c.sum[found]);
        hex_vec_copy(c.sum[found], c.mean[found]);
        hex_vec_normalize(c.mean[found]);
        visit(node->triangle, found);
        continue;
      }
      if (c.count == kMaxClusters) break;  // no 25th cluster: the octant's list ends
      hex_vec_copy(n, c.sum[c.count]);
      hex_vec_copy(n, c.mean[c.count]);
      visit(node->triangle, c.count++);
      if (c.count == kMaxClusters) break;
    }
  }
}

}  // namespace

int octree_mark_curvature(hex_kernel *kernel, hex_octant *first) {
  const double q = std::cos(3.14159265358979323846 * kernel->ridge_angle / 2 / 180);
  int marked = 0;
  for (hex_octant *s = first; s; s = s->next) {
    hex_octant *block[8];
    if (!octree_corner_octants(s, 0, block) || !any_triangles(block) || all_marked(block)) continue;
    clusters c, replay;
    walk_clusters(block, q, c, [](const hex_triangle *, int) {});
    const hex_triangle *representative[kMaxClusters] = {};
    double lowest[kMaxClusters];
    for (int k = 0; k < c.count; ++k) lowest[k] = 2.0;
    walk_clusters(block, q, replay, [&](const hex_triangle *t, int k) {
      const double d = hex_vec_dot(t->normal, c.mean[k]);
      if (d < lowest[k]) lowest[k] = d, representative[k] = t;
    });
    double spread[kMaxClusters];
    for (int k = 0; k < c.count; ++k) spread[k] = 1.0;
    walk_clusters(block, q, replay, [&](const hex_triangle *t, int k) {
      const hex_triangle *r = representative[k];
      for (const hex_vertex *v : t->v)
        if (v == r->v[0] || v == r->v[1] || v == r->v[2]) return;
      spread[k] = std::min(spread[k], hex_vec_dot(t->normal, r->normal));
    });
    for (int k = 0; k < c.count; ++k)
      if (spread[k] < kernel->approximation_cosine) {
        mark_block(block);
        marked = 1;
        break;
      }
  }
  return marked;
}

namespace {

// What the octree may hold: max_memory when set, else what the machine
// can give when the build starts (the memory available without swapping,
// under the control group's and the address-space limits), so that a run
// at its defaults stops refining before the system ends it: a 224 x 225 x
// 0.1 plate grew to 15.8 GB in 33 s and was killed.
double octree_budget(const hex_kernel *kernel) {
  if (kernel->max_memory != 0) return static_cast<double>(kernel->max_memory);
  const double available = qv::memory_available();
  return available > 0 ? available + static_cast<double>(kernel->bytes_active) : 0;
}

// Whether the next level would pass half the budget (said once).
bool memory_limit_reached(hex_kernel *kernel, const hex_octree *octree, std::int32_t before, double budget) {
  if (!(budget > 0)) return false;
  const double forecast = static_cast<double>(octree->octant_count - before) * 8 * 248 + static_cast<double>(kernel->bytes_peak);
  if (!(budget / 2 < forecast)) return false;
  if (kernel->max_memory != 0) {
    hex_say(kernel, 1, "\n\n Warning: the memory limit has been reached, so the mesh won't be refined any further.\n");
  } else {
    constexpr double kGigabyte = 1073741824.0;
    hex_sendf(kernel->sink, kHexOctreeMemoryStop,
              "the octree stops at level %d: the next level would pass half of the %.3g GB of memory the machine "
              "can give (max_memory sets the limit; a lower max_level or a larger min_size asks for less)\n",
              static_cast<int>(octree->depth), budget / kGigabyte);
  }
  kernel->memory_stop_level = octree->depth;
  return true;
}

// Parts thinner than two cells of the deepest level the refinement may
// reach, over half of the surface, come out empty whatever the octree
// holds: refused before the levels allocate (the plate above was refused
// so after 1.4 s under max_memory=2000, and killed without it). The level
// that meshes them is said, with the memory that level asks at the least
// when that is beyond what the machine can give.
void refuse_too_thin(hex_kernel *kernel, const hex_octree *octree, const hex_mesh *surface, double budget) {
  if (!(kernel->thin_part_width > 0)) return;
  double area = 0;
  bool open = false;
  for (std::int32_t i = 1; i <= surface->triangle_count; ++i) {
    const hex_triangle &t = surface->triangles[i];
    for (const hex_triangle *across : t.neighbour) open = open || !across;
    area += hex_vec_norm(t.area_vector);
  }
  const double w = std::ldexp(octree->width, -kernel->thin_part_level);
  const double bytes =
      area / (4 * w * w) * static_cast<double>(sizeof(hex_octant) + sizeof(hex_octree_vertex) + sizeof(hex_vertex));
  kernel->thin_level_bytes = bytes;
  const int deepest = std::min(kernel->max_level + kThinLevelsPastMax, kHexOctreeLevels - 1);
  if (!(kernel->thin_part_width < kThinCellsPastMax * std::ldexp(octree->width, -deepest))) return;
  // An open surface is refused as open, later, whatever its thickness.
  if (open) return;
  for (std::int64_t &v : kernel->error_int) v = 0;
  for (double &v : kernel->error_real) v = 0;
  kernel->error_int[1] = deepest;
  kernel->error_int[2] = kernel->thin_part_level;
  kernel->error_int[3] = budget > 0 && bytes > budget ? static_cast<std::int64_t>(std::fmin(bytes, 9e18)) : 0;
  kernel->error_int[4] = static_cast<std::int64_t>(std::fmin(budget, 9e18));
  kernel->error_real[0] = kernel->thin_part_width;
  kernel->error_real[1] = kernel->cells_across_thickness;
  hex_fatal_error(kernel, -4005390);
  throw hex_stop{-4005390};
}

}  // namespace

void octree_build(hex_kernel *kernel, hex_octree *octree, hex_mesh *surface, const hex_mesh *size_mesh) {
  hex_progress_set(kernel, 2, 1, kernel->max_level - 4);
  for (int level = 0; level < 4; ++level)
    for (hex_octant *o = octree->levels[level]; o; o = o->next)
      if (!o->children[0]) octree_split_octant(kernel, octree, o);
  octree->depth = 4;

  hex_octant *root = octree->root;
  for (std::int32_t i = 1; i <= surface->triangle_count; ++i) {
    if (kernel->verbose >= 1 && (i % 1000 == 0 || i == surface->triangle_count))
      hex_sendf(kernel->sink, 0, "\r Inserting triangle          : %d", i);
    hex_triangle *t = &surface->triangles[i];
    if (!root->children[0]) {
      octree_insert_triangle(kernel, octree, root, t);
      continue;
    }
    for (hex_octant *child : root->children)
      if (octree_triangle_cuts_octant(octree, child, t, octree->tolerance)) octree_insert_triangle(kernel, octree, child, t);
  }
  closing_lines(kernel);

  // Grooves and slots narrower than three cells of max_level go on to the
  // level whose cells reach the boundary bound, one or two levels past it;
  // none where two levels would not reach it (the extra cells would cost
  // hexahedra and the poor ones at their rims without meeting the bound).
  int gap_level = kernel->max_level;
  if (kernel->cells_across_thickness > 0) {
    const double bound = kGapCellShare * octree->surface_diagonal;
    for (int x = kernel->max_level; x <= kernel->max_level + kThinLevelsPastMax && x < kHexOctreeLevels; ++x)
      if (std::ldexp(octree->width, -x) <= bound) {
        gap_level = x;
        break;
      }
  }
  float *thickness = measure_thickness(kernel, octree, surface, gap_level > kernel->max_level);
  const double budget = octree_budget(kernel);
  kernel->octree_budget = budget;
  kernel->memory_stop_level = 0;
  kernel->thin_level_bytes = 0;
  if (thickness) refuse_too_thin(kernel, octree, surface, budget);
  octree->patch_scratch = static_cast<void **>(
      hex_alloc(kernel, sizeof(hex_patch *) * (static_cast<std::uint64_t>(surface->surface_patch_count) + 1), 0));
  // Where a plate or fin is thinner than two cells of max_level the dual
  // mesh keeps no hexahedron across it, or a flattened one: the part lost
  // the fin (40 % of a 0.4-thick plate at 6:7) and the cells round the
  // fin's ridges fell below 0.1. Those leaves alone go on splitting, two
  // levels past max_level at most, until two cells fit across.
  int levels = std::min(kernel->max_level + (thickness ? kThinLevelsPastMax : 0), kHexOctreeLevels - 1);
  if (kernel->refine_count > 0) levels = std::max(levels, std::min(kernel->max_level + kMissLevelsPastMax, kHexOctreeLevels - 1));
  // The octree build is the run's longest stage: it asks the interrupt
  // callback at each level and every few thousand octants split.
  for (int x = 4; levels > 4 && x < levels; ++x) {
    if (x >= kernel->max_level) {
      hex_stop_if_interrupted(kernel);
      const std::int32_t before = octree->octant_count;
      if (thickness && x < kernel->max_level + kThinLevelsPastMax)
        mark_thin(octree->levels[x], surface, thickness + surface->triangle_count + 1,
                  kThinCellsPastMax * std::ldexp(octree->width, -x));
      if (thickness && x < gap_level)
        mark_thin(octree->levels[x], surface, thickness + 2 * (surface->triangle_count + 1),
                  kGapCellsPastMax * std::ldexp(octree->width, -x));
      if (thickness && x < kernel->max_level + kThinLevelsPastMax)
        mark_close_components(octree->levels[x], surface, thickness + 4 * (surface->triangle_count + 1),
                              kGapCellsPastMax * std::ldexp(octree->width, -kernel->max_level));
      mark_missed(kernel, octree, x);
      split_marked(kernel, octree, x);
      if (octree->octant_count == before) break;
      octree->depth += 1;
      kernel->thin_refined_level = octree->depth;
      if (kernel->verbose >= 1)
        hex_sendf(kernel->sink, 0, "\r Octree depth             %2d : %12lld octants (parts thinner than two cells)",
                  octree->depth, static_cast<long long>(octree->octant_count));
      if (memory_limit_reached(kernel, octree, before, budget)) break;
      continue;
    }
    hex_stop_if_interrupted(kernel);
    hex_progress_set(kernel, 2, x - 3, kernel->max_level - 4);
    const std::int32_t before = octree->octant_count;
    hex_octant *first = octree->levels[x];
    if (x < kernel->requested_max_level)
      for (hex_octant *s = first; s; s = s->next) mark_proximity(kernel, octree, s);
    if (size_mesh && x < kernel->sizemap_level && size_mesh->vertex_count > 0) mark_size_mesh(octree, size_mesh, x);
    if ((kernel->local_refinement_count != 0 && x < kernel->local_refinement_max_level) ||
        (kernel->imprinted_surface_count != 0 && kernel->imprint_ridge_level != 0 && x < kernel->imprint_ridge_level))
      mark_local_refinement(kernel, first, x);
    if (kernel->recover_sharp_angles && x < kernel->sharp_level) octree_mark_sharp_angles(kernel, first);
    if (kernel->geometric_size_mode) octree_mark_curvature(kernel, first);
    if (thickness && x < kernel->requested_max_level)
      mark_thin(first, surface, thickness, kernel->cells_across_thickness * std::ldexp(octree->width, -x));
    if (kernel->anisotropic_layers && x < kernel->anisotropic_level) mark_anisotropic(kernel, first);
    mark_missed(kernel, octree, x);
    split_marked(kernel, octree, x);
    if (octree->octant_count == before) break;
    octree->depth += 1;
    if (kernel->verbose >= 1)
      hex_sendf(kernel->sink, 0, "\r Octree depth             %2d : %12lld octants", octree->depth,
                static_cast<long long>(octree->octant_count));
    if (memory_limit_reached(kernel, octree, before, budget)) break;
  }
  closing_lines(kernel);

  hex_stop_if_interrupted(kernel);
  fill_minimum_level(kernel, octree);
  hex_stop_if_interrupted(kernel);
  octree_smooth_faces(kernel, octree);
  hex_stop_if_interrupted(kernel);
  octree_smooth_edges(kernel, octree);
  if (kernel->check_coarse_hexahedra)
    for (hex_octant *s = octree->levels[octree->depth]; s; s = s->next) mark_proximity(kernel, octree, s);

  if (thickness) hex_free(kernel, thickness);
  hex_free(kernel, octree->patch_scratch);
  octree->patch_scratch = nullptr;
  hex_free_list(kernel, 4);
}
