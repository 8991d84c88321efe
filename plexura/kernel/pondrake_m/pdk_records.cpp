// The decimation tool's records: defaults, preparation, final numbering,
// history report and release.

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

constexpr double kPi = 3.1415926536;  // the tool's own value, in every conversion from degrees

// The steady clock never runs backwards, but its origin is arbitrary: only differences between two
// calls mean anything.
double steady_seconds() {
  using clock = std::chrono::steady_clock;
  return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// Cuts a text that is too long and still ends it with a NUL.
void copy_text(char *to, const char *from, std::size_t size) {
  std::snprintf(to, size, "%s", from);
}

// Takes the pointer by reference, so the owner's copy becomes null and no stale address remains.
template <class T>
void release(T *&p) {
  quorvane_free(p);
  p = nullptr;
}

}  // namespace

// Records the failure in the work record and returns normally; callers must leave by themselves. A
// later call replaces the earlier message, status and line. Text beyond the size of msg is cut.
void pdk_fail(pondrake_work *w, int status, int line, const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(w->msg, sizeof w->msg, format, args);
  va_end(args);
  w->status = status;
  copy_text(w->source, "pondrake_m", sizeof w->source);
  w->line = line;
}

// Does nothing without a log stream. The verbosity level is not looked at here, so callers test
// verb themselves.
void pdk_log(const pondrake_work *w, const char *format, ...) {
  if (!w->log) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(w->log, format, args);
  va_end(args);
}

// A clock supplied in the work record takes precedence. Both ends of an interval must come from
// the same source.
double pdk_now(const pondrake_work *w) { return w->clock ? w->clock() : steady_seconds(); }

// Goes before pdk_read_env, which changes only the settings it finds in the file. Values are in
// the user's units, with angles in degrees; pdk_prepare converts them. The prefix, the log, the
// clock and the diffuse coefficients are not touched.
void pdk_set_defaults(pondrake_work *w) {
  w->angle_geom = 33.0;
  w->angle_ridge = 45.0;
  w->hmin = 0.01;
  w->hgmin = -1.0;
  w->hmax = 5.0;
  w->hgmax = -1.0;
  copy_text(w->element, "p1", sizeof w->element);
  copy_text(w->mesh, "x", sizeof w->mesh);
  copy_text(w->meshg, "x", sizeof w->meshg);
  w->smooth = 0;
  w->nullsurface = 0;
  w->decim = 1;
  w->optim = 1;
  w->verb = 1.0;
  w->data_spec = 1;
  w->HDF = 0.1;
  w->HDFG = -1.0;
  w->QLC = 0.599;
  w->RDA = 180.0;
  w->RCA = 180.0;
  w->CFM = 0.33;
  w->CFN = -0.34;
  w->SMV = 150;
  w->NDEV = 5;
  w->ridge_info = 0;
  w->connect_comp = 0;
  w->gapopt = 0;
  w->ondrel = 0;
  w->normals_given = 0;
  w->angle_normal = 1.0;
  w->angle_corner = 135.0;
  w->status = 0;
  w->compare = 0;
  w->vrml = w->pam = w->nastran = 0;
  w->interpol = 0;
  w->diffuse = 0;
  w->cartesian = 0;
  w->ferlan_p = 0;
  w->nssmo = 0;
  w->npmes = 41;
  w->npmesv = 13;
  w->file_mode = 1;
  w->edgesizemax = kPdkUnset;
  w->subdivision = 0;
}

// Runs once, after the settings are final and before the mesh is read. It overwrites the pointers
// without freeing them, so the mesh must own nothing yet. Settings are converted in place, and a
// second run would scale them again. If a grid cannot be allocated it returns with status 2 before
// any conversion.
void pdk_prepare(pondrake_mesh *m, pondrake_work *w) {
  m->vx = nullptr;
  m->sx = nullptr;
  m->hcode = nullptr;
  m->gy = nullptr;
  m->tg = pdk_tags{};
  m->fx = pdk_fixed{};
  m->nv = m->ns = m->hfree = m->hcode_size = m->ngy = 0;
  m->stack = nullptr;
  m->stack_capacity = 0;
  m->top = -1;
  m->memory = 0;
  m->t_reading = m->t_topology = m->t_geometry = m->t_optimization = m->t_removal = m->t_comparison =
      m->t_writing = 0;
  // Entry i is i modulo 3, which gives the following corners without a division: after corner 2
  // come next3[3] = 0 and next3[4] = 1.
  static constexpr std::int32_t next3[5] = {0, 1, 2, 0, 1};
  std::memcpy(m->next3, next3, sizeof next3);
  m->cos_flat = w->ondrel != 0 ? 0.2 : 0.017452406;
  m->grid1 = qv::alloc_array<std::int32_t>(kPdkGridCells);
  if (!m->grid1) {
    pdk_fail(w, 2, __LINE__, "   error --> not enough memory for grid1 (%ld bytes)\n",
             static_cast<long>(kPdkGridCells * sizeof(std::int32_t)));
    return;
  }
  m->grid2 = qv::alloc_array<std::int32_t>(kPdkGridCells);
  if (!m->grid2) {
    pdk_fail(w, 2, __LINE__, "   error --> not enough memory for grid2 (%ld bytes)\n",
             static_cast<long>(kPdkGridCells * sizeof(std::int32_t)));
    return;
  }
  // In these modes angle_normal turns from degrees into a cosine, and any hmax from the settings
  // is replaced by 1.
  if (w->ondrel >= 2) {
    w->angle_normal = std::cos(kPi * w->angle_normal / 180);
    w->hmax = 1.0;
  } else {
    w->hmax /= 100;
  }
  w->hmin /= 100;
  // With the defaults, 0.1 / (50 * 5) = 0.0004. pdk_history reverses this scaling to build its
  // file name, so the two formulas must change together.
  w->HDF /= 50.0 * w->NDEV;
  w->cos_ridge = std::cos(kPi * w->angle_ridge / 180);
  w->cos_corner = std::cos(kPi * w->angle_corner / 180);
  if (w->RCA > 180)
    w->RCA = 180;
  else if (w->RCA < 160)
    w->RCA = 160;
  // The cosine's distance from 1 is divided by NDEV. With the defaults, cos 33 is about 0.8387, so
  // the result is 1 - 0.1613 / 5, about 0.9677.
  w->cos_geom = 1 - (1 - std::cos(kPi * w->angle_geom / 180)) / w->NDEV;
  // pdk_read_mesh tests ondrel beside data_spec, so element references are still kept.
  if (w->ondrel != 0) w->data_spec = 0;
}

// Gives consecutive numbers from 1 to what remains. Vertices with ball values 1, 0, 4 get 1, none,
// 2, and nv_out is 2. An entry passed over keeps its old num, so num alone does not show that it
// is in the output.
void pdk_number_output(pondrake_mesh *m, pondrake_work *) {
  int k = 0;
  for (int i = 1; i <= m->nv; ++i)
    if (m->vx[i].ball != 0) m->vx[i].num = ++k;
  m->nv_out = k;
  int n = 0;
  for (int j = 1; j <= m->ns; ++j) {
    pdk_simplex &s = m->sx[j];
    if (s.state == 0) continue;
    if (s.area == 0) {
      const int free_edges = (s.adj[0] == 0) + (s.adj[1] == 0) + (s.adj[2] == 0);
      const bool repeated = s.v[0] == s.v[1] || s.v[1] == s.v[2] || s.v[2] == s.v[0];
      // A simplex of zero area is retired when at least two edges have no neighbour or a vertex is
      // repeated. Other flat ones stay, being still joined to neighbours. Vertices were numbered
      // before this, so retiring a simplex takes no number from its corners.
      if (free_edges >= 2 || repeated) {
        s.state = 0;
        continue;
      }
    }
    if (m->vx[s.v[0]].ball != 0 && m->vx[s.v[1]].ball != 0 && m->vx[s.v[2]].ball != 0) s.num = ++n;
  }
  m->ns_out = n;
}

void pdk_history(pondrake_mesh *m, pondrake_work *w) {
  if (!(w->verb > 0) || !w->log) return;
  int points = 0, triangles = 0;
  for (int i = 1; i <= m->nv; ++i) points += m->vx[i].ball > 0;
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    triangles += s.state != 0 && m->vx[s.v[0]].ball != 0 && m->vx[s.v[1]].ball != 0 && m->vx[s.v[2]].ball != 0;
  }
  // Undoes the scaling of pdk_prepare: the default 0.0004 * 50000 * 5 gives 100, hence a name
  // ending in "_h100.mesh". The added 0.5 rounds to the nearest integer.
  const int percent = static_cast<int>(w->HDF * 50000 * w->NDEV + 0.5);
  const int length = std::snprintf(w->path, sizeof w->path, "%s%s_h%d.mesh", w->prefix, w->mesh, percent);
  if (length < 0 || length >= static_cast<int>(sizeof w->path)) {
    pdk_fail(w, 3, __LINE__, "pondrake_s: file name too long\n");
    return;
  }
  pdk_log(w, "<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n");
  pdk_log(w, "MESH           -->  %s %d points, %d triangles\n", w->path, points, triangles);
  pdk_log(w, "MEMORY         -->  %ld bytes (%7.2f Mbytes)\n", static_cast<long>(m->memory),
          static_cast<double>(static_cast<float>(m->memory) / static_cast<float>(1 << 20)));
  if (w->smooth == 0 && m->nv > 0 && m->ns > 0) {
    // The integer quotient is cut before the subtraction: 250 points left of 1000 give 100 - 25 =
    // 75. The smaller of the two reductions is reported.
    const int by_points = 100 - (100 * points) / m->nv, by_triangles = 100 - (100 * triangles) / m->ns;
    pdk_log(w, "DECIMATION     -->  %5.2f%%\n", static_cast<double>(std::min(by_points, by_triangles)));
  }
  pdk_log(w, "GAP   QUALITY  -->  minimum %lf, average %lf\n", m->q_gap_min, m->q_gap_avg);
  pdk_log(w, "SHAPE QUALITY  -->  minimum %lf, average %lf\n", m->q_shape_min, m->q_shape_avg);
  const double ht = m->t_topology + m->t_geometry + m->t_optimization + m->t_removal + m->t_comparison;
  const double tt = m->t_reading + ht + m->t_writing;
  if (w->smooth == 0) {
    pdk_log(w, "HD    QUALITY  -->  maximum %lf, average %lf\n", m->q_hd_max, m->q_hd_avg);
    // A run too quick to measure has no speed.
    const auto rate = [](double removed, double seconds) {
      const double r = seconds > 0 ? removed / seconds : 0;
      // Converting a double beyond the int range is undefined, so the speed is capped first.
      return r < 2147483647.0 ? static_cast<int>(r) : 2147483647;
    };
    pdk_log(w, "SPEED          -->  %d (%d) triangles / second\n", rate(m->ns - triangles, ht),
            rate(m->ns - triangles, tt));
  }
  pdk_log(w, "CPU TIME       --> %8.2f s (HT)   -- %8.2f s (TT)\n", ht, tt);
  const auto row = [&](const char *name, double t) {
    // A total time of zero prints 0.0 percent instead of dividing by it.
    pdk_log(w, "   %-27s --> %8.2f   %4.1f\n", name, t, tt > 0 ? 100 * t / tt : 0.0);
  };
  pdk_log(w, "   -------------------------------------------------\n");
  row("Mesh Reading", m->t_reading);
  row("Topology Setting", m->t_topology);
  row("Geometry Setting", m->t_geometry);
  row("Quality Optimization", m->t_optimization);
  if (w->smooth == 0 && w->decim != 0) row("Edges Removal", m->t_removal);
  if (w->compare != 0) row("Meshes Comparison", m->t_comparison);
  row("Mesh Writing", m->t_writing);
  pdk_log(w, "   -------------------------------------------------\n");
}

// The coefficients belong to the work record, not to the mesh, so pdk_free does not release them.
// The count is cleared along with the pointer.
void pdk_free_settings(pondrake_work *w) {
  quorvane_free(w->diffuse_coef);
  w->diffuse_coef = nullptr;
  w->ndiffuse = 0;
}

// Releases what the mesh owns, including after a failed reading. nv, ns and ngy keep their values,
// so they no longer describe arrays that exist.
void pdk_free(pondrake_mesh *m) {
  release(m->grid1);
  release(m->grid2);
  release(m->vx);
  release(m->sx);
  release(m->hcode);
  m->hcode_size = m->hfree = 0;
  release(m->gy);
  release(m->stack);
  m->stack_capacity = 0;
  m->top = -1;
  release(m->tg.v);
  release(m->tg.e);
  m->tg.nv = m->tg.ne = 0;
  release(m->fx.v);
  release(m->fx.e);
  release(m->fx.t);
  // Clears the remaining counts; it must follow the three releases, or their pointers would be
  // lost.
  m->fx = pdk_fixed{};
}
