// The standalone mode's keyword ".mesh" writers: the final mesh with its
// tagged edges, tags and normals (and, in the planar mode, the splines of a
// ".g" geometry file, adjacencies and diffusion coefficients), and the mesh
// refined by the global subdivision as four triangles per triangle.

#include <cstdio>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pdk_words.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "common/support/side_file.h"

namespace {

// The ".g" file's splines: each record's point indices (0 for a free end)
// and reference, read after its header's counts were checked.
struct Splines {
  int points = 0;         // G
  int count = 0;          // S
  int *indices = nullptr; // every record's p1 .. pm, one after the other
  int *first = nullptr;   // record r (1..S) starts at indices[first[r]]; first[S + 1] ends the last
  int *refs = nullptr;    // 1..S
  Splines() = default;
  // The destructor frees the three arrays, so a copy would free them a second time.
  Splines(const Splines &) = delete;
  Splines &operator=(const Splines &) = delete;
  ~Splines() {
    quorvane_free(indices);
    quorvane_free(first);
    quorvane_free(refs);
  }
  // Counts the segments pdk_write_mesh prints, so the two must change together. The record 0 4 7 9
  // 2 has a free start, two inner segments and one end segment, 3 in all. The reader's minimum of
  // three indices keeps m - 3 from going negative.
  int edges() const {
    int n = 0;
    for (int r = 1; r <= count; ++r) {
      const int *p = indices + first[r];
      const int m = first[r + 1] - first[r];
      n += (p[0] != 0) + (m - 3) + (p[m - 1] != 0);
    }
    return n;
  }
};

// Reads "<prefix><meshg>.g"; a missing file is a warning only. False with
// the status set when the file is not valid or the tables cannot be had.
bool read_splines(pondrake_work *w, Splines *g, bool *found) {
  *found = false;
  char name[kPdkText];
  const int length = std::snprintf(name, sizeof name, "%s%s.g", w->prefix, w->meshg);
  // snprintf returns the length the full name needs, so a value that reaches the buffer size means
  // the name was cut.
  if (length < 0 || length >= static_cast<int>(sizeof name)) {
    pdk_fail(w, 3, __LINE__, "   error --> file name too long\n");
    return false;
  }
  pdk_words f;
  if (!f.open(name)) {
    pdk_log(w, "   warning : file %s not found\n", name);
    return true;
  }
  // Returns false itself, so each check can fail and leave in one statement.
  const auto invalid = [&] {
    pdk_fail(w, 4, __LINE__, "   error --> file %s is not valid\n", name);
    return false;
  };
  int header[6] = {};
  for (int &h : header)
    if (!f.integer(&h)) return invalid();
  const int G = header[0], A = header[1], B = header[2], S = header[4];
  // Every count at least 0 and within what the file could hold (two bytes a
  // number), checked before any table.
  if (G < 0 || A < 0 || B < 0 || S < 0) return invalid();
  // A number takes at least a digit and a separator, which the last one may lack: 100 bytes hold
  // at most 51 numbers. A spline record takes at least five, namely its length, three indices and
  // a reference.
  const long long numbers = f.size / 2 + 1;
  if (2LL * G + 2LL * A + 2LL * B + 5LL * S > numbers) return invalid();
  g->points = G;
  g->count = S;
  const long long kbytes = 4LL * (S + 1) / 1024;
  if (w->verb >= 0.5) pdk_log(w, "   %lld kbytes allocated for %d spline-ref\n", kbytes, S);
  g->refs = qv::alloc_array<int>(S + 1LL);
  // Records count from 1, and one more slot holds the end of the last record.
  g->first = qv::alloc_array<int>(S + 2LL);
  // Sized by what the file could hold, as the total of the record lengths is not known before
  // reading. The test of m against numbers - used keeps every record inside it.
  g->indices = qv::alloc_array<int>(numbers);
  if (!g->refs || !g->first || !g->indices) {
    pdk_fail(w, 2, __LINE__, "   error --> not enough memory for spline-ref (%lld kbytes)\n", kbytes);
    return false;
  }
  // Points and the two sections after them are passed over, two numbers an entry, to reach the
  // spline records.
  if (!f.skip(2LL * G + 2LL * A + 2LL * B)) return invalid();
  int used = 0;
  for (int r = 1; r <= S; ++r) {
    int m = 0;
    if (!f.integer(&m) || m < 3 || m > numbers - used) return invalid();
    g->first[r] = used;
    for (int i = 0; i < m; ++i) {
      int p = 0;
      // Inner points name geometry points; the ends may be 0 (free).
      const bool end = i == 0 || i == m - 1;
      if (!f.integer(&p) || p < (end ? 0 : 1) || p > G) return invalid();
      g->indices[used++] = p;
    }
    if (!f.integer(&g->refs[r])) return invalid();
  }
  g->first[S + 1] = used;
  *found = true;
  return true;
}

// The sum over the simplices round vertex p of the corner angle times the
// corner's normal, unit when not 0.
qv::vec3 average_normal(const pondrake_mesh *m, const pondrake_work *w, int p) {
  // Expects a vertex with a nonzero ball, since the turn round it starts from that simplex.
  qv::vec3 sum{};
  pdk_turn t = pdk_turn_start(m, p, m->vx[p].ball);
  do {
    const pdk_simplex &s = m->sx[t.simplex];
    const int r = s.nrm[t.corner];
    // Weighting by angle makes the result independent of how a flat part is cut: one corner of 90
    // degrees counts as much as two of 45 with the same normal. A corner without a valid normal
    // index adds nothing.
    if (r > 0 && r <= m->ngy) sum = sum + qv::vec3::of(m->gy[r].n) * pdk_corner_angle(m, w, t.simplex, t.corner);
  } while (pdk_turn_next(&t));
  const double l = qv::norm(sum);
  // A zero sum is returned as it is, which avoids dividing by zero.
  return l != 0 ? sum / l : sum;
}

// Both sections have one line per written triangle, in the order of their output numbers.
void write_planar_sections(std::FILE *f, const pondrake_mesh *m, const pondrake_work *w) {
  std::fprintf(f, "Adjacencies\n%d\n", m->ns_out);
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (s.num == 0) continue;
    int n[3];
    // Neighbours are given by output number rather than storage index, with 0 for a side that has
    // none.
    for (int k = 0; k < 3; ++k) n[k] = s.adj[k] != 0 ? m->sx[s.adj[k]].num : 0;
    std::fprintf(f, "%d %d %d\n", n[0], n[1], n[2]);
  }
  int reals = 0, order = 0;
  switch (w->diffuse) {
    // The number of reals is (order + 1)(order + 2) / 2, so orders 2, 3 and 4 give 6, 10 and 15.
    case 2: case 21: case 22: reals = 6, order = 2; break;
    case 3: case 31: case 32: case 33: reals = 10, order = 3; break;
    case 4: reals = 15, order = 4; break;
    default: break;
  }
  // No stage computes the coefficients: without them there is no section.
  if (reals == 0 || !m->coef) return;
  std::fprintf(f, "DiffuseCoefficients%d\n%d\n", order, m->ns_out);
  for (int l = 1; l <= m->ns_out; ++l) {
    const double *c = static_cast<const double *>(m->coef[l]);
    // An entry without coefficients is written as zeros, so the section keeps its announced number
    // of lines.
    for (int i = 0; i < reals; ++i) std::fprintf(f, i ? " %1.17e" : "%1.17e", c ? c[i] : 0.0);
    std::fprintf(f, "\n");
  }
}

void write_status(std::FILE *f, const pondrake_work *w) {
  if (w->status == 0)
    std::fprintf(f, "MeshStatus\n0\n");
  else
    std::fprintf(f, "MeshStatus\n1\n1 %d\n", w->status);
}

}  // namespace

// Leaves the name in w->path, where pdk_open_output picks it up. The p2 file takes the "_h" form
// even when smoothing is on, so it cannot collide with the "_s" name.
bool pdk_output_name(pondrake_work *w, const char *extension, bool p2) {
  int length;
  if (w->smooth != 0 && !p2) {
    length = std::snprintf(w->path, sizeof w->path, "%s%s_s%s", w->prefix, w->mesh, extension);
  } else {
    // Adding 0.5 rounds to the nearest whole number for values that are not negative. With HDF as
    // pdk_init_mesh derives it from HDFG, this is 1000 * HDFG / dbx: 0.5 on a diagonal of 100
    // gives "_h5".
    const int h = static_cast<int>(50000.0 * w->NDEV * w->HDF + 0.5);
    length = std::snprintf(w->path, sizeof w->path, "%s%s_h%d%s%s", w->prefix, w->mesh, h, p2 ? "_p2" : "",
                           extension);
  }
  if (length < 0 || length >= static_cast<int>(sizeof w->path)) {
    pdk_fail(w, 3, __LINE__, "   error --> file name too long\n");
    return false;
  }
  return true;
}

// Null means the failure is already recorded, so callers just return.
std::FILE *pdk_open_output(pondrake_work *w) {
  std::FILE *f = qv::open_side_file(w->path, "w", qv::side_file_kind::whole);
  if (!f) pdk_fail(w, 3, __LINE__, "   error --> file %s not found\n", w->path);
  return f;
}

// Relies on the output numbers in num and the totals nv_out and ns_out being set beforehand. Every
// section announces its count first, so the test used for counting must match the test used for
// printing.
void pdk_write_mesh(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< WRITE MESH >>>>>>>>>>\n");
  if (!pdk_output_name(w, ".mesh", false)) return;
  if (w->verb > 0.3) pdk_log(w, "   ***** write mesh -- %s *****\n", w->path);
  // The run's status as it was before writing: MeshStatus reports it.
  Splines g;
  bool with_g = false;
  // Read before the output is opened, because the spline data enters the vertex and edge counts.
  if (w->interpol != 0 && !read_splines(w, &g, &with_g)) {
    if (std::FILE *f = qv::open_side_file(w->path, "w", qv::side_file_kind::whole)) std::fclose(f);  // the output stays empty
    return;
  }
  std::FILE *f = pdk_open_output(w);
  if (!f) return;
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n3\n");
  if (w->interpol == 0) {
    std::fprintf(f, "BoundingBox\n");
    // bb_in pairs its values axis by axis, unlike bbox, which holds three low values and then
    // three high ones.
    for (int d = 0; d < 3; ++d) std::fprintf(f, "%1.17e %1.17e\n", m->bb_in[2 * d], m->bb_in[2 * d + 1]);
  }
  // The number of vertices from the first unused one to the last: nv = 120 and first_unused = 101
  // give 20.
  const int tail = with_g && m->first_unused >= 1 ? m->nv - m->first_unused + 1 : 0;
  std::fprintf(f, "Vertices\n%d\n", with_g ? g.points + m->nv_out : m->nv_out);
  const auto vertex = [&](const pdk_vertex &v) {
    std::fprintf(f, "%1.17e %1.17e %1.17e %d\n", v.c[0], v.c[1], v.c[2], v.ref);
  };
  for (int i = 1; i <= m->nv; ++i)
    if (m->vx[i].ball != 0) vertex(m->vx[i]);
  // These must come straight after the mesh vertices, since the spline edges below address them by
  // position.
  for (int i = 0; i < tail; ++i) vertex(m->vx[m->first_unused + i]);

  std::fprintf(f, "Triangles\n%d\n", m->ns_out);
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (s.num != 0)
      std::fprintf(f, "%d %d %d %d\n", m->vx[s.v[0]].num, m->vx[s.v[1]].num, m->vx[s.v[2]].num, s.ref);
  }

  // Picks a tagged edge from one side only: between simplices 4 and 9 it is taken at 4 and passed
  // over at 9. That needs equal tags on both sides, which pdk_set_adjacency settles when data_spec
  // is nonzero.
  const auto mesh_edge = [&](int k, int j) {
    const pdk_simplex &s = m->sx[k];
    return s.num != 0 && s.etag[j] != 0 && (s.adj[j] == 0 || s.adj[j] >= k);
  };
  int edges = with_g ? g.edges() : 0;
  for (int k = 1; k <= m->ns; ++k)
    for (int j = 0; j < 3; ++j) edges += mesh_edge(k, j);
  std::fprintf(f, "Edges\n%d\n", edges);
  for (int k = 1; k <= m->ns; ++k)
    for (int j = 0; j < 3; ++j)
      if (mesh_edge(k, j)) {
        const pdk_simplex &s = m->sx[k];
        std::fprintf(f, "%d %d 100\n", m->vx[s.v[m->next3[j + 1]]].num, m->vx[s.v[m->next3[j + 2]]].num);
      }
  if (with_g) {
    // Point p of the geometry follows the N mesh vertices: with N = 100, point 3 is vertex 103 of
    // the file.
    const int N = m->nv_out;
    for (int r = 1; r <= g.count; ++r) {
      const int *p = g.indices + g.first[r];
      const int n = g.first[r + 1] - g.first[r], ref = g.refs[r];
      // A 0 at either end of a record means there is no end point, so that segment is left out,
      // just as in Splines::edges.
      if (p[0] != 0) std::fprintf(f, "%d %d %d\n", N + p[0], N + p[1], ref);
      for (int i = 1; i + 2 < n; ++i) std::fprintf(f, "%d %d %d\n", N + p[i], N + p[i + 1], ref);
      if (p[n - 1] != 0) std::fprintf(f, "%d %d %d\n", N + p[n - 2], N + p[n - 1], ref);
    }
  }

  if (w->ondrel > 1) {
    const auto used = [&](int v) { return v >= 1 && v <= m->nv && m->vx[v].ball != 0; };
    int tagged = 0;
    for (int k = 1; k <= m->tg.nv; ++k) tagged += used(k);
    std::fprintf(f, "VerticesTags\n%d\n", tagged);
    for (int k = 1; k <= m->tg.nv; ++k)
      if (used(k)) std::fprintf(f, "%d %d\n", m->tg.v[k].vertex, m->tg.v[k].tag);
    int kept = 0;
    // A tagged edge is written only while it is marked to keep and both of its ends are still in
    // use; the same three conditions guard the printing loop.
    for (int k = 1; k <= m->tg.ne; ++k) kept += m->tg.e[k].keep != 0 && used(m->tg.e[k].v1) && used(m->tg.e[k].v2);
    std::fprintf(f, "EdgesTags\n%d\n", kept);
    for (int k = 1; k <= m->tg.ne; ++k) {
      const pdk_edge_tag &e = m->tg.e[k];
      if (e.keep != 0 && used(e.v1) && used(e.v2))
        std::fprintf(f, "%d %d %d\n", m->vx[e.v1].num, m->vx[e.v2].num, e.tag);
    }
  }

  // Comes before the normals are compacted, because average_normal looks up nrm in m->gy, while
  // the corner lines further down print nrm as a number in the compacted list.
  if (w->interpol == 0) {
    std::fprintf(f, "AverageNormals\n%d\n", m->nv_out);
    for (int i = 1; i <= m->nv; ++i)
      if (m->vx[i].ball != 0) {
        const qv::vec3 n = average_normal(m, w, i);
        std::fprintf(f, "%1.17e %1.17e %1.17e\n", n.x, n.y, n.z);
      }
  }

  // Stays 0 when there are no normals, which leaves both normal sections present but empty. The
  // list belongs to this function and is freed once printed.
  int count = 0;
  pdk_normal *normals = m->gy ? pdk_compact_normals(m, w, &count) : nullptr;
  std::fprintf(f, "Normals\n%d\n", count);
  for (int i = 1; i <= count; ++i) std::fprintf(f, "%lf %lf %lf\n", normals[i].n[0], normals[i].n[1], normals[i].n[2]);
  quorvane_free(normals);
  // Without normals (none given, or no room for the list) the corners name none.
  std::fprintf(f, "NormalAtTriangleVertices\n%d\n", count > 0 ? 3 * m->ns_out : 0);
  if (count > 0)
    for (int j = 1; j <= m->ns; ++j) {
      const pdk_simplex &s = m->sx[j];
      if (s.num == 0) continue;
      for (int c = 0; c < 3; ++c) std::fprintf(f, "%d %d %d\n", s.num, c + 1, s.nrm[c]);
    }

  if (w->interpol != 0) write_planar_sections(f, m, w);
  write_status(f, w);
  std::fprintf(f, "End\n");
  std::fclose(f);
  m->t_writing += pdk_now(w) - start;
}

// Writes vertices and triangles only. It selects simplices by state and corners, not by num as
// pdk_write_mesh does, but still takes vertex numbers from num.
void pdk_write_mesh_p2(pondrake_mesh *m, pondrake_work *w) {
  const double start = pdk_now(w);
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< WRITE P2 >>>>>>>>>>\n");
  if (!pdk_output_name(w, ".mesh", true)) return;
  if (w->verb > 0.3) pdk_log(w, "   ***** write mesh p2 -- %s *****\n", w->path);
  std::FILE *f = pdk_open_output(w);
  if (!f) return;
  // The range check comes first, so a mid-side index of 0 simply counts as not used.
  const auto used = [&](int v) { return v >= 1 && v <= m->nv && m->vx[v].ball != 0; };
  int vertices = 0;
  for (int i = 1; i <= m->nv; ++i) vertices += used(i);
  std::fprintf(f, "MeshVersionFormatted 2\nDimension\n3\nVertices\n%d\n", vertices);
  for (int i = 1; i <= m->nv; ++i)
    if (used(i)) std::fprintf(f, "%1.17e %1.17e %1.17e %d\n", m->vx[i].c[0], m->vx[i].c[1], m->vx[i].c[2], m->vx[i].ref);
  // A simplex the subdivision gave no mid-side vertices stays one triangle.
  const auto written = [&](const pdk_simplex &s) { return s.state != 0 && used(s.v[0]) && used(s.v[1]) && used(s.v[2]); };
  const auto split = [&](const pdk_simplex &s) { return used(s.mid[0]) && used(s.mid[1]) && used(s.mid[2]); };
  int triangles = 0;
  // Counted in advance with the same two tests as the printing loop: ten split triangles and one
  // unsplit announce 41.
  for (int j = 1; j <= m->ns; ++j)
    if (written(m->sx[j])) triangles += split(m->sx[j]) ? 4 : 1;
  std::fprintf(f, "Triangles\n%d\n", triangles);
  const auto out = [&](int a, int b, int c, int r) {
    std::fprintf(f, "%d %d %d %d\n", m->vx[a].num, m->vx[b].num, m->vx[c].num, r);
  };
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (!written(s)) continue;
    const int v0 = s.v[0], v1 = s.v[1], v2 = s.v[2];
    if (!split(s)) {
      out(v0, v1, v2, s.ref);
      continue;
    }
    // mid[i] lies on the side opposite corner i. Corners 1, 2, 3 with mid-sides 4, 5, 6 give 1 6
    // 5, 6 2 4, 4 3 5 and the centre 4 5 6, all turning the same way as the parent and carrying
    // its reference.
    const int m0 = s.mid[0], m1 = s.mid[1], m2 = s.mid[2];
    out(v0, m2, m1, s.ref);
    out(m2, v1, m0, s.ref);
    out(m0, v2, m1, s.ref);
    out(m0, m1, m2, s.ref);
  }
  std::fprintf(f, "End\n");
  std::fclose(f);
  m->t_writing += pdk_now(w) - start;
}
