// Element validity (how far the smallest tetrahedron of an element's split is
// from that of the reference shape) and the face-element test (every face
// sees the centroid on its inner side).

#include "core/src/statistics/statistics_internal.h"

namespace qv {

namespace {

namespace q = quality;

// Gives two measures of mesh elements, both starting by reading an element's vertices into an
// array sized for its kind. The four exported validity functions pair a kind with its own split
// and reference value and return one number through out. The face report instead picks a row of a
// constant table by kind, runs that row's test over the mesh's elements, counts the passes and
// sends the ratio as one line to the mesh's context. Nothing is kept between calls, and failures
// travel back as status codes.
template <element_kind Kind>
int element_validity(const quorvane_mesh_t *mesh, int element, double *out, const q::Decomposition &split,
                     double reference) {
  if (!mesh || !out) return QUORVANE_STATUS_ERROR;
  std::array<q::Vec3, static_cast<std::size_t>(vertex_count(Kind))> p;
  if (int status = read_element(mutable_mesh(mesh), Kind, element, p); status != 0) return status;
  *out = q::element_validity(split, reference, p);
  return QUORVANE_STATUS_OK;
}

// Whether the element passes, or the failing accessor's status.
template <element_kind Kind>
int face_valid(quorvane_mesh_t *mesh, int element, std::span<const std::array<int, 3>> faces, bool *valid) {
  // The size is fixed by Kind at compile time, so reading an element needs no heap allocation.
  std::array<q::Vec3, static_cast<std::size_t>(vertex_count(Kind))> p;
  if (int status = read_element(mesh, Kind, element, p); status != 0) return status;
  // The tetrahedron is decided by the sign of its volume alone and ignores faces, which is why its
  // table row leaves them empty. The comparison is strict: a flat element with volume 0 fails.
  if constexpr (Kind == element_kind::tetrahedron)
    *valid = q::signed_volume(p[0], p[1], p[2], p[3]) > 0;
  else
    *valid = q::faces_see_centroid(faces, p);
  return QUORVANE_STATUS_OK;
}

// One row per kind. The report hands faces back to valid, so both must belong to the same kind.
struct face_test {
  element_kind kind;
  int (*valid)(quorvane_mesh_t *, int, std::span<const std::array<int, 3>>, bool *);
  std::span<const std::array<int, 3>> faces;
  // Takes two arguments, the prefix and then the ratio, while human takes the ratio alone; the two
  // send_line calls of the report rely on this.
  const char *machine;  // key, then the ratio line
  const char *human;
};

// The tetrahedron's lines print the ratio with three digits, the others
// in full; each line ends with a break and one space.
constexpr face_test kFaceTests[] = {
    {element_kind::tetrahedron,
     face_valid<element_kind::tetrahedron>,
     {},
     "VALID.%s.tetrahedron.face_element_validity.ratio =%.3e \n ",
     "tetrahedron face_element_validity ratio =%.3e \n "},
    {element_kind::pyramid, face_valid<element_kind::pyramid>, q::kPyramidFaces,
     "VALID.%s.pyramid.face_element_validity.ratio =%e \n ", "pyramid face_element_validity ratio =%e \n "},
    {element_kind::prism, face_valid<element_kind::prism>, q::kPrismFaces,
     "VALID.%s.prism.face_element_validity.ratio =%e \n ", "prism face_element_validity ratio =%e \n "},
    {element_kind::hexahedron, face_valid<element_kind::hexahedron>, q::kHexahedronFaces,
     "VALID.%s.hexahedron.face_element_validity.ratio =%e \n ",
     "hexahedron face_element_validity ratio =%e \n "},
};

// Searches by the stored kind, so the order of the rows does not have to follow the enumeration.
const face_test &face_test_of(element_kind kind) {
  for (const face_test &t : kFaceTests)
    if (t.kind == kind) return t;
  return kFaceTests[0];
}

}  // namespace

int tetrahedron_element_validity(const quorvane_mesh_t *mesh, int element, double *out) {
  return element_validity<element_kind::tetrahedron>(mesh, element, out, q::kTetrahedronSplit,
                                                     q::kTetrahedronReference);
}
int pyramid_element_validity(const quorvane_mesh_t *mesh, int element, double *out) {
  return element_validity<element_kind::pyramid>(mesh, element, out, q::kPyramidSplit, q::kPyramidReference);
}
int prism_element_validity(const quorvane_mesh_t *mesh, int element, double *out) {
  return element_validity<element_kind::prism>(mesh, element, out, q::kPrismSplit, q::kPrismReference);
}
int hexahedron_element_validity(const quorvane_mesh_t *mesh, int element, double *out) {
  return element_validity<element_kind::hexahedron>(mesh, element, out, q::kHexahedronSplit,
                                                    q::kHexahedronReference);
}

// A negative count is treated like an empty mesh: success, with no line sent. That early return
// also keeps the ratio from dividing by zero.
int run_face_validity_report(element_kind kind, quorvane_mesh_t *mesh, const char *prefix) {
  quorvane_context_t *context = mesh_context(mesh);
  if (!context) return QUORVANE_STATUS_ERROR;
  int count = 0;
  if (element_count(mesh, kind, &count) != 0) return QUORVANE_STATUS_ERROR;
  if (count <= 0) return QUORVANE_STATUS_OK;
  const face_test &test = face_test_of(kind);
  int valid = 0;
  for (int e = 1; e <= count; ++e) {
    bool ok = false;
    // One unreadable element ends the whole report: it is named to the user, no ratio is sent, and
    // the accessor's status is replaced by the general error.
    if (test.valid(mesh, e, test.faces, &ok) != 0) {
      report_unmeasurable_element(mesh, kind, e);
      return QUORVANE_STATUS_ERROR;
    }
    valid += ok;
  }
  // The cast comes before the division, so 3 valid elements of 4 give 0.75 and not 0.
  const double ratio = static_cast<double>(valid) / count;
  if (prefix)
    send_line(context, test.machine, prefix, ratio);
  else
    send_line(context, test.human, ratio);
  return QUORVANE_STATUS_OK;
}

}  // namespace qv

namespace {
// Adapts the face report to the shape of the generated exported forms.
int face_report(qv::element_kind kind, quorvane_mesh_t *mesh, const char *prefix, int, const double *) {
  // The two unnamed parameters only fill out the signature and are ignored.
  return qv::run_face_validity_report(kind, mesh, prefix);
}
}  // namespace

extern "C" {
QV_REPORT_FORMS_2(tetrahedron_face_element_validity, face_report, qv::element_kind::tetrahedron)
QV_REPORT_FORMS_2(pyramid_face_element_validity, face_report, qv::element_kind::pyramid)
QV_REPORT_FORMS_2(prism_face_element_validity, face_report, qv::element_kind::prism)
QV_REPORT_FORMS_2(hexahedron_face_element_validity, face_report, qv::element_kind::hexahedron)
}
