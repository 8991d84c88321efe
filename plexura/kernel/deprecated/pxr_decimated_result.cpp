// The deprecated pipeline's end when every face is meshed on its own: the
// older core's mesh goes through the exchange record into the decimation
// tool, and the session's result mesh is built from what the tool keeps.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "quorvane/mesh_file.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/kernel/deprecated/pxr_legacy_adapters.h"
#include "plexura/kernel/deprecated/pxr_older_core_result.h"
#include "plexura/kernel/pipeline/plexura_session.h"

namespace {

// Handed back when the in-memory result mesh cannot be created; the driver turns it into its
// memory message.
constexpr int kNoMemory = -5;
constexpr int kFailed = -1;
constexpr char kDumpName[] = "/pxs_btk.mesh";
constexpr double kDebugVerbosity = 2.0;


// Fills the tool's work block from the session and readies an empty mesh. It returns nothing: a
// failure shows in env->status, which the caller reads before running the tool.
void set_up_tool(quorvane_plexura_session_t *session, pondrake_mesh *m, pondrake_work *env) {
  // The defaults go in first so that the session's choices below replace them, not the other way
  // round.
  pdk_set_defaults(env);
  env->file_mode = 0;
  env->ondrel = session->patch_independent;
  if (env->ondrel > 0) env->normals_given = 1;
  const bool debug = (session->flags & kPxrDebug) != 0;
  env->verb = debug ? kDebugVerbosity : 0.0;
  // Without a debug file, or outside debug, the log goes to stdout; outside debug the verbosity is
  // then 0.
  env->log = debug && session->debug_file ? session->debug_file : stdout;
  env->mesh[0] = '\0';
  env->prefix[0] = '\0';
  env->sized_length2 = pxr_sized_edge_length2;
  *m = pondrake_mesh{};
  // Comes last, once the settings are in place and the mesh record is zeroed.
  pdk_prepare(m, env);
}

// The tool's live vertices (numbered by its final numbering), kept edge
// tags as required edges and numbered triangles.
int build_mesh(quorvane_plexura_session_t *session, const pondrake_mesh &m, quorvane_mesh_t *mesh) {
  // The tool's arrays count from 1 and still hold removed entries, so the loops run to nv while
  // the result is sized by nv_out. With nv = 5 and nv_out = 3, five entries are visited and three
  // are written, each at its own num.
  if (m.nv_out > 0) {
    if (int s = quorvane_mesh_set_vertex_count(mesh, m.nv_out)) return s;
    for (int i = 1; i <= m.nv; ++i) {
      const pdk_vertex &v = m.vx[i];
      if (v.ball == 0) continue;
      if (int s = quorvane_mesh_set_vertex_coordinates(mesh, v.num, v.c)) return s;
      if (int s = quorvane_mesh_set_vertex_tag(mesh, v.num, &v.ref)) return s;
    }
  }
  // An edge whose end the tool removed (no output number) is left out.
  auto kept = [&](const pdk_edge_tag &r) {
    // The ends are checked against 1..nv before they index vx, so the order of these tests
    // matters.
    return r.keep != 0 && r.v1 >= 1 && r.v1 <= m.nv && r.v2 >= 1 && r.v2 <= m.nv && m.vx[r.v1].ball != 0 &&
           m.vx[r.v2].ball != 0 && m.vx[r.v1].num != 0 && m.vx[r.v2].num != 0;
  };
  // The result mesh wants its edge count before any edge is set. Counting and writing share the
  // same test, so e ends exactly at this count.
  int edges = 0;
  for (int i = 1; i <= m.tg.ne; ++i) edges += kept(m.tg.e[i]);
  if (edges > 0) {
    if (int s = quorvane_mesh_set_edge_count(mesh, edges)) return s;
    const int required = 1;
    for (int i = 1, e = 0; i <= m.tg.ne; ++i) {
      const pdk_edge_tag &r = m.tg.e[i];
      if (!kept(r)) continue;
      ++e;
      // Ends are translated from the tool's vertex positions to output numbers: an edge between
      // positions 2 and 5 whose num are 1 and 3 is written as (1, 3).
      const int v[2] = {m.vx[r.v1].num, m.vx[r.v2].num};
      int tag = 0;
      pxr_cad_edge_tag(session, r.tag, &tag);  // the record holds the CAD edge's index
      if (int s = quorvane_mesh_set_edge_vertices(mesh, e, v)) return s;
      if (int s = quorvane_mesh_set_edge_tag(mesh, e, &tag)) return s;
      if (int s = quorvane_mesh_set_edge_required_property(mesh, e, &required)) return s;
    }
  }
  if (m.ns_out > 0) {
    if (int s = quorvane_mesh_set_triangle_count(mesh, m.ns_out)) return s;
    for (int j = 1; j <= m.ns; ++j) {
      const pdk_simplex &t = m.sx[j];
      // Number 0 marks a triangle the tool did not keep; the others go in at their own number,
      // whatever the loop position.
      if (t.num == 0) continue;
      const int v[3] = {m.vx[t.v[0]].num, m.vx[t.v[1]].num, m.vx[t.v[2]].num};
      if (int s = quorvane_mesh_set_triangle_vertices(mesh, t.num, v)) return s;
      if (int s = quorvane_mesh_set_triangle_tag(mesh, t.num, &t.ref)) return s;
    }
  }
  return 0;
}

// Carries the older core's mesh through the exchange record into the tool, runs it, and hands the
// session a new result mesh. The session's earlier result stays in place on each failing path,
// because it is released only after the new mesh is complete.
int run_tool(quorvane_plexura_session_t *session, pondrake_mesh *m, pondrake_work *env) {
  xow *w = session->work;
  belgrun b{};
  ondrel_to_belgrun(w, &b);
  if (w->error.status == 0) belgrun_to_pondrake(w, &b);
  // Freed before the status is looked at, so the record's arrays go whether or not a conversion
  // failed.
  pxr_belgrun_free_arrays(&b);
  if (w->error.status != 0) {
    pxr_message(session, 0, w->error.text);
    return kFailed;
  }
  pondrake_s(m, env, w);
  if (env->status != 0) {
    // The code goes out negative whichever sign the tool used: 7 and -7 both give -7.
    pxr_message(session, -std::abs(env->status), env->msg);
    return kFailed;
  }
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(session->context);
  if (!mesh) return kNoMemory;
  if (int s = build_mesh(session, *m, mesh)) {
    quorvane_mesh_delete(mesh);
    return s;
  }
  pxr_release_earlier_result(session);
  session->entries->pxr_mesh_delete(session->internal_mesh);
  session->internal_mesh = nullptr;
  session->result_mesh = mesh;
  session->result_decimated = true;
  quorvane_context_detach_object(session->context, mesh);  // the session alone frees it
  return 0;
}

}  // namespace

int pxr_decimated_result_mesh(quorvane_plexura_session_t *session) {
  if (!session || !session->work) return kFailed;
  if (session->flags & kPxrDebug)
    if (int s = pxr_dump_older_core_result(session, kDumpName)) return s;
  xow *w = session->work;
  pondrake_mesh mesh{};
  pondrake_work env{};
  set_up_tool(session, &mesh, &env);
  // belgrun_to_pondrake is given just w and the record, so these pointers are its way to the
  // tool's mesh and work block.
  w->pmsh = &mesh;
  w->penv = &env;
  int status = kFailed;
  if (env.status != 0)
    pxr_message(session, -std::abs(env.status), env.msg);
  else
    status = run_tool(session, &mesh, &env);
  // Both pointers name locals of this function and would dangle after the return.
  w->pmsh = nullptr;
  w->penv = nullptr;
  pdk_free(&mesh);
  return status;
}
