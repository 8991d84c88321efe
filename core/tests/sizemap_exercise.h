#ifndef QV_TEST_SIZEMAP_EXERCISE_H
#define QV_TEST_SIZEMAP_EXERCISE_H

// Reads a file as a .bb and as a .sol/.solb size map onto a mesh of as many
// vertices as the file announces; a map that reads is written back and must
// read again with the same values. Shared by the fuzz harness and the test
// that replays stored inputs.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/src/files/kwfile.h"
#include "quorvane.h"

namespace qv_test {

// Every value of a mesh-vertex map, or empty when one cannot be read.
inline std::vector<double> sizemap_values(quorvane_sizemap_t *map, int n) {
  int type = 0;
  quorvane_sizemap_get_type(map, &type);
  const int k = type == QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX ? 1 : 6;
  std::vector<double> values(static_cast<size_t>(n) * k);
  for (int v = 1; v <= n; ++v) {
    double *out = values.data() + static_cast<size_t>(v - 1) * k;
    const int status = k == 1 ? quorvane_sizemap_iso_mesh_vertex_get_size(map, v, out)
                              : quorvane_sizemap_aniso_mesh_vertex_get_metric(map, v, out);
    if (status != 0) return {};
  }
  return values;
}

// Writes the map in `extension` and reads it back; false when a step fails
// or, for the exact .solb, when the values differ (compared as bytes, so
// NaNs match).
inline bool sizemap_round_trip(quorvane_sizemap_t *map, quorvane_mesh_t *mesh, int n, const std::string &base,
                               const char *extension) {
  const std::string name = base + extension;
  const bool bb = std::strcmp(extension, ".bb") == 0, exact = std::strcmp(extension, ".solb") == 0;
  bool ok = (bb ? quorvane_sizemap_write_bb(map, name.c_str()) : quorvane_sizemap_write_sol(map, name.c_str())) == 0;
  quorvane_sizemap_t *again =
      ok ? (bb ? quorvane_sizemap_new_read_bb(mesh, name.c_str()) : quorvane_sizemap_new_read_sol(mesh, name.c_str()))
         : nullptr;
  if (again && exact) {
    const std::vector<double> before = sizemap_values(map, n), after = sizemap_values(again, n);
    ok = before.size() == after.size() &&
         std::memcmp(before.data(), after.data(), before.size() * sizeof(double)) == 0;
  }
  ok = ok && again;
  std::remove(name.c_str());
  return ok;
}

// A mesh of n vertices at the origin.
inline quorvane_mesh_t *mesh_of(quorvane_context_t *context, int n) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(mesh, n);
  return mesh;
}

// `path` holds the input; it is copied under the names the readers need.
inline bool exercise_sizemap_readers(const std::string &path, const std::string &base, bool binary) {
  constexpr int kMaxVertices = 1 << 16;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  bool ok = true;
  std::FILE *in = std::fopen(path.c_str(), "rb");
  std::string data;
  for (int c; in && (c = std::fgetc(in)) != EOF;) data += static_cast<char>(c);
  if (in) std::fclose(in);
  auto copy = [&](const std::string &name) {
    std::FILE *out = std::fopen(name.c_str(), "wb");
    if (!out) return false;
    std::fwrite(data.data(), 1, data.size(), out);
    std::fclose(out);
    return true;
  };

  const std::string bb = base + "-in.bb";
  int dimension = 0, k = 0, n = -1;
  if (copy(bb) && std::sscanf(data.c_str(), "%d %d %d", &dimension, &k, &n) == 3 && n >= 0 && n <= kMaxVertices) {
    quorvane_mesh_t *mesh = mesh_of(context, n);
    // A solution file without lines has no keyword to read back.
    if (quorvane_sizemap_t *map = quorvane_sizemap_new_read_bb(mesh, bb.c_str()))
      ok = sizemap_round_trip(map, mesh, n, base, ".bb") && (n == 0 || sizemap_round_trip(map, mesh, n, base, ".solb"));
  }
  std::remove(bb.c_str());

  const std::string sol = base + (binary ? "-in.solb" : "-in.sol");
  if (copy(sol)) {
    int version = 0, ntypes = 0, size = 0;
    const int f = qv::kwfile_open(sol.c_str(), qv::kwfile_mode_read, &version, &dimension);
    n = f > 0 ? qv::kwfile_stat_keyword(f, qv::KwSolAtVertices, &ntypes, &size) : 0;
    if (f > 0) qv::kwfile_close(f);
    if (n > 0 && n <= kMaxVertices) {
      quorvane_mesh_t *mesh = mesh_of(context, n);
      if (quorvane_sizemap_t *map = quorvane_sizemap_new_read_sol(mesh, sol.c_str()))
        ok = ok && sizemap_round_trip(map, mesh, n, base, ".solb") && sizemap_round_trip(map, mesh, n, base, ".sol");
    }
  }
  std::remove(sol.c_str());
  quorvane_context_delete(context);
  return ok;
}

}  // namespace qv_test

#endif
