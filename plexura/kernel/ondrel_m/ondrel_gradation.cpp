// The size map of a gradation pass on the previous pass's mesh (the
// background) and its gradation over the background's edge graph: the
// edges of the patch meshes, or of a tetrahedral box mesh read from a file.

#include <algorithm>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_edge_graph.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// Marks a point without a size. It is large enough to vanish in a minimum, and
// pxr_sizemap_from_file_points compares against it exactly, so it must not be altered by scaling
// or clamping before that test.
constexpr double kUnset = 1e38;

bool failed(const xow *w) { return w->error.status != 0; }
int verbosity(const xow *w) { return w->xo2d.verb; }

}  // namespace

// Collects the edges of the valid patch faces in global point numbers, measures them, and lets
// gradate_generic adjust backmap in place.
void gradate_surf(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (verbosity(w) > 9) xo_send(w, "gradate_surf: gradation %g\n", w->xo2d.gradation);
  if (w->xos.gradation_iterations == 0) return;
  const int n = g.nbackmap;
  // The edges carry point numbers that index backmap, so mesh and map must have the same number of
  // points.
  if (g.npoints != n || !g.backmap) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of points in mesh different from sizemap: %d != %d\n",
                   g.npoints, n);
    return;
  }
  pxr_edge_graph graph{w};
  // A triangulated surface has about three edges per point, so 6n + 100 leaves ample room: 6100
  // for 1000 points.
  if (!graph.alloc(n, 6LL * n + 100)) return;
  const char *unknown = nullptr;
  for (int is = 1; is <= g.ns && g.BACKTC2D; ++is) {
    const xos_patch &r = g.BACKTC2D[is];
    const xo_ms &m = r.ms2d;
    if (r.status != 0 || !m.F || !m.FRef || !r.iglops) continue;
    const bool triangles = !std::strcmp(m.element, "p1") || !std::strcmp(m.element, "p2");
    const bool quads = !std::strcmp(m.element, "q1.0") || !std::strcmp(m.element, "q1.1");
    if (!triangles && !quads) {
      // The name is only noted here; the error is raised once after the loop, and no grading takes
      // place then.
      unknown = m.element;
      continue;
    }
    const int nodes = element_node_count(w, m.element);
    if (failed(w)) return;
    for (int t = 1; t <= m.jmax_F; ++t) {
      if (m.FRef[t] < 1 || m.FRef[t] > m.nsubdomains) continue;
      // The stride is the element's full node count, while only its first 3 or 4 nodes, the
      // corners, make edges.
      const std::int32_t *f = m.F + nodes * (t - 1);
      int v[4], k = 0;
      const int corners = triangles ? 3 : 4;
      // Different local points may share one global point, so a face that is sound in its patch
      // can collapse here; the tests below sort these out.
      for (int q = 0; q < corners; ++q) v[q] = r.iglops[f[q]];
      if (triangles) {
        if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        k = 3;
      } else {
        // A quadrilateral with two equal neighbours is the triangle of its other points.
        int kept[4];
        // A corner is kept if it differs from the one before it, cyclically: 5, 5, 7, 9 leaves 5,
        // 7, 9. A quadrilateral reduced to fewer than three points is dropped.
        for (int q = 0; q < 4; ++q)
          if (v[q] != v[(q + 3) % 4]) kept[k++] = v[q];
        if (k == 3 && (kept[0] == kept[1] || kept[1] == kept[2] || kept[0] == kept[2])) k = 0;
        if (k != 3 && k != 4) continue;
        std::copy(kept, kept + k, v);
      }
      for (int q = 0; q < k; ++q)
        if (!stock_a(w, v[q], v[(q + 1) % k])) return;
    }
  }
  if (unknown) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_surf: unknown element '%s'\n", unknown);
    return;
  }
  if (verbosity(w) > 9) xo_send(w, "gradate_surf: %d edges\n", g.nedge);
  if (g.nedge == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_surf: no edge\n");
    return;
  }
  const double *X = g.vertices_xyz;
  if (!X || !graph.measure([X](int k, double p[3]) { std::copy(X + 3 * (k - 1), X + 3 * k, p); })) {
    if (!failed(w)) xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_surf: no vertices\n");
    return;
  }
  // backflags goes along with the sizes; init_mesh_disc marks there the points whose size a curve
  // imposes.
  gradate_generic(w, g.backmap, g.backflags, n, graph.lengths);
}

void gradate_vol(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xo_send(w, "gradate_vol: shockmax %lf\n", w->xo2d.gradation);
  if (w->xos.gradation_iterations == 0) return;
  char name[sizeof w->file_name];
  const int len = std::snprintf(name, sizeof name, "%s.back.noboiteb.mesh", w->xos.prefix);
  // snprintf returns the length it needed, so a value of at least the buffer size means a
  // truncated name, which must not be opened.
  if (len < 0 || len >= static_cast<int>(sizeof name) || !xo_dir_file_name(w, name)) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s.back.noboiteb.mesh\n", w->file_dir,
                   w->xos.prefix);
    return;
  }
  std::FILE *f = ondrel_open(w, "r");
  if (!f) return;
  xo_boite box{};
  read_boite_mesh(w, f, &box);
  std::fclose(f);
  // From here on each return frees the box, including the one after a failed read.
  struct holder {
    xo_boite &b;
    ~holder() { free_boite(&b); }
  } keep{box};
  if (failed(w)) return;
  const int n = g.nbackmap;
  if (box.np != n || !g.backmap) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: number of points %d != %d\n", box.np, n);
    return;
  }
  pxr_edge_graph graph{w};
  if (!graph.alloc(n, 6LL * box.nt / 4 + 100)) return;
  static constexpr int kSides[6][2] = {{0, 1}, {1, 2}, {2, 0}, {0, 3}, {1, 3}, {2, 3}};
  for (int t = 0; t < box.nt; ++t) {
    const std::int32_t *v = box.simp + 4 * t;
    for (const auto &s : kSides) {
      // The numbers come from a file and are about to index arrays of n points, so one outside
      // 1..n ends the grading before it is used.
      if (v[s[0]] < 1 || v[s[0]] > n || v[s[1]] < 1 || v[s[1]] > n) {
        xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: vertex %d of tetrahedron %d\n", v[s[0]],
                       t + 1);
        return;
      }
      if (!stock_a(w, v[s[0]], v[s[1]])) return;
    }
  }
  xo_send(w, "gradate_vol: %d edges\n", g.nedge);
  if (g.nedge == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: no edge\n");
    return;
  }
  const float *C = box.coor;
  // Differences in single precision, as the box holds them; lengths in double.
  if (!graph.measure([C](int k, double p[3]) {
        for (int d = 0; d < 3; ++d) p[d] = C[3 * (k - 1) + d];
      }))
    return;
  gradate_generic(w, g.backmap, g.backflags, n, graph.lengths);
}

// The wires are not released, since the record only borrows them from the volume_free_wires hook.
// The final reset clears the pointers, so the record can be filled again.
void pxr_free_volume_gradation(gradation_volume_record *r) {
  ondrel_release(r->tetrahedra);
  ondrel_release(r->vertex_origin);
  ondrel_release(r->extra_xyz);
  ondrel_release(r->extra_nodes);
  ondrel_release(r->extra_edges);
  qv::key_set_free(r->surface_edges);
  qv::key_set_free(r->volume_edges);
  *r = gradation_volume_record{};
}

// Prepares the points of the free wires as extra vertices numbered after the surface points, with
// their edges. Returns 0 on success, -5 for lack of memory and -1 for other failures; the caller
// turns these into raised errors and frees the record in either case.
int gradate_vol_input_mesh(xow *w, gradation_volume_record *r) {
  constexpr int kNoMemory = -5;
  xos_glo_block &g = w->xos_glo;
  r->nsurf = g.npoints;
  r->nextra = r->nextra_edges = 0;
  r->wires = nullptr;
  r->nwires = 0;
  // Without the hooks, or without wires below, the record is left with no extra vertices and the
  // volume grading rests on the surface points.
  if (!g.volume_free_wires || !g.cad_vertex_point) return 0;
  const xos_free_wire *wires = nullptr;
  int nwires = 0;
  if (const int status = g.volume_free_wires(w, &wires, &nwires)) return status == kNoMemory ? kNoMemory : -1;
  long long points = 0;
  for (int k = 0; k < nwires; ++k) points += std::max(0, wires[k].npoints);
  if (!wires || nwires <= 0 || points == 0) return 0;
  r->wires = wires;
  r->nwires = nwires;
  // A wire of p points adds at most p vertices and p - 1 edges, so these sizes suffice and make
  // and add_edge need no capacity test.
  if (!(r->extra_xyz = ondrel_alloc<double>(w, 3 * points, "extra_vertices")) ||
      !(r->extra_nodes = ondrel_alloc<xo_extra_node>(w, points, "extra_vertices")) ||
      !(r->extra_edges = ondrel_alloc<std::int32_t>(w, 2 * points, "extra_edges")))
    return kNoMemory;
  // CAD vertex id -> extra vertex made for a wire end off the surface.
  qv::int_map *ends = qv::int_map_new(nwires, nwires);
  if (!ends) return kNoMemory;
  struct holder {
    qv::int_map *m;
    ~holder() { qv::int_map_free(m); }
  } keep{ends};
  auto make = [&](int wire, int rank) {
    const double *x = r->wires[wire].xyz + 3LL * rank;
    std::copy(x, x + 3, r->extra_xyz + 3LL * r->nextra);
    // Wire and rank are remembered so that the extra vertex can be tied back to its size along the
    // wire; ranks start at 0.
    r->extra_nodes[r->nextra] = {wire, rank};
    // Numbers are 1-based and continue the surface points: with nsurf 100 the first extra vertex
    // is 101 and its coordinates are at the start of extra_xyz.
    return r->nsurf + ++r->nextra;
  };
  // The surface vertices the core knows: the values of the point map (its
  // keys are point references, which differ from vertex numbers as soon as
  // a reference is not a curve end).
  qv::unique_block<std::uint8_t> known;
  // Without a point map, known stays empty and end_vertex accepts the surface vertex it is given.
  if (const qv::int_map *refs = g.point_ref_vertex_map) {
    known.reset(qv::alloc_array<std::uint8_t>(r->nsurf + 1LL));
    if (!known) return kNoMemory;
    std::fill(known.get(), known.get() + r->nsurf + 1, 0);
    for (int slot = 1; slot <= refs->count; ++slot)
      if (refs->values[slot] >= 1 && refs->values[slot] <= r->nsurf) known.get()[refs->values[slot]] = 1;
  }
  // The vertex of a wire's end: its surface vertex, or the one extra vertex
  // of its CAD vertex; 0 memory, -1 a surface vertex the core does not know.
  auto end_vertex = [&](int wire, int side) {
    const xos_free_wire &c = r->wires[wire];
    const int id = c.ends[side];
    if (const int v = g.cad_vertex_point(w, id); v > 0) {
      if (known && (v > r->nsurf || !known.get()[v])) return -1;
      return v;
    }
    int v = 0;
    // Wires meeting at a CAD vertex off the surface must share one extra vertex; with separate
    // ones the grading could not pass from one wire to the next.
    if (qv::int_map_find(ends, id, &v)) return v;
    v = make(wire, side == 0 ? 0 : c.npoints - 1);
    return qv::int_map_set(ends, id, v) ? v : 0;
  };
  auto add_edge = [&](int a, int b) {
    r->extra_edges[2 * r->nextra_edges] = a;
    r->extra_edges[2 * r->nextra_edges + 1] = b;
    ++r->nextra_edges;
  };
  for (int k = 0; k < nwires; ++k) {
    const xos_free_wire &c = wires[k];
    if (c.npoints < 2 || !c.xyz) continue;
    int previous = end_vertex(k, 0);
    if (previous <= 0) return previous == 0 ? kNoMemory : -1;
    // Interior points always get a vertex of their own. A wire of 4 points with both ends on the
    // surface gives 2 extra vertices and 3 edges; one of 2 points gives a single edge between its
    // ends.
    for (int j = 1; j < c.npoints - 1; ++j) {
      const int v = make(k, j);
      add_edge(previous, v);
      previous = v;
    }
    const int last = end_vertex(k, 1);
    if (last <= 0) return last == 0 ? kNoMemory : -1;
    add_edge(previous, last);
  }
  return 0;
}

// Builds the set of surface edges first, then the volume edges that are not among them, so that
// the volume step does not repeat edges of the surface meshes.
int gradate_vol_edges(xow *w, gradation_volume_record *r) {
  constexpr int kNoMemory = -5;
  const xos_glo_block &g = w->xos_glo;
  const int n = r->nsurf;
  // Sets from an earlier call are released and cleared first, so that an early return leaves no
  // dangling pointer for pxr_free_volume_gradation.
  qv::key_set_free(r->surface_edges);
  qv::key_set_free(r->volume_edges);
  r->surface_edges = r->volume_edges = nullptr;
  if (n <= 0 || !(r->surface_edges = qv::key_set_new<qv::pair_key>(3 * n, 3 * n))) return kNoMemory;
  auto add_surface = [&](int a, int b) { return qv::key_set_insert(r->surface_edges, {a, b}) != 0; };
  for (int is = 1; is <= g.ns && g.BACKTC2D; ++is) {
    const xos_patch &p = g.BACKTC2D[is];
    const xo_ms &m = p.ms2d;
    if (p.status != 0 || !m.F || !m.FRef || !p.iglops) continue;
    const bool triangles = !std::strcmp(m.element, "p1");
    const bool quads = !std::strcmp(m.element, "q1.0") || !std::strcmp(m.element, "q1.1") ||
                       !std::strcmp(m.element, "q2.0") || !std::strcmp(m.element, "q2.1");
    if (!triangles && !quads) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_surf: unknown element '%s'\n", m.element);
      // The patch is skipped and the function may still return 0, so the caller must also look at
      // the error status, as gradate_surf_vol does.
      continue;
    }
    const int nodes = element_node_count(w, m.element);
    if (nodes <= 0) continue;
    for (int t = 1; t <= m.jmax_F; ++t) {
      if (m.FRef[t] < 1 || m.FRef[t] > m.nsubdomains) continue;
      const std::int32_t *f = m.F + static_cast<long long>(nodes) * (t - 1);
      int v[4], k = 0;
      for (int q = 0; q < (triangles ? 3 : 4); ++q) v[q] = p.iglops[f[q]];
      if (triangles) {
        if (v[0] != v[1] && v[1] != v[2] && v[0] != v[2]) k = 3;
      } else {
        // One pair of equal neighbours leaves the triangle of the other three.
        int kept[4], equal = 0;
        for (int q = 0; q < 4; ++q) {
          if (v[q] != v[(q + 3) % 4])
            kept[k++] = v[q];
          else
            ++equal;
        }
        // Exactly one repeated neighbour gives a triangle: 5, 5, 7, 9 becomes 5, 7, 9. With more
        // repeats the face has no area and adds no edge.
        if (equal == 1 && kept[0] != kept[1] && kept[1] != kept[2] && kept[0] != kept[2])
          std::copy(kept, kept + 3, v);
        else if (equal != 0)
          k = 0;
      }
      for (int q = 0; q < k; ++q)
        if (!add_surface(v[q], v[(q + 1) % k])) return kNoMemory;
    }
  }
  if (r->ntet <= 0 || !r->tetrahedra || !(r->volume_edges = qv::key_set_new<qv::pair_key>(r->ntet, r->ntet)))
    return kNoMemory;
  const int top = n + r->nextra;  // the closing vertices never take part
  for (int t = 0; t < r->ntet; ++t) {
    const std::int32_t *v = r->tetrahedra + 4LL * t;
    // Four of the six edges: the diagonals (a,c) and (b,d) are left out.
    for (int k = 0; k < 4; ++k) {
      const int a = v[k], b = v[(k + 1) % 4];
      // Vertices above top belong to neither the surface nor the wires and have no size to grade.
      if (a < 1 || a > top || b < 1 || b > top || a == b) continue;
      if (qv::key_set_find(r->surface_edges, {a, b})) continue;
      if (!qv::key_set_insert(r->volume_edges, {a, b})) return kNoMemory;
    }
  }
  // The wires' own edges are added from the record, as the tetrahedra need not contain them.
  for (int e = 0; e < r->nextra_edges; ++e) {
    const int a = r->extra_edges[2 * e], b = r->extra_edges[2 * e + 1];
    if (a == b || qv::key_set_find(r->surface_edges, {a, b})) continue;
    if (!qv::key_set_insert(r->volume_edges, {a, b})) return kNoMemory;
  }
  return 0;
}

// Grades backmap over the volume edges and reports the largest relevant change through *change,
// which drives the rounds of gradate_surf_vol. Needs the sets of gradate_vol_edges; with nothing
// to grade it succeeds with a change of 0, which ends those rounds.
int gradate_vol_ext(xow *w, const gradation_volume_record *r, double *change) {
  xos_glo_block &g = w->xos_glo;
  *change = 0;
  if (w->xos.gradation_iterations == 0 || r->ntet == 0 || !r->volume_edges) return 0;
  const int n = r->nsurf;
  if (!g.backmap || g.nbackmap < n || !g.vertices_xyz) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: number of points %d != %d\n", g.nbackmap, n);
    return -1;
  }
  pxr_edge_graph graph{w};
  if (!graph.alloc(n + r->nextra, r->volume_edges->count + 1LL)) return -5;
  // The key set is numbered from 1, like the points.
  for (int e = 1; e <= r->volume_edges->count; ++e)
    if (!stock_a(w, r->volume_edges->keys[e].a, r->volume_edges->keys[e].b)) return failed(w) ? -1 : -5;
  if (g.nedge == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "gradate_vol: no edge\n");
    return -1;
  }
  const double *X = g.vertices_xyz, *E = r->extra_xyz;
  if (!graph.measure([X, E, n](int k, double p[3]) {
        // Numbers up to n are surface points, the later ones extra vertices: with n 100, vertex
        // 101 reads the first triple of E.
        const double *x = k <= n ? X + 3LL * (k - 1) : E + 3LL * (k - n - 1);
        std::copy(x, x + 3, p);
      }))
    return -5;
  // The free wires' points take part with their sizes along the wires.
  xo_extra_nodes extra{};
  double **sizes = nullptr;
  std::int32_t *npoints = nullptr;
  // The members are references because the arrays are allocated later; the destructor then sees
  // their final values. Only the two tables are released, the size arrays they point to belong to
  // the wires.
  struct holder {
    double **&s;
    std::int32_t *&p;
    ~holder() {
      ondrel_release(s);
      ondrel_release(p);
    }
  } keep{sizes, npoints};
  if (r->nextra > 0) {
    if (!(sizes = ondrel_alloc<double *>(w, r->nwires, "curve_sizes")) ||
        !(npoints = ondrel_alloc<std::int32_t>(w, r->nwires, "curve_npoints")))
      return -5;
    // A wire without sizes is entered with 0 points, so its table entry announces nothing to read.
    for (int k = 0; k < r->nwires; ++k) sizes[k] = r->wires[k].sizes, npoints[k] = r->wires[k].sizes ? r->wires[k].npoints : 0;
    extra = {r->nextra, r->extra_nodes, r->nwires, sizes, npoints};
  }
  gradate_generic_ext(w, g.backmap, r->nextra > 0 ? &extra : nullptr, g.backflags, n, graph.lengths, change);
  return failed(w) ? -1 : 0;
}

int gradate_surf_vol(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  // Set before the early return, so that it also holds when no grading is done.
  g.recompute_backmap_aniso = 1;
  if (s.gradation_iterations == 0) return 0;
  double volume = 0;
  int small = 0;
  if (w->up.gradation_parameters) w->up.gradation_parameters(w, &volume, &small);
  gradation_volume_record rec{};
  // Releases the tetrahedra, extra vertices and edge sets on every way out.
  struct holder {
    gradation_volume_record &r;
    ~holder() { pxr_free_volume_gradation(&r); }
  } keep{rec};
  int result = 0;
  bool tetrahedra = false;
  // Result 1 means that no tetrahedra could be had, also when the hook is absent. It is not an
  // error: tetrahedra stays false and the loop below does the surface alone.
  if (volume > 0) {
    result = gradate_vol_input_mesh(w, &rec);
    if (result == 0)
      result = g.volume_tetrahedra ? g.volume_tetrahedra(w, rec.extra_xyz, rec.nextra, &rec.tetrahedra, &rec.ntet) : 1;
    if (result == 1) {
      // The user's text: the run goes on with surface gradation only.
      std::fputs("UNABLE TO PROCESS VOLUMIC GRADATION\n", stdout);
      std::fflush(stdout);
      result = 0;
    } else if (result == 0) {
      rec.nsurf = g.npoints;
      result = gradate_vol_edges(w, &rec);
      // An unknown element raises an error inside gradate_vol_edges without changing its result,
      // so the status is checked separately.
      if (result == 0 && failed(w)) result = -1;
      if (result == 0 && s.hgeo_flag >= 10) {
        if (!(rec.vertex_origin = ondrel_alloc<std::int32_t>(w, 2LL * std::max(rec.nsurf, 1), "vertex_origin")))
          result = -5;
        else
          result = pxr_first_patch_vertex(w, rec.vertex_origin);
      }
      tetrahedra = result == 0;
    }
  }
  // Surface and volume grading disturb each other's result, so they alternate until the volume
  // step changes sizes by at most 0.05, with ten rounds as the limit.
  for (int round = 1; result == 0 && round <= 10; ++round) {
    const int hgeo = s.hgeo_flag;
    if (gradate_surf_all(w) != 0) {
      result = -1;
      break;
    }
    // Without a volume step nothing disturbs the surface result, so one round is enough.
    if (!tetrahedra) break;
    // The volume step: isotropic with hgeo_flag 1, then the records.
    double change = 0, change_aniso = 0;
    // The flag is lowered for the isotropic step only. It is put back before the anisotropic step
    // and once more after it, so a failure in between cannot leave the wrong mode behind.
    if (hgeo >= 10) s.hgeo_flag = 1;
    result = gradate_vol_ext(w, &rec, &change);
    if (result == 0 && hgeo >= 10) {
      s.hgeo_flag = hgeo;
      result = gradate_vol_aniso(w, &rec, &change_aniso);
    }
    s.hgeo_flag = hgeo;
    if (result == 0 && failed(w)) result = -1;
    if (result != 0 || std::max(change, change_aniso) <= 0.05) break;
    // Later rounds grade the records of the first further.
    g.recompute_backmap_aniso = 0;
  }
  // Result codes without a raised error are turned into one here. init_mesh_disc relies on this,
  // as it ignores the return value and tests the error status.
  if (result == -5 && !failed(w))
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "volume gradation", g.npoints);
  else if (result != 0 && !failed(w))
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
  return result;
}

void pxr_sizemap_from_file_points(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  // A point the file leaves without a size takes the default size, or
  // none; every size stays within the physical bounds that are set.
  const double fallback = s.hphydef > 0 ? s.hphydef : kUnset;
  const double low = s.hphymin > 0 ? s.hphymin : 0, high = s.hphymax > 0 ? s.hphymax : kUnset;
  for (int p = 1; g.backmap && p <= g.nbackmap; ++p) {
    double &h = g.backmap[p];
    // Written as a negation so that NaN is replaced too, along with zero and negative sizes.
    if (!(h > 0)) h = fallback;
    // An unset point is passed over, otherwise it would come out as hphymax. std::clamp needs
    // ordered bounds, hence the max: with hphymin 2 and hphymax 1, each set size becomes 2.
    if (h != kUnset) h = std::clamp(h, low, std::max(low, high));
  }
}

void pxr_apply_volume_proximity(xow *w) {
  xos_glo_block &g = w->xos_glo;
  const xos_settings &s = w->xos;
  // The map may hold more or fewer sizes than the mesh has points; only the common range is
  // touched.
  const int npb = std::min(g.npoints, g.nbackmap);
  if (!g.backmap || npb < 1) return;
  double *sizes = ondrel_alloc<double>(w, g.npoints + 1LL, "proximity sizes");
  if (!sizes) return;
  // A missing hook counts as a positive result, which gives a message and leaves the sizes as they
  // are; negative results are errors.
  const int r = g.volume_proximity ? g.volume_proximity(w, sizes) : 1;
  if (r == -5) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "volume proximity", g.npoints);
  } else if (r < 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 1, nullptr);
  } else if (r > 0) {
    // Not an error: the pass goes on without proximity sizes.
    xo_send(w, "fail in the proximity process, keep meshing\n");
  } else {
    const double ratio = w->volume_proximity_ratio > 0 ? w->volume_proximity_ratio : 1;
    for (int i = 1; i <= npb; ++i) {
      const double p = sizes[i];
      // NaN leaves the point's size unchanged.
      if (std::isnan(p)) continue;
      double &h = g.backmap[i];
      if (w->intermediate_pass && !(p > 0)) {
        // In an intermediate pass a point without a positive proximity size is refined by half,
        // but not below hgeomin: 4 becomes 2 for an hgeomin of 0.5.
        h = std::max(s.hgeomin, h / 2);
      } else if (const double q = p * ratio; h > q && std::max(s.hgeomin, q) > 0) {
        h = std::max(s.hgeomin, q);
      }
    }
  }
  quorvane_free(sizes);
}

void init_mesh_disc(xow *w) {
  xos_glo_block &g = w->xos_glo;
  xos_settings &s = w->xos;
  const int hgeo = s.hgeo_flag;
  // The geometric map below is isotropic. With a flag above 9, pxr_background_geometric_sizes
  // would leave the patch interiors without a size, so the flag is 1 while the map is built.
  if (hgeo > 9) s.hgeo_flag = 1;
  if (!g.TSMO) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_disc: TSMO == NULL\n");
    return;
  }
  if (verbosity(w) > 19) xo_send(w, "init_mesh_disc: TSMO has already been created\n");
  ondrel_release(g.backmap);
  ondrel_release(g.backflags);
  // The count is cleared with the arrays, so a failure before the new map exists does not leave a
  // count without a map.
  g.nbackmap = 0;
  const int npb = g.npoints;
  // The flags exist for every mode: the imported curves below mark them.
  if (!(g.backflags = ondrel_alloc<std::int32_t>(w, std::max(npb, 0) + 1LL, "xow->xos_glo.backflags")))
    return;
  auto own_map = [&] {
    if (!(g.backmap = ondrel_alloc<double>(w, std::max(npb, 0) + 1LL, "xow->xos_glo.backmap"))) return false;
    g.nbackmap = npb;
    return true;
  };
  // A size file of the given type with at least npb sizes.
  auto read_file = [&](const char *suffix, int type) {
    char name[sizeof w->file_name];
    const int n = std::snprintf(name, sizeof name, "%s%s", w->xos.prefix, suffix);
    if (n < 0 || n >= static_cast<int>(sizeof name) || !xo_dir_file_name(w, name)) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 3, "file name too long: %s%s%s\n", w->file_dir, w->xos.prefix,
                     suffix);
      return false;
    }
    double *values = nullptr;
    int count = 0, kind = 0;
    read_metricmap(w, &values, &count, &kind);
    if (failed(w)) return false;
    // Until the map is accepted the values belong to this function, so each refusal has to free
    // them; on success they pass to g.backmap.
    if (kind != type) {
      quorvane_free(values);
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "typec %d != %d\n", kind, type);
      return false;
    }
    if (count < npb) {
      quorvane_free(values);
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_disc: number of points in %s = %d < %d\n",
                     w->file_name, count, npb);
      return false;
    }
    g.backmap = values;
    // The file's own count is kept, which may exceed npb; gradate_vol compares it with the points
    // of the box mesh.
    g.nbackmap = count;
    return true;
  };
  switch (s.hphy_flag) {
    case 0:
    case 1:
      if (!own_map()) return;
      // Without physical sizes the map starts unset, and the geometric minimum below decides
      // alone.
      std::fill(g.backmap + 1, g.backmap + npb + 1, s.hphy_flag == 0 ? kUnset : s.hphydef);
      break;
    case 2:
      if (!own_map()) return;
      creer_cartephy(w, g.backmap);
      if (failed(w)) return;
      break;
    case 3:
      if (!read_file(".back.bb", 2)) return;
      for (int p = 1; p <= g.nbackmap; ++p) g.backmap[p] = std::clamp(g.backmap[p], s.hphymin, s.hphymax);
      break;
    case 4:
      if (!own_map()) return;
      for (int p = 1; p <= npb; ++p) g.backmap[p] = g.sizemap ? g.sizemap[p] : kUnset;
      break;
    case 5:
      if (!read_file(".bb", 1)) return;
      pxr_sizemap_from_file_points(w);
      break;
    default:
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "init_mesh_disc: hphy_flag %d\n", s.hphy_flag);
      return;
  }
  if (s.hgeo_flag != 0) {
    if (verbosity(w) > 9) xo_send(w, "Computing the geometric map at %d points\n", npb);
    double *geo = ondrel_alloc<double>(w, std::max(npb, 0) + 1LL, "cartegeo");
    if (!geo) return;
    // Points that the geometric pass does not reach keep kUnset and so leave the physical size as
    // it is.
    std::fill(geo, geo + npb + 1, kUnset);
    pxr_background_geometric_sizes(w, geo);
    // The loop stops on an earlier failure, but geo is still freed before the status is tested.
    for (int p = 1; p <= npb && !failed(w); ++p) g.backmap[p] = std::min(g.backmap[p], geo[p]);
    quorvane_free(geo);
    if (failed(w)) return;
  }
  const xos_patch *B = g.BACKC3D;
  for (int i = 1; B && i <= B->nc; ++i) {
    const xos_curve &c = B->TC[i];
    if (!c.iglopc) continue;
    auto point_ok = [&](int p) { return p >= 1 && p <= npb; };
    // A curve with no interior point has a single edge, so its ends need no size above that
    // length; hgeomin keeps a tiny curve from pulling them down further.
    if (s.size_computation && c.n == 2 && c.s3d) {
      const double L = std::max(c.s3d[2] - c.s3d[1], s.hgeomin);
      for (int k : {1, 2})
        if (point_ok(c.iglopc[k])) g.backmap[c.iglopc[k]] = std::min(g.backmap[c.iglopc[k]], L);
    }
    // Imposed sizes replace the map's value, even a smaller one, so this comes after the minima.
    // The mark in backflags tells the gradation which points they are.
    if (c.imposed && c.carte)
      for (int k = 1; k <= c.n; ++k)
        if (point_ok(c.iglopc[k])) g.backmap[c.iglopc[k]] = c.carte[k], g.backflags[c.iglopc[k]] = 1;
  }
  // Proximity sizes enter before the gradation, so that their reductions are spread to the
  // neighbouring points.
  if (w->use_volume_proximity) {
    pxr_apply_volume_proximity(w);
    if (failed(w)) return;
  }
  // The gradation, alternating with the equalisation over periodic copies
  // until that changes less than 5 %; without periodicity one grading is all.
  for (int round = 1; round <= 3; ++round) {
    if (s.gradation_iterations > 0) {
      if (s.hphy_flag == 3) {
        gradate_vol(w);
        if (failed(w)) return;
        char name[sizeof w->file_name];
        // This file is only an extra output, so a name that does not fit skips it without an
        // error.
        const int n = std::snprintf(name, sizeof name, "%s-metricmap.bb", w->xos.prefix);
        if (n >= 0 && n < static_cast<int>(sizeof name) && xo_dir_file_name(w, name))
          write_size_bb(w, g.backmap, g.nbackmap);
      } else {
        // The saved flag has to be back by now, because gradate_surf_vol chooses its anisotropic
        // step by it.
        if (hgeo > 9) s.hgeo_flag = hgeo;
        gradate_surf_vol(w);
      }
      if (failed(w)) return;
    }
    if (!g.has_periodicity) return;
    // Equalising can steepen the map around the periodic copies, which is why another grading
    // follows a change of 0.05 or more, up to three rounds.
    const double dmax = pxr_periodic_equalise_sizes(w);
    if (failed(w) || dmax < 0.05) return;
  }
}

// Lowers a record so that its size along u drops from s to t, with hb as the lower limit for h1.
// Nothing happens if h2 is already at or below hb, or if s is not above t.
void pxr_aniso_limit_along(xow *, pxr_aniso_size *rec, const double u[3], double s, double t, double hb) {
  if (hb >= rec->h2 || s <= t) return;
  const double r = t / s;
  // If h1 stays at or above hb, both sizes shrink alike and the shape is kept: h1 1, h2 4, s 2, t
  // 1 and hb 0.4 give 0.5 and 2.
  if (hb <= rec->h1 * r) {
    rec->h1 *= r;
    rec->h2 *= r;
    return;
  }
  // h1 becomes hb, h2 such that the size along u becomes t.
  const qv::vec3 n = qv::cross(qv::vec3::of(rec->dir1), qv::vec3::of(rec->dir2));
  const double wd = qv::dot3(rec->dir1, u), g = qv::dot(n, qv::vec3::of(u)), v = qv::dot3(rec->dir2, u);
  // The size t along u satisfies 1/t² = (wd² + g²)/h1² + v²/h2², so B is what remains for dir2
  // once h1 is hb. With h1 1, h2 4, u along dir2, s 4, t 2 and hb 0.8, B is 0.25 and h2 becomes 2.
  const double B = 1 / (t * t) - (wd * wd + g * g) / (hb * hb);
  // A negative B makes v² / B negative, so the comparison picks hb and no root of a negative
  // number is taken. Near zero the old ratio of h2 to h1 is kept instead, which is why h1 is
  // overwritten last.
  if (std::fabs(B) > 1e-12)
    rec->h2 = hb * hb >= v * v / B ? hb : std::sqrt(v * v / B);
  else
    rec->h2 = rec->h2 * hb / rec->h1;
  rec->h1 = hb;
}

// Searches between a and b for the largest size whose gradation towards hc over length L stays
// within goal. It takes a as the acceptable side, and needs positive sizes that differ from hc, as
// equal ones give 0 / 0.
double pxr_aniso_bisect_size(double a, double b, double hc, double L, double goal) {
  auto shock = [&](double f) {
    const double q = hc / f, l = std::log(q);
    return l / ((q - 1) / hc / l * L);
  };
  double f = (a + b) / 2;
  // Nine halvings narrow the interval to 1/512 of its width: from 1 to 2, to about 0.002.
  for (int k = 0; k < 9; ++k) {
    if (shock(f) <= goal)
      a = f;
    else
      b = f;
    f = (a + b) / 2;
  }
  // If the last midpoint fails the goal, the lower side is returned, so the error falls towards
  // the smaller size.
  return shock(f) <= goal ? f : a;
}

// Returns the gradation found before any correction, or 0 if the edge needs none. The records are
// changed in place; bg and bh are the lower limits handed to pxr_aniso_limit_along.
double pxr_aniso_grade_edge(xow *w, pxr_aniso_size *rg, const double ug[3], double bg, pxr_aniso_size *rh,
                            const double uh[3], double bh, double J, double goal, int *lowered) {
  if (lowered) *lowered = 0;
  if (!(J > 0)) return 0;
  double M = pxr_aniso_size_along(rg, ug), N = pxr_aniso_size_along(rh, uh);
  // After the swap rg is the end with the smaller size. Record, direction and limit must move
  // together; only the local pointers change, not the caller's records.
  if (M > N) {
    std::swap(M, N);
    std::swap(rg, rh);
    std::swap(ug, uh);
    std::swap(bg, bh);
  }
  // Nearly equal sizes are left out, since their logarithm approaches 0 and is a divisor below.
  if (!(M > 0) || N / M < 1.000001) return 0;
  const double O = std::log(N / M);
  // The length in the size field of a size growing geometrically from M to N.
  const double L = (N / M - 1) / N / O * J;
  if (!(O > 0) || !(L > 0) || O / L <= goal) return 0;
  // Z * N is the size that growth at the goal's rate reaches from M over L. Continuing the numbers
  // with a goal of 0.2, Z is 0.77 and the larger size goes from 2 to about 1.54.
  const double Z = M / N * std::exp(goal * L);
  const double h2 = rh->h2, g2 = rg->h2;
  pxr_aniso_limit_along(w, rh, uh, N, std::max(M, Z * N), bh);
  // If the larger end could not give way, for instance because of its limit bh, the smaller end is
  // reduced instead: smaller sizes there make the edge longer in the size field, which lowers the
  // gradation.
  if (!(rh->h2 < h2)) pxr_aniso_limit_along(w, rg, ug, M, pxr_aniso_bisect_size(bg, M, bh, J, goal), bg);
  // The change is judged by h2 alone, compared with the values saved before the two calls.
  if (lowered) *lowered = rh->h2 < h2 || rg->h2 < g2;
  return O / L;
}
