/*
 * Carries a session through the numbered meshing stages, from activation to subdomains, and holds
 * the public entry points that pick which stages run. stage_counter names the next stage to run:
 * tet_stage_driver runs stages up to, but not including, its target, and a target already reached
 * just winds the counter back. The entry points steer by moving that counter, so a stage can be
 * repeated, skipped or run out of order. typeout tells how far the boundary has come: 0 at the
 * start, 1 while the enclosing box is still there, 2 once it is gone. Kernel routines report
 * through a status per record (num_sd), which the stages turn into 0, -5 for lack of memory, or
 * the session's error_status. Stages short of room enlarge the session arrays and run again, while
 * failed_stage keeps other failures from being taken up again before a new import.
 */
#include "tetra/src/stage_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "quorvane/status.h"
#include "tetra/kernel/messages/error_codes.h"
#include "tetra/src/input_import.h"
#include "tetra/kernel/messages/interface_words.h"
#include "tetra/kernel/messages/kernel_stop.h"
#include "tetra/src/kernel_table.h"
#include "tetra/kernel/state/kernel_words.h"
#include "quorvane/mesh_file.h"
#include "quorvane/tetra.h"
#include "tetra/src/run_parameters.h"
#include "tetra/src/scratch.h"
#include "tetra/src/session.h"
#include "tetra/src/session_arrays.h"
#include "tetra/src/session_trace.h"
#include "tetra/src/stage_bodies.h"
#include "tetra/src/tetra_relay.h"
#include "tetra/kernel/mesh/work_arrays.h"

namespace {

using Session = quorvane_tetra_session_t;
using kint = std::int64_t;

// Enlargements a stage may ask for before it gives up.
constexpr int kMaxEnlargements = 15;
constexpr double kSliverCosine = 0.9659258262890683;  // cos 15 degrees

// Runs a kernel call through tet_run_kernel. The bodies capture by reference, so a routine can
// hand results back through its arguments: the lost-face check fills `missing` this way, and the
// recovery kernel turns `u` into the number of regions.
template <class Body>
void call(Body &&body) {
  tet_run_kernel(std::forward<Body>(body));
}

const tet_kernel_table &kernels(const Session *s) { return tet_kernels(s); }

// Formats into the session's own message buffer, so each message overwrites the one before and a
// longer text is cut at the buffer's size. Text that must arrive whole goes straight to
// tet_send_text, as the path in write_debug_meshes does.
template <class... Args>
void send(Session *s, const char *format, Args... args) {
  std::snprintf(s->message_text, sizeof s->message_text, format, args...);
  tet_send_text(s, 0, s->message_text);
}

void stage_line(Session *s, const char *text) {
  // The text goes through "%s", so a percent sign in it is not read as a format.
  if (s->parameters->verbose > 99) send(s, "%s", text);
}

void failed_line(Session *s, std::uint32_t stage, std::uint32_t target) {
  if (s->debug && s->parameters->verbose > 9)
    send(s, "Failed @  %i -> %i (%i)\n", static_cast<int>(stage), static_cast<int>(stage + 1),
         static_cast<int>(target));
}

// seterr, then the status cleared.
void raise_code(Session *s, kint code) {
  seterr(s->num_sd, code);
  tet_reset_core_status(s->num_sd);
}

// After the kernel ran short: -5 once no growth is allowed, 0 when the
// arrays grew (the stage runs again).
int memory_check(Session *s, kint code) {
  // A memory_status above 1 forbids growth. A stage whose scratch could not be allocated sets it
  // to 3 first, so its call ends here with -5 instead of enlarging arrays that the next, larger
  // scratch would be sized by.
  if (s->parameters->memory_status > 1) return QUORVANE_STATUS_NOMEM;
  const int g = tet_grow_vertex_capacity(s);
  if (g == QUORVANE_STATUS_NOMEM) raise_code(s, code);
  return g;
}

// The flags are separate bits: with both set the state is 2 + 8 = 10, and clearing
// kNeighboursRebuilt leaves 2. Whoever changes the elements has to clear the matching bit, or
// stage_overconstrained will trust tables that no longer fit.
void set_state(Session *s, unsigned char bits) { s->state_flags |= bits; }
void clear_state(Session *s, unsigned char bits) { s->state_flags &= static_cast<unsigned char>(~bits); }

// vertex_tetra from scratch; a reported problem gives error_status.
int rebuild_vertex_table(Session *s) {
  const kint k = s->num_sd;
  // Entries left from earlier elements are wiped first, since a vertex that no element uses any
  // more would otherwise keep pointing at an old one. The bound is the smaller of nv and nv_max,
  // which keeps the fill inside the table.
  if (s->vertex_tetra) std::fill(s->vertex_tetra, s->vertex_tetra + std::min(s->nv, s->nv_max), 0);
  call([&] { kernels(s).tet_build_vertex_to_tetra(k, s->tetras, s->nt, s->vertex_tetra, s->nv_max); });
  if (tet_take_core_status(k) != 0 && s->error_status != 0) return s->error_status;
  return 0;
}

// Debug copies of the input, only into the directory the caller named.
void write_debug_meshes(Session *s) {
  if (!s->debug || s->debug_directory[0] == '\0') return;
  if (tet_highest_slot() != 1) return;  // copies only while one slot is in use
  const struct {
    quorvane_mesh_t *mesh;
    const char *name;
  } files[] = {{s->surface_mesh, "skin.mesh"}, {s->volume_mesh, "in_vol.mesh"}};
  for (const auto &file : files) {
    if (!file.mesh) continue;
    // The 16 bytes hold the longest tail, "/in_vol.mesh", which is 12 characters, and its
    // terminator.
    char path[kTetDebugDirectorySize + 16];
    const int n = std::snprintf(path, sizeof path, "%s/%s", s->debug_directory, file.name);
    // snprintf gives the length it wanted, so a value at or above the buffer size means the path
    // was cut. That file is passed over rather than written under a shortened name; the copies are
    // an aid, and a run does not fail for them.
    if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
    if (s->parameters->verbose > 99) {
      // The path may not fit the message buffer: send it whole.
      const std::string line = std::string("Writing input mesh to ") + path + "\n";
      tet_send_text(s, 0, line.c_str());
    }
    quorvane_mesh_write_mesh(file.mesh, path);
  }
}

// The debug copies are written before the import, so they show the caller's meshes even when the
// import then fails. Only a lack of memory raises a code here; other results are passed on as they
// came.
int stage_import(Session *s) {
  write_debug_meshes(s);
  if (s->parameters->verbose > 49)
    send(s, "Importing input mesh into tetra thread number %lld \n", static_cast<long long>(s->num_sd));
  const int g = tet_import_input(s);
  if (g == 0) {
    tet_update_progress(s, 0);
    return 0;
  }
  if (g == QUORVANE_STATUS_NOMEM) raise_code(s, 1003);
  return g;
}

int stage_input_check(Session *s) {
  const kint k = s->num_sd;
  // With nimbus set there are no triangles to order or check by this stage, which then counts as
  // done at once.
  if (s->parameters->nimbus != 0) {
    tet_update_progress(s, 0);
    return 0;
  }
  {
    // Scratch for ordering the triangles, three words per triangle and three arrays of one word.
    // The enclosing block ends before tet_run_input_check, so this scratch and that stage body's
    // own are not held together.
    Scratch a{3 * s->nf, s->nf, s->nf, s->nf};
    if (!a.ok()) return tet_memory_failure(s, 1005);
    kint sort_mode = tet_get_sortfacets(k);
    call([&] {
      // Without quadratic edge nodes the plain triangles stand in for faces_p2, so the kernel
      // still gets a valid array.
      kernels(s).ordfac(k, s->nf, s->meshp2, s->faces, s->faces_p2 ? s->faces_p2 : s->faces, a[0], s->nv,
                        s->coords, a[1], a[2], a[3], sort_mode);
    });
  }
  const int g = tet_run_input_check(s);
  if (g == 0) {
    tet_update_progress(s, 0);
    return 0;
  }
  if (g == QUORVANE_STATUS_NOMEM) raise_code(s, 1005);
  return g;
}

// Stage 3: inserts the input's vertices with tetra2. The stage repeats on larger arrays while the
// kernel reports a lack of room, at most 15 enlargements and so 16 runs. It can also end in a
// deliberate half success, with typeout 1 and the box kept, which mesh_boundary reads as the
// signal to try again with other settings.
int stage_boundary_vertices(Session *s) {
  const kint k = s->num_sd;
  const tet_param_block &p = *s->parameters;
  if (int g = tet_refuse_empty_surface(s, false)) return g;
  if (int g = tet_refuse_sizes_beyond_input(s)) return g;
  stage_line(s, "Inserting required  vertices\n");
  for (int grown = 0;; ++grown) {
    kint code = 0, r = 0;
    {
      // The sizes are read anew on each turn because the growth at the end of the loop changes
      // nt_max and nv_max. The block also limits the scratch to one turn, so the old arrays are
      // gone before the session's arrays are enlarged.
      const kint t = s->nt_max, v = s->nv_max;
      Scratch a{t + 1, 2 * t + 2, t + 1, v + 1, 2 * v};
      if (!a.ok()) {
        a.release();
        seterr(k, 2000);
        tet_take_core_status(k);
        s->parameters->memory_status = 3;
        return memory_check(s, 2000);
      }
      tet_take_core_status(k);
      kint sort_mode = tet_get_sortfacets(k);
      call([&] {
        kernels(s).tetra2(k, s->typeout, sort_mode, s->voffset, s->coords, s->sizes, s->nv_max, s->nv,
                          s->tetras, s->neighbours, s->nt_max, s->nt, s->tetra_work_a, s->tetra_work_b, a[0],
                          a[1], a[2], a[3], s->face_hash, s->face_hash_heads, s->nv3, s->nf, s->nv_bli,
                          s->nv_fix, s->coef, s->empty, s->meshp2, s->faces,
                          s->faces_p2 ? s->faces_p2 : s->faces, s->ratio, s->signal, a[4], s->vertex_tetra);
      });
    }
    // The error code is fetched before the status is taken: the status only separates error from
    // lack of memory, while the choice below depends on which error it was.
    tet_get_error_code(k, code);
    r = tet_take_core_status(k);
    auto done = [&] {
      // tetra2 fills neighbours and vertex_tetra along with the elements, so both tables count as
      // current and later stages need not rebuild them.
      set_state(s, kVertexTetraCurrent | kNeighboursRebuilt);
      if (s->debug) tet_dump_session_counts(s);
      tet_update_progress(s, 100);
      return 0;
    };
    if (r == 0) return done();
    int g = 0;
    if (r < 0) {
      // Three error codes may leave the mesh inside its box when the caller forces an output or
      // allows regeneration. Without regeneration this is the final answer: one region, and the
      // stage succeeds. With regeneration typeout stays 1 but the error is still returned, so the
      // driver stops and mesh_boundary starts its retries.
      const bool box_allowed = p.force_output_mesh || p.boundary_regeneration != 0;
      const bool tolerated = code == 2002 || code == 2012 || code == 2103;
      if (box_allowed && tolerated) {
        s->typeout = 1;
        if (p.boundary_regeneration == 0) {
          s->nsd = 1;
          return done();
        }
      }
      g = s->error_status;
      if (g == 0) {
        tet_update_progress(s, 100);
        return 0;
      }
      if (g != QUORVANE_STATUS_NOMEM) return g;
    }
    // Short of memory: larger arrays, and the stage again.
    if (grown >= kMaxEnlargements) {
      raise_code(s, 2000);
      return QUORVANE_STATUS_NOMEM;
    }
    if ((g = memory_check(s, 2000)) != 0) return g;
  }
}

// Stage 4: recovers the input's edges and triangles in the mesh, then spreads the sizes over the
// vertices with dopropa. Results 0 and 1 of the recovery both go on; a real error first names the
// open edges of the surface, but a lack of memory or an interrupt (-200) says nothing about the
// surface and does not.
int stage_recovery(Session *s) {
  const kint k = s->num_sd;
  tet_param_block &p = *s->parameters;
  // Noted before the early return below, so that the count is set even when the boundary is
  // already free of its box and nothing is recovered.
  s->nv_before_recovery = s->nv;
  if (s->typeout > 1) return 0;
  if (int g = tet_refuse_empty_surface(s, true)) return g;
  stage_line(s, "Recovering required  entities\n");
  int g = tet_run_boundary_recovery(s);
  // The first run is outside the loop, so 15 enlargements again allow 16 runs. memory_check gives
  // 0 only when the arrays have grown; its other results end the stage.
  for (int grown = 0; g == QUORVANE_STATUS_NOMEM; ++grown) {
    if (grown >= kMaxEnlargements) {
      raise_code(s, 3005);
      return QUORVANE_STATUS_NOMEM;
    }
    if ((g = memory_check(s, 3005)) != 0) return g;
    g = tet_run_boundary_recovery(s);
  }
  if (g < 0 && g != QUORVANE_STATUS_NOMEM && g != -200) tet_report_open_edges(s);
  if (g != 0 && g != 1) return g;
  if (p.use_volume_proximity == 1) {
    if (s->debug)
      tet_trace(s, " %s %d  parameters->volume_proximity_layers %d %f\n", __FILE__, __LINE__,
                p.volume_proximity_layers, p.volume_proximity_gradation);
    const std::uint32_t stage = s->stage_counter;
    const kint typeout = s->typeout;
    // The proximity pass runs as if it were the following stage, with typeout 3. Both values are
    // put back afterwards, since the driver advances from stage_counter and the later stages
    // branch on typeout.
    s->stage_counter = stage + 1;
    s->typeout = 3;
    // At least two layers are asked for: a setting of 0 or 1 becomes 2, while 5 stays 5.
    kernels(s).tet_apply_volume_proximity(s->context, s, std::max(2, p.volume_proximity_layers),
                                          p.volume_proximity_gradation);
    s->stage_counter = stage;
    s->typeout = typeout;
  }
  tet_update_progress(s, 90);
  {
    Scratch a{s->nt + 1, s->nt};
    if (!a.ok()) return tet_memory_failure(s, 4004);
    call([&] {
      kernels(s).dopropa(k, s->nv, s->coords, s->vertex_tetra, s->nt, s->tetras, s->neighbours, a[0],
                         s->sizes, a[1]);
    });
  }
  const kint r = tet_take_core_status(k);
  if (r < 0 && s->error_status != 0) return s->error_status;
  if (r > 0) return QUORVANE_STATUS_NOMEM;
  tet_update_progress(s, 100);
  return 0;
}

// Stage 5. In extraction mode nothing is inserted: the flagged elements are removed and
// vertex_tetra is rebuilt to match what remains. A later entry point uses this to pass over the
// stage while still leaving consistent arrays.
int stage_volume_vertices(Session *s, int extraction) {
  if (extraction) {
    tet_purge_flagged_elements(s);
    tet_rebuild_vertex_tetra(s);
    return 0;
  }
  stage_line(s, "Inserting volume vertices\n");
  // A mesh without its box first gets arrays sized from its present vertices and triangles. After
  // a successful insertion insert_volume_vertices sets typeout to 2 again, so a repeated insertion
  // comes through here too.
  if (s->typeout == 2 && tet_allocate_initial_arrays(s, s->nv, s->nf) == QUORVANE_STATUS_NOMEM) {
    raise_code(s, 4005);
    return QUORVANE_STATUS_NOMEM;
  }
  int g = 0;
  for (int n = 1;; ++n) {
    g = tet_run_volume_insertion(s);
    // The loop is left on success, on an error, once growth is forbidden, or at the sixteenth run.
    // Only a lack of memory with growth still allowed reaches the enlargement below, and a
    // successful enlargement starts the next run.
    if (s->parameters->memory_status > 1 || n > kMaxEnlargements || g != QUORVANE_STATUS_NOMEM) break;
    const int grown = tet_grow_vertex_capacity(s);
    if (grown == 0) continue;
    if (grown == QUORVANE_STATUS_NOMEM) raise_code(s, 4005);
    s->typeout = 2;
    // typeout has been set to 2 by now, so a later call enters this stage through the array set-up
    // above.
    return grown;
  }
  if (g != 0) return g;
  tet_update_progress(s, 100);
  return 0;
}

int stage_optimise(Session *s, std::uint32_t target, int extraction) {
  if (extraction) return 0;
  stage_line(s, "Optimising \n");
  const int g = tet_run_optimisation(s);
  if (g == 0) {
    tet_update_progress(s, 100);
    return 0;
  }
  failed_line(s, kStageOptimise, target);
  return g;
}

// Stage 7. Unlike the other retried stages it rebuilds its tables inside the loop, because optrac
// walks vertex_tetra and neighbours, and an interrupted pass or an enlargement may have changed
// the elements they describe. A failure of any step falls through to the common test below, which
// decides between returning and growing.
int stage_overconstrained(Session *s, std::uint32_t target, int extraction) {
  if (extraction) return 0;
  const kint k = s->num_sd;
  double r0 = s->ratio;
  stage_line(s, "Optimising overconstrained \n");
  for (int pass = 1;; ++pass) {
    int g = 0;
    // The bit is dropped before the rebuild and set again only if the rebuild succeeds, so a
    // failure does not leave the table marked as current.
    clear_state(s, kVertexTetraCurrent);
    g = rebuild_vertex_table(s);
    if (g == 0) {
      set_state(s, kVertexTetraCurrent);
      if (!(s->state_flags & kNeighboursRebuilt)) {
        g = tet_rebuild_neighbours(s);
        if (g == 0) set_state(s, kNeighboursRebuilt);
      }
    }
    if (g == 0) {
      const kint t = s->nt_max, v = s->nv_max;
      Scratch a{2 * t + 2, 2 * v, 5 * v, 5 * v, 5 * t, t + 1, t + 1, v + 1};
      if (!a.ok()) {
        a.release();
        // tet_memory_failure also sets memory_status to 3, so the test after this block returns -5
        // and does not go on to enlarge the arrays.
        g = tet_memory_failure(s, 4013);
      } else {
        double factor = 3.0;
        kint code = 4013;
        call([&] {
          kernels(s).optrac(k, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads,
                            s->nv3, s->inf, s->tetras, s->neighbours, s->meshp2, s->nt_max, s->nt, s->coords,
                            s->sizes, s->vertex_tetra, s->nv_max, s->nv, s->nv_fix, a[0], a[1], a[2], a[3], a[4],
                            a[5], a[6], a[7], r0, factor, code);
        });
        a.release();
        const kint r = tet_take_core_status(k);
        // A negative kernel status takes the session's own error, a positive one becomes -5, which
        // the test below treats as a request for larger arrays.
        g = r < 0 ? s->error_status : (r > 0 ? -5 : 0);
      }
    }
    if (s->parameters->memory_status > 1 || g != QUORVANE_STATUS_NOMEM) {
      if (g == 0) {
        tet_update_progress(s, 100);
        return 0;
      }
      failed_line(s, kStageOverconstrained, target);
      return g;
    }
    if (pass >= kMaxEnlargements + 1) {
      failed_line(s, kStageOverconstrained, target);
      return QUORVANE_STATUS_NOMEM;
    }
    const int grown = tet_grow_vertex_capacity(s);
    if (grown == 0) continue;
    if (grown == QUORVANE_STATUS_NOMEM) raise_code(s, 4013);
    return grown;
  }
}

int stage_slivers(Session *s, std::uint32_t target, int extraction) {
  if (extraction) return 0;
  const kint k = s->num_sd;
  double r0 = s->ratio;
  stage_line(s, "Optimising slivers \n");
  // A kernel short of room leaves a valid mesh: the arrays grow and the
  // phase runs again on it.
  for (int pass = 1;; ++pass) {
    const kint t = s->nt_max, v = s->nv_max;
    Scratch a{2 * t + 2, 2 * v, 5 * v, 5 * v, t + 1, t + 1, 5 * t + 1, v + 1, t + 1};
    if (!a.ok()) {
      a.release();
      const int g = tet_memory_failure(s, 4022);
      failed_line(s, kStageSlivers, target);
      return g;
    }
    // The threshold is a double placed in the first word of a scratch array of integer words. Its
    // bytes are copied because an assignment would convert 0.9659 to the integer 0.
    std::memcpy(a[8], &kSliverCosine, sizeof kSliverCosine);
    double one = 1.0;
    kint code = 4022, flag = 1;
    call([&] {
      kernels(s).optsli(k, s->edges, s->edge_links, s->nv2, s->ne, s->face_hash, s->face_hash_heads, s->nv3,
                        s->inf, s->tetras, s->neighbours, s->meshp2, s->nt_max, s->nt, s->coords, s->sizes,
                        s->vertex_tetra, s->nv_max, s->nv, s->nv_fix, a[0], a[1], a[2], a[3], a[4], a[5], a[6],
                        a[7], a[8], one, r0, code, flag);
    });
    a.release();
    const kint r = tet_take_core_status(k);
    if (r < 0 && s->error_status != 0) {
      failed_line(s, kStageSlivers, target);
      return s->error_status;
    }
    // When no further growth is allowed, or at pass 16, a kernel still short of room does not fail
    // the stage: the mesh is valid as it stands, and control falls through to report success. This
    // differs from stage_overconstrained, which returns -5 in that case.
    if (r > 0 && s->parameters->memory_status <= 1 && pass < kMaxEnlargements + 1) {
      const int grown = tet_grow_vertex_capacity(s);
      if (grown == 0) continue;
      if (grown == QUORVANE_STATUS_NOMEM) raise_code(s, 4022);
      failed_line(s, kStageSlivers, target);
      return grown;
    }
    tet_update_progress(s, 100);
    return 0;
  }
}

int stage_quadratic(Session *s) {
  if (s->meshp2 == 0) {
    tet_update_progress(s, 100);
    return 0;
  }
  stage_line(s, "Quadratic operaton\n");
  const int g = tet_run_quadratic(s);
  if (s->debug) tet_trace(s, "%s %d ret %d \n", __FILE__, __LINE__, g);
  if (g != 0) return g;
  tet_update_progress(s, 100);
  return 0;
}

// The result must hold every input triangle: a run that lost one fails
// (3209) rather than hand over a mesh that does not bound its input.
int refuse_lost_input_faces(Session *s) {
  if (s->volume_mesh) return 0;
  const kint k = s->num_sd;
  kint missing = 0;
  call([&] { kernels(s).tet_check_boundary_faces_present(k, s->faces, s->nf, s->voffset, missing); });
  const kint r = tet_take_core_status(k);
  // The count is looked at before the status, since both a lack of room and a real loss are
  // reported with a nonzero count; the status then tells the two apart.
  if (missing == 0) return 0;
  if (r > 0) return tet_memory_failure(s, 1005);  // no room for the lookup table
  call([&] { seterr(k, 3209); });
  tet_take_core_status(k);
  return s->error_status != 0 ? s->error_status : -1;
}

// Stage 10: prepares the mesh for the caller. The order matters: elements are compacted before
// regions are identified, vertices are cleaned up before the triangles are shifted to the caller's
// numbers, and the checks for lost triangles and inverted elements come last, on the mesh as it
// will be handed out. Descriptions are built only after those checks pass.
int stage_subdomains(Session *s) {
  stage_line(s, "Subdomains identification\n");
  int g = 0;
  // The kept links through the compaction, not a rebuild from scratch (0.9
  // s of sphere-6's hand-out): the same neighbours and vertex order.
  if ((g = tet_compact_relinking(s))) return g;
  tet_rebuild_vertex_tetra(s);
  // Shells the surface seeds as subdomains are kept apart whatever the
  // components asked.
  const bool seeded = tet_surface_seeds_regions(s);
  if (s->parameters->components != 0 && !seeded) {
    // All elements form one region here, so no search is needed; the first three neighbour and
    // seed entries are zeroed to leave no trace of an earlier identification.
    s->nsd = 1;
    if (s->neighbours) std::fill(s->neighbours, s->neighbours + 3, 0);
    if (s->sd_seeds) std::fill(s->sd_seeds, s->sd_seeds + 3, 0);
  } else {
    if (!(s->state_flags & kVertexTetraCurrent)) {
      if ((g = rebuild_vertex_table(s))) return g;
      set_state(s, kVertexTetraCurrent);
    }
    if ((g = tet_run_subdomain_identification(s))) return g;
  }
  if ((g = tet_run_vertex_cleanup(s))) return g;
  // From here on vertex numbers are the caller's.
  for (kint i = 0; i < 3 * s->nf; ++i)
    if (s->faces[i] != 0) s->faces[i] -= s->voffset;
  // Edge nodes follow the same rule as the corners: 0 means no vertex and stays 0. With a voffset
  // of 8, vertex 12 becomes 4.
  if (s->meshp2 && s->faces_p2)
    for (kint i = 0; i < 3 * s->nf; ++i)
      if (s->faces_p2[i] != 0) s->faces_p2[i] -= s->voffset;
  // A zero offset makes a further shift change nothing, and it tells the kernel check below that
  // the triangles already carry the caller's numbers.
  s->voffset = 0;
  if ((g = refuse_lost_input_faces(s))) return g;
  // The frame change above rounds every vertex anew: a nearly flat element
  // can turn over, so the mesh is judged again as it is handed out.
  if ((g = tet_refuse_inverted_elements(s))) return g;
  tet_build_subdomain_descriptions(s);
  if (seeded && (g = tet_tag_regions_from_surface(s))) return g;
  // The renumbering ends the validity of the rebuilt links as far as later stages are concerned:
  // stage_overconstrained will rebuild them if it is run after this.
  clear_state(s, kNeighboursRebuilt);
  s->last_progress = 0;
  tet_update_progress(s, 100);
  return 0;
}

const char *stage_name(std::uint32_t stage) {
  static constexpr const char *kNames[] = {"activation",        "import",      "input check",
                                           "boundary vertices", "recovery",    "volume vertices",
                                           "optimisation",      "overconstrained", "slivers",
                                           "quadratic",         "subdomains",  "output"};
  return stage < std::size(kNames) ? kNames[stage] : "?";
}

}  // namespace

// Adds to the stage's total instead of replacing it, because retries run a stage more than once:
// runs of 2 s and 1.5 s give 3.5 s. The driver calls it for failed stages as well. A number beyond
// the table is ignored.
void tet_time_stage(Session *s, std::uint32_t stage, double seconds) {
  if (stage >= std::size(s->stage_seconds)) return;
  s->stage_seconds[stage] += seconds;
  if (s->parameters->verbose > 19)
    send(s, "Stage %i %s: %.3f s (%lld elements)\n", static_cast<int>(stage), stage_name(stage), seconds,
         static_cast<long long>(s->nt));
}

namespace {

// Maps a stage number to its body. `target` only serves the failure messages and `extraction` only
// reaches stages 5 to 8, which it turns into a purge or a no-op. A number without a body gives -1,
// which the driver treats as a failure.
int run_stage(Session *s, std::uint32_t stage, std::uint32_t target, int extraction) {
  switch (stage) {
    case kStageActivate:
      return tet_activate_session(s) == 0 ? 0 : -1;
    case kStageImport:
      return stage_import(s);
    case kStageInputCheck:
      return stage_input_check(s);
    case kStageBoundaryVertices:
      return stage_boundary_vertices(s);
    case kStageRecovery:
      return stage_recovery(s);
    case kStageVolumeVertices:
      return stage_volume_vertices(s, extraction);
    case kStageOptimise:
      return stage_optimise(s, target, extraction);
    case kStageOverconstrained:
      return stage_overconstrained(s, target, extraction);
    case kStageSlivers:
      return stage_slivers(s, target, extraction);
    case kStageQuadratic:
      return stage_quadratic(s);
    case kStageSubdomains:
      return stage_subdomains(s);
    default:
      return -1;
  }
}

// Stage 0 for a fresh session, then the run parameters into the record
// (after stage 0, which resets the record's run state).
int preamble(Session *s) {
  if (s->stage_counter == 0)
    if (int g = tet_stage_driver(s, kStageImport, 1)) return g;
  tet_transfer_run_parameters(s);
  return 0;
}

// Success has two values, 0 and 1 for success with warnings, so callers must test for both or for
// a negative value.
int result_with_warnings(const Session *s) { return s->warning_issued ? 1 : 0; }

int mesh_boundary_recovery(Session *s);
int insert_volume_vertices(Session *s);
int optimise_volume(Session *s, int level);
int mesh_meshp2(Session *s);

// Meshes in one go, up to and including the optimisation stage.
int mesh(Session *s, int level) {
  if (!s || !s->surface_mesh) return -1;
  // A fresh session is activated by this call and a used one is wound back to the import, so each
  // call starts again from the input. The level is written afterwards and before the transfer,
  // which would otherwise pass on the old one.
  if (int g = tet_stage_driver(s, kStageImport, 0)) return g;
  s->parameters->optimisation_level = level;
  tet_transfer_run_parameters(s);
  if (int g = tet_stage_driver(s, kStageOverconstrained, 0)) return g;
  return result_with_warnings(s);
}

// Runs stage 5 by itself. The first driver call brings the counter to that stage, running what
// comes before or winding back from beyond, and the second runs exactly the one stage. A mesh
// still in its box (typeout 1) is refused.
int insert_volume_vertices(Session *s) {
  if (!s || s->typeout == 1) return -1;
  if (int g = preamble(s)) return g;
  if (int g = tet_stage_driver(s, kStageVolumeVertices, 1)) return g;
  if (int g = tet_stage_driver(s, kStageOptimise, 0)) return g;
  s->typeout = 2;
  return 0;
}

// Runs stage 6 by itself at the given level. If the session has not yet reached it, the stages
// before are run in extraction mode, so volume vertices are not inserted on the way. The counter
// is left at the overconstrained stage.
int optimise_volume(Session *s, int level) {
  if (!s) return -1;
  if (s->stage_counter == 0)
    if (int g = tet_stage_driver(s, kStageImport, 1)) return g;
  s->parameters->optimisation_level = level;
  tet_transfer_run_parameters(s);
  if (int g = tet_stage_driver(s, kStageOptimise, 1)) return g;
  return tet_stage_driver(s, kStageOverconstrained, 0);
}

// The first call reaches the stage, the second runs it. For slivers, stage 8, a session standing
// at 5 passes stages 5 to 7 in extraction mode and then runs 8 for real; one standing at 10 is
// wound back to 8.
int run_single_stage(Session *s, std::uint32_t stage) {
  if (!s) return -1;
  if (int g = preamble(s)) return g;
  if (int g = tet_stage_driver(s, stage, 1)) return g;
  return tet_stage_driver(s, stage + 1, 0);
}

int compact_with_status(Session *s) {
  const kint k = s->num_sd;
  call([&] { kernels(s).tet_compact_tetra_neighbours(k, s->tetras, s->neighbours, s->nt); });
  if (tet_take_core_status(k) != 0 && s->error_status != 0) return s->error_status;
  return 0;
}

// Stops after the boundary vertices, before any recovery, and hands out that state: one region,
// box kept (typeout 1). The elements are compacted before the neighbours are rebuilt, because the
// links are element numbers that compaction changes. The counter is set past the last stage so the
// session counts as finished.
int before_boundary_integrity(Session *s) {
  if (!s) return -1;
  if (int g = preamble(s)) return g;
  if (int g = tet_stage_driver(s, kStageRecovery, 0)) return g;
  if (int g = compact_with_status(s)) return g;
  if (int g = tet_rebuild_neighbours(s)) return g;
  s->stage_counter = kStageDone;
  s->typeout = 1;
  s->nsd = 1;
  return 0;
}

int after_boundary_integrity(Session *s) {
  if (!s) return -1;
  if (int g = preamble(s)) return g;
  if (int g = tet_stage_driver(s, kStageVolumeVertices, 0)) return g;
  s->stage_counter = kStageDone;
  s->typeout = 1;
  // A negative first vertex is a mark on the element. It is undone before the compaction, -17
  // becoming 17, so that marked elements are handled as ordinary ones and the neighbour rebuild
  // sees real vertex numbers.
  for (kint i = 0; i < s->nt; ++i)
    if (s->tetras[4 * i] < 0) s->tetras[4 * i] = -s->tetras[4 * i];
  if (int g = compact_with_status(s)) return g;
  return tet_rebuild_neighbours(s);
}

// Runs the subdomain stage before the quadratic one, the reverse of their numbers, so the edge
// nodes are made on elements already compacted and renumbered for the caller. A session past the
// quadratic stage has nothing left to do and gives 0.
int mesh_meshp2(Session *s) {
  if (!s) return -1;
  if (s->stage_counter > kStageQuadratic) return 0;
  if (s->stage_counter == 0)
    if (int g = tet_stage_driver(s, kStageImport, 1)) return g;
  tet_transfer_run_parameters(s);
  tet_announce_session(s);
  // The stages run out of order: a failure puts the counter back, so that
  // a later call runs them again instead of finding the session finished.
  const std::uint32_t before = s->stage_counter;
  // Standing at stage 10 with the end as target runs that stage alone. Setting the counter back to
  // 9 below then runs the quadratic stage alone.
  s->stage_counter = kStageSubdomains;
  if (int g = tet_stage_driver(s, kStageDone, 1)) {
    s->stage_counter = before;
    return g;
  }
  s->stage_counter = kStageQuadratic;
  int g = tet_stage_driver(s, kStageSubdomains, 0);
  if (g == 0 && s->warning_issued) g = 1;
  // Only a negative result puts the counter back; 1, success with warnings, finishes the session
  // like 0.
  s->stage_counter = g < 0 ? before : static_cast<std::uint32_t>(kStageDone);
  s->last_progress = 0;
  tet_update_progress(s, 100);
  return g;
}

// Activates, imports and checks the input, then stops before the first vertex is inserted. A
// session that is further on is only wound back to that point.
int cloud_points(Session *s) {
  if (!s) return -1;
  if (int g = tet_stage_driver(s, kStageBoundaryVertices, 1)) return g;
  tet_transfer_run_parameters(s);
  return 0;
}

// The kind of input the recovery-mode kernel is handed.

kint recovery_optimisation_word(kint level, kint mode) {
  switch (level) {
    case 0:
      return 0;
    case 1:
      return -1;
    case 2:
    case 3:
      return 1;
    case 4:
      return 2;
    case 5:
    case 6:
      return 3;
    default:
      // -1 (the kernel's default) and the threaded levels: the standard word.
      return mode == 3 && level == -1 ? 0 : 1;
  }
}

// The kernel works on the session's arrays in place: after a failure the
// next run imports the input again, and so fails the same way.
int failed_recovery_run(Session *s, int status) {
  // Together with the import stage, typeout 0 makes the next call take the initial branch, and the
  // driver forgets an earlier failure when it passes the import.
  s->stage_counter = kStageImport;
  s->typeout = 0;
  s->nt = 0;
  return status;
}

// Meshes through one kernel routine, tttrag, in place of the separate stages after the input
// check. It works in the session's arrays, sized here once, without the grow-and-retry of the
// stages. Afterwards it does by hand what stage_subdomains does for the others: shifts triangles
// to the caller's numbers, builds the descriptions and looks for lost triangles. A failure winds
// the session back to its import.
int mesh_boundary_recovery(Session *s) {
  if (!s) return -1;
  const kint k = s->num_sd;
  tet_param_block &p = *s->parameters;
  p.sort_facets = 0;
  tet_set_sortfacets(k, 0);
  if (int g = tet_stage_driver(s, kStageBoundaryVertices, 1)) return g;
  tet_transfer_run_parameters(s);
  // Set again because the transfer just above writes run parameters into the kernel's record; the
  // recovery must start with facet sorting at 0 in either case.
  tet_set_sortfacets(k, 0);

  const kint cells = s->grid + 1;
  // Size of the kernel's single work area, in words: the cells of the grid, a share per vertex and
  // a fixed part. With grid 9, nv_max 1000 and components 0 this is 1000 + 135000 + 1128 = 137128;
  // constrained edges add two words per triangle.
  kint lm = cells * cells * cells + (p.components != 0 ? 100 : 135) * s->nv_max + 1128;
  if (s->ne != 0) lm += 2 * s->nf;
  if (s->debug) {
    tet_trace(s, " num_thread %d LM %ld\n", static_cast<int>(k), static_cast<long>(lm));
    tet_trace(s, " npmax nemax %ld %ld\n", static_cast<long>(s->nv_max), static_cast<long>(s->nt_max));
  }
  const tet_action_flags &actions = *s->actions;
  // Goes in as a wish, 1 when regions are to be told apart, and comes back as the number of
  // regions, stored in nsd after the call.
  kint u = p.components == 0 ? 1 : 0;
  // Mode 3 stands for volume vertices not yet inserted, 4 for inserted but not optimised, and 0
  // remains when both have been done.
  kint mode = 0;
  if (actions.volume_optimised == 0)
    mode = actions.volume_vertices_inserted == 0 ? 3 : 4;
  else if (actions.volume_vertices_inserted == 0)
    mode = 3;
  kint word = recovery_optimisation_word(p.optimisation_level, mode);
  if (s->typeout == 0 || s->typeout == 1) {
    // A surface through itself cannot be recovered: refused as such before
    // the recovery spends its rounds and gives up on an edge or a face.
    if (s->typeout == 0) {
      const int crossing = tet_name_self_crossing_input(s);
      if (crossing == 1) return failed_recovery_run(s, s->error_status != 0 ? s->error_status : -1);
      if (crossing != 0) return failed_recovery_run(s, crossing);
    }
    Scratch area{lm};
    if (!area.ok()) {
      raise_code(s, 2000);
      p.memory_status = 3;
      return QUORVANE_STATUS_NOMEM;
    }
    praldy(k, area[0], lm);
    tet_take_core_status(k);
    char kind_in[8], kind_out[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
    std::memcpy(kind_in, s->typeout == 0 ? kKindInitial : kKindBox, sizeof kind_in);
    kint zero = 0, grid = s->grid;
    double gradation = p.gradation;
    // The kernel counts vertices without the offset ones and takes voffset separately: 1008
    // vertices with an offset of 8 go in as 1000.
    s->nv -= s->voffset;
    // Must live across the kernel call: its destructor withdraws the names of the regions again at
    // the end of this branch.
    const tet_recorded_regions named(s);
    call([&] {
      kernels(s).tttrag(k, area[0], area.real(0), kind_in, s->empty, s->voffset, kind_out, u, mode, word,
                        s->typeout, zero, gradation, s->faces, s->nf, s->nf_edges, s->coords, s->sizes,
                        s->nv_max, s->tetras, s->neighbours, s->nt_max, s->sd_seeds, s->sd_seed_capacity,
                        s->nt, s->nv, grid, s->nv_bli, s->nv_fix, s->ratio);
    });
    // All eight bytes are compared, terminator included, which is why both buffers are exactly
    // that long. Only a result marked as free of the box moves typeout to 2; whatever else comes
    // back is treated as a failure below.
    const bool boxless = std::memcmp(kind_out, kKindNoBox, sizeof kind_out) == 0;
    if (boxless) s->typeout = 2;
    if (s->debug) tet_trace(s, " typeout %.8s$ %ld\n", kind_out, static_cast<long>(s->typeout));
    area.release();
    s->nsd = u;
    const kint r = tet_take_core_status(k);
    if (r > 0) return failed_recovery_run(s, QUORVANE_STATUS_NOMEM);
    // A run that kept the box never reports success.
    if ((r < 0 && s->error_status != 0) || !boxless)
      return failed_recovery_run(s, s->error_status != 0 ? s->error_status : -1);
  } else if (s->error_status != 0) {
    return s->error_status;
  }
  // Past the last stage, so compute_mesh returns this mesh as finished and does not insert volume
  // vertices into it.
  s->stage_counter = kStageDone;
  for (kint f = 0; f < s->nf; ++f) {
    kint *record = s->faces + 3 * f;
    record[0] -= s->voffset;
    record[1] -= s->voffset;
    // A third number of 0 means the record has only two vertices, and it must stay 0 to keep that
    // meaning.
    if (record[2] != 0) record[2] -= s->voffset;
  }
  // The triangles' edge nodes were shifted with them.
  if (s->meshp2 && s->faces_p2)
    for (kint i = 0; i < 3 * s->nf; ++i)
      if (s->faces_p2[i] != 0) s->faces_p2[i] -= s->voffset;
  s->voffset = 0;
  tet_restore_recovered_input_coordinates(s);
  tet_run_input_check(s);
  tet_build_subdomain_descriptions(s);
  if (int g = refuse_lost_input_faces(s)) return failed_recovery_run(s, g);
  return 0;
}

// The spare block of a safe-mode run and the level to restore.
// The parameter block saved over a boundary run and the optimisation level
// it overrides: both restored however the run ends.
class SafeRun {
 public:
  // The allocation can fail, so the caller has to test `spare` before using it. The level is
  // passed in because the block is saved after the level has been overridden, and copying the
  // block back would not restore it.
  SafeRun(Session *s, std::int32_t level) : s_(s), level_(level), spare(qv::alloc_array<tet_param_block>(1)) {}
  ~SafeRun() {
    quorvane_free(spare);
    s_->parameters->optimisation_level = level_;
  }
  // A copy would free the same block twice and restore the level twice.
  SafeRun(const SafeRun &) = delete;
  SafeRun &operator=(const SafeRun &) = delete;

 private:
  Session *s_;
  std::int32_t level_;

 public:
  tet_param_block *spare;
};

// Winds the session back to a fresh import of the same input.
int rewind_input(Session *s, SafeRun &run, quorvane_mesh_t *surface, quorvane_sizemap_t *sizemap) {
  s->stage_counter = kStageImport;
  s->surface_mesh = nullptr;
  s->voffset = 0;
  s->typeout = 0;
  int g = quorvane_tetra_set_surface_mesh(s, surface);
  if (g == 0 && sizemap) g = quorvane_tetra_set_sizemap(s, sizemap);
  if (g != 0) {
    tet_copy_param_block(run.spare, s->parameters);
    return g;
  }
  tet_push_problem_sizes(s, 3);
  return 0;
}

// Recovers the boundary, and with regeneration allowed tries again while the result keeps its box
// (typeout 1). The first retry adds a central point, and the next ones also change the order of
// the facets. Each retry starts from the saved parameters and a fresh import. A session at typeout
// 0, which never got as far as a box, is not retried.
int mesh_boundary(Session *s) {
  if (!s) return -1;
  tet_param_block &p = *s->parameters;
  // Past the boundary already (without the box): nothing to do. A session
  // whose import failed is not past it.
  if (s->typeout > 1 && s->stage_counter > kStageRecovery) return 0;
  if (p.boundary_regeneration == 2) return mesh_boundary_recovery(s);

  quorvane_mesh_t *surface = s->surface_mesh;
  quorvane_sizemap_t *sizemap = s->sizemap_in;
  SafeRun run(s, p.optimisation_level);
  if (!run.spare) return QUORVANE_STATUS_NOMEM;
  // Level -1 makes tet_mesh_boundary_stages stop after the recovery. It is set before the block is
  // saved, so restoring the block between attempts keeps it, and the destructor of SafeRun gives
  // the caller's level back.
  p.optimisation_level = -1;
  if (int g = tet_copy_param_block(&p, run.spare)) return g;
  const std::int32_t sf = p.sort_facets;
  if (s->debug) tet_trace(s, "uptris %ld\n", static_cast<long>(sf));
  int b = tet_mesh_boundary_stages(s);
  if (p.boundary_regeneration == 0 || s->typeout == 0) return b;
  if (s->typeout == 1) {
    // This attempt changes nothing but the central point, and larger inputs go straight to the
    // facet orders.
    if (s->nv_fix < 7500) {
      if (int g = tet_copy_param_block(run.spare, &p)) return g;
      if (s->debug) {
        tet_trace(s, " --- repositionnement de qns->iopt = %ld \n", 0L);
        tet_trace(s, " --- On met le point central  %ld \n", static_cast<long>(s->nv_fix));
        tet_trace(s, "--- appel de tetra_set_surface_mesh\n");
      }
      if (int g = rewind_input(s, run, surface, sizemap)) return g;
      p.centralpoint = 1;
      b = tet_mesh_boundary_stages(s);
    }
    // Tries the orders 0 to 3 except the one already used: with sf 0 these are 1, 2, 3; with sf 2
    // they are 0, 1, 3, because after 1 the step lands on 2 and moves on.
    std::int32_t e = sf == 0 ? 1 : 0;
    while (s->typeout == 1 && e <= 3) {
      if (int g = tet_copy_param_block(run.spare, &p)) return g;
      quorvane_tetra_set_param(s, "centralpoint", "yes");
      if (s->debug) tet_trace(s, "uptri %ld\n", static_cast<long>(e));
      if (int g = rewind_input(s, run, surface, sizemap)) return g;
      // Set after the parameters are restored and the input rewound, as the restore would
      // overwrite it.
      p.sort_facets = e;
      b = tet_mesh_boundary_stages(s);
      e += 1;
      if (e == sf) e = sf + 1;
    }
  }
  if (s->debug) tet_trace(s, "-- Fin boucle %d %d iopt = %ld \n", b, 0, static_cast<long>(s->typeout));
  // The attempts changed the central point and the facet order; the caller's settings come back
  // whatever the outcome.
  if (int g = tet_copy_param_block(run.spare, &p)) return g;
  if (s->typeout != 0 && s->debug) tet_trace(s, " Sortie 2 tetra_mesh_boundary_recovery\n");
  return b;
}

// A failed run is not taken up again on what its failure left behind.
int refuse_failed_run(Session *s) {
  send(s, "The run failed in stage %i: mesh the input again from its start\n", static_cast<int>(s->failed_stage));
  // A session without an error of its own still gives -1, so a refused run cannot be taken for
  // success.
  return s->error_status != 0 ? s->error_status : -1;
}

// A run that reports success leaves no inverted element, whichever road
// it took.
int with_sound_elements(Session *s, int r) {
  if ((r != 0 && r != 1) || s->nt < 1) return r;
  if (int g = tet_refuse_inverted_elements(s)) {
    s->failed_stage = s->stage_counter;
    return g;
  }
  return r;
}

// The whole run: boundary, volume vertices, optimisation, the check for lost triangles, then the
// quadratic conversion if asked for. Each step starts only when the one before succeeded.
int compute_mesh(Session *s) {
  if (!s) return -1;
  // A failed run stays failed until its input is set again. A run refused
  // for its elements failed past the stages a new call runs (it winds back
  // to the field vertices), where the driver would not meet the failure.
  if (s->failed_stage > kStageImport && s->stage_counter > kStageImport) return refuse_failed_run(s);
  tet_param_block &p = *s->parameters;
  int r = -1;
  if (p.boundary_regeneration == 0 || p.boundary_regeneration == 1)
    r = mesh_boundary(s);
  else if (p.boundary_regeneration == 2)
    r = mesh_boundary_recovery(s);
  else
    return -1;
  // The recovery mode leaves the counter past the last stage with a complete mesh, so the steps
  // below apply only to the staged road.
  if (s->stage_counter > kStageSubdomains || (r != 0 && r != 1)) return r;
  r = insert_volume_vertices(s);
  if (r == QUORVANE_STATUS_NOMEM && p.memory_status > 1) {
    // At the memory limit: a later call may still finish lightly.
    if (p.optimisation_level != 0) p.optimisation_level = 1;
    p.optimisation_loop = -1;
    tet_set_femcut(s->num_sd, 0);
    tet_set_sliver(s->num_sd, 0);
    return QUORVANE_STATUS_NOMEM;
  }
  if (r != 0) return r;
  if ((r = optimise_volume(s, p.optimisation_level)) != 0) return r;
  // Without quadratic elements the subdomain stage, which has the same check, is not run from
  // here, so the triangles are checked at this point.
  if ((r = refuse_lost_input_faces(s)) != 0) {
    s->failed_stage = s->stage_counter;
    return r;
  }
  return s->meshp2 ? mesh_meshp2(s) : 0;
}

}  // namespace

// Runs stages from stage_counter up to just before `target`: with the counter at 3 and target 5,
// stages 3 and 4. The counter moves only after a stage succeeds, so after a failure it names the
// stage that failed. A target at or below the counter runs nothing and winds back.
int tet_stage_driver(Session *s, std::uint32_t target, int extraction) {
  if (!s) return -1;
  if (s->stage_counter > kStageDone) return -1;
  if (target <= s->stage_counter) {
    s->stage_counter = target;
    return 0;
  }
  // No stage 11 or above: the run ends after stage 10.
  target = std::min<std::uint32_t>(target, kStageDone);
  tet_dump_session_counts(s);
  for (;;) {
    const std::uint32_t stage = s->stage_counter;
    // Asked before each stage, so an interrupt between stages leaves the counter on a stage that
    // has not begun and a later call goes on from there.
    if (tet_poll_stop(s)) return -200;
    // Import is exempt from the refusal, and reaching it clears the mark: bringing the input in
    // again is the way out of a failed run.
    if (stage > kStageImport && stage == s->failed_stage) return refuse_failed_run(s);
    tet_announce_session(s);
    if (stage == kStageImport) s->failed_stage = 0;
    const double started = tet_wall_clock();
    const int g = run_stage(s, stage, target, extraction);
    tet_time_stage(s, stage, tet_wall_clock() - started);
    if (g != 0) {
      // A lack of memory or an interrupt leaves arrays the stage can take up again.
      if (g < 0 && g != QUORVANE_STATUS_NOMEM && g != -200 && stage > kStageImport) s->failed_stage = stage;
      return g;
    }
    if (s->debug && s->parameters->verbose > 99)
      send(s, "switch %i -> %i (%i) : %i\n", static_cast<int>(stage), static_cast<int>(stage + 1),
           static_cast<int>(target), 0);
    if (s->debug) tet_dump_session_counts(s);
    s->stage_counter = stage + 1;
    if (target <= stage + 1) return 0;
  }
}

// Runs through the recovery, then either stops there (level -1) or optimises at the set level, and
// leaves the counter at the quadratic stage both ways.
int tet_mesh_boundary_stages(Session *s) {
  if (!s) return -1;
  if (int g = preamble(s)) return g;
  if (int g = tet_stage_driver(s, kStageVolumeVertices, 0)) return g;
  s->stage_counter = kStageOptimise;
  if (s->parameters->optimisation_level == -1) {
    s->stage_counter = kStageQuadratic;
  } else {
    int g = 0;
    // The order is needed: elements are dropped, the holes closed, and only then are neighbours
    // and vertex_tetra rebuilt, as both hold element numbers. The chain stops at the first nonzero
    // result, which is returned.
    if ((g = tet_drop_flagged_tetras(s)) || (g = tet_compact_tetras(s)) || (g = tet_rebuild_neighbours(s)) ||
        (g = tet_rebuild_vertex_tetra(s)))
      return g;
    if ((g = optimise_volume(s, s->parameters->optimisation_level))) return g;
    // The optimisation left the counter at stage 7, so this steps over the overconstrained and
    // sliver stages to 9, where the other branch sets it directly.
    s->stage_counter += 2;
  }
  return result_with_warnings(s);
}

extern "C" {

// The expression is evaluated inside the lambda, so the whole run, its arguments included, takes
// place under tet_guard_entry.
#define TET_GUARDED(body) tet_guard_entry([&] { return body; })

int quorvane_tetra_mesh(quorvane_tetra_session_t *session, int level) {
  // The two complete runs go through with_sound_elements; the single-step entries below return
  // their results without that last judgement.
  return TET_GUARDED(session ? with_sound_elements(session, mesh(session, level)) : -1);
}
int quorvane_tetra_compute_mesh(quorvane_tetra_session_t *session) {
  return TET_GUARDED(session ? with_sound_elements(session, compute_mesh(session)) : -1);
}
int quorvane_tetra_mesh_boundary(quorvane_tetra_session_t *session) {
  return TET_GUARDED(mesh_boundary(session));
}
int quorvane_tetra_mesh_boundary_recovery(quorvane_tetra_session_t *session) {
  return TET_GUARDED(mesh_boundary_recovery(session));
}
int quorvane_tetra_insert_volume_vertices(quorvane_tetra_session_t *session) {
  return TET_GUARDED(insert_volume_vertices(session));
}
int quorvane_tetra_optimise_volume(quorvane_tetra_session_t *session, int level) {
  return TET_GUARDED(optimise_volume(session, level));
}
int quorvane_tetra_optimise_volume_regular(quorvane_tetra_session_t *session) {
  // Tested here because the argument below reads session->parameters before optimise_volume could
  // make its own test.
  if (!session) return -1;
  return TET_GUARDED(optimise_volume(session, session->parameters->optimisation_level));
}
int quorvane_tetra_optimise_volume_overconstrained(quorvane_tetra_session_t *session) {
  return TET_GUARDED(run_single_stage(session, kStageOverconstrained));
}
int quorvane_tetra_optimise_volume_sliver(quorvane_tetra_session_t *session) {
  return TET_GUARDED(run_single_stage(session, kStageSlivers));
}
int quorvane_tetra_mesh_before_boundary_integrity(quorvane_tetra_session_t *session) {
  return TET_GUARDED(before_boundary_integrity(session));
}
int quorvane_tetra_mesh_after_boundary_integrity(quorvane_tetra_session_t *session) {
  return TET_GUARDED(after_boundary_integrity(session));
}
int quorvane_tetra_mesh_meshp2(quorvane_tetra_session_t *session) {
  return TET_GUARDED(mesh_meshp2(session));
}
int quorvane_tetra_mesh_cloud_points(quorvane_tetra_session_t *session) {
  return TET_GUARDED(cloud_points(session));
}

// Names the directory for debug copies; null or an empty text turns them off.
quorvane_status_t quorvane_tetra_set_debug_directory(quorvane_tetra_session_t *session,
                                                     const char *directory) {
  if (!session) return QUORVANE_STATUS_ERROR;
  if (!directory) directory = "";
  const std::size_t n = std::strlen(directory);
  // The text needs one byte more for its terminator, so a length equal to the buffer is already
  // refused, and the former directory stays in place.
  if (n >= sizeof session->debug_directory) return QUORVANE_STATUS_ERROR;
  std::memcpy(session->debug_directory, directory, n + 1);
  return QUORVANE_STATUS_OK;
}

}  // extern "C"
