// Edge removal: the closed shell of an edge (a, b) is replaced by the two
// fans, from a and from b, over the best triangulation of its ring. The
// candidate triangles of a ring are numbered densely by the table, so each
// is measured once per call whatever the number of triangulations.

#include <algorithm>

#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_edge_ops.h"

namespace {

// Caps the caller's max_ring and sizes the fixed arrays below. A ring of 12 gives 10 triangles and
// so 20 new tetrahedra, exactly what numbers[] can hold.
constexpr int kMaxRing = 12;

double measure(const skv_kernel *kernel, const int v[4]) {
  return skv_orientation(skv_coords_of(kernel, v[0]), skv_coords_of(kernel, v[1]), skv_coords_of(kernel, v[2]),
                         skv_coords_of(kernel, v[3]));
}

// The orientation determinant is six times the signed volume, hence the division by 6.
float quality_of(const skv_kernel *kernel, const int v[4], double volume_measure) {
  return skv_tetra_quality(skv_coords_of(kernel, v[0]), skv_coords_of(kernel, v[1]), skv_coords_of(kernel, v[2]),
                           skv_coords_of(kernel, v[3]), volume_measure / 6.0);
}

// One candidate triangle's two tetrahedra, measured on first use.
struct candidate {
  // This flag and excluded are the only fields set before use. The rest hold nothing meaningful
  // until compute has run for the candidate.
  bool computed;
  bool excluded;
  bool distinct;
  double volume[2];  // A (a-side), B (b-side)
  float quality[2];
};

// Outer neighbours of t_m across its face opposite b (the a-side) and
// opposite a (the b-side), with the slot that names t_m back.
struct outer_side {
  // 0 where the shell touches the mesh boundary; the matching slot is then -1 and is not used.
  int tetra[2];
  int slot[2];
};

int slot_naming(const skv_kernel *kernel, int n, int t) {
  const int *nb = skv_neighbours_of(kernel, n);
  for (int j = 0; j < 4; ++j)
    if (nb[j] == t) return j;
  return -1;
}

// Only checks that each vertex of n occurs in v, which amounts to set equality as long as the four
// vertices of n are distinct. Signs on stored vertex numbers are ignored.
bool same_vertex_set(const skv_kernel *kernel, int n, const int v[4]) {
  const int *tv = skv_tetra_of(kernel, n);
  for (int j = 0; j < 4; ++j) {
    const int x = skv_abs(tv[j]);
    if (x != v[0] && x != v[1] && x != v[2] && x != v[3]) return false;
  }
  return true;
}

}  // namespace

// Works in two phases. Everything up to the reservation only reads the mesh: constraints,
// thresholds, choice of triangulation, then the outer neighbours. After the reservation there is
// no refusal left, so a new test that can refuse belongs before it.
int skv_remove_edge_by_ring_triangulation(skv_kernel *kernel, skv_edge_shell *shell, const skv_op_params *params,
                                          int *done) {
  *done = 0;
  ++kernel->edge_removals_tried;
  const int n = shell->tetras->count;
  const int max_ring = std::min<int>(params->max_ring, kMaxRing);
  // A closed ring has as many vertices as the shell has tetrahedra, so a differing count means the
  // shell cannot be handled here.
  if (n < params->min_ring || n < 3 || n > max_ring || shell->ring->count != n) return SKV_OK;
  const bool quality_mode = params->quality_factor > 0 || params->quality_limit != 0;
  const int a = shell->edge_a, b = shell->edge_b;
  const int *ring = shell->ring->items;   // r_(k+1) at k
  const int *tetras = shell->tetras->items;  // t_(k+1) at k
  const int fixed = kernel->nv_fix;
  const std::uint8_t flags = params->flags;

  // Required edges join only vertices numbered up to nv_fix, so the comparison spares the lookup
  // for the others. The constrained edges below are tested whatever the flags.
  if ((flags & SKV_OP_KEEP_REQUIRED_EDGES) && a <= fixed && b <= fixed &&
      skv_find_edge(kernel->required_edges_table, a, b))
    return SKV_OK;
  if (skv_find_edge(kernel->constrained_edges, a, b)) return SKV_OK;
  // Removing (a, b) also destroys each face (a, b, r) around it, so one protected face is enough
  // to refuse.
  for (int k = 0; k < n; ++k) {
    const int r = ring[k];
    if ((flags & SKV_OP_KEEP_REQUIRED_FACES) && a <= fixed && b <= fixed && r <= fixed &&
        skv_find_face(kernel->required_faces_table, a, b, r))
      return SKV_OK;
    if (skv_find_face(kernel->constrained_faces, a, b, r)) return SKV_OK;
  }

  double vmin = 1e30;
  float qmin = 2.0f;
  for (int k = 0; k < n; ++k) {
    vmin = std::min(vmin, measure(kernel, skv_tetra_of(kernel, tetras[k])));
    if (quality_mode) qmin = std::min(qmin, skv_cached_tetra_quality(kernel, tetras[k]));
  }
  // With a quality limit, a shell whose worst tetrahedron already reaches it is left alone.
  if (params->quality_limit != 0 && qmin >= params->quality_limit) return SKV_OK;

  // The floor is a fraction of the old worst quality, raised towards min_quality but not beyond
  // what the shell already had. With factor 0.5 and min_quality 0.3, an old worst of 0.5 gives a
  // floor of 0.3, while an old worst of 0.2 gives 0.2, so a poor shell can still be changed.
  double r_quality = params->quality_factor > 0 ? static_cast<double>(params->quality_factor) * qmin : 0.0;
  const double floor_quality = params->min_quality > 0 && params->min_quality > r_quality
                                   ? std::min(static_cast<double>(params->min_quality), static_cast<double>(qmin))
                                   : r_quality;
  // The volume floor relaxes in the same way, but only for a positive vmin. With volume_factor 0
  // and min_volume 0.001, a vmin of 0.0004 gives a floor of 0.0004, whereas an inverted shell with
  // negative vmin must reach the full 0.001.
  const double r_volume = params->volume_factor > 0 ? params->volume_factor * vmin : 0.0;
  double floor_volume = r_volume;
  if (params->min_volume > 0 && params->min_volume > r_volume)
    floor_volume = vmin > 0 && vmin <= params->min_volume ? vmin : params->min_volume;

  const skv_ring_table &table = skv_ring_triangulation_table();
  const int candidates = table.ring_triangle_count[n];
  candidate cache[SKV_RING_TRIANGLES];
  for (int c = 0; c < candidates; ++c) cache[c].computed = cache[c].excluded = false;
  // The table numbers ring positions from 1, the ring array from 0.
  auto vertices_of = [&](int id, int *x, int *y, int *z) {
    *x = ring[table.ring_triangles[id][0] - 1];
    *y = ring[table.ring_triangles[id][1] - 1];
    *z = ring[table.ring_triangles[id][2] - 1];
  };
  // Exclusion is settled for all candidates up front, so the search below drops a triangulation
  // before measuring an excluded triangle.
  if (flags & (SKV_OP_AVOID_AUX_EDGES | SKV_OP_AVOID_AUX_FACES)) {
    for (int c = 0; c < candidates; ++c) {
      int x, y, z;
      vertices_of(c, &x, &y, &z);
      bool out = false;
      if (flags & SKV_OP_AVOID_AUX_EDGES) {
        // The edges of the triangle itself, then the spokes from its corners to a and to b:
        // together, the edges of both new tetrahedra.
        const int edges[9][2] = {{x, y}, {y, z}, {z, x}, {x, a}, {x, b}, {y, a}, {y, b}, {z, a}, {z, b}};
        for (const auto &e : edges) out = out || skv_find_aux_edge(kernel, e[0], e[1]);
      }
      if (flags & SKV_OP_AVOID_AUX_FACES) {
        const int faces[7][3] = {{x, y, z}, {x, y, a}, {x, y, b}, {y, z, a}, {y, z, b}, {z, x, a}, {z, x, b}};
        for (const auto &f : faces) out = out || skv_find_aux_face(kernel, f[0], f[1], f[2]);
      }
      cache[c].excluded = out;
    }
  }
  // Results are shared between triangulations. A pentagon, for instance, has 5 triangulations of 3
  // triangles, 15 uses in all, but only 10 different triangles to measure.
  auto compute = [&](int c) {
    candidate &entry = cache[c];
    entry.computed = true;
    int x, y, z;
    vertices_of(c, &x, &y, &z);
    // A ring that passes twice through a vertex can give a flat triangle. Volume and quality then
    // stay unset, so readers must test distinct first.
    entry.distinct = x != y && y != z && x != z;
    if (!entry.distinct) return;
    // The triangle is wound in opposite senses because a and b lie on opposite sides of it. The
    // rows written to the mesh later use the same vertex orders, which keeps these measurements
    // valid for them.
    const int sides[2][4] = {{z, y, x, a}, {x, y, z, b}};
    for (int s = 0; s < 2; ++s) {
      // A new tetrahedron rounding could turn over measures as inverted.
      entry.volume[s] = skv_certain_orientation(skv_coords_of(kernel, sides[s][0]), skv_coords_of(kernel, sides[s][1]),
                                                skv_coords_of(kernel, sides[s][2]), skv_coords_of(kernel, sides[s][3]));
      entry.quality[s] = quality_mode ? quality_of(kernel, sides[s], entry.volume[s]) : -2.0f;
    }
  };

  const bool first_fit = (flags & SKV_OP_FIRST_FIT) != 0;
  int best = -1;
  double best_score = quality_mode ? -2.0 : -1e100;
  // This range excludes its upper end, while triangulation_range in the inner loop includes it.
  for (int tr = table.ring_size_range[n][0]; tr < table.ring_size_range[n][1]; ++tr) {
    double smallest = 1e100, worst = 2.0;
    bool rejected = false;
    for (int e = table.triangulation_range[tr][0]; e <= table.triangulation_range[tr][1] && !rejected; ++e) {
      const int c = table.triangulation_triangles[e];
      candidate &entry = cache[c];
      if (entry.excluded) {
        rejected = true;
        break;
      }
      if (!entry.computed) compute(c);
      if (!entry.distinct || entry.volume[0] < floor_volume || entry.volume[1] < floor_volume) {
        rejected = true;
        break;
      }
      smallest = std::min({smallest, entry.volume[0], entry.volume[1]});
      if (params->quality_factor > 0) {
        const double q = std::min(entry.quality[0], entry.quality[1]);
        // A triangulation is as good as its worst tetrahedron, so once one falls below the best
        // score so far it cannot win and the rest need no measuring.
        if (q < floor_quality || q < best_score) rejected = true;
        worst = std::min(worst, q);
      }
    }
    if (rejected) continue;
    const double score = quality_mode ? worst : smallest;
    // First fit takes the first triangulation that passes the floors, without comparing scores.
    if (first_fit) {
      best = tr;
      break;
    }
    // The strict comparison keeps the earlier triangulation on a tie.
    if (best < 0 || score > best_score) {
      best = tr;
      best_score = score;
    }
  }
  if (best < 0) return SKV_OK;

  // Gathered while the old tetrahedra are still intact, since their numbers and rows are
  // overwritten below.
  outer_side outer[kMaxRing];
  for (int m = 0; m < n; ++m) {
    const int t = tetras[m];
    const int *tv = skv_tetra_of(kernel, t);
    const int *nb = skv_neighbours_of(kernel, t);
    for (int side = 0; side < 2; ++side) {
      // a-side: across the face opposite b; b-side: opposite a.
      const int away = side == 0 ? b : a;
      // Neighbour j lies across the face opposite vertex j, so finding the vertex to face away
      // from also finds the neighbour.
      int j = 0;
      while (j < 4 && skv_abs(tv[j]) != away) ++j;
      outer[m].tetra[side] = j < 4 ? nb[j] : 0;
      outer[m].slot[side] = outer[m].tetra[side] != 0 ? slot_naming(kernel, outer[m].tetra[side], t) : -1;
    }
  }

  const int first = table.triangulation_range[best][0], count = n - 2;
  for (int l = 0; l < count; ++l) {
    const int c = table.triangulation_triangles[first + l];
    int x, y, z;
    vertices_of(c, &x, &y, &z);
    int ring_edges[3], ring_count = 0;
    for (int e = 0; e < 3; ++e) {
      const int link = table.triangulation_links[first + l][e];
      // A negative link is a ring edge, a positive one another triangle of the same triangulation,
      // both counted from 1. Link -3 means outer[2]; link 2 means the second triangle, whose
      // tetrahedra are numbers[2] and numbers[3].
      if (link < 0) ring_edges[ring_count++] = -link - 1;
    }
    const int with_a[4] = {a, x, y, z}, with_b[4] = {b, x, y, z};
    for (int i = 0; i < ring_count; ++i) {
      const outer_side &o = outer[ring_edges[i]];
      // An outer tetrahedron with the same four vertices would make the new one a duplicate of it.
      if ((o.tetra[0] && same_vertex_set(kernel, o.tetra[0], with_a)) ||
          (o.tetra[1] && same_vertex_set(kernel, o.tetra[1], with_b)))
        return SKV_OK;
    }
    // Two ring edges facing one outer tetrahedron would glue the new one to
    // it by two faces. Outer neighbour 0 is the mesh boundary, not one
    // tetrahedron: a triangle with two boundary edges is an ordinary flip.
    for (int i = 0; i < ring_count; ++i)
      for (int k = i + 1; k < ring_count; ++k)
        for (int side = 0; side < 2; ++side) {
          const int o = outer[ring_edges[i]].tetra[side];
          if (o != 0 && o == outer[ring_edges[k]].tetra[side]) return SKV_OK;
        }
  }

  const int status = skv_reserve_tetrahedra(kernel, 2 * count);
  if (status != SKV_OK) return status;
  int numbers[2 * (kMaxRing - 2)];
  // Old numbers are reused first, and the net change is n - 4. A ring of 4 needs no new number,
  // and a ring of 7 turns 7 tetrahedra into 10, taking 3 new ones.
  for (int i = 0; i < 2 * count; ++i) numbers[i] = i < n ? tetras[i] : ++kernel->nt;
  // Three tetrahedra become two, so the third number is left as a hole, marked by a zero first
  // vertex.
  if (n == 3) {
    skv_tetra_of(kernel, tetras[2])[0] = 0;
    ++kernel->nt_holes;
  }
  // A uses slots 1, 3, 2 across the triangle's edges (x,y), (y,z), (z,x);
  // B uses 3, 1, 2; the fourth slot of each faces the other.
  static constexpr int kSlotA[3] = {0, 2, 1}, kSlotB[3] = {2, 0, 1};
  // Even entries of numbers are the a-side tetrahedra, odd ones their b-side partners. The slot
  // tables follow from the rows: edge (x, y) is opposite z, which sits in slot 0 of row_a and slot
  // 2 of row_b.
  for (int l = 0; l < count; ++l) {
    const int c = table.triangulation_triangles[first + l];
    int x, y, z;
    vertices_of(c, &x, &y, &z);
    const int ta = numbers[2 * l], tb = numbers[2 * l + 1];
    const int row_a[4] = {z, y, x, a}, row_b[4] = {x, y, z, b};
    std::copy(row_a, row_a + 4, skv_tetra_of(kernel, ta));
    std::copy(row_b, row_b + 4, skv_tetra_of(kernel, tb));
    int *na = skv_neighbours_of(kernel, ta), *nb = skv_neighbours_of(kernel, tb);
    na[3] = tb;
    nb[3] = ta;
    for (int e = 0; e < 3; ++e) {
      const int link = table.triangulation_links[first + l][e];
      // Each triangle writes only its own half of an inner link; the triangle across writes the
      // other half in its turn.
      if (link > 0) {
        na[kSlotA[e]] = numbers[2 * (link - 1)];
        nb[kSlotB[e]] = numbers[2 * (link - 1) + 1];
      } else {
        const outer_side &o = outer[-link - 1];
        na[kSlotA[e]] = o.tetra[0];
        nb[kSlotB[e]] = o.tetra[1];
        // The slot saved earlier is used because searching by number would be ambiguous once old
        // numbers stand for new tetrahedra.
        if (o.tetra[0]) skv_neighbours_of(kernel, o.tetra[0])[o.slot[0]] = ta;
        if (o.tetra[1]) skv_neighbours_of(kernel, o.tetra[1])[o.slot[1]] = tb;
      }
    }
    if (kernel->tetra_qualities) {
      kernel->tetra_qualities[ta - 1] = quality_mode ? cache[c].quality[0] : -2.0f;
      kernel->tetra_qualities[tb - 1] = quality_mode ? cache[c].quality[1] : -2.0f;
    }
  }
  for (int i = 0; i < 2 * count; ++i) {
    const int t = numbers[i];
    skv_set_vertex_tetra_of(kernel, t);
    if (kernel->tetra_circumradii) kernel->tetra_circumradii[t - 1] = -1.0;
    // Reused numbers keep their marks, flags and tags; only the added ones need starting values.
    // Marks and tags are indexed by t, flags, qualities and circumradii by t - 1.
    if (i >= n) {
      if (kernel->tetra_marks) kernel->tetra_marks[t] = 0;
      if (kernel->tetra_flags) kernel->tetra_flags[t - 1] = 0;
      if (kernel->tetra_tags16a) kernel->tetra_tags16a[t] = kernel->tetra_tags16a[tetras[0]];
      if (kernel->tetra_tags16b) kernel->tetra_tags16b[t] = 0;
    }
  }
  kernel->mesh_view_stale = 1;
  // Refilled from numbers, since a push may grow the list and move its items. The shell's ring and
  // edge still describe the removed edge.
  shell->tetras->count = 0;
  for (int i = 0; i < 2 * count; ++i) {
    if (qv::int_array_push(shell->tetras, numbers[i]) == 0) return SKV_NOMEM;
    const int t = numbers[i];
    // Only the low 16 bits count, so a stamp of 0x10000 is treated as none.
    if ((shell->stamp & 0xffff) != 0 && kernel->tetra_tags16b)
      kernel->tetra_tags16b[t] = static_cast<std::uint16_t>(shell->stamp);
    if (shell->region != 0 && kernel->tetra_tags16a) kernel->tetra_tags16a[t] = static_cast<std::uint16_t>(shell->region);
  }
  *done = 1;
  ++kernel->edge_removals_done;
  return SKV_OK;
}

int skv_remove_edge_with_preparation(skv_kernel *kernel, skv_edge_shell *shell, const skv_op_params *params,
                                     int *done) {
  int status = skv_remove_edge_by_ring_triangulation(kernel, shell, params, done);
  if (status != SKV_OK || *done) return status;
  skv_edge_shell local;
  status = skv_edge_shell_init(&local, 21);
  // Lets a neighbouring removal tag its new tetrahedra with the same region as the main one.
  local.region = shell->region;
  bool changed = false;
  // One flip among the shell's faces first.
  for (int i = 0; i < shell->tetras->count && status == SKV_OK && !changed; ++i)
    for (int f = 1; f <= 4 && status == SKV_OK && !changed; ++f) {
      int flipped = 0;
      status = skv_flip_face(kernel, shell->tetras->items[i], f, params, &flipped);
      changed = flipped != 0;
    }
  // Else the removal of one neighbouring edge.
  static constexpr int kEdges[6][2] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {3, 1}, {3, 2}};
  for (int i = 0; i < shell->tetras->count && status == SKV_OK && !changed; ++i) {
    const int t = shell->tetras->items[i];
    for (int e = 0; e < 6 && status == SKV_OK && !changed; ++e) {
      const int *tv = skv_tetra_of(kernel, t);
      local.edge_a = skv_abs(tv[kEdges[e][0]]);
      local.edge_b = skv_abs(tv[kEdges[e][1]]);
      local.seed = t;
      int closed = 0;
      status = skv_collect_edge_shell(kernel, &local, nullptr, &closed);
      // An edge whose shell does not close has no complete ring to triangulate, so it is passed
      // over.
      if (status != SKV_OK || !closed) continue;
      int removed = 0;
      status = skv_remove_edge_by_ring_triangulation(kernel, &local, params, &removed);
      changed = removed != 0;
    }
  }
  // The preparatory change stays in the mesh whether or not the second attempt succeeds.
  if (status == SKV_OK && changed) {
    // The old seed may no longer contain the edge after the change, so the shell is collected
    // without it.
    shell->seed = 0;
    int closed = 0;
    status = skv_collect_edge_shell(kernel, shell, nullptr, &closed);
    if (status == SKV_OK) {
      // A shell that no longer closes is reported as done without a second removal.
      if (!closed)
        *done = 1;
      else
        status = skv_remove_edge_by_ring_triangulation(kernel, shell, params, done);
    }
  }
  skv_edge_shell_release(&local);
  return status;
}
