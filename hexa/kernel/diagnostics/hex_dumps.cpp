/*
 * Formats mesh records as text lines for the session's message sink, and builds two throwaway
 * meshes for inspection. The printers all end in line(), which checks the verbosity and sends; its
 * false travels back up, so a refused line ends the dump with the earlier lines already sent. The
 * mesh builders walk an octree recursively, counting leaves before filling, or copy two meshes
 * into one and rebuild the corner pointers from vertex numbers. Tables are read from entry 1, so
 * vertex numbers double as positions.
 */
#include "hexa/kernel/diagnostics/hex_dumps.h"

#include <cstdarg>
#include <cstdio>

#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/messages/hex_messages.h"
#include "common/numerics/number_io.h"

namespace {

// Indexed by bit number, and shared by a hexahedron's state and a vertex's mark: moving an entry
// relabels both reports.
constexpr const char *kStateNames[8] = {"ThiFlg", "BndFlg", "LayFlg", "StkFlg", "", "BalFlg", "FilFlg", "FilFlg2"};
constexpr const char *kFlagNames[14] = {"ThiFlg", "BndFlg", "LayFlg", "StkFlg", "",       "BalFlg",  "FilFlg",
                                        "FilFlg2", "ShlFlg", "BigFlg", "empty10", "empty11", "TetSet1", "TetSet2"};
constexpr const char *kKindNames[9] = {"Vol", "Pla", "Rdg", "Ani", "Crn", "Fre", "Thi1", "Thi2", "Thi3"};

// The line goes out only while the session's verbosity reaches the
// kernel's message level (its verbose, 1 above 2).
bool line(hex_kernel *kernel, const char *text) {
  // A verbose of 1 or 2 asks the sink for at least that level, while 3 or more asks only for 1.
  // With verbose 2 and a sink at 1 the line is refused; with verbose 5 it goes out.
  const int level = kernel->verbose > 2 ? 1 : kernel->verbose;
  if (level <= 0 || !kernel->sink || hex_sink_verbose(kernel->sink) < level) return false;
  hex_send_message(kernel->sink, 0, text);
  return true;
}

bool linef(hex_kernel *kernel, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool linef(hex_kernel *kernel, const char *format, ...) {
  // The text is formatted before line() looks at the verbosity, so a refused line still pays for
  // its formatting.
  char text[512];
  std::va_list args;
  va_start(args, format);
  qv::vformat_c(text, sizeof text, format, args);
  va_end(args);
  return line(kernel, text);
}

bool blank(hex_kernel *kernel) { return line(kernel, "") && line(kernel, "\n"); }

}  // namespace

bool hex_dump_point(hex_kernel *kernel, const double *p) { return linef(kernel, "%f %f %f 0\n", p[0], p[1], p[2]); }

bool hex_dump_triangle(hex_kernel *kernel, const hex_triangle &t) {
  for (const hex_vertex *v : t.v)
    if (!hex_dump_point(kernel, hex_xyz(v))) return false;
  return blank(kernel);
}

bool hex_dump_quadrangle(hex_kernel *kernel, const hex_quadrangle &q) {
  for (const hex_vertex *v : q.v)
    if (!hex_dump_point(kernel, hex_xyz(v))) return false;
  return blank(kernel);
}

bool hex_dump_octant(hex_kernel *kernel, const hex_octant &o) {
  if (!linef(kernel, "Octant %p :\n", static_cast<const void *>(&o))) return false;
  for (const hex_octree_vertex *c : o.corners)
    if (!hex_dump_point(kernel, c->position)) return false;
  return blank(kernel);
}

bool hex_dump_separator(hex_kernel *kernel) { return blank(kernel); }

bool hex_dump_hexahedron(hex_kernel *kernel, const hex_mesh *mesh, std::int32_t i) {
  const hex_hexahedron &h = hex_at(mesh->hexahedra, i, mesh->hexahedron_count);
  if (!linef(kernel, "hex %zd : ref %lld, ref2 %lld\n", static_cast<std::size_t>(i), static_cast<long long>(h.subdomain),
             static_cast<long long>(h.ridge_subdomain)))
    return false;
  for (int k = 0; k < 6; ++k) {
    const hex_hexahedron *n = h.neighbour[k];
    // The number printed is the neighbour's position in the hexahedron table, found by pointer
    // difference; this holds only while the neighbour pointers refer to this same mesh.
    const auto number = static_cast<std::size_t>(n ? n - mesh->hexahedra : 0);
    // BND marks a side where the subdomain ends: either there is no neighbour, or the neighbour
    // carries another subdomain, which is then printed as its ref.
    const bool ok = !n ? linef(kernel, "ngb[ %d ] = BND : NULL\n", k)
                    : n->subdomain == h.subdomain ? linef(kernel, "ngb[ %d ] = %zd\n", k, number)
                                                  : linef(kernel, "ngb[ %d ] = BND : %zd, ref %d\n", k, number, n->subdomain);
    if (!ok) return false;
  }
  if (h.boundary_faces &&
      !linef(kernel, "surf quad : face %d, tri = %d\n", h.boundary_faces->face, h.boundary_faces->triangle))
    return false;
  if (!line(kernel, "FLG") || !line(kernel, "\n")) return false;
  for (int b = 0; b < 8; ++b)
    if ((h.state >> b) & 1)
      if (!line(kernel, kStateNames[b]) || !line(kernel, "\n")) return false;
  if (!line(kernel, "TAG") || !line(kernel, "\n")) return false;
  // Bits 0 to 13 have fixed names, the next twelve are edges and the last six are faces. Bit 17
  // prints Edge3 (17 - 14) and bit 28 prints Face2 (28 - 26).
  for (int b = 0; b < 32; ++b) {
    if (!((h.flags >> b) & 1u)) continue;
    char name[16];
    if (b < 14) std::snprintf(name, sizeof name, "%s", kFlagNames[b]);
    else if (b < 26) std::snprintf(name, sizeof name, "Edge%d", b - 14);
    else std::snprintf(name, sizeof name, "Face%d", b - 26);
    if (!line(kernel, name) || !line(kernel, "\n")) return false;
  }
  for (int c = 0; c < 8; ++c) {
    const hex_vertex *v = h.v[c];
    // A kind beyond the table prints as "?" instead of reading past its nine names.
    const char *kind = v->kind < 9 ? kKindNames[v->kind] : "?";
    if (!linef(kernel, "\nver %d : num %d, adr %zd, crd %f %f %f, ref %zd, type %s, lvl %d\n", c, v->index,
               static_cast<std::size_t>(v - mesh->vertices), v->x, v->y, v->z, static_cast<std::size_t>(0), kind,
               static_cast<int>(v->level)))
      return false;
    for (int b = 0; b < 8; ++b)
      if ((v->mark >> b) & 1)
        if (!line(kernel, kStateNames[b]) || !line(kernel, "\n")) return false;
  }
  return blank(kernel);
}

namespace {

// The first child alone tells a leaf from a split octant; once it is set, the other children are
// followed without a test, so they must be set too.
std::int32_t count_leaves(const hex_octant *o) {
  if (!o->children[0]) return 1;
  std::int32_t n = 0;
  for (const hex_octant *c : o->children) n += count_leaves(c);
  return n;
}

void fill_leaves(hex_kernel *kernel, hex_mesh *mesh, const hex_octant *o) {
  if (o->children[0]) {
    for (const hex_octant *c : o->children) fill_leaves(kernel, mesh, c);
    return;
  }
  // A leaf gets eight vertices of its own, even where neighbouring leaves touch: two leaves side
  // by side give 16 vertices, not 12.
  hex_hexahedron *h = hex_mesh_add_hexahedron(kernel, mesh);
  for (int c = 0; c < 8; ++c) {
    hex_vertex *v = hex_mesh_add_vertex(kernel, mesh);
    v->x = o->corners[c]->position[0], v->y = o->corners[c]->position[1], v->z = o->corners[c]->position[2];
    h->v[c] = v;
  }
  h->subdomain = o->outside ? 1 : 0;
}

}  // namespace

hex_mesh *hex_octree_leaf_mesh(hex_kernel *kernel, hex_octree *octree) {
  const std::int32_t leaves = count_leaves(octree->root);
  hex_mesh *mesh = hex_mesh_alloc(kernel, 8 * leaves, 0, 0, 0, leaves, 0);
  // The tables were sized for the full leaf count; the counts restart at zero because fill_leaves
  // adds the vertices and hexahedra one at a time.
  mesh->vertex_count = mesh->hexahedron_count = 0;
  fill_leaves(kernel, mesh, octree->root);
  return mesh;
}

hex_mesh *hex_mesh_with_surface(hex_kernel *kernel, const hex_mesh *mesh, const hex_mesh *surface) {
  const std::int32_t nv = mesh->vertex_count, ns = surface->vertex_count;
  hex_mesh *out = hex_mesh_alloc(kernel, nv + ns, 0, surface->triangle_count, 0, mesh->hexahedron_count, 0);
  // Vertices at the same place in both meshes stay separate, as nothing is merged here.
  for (std::int32_t i = 1; i <= nv + ns; ++i) {
    const hex_vertex &from = i <= nv ? mesh->vertices[i] : surface->vertices[i - nv];
    hex_vertex &to = out->vertices[i];
    to.x = from.x, to.y = from.y, to.z = from.z;
    // The number must equal the position, since the corner lookups in this function depend on that
    // in their inputs.
    to.index = i;
  }
  for (std::int32_t i = 1; i <= mesh->hexahedron_count; ++i) {
    // Corners are carried over by number, not by pointer, so the result refers only to its own
    // vertices. The input's vertex indices must be up to date.
    for (int c = 0; c < 8; ++c) out->hexahedra[i].v[c] = &out->vertices[mesh->hexahedra[i].v[c]->index];
    out->hexahedra[i].subdomain = mesh->hexahedra[i].subdomain;
  }
  for (std::int32_t i = 1; i <= surface->triangle_count; ++i) {
    // Surface numbers move up by nv: with nv = 100, surface vertex 7 becomes vertex 107.
    for (int c = 0; c < 3; ++c) out->triangles[i].v[c] = &out->vertices[nv + surface->triangles[i].v[c]->index];
    out->triangles[i].ref = surface->triangles[i].ref;
  }
  return out;
}
