// qv-cad-check: the facts of a CAD file and the checks of a surface or
// volume mesh, for side-by-side runs of surface meshers. It shares no code
// with the meshers: Open CASCADE for the CAD, the core's reader for meshes
// and the shared exact predicates.
//   qv-cad-check cad FILE.step|stp|iges|igs|brep
//     solids=N faces=N volume=V (the solids' total, 0 without solids)
//     diagonal=D (of the bounding box)
//   qv-cad-check surface FILE.mesh [CAD]
//     triangles free nonmanifold misoriented degenerate crossing volume
//     min_angle p1_angle (degrees, over the non-degenerate triangles).
//     With the CAD file, each triangle tag is placed on the CAD by one of
//     its vertices: free sides and the volume count only the tags that lie
//     on a face of a solid, and open= counts the free sides of open sheets,
//     whose borders are no holes.
//   qv-cad-check volume FILE.mesh
//     tetrahedra inverted (non-positive volume) volume
//   qv-cad-check solids FILE.step|...
//     one line per solid in the file's order: solid=K volume=V
//   qv-cad-check overlaps FILE.step|...
//     one line per pair of solids sharing volume: pair=I,J common=V (Open
//     CASCADE's common part), then pairs=N checked=M
//   qv-cad-check sewing FILE.step|... [TOLERANCE]
//     the faces sewn by Open CASCADE at TOLERANCE (default 1e-6 of the
//     diagonal): free=N (edges of one face) multiple=N shells=N closed=N,
//     whether the faces bound solids the file does not name
//   qv-cad-check regions FILE.mesh
//     one line per element reference: region=R tetrahedra=N volume=V (with
//     others=M, the pyramids, prisms and hexahedra, in a mixed mesh)

#include <BRepAlgoAPI_Common.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRep_Tool.hxx>
#include <BRepBndLib.hxx>
#include <BRepExtrema_DistShapeShape.hxx>
#include <BRepGProp.hxx>
#include <Bnd_Box.hxx>
#include <BRep_Builder.hxx>
#include <GProp_GProps.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shape.hxx>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "programs/demo/demo_cad_import.h"
#include "programs/demo/demo_options.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "common/predicates/robust_predicates.h"

namespace {

std::string lower_extension(const char *name) {
  const char *dot = std::strrchr(name, '.');
  std::string e = dot ? dot + 1 : "";
  for (char &c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

// The shape of a CAD file, read as qv-demo reads it: in a child process
// with a time limit and a checked transfer, so that a reader's crash on a
// damaged file (an unresolved entity) or a hang ends in a null shape. The
// reader's lines go to standard error: standard output keeps the facts.
// Null when it cannot be read.
TopoDS_Shape load(const char *name) {
  const std::string e = lower_extension(name);
  const int type = e == "step" || e == "stp"   ? demo_file_step
                   : e == "iges" || e == "igs" ? demo_file_iges
                   : e == "brep"               ? demo_file_brep
                                               : 0;
  if (type == 0) return {};
  g_demo_options.verbose = 0;
  std::fflush(stdout);
  const int kept = dup(STDOUT_FILENO);
  if (kept >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
  const TopoDS_Shape shape = demo_read_in_child(name, type);
  std::fflush(stdout);
  if (kept >= 0) {
    dup2(kept, STDOUT_FILENO);
    close(kept);
  }
  return shape;
}

int cad(const char *name) {
  try {
    const TopoDS_Shape shape = load(name);
    if (shape.IsNull()) return 1;
    int solids = 0, faces = 0;
    double volume = 0;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      ++solids;
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      volume += std::fabs(props.Mass());
    }
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) ++faces;
    double diagonal = 0;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (!box.IsVoid()) diagonal = std::sqrt(box.SquareExtent());
    std::printf("solids=%d faces=%d volume=%.12g diagonal=%.12g\n", solids, faces, volume, diagonal);
    return 0;
  } catch (...) {
    return 1;
  }
}

int solids(const char *name) {
  try {
    const TopoDS_Shape shape = load(name);
    if (shape.IsNull()) return 1;
    int k = 0;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      std::printf("solid=%d volume=%.12g\n", ++k, std::fabs(props.Mass()));
    }
    return 0;
  } catch (...) {
    return 1;
  }
}

// The pairs of solids whose volumes overlap, by Open CASCADE's common part:
// a part whose solids cross tells the CAD's overlap from a mesher's.
int overlaps(const char *name) {
  try {
    const TopoDS_Shape shape = load(name);
    if (shape.IsNull()) return 1;
    std::vector<TopoDS_Shape> all;
    std::vector<Bnd_Box> boxes;
    std::vector<double> volumes;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next()) {
      all.push_back(it.Current());
      boxes.emplace_back();
      BRepBndLib::Add(it.Current(), boxes.back());
      GProp_GProps props;
      BRepGProp::VolumeProperties(it.Current(), props);
      volumes.push_back(std::fabs(props.Mass()));
    }
    int pairs = 0, checked = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
      for (std::size_t j = i + 1; j < all.size(); ++j) {
        if (boxes[i].IsOut(boxes[j])) continue;
        ++checked;
        BRepAlgoAPI_Common common(all[i], all[j]);
        if (!common.IsDone()) {
          std::printf("pair=%zu,%zu common=failed\n", i + 1, j + 1);
          continue;
        }
        GProp_GProps props;
        BRepGProp::VolumeProperties(common.Shape(), props);
        const double v = std::fabs(props.Mass());
        // Touching solids share faces, not volume.
        if (v <= 1e-9 * std::max(1e-300, std::min(volumes[i], volumes[j]))) continue;
        ++pairs;
        std::printf("pair=%zu,%zu common=%.6g\n", i + 1, j + 1, v);
      }
    std::printf("pairs=%d checked=%d\n", pairs, checked);
    return 0;
  } catch (...) {
    return 1;
  }
}

// The file's faces sewn together: free edges left are the CAD's own open
// sides (sheets, gaps wider than the tolerance), not a surface mesher's.
int sewing(const char *name, const char *tolerance_text) {
  try {
    const TopoDS_Shape shape = load(name);
    if (shape.IsNull()) return 1;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    const double diagonal = box.IsVoid() ? 0 : std::sqrt(box.SquareExtent());
    double tolerance = 1e-6 * diagonal;
    if (tolerance_text) {
      char *end = nullptr;
      tolerance = std::strtod(tolerance_text, &end);
      if (end == tolerance_text || *end != '\0' || !(tolerance > 0)) return 2;
    }
    BRepBuilderAPI_Sewing sew(tolerance);
    int faces = 0;
    for (TopExp_Explorer it(shape, TopAbs_FACE); it.More(); it.Next()) sew.Add(it.Current()), ++faces;
    if (faces == 0) {
      std::printf("faces=0 free=0 multiple=0 shells=0 closed=0 tolerance=%.6g\n", tolerance);
      return 0;
    }
    sew.Perform();
    const TopoDS_Shape sewn = sew.SewedShape();
    int shells = 0, closed = 0;
    for (TopExp_Explorer it(sewn, TopAbs_SHELL); it.More(); it.Next()) {
      ++shells;
      closed += BRep_Tool::IsClosed(it.Current()) ? 1 : 0;
    }
    std::printf("faces=%d free=%d multiple=%d shells=%d closed=%d tolerance=%.6g\n", faces, sew.NbFreeEdges(),
                sew.NbMultipleEdges(), shells, closed, tolerance);
    return 0;
  } catch (...) {
    return 1;
  }
}

struct mesh_data {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> triangles;  // 0-based
  std::vector<int> tags;                      // per triangle
  std::vector<std::array<int, 4>> tetrahedra;
  std::vector<int> tetrahedron_tags;
  // Pyramids, prisms and hexahedra: each one's tag and volume.
  std::vector<std::pair<int, double>> others;
};

double det3(const double *a, const double *b, const double *c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// The volume of an element from its faces (a quadrangle as a bilinear
// patch: the mean of its two diagonal splits, which neighbours share
// exactly), whatever its orientation. FACES lists corner positions, a
// triangle's fourth -1, each face turning the same way about the element.
double element_volume(const std::vector<std::array<double, 3>> &xyz, const int *v,
                      const std::vector<std::array<int, 4>> &faces) {
  const double *o = xyz[v[0]].data();
  const auto at = [&](int corner, double *p) {
    for (int k = 0; k < 3; ++k) p[k] = xyz[v[corner]][k] - o[k];
  };
  double sum = 0;
  for (const auto &f : faces) {
    double a[3], b[3], c[3], d[3];
    at(f[0], a), at(f[1], b), at(f[2], c);
    if (f[3] < 0) {
      sum += det3(a, b, c) / 6;
    } else {
      at(f[3], d);
      sum += (det3(a, b, c) + det3(a, c, d) + det3(a, b, d) + det3(b, c, d)) / 12;
    }
  }
  return std::fabs(sum);
}

bool read(const char *name, mesh_data &m) {
  quorvane_context_t *c = quorvane_context_new();
  quorvane_mesh_t *mesh = c ? quorvane_mesh_new_read_mesh(c, name) : nullptr;
  if (!mesh) {
    quorvane_context_delete(c);
    return false;
  }
  int nv = 0, nt = 0, ntet = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_tetrahedron_count(mesh, &ntet);
  m.xyz.resize(nv);
  for (int i = 0; i < nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i + 1, m.xyz[i].data());
  for (int i = 0; i < nt; ++i) {
    int v[3] = {0, 0, 0};
    quorvane_mesh_get_triangle_vertices(mesh, i + 1, v);
    int tag = 0;
    quorvane_mesh_get_triangle_tag(mesh, i + 1, &tag);
    if (std::min({v[0], v[1], v[2]}) >= 1 && std::max({v[0], v[1], v[2]}) <= nv) {
      m.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
      m.tags.push_back(tag);
    }
  }
  for (int i = 0; i < ntet; ++i) {
    int v[4] = {0, 0, 0, 0};
    quorvane_mesh_get_tetrahedron_vertices(mesh, i + 1, v);
    m.tetrahedra.push_back({v[0] - 1, v[1] - 1, v[2] - 1, v[3] - 1});
    int tag = 0;
    quorvane_mesh_get_tetrahedron_tag(mesh, i + 1, &tag);
    m.tetrahedron_tags.push_back(tag);
  }
  struct kind {
    quorvane_status_t (*count)(quorvane_mesh_t *, int *);
    quorvane_status_t (*vertices)(quorvane_mesh_t *, int, int *);
    quorvane_status_t (*tag)(quorvane_mesh_t *, int, int *);
    int width;
    std::vector<std::array<int, 4>> faces;
  };
  const kind kinds[] = {
      {quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, quorvane_mesh_get_pyramid_tag, 5,
       {{0, 3, 2, 1}, {0, 1, 4, -1}, {1, 2, 4, -1}, {2, 3, 4, -1}, {3, 0, 4, -1}}},
      {quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, quorvane_mesh_get_prism_tag, 6,
       {{0, 2, 1, -1}, {3, 4, 5, -1}, {0, 1, 4, 3}, {1, 2, 5, 4}, {2, 0, 3, 5}}},
      {quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, quorvane_mesh_get_hexahedron_tag, 8,
       {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}},
  };
  for (const kind &k : kinds) {
    int n = 0;
    k.count(mesh, &n);
    for (int i = 1; i <= n; ++i) {
      int v[8] = {}, tag = 0;
      k.vertices(mesh, i, v);
      k.tag(mesh, i, &tag);
      bool inside = true;
      for (int j = 0; j < k.width; ++j) {
        inside = inside && v[j] >= 1 && v[j] <= nv;
        --v[j];
      }
      if (inside) m.others.push_back({tag, element_volume(m.xyz, v, k.faces)});
    }
  }
  quorvane_context_delete(c);
  return true;
}

double angle_at(const double *a, const double *b, const double *c) {
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], v[k] = c[k] - a[k];
  const double d = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
  const double x = u[1] * v[2] - u[2] * v[1], y = u[2] * v[0] - u[0] * v[2], z = u[0] * v[1] - u[1] * v[0];
  return std::atan2(std::sqrt(x * x + y * y + z * z), d) * 180 / M_PI;
}

// Per triangle, whether it lies on a face of one of the CAD's solids,
// decided once per tag: a vertex of the tag inside it (all its triangles of
// that tag) lies on the CAD's surface, so its distance to the solids'
// faces tells; a tag with vertices on its border only is placed by the
// middle of its largest triangle, with the chordal deviation allowed.
// False when the CAD cannot be read.
bool on_solids(const char *cad_name, const mesh_data &m, std::vector<char> &on) {
  on.assign(m.triangles.size(), 0);
  TopoDS_Compound faces;
  BRep_Builder builder;
  builder.MakeCompound(faces);
  int count = 0;
  double diagonal = 0;
  try {
    const TopoDS_Shape shape = load(cad_name);
    if (shape.IsNull()) return false;
    for (TopExp_Explorer it(shape, TopAbs_SOLID); it.More(); it.Next())
      for (TopExp_Explorer f(it.Current(), TopAbs_FACE); f.More(); f.Next()) builder.Add(faces, f.Current()), ++count;
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (!box.IsVoid()) diagonal = std::sqrt(box.SquareExtent());
  } catch (...) {
    return false;
  }
  if (count == 0) return true;
  // Vertices touched by triangles of another tag than their first.
  std::vector<int> first(m.xyz.size(), 0);
  std::vector<char> shared(m.xyz.size(), 0), seen(m.xyz.size(), 0);
  for (std::size_t i = 0; i < m.triangles.size(); ++i)
    for (int v : m.triangles[i]) {
      if (!seen[v]) seen[v] = 1, first[v] = m.tags[i];
      else if (first[v] != m.tags[i]) shared[v] = 1;
    }
  struct pick {
    int vertex = -1;
    std::size_t largest = 0;
    double area = -1;
  };
  std::vector<std::pair<int, pick>> picks;  // by tag, sorted
  std::vector<int> order(m.triangles.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return m.tags[a] < m.tags[b]; });
  for (std::size_t k = 0; k < order.size(); ++k) {
    const int i = order[k];
    if (picks.empty() || picks.back().first != m.tags[i]) picks.push_back({m.tags[i], pick{}});
    pick &p = picks.back().second;
    for (int v : m.triangles[i])
      if (p.vertex < 0 && !shared[v]) p.vertex = v;
    const double *a = m.xyz[m.triangles[i][0]].data(), *b = m.xyz[m.triangles[i][1]].data(),
                 *c = m.xyz[m.triangles[i][2]].data();
    double u[3], w[3];
    for (int j = 0; j < 3; ++j) u[j] = b[j] - a[j], w[j] = c[j] - a[j];
    const double x = u[1] * w[2] - u[2] * w[1], y = u[2] * w[0] - u[0] * w[2], z = u[0] * w[1] - u[1] * w[0];
    const double area = x * x + y * y + z * z;
    if (area > p.area) p.area = area, p.largest = static_cast<std::size_t>(i);
  }
  std::vector<char> tag_on(picks.size(), 0);
  for (std::size_t t = 0; t < picks.size(); ++t) {
    const pick &p = picks[t].second;
    gp_Pnt point;
    double tolerance = 1e-4 * diagonal;
    if (p.vertex >= 0) {
      point = gp_Pnt(m.xyz[p.vertex][0], m.xyz[p.vertex][1], m.xyz[p.vertex][2]);
    } else {
      double c[3] = {0, 0, 0};
      for (int v : m.triangles[p.largest])
        for (int j = 0; j < 3; ++j) c[j] += m.xyz[v][j] / 3;
      point = gp_Pnt(c[0], c[1], c[2]);
      tolerance = 1e-2 * diagonal;
    }
    try {
      BRepExtrema_DistShapeShape distance(BRepBuilderAPI_MakeVertex(point).Vertex(), faces);
      tag_on[t] = distance.IsDone() && distance.Value() <= tolerance;
    } catch (...) {
      tag_on[t] = 0;
    }
  }
  for (std::size_t i = 0; i < m.triangles.size(); ++i) {
    const auto at = std::lower_bound(picks.begin(), picks.end(), m.tags[i],
                                     [](const std::pair<int, pick> &p, int tag) { return p.first < tag; });
    on[i] = tag_on[static_cast<std::size_t>(at - picks.begin())];
  }
  return true;
}

int surface(const char *name, const char *cad_name) {
  mesh_data m;
  if (!read(name, m)) return 1;
  const std::size_t n = m.triangles.size();
  // Without the CAD every triangle counts as a solid's.
  std::vector<char> solid(n, 1);
  if (cad_name && !on_solids(cad_name, m, solid)) return 1;
  // Sides: ends in order, direction; a side's uses end up neighbours.
  struct side {
    int lo, hi;
    bool forward;
    bool solid;
    bool operator<(const side &o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
  };
  std::vector<side> sides;
  sides.reserve(3 * n);
  for (std::size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      const int u = m.triangles[i][c], v = m.triangles[i][(c + 1) % 3];
      sides.push_back({std::min(u, v), std::max(u, v), u < v, solid[i] != 0});
    }
  std::sort(sides.begin(), sides.end());
  long free_sides = 0, open_sides = 0, nonmanifold = 0, misoriented = 0;
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i + 1;
    while (j < sides.size() && sides[j].lo == sides[i].lo && sides[j].hi == sides[i].hi) ++j;
    if (j - i == 1) ++(sides[i].solid ? free_sides : open_sides);
    else if (j - i > 2) ++nonmanifold;
    else if (sides[i].forward == sides[i + 1].forward) ++misoriented;
    i = j;
  }
  std::vector<char> flat(n, 0);
  long degenerate = 0;
  double volume = 0;
  std::vector<double> angles;
  angles.reserve(n);
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (std::size_t i = 0; i < n; ++i) {
    const double *p[3] = {m.xyz[m.triangles[i][0]].data(), m.xyz[m.triangles[i][1]].data(),
                          m.xyz[m.triangles[i][2]].data()};
    flat[i] = qv::collinear3d(p[0], p[1], p[2]);
    degenerate += flat[i];
    if (solid[i])
      volume += (p[0][0] * (p[1][1] * p[2][2] - p[1][2] * p[2][1]) - p[0][1] * (p[1][0] * p[2][2] - p[1][2] * p[2][0]) +
               p[0][2] * (p[1][0] * p[2][1] - p[1][1] * p[2][0])) /
              6;
    if (!flat[i])
      angles.push_back(std::min({angle_at(p[0], p[1], p[2]), angle_at(p[1], p[2], p[0]), angle_at(p[2], p[0], p[1])}));
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < 3; ++k) {
        lo[k] = i == 0 && c == 0 ? p[c][k] : std::min(lo[k], p[c][k]);
        hi[k] = i == 0 && c == 0 ? p[c][k] : std::max(hi[k], p[c][k]);
      }
  }
  long crossing = 0;
  if (n > 0) {
    qv::bucket_grid<3, int> grid;
    auto box = [&](std::size_t i, double *blo, double *bhi) {
      for (int k = 0; k < 3; ++k) {
        blo[k] = bhi[k] = m.xyz[m.triangles[i][0]][k];
        for (int c = 1; c < 3; ++c)
          blo[k] = std::min(blo[k], m.xyz[m.triangles[i][c]][k]), bhi[k] = std::max(bhi[k], m.xyz[m.triangles[i][c]][k]);
      }
    };
    if (!grid.reset(lo, hi, n, 2)) return 1;
    for (std::size_t i = 0; i < n; ++i) {
      double blo[3], bhi[3];
      box(i, blo, bhi);
      if (!flat[i] && !grid.insert_box(static_cast<int>(i), blo, bhi)) return 1;
    }
    std::vector<int> seen(n, -1);
    for (std::size_t i = 0; i < n; ++i) {
      if (flat[i]) continue;
      double blo[3], bhi[3];
      box(i, blo, bhi);
      const double *a[3] = {m.xyz[m.triangles[i][0]].data(), m.xyz[m.triangles[i][1]].data(),
                            m.xyz[m.triangles[i][2]].data()};
      grid.for_each_in_box(blo, bhi, [&](int g) {
        if (g <= static_cast<int>(i) || seen[g] == static_cast<int>(i)) return true;
        seen[g] = static_cast<int>(i);
        double glo[3], ghi[3];
        box(g, glo, ghi);
        for (int k = 0; k < 3; ++k)
          if (ghi[k] < blo[k] || bhi[k] < glo[k]) return true;
        const double *b[3] = {m.xyz[m.triangles[g][0]].data(), m.xyz[m.triangles[g][1]].data(),
                              m.xyz[m.triangles[g][2]].data()};
        crossing += qv::mesh_triangles_cross(m.triangles[i].data(), a, m.triangles[g].data(), b);
        return true;
      });
    }
  }
  std::sort(angles.begin(), angles.end());
  const double min_angle = angles.empty() ? 0 : angles.front();
  const double p1 = angles.empty() ? 0 : angles[angles.size() / 100];
  std::printf("triangles=%zu free=%ld nonmanifold=%ld misoriented=%ld degenerate=%ld crossing=%ld volume=%.12g "
              "min_angle=%.2f p1_angle=%.2f open=%ld\n",
              n, free_sides, nonmanifold, misoriented, degenerate, crossing, volume, min_angle, p1, open_sides);
  return 0;
}

// The volume of a tetrahedron whatever its orientation (writers differ).
double unsigned_volume(const mesh_data &m, const std::array<int, 4> &t) {
  const double *a = m.xyz[t[0]].data(), *b = m.xyz[t[1]].data(), *c = m.xyz[t[2]].data(), *d = m.xyz[t[3]].data();
  double u[3], v[3], w[3];
  for (int k = 0; k < 3; ++k) u[k] = b[k] - a[k], v[k] = c[k] - a[k], w[k] = d[k] - a[k];
  return std::fabs(u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
                   u[2] * (v[0] * w[1] - v[1] * w[0])) /
         6;
}

int volume(const char *name) {
  mesh_data m;
  if (!read(name, m)) return 1;
  long inverted = 0;
  double total = 0;
  for (const auto &t : m.tetrahedra) {
    if (std::min({t[0], t[1], t[2], t[3]}) < 0 || std::max({t[0], t[1], t[2], t[3]}) >= static_cast<int>(m.xyz.size())) {
      ++inverted;
      continue;
    }
    const int s = qv::orient3d_sign(m.xyz[t[0]].data(), m.xyz[t[1]].data(), m.xyz[t[2]].data(), m.xyz[t[3]].data());
    total += unsigned_volume(m, t);
    inverted += s == 0;
  }
  // Orientation conventions differ between writers: count flat elements
  // and those whose sign differs from the majority.
  long positive = 0, negative = 0;
  for (const auto &t : m.tetrahedra) {
    if (std::min({t[0], t[1], t[2], t[3]}) < 0 || std::max({t[0], t[1], t[2], t[3]}) >= static_cast<int>(m.xyz.size()))
      continue;
    const int s = qv::orient3d_sign(m.xyz[t[0]].data(), m.xyz[t[1]].data(), m.xyz[t[2]].data(), m.xyz[t[3]].data());
    positive += s > 0, negative += s < 0;
  }
  std::printf("tetrahedra=%zu inverted=%ld volume=%.12g\n", m.tetrahedra.size(), inverted + std::min(positive, negative),
              total);
  return 0;
}

// The enclosed volume of each reference, every tetrahedron counted by its
// absolute volume.
int regions(const char *name) {
  mesh_data m;
  if (!read(name, m)) return 1;
  struct region {
    long count = 0, others = 0;  // tetrahedra, other elements
    double volume = 0;
  };
  std::vector<std::pair<int, region>> found;
  const int nv = static_cast<int>(m.xyz.size());
  for (std::size_t i = 0; i < m.tetrahedra.size(); ++i) {
    const auto &t = m.tetrahedra[i];
    if (std::min({t[0], t[1], t[2], t[3]}) < 0 || std::max({t[0], t[1], t[2], t[3]}) >= nv) continue;
    auto at = std::find_if(found.begin(), found.end(), [&](const auto &r) { return r.first == m.tetrahedron_tags[i]; });
    if (at == found.end()) at = found.insert(found.end(), {m.tetrahedron_tags[i], region{}});
    ++at->second.count;
    at->second.volume += unsigned_volume(m, t);
  }
  for (const auto &other : m.others) {
    const int tag = other.first;
    auto at = std::find_if(found.begin(), found.end(), [&](const auto &r) { return r.first == tag; });
    if (at == found.end()) at = found.insert(found.end(), {tag, region{}});
    ++at->second.others;
    at->second.volume += other.second;
  }
  std::sort(found.begin(), found.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
  for (const auto &r : found) {
    std::printf("region=%d tetrahedra=%ld volume=%.12g", r.first, r.second.count, r.second.volume);
    if (!m.others.empty()) std::printf(" others=%ld", r.second.others);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "cad") == 0) return cad(argv[2]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "surface") == 0)
    return surface(argv[2], argc == 4 ? argv[3] : nullptr);
  if (argc == 3 && std::strcmp(argv[1], "volume") == 0) return volume(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "solids") == 0) return solids(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "regions") == 0) return regions(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "overlaps") == 0) return overlaps(argv[2]);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "sewing") == 0)
    return sewing(argv[2], argc == 4 ? argv[3] : nullptr);
  const bool help = argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
  std::fprintf(help ? stdout : stderr, "usage: qv-cad-check cad FILE | surface FILE.mesh [CAD] | volume FILE.mesh | solids FILE | overlaps FILE | sewing FILE [TOLERANCE] | regions FILE.mesh\n");
  if (!help) return 2;
  std::printf("\n  cad FILE                 the CAD file's faces, edges and solids as Open CASCADE reads them\n"
              "  surface FILE.mesh [CAD]  the surface's defects, and its distance to the CAD file when given\n"
              "  volume FILE.mesh         the volume mesh's elements and their validity\n"
              "  solids FILE              each solid's volume, as Open CASCADE computes it\n"
              "  overlaps FILE            the pairs of solids sharing volume, with the common part's volume\n"
              "  sewing FILE [TOLERANCE]  the faces sewn: free and multiple edges, shells and closed shells\n"
              "  regions FILE.mesh        each element reference's count and enclosed volume\n");
  return 0;
}
