#include "hexa/src/input_import.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <new>
#include <vector>

#include "common/numerics/vec.h"
#include "common/predicates/surface_faults.h"
#include "common/predicates/surface_shells.h"
#include "common/support/volume_input.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/messages/hex_messages.h"

namespace {

constexpr int kOk = QUORVANE_STATUS_OK;

void set_text(char *slot, const char *text) { std::snprintf(slot, kHexNameSize, "%s", text); }

// Reads vertex i's coordinates; a coordinate that is not finite stops the run.
bool read_vertex(hex_kernel *k, quorvane_mesh_t *mesh, int i, hex_vertex &v) {
  double xyz[3] = {0, 0, 0};
  if (quorvane_mesh_get_vertex_coordinates(mesh, i, xyz) != kOk) return false;
  if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
    k->error_int[0] = i;
    hex_fatal_error(k, kHexNotFiniteVertex);
  }
  v.x = xyz[0];
  v.y = xyz[1];
  v.z = xyz[2];
  v.index = i;
  return true;
}

void check_vertex_number(hex_kernel *k, int element, int number, int nv, bool edge) {
  if (number >= 1 && number <= nv) return;
  k->error_int[0] = element;
  k->error_int[1] = number;
  k->error_on_edge = edge ? 1 : 0;
  hex_fatal_error(k, -4002212);
}

// The surface's coordinates and 1-based corners, as the shared surface
// modules take them.
void surface_arrays(const hex_mesh *mesh, std::vector<double> &xyz, std::vector<int> &corners) {
  const int nv = mesh->vertex_count, nt = mesh->triangle_count;
  xyz.resize(3 * static_cast<std::size_t>(nv));
  corners.resize(3 * static_cast<std::size_t>(nt));
  for (int i = 1; i <= nv; ++i) {
    const hex_vertex &v = mesh->vertices[i];
    xyz[3 * (i - 1)] = v.x, xyz[3 * (i - 1) + 1] = v.y, xyz[3 * (i - 1) + 2] = v.z;
  }
  for (int i = 1; i <= nt; ++i)
    for (int j = 0; j < 3; ++j) corners[3 * (i - 1) + j] = static_cast<int>(mesh->triangles[i].v[j] - mesh->vertices);
}

// The octree meshes over a surface with holes (its inside leaks out, or
// is taken round the hole), whose sides do not agree or that crosses
// itself, and the mesh looks whole: such an input is refused. fill_holes
// asks for the holes to be plugged.
void check_faults(hex_kernel *k, const hex_mesh *mesh) {
  const int nv = mesh->vertex_count, nt = mesh->triangle_count;
  std::vector<double> xyz;
  std::vector<int> corners;
  surface_arrays(mesh, xyz, corners);
  const qv::surface_faults f = qv::find_surface_faults(xyz.data(), nv, corners.data(), nt);
  char text[300];
  if (f.doubled > 0) {
    std::snprintf(text, sizeof text,
                  "input surface: vertices %d and %d are at the same place (%ld %s at the place of another)\n",
                  f.doubled_pair[0], f.doubled_pair[1], f.doubled, f.doubled == 1 ? "vertex" : "vertices");
    hex_send_message(k->sink, kHexDoubledVertices, text);
  }
  // A side of no length: the octree cannot part its ends (all the
  // vertices at one place ran the octree out of memory).
  if (f.collapsed > 0) {
    k->error_int[0] = f.collapsed_triangle;
    k->error_int[1] = f.collapsed_pair[0];
    k->error_int[2] = f.collapsed_pair[1];
    k->error_int[3] = f.collapsed;
    hex_fatal_error(k, kHexCollapsedTriangle);
  }
  if (f.open > 0 && !k->fill_holes) {
    k->error_int[0] = f.open;
    k->error_int[1] = f.open_side[0];
    k->error_int[2] = f.open_side[1];
    k->error_int[3] = f.nonmanifold;
    hex_fatal_error(k, kHexOpenSurface);
  }
  if (f.against > 0) {
    std::snprintf(text, sizeof text,
                  "Input surface: triangles %d and %d are oriented against each other (%ld sides between triangles "
                  "of opposite orientation): no mesh is produced.\n",
                  f.against_pair[0], f.against_pair[1], f.against);
    hex_send_message(k->sink, kHexMixedOrientation, text);
    throw hex_stop{-1};
  }
  if (!f.complete) {
    // Out of memory part way: a crossing may have gone unseen, so say so.
    hex_send_message(k->sink, kHexFaultsUnchecked,
                     "input surface: the search for crossing triangles ran out of memory: crossings are not "
                     "checked\n");
  }
  // A triangle whose corners lie on one line crosses its neighbours in
  // the search (it lies in their planes): it is the fault to name.
  if (f.crossing > 0) {
    long flat = 0;
    int first = 0;
    for (int i = 1; i <= nt; ++i) {
      const hex_triangle &t = mesh->triangles[i];
      const qv::vec3 a = qv::vec3::of(&t.v[0]->x), b = qv::vec3::of(&t.v[1]->x), c = qv::vec3::of(&t.v[2]->x);
      const double longest = std::max({qv::norm2(b - a), qv::norm2(c - b), qv::norm2(a - c)});
      if (qv::norm(qv::cross(b - a, c - a)) <= 1e-12 * longest) {
        if (flat++ == 0) first = i;
      }
    }
    if (flat > 0) {
      const hex_triangle &t = mesh->triangles[first];
      std::snprintf(text, sizeof text,
                    "Input surface: triangle %d (vertices %d, %d and %d) has no area: its corners lie on one line "
                    "(%ld such triangle%s): no mesh is produced.\n",
                    first, static_cast<int>(t.v[0] - mesh->vertices), static_cast<int>(t.v[1] - mesh->vertices),
                    static_cast<int>(t.v[2] - mesh->vertices), flat, flat == 1 ? "" : "s");
      hex_send_message(k->sink, kHexFlatTriangle, text);
      throw hex_stop{-1};
    }
  }
  if (f.crossing > 0) {
    std::snprintf(text, sizeof text,
                  "Input surface: triangles %d and %d cross (%ld crossing pairs): no mesh is produced.\n",
                  f.crossing_pair[0], f.crossing_pair[1], f.crossing);
    hex_send_message(k->sink, kHexCrossingTriangles, text);
    throw hex_stop{-1};
  }
}

// Every nested shell turned to face its inside as the outermost shells
// face theirs, and the records seeded on a turned shell with it, so that
// they name the same side. The stages read nested shells as the outer
// ones: a cavity's wall turned as the solid round it (into the cavity, as
// qv-demo writes a solid nested in another's cavity, its record naming
// side +1) gave a cone-shaped cup in a box's cavity 8 % too little volume
// and invalid hexahedra round its rim; turned out of the cup, 0.6 % and
// none. The outermost shells keep the orientation they came with.
void turn_nested_shells(hex_kernel *k, hex_mesh *mesh, const qv::surface_shells &found) {
  const int nt = mesh->triangle_count;
  // Whether a shell's faces look out of what it encloses: a solid lies
  // inside a shell an even number of others enclose.
  const auto outward = [](const qv::surface_shell &h) { return h.solid_side == (h.depth % 2 == 0 ? -1 : 1); };
  int outer = 0;  // 1: the outermost shells face out, -1 in
  for (const qv::surface_shell &h : found.shells)
    if (h.depth == 0) {
      outer = outward(h) ? 1 : -1;
      break;
    }
  if (outer == 0) return;
  std::vector<char> turn(found.shells.size(), 0);
  bool any = false;
  for (std::size_t i = 0; i < found.shells.size(); ++i) {
    const qv::surface_shell &h = found.shells[i];
    turn[i] = h.depth > 0 && outward(h) != (outer == 1);
    any = any || turn[i];
  }
  if (!any) return;
  for (int i = 1; i <= nt; ++i) {
    hex_triangle &t = mesh->triangles[i];
    if (turn[static_cast<std::size_t>(found.shell_of[static_cast<std::size_t>(i - 1)])]) std::swap(t.v[1], t.v[2]);
  }
  const std::int32_t n = mesh->subdomain_count;
  if (n <= 0) return;
  mesh->seed_turned = static_cast<std::uint8_t *>(hex_alloc(k, static_cast<std::uint64_t>(n) + 1, 0));
  for (std::int32_t e = 1; e <= n; ++e) {
    std::int32_t *seed = mesh->subdomain_seeds + 3 * e;
    if (seed[0] < 1 || seed[0] > nt) continue;
    if (!turn[static_cast<std::size_t>(found.shell_of[static_cast<std::size_t>(seed[0] - 1)])]) continue;
    seed[1] = seed[1] == 1 ? 0 : 1;
    mesh->seed_turned[e] = 1;
  }
}

// How the volume meshers read the surface's closed shells: when they can
// be read, the body-fitting colouring keeps cavities out of the mesh unless
// a record names one (the side of its seed triangle away from the solid
// the triangle's shell bounds, not the outside), and there a surface
// naming no regions that holds several solids gets one seed per solid, as
// records naming them would give (tags 1, 2, ... in the order of their
// first triangles). The staircase road keeps its own numbering: its check
// of the subdomains counts depths.
void seed_solids(hex_kernel *k, hex_mesh *mesh, const qv::surface_shells &found);

void read_shells(hex_kernel *k, hex_mesh *mesh, bool body_fitting) {
  const int nv = mesh->vertex_count, nt = mesh->triangle_count;
  qv::surface_shells found;
  try {
    std::vector<double> xyz;
    std::vector<int> corners;
    surface_arrays(mesh, xyz, corners);
    const int read = qv::read_surface_shells(xyz.data(), nv, corners.data(), nt, found);
    if (read < 0) throw std::bad_alloc();
    if (read == 0) return;
  } catch (const std::bad_alloc &) {
    hex_fatal_error(k, -4003000);
    throw hex_stop{-4003000};  // not reached: the memory statuses never return
  }
  bool cavity_named = false;
  for (std::int32_t i = 1; i <= mesh->subdomain_count; ++i) {
    const std::int32_t *seed = mesh->subdomain_seeds + 3 * i;
    if (seed[0] < 1 || seed[0] > nt) continue;
    const qv::surface_shell &h =
        found.shells[static_cast<std::size_t>(found.shell_of[static_cast<std::size_t>(seed[0] - 1)])];
    const int side = seed[1] == 1 ? 1 : -1;
    cavity_named = cavity_named || (side != h.solid_side && (qv::region_is_solid(h.depth) || h.depth > 0));
  }
  mesh->void_cavities = cavity_named ? 0 : 1;
  if (!body_fitting) return;
  const auto solids = static_cast<std::int32_t>(found.solids.size());
  if (mesh->subdomain_count == 0 && solids >= 2) seed_solids(k, mesh, found);
  turn_nested_shells(k, mesh, found);
}

void seed_solids(hex_kernel *k, hex_mesh *mesh, const qv::surface_shells &found) {
  const auto solids = static_cast<std::int32_t>(found.solids.size());
  mesh->subdomain_seeds =
      static_cast<std::int32_t *>(hex_alloc(k, 3 * sizeof(std::int32_t) * (static_cast<std::uint64_t>(solids) + 1), 0));
  mesh->subdomain_count = solids;
  for (std::int32_t i = 1; i <= solids; ++i) {
    std::int32_t *seed = mesh->subdomain_seeds + 3 * i;
    seed[0] = found.solids[static_cast<std::size_t>(i - 1)].seed;
    seed[1] = found.solids[static_cast<std::size_t>(i - 1)].orientation == 1 ? 1 : 0;
    seed[2] = i;
  }
}

}  // namespace

int hex_import_surface_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *input, hex_mesh **out) {
  hex_kernel *k = session->kernel;
  *out = nullptr;
  set_text(k->error_file, "mesh_t");
  set_text(k->error_step, "READ_MESH");
  // A file of dimension 2 has its vertices in one plane: named for that,
  // not for the doubled vertices or crossings its triangles then show.
  if (int dimension = 3; quorvane_mesh_get_dimension(input, &dimension) == kOk && dimension == 2) {
    hex_send_message(k->sink, -4000000 - qv::kPlanarInputCode, qv::kPlanarInputText);
    throw hex_stop{-1};
  }
  int nv = 0, nt = 0, nq = 0, ne = 0, ns = 0;
  if (quorvane_mesh_get_vertex_count(input, &nv) != kOk) return -1;
  if (nv < 1 || nv > INT_MAX - 8) {  // the vertex array holds nv + 8
    k->error_int[0] = nv;
    hex_fatal_error(k, -4002210);
  }
  if (quorvane_mesh_get_triangle_count(input, &nt) != kOk) return -1;
  if (nt < 1 || nt > INT_MAX - 12) {
    k->error_int[0] = nt;
    hex_fatal_error(k, -4002220);
  }
  if (quorvane_mesh_get_quadrangle_count(input, &nq) != kOk) return -1;
  if (nq > 0) hex_fatal_error(k, -4005222);
  if (quorvane_mesh_get_edge_count(input, &ne) != kOk) return -1;
  if (ne < 0) ne = 0;
  if (quorvane_mesh_get_subdomain_count(input, &ns) != kOk) return -1;
  if (ns < 0) ns = 0;

  hex_mesh *mesh = hex_mesh_alloc(k, nv + 8, ne, nt + 12, 0, 0, ns);
  *out = mesh;
  mesh->vertex_count = nv;
  mesh->triangle_count = nt;
  set_text(mesh->name, "mesh_t");

  for (int i = 1; i <= nv; ++i)
    if (!read_vertex(k, input, i, mesh->vertices[i])) return -1;

  for (int i = 1; i <= ne; ++i) {
    int ends[2] = {0, 0}, tag = 0;
    if (quorvane_mesh_get_edge_vertices(input, i, ends) != kOk) return -1;
    if (quorvane_mesh_get_edge_tag(input, i, &tag) != kOk) return -1;
    hex_edge &e = mesh->edges[i];
    for (int j = 0; j < 2; ++j) {
      check_vertex_number(k, i, ends[j], nv, true);
      e.v[j] = &mesh->vertices[ends[j]];
    }
    e.tag = tag;
  }

  for (int i = 1; i <= nt; ++i) {
    int corners[3] = {0, 0, 0}, tag = 0;
    if (quorvane_mesh_get_triangle_vertices(input, i, corners) != kOk) return -1;
    if (quorvane_mesh_get_triangle_tag(input, i, &tag) != kOk) return -1;
    hex_triangle &t = mesh->triangles[i];
    t.ref = k->tags ? tag : 0;
    for (int j = 0; j < 3; ++j) {
      check_vertex_number(k, i, corners[j], nv, false);
      t.v[j] = &mesh->vertices[corners[j]];
    }
    static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto &pair : kPairs) {
      if (corners[pair[0]] == corners[pair[1]]) {
        k->error_int[0] = i;
        k->error_int[1] = pair[0] + 1;
        k->error_int[2] = pair[1] + 1;
        hex_fatal_error(k, -4005221);
      }
    }
  }

  for (int i = 1; i <= ns; ++i) {
    int tag = 0, seed_type = 0, seed_index = 0, orientation = 0;
    if (quorvane_mesh_get_subdomain_description(input, i, &tag, &seed_type, &seed_index, &orientation) != kOk)
      return -1;
    std::int32_t *seed = mesh->subdomain_seeds + 3 * i;
    seed[0] = seed_index;
    seed[1] = orientation == 1 ? 1 : 0;
    seed[2] = tag;
  }
  check_faults(k, mesh);
  read_shells(k, mesh, session->params.element_generation == 1);
  return 0;
}

int hex_import_sizemap(quorvane_hexa_session_t *session, quorvane_sizemap_t *sizemap, hex_mesh **out,
                       double scale) {
  *out = nullptr;
  if (!sizemap) return 0;
  quorvane_mesh_t *parent = nullptr;
  if (quorvane_sizemap_get_parent_mesh(sizemap, &parent) != kOk) return -1;
  return hex_import_size_mesh(session, parent, sizemap, out, scale);
}

int hex_import_size_mesh(quorvane_hexa_session_t *session, quorvane_mesh_t *input, quorvane_sizemap_t *sizemap,
                         hex_mesh **out, double scale) {
  *out = nullptr;
  if (!input || !sizemap) return 0;
  hex_kernel *k = session->kernel;
  int nv = 0;
  if (quorvane_mesh_get_vertex_count(input, &nv) != kOk || nv < 0) return -1;
  hex_mesh *mesh = hex_mesh_alloc(k, nv, 0, 0, 0, 0, 0);
  *out = mesh;
  for (int i = 1; i <= nv; ++i) {
    hex_vertex &v = mesh->vertices[i];
    if (!read_vertex(k, input, i, v)) return -1;
    v.x *= scale, v.y *= scale, v.z *= scale;
    double size = 0;
    if (quorvane_sizemap_iso_mesh_vertex_get_size(sizemap, i, &size) != kOk) return -1;
    v.size = static_cast<float>(size * scale);
  }
  return 0;
}
