#ifndef DRV_CAD_KIT_H
#define DRV_CAD_KIT_H

// Working CADs for the pre-processor's tests: an input model described by
// uv polylines on analytic faces (positions from the surface, or given) and
// xyz polylines for free wires, turned into a working CAD through the
// record constructors and numbered by the initialisation.

#include <array>
#include <vector>

#include "plexura/dravik/tests/dravik_fixture.h"
#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "quorvane/cad.h"

namespace dravik_test {

using Uv = std::array<double, 2>;
using Xyz = std::array<double, 3>;

struct Kit {
  Context c;
  quorvane_cad_t *model = quorvane_cad_new(c.context);
  drv_session *session = drv_session_new(c.context);

  struct Edge {
    quorvane_cad_edge_t *edge;   // null for an isolated point
    std::vector<double> points;  // t, u, v, x, y, z
  };
  struct Face {
    quorvane_cad_face_t *face;
    std::vector<Edge> edges;
  };
  struct Wire {
    quorvane_cad_wire_t *wire;
    std::vector<double> points;  // t, x, y, z
  };
  std::vector<Face> faces;
  std::vector<Wire> wires;

  Kit() = default;
  ~Kit();
  Kit(const Kit &) = delete;
  Kit &operator=(const Kit &) = delete;

  // Input model. Faces and edges are numbered from 1 in order; an edge's
  // ends get input vertex ids 2 n - 1 and 2 n (n its number) unless
  // vertices says otherwise (0: none).
  int face(quorvane_cad_surf_fn surface, void *data);
  // A polyline edge of face f (0-based); xyz from the surface unless given.
  int edge(int f, const std::vector<Uv> &uv, const std::vector<Xyz> &xyz = {},
           std::array<int, 2> vertices = {-1, -1});
  int wire(const std::vector<Xyz> &xyz);

  // The working CAD; null when an allocation failed (what was made is
  // freed). The session does not own it.
  drv_cad *build();
  // drv_initialise: 0 or -5.
  static int initialise(drv_cad *cad);
  // build() then initialise(); fails the test on error.
  drv_cad *working();

  drv_cad *cad = nullptr;  // what working() made; freed with the kit
};

// n + 1 points evenly spaced from a to b.
inline std::vector<Uv> uv_line(Uv a, Uv b, int n) {
  std::vector<Uv> points;
  for (int k = 0; k <= n; ++k) points.push_back({a[0] + (b[0] - a[0]) * k / n, a[1] + (b[1] - a[1]) * k / n});
  return points;
}

}  // namespace dravik_test

#endif
