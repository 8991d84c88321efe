#ifndef QV_TETRA_RECOVERY_FIXTURE_H
#define QV_TETRA_RECOVERY_FIXTURE_H

// A kit mesh with room to grow, for the boundary-recovery kernels: NE and
// NP count the rows in use, the arrays hold more; the session's tolerances
// are those of a recovery run.

#include <algorithm>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/operators/tet_flips.h"
#include "tetra/kernel/recovery/tet_segment_pipe.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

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
  // Vertex V off the boundary of a grid of that side.
  bool off_boundary(kint v, double side) const {
    for (int c = 0; c < 3; ++c) {
      const double x = m.coor[3 * (v - 1) + c];
      if (x < 1e-9 || x > side - 1e-9) return false;
    }
    return true;
  }
  // Hides a face of a grid of that side, off its boundary (every edge
  // shell around closes), by the 2-3 flip of its two elements: FACE the
  // hidden face, APEX the ends of the edge that now pierces it. The search
  // starts at element FIRST.
  bool hide_inner_face(double side, kint face[3], kint apex[2], kint first = 1) {
    auto inner = [&](kint v) { return off_boundary(v, side); };
    for (kint e = first; e <= ne; ++e)
      for (int j = 0; j < 4; ++j) {
        const kint o = m.neig[4 * (e - 1) + j];
        if (o <= 0 || m.elem[4 * (e - 1)] <= 0) continue;
        const kint a = m.elem[4 * (e - 1) + j];
        kint b = 0;
        for (int s = 0; s < 4; ++s)
          if (m.neig[4 * (o - 1) + s] == e) b = m.row(o)[s];
        const kint seg[2] = {a, b};
        kint l[512], n = 0, pair[2];
        qv::tetra::kstatus state;
        qv::tetra::tet_pipe_start(k, m.elem.data(), m.neig.data(), m.coor.data(), seg, l, n, 512, m.velem.data(),
                                  state, pair, mark.data(), stamp);
        if (!(state == "TUYAU2") || l[0] != e) continue;
        qv::tetra::flip::face_opposite(m.row(e), j, face);
        if (!inner(face[0]) || !inner(face[1]) || !inner(face[2])) continue;
        apex[0] = a, apex[1] = b;
        const kint p[2] = {e, o};
        qv::tetra::mod2d3(k, p, m.elem.data(), m.neig.data(), ne, m.velem.data());
        return check().empty();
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
