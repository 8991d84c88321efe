/*
 * Puts six meshers behind one function signature, so that a test can walk a table, pick a mesher
 * by name and compare status and digest without knowing its API. Each runner builds its own input,
 * opens a session, sets the callbacks before the input and the parameters, and calls the started
 * hook right around the compute call. The mesh is flattened into plain numbers while its session
 * still exists, so a Result outlives everything the run made. Sessions are deleted before the mesh
 * or CAD model they were given; the context stays the caller's. Runs share no changing state of
 * their own here, only constant tables.
 */
#ifndef QV_TESTS_THREADS_MESHER_RUNS_H
#define QV_TESTS_THREADS_MESHER_RUNS_H

// One run of each mesher through its exported functions, on an input of a
// chosen size, with the caller's message and interrupt callbacks set on
// the session; the result read back through the core mesh API.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/cad.h"
#include "quorvane/cleaner.h"
#include "quorvane/context.h"
#include "quorvane/hexa.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "quorvane/plexura.h"
#include "quorvane/skarven.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/surface_io.h"

namespace mesher_runs {

// The default value asks for a plain run: no hook is called and no callback is set on the session.
// The runners read it by reference, so it and what its pointers name must last until the run
// returns.
struct Callbacks {
  quorvane_message_callback_t message = nullptr;  // null: the context's
  void *message_data = nullptr;
  quorvane_interrupt_callback_t interrupt = nullptr;  // null: the context's
  void *interrupt_data = nullptr;
  // Called with the session (as void*) before the run and with null after
  // it, e.g. for a message callback that calls the session back.
  void (*started)(void *user, void *session) = nullptr;
  // Handed to both calls of started, so one object can collect both ends of a run; the timing test
  // passes its Timer here and as interrupt_data.
  void *started_data = nullptr;
  const char *verbose = "0";
};

// The status keeps each mesher's own numbering: the timing test expects -200, 1 or -1 for an
// interrupted run. Test has_mesh, not the sign of status, to learn whether there is a mesh;
// without one the digest stays empty.
struct Result {
  int status = 0;
  bool has_mesh = false;
  std::vector<double> digest;  // points, then every element list
};

// Points, faces and elements of a mesh, in order, as one list.
inline std::vector<double> digest(quorvane_mesh_t *m) {
  std::vector<double> d;
  int n = 0;
  quorvane_mesh_get_vertex_count(m, &n);
  // Mesh entities are numbered from 1, so the loop includes n; the element lists below do the
  // same.
  for (int i = 1; i <= n; ++i) {
    double p[3] = {0, 0, 0};
    quorvane_mesh_get_vertex_coordinates(m, i, p);
    d.insert(d.end(), p, p + 3);
  }
  auto list = [&](auto count, auto vertices, int corners) {
    int c = 0;
    count(m, &c);
    // The marker is below zero even for an empty list (0 gives -1, 4 gives -5), while vertex
    // numbers start at 1. Without it four triangles and three quadrangles would both be just 12
    // numbers; with it the first reads -5, 12 numbers, -1 and the second -1, -4, 12 numbers.
    d.push_back(-1 - c);
    // Eight places fit the largest element, the hexahedron. The array is reused, so only the first
    // corners entries belong to the current element.
    int v[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 1; i <= c; ++i) {
      vertices(m, i, v);
      d.insert(d.end(), v, v + corners);
    }
  };
  list(quorvane_mesh_get_triangle_count, quorvane_mesh_get_triangle_vertices, 3);
  list(quorvane_mesh_get_quadrangle_count, quorvane_mesh_get_quadrangle_vertices, 4);
  list(quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, 4);
  list(quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, 5);
  list(quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, 6);
  list(quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, 8);
  return d;
}

// Works on its own copy. Swapping two corners turns a triangle's orientation round: (1, 2, 3)
// becomes (1, 3, 2).
inline qv_surfaces::Surface inward(qv_surfaces::Surface s) {
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  return s;
}

// Size 0: a small run (a fraction of a second); larger sizes take longer.
inline Result run_tetra(quorvane_context_t *context, int size, const Callbacks &c) {
  Result r;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(2 + size));
  quorvane_tetra_session_t *s = quorvane_tetra_session_new(context);
  if (c.message) quorvane_tetra_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_tetra_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_tetra_set_surface_mesh(s, in);
  quorvane_tetra_set_param(s, "verbose", c.verbose);
  // Size 0 leaves the parameter unset, 1 and 2 give 0.02, and 3 or more gives 0.01; the input
  // sphere is refined with size as well.
  if (size > 0) quorvane_tetra_set_param(s, "hmax", size > 2 ? "0.01" : "0.02");
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_tetra_compute_mesh(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  // Positive statuses also get as far as asking for a mesh; a negative one, such as the -200 of an
  // interrupted run, does not.
  if (r.status >= 0 && quorvane_tetra_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
    quorvane_tetra_regain_mesh(s, out);
  }
  quorvane_tetra_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

inline Result run_hexa(quorvane_context_t *context, int size, const Callbacks &c) {
  Result r;
  // The same sphere for every size: here the work grows through the level alone.
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(3));
  quorvane_hexa_session_t *s = quorvane_hexa_session_new(context);
  if (c.message) quorvane_hexa_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_hexa_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_hexa_set_surface_mesh(s, in);
  quorvane_hexa_set_param(s, "verbose", c.verbose);
  quorvane_hexa_set_param(s, "max_number_of_threads", "1");
  // Both bounds get the same text, which pins the level: size 3 gives "7" for minimum and maximum.
  const std::string level = std::to_string(4 + size);
  quorvane_hexa_set_param(s, "min_level", level.c_str());
  quorvane_hexa_set_param(s, "max_level", level.c_str());
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_hexa_compute_mesh(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_hexa_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
    quorvane_hexa_regain_mesh(s, out);
  }
  quorvane_hexa_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

inline Result run_hybrid(quorvane_context_t *context, int size, const Callbacks &c) {
  Result r;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, inward(qv_surfaces::icosphere(2 + size)));
  quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
  if (c.message) quorvane_hybrid_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_hybrid_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_hybrid_set_surface_mesh(s, in);
  quorvane_hybrid_set_param(s, "verbose", c.verbose);
  quorvane_hybrid_set_param(s, "max_number_of_threads", "1");
  quorvane_hybrid_set_param(s, "number_of_boundary_layers", size > 0 ? "20" : "3");
  quorvane_hybrid_set_param(s, "height_of_the_first_layer", size > 0 ? "0.002" : "0.02");
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_hybrid_compute_mesh(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_hybrid_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
  }
  quorvane_hybrid_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

inline Result run_cleaner(quorvane_context_t *context, int size, const Callbacks &c) {
  Result r;
  qv_surfaces::Surface in_surface;
  qv_surfaces::generate_surface("crossing-" + std::to_string(2 + size), in_surface);
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, in_surface);
  quorvane_cleaner_session_t *s = quorvane_cleaner_session_new(context);
  if (c.message) quorvane_cleaner_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_cleaner_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_cleaner_set_param(s, "verbose", c.verbose);
  quorvane_cleaner_set_surface_mesh(s, in);
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_cleaner_fix(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  // An interrupted run ends with status 1 here, which passes this first test, so has_mesh then
  // rests on what the get call answers.
  if (r.status >= 0 && quorvane_cleaner_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
    quorvane_cleaner_regain_mesh(s);
  }
  quorvane_cleaner_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

inline Result run_skarven(quorvane_context_t *context, int size, const Callbacks &c) {
  Result r;
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, qv_surfaces::icosphere(2 + size));
  quorvane_skarven_session_t *s = quorvane_skarven_session_new(context);
  if (c.message) quorvane_skarven_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_skarven_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_skarven_set_input_mesh(s, in);
  quorvane_skarven_set_param(s, "verbose", c.verbose);
  // The timing test's interrupt callback keeps plain counters without a lock, so even with two
  // threads it relies on polls that do not overlap.
  quorvane_skarven_set_param(s, "max_number_of_threads", "2");
  quorvane_skarven_set_param(s, "number_of_subdomains", "2");
  if (size > 0) quorvane_skarven_set_param(s, "max_size", size > 2 ? "0.01" : "0.02");
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_skarven_mesh(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  if (r.status == 0 && quorvane_skarven_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
    quorvane_skarven_regain_mesh(s, out);
  }
  quorvane_skarven_session_delete(s);
  quorvane_mesh_delete(in);
  return r;
}

// Face f of the unit cube on the plane x[f/2] = f%2, its normal out.
inline quorvane_status_t cube_face(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                                   double duv[3], double dvv[3], void *data) {
  // The pointer carries the face number itself and is never dereferenced. Axis i is the one the
  // face is perpendicular to.
  const int f = static_cast<int>(reinterpret_cast<std::intptr_t>(data)), i = f / 2;
  // Axis a follows u and b follows v; the three axes add up to 3, so b is the one left over. Their
  // order depends on the side, which keeps du x dv pointing out: f = 1 gives y x z = +x on the
  // plane x = 1, f = 0 gives z x y = -x on x = 0.
  const int a = f % 2 ? (i + 1) % 3 : (i + 2) % 3, b = 3 - i - a;
  for (int k = 0; k < 3; ++k) {
    // Each output may be null and is then skipped.
    if (xyz) xyz[k] = k == i ? f % 2 : k == a ? uv[0] : uv[1];
    if (du) du[k] = k == a;
    if (dv) dv[k] = k == b;
    if (duu) duu[k] = 0;
    if (duv) duv[k] = 0;
    if (dvv) dvv[k] = 0;
  }
  return 0;
}

inline Result run_plexura(quorvane_context_t *context, int size, const Callbacks &c) {
  // The first corner is repeated at the end, so that edge e can run from corner e to e + 1 and the
  // fourth closes the square.
  static const double corner[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
  Result r;
  quorvane_cad_t *cad = quorvane_cad_new(context);
  for (int f = 0; f < 6; ++f) {
    quorvane_cad_face_t *face =
        quorvane_cad_face_new(cad, f + 1, cube_face, reinterpret_cast<void *>(static_cast<std::intptr_t>(f)));
    // Edge numbers run from 1 to 24 without a repeat: face 2, edge 3 gets 12. Each side of the
    // cube is therefore described twice, once by each face that meets there, under two numbers.
    for (int e = 0; e < 4; ++e) quorvane_cad_edge_new_segment(face, 4 * f + e + 1, corner[e], corner[e + 1]);
  }
  quorvane_plexura_session_t *s = quorvane_plexura_session_new(context);
  if (c.message) quorvane_plexura_set_message_callback(s, c.message, c.message_data);
  if (c.interrupt) quorvane_plexura_set_interrupt_callback(s, c.interrupt, c.interrupt_data);
  quorvane_plexura_set_cad(s, cad);
  quorvane_plexura_set_param(s, "verbose", c.verbose);
  quorvane_plexura_set_param(s, "process_3d_topology", "yes");
  quorvane_plexura_set_param(s, "global_physical_size", size > 2 ? "0.004" : size > 0 ? "0.006" : "0.1");
  if (c.started) c.started(c.started_data, s);
  r.status = quorvane_plexura_compute_mesh(s);
  if (c.started) c.started(c.started_data, nullptr);  // the run is over
  quorvane_mesh_t *out = nullptr;
  if (r.status >= 0 && quorvane_plexura_get_mesh(s, &out) == 0 && out) {
    r.has_mesh = true;
    r.digest = digest(out);
    quorvane_plexura_regain_mesh(s);
  }
  quorvane_plexura_session_delete(s);
  quorvane_cad_delete(cad);
  return r;
}

// Tests find a row by comparing the name exactly, so renaming one makes the timing test fail its
// lookup.
struct Mesher {
  const char *name;
  Result (*run)(quorvane_context_t *, int, const Callbacks &);
  // Sets a parameter the mesher does not know on a session of it (a call
  // that sends a refusal through the session's message callback).
  void (*poke)(void *session);
};

// The setter is a template argument, so each instance has the plain signature the table stores.
// The cast is unchecked: the session must belong to the same row's mesher, as the one that row's
// run hands to started does.
template <class Session, quorvane_status_t (*set)(Session *, const char *, const char *)>
void poke(void *session) {
  set(static_cast<Session *>(session), "no_such_parameter", "1");
}

// Built once, on the first call, and never changed, so pointers to its rows stay valid while tests
// run.
inline const std::vector<Mesher> &meshers() {
  static const std::vector<Mesher> all = {
      {"tetra", run_tetra, poke<quorvane_tetra_session_t, quorvane_tetra_set_param>},
      {"hexa", run_hexa, poke<quorvane_hexa_session_t, quorvane_hexa_set_param>},
      {"hybrid", run_hybrid, poke<quorvane_hybrid_session_t, quorvane_hybrid_set_param>},
      {"cleaner", run_cleaner, poke<quorvane_cleaner_session_t, quorvane_cleaner_set_param>},
      {"skarven", run_skarven, poke<quorvane_skarven_session_t, quorvane_skarven_set_param>},
      {"surface mesher", run_plexura, poke<quorvane_plexura_session_t, quorvane_plexura_set_param>}};
  return all;
}

}  // namespace mesher_runs

#endif
