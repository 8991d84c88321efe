#ifndef QV_CLEANER_COLLIDE_TRI_MAILLE_H
#define QV_CLEANER_COLLIDE_TRI_MAILLE_H

// The patch of one cut triangle (the seed) for the patch remeshing: its
// corners, the cut points on its edges in order along each edge (three
// fronts, front e from corner next(e)), the cut points inside it, the
// closed contour through the points on the edges, the intersection
// segments as further edges, the repairs where a point touches an edge or
// two edges cross, and the seed's 2D frame. Patch points are numbered from
// 0 (0, 1, 2 are corners 1, 2, 0); edges hold 1-based patch numbers.
//
// A mesh point's number in the current patch is kept in its first work
// word (-1 when none); the pair bit map makes each edge insertion a
// constant-time test and is cleared by the caller at the stored edges only.

#include <cstdint>

struct Stl_Maillage;
struct Stl_Point;
struct Stl_Triangle;

struct Stl_TriMaille_ST {
  static constexpr int kMaxPoints = 10000;
  static constexpr int kMaxEdgeEntries = 8000;  // vertex numbers: 4000 edges
  static constexpr int kPairBitBytes = 12500000;
  static constexpr int kMaxOutTriangles = 20000;

  Stl_Triangle *seed = nullptr;
  int seedEdge = -1;  // the frame's edge (the longest)
  double edgeVec[3][3] = {};
  double normal[3] = {};
  double axisX[3] = {}, axisY[3] = {}, origin[3] = {};
  Stl_Maillage *mesh = nullptr;
  int newTriangles = 0;
  int maxPoints = kMaxPoints;
  int maxEdgeEntries = kMaxEdgeEntries;
  int np = 0;        // patch points
  int nContour = 0;  // contour points = contour edges
  Stl_Point **points = nullptr;
  double *coords2d = nullptr;  // 2 per point, 2 spare
  double *coords3d = nullptr;  // 3 per point
  int lastEdgeIndex = -1;      // 2 x edges - 1
  std::int64_t *edges = nullptr;
  std::int64_t *edgesSaved = nullptr;
  std::uint8_t *pairBits = nullptr;
  double *out2d = nullptr;
  double *out3d = nullptr;
  std::int64_t *outTriangles = nullptr;
  std::int64_t *outAux = nullptr;
  double halfTol = 0;   // half the mesh's geometric tolerance
  double tol3d = 0;     // point identity in 3D (the seed's tolerance)
  double stretch = 1.0; // factor on the y coordinates handed to the mesher
  int counts[10] = {};  // patch statistics

  // Fronts: per seed edge the patch points on it by distance from its first end.
  int frontCount[3] = {};
  int *frontPoint[3] = {};
  double *frontDistance[3] = {};

  // Allocates every array (out of memory raised as the cleaner's error).
  explicit Stl_TriMaille_ST(Stl_Maillage *m);
  ~Stl_TriMaille_ST();
  Stl_TriMaille_ST(const Stl_TriMaille_ST &) = delete;
  Stl_TriMaille_ST &operator=(const Stl_TriMaille_ST &) = delete;

  void initPatch(Stl_Triangle *s, int e, double tol);
  void setFrame();
  void build2DGrid();
  void collectPoints();
  void storeFron();
  void storeRequiredEdges();
  int fixContourTgt();
  int fixContourSct();
  int sortContour();
  void markIntersectionEdges(Stl_Triangle *t);

  void project2D(const Stl_Point *p, double *out) const;
  // The patch number of p (its position taken from the patch point it is
  // identified with), -1 when p is no patch point yet.
  int getNumero(Stl_Point *p);
  // The patch number of p, added when new; -1 when the patch is full.
  int addPointMaille(Stl_Point *p);
  int pointsTooClose();
  int edgeCount() const { return (lastEdgeIndex + 1) / 2; }
  // Records the statistics class of a patch of c contour and n points.
  void countPatch(int c, int n);
  void printStatistics() const;
  void clearStatistics();

 private:
  bool storeEdge(int a, int b);  // 0-based points; false when stored already
  bool pairBit(int a, int b) const;
  void setPairBit(int a, int b);
  // Inserts patch point k (mesh point p) into front e by its distance.
  void insertFrontPoint(int e, int k, const Stl_Point *p);
  int findPatchPoint3d(const double *x) const;
  int findPatchPoint2d(const double *uv) const;
  Stl_Point *pointAt(const double *x);
};

#endif
