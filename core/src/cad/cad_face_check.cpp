// The parameter-domain check of a face: its domain is triangulated from
// the edges' support vertices on the first check and cached in the face.

#include "core/src/cad/cad_internal.h"
#include "quorvane/cad_face_check.h"
#include "core/src/cad/uv_domain.h"

namespace qv::cad {

struct FaceDomainCheck {
  uv_domain *domain;
};

namespace {

void free_domain_check(FaceDomainCheck *check) {
  uv_domain_free(check->domain);
  quorvane_free(check);
}

int read_edge(void *data, int i, uv_boundary_edge *out) {
  quorvane_cad_edge_t *edge = static_cast<quorvane_cad_face_t *>(data)->edges.items[i];
  double *uv = nullptr;
  int count = 0;
  int internal = 0;
  if (quorvane_cad_edge_query_property(edge, 1, &internal) != QUORVANE_STATUS_OK ||
      quorvane_cad_edge_get_support_vertices(edge, &count, nullptr, &uv, nullptr) != QUORVANE_STATUS_OK)
    return QUORVANE_STATUS_ERROR;
  *out = uv_boundary_edge{count, uv, {edge->extremities[0], edge->extremities[1]}, internal};
  return QUORVANE_STATUS_OK;
}

// Builds and caches the face's domain; a failure marks the face for good.
int build_face_domain(quorvane_cad_face_t *face) {
  auto *check = alloc_array<FaceDomainCheck>(1);
  int status = QUORVANE_STATUS_NOMEM;
  if (check) status = uv_domain_build(face->edges.count, read_edge, face, &check->domain);
  if (status != QUORVANE_STATUS_OK) {
    quorvane_free(check);
    face->flags |= kFaceDomainFailed;
    return status;
  }
  face->domain_check = check;
  face->domain_check_free = free_domain_check;
  return QUORVANE_STATUS_OK;
}

}  // namespace

}  // namespace qv::cad

using namespace qv::cad;

extern "C" quorvane_status_t quorvane_cad_face_check_uv(quorvane_cad_face_t *face, const double uv[2],
                                                        double /*reserved*/, int *inside) {
  if (!face || !uv || !inside) return QUORVANE_STATUS_ERROR;
  if (face->flags & kFaceDomainFailed) return QUORVANE_STATUS_ERROR;
  if (!face->domain_check) {
    if (int status = build_face_domain(face); status != QUORVANE_STATUS_OK) return status;
  }
  return qv::uv_domain_check(face->domain_check->domain, uv, inside);
}
