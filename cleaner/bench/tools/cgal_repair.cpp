// The CGAL peer of the cleaner's side-by-side bench: a soup repaired with
// Polygon Mesh Processing's own operations, run as a reference only.
//   qv_cgal_repair INPUT OUTPUT.off
// Soup repair and orientation, the mesh built, borders stitched, degenerate
// faces removed, holes triangulated, self-intersections removed, closed
// components oriented outward.

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/boost/graph/IO/polygon_mesh_io.h>
#include <CGAL/IO/polygon_soup_io.h>
#include <CGAL/Polygon_mesh_processing/border.h>
#include <CGAL/Polygon_mesh_processing/orient_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/polygon_soup_to_polygon_mesh.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Polygon_mesh_processing/repair_polygon_soup.h>
#include <CGAL/Polygon_mesh_processing/repair_self_intersections.h>
#include <CGAL/Polygon_mesh_processing/stitch_borders.h>
#include <CGAL/Polygon_mesh_processing/triangulate_hole.h>
#include <CGAL/Surface_mesh.h>

#include <cstdio>
#include <vector>

using K = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = K::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qv_cgal_repair INPUT OUTPUT.off\n");
    return 2;
  }
  std::vector<Point> points;
  std::vector<std::vector<std::size_t>> faces;
  if (!CGAL::IO::read_polygon_soup(argv[1], points, faces)) return 1;
  PMP::repair_polygon_soup(points, faces);
  PMP::orient_polygon_soup(points, faces);
  Mesh mesh;
  PMP::polygon_soup_to_polygon_mesh(points, faces, mesh);
  PMP::stitch_borders(mesh);
  PMP::remove_degenerate_faces(mesh);
  std::vector<Mesh::Halfedge_index> cycles;
  PMP::extract_boundary_cycles(mesh, std::back_inserter(cycles));
  for (auto h : cycles) {
    std::vector<Mesh::Face_index> made;
    PMP::triangulate_hole(mesh, h, std::back_inserter(made));
  }
  PMP::experimental::remove_self_intersections(mesh);
  if (CGAL::is_closed(mesh)) PMP::orient_to_bound_a_volume(mesh);
  mesh.collect_garbage();
  return CGAL::IO::write_polygon_mesh(argv[2], mesh, CGAL::parameters::stream_precision(17)) ? 0 : 1;
}
