// Checks of the vertex balls and neighbour links against the triangles,
// each inconsistency a warning, the neighbour dump of the debug mode, and
// the automatic check's counts of invalid triangles and unusable points.

#include <cmath>
#include <cstdio>

#include "cleaner/kernel/mesh/maillage.h"

namespace {

// Compares what the mesh holds twice, a triangle's corners against the entries in its points'
// balls and a neighbour link against the link back, and counts triangles and points with unusable
// values. The ball check goes first from the triangles, adding up faults, then from the points,
// where it warns without counting. in_use_slots picks the triangles for it: second and third
// vertex set, the third not all ones. The first vertex may be null, as in a ghost, so ghosts are
// checked too. Fields of the mesh are assigned in two places, triangleCount and, on release of an
// invalid triangle, its vertex[1].
bool in_use_slots(const Stl_Triangle *u) {
  return u->vertex[1] && u->vertex[2] && reinterpret_cast<std::uintptr_t>(u->vertex[2]) != kAllOnes;
}

}  // namespace

// Wants exactly one entry (t, k) in the ball of each corner k; a null or out-of-pool corner is
// passed over. Entries of other triangles in the same ball are tested too, so one bad entry counts
// again for each triangle checked round that point.
int Stl_Maillage::queueVVerifTriangle(Stl_Triangle *t) {
  int faults = 0;
  for (int k : {1, 2, 0}) {
    Stl_Point *p = t->vertex[k];
    if (!p || !points.inRange(p)) continue;
    Stl_LoopGuard guard(3000, 50);
    int matches = 0;
    if (!p->ball) {
      ++faults;
      warningAt("queueV", "queueV_verif_all_ Triangle ", t);
    }
    for (Stl_BallNode *n = p->ball; n; n = n->next) {
      if (!guard.step(n)) {
        warning("2loop", "queueV_verif_all_ Tri");
        break;
      }
      Stl_Triangle *u = n->triangle;
      const int i = static_cast<int>(n->index);
      // The order matters: u must lie in the pool and i in 0..2 before u->vertex[i] is read.
      const bool consistent =
          u && triangles.inRange(u) && i >= 0 && i <= 2 && u->vertex[i] == p && in_use_slots(u);
      if (!consistent) {
        ++faults;
        warningAt("queueV", "queueV_verif_all_ Triangle ", t);
      } else if (u == t && i == k) {
        ++matches;
      }
    }
    // Zero matches means a missing entry, two a duplicate. An empty ball was counted above, so it
    // is left out here and costs one fault, not two.
    if (p->ball && matches != 1) {
      ++faults;
      warningAt("queueV", "queueV_verif_all_ Triangle ", t);
    }
  }
  return faults;
}

int Stl_Maillage::queueVVerifPoints() {
  triangleCount = 0;
  int total = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!in_use_slots(t)) continue;
    total += queueVVerifTriangle(t);
    if (t->vertex[0]) ++triangleCount;
  }
  // The first pass reaches a ball through the corners of triangles; this one also finds entries
  // left in the ball of a point that no triangle names any more.
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed()) continue;
    Stl_LoopGuard guard(3000, 50);
    for (Stl_BallNode *n = p->ball; n; n = n->next) {
      if (!guard.step(n)) {
        warning("2loop", "queueV_verif_all_ Point");
        break;
      }
      const int i = static_cast<int>(n->index);
      if (!n->triangle || i < 0 || i > 2 || n->triangle->vertex[i] != p)
        warning("2queueV", "queueV_verif_all_ Point ");
    }
  }
  return total;
}

// The check the reporting's consistency run calls.
long cln_queue_verify_points(Stl_Maillage *mesh) { return mesh ? mesh->queueVVerifPoints() : -1; }

// Both counts are reset before the early return, so a caller reads 0 when the warning level is 9
// or lower. The pool holds pointers to triangles, hence the extra dereference.
int Stl_Domain::verifVoisins(int &freeEdges, int &badLinks) {
  freeEdges = badLinks = 0;
  if (!owner || owner->warningLevel() <= 9 || !triangles.initialised()) return 0;
  int examined = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &triangles);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
    Stl_Triangle *t = *entry;
    if (!t) continue;
    ++examined;
    for (int k = 0; k < 3; ++k) {
      const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
      if (!n.triangle) {
        ++freeEdges;
        continue;
      }
      if (!n.triangle->neighbour[n.edge]) owner->warningAt("Tnull", "verifVoisins", n.triangle);
      // Compares the triangle and not the edge: a link back that names another edge of t still
      // passes.
      if (cln_link_triangle(n.triangle->neighbour[n.edge]) != t) ++badLinks;
    }
  }
  return examined;
}

int Stl_Maillage::numberTriangles() {
  int used = 0;
  forEachNumberedTriangle([&](Stl_Triangle *t) { ++used; });
  return used;
}

// n counts from 1 up to highWater. Each V is the pool index of a neighbour, each Sv the index its
// link back leads to, so on sound links every Sv equals n; -1 stands for none.
void Stl_Maillage::dumpNeighbours(long n, const char *label) {
  if (n <= 0 || !triangles.firstChunk || static_cast<std::uint64_t>(n) > triangles.highWater) return;
  const auto *t = static_cast<const Stl_Triangle *>(cln_pool_item(&triangles, n));
  if (!t) return;
  // Only in debug mode: the opener answers null without a debug directory.
  std::FILE *out = debugFile;
  // A file opened here is also closed here; debugFile stays open for its other users.
  const bool own = !out;
  if (own) out = cln_debug_file_open(debugDirectory, "voisin.txt", "a+");
  if (!out) return;
  std::fprintf(out, " %s T%d ", label ? label : "", t->number);
  for (int k = 0; k < 3; ++k) {
    const Stl_Triedge nb = Stl_Triedge::fromLink(t->neighbour[k]);
    std::fprintf(out, " V%ld", nb.triangle ? cln_pool_index_of(&triangles, nb.triangle) : -1L);
    if (nb.triangle) {
      const Stl_Triangle *back = cln_link_triangle(nb.triangle->neighbour[nb.edge]);
      std::fprintf(out, "  Sv%ld", back ? cln_pool_index_of(&triangles, back) : -1L);
    }
  }
  std::fputc('\n', out);
  if (own) std::fclose(out);
}

long checDeallocInvalidTri(Stl_Maillage *mesh, int release) {
  if (!mesh || !mesh->triangles.initialised()) return 0;
  long found = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh->triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    // Released triangles (second vertex gone, third all ones) are not looked at.
    if (!in_use_slots(t)) continue;
    // A null first vertex lies below kFirstMarker, so a ghost is not invalid for that reason.
    bool invalid = false;
    for (const Stl_Point *p : t->vertex)
      invalid = invalid || reinterpret_cast<std::uintptr_t>(p) >= kFirstMarker;
    if (!invalid) continue;
    ++found;
    mesh->warningAt("1Tinv", "checDeallocInvalidTri", t);
    cln_note_topology_edit();
    // With vertex[1] null, in_use_slots rejects the triangle and the next walk passes it over.
    if (release) t->vertex[1] = nullptr;
  }
  return found;
}

int Stl_Maillage::checkPointCoordinates() {
  int bad = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed() || !p->ball) continue;
    // Squares are taken in double: 1e20 squared is 1e40, beyond the range of a float.
    const double d = std::sqrt(double(p->x) * p->x + double(p->y) * p->y + double(p->z) * p->z);
    if (d < 1e20) continue;  // false for a NaN as well
    ++bad;
    const int index = static_cast<int>(cln_pool_index_of(&points, p));
    warning("2coord", "!!!!!bad Point Coordinates", &index);
    printInfo("!!!!!bad Point Coordinates");
  }
  return bad;
}
