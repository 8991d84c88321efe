/*
 * Rewrites mesh connectivity in place, so the same leading bytes of a record hold either vertex
 * pointers or 32-bit positions. The exported bodies fix the array and corner count and hand an
 * inclusive range to one of two templates. Both work from the job's vertex array, which must stay
 * the same between a conversion and its reverse. The way back exists here for edges and triangles.
 */
#include "hexa/kernel/pipeline/hex_conversion.h"

#include <cstdint>
#include <cstring>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"

namespace {

// The first n vertex references of the record become positions.
void refs_to_positions(hex_vertex *vertices, void *record, int n) {
  // Ascending order matters: position k fills bytes 4k to 4k+3, while the next pointer, at 8(k+1)
  // with 8-byte pointers, is still unread.
  for (int k = 0; k < n; ++k) {
    hex_vertex *v;
    std::memcpy(&v, static_cast<char *>(record) + k * sizeof v, sizeof v);
    const auto position = static_cast<std::int32_t>(v - vertices);
    std::memcpy(static_cast<char *>(record) + k * sizeof position, &position, sizeof position);
  }
}

template <class T>
void refs_body(int first, int last, void *argument, T *hex_mesh::*array, int n) {
  const auto *job = static_cast<hex_conversion_job *>(argument);
  for (int i = first; i <= last; ++i) refs_to_positions(job->mesh->vertices, &((job->mesh->*array)[i]), n);
}

// Positions back to references, checking them; element i of n corners.
template <class T>
void positions_body(int first, int last, void *argument, T *hex_mesh::*array, int n) {
  const auto *job = static_cast<hex_conversion_job *>(argument);
  hex_kernel *kernel = job->kernel;
  hex_mesh *mesh = job->mesh;
  for (int i = first; i <= last; ++i) {
    T &element = (mesh->*array)[i];
    // Copied out first because writing v[0] overwrites the bytes of positions 0 and 1.
    std::int32_t positions[3];
    std::memcpy(positions, &element, n * sizeof positions[0]);
    if (!kernel->tags) {
      if constexpr (requires { element.ref; }) element.ref = 0;
      else element.tag = 0;
    }
    // Every position is checked before any pointer is formed; 0 is refused too, since record 0 is
    // never used.
    for (int k = 0; k < n; ++k) {
      if (positions[k] < 1 || positions[k] > mesh->vertex_count) {
        const std::int64_t data[2] = {i, positions[k]};
        hex_raise_from_worker(kernel, -4002212, data, 2);
      }
    }
    for (int k = 0; k < n; ++k) element.v[k] = &mesh->vertices[positions[k]];
    for (int a = 0; a < n; ++a)
      for (int b = a + 1; b < n; ++b)
        if (element.v[a] == element.v[b]) {
          // Corners are reported from 1: equal v[0] and v[2] in triangle 7 give {7, 1, 3}.
          const std::int64_t data[3] = {i, a + 1, b + 1};
          hex_raise_from_worker(kernel, -4005221, data, 3);
        }
  }
}

}  // namespace

void hex_vertex_renumber_body(int first, int last, int, void *argument) {
  const auto *job = static_cast<hex_conversion_job *>(argument);
  for (int i = first; i <= last; ++i) job->mesh->vertices[i].index = i;
}

void hex_edge_refs_to_indices_body(int first, int last, int, void *job) { refs_body(first, last, job, &hex_mesh::edges, 2); }
void hex_triangle_refs_to_indices_body(int first, int last, int, void *job) {
  refs_body(first, last, job, &hex_mesh::triangles, 3);
}
void hex_quadrangle_refs_to_indices_body(int first, int last, int, void *job) {
  refs_body(first, last, job, &hex_mesh::quadrangles, 4);
}
// Pyramids use hexahedron records, of which only the first five corners are converted.
void hex_pyramid_refs_to_indices_body(int first, int last, int, void *job) {
  refs_body(first, last, job, &hex_mesh::pyramids, 5);
}
void hex_hexahedron_refs_to_indices_body(int first, int last, int, void *job) {
  refs_body(first, last, job, &hex_mesh::hexahedra, 8);
}
void hex_triangle_indices_to_refs_body(int first, int last, int, void *job) {
  positions_body(first, last, job, &hex_mesh::triangles, 3);
}
void hex_edge_indices_to_refs_body(int first, int last, int, void *job) {
  positions_body(first, last, job, &hex_mesh::edges, 2);
}
