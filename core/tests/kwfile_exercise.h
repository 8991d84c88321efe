#ifndef QV_TEST_KWFILE_EXERCISE_H
#define QV_TEST_KWFILE_EXERCISE_H

// Reads every line of every keyword of a file, as a reader that trusts the
// counts would, and the file as a mesh. Shared by the fuzz harness and the test that replays the
// inputs the fuzzer once broke the library with.

#include <algorithm>
#include <span>
#include <vector>

#include "kwfile.h"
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

// Reads the file as a mesh, messages silenced; the mesh goes with its
// context.
inline void exercise_mesh_reader(const char *path) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_mesh_new_read_mesh(context, path);
  quorvane_context_delete(context);
}

}  // namespace qv_test

#endif
