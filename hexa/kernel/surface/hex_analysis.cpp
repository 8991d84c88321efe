/*
 * Prepares the input surface for the later stages: links, orientation, area, normals, patches and
 * the subdomain mode, in that order, since each step reads what earlier ones left on the
 * triangles. Normals are smoothed for the patch search and afterwards recomputed from the corners,
 * except on degenerate triangles. The component count and the manifold flag finally settle the
 * mode stored in the kernel. Separately, a pair of functions scales vertices into a unit box and
 * back, through the centre and extents kept on the mesh.
 */
#include <cmath>
#include <cstdint>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "common/numerics/vec.h"

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

// Verbose-2 message groups of the subdomain scheme.
constexpr const char *kMultipleSubdomains[] = {
    "\n Warning: this surface mesh defines multiple subdomains, some of them may be merged.", "\n",
    " Use the option -sd 3 to handle such geometries.\n", "\n"};
constexpr const char *kSingleSubdomain[] = {"\n Information: this surface mesh defines only one subdomain.", "\n",
                                            " Falling back to manifold scheme to avoid useless calculation.\n", "\n"};
constexpr const char *kNonManifold[] = {
    "\n Warning: this surface mesh is non-manifold, some volume subdomains may be merged.", "\n",
    " Use the option -sd 4 to handle non-manifold geometries.\n", "\n"};
constexpr const char *kManifold[] = {"\n Information: this surface mesh is manifold.", "\n",
                                     " Falling back to manifold scheme to avoid useless calculation.\n", "\n"};

template <std::size_t N>
void say_group(hex_kernel *kernel, const char *const (&lines)[N]) {
  for (const char *line : lines) hex_say(kernel, 2, line);
}

void say_count(hex_kernel *kernel, int level, const char *format, std::int32_t n) {
  if (kernel->verbose >= level) hex_sendf(kernel->sink, 0, format, n);
}

}  // namespace

void hex_surface_frames(hex_kernel *kernel, hex_mesh *mesh) {
  const std::int32_t nt = mesh->triangle_count;
  for (std::int32_t i = 1; i <= nt; ++i) {
    hex_triangle &t = mesh->triangles[i];
    hex_triangle_unit_normal(t);
    hex_triangle_edge_frames(t);
  }
  // A second loop, because the test reads neighbours' normals, which must all be computed by then.
  // A side without a neighbour keeps its bit clear, as does one at or beyond the ridge angle.
  for (std::int32_t i = 1; i <= nt; ++i) {
    hex_triangle &t = mesh->triangles[i];
    t.smooth_sides = 0;
    for (int k = 0; k < 3; ++k)
      if (t.neighbour[k] && qv::dot3(t.normal, t.neighbour[k]->normal) > kernel->ridge_cosine)
        t.smooth_sides |= static_cast<std::uint8_t>(1u << k);
  }
}

namespace {

// The subdomain scheme the octree and recovery stages use.
void choose_scheme(hex_kernel *kernel, const hex_mesh *mesh) {
  int mode = kernel->subdomains_mode;
  if (mesh->component_count > 1 && mode == 1) say_group(kernel, kMultipleSubdomains);
  if (mesh->component_count == 1 && mode > 1) say_group(kernel, kSingleSubdomain);
  if (mesh->is_manifold == 0 && mode != 4) say_group(kernel, kNonManifold);
  else if (mesh->is_manifold == 1 && mode == 4) say_group(kernel, kManifold);
  // The messages above test the requested mode; the changes come after and build on each other. A
  // manifold surface asked for mode 4 ends in mode 3 with two components, but goes on to mode 1
  // with one.
  if (mesh->is_manifold == 1 && mode == 4) mode = 3;
  if (mesh->component_count == 1 && mode > 1) mode = 1;
  kernel->subdomains_mode = mode;
}

}  // namespace

int hex_smooth_normals(hex_kernel *kernel, hex_mesh *mesh) {
  const std::int32_t nt = mesh->triangle_count;
  auto *fresh = static_cast<double *>(hex_alloc(kernel, 3 * sizeof(double) * (static_cast<std::uint64_t>(nt) + 1), 0));
  // Starting from 180, the first pass is followed by another whenever its deviation is below 162
  // degrees.
  double previous = 180.0;
  int passes = 0;
  for (;;) {
    ++passes;
    double sum = 0.0;
    for (std::int32_t i = 1; i <= nt; ++i) {
      const hex_triangle &t = mesh->triangles[i];
      double *n = fresh + 3 * i;
      if (t.smooth_sides == 0) {
        hex_vec_copy(t.normal, n);  // no smooth side: kept as it is
        continue;
      }
      double s[3] = {0, 0, 0};
      for (int k = 0; k < 3; ++k)
        if (t.smooth_sides & (1u << k)) hex_vec_add(t.neighbour[k]->normal, s);
      hex_vec_normalize(s);
      sum += qv::dot3(t.normal, s);
      // The weights add up to one, yet two unit vectors at an angle blend into a shorter one,
      // hence the second normalization.
      hex_vec_lincomb(s, t.normal, n, 0.2, 0.8);
      hex_vec_normalize(n);
    }
    // Written back after the whole sweep, so that every triangle averages normals of the previous
    // pass and the result does not depend on triangle order.
    for (std::int32_t i = 1; i <= nt; ++i) hex_vec_copy(fresh + 3 * i, mesh->triangles[i].normal);
    // Rounding can push the mean just past 1, where acos has no value; the clamp prevents that.
    const double mean = nt > 0 ? std::fmax(-1.0, std::fmin(1.0, sum / nt)) : 1.0;
    const double deviation = std::acos(mean) * kDegreesPerRadian;
    // Goes on while the deviation drops by more than a tenth: after 20 degrees, 17 continues and
    // 19 stops. A deviation of 0 ends the loop at the next pass, so an empty surface returns 2.
    // The last pass is kept and counted.
    if (!(0.9 * previous > deviation)) break;
    previous = deviation;
  }
  hex_free(kernel, fresh);
  return passes;
}

void hex_analyze_surface(hex_kernel *kernel, hex_mesh *mesh) {
  hex_progress_set(kernel, 1, 1, 6);
  if (kernel->verbose >= 1) hex_sendf(kernel->sink, 0, " Processed mesh file is: %s\n", mesh->name);
  say_count(kernel, 1, " %8d vertices loaded\n", mesh->vertex_count);
  if (mesh->edge_count != 0) say_count(kernel, 1, " %8d edges loaded\n", mesh->edge_count);
  say_count(kernel, 1, " %8d triangles loaded\n", mesh->triangle_count);

  hex_surface_link_neighbours(kernel, mesh);
  hex_surface_orient_components(kernel, mesh);
  mesh->surface_area = hex_surface_area(mesh);
  hex_surface_frames(kernel, mesh);
  hex_smooth_normals(kernel, mesh);
  hex_surface_patches(kernel, mesh);

  // Degenerate triangles keep their smoothed normal.
  std::int32_t bad = 0;
  // Runs after the patches, which were grown on the smoothed normals; from here on the normals are
  // those of the flat triangles and smooth_sides is empty.
  for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) {
    hex_triangle &t = mesh->triangles[i];
    t.smooth_sides = 0;
    if (hex_triangle_shape(t) > 0.0001) hex_triangle_unit_normal(t);
    else ++bad;
  }
  if (bad != 0) say_count(kernel, 2, " %8d bad normals\n", bad);
  say_count(kernel, 2, " %8d surface components detected\n", mesh->component_count);
  say_count(kernel, 2, " %8d surface patches detected\n", mesh->surface_patch_count);
  choose_scheme(kernel, mesh);
}

void hex_cube_map_forward(hex_mesh *mesh) {
  if (mesh->vertex_count < 1) return;
  double low[3], high[3];
  hex_vertex_box(mesh, low, high);
  for (int a = 0; a < 3; ++a) {
    // Each axis is scaled on its own, so the box becomes a unit cube about the origin. With x from
    // 2 to 10 the centre is 6 and the extent 8, and x = 10 goes to 0.5.
    mesh->cube_centre[a] = (high[a] + low[a]) / 2;
    const double extent = high[a] - low[a];
    // A flat axis is only centred, so that the way back restores it.
    mesh->cube_extent[a] = extent > 0.0 ? extent : 1.0;
  }
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    double *p = hex_xyz(&mesh->vertices[i]);
    for (int a = 0; a < 3; ++a) p[a] = (p[a] - mesh->cube_centre[a]) / mesh->cube_extent[a];
  }
}

void hex_cube_map_back(hex_mesh *mesh, const hex_mesh *reference) {
  for (std::int32_t i = 1; i <= mesh->vertex_count; ++i) {
    double *p = hex_xyz(&mesh->vertices[i]);
    // Centre and extents come from the reference, the mesh that went through the forward map, so
    // another mesh built in the cube can be brought back: 0.5 * 8 + 6 = 10.
    for (int a = 0; a < 3; ++a) p[a] = p[a] * reference->cube_extent[a] + reference->cube_centre[a];
  }
}
