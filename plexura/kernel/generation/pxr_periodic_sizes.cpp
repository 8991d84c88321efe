// Periodic images keep one size during the gradation, and are re-meshed
// together.

#include <algorithm>
#include <cstdio>
#include <limits>

#include "plexura/kernel/generation/pxr_generation.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_gradation.h"
#include "quorvane/status.h"

namespace {

// Lowers the sizes of periodic vertices to a shared minimum, and spreads remeshing marks over
// periodic edges and faces. The two equalising entry points set up one Equaliser on the caller's
// metric array, each with its own range of floats, and run it over faces, edges and points; the
// largest relative drop met on the way is handed back. Spreading marks takes no metric array and
// works from edge flags to face flags. Both jobs read the classes and member lists of the
// periodicity record, which must be built first, and both return 0 at once on a model that is not
// periodic.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kMetricStride = 9;

// Brings groups of images to the smallest of their sizes: `width` floats
// from `offset` in each vertex's metric.
struct Equaliser {
  pxr_process_cad *cs;
  float *metrics;
  int offset, width;
  unsigned char *stamps;  // none in the isotropic pass
  int iteration;
  double max_change;

  float *sizes(int v) const { return metrics + static_cast<long>(kMetricStride) * v + offset; }
  bool valid(int v) const { return v >= 0 && v < cs->vertex_used; }

  void lower(int v, float *m) const {
    if (!valid(v)) return;
    for (int j = 0; j < width; ++j) m[j] = std::min(m[j], sizes(v)[j]);
  }
  void apply(int v, const float *m, bool stamp_always) {
    if (!valid(v)) return;
    bool changed = false;
    float *h = sizes(v);
    for (int j = 0; j < width; ++j) {
      // The drop is relative, so a size going from 4 to 1 counts as 0.75. A stored zero is left
      // out because it would be the divisor.
      if (h[j] != 0) max_change = std::max(max_change, static_cast<double>(h[j] - m[j]) / h[j]);
      changed |= h[j] != m[j];
      h[j] = m[j];
    }
    // Face and edge groups ask for the stamp even when no value moved; point classes stamp only a
    // vertex whose size changed. The iteration is kept in one byte, so it wraps after 255.
    if (stamps && (stamp_always || changed)) stamps[v] = static_cast<unsigned char>(iteration);
  }
  // each(fn) calls fn on every vertex of one group.
  template <class Each>
  void group(Each each) {
    // Three floats hold the widest range used. The callback runs twice, first to find the minimum
    // and then to write it, so it must visit the same vertices both times. Meeting a vertex twice
    // changes nothing, and a group without a valid vertex never writes the infinities.
    float m[3];
    std::fill(m, m + 3, std::numeric_limits<float>::infinity());
    each([&](int v) { lower(v, m); });
    each([&](int v) { apply(v, m, true); });
  }
};

const pxr_face *face_of(const pxr_process_cad *cs, int face_id) {
  int index = -1;
  if (!qv::int_map_find(cs->periodicity->face_index, face_id, &index) || index < 0 || index >= cs->face_count)
    return nullptr;
  return &cs->faces[index];
}

// The face's interior point count, 0 when it has no (u,v) mesh.
int local_count(const pxr_face *f) {
  // Counts local numbers from 0, boundary points included, and stops at what both the mesh and the
  // filled part of the map cover, so local_map can be read at each p below it.
  return f && f->uvmesh && f->local_map ? std::min(f->uvmesh->point_count, f->local_map_used) : 0;
}

int equalise_faces(Equaliser &eq) {
  const pxr_periodicity *pr = eq.cs->periodicity;
  if (!pr->face_members || !pr->face_index) return 0;
  for (int k = 1; k <= pr->face_classes; ++k) {
    const int members = qv::key_multimap_count(pr->face_members, k);
    if (members == 0) continue;
    const pxr_face *reference = face_of(eq.cs, qv::key_multimap_get(pr->face_members, k, 1)[0]);
    if (!reference || !reference->uvmesh) continue;
    // The same p names matching points on the images because periodic meshing keeps the master's
    // numbers after the boundary. Boundary numbers may differ between images, so those points are
    // left to the edge and point passes.
    for (int p = reference->uvmesh->boundary_point_count; p < local_count(reference); ++p)
      eq.group([&](auto &&fn) {
        for (int m = 1; m <= members; ++m) {
          const pxr_face *f = face_of(eq.cs, qv::key_multimap_get(pr->face_members, k, m)[0]);
          if (p < local_count(f)) fn(f->local_map[p]);  // bounded per member
        }
      });
  }
  return 0;
}

int equalise_edges(Equaliser &eq) {
  const pxr_periodicity *pr = eq.cs->periodicity;
  if (!pr->edge_members) return 0;
  for (int k = 1; k <= pr->edge_classes; ++k) {
    const int members = qv::key_multimap_count(pr->edge_members, k);
    // Edge class numbers can have gaps, since merging classes empties the old ones.
    if (members == 0) continue;
    const pxr_face_edge *reference = pxr_edge_first_use(eq.cs, qv::key_multimap_get(pr->edge_members, k, 1)[0]);
    if (!reference) return -1;
    // Checked before any size of this class is written: the callback below has no way to return an
    // error and dereferences each member's use directly.
    for (int m = 2; m <= members; ++m)
      if (!pxr_edge_first_use(eq.cs, qv::key_multimap_get(pr->edge_members, k, m)[0])) return -1;
    const int n = reference->vertex_ids ? reference->line_vertex_count : 0;
    for (int l = 0; l < n; ++l)
      eq.group([&](auto &&fn) {
        for (int m = 1; m <= members; ++m) {
          const pxr_face_edge *e = pxr_edge_first_use(eq.cs, qv::key_multimap_get(pr->edge_members, k, m)[0]);
          const int count = e->vertex_ids ? e->line_vertex_count : 0;
          // Different links mean opposite directions: on a line of 5 points, position 1 meets
          // position 3. On a line of another length the position may fall outside, and that member
          // is then passed over.
          const int at = e->dcm_link == reference->dcm_link ? l : count - 1 - l;
          if (at >= 0 && at < count) fn(e->vertex_ids[at]);
        }
      });
  }
  return 0;
}

int equalise_points(Equaliser &eq) {
  const pxr_periodicity *pr = eq.cs->periodicity;
  if (!pr->point_class || pr->point_classes == 0) return 0;
  // One row per class from 1 up; row 0 stays unused, as class_of gives 0 for a vertex without a
  // class.
  const long n = static_cast<long>(pr->point_classes + 1) * eq.width;
  float *minima = qv::alloc_array<float>(n);
  if (!minima) return kNoMemory;
  std::fill(minima, minima + n, std::numeric_limits<float>::infinity());
  const pxr_process_cad *cs = eq.cs;
  auto class_of = [&](int i) {
    int k = 0;
    return qv::int_map_find(pr->point_class, cs->vertices[i].id, &k) && k >= 1 && k <= pr->point_classes ? k : 0;
  };
  // CAD vertex i is also global vertex i, so it indexes the metrics directly. All minima are
  // gathered before the first write because members of a class can lie anywhere in the list.
  for (int i = 0; i < cs->vertex_count; ++i)
    if (int k = class_of(i)) eq.lower(i, minima + static_cast<long>(k) * eq.width);
  for (int i = 0; i < cs->vertex_count; ++i)
    if (int k = class_of(i)) eq.apply(i, minima + static_cast<long>(k) * eq.width, false);
  quorvane_free(minima);
  return 0;
}

int equalise(Equaliser &eq, double *max_change) {
  *max_change = 0;
  pxr_process_cad *cs = eq.cs;
  if (!cs || !cs->periodic || !cs->periodicity) return 0;
  if (!eq.metrics) return -1;
  // Faces, then edges, then points, each on the values the last left, so
  // that the end of a periodic edge meets its edge images first.
  if (int s = equalise_faces(eq)) return s;
  if (int s = equalise_edges(eq)) return s;
  // The largest change is handed over only after all three passes succeed; on a failure the caller
  // reads 0 even if earlier passes lowered sizes.
  if (int s = equalise_points(eq)) return s;
  *max_change = eq.max_change;
  plexura_process *process = cs->process;
  std::snprintf(process->message, sizeof process->message, "pmove max : %lf\n", eq.max_change);
  pxr_gen_message(process, 0, process->message);
  return 0;
}

}  // namespace

int pxr_periodic_equalise_metric_sizes(pxr_process_cad *model, float *metrics, unsigned char *stamps, int iteration,
                                       double *max_change) {
  Equaliser eq{model, metrics, 6, 3, stamps, iteration, 0};
  return equalise(eq, max_change);
}

int pxr_periodic_equalise_iso_sizes(pxr_process_cad *model, float *metrics, double *max_change) {
  Equaliser eq{model, metrics, 0, 1, nullptr, 0, 0};
  return equalise(eq, max_change);
}

int pxr_periodic_spread_marks(pxr_process_cad *cs) {
  if (!cs || !cs->periodic || !cs->periodicity) return 0;
  const pxr_periodicity *pr = cs->periodicity;
  for (int k = 1; pr->edge_members && k <= pr->edge_classes; ++k) {
    const int members = qv::key_multimap_count(pr->edge_members, k);
    bool marked = false;
    for (int m = 1; m <= members && !marked; ++m) {
      const pxr_face_edge *e = pxr_edge_first_use(cs, qv::key_multimap_get(pr->edge_members, k, m)[0]);
      if (!e) return -1;
      // Only the first use of each member is consulted; one marked member is enough for the whole
      // class.
      marked = (e->flags & kPxrEdgeRediscretised) != 0;
    }
    if (!marked) continue;
    for (int m = 1; m <= members; ++m) {
      const int id = qv::key_multimap_get(pr->edge_members, k, m)[0];
      const int uses = qv::key_multimap_count(cs->edge_uses.uses, id);
      // An edge is stored once per face that uses it, so the mark goes to each of these copies.
      for (int u = 1; u <= uses; ++u) {
        const int *pair = qv::key_multimap_get(cs->edge_uses.uses, id, u);
        if (pair[0] >= 0 && pair[0] < cs->face_count && pair[1] >= 0 && pair[1] < cs->faces[pair[0]].edge_count)
          cs->faces[pair[0]].edges[pair[1]].flags |= kPxrEdgeRediscretised;
      }
    }
  }
  // Runs once the edge marks are complete, and before the face flags are read for the classes
  // below.
  if (int s = pxr_mark_faces_to_remesh(cs)) return s;
  if (!pr->face_class || pr->face_classes == 0) return 0;
  auto *flagged = qv::alloc_array<unsigned char>(pr->face_classes + 1);
  if (!flagged) return kNoMemory;
  auto class_of = [&](const pxr_face &f) {
    int k = 0;
    return qv::int_map_find(pr->face_class, f.id, &k) && k >= 1 && k <= pr->face_classes ? k : 0;
  };
  // Two passes, so that a flagged face late in the list still reaches images stored before it.
  for (int i = 0; i < cs->face_count; ++i)
    if (cs->faces[i].flags & kPxrFaceToMesh)
      if (int k = class_of(cs->faces[i])) flagged[k] = 1;
  for (int i = 0; i < cs->face_count; ++i)
    if (int k = class_of(cs->faces[i]); k && flagged[k]) cs->faces[i].flags |= kPxrFaceToMesh;
  quorvane_free(flagged);
  return 0;
}
