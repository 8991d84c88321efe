#ifndef QV_CLEANER_COLLIDE_ZONE_CLASSIFIER_H
#define QV_CLEANER_COLLIDE_ZONE_CLASSIFIER_H

// Classification of connected zones of triangles by the other surfaces met
// along the normal line through one of their triangles (nothing calls it).
// The codes are added to the domain numbers: 100 outside (or met once),
// 200 inside another domain (odd crossings of other domains on both sides),
// 300 and 400 lying on another surface (an even or odd number of crossings
// ahead), 0 when the line meets nothing.

struct Stl_Maillage;
struct Stl_Triangle;

struct Stl_ZoneClassifier {
  Stl_Maillage *mesh = nullptr;
  double distanceTol = 0;  // a hit closer than this along the line is on T's plane
  double cosineTol = 0;    // and coplanar when the normals agree beyond this

  // 0, 100, 200, 300 or 400 (above).
  int classifyTriangle(Stl_Triangle *t) const;
  // Floods the zones of live triangles through their neighbour links, the
  // domain number of each becoming (domain mod 100) + the code of its zone's
  // first triangle; triangles of domains 100 to 299 count as classified.
  // Returns the number of zones.
  int buildZones();
};

#endif
