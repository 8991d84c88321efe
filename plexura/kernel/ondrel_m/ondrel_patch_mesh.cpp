// One patch of the older core meshed by the 2D Delaunay patch mesher (and
// the quad mesher for quadrilateral elements), through memory or files,
// with the memory grown on demand and a failed patch reset so that the
// next one runs.

#include "plexura/kernel/ondrel_m/ondrel_patch_mesh.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_exchange.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "common/support/side_file.h"

namespace {

// Ten doublings allow up to 1024 times the starting memory. After that, status 2 is left for the
// caller.
constexpr int kMaxDoublings = 10;

// The four settings move together. Changing them does not resize arrays, which takes a call to
// xotms_resize_vertex_arrays afterwards.
void set_memory(xow *w, std::int32_t m) {
  w->xos.memory = w->xo2d.memory = w->xo2d.maxc = w->xo2d.maxs = m;
}

// The four memory settings of one launch, set back on every exit.
struct memory_guard {
  xow *w;
  std::int32_t m0;
  std::int32_t maxc, maxs, memory2d;
  explicit memory_guard(xow *work)
      : w(work), m0(work->xos.memory), maxc(work->xo2d.maxc), maxs(work->xo2d.maxs), memory2d(work->xo2d.memory) {}
  // Sets back the numbers alone. Arrays that grew during the launch are not shrunk here.
  ~memory_guard() {
    w->xos.memory = m0;
    w->xo2d.memory = memory2d;
    w->xo2d.maxc = maxc;
    w->xo2d.maxs = maxs;
  }
};

// Tracing follows one face, chosen by its number in xos.refs and not by the patch index.
bool traced(const xow *w, int is) { return w->xos.intermedfile == 1 && pxr_face_of_patch(w, is) == w->xos.refs; }

// The exchange file "<file_dir>x.0.<adapt>.<extension>", opened for
// writing; null with status 3 (the name too long or the open failing).
std::FILE *exchange_file(xow *w, int adapt, const char *extension) {
  // The name is built in w->file_name, which the next name overwrites. The caller closes the
  // returned file.
  if (!xo_patch_file_name(w, "x", 0, adapt, extension)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", extension, "w");
    return nullptr;
  }
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
  return f;
}

}  // namespace

// The traced patch's dump "<debug directory>/intermed-<refs>-<what>":
// only in debug runs, and a dump that fails leaves the run as it was.
void traced_dump(xow *w, int is, const char *what, int dimension, void (*write)(xow *, int, int)) {
  if (!traced(w, is)) return;
  const char *dir = w->up.debug_directory ? w->up.debug_directory(w) : nullptr;
  // An error already pending stops the dump, because the reset at the end would wipe it out.
  if (!dir || w->error.status) return;
  const int n = std::snprintf(w->file_name, sizeof w->file_name, "%s/intermed-%d-%s", *dir ? dir : ".", w->xos.refs, what);
  // A name that did not fit is dropped silently rather than opened in cut form.
  if (n < 0 || n >= static_cast<int>(sizeof w->file_name)) return;
  // The writer receives no name. It opens whatever w->file_name holds.
  write(w, is, dimension);
  w->error = {};
}

namespace {

// Boundary and sizes handed to the mesher: in memory, or into x.0.<adapt>.mc
// and x.0.<adapt>.hc.

void boundary_dumps(xow *w, int is, int adapt) {
  char what[32];
  for (int d : {2, 3}) {
    // With adapt 0 the names are dc-cont-2d.mesh and dc-cont-3d.mesh, and with adapt 1
    // dc-disc-2d.mesh and dc-disc-3d.mesh.
    std::snprintf(what, sizeof what, "dc-%s-%dd.mesh", adapt ? "disc" : "cont", d);
    traced_dump(w, is, what, d, write_intermed_dc);
  }
}

// Hands over the boundary first and its sizes second. A null file tells put_dc and pxr_size_field
// to work in memory. The dumps sit between the two calls because they draw the boundary alone.
void hand_over_boundary(xow *w, int is, int adapt) {
  if (w->xo2d.communication != 1) {
    put_dc(w, nullptr, is);
    if (w->error.status) return;
    boundary_dumps(w, is, adapt);
    pxr_size_field(w, nullptr, is);
    return;
  }
  // The point sizes are gathered in vx before they are written: room for
  // the boundary and inner points, whatever a previous run left there.
  xoqms_msh &m = w->msh;
  // With 100 boundary points and 50 inner ones, need is 159 and the highest index is 158. The sum
  // is done in 64 bits so that two large counts cannot overflow.
  const long long need = w->xos_glo.TC2D[is].nbpoints + static_cast<long long>(w->xos_glo.TSMO[is].np) + 9;
  if (need > 8 && !m.vx.holds(need - 1)) {
    // The old contents are given up, not copied, since vx serves here as scratch room for the
    // sizes.
    xoqms_release(m.vx);
    if (!xoqms_allocate(m.vx, need)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.vx", static_cast<int>(need));
      return;
    }
  }
  std::FILE *f = exchange_file(w, adapt, "mc");
  if (!f) return;
  put_dc(w, f, is);
  // Closed before the status is tested, so a failed put_dc does not leave the file open.
  std::fclose(f);
  if (w->error.status) return;
  if (!(f = exchange_file(w, adapt, "hc"))) return;
  pxr_size_field(w, f, is);
  std::fclose(f);
}

// Gives hand_over_boundary the two-argument form that run_launch takes, with adapt fixed at 0 for
// the continuous sizes.
void hand_over(xow *w, int is) { hand_over_boundary(w, is, 0); }

// The work size of the patch: its boundary points, the degenerated curves
// weighing as the longest other curve; w * w / 12 in 64 bits, capped.
std::int32_t memory_estimate(const xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &r = g.TC2D[is], &in = g.TSMO[is];
  long long i = 0, H = 0;
  for (int ic = 1; ic <= in.nc; ++ic)
    if (in.TC[ic].degenerated) ++i;
  // The meshed patch may list more curves than the input patch. The index test comes first so that
  // in.TC is not read past its end.
  for (int ic = 1; ic <= r.nc; ++ic)
    if (ic > in.nc || !in.TC[ic].degenerated) H = std::max<long long>(H, r.TC[ic].n);
  // With 100 boundary points, one degenerated curve and a longest other curve of 20 points, width
  // is 120 and the estimate 14400 / 12 = 1200. With two degenerated curves, width is 140, doubled
  // to 280, and the estimate 6533.
  long long width = r.nbpoints + i * H;
  if (i >= 2) width *= 2;
  const long long estimate = width * width / 12;
  return static_cast<std::int32_t>(std::min<long long>(estimate, 1 << 30));
}

// Resizes the arrays to m and, if that fails, goes back to m0. False therefore comes with an error
// status set, even when going back worked.
bool resize_to(xow *w, std::int32_t m, std::int32_t m0) {
  set_memory(w, m);
  xotms_resize_vertex_arrays(w);
  if (!w->error.status) return true;
  const int status = w->error.status;
  // The status is cleared so that the second resize can be judged by itself. The first failure is
  // reported again afterwards unless the second one has its own.
  w->error.status = 0;
  set_memory(w, m0);
  xotms_resize_vertex_arrays(w);
  if (!w->error.status) w->error.status = status;
  return false;
}

// Runs the mesher, doubling the memory on status 2 when it may grow. In
// the file channel a failed run is final: its exchange files are stale.
void mesh_with_growth(xow *w, int is, std::int32_t m0, void (*again)(xow *, int)) {
  // The first run uses the boundary already handed over. Retries have to call again first, because
  // the boundary must be handed to the resized arrays.
  xotms_mesh_patch(w);
  const bool may_grow = w->xos_glo.automatic_memory && w->xo2d.communication != 1;
  // Status 2 is the one failure that more memory may cure, so other errors leave the loop at once.
  for (int k = 0; k < kMaxDoublings && w->error.status == 2 && may_grow; ++k) {
    // Cleared first, because resize_to and again are judged by this same status.
    w->error = {};
    // Doubles the current setting, not m0, so 1000 becomes 2000 and then 4000. m0 serves only as
    // the fallback.
    if (!resize_to(w, 2 * w->xo2d.memory, m0)) return;
    again(w, is);
    if (w->error.status) return;
    xotms_mesh_patch(w);
  }
}

void message_line(xow *w, const char *text) {
  if (w->xo2d.verb > 29) xo_send(w, "%s", text);
}

// The boundary handed over again with the counts the first hand-over saved
// (box mode reads room for twice the edges).
void hand_over_boundary_again(xow *w, int is) {
  xos_patch &r = w->xos_glo.TC2D[is];
  // By now these counts describe the mesh read into the patch. They are swapped for the saved
  // boundary counts while put_dc runs and put back afterwards, even when put_dc fails.
  const std::int32_t np = r.ms2d.jmax_P, ne = r.ms2d.jmax_E;
  const std::int32_t counts[4] = {r.saved_np, 2 * r.saved_ne, 0, 0};
  xotms_alloc_boundary_arrays(w, counts);
  if (w->error.status) return;
  r.ms2d.jmax_P = r.saved_np, r.ms2d.jmax_E = r.saved_ne;
  put_dc(w, nullptr, is);
  r.ms2d.jmax_P = np, r.ms2d.jmax_E = ne;
}

// "q1.1" and "q2.1" in memory: the quadrangles read into the patch, then
// the rest of the patch's box triangulated in box mode and merged into it.
void complete_with_box_mesh(xow *w, int is, void (*again)(xow *, int)) {
  // prepare_box_mesh: the quadrangles into the patch, the boundary handed over again.
  get_ms2d_from_xoqms(w, is);
  if (w->error.status) return;
  // This comes after the quadrangles were read, which changed the patch's counts. That is why the
  // saved counts are used for the boundary.
  hand_over_boundary_again(w, is);
  if (w->error.status) return;
  message_line(w, "\n######## XOTMS (box = 1) - begin - TRIANGLE MESH GENERATION ########\n");
  // A destructor clears box mode, so the early returns below cannot leave it on for the next
  // patch.
  struct box_mode {
    xow *w;
    ~box_mode() { w->xo2d.box = 0; }
  } box{w};
  w->xo2d.box = 1;
  // run_launch sets the memory back before it calls finish, so xos.memory is again the launch
  // setting and fits as the fallback.
  mesh_with_growth(w, is, w->xos.memory, again);
  if (w->error.status) return;
  message_line(w, "\n######## XOTMS (box = 1) - end ########\n");
}

// The background, its sizes, the boundary and its sizes handed to the
// mesher, in that order: in memory, or into x.0.0.ms, x.0.0.h, x.0.1.mc and
// x.0.1.hc.
void hand_over_on_background(xow *w, int is) {
  const bool files = w->xo2d.communication == 1;
  std::FILE *f = nullptr;
  // The name is prepared here because put_background_ms receives neither a name nor a file.
  if (files && !xo_patch_file_name(w, "x", 0, 0, "ms")) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "ms", "w");
    return;
  }
  // Must precede the background sizes: in memory it resets the bvx records, which would erase
  // metrics stored earlier.
  put_background_ms(w, is);
  if (w->error.status) return;
  if (files && !(f = exchange_file(w, 0, "h"))) return;
  pxr_background_size_field(w, f, is);
  if (f) std::fclose(f), f = nullptr;
  if (w->error.status) return;
  // Dumped after the sizes because the drawing uses the metrics they put into bvx. The lambda
  // drops the dimension argument, which write_intermed_hs does not take.
  if (!files) traced_dump(w, is, "hs.mesh", 2, [](xow *x, int i, int) { write_intermed_hs(x, i); });
  hand_over_boundary(w, is, 1);
}

// The boundary handed over again with its sizes (the box-mode retries of a
// later pass).
void hand_over_boundary_and_sizes_again(xow *w, int is) {
  // Works in memory alone, with a null file for the sizes. finish_patch_mesh refuses the
  // box-completed elements in the file channel before it gets here.
  hand_over_boundary_again(w, is);
  if (!w->error.status) pxr_size_field(w, nullptr, is);
}

// The triangle mesh read back, or the quad mesher run on it; `adapt` names
// the exchange files (x.0.<adapt>): 0 on the continuous sizes, 1 on a
// background.
void finish_patch_mesh(xow *w, int is, int adapt) {
  const char *element = w->xos.element;
  // Quadrilaterals and decimation force file_h to 1 in launch_file_h, so their sizes are read back
  // here before anything else.
  if (w->xo2d.file_h == 1) {
    if (w->xo2d.communication == 1 && !xo_patch_file_name(w, "x", 0, adapt, "hsiso")) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "hsiso", "r");
      return;
    }
    get_hsiso(w, is);
    if (w->error.status) return;
  }
  // Puts the name of the result file in place for the reader that follows. In memory there is
  // nothing to name, and it just reports whether an error is pending.
  auto name_result = [&] {
    if (w->xo2d.communication == 1 && !xo_patch_file_name(w, "x", 0, adapt, "ms"))
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "ms", "r");
    return !w->error.status;
  };
  // Triangle elements are complete at this point. Elements starting with q go on to the quad
  // mesher, and other names raise status 4.
  if (std::strcmp(element, "p1") == 0 || std::strcmp(element, "p2") == 0) {
    if (name_result()) get_ms2d_from_xotms(w, is);
    return;
  }
  if (element[0] != 'q') {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "element %s\n", element);
    return;
  }
  message_line(w, "########## XOQMS - begin - QUADRILATERAL MESH GENERATION ##########\n");
  if (w->xo2d.communication != 1) {
    // The triangle mesher's vertex metrics are in its internal units: the
    // quad mesher reads them back in (u, v) through the square scale.
    w->msh.metric_scale = w->msh.scale2;
    w->msh.metric_kind = w->msh.aniso ? 3 : 1;
    // Room is made from the triangle mesh's own counts, and this has to succeed before xoqms_mesh
    // runs on it.
    pxr_alloc_msh_arrays(w, w->msh.nv, w->msh.nt);
    if (w->error.status) return;
  }
  xoqms_mesh(w);
  if (w->error.status) return;
  message_line(w, "########## XOQMS - end ##########\n");
  // These two elements take the quad mesher's result as it is. The q1.1 and q2.1 elements also
  // need the rest of the box triangulated.
  if (std::strcmp(element, "q1.0") == 0 || std::strcmp(element, "q2.0") == 0) {
    if (name_result()) get_ms2d_from_xoqms(w, is);
    return;
  }
  if (std::strcmp(element, "q1.1") != 0 && std::strcmp(element, "q2.1") != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "element %s\n", element);
    return;
  }
  // The box pass hands the boundary over in memory, so it is refused when files are the channel.
  if (w->xo2d.communication == 1) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "element %s: file exchange\n", element);
    return;
  }
  // A mesh made on a background needs its sizes handed over again as well as its boundary.
  complete_with_box_mesh(w, is, adapt == 1 ? hand_over_boundary_and_sizes_again : hand_over_boundary_again);
}

// The file_h value a launch passes: forced to 1 for quadrilaterals and
// decimation; status 4 when worker threads are asked with it.
int launch_file_h(xow *w) {
  // For example, element q1.0 gives 1 even when file_h is set to 0. With worker threads that same
  // launch then fails with status 4.
  const int f = w->xos.element[0] == 'q' || w->xos.decim != 0 ? 1 : w->xos.file_h;
  if (f == 1 && w->xos.number_of_threads > 0)
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number_of_threads = %d and file_h = 1\n", w->xos.number_of_threads);
  // The value is returned even after an error, so callers test the status before using it.
  return f;
}

// With automatic memory, the estimate taken when above the setting (the
// setting kept when the arrays cannot grow).
void grow_to_estimate(xow *w, int is, std::int32_t m0) {
  const std::int32_t estimate = memory_estimate(w, is);
  // Grows only: an estimate at or below the setting changes nothing.
  if (!w->xos_glo.automatic_memory || estimate <= m0) return;
  set_memory(w, estimate);
  xotms_resize_vertex_arrays(w);
  if (!w->error.status) return;
  // A failed growth is not fatal, since the estimate is just a better start. The launch goes on
  // with m0 and mesh_with_growth may still double it.
  w->error.status = 0;
  set_memory(w, m0);
  xotms_resize_vertex_arrays(w);
  w->error.status = 0;
}

// "<file_dir>xo2d.env" opened for writing; null with status 3.
std::FILE *open_settings_file(xow *w) {
  // Uses w->file_name for the name, and the caller writes the settings and closes the file.
  if (!xo_dir_file_name(w, "xo2d.env")) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", "xo2d.env", "w");
    return nullptr;
  }
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *env = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!env)
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
  return env;
}

// Both launches once their settings are made: the arrays (with room for a
// background of the given counts), the hand-over, the run with memory
// growth and the read-back; the memory settings set back on every exit.
void run_launch(xow *w, int is, std::int32_t background_points, std::int32_t background_elements,
                void (*hand)(xow *, int), void (*finish)(xow *, int)) {
  const xos_patch &r = w->xos_glo.TC2D[is];
  // Built before the first change of memory, so that it records the settings the launch began
  // with.
  memory_guard memory(w);
  grow_to_estimate(w, is, memory.m0);
  if (w->xo2d.communication != 1) {
    // The order is boundary points, boundary edges, background points, background elements. The
    // arrays must exist before hand fills them.
    const std::int32_t counts[4] = {r.ms2d.jmax_P, r.ms2d.jmax_E, background_points, background_elements};
    xotms_alloc_boundary_arrays(w, counts);
    if (w->error.status) return;
  }
  hand(w, is);
  if (w->error.status) return;
  message_line(w, "\n######## XOTMS - begin - TRIANGLE MESH GENERATION ########\n");
  if (w->xo2d.communication == 1) {
    // In the file channel the settings were written to xo2d.env by the caller and are loaded here,
    // just before the run.
    read_xo2d_env_file(w);
    if (w->error.status) return;
  }
  // hand also serves as the retry step, so a run with doubled memory gets the whole input again,
  // background included.
  mesh_with_growth(w, is, memory.m0, hand);
  if (w->error.status) return;
  // Done explicitly although the guard would do it at the end, because finish may start another
  // run that takes xos.memory as its fallback.
  set_memory(w, memory.m0);
  message_line(w, "\n######## XOTMS - end ########\n");
  finish(w, is);
  if (w->error.status) return;
  // Debug runs: the patch mesh in (u, v) and in space, in the debug directory.
  const char *dir = w->up.debug_directory ? w->up.debug_directory(w) : nullptr;
  if (!dir) return;
  const int face = pxr_face_of_patch(w, is);
  for (int d : {2, 3}) {
    // Face 12 gives pm.0.uv.000012.mesh and pm.0.xyz.000012.mesh.
    const int n = std::snprintf(w->file_name, sizeof w->file_name, "%s/pm.0.%s.%06d.mesh", dir,
                                d == 2 ? "uv" : "xyz", face);
    if (n < 0 || n >= static_cast<int>(sizeof w->file_name)) return;
    pxr_write_ms2d_mesh(w, is, d);
    // Unlike in traced_dump, an error from this writer is kept, and generate_mesh_patch then
    // treats the patch as failed.
    if (w->error.status) return;
  }
  for (int d : {2, 3}) traced_dump(w, is, d == 2 ? "ms-2d.mesh" : "ms-3d.mesh", d, pxr_write_ms2d_mesh);
}

}  // namespace

// Copies the background vertices into bvx, or writes the whole background mesh in the file
// channel. bvx is not allocated here: run_launch sized it from the same point count.
void put_background_ms(xow *w, int is) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.BACKTC2D || is < 1 || is > g.ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "nonzero status for background patch %d\n", is);
    return;
  }
  const xo_ms &b = g.BACKTC2D[is].ms2d;
  if (w->xo2d.communication == 1) return write_ms(w, &b);
  xoqms_msh &m = w->msh;
  if (b.jmax_P < 0 || !m.bvx.holds(b.jmax_P)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "xow->msh.bvx", b.jmax_P + 1);
    return;
  }
  m.bnv = b.jmax_P, m.bnt = b.jmax_F, m.bnsd = b.nsubdomains;
  for (int i = 1; i <= b.jmax_P; ++i) {
    // The whole record is reset before the coordinates go in, which clears metrics left from an
    // earlier patch.
    m.bvx[i] = xotms_bg_vertex{};
    // Vertices count from 1 but P is packed from 0, so vertex 3 sits at P[4] and P[5].
    m.bvx[i].u = b.P[2 * i - 2];
    m.bvx[i].v = b.P[2 * i - 1];
  }
  std::snprintf(w->xo2d.element_bms, sizeof w->xo2d.element_bms, "%s", b.element);
}

void pxr_background_size_field(xow *w, std::FILE *file, int is) {
  // Settings from 10 up ask for direction-dependent sizes and go to the tensor version.
  if (w->xos.hgeo_flag > 9) return pxr_aniso_background_field(w, file, is);
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &R = g.BACKTC2D[is];
  // The last four vertices are the box corners and carry no size: 104 vertices give 100 sizes.
  const int nb = R.ms2d.jmax_P > 3 ? R.ms2d.jmax_P - 4 : 0;
  // Looks the size up through the vertex's global number. It gives 0 when there is no map or the
  // number is out of range.
  auto size_at = [&](int k) {
    const int p = R.iglops ? R.iglops[k] : 0;
    return g.backmap && p >= 1 && p <= g.nbackmap ? g.backmap[p] : 0.0;
  };
  if (w->xo2d.communication == 1) {
    std::fprintf(file, "%d %d\n", nb, 1);
    // Written with enough digits for a double to be read back unchanged.
    for (int k = 1; k <= nb; ++k) std::fprintf(file, "%1.17e\n", size_at(k));
    return;
  }
  xoqms_msh &m = w->msh;
  m.mem_bg_nsizes = nb, m.mem_bg_sizekind = 1;
  for (int k = 1; k <= nb && m.bvx.holds(k); ++k) {
    double metric[3];
    const double h = size_at(k);
    pxr_iso_metric_in_uv(w, R.refs, k, R.ms2d.P + 2 * (k - 1), h, metric);
    if (w->error.status) return;
    xotms_bg_vertex &v = m.bvx[k];
    v.m11 = metric[0], v.m12 = metric[1], v.m22 = metric[2];
    const double d = metric[0] * metric[2] - metric[1] * metric[1];
    // Stores the square root of the metric's determinant: m11 = 4, m12 = 0 and m22 = 9 give 6. A
    // determinant that is not positive gives 0, which keeps the root defined.
    v.extra[1] = d > 0 ? std::sqrt(d) : 0;
    v.extra[0] = h;
  }
}

// Follows the same path as the scalar version, but with six tensor values a vertex turned into the
// three of a metric in (u, v).
void pxr_aniso_background_field(xow *w, std::FILE *file, int is) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &R = g.BACKTC2D[is];
  const int nb = R.ms2d.jmax_P > 3 ? R.ms2d.jmax_P - 4 : 0;
  // backmap_aniso is read below as an array of these records, so a change in the record's size
  // must stop the build.
  static_assert(sizeof(pxr_aniso_size) == 10 * sizeof(double), "ten values a vertex");
  auto tensor = [&](int k, double M[6]) {
    const auto *records = reinterpret_cast<const pxr_aniso_size *>(R.backmap_aniso);
    if (records)
      pxr_aniso_metric_tensor(&records[k - 1], M);
    else
      std::fill(M, M + 6, 0.0);
  };
  if (w->xo2d.communication == 1) {
    std::fprintf(file, "%d %d\n", nb, 6);
    for (int k = 1; k <= nb; ++k) {
      double M[6];
      tensor(k, M);
      std::fprintf(file, "%g %g %g %g %g %g\n", M[0], M[1], M[2], M[3], M[4], M[5]);
    }
    return;
  }
  xoqms_msh &m = w->msh;
  m.mem_bg_nsizes = nb, m.mem_bg_sizekind = 6;
  for (int k = 1; k <= nb && m.bvx.holds(k); ++k) {
    double M[6], metric[3];
    tensor(k, M);
    pxr_aniso_metric_in_uv(w, R.refs, k, R.ms2d.P + 2 * (k - 1), M, metric);
    if (w->error.status) return;
    xotms_bg_vertex &v = m.bvx[k];
    v.m11 = metric[0], v.m12 = metric[1], v.m22 = metric[2];
    const double d = metric[0] * metric[2] - metric[1] * metric[1];
    // extra[0] is not written here since there is no single size. It keeps what put_background_ms
    // reset it to.
    v.extra[1] = d > 0 ? std::sqrt(d) : 0;
  }
}

void get_ms2d_from_xotms(xow *w, int is) {
  // The type comes from the mesher's own element setting. generate_mesh_patch later checks the
  // result against the one requested.
  const bool p2 = std::strcmp(w->xo2d.element, "p2") == 0;
  xo_ms *result = pxr_patch_mesh_result(w, is, p2 ? "p2" : "p1");
  if (!result) return;
  xo_ms &ms = *result;
  const xoqms_msh &m = w->msh;
  const int nodes = p2 ? 6 : 3;
  const int np = m.nv, nt = m.nt;
  ms.nsubdomains = m.nsd;
  // The arrays must be sized for these counts before the copy. On failure nothing is copied.
  if (!pxr_patch_mesh_arrays(w, ms, nodes, np, nt)) return;
  for (int i = 1; i <= np && m.vx.holds(i); ++i) {
    ms.P[2 * i - 2] = m.vx[i].u;
    ms.P[2 * i - 1] = m.vx[i].v;
  }
  for (int t = 1; t <= nt && m.sx.holds(t); ++t) {
    const xotms_simplex &s = m.sx[t];
    std::int32_t *f = ms.F + nodes * (t - 1);
    // The three corners come first. For p2 the three extra nodes follow, so element t starts at
    // F[6 * (t - 1)].
    for (int k = 0; k < 3; ++k) f[k] = s.vertices[k];
    if (p2)
      for (int k = 0; k < 3; ++k) f[3 + k] = s.p2_nodes[k];
    ms.FRef[t] = s.ref;
  }
}

// Does nothing unless files are the channel. read_ms is given no name, so the caller has to
// prepare it.
void get_ms2d_from_file(xow *w, int is) {
  if (w->xo2d.communication == 1) read_ms(w, &w->xos_glo.TC2D[is].ms2d);
}

void pxr_write_ms2d_mesh(xow *w, int is, int dimension) {
  const xos_patch &r = w->xos_glo.TC2D[is];
  const xo_ms &ms = r.ms2d;
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
    return;
  }
  const bool space = dimension == 3;
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n%d\n", dimension);
  // In space the last four vertices, the box corners, are left out. Elements that use them must go
  // too, which is why the filter below applies in 3D.
  const int np = space ? std::max(ms.jmax_P - 4, 0) : ms.jmax_P;
  std::fprintf(f, "Vertices\n%d\n", np);
  const int face = pxr_face_of_patch(w, is);
  for (int i = 1; i <= np; ++i) {
    const double *uv = ms.P + 2 * (i - 1);
    if (!space) {
      std::fprintf(f, "%1.17e %1.17e 0\n", uv[0], uv[1]);
      continue;
    }
    double xyz[3] = {0, 0, 0};
    // Without an evaluator the points stay at the origin, but the counts in the file still hold.
    if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, uv, xyz);
    std::fprintf(f, "%1.17e %1.17e %1.17e 0\n", xyz[0], xyz[1], xyz[2]);
  }
  // In space only the patch's own elements (references 1..subdomains).
  auto kept = [&](int t) { return !space || (ms.FRef[t] >= 1 && ms.FRef[t] <= ms.nsubdomains); };
  if (std::strcmp(ms.element, "p1") == 0) {
    // The format wants the count ahead of the elements, so they are counted in one pass and
    // written in another.
    int n = 0;
    for (int t = 1; t <= ms.jmax_F; ++t) n += kept(t);
    std::fprintf(f, "Triangles\n%d\n", n);
    for (int t = 1; t <= ms.jmax_F; ++t)
      if (kept(t))
        std::fprintf(f, "%d %d %d %d\n", ms.F[3 * t - 3], ms.F[3 * t - 2], ms.F[3 * t - 1], ms.FRef[t]);
  } else if (std::strcmp(ms.element, "q1.0") == 0 || std::strcmp(ms.element, "q1.1") == 0) {
    // A 4-node element with two equal consecutive nodes is a triangle
    // from its repeated node; one whose repeated node is 0 stays a quadrilateral.
    auto repeated = [&](int t) {
      const std::int32_t *q = ms.F + 4 * (t - 1);
      // The modulo also compares the last node with the first: (5, 6, 7, 5) gives k = 3.
      for (int k = 0; k < 4; ++k)
        if (q[k] == q[(k + 1) % 4] && q[k] != 0) return k;
      return -1;
    };
    int nt = 0, nq = 0;
    for (int t = 1; t <= ms.jmax_F; ++t)
      if (kept(t)) (repeated(t) >= 0 ? nt : nq) += 1;
    std::fprintf(f, "Triangles\n%d\n", nt);
    for (int t = 1; t <= ms.jmax_F; ++t) {
      const int k = kept(t) ? repeated(t) : -1;
      if (k < 0) continue;
      const std::int32_t *q = ms.F + 4 * (t - 1);
      // The node after the repeated one is skipped and the order kept. (5, 5, 6, 7) with k = 0 and
      // (5, 6, 7, 5) with k = 3 both give 5 6 7.
      std::fprintf(f, "%d %d %d %d\n", q[k], q[(k + 2) % 4], q[(k + 3) % 4], ms.FRef[t]);
    }
    std::fprintf(f, "Quadrilaterals\n%d\n", nq);
    for (int t = 1; t <= ms.jmax_F; ++t) {
      if (!kept(t) || repeated(t) >= 0) continue;
      const std::int32_t *q = ms.F + 4 * (t - 1);
      std::fprintf(f, "%d %d %d %d %d\n", q[0], q[1], q[2], q[3], ms.FRef[t]);
    }
  } else {
    // Other element types get their vertices and an empty triangle list, so the file is still well
    // formed.
    std::fprintf(f, "Triangles\n0\n");
  }
  std::fprintf(f, "End\n");
  std::fclose(f);
}

// Gives finish_patch_mesh the form run_launch calls, reading the exchange files of adapt 0.
void get_ms2d_cont(xow *w, int is) { finish_patch_mesh(w, is, 0); }

// The same for a mesh made on a background, whose exchange files carry adapt 1.
void get_ms2d_disc(xow *w, int is) { finish_patch_mesh(w, is, 1); }

// Meshes a patch straight from the size settings, without a background. It derives the launch
// flags, passes them through xo2d.env or w->xo2d, and leaves the rest to run_launch.
void create_ms2d_cont(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  const int f = launch_file_h(w);
  if (w->error.status) return;
  int interpol = 0;
  if (w->xos.hphy_flag == 2 && g.TSMO[is].nc >= 1 && g.TSMO[is].TC[1].t) {
    // h starts at a marker value. If the user's face callback leaves it untouched at the first
    // point of curve 1, no size is given inside the face and interpol is set.
    double uv[2] = {0, 0}, h = -1e38;
    smo_edge_uv(w, is, 1, uv, g.TSMO[is].TC[1].t[1]);
    if (w->error.status) return;
    if (g.user.on_face) g.user.on_face(w, pxr_face_of_patch(w, is), uv, &h);
    if (h == -1e38) interpol = 1;
  }
  const int geo = w->xos.hgeo_flag, phy = w->xos.hphy_flag;
  const int metric = geo >= 10 ? 2 : 1;
  // With geo = 2 this gives 2 when phy is 0 and 1 otherwise. geo = 0 gives 0 whatever phy is, and
  // geo = 10 gives 3 together with metric 2.
  const int geom = geo == 0 ? 0 : geo >= 10 ? 3 : phy != 0 ? 1 : 2;
  // 1e38 stands for no limit. The mesher's edgesizemax is then not passed on.
  const bool edgesize = w->xos.edgesizemax != 1e38;

  if (w->xo2d.communication == 1) {
    std::FILE *env = open_settings_file(w);
    if (!env) return;
    std::fprintf(env, "adapt 0\nbg 0\n");
    if (edgesize) std::fprintf(env, "edgesizemax %g\n", w->xos.edgesizemax);
    std::fprintf(env, "file_h %d\nfile_interpol 0\ngeom_flag %d\ninterpol_flag %d\nis %d\nmetric_flag %d\nprefix x\n", f,
                 geom, interpol, is, metric);
    std::fclose(env);
  } else if (w->xo2d.communication == 2) {
    // Sets the same values as the file branch, so a new setting has to be added to both.
    w->xo2d.adapt = 0, w->xo2d.bg = 0;
    if (edgesize) w->xo2d.edgesizemax = w->xos.edgesizemax;
    w->xo2d.file_h = f, w->xo2d.file_interpol = 0, w->xo2d.geom_flag = geom, w->xo2d.interpol_flag = interpol;
    w->xo2d.is = is, w->xo2d.metric_flag = metric;
    std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "x");
    if (w->xo2d.verb > 69) print_xo2d_env(w);
  } else {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "create_ms2d_cont: env.communication = %d\n", w->xo2d.communication);
    return;
  }

  run_launch(w, is, 0, 0, hand_over, get_ms2d_cont);
}

// Meshes a patch on its background mesh, which must have ended with status 0. Otherwise it raises
// status 4 before any setting is touched.
void create_ms2d_disc(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  if (!g.BACKTC2D || g.BACKTC2D[is].status != 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "nonzero status for background patch %d\n", is);
    return;
  }
  const int f = launch_file_h(w);
  if (w->error.status) return;
  const bool aniso = w->xos.hgeo_flag > 9;
  const bool edgesize = w->xos.edgesizemax != 1e38;
  if (w->xo2d.communication == 1) {
    std::FILE *env = open_settings_file(w);
    if (!env) return;
    std::fprintf(env, "adapt 1\nbg 1\n");
    if (edgesize) std::fprintf(env, "edgesizemax %g\n", w->xos.edgesizemax);
    std::fprintf(env, "file_h %d\nfile_interpol 0\nis %d\nmetric_flag 1\nprefix x\n", f, is);
    // In this case metric_flag appears twice, as 1 and then as 2. The memory branch stores 2, so
    // the later line has to win when the file is read.
    if (aniso) std::fprintf(env, "metric_flag 2\ngeom_flag 3\n");
    std::fclose(env);
  } else if (w->xo2d.communication == 2) {
    w->xo2d.adapt = 1, w->xo2d.bg = 1;
    if (edgesize) w->xo2d.edgesizemax = w->xos.edgesizemax;
    w->xo2d.file_h = f, w->xo2d.file_interpol = 0, w->xo2d.is = is, w->xo2d.metric_flag = aniso ? 2 : 1;
    if (aniso) w->xo2d.geom_flag = 3;
    std::snprintf(w->xo2d.prefix, sizeof w->xo2d.prefix, "x");
    if (w->xo2d.verb > 69) print_xo2d_env(w);
  } else {
    xo_send(w, "create_ms2d_disc: env.communication = %d\n", w->xo2d.communication);
    return;
  }

  const xo_ms &b = g.BACKTC2D[is].ms2d;
  // The background counts are passed on so that bvx has room before put_background_ms fills it.
  run_launch(w, is, b.jmax_P, b.jmax_F, hand_over_on_background, get_ms2d_disc);
}

// Runs one patch from start to end and turns a failure into a status on the patch, with the error
// cleared so that the following patches still run. The verbosity is put back on each way out.
void generate_mesh_patch(xow *w, int is) {
  xos_glo_block &g = w->xos_glo;
  const int ns = g.ns;
  const std::int32_t verbosity = w->xos.verb;
  auto restore = [&] { w->xos.verb = w->xo2d.verb = verbosity; };
  const int v = w->xo2d.verb;
  if (traced(w, is)) {
    // The traced patch runs at high verbosity. restore undoes this, so the returns below go
    // through it.
    w->xos.verb = w->xo2d.verb = 100;
    xo_send(w, "%d/%d domain mesh\n", is, ns);
  } else if (v > 19) {
    xo_send(w, "%d/%d domain mesh\n", is, ns);
  } else if (v >= 10) {
    // Prints about ten progress lines: 95 patches give a step of 9 and lines at 9, 18, 27 and so
    // on. Below 10 patches the step is 0, which must not reach the modulo, and each patch is
    // printed.
    const int step = ns / 10;
    if (step == 0) {
      xo_send(w, "%d/%d domain mesh\n", is, ns);
    } else {
      if (is == 1 && step != 1) xo_send(w, "print step %d   total %d\n", step, ns);
      if (is % step == 0) xo_send(w, "%d/%d domain mesh\n", is, ns);
    }
  }
  xos_patch &r = g.TC2D[is];
  r.side = g.TSMO[is].side;
  r.surforient = g.TSMO[is].surforient;
  // A patch without curves is not an error. It gets zero counts and skips the mesher.
  if (r.nc == 0) {
    if (w->xo2d.verb > 19) xo_send(w, "generate_mesh: empty domain\n");
    r.ms2d.jmax_P = r.ms2d.jmax_F = 0;
    return restore();
  }
  count_dc(w, is, nullptr);
  // A nonzero master is the patch this one repeats periodically. Its mesh is copied instead of
  // generated.
  const int master = w->error.status ? 0 : pxr_periodic_master(w, is);
  if (master) {
    pxr_periodic_copy_patch(w, is, master);
  } else if (!w->error.status) {
    if (w->xos.background)
      create_ms2d_disc(w, is);
    else
      create_ms2d_cont(w, is);
  }
  if (!w->error.status) {
    // Success also requires the element asked for, so a path that ended without an error but left
    // another type counts as a failure.
    if (std::strcmp(r.ms2d.element, w->xos.element) == 0) {
      r.status = 0;
      return restore();
    }
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "generate_mesh: element \"%s\" should be \"%s\"", r.ms2d.element,
                   w->xos.element);
  }

  // Status and face are taken now, because the record and the error are reset further down.
  const int status = w->error.status;
  const int face = pxr_face_of_patch(w, is);
  if (g.user.face_not_meshed) g.user.face_not_meshed(w, face);
  if (w->xo2d.verb > 49) {
    xo_send(w, "generate_mesh: error for patch %d (refs %d):\n", is, face);
    print_error_report(w);
  } else if (w->xo2d.verb >= 5) {
    xo_send(w, "generate_mesh: error %d for patch %d (refs %d)\n", status, is, face);
  }
  // Status 8 without worker threads is the exception: the patch record and the error stay as they
  // are for the caller.
  if (!(status == 8 && w->xos.number_of_threads == 0)) {
    // Freeing the record would lose the face reference, so it is saved across the call and written
    // back with the failure status.
    const int refs = r.refs;
    pxr_free_patch_record(w, &r);
    r.refs = refs;
    r.status = status;
    std::snprintf(r.ms2d.element, sizeof r.ms2d.element, "%s", w->xos.element);
    w->error = {};
  }
  restore();
}

void write_intermed_dc(xow *w, int is, int dimension) {
  if (w->xo2d.communication == 1) return xo_send(w, "write_intermed_dis: communication must be different from 1\n");
  const xos_patch &r = w->xos_glo.TC2D[is];
  const xoqms_msh &m = w->msh;
  // nsa is the number of straight pieces drawn for one mesher edge.
  const int nsa = put_dc_subedges(w);
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
    return;
  }
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n%d\n", dimension);
  // If vx is too small for the vertex count, the file is written with no vertices rather than
  // reading past the array.
  const int nv = m.vx.holds(m.nv) ? m.nv : 0;
  std::fprintf(f, "Vertices\n%d\n", nv);
  const int face = pxr_face_of_patch(w, is);
  for (int i = 1; i <= nv; ++i) {
    const double uv[2] = {m.vx[i].u, m.vx[i].v};
    if (dimension == 2) {
      std::fprintf(f, "%1.17e %1.17e %d\n", uv[0], uv[1], 0);
      continue;
    }
    double xyz[3] = {0, 0, 0};
    if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, uv, xyz);
    std::fprintf(f, "%1.17e %1.17e %1.17e %d\n", xyz[0], xyz[1], xyz[2], 0);
  }
  std::fprintf(f, "Edges\n%d\n", nsa * m.ne);
  int total = 0;
  bool complete = true;
  for (int ic = 1; ic <= r.nc && complete; ++ic) {
    const int n = r.TC[ic].n;
    // A curve with n points has n - 1 pieces. With n = 9 and nsa = 2 that makes 4 mesher edges,
    // while n = 8 does not divide and stops the dump.
    if ((n - 1) % nsa != 0) {
      xo_send(w, "write_intermed_dc: on curve %d, the number of edges %d should be a multiple of %d\n", ic, n - 1, nsa);
      complete = false;
      break;
    }
    for (int e = 0; e < (n - 1) / nsa; ++e) {
      // total runs on across the curves, which relies on the mesher's edges being stored in curve
      // order.
      if (++total > m.ne || !m.ee.holds(total)) {
        xo_send(w, "write_intermed_dc: the total number of edges %d should not exceed %d\n", total, m.ne);
        complete = false;
        break;
      }
      // The edge's nodes in order along it, then its nsa straight pieces.
      const xotms_edge &g = m.ee[total];
      // One piece gives a, b. Two pieces give a, m1, b, and four give a, m2, m1, m3, b. The loop
      // reads nsa + 1 of the five places.
      const int nodes[5] = {g.a, nsa == 4 ? g.m2 : nsa == 2 ? g.m1 : g.b, nsa == 4 ? g.m1 : g.b, g.m3, g.b};
      for (int k = 0; k < nsa; ++k) std::fprintf(f, "%d %d %d\n", nodes[k], nodes[k + 1], ic);
    }
  }
  if (complete && total != m.ne) {
    xo_send(w, "write_intermed_dc: the total number of edges %d should equal %d\n", total, m.ne);
    complete = false;
  }
  // A dump that broke off has no End line, which tells it apart from a complete one.
  if (complete) std::fprintf(f, "End\n");
  std::fclose(f);
}

void write_intermed_hs(xow *w, int is) {
  if (w->xo2d.communication == 1) return xo_send(w, "write_intermed_hs: communication must be different from 1\n");
  const xo_ms &b = w->xos_glo.BACKTC2D[is].ms2d;
  const xoqms_msh &m = w->msh;
  if (w->xo2d.verb > 29) xo_send(w, "open %s (mode %s)\n", w->file_name, "w");
  std::FILE *f = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!f) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "fopen failed: filename %s (mode %s)\n", w->file_name, "w");
    return;
  }
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n2\n");
  // The background vertices but the box corners, each with the unit circle
  // of its metric as a 16-sided polygon.
  const int k = b.jmax_P > 3 && b.P && m.bvx.holds(b.jmax_P - 4) ? b.jmax_P - 4 : 0;
  constexpr int kSides = 16;
  // The k centres come first and then 16 points for each, so 2 vertices make 34.
  std::fprintf(f, "Vertices\n%d\n", (kSides + 1) * k);
  for (int i = 1; i <= k; ++i) std::fprintf(f, "%g %g 0\n", b.P[2 * i - 2], b.P[2 * i - 1]);
  for (int i = 1; i <= k; ++i) {
    const xotms_bg_vertex &v = m.bvx[i];
    for (int j = 0; j < kSides; ++j) {
      const double t = j * M_PI / 8, c = std::cos(t), s = std::sin(t);
      const double q = v.m11 * c * c + 2 * v.m12 * c * s + v.m22 * s * s;
      // q is the squared metric length of the unit direction (c, s), so the circle lies at 1 /
      // sqrt(q): m11 = 4 gives a radius of 0.5 along u. A q that is not positive collapses the
      // point onto its vertex.
      const double radius = q > 0 ? 1 / std::sqrt(q) : 0;
      std::fprintf(f, "%g %g 1\n", b.P[2 * i - 2] + radius * c, b.P[2 * i - 1] + radius * s);
    }
  }
  std::fprintf(f, "Edges\n%d\n", kSides * k);
  for (int i = 1; i <= k; ++i) {
    // With k = 10, the polygon of vertex 2 starts at 10 + 16 + 1 = 27. The modulo below joins its
    // last point to its first.
    const int first = k + kSides * (i - 1) + 1;
    for (int j = 0; j < kSides; ++j) std::fprintf(f, "%d %d 0\n", first + j, first + (j + 1) % kSides);
  }
  if (std::strcmp(b.element, "p1") == 0 && b.F && b.FRef) {
    // Triangles outside the subdomains are dropped, as the box corners are not among the vertices
    // written above.
    auto inside = [&](int t) { return b.FRef[t] >= 1 && b.FRef[t] <= b.nsubdomains; };
    int n = 0;
    for (int t = 1; t <= b.jmax_F; ++t) n += inside(t);
    std::fprintf(f, "Triangles\n%d\n", n);
    for (int t = 1; t <= b.jmax_F; ++t)
      if (inside(t)) std::fprintf(f, "%d %d %d %d\n", b.F[3 * t - 3], b.F[3 * t - 2], b.F[3 * t - 1], b.FRef[t]);
  }
  std::fprintf(f, "End\n");
  std::fclose(f);
}
