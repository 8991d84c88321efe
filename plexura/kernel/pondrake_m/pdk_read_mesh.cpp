// The standalone mode's keyword ".mesh" reader: a counting pass sizes the
// vertex and simplex arrays once, a filling pass reads the values. Every
// count, index and real is checked before it is used: a file that holds
// less than it announces, more than was counted, or numbers out of range is
// refused with status 4, never read past an array.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pdk_words.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// What the counting pass hands to the filling pass. A file without a Dimension section keeps 3,
// and a count stays 0 when its section is absent.
struct Counts {
  int dimension = 3;
  int nv = 0, nt = 0, nq = 0;
  // Counted apart from nv, because an nv of 0 could not tell an empty section from a missing one.
  int vertex_sections = 0;
};

// Returns false in every case, so a check can record the failure and leave in one statement. The
// caller passes its own line, which makes the report point at the check that failed.
bool bad(pondrake_work *w, int line, const char *section) {
  pdk_fail(w, 4, line, "   error --> section %s is not valid\n", section);
  return false;
}

// Walks the file keyword by keyword and allocates nothing. True means only that the sections met
// were well formed; the counts may still be 0, and pdk_read_mesh judges that.
bool count_pass(pondrake_work *w, Counts *c) {
  pdk_words f;
  if (!f.open(w->path)) {
    pdk_fail(w, 3, __LINE__, "   error --> file %s not found\n", w->path);
    return false;
  }
  int n = 0;
  while (f.next() && !f.is("End") && !f.is("EOF")) {
    if (f.is("MeshVersionFormatted")) {
      if (!f.integer(&n)) return bad(w, __LINE__, "MeshVersionFormatted");
    } else if (f.is("Dimension")) {
      if (!f.integer(&n)) return bad(w, __LINE__, "Dimension");
      // The dimension fixes the length of a vertex record, coordinates plus a reference: 3 words
      // in the plane, 4 in space.
      if (n != 2 && n != 3) {
        pdk_fail(w, 4, __LINE__, "   error --> dimension %d\n", n);
        return false;
      }
      c->dimension = n;
    } else if (f.is("BoundingBox")) {
      if (!f.skip(6)) return bad(w, __LINE__, "BoundingBox");
    } else if (f.is("Vertices")) {
      // One vertex section: a second would be sized by the first.
      if (++c->vertex_sections > 1 || !f.count(&c->nv, c->dimension + 1) ||
          !f.skip(static_cast<long long>(c->nv) * (c->dimension + 1)))
        return bad(w, __LINE__, "Vertices");
    } else if (f.is("Triangles")) {
      // A second non-empty section is refused, since one count per kind sizes the array.
      if (c->nt != 0 || !f.count(&c->nt, 4)) return bad(w, __LINE__, "Triangles");
      // With both element counts known the scan ends here, leaving the while loop. Sections
      // further on are met only by the filling pass, which makes its own checks.
      if (c->nq != 0) break;
      // The long long factor keeps the product exact: 600 million triangles take 2400 million
      // words, more than an int holds.
      if (!f.skip(4LL * c->nt)) return bad(w, __LINE__, "Triangles");
    } else if (f.is("Quadrilaterals")) {
      if (c->nq != 0 || !f.count(&c->nq, 5)) return bad(w, __LINE__, "Quadrilaterals");
      if (c->nt != 0) break;
      if (!f.skip(5LL * c->nq)) return bad(w, __LINE__, "Quadrilaterals");
    } else {
      // Words per entry of the sections that do not affect the array sizes. They are skipped as a
      // block; a keyword found nowhere here is passed over word by word until a known one turns
      // up.
      static const struct {
        const char *keyword;
        int words;
      } counted[] = {{"Normals", 3},      {"NormalAtTriangleVertices", 3}, {"NormalAtVertices", 2},
                     {"SizeMap", 1},      {"VerticesTags", 2},             {"EdgesTags", 3},
                     {"FixedVertices", 1}, {"FixedEdges", 2},              {"FixedTriangles", 1}};
      for (const auto &s : counted)
        if (f.is(s.keyword)) {
          if (!f.count(&n, s.words) || !f.skip(static_cast<long long>(n) * s.words)) return bad(w, __LINE__, s.keyword);
          break;
        }
    }
  }
  return true;
}

// Vertices are numbered from 1, so 0 is refused. The test relies on m->nv, which pdk_read_mesh
// sets before the filling pass starts.
bool valid_vertex(const pondrake_mesh *m, int v) { return v >= 1 && v <= m->nv; }

// Twice the areas of (a, b, c) and (a, c, d); 1e30 when one is not positive.
double split_cost(const double *a, const double *b, const double *c, const double *d) {
  const double s1 = qv::triangle_cross_norm(a, b, c), s2 = qv::triangle_cross_norm(a, c, d);
  // The large value makes a split with a flat half lose to one with two real triangles. When both
  // splits are flat the costs tie.
  return s1 > 0 && s2 > 0 ? s1 + s2 : 1e30;
}

// State of the filling pass. Triangles and quadrilaterals share one simplex array, with m->ns as
// the fill mark and capacity as its limit. pdk_read_mesh initializes the members by position, so
// their order matters. The section readers return false on failure.
struct Fill {
  pondrake_mesh *m;
  pondrake_work *w;
  pdk_words f;
  int capacity;   // simplices allocated
  int dimension;  // of the counting pass

  bool vertices() {
    int n = 0;
    // The array was sized from the first pass, so a different count here cannot be accepted.
    if (!f.count(&n, dimension + 1) || n != m->nv) return bad(w, __LINE__, "Vertices");
    for (int i = 1; i <= n; ++i) {
      pdk_vertex &v = m->vx[i];
      for (int d = 0; d < dimension; ++d)
        if (!f.real(&v.c[d])) return bad(w, __LINE__, "Vertices");
      if (!f.integer(&v.ref)) return bad(w, __LINE__, "Vertices");
      // A planar mesh is placed at z = 0, because the area computations are handed the whole
      // coordinate array.
      if (dimension == 2) v.c[2] = 0;
      // This clears num, where vertex_normals() stores its index, so NormalAtVertices has to
      // follow Vertices in the file for its values to last.
      v.num = v.fix = 0;
    }
    return true;
  }
  bool read_ints(int *out, int n) {
    for (int i = 0; i < n; ++i)
      if (!f.integer(&out[i])) return false;
    return true;
  }
  // Appends one simplex. The index is raised first, so the first lands in sx[1] and entry 0 stays
  // unused. A zero in nrm means no normal is attached to that corner; corner_normals() may fill it
  // later.
  bool add(int a, int b, int c, int ref) {
    if (m->ns >= capacity) return bad(w, __LINE__, "Triangles");
    pdk_simplex &s = m->sx[++m->ns];
    s.v[0] = a, s.v[1] = b, s.v[2] = c;
    s.nrm[0] = s.nrm[1] = s.nrm[2] = 0;
    s.ref = ref;
    return true;
  }
  bool triangles() {
    int n = 0;
    // Compared with the room left, not by adding to m->ns, so a huge n cannot overflow. With 4
    // triangles and 3 quadrilaterals counted, capacity is 10; after the quadrilaterals 4 places
    // remain.
    if (!f.count(&n, 4) || n > capacity - m->ns) return bad(w, __LINE__, "Triangles");
    const bool keep = w->data_spec != 0 || w->ondrel != 0 || w->interpol != 0;
    for (int k = 1; k <= n; ++k) {
      int e[4];
      if (!read_ints(e, 4)) return bad(w, __LINE__, "Triangles");
      // Three different indices in range are required. Distinct vertices with equal coordinates
      // still pass.
      if (!valid_vertex(m, e[0]) || !valid_vertex(m, e[1]) || !valid_vertex(m, e[2]) || e[0] == e[1] ||
          e[1] == e[2] || e[0] == e[2]) {
        pdk_fail(w, 4, __LINE__, "   error --> triangle %d is not valid\n", k);
        return false;
      }
      if (!add(e[0], e[1], e[2], keep ? e[3] : 0)) return false;
    }
    return true;
  }
  bool quadrilaterals() {
    int n = 0;
    // Each quadrilateral becomes two simplices, hence the doubled count, computed in 64 bits.
    if (!f.count(&n, 5) || 2LL * n > capacity - m->ns) return bad(w, __LINE__, "Quadrilaterals");
    const bool keep = w->data_spec != 0 || w->ondrel != 0;
    for (int k = 1; k <= n; ++k) {
      int q[5];
      if (!read_ints(q, 5)) return bad(w, __LINE__, "Quadrilaterals");
      bool ok = true;
      // Every corner is checked for range and against the corners before it. This must finish
      // before the coordinates are fetched, since the indices address vx directly.
      for (int i = 0; i < 4; ++i) {
        ok = ok && valid_vertex(m, q[i]);
        for (int j = 0; j < i; ++j) ok = ok && q[i] != q[j];
      }
      if (!ok) {
        pdk_fail(w, 4, __LINE__, "   error --> quad %d is not valid\n", k);
        return false;
      }
      // The diagonal is chosen from coordinates, so Vertices has to come before Quadrilaterals in
      // the file.
      const double *p0 = m->vx[q[0]].c, *p1 = m->vx[q[1]].c, *p2 = m->vx[q[2]].c, *p3 = m->vx[q[3]].c;
      const int ref = keep ? q[4] : 0;
      const double along02 = split_cost(p0, p1, p2, p3);
      const double along13 = split_cost(p1, p2, p3, p0);  // (q1, q2, q3) and (q1, q3, q0)
      // The split with the smaller total area wins, and a tie takes diagonal 0-2. For corners
      // (0,0), (4,0), (1,1), (0,4), diagonal 0-2 costs 4 + 4 = 8 and diagonal 1-3 costs 8 + 16 =
      // 24, so the cut goes through the inward corner. Both branches keep the corner order of the
      // quadrilateral, and with it the orientation.
      if (along02 > along13) {
        if (!add(q[0], q[1], q[3], ref) || !add(q[1], q[2], q[3], ref)) return false;
      } else if (!add(q[0], q[1], q[2], ref) || !add(q[0], q[2], q[3], ref)) {
        return false;
      }
    }
    return true;
  }
  bool normals(bool wanted) {
    int n = 0;
    if (!f.count(&n, 3)) return bad(w, __LINE__, "Normals");
    // A section the mode does not need is still walked, so the reading resumes at the next
    // keyword. The right side runs only when the skip fails, and yields false.
    if (!wanted) return f.skip(3LL * n) || bad(w, __LINE__, "Normals");
    // An array already there means a second section; allocating again would lose the first.
    if (m->gy) return bad(w, __LINE__, "Normals");
    w->normals_given = 1;
    if (w->verb > 0.5) pdk_log(w, "     %d normals\n", n);
    if (!pdk_allocate(m, w, m->gy, n, "normals")) return false;
    // The two sections that refer to normals check their indices against ngy. They must therefore
    // come after Normals: before it ngy is 0 and every index is refused.
    m->ngy = n;
    for (int k = 1; k <= n; ++k) {
      for (int d = 0; d < 3; ++d)
        if (!f.real(&m->gy[k].n[d])) return bad(w, __LINE__, "Normals");
      m->gy[k].unflipped = -1;
    }
    return true;
  }
  bool corner_normals(bool wanted) {
    int n = 0;
    if (!f.count(&n, 3)) return bad(w, __LINE__, "NormalAtTriangleVertices");
    if (!wanted) return f.skip(3LL * n) || bad(w, __LINE__, "NormalAtTriangleVertices");
    for (int k = 1; k <= n; ++k) {
      int e[3];
      if (!read_ints(e, 3) || e[0] < 1 || e[0] > m->ns || e[1] < 1 || e[1] > 3 || e[2] < 1 || e[2] > m->ngy) {
        pdk_fail(w, 4, __LINE__, "   error --> NormalAtTriangleVertices %d is not valid\n", k);
        return false;
      }
      // The file counts corners from 1, nrm from 0: the entry "5 2 17" stores 17 in sx[5].nrm[1].
      // Simplices are numbered in the order they were added, a quadrilateral taking two numbers.
      m->sx[e[0]].nrm[e[1] - 1] = e[2];
    }
    return true;
  }
  bool vertex_normals(bool wanted) {
    int n = 0;
    if (!f.count(&n, 2)) return bad(w, __LINE__, "NormalAtVertices");
    if (!wanted) return f.skip(2LL * n) || bad(w, __LINE__, "NormalAtVertices");
    for (int k = 1; k <= n; ++k) {
      int e[2];
      if (!read_ints(e, 2) || !valid_vertex(m, e[0]) || e[1] < 1 || e[1] > m->ngy) {
        pdk_fail(w, 4, __LINE__, "   error --> NormalAtVertices %d is not valid\n", k);
        return false;
      }
      // num holds a normal's index for now; pdk_number_output later reuses the field for the
      // output number.
      m->vx[e[0]].num = e[1];
    }
    return true;
  }
  bool sizes(bool wanted) {
    int n = 0;
    if (!f.count(&n, 1)) return bad(w, __LINE__, "SizeMap");
    if (!wanted) return f.skip(n) || bad(w, __LINE__, "SizeMap");
    // Size k belongs to vertex k, so more sizes than vertices would run past vx. Fewer are
    // accepted, and the remaining vertices keep their h.
    if (n > m->nv) return bad(w, __LINE__, "SizeMap");
    for (int k = 1; k <= n; ++k)
      if (!f.real(&m->vx[k].h)) return bad(w, __LINE__, "SizeMap");
    return true;
  }
  // Tags are kept as read, so code that indexes vx with them has to check the range first.
  bool vertex_tags(bool wanted) {
    int n = 0;
    if (!f.count(&n, 2)) return bad(w, __LINE__, "VerticesTags");
    if (!wanted) return f.skip(2LL * n) || bad(w, __LINE__, "VerticesTags");
    if (m->tg.v) return bad(w, __LINE__, "VerticesTags");
    if (w->verb > 0.5) pdk_log(w, "     %d vertices tags\n", n);
    if (!pdk_allocate(m, w, m->tg.v, n, "vertices tags")) return false;
    m->tg.nv = n;
    for (int k = 1; k <= n; ++k)
      if (!f.integer(&m->tg.v[k].vertex) || !f.integer(&m->tg.v[k].tag)) return bad(w, __LINE__, "VerticesTags");
    return true;
  }
  bool edge_tags(bool wanted) {
    int n = 0;
    if (!f.count(&n, 3)) return bad(w, __LINE__, "EdgesTags");
    if (!wanted) return f.skip(3LL * n) || bad(w, __LINE__, "EdgesTags");
    if (m->tg.e) return bad(w, __LINE__, "EdgesTags");
    if (w->verb > 0.5) pdk_log(w, "     %d edges tags\n", n);
    if (!pdk_allocate(m, w, m->tg.e, n, "edges tags")) return false;
    m->tg.ne = n;
    for (int k = 1; k <= n; ++k) {
      pdk_edge_tag &r = m->tg.e[k];
      if (!f.integer(&r.v1) || !f.integer(&r.v2) || !f.integer(&r.tag)) return bad(w, __LINE__, "EdgesTags");
    }
    return true;
  }
  // Fixed entities are kept as read; the stage that uses them checks them.
  bool fixed(pdk_fixed_entry *&list, int &count, int words, const char *keyword, const char *what) {
    int n = 0;
    // list refers to the pointer inside m->fx, so a non-null value reveals a repeated section.
    if (!f.count(&n, words) || list) return bad(w, __LINE__, keyword);
    if (w->verb > 0.5) pdk_log(w, "     %d %s\n", n, what);
    if (!pdk_allocate(m, w, list, n, what)) return false;
    count = n;
    for (int k = 1; k <= n; ++k)
      if (!f.integer(&list[k].a) || (words == 2 && !f.integer(&list[k].b))) return bad(w, __LINE__, keyword);
    return true;
  }

  // Reads the same path from the start again and dispatches the sections in file order. Normals,
  // sizes and tags depend on the mode, whereas fixed entities are kept in every mode.
  bool run() {
    if (!f.open(w->path)) {
      pdk_fail(w, 3, __LINE__, "   error --> file %s not found\n", w->path);
      return false;
    }
    int n = 0;
    const bool with_normals = w->ondrel != 0 || w->interpol != 0;
    while (f.next() && !f.is("End") && !f.is("EOF")) {
      bool ok = true;
      // The number is read only to get past it; the dimension in force is the one from the
      // counting pass.
      if (f.is("MeshVersionFormatted") || f.is("Dimension")) {
        ok = f.integer(&n);
      } else if (f.is("BoundingBox")) {
        for (int i = 0; i < 6 && ok; ++i) ok = f.real(&m->bb_in[i]);
        if (!ok) return bad(w, __LINE__, "BoundingBox");
      } else if (f.is("Vertices")) {
        ok = vertices();
      } else if (f.is("Triangles")) {
        ok = triangles();
      } else if (f.is("Quadrilaterals")) {
        ok = quadrilaterals();
      } else if (f.is("Normals")) {
        ok = normals(with_normals);
      } else if (f.is("NormalAtTriangleVertices")) {
        ok = corner_normals(with_normals);
      } else if (f.is("NormalAtVertices")) {
        ok = vertex_normals(with_normals);
      } else if (f.is("SizeMap")) {
        ok = sizes(w->ondrel != 0);
      } else if (f.is("VerticesTags")) {
        ok = vertex_tags(w->ondrel >= 2);
      } else if (f.is("EdgesTags")) {
        ok = edge_tags(w->ondrel >= 2);
      } else if (f.is("FixedVertices")) {
        ok = fixed(m->fx.v, m->fx.nv, 1, "FixedVertices", "fixed vertices");
      } else if (f.is("FixedEdges")) {
        ok = fixed(m->fx.e, m->fx.ne, 2, "FixedEdges", "fixed edges");
      } else if (f.is("FixedTriangles")) {
        ok = fixed(m->fx.t, m->fx.nt, 1, "FixedTriangles", "fixed triangles");
      }
      if (!ok) {
        // Most readers have recorded a precise message already, and this must not overwrite it. It
        // serves failures without one, such as a missing number after Dimension.
        if (w->status == 0) bad(w, __LINE__, f.word);
        return false;
      }
    }
    return true;
  }
};

}  // namespace

// Expects a mesh set up by pdk_prepare, as the section readers take a non-null pointer for a
// repeated section. On failure w->status is set and the arrays obtained so far stay in m for
// pdk_free.
void pdk_read_mesh(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< READ MESH (.mesh) >>>>>>>>>>\n");
  const double start = pdk_now(w);
  const int length = std::snprintf(w->path, sizeof w->path, "%s%s.mesh", w->prefix, w->mesh);
  if (length < 0 || length >= static_cast<int>(sizeof w->path)) {
    pdk_fail(w, 3, __LINE__, "   error --> file name too long\n");
    return;
  }
  Counts c;
  if (!count_pass(w, &c)) return;
  if (w->verb > 0.5) pdk_log(w, "     %d vertices\n", c.nv);
  if (!pdk_allocate(m, w, m->vx, c.nv, "vertices")) return;
  m->nv = c.nv;
  // 100 triangles and 50 quadrilaterals give 200 simplices. The sum is made in 64 bits because two
  // int counts can exceed an int.
  const long long simplices = static_cast<long long>(c.nt) + 2LL * c.nq;
  if (w->verb > 0.5)
    pdk_log(w, "     %d triangles\n     %d quadrilaterals\n     %lld all-triangular faces\n", c.nt, c.nq, simplices);
  if (simplices == 0) {
    pdk_fail(w, 4, __LINE__, "     error --> 0 elements\n");
    return;
  }
  // Stopping short of the largest int lets the count, and the count plus one, fit the int used
  // from here on.
  if (simplices >= 0x7fffffff) {
    pdk_fail(w, 4, __LINE__, "   error --> %lld simplices\n", simplices);
    return;
  }
  if (!pdk_allocate(m, w, m->sx, static_cast<int>(simplices), "simplices")) return;
  m->ns = 0;
  Fill fill{m, w, {}, static_cast<int>(simplices), c.dimension};
  if (!fill.run()) return;
  // add() refuses any surplus, so this catches the opposite case, fewer simplices than the array
  // was sized for.
  if (m->ns != fill.capacity) {
    pdk_fail(w, 4, __LINE__, "   error --> %d simplices read, %d counted\n", m->ns, fill.capacity);
    return;
  }
  m->t_reading += pdk_now(w) - start;
}
