/*
 * Builds a small quadratic mesh in the fixture's constructor, so each test starts from straight
 * edges and valid elements in flat arrays. Point and element numbers are 1-based, while the arrays
 * holding them are 0-based. Tests then bend the mesh through curve() or by writing coordinates
 * through X(), run a correction on the shared arrays and count the bad elements with invalid().
 * The numbering matters: points up to nvfix are the fixed ones, so the constructor creates
 * boundary points first.
 */
#ifndef QV_TETRA_TESTS_P2_OCTAHEDRON_H
#define QV_TETRA_TESTS_P2_OCTAHEDRON_H

// A hand-built ten-node mesh for the quadratic tests: the octahedron split
// into eight elements around its centre, judged by the kit's own Bernstein
// check.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"

namespace p2_test {

using qv::tetra::kint;

// Points: 1..6 the octahedron's vertices, 7..18 its edge nodes (the fixed
// points), 19 the centre, 20..25 the spokes' nodes.
struct P2Octahedron : ::testing::Test {
  static constexpr kint k1 = 1;
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor, D;
  std::vector<kint> elem, neig, nodes, ref, kind, mark = std::vector<kint>(64, 0);
  kint nv = 0, nvfix = 18, nt = 8, stamp = 0, centre = 19;
  std::map<std::pair<kint, kint>, kint> node_of;
  kint add(double x, double y, double z) {
    coor.insert(coor.end(), {x, y, z});
    return static_cast<kint>(coor.size() / 3);
  }
  // Takes the ends in either order, since keys are stored smaller first; a pair that is no edge,
  // such as the opposite vertices 1 and 2, makes at() throw.
  kint node(kint a, kint b) { return node_of.at({std::min(a, b), std::max(a, b)}); }
  // The pointer is good only until add() grows coor, which may reallocate it.
  double *X(kint p) { return coor.data() + 3 * (p - 1); }
  P2Octahedron() {
    const double v[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (auto &p : v) add(p[0], p[1], p[2]);
    // Faces (x, y, z) of each octant, turned outwards.
    std::vector<std::array<kint, 3>> faces;
    for (kint x : {1, 2})
      for (kint y : {3, 4})
        for (kint z : {5, 6}) {
          // Each switch to the negative vertex of an axis mirrors the octant and flips the turn,
          // so odd octants swap two corners: (1, 3, 5) stays, (1, 3, 6) becomes (1, 6, 3).
          const bool even = ((x == 2) + (y == 4) + (z == 6)) % 2 == 0;
          faces.push_back(even ? std::array<kint, 3>{x, y, z} : std::array<kint, 3>{x, z, y});
        }
    // Two faces share each boundary edge; the lookup keeps the second visit from adding a
    // duplicate node.
    auto make_node = [&](kint a, kint b) {
      const auto key = std::make_pair(std::min(a, b), std::max(a, b));
      if (node_of.count(key)) return;
      node_of[key] = add((X(a)[0] + X(b)[0]) / 2, (X(a)[1] + X(b)[1]) / 2, (X(a)[2] + X(b)[2]) / 2);
    };
    for (auto &f : faces)
      for (int i = 0; i < 3; ++i) make_node(f[i], f[(i + 1) % 3]);
    // Added only after the twelve boundary nodes, which gives it number 19, just above nvfix.
    EXPECT_EQ(add(0, 0, 0), centre);
    for (kint a = 1; a <= 6; ++a) make_node(a, centre);
    nv = static_cast<kint>(coor.size() / 3);
    // Element (centre, f0, f1, f2) is positive for the outward face (f0, f1, f2).
    for (auto &f : faces) elem.insert(elem.end(), {centre, f[0], f[1], f[2]});
    // Slot pairs in the order of an element's six nodes; element 1 = (19, 1, 3, 5) gets nodes 20,
    // 7, 22, 24, 9, 8.
    static constexpr int ends[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
    for (kint e = 0; e < nt; ++e)
      for (auto &d : ends) nodes.push_back(node(elem[4 * e + d[0]], elem[4 * e + d[1]]));
    // Neighbours across the face opposite each slot.
    std::map<std::array<kint, 3>, std::pair<kint, int>> open;
    neig.assign(4 * nt, 0);
    for (kint e = 0; e < nt; ++e)
      for (int s = 0; s < 4; ++s) {
        std::array<kint, 3> key;
        for (int j = 0, i = 0; j < 4; ++j)
          if (j != s) key[i++] = elem[4 * e + j];
        // Sorted because the two elements list a shared face in different orders.
        std::sort(key.begin(), key.end());
        auto it = open.find(key);
        if (it == open.end()) {
          open[key] = {e, s};
        } else {
          // Second sight of a face links both sides: elements 1 and 2 share (1, 3, 19), so slot 3
          // of element 1 gets 2 and slot 2 of element 2 gets 1. Slot 0, opposite the centre, stays
          // 0 for the boundary.
          neig[4 * e + s] = it->second.first + 1;
          neig[4 * it->second.first + it->second.second] = e + 1;
        }
      }
    ref.assign(nv, 0);
    ref[centre - 1] = 1;  // the one interior vertex
    kind.assign(nv, 0);
    D.assign(3 * nv, 0.0);
  }
  void map() {
    // Non-zero starts, so the zeros expected below must have been written by the call.
    kint touched = -1, passes = 7, invalid = 7, mode = 2;
    qv::tetra::p2bound(k1, elem.data(), nt, coor.data(), nv, nvfix, nodes.data(), kind.data(), "NOEUDS", touched,
                       passes, invalid, mode);
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(passes, 0);
  }
  // The boundary edge nodes onto the unit sphere.
  void curve() {
    // Runs to nvfix, so a test that lowers nvfix must curve first.
    for (kint p = 7; p <= nvfix; ++p) {
      double *x = X(p);
      const double n = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
      for (int c = 0; c < 3; ++c) x[c] /= n;
    }
  }
  std::string correct(kint impre = 0) {
    // Refills kind, which p2siga is handed below.
    map();
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 6;
    const kint size = 63;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2siga(k1, elem.data(), neig.data(), nt, coor.data(), D.data(), nv, nvfix, nodes.data(), ref.data(),
                      kind.data(), mark.data(), stamp, size);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    return text;
  }
  kint invalid() {
    kint n = 0;
    for (kint e = 0; e < nt; ++e) {
      tetra_kit::TenNodes t;
      for (int i = 0; i < 4; ++i) std::copy_n(X(elem[4 * e + i]), 3, t[i].begin());
      for (int j = 0; j < 6; ++j) std::copy_n(X(nodes[6 * e + j]), 3, t[4 + j].begin());
      n += tetra_kit::p2_check_element(t).valid ? 0 : 1;
    }
    return n;
  }
};

}  // namespace p2_test

#endif
