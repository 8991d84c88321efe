/*
 * Turns a small test mesh into the flat arrays and hash tables the optimisation code works on.
 * SetUp puts tolerances into the session's record, load fills the arrays, and mesh() then hands
 * them over as pointers with their counts, so load has to come before the other methods. After a
 * pass has run, current, check and worst read the same arrays back to judge the result. Vertices
 * and elements count from 1, so vertex v has its coordinates at 3 * (v - 1).
 */
#ifndef QV_TETRA_OPTIMISE_FIXTURE_H
#define QV_TETRA_OPTIMISE_FIXTURE_H

// A mesh as the optimisation phase receives it: the boundary points
// numbered first (the fixed points 1..NPFIX), the boundary hashes of its
// skin, and arrays with room to grow.

#include <algorithm>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/tests/tetra_fixture.h"

namespace tetra_test {

using qv::tetra::kint;
using tetra_kit::TestMesh;

struct OptimiseMeshTest : SessionTest {
  std::vector<double> coor, size, qual;
  std::vector<kint> elem, neig, velem, mark;
  tetra_kit::HashTables hashes;
  kint ne = 0, np = 0, npfix = 0, nemax = 0, npmax = 0, stamp = 1, nv2 = 0, nv3 = 0;

  void SetUp() override {
    SessionTest::SetUp();
    auto &r = qv::tetra::tet_sd_record(k);
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.EPSVOL = 1e-6;
    r.m_volbd.INFINI = 1e30;
    r.m_parameters.MINSPEED = -1;
  }

  // Loads `mesh` with its boundary vertices renumbered first.
  void load(const TestMesh &mesh, kint room = 4) {
    const kint n = mesh.np(), m = mesh.ne();
    std::vector<kint> id;
    npfix = tetra_kit::boundary_first_numbering(mesh, id);
    // The spare room lets a pass add points and elements in place: 12 elements with room 4 give 4
    // * 12 + 64 = 112 element slots.
    np = n, ne = m, nemax = room * m + 64, npmax = room * n + 64;
    coor.assign(3 * npmax, 0);
    // id maps an old vertex number to its new one, so coordinates move to the new place and the
    // element rows below are rewritten through the same map.
    for (kint v = 1; v <= n; ++v)
      for (int c = 0; c < 3; ++c) coor[3 * (id[v] - 1) + c] = mesh.coor[3 * (v - 1) + c];
    elem.assign(4 * nemax, 0);
    neig.assign(4 * nemax, 0);
    for (kint i = 0; i < 4 * m; ++i) elem[i] = id[mesh.elem[i]], neig[i] = mesh.neig[i];
    velem.assign(npmax, 0);
    // Later elements overwrite earlier ones, so a vertex ends up with the highest-numbered element
    // that holds it.
    for (kint e = 1; e <= m; ++e)
      for (int j = 0; j < 4; ++j) velem[elem[4 * (e - 1) + j] - 1] = e;
    size.assign(npmax, 1.0);
    qual.assign(nemax + 1, 0);
    mark.assign(2 * nemax + 2, 0);
    nv2 = 2 * npfix, nv3 = 3 * npfix;
    hashes = tetra_kit::HashTables(static_cast<std::size_t>(nv3 + 3));
    // Row j lists the three slots other than j, so it is the face opposite vertex j, the one neig
    // slot j refers to.
    static constexpr int kFace[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};
    for (kint e = 1; e <= m; ++e)
      for (int j = 0; j < 4; ++j) {
        // A zero neighbour marks a face on the skin; inner faces stay out of the hashes.
        if (neig[4 * (e - 1) + j] != 0) continue;
        const kint *row = &elem[4 * (e - 1)];
        const kint a = row[kFace[j][0]], b = row[kFace[j][1]], c = row[kFace[j][2]];
        hashes.add_face(a, b, c);
        // Two skin faces share an edge, so the lookup keeps the second face from entering it
        // again, in either direction.
        for (auto [x, y] : {std::pair{a, b}, std::pair{b, c}, std::pair{c, a}})
          if (!tetra_kit::edge_entry(k, hashes.eent, hashes.ehead, x, y)) hashes.add_edge(x, y);
      }
    // The record repeats npfix and nv3, which mesh() also passes, so both places have to agree.
    auto &r = qv::tetra::tet_sd_record(k);
    r.m_areski.NP2S2 = npfix;
    r.m_farski.NP3S3 = npfix;
    r.m_farski.NNP3 = nv3;
  }

  // The pointers lead into this fixture's own vectors; a later load refills them and may move
  // them, so call mesh() again after it.
  qv::tetra::OptimiseMesh mesh() {
    return {hashes.eent.data(), hashes.ehead.data(), nv2, hashes.na(), hashes.fent.data(), hashes.fhead.data(),
            nv3, hashes.nf(), elem.data(), neig.data(), nemax, ne, coor.data(), size.data(), npmax, np, npfix,
            velem.data(), mark.data(), stamp};
  }

  // The arrays as a test mesh, for the checker.
  TestMesh current() const {
    // Copies the used front of each array, without the spare room.
    TestMesh m;
    m.coor.assign(coor.begin(), coor.begin() + 3 * np);
    m.elem.assign(elem.begin(), elem.begin() + 4 * ne);
    m.neig.assign(neig.begin(), neig.begin() + 4 * ne);
    m.velem.assign(velem.begin(), velem.begin() + np);
    return m;
  }
  std::string check() const { return tetra_kit::check_mesh(current(), {.epsvol = 0.0}); }

  // The worst normalised quality of the live elements.
  double worst() {
    double w = 0;
    // A larger value is a worse element, hence the maximum; rows whose first vertex is not
    // positive are skipped, and a mesh with no live element gives 0.
    for (kint e = 1; e <= ne; ++e)
      if (elem[4 * (e - 1)] > 0)
        w = std::max(w, qv::tetra::tet_element_shape_quality(k, &elem[4 * (e - 1)], coor.data()));
    return 0.2041242 * w;
  }
};

}  // namespace tetra_test

#endif
