// Arrays of the 2D patch mesher in the `msh` block: allocation, re-creation
// of the vertex and triangle arrays, release, and two small background
// record operations. Each array keeps the entries it was allocated with.

#include <cstdio>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// Sizes, allocates and releases the arrays of the `msh` block, and enters background edges into a
// hash table that pairs neighbouring triangles. The allocators return nothing: a failure goes to
// the error record, so the caller must test the status before using the arrays.
// xotms_alloc_mesh_arrays has to run before xotms_alloc_boundary_arrays, because it releases the
// boundary arrays as well. When the vertex budget `xo2d.memory` changes later,
// xotms_resize_vertex_arrays rebuilds the vertex and triangle arrays alone.
constexpr char kUnit[] = "../src/plexura/kernel/xotms_m";


struct Sizes {
  long long vertices, simplices, cells, balls, samples;
};

// Entry counts come from the 2D settings, in 64 bits so that large budgets do not overflow. With
// memory = 1000 and maxc = 50 there are 1010 vertex entries, six more than vertex_capacity, and
// 2050 triangle entries.
Sizes sizes_of(const xow *w) {
  const xo2d_settings &s = w->xo2d;
  return {static_cast<long long>(s.memory) + 4 + 6, 2LL * s.memory + s.maxc,
          static_cast<long long>(s.Ng) * s.Ng + 2, s.maxc + 1LL, s.maxs + 1LL};
}

// One array of the mesh group; false after recording its failure.
template <class T>
bool mesh_array(xow *w, xoqms_array<T> &a, long long entries, const char *what, const char *name, bool wide,
                long long reported) {
  const long long bytes = entries * static_cast<long long>(sizeof(T));
  if (!xoqms_allocate(a, entries)) {
    // `wide` changes only the wording and the printed width of the byte count; the first
    // allocation passes true, the resize false.
    if (wide)
      xo_raise_error(w, kUnit, __LINE__, 2, "     error --> not enough memory for %s (%s) (%ld bytes)\n", what, name,
                     static_cast<long>(bytes));
    else
      xo_raise_error(w, kUnit, __LINE__, 2, "     error --> not enough memory for %s (%s) (%d bytes)\n", what, name,
                     static_cast<int>(bytes));
    return false;
  }
  // A `reported` count of -1 keeps the array out of the log; a failure is recorded all the same.
  if (w->xo2d.verb > 49 && reported >= 0) {
    if (wide)
      xo_send(w, "      %ld bytes allocated for %d %s (%s)\n", static_cast<long>(bytes), static_cast<int>(reported), what,
              name);
    else
      xo_send(w, "      %d bytes allocated for %d %s (%s)\n", static_cast<int>(bytes), static_cast<int>(reported), what,
              name);
  }
  return true;
}

// The vertex and triangle group, shared by the allocation and the resize.
bool vertex_group(xow *w, bool wide) {
  xoqms_msh &m = w->msh;
  const Sizes z = sizes_of(w);
  // The chain stops at the first failure, so one error is recorded. Arrays obtained before it stay
  // in the block until the next release or allocation.
  return mesh_array(w, m.vx, z.vertices, "vertices", "vx", wide, z.vertices - 1) &&
         mesh_array(w, m.alea, z.vertices, "vertices", "alea", wide, z.vertices - 1) &&
         mesh_array(w, m.sx, z.simplices, "simplices", "sx", wide, z.simplices - 1) &&
         mesh_array(w, m.sxr, z.simplices, "simplices", "sxr", wide, z.simplices - 1) &&
         mesh_array(w, m.gsx, z.simplices, "simplices", "gsx", wide, wide ? z.simplices - 1 : -1);
}

// One boundary array: null for a negative count, status 2 on failure.
template <class T>
bool boundary_array(xow *w, xoqms_array<T> &a, long long entries, const char *name) {
  // The pointer is overwritten without being freed, so the caller must have released the array
  // first. A count of zero still gives one entry, since callers add 1 before asking.
  if (entries < 0) {
    a.data = nullptr;
    a.capacity = 0;
    return true;
  }
  if (xoqms_allocate(a, entries)) return true;
  xo_raise_error(w, kUnit, __LINE__, 2, "malloc failed: %s[%lld]\n", name, entries);
  return false;
}

}  // namespace

// Hands the status back so that a caller can record and return in one statement, as xotms_allocate
// does.
int xotms_fail(xow *w, int line, int status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  xo_raise_errorv(w, kUnit, line, status, format, args);
  va_end(args);
  return status;
}

void xotms_say(xow *w, int threshold, const char *format, ...) {
  if (w->xo2d.verb <= threshold) return;
  va_list args;
  va_start(args, format);
  xo_sendv(w, format, args);
  va_end(args);
}

double xotms_clock(const xow *w) { return w->cpu_clock ? w->cpu_clock() : cpu_seconds(nullptr); }

void xotms_alloc_mesh_arrays(xow *w) {
  xoqms_msh &m = w->msh;
  // Every array the block held is released, not dropped.
  xotms_free_mesh_arrays(w);
  xotms_free_boundary_arrays(w);
  m.vertex_capacity = w->xo2d.memory + 4;
  m.ncells = w->xo2d.Ng * w->xo2d.Ng;
  const Sizes z = sizes_of(w);
  // These stay 0 unless the whole group was obtained, so a partial allocation does not announce
  // capacities.
  m.cl_allocated = m.tabm_allocated = m.tabg_allocated = 0;
  if (!vertex_group(w, true) || !mesh_array(w, m.gl, z.cells, "cells", "gl", true, z.cells - 1) ||
      !mesh_array(w, m.gln, z.cells, "cells", "gln", true, z.cells - 1) ||
      !mesh_array(w, m.cl, z.balls, "Delaunay balls", "cl", true, z.balls - 1) ||
      !mesh_array(w, m.ball_stack, 4 * (z.balls + 3), "Delaunay balls", "stack", true, -1) ||
      !mesh_array(w, m.tabm, z.samples, "metrics", "tabm", true, z.samples - 1) ||
      !mesh_array(w, m.tabm1, z.samples, "metrics", "tabm1", true, z.samples - 1) ||
      !mesh_array(w, m.tabg, z.samples, "graduations", "tabg", true, z.samples - 1))
    return;
  m.cl_allocated = m.cl.capacity;
  m.tabm_allocated = m.tabm.capacity;
  m.tabg_allocated = m.tabg.capacity;
}

void xotms_alloc_boundary_arrays(xow *w, const std::int32_t counts[4]) {
  xoqms_msh &m = w->msh;
  const long long bv = counts[0], be = counts[1], gv = counts[2], ge = counts[3];
  // Held arrays are released first: a second allocation leaks nothing.
  xoqms_release(m.ee), xoqms_release(m.sd), xoqms_release(m.bound);
  // A negative count means no array and must not turn into a size: -1 edges would otherwise ask
  // for 0 entries.
  if (!boundary_array(w, m.ee, be < 0 ? -1 : be + 1, "xow->msh.ee")) return;
  if (!boundary_array(w, m.sd, 9, "xow->msh.sd")) return;
  if (!boundary_array(w, m.bound, bv < 0 ? -1 : 2 * bv + 1, "xow->msh.bound")) return;
  // Without a background the work ends here, and background arrays held from before are left as
  // they are.
  if (w->xos.background == 0) return;
  if (w->xos_glo.ns < 1) return void(xo_raise_error(w, kUnit, __LINE__, 4, "number of patches <= 0\n"));
  // f is the number of bsx triangles reserved per background element: 100 elements with f = 2 give
  // 201 entries, entry 0 included.
  int f = 0;
  if (w->current_pipeline) {
    f = std::strcmp(w->xo2d.element, "p1") == 0 ? 1 : 2;
  } else {
    int e = 0, k = 0;
    set_element_numbers(w, w->xos.element, &e, &k, &f);
    if (w->error.status) return;
  }
  xoqms_release(m.bvx), xoqms_release(m.bsx), xoqms_release(m.tabh), xoqms_release(m.bgl);
  if (!boundary_array(w, m.bvx, gv < 0 ? -1 : gv + 1, "xow->msh.bvx") ||
      !boundary_array(w, m.bsx, f * ge < 0 ? -1 : f * ge + 1, "xow->msh.bsx") ||
      !boundary_array(w, m.tabh, gv < 0 ? -1 : 5 * gv + 1, "xow->msh.tabh") ||
      !boundary_array(w, m.bgl, static_cast<long long>(w->xo2d.Ng) * w->xo2d.Ng + 2, "xow->msh.bgl"))
    return;
  if (w->xos.element[0] != 'q') return;
  xoqms_release(m.bqvx), xoqms_release(m.tabhb);
  if (!boundary_array(w, m.bqvx, gv < 0 ? -1 : gv + 1, "xow->msh.bqvx")) return;
  boundary_array(w, m.tabhb, gv < 0 ? -1 : 5 * gv + 1, "xow->msh.tabhb");
}

// The old arrays are released before the new ones are requested, so their contents are lost and
// nothing is copied. The caller sets xo2d.memory first.
void xotms_resize_vertex_arrays(xow *w) {
  xoqms_msh &m = w->msh;
  m.vertex_capacity = w->xo2d.memory + 4;
  xotms_free_vertex_arrays(w);
  // cl, tabm, tabm1 and tabg keep their first allocation and its capacity.
  vertex_group(w, false);
}

void xotms_free_vertex_arrays(xow *w) {
  if (!w) return;
  xoqms_msh &m = w->msh;
  xoqms_release(m.vx), xoqms_release(m.alea), xoqms_release(m.sx), xoqms_release(m.sxr), xoqms_release(m.gsx);
  m.sxr_top = nullptr;
}

void xotms_free_mesh_arrays(xow *w) {
  if (!w) return;
  xoqms_msh &m = w->msh;
  xotms_free_vertex_arrays(w);
  xoqms_release(m.gl), xoqms_release(m.gln), xoqms_release(m.cl), xoqms_release(m.ball_stack), xoqms_release(m.tabm), xoqms_release(m.tabm1),
      xoqms_release(m.tabg);
  m.cur_vertex = nullptr;
}

// Releases the background and quad arrays along with the boundary ones, so nothing read from a
// background survives this call.
void xotms_free_boundary_arrays(xow *w) {
  if (!w) return;  // a process without a work structure
  xoqms_msh &m = w->msh;
  xoqms_release(m.ee), xoqms_release(m.sd), xoqms_release(m.bound), xoqms_release(m.bvx), xoqms_release(m.bsx), xoqms_release(m.bbounds);
  xoqms_release(m.tabh), xoqms_release(m.bgl);
  xoqms_release(m.qvx), xoqms_release(m.fx), xoqms_release(m.qtabh), xoqms_release(m.qsx), xoqms_release(m.hp), xoqms_release(m.cx), xoqms_release(m.cbx);
  xoqms_release(m.bqvx), xoqms_release(m.tabhb);
  // The quad mesher's allocator sees its arrays gone.
  m.q_vertex_capacity = m.q_element_capacity = 0;
}

void xotms_clear_surface_point_flag(xow *w) { w->msh.surface_point_flag = 0; }

// Called for each side of each background triangle. The first triangle on an edge leaves its
// number and side in the table; the second finds them, and both records are linked to each other.
void xotms_link_background_edge(xow *w, int s, int i, int j, int side) {
  xoqms_msh &m = w->msh;
  // Sum and smaller number together identify an edge: 7-3 goes to bucket 10 with key 3, while 4-6
  // shares bucket 10 with key 4. Vertex numbers start at 1, as key 0 marks an empty bucket.
  const int key = i < j ? i : j;
  const long long bucket = static_cast<long long>(i) + j;
  if (!m.tabh.holds(bucket) || !m.bsx.holds(s) || side < 0 || side > 2) return;
  xotms_edge_entry *e = &m.tabh[bucket];
  if (e->key == 0) {
    *e = {key, 0, s, side};
    return;
  }
  // The chain; bounded by the table's size, whatever its links say.
  for (std::int32_t steps = 0; steps <= m.tabh.capacity; ++steps) {
    if (e->key == key) {
      const int t = e->simplex, ts = e->side;
      if (!m.bsx.holds(t) || ts < 0 || ts > 2) return;
      m.bsx[s].neighbours[side] = t, m.bsx[s].neighbour_sides[side] = ts;
      m.bsx[t].neighbours[ts] = s, m.bsx[t].neighbour_sides[ts] = side;
      return;
    }
    if (e->next == 0) break;
    if (!m.tabh.holds(e->next)) return;
    e = &m.tabh[e->next];
  }
  // The free entries form a list through `next`, which must be set up before the first edge is
  // linked. The list head moves on before the entry is overwritten, or the rest of the list would
  // be lost.
  const int fresh = m.tabh_free;
  if (fresh <= 0 || !m.tabh.holds(fresh)) return;  // the table is full
  xotms_edge_entry &n = m.tabh[fresh];
  m.tabh_free = n.next;
  n = {key, 0, s, side};
  e->next = fresh;
}

// Gives 1 when k lies strictly left of i-j and l strictly left of i-k, so that the line i-k has j
// and l on opposite sides. For i (0,0), j (1,0), k (1,1), l (0,1) both products are 1 and the
// answer is 1; with l at (2,1) the second is -1 and the answer is 0.
int xotms_background_separates(xow *w, int i, int j, int k, int l) {
  const xoqms_msh &m = w->msh;
  for (int v : {i, j, k, l})
    if (!m.bvx.holds(v)) return 0;
  const xotms_bg_vertex &pi = m.bvx[i], &pj = m.bvx[j], &pk = m.bvx[k], &pl = m.bvx[l];
  const double a = (pj.u - pi.u) * (pk.v - pi.v) - (pj.v - pi.v) * (pk.u - pi.u);
  const double b = (pk.u - pi.u) * (pl.v - pi.v) - (pk.v - pi.v) * (pl.u - pi.u);
  // A NaN counts as satisfied.
  return !(a <= 0) && !(b <= 0) ? 1 : 0;
}
