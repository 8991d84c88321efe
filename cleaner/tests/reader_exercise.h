#ifndef QV_CLEANER_READER_EXERCISE_H
#define QV_CLEANER_READER_EXERCISE_H

// Feeds bytes to the cleaner's file readers (binary and ASCII STL, node and
// shell cards) and checks the mesh each one leaves with the test kit's own
// checker. Shared by the fuzzer and the test that replays a short run.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cleaner/kernel/mesh/maillage.h"
#include "cleaner/tests/kit/mesh_check.h"

namespace cln_test {

// True when every reader left a sound mesh whose triangles use three
// distinct points of finite coordinates.
inline bool exercise_readers(const std::string &path, const std::uint8_t *data, std::size_t size) {
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return true;
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
  bool sound = true;
  for (int reader = 0; reader < 3 && sound; ++reader) {
    Stl_Maillage mesh;
    if (reader == 0) mesh.readStl(path.c_str(), 1e-6);
    else if (reader == 1) mesh.readStlAscii(path.c_str(), 1e-6);
    else mesh.readNodeShellDeck(path.c_str());
    sound = check_mesh(mesh).empty();
    cln_pool_iter it;
    cln_pool_iter_init(&it, &mesh.triangles);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
      if (!t->vertex[1]) continue;
      for (int k = 0; k < 3; ++k) {
        const Stl_Point *p = t->vertex[k];
        sound = sound && p && p != t->vertex[(k + 1) % 3] && std::isfinite(p->x) && std::isfinite(p->y) &&
                std::isfinite(p->z);
      }
    }
  }
  std::remove(path.c_str());
  return sound;
}

}  // namespace cln_test

#endif
