// Writing and reading a mesh of about a million tetrahedra as .meshb, next
// to a plain fread of the same file.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/src/files/kwfile.h"
#include "quorvane.h"

namespace {

// Builds a grid mesh of a unit cube, writes it to one temporary file, and times reading that file
// with a plain fread, with the keyword library and as a full mesh. The reading benchmarks need the
// file that BM_WriteMeshb leaves behind, so that one has to run first. All of them report bytes
// processed from the size of the same file, which makes their rates directly comparable.
constexpr int kCells = 55;  // 55^3 cubes of 6 tetrahedra: 998,250 tetrahedra
const std::string kFile = (std::filesystem::temp_directory_path() / "qv-bench-tets.meshb").string();

quorvane_mesh_t *grid(quorvane_context_t *context) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  const int n = kCells + 1;
  // Vertex numbers start at 1 and run fastest along i. With n = 56, id(1, 0, 0) is 2, id(0, 1, 0)
  // is 57, id(0, 0, 1) is 3137, and the last one is 56^3 = 175,616.
  auto id = [](int i, int j, int k) { return 1 + i + n * (j + n * k); };
  quorvane_mesh_set_vertex_count(m, n * n * n);
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const double xyz[3] = {1.0 * i / kCells, 1.0 * j / kCells, 1.0 * k / kCells};
        quorvane_mesh_set_vertex_coordinates(m, id(i, j, k), xyz);
      }
  // Six tetrahedra around each cube's main diagonal.
  static constexpr int kPaths[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
  quorvane_mesh_set_tetrahedron_count(m, 6 * kCells * kCells * kCells);
  int t = 0;
  for (int k = 0; k < kCells; ++k)
    for (int j = 0; j < kCells; ++j)
      for (int i = 0; i < kCells; ++i)
        for (const auto &path : kPaths) {
          int corner = 0, v[4];
          v[0] = id(i, j, k);
          for (int s = 0; s < 3; ++s) {
            // Each step of a path sets one more bit of the corner: bit 0 moves along i, bit 1
            // along j, bit 2 along k. Path {2, 1, 4} visits corners 2, 3 and 7, so v ends at the
            // corner opposite v[0] and the six tetrahedra share that diagonal.
            corner |= path[s];
            v[s + 1] = id(i + (corner & 1), j + ((corner >> 1) & 1), k + ((corner >> 2) & 1));
          }
          quorvane_mesh_set_tetrahedron_vertices(m, ++t, v);
          const int tag = 1;
          quorvane_mesh_set_tetrahedron_tag(m, t, &tag);
        }
  return m;
}

void BM_WriteMeshb(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *m = grid(context);
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_write_mesh(m, kFile.c_str()));
  // The size can only be asked for after the loop, once the file has been written.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kFile)));
  quorvane_context_delete(context);
}
BENCHMARK(BM_WriteMeshb)->Unit(benchmark::kMillisecond);

void BM_FreadMeshb(benchmark::State &state) {
  // The buffer is allocated once, outside the loop, so the timing covers opening, reading and
  // closing only.
  std::vector<char> bytes(std::filesystem::file_size(kFile));
  for (auto _ : state) {
    std::FILE *f = std::fopen(kFile.c_str(), "rb");
    benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_FreadMeshb)->Unit(benchmark::kMillisecond);

// The keyword library alone: every line of the file into a buffer.
void BM_KwfileReadMeshb(benchmark::State &state) {
  for (auto _ : state) {
    int version = 0, dimension = 0;
    const int f = qv::kwfile_open(kFile.c_str(), qv::kwfile_mode_read, &version, &dimension);
    // Room for the longest line read here, a tetrahedron's four vertices and its reference; a
    // vertex line puts its coordinates in xyz.
    int ints[5];
    double xyz[3];
    for (int keyword : {qv::KwVertices, qv::KwTetrahedra}) {
      const int lines = qv::kwfile_stat_keyword(f, keyword, nullptr, nullptr);
      // The line count comes first, then the file is placed at the keyword's first line, from
      // which kwfile_get_line moves on line by line.
      qv::kwfile_goto_keyword(f, keyword);
      for (int i = 0; i < lines; ++i) qv::kwfile_get_line(f, keyword, ints, xyz);
    }
    benchmark::DoNotOptimize(ints);
    qv::kwfile_close(f);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kFile)));
}
BENCHMARK(BM_KwfileReadMeshb)->Unit(benchmark::kMillisecond);

void BM_ReadMeshb(benchmark::State &state) {
  quorvane_context_t *context = quorvane_context_new();
  // The mesh is deleted in the same timed statement, so that one context can serve the whole loop
  // without meshes piling up; the result therefore includes the cost of freeing it.
  for (auto _ : state) quorvane_mesh_delete(quorvane_mesh_new_read_mesh(context, kFile.c_str()));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(std::filesystem::file_size(kFile)));
  quorvane_context_delete(context);
}
BENCHMARK(BM_ReadMeshb)->Unit(benchmark::kMillisecond);

}  // namespace
