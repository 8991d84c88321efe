/*
 * Looks for the first inconsistency in a tetrahedral mesh and returns its description. One pass
 * over the live elements tests vertices, orientation and neighbour links while collecting their
 * faces; sorting those faces then brings equal ones together, and two optional passes test VELEM
 * and the Euler characteristic. Later tests lean on earlier ones, so their order matters. Elements
 * and vertices are numbered from 1, and a row whose first entry is 0 or less is a dead element and
 * is skipped.
 */
#include "tetra/tests/kit/mesh_checker.h"

#include <algorithm>
#include <array>
#include <set>
#include <sstream>
#include <utility>

#include "tetra/kernel/geometry/tet_orient.h"

namespace tetra_kit {
namespace {

using Key = std::array<kint, 3>;

// Face j is the one opposite slot j. Sorting makes the key independent of vertex order, so both
// elements on a face get the same key: row {7, 2, 9, 4} with j = 1 gives (4, 7, 9).
Key face_of(const kint *row, int j) {
  Key key{};
  for (int i = 0, n = 0; i < 4; ++i)
    if (i != j) key[n++] = row[i];
  std::sort(key.begin(), key.end());
  return key;
}

std::string describe(const Key &k) {
  std::ostringstream s;
  s << "(" << k[0] << ", " << k[1] << ", " << k[2] << ")";
  return s.str();
}

}  // namespace

std::string check_mesh(const TestMesh &mesh, const CheckOptions &options) {
  const kint np = mesh.np(), ne = mesh.ne();
  const double *coor = mesh.coor.data();
  auto row = [&mesh](kint e) { return mesh.elem.data() + 4 * (e - 1); };
  // The range test comes first, so a wild neighbour number never reaches row().
  auto live = [&](kint e) { return e >= 1 && e <= ne && row(e)[0] > 0; };
  std::ostringstream fault;

  struct Face {
    Key key;
    kint e;
    int j;
  };
  std::vector<Face> faces;
  faces.reserve(4 * static_cast<std::size_t>(ne));
  for (kint e = 1; e <= ne; ++e) {
    const kint *r = row(e);
    if (r[0] <= 0) continue;
    for (int j = 0; j < 4; ++j) {
      // Only slot 1 is known to be positive here. The range must hold before the orientation call,
      // which is given these numbers with the coordinates.
      if (r[j] < 1 || r[j] > np) {
        fault << "element " << e << " slot " << j + 1 << ": vertex " << r[j] << " out of range";
        return fault.str();
      }
      for (int i = 0; i < j; ++i)
        if (r[i] == r[j]) {
          fault << "element " << e << ": vertex " << r[j] << " twice";
          return fault.str();
        }
    }
    const double v = qv::tetra::tet_orient4_sorted(0, coor, r[0], r[1], r[2], r[3]);
    // Written as a negation so that a NaN value is refused too.
    if (!(v > options.epsvol)) {
      fault << "element " << e << ": orientation value " << v << " not above " << options.epsvol;
      return fault.str();
    }
    for (int j = 0; j < 4; ++j) {
      const kint n = mesh.neig[static_cast<std::size_t>(4 * (e - 1) + j)];
      // Recorded before the test for a missing neighbour, because the pass over sorted faces has
      // to see unlinked faces as well.
      faces.push_back({face_of(r, j), e, j});
      if (n == 0) continue;
      if (!live(n)) {
        fault << "element " << e << " face " << j + 1 << ": neighbour " << n << " is not a live element";
        return fault.str();
      }
      const Key key = face_of(r, j);
      int back = -1;
      for (int i = 0; i < 4; ++i)
        if (face_of(row(n), i) == key) back = i;
      if (back < 0) {
        fault << "element " << e << " face " << j + 1 << " " << describe(key) << ": neighbour " << n
              << " does not hold it";
        return fault.str();
      }
      if (mesh.neig[static_cast<std::size_t>(4 * (n - 1) + back)] != e) {
        fault << "element " << e << " face " << j + 1 << " " << describe(key) << ": neighbour " << n
              << " does not point back";
        return fault.str();
      }
    }
  }
  std::sort(faces.begin(), faces.end(), [](const Face &a, const Face &b) { return a.key < b.key; });
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i;
    while (j < faces.size() && faces[j].key == faces[i].key) ++j;
    // Entries i to j - 1 hold the same triangle; a face of a mesh has one element on each side at
    // most.
    if (j - i > 2) {
      fault << "face " << describe(faces[i].key) << " in " << j - i << " elements";
      return fault.str();
    }
    // Looking at one of the two elements is enough: a one-sided link between them has already
    // failed the test for pointing back.
    if (j - i == 2 && mesh.neig[static_cast<std::size_t>(4 * (faces[i].e - 1) + faces[i].j)] == 0) {
      fault << "face " << describe(faces[i].key) << " of elements " << faces[i].e << " and " << faces[i + 1].e
            << " not linked";
      return fault.str();
    }
    i = j;
  }

  if (options.velem && !mesh.velem.empty()) {
    std::vector<char> used(static_cast<std::size_t>(np) + 1, 0);
    for (kint e = 1; e <= ne; ++e)
      if (row(e)[0] > 0)
        for (int j = 0; j < 4; ++j) used[static_cast<std::size_t>(row(e)[j])] = 1;
    for (kint v = 1; v <= np; ++v) {
      // A vertex held by no live element is exempt, whatever its VELEM entry says.
      if (!used[static_cast<std::size_t>(v)]) continue;
      const kint e = mesh.velem[static_cast<std::size_t>(v - 1)];
      if (!live(e) || std::find(row(e), row(e) + 4, v) == row(e) + 4) {
        fault << "vertex " << v << ": VELEM " << e << " does not hold it";
        return fault.str();
      }
    }
  }

  if (options.ball) {
    const long long chi = euler_characteristic(mesh);
    if (chi != 1) {
      fault << "V - E + F - T = " << chi << ", not a ball";
      return fault.str();
    }
  }
  return {};
}

long long euler_characteristic(const TestMesh &mesh) {
  std::set<kint> vertices;
  std::set<std::pair<kint, kint>> edges;
  std::set<Key> faces;
  long long tetrahedra = 0;
  for (kint e = 1; e <= mesh.ne(); ++e) {
    const kint *r = mesh.elem.data() + 4 * (e - 1);
    if (r[0] <= 0) continue;
    ++tetrahedra;
    for (int i = 0; i < 4; ++i) {
      vertices.insert(r[i]);
      faces.insert(face_of(r, i));
      for (int j = i + 1; j < 4; ++j) edges.insert(std::minmax(r[i], r[j]));
    }
  }
  // Sets count shared parts once. Two tetrahedra with a common face have 5 vertices, 9 edges and 7
  // faces, so the result is 5 - 9 + 7 - 2 = 1.
  return static_cast<long long>(vertices.size()) - static_cast<long long>(edges.size()) +
         static_cast<long long>(faces.size()) - tetrahedra;
}

}  // namespace tetra_kit
