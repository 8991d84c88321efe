#ifndef QV_CLEANER_TEST_MESH_CHECK_H
#define QV_CLEANER_TEST_MESH_CHECK_H

// Checks a cleaner mesh without the cleaner's own checks: pools consistent
// (free lists inside their chunks, acyclic, live = handed out - free), every
// ball exactly the triangles using its point, neighbour links mutual and
// running opposite ways, ghosts ringed along free edges. Every test that
// changes a mesh runs it afterwards.

#include <string>
#include <vector>

struct Stl_Maillage;
struct cln_pool;

namespace cln_test {

// Problems found in a pool, one line each; empty when sound.
std::vector<std::string> check_pool(const cln_pool &pool);
// Problems found in the mesh, one line each; empty when sound.
std::vector<std::string> check_mesh(const Stl_Maillage &mesh);
// The problems joined for a test's failure message.
std::string describe(const std::vector<std::string> &problems);

}  // namespace cln_test

#endif
