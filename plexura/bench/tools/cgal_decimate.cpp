// The CGAL reference of the decimation comparison (bench/compare-decimation.sh):
// edge collapse with its default cost and placement down to a triangle count.
//   cgal_decimate IN.off OUT.off TRIANGLES
// Built by the script against Debian's libcgal-dev, outside the project's build.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <CGAL/Polygon_mesh_processing/IO/polygon_mesh_io.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_simplification/Policies/Edge_collapse/Count_stop_predicate.h>
#include <CGAL/Surface_mesh_simplification/edge_collapse.h>

using Kernel = CGAL::Simple_cartesian<double>;
using Mesh = CGAL::Surface_mesh<Kernel::Point_3>;

int main(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: cgal_decimate IN.off OUT.off TRIANGLES\n");
    return 2;
  }
  Mesh mesh;
  if (!CGAL::IO::read_polygon_mesh(argv[1], mesh)) return 1;
  const auto start = std::chrono::steady_clock::now();
  // Each collapse of an interior edge removes three edges of two triangles.
  const std::size_t edges = static_cast<std::size_t>(std::atol(argv[3])) * 3 / 2;
  CGAL::Surface_mesh_simplification::Count_stop_predicate<Mesh> stop(edges);
  CGAL::Surface_mesh_simplification::edge_collapse(mesh, stop);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  mesh.collect_garbage();
  if (!CGAL::IO::write_polygon_mesh(argv[2], mesh, CGAL::parameters::stream_precision(17))) return 1;
  std::printf("seconds=%.3f\n", seconds);
  return 0;
}
