#ifndef QV_CLEANER_VOLUMES_H
#define QV_CLEANER_VOLUMES_H

// Enclosed volumes: chains of domain sides facing one region, their groups
// and the rays that tell inside from outside.

#include <cstdint>

#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/base/pool.h"

struct Stl_Domain;
struct Stl_Maillage;
struct Stl_Triangle;

struct Stl_VolumeBox {
  cln_box_count box{1e30, -1e30, 1e30, -1e30, 1e30, -1e30, 0};
  std::int32_t valid = 0;
};

struct Stl_Volume {
  std::uintptr_t firstSide;  // domain pointer, side in bit 0; 0 once fused away
  std::int32_t number;
  std::int32_t sideCount;
  double signedVolume;
  double area;
  Stl_VolumeBox box;
  std::int32_t flags;  // 0x8 short multi-sheet border met / visited; 0x10 a domain without contour
  Stl_Volume *nextInGroup;
  std::int32_t groupNumber;
  // The sum of the sides' areas in chain order, while the chain holds
  // sideAreaCount sides (-1: not summed).
  double sideArea;
  std::int32_t sideAreaCount;
  // The chain's last link, while it holds sideTailCount sides (-1: not found).
  std::uintptr_t *sideTail;
  std::int32_t sideTailCount;
};

struct Stl_VolumeGroup {
  Stl_VolumeGroup *next;  // first word: the mesh frees the list through it
  Stl_Volume *first;
  Stl_Volume *largestArea;
  Stl_Volume *largestVolume;
  std::int32_t parity;
  std::int32_t flags;  // 0x2 open, 0x40 outermost
  std::int32_t number;

  void collect(Stl_Volume *volume, Stl_Maillage *mesh);
};

struct Stl_VolumeHit {
  double point[3];
  double normal[3];
  Stl_Triangle *triangle;
  std::uintptr_t side;
  std::int32_t sideBit;
};

struct Stl_VolumeRay {
  double origin[3];
  double direction[3];
  double meeting[3];
  std::int32_t hitCount = 0;
  cln_pool hits{};

  int hitDomainSide(std::uintptr_t side);
  int hitVolume(Stl_Maillage *mesh, const Stl_Volume *volume);
  bool hitTriangle(Stl_Triangle *triangle);
  void release();
};

inline Stl_Domain *cln_side_domain(std::uintptr_t side) {
  return reinterpret_cast<Stl_Domain *>(side & ~std::uintptr_t(1));
}
inline int cln_side_bit(std::uintptr_t side) { return static_cast<int>(side & 1); }

#endif
