/*
 * Builds a small planar mesh from plain point and element lists, prepares the processor's records
 * and adjacency on it, and lets a test measure the result. The constructor points the mesh at the
 * fixture's own vectors, so stages edit the storage the checks read. A test usually takes the area
 * and a snapshot, runs a stage, then compares: equal bytes show a refusal, an equal area with
 * positive elements a valid rebuild.
 */
#ifndef QV_CLEANER_TAVREL_TESTS_QUADSX_FIXTURE_H
#define QV_CLEANER_TAVREL_TESTS_QUADSX_FIXTURE_H

// Small planar working meshes for the quad post-processor's stages, with
// an area and orientation count that shares nothing with the stages.

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx_merge.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "quorvane/alloc.h"

namespace tavrel_test {

using tavrel::pm_patch;
using tavrel::quadsx_element;
using tavrel::quadsx_mesh;
using tavrel::quadsx_processor;
using tavrel::word;

// A planar working mesh (no surface) with its records and adjacency.
struct little_mesh {
  // The mesh holds raw pointers into these vectors, so resizing one after construction would leave
  // the mesh dangling.
  std::vector<double> uv, xyz;
  std::vector<word> table, marks;
  // The mesh's contour counts come from the allocation wrappers: stages
  // append to them.
  quadsx_mesh mesh;
  quadsx_processor processor;
  pm_patch patch;

  little_mesh(std::vector<double> points, std::vector<word> elements, word contour) : uv(std::move(points)),
      table(std::move(elements)) {
    // Points come in pairs and elements in fours, with 0 as a triangle's last entry; free vertex
    // slots passed as extra points count in n.
    const word n = static_cast<word>(uv.size() / 2), m = static_cast<word>(table.size() / 4);
    for (word k = 0; k < n; ++k) xyz.insert(xyz.end(), {uv[2 * k], uv[2 * k + 1], 0.0});
    // Elements are numbered from 1, hence the extra entry.
    mesh.contour_vertex_count = static_cast<word *>(quorvane_calloc(static_cast<std::size_t>(m) + 1, sizeof(word)));
    marks.assign(n + 1, 0);
    mesh.vertex_count = n, mesh.uv = uv.data(), mesh.xyz = xyz.data(), mesh.algorithm = -2;
    mesh.element_count = m, mesh.element_vertices = table.data();
    mesh.vertex_mark = marks.data();
    const word none = 0;
    tavrel::quadsx_mark_vertices(mesh, contour, 1, &none, nullptr);
    patch.vertex_count = contour;
    EXPECT_TRUE(tavrel::quadsx_processor_init(processor, mesh));
    EXPECT_EQ(tavrel::quadsx_build_adjacency(processor), 0);
  }
  ~little_mesh() {
    tavrel::quadsx_processor_release(processor);
    quorvane_free(mesh.contour_vertex_count);
  }
  // A copy would point into the source's vectors and free the same counts twice.
  little_mesh(const little_mesh &) = delete;
  little_mesh &operator=(const little_mesh &) = delete;
  word count(word e) const { return mesh.contour_vertex_count[e]; }

  word merge(word t, double threshold, word &remaining) {
    word done = 0;
    tavrel::quadsx_merge_contour_triangle(threshold, processor, mesh, patch, remaining, t, done);
    return done;
  }
  std::vector<word> vertices(word e) const {
    const quadsx_element &r = processor.elements[e];
    return {r.vertices, r.vertices + 4};
  }
  // Live elements, each counter-clockwise in (u, v); their total area.
  double checked_area(word &live) const {
    // Signed sum: a folded element fails the check below yet still enters the total.
    double total = 0;
    live = 0;
    for (word e = 1; e <= processor.element_count; ++e) {
      const quadsx_element &r = processor.elements[e];
      if (r.number == -2) continue;
      ++live;
      double area = 0;
      for (word s = 0; s < r.nb_vertices; ++s) {
        const double *a = &uv[2 * (r.vertices[s] - 1)], *b = &uv[2 * (r.vertices[(s + 1) % r.nb_vertices] - 1)];
        // Shoelace term; corners (0, 0), (1, 0), (1, 1) give 0 + 0.5 + 0 = 0.5.
        area += (a[0] * b[1] - a[1] * b[0]) / 2;
      }
      EXPECT_GT(area, 0.0) << "element " << e;
      total += area;
    }
    return total;
  }
  // Looks one way only, so a mutual link needs a second call with the arguments swapped.
  bool neighbour_of(word e, word n) const {
    const word *s = processor.elements[e].neighbours;
    return std::find(s, s + 4, n) != s + 4;
  }
  // Covers records, coordinates and contour counts bit for bit, but not the marks or the element
  // table.
  std::vector<unsigned char> snapshot() const {
    std::vector<unsigned char> bytes(sizeof(quadsx_element) * (processor.element_count + 1));
    std::memcpy(bytes.data(), processor.elements, bytes.size());
    for (double d : uv) bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&d),
                                     reinterpret_cast<const unsigned char *>(&d) + sizeof d);
    for (double d : xyz) bytes.insert(bytes.end(), reinterpret_cast<const unsigned char *>(&d),
                                      reinterpret_cast<const unsigned char *>(&d) + sizeof d);
    for (word e = 0; e <= processor.element_count; ++e) bytes.push_back(static_cast<unsigned char>(count(e)));
    return bytes;
  }
};

}  // namespace tavrel_test

#endif
