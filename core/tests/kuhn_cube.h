#ifndef QV_TEST_KUHN_CUBE_H
#define QV_TEST_KUHN_CUBE_H

// The unit cube split into n^3 cells of six positive tetrahedra each (Kuhn
// split along the main diagonal), vertices numbered x fastest from 1.

#include <array>
#include <utility>
#include <vector>

namespace qv_test {

struct KuhnCube {
  std::vector<std::array<double, 3>> points;
  std::vector<std::array<int, 4>> tetrahedra;
};

inline KuhnCube kuhn_cube(int n) {
  KuhnCube cube;
  auto id = [n](int i, int j, int k) { return 1 + i + (n + 1) * (j + (n + 1) * k); };
  for (int k = 0; k <= n; ++k)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) cube.points.push_back({double(i) / n, double(j) / n, double(k) / n});
  // The six monotone paths from corner 000 to 111; odd axis orders give
  // negative tetrahedra, turned by swapping two vertices.
  static const int kPaths[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
  static const bool kOdd[6] = {false, true, true, false, false, true};
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        for (int p = 0; p < 6; ++p) {
          int c[3] = {i, j, k};
          std::array<int, 4> t{id(i, j, k), 0, 0, 0};
          for (int s = 0; s < 3; ++s) {
            ++c[kPaths[p][s]];
            t[size_t(s) + 1] = id(c[0], c[1], c[2]);
          }
          if (kOdd[p]) std::swap(t[1], t[2]);
          cube.tetrahedra.push_back(t);
        }
  return cube;
}

}  // namespace qv_test

#endif
