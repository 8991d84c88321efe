// The last check's look inside the elements: positive corner Jacobians
// leave the trilinear map free to fold between them (a side pinned on a
// plane turned into a dart at an inner corner of the input keeps its
// eight corners and its 2x2x2 Gauss points positive).

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "common/numerics/vec.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/recovery/hex_recovery.h"

namespace {

struct fold_run {
  const hex_mesh *mesh;
  std::int64_t folded[kHexMaxThreads];
  std::int32_t first[kHexMaxThreads];  // the lowest folded hexahedron of each worker, 0 for none
};

// A record with two corners at one vertex (a pyramid kept as a hexahedron)
// is no trilinear hexahedron; its own checks name it.
bool collapsed(const hex_hexahedron &h) {
  for (int a = 0; a < 8; ++a)
    for (int b = a + 1; b < 8; ++b)
      if (h.v[a] == h.v[b]) return true;
  return false;
}

void folds_body(int first, int last, int worker, void *user) {
  auto *r = static_cast<fold_run *>(user);
  for (int i = first; i <= last; ++i) {
    const hex_hexahedron &h = r->mesh->hexahedra[i];
    if (collapsed(h) || !hex_trilinear_folds(h.v)) continue;
    ++r->folded[worker];
    if (r->first[worker] == 0 || i < r->first[worker]) r->first[worker] = i;
  }
}

// The quadrangle's two triangles along the diagonal a-b, with c and d the
// other corners, overlap: in one plane to rounding (d within 1e-12 of the
// quadrangle's size off the plane a b c; the fitting puts vertices on a
// slanted plane of the input only that closely), c and d on the same side
// of a-b, neither triangle flat.
bool split_overlaps(const double *a, const double *b, const double *c, const double *d, double size) {
  double ab[3], ac[3], ad[3], nc[3], nd[3];
  qv::sub3(b, a, ab);
  qv::sub3(c, a, ac);
  qv::sub3(d, a, ad);
  qv::cross3(ab, ac, nc);
  qv::cross3(ab, ad, nd);
  const double cube = size * size * size;
  return std::fabs(qv::dot3(nc, ad)) <= 1e-12 * cube && qv::dot3(nc, nd) > 1e-12 * cube * size;
}

}  // namespace

bool hex_quadrangle_folded(const hex_quadrangle &q) {
  const double *p[4];
  for (int j = 0; j < 4; ++j) p[j] = hex_xyz(q.v[j]);
  double size = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = i + 1; j < 4; ++j)
      for (int a = 0; a < 3; ++a) size = std::max(size, std::fabs(p[i][a] - p[j][a]));
  return split_overlaps(p[0], p[2], p[1], p[3], size) || split_overlaps(p[1], p[3], p[2], p[0], size);
}

hex_fold_count hex_find_folds(hex_kernel *k, const hex_mesh *mesh) {
  hex_fold_count found;
  fold_run r{mesh, {}, {}};
  hex_parallel_items(k, mesh->hexahedron_count, folds_body, &r);
  std::int32_t first = 0;
  for (int w = 0; w < kHexMaxThreads; ++w) {
    found.folded_hexahedra += r.folded[w];
    if (r.first[w] > 0 && (first == 0 || r.first[w] < first)) first = r.first[w];
  }
  if (first > 0) {
    for (const hex_vertex *v : mesh->hexahedra[first].v)
      for (int a = 0; a < 3; ++a) found.at[a] += 0.125 * hex_xyz(v)[a];
  }
  for (std::int32_t i = 1; i <= mesh->quadrangle_count; ++i) {
    if (!hex_quadrangle_folded(mesh->quadrangles[i])) continue;
    if (found.folded_hexahedra == 0 && found.folded_quadrangles == 0)
      for (int a = 0; a < 3; ++a) {
        found.at[a] = 0;
        for (const hex_vertex *v : mesh->quadrangles[i].v) found.at[a] += 0.25 * hex_xyz(v)[a];
      }
    ++found.folded_quadrangles;
  }
  return found;
}
