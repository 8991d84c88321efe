// Surface evaluation with a clamped retry, and the answers to the patch
// meshers' size questions: from the current pipeline's process while the
// work structure says it meshes one, from the older core otherwise.

#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// The process whose faces the patch meshers work on, or none.
plexura_process *current_process(const xow *w) {
  if (!w || !w->current_pipeline || !w->session) return nullptr;
  return w->session->process;
}

const pxr_outside_entries *entries_of(const xow *w) {
  return w && w->session && w->session->entries ? w->session->entries : pxr_default_outside_entries();
}

pxr_face *face_of(plexura_process *process, int patch) { return &process->cad_state->faces[patch - 1]; }

// A point numbered below the (u,v) mesh's boundary count lies on the face's
// boundary.
int boundary_flag(const pxr_face *face, int point) {
  return face->uvmesh && point < face->uvmesh->boundary_point_count ? 1 : 0;
}

// Coordinates of point j of a face: the vertex table's for a boundary
// point, the given ones or the surface's otherwise.
void point_of(plexura_process *process, int i, int j, const double uv[2], const double *given,
              double out[3]) {
  const pxr_face &f = process->cad_state->faces[i];
  const pxr_process_cad &cs = *process->cad_state;
  if (f.uvmesh && j < f.uvmesh->boundary_point_count && j >= 1 && j - 1 < f.local_map_used) {
    const int g = f.local_map[j - 1];
    if (g >= 0 && g < cs.vertex_used) {
      for (int k = 0; k < 3; ++k) out[k] = cs.vertex_xyz[3 * g + k];
      return;
    }
  }
  if (given) {
    for (int k = 0; k < 3; ++k) out[k] = given[k];
    return;
  }
  out[0] = out[1] = out[2] = 0;
  plexura_process_face_point(process, i, uv, out);
}

}  // namespace

int plexura_process_face_point(plexura_process *process, int i, const double uv[2], double xyz[3]) {
  return pxr_cad_face_point(process->cad_state->faces[i].cad_face, uv, xyz);
}

int plexura_process_face_first_derivatives(plexura_process *process, int i, const double uv[2], double su[3],
                                           double sv[3]) {
  return pxr_cad_face_first_derivatives(process->cad_state->faces[i].cad_face, uv, su, sv);
}

double plexura_process_length2(plexura_process *process, int i, int j1, int j2, const double uv1[2],
                               const double uv2[2], double h1, double h2, const double *x1, const double *x2,
                               double *d2) {
  double p1[3], p2[3];
  point_of(process, i, j1, uv1, x1, p1);
  point_of(process, i, j2, uv2, x2, p2);
  const double d = qv::dist2_3(p1, p2);
  if (d2) *d2 = d;
  const double m = pxr_process_entries(process)->pxr_log_mean_inverse_size(h1, h2);
  return m * m * d;
}

double plexura_process_triangle_shape_metric(plexura_process *process, int i, const double *uv1,
                                             const double *uv2, const double *uv3, double normal[3],
                                             const double *x1, const double *x2, const double *x3,
                                             int check) {
  normal[0] = normal[1] = normal[2] = 0;
  const double e12[3] = {x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
  const double e13[3] = {x3[0] - x1[0], x3[1] - x1[1], x3[2] - x1[2]};
  double n[3];
  qv::cross3(e12, e13, n);
  const double area = std::sqrt(qv::dot3(n, n));
  if (area == 0) return 0;
  for (int k = 0; k < 3; ++k) normal[k] = n[k] / area;
  const double sum = qv::dist2_3(x1, x2) + qv::dist2_3(x1, x3) + qv::dist2_3(x2, x3);
  if (sum == 0) return 0;
  double shape = area / sum;

  // An edge collapsed in space but long in (u,v) sits on a pole: no
  // orientation can be read there.
  const pxr_face &f = process->cad_state->faces[i];
  const xos_settings *xos = process->work ? &process->work->xos : nullptr;
  const double eps1 = xos ? xos->topo_eps1 : 0, pardom = xos ? xos->eps_pardom : 0;
  const double *xs[3] = {x1, x2, x3};
  const double *uvs[3] = {uv1, uv2, uv3};
  static constexpr int kEdges[3][2] = {{0, 1}, {2, 0}, {1, 2}};
  for (const auto &e : kEdges) {
    if (qv::dist2_3(xs[e[0]], xs[e[1]]) > eps1 * eps1) continue;
    const double du = (uvs[e[1]][0] - uvs[e[0]][0]) * f.u_extent;
    const double dv = (uvs[e[1]][1] - uvs[e[0]][1]) * f.v_extent;
    if (du * du + dv * dv > pardom * pardom) return shape;
  }
  if (check) {
    const double centroid[2] = {(uv1[0] + uv2[0] + uv3[0]) / 3, (uv1[1] + uv2[1] + uv3[1]) / 3};
    double su[3] = {}, sv[3] = {}, sn[3];
    plexura_process_face_first_derivatives(process, i, centroid, su, sv);
    qv::cross3(su, sv, sn);
    const double len = std::sqrt(qv::dot3(sn, sn));
    if (len > 0) {
      for (double &c : sn) c /= len;
      if (qv::dot3(sn, normal) < -0.81) shape = -shape;
    }
  }
  return shape;
}

double plexura_process_triangle_shape(plexura_process *process, int i, const double *uv1, const double *uv2,
                                      const double *uv3, double normal[3]) {
  double x1[3] = {}, x2[3] = {}, x3[3] = {};
  plexura_process_face_point(process, i, uv1, x1);
  plexura_process_face_point(process, i, uv2, x2);
  plexura_process_face_point(process, i, uv3, x3);
  return plexura_process_triangle_shape_metric(process, i, uv1, uv2, uv3, normal, x1, x2, x3, 1);
}

int pxr_check_interrupt(xow *w) {
  if (!w || !w->session) return 0;
  int status = 0;
  w->session->base->poll(&status);  // the stop flag alone counts
  w->interrupted = status != 0;
  return status;
}

void pxr_xotms_metric(xow *w, int patch, int point, const double uv[2], double metric[6]) {
  const pxr_outside_entries *e = entries_of(w);
  plexura_process *process = current_process(w);
  if (!process) return e->pxr_aniso_geometric_metric(w, patch, point, uv, metric);
  float m[9] = {}, t[6] = {};
  if (e->pxr_face_metric(face_of(process, patch), uv, nullptr, m) != 0) return;
  e->pxr_metric_to_tensor(m, t);
  for (int k = 0; k < 6; ++k) metric[k] = t[k];
}

void pxr_xotms_size_hinted(xow *w, int patch, int point, const double uv[2], double *size) {
  const pxr_outside_entries *e = entries_of(w);
  plexura_process *process = current_process(w);
  if (!process) return e->set_hgeos_kappa(w, patch, point, uv, size);
  float h = 0;
  if (e->pxr_face_iso_size(face_of(process, patch), uv, nullptr, &h) == 0) *size = h;
}

void pxr_xotms_size(xow *w, int patch, const double uv[2], double *size) {
  const pxr_outside_entries *e = entries_of(w);
  plexura_process *process = current_process(w);
  if (!process) return e->set_hphys(w, patch, uv, size);
  float h = 0;
  if (e->pxr_face_physical_size(face_of(process, patch), uv, nullptr, &h) == 0) *size = h;
}

void pxr_xotms_aniso_metric_in_uv(xow *w, int patch, int point, const double uv[2], const double metric[6],
                                  double out[3]) {
  const pxr_outside_entries *e = entries_of(w);
  plexura_process *process = current_process(w);
  if (!process) return e->pxr_aniso_metric_in_uv(w, patch, point, uv, metric, out);
  pxr_face *face = face_of(process, patch);
  float m[6];
  for (int k = 0; k < 6; ++k) m[k] = static_cast<float>(metric[k]);
  e->pxr_uv_metric_from_3d_metric(face, boundary_flag(face, point), uv, m, out);
}

void pxr_xotms_iso_metric_in_uv(xow *w, int patch, int point, const double uv[2], double size,
                                double out[3]) {
  const pxr_outside_entries *e = entries_of(w);
  plexura_process *process = current_process(w);
  if (!process) return e->pxr_iso_metric_in_uv(w, patch, point, uv, size, out);
  pxr_face *face = face_of(process, patch);
  e->pxr_uv_metric_from_iso_size(face, boundary_flag(face, point), uv, out, static_cast<float>(size));
}

double pxr_xotms_length2(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                         double h1, double h2, double *d2) {
  plexura_process *process = current_process(w);
  if (!process) return entries_of(w)->set_length2(w, patch, j1, j2, uv1, uv2, h1, h2, d2);
  return plexura_process_length2(process, patch - 1, j1, j2, uv1, uv2, h1, h2, nullptr, nullptr, d2);
}

double pxr_xotms_length2_xyz(xow *w, int patch, int j1, int j2, const double uv1[2], const double uv2[2],
                             double h1, double h2, const double x1[3], const double x2[3], double *d2) {
  plexura_process *process = current_process(w);
  if (!process) return entries_of(w)->set_length2_xyz(w, patch, j1, j2, uv1, uv2, h1, h2, x1, x2, d2);
  return plexura_process_length2(process, patch - 1, j1, j2, uv1, uv2, h1, h2, x1, x2, d2);
}

double pxr_xotms_triangle_shape(xow *w, int patch, const double *uv1, const double *uv2, const double *uv3,
                                double normal[3]) {
  plexura_process *process = current_process(w);
  if (!process) return entries_of(w)->pxr_triangle_shape(w, patch, uv1, uv2, uv3, normal);
  return plexura_process_triangle_shape(process, patch - 1, uv1, uv2, uv3, normal);
}

double pxr_xotms_triangle_shape_metric(xow *w, int patch, const double *uv1, const double *uv2,
                                       const double *uv3, double normal[3], const double *x1,
                                       const double *x2, const double *x3, int check) {
  plexura_process *process = current_process(w);
  if (!process)
    return entries_of(w)->pxr_triangle_shape_xyz(w, patch, uv1, uv2, uv3, normal, x1, x2, x3, check);
  return plexura_process_triangle_shape_metric(process, patch - 1, uv1, uv2, uv3, normal, x1, x2, x3, check);
}

int pxr_xotms_face_point(xow *w, int patch, const double uv[2], double xyz[3]) {
  plexura_process *process = current_process(w);
  if (!process) return entries_of(w)->pxr_core_face_point(w, patch, uv, xyz);
  return plexura_process_face_point(process, patch - 1, uv, xyz);
}

void pxr_xoqms_boundary_numbering(xow *w, int patch, int *map) {
  plexura_process *process = current_process(w);
  if (!process) return entries_of(w)->pxr_set_patch_boundary_iglopc(w, patch, map);
  const int n = face_of(process, patch)->local_map_used;
  for (int k = 1; k <= n; ++k) map[k] = k;
}

void pxr_xotms_load_patch_elements(xow *w, int patch, pxr_patch_loading *loading) {
  plexura_process *process = current_process(w);
  if (!process || !loading) return;
  const pxr_outside_entries *e = entries_of(w);
  const pxr_face_patch *record = face_of(process, patch)->patch;
  int count = 0, numbered = 0;
  const int n = record ? record->element_count : 0;
  for (int k = 0; k < n; ++k) {
    const int *el = record->elements + 6 * k;
    const int kind = el[0], a = el[1], b = el[2], c = el[3], d = el[4], tag = el[5];
    if (loading->element_mode == 4) {
      e->xotms_add_background_quadrangle(w, &count, a, b, c, kind == 4 ? d : c, tag);
    } else if (loading->element_mode == 3) {
      e->xotms_add_background_triangle(w, &count, a, b, c, tag);
      if (loading->element_numbers && count > 0)
        loading->element_numbers[count] = tag > 0 && tag <= loading->subdomain_count ? ++numbered : 0;
    }
  }
  loading->element_count = count;
}

xo_ms *pxr_xotms_patch_mesh(xow *w, int patch) {
  const xos_glo_block &g = w->xos_glo;
  if (current_process(w) || !g.TC2D || patch < 1 || patch > g.ns) return nullptr;
  return &g.TC2D[patch].ms2d;
}

namespace {

// The older path's background: the previous pass's 2D mesh of the patch,
// each element split into straight triangles.
int older_background_elements(xow *w, int patch) {
  const xos_glo_block &g = w->xos_glo;
  if (!g.BACKTC2D || patch < 1 || patch > g.ns) return 4;
  const xo_ms &b = g.BACKTC2D[patch].ms2d;
  const char *kind = b.element;
  const int nodes = std::strcmp(kind, "p1") == 0       ? 3
                    : std::strcmp(kind, "p2") == 0     ? 6
                    : kind[0] == 'q' && kind[1] == '1' ? 4
                    : kind[0] == 'q' && kind[1] == '2' ? 8
                                                       : 0;
  if (nodes == 0 || (b.jmax_F > 0 && (!b.F || !b.FRef))) return 4;
  const pxr_outside_entries *e = entries_of(w);
  int count = 0;
  for (int k = 1; k <= b.jmax_F && !w->error.status; ++k) {
    const std::int32_t *n = b.F + static_cast<long long>(nodes) * (k - 1);
    const int ref = b.FRef[k];
    switch (nodes) {
      case 3:
        e->xotms_add_background_triangle(w, &count, n[0], n[1], n[2], ref);
        break;
      case 4:
        e->xotms_add_background_quadrangle(w, &count, n[0], n[1], n[2], n[3], ref);
        break;
      case 6:
        xotms_add_background_p2_triangle(w, &count, n[0], n[1], n[2], n[3], n[4], n[5], ref);
        break;
      default:
        xotms_add_background_q2_quadrangle(w, &count, n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7], ref);
    }
  }
  if (w->error.status) return w->error.status;
  w->msh.bnt = count;
  return 0;
}

}  // namespace

int pxr_xotms_background_elements(xow *w, int patch) {
  plexura_process *process = current_process(w);
  if (!process) return older_background_elements(w, patch);
  // A later pass: the face's previous (u,v) mesh, six ints an element.
  if (const pxr_face *f = face_of(process, patch); f && f->background && f->background->uvmesh) {
    const pxr_uvmesh &u = *f->background->uvmesh;
    const pxr_outside_entries *e = entries_of(w);
    const bool quads = std::strncmp(w->xo2d.element_bms, "q1", 2) == 0;
    int count = 0;
    for (int k = 0; k < u.element_count && !w->error.status; ++k) {
      const int *el = u.elements + 6LL * k;
      const int kind = el[0], a = el[1], b = el[2], c = el[3], d = el[4], tag = el[5];
      if (quads)
        e->xotms_add_background_quadrangle(w, &count, a, b, c, kind == 4 ? d : c, tag);
      else
        e->xotms_add_background_triangle(w, &count, a, b, c, tag);
    }
    if (w->error.status) return w->error.status;
    w->msh.bnt = count;
    return 0;
  }
  pxr_patch_loading loading = {std::strncmp(w->xo2d.element_bms, "q1", 2) == 0 ? 4 : 3, w->msh.bnsd, 0, nullptr};
  pxr_xotms_load_patch_elements(w, patch, &loading);
  if (w->error.status) return w->error.status;
  w->msh.bnt = loading.element_count;
  return 0;
}
