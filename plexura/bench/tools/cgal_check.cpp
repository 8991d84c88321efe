// The decimation comparison's checker on CGAL's polygon mesh processing
// (bench/compare-decimation.sh), independent of every decimator it judges:
//   cgal_check INPUT.off OUTPUT.off
// prints one line of key=value figures for OUTPUT against the fine INPUT:
// approximate Hausdorff distances both ways (largest over the samples, in
// percent of the input's bounding-box diagonal), self-intersecting pairs,
// border edges, non-manifold vertices, whether every closed component is
// oriented outwards, degenerate triangles (area below 1e-12 x the squared
// diagonal or an angle below 1e-3 degrees). Built by the script against
// Debian's libcgal-dev, outside the project's build.

#include <cmath>
#include <cstdio>
#include <vector>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_mesh_processing/IO/polygon_mesh_io.h>
#include <CGAL/Polygon_mesh_processing/connected_components.h>
#include <CGAL/Polygon_mesh_processing/distance.h>
#include <CGAL/Polygon_mesh_processing/orientation.h>
#include <CGAL/Polygon_mesh_processing/repair.h>
#include <CGAL/Polygon_mesh_processing/self_intersections.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/boost/graph/Face_filtered_graph.h>
#include <CGAL/boost/graph/copy_face_graph.h>
#include <CGAL/boost/graph/helpers.h>

using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using Point = Kernel::Point_3;
using Mesh = CGAL::Surface_mesh<Point>;
namespace PMP = CGAL::Polygon_mesh_processing;

namespace {

double diagonal(const Mesh &m) {
  const CGAL::Bbox_3 b = PMP::bbox(m);
  return std::sqrt(std::pow(b.xmax() - b.xmin(), 2) + std::pow(b.ymax() - b.ymin(), 2) +
                   std::pow(b.zmax() - b.zmin(), 2));
}

int degenerate_triangles(const Mesh &m, double diag) {
  int count = 0;
  const double min_cos = std::cos(1e-3 * M_PI / 180);
  for (auto f : m.faces()) {
    std::vector<Point> p;
    for (auto v : m.vertices_around_face(m.halfedge(f))) p.push_back(m.point(v));
    if (p.size() != 3) {
      ++count;
      continue;
    }
    const double area = std::sqrt(CGAL::to_double(CGAL::squared_area(p[0], p[1], p[2])));
    bool thin = area < 1e-12 * diag * diag;
    for (int k = 0; k < 3 && !thin; ++k) {
      const auto u = p[(k + 1) % 3] - p[k], w = p[(k + 2) % 3] - p[k];
      const double nu = std::sqrt(u.squared_length()), nw = std::sqrt(w.squared_length());
      thin = nu == 0 || nw == 0 || (u * w) / (nu * nw) > min_cos;
    }
    count += thin;
  }
  return count;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cgal_check INPUT.off OUTPUT.off\n");
    return 2;
  }
  Mesh in, out;
  if (!CGAL::IO::read_polygon_mesh(argv[1], in) || !CGAL::IO::read_polygon_mesh(argv[2], out)) {
    std::printf("cgal_read=failed valid=no\n");
    return 1;
  }
  const double diag = diagonal(in);
  std::vector<std::pair<Mesh::Face_index, Mesh::Face_index>> pairs;
  PMP::self_intersections(out, std::back_inserter(pairs));
  int border = 0;
  for (auto h : out.halfedges()) border += out.is_border(h);
  int non_manifold = 0;
  for (auto v : out.vertices()) non_manifold += PMP::is_non_manifold_vertex(v, out);
  const bool closed = CGAL::is_closed(out);
  bool outward = closed;
  if (closed) {
    auto component = out.add_property_map<Mesh::Face_index, std::size_t>("f:component").first;
    const std::size_t n = PMP::connected_components(out, component);
    for (std::size_t c = 0; c < n && outward; ++c) {
      Mesh part;
      std::vector<Mesh::Face_index> faces;
      for (auto f : out.faces())
        if (component[f] == c) faces.push_back(f);
      CGAL::copy_face_graph(CGAL::Face_filtered_graph<Mesh>(out, faces), part);
      outward = PMP::is_outward_oriented(part);
    }
  }
  const int degenerate = degenerate_triangles(out, diag);
  // Samples per unit area chosen so that the fine input gets a few per triangle.
  const double out_in = PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(
      out, in, CGAL::parameters::number_of_points_on_faces(200000));
  const double in_out = PMP::approximate_Hausdorff_distance<CGAL::Sequential_tag>(
      in, out, CGAL::parameters::number_of_points_on_faces(200000));
  const bool valid = pairs.empty() && border == 0 && non_manifold == 0 && outward && degenerate == 0;
  std::printf("hausdorff_out_in=%.4f hausdorff_in_out=%.4f self_intersections=%zu border_edges=%d "
              "non_manifold_vertices=%d outward=%s degenerate=%d cgal_valid=%s\n",
              100 * out_in / diag, 100 * in_out / diag, pairs.size(), border / 1, non_manifold,
              outward ? "yes" : "no", degenerate, valid ? "yes" : "no");
  return 0;
}
