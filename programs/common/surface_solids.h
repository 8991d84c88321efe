#ifndef QV_PROGRAMS_SURFACE_SOLIDS_H
#define QV_PROGRAMS_SURFACE_SOLIDS_H

// The volume programs' regions of a surface that names none: a surface
// without subdomain records that holds the skins of several solids gets one
// record per solid, as qv-demo writes them, so that every volume program
// makes each solid a region of its own, numbered in the order of the
// solids' first triangles.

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

#endif
