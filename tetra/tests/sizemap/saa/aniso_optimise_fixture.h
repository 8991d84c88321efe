#ifndef QV_TETRA_TESTS_SIZEMAP_SAA_ANISO_OPTIMISE_FIXTURE_H
#define QV_TETRA_TESTS_SIZEMAP_SAA_ANISO_OPTIMISE_FIXTURE_H

// A linked grid under a constant metric with the optimisation's arrays:
// qualities, element marks and the vertex-to-element table.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"

namespace aniso_test {

using qv::tetra::kint;

struct Grid {
  tetra_kit::TestMesh m;
  std::vector<double> met, tray;
  std::vector<kint> ttra;
  kint ne = 0, stamp = 0;

  // n vertices a side over [0, side]^3, metric 1/h^2.
  Grid(int n, double side, double h) {
    const double a[3] = {0, 0, 0}, b[3] = {side, side, side};
    m = tetra_kit::box_grid(a, b, n, n, n);
    tetra_kit::link_mesh(m);
    ne = m.ne();
    for (kint v = 0; v < m.np(); ++v) met.insert(met.end(), {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (h * h)});
    tray.assign(ne, 0);
    ttra.assign(2 * ne + 2, 0);
  }
  kint at(double x, double y, double z) const {
    for (kint v = 1; v <= m.np(); ++v)
      if (std::fabs(m.coor[3 * v - 3] - x) + std::fabs(m.coor[3 * v - 2] - y) + std::fabs(m.coor[3 * v - 1] - z) <
          1e-9)
        return v;
    return 0;
  }
  void move(kint v, double x, double y, double z) {
    m.coor[3 * v - 3] = x, m.coor[3 * v - 2] = y, m.coor[3 * v - 1] = z;
  }
  void qualities(kint k) { qv::tetra::tet_aniso_quality_all(k, ne, m.elem.data(), m.coor.data(), met.data(), tray.data()); }
  double quality(kint k, kint e) const {
    double q = 0;
    qv::tetra::tet_aniso_element_quality(k, m.elem.data() + 4 * (e - 1), m.coor.data(), met.data(), q);
    return q;
  }
  bool holds(kint e, kint v) const {
    for (int j = 0; j < 4; ++j)
      if (std::llabs(m.elem[4 * (e - 1) + j]) == v) return true;
    return false;
  }
  kint element_with(kint a, kint b) const {
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0 && holds(e, a) && holds(e, b)) return e;
    return 0;
  }
  std::vector<kint> ball(kint v) const {
    std::vector<kint> out;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0 && holds(e, v)) out.push_back(e);
    return out;
  }
  double six_volume_sum(kint k) const {
    double s = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = m.elem.data() + 4 * (e - 1);
      if (r[0] > 0) s += qv::tetra::tet_orient4_sorted(k, m.coor.data(), r[0], r[1], r[2], r[3]);
    }
    return s;
  }
  // The live elements renumbered, the unused vertices left in place
  // (VELEM is checked apart: a removed vertex has none).
  tetra_kit::TestMesh compact() const {
    tetra_kit::TestMesh out = m;
    out.elem.clear(), out.neig.clear();
    std::vector<kint> to(ne + 1, 0);
    kint n = 0;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0) to[e] = ++n;
    for (kint e = 1; e <= ne; ++e) {
      if (!to[e]) continue;
      for (int j = 0; j < 4; ++j) {
        out.elem.push_back(m.elem[4 * (e - 1) + j]);
        const kint nb = m.neig[4 * (e - 1) + j];
        out.neig.push_back(nb > 0 ? to[nb] : 0);
      }
    }
    out.velem.clear();
    return out;
  }
  // Every used vertex's table entry is a live element holding it; unused
  // vertices have 0. Returns the first vertex breaking it, or 0.
  kint tdep_fault() const {
    std::vector<char> used(m.np() + 1, 0);
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0)
        for (int j = 0; j < 4; ++j) used[std::llabs(m.elem[4 * (e - 1) + j])] = 1;
    for (kint v = 1; v <= m.np(); ++v) {
      const kint t = m.velem[v - 1];
      if (used[v] ? !(t >= 1 && t <= ne && m.elem[4 * (t - 1)] > 0 && holds(t, v)) : t != 0) return v;
    }
    return 0;
  }
};

// The shell of the edge 1 = (0, 0, -h s), 2 = (0, 0, h s) over a ring of
// n vertices of radius s, metric 1/s^2 (its qualities are the unit
// bipyramid's), with room for `room` more elements and `vertices` more
// vertices; TRAY filled, EPSVOL and FACTOR as the optimisation sets them.
struct ShellMesh {
  tetra_kit::TestMesh m;
  std::vector<double> met, tray;
  std::vector<kint> ttra, seeds;
  kint ne, nemax, np, stamp = 0;
  ShellMesh(kint k, int n, double h, kint room, kint vertices = 0, double s = 10) : m(tetra_kit::bipyramid(n, h)) {
    qv::tetra::tet_sd_record(k).m_volbd.EPSVOL = 0.001;
    qv::tetra::tet_sd_record(k).m_compte.FACTOR = 0.9;
    for (double &c : m.coor) c *= s;
    np = m.np();
    for (kint v = 0; v < np + vertices; ++v) met.insert(met.end(), {1 / (s * s), 0, 1 / (s * s), 0, 0, 1 / (s * s)});
    m.coor.resize(3 * (np + vertices), 0.0);
    m.velem.resize(np + vertices, 0);
    seeds.assign(np + vertices, 0);
    ne = m.ne();
    nemax = ne + room;
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    tray.assign(nemax, 0);
    ttra.assign(2 * nemax + 1, 0);
    qv::tetra::tet_aniso_quality_all(k, ne, m.elem.data(), m.coor.data(), met.data(), tray.data());
  }
  std::vector<kint> live() const {
    std::vector<kint> out;
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0) out.push_back(e);
    return out;
  }
  double quality(kint k, kint e) const {
    double q = 0;
    qv::tetra::tet_aniso_element_quality(k, m.elem.data() + 4 * (e - 1), m.coor.data(), met.data(), q);
    return q;
  }
  // The live elements alone, linked afresh.
  tetra_kit::TestMesh compact() const {
    tetra_kit::TestMesh out;
    out.coor = m.coor;
    for (kint e : live())
      out.add_element(m.elem[4 * e - 4], m.elem[4 * e - 3], m.elem[4 * e - 2], m.elem[4 * e - 1]);
    tetra_kit::link_mesh(out);
    return out;
  }
};

}  // namespace aniso_test

#endif
