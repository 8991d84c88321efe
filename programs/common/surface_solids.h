#ifndef QV_PROGRAMS_SURFACE_SOLIDS_H
#define QV_PROGRAMS_SURFACE_SOLIDS_H

// The volume programs' regions of a surface that names none: a surface
// without subdomain records that holds the skins of several solids gets one
// record per solid, as qv-demo writes them, so that every volume program
// makes each solid a region of its own, numbered in the order of the
// solids' first triangles.

#include <array>
#include <string>
#include <vector>

#include "common/predicates/surface_shells.h"
#include "quorvane/mesh.h"

struct surface_solids {
  std::vector<qv::solid_shell> solids;
  quorvane_mesh_t *view = nullptr;  // the surface with the records

  surface_solids() = default;
  surface_solids(const surface_solids &) = delete;
  surface_solids &operator=(const surface_solids &) = delete;
  ~surface_solids() { release(); }
  // Before the surface it views is deleted.
  void release();
};

// SURFACE when it names its regions or holds at most one solid (or a shell
// is faulty: the mesher's checks speak then), else a view of it holding the
// records, which FOUND owns; nullptr when the view cannot be made.
quorvane_mesh_t *name_surface_solids(quorvane_mesh_t *surface, surface_solids &found);

// The regions a surface's records name, found again in a volume mesh that
// came out as one region (the hybrid mesher's): the elements are joined
// across the faces they share but the surface's own triangles (those
// between solids that touch), and each part takes the tag of the record
// whose seed triangle bounds it on the record's side. For a mesher that keeps
// the surface's vertices and triangles where they were.
struct volume_regions {
  std::vector<int> tags;            // tetrahedra, hexahedra, pyramids, prisms, in that order
  int first[4] = {};                // where each kind starts in tags
  int count = 0;                    // regions found
  quorvane_mesh_t *view = nullptr;  // the volume with the regions' tags

  volume_regions() = default;
  volume_regions(const volume_regions &) = delete;
  volume_regions &operator=(const volume_regions &) = delete;
  ~volume_regions() { release(); }
  // Before the volume it views is deleted.
  void release();
};

// VOLUME when SURFACE (a surface named as by name_surface_solids) names at
// most one region, else a view of VOLUME whose elements carry the regions'
// tags, which FOUND owns; nullptr with the reason in WHY when a part of the
// volume meets no seed, or two, or when the view cannot be made.
quorvane_mesh_t *tag_volume_regions(quorvane_mesh_t *surface, quorvane_mesh_t *volume, volume_regions &found,
                                    std::string &why);

// The skins of the solids a surface's records name, where solids touch:
// each solid's skin is flooded from its record's seed triangle, taking at an
// edge met by more than two triangles the one that turns tightest on the
// solid's side. A shell reached from no seed (a solid's cavity wall, or the
// skin of a solid nested in the cavity) also bounds the solid around it, the
// one a ray from its outer side enters first: its outer side joins that
// solid's skin. A triangle on two skins lies between two solids (an
// interface); one on a single skin is a wall.
struct surface_skins {
  std::vector<int> solids;                     // per triangle: the skins it lies on (0, 1 or 2)
  // Per triangle, the records (1-based) of those skins, each signed + when
  // its solid lies on the side the triangle's normal points to; 0 unused.
  std::vector<std::array<int, 2>> owners;
  // Record r's triangles (0-based) are members[first[r - 1] .. first[r]).
  std::vector<int> first, members;
  std::vector<int> interface_tags, wall_tags;  // sorted, each once
  int interfaces = 0, walls = 0, strays = 0;  // strays: on no skin (a shell no solid holds)
};

// Fills FOUND from SURFACE's records (at least two, seeded by triangles);
// false with the reason in WHY on a record that seeds no triangle, a
// triangle that three skins or one skin twice cover, a shell inside a solid
// whose outer side another record's solid claims, or no memory.
bool find_surface_skins(quorvane_mesh_t *surface, surface_skins &found, std::string &why);

// The skin of record RECORD's solid (1-based, as SKINS found it on SURFACE)
// as a surface of its own, in memory, every face looking out of the solid;
// the triangles it shares with another solid take SHARED_TAG. VERTICES gets
// each of its vertices' numbers in SURFACE, WALL_TAGS the tags of the rest
// (sorted, each once). nullptr when memory runs out.
quorvane_mesh_t *solid_skin_surface(quorvane_mesh_t *surface, const surface_skins &skins, int record, int shared_tag,
                                    std::vector<int> &vertices, std::vector<int> &wall_tags);

// One volume per solid, meshed on its own skin, joined into one mesh: the
// surface's vertices once, each volume's other vertices after them, the
// surface's triangles as they are, and each volume's elements tagged with
// its solid's region. Each volume's vertices at the place of one of its
// skin's vertices (VERTICES, as solid_skin_surface gave them) become that
// surface vertex. nullptr with the reason in WHY.
struct solid_volume {
  quorvane_mesh_t *volume;
  const std::vector<int> *vertices;
  int tag;
};
quorvane_mesh_t *join_solid_volumes(quorvane_mesh_t *surface, const std::vector<solid_volume> &volumes,
                                    std::string &why);

#endif
