// The generation loop: one pass discretises the edges and wires, meshes
// the faces that need it, rebuilds the line maps and compacts the global
// vertex table; between passes the size field is graded and what changed
// is marked to be meshed again.

#include "plexura/kernel/generation/pxr_generation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/edges/dcm.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "quorvane/status.h"

namespace {

// Runs replaceable stage functions over a process's model until the pass number reaches its limit,
// and supplies the message, progress, interrupt and dump helpers around them. They share state
// through the process and the model: the pass and progress counters, the message buffer, the edge
// mesher, and the marks on faces, edges and wires. A pass whose stages succeed renumbers the
// global vertices, so an index kept outside the records visited there does not survive it. A
// stage's nonzero status ends the loop at once, whereas a face marked as failed only turns the
// final result into 1.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kProgressCode = 9001;
constexpr int kProgressBufferSize = 257;

// Matched to the table's fields by position, so the order here must follow the declaration.
constexpr pxr_generation_stages kLibraryStages = {
    pxr_lineic_step,       pxr_mesh_faces, pxr_mesh_faces_deprecated, pxr_compute_line_maps,
    pxr_gradation,         xotms_free_boundary_arrays,
};

// Sends a failure text with code 0 through the process's message buffer.
void report(plexura_process *process, const char *text) {
  // The text passes through "%s", so a percent sign in it is not read as a format. The buffer is
  // shared, and the next message overwrites it.
  std::snprintf(process->message, sizeof process->message, "%s", text);
  pxr_gen_message(process, 0, process->message);
}

// Copies the process's options into a new edge mesher. The session base is passed as a pointer, so
// both report through the same callbacks.
void configure_edge_mesher(plexura_process *process, dcm *d) {
  d->context = process->context;
  d->base = process->base;
  d->verbose = process->verbose;
  d->debug = process->debug;
  std::snprintf(d->debug_directory, sizeof d->debug_directory, "%s", process->debug_directory);
  d->valid = (process->flags & kPxrProcessValidOutput) ? 1 : 0;
  d->optimize_thin_strips = (process->flags & kPxrProcessOptimiseThinStrips) ? 1 : 0;
  d->increase_thin_strips_optimization = (process->flags & kPxrProcessIncreaseThinStrips) ? 1 : 0;
  if (process->flags & kPxrProcessCorrectIntersections) d->flags |= kDcmCorrectIntersections;
  d->flags |= kDcmConfigured;
  d->element_type = process->element_kind;
}

// Either gradation is enough to ask for further passes; with both at 0 the loop stops after one.
bool graded(const pxr_settings &s) { return s.gradation != 0 || s.volume_gradation != 0; }

// Clears the marks that send faces, face edges and wires through a pass.
void clear_pass_marks(pxr_process_cad *model) {
  for (int i = 0; i < model->face_count; ++i) {
    pxr_face &f = model->faces[i];
    f.flags &= ~kPxrFaceToMesh;
    for (int p = 0; p < f.edge_count; ++p) f.edges[p].flags &= ~kPxrEdgeRediscretised;
  }
  for (int w = 0; w < model->wire_count; ++w) model->wires[w].flags &= ~kPxrWireRediscretised;
}

// A positive 1 for a run that finished with a failed face, apart from the negative error statuses.
int pass_result(const pxr_process_cad *model) { return (model->flags & kPxrCadFaceFailed) ? 1 : 0; }

// ---- Vertex compaction ----

// Calls fn on every reference into the global vertex table made by the
// passes: the faces' (u,v) meshes, the lines of face edges and wires, and
// the polygonal faces. The CAD records name the CAD vertices, which lead
// the table and never move.
template <class Fn>
void for_each_reference(pxr_process_cad *model, Fn &&fn) {
  // The reference is passed as an lvalue, so fn may rewrite it. An array must belong to one record
  // only: if two shared it, compaction would renumber it twice.
  for (int i = 0; i < model->face_count; ++i) {
    pxr_face &f = model->faces[i];
    if (f.uvmesh && f.local_map) {
      // The smaller of the two counts bounds the walk, as the map and the mesh keep their sizes
      // separately.
      const int n = std::min(f.uvmesh->point_count, f.local_map_capacity);
      for (int k = 0; k < n; ++k) fn(f.local_map[k]);
    }
    for (int p = 0; p < f.edge_count; ++p) {
      pxr_face_edge &e = f.edges[p];
      if (e.vertex_ids)
        for (int k = 0; k < e.line_vertex_count; ++k) fn(e.vertex_ids[k]);
    }
  }
  for (int i = 0; i < model->polygonal_face_count; ++i) {
    pxr_polygonal_face &pf = model->polygonal_faces[i];
    // A record has room for four corners, whatever its side count says.
    for (int j = 0; j < pf.side_count && j < 4; ++j) fn(pf.vertices[j]);
  }
  for (int w = 0; w < model->wire_count; ++w) {
    pxr_wire &wire = model->wires[w];
    if (wire.vertex_ids)
      for (int k = 0; k < wire.line_vertex_count; ++k) fn(wire.vertex_ids[k]);
  }
}

// ---- Debug dump ----

struct MeshCounts {
  int edges = 0, triangles = 0, quadrangles = 0;
};

// The corners of an inside element as 1-based global vertices; the count
// written (3 or 4), 0 when it is degenerate.
int element_corners(const pxr_face &f, const int *e, int v[4]) {
  // An element starts with its kind, followed by 1-based point numbers of the face's own mesh. Any
  // kind other than 4 is read as a triangle.
  const int kind = e[0] == 4 ? 4 : 3;
  const int n = std::min(f.uvmesh->point_count, f.local_map_capacity);
  for (int k = 0; k < kind; ++k) {
    const int p = e[1 + k];
    if (p < 1 || p > n) return 0;
    // From a 1-based local point to a 0-based global vertex and back to 1-based: local point 3
    // with local_map[2] equal to 41 gives 42.
    v[k] = f.local_map[p - 1] + 1;
  }
  if (kind == 3) return v[0] != v[1] && v[1] != v[2] && v[0] != v[2] ? 3 : 0;
  // Compares neighbours round the quadrangle, including the last with the first. Corners 7, 8, 8,
  // 9 match at k = 1, so position 2 is dropped and 7, 8, 9 remain.
  for (int k = 0; k < 4; ++k)
    if (v[k] == v[(k + 1) % 4]) {
      // A repeated corner: the triangle of the three others.
      int t[3], m = 0;
      for (int j = 0; j < 4; ++j)
        if (j != (k + 1) % 4) t[m++] = v[j];
      // Only the first three entries are replaced; v[3] is stale, and callers must go by the
      // returned count.
      std::memcpy(v, t, sizeof t);
      return t[0] != t[1] && t[1] != t[2] && t[0] != t[2] ? 3 : 0;
    }
  return 4;
}

template <class Fn>
void for_each_dump_element(const pxr_process_cad *model, Fn &&fn) {
  // The debug mesh walks this once to count and once to fill, so both walks must visit the same
  // elements in the same order.
  for (int i = 0; i < model->face_count; ++i) {
    const pxr_face &f = model->faces[i];
    if (!f.uvmesh || !f.local_map || !f.uvmesh->elements) continue;
    // The inside elements lead the array, so stopping at their count leaves out the outside ones.
    const int n = std::min(f.uvmesh->inside_count, f.uvmesh->element_count);
    // Elements take six ints each: element 2 starts at int 12.
    for (int k = 0; k < n; ++k) {
      int v[4];
      if (const int c = element_corners(f, f.uvmesh->elements + 6 * k, v)) fn(c, v, f.id);
    }
  }
  for (int i = 0; i < model->polygonal_face_count; ++i) {
    const pxr_polygonal_face &pf = model->polygonal_faces[i];
    if (pf.side_count != 3 && pf.side_count != 4) continue;
    int v[4];
    for (int j = 0; j < pf.side_count; ++j) v[j] = pf.vertices[j] + 1;
    fn(pf.side_count, v, pf.id);
  }
}

template <class Fn>
void for_each_dump_edge(const pxr_process_cad *model, Fn &&fn) {
  auto line = [&](const int *ids, int n, int tag) {
    // A line of n vertices gives n - 1 segments: 4, 9, 2 becomes (5, 10) and (10, 3). A null line
    // gives none.
    for (int k = 0; ids && k + 1 < n; ++k) fn(ids[k] + 1, ids[k + 1] + 1, tag);
  };
  // Wire segments get tag 0; those of face edges get the key of their entry in edge_uses.
  for (int w = 0; w < model->wire_count; ++w)
    line(model->wires[w].vertex_ids, model->wires[w].line_vertex_count, 0);
  if (!model->edge_uses.uses) return;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, model->edge_uses.uses);
  while (qv::key_multimap_next_key(&cursor)) {
    // One use per key is taken, a face index and a position in that face, so an edge shared by
    // several faces is written once.
    const int *pair = qv::key_multimap_next_tuple(&cursor);
    if (!pair || pair[0] < 0 || pair[0] >= model->face_count) continue;
    const pxr_face &f = model->faces[pair[0]];
    if (pair[1] < 0 || pair[1] >= f.edge_count) continue;
    const pxr_face_edge &e = f.edges[pair[1]];
    line(e.vertex_ids, e.line_vertex_count, qv::key_multimap_cursor_key(&cursor));
  }
}

}  // namespace

const pxr_generation_stages *pxr_default_generation_stages() { return &kLibraryStages; }

const pxr_generation_stages *pxr_generation_stages_of(const plexura_process *process) {
  return process->stages ? process->stages : &kLibraryStages;
}

// Gives a stage that cannot run its failure status: the -1 stops the loop even when there is no
// process to send the message to.
int pxr_stage_unavailable(pxr_process_cad *model, const char *name) {
  if (model && model->process) {
    plexura_process *process = model->process;
    std::snprintf(process->message, sizeof process->message, "%s is not available\n", name);
    pxr_gen_message(process, -1, process->message);
  }
  return -1;
}

int pxr_gen_interrupted(plexura_process *process) {
  int interrupt = 0;
  if (process->base->poll(&interrupt) != 0) return 0;  // a failing callback does not stop the run
  return interrupt != 0 ? 1 : 0;
}

int pxr_gen_progress(plexura_process *process, double value) {
  // The block is released on every return. If it cannot be had, a fixed text that needs no buffer
  // is sent instead.
  qv::unique_block<char> text(qv::alloc_array<char>(kProgressBufferSize));
  if (!text) return pxr_gen_message(process, -1, "Unable to allocate memmory for message output !\n");
  std::snprintf(text.get(), kProgressBufferSize, "Progress : %.2lf%%\n", value);
  // The value also travels as a number, so a receiver need not parse the text.
  return pxr_gen_message_data(process, kProgressCode, nullptr, 0, &value, 1, text.get());
}

// Counts one finished step and sends a message only when the whole-number percentage moves. With
// 400 steps over a span of 100, three steps stay silent and the fourth goes from 0 to 1.
int pxr_gen_progress_step(plexura_process *process) {
  const double d = process->progress_done, steps = process->progress_steps, span = process->progress_span;
  // Advanced before any return, so silent steps count too.
  process->progress_done = d + 1;
  // Guards the divisions below; a model without faces has zero steps.
  if (!(steps > 0)) return 0;
  const double before = std::floor(span * d / steps), after = std::floor(span * (d + 1) / steps);
  if (before == after) return 0;
  return pxr_gen_progress(process, process->progress_start + after);
}

int pxr_release_patch_boundary_arrays(plexura_process *process) {
  pxr_generation_stages_of(process)->free_boundary_arrays(process->work);
  return 0;
}

// Works in three walks: mark the vertices in use, slide them down while recording their new
// places, then rewrite the references. With 6 vertices, 2 of them CAD ones, and references to 4
// and 5, index becomes 1, 2, 0, 0, 3, 4, so 4 turns into 2 and 5 into 3.
int pxr_compact_vertices(pxr_process_cad *model) {
  const int count = model->vertex_used;
  // New index + 1 of each kept vertex, 0 for a dropped one.
  qv::unique_block<int> marks(qv::alloc_array<int>(count > 0 ? count : 1));
  if (!marks) return kNoMemory;
  int *index = marks.get();
  for_each_reference(model, [&](int v) {
    if (v >= 0 && v < count) index[v] = 1;
  });
  // The CAD vertices stay where they are: their records and the face edges'
  // ends name them by index.
  for (int v = 0; v < model->vertex_count && v < count; ++v) index[v] = 1;

  int kept = 0;
  for (int v = 0; v < count; ++v) {
    if (!index[v]) continue;
    // kept never exceeds v, so a move goes downwards onto an entry already dealt with. Equal
    // places are skipped because memcpy may not copy a block onto itself.
    if (kept != v) {
      std::memcpy(model->vertex_metrics + 9LL * kept, model->vertex_metrics + 9LL * v, sizeof(float) * 9);
      std::memcpy(model->vertex_xyz + 3LL * kept, model->vertex_xyz + 3LL * v, sizeof(double) * 3);
      std::memcpy(model->vertex_ints + 3LL * kept, model->vertex_ints + 3LL * v, sizeof(int) * 3);
    }
    // Stored plus one, so that 0 can go on meaning dropped.
    index[v] = ++kept;
  }
  // An index in range was marked by the first walk and so has a place; one out of range becomes
  // -1.
  for_each_reference(model, [&](int &v) { v = v >= 0 && v < count ? index[v] - 1 : -1; });
  // Set before the resize, so if that fails the count and the references still agree with the
  // moved data.
  model->vertex_used = kept;
  // Shrinking keeps the table whole even when a block cannot move.
  if (pxr_vertices_resize(model, kept) != 0) return kNoMemory;
  return 0;
}

quorvane_mesh_t *pxr_model_debug_mesh(pxr_process_cad *model) {
  quorvane_context_t *context = model->process ? model->process->context : nullptr;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return nullptr;

  MeshCounts c;
  // Counting comes first because the mesh takes its sizes before its entities.
  for_each_dump_element(model, [&](int corners, const int *, int) { ++(corners == 3 ? c.triangles : c.quadrangles); });
  for_each_dump_edge(model, [&](int, int, int) { ++c.edges; });
  // A debug mesh: the setters' statuses are not checked.
  quorvane_mesh_set_vertex_count(mesh, model->vertex_used);
  quorvane_mesh_set_edge_count(mesh, c.edges);
  quorvane_mesh_set_triangle_count(mesh, c.triangles);
  quorvane_mesh_set_quadrangle_count(mesh, c.quadrangles);
  for (int v = 0; v < model->vertex_used; ++v) quorvane_mesh_set_vertex_coordinates(mesh, v + 1, model->vertex_xyz + 3 * v);
  // Running numbers for the second walk, incremented before use since the mesh numbers its
  // entities from 1.
  int triangles = 0, quadrangles = 0, edges = 0;
  for_each_dump_element(model, [&](int corners, const int *v, int tag) {
    const std::int32_t t = tag;
    if (corners == 3) {
      const std::int32_t w[3] = {v[0], v[1], v[2]};
      quorvane_mesh_set_triangle_vertices(mesh, ++triangles, w);
      quorvane_mesh_set_triangle_tag(mesh, triangles, &t);
    } else {
      const std::int32_t w[4] = {v[0], v[1], v[2], v[3]};
      quorvane_mesh_set_quadrangle_vertices(mesh, ++quadrangles, w);
      quorvane_mesh_set_quadrangle_tag(mesh, quadrangles, &t);
    }
  });
  for_each_dump_edge(model, [&](int a, int b, int tag) {
    const std::int32_t w[2] = {a, b}, t = tag;
    quorvane_mesh_set_edge_vertices(mesh, ++edges, w);
    quorvane_mesh_set_edge_tag(mesh, edges, &t);
  });
  // The caller owns the mesh and has to delete it.
  return mesh;
}

int pxr_dump_model_mesh(pxr_process_cad *model, const char *prefix) {
  if (!model || !prefix) return -1;
  // sizeof counts the closing zero of the suffix: the prefix "part" needs 4 + 6 = 10 characters.
  const std::size_t n = std::strlen(prefix) + sizeof ".mesh";
  qv::unique_block<char> name(qv::alloc_array<char>(static_cast<long long>(n)));
  if (!name) return kNoMemory;
  std::snprintf(name.get(), n, "%s.mesh", prefix);
  quorvane_mesh_t *mesh = pxr_model_debug_mesh(model);
  if (!mesh) return kNoMemory;
  quorvane_mesh_write_mesh(mesh, name.get());
  quorvane_mesh_delete(mesh);
  return 0;
}

int pxr_generation_loop(plexura_process *process) {
  if (!process || !process->cad_state || !process->settings) return -1;
  pxr_process_cad *model = process->cad_state;
  const pxr_settings &s = *process->settings;
  const pxr_generation_stages &stages = *pxr_generation_stages_of(process);

  // An edge mesher left by an earlier call goes first.
  if (process->edge_mesher) pxr_process_entries(process)->dcm_delete(process->edge_mesher);
  process->edge_mesher = nullptr;
  process->edge_mesher = dcm_create(model->cad, model->dcad);
  if (!process->edge_mesher) return kNoMemory;
  configure_edge_mesher(process, process->edge_mesher);

  // A negative count of iterations means none.
  const int iterations = s.gradation_iterations > 0 ? s.gradation_iterations : 0;
  // One step per face and pass: 10 faces with 2 iterations make 30 steps when graded, 10
  // otherwise.
  process->progress_steps = model->face_count;
  if (graded(s)) process->progress_steps *= iterations + 1.0;
  // 0 tells the stages that no maximum size is forced.
  model->forced_max_size = s.max_size_forced ? s.respected_max_size : 0;
  pxr_gen_progress(process, process->progress_start);

  for (;;) {
    // Down while edges and faces are being redone, and raised again only after the faces succeed,
    // so the line map stage runs with it set and a failed pass leaves it clear.
    model->flags &= ~kPxrCadFacesMeshed;
    if (int status = stages.lineic_step(model)) {
      report(process, "Failure in the lineic mesh generation\n");
      return status;
    }
    const bool face_mesher = process->flags & kPxrProcessFaceMesher;
    // The two face stages are alternatives chosen by a process flag, and their failure is reported
    // alike.
    if (int status = face_mesher ? stages.mesh_faces(model) : stages.mesh_faces_deprecated(model)) {
      report(process, "Failure in the surface mesh generation\n");
      return status;
    }
    model->flags |= kPxrCadFacesMeshed;
    if (int status = stages.compute_line_maps(model)) {
      std::snprintf(process->message, sizeof process->message, "Failure in computing line maps (%d)\n",
                    process->pass);
      pxr_gen_message(process, 0, process->message);
      return status;
    }
    pxr_release_patch_boundary_arrays(process);
    // Must come before gradation, which sets these marks afresh for the next pass; clearing them
    // afterwards would leave it nothing to mesh.
    clear_pass_marks(model);
    // Done before gradation, so that stage and the next pass see the packed numbering.
    if (pxr_compact_vertices(model) == kNoMemory) return kNoMemory;
    // The pass number is taken as the process holds it and is not reset here. Entered at 1 with 2
    // iterations, the loop runs passes 1, 2 and 3 and returns here without a gradation that no
    // pass would use.
    if (process->pass >= iterations + 1) return pass_result(model);
    if (!graded(s)) {
      ++process->pass;
      return pass_result(model);
    }
    if (int status = stages.gradation(model)) {
      report(process, "Failure in gradation of the mesh\n");
      return status;
    }
    ++process->pass;
  }
}
