// The exchange record to and from the decimation tool's mesh.

#include <cstring>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"

namespace {

constexpr int kEdgeReference = 100;
// Eleven warnings are printed in full, the twelfth is replaced by dots, and the rest are silent.
constexpr int kShownNormalWarnings = 11;

bool verbose(const xow *w) { return w->xo2d.verb > 9; }

// An empty array counts as success and leaves p null, so false means only that a needed allocation
// failed. p is overwritten, so it must not still own memory.
template <class T>
bool get(xow *w, T *&p, long long n, const char *name) {
  p = n > 0 ? xo_alloc<T>(w, kOndrelUnit, n, name) : nullptr;
  return n <= 0 || p;
}

}  // namespace

// The record's arrays start at 0 and the mesh tables at 1, but the vertex and normal numbers
// stored in them count from 1 on both sides and are copied unchanged. An error leaves the mesh
// record partly filled.
void belgrun_to_pondrake(xow *w, const belgrun *b) {
  pondrake_mesh *m = w->pmsh;
  if (!m || !b) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "belgrun_to_pondrake: no mesh record\n");
    return;
  }
  if (verbose(w)) xo_send(w, "\nbelgrun_to_pondrake\n");
  std::memcpy(m->bb_in, b->bounding_box, sizeof m->bb_in);

  m->nv = b->number_of_nodes;
  // One entry more than the nodes, since entry 0 is not used and numbers index the table directly.
  if (!get(w, m->vx, m->nv + 1LL, "pmsh->vx")) return;
  if (verbose(w)) xo_send(w, "%10d nodes\n", m->nv);
  for (int k = 1; k <= m->nv; ++k) {
    pdk_vertex &v = m->vx[k];
    // Vertex 1 takes coordinates 0 to 2, vertex 2 takes 3 to 5.
    std::memcpy(v.c, b->node_xyz + 3 * (k - 1), sizeof v.c);
    v.ref = b->node_references[k - 1];
    v.num = v.fix = 0;
  }

  // The elements are read as triples: triangle meshes only.
  m->ns = w->xos_glo.counts.triangles;
  // The triangle count comes from the global counters, not from the record, so it is checked
  // against both array lengths before anything is read. The product is taken in 64 bits so that it
  // cannot overflow.
  if (3LL * m->ns > b->number_of_element_vertices || m->ns > b->number_of_elements) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "belgrun_to_pondrake: %d triangles for %d element vertices\n", m->ns,
                   b->number_of_element_vertices);
    return;
  }
  if (!get(w, m->sx, m->ns + 1LL, "pmsh->sx")) return;
  if (verbose(w)) xo_send(w, "%10d triangles\n", m->ns);
  for (int t = 1; t <= m->ns; ++t) {
    pdk_simplex &s = m->sx[t];
    for (int k = 0; k < 3; ++k) {
      s.v[k] = b->element_vertices[3 * (t - 1) + k];
      // Zero stands for no normal at this corner, and stays if the element normals are ignored
      // below.
      s.nrm[k] = 0;
    }
    s.ref = b->element_references[t - 1];
    // Corners must be known vertices and all different; the export uses them as indices into vx
    // without checking again.
    const bool in_range = s.v[0] >= 1 && s.v[0] <= m->nv && s.v[1] >= 1 && s.v[1] <= m->nv && s.v[2] >= 1 &&
                          s.v[2] <= m->nv;
    if (!in_range || s.v[0] == s.v[1] || s.v[1] == s.v[2] || s.v[0] == s.v[2]) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "triangle %d is not valid\n", t);
      return;
    }
  }

  if (verbose(w)) xo_send(w, "%10d normals\n", b->number_of_normals);
  m->ngy = 0;
  if (b->number_of_normals != 0) {
    if (!get(w, m->gy, b->number_of_normals + 1LL, "pmsh->gy")) return;
    m->ngy = b->number_of_normals;
    for (int i = 1; i <= m->ngy; ++i) std::memcpy(m->gy[i].n, b->normal_xyz + 3 * (i - 1), sizeof m->gy[i].n);
  }
  if (verbose(w)) xo_send(w, "%10d element normals\n", b->number_of_element_normals);
  // Exactly one normal per corner is required, so 10 triangles need 30. Any other number is
  // reported but is not an error: the mesh goes on with its corner numbers at 0.
  if (b->number_of_element_normals != 3 * m->ns) {
    xo_send(w, "belgrun_to_pondrake: %d normals for %d triangles => normals are ignored\n", b->number_of_element_normals,
            m->ns);
  } else {
    for (int t = 1; t <= m->ns; ++t)
      for (int k = 0; k < 3; ++k) {
        const int l = b->element_normals[3 * (t - 1) + k];
        // Normal numbers start at 1, so a 0 in the record is an error here, not a way to say that
        // a corner has no normal.
        if (l < 1 || l > m->ngy) {
          xo_raise_error(w, kOndrelUnit, __LINE__, 4,
                         "normal is not valid: triangle %d/%d j %d/3 l %d number_of_normals %d\n", t, m->ns, k + 1, l,
                         m->ngy);
          return;
        }
        m->sx[t].nrm[k] = l;
      }
  }

  // Tags: a table of count + 1 records, so even none gives one entry.
  m->tg.nv = b->number_of_vertices_tags;
  if (!get(w, m->tg.v, m->tg.nv + 1LL, "pmsh->tg.v")) return;
  // Tags are stored as pairs of vertex and tag: tag 1 is read from entries 0 and 1, tag 2 from
  // entries 2 and 3.
  for (int k = 1; k <= m->tg.nv; ++k)
    m->tg.v[k] = pdk_vertex_tag{b->VerticesTags[2 * k - 2], b->VerticesTags[2 * k - 1], 0};
  if (verbose(w)) xo_send(w, "%10d vertices tags\n", m->tg.nv);
  m->tg.ne = b->number_of_edges_tags;
  if (verbose(w)) xo_send(w, "%10d edges tags (<= number of edges)\n", m->tg.ne);
  if (!get(w, m->tg.e, m->tg.ne + 1LL, "pmsh->tg.e")) return;
  for (int k = 1; k <= m->tg.ne; ++k) {
    const std::int32_t *e = b->EdgesTags + 3 * (k - 1);
    m->tg.e[k] = pdk_edge_tag{e[0], e[1], e[2], 0, 0};
  }
  if (verbose(w)) xo_send(w, "%10d size map\n", b->number_of_sizes);
  // Sizes are matched to vertices by position. Surplus ones are ignored, and a shorter map leaves
  // the remaining vertices without a value from here.
  for (int j = 0; j < b->number_of_sizes && j < m->nv; ++j) m->vx[j + 1].h = b->SizeMap[j];
}

// Each table is built in two passes, one to count and one to fill, and both must use the same test
// or the fill would not match its allocation. The old content of *b is overwritten, so its arrays
// must have been released or handed over before the call.
void pondrake_to_belgrun(xow *w, belgrun *b) {
  pondrake_mesh *m = w->pmsh;
  pondrake_work *env = w->penv;
  *b = belgrun{};
  if (!m || !env) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "pondrake_to_belgrun: no mesh record\n");
    return;
  }
  if (verbose(w)) xo_send(w, "\npondrake_to_belgrun\n");
  std::memcpy(b->bounding_box, m->bb_in, sizeof b->bounding_box);

  // The compacted numbers: vertices with a simplex, simplices numbered.
  for (int i = 1; i <= m->nv; ++i) b->number_of_nodes += m->vx[i].ball != 0;
  if (verbose(w)) xo_send(w, "%10d nodes\n", b->number_of_nodes);
  const int nn = b->number_of_nodes;
  if (!get(w, b->node_xyz, 3LL * nn, "belgrun->node_xyz") ||
      !get(w, b->node_references, nn, "belgrun->node_references") || !get(w, b->node_fx, nn, "belgrun->node_fx") ||
      !get(w, b->node_id, nn, "belgrun->node_id") || !get(w, b->SizeMap, nn, "belgrun->SizeMap"))
    return;
  b->number_of_sizes = nn;
  // Nodes are written in index order, while triangles and edge tags refer to them through num. So
  // num must count the vertices with a nonzero ball from 1 in that same order.
  for (int i = 1, k = 0; i <= m->nv; ++i) {
    const pdk_vertex &v = m->vx[i];
    if (v.ball == 0) continue;
    std::memcpy(b->node_xyz + 3 * k, v.c, sizeof v.c);
    b->node_references[k] = v.ref;
    b->node_fx[k] = v.fix;
    // Keeps the vertex's number in the tool's mesh: if vertices 1, 2 and 4 remain, the ids are 1,
    // 2, 4 while the new numbers are 1, 2, 3.
    b->node_id[k] = i;
    b->SizeMap[k] = v.h;
    ++k;
  }

  for (int j = 1; j <= m->ns; ++j) b->number_of_elements += m->sx[j].num != 0;
  b->number_of_element_vertices = 3 * b->number_of_elements;
  if (verbose(w)) xo_send(w, "%10d triangles\n", b->number_of_elements);
  if (!get(w, b->element_vertices, b->number_of_element_vertices, "belgrun->element_vertices") ||
      !get(w, b->element_references, b->number_of_elements, "belgrun->element_references") ||
      !get(w, b->element_indices, b->number_of_elements + 1LL, "belgrun->element_indices") ||
      !get(w, b->element_patchindices, 1, "belgrun->element_patchindices"))
    return;
  int e = 0;
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = m->sx[j];
    if (s.num == 0) continue;
    // Corners are translated to the compacted numbers, since dropped vertices leave gaps in the
    // old ones.
    for (int k = 0; k < 3; ++k) b->element_vertices[3 * e + k] = m->vx[s.v[k]].num;
    b->element_references[e] = s.ref;
    b->element_indices[e] = 3 * e;
    ++e;
  }
  // The closing entry lets element e be read as the span from index e to index e + 1: two
  // triangles give 0, 3, 6.
  b->element_indices[b->number_of_elements] = 3 * b->number_of_elements;

  // Ridge sides, each once: from the simplex of the smaller number.
  auto ridge_side = [&](int j, int k) {
    const pdk_simplex &s = m->sx[j];
    // A side shared by simplices 5 and 9 is taken from 5 only, and a side without neighbour, adj
    // 0, from its single simplex.
    return s.num != 0 && s.etag[k] != 0 && (s.adj[k] == 0 || s.adj[k] >= j);
  };
  for (int j = 1; j <= m->ns; ++j)
    for (int k = 0; k < 3; ++k) b->number_of_edges += ridge_side(j, k);
  if (verbose(w)) xo_send(w, "%10d edges\n", b->number_of_edges);
  if (!get(w, b->edge_vertices, 2LL * b->number_of_edges, "belgrun->edge_vertices") ||
      !get(w, b->edge_references, b->number_of_edges, "belgrun->edge_references") ||
      !get(w, b->edge_indices, 1, "belgrun->edge_indices"))
    return;
  for (int j = 1, n = 0; j <= m->ns; ++j)
    for (int k = 0; k < 3; ++k) {
      if (!ridge_side(j, k)) continue;
      const pdk_simplex &s = m->sx[j];
      b->edge_vertices[2 * n] = m->vx[s.v[m->next3[k + 1]]].num;
      b->edge_vertices[2 * n + 1] = m->vx[s.v[m->next3[k + 2]]].num;
      // Every ridge gets the same reference; the value of etag only decides whether the side is
      // exported.
      b->edge_references[n] = kEdgeReference;
      ++n;
    }

  for (int i = 1; i <= m->tg.nv && i <= m->nv; ++i) b->number_of_vertices_tags += m->vx[i].ball != 0;
  if (verbose(w)) xo_send(w, "%10d vertices tags\n", b->number_of_vertices_tags);
  if (!get(w, b->VerticesTags, 2LL * b->number_of_vertices_tags, "VerticesTags")) return;
  for (int i = 1, k = 0; i <= m->tg.nv && i <= m->nv; ++i) {
    if (m->vx[i].ball == 0) continue;
    b->VerticesTags[2 * k] = m->tg.v[i].vertex;
    b->VerticesTags[2 * k + 1] = m->tg.v[i].tag;
    ++k;
  }
  for (int i = 1; i <= m->tg.ne; ++i) b->number_of_edges_tags += m->tg.e[i].keep != 0;
  if (verbose(w)) xo_send(w, "%10d edges tags (<= number of edges)\n", b->number_of_edges_tags);
  if (!get(w, b->EdgesTags, 3LL * b->number_of_edges_tags, "EdgesTags")) return;
  for (int i = 1, k = 0; i <= m->tg.ne; ++i) {
    const pdk_edge_tag &r = m->tg.e[i];
    // Dropped edge tags are passed over here just as in the count, and the ends of the others are
    // translated to the new vertex numbers.
    if (r.keep == 0) continue;
    b->EdgesTags[3 * k] = m->vx[r.v1].num;
    b->EdgesTags[3 * k + 1] = m->vx[r.v2].num;
    b->EdgesTags[3 * k + 2] = r.tag;
    ++k;
  }

  // Average normals: the corner normals around each vertex weighted by
  // the corner angles (the tool's own normals, before their compaction).
  if (env->interpol == 0 && m->gy) {
    b->number_of_average_normals = nn;
    if (verbose(w)) xo_send(w, "%10d average normals\n", nn);
    if (!get(w, b->AverageNormals, 3LL * nn, "belgrun->AverageNormals")) return;
    for (int i = 1, k = 0; i <= m->nv; ++i) {
      const pdk_vertex &v = m->vx[i];
      if (v.ball == 0) continue;
      double *sum = b->AverageNormals + 3 * k++;
      pdk_turn t = pdk_turn_start(m, i, v.ball);
      do {
        // A negative corner means that the turn has no valid simplex to read, so it is tested
        // before the access to sx.
        if (t.corner < 0) break;
        const pdk_simplex &s = m->sx[t.simplex];
        // Weighting by angle makes the result independent of how a flat face is cut: two corners
        // of 45 degrees count as much as one of 90.
        const double angle = pdk_corner_angle(m, env, t.simplex, t.corner);
        // A corner without a valid normal number falls back on the normal of its simplex.
        const double *n = s.nrm[t.corner] >= 1 && s.nrm[t.corner] <= m->ngy ? m->gy[s.nrm[t.corner]].n : s.n;
        for (int c = 0; c < 3; ++c) sum[c] += angle * n[c];
      } while (pdk_turn_next(&t));
      const double len = qv::norm3(sum);
      // If the contributions cancel out, the vector is left as it is rather than divided by zero.
      if (len > 0)
        for (int c = 0; c < 3; ++c) sum[c] /= len;
    }
  }

  // The normals, one per vertex and smooth sector, the corners renumbered.
  if (m->gy && m->ngy > 0) {
    int count = 0;
    // The table is 1-based and owned by this function, so it is freed on the failure path as well
    // as after the copy.
    pdk_normal *table = pdk_compact_normals(m, env, &count);
    if (!table) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 2, "malloc failed: %s[%d]\n", "normals", m->nv);
      return;
    }
    b->number_of_normals = count;
    if (!get(w, b->normal_xyz, 3LL * count, "belgrun->normal_xyz")) {
      quorvane_free(table);
      return;
    }
    for (int i = 1; i <= count; ++i) std::memcpy(b->normal_xyz + 3 * (i - 1), table[i].n, sizeof table[i].n);
    quorvane_free(table);
    if (verbose(w)) xo_send(w, "%10d normals\n", count);
    b->number_of_element_normals = 3 * b->number_of_elements;
    if (verbose(w)) xo_send(w, "%10d element normals\n", b->number_of_element_normals);
    if (!get(w, b->element_normals, b->number_of_element_normals, "belgrun->element_normals")) return;
    int j = 0, warnings = 0;
    for (int s = 1; s <= m->ns; ++s) {
      const pdk_simplex &q = m->sx[s];
      if (q.num == 0) continue;
      // Numbers are written even when they are out of range; the test after this line only decides
      // whether to print a warning.
      for (int k = 0; k < 3; ++k) b->element_normals[j++] = q.nrm[k];
      const bool inside = q.nrm[0] >= 1 && q.nrm[0] <= count && q.nrm[1] >= 1 && q.nrm[1] <= count &&
                          q.nrm[2] >= 1 && q.nrm[2] <= count;
      if (inside || !verbose(w) || warnings > kShownNormalWarnings) continue;
      if (++warnings > kShownNormalWarnings) {
        xo_send(w, "...\n");
        continue;
      }
      xo_send(w, "Warning: normals at triangle %d/%d (%d %d %d) should be between 1 and %d\n", q.num,
              b->number_of_elements, q.nrm[0], q.nrm[1], q.nrm[2], count);
    }
    // Cross-checks the corners written against three per numbered simplex, which is what the array
    // was sized for.
    if (j != b->number_of_element_normals) {
      xo_raise_error(w, kOndrelUnit, __LINE__, 4, "j %d number_of_element_normals-1 %d\n", j,
                     b->number_of_element_normals - 1);
      return;
    }
  }

  if (env->status != 0) {
    // One entry is made of two integers, the patch number 1 and the status, hence the allocation
    // of 2 for a count of 1.
    b->number_of_unmeshed = 1;
    if (!get(w, b->unmeshed, 2, "belgrun->unmeshed")) return;
    b->unmeshed[0] = 1;
    b->unmeshed[1] = env->status;
    if (verbose(w)) xo_send(w, "%10d unmeshed patches => CHECK YOUR MESH SPECIFICATIONS!\n", 1);
  } else if (verbose(w)) {
    xo_send(w, "%10d unmeshed patches (ok)\n", 0);
  }
}
