// MERGE BOX MESH: in box mode the triangles between the patch and its box
// (and the four box corners) are appended to a background mesh, in its
// file (".ms-" copied into ".ms") or in the patch's 2D mesh record.

#include <climits>
#include <cstring>

#include "common/numerics/number_io.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"
#include "common/support/side_file.h"

namespace {

constexpr const char *kUnit = "../src/plexura/kernel/xotms_m";
constexpr double kOffset = 10000.5;
constexpr int kMostNodes = 8;

// With nsd 2, references 0 and 3 are kept, while 1, 2 and any negative one are dropped.
bool kept(const xoqms_msh &m, const xotms_simplex &s) { return s.ref == 0 || s.ref > m.nsd; }

// Goes back from internal units to patch coordinates. Taking off the whole offset, half included,
// gives a value that the background reader maps to the same unit: at scale 1000 and umin 0, 10123
// becomes 0.1225, which is read back as 10123.
double external_u(const xoqms_msh &m, double u) { return (u - kOffset) / m.scale + m.umin; }
double external_v(const xoqms_msh &m, double v) { return (v - kOffset) / m.scale + m.vmin; }

// Nodes per element of a background kind: "q1" 4, "p2" 6, "q2" 8, else 3.
int nodes_of(const char *kind) {
  if (!std::strncmp(kind, "q1", 2)) return 4;
  if (!std::strncmp(kind, "p2", 2)) return 6;
  if (!std::strncmp(kind, "q2", 2)) return 8;
  return 3;
}

// The node list of kept simplex s for an element of `nodes` slots, the box
// corners moved after the background's vertices.
void kept_nodes(const xoqms_msh &m, const xotms_simplex &s, int nodes, std::int32_t out[kMostNodes]) {
  // m.bnv must already be the background's count. With nbv 50 and bnv 80, corners 51 to 54 become
  // 81 to 84, and boundary vertices up to 50 keep their numbers.
  auto number = [&](int w) { return w > m.nbv && w <= m.nbv + 4 ? w + m.bnv - m.nbv : w; };
  const int A = number(s.vertices[0]), B = number(s.vertices[1]), C = number(s.vertices[2]);
  const int ab = s.p2_nodes[2], bc = s.p2_nodes[0], ca = s.p2_nodes[1];
  // Middle node i lies opposite vertex i, so a-b takes index 2. The four and eight slot forms
  // repeat C as the last corner, which the background reader takes as a triangle; the edge C-C has
  // no middle, hence the 0.
  const std::int32_t three[3] = {A, B, C}, four[4] = {A, B, C, C}, six[6] = {A, B, C, ab, bc, ca},
                     eight[8] = {A, B, C, C, ab, bc, 0, ca};
  const std::int32_t *v = nodes == 4 ? four : nodes == 6 ? six : nodes == 8 ? eight : three;
  std::memcpy(out, v, nodes * sizeof(std::int32_t));
}

void write_element(std::FILE *f, const std::int32_t *v, int nodes, int ref) {
  for (int k = 0; k < nodes; ++k) qv::print_c(f, "%7d ", v[k]);
  qv::print_c(f, "%3d\n", ref);
}

// The middle nodes of the boundary edges into the simplices holding them
// (P2 and Q2 runs); false with status 6 when an edge is not found.
bool place_edge_middles(xow *w) {
  xoqms_msh &m = w->msh;
  for (int t = 1; t <= m.nt; ++t)
    if (m.sx[t].ref != -1) m.sx[t].p2_nodes[0] = m.sx[t].p2_nodes[1] = m.sx[t].p2_nodes[2] = 0;
  for (int e = 1; e <= m.ne; ++e) {
    const xotms_edge &x = m.ee[e];
    // Each edge is searched by turning round its end a, starting from the triangle stored with
    // that vertex. An end out of range gives 0, which counts as not found.
    const int s0 = m.vx.holds(x.a) && m.vx.holds(x.b) ? m.vx[x.a].simplex : 0;
    int s = s0, edge = -1, found = 0;
    if (m.sx.holds(s0) && s0 > 0) {
      const xotms_simplex &t0 = m.sx[s0];
      const int at = t0.vertices[0] == x.a ? 0 : t0.vertices[1] == x.a ? 1 : 2;
      // Three indices move together: tested is the far vertex of the current edge from a, edge the
      // side between them, cross the side from a to the remaining vertex. In triangle (a, p, q), p
      // is tested on side 2 and the walk leaves by side 1.
      int tested = t0.vertices[(at + 1) % 3], cross = (at + 1) % 3;
      edge = (at + 2) % 3;
      // A full turn round a is at most as many steps as there are triangles.
      for (int steps = 0; steps <= m.nt; ++steps) {
        if (tested == x.b) {
          found = s;
          break;
        }
        const int u = m.sx[s].neighbours[cross];
        if (u == 0 || u == s0 || !m.sx.holds(u)) break;
        const int l = m.sx[s].neighbour_sides[cross];
        s = u;
        // Across the shared side l the vertex at l + 2 is the one not yet tested in the triangle
        // just left. From (a, p, q) into (r, a, q), l is 0 and q is tested next.
        tested = m.sx[u].vertices[(l + 2) % 3];
        edge = l;
        cross = (l + 2) % 3;
      }
    }
    if (!found || m.sx[found].ref < 0) {
      xo_send(w, "      %d %d\n", found, found ? m.sx[found].ref : 0);
      xotms_fail(w, __LINE__, 6, "      edge %d is not found (%d %d)\n", e, x.a, x.b);
      return false;
    }
    xotms_simplex &f = m.sx[found];
    f.p2_nodes[edge] = x.m1;
    const int n = f.neighbours[edge];
    // Both triangles on the edge get the same middle node, so their elements agree whichever of
    // them are kept.
    if (n > 0 && m.sx.holds(n)) m.sx[n].p2_nodes[f.neighbour_sides[edge]] = x.m1;
  }
  return true;
}

// Keeps the simplices outside the patch's subdomains, in order from 1.
int keep_outside(xoqms_msh &m) {
  int k = 0;
  for (int t = 1; t <= m.nt; ++t) {
    const xotms_simplex &s = m.sx[t];
    if (!kept(m, s)) continue;
    // Packing in place is possible because k never passes t, so no simplex is overwritten before
    // it is read. Neighbours are not carried over: after this the adjacency no longer fits the
    // numbering.
    xotms_simplex &d = m.sx[++k];
    d.ref = s.ref;
    std::memcpy(d.vertices, s.vertices, sizeof d.vertices);
    std::memcpy(d.p2_nodes, s.p2_nodes, sizeof d.p2_nodes);
  }
  // From here nt is the number of triangles to append, and both merge paths use it for their
  // totals.
  m.nt = k;
  return k;
}

// Copies a section after the elements: its keyword, then `per` integers
// for each of `count` items (a count read first when count < 0).
bool copy_section(xo_tokens &in, std::FILE *out, int count, int per) {
  char word[64];
  if (!in.word(word, sizeof word)) return false;
  qv::print_c(out, "%s\n", word);
  if (count < 0) {
    std::int32_t n = 0;
    if (!in.integer(0, INT_MAX / 4, n) || !in.plausible(3LL * n, 2)) return false;
    qv::print_c(out, "%d\n", n);
    count = n;
  }
  for (long long k = 0; k < static_cast<long long>(count) * per; ++k) {
    std::int32_t v = 0;
    if (!in.integer(INT_MIN, INT_MAX, v)) return false;
    // Sections with four integers per item are written four to a line, others one to a line.
    qv::print_c(out, per == 4 && k % 4 != 3 ? "%7d " : "%7d\n", v);
  }
  return true;
}

// The read file is opened before the second name is built, because both names go through
// w->file_name. A failure while copying sets status 4 and still reaches the closing of the output.
void merge_in_files(xow *w) {
  xoqms_msh &m = w->msh;
  xo2d_settings &s = w->xo2d;
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "ms-"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** read mesh -- %s **********\n", w->file_name);
  std::FILE *fin = std::fopen(w->file_name, "r");
  if (!fin) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  xo_tokens in(fin, true);
  if (!xo_patch_file_name(w, s.prefix, s.geom, m.adapt_index, "ms"))
    return void(xotms_fail(w, __LINE__, 3, "      file %s%s error\n", w->file_dir, s.prefix));
  xotms_say(w, 49, "   ********** write mesh -- %s **********\n", w->file_name);
  std::FILE *out = qv::open_side_file(w->file_name, "w", qv::side_file_kind::whole);
  if (!out) return void(xotms_fail(w, __LINE__, 3, "      file %s error\n", w->file_name));
  auto bad = [&](const char *what) {
    xotms_fail(w, __LINE__, 4, "      background mesh: %s\n", what);
  };
  std::int32_t bnv = 0, bnt = 0, bnsd = 0;
  if (xo_read_ms_header(in, s.element_bms, sizeof s.element_bms, bnv, bnt, bnsd) != 0) {
    bad("header");
  } else {
    m.bnv = bnv, m.bnt = bnt, m.bnsd = bnsd;
    m.bnpe = nodes_of(s.element_bms);
    qv::print_c(out, "%s\n", s.element_bms);
    // The totals come before the data, so the outside triangles must already be packed and
    // counted.
    qv::print_c(out, "%d %d %d\n", bnv + 4, bnt + m.nt, bnsd);
    // One flag runs through all the steps below: after the first bad token nothing more is read or
    // written.
    bool ok = in.plausible(2LL * bnv, 2) && in.plausible(static_cast<long long>(m.bnpe + 1) * bnt, 2);
    for (int i = 1; ok && i <= bnv; ++i) {
      double u = 0, v = 0;
      ok = in.real(u) && in.real(v);
      if (ok) qv::print_c(out, "%1.17e  %1.17e\n", u, v);
    }
    // Written right after the bnv background vertices, the corners take the numbers bnv + 1 to bnv
    // + 4 that kept_nodes gives them.
    for (int c = m.nv - 3; ok && c <= m.nv; ++c)
      qv::print_c(out, "%1.17e  %1.17e\n", external_u(m, m.vx[c].u), external_v(m, m.vx[c].v));
    // The extra slot takes the element's reference, at index bnpe.
    std::int32_t v[kMostNodes + 1];
    for (int e = 1; ok && e <= bnt; ++e) {
      for (int k = 0; ok && k < m.bnpe; ++k) ok = in.integer(0, bnv + 4LL, v[k]);
      ok = ok && in.integer(INT_MIN, INT_MAX, v[m.bnpe]);
      if (ok) write_element(out, v, m.bnpe, v[m.bnpe]);
    }
    for (int t = 1; ok && t <= m.nt; ++t) {
      kept_nodes(m, m.sx[t], m.bnpe, v);
      write_element(out, v, m.bnpe, m.sx[t].ref);
    }
    const bool q1 = s.element_bms[0] == 'q' && s.element_bms[3] == '1';
    if (ok && q1 && s.adjacency != 0) ok = copy_section(in, out, bnt, 4);
    if (ok && q1 && s.metric_flag != 0) ok = copy_section(in, out, -1, 3);
    if (!ok) bad("contents");
  }
  std::fclose(out);
}

void merge_in_memory(xow *w) {
  xoqms_msh &m = w->msh;
  xo_ms *r = w->up.patch_mesh ? w->up.patch_mesh(w, w->xo2d.is) : nullptr;
  if (!r) return void(xotms_fail(w, __LINE__, 4, "      no background mesh record for patch %d\n", w->xo2d.is));
  std::snprintf(w->xo2d.element_bms, sizeof w->xo2d.element_bms, "%s", r->element);
  const int nodes = nodes_of(w->xo2d.element_bms);
  // The sums are formed in 64 bits, with four box corners added to the vertices and the kept
  // triangles to the elements.
  const long long nv = r->jmax_P + 4LL, ne = static_cast<long long>(r->jmax_F) + m.nt;
  // Everything is made before the record changes: a failure leaves it whole.
  double *P = xo_alloc<double>(w, kUnit, 2 * nv, "P");
  std::int32_t *F = P ? xo_alloc<std::int32_t>(w, kUnit, nodes * ne, "F") : nullptr;
  // References are numbered from 1, hence the extra slot, while nodes and coordinates start at 0.
  // Each allocation waits for the one before, so a null here stands for a failure of any of the
  // three.
  std::int32_t *FRef = F ? xo_alloc<std::int32_t>(w, kUnit, ne + 1, "FRef") : nullptr;
  if (!FRef) {
    quorvane_free(P);
    quorvane_free(F);
    return;
  }
  m.bnpe = nodes;
  // Set before the loop over the triangles, since kept_nodes shifts the corners by m.bnv.
  m.bnv = r->jmax_P, m.bnt = r->jmax_F, m.bnsd = r->nsubdomains;
  if (r->P) std::memcpy(P, r->P, 2 * sizeof(double) * m.bnv);
  for (int c = 0; c < 4; ++c) {
    P[2 * (m.bnv + c)] = external_u(m, m.vx[m.nv - 3 + c].u);
    P[2 * (m.bnv + c) + 1] = external_v(m, m.vx[m.nv - 3 + c].v);
  }
  if (r->F) std::memcpy(F, r->F, sizeof(std::int32_t) * nodes * m.bnt);
  if (r->FRef) std::memcpy(FRef + 1, r->FRef + 1, sizeof(std::int32_t) * m.bnt);
  for (int t = 1; t <= m.nt; ++t) {
    // With 100 old elements of 3 nodes, the first added triangle goes to F + 300 and its reference
    // to FRef[101].
    kept_nodes(m, m.sx[t], nodes, F + static_cast<long long>(nodes) * (m.bnt + t - 1));
    FRef[m.bnt + t] = m.sx[t].ref;
  }
  // The old arrays can go only now, after their contents were copied; the record then owns the new
  // ones.
  quorvane_free(r->P);
  quorvane_free(r->F);
  quorvane_free(r->FRef);
  r->P = P, r->F = F, r->FRef = FRef;
  // The record's counts now include the box parts, while m.bnv and m.bnt keep the counts from
  // before the merge.
  r->jmax_P = static_cast<std::int32_t>(nv);
  r->jmax_F = static_cast<std::int32_t>(ne);
}

}  // namespace

void xotms_merge_box_mesh(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 29, "<<<<<<<<<< MERGE BOX MESH >>>>>>>>>>\n");
  const double start = xotms_clock(w);
  auto finish = [&] {
    m.time_box = xotms_clock(w) - start;
    m.time_total += m.time_box;
    xotms_say(w, 49, "      Box mesh --> %f s\n", m.time_box);
  };
  // The middle nodes are placed first because the search walks the neighbour links, which the
  // packing in keep_outside leaves out of step. If an edge is not found, nothing is merged but the
  // time is still recorded.
  if (w->xo2d.element[1] == '2' && !place_edge_middles(w)) return finish();
  keep_outside(m);
  if (w->xo2d.communication == 1) {
    merge_in_files(w);
    if (w->error.status == 2) return;
  } else {
    merge_in_memory(w);
    if (w->error.status == 2) return;  // an allocation failure ends the stage at once
  }
  finish();
}
