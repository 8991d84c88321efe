// The (u, v) of the interior vertices of a periodic image patch: the copy
// of its master's 2D mesh placed in space by the periodic transformation is
// projected onto the image's face layer by layer from the patch boundary,
// and every vertex projected is snapped onto the face.

#include "plexura/kernel/deprecated/pxr_image_uv.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/containers/qv_containers.h"
#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/dravik/kernel/model/drv_surface_project.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"

namespace {

constexpr int kNoMemory = -5;
constexpr int kMissing = -1;
// A projection that used this many evaluations is not taken at its word; its distance to the face
// is measured as well.
constexpr int kEvaluationsSpent = 1000;

// Frees the set on each way out of the function. It reads s at destruction, so swapping the
// pointers of two holders also swaps which set is freed first.
struct set_release {
  qv::int_set *s;
  ~set_release() { qv::int_set_free(s); }
};

}  // namespace

// Works outwards in layers. K holds the vertices known from the layer before, K2 those projected
// in the current one, and an element with some but not all vertices in K gets its missing ones
// projected from a known neighbour's (u, v).
int pxr_recover_image_uv(xow *w, int is, const qv::key_multimap *boundary_lookup, int *failed) {
  xos_glo_block &g = w->xos_glo;
  const pxr_legacy_tables *t = w->session ? w->session->legacy : nullptr;
  const int f = pxr_face_of_patch(w, is);
  if (!t || !g.TC2D || is < 1 || is > g.ns || f < 1 || f > t->face_count || !t->faces) return kMissing;
  quorvane_cad_face_t *face = t->faces[f];
  xos_patch &r = g.TC2D[is];
  xo_ms &m = r.ms2d;
  // Scales with the model: a diagonal of 200 gives 0.002.
  const double tolerance = 1e-5 * g.diagonal;
  // The last four points of the patch mesh are not counted. With jmax_P = 104 and nbpoints = 40, N
  // is 100 and 60 interior vertices are to be found.
  const int N = std::max(m.jmax_P - 4, 0);
  int slots = 0;
  if (std::strcmp(m.element, "p1") == 0) {
    slots = 3;
  } else if (std::strcmp(m.element, "q1.0") == 0 || std::strcmp(m.element, "q1.1") == 0) {
    // A quadrangle mesh may hold a 0 in a slot; the loops below skip it, so used can be less than
    // slots.
    slots = 4;
  } else {
    xo_raise_error(w, "ondrel_m", __LINE__, 98, nullptr);
    return 0;
  }
  if (N <= r.nbpoints) return 0;
  if (!r.iglops || !g.vertices_xyz || (m.jmax_F > 0 && !m.F)) return kMissing;
  if (!m.P) {
    m.dimension = 2;
    if (!(m.P = qv::alloc_array<double>(2LL * m.jmax_P))) return kNoMemory;
  }
  double *X = g.vertices_xyz;
  // Patch vertex to its place in the shared coordinates: iglops gives a point number counted from
  // 1, so point 7 lies at X + 18. A number out of range gives null.
  auto position = [&](int v) -> double * {
    const int p = r.iglops[v];
    return p >= 1 && p <= g.npoints ? X + 3 * (p - 1) : nullptr;
  };

  std::vector<int> L, next;
  // Without FRef all elements take part; with it, those whose reference lies in 1..nsubdomains,
  // the upper bound being at least 1.
  for (int e = 1; e <= m.jmax_F; ++e)
    if (!m.FRef || (m.FRef[e] >= 1 && m.FRef[e] <= std::max(m.nsubdomains, 1))) L.push_back(e);
  set_release K{qv::int_set_new(N, N)};
  if (!K.s) return kNoMemory;
  // The boundary vertices come first in the patch numbering and form the first known layer.
  for (int v = 1; v <= r.nbpoints; ++v)
    if (!qv::int_set_insert(K.s, v)) return kNoMemory;
  const int interior = N - r.nbpoints;
  for (int layer = 1, done = 0; done < interior; ++layer) {
    if (w->xo2d.verb > 99) xo_send(w, "nb_couche : %d\n", layer);
    set_release K2{qv::int_set_new(N, N)};
    if (!K2.s) return kNoMemory;
    next.clear();
    const int before = done;
    for (int e : L) {
      const std::int32_t *F = m.F + static_cast<long long>(slots) * (e - 1);
      int known = 0, used = 0;
      for (int s = 0; s < slots; ++s)
        if (F[s] != 0) ++used, known += qv::int_set_find(K.s, F[s]) ? 1 : 0;
      // Not reached yet: the element waits for the next layer.
      if (known == 0) {
        next.push_back(e);
        continue;
      }
      // Nothing left to find here, so the element is dropped for good.
      if (known == used) continue;
      // The start: the last known vertex of the element.
      double uv[2] = {};
      for (int s = slots - 1; s >= 0; --s) {
        const int v = F[s];
        if (v == 0 || !qv::int_set_find(K.s, v)) continue;
        if (layer == 1) {
          // Boundary vertices have no (u, v) in P here, so the first layer reads it from the patch
          // curve that the lookup names.
          const int *cell = boundary_lookup ? qv::key_multimap_get(boundary_lookup, v, 1) : nullptr;
          if (!cell || cell[0] < 1 || cell[0] > r.nc || !r.TC[cell[0]].uv || cell[1] < 1 ||
              cell[1] > r.TC[cell[0]].n)
            return kMissing;
          // Point j counts from 1 but uv from 0: j = 3 reads uv[4] and uv[5].
          uv[0] = r.TC[cell[0]].uv[2 * (cell[1] - 1)];
          uv[1] = r.TC[cell[0]].uv[2 * (cell[1] - 1) + 1];
        } else {
          uv[0] = m.P[2 * (v - 1)], uv[1] = m.P[2 * (v - 1) + 1];
        }
        break;
      }
      // uv is carried along: the second missing vertex of an element starts from the projection of
      // the first. A vertex already in K2 was projected through a neighbouring element and is not
      // done twice.
      for (int s = 0; s < slots; ++s) {
        const int v = F[s];
        if (v == 0 || v > m.jmax_P || qv::int_set_find(K.s, v) || qv::int_set_find(K2.s, v)) continue;
        if (!qv::int_set_insert(K2.s, v)) return kNoMemory;
        double *x = position(v);
        if (!x) return kMissing;
        double S[3], Su[3], Sv[3];
        if (int st = quorvane_cad_face_surface(face, uv, S, Su, Sv, nullptr, nullptr, nullptr)) return st;
        // Laid out by coordinate: the u and v derivatives of x, then of y, then of z.
        double J[6] = {Su[0], Sv[0], Su[1], Sv[1], Su[2], Sv[2]};
        int count = 0;
        bool bad = pxr_surface_project_point(uv, face, x, J, &count, tolerance) != 0;
        // Spent evaluations are still accepted when the point on the face lies within
        // periodic_tolerance of x.
        if (!bad && count >= kEvaluationsSpent) {
          double gap[3] = {0, 0, 0};
          bad = pxr_face_surface_residual(face, uv, x, gap) != 0 || qv::norm3(gap) > w->periodic_tolerance;
        }
        // Written even after a bad projection, so that the next layer has a start; the failure is
        // told through failed.
        m.P[2 * (v - 1)] = uv[0], m.P[2 * (v - 1) + 1] = uv[1];
        if (bad) {
          *failed = 1;
        } else if (quorvane_cad_face_surface(face, uv, S, nullptr, nullptr, nullptr, nullptr, nullptr) == 0) {
          // x points into vertices_xyz, so the snap moves the shared vertex itself.
          std::copy(S, S + 3, x);
        }
        ++done;
      }
    }
    // Vertices that no kept element joins to the boundary: stop.
    if (done == before) {
      *failed = 1;
      break;
    }
    L.swap(next);
    // K needs just the newest layer: an element still waiting had no vertex in the older K. The
    // older set moves into K2 and is freed as the iteration ends.
    std::swap(K.s, K2.s);
  }
  return 0;
}
