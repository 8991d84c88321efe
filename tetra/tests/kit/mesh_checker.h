#ifndef QV_TETRA_MESH_CHECKER_H
#define QV_TETRA_MESH_CHECKER_H

// The mesh checker run after every kernel change in the tests: it names the
// first fault it finds, or returns an empty text for a sound mesh.

#include <string>

#include "tetra/tests/kit/test_meshes.h"

namespace tetra_kit {

struct CheckOptions {
  double epsvol = 0.0;  // orientation values must exceed it
  bool ball = false;    // the mesh is a topological ball: V - E + F - T = 1
  bool velem = true;    // check VELEM (when the mesh has one)
};

// Checks, element by element: vertex numbers in range and distinct;
// orientation value above epsvol; each neighbour live, holding the same
// three vertices and pointing back; no face in three elements and no
// shared face without its link; VELEM(v) live and holding v for every
// vertex of the mesh; the Euler characteristic of a ball.
std::string check_mesh(const TestMesh &mesh, const CheckOptions &options = {});

// V - E + F - T over the live elements.
long long euler_characteristic(const TestMesh &mesh);

}  // namespace tetra_kit

#endif
