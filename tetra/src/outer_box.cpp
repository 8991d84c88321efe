// The result of a run that kept its enclosing box, handed out as an
// in-memory mesh with the box: vertex j is session vertex j, so the eight
// corners come first and input vertex i is vertex i + 8.

#include <array>
#include <cstdint>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/src/output_mesh.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "tetra/src/session_trace.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/stage_driver.h"
#include "quorvane/status.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;
using BoxFaces = std::array<std::array<kint, 3>, 12>;

// A box has six sides of two triangles each, which gives the 12 faces of BoxFaces. Corner indices
// are 1-based, so arrays indexed by corner need kCorners + 1 entries.
constexpr int kCorners = 8;
// Vertex positions of the face behind each neighbour slot.
constexpr int kSlotFace[4][3] = {{1, 2, 3}, {2, 3, 0}, {3, 0, 1}, {0, 1, 2}};

// The session counts and indexes in 64 bits while the mesh interface takes int, so values must fit
// an int before they pass through here.
int narrow(kint v) { return static_cast<int>(v); }

// Common entry checks; 1 when the call goes on.
int enter(Session *s, quorvane_mesh_t **mesh, int &status) {
  // Each refusal below leaves with -1; the caller returns status as it stands when the result is
  // 0.
  status = -1;
  if (!mesh) return 0;
  if (!s) {
    *mesh = nullptr;
    return 0;
  }
  // A session without elements has nothing to hand out, and the loops that follow assume at least
  // one element.
  if (s->nt < 1) {
    if (s->debug) tet_trace(s, " Number of tetraedra %ld \n", static_cast<long>(s->nt));
    *mesh = nullptr;
    return 0;
  }
  // get_mesh_with_outer_box sets typeout to 2 once it succeeds, so a second call on the same
  // session stops here with -1.
  if (s->typeout != 1) return 0;
  if (s->debug) tet_trace(s, " before tass ne %ld \n", static_cast<long>(s->nt));
  return 1;
}

// Records the code in the session's message state, while callers see the same -1 for each of the
// four box errors.
int refuse(Session *s, kint code) {
  seterr(s->num_sd, code);
  return -1;
}

// The outer faces (neighbour word 0): exactly 12, on corners 1..8, each
// corner used. -1 after reporting otherwise.
int collect_box_faces(Session *s, BoxFaces &faces) {
  // Slot s of an element stands for the face that leaves out vertex position s: slot 2 gives
  // positions 3, 0, 1. The faces are taken in element order, then slot order, and that order
  // becomes the numbering of triangles 1 to 12.
  const kint k = s->num_sd;
  long long counted = 0;
  for (kint e = 0; e < s->nt; ++e)
    for (int slot = 0; slot < 4; ++slot) {
      if (s->neighbours[4 * e + slot] != 0) continue;
      // Guards the array of 12. Counting goes on past it so that the message can report the true
      // total, say 14, instead of stopping at 13.
      if (counted < 12)
        for (int j = 0; j < 3; ++j) faces[counted][j] = s->tetras[4 * e + kSlotFace[slot][j]];
      ++counted;
    }
  if (counted > 12) {
    tet_error_trace(s, "  ERR %s: more than 12 faces on the boite, %lld counted \n",
                    tet_new_error_code_text(k, 150), counted);
    return refuse(s, 150);
  }
  if (counted < 12) {
    tet_error_trace(s, "  ERR %s: less than 12 faces on the boite %d \n", tet_new_error_code_text(k, 151),
                    static_cast<int>(counted));
    return refuse(s, 151);
  }
  // Entry 0 stays unused, as corners run from 1 to 8.
  std::array<int, kCorners + 1> uses{};
  for (const auto &f : faces)
    for (kint v : f) {
      // Must come before the increment below, because v is used as an index into uses. It also
      // refuses a face that touches an input or inserted vertex, such as index 9.
      if (v < 1 || v > kCorners) {
        tet_error_trace(s, "  ERR %s: a vertex with an indices > 8 on the boite \n",
                        tet_new_error_code_text(k, 152));
        tet_error_trace(s, "     Face boite = [%lld %lld %lld] \n", static_cast<long long>(f[0]),
                        static_cast<long long>(f[1]), static_cast<long long>(f[2]));
        return refuse(s, 152);
      }
      ++uses[v];
    }
  // Twelve faces on valid corners may still miss one, for example when some face is present twice,
  // so each corner has to appear at least once.
  for (int c = 1; c <= kCorners; ++c) {
    if (uses[c] != 0) continue;
    tet_error_trace(s, "  ERR %s: no boite face associated to vertex %d \n", tet_new_error_code_text(k, 153), c);
    for (int f = 0; f < 12; ++f)
      tet_error_trace(s, "     Face boite[%lld] = [%lld %lld %lld] \n", static_cast<long long>(f),
                      static_cast<long long>(faces[f][0]), static_cast<long long>(faces[f][1]),
                      static_cast<long long>(faces[f][2]));
    return refuse(s, 153);
  }
  return 0;
}

// Vertices with their coordinates and the input's attributes: a volume
// input numbers as the session, a surface input from d + 1 to nv_fix.
int put_vertices(Session *s, quorvane_mesh_t *m, kint d, bool with_tags) {
  if (quorvane_mesh_set_vertex_count(m, narrow(s->nv)) != 0) return QUORVANE_STATUS_NOMEM;
  // The two inputs are numbered differently. With a surface input, d = 8 and nv_fix = 108, session
  // vertex 9 takes the attributes of input vertex 1 and vertex 108 those of input vertex 100;
  // vertices 1 to 8 and those from 109 on get 0.
  quorvane_mesh_t *source = s->volume_mesh ? s->volume_mesh : s->surface_mesh;
  const kint shift = s->volume_mesh ? 0 : d;
  const kint last = s->volume_mesh ? s->nv : s->nv_fix;
  int input_count = 0;
  if (source) quorvane_mesh_get_vertex_count(source, &input_count);
  for (kint j = 1; j <= s->nv; ++j) {
    // Coordinates come from the session for each vertex, so they need no shift; only the attribute
    // lookup below uses i.
    if (quorvane_mesh_set_vertex_coordinates(m, narrow(j), s->coords + 3 * (j - 1)) != 0) return QUORVANE_STATUS_NOMEM;
    const kint i = j - shift;
    int required = 0, tag = 0;
    // The input_count test matters for a volume input, where last is nv and the run may have added
    // vertices beyond the input's own.
    if (source && j > shift && j <= last && i <= input_count) {
      // An attribute that cannot be read counts as 0 and does not fail the call; a failed write to
      // the new mesh does.
      if (quorvane_mesh_get_vertex_required_property(source, narrow(i), &required) != 0) required = 0;
      if (with_tags && quorvane_mesh_get_vertex_tag(source, narrow(i), &tag) != 0) tag = 0;
    }
    if (quorvane_mesh_set_vertex_required_property(m, narrow(j), &required) != 0) return QUORVANE_STATUS_NOMEM;
    if (with_tags && quorvane_mesh_set_vertex_tag(m, narrow(j), &tag) != 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// The box faces as triangles 1..12 (tag 1), then `extra` more to come.
int put_box_triangles(quorvane_mesh_t *m, const BoxFaces &faces, int extra) {
  // The count is set once for the box and the input triangles together, so put_input_elements can
  // fill positions 13 onwards without setting it again.
  if (quorvane_mesh_set_triangle_count(m, 12 + extra) != 0) return QUORVANE_STATUS_NOMEM;
  const int one = 1;
  for (int f = 0; f < 12; ++f) {
    const int v[3] = {narrow(faces[f][0]), narrow(faces[f][1]), narrow(faces[f][2])};
    if (quorvane_mesh_set_triangle_vertices(m, f + 1, v) != 0 || quorvane_mesh_set_triangle_tag(m, f + 1, &one))
      return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// With several subdomains the tag is the element's first neighbour word, the same place
// tetrahedron_tag reads in the view. With one subdomain, or for a caller that passes false, it is
// 1.
int element_tag(const Session *s, kint e, bool by_subdomain) {
  return by_subdomain && s->nsd > 1 ? narrow(s->neighbours[4 * e]) : 1;
}

// Vertex indices are copied without a shift, since put_vertices numbers the mesh as the session
// does. Negative first vertices must be gone by now.
int put_tetrahedra(Session *s, quorvane_mesh_t *m, bool by_subdomain) {
  if (quorvane_mesh_set_tetrahedron_count(m, narrow(s->nt)) != 0) return QUORVANE_STATUS_NOMEM;
  for (kint e = 0; e < s->nt; ++e) {
    const kint *t = s->tetras + 4 * e;
    const int v[4] = {narrow(t[0]), narrow(t[1]), narrow(t[2]), narrow(t[3])};
    const int tag = element_tag(s, e, by_subdomain);
    if (quorvane_mesh_set_tetrahedron_vertices(m, narrow(e + 1), v) != 0 ||
        quorvane_mesh_set_tetrahedron_tag(m, narrow(e + 1), &tag) != 0)
      return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// Input edges and triangles (after the box's), vertex indices + d.
int put_input_elements(quorvane_mesh_t *m, quorvane_mesh_t *source, kint d, int edges, int triangles) {
  if (quorvane_mesh_set_edge_count(m, edges) != 0) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= edges; ++i) {
    int v[2] = {0, 0}, tag = 0, required = 0;
    quorvane_mesh_get_edge_vertices(source, i, v);
    quorvane_mesh_get_edge_tag(source, i, &tag);
    quorvane_mesh_get_edge_required_property(source, i, &required);
    // With d = 8 an input edge 1-5 becomes 9-13, matching the vertex order of put_vertices.
    for (int &x : v) x += narrow(d);
    if (quorvane_mesh_set_edge_vertices(m, i, v) != 0 || quorvane_mesh_set_edge_tag(m, i, &tag) != 0 ||
        quorvane_mesh_set_edge_required_property(m, i, &required) != 0)
      return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= triangles; ++i) {
    int v[3] = {0, 0, 0}, tag = 0, required = 0;
    quorvane_mesh_get_triangle_vertices(source, i, v);
    quorvane_mesh_get_triangle_tag(source, i, &tag);
    quorvane_mesh_get_triangle_required_property(source, i, &required);
    for (int &x : v) x += narrow(d);
    // Input triangle 1 lands at 13, behind the box faces, so put_box_triangles must already have
    // sized the list with this number of triangles as its extra.
    if (quorvane_mesh_set_triangle_vertices(m, 12 + i, v) != 0 || quorvane_mesh_set_triangle_tag(m, 12 + i, &tag) ||
        quorvane_mesh_set_triangle_required_property(m, 12 + i, &required) != 0)
      return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

// Builds a plain mesh of box faces and elements, with no input triangles, edges or vertex tags.
// The session keeps no pointer to it, unlike the result of get_mesh_with_outer_box.
int get_mesh_boite(Session *s, quorvane_mesh_t **mesh) {
  int status = -1;
  if (!enter(s, mesh, status)) return status;
  // Compaction comes first, as the loops below walk elements 0 to nt - 1 and take each one as
  // live.
  if (int g = tet_compact_tetras(s)) return g;
  const kint d = s->voffset;
  // From here on the session hides no vertices; d keeps the old offset for the attribute lookup.
  s->voffset = 0;
  // Drops the minus sign a first vertex may carry. Left in place, it would fail the 1 to 8 test in
  // collect_box_faces or be handed out as a negative index.
  for (kint e = 0; e < s->nt; ++e)
    if (s->tetras[4 * e] < 0) s->tetras[4 * e] = -s->tetras[4 * e];
  if (s->debug) tet_trace(s, " after tass ne %ld \n", static_cast<long>(s->nt));
  s->stage_counter = kStageDone;
  BoxFaces faces{};
  if (collect_box_faces(s, faces) != 0) return -1;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(s->context);
  if (!m) return QUORVANE_STATUS_NOMEM;
  int g = put_vertices(s, m, d, false);
  if (g == 0) g = put_box_triangles(m, faces, 0);
  if (g == 0) g = put_tetrahedra(s, m, false);
  // The mesh is still local, so a failure in any step frees it here and *mesh is not given a
  // half-filled object.
  if (g != 0) {
    quorvane_mesh_delete(m);
    return g;
  }
  *mesh = m;
  return 0;
}

// Runs the closing stages with voffset at 0, so that the box stays part of the numbering. The
// caller must have zeroed voffset and pass its old value as d.
int settle_subdomains(Session *s, kint d) {
  tet_rebuild_vertex_tetra(s);  // its status is of no account here
  // A single component without region seeds needs no identification: there is one subdomain and
  // its seed is cleared to 0, 0, 0.
  if (s->parameters->components == 1 && !tet_surface_seeds_regions(s)) {
    s->nsd = 1;
    if (s->sd_seeds) s->sd_seeds[0] = s->sd_seeds[1] = s->sd_seeds[2] = 0;
  } else {
    // Identification relies on a current vertex-to-element table, hence the rebuild and the flag
    // before it.
    if (!(s->state_flags & kVertexTetraCurrent)) {
      if (int g = tet_rebuild_vertex_tetra(s)) return g;
      s->state_flags |= kVertexTetraCurrent;
    }
    if (int g = tet_run_subdomain_identification(s)) return g;
    // Subdomain 1 takes over the seed of subdomain 2: words 3 to 5 are copied onto words 0 to 2.
    if (s->nsd != 1 && s->sd_seeds)
      for (int j = 0; j < 3; ++j) s->sd_seeds[j] = s->sd_seeds[3 + j];
  }
  if (int g = tet_run_vertex_cleanup(s)) return g;
  // Judged in the caller's coordinates, as it is handed out; a refused
  // mesh is not finished again by a later call.
  if (int g = tet_refuse_inverted_elements(s)) {
    s->failed_stage = kStageSubdomains;
    return g;
  }
  // The seed triangles are named in the numbering with the box.
  s->voffset = d;
  const int g = tet_build_subdomain_descriptions(s);
  // Reset before the status is looked at, so a failure does not leave the offset set.
  s->voffset = 0;
  if (g != 0) return g;
  // Word 2 is the orientation of subdomain 1 and word 5 that of subdomain 2. Subdomain 1 gets the
  // opposite sign: if the second holds 1, the first becomes -1.
  if (s->nsd != 1 && s->sd_descriptions) s->sd_descriptions[2] = -s->sd_descriptions[5];
  return 0;
}

int get_mesh_with_outer_box(Session *s, quorvane_mesh_t **mesh) {
  int status = -1;
  if (!enter(s, mesh, status)) return status;
  const kint d = s->voffset;
  s->voffset = 0;
  if (int g = settle_subdomains(s, d)) return g;
  if (s->debug) tet_trace(s, " after tass ne %ld \n", static_cast<long>(s->nt));
  s->stage_counter = kStageDone;
  BoxFaces faces{};
  if (collect_box_faces(s, faces) != 0) return -1;

  // Without a source both counts stay 0, and the mesh then has the 12 box triangles and no edges.
  quorvane_mesh_t *source = s->surface_mesh ? s->surface_mesh : s->volume_mesh;
  int edges = 0, triangles = 0;
  if (source) {
    quorvane_mesh_get_edge_count(source, &edges);
    quorvane_mesh_get_triangle_count(source, &triangles);
  }
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(s->context);
  if (!m) return QUORVANE_STATUS_NOMEM;
  int g = put_vertices(s, m, d, true);
  if (g == 0) g = put_box_triangles(m, faces, triangles);
  if (g == 0 && source) g = put_input_elements(m, source, d, edges, triangles);
  if (g == 0) g = put_tetrahedra(s, m, true);
  // Vertices and elements are copied into this mesh, but its subdomain getters still read the
  // session through the shared anchor.
  if (g == 0) g = tet_attach_subdomain_getters(s, m);
  if (g != 0) {
    quorvane_mesh_delete(m);
    return g;
  }
  // Set after the last step that can fail, so an error leaves the session without a half-built
  // mesh_out. From now on get_mesh returns this same object, and enter refuses both calls of this
  // file.
  s->typeout = 2;
  s->mesh_out = m;
  s->mesh_out_stale = 0;
  *mesh = m;
  return 0;
}

}  // namespace

extern "C" {

quorvane_status_t quorvane_tetra_get_mesh_boite(quorvane_tetra_session_t *session, quorvane_mesh_t **mesh) {
  return tet_guard_entry([&] { return get_mesh_boite(session, mesh); });
}

quorvane_status_t quorvane_tetra_get_mesh_with_outer_box(quorvane_tetra_session_t *session,
                                                         quorvane_mesh_t **mesh) {
  return tet_guard_entry([&] { return get_mesh_with_outer_box(session, mesh); });
}

}  // extern "C"
