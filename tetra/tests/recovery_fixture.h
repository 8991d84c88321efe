#ifndef QV_TETRA_RECOVERY_FIXTURE_H
#define QV_TETRA_RECOVERY_FIXTURE_H

// A kit mesh with room to grow, for the boundary-recovery kernels: NE and
// NP count the rows in use, the arrays hold more; the session's tolerances
// are those of a recovery run.

#include <algorithm>
#include <vector>

#include "m_global_sd.h"
#include "mesh_checker.h"
#include "test_meshes.h"
#include "tetra_fixture.h"

namespace tetra_test {

using qv::tetra::kint;
using tetra_kit::TestMesh;

struct RecoveryTest : SessionTest {
  TestMesh m;
  kint ne = 0, np = 0, nemax = 0, npmax = 0;
  std::vector<kint> mark = std::vector<kint>(1, 0);
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    qv::tetra::KernelRecord &r = qv::tetra::tet_sd_record(k);
    r.m_change.GAMMA = 0.01;
    r.m_volbd.EPSVOL = 1e-12;
    r.m_areski.NP2S2 = 0;
    r.m_utvor3.IGRAND = 2147483647;  // as a run sets it
  }
  // Takes the mesh with room for `elements` more elements and `vertices`
  // more vertices.
  void use(TestMesh mesh, kint elements = 200, kint vertices = 50) {
    m = std::move(mesh);
    ne = m.ne();
    np = m.np();
    nemax = ne + elements;
    npmax = np + vertices;
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    m.coor.resize(3 * npmax, 0.0);
    m.velem.resize(npmax, 0);
    mark.assign(nemax + 1, 0);
    qv::tetra::tet_sd_record(k).m_utvor2.NPOMAX = npmax;
  }
  // The mesh in use, cut to NE elements and NP vertices.
  TestMesh current() const {
    TestMesh c = m;
    c.elem.resize(4 * ne);
    c.neig.resize(4 * ne);
    c.coor.resize(3 * np);
    c.velem.resize(np);
    return c;
  }
  std::string check() const { return tetra_kit::check_mesh(current()); }
  kint live() const {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e) n += m.elem[4 * (e - 1)] > 0;
    return n;
  }
  bool has_edge(kint a, kint b) const {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] <= 0) continue;
      if (std::find(r, r + 4, a) != r + 4 && std::find(r, r + 4, b) != r + 4) return true;
    }
    return false;
  }
  // The vertex nearest (x, y, z).
  kint nearest(double x, double y, double z) const {
    kint best = 1;
    double d = 1e300;
    for (kint v = 1; v <= np; ++v) {
      const double *p = m.coor.data() + 3 * (v - 1);
      const double e = (p[0] - x) * (p[0] - x) + (p[1] - y) * (p[1] - y) + (p[2] - z) * (p[2] - z);
      if (e < d) d = e, best = v;
    }
    return best;
  }
};

}  // namespace tetra_test

#endif
