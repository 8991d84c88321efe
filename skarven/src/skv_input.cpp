// The faults of an input surface that the kernel cannot fill, each refused
// before any worker starts with its cause named: the kernel would stop on
// a consequence (a required vertex it cannot insert, a region lost), or
// mesh the closed shells and leave an open one unfilled.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "common/predicates/surface_faults.h"
#include "common/predicates/surface_shells.h"
#include "common/support/volume_input.h"
#include "quorvane/mesh.h"
#include "skarven/src/skv_session.h"

namespace {

struct surface_arrays {
  std::vector<double> xyz;
  std::vector<int> corners;
};

// 0, 1 when a vertex or triangle cannot be read, -5 out of memory.
int read_arrays(quorvane_mesh_t *mesh, int nv, int nt, surface_arrays &out) {
  try {
    out.xyz.resize(3 * static_cast<std::size_t>(nv));
    out.corners.resize(3 * static_cast<std::size_t>(nt));
  } catch (const std::bad_alloc &) {
    return SKV_NOMEM;
  }
  for (int i = 1; i <= nv; ++i)
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, &out.xyz[3 * static_cast<std::size_t>(i - 1)]) != 0)
      return 1;
  for (int i = 1; i <= nt; ++i) {
    int *c = &out.corners[3 * static_cast<std::size_t>(i - 1)];
    if (quorvane_mesh_get_triangle_vertices(mesh, i, c) != 0) return 1;
    for (int j = 0; j < 3; ++j)
      if (c[j] < 1 || c[j] > nv) return 1;
  }
  return 0;
}

// A seed record whose region lies on the outer side of an outermost shell
// names the space around the part: there is no volume there to mesh.
// 1 with the message sent, else 0.
int refuse_outside_seed(skv_session *s, const surface_arrays &a, int nv, int nt) {
  int records = 0;
  if (quorvane_mesh_get_subdomain_count(s->input_mesh, &records) != 0 || records <= 0) return 0;
  qv::surface_shells shells;
  // Shells that touch or cross are read otherwise by the kernel.
  if (qv::read_surface_shells(a.xyz.data(), nv, a.corners.data(), nt, shells) != 1) return 0;
  for (int i = 1; i <= records; ++i) {
    int tag = 0, type = 0, seed = 0, side = 0;
    if (quorvane_mesh_get_subdomain_description(s->input_mesh, i, &tag, &type, &seed, &side) != 0 ||
        type != 2000 || seed < 1 || seed > nt || (side != 1 && side != -1) || tag <= 0)
      continue;
    const qv::surface_shell &shell = shells.shells[static_cast<std::size_t>(shells.shell_of[seed - 1])];
    if (shell.depth != 0 || side == shell.solid_side) continue;
    skv_errorf(
        s, kSkvSeedOutsideCode,
        "The seed of subdomain %d (triangle %d, orientation %d) lies on the outer side of the surface: "
        "its region would be the space around the part; the orientation %d seeds the inside\n",
        tag, seed, side, -side);
    return 1;
  }
  return 0;
}

}  // namespace

int skv_check_input_surface(skv_session *s) {
  quorvane_mesh_t *mesh = s->input_mesh;
  if (!mesh) return 0;
  int dimension = 3, nv = 0, nt = 0;
  if (quorvane_mesh_get_dimension(mesh, &dimension) == 0 && dimension != 3) {
    skv_errorf(s, kSkvDimensionCode,
               "The input mesh is of dimension %d: a volume is meshed from a surface in three dimensions "
               "(Dimension 3)\n",
               dimension);
    return -1;
  }
  if (quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || quorvane_mesh_get_triangle_count(mesh, &nt) != 0 ||
      nv <= 0 || nt <= 0)
    return 0;
  surface_arrays a;
  if (const int read = read_arrays(mesh, nv, nt, a)) return read == SKV_NOMEM ? SKV_NOMEM : 0;
  // Lengths are squared and cubed in the kernel's measures: a part whose
  // size leaves that range has no representable volume.
  double low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (int i = 1; i <= nv; ++i) {
    const double *p = &a.xyz[3 * static_cast<std::size_t>(i - 1)];
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(p[k]) || std::fabs(p[k]) > kSkvLargestCoordinate) {
        skv_errorf(
            s, kSkvCoordinateRangeCode,
            "The coordinates of the input are out of range: vertex %d has the coordinate %g, beyond %g\n", i,
            p[k], kSkvLargestCoordinate);
        return -1;
      }
      low[k] = i == 1 ? p[k] : std::fmin(low[k], p[k]);
      high[k] = i == 1 ? p[k] : std::fmax(high[k], p[k]);
    }
  }
  const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  if (diagonal < kSkvSmallestDiagonal) {
    skv_errorf(s, kSkvCoordinateRangeCode,
               "The coordinates of the input are out of range: its bounding-box diagonal %g is below %g\n",
               diagonal, kSkvSmallestDiagonal);
    return -1;
  }
  // The sides of quadrangles are not read here: such a surface is left to
  // the kernel.
  int quadrangles = 0;
  if (quorvane_mesh_get_quadrangle_count(mesh, &quadrangles) != 0 || quadrangles > 0) return 0;
  // The kernel fills closed shells: an open one would be left without a
  // tetrahedron and the run look whole.
  const qv::surface_faults f = qv::find_surface_faults(a.xyz.data(), nv, a.corners.data(), nt,
                                                       qv::surface_fault_search::sides_and_places);
  if (f.open > 0) {
    char text[200];
    qv::format_open_surface(text, sizeof text, f.open);
    const std::size_t end = std::strlen(text);
    if (end > 0 && text[end - 1] == '\n') text[end - 1] = '\0';
    // A vertex repeated at one place cuts the surface there: said with it.
    char repeated[160] = "";
    if (f.doubled > 0)
      std::snprintf(repeated, sizeof repeated,
                    " (vertex %d is at the place of vertex %d: qv-clean merges them)", f.doubled_pair[1],
                    f.doubled_pair[0]);
    skv_errorf(s, qv::kOpenSurfaceCode, "%s: the first joins vertices %d and %d%s\n", text, f.open_side[0],
               f.open_side[1], repeated);
    return -1;
  }
  if (f.doubled > 0) {
    skv_errorf(
        s, kSkvDoubledVerticesCode,
        "The input surface has %ld vertex%s at the place of another: vertex %d is at the place of vertex %d "
        "(qv-clean merges them)\n",
        f.doubled, f.doubled == 1 ? "" : "es", f.doubled_pair[1], f.doubled_pair[0]);
    return -1;
  }
  return refuse_outside_seed(s, a, nv, nt) ? -1 : 0;
}
