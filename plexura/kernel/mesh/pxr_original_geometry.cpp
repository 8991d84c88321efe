// Projection of the surface mesh's vertices onto the original geometry.

#include "plexura/kernel/mesh/pxr_original_geometry.h"

#include <cmath>
#include <cstdio>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_move.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Moves the vertices onto the original CAD geometry and records the matching original entity and
// parameters in their locations. pxr_mpp_project_original_geometry treats one vertex at a time:
// treat_vertex runs the edge, face, wire and CAD-vertex passes in that order. They share a Call,
// whose placed flag keeps later edge, face and wire locations from moving a vertex that already
// sits on the geometry. Edge, face and CAD-vertex targets go through the guarded move, wire
// targets through a slide along the wire. Refused moves are only counted, while a failed lookup of
// original geometry ends the run.
constexpr int kTextSize = 257;
// Eleven halvings narrow the parameter interval to 1/2048 of its width.
constexpr int kSearchSteps = 11;
constexpr int kRelaxedStages = 10;

// Counters, in the order they are reported.
enum Counter { k2dProjection, k2dSearch, k3dProjection, k3dSearch, kCurveMissing, kSurface, kMissing, kHighOrder };
// Indexed by Counter, so the keys, the enum and kCounterCount must be changed together.
constexpr const char *kCounterKeys[] = {
    "original_geometry.curve.2d_projection.count", "original_geometry.curve.2d_search.count",
    "original_geometry.curve.3d_projection.count", "original_geometry.curve.3d_search.count",
    "original_geometry.curve.missing_exact.count", "original_geometry.surface.projection.count",
    "original_geometry.missing_exact.count",       "original_geometry.missing_exact.high_order.count",
};
constexpr int kCounterCount = 8;

// The fields follow the order of the last four arguments of pxr_mpp_try_move_vertex.
struct Thresholds {
  double min_quality, max_quality, normal_cosine, displacement;
};
// The worst and best quality may each drop by 5 percent, and the vertex may travel a thousandth of
// its shortest side.
constexpr Thresholds kStrict{0.95, 0.95, 0.9, 0.001};

Thresholds relaxed(int k) {
  double t[4];
  pxr_mpp_relaxed_move_thresholds(k, t);
  return {t[0], t[1], t[2], t[3]};
}

// One target point per location of the vertex being treated; filled says
// the CAD-edge pass evaluated it for this vertex.
struct Slot {
  double point[3];
  int filled;
};

// The slots belong to pxr_mpp_project_original_geometry, which allocates and frees them. placed is
// reset for each vertex, while the counters add up over the whole run.
struct Call {
  pxr_mesh *mesh;
  Slot *slots;
  int counters[kCounterCount];
  int vertex;
  bool placed;
};

bool exact(const pxr_vertex &v, const double p[3]) {
  double d = 0.0;
  // There is no tolerance: a point 1e-9 away gives about 1e-18, not 0, and goes on to a move
  // attempt.
  for (int k = 0; k < 3; ++k) d += (p[k] - v.xyz[k]) * (p[k] - v.xyz[k]);
  return d == 0.0;  // false for NaN
}

// The counters count locations, so a vertex lying on two of them can be counted twice.
void mark(Call &c, pxr_vertex_location &l, Counter counter) {
  l.status |= 1u;
  ++c.counters[counter];
  c.placed = true;
}

bool try_move(Call &c, const double p[3], const Thresholds &t) {
  int moved = 0;
  // A refused move also returns 0, so moved has to be tested as well. An error counts as a refusal
  // here and does not stop the projection.
  return pxr_mpp_try_move_vertex(c.mesh, c.vertex, p, &moved, t.min_quality, t.max_quality, t.normal_cosine,
                                 t.displacement) == 0 &&
         moved;
}

// Wire vertices have no quality or normal thresholds of their own here; the snap decides whether
// the move is acceptable.
bool try_slide(Call &c, const double p[3]) {
  int moved = 0;
  return pxr_mesh_snap_vertex_near_wire(c.mesh, c.vertex, p, &moved) == 0 && moved;
}

// Bisection of [lo, hi] towards the vertex: each step tries the move to the
// middle point and otherwise keeps the half whose chord is nearer. On
// success the location takes the middle parameter; after the last step the
// slot holds the last middle point. Returns whether the location was marked.
template <class Point, class Move>
bool search(Call &c, pxr_vertex_location &l, Slot &slot, double lo, double hi, Point point, Move move,
            Counter counter) {
  double a[3], b[3], p[3];
  // If an end cannot be evaluated the slot keeps the projected point, which the relaxed pass can
  // still use.
  if (point(lo, a) != 0 || point(hi, b) != 0) return false;
  // This pointer stays valid as the reference point, since the vertex moves only in the step that
  // ends the search.
  const double *x = pxr_mesh_vertex(c.mesh, c.vertex).xyz;
  for (int step = 0; step < kSearchSteps; ++step) {
    const double mid = (lo + hi) * 0.5;
    if (point(mid, p) != 0) return false;
    if (move(p)) {
      l.original_parameters[0] = mid;
      for (int k = 0; k < 3; ++k) slot.point[k] = p[k];
      mark(c, l, counter);
      return true;
    }
    double s = 0.0;
    const double d1 = pxr_project_point_on_segment(x, a, p, &s);
    const double d2 = pxr_project_point_on_segment(x, p, b, &s);
    // The chords stand in for the arcs on either side of p. With d1 = 0.1 and d2 = 0.3 the lower
    // half is kept, so [0, 8] becomes [0, 4]; a tie keeps the upper half.
    if (d2 > d1) {
      hi = mid;
      for (int k = 0; k < 3; ++k) b[k] = p[k];
    } else {
      lo = mid;
      for (int k = 0; k < 3; ++k) a[k] = p[k];
    }
  }
  // For CAD edges this point replaces the projected one as the target of relaxed_edge_pass.
  for (int k = 0; k < 3; ++k) slot.point[k] = p[k];
  return false;
}

// CAD-edge locations; sets edge_treated once an original edge on a face was
// found. 0 or a lookup's failing status.
int edge_pass(Call &c, bool &edge_treated) {
  pxr_mesh *mesh = c.mesh;
  // A reference, so after a successful move the later comparisons see the new position.
  const pxr_vertex &v = pxr_mesh_vertex(mesh, c.vertex);
  for (int j = 0; j < v.location_count; ++j) {
    pxr_vertex_location &l = mesh->vertex_locations[v.locations[j]];
    if (l.kind != kPxrOnEdge) continue;
    quorvane_cad_edge_t *original = nullptr;
    double t = 0.0, lo = 0.0, hi = 0.0;
    int status = quorvane_cad_edge_get_original_geometry(static_cast<quorvane_cad_edge_t *>(l.cad_entity),
                                                         l.parameters[0], &original, &t, &lo, &hi);
    if (status != 0) return status;
    l.original_entity = original;
    l.original_parameters[0] = t;
    quorvane_cad_face_t *face = nullptr;
    if ((status = quorvane_cad_edge_get_face(original, &face)) != 0) return status;
    // An original edge without a face keeps the entity and parameter just recorded but gets no
    // target, and does not count as treated.
    if (!face) continue;
    edge_treated = true;
    Slot &slot = c.slots[j];
    // The same point can be had directly from the space curve or by way of the face's parameter
    // plane. The second is used only when the first fails.
    auto on_curve = [original](double s, double p[3]) { return quorvane_cad_edge_curve3d(original, s, p); };
    auto on_face = [original, face](double s, double p[3]) {
      double uv[2];
      const int st = quorvane_cad_edge_curve(original, s, uv, nullptr, nullptr);
      return st != 0 ? st : quorvane_cad_face_surface(face, uv, p, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    const bool in_space = on_curve(t, slot.point) == 0;
    // With neither point available, filled stays 0 and the relaxed pass leaves this location out.
    if (!in_space && on_face(t, slot.point) != 0) continue;
    slot.filled = 1;
    const Counter projection = in_space ? k3dProjection : k2dProjection;
    // Tested before placed, so that a second location sharing the point is marked too, although
    // the vertex no longer moves.
    if (exact(v, slot.point)) {
      mark(c, l, projection);
      continue;
    }
    if (c.placed) continue;
    if (try_move(c, slot.point, kStrict)) {
      mark(c, l, projection);
      continue;
    }
    // The bisection tries every middle point with the strict thresholds; loosening them is left to
    // relaxed_edge_pass.
    auto strict = [&c](const double p[3]) { return try_move(c, p, kStrict); };
    if (in_space)
      search(c, l, slot, lo, hi, on_curve, strict, k3dSearch);
    else
      search(c, l, slot, lo, hi, on_face, strict, k2dSearch);
  }
  return 0;
}

// Looser and looser moves to every CAD-edge point evaluated above.
void relaxed_edge_pass(Call &c) {
  pxr_mesh *mesh = c.mesh;
  const pxr_vertex &v = pxr_mesh_vertex(mesh, c.vertex);
  // The stages are the outer loop, so every edge point gets its chance at one tolerance before a
  // looser one is tried.
  for (int k = 1; k <= kRelaxedStages; ++k) {
    const Thresholds t = relaxed(k);
    for (int j = 0; j < v.location_count; ++j) {
      pxr_vertex_location &l = mesh->vertex_locations[v.locations[j]];
      // An unfilled slot may still hold a point from an earlier vertex.
      if (l.kind != kPxrOnEdge || !c.slots[j].filled) continue;
      if (try_move(c, c.slots[j].point, t)) {
        l.status |= 1u;
        c.placed = true;
      }
    }
  }
  // Counted once per vertex, not per location.
  if (!c.placed) ++c.counters[kCurveMissing];
}

int face_pass(Call &c) {
  pxr_mesh *mesh = c.mesh;
  const pxr_vertex &v = pxr_mesh_vertex(mesh, c.vertex);
  for (int j = 0; j < v.location_count; ++j) {
    pxr_vertex_location &l = mesh->vertex_locations[v.locations[j]];
    if (l.kind != kPxrOnFace) continue;
    quorvane_cad_face_t *original = nullptr;
    // The lookup demands a fifth output that is of no use here.
    double uv[2] = {0.0, 0.0}, unused = 0.0;
    const int status = quorvane_cad_face_get_original_geometry(static_cast<quorvane_cad_face_t *>(l.cad_entity),
                                                               l.parameters, &original, uv, &unused);
    if (status != 0) return status;
    l.original_entity = original;
    l.original_parameters[0] = uv[0];
    l.original_parameters[1] = uv[1];
    double *p = c.slots[j].point;
    // A point that cannot be evaluated skips the location without failing the run; the original
    // face and its parameters stay recorded.
    if (quorvane_cad_face_surface(original, uv, p, nullptr, nullptr, nullptr, nullptr, nullptr) != 0) continue;
    // A vertex already placed on an edge is not pulled off it for a face: the location is marked
    // only if the surface point coincides.
    if (exact(v, p))
      mark(c, l, kSurface);
    else if (!c.placed && try_move(c, p, kStrict))
      mark(c, l, kSurface);
  }
  return 0;
}

int wire_pass(Call &c) {
  pxr_mesh *mesh = c.mesh;
  const pxr_vertex &v = pxr_mesh_vertex(mesh, c.vertex);
  for (int j = 0; j < v.location_count; ++j) {
    pxr_vertex_location &l = mesh->vertex_locations[v.locations[j]];
    if (l.kind != kPxrOnWire) continue;
    quorvane_cad_wire_t *original = nullptr;
    double t = 0.0, lo = 0.0, hi = 0.0;
    // lo and hi bound the original wire's parameter and serve as the bisection interval below.
    const int status = quorvane_cad_wire_get_original_geometry(static_cast<quorvane_cad_wire_t *>(l.cad_entity),
                                                               l.parameters[0], &original, &t, &lo, &hi);
    if (status != 0) return status;
    l.original_entity = original;
    l.original_parameters[0] = t;
    Slot &slot = c.slots[j];
    auto on_wire = [original](double s, double p[3]) {
      return quorvane_cad_wire_curve(original, s, p, nullptr, nullptr);
    };
    if (on_wire(t, slot.point) != 0) continue;
    // As on edges, coincidence is accepted even after the vertex has been placed; only the slide
    // and the search need it unplaced.
    if (exact(v, slot.point)) {
      mark(c, l, k3dProjection);
      continue;
    }
    if (c.placed) continue;
    if (try_slide(c, slot.point)) {
      mark(c, l, k3dProjection);
      continue;
    }
    search(c, l, slot, lo, hi, on_wire, [&c](const double p[3]) { return try_slide(c, p); }, k3dSearch);
  }
  return 0;
}

// CAD vertices: never the strict thresholds, and tried even on a vertex
// already placed.
int vertex_pass(Call &c) {
  pxr_mesh *mesh = c.mesh;
  const pxr_vertex &v = pxr_mesh_vertex(mesh, c.vertex);
  for (int j = 0; j < v.location_count; ++j) {
    pxr_vertex_location &l = mesh->vertex_locations[v.locations[j]];
    if (l.kind != kPxrOnVertex) continue;
    quorvane_cad_vertex_t *original = nullptr;
    const int status =
        quorvane_cad_vertex_get_original_geometry(static_cast<quorvane_cad_vertex_t *>(l.cad_entity), &original);
    if (status != 0) return status;
    l.original_entity = original;
    double *p = c.slots[j].point;
    // A point that cannot be read would be a stale one.
    if (quorvane_cad_vertex_get_coordinates(original, p) != 0) continue;
    if (exact(v, p)) {
      mark(c, l, k3dProjection);
      continue;
    }
    // Starts with the tightest stage and stops at the first success, so the mesh is disturbed no
    // more than needed.
    for (int k = 1; k <= kRelaxedStages; ++k)
      if (try_move(c, p, relaxed(k))) {
        mark(c, l, k3dProjection);
        break;
      }
  }
  return 0;
}

int treat_vertex(Call &c) {
  pxr_vertex &v = pxr_mesh_vertex(c.mesh, c.vertex);
  c.placed = false;
  // The slots are shared by all vertices, so the marks of the previous one must be cleared first.
  for (int j = 0; j < v.location_count; ++j) c.slots[j].filled = 0;
  bool edge_treated = false;
  int status = edge_pass(c, edge_treated);
  if (status != 0) return status;
  // The relaxed stages need an original edge on a face, and are a last resort after the strict
  // moves and the search have failed.
  if (edge_treated && !c.placed) relaxed_edge_pass(c);
  if ((status = face_pass(c)) != 0 || (status = wire_pass(c)) != 0 || (status = vertex_pass(c)) != 0)
    return status;
  // Set only after all passes, because each successful guarded move clears this flag again.
  if (c.placed)
    v.flags |= kPxrVertexConverted;
  else
    ++c.counters[kMissing];
  // A node with locations on no CAD entity is counted for each of them, whether it was placed or
  // not.
  if (v.flags & kPxrVertexNode)
    for (int j = 0; j < v.location_count; ++j)
      if (c.mesh->vertex_locations[v.locations[j]].kind == kPxrOnNothing) ++c.counters[kHighOrder];
  return 0;
}

}  // namespace

void pxr_mpp_relaxed_move_thresholds(int stage, double out[4]) {
  // The share u grows from 0.6^9, about 0.01, at stage 1 to 1 at stage 10. Stage 1 gives about
  // 0.942, 0.941, 0.896 and 0.006, close to the strict values; stage 10 gives 0.2, 0.1, 0.5 and
  // 0.5.
  const double u = std::pow(0.6, kRelaxedStages - stage);
  out[0] = 0.95 - 0.75 * u;
  out[1] = 0.95 - 0.85 * u;
  out[2] = 0.9 - 0.4 * u;
  out[3] = 0.001 + 0.499 * u;
}

void pxr_mpp_report_counter(pxr_mesh *mesh, const char *key, int value) {
  // Failing to get this buffer costs only the report: a message is sent and the caller learns
  // nothing of it.
  auto *text = static_cast<char *>(quorvane_calloc(kTextSize, 1));
  if (!text) {
    pxr_mesh_message(mesh, -1, "Unable to allocate memmory for info message output !\n");
    return;
  }
  // snprintf cuts the text to fit and ends it with a zero, so a long key is shortened instead of
  // overrunning the buffer.
  std::snprintf(text, kTextSize - 1, "VALID.ONDrel.mpp.%s = %i\n", key, value);
  pxr_mesh_message(mesh, 0, text);
  quorvane_free(text);
}

int pxr_mpp_project_original_geometry(pxr_mesh *mesh) {
  if (!mesh) return -1;
  // One array, sized for the vertex with the most locations, serves them all. Starting at 1 avoids
  // an allocation of size zero.
  int slots = 1;
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    if (!(v.flags & kPxrVertexDeleted) && v.location_count > slots) slots = v.location_count;
  }
  Call c{mesh, static_cast<Slot *>(quorvane_calloc(static_cast<std::size_t>(slots), sizeof(Slot))), {}, 0, false};
  if (!c.slots) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= mesh->vertex_count; ++i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    // Converted vertices already sit on the geometry. A repeated call therefore takes up only
    // those not placed before or moved since.
    if (v.flags & (kPxrVertexDeleted | kPxrVertexConverted)) continue;
    c.vertex = i;
    const int status = treat_vertex(c);
    // Vertices treated before the failure keep their new positions and marks, and no counters are
    // reported.
    if (status != 0) {
      quorvane_free(c.slots);
      return status;
    }
  }
  if (pxr_mesh_setting(mesh, kPxrDebugMessages))
    for (int k = 0; k < kCounterCount; ++k) pxr_mpp_report_counter(mesh, kCounterKeys[k], c.counters[k]);
  quorvane_free(c.slots);
  return 0;
}
