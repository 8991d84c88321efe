// The per-face loop with the older patch meshers: each face is copied into
// the shared work structure (its points with their (u,v) metrics and its
// boundary segments), meshed by the 2D Delaunay patch mesher (and the quad
// mesher for quadrilaterals) with the capacity grown on demand, and read
// back into its (u,v) mesh.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plexura/kernel/generation/pxr_face_boundary.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "plexura/kernel/xoqms_m/xoqms.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kFixedCapacity = 100000;
constexpr int kMaxDoublings = 10;
constexpr int kCapacityCap = 1 << 30;

plexura_process *process_of(const pxr_face *face) { return face->cad_state->process; }
xow *work_of(const pxr_face *face) { return process_of(face)->work; }
bool graded(const pxr_settings &s) { return s.gradation != 0 || s.volume_gradation != 0; }
bool automatic_capacity(const plexura_process *process) { return (process->flags & kPxrProcessUnlimitedPoints) != 0; }

void set_capacity(xow *w, std::int32_t m) { w->xos.memory = w->xo2d.memory = w->xo2d.maxc = w->xo2d.maxs = m; }

// The patch's work size b (degenerated edges weigh as the longest other
// line) and b * b / 12 in 64 bits, capped.
std::int32_t capacity_estimate(const pxr_face *face) {
  long long degenerated = 0, longest = 0;
  for (int p = 0; p < face->edge_count; ++p) {
    const pxr_face_edge &e = face->edges[p];
    if (e.flags & kPxrEdgeDegenerate) ++degenerated;
    else longest = std::max<long long>(longest, e.line_vertex_count);
  }
  long long b = longest * degenerated + (face->uvmesh ? face->uvmesh->point_count : 0);
  if (degenerated >= 2) b *= 2;
  return static_cast<std::int32_t>(std::min<long long>(b * b / 12, kCapacityCap));
}

// The (u,v) metric of point i (1-based) of the face's mesh into vertex p.
int load_metric(pxr_face *face, int i, xotms_vertex &p) {
  pxr_process_cad *cs = face->cad_state;
  const pxr_settings &s = *cs->process->settings;
  const pxr_uvmesh &m = *face->uvmesh;
  const int v = face->local_map[i - 1];
  const double *uv = m.points + 2LL * (i - 1);
  const double *x = v >= 0 ? cs->vertex_xyz + 3LL * v : nullptr;
  double out[3] = {};
  if (s.anisotropic) {
    pxr_metric metric = v >= 0 ? pxr_metric_load(cs->vertex_metrics + 9LL * v) : pxr_metric{};
    if (!graded(s) || v < 0)
      if (int status = pxr_face_metric(face, uv, x, &metric)) return status;
    pxr_metric_tensor tensor{};
    if (int status = pxr_metric_to_tensor(metric, &tensor)) return status;
    if (int status = pxr_uv_metric_from_3d_metric(face, 1, uv, tensor, out)) return status;
    p.h = 0;
  } else {
    float size = v >= 0 ? cs->vertex_metrics[9LL * v] : 0;
    if (v < 0)
      if (int status = pxr_face_iso_size(face, uv, x, &size)) return status;
    if (int status = pxr_uv_metric_from_iso_size(face, 1, uv, out, size)) return status;
    p.h = size;
  }
  p.m11 = out[0], p.m12 = out[1], p.m22 = out[2];
  const double det = out[0] * out[2] - out[1] * out[1];
  p.mdet = det > 0 ? std::sqrt(det) : 0;
  return 0;
}

// The face's work structure error code, handed to the reports and cleared.
int reported_code(pxr_face *face, int) {
  xow *w = work_of(face);
  const int code = w->error.status;
  // The patch mesher's own words go with its code.
  if (code != 0 && w->error.text[0]) pxr_gen_message(process_of(face), 0, w->error.text);
  w->error = {};
  return code;
}

// Grows the four capacities to m and the vertex arrays with them; on a
// failure the previous capacity comes back and false is returned.
bool grow_to(xow *w, std::int32_t m, std::int32_t previous) {
  set_capacity(w, m);
  xotms_resize_vertex_arrays(w);
  if (!w->error.status) return true;
  w->error = {};
  set_capacity(w, previous);
  xotms_resize_vertex_arrays(w);
  w->error = {};
  return false;
}

// The patch handed over again after its arrays grew: a later pass's
// background first.
int reload(pxr_face *face) {
  if (process_of(face)->pass > 1)
    if (int status = pxr_load_patch_background(face)) return status;
  return pxr_load_patch(face);
}

// Runs the triangle mesher with up to ten doublings of the capacity while
// it runs out of room. 0, -5 or -1; the grown capacity stays until the
// patch is read back.
int mesh_triangles_with_growth(pxr_face *face) {
  plexura_process *process = process_of(face);
  xow *w = process->work;
  const bool automatic = automatic_capacity(process);
  xotms_mesh_patch(w);
  for (int k = 0; k < kMaxDoublings && automatic && w->error.status == 2; ++k) {
    const std::int32_t now = w->xo2d.memory;
    w->error = {};
    if (!grow_to(w, static_cast<std::int32_t>(std::min<long long>(2LL * now, kCapacityCap)), now)) {
      w->error.status = 2;
      return -1;
    }
    if (reload(face) != 0) return -1;
    ++process->patch_capacity_doublings;
    xotms_mesh_patch(w);
  }
  const int code = w->error.status;
  return code == 0 ? 0 : code == 2 ? kNoMemory : -1;
}

// The new points of a run into the face's (u,v) mesh, the four box
// corners after them; false when memory runs out.
template <class Vertices>
bool append_points(pxr_face *face, int nv, const Vertices &vx) {
  pxr_uvmesh &m = *face->uvmesh;
  const int fresh = nv - 4 - m.point_count;
  if (fresh < 0) return true;
  if (pxr_uvmesh_reserve_ints(face, fresh) != 0) return false;
  if (pxr_uvmesh_reserve(face->uvmesh, fresh + 4, 0) != 0) return false;
  for (int g = m.point_count + 1; g <= nv - 4; ++g) {
    m.points[2 * m.point_count] = vx[g].u;
    m.points[2 * m.point_count + 1] = vx[g].v;
    face->local_map[m.point_count] = -1;
    ++m.point_count;
  }
  face->local_map_used = m.point_count;
  for (int c = 1; c <= 4; ++c) {
    m.points[2LL * (m.point_count + c - 1)] = vx[nv - 4 + c].u;
    m.points[2LL * (m.point_count + c - 1) + 1] = vx[nv - 4 + c].v;
  }
  return true;
}

// Stores the elements given by `element(k, kind, v, ref)` for k = 1..count:
// inside ones (subdomain in 1..s) first with their subdomain as mark, the
// others after them with 0; degenerate ones dropped.
template <class Element>
int store_elements(pxr_face *face, int count, int s, Element &&element) {
  pxr_uvmesh &m = *face->uvmesh;
  if (pxr_uvmesh_reserve(face->uvmesh, 0, count) != 0) return kNoMemory;
  m.subdomain_count = s;
  m.element_count = m.inside_count = 0;
  for (int outside = 0; outside < 2; ++outside)
    for (int k = 1; k <= count; ++k) {
      int kind = 0, v[4] = {}, ref = 0;
      if (!element(k, &kind, v, &ref)) continue;
      const bool inside = ref >= 1 && ref <= s;
      if (inside == (outside != 0)) continue;
      int *e = m.elements + 6LL * m.element_count++;
      e[0] = kind;
      for (int j = 0; j < 4; ++j) e[1 + j] = j < kind ? v[j] : 0;
      e[5] = inside ? ref : 0;
      if (inside) ++m.inside_count;
    }
  return 0;
}

}  // namespace

int pxr_prepare_patch_meshers(plexura_process *process) {
  xow *w = process->work;
  pxr_process_cad *cs = process->cad_state;
  if (!w || !cs) return -1;
  if (process->pass <= 1) {
    xo2d_settings &d = w->xo2d;
    d.communication = 2;
    // A limit the user set stays the patch capacity; else it starts fixed and grows.
    const std::int32_t start = process->patch_capacity_start > 0 ? process->patch_capacity_start : kFixedCapacity;
    set_capacity(w, automatic_capacity(process) || w->xos.memory < 1 ? start : w->xos.memory);
    d.Ng = 128;
    d.ngp = d.imposed_flag = d.formatted = d.file_h = d.optim = d.insert = d.frontal = 1;
    d.smooth = 8;
    d.subdomains = -1;
    d.edgelengthmax = 2.05;
    d.edgelengthmin = 0.45;
    std::snprintf(d.element_bms, sizeof d.element_bms, "p1");
    d.LSS = 0.5;
    d.coiter = 1500;
    d.edgesizemax = w->xos.edgesizemax = 1e38;
    d.gradation = w->xos.gradation = process->settings->gradation;
    w->current_pipeline = 1;
  } else {
    w->xos.background = 1;
  }
  xotms_alloc_mesh_arrays(w);
  if (w->error.status) return -1;
  std::int32_t n = 0, bv = 0, be = 0;
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    if (!(f.flags & kPxrFaceToMesh)) continue;
    long long total = f.point_count;
    for (int p = 0; p < f.edge_count; ++p) total += f.edges[p].line_vertex_count;
    n = static_cast<std::int32_t>(std::max<long long>(n, std::min<long long>(total, kCapacityCap)));
    if (process->pass > 1 && f.background && f.background->uvmesh) {
      bv = std::max(bv, f.background->uvmesh->point_count + 4);
      be = std::max(be, f.background->uvmesh->element_count);
    }
  }
  w->xos_glo.ns = cs->face_count;
  const std::int32_t counts[4] = {n, n, bv, be};
  xotms_alloc_boundary_arrays(w, counts);
  if (w->error.status) return w->error.status == 2 ? kNoMemory : -1;
  return 0;
}

int pxr_load_patch(pxr_face *face) {
  xow *w = work_of(face);
  xoqms_msh &m = w->msh;
  const pxr_uvmesh &u = *face->uvmesh;
  const int nv = u.point_count;
  // Full quadrangles: each patch edge spans two segments, the point between
  // them its midpoint, so that the all-quadrilateral cut gives the segments back.
  const bool full_quads = std::strcmp(face->element_kind, "q1.1") == 0;
  const int segments = pxr_face_segment_count(face);
  const int ne = full_quads ? segments / 2 : segments;
  if (!m.vx.holds(nv) || !m.ee.holds(ne)) return kNoMemory;
  if (full_quads) {
    qv::key_map_free(face->midpoint_map);
    face->midpoint_map = ne >= 1 ? qv::key_map_new<qv::pair_key>(ne, ne) : nullptr;
    if (!face->midpoint_map) return kNoMemory;
  }
  for (int i = 1; i <= nv; ++i) {
    xotms_vertex &p = m.vx[i];
    p = {};
    p.u = u.points[2 * i - 2], p.v = u.points[2 * i - 1];
    if (int status = load_metric(face, i, p)) return status;
  }
  auto wrong_cad = [face] {
    plexura_process *process = process_of(face);
    std::snprintf(process->message, sizeof process->message, "Wrong CAD specifications for face %d\n", face->id);
    pxr_gen_message(process, 0, process->message);
    return -1;
  };
  int k = 0, first = 0, middle = 0;  // the pending first segment of a full-quad edge
  const int status = pxr_for_each_boundary_segment(face, [&](int a, int b, const pxr_face_edge &e) {
    if (a == b) return wrong_cad();
    const int kind = (e.flags & kPxrEdgeProperty1) ? 2 : 1;
    if (!full_quads) {
      m.ee[++k] = {a, b, 0, 0, 0, kind};
      return 0;
    }
    if (middle == 0) {
      first = a, middle = b;
      return 0;
    }
    // Two segments that do not follow each other, or fold back, make no edge.
    if (a != middle || b == first) return wrong_cad();
    m.ee[++k] = {first, b, middle, 0, 0, kind};
    if (!qv::key_map_put(face->midpoint_map, qv::int_pair{first, b}, middle)) return kNoMemory;
    middle = 0;
    return 0;
  });
  if (status) return status;
  // A segment left without its pair would leave the boundary open.
  if (middle != 0) return wrong_cad();
  m.nv = nv, m.ne = k, m.nsd = -1;  // subdomains found by the mesher
  // The patch box is the points' own: the mesher puts its corners around it.
  m.umin = m.umax = nv > 0 ? u.points[0] : 0;
  m.vmin = m.vmax = nv > 0 ? u.points[1] : 0;
  for (int i = 1; i < nv; ++i) {
    m.umin = std::min(m.umin, u.points[2 * i]), m.umax = std::max(m.umax, u.points[2 * i]);
    m.vmin = std::min(m.vmin, u.points[2 * i + 1]), m.vmax = std::max(m.vmax, u.points[2 * i + 1]);
  }
  m.mem_nsizes = nv;
  m.mem_sizekind = process_of(face)->settings->anisotropic ? 6 : 1;
  return 0;
}

int pxr_load_patch_background(pxr_face *face) {
  xow *w = work_of(face);
  xoqms_msh &m = w->msh;
  const pxr_background_mesh *b = face->background;
  if (!b || !b->uvmesh || !b->metrics) return -1;
  const pxr_uvmesh &u = *b->uvmesh;
  const int nv = u.point_count + 4;
  if (!m.bvx.holds(nv)) return kNoMemory;
  const bool aniso = process_of(face)->settings->anisotropic != 0;
  m.bnv = nv, m.bnt = u.element_count, m.bnsd = u.subdomain_count;
  m.mem_bg_nsizes = u.point_count, m.mem_bg_sizekind = aniso ? 6 : 1;
  for (int i = 1; i <= nv; ++i) {
    xotms_bg_vertex &p = m.bvx[i];
    p = {};
    p.u = u.points[2LL * (i - 1)], p.v = u.points[2LL * (i - 1) + 1];
    if (i > u.point_count) continue;  // the box corners get no size
    const double uv[2] = {p.u, p.v};
    const int robust = i <= u.boundary_point_count ? 1 : 0;
    const float *metric = b->metrics + 9LL * (i - 1);
    double out[3] = {};
    if (aniso) {
      pxr_metric_tensor tensor{};
      if (int status = pxr_metric_to_tensor(pxr_metric_load(metric), &tensor)) {
        std::printf("OOOOOOOOOOOOO : %d\n", i);
        return status;
      }
      if (int status = pxr_uv_metric_from_3d_metric(face, robust, uv, tensor, out)) {
        std::printf("ERROR projecting aniso sizemap at face with id %d point %d\n", face->id, i);
        return status;
      }
    } else {
      if (int status = pxr_uv_metric_from_iso_size(face, robust, uv, out, metric[0])) return status;
      p.extra[0] = metric[0];
    }
    p.m11 = out[0], p.m12 = out[1], p.m22 = out[2];
    const double det = out[0] * out[2] - out[1] * out[1];
    p.extra[1] = det > 0 ? std::sqrt(det) : 0;
  }
  std::snprintf(w->xo2d.element_bms, sizeof w->xo2d.element_bms, "%.7s", face->element_kind);
  return 0;
}

int pxr_read_patch_triangles(pxr_face *face) {
  const xoqms_msh &m = work_of(face)->msh;
  if (!m.vx.holds(m.nv) || !m.sx.holds(m.nt)) return -1;
  if (!append_points(face, m.nv, m.vx)) return kNoMemory;
  return store_elements(face, m.nt, m.nsd, [&](int t, int *kind, int v[4], int *ref) {
    const xotms_simplex &s = m.sx[t];
    for (int j = 0; j < 3; ++j) v[j] = s.vertices[j];
    *kind = 3, *ref = s.ref;
    return v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
  });
}

int pxr_read_patch_quads(pxr_face *face) {
  const xoqms_msh &m = work_of(face)->msh;
  // Full quadrangles are the cut (bis) mesh, whose count leaves out the box
  // corners kept in the four slots after it; it holds only inside elements.
  const bool full_quads = std::strcmp(face->element_kind, "q1.1") == 0;
  const xoqms_array<xoqms_complix> &list = full_quads ? m.cbx : m.cx;
  const int count = full_quads ? m.ncbx : m.ncx;
  const int nv = full_quads ? m.nv + 4 : m.nv;
  if (!m.qvx.holds(nv) || !list.holds(count)) return -1;
  if (!append_points(face, nv, m.qvx)) return kNoMemory;
  return store_elements(face, count, m.nsd, [&](int k, int *kind, int v[4], int *ref) {
    const xoqms_complix &c = list[k];
    int q[4] = {c.vertex[0], c.vertex[1], c.vertex[2], c.corner_count == 3 ? c.vertex[2] : c.vertex[3]};
    *ref = c.reference;
    // A repeated corner leaves the triangle of the three others.
    int n = 0;
    for (int j = 0; j < 4; ++j)
      if (q[j] != q[(j + 3) % 4]) v[n++] = q[j];
    if (n == 4) {
      *kind = 4;
      return true;
    }
    *kind = 3;
    return n == 3 && v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
  });
}

int pxr_mesh_patch_deprecated(pxr_face *face) {
  plexura_process *process = process_of(face);
  xow *w = process->work;
  xo_seed_random(w, 1);  // every face starts from the same sequence
  // Grown on demand, the capacity starts at the patch's estimate and never
  // below its own points (it stays as it was when that fails).
  const std::int32_t entry_capacity = w->xo2d.memory;
  if (automatic_capacity(process)) {
    const std::int32_t need = std::max(capacity_estimate(face), static_cast<std::int32_t>(face->uvmesh->point_count));
    if (need > entry_capacity) grow_to(w, need, entry_capacity);
  }
  int status = pxr_load_patch(face);
  if (status == 0) {
    xo2d_settings &d = w->xo2d;
    const bool aniso = process->settings->anisotropic != 0;
    d.metric_flag = aniso ? 2 : 1;
    d.geom_flag = aniso ? 3 : 2;
    d.file_interpol = d.interpol_flag = 0;
    d.is = face->index + 1;
    // Later passes mesh on the previous mesh as background.
    const bool later = process->pass > 1 && face->background;
    d.adapt = d.bg = later ? 1 : 0;
    if (later) status = pxr_load_patch_background(face);
  }
  if (status == 0) {
    xo2d_settings &d = w->xo2d;
    const bool triangles = std::strcmp(face->element_kind, "p1") == 0;
    const bool quads = std::strcmp(face->element_kind, "q1.0") == 0 || std::strcmp(face->element_kind, "q1.1") == 0;
    if (!triangles && !quads) {
      std::snprintf(process->message, sizeof process->message, "Face %d: element %s is not known\n", face->id,
                    face->element_kind);
      pxr_gen_message(process, 0, process->message);
      status = -1;
    } else {
      const char *kind = triangles ? "p1" : face->element_kind;
      std::snprintf(d.element, sizeof d.element, "%.7s", kind);
      std::snprintf(d.element_mc, sizeof d.element_mc, "%.7s", kind);
      status = mesh_triangles_with_growth(face);
      if (status == 0 && triangles) status = pxr_read_patch_triangles(face);
      if (status == 0 && quads) {
        w->msh.metric_scale = w->msh.scale2;
        w->msh.metric_kind = w->msh.aniso ? 3 : 1;
        pxr_alloc_msh_arrays(w, w->msh.nv, w->msh.nt);
        if (!w->error.status) xoqms_mesh(w);
        const int code = w->error.status;
        status = code == 0 ? pxr_read_patch_quads(face) : code == 2 ? kNoMemory : -1;
      }
    }
  }
  // The capacity a patch grew to goes back once its mesh is read.
  if (w->xo2d.memory != entry_capacity && !grow_to(w, entry_capacity, entry_capacity) && status == 0) status = -1;
  pxr_background_free(face->background);
  face->background = nullptr;
  return status;
}

int pxr_mesh_faces_deprecated(pxr_process_cad *model) {
  if (!model || !model->process) return -1;
  plexura_process *process = model->process;
  if (process->pass > 1)
    if (int status = pxr_faces_keep_background(model)) return status;
  static constexpr pxr_face_loop_road kPatchMeshers = {
      pxr_mesh_patch_deprecated, reported_code, " The CAD face with id %d cannot be meshed (%d)\n", true};
  xow *work = process->work;
  if (!work) return -1;
  // The surface settings the pass borrows are the older path's own: they
  // come back as they were, so that a later run of either pipeline finds them.
  struct borrowed {
    xow *w;
    xos_settings xos;
    std::int32_t ns;
    explicit borrowed(xow *x) : w(x), xos(x->xos), ns(x->xos_glo.ns) {}
    ~borrowed() {
      w->xos.memory = xos.memory, w->xos.edgesizemax = xos.edgesizemax, w->xos.gradation = xos.gradation;
      w->xos.background = xos.background;
      w->xos_glo.ns = ns;
    }
  } keep(work);
  int status = pxr_prepare_patch_meshers(process);
  if (status == 0) status = pxr_mesh_faces_on(model, kPatchMeshers);
  xow *w = work;
  if (status != 0 && w->error.status && w->error.text[0]) pxr_gen_message(process, 0, w->error.text);
  xotms_free_mesh_arrays(w);
  return status;
}
