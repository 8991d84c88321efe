// The patch remeshing: every triangle carrying cut points is replaced by the
// patch mesher's triangulation of its patch (corners, cut points, contour
// and intersection segments), all under the patch mesher's lock.

#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/hole.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/patch_remesh.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tracer_helpers.h"
#include "cleaner/kernel/collide/tri_maille.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_patch.h"

namespace {

using namespace cln_tracer;
using tavrel::word;

// The patch the surface callback maps back to 3D; set and read only under
// the patch mesher's lock.
const Stl_TriMaille_ST *g_currentPatch = nullptr;

void push(cln_pool &list, Stl_Triangle *t) { *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t; }

void unlink(Stl_Triangle *t) { cln_tri_unlink_neighbours(Stl_Triedge(t, 0)); }

}  // namespace

// The mesher's 2D positions (y stretched) back onto the seed's plane.
int cln_remesh_surface_callback(word, const double *uv, double *xyz, word count) {
  // The stretch applied before meshing is undone here: with a stretch of 4, a mesher y of 2 is 0.5
  // on the seed's plane. Without a current patch the result is 1.
  const Stl_TriMaille_ST *w = g_currentPatch;
  if (!w) return 1;
  for (word i = 0; i < count; ++i) {
    const double u = uv[2 * i], v = uv[2 * i + 1] / w->stretch;
    for (int k = 0; k < 3; ++k)
      xyz[3 * i + k] = static_cast<float>(w->origin[k] + u * w->axisX[k] + v * w->axisY[k]);
  }
  return 0;
}

// Each seed, a triangle with cut points, is flattened onto its plane, meshed, and replaced by new
// triangles collected in remeshList. Seeds to be dropped are only noted in workList during the
// walk; they are released after the mesher's locks are given back, and then points are fused and
// triangles linked. A nonzero onlyNumber restricts the work to the triangle of that number.
void Stl_Bool::remeshPatches(int onlyNumber) {
  if (!mesh) return;
  Stl_Maillage &m = *mesh;
  const double tol = m.tolerance;
  std::unique_ptr<Stl_TriMaille_ST> patch;
  {
    cln_patch_mesher_hold hold;  // the glue of patch remeshing; released on every way out
    if (!workList.initialised()) cln_pool_init(&workList, sizeof(Stl_Triangle *), 1024);
    cln_pool_reset(&workList);
    m.upDatePartition(m.grid.tolerance > 0 ? m.grid.tolerance : tol);
    if (!m.triangles.initialised()) return;
    patch = std::make_unique<Stl_TriMaille_ST>(&m);
    Stl_TriMaille_ST &w = *patch;
    w.clearStatistics();
    if (!m.remeshList.initialised()) cln_pool_init(&m.remeshList, sizeof(Stl_Triangle *), 1024);
    cln_pool_reset(&m.remeshList);

    // Numbers; the marker -1 as a cut-point head means none.
    long last = 0;
    {
      cln_pool_iter it;
      cln_pool_iter_init(&it, &m.triangles);
      long position = 0;
      while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
        ++position;
        if (!t->vertex[1]) continue;
        t->number = static_cast<std::int32_t>(position);
        if (reinterpret_cast<std::uintptr_t>(t->workLink) == kAllOnes) t->workLink = nullptr;
      }
      last = position;
    }
    // A null vertex[1] makes the walks pass over the seed at once, while its slot and its
    // neighbour links stay until the list is worked off after the loop.
    const auto remove = [&](Stl_Triangle *s) {
      cln_note_topology_edit();
      s->vertex[1] = nullptr;
      push(workList, s);
    };
    // The seed stands in for its own remeshing: it is entered in remeshList like a new triangle,
    // cut off from its neighbours and without its cut points.
    const auto reuse = [&](Stl_Triangle *s) {
      unlink(s);
      w.markIntersectionEdges(s);
      push(m.remeshList, s);
      s->workLink = nullptr;
    };
    // Triangles made here lie beyond `last`: the walk stops before them.
    for (long position = 1; position <= last; ++position) {
      auto *s = static_cast<Stl_Triangle *>(cln_pool_item(&m.triangles, position));
      if (!s || !s->vertex[1]) continue;
      s->number = static_cast<std::int32_t>(position);
      if (!live(s) || !m.points.inRange(s->vertex[2]) || !cln_cut_points(s)) continue;
      if (onlyNumber && onlyNumber != s->number) continue;
      if (s->edgeFlags[0] & 0x04) {
        m.warningAt("|5320|required", "Required triangle", s);
        s->edgeFlags[0] = static_cast<std::uint8_t>(s->edgeFlags[0] | 0x40);
        continue;
      }
      w.initPatch(s, 0, tol);
      if (qv::norm(of(w.normal)) < 1e-10 * tol) continue;
      w.setFrame();
      w.build2DGrid();
      w.collectPoints();
      w.storeFron();
      w.storeRequiredEdges();
      // Clears the pair table only where this patch touched it. Edge ends count from 1 and the
      // lower comes first: edge (5, 2) gives lo = 1, hi = 4 and bit kMaxPoints + 4. The whole byte
      // holding that bit is zeroed.
      for (int i = 0; i <= w.lastEdgeIndex; i += 2) {
        const std::int64_t a = w.edges[i] - 1, b = w.edges[i + 1] - 1, lo = a < b ? a : b, hi = a < b ? b : a;
        w.pairBits[(lo * Stl_TriMaille_ST::kMaxPoints + hi) >> 3] = 0;
      }
      const int changes = w.fixContourTgt() + w.fixContourSct();
      if (changes) w.sortContour();
      if (w.np == 3) {
        reuse(s);
        continue;
      }
      if (std::fabs(w.coords2d[1]) < 0.1 * tol && std::fabs(w.coords2d[3]) < 0.1 * tol &&
          std::fabs(w.coords2d[5]) < 0.1 * tol) {
        remove(s);
        continue;
      }
      // The contour is one component and each edge beyond it a component of its own: 5 contour
      // edges out of 7 give the sizes 5, 1, 1.
      const int nEdges = w.edgeCount();
      const int inner = nEdges - w.nContour > 0 ? nEdges - w.nContour : 0;
      word componentSizes[Stl_TriMaille_ST::kMaxEdgeEntries / 2 + 1];
      componentSizes[0] = w.nContour;
      for (int k = 0; k < inner; ++k) componentSizes[k + 1] = 1;
      // The mesher is handed w.edges itself; this copy brings back the numbering that the contour
      // search below relies on.
      for (int i = 0; i <= w.lastEdgeIndex; ++i) w.edgesSaved[i] = w.edges[i];
      double lo[2] = {1e10, 1e10}, hi[2] = {-1e10, -1e10};
      for (int k = 0; k < w.np; ++k)
        for (int d = 0; d < 2; ++d) lo[d] = std::fmin(lo[d], w.coords2d[2 * k + d]), hi[d] = std::fmax(hi[d], w.coords2d[2 * k + d]);
      const double dx = hi[0] - lo[0], dy = hi[1] - lo[1];
      if (dy < 0.1 * tol) {
        remove(s);
        continue;
      }
      w.stretch = 1;
      // A thin patch is stretched until its height is a tenth of its width: dx = 10 and dy = 0.2
      // give a stretch of 5 and a height of 1. The flat patches taken out just above keep dy from
      // being a vanishing divisor.
      if (dy < 0.1 * dx) {
        w.stretch = 0.1 * dx / dy;
        for (int k = 0; k < w.np; ++k) w.coords2d[2 * k + 1] = static_cast<float>(w.stretch * w.coords2d[2 * k + 1]);
      }
      w.countPatch(w.nContour, w.np);

      tavrel::pm_patch record;
      record.vertex_count = w.np;
      record.uv = w.coords2d;
      record.xyz = w.coords3d;
      record.component_count = 1 + inner;
      record.component_edge_counts = componentSizes;
      record.edge_count = nEdges;
      record.edges = w.edges;
      tavrel::pm_patch_mesh result;
      result.xyz = w.out3d;
      result.uv = w.out2d;
      result.elements = w.outTriangles;
      result.element_extra = w.outAux;
      result.vertex_capacity = Stl_TriMaille_ST::kMaxPoints;
      result.element_capacity = Stl_TriMaille_ST::kMaxOutTriangles;
      char step[32];
      std::snprintf(step, sizeof step, "tavrel%ld", static_cast<long>(s->number));
      m.subStep(4, step);
      word ok = 0, code = 0;
      g_currentPatch = &w;
      try {
        ok = cln_patch_mesher(&record, 1, 0, cln_remesh_surface_callback, s->number, &result);
        code = cln_pm_get_error_code();
      } catch (const std::exception &) {
        m.warningAt("1exeption", "remplace", s);
        ok = 0, code = -2;
      }
      g_currentPatch = nullptr;
      m.subStep(4, "tavrel_end");
      if (nEdges > 0)
        for (int i = 0; i <= w.lastEdgeIndex; ++i) w.edges[i] = w.edgesSaved[i];
      if (!ok) {
        // Code 0 drops the seed without replacement. With another code, such as the -2 set after
        // an exception, a patch of more than three points only gives a warning and its seed stays
        // in the mesh, cut points included.
        if (code == 0) {
          remove(s);
        } else if (w.np > 3) {
          const int c = static_cast<int>(code);
          m.warning("2tavrelR", "tavrel Remesh ier: ", &c);
        } else {
          reuse(s);
        }
        continue;
      }
      if (result.vertex_count != w.np) m.warningAt("np", "tavrel npIn != npOut", s);
      // The output points by position: the patch's own, else new mesh points
      // entered as patch points so later triangles find them.
      const word stride = result.nodes_per_element > 0 ? result.nodes_per_element : 3;
      bool first = true;
      for (word j = 0; j < result.element_count; ++j) {
        const word *n = result.elements + stride * j;
        if (stride == 4 && n[3] != 0) continue;
        Stl_Point *v[3] = {};
        for (int c = 0; c < 3; ++c) {
          // Node numbers count from 1. A number out of range, or a point the patch does not take,
          // ends the loop with a corner still null, and the test after it then discards the
          // triangle. That test also drops triangles of which two nodes were matched to the same
          // patch point.
          if (n[c] < 1 || n[c] > result.vertex_count) break;
          double *x = result.xyz + 3 * (n[c] - 1);
          Stl_Point probe{};
          probe.x = static_cast<float>(x[0]), probe.y = static_cast<float>(x[1]), probe.z = static_cast<float>(x[2]);
          probe.work[0] = static_cast<std::uint32_t>(-1);
          int k = w.getNumero(&probe);
          if (k < 0) {
            Stl_Point *p = cln_pool_new<Stl_Point>(&m.points);
            *p = Stl_Point{};
            p->numberWord = 7;
            p->x = probe.x, p->y = probe.y, p->z = probe.z;
            ++m.pointCount;
            const double at3[3] = {p->x, p->y, p->z};
            m.grid.insertPoint(p, at3);
            p->work[0] = static_cast<std::uint32_t>(-1);
            k = w.addPointMaille(p);
            if (k < 0) break;
          }
          v[c] = w.points[k];
        }
        if (!v[0] || !v[1] || !v[2] || v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
        Stl_Triangle *t = m.newTriangle(v);
        // Keeps the bits from 7 up, which hold the domain, and the bits 0x60, and clears the five
        // lowest: 0x1E5 becomes 0x1E0.
        t->flags = (s->flags & ~0x7f) | (s->flags & 0x60);
        // cln_resolve_by_tracing depends on this copy: during the cut the tag holds the index of
        // the original triangle.
        t->tag = s->tag;
        m.linkTriangleVertices(t);
        w.markIntersectionEdges(t);
        // Sides on the seed's contour take the seed side's tag and edge bits.
        for (int e = 0; e < 3; ++e) {
          const std::int64_t a = w.getNumero(v[kNext[e]]) + 1, b = w.getNumero(v[kPrev[e]]) + 1;
          if (a < 1 || b < 1 || a > w.nContour || b > w.nContour) continue;
          // Walks the contour and tracks which seed side each edge lies on: an edge ending at
          // corner n makes n - 1 the side of the edges after it. For the edges (3,1), (1,4),
          // (4,2), (2,3) the sides are 2, 0, 0, 1. Both ends must match in the contour's
          // direction.
          int side = 2;
          for (int i = 0; i < w.nContour; ++i) {
            if (w.edges[2 * i] == a && w.edges[2 * i + 1] == b) {
              t->edgeTag[e] = s->edgeTag[side];
              t->edgeFlags[e] = static_cast<std::uint8_t>((t->edgeFlags[e] & ~0x13) | (s->edgeFlags[side] & 0x13));
              break;
            }
            const std::int64_t end = w.edges[2 * i + 1];
            if (end >= 1 && end <= 3) side = static_cast<int>(end - 1);
          }
        }
        cln_tri_set_link_code(t, nullptr, 2);
        cln_tri_update_normal(Stl_Triedge(t, 0));
        t->workLink = nullptr;
        auto *entry = static_cast<Stl_Triangle **>(cln_pool_alloc(&m.remeshList));
        *entry = t;
        if (first) s->edgeWord[0] = reinterpret_cast<std::uintptr_t>(entry), first = false;
        ++w.newTriangles;
        ++m.triangleCount;
      }
      remove(s);
    }
    if (m.warningLevel() > 2) w.printStatistics();
  }
  // The seeds taken out and returned to the pool (nothing after this step
  // reads them: the list is emptied), coincident points fused, the new
  // triangles linked.
  cln_pool_first(&workList);
  while (auto *entry = static_cast<Stl_Triangle **>(cln_pool_next(&workList))) {
    Stl_Triangle *s = *entry;
    // Unlinked before the slot is released, so that no neighbour keeps a link to a triangle that
    // is gone.
    unlink(s);
    s->markReleased();
    cln_pool_release(&m.triangles, s);
    --m.triangleCount;
  }
  cln_pool_reset(&workList);
  // The order matters: fusing points closer than 0.8 tolerance can collapse triangles, which are
  // then removed, and only what remains is linked.
  m.ressoudePoints(false, 0.8 * tol);
  m.removeDegenerateTriangles();
  m.linkNewTriangles();
}
