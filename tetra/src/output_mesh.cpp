/*
 * Hands out a session's result as a mesh view and a size map whose getters read the session's
 * arrays on demand. get_mesh first brings the run to its final stage, then tet_build_output_view
 * copies the source mesh object and puts these getters on it. They reach the session through one
 * counted anchor, shared by the session, the view and the size map; tet_output_detach clears its
 * session pointer, after which they report errors. Indices handed out are session indices less
 * voffset, unless the shifted numbering is installed, which shows the box corners and moves the
 * input's indices up instead.
 */
#include "tetra/src/output_mesh.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "tetra/kernel/messages/kernel_stop.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/sizemap.h"
#include "common/support/qv_memory.h"
#include "tetra/src/scratch.h"
#include "tetra/src/session_trace.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/stage_driver.h"
#include "quorvane/status.h"

// Held by the session and by each object handed out; freed by the last.
struct tet_output_anchor {
  // Starts at 1 for the session itself. A session with one view and one size map holds it three
  // times.
  std::atomic<int> holders{1};
  quorvane_tetra_session_t *session = nullptr;
  // A view of a run that kept its box numbers as the session does: the
  // box corners first, input vertex i as vertex i + shift.
  quorvane_mesh_t *source = nullptr;
  // Not 0 only after install_shifted_numbering; hidden tests it to tell the two numberings apart.
  int shift = 0;
  // Read once from source at installation, as the upper bound for attribute lookups.
  int source_vertices = 0;
};

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;

// fetch_sub returns the count before the decrement, so 1 means that this was the last holder. As
// one atomic step, it lets a single caller free the anchor even when holders let go on different
// threads.
void release(void *object) {
  auto *anchor = static_cast<tet_output_anchor *>(object);
  if (anchor && anchor->holders.fetch_sub(1) == 1) qv::destroy(anchor);
}

// Makes the anchor on first use and returns the same one afterwards. The result is null when
// memory runs out, which callers turn into QUORVANE_STATUS_NOMEM.
tet_output_anchor *anchor_of(Session *s) {
  if (!s->output_anchor) {
    s->output_anchor = qv::create<tet_output_anchor>();
    if (s->output_anchor) s->output_anchor->session = s;
  }
  return s->output_anchor;
}

// Null once the session has been detached, so each getter has to test the result before it reads
// anything.
Session *reach(void *user_data) {
  auto *anchor = static_cast<tet_output_anchor *>(user_data);
  return anchor ? anchor->session : nullptr;
}

// Mesh indices are 1-based. The bound stays 64-bit, so it is compared without narrowing, and a
// bound of 0 refuses every index.
bool in_range(int i, kint n) { return i >= 1 && i <= n; }

// The session vertices the view hides.
kint hidden(const Session *s) { return s->output_anchor && s->output_anchor->shift ? 0 : s->voffset; }

int narrow(kint v) { return static_cast<int>(v); }

// A missing session still writes 0 to n, so a caller that ignores the status sees an empty mesh.
quorvane_status_t count_of(int *n, kint value, bool alive) {
  if (n) *n = alive ? narrow(value) : 0;
  return alive && n ? QUORVANE_STATUS_OK : QUORVANE_STATUS_ERROR;
}

// With nv = 108 and 8 hidden vertices the view reports 100; in the shifted numbering it reports
// all 108.
quorvane_status_t vertex_count(int *n, void *user_data) {
  const Session *s = reach(user_data);
  return count_of(n, s ? s->nv - hidden(s) : 0, s != nullptr);
}

quorvane_status_t vertex_coordinates(int i, double xyz[3], void *user_data) {
  const Session *s = reach(user_data);
  if (!s || !xyz || !in_range(i, s->nv - hidden(s))) return QUORVANE_STATUS_ERROR;
  // With 8 hidden vertices, view vertex 1 reads from offset 3 * 8 = 24, which is session vertex 9.
  const double *p = s->coords + 3 * (hidden(s) + i - 1);
  std::copy(p, p + 3, xyz);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t tetrahedron_count(int *n, void *user_data) {
  const Session *s = reach(user_data);
  return count_of(n, s ? s->nt : 0, s != nullptr);
}

quorvane_status_t tetrahedron_vertices(int i, int *vertices, void *user_data) {
  const Session *s = reach(user_data);
  if (!s || !vertices || !in_range(i, s->nt)) return QUORVANE_STATUS_ERROR;
  const kint *t = s->tetras + 4 * (i - 1);
  // Takes off the same offset that vertex_coordinates adds, so both getters name a vertex alike.
  for (int j = 0; j < 4; ++j) vertices[j] = narrow(t[j] - hidden(s));
  return QUORVANE_STATUS_OK;
}

quorvane_status_t tetrahedron_tag(int i, int *value, void *user_data) {
  const Session *s = reach(user_data);
  if (!s || !value || !in_range(i, s->nt)) return QUORVANE_STATUS_ERROR;
  // Before the final stage there is no subdomain number to give, hence 0. The nsd <= 1 case also
  // covers the nsd of 0 that get_mesh sets for typeout 3.
  if (s->stage_counter < kStageDone)
    *value = 0;
  else if (s->nsd <= 1)
    *value = 1;
  else
    *value = narrow(s->neighbours[4 * (i - 1)]);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t tetrahedron_extra_vertices(int i, int *code, int *vertices, void *user_data) {
  const Session *s = reach(user_data);
  if (!s || !code || !in_range(i, s->nt)) return QUORVANE_STATUS_ERROR;
  *code = 4000;
  // Without second-order data each element has code 4000 and six zero entries.
  if (!s->tetras_p2) {
    if (vertices) std::fill(vertices, vertices + 6, 0);
    return QUORVANE_STATUS_OK;
  }
  const kint *e = s->tetras_p2 + 6 * (i - 1);
  int present = 0;
  for (int j = 0; j < 6; ++j) present += e[j] != 0;
  // The six entries go together: all set gives 4006, none gives 4000, and a mix such as three of
  // six is an error with vertices left unwritten.
  if (present != 0 && present != 6) return QUORVANE_STATUS_ERROR;
  if (present == 6) *code = 4006;
  // A 0 stands for no vertex and must stay 0; subtracting the offset would turn it into a negative
  // index.
  if (vertices)
    for (int j = 0; j < 6; ++j) vertices[j] = e[j] != 0 ? narrow(e[j] - hidden(s)) : 0;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t subdomain_count(int *n, void *user_data) {
  const Session *s = reach(user_data);
  return count_of(n, s ? s->nsd : 0, s != nullptr);
}

quorvane_status_t subdomain_description(int i, int *tag, int *seed_type, int *seed_index, int *orientation,
                                        void *user_data) {
  const Session *s = reach(user_data);
  if (!tag || !seed_type || !seed_index || !orientation) return QUORVANE_STATUS_ERROR;
  // A bad index or a detached session clears all four outputs before the error is returned.
  if (!s || !in_range(i, s->nsd)) {
    *tag = *seed_type = *seed_index = *orientation = 0;
    return QUORVANE_STATUS_ERROR;
  }
  *tag = i;
  *orientation = 0;
  if (!s->sd_descriptions) return QUORVANE_STATUS_OK;
  // Records are three words long, so subdomain 2 starts at word 3.
  const kint *d = s->sd_descriptions + 3 * (i - 1);
  if (d[0] == 3) *seed_type = 2000;
  *seed_index = narrow(d[1]);
  // Only 1 and -1 pass as an orientation; other values leave the 0 set above.
  if (d[2] == 1 || d[2] == -1) *orientation = narrow(d[2]);
  return QUORVANE_STATUS_OK;
}

// Input vertex attributes under the shifted numbering; 0 for the box
// corners and the inserted vertices.
template <quorvane_status_t (*get)(quorvane_mesh_t *, int, int *)>
quorvane_status_t shifted_vertex_int(int i, int *value, void *user_data) {
  auto *anchor = static_cast<tet_output_anchor *>(user_data);
  const Session *s = anchor->session;
  if (!s || !value || !in_range(i, s->nv)) return QUORVANE_STATUS_ERROR;
  // With a shift of 8 and 100 source vertices, view vertex 9 asks for source vertex 1. Vertex 3
  // gives -5 and vertex 109 gives 101, both out of range, so their value is 0.
  const int j = i - anchor->shift;
  if (!in_range(j, anchor->source_vertices)) {
    *value = 0;
    return QUORVANE_STATUS_OK;
  }
  return get(anchor->source, j, value);
}

// Input edges and triangles with their vertex indices shifted.
template <quorvane_status_t (*get)(quorvane_mesh_t *, int, int *), int width>
quorvane_status_t shifted_element(int i, int *vertices, void *user_data) {
  auto *anchor = static_cast<tet_output_anchor *>(user_data);
  if (!anchor->session || !vertices) return QUORVANE_STATUS_ERROR;
  // The element index i goes through unchanged; only the vertices move. With a shift of 8,
  // triangle 1-2-3 comes back as 9-10-11, and on a failed read nothing is added.
  const quorvane_status_t g = get(anchor->source, i, vertices);
  if (g == QUORVANE_STATUS_OK)
    for (int j = 0; j < width; ++j) vertices[j] += anchor->shift;
  return g;
}

void install_shifted_numbering(quorvane_mesh_t *view, quorvane_mesh_t *source, tet_output_anchor *anchor,
                               int shift) {
  // The getters below use source and source_vertices straight from the anchor, so these fields are
  // filled before any of them is installed. A shift other than 0 also makes hidden return 0, which
  // brings the box corners into the counts and coordinates.
  anchor->source = source;
  anchor->shift = shift;
  anchor->source_vertices = 0;
  quorvane_mesh_get_vertex_count(source, &anchor->source_vertices);
  quorvane_mesh_set_get_vertex_tag(view, shifted_vertex_int<quorvane_mesh_get_vertex_tag>, anchor);
  quorvane_mesh_set_get_vertex_required_property(
      view, shifted_vertex_int<quorvane_mesh_get_vertex_required_property>, anchor);
  quorvane_mesh_set_get_vertex_corner_property(view, shifted_vertex_int<quorvane_mesh_get_vertex_corner_property>,
                                               anchor);
  quorvane_mesh_set_get_edge_vertices(view, shifted_element<quorvane_mesh_get_edge_vertices, 2>, anchor);
  quorvane_mesh_set_get_triangle_vertices(view, shifted_element<quorvane_mesh_get_triangle_vertices, 3>, anchor);
}

// Triangle records first, required-edge records (third index 0) last, each
// in its order. -5 when the temporary cannot be had.
int partition_face_records(Session *s) {
  // Room for three words per edge record; only the edge records go through the temporary, the
  // triangle records move down in place.
  const kint capacity = 3 * s->nf_edges;
  Scratch area{capacity};
  if (!area.ok()) return QUORVANE_STATUS_NOMEM;
  kint *edges = area[0];
  kint kept = 0, gathered = 0;
  // With records T1 E1 T2 E2, T2 moves to slot 1 while E1 and E2 wait in the temporary, and the
  // result is T1 T2 E1 E2. kept never passes f, so no record is overwritten before it has been
  // read.
  for (kint f = 0; f < s->nf; ++f) {
    const kint *r = s->faces + 3 * f;
    kint *to = r[2] == 0 ? edges + gathered : s->faces + 3 * kept;
    // A session holding more than nf_edges edge records keeps what fits.
    if (r[2] == 0 && gathered >= capacity) continue;
    // std::copy may not write to a start inside its own source range, so a record already in its
    // place is skipped.
    if (to != r) std::copy(r, r + 3, to);
    if (r[2] == 0)
      gathered += 3;
    else
      ++kept;
  }
  // Done after the loop, when the slots behind the kept triangles have all been read.
  std::copy(edges, edges + gathered, s->faces + 3 * kept);
  return 0;
}

void np_line(Session *s) {
  tet_trace(s, " np %ld blind %ld ntet %ld \n", static_cast<long>(s->nv), static_cast<long>(s->nv_bli),
            static_cast<long>(s->nt));
}

int get_mesh(Session *s, quorvane_mesh_t **mesh) {
  if (!mesh) return -1;
  if (!s) {
    *mesh = nullptr;
    return -1;
  }
  if (s->nt < 1) {
    if (s->debug) tet_trace(s, " Number of tetraedra %ld \n", static_cast<long>(s->nt));
    *mesh = nullptr;
    return -1;
  }
  // These two kinds are closed as they stand: compacted, marked done and checked. The others go
  // through the stage driver if they have not reached the final stage.
  if (s->typeout == 1 || s->typeout == 3) {
    if (s->debug) tet_trace(s, " before tass ne %ld \n", static_cast<long>(s->nt));
    if (int g = tet_compact_tetras(s)) return g;
    if (s->debug) tet_trace(s, " after tass ne %ld \n", static_cast<long>(s->nt));
    s->stage_counter = kStageDone;
    // A failed or stopped run hands out its elements as they stand, past
    // the check a successful run ends with: none may be inverted or flat.
    if (int g = tet_refuse_inverted_elements(s)) {
      *mesh = nullptr;
      return g;
    }
  } else if (s->stage_counter < kStageDone) {
    if (int g = tet_stage_driver(s, kStageDone, 1)) {
      *mesh = nullptr;
      return g;
    }
  }
  // Comes before the early return below, so a view handed out again also reports 0 subdomains.
  if (s->typeout == 3) s->nsd = 0;
  // A view that is still current is handed out again, so repeated calls give the same object.
  if (s->mesh_out && s->mesh_out_stale == 0) {
    *mesh = s->mesh_out;
    return 0;
  }
  // The view passes first vertices on as stored, so a minus sign left here would reach the caller
  // as a negative index.
  if (s->typeout == 1)
    for (kint e = 0; e < s->nt; ++e)
      if (s->tetras[4 * e] < 0) s->tetras[4 * e] = -s->tetras[4 * e];
  // Puts the triangle records in front of the required-edge records in the session; without edge
  // records there is nothing to sort.
  if (s->nf_edges != 0 && s->typeout != 3)
    if (int g = partition_face_records(s)) return g;
  if (s->debug) {
    tet_trace(s, " Extracting the mesh %ld \n", static_cast<long>(s->typeout));
    np_line(s);
  }
  const double started = tet_wall_clock();
  const int g = tet_build_output_view(s);
  // The time spent building the view is booked under the final stage, whether or not the build
  // succeeded.
  tet_time_stage(s, kStageDone, tet_wall_clock() - started);
  if (s->debug) {
    tet_trace(s, " End extracting the mesh %ld\n", static_cast<long>(g));
    np_line(s);
  }
  *mesh = g == 0 ? s->mesh_out : nullptr;
  return g;
}

int get_sizemap(Session *s, quorvane_sizemap_t **sizemap) {
  if (!sizemap) return -1;
  if (!s) {
    *sizemap = nullptr;
    return -1;
  }
  if (!s->sizemap_out) {
    // A size map refers to a mesh, so the view is built first if there is none. It also makes sure
    // that the anchor exists before it is read below.
    if (int g = tet_build_output_view(s)) return g;
    tet_output_anchor *anchor = s->output_anchor;
    quorvane_sizemap_t *map = quorvane_sizemap_new(
        s->mesh_out, 4, reinterpret_cast<quorvane_sizemap_fn>(tet_output_vertex_size), anchor);
    if (!map) return QUORVANE_STATUS_NOMEM;
    // The hold is taken before the attach, so that once the map owns it a release is always
    // matched. If the attach fails, the count is put back by hand and the session's own hold keeps
    // the anchor alive.
    anchor->holders.fetch_add(1);
    if (quorvane_sizemap_attach_object(map, anchor, release) != QUORVANE_STATUS_OK) {
      anchor->holders.fetch_sub(1);
      quorvane_sizemap_delete(map);
      return QUORVANE_STATUS_NOMEM;
    }
    // Kept in the session, so later calls return the same map.
    s->sizemap_out = map;
  }
  *sizemap = s->sizemap_out;
  return 0;
}

}  // namespace

// For a mesh that holds its own vertices and elements, as get_mesh_with_outer_box makes it; just
// the two subdomain getters are installed. On failure the mesh stays with the caller, who has to
// delete it.
int tet_attach_subdomain_getters(Session *s, quorvane_mesh_t *mesh) {
  tet_output_anchor *anchor = anchor_of(s);
  if (!anchor) return QUORVANE_STATUS_NOMEM;
  anchor->holders.fetch_add(1);
  if (quorvane_mesh_attach_object(mesh, anchor, release) != QUORVANE_STATUS_OK) {
    anchor->holders.fetch_sub(1);
    return QUORVANE_STATUS_NOMEM;
  }
  quorvane_mesh_set_get_subdomain_count(mesh, subdomain_count, anchor);
  quorvane_mesh_set_get_subdomain_description(mesh, subdomain_description, anchor);
  return 0;
}

int tet_build_output_view(Session *s) {
  // An existing view needs no rebuild for new data, as its getters read the session at each call.
  if (s->mesh_out) return 0;
  // The view starts as a copy of the input mesh, so anything not overridden below still answers
  // from the input. The surface mesh wins when both are present, and with neither there is nothing
  // to copy.
  quorvane_mesh_t *source = s->surface_mesh ? s->surface_mesh : s->volume_mesh;
  if (!source) return -1;
  tet_output_anchor *anchor = anchor_of(s);
  if (!anchor) return QUORVANE_STATUS_NOMEM;
  quorvane_mesh_t *view = quorvane_mesh_new_copy(source);
  if (!view) return QUORVANE_STATUS_NOMEM;
  anchor->holders.fetch_add(1);
  if (quorvane_mesh_attach_object(view, anchor, release) != QUORVANE_STATUS_OK) {
    anchor->holders.fetch_sub(1);
    // The view has no hold on the anchor at this point, so it can go after the count has been put
    // back.
    quorvane_mesh_delete(view);
    return QUORVANE_STATUS_NOMEM;
  }
  if (s->debug) tet_trace(s, "%s %d get_extract_mesh \n ", "tetra_session", __LINE__);
  quorvane_mesh_set_get_vertex_count(view, vertex_count, anchor);
  quorvane_mesh_set_get_vertex_coordinates(view, vertex_coordinates, anchor);
  quorvane_mesh_set_get_tetrahedron_count(view, tetrahedron_count, anchor);
  quorvane_mesh_set_get_tetrahedron_vertices(view, tetrahedron_vertices, anchor);
  quorvane_mesh_set_get_tetrahedron_tag(view, tetrahedron_tag, anchor);
  quorvane_mesh_set_get_tetrahedron_extra_vertices(view, tetrahedron_extra_vertices, anchor);
  quorvane_mesh_set_get_subdomain_count(view, subdomain_count, anchor);
  quorvane_mesh_set_get_subdomain_description(view, subdomain_description, anchor);
  // Only a typeout 1 run with a vertex offset shows its box corners. In the other cases the offset
  // stays hidden and the input's own numbering holds.
  if (s->typeout == 1 && s->voffset != 0) install_shifted_numbering(view, source, anchor, narrow(s->voffset));
  // Stored last, so a failure above leaves mesh_out null and a later call can try again.
  s->mesh_out = view;
  s->mesh_out_stale = 0;
  return 0;
}

quorvane_status_t tet_output_vertex_size(int i, double *size, void *anchor) {
  const Session *s = reach(anchor);
  // The bound is the one vertex_count reports, so sizes and vertices share one numbering. With 8
  // hidden vertices, vertex 1 reads sizes[8].
  if (!s || !size || !s->sizes || !in_range(i, s->nv - hidden(s))) return QUORVANE_STATUS_ERROR;
  *size = s->sizes[hidden(s) + i - 1];
  return QUORVANE_STATUS_OK;
}

void tet_output_detach(Session *s) {
  if (!s->output_anchor) return;
  // The session pointer is cleared before the release, which may free the anchor. Views and maps
  // that still hold it then find no session and return errors instead of reading freed arrays.
  s->output_anchor->session = nullptr;
  release(s->output_anchor);
  s->output_anchor = nullptr;
}

extern "C" {

quorvane_status_t quorvane_tetra_get_mesh(quorvane_tetra_session_t *session, quorvane_mesh_t **mesh) {
  return tet_guard_entry([&] { return get_mesh(session, mesh); });
}

quorvane_status_t quorvane_tetra_get_subdomain_count(quorvane_tetra_session_t *session, int *count) {
  if (!session || !count) return QUORVANE_STATUS_ERROR;
  // Subdomains are settled by the final stage, so an earlier call gets 0 together with an error.
  if (session->stage_counter < kStageDone) {
    *count = 0;
    return QUORVANE_STATUS_ERROR;
  }
  *count = narrow(session->nsd);
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_get_subdomain_seed(quorvane_tetra_session_t *session, int i, int seed[3]) {
  if (!seed) return QUORVANE_STATUS_ERROR;
  // Cleared before the other checks, so each later error leaves 0, 0, 0 in seed.
  std::fill(seed, seed + 3, 0);
  if (!session || session->stage_counter < kStageDone || !session->sd_seeds || !in_range(i, session->nsd))
    return QUORVANE_STATUS_ERROR;
  // Three words per subdomain, counted from 1: i = 2 reads words 3 to 5.
  const kint *r = session->sd_seeds + 3 * (i - 1);
  for (int j = 0; j < 3; ++j) seed[j] = narrow(r[j]);
  return QUORVANE_STATUS_OK;
}

// Does nothing with either argument: mesh_out stays as it is, and a later quorvane_tetra_get_mesh
// can hand it out again.
quorvane_status_t quorvane_tetra_regain_mesh(quorvane_tetra_session_t *, quorvane_mesh_t *) {
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_regain_sizemap(quorvane_tetra_session_t *, quorvane_sizemap_t *) {
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_tetra_get_sizemap(quorvane_tetra_session_t *session, quorvane_sizemap_t **sizemap) {
  return tet_guard_entry([&] { return get_sizemap(session, sizemap); });
}

}  // extern "C"
