// The patch mesher's driver: its stage sequence chosen by the settings,
// INITIALIZATION, the two endings and the MESH HISTORY summary. Stages not
// yet part of the library have no entry in the table and are passed over.

#include <climits>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/xotms_m/xotms_field.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

using Stage = void (*)(xow *);

// The stages after DATA READING, in the driver's order; null: not built.
struct Stages {
  Stage boundary_dump = nullptr, boundary_points = nullptr, boundary_edges = nullptr, domains = nullptr,
        compression = nullptr, write_medial_axis = nullptr, merge_box = nullptr, empty_mesh_optimization = nullptr,
        field_points_front = nullptr, field_points_subdivision = nullptr, field_points_optimization = nullptr,
        p1_optimization = nullptr, p2_generation = nullptr, p2_optimization = nullptr, write_data = nullptr,
        h_variation = nullptr, pass_file = nullptr, interpolation = nullptr;
};

// Designated initializers must follow the order in which the members are declared, so a new stage
// goes in the same place in both lists.
constexpr Stages kStages{.boundary_dump = xotms_write_boundary_dump,
                         .boundary_points = xotms_insert_boundary_vertices,
                         .boundary_edges = xotms_recover_boundary_edges,
                         .domains = xotms_identify_domains,
                         .compression = xotms_compress,
                         .write_medial_axis = xotms_write_medial_axis,
                         .merge_box = xotms_merge_box_mesh,
                         .empty_mesh_optimization = xotms_empty_mesh_optimization,
                         .field_points_front = xotms_field_points_advancing_front,
                         .field_points_subdivision = xotms_field_points_insertion,
                         .field_points_optimization = xotms_field_points_optimization,
                         .p1_optimization = xotms_p1_mesh_optimization,
                         .p2_generation = xotms_p2_mesh_generation,
                         .p2_optimization = xotms_p2_move_points,
                         .write_data = xotms_write_mesh_data,
                         .h_variation = xotms_h_variation,
                         .pass_file = xotms_write_pass_file,
                         .interpolation = xotms_write_interpolation};

void run(Stage stage, xow *w) {
  if (stage) stage(w);
}

void release_bbounds(xow *w) {
  xoqms_array<double> &b = w->msh.bbounds;
  if (b.data) quorvane_free(b.data);
  // Emptying the descriptor after the free makes a second call harmless, since it finds no data.
  b = {};
}

// Steps 10 to 19 of a run that goes on after domain identification; false
// when it stopped.
bool mesh_interior(xow *w, const Stages &st, bool memory_limited) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (s.optim == 1) run(st.empty_mesh_optimization, w);
  // This reads the working copy that xotms_initialize took from the insert setting, not the
  // setting itself.
  const bool field = m.insert_copy != 0;
  if (field) {
    run(s.frontal ? st.field_points_front : st.field_points_subdivision, w);
    // A memory failure with the user's point limit ends the run at once;
    // any other status travels on.
    if (w->error.status == 2 && memory_limited) return false;
    if (s.optim == 1 && w->use_fp3) {
      run(st.field_points_optimization, w);
      // This sees whatever status remains after both stages. When the branch is skipped, an error
      // from the point insertion is not tested until after compression.
      if (w->error.status) return false;
    }
    // Intermediate passes skip this optimization unless hgeo_flag is at least 10.
    if (s.optim == 1 && (w->intermediate_pass == 0 || w->xos.hgeo_flag > 9)) run(st.p1_optimization, w);
  }
  // The p2 nodes must exist before compression, because xotms_renumber_vertices rewrites p2_nodes
  // along with the corner vertices.
  if (!std::strncmp(s.element, "p2", 2)) {
    run(st.p2_generation, w);
    if (s.optim == 1) run(st.p2_optimization, w);
  }
  run(st.compression, w);
  if (s.communication == 1) run(st.write_data, w);
  // Tested only now, so an error pending from an earlier stage does not keep compression and the
  // data writer from being called.
  if (w->error.status) return false;
  run(st.h_variation, w);
  if (w->error.status) return false;
  if (s.front_file == 1) run(st.pass_file, w);
  run(st.interpolation, w);
  if (w->error.status) return false;
  xotms_mesh_history(w);
  return true;
}

}  // namespace

void xotms_empty_hook(void *, int, int, int) {}

// Resets the state of one patch. In file exchange it also allocates the arrays; otherwise sx and
// sxr must already have storage, which the test of slot 0 checks.
void xotms_initialize(xow *w) {
  xoqms_msh &m = w->msh;
  const xo2d_settings &s = w->xo2d;
  if (s.communication == 1) {
    xotms_say(w, 29, "<<<<<<<<<< INITIALIZATION XOTMS >>>>>>>>>>\n");
    xotms_alloc_mesh_arrays(w);
    if (w->error.status) return;
    // Only in file exchange: in memory the caller seeds once per run of patches.
    xo_seed_random(w, 1);
  }
  if (!m.sx.holds(0) || !m.sxr.holds(0))
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for simplices (sx) (%ld bytes)\n", 0L));
  // Index 0 means no neighbour, so its record gets state -1, the mark of a triangle outside the
  // mesh, and edge lengths no real edge can have.
  xotms_simplex &sentinel = m.sx[0];
  sentinel = {};
  for (double &l : sentinel.edge_len) l = -1.0;
  sentinel.state = -1;
  m.sxr[0] = 0;
  // This points into the storage of sxr and is valid only while that storage stays in place.
  m.sxr_top = &m.sxr.data[0];
  m.adapt_index = s.adapt;
  m.rigid_copy = s.rigid;
  m.insert_copy = s.insert;
  m.nt = m.field_pass = m.filter_stamp = 0;
  m.cross_sum = m.cross_max = m.cross_edges = m.points_sum = m.points_max = m.points_edges = 0;
  m.subdiv_sum = m.subdiv_max = m.subdiv_edges = m.locate_sum = m.locate_max = m.locate_count = 0;
  // Stages add their own time to time_total, so the total and the parts must start from zero
  // together for the shares in the history to be right.
  m.time_total = m.time_vertices = m.time_edges = m.time_domains = m.time_field = m.time_smoothing =
      m.time_optimization = m.time_p2 = m.time_box = 0;
  // Row i lists the corners cyclically from i, so row 1 is 1, 2, 0. xotms_mesh_size_at picks a row
  // at random to vary the order in which it tests edges.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.mod3_table[i][j] = (i + j) % 3;
  // third3 takes the sum of two different corners and gives the remaining one: 0 + 2 gives 1.
  // next3 is k mod 3 for k up to 4, so next3[2 + 2] is 1.
  const std::int32_t third[4] = {0, 2, 1, 0}, next[5] = {0, 1, 2, 0, 1};
  std::memcpy(m.third3, third, sizeof third);
  std::memcpy(m.next3, next, sizeof next);
  m.max_edge_pieces = 10;
  // Cells count from 1, hence ncells + 1 entries, and 0 marks an empty cell. An old entry would
  // lead the grid searches to vertices of an earlier mesh.
  for (xoqms_array<std::int32_t> *cells : {&m.gl, &m.gln})
    if (cells->data) std::fill(cells->data, cells->data + std::min<long long>(cells->capacity, m.ncells + 1LL), 0);
  m.lmax2 = s.edgelengthmax * s.edgelengthmax;
  m.smax2 = s.edgesizemax * s.edgesizemax;
}

// xotms_mesh_patch calls this only in file exchange, the mode in which xotms_initialize allocated
// the mesh arrays.
void xotms_finalize(xow *w) {
  xotms_say(w, 29, "<<<<<<<<<< FINALIZATION >>>>>>>>>>\n");
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
}

// Brings the vertices back from the scaled meshing frame to the patch parameters. Run it once per
// mesh: a second call would unscale the field vertices again.
void xotms_restore_parameter_coordinates(xow *w) {
  xoqms_msh &m = w->msh;
  // Boundary vertices are copied from the input, so they carry no rounding from the scaling. The
  // pairs count from 1: vertex 3 reads bound[5] and bound[6].
  for (int i = 1; i <= m.nbv && m.vx.holds(i) && m.bound.holds(2LL * i); ++i) {
    m.vx[i].u = m.bound[2 * i - 1];
    m.vx[i].v = m.bound[2 * i];
  }
  // A scale that is zero, negative or not a number leaves the remaining vertices as they are; the
  // boundary has been restored by then.
  if (!(m.scale > 0)) return;
  for (int i = m.nbv + 1; i <= m.nv && m.vx.holds(i); ++i) {
    // With scale 1000 and umin 2, a stored u of 10500.5 becomes 0.5 + 2 = 2.5.
    m.vx[i].u = (m.vx[i].u - 10000.5) / m.scale + m.umin;
    m.vx[i].v = (m.vx[i].v - 10000.5) / m.scale + m.vmin;
  }
}

void xotms_mesh_history(xow *w) {
  const xoqms_msh &m = w->msh;
  const int verb = w->xo2d.verb;
  if (verb > 29) {
    xo_send(w, "<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n");
    xo_send(w, "      MESH            -->  %10d points, %10d triangles\n", m.nv, m.nt);
    xo_send(w, "      SHAPE QUALITY   -->  minimum %10f, average %10f\n", m.shape_qmin, m.shape_qavg);
    if (verb > 49 && w->xo2d.insert)
      xo_send(w, "      LENGTH QUALITY  -->  minimum %10f, average %10f\n", m.length_qmin, m.length_qavg);
    xo_send(w, "      CPU TIME        -->  %10f seconds\n", m.time_total);
  }
  // Leaves before the shares and the speed, which both divide by the total time.
  if (m.time_total < 1e-6) return;
  if (verb > 49) {
    const double t = m.time_total;
    xo_send(w, "        --------------------------------------------------------\n");
    // Each format takes the seconds and then the percentage of the total: 0.5 s out of 2 s prints
    // 25.0.
    const struct {
      const char *format;
      double time;
    } rows[] = {{"        Boundary points insertion   --> %10.5f   %4.1f\n", m.time_vertices},
                {"        Boundary edges insertion    --> %10.5f   %4.1f\n", m.time_edges},
                {"        Domain identification       --> %10.5f   %4.1f\n", m.time_domains},
                {"        Field points insertion      --> %10.5f   %4.1f\n", m.time_field},
                {"        Mesh smoothing              --> %10.5f   %4.1f\n", m.time_smoothing},
                {"        Mesh optimization           --> %10.5f   %4.1f\n", m.time_optimization}};
    for (const auto &r : rows) xo_send(w, r.format, r.time, 100 * r.time / t);
    if (m.order == 2) xo_send(w, "        Mesh p2 generation          --> %10.5f   %4.1f\n", m.time_p2, 100 * m.time_p2 / t);
    xo_send(w, "        --------------------------------------------------------\n");
  }
  if (verb > 29) {
    const double speed = m.nt / m.time_total;
    // Converting a double beyond the int range is undefined, and 5000 triangles in 1e-6 s already
    // give 5e9, so the speed is capped.
    xo_send(w, "      SPEED    -->  %d triangles / second\n", speed < INT_MAX ? static_cast<int>(speed) : INT_MAX);
  }
}

void xotms_mesh_patch(xow *w) {
  const Stages &st = kStages;
  const xo2d_settings &s = w->xo2d;
  const bool files = s.communication == 1;
  bool completed = false;
  // The stages run inside a lambda so that an early return from it still reaches the cleanup
  // below.
  [&] {
    if (!w->current_pipeline) run(st.boundary_dump, w);
    xotms_initialize(w);
    if (w->error.status) return;
    xotms_read_data(w);
    if (w->error.status) return;
    // The order matters: domain identification looks up boundary edges in the triangulation and
    // stops its floods at flagged edges, so points and edges must be in place first.
    for (Stage stage : {st.boundary_points, st.boundary_edges, st.domains}) {
      run(stage, w);
      if (w->error.status) return;
    }
    if (s.medial_axis == 1) {
      // This path skips mesh_interior and so has to compress the mesh itself before writing.
      run(st.compression, w);
      if (!w->error.status) run(st.write_medial_axis, w);
      completed = w->error.status == 0;
      return;
    }
    if (s.box == 1) {
      run(st.merge_box, w);
      completed = w->error.status == 0;
      return;
    }
    if (s.medial_axis != 0 || s.box != 0) {
      completed = true;  // the run ends after the domains
      return;
    }
    // Without a memory_limited callback the run counts as having no user limit.
    completed = mesh_interior(w, st, w->up.memory_limited && w->up.memory_limited(w));
  }();
  // Finalization follows failed runs too. Coordinates are not restored here, because the mesh
  // arrays are being freed.
  if (files) {
    xotms_finalize(w);
    return;
  }
  // In memory the mesh stays with the caller. After a failure its vertices keep the coordinates
  // they had, while bbounds is released either way.
  if (completed) xotms_restore_parameter_coordinates(w);
  release_bbounds(w);
}
