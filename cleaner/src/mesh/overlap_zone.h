#ifndef QV_CLEANER_OVERLAP_ZONE_H
#define QV_CLEANER_OVERLAP_ZONE_H

// A zone of overlapping triangles; the mesh owns two, one per side.

#include <cstdint>

#include "cleaner/src/base/pool.h"
#include "cleaner/src/mesh/records.h"

struct Stl_OverlapZone {
  cln_pool triangles{};  // triangle pointers
  cln_pool second{};
  Stl_Maillage *owner = nullptr;
  std::int32_t side = -1;
  std::int32_t code = -1;
  std::int32_t triangleCount = 0;
  std::int32_t sign = 0;
  Stl_Triedge start{nullptr, -1}, current{nullptr, -1};

  // Gives every real triangle of the list the composite tag of its own tag
  // and its partner's (marking.cpp).
  void retagTriangles();
};

// An empty zone of the mesh; raises "not enough memory".
Stl_OverlapZone *cln_overlap_zone_new(Stl_Maillage *mesh);

#endif
