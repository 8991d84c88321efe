// The decimation tool's first stages: the mesh initialisation, the face
// adjacency through the edge table, and the face topology (components and
// a consistent orientation in each).

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"

namespace {

// Tag for an edge with no neighbour across it. Where an untagged edge loses its neighbour, it is
// written only over a 0, so a tag already there survives.
constexpr std::uint8_t kFreeTag = 255;
// Vertex type given to both ends of an edge that a third face tries to share.
constexpr std::uint8_t kNonManifoldEnd = 253;

float megabytes(long long bytes) { return static_cast<float>(bytes) / static_cast<float>(1 << 20); }

}  // namespace

// The table's overflow entries ran out (more edges than three per vertex):
// it grows by half, where a fixed table would overrun.
bool pdk_grow_table(pondrake_mesh *m, pondrake_work *w) {
  // Sizes are worked out in long long and checked before they go back into an int: 4001 entries
  // grow to 4001 + 2000 + 16 = 6017.
  const long long capacity = m->hcode_size;
  const long long grown = capacity + capacity / 2 + 16;
  if (grown > 0x7ffffff0) {
    pdk_fail(w, 5, __LINE__, "     error --> edge table full (%lld entries)\n", capacity);
    return false;
  }
  // The result goes into its own pointer, so a failed call leaves m->hcode and its size as they
  // were.
  auto *h = qv::realloc_array(m->hcode, grown);
  if (!h) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %lld hcodes (%lld bytes)\n", grown,
             grown * static_cast<long long>(sizeof(pdk_hash_entry)));
    return false;
  }
  // Only the new tail is cleared; the entries before it hold the edges registered so far.
  std::memset(static_cast<void *>(h + capacity), 0, sizeof(pdk_hash_entry) * static_cast<std::size_t>(grown - capacity));
  m->hcode = h;
  // Taken from the mesh only now, after m->hcode points at the moved block.
  auto table = pdk_edge_table(m);
  // Entries still free stay on the list, after the new ones.
  m->hfree = qv::slotted_add_spares(table, static_cast<int>(capacity), static_cast<int>(grown - 1), m->hfree);
  m->memory += (grown - capacity) * static_cast<long long>(sizeof(pdk_hash_entry));
  m->hcode_size = static_cast<int>(grown);
  return true;
}

namespace {

bool uses_tags(const pondrake_work *w) { return w->ondrel != 0 || w->interpol != 0 || w->data_spec == 0; }

}  // namespace

// Must run before pdk_set_adjacency, whose links build on the cleared adjloc and etag fields.
// Vertices and simplices count from 1, which leaves index 0 free to mean none.
void pdk_init_mesh(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< INITIALIZE MESH >>>>>>>>>>\n");
  const double start = pdk_now(w);
  // Slot 0 is what an adjacency of 0 leads to, so it is kept blank with all its sides tagged free.
  pdk_simplex &sentinel = m->sx[0];
  sentinel = pdk_simplex{};
  std::fill(sentinel.etag, sentinel.etag + 3, kFreeTag);
  for (int i = 1; i <= m->nv; ++i) {
    pdk_vertex &v = m->vx[i];
    v.ball = 0;
    v.type = 0;
    v.mod = 1;
    v.aux[0] = v.aux[1] = 0;
  }
  const std::uint8_t tag = uses_tags(w) ? kFreeTag : 0;
  double shortest2 = 1e300, longest2 = 0;
  for (int j = 1; j <= m->ns; ++j) {
    pdk_simplex &s = m->sx[j];
    s.comp = s.num = s.aux = 0;
    s.state = 1;
    std::fill(s.adjloc, s.adjloc + 3, std::uint8_t{0});
    std::fill(s.etag, s.etag + 3, tag);
    s.dev = 0;
    // The last simplex naming a vertex wins: a vertex in simplices 3 and 7 ends with ball 7. A
    // vertex that no simplex names keeps 0, which is the test for an unused one from here on.
    for (int k = 0; k < 3; ++k) m->vx[s.v[k]].ball = j;
    // Edge lengths serve the log alone, so they are measured only at the verbosity that prints
    // them; squares are compared and the root is taken once at the end.
    if (w->verb > 1.1)
      for (int k = 0; k < 3; ++k) {
        const double *a = m->vx[s.v[k]].c, *b = m->vx[s.v[(k + 1) % 3]].c;
        const double d2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
        shortest2 = std::min(shortest2, d2);
        longest2 = std::max(longest2, d2);
      }
  }
  if (w->ondrel != 0 || w->interpol != 0) {
    for (int i = 1; i <= m->ngy; ++i) {
      m->gy[i].gap = 1.0;
      m->gy[i].unflipped = -1;
    }
    if (w->ondrel > 1)
      for (int i = 1; i <= m->tg.ne; ++i) m->tg.e[i].keep = 1;
  }
  m->nunused = 0;
  // One past the last vertex when all are used, so that nv - first_unused + 1 gives 0 in
  // pdk_write_mesh.
  m->first_unused = m->nv + 1;
  bool first = true;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (int i = 1; i <= m->nv; ++i) {
    const pdk_vertex &v = m->vx[i];
    if (v.ball == 0) {
      if (m->nunused++ == 0) m->first_unused = i;
      continue;
    }
    for (int d = 0; d < 3; ++d) {
      // The first used vertex seeds both corners of the box; starting from the zeros would pull
      // the origin into it. Unused vertices do not count.
      lo[d] = first ? v.c[d] : std::min(lo[d], v.c[d]);
      hi[d] = first ? v.c[d] : std::max(hi[d], v.c[d]);
    }
    first = false;
  }
  for (int d = 0; d < 3; ++d) {
    m->bbox[d] = lo[d];
    m->bbox[d + 3] = hi[d];
  }
  const double ex = hi[0] - lo[0], ey = hi[1] - lo[1], ez = hi[2] - lo[2];
  m->dbx = std::sqrt(ex * ex + ey * ey + ez * ez);
  const double largest = std::max({ex, ey, ez});
  m->eps = 0.001 * largest;
  // 64 cells span slightly more than the largest extent: for an extent of 10, eps is 0.01 and 64
  // cells cover 10.02.
  m->cell = largest * 1.002 / 64;
  // hmin and hmax come in as fractions of the box diagonal and leave as lengths: 0.1 with a
  // diagonal of 200 becomes 20. A second run on the same work record would scale them again.
  // Positive hgmax and hgmin are already lengths and take precedence, so they are applied after
  // the scaling.
  w->hmax = m->dbx * w->hmax;
  w->hmin = m->dbx * w->hmin;
  if (w->hgmax > 0) w->hmax = w->hgmax;
  if (w->hgmin > 0) w->hmin = w->hgmin;
  // Inverts HDFG = HDF * NDEV * 50 * dbx, which is why it has to wait for the diagonal.
  if (w->HDFG > 0) w->HDF = w->HDFG / (w->NDEV * 50 * m->dbx);
  if (w->verb > 0.7) {
    pdk_log(w, "       xmin = %lf    ymin = %lf    zmin = %lf\n", lo[0], lo[1], lo[2]);
    pdk_log(w, "       xmax = %lf    ymax = %lf    zmax = %lf\n", hi[0], hi[1], hi[2]);
    pdk_log(w, "       DBX = %lf\n", m->dbx);
  }
  if (w->verb > 0.5 && m->nunused != 0) {
    pdk_log(w, "     %d (%d) not used vertices !\n", m->nunused, m->first_unused);
    pdk_log(w, "     %d (used) vertices\n", m->nv - m->nunused);
  }
  if (w->verb > 1.1 && m->ns > 0) pdk_log(w, "     hmin = %lf    hmax = %lf\n", std::sqrt(shortest2), std::sqrt(longest2));
  // Kept squared for comparison with squared lengths; 0 stands for no value set.
  m->lmax2 = w->edgesizemax == kPdkUnset ? 0 : w->edgesizemax * w->edgesizemax;
  m->t_topology += pdk_now(w) - start;
}

// Registers side k of simplex s, whose edge runs between a and b. Returns 0 on failure, 1 for the
// first face on the edge, 2 when it pairs with the first, 3 when it cuts that pair, and the
// running count for later faces, which get no link.
int pdk_hash_edge(pondrake_mesh *m, pondrake_work *w, int s, int a, int b, int k) {
  bool added = false;
  const int e = pdk_edge_entry(m, w, a, b, added);
  if (e == 0) return 0;
  // The entry is held by index and the reference taken after the lookup, because growing the table
  // moves m->hcode.
  pdk_hash_entry &entry = m->hcode[e];
  if (added) {
    entry.simplex = s;
    entry.edge = k;
    entry.count = 1;
    entry.tge = 0;
    return 1;
  }
  if (entry.count < 255) ++entry.count;
  const int f = entry.simplex, i = entry.edge;
  pdk_simplex *sx = m->sx;
  // The link is written from both ends. If side 0 of simplex 4 came first and side 2 of simplex 9
  // comes now, 9 gets adj[2] = 4 with adjloc 0, and 4 gets adj[0] = 9 with adjloc 2.
  if (entry.count == 2) {
    sx[s].adj[k] = f;
    sx[s].adjloc[k] = static_cast<std::uint8_t>(i);
    sx[f].adj[i] = s;
    sx[f].adjloc[i] = static_cast<std::uint8_t>(k);
    return 2;
  }
  if (entry.count == 3) {
    // The partner is read before the link is cleared, since the entry remembers only the first
    // face. All three faces end with no neighbour on this edge.
    const int g = sx[f].adj[i], ge = sx[f].adjloc[i];
    sx[f].adj[i] = 0;
    if (sx[f].etag[i] == 0) sx[f].etag[i] = kFreeTag;
    if (g != 0) {
      sx[g].adj[ge] = 0;
      if (sx[g].etag[ge] == 0) sx[g].etag[ge] = kFreeTag;
    }
    // Side i lies opposite corner i, so the edge's ends are the two following corners, with next3
    // wrapping round past 2.
    m->vx[sx[f].v[m->next3[i + 1]]].type = kNonManifoldEnd;
    m->vx[sx[f].v[m->next3[i + 2]]].type = kNonManifoldEnd;
    return 3;
  }
  return entry.count;
}

void pdk_set_adjacency(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< SET FACE ADJACENCY >>>>>>>>>>\n");
  const double start = pdk_now(w);
  if (w->verb > 0.3) pdk_log(w, "   ***** adjacency relationship setting *****\n");
  // Slot 0, one head per vertex and three spares per vertex: 1000 vertices give 4001 entries. Slot
  // 0 stays out of use because pdk_hash_edge takes index 0 as a failure.
  const long long entries = 4LL * m->nv + 1;
  const long long bytes = entries * static_cast<long long>(sizeof(pdk_hash_entry));
  quorvane_free(m->hcode);
  m->hcode = entries <= 0x7ffffff0 ? qv::alloc_array<pdk_hash_entry>(entries) : nullptr;
  if (!m->hcode) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for %lld hcodes (%lld bytes)\n", entries - 1, bytes);
    return;
  }
  m->memory += bytes;
  m->hcode_size = static_cast<int>(entries);
  if (w->verb > 0.5)
    pdk_log(w, "       %ld bytes (%7.2f Mbytes) allocated for %d hcodes\n", static_cast<long>(bytes),
            static_cast<double>(megabytes(bytes)), static_cast<int>(entries - 1));
  m->hfree = pdk_edge_table(m).reset(m->nv, static_cast<int>(entries - 1));
  int non_manifold = 0, deleted = 0;
  for (int j = 1; j <= m->ns; ++j) {
    pdk_simplex &s = m->sx[j];
    int cuts = 0;
    for (int k = 0; k < 3; ++k) {
      // Cleared before the side is registered; a later simplex on the same edge fills it in.
      s.adj[k] = 0;
      const int a = s.v[m->next3[k + 1]], b = s.v[m->next3[k + 2]];
      const int r = pdk_hash_edge(m, w, j, a, b, k);
      if (w->status != 0) return;
      if (r == 3) {
        ++non_manifold;
        ++cuts;
        if (w->verb > 1.0) pdk_log(w, "      %d %d non manifold edge\n", a, b);
      }
    }
    // A simplex that came third on all three of its edges has no neighbour of its own and is
    // dropped.
    if (cuts == 3) {
      s.state = 0;
      ++deleted;
    }
  }
  if (non_manifold != 0) w->element[1] = '1';
  if (w->verb > 0.5 && non_manifold != 0)
    pdk_log(w, "     non-manifold surface : %d (%d) edges\n", non_manifold, deleted);
  if (w->verb > 0.3) pdk_log(w, "   ***** adjacency relationship verification *****\n");
  int errors = 0, null_links = 0;
  const bool topology_mode = w->data_spec != 0;
  for (int j = 1; j <= m->ns; ++j) {
    pdk_simplex &s = m->sx[j];
    for (int k = 0; k < 3; ++k) {
      const int n = s.adj[k];
      if (n != 0) {
        pdk_simplex &o = m->sx[n];
        if (o.adj[s.adjloc[k]] != j) {
          ++errors;
          if (w->verb > 1.2) pdk_log(w, "            error --> adjacency faces %d index %d\n", j, k);
        }
        // Both sides of an edge must carry the same tag. A nonzero tag replaces a 0 on the other
        // side; if both are set and differ, the side met first wins, so 3 on simplex 5 overwrites
        // 7 on simplex 8.
        if (topology_mode && s.etag[k] != o.etag[s.adjloc[k]]) {
          if (s.etag[k] != 0)
            o.etag[s.adjloc[k]] = s.etag[k];
          else
            s.etag[k] = o.etag[s.adjloc[k]];
        }
        continue;
      }
      ++null_links;
      if (w->verb > (topology_mode ? 1.5 : 1.2))
        pdk_log(w, "            null adjacency faces %d index %d  (%d  %d)\n", j, k, s.v[m->next3[k + 1]],
                s.v[m->next3[k + 2]]);
      if (topology_mode) {
        s.adjloc[k] = 0;
        if (s.etag[k] == 0) s.etag[k] = kFreeTag;
      }
    }
  }
  if (errors != 0) {
    pdk_fail(w, 5, __LINE__, "   error --> %d adjacency relationship setting failed\n", errors);
    return;
  }
  if (w->verb > 0.5 && null_links != 0) pdk_log(w, "     %d null adjacency\n", null_links);
  m->t_topology += pdk_now(w) - start;
}

// Needs the links of pdk_set_adjacency. Each component takes the orientation of its
// lowest-numbered simplex, and neighbours are turned to match as the walk reaches them.
void pdk_set_topology(pondrake_mesh *m, pondrake_work *w) {
  if (w->verb > 0) pdk_log(w, "<<<<<<<<<< SET FACE TOPOLOGY >>>>>>>>>>\n");
  const double start = pdk_now(w);
  if (w->verb > 0.3) pdk_log(w, "   ***** topology setting *****\n");
  // The walk keeps its own growing stack: one kept in the edge table's
  // fields would be bounded by the table's size, which does not bound it.
  int capacity = 64;
  int *stack = qv::alloc_array<int>(capacity);
  if (!stack) {
    pdk_fail(w, 2, __LINE__, "     error --> not enough memory for the topology stack\n");
    return;
  }
  const std::int32_t *next3 = m->next3;
  pdk_simplex *sx = m->sx;
  int components = 0, modifications = 0;
  for (int i = 1; i <= m->ns; ++i) {
    if (sx[i].comp != 0) continue;
    const int component = ++components;
    sx[i].comp = component;
    int top = 0;
    stack[top++] = i;
    while (top > 0) {
      // Read without popping, because the slot is either reused for neighbour 0 or released
      // further down.
      const int t = stack[top - 1];
      for (int k = 0; k < 3; ++k) {
        const int n = sx[t].adj[k];
        // A numbered neighbour has been oriented already and must not be turned again, or faces
        // matched to it would no longer agree.
        if (n == 0 || sx[n].comp != 0) continue;
        pdk_simplex &o = sx[n];
        const int e = sx[t].adjloc[k], p = next3[e + 2], q = next3[e + 1];
        // Two faces agree when they run along the shared edge in opposite directions. With t = (1,
        // 2, 3) and k = 0, a neighbour (9, 3, 2) joined at its side 0 fits, while (9, 2, 3) is
        // turned into (9, 3, 2).
        if (o.v[p] == sx[t].v[next3[k + 1]]) continue;
        // The sign of the reference records the turn in this mode.
        if (w->ondrel != 0) o.ref = -o.ref;
        o.v[p] = sx[t].v[next3[k + 1]];
        o.v[q] = sx[t].v[next3[k + 2]];
        // Normals, links and tags are stored by corner or opposite side, so they move with the two
        // exchanged vertices. Side e, the shared one, keeps its place.
        std::swap(o.nrm[p], o.nrm[q]);
        std::swap(o.adj[p], o.adj[q]);
        std::swap(o.adjloc[p], o.adjloc[q]);
        std::swap(o.etag[p], o.etag[q]);
        // The faces across the two moved sides still name the old positions in their adjloc and
        // are corrected here.
        for (int side : {p, q})
          if (const int a = o.adj[side]; a != 0) sx[a].adjloc[o.adjloc[side]] = static_cast<std::uint8_t>(side);
        ++modifications;
      }
      const int first = sx[t].adj[0];
      if (first != 0 && sx[first].comp == 0) {
        // Neighbour 0 takes over the slot of t, so this step cannot outgrow the stack. Numbering a
        // simplex as it is stacked keeps it from being stacked twice.
        stack[top - 1] = first;
        sx[first].comp = component;
      } else {
        --top;
      }
      for (int k = 1; k <= 2; ++k) {
        const int n = sx[t].adj[k];
        if (n == 0 || sx[n].comp != 0) continue;
        // A step can add two entries beyond the reused slot, so room is checked before each push.
        if (top == capacity) {
          const int grown = capacity * 2;
          int *bigger = qv::realloc_array(stack, grown);
          if (!bigger) {
            quorvane_free(stack);
            pdk_fail(w, 2, __LINE__, "     error --> not enough memory for the topology stack\n");
            return;
          }
          stack = bigger;
          capacity = grown;
        }
        stack[top++] = n;
        sx[n].comp = component;
      }
    }
  }
  quorvane_free(stack);
  if (w->verb > 0.5) {
    pdk_log(w, "     %d connected components\n", components);
    pdk_log(w, "     %d faces modifications\n", modifications);
  }
  if (w->verb > 0.3) pdk_log(w, "   ***** topology verification *****\n");
  bool failed = false;
  // The walk never compares two faces that are both numbered, so a surface with no consistent
  // orientation, such as a Moebius strip, shows up only in this pass over all links.
  for (int j = 1; j <= m->ns; ++j) {
    const pdk_simplex &s = sx[j];
    for (int k = 0; k < 3; ++k) {
      const int n = s.adj[k];
      if (n == 0) continue;
      const int e = s.adjloc[k];
      const pdk_simplex &o = sx[n];
      if (o.adj[e] != j) {
        failed = true;
        if (w->verb > 1.2) pdk_log(w, "            error --> adjacency faces %d index %d\n", j, k);
      }
      if (s.v[next3[k + 1]] != o.v[next3[e + 2]]) {
        failed = true;
        if (w->verb > 1.2) pdk_log(w, "            error --> topology faces %d index %d\n", j, next3[k + 1]);
      }
      if (s.v[next3[k + 2]] != o.v[next3[e + 1]]) {
        failed = true;
        if (w->verb > 1.2) pdk_log(w, "            error --> topology faces %d index %d\n", j, next3[k + 2]);
      }
    }
  }
  if (failed) {
    pdk_fail(w, 5, __LINE__, "   error --> topology setting failed\n");
    return;
  }
  m->t_topology += pdk_now(w) - start;
}
