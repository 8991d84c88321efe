#ifndef QV_TEST_KWFILE_EXERCISE_H
#define QV_TEST_KWFILE_EXERCISE_H

// Reads every line of every keyword of a file, as a reader that trusts the
// counts would, and the file as a mesh. Shared by the fuzz harness and the
// test that replays the inputs the fuzzer once broke the library with.

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "core/src/files/kwfile.h"
#include "quorvane/context.h"
#include "quorvane/mesh_file.h"

namespace qv_test {

inline void exercise_kwfile(const char *path) {
  int version = 0, dimension = 0;
  const int f = qv::kwfile_open(path, qv::kwfile_mode_read, &version, &dimension);
  if (f <= 0) return;
  std::vector<int> ints(64), types(qv::kwfile_max_types);
  std::vector<double> reals(9000);
  std::vector<float> floats(9000);
  for (int keyword = 1; keyword < qv::kwfile_keyword_count; ++keyword) {
    int ntypes = 0, size = 0;
    const int lines = qv::kwfile_stat_keyword(f, keyword, &ntypes, &size, types);
    if (lines <= 0 || qv::kwfile_goto_keyword(f, keyword) != 0) continue;
    for (int i = 0; i < std::min(lines, 1 << 16); ++i) {
      if (version == 1)
        qv::kwfile_get_line(f, keyword, ints, std::span<float>(floats));
      else
        qv::kwfile_get_line(f, keyword, ints, reals);
    }
  }
  qv::kwfile_close(f);
}

// Reads the file as a mesh, messages silenced; a mesh that reads is written
// back in every form, each of which must read again. Returns false when one
// does not.
inline bool exercise_mesh_reader(const char *path) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  bool ok = true;
  if (quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, path)) {
    const std::string copy = std::string(path) + "-copy";
    for (const char *extension : {".mesh", ".meshb"}) {
      for (int layout : {QUORVANE_MESH_LAYOUT_EXTRA_VERTICES, QUORVANE_MESH_LAYOUT_ARDEO}) {
        const std::string name = copy + extension;
        ok = ok &&
             quorvane_mesh_write_mesh_extended(mesh, name.c_str(), 1, QUORVANE_MESH_WRITE_LAYOUT, layout) ==
                 0 &&
             quorvane_mesh_new_read_mesh(context, name.c_str()) != nullptr;
        std::remove(name.c_str());
      }
    }
  }
  quorvane_context_delete(context);
  return ok;
}

}  // namespace qv_test

#endif
