/*
 * Replaces the elements around an edge by new ones over the same ring of vertices. gather or
 * gather_recorded first copies the ring, the old element numbers and the outer neighbours into a
 * Shell; write then relies on that copy, because it overwrites the old slots. The tables hold the
 * ring's triangulations, as finished rows for four ring vertices and as triangles, which
 * write_triangles turns into rows, for five and six. Room in the arrays is not tested here: a ring
 * of six needs two elements beyond NE.
 */
#include "tetra/kernel/mesh/tet_ring_surgery.h"

#include "tetra/kernel/mesh/tet_shell_form.h"

namespace qv::tetra::ring {
namespace {

kint *row_of(kint *A, kint e) { return A + 4 * (e - 1); }
const kint *row_of(const kint *A, kint e) { return A + 4 * (e - 1); }

bool holds(const kint *row, kint v) { return row[0] == v || row[1] == v || row[2] == v || row[3] == v; }

// Ring configurations, positions 1-based.
constexpr Config5 kRing5[5] = {
    {1, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}}}, {2, {{2, 3, 4}, {2, 4, 5}, {2, 5, 1}}},
    {3, {{3, 4, 5}, {3, 5, 1}, {3, 1, 2}}}, {4, {{4, 5, 1}, {4, 1, 2}, {4, 2, 3}}},
    {5, {{5, 1, 2}, {5, 2, 3}, {5, 3, 4}}},
};

// These are all fourteen ways to cut a hexagon into triangles. Each start equals the apex of its
// first triangle.
constexpr Config6 kRing6[14] = {
    {1, {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}, {1, 5, 6}}},  // fans
    {2, {{2, 3, 4}, {2, 4, 5}, {2, 5, 6}, {2, 6, 1}}},
    {3, {{3, 4, 5}, {3, 5, 6}, {3, 6, 1}, {3, 1, 2}}},
    {4, {{4, 5, 6}, {4, 6, 1}, {4, 1, 2}, {4, 2, 3}}},
    {5, {{5, 6, 1}, {5, 1, 2}, {5, 2, 3}, {5, 3, 4}}},
    {6, {{6, 1, 2}, {6, 2, 3}, {6, 3, 4}, {6, 4, 5}}},
    {1, {{1, 2, 3}, {1, 3, 5}, {3, 4, 5}, {1, 5, 6}}},  // central triangle
    {2, {{2, 3, 4}, {2, 4, 6}, {4, 5, 6}, {2, 6, 1}}},
    {1, {{1, 2, 4}, {2, 3, 4}, {1, 4, 5}, {1, 5, 6}}},  // zigzags a
    {2, {{2, 3, 5}, {3, 4, 5}, {2, 5, 6}, {2, 6, 1}}},
    {3, {{3, 4, 6}, {4, 5, 6}, {3, 6, 1}, {3, 1, 2}}},
    {1, {{1, 2, 5}, {2, 3, 4}, {2, 4, 5}, {1, 5, 6}}},  // zigzags b
    {2, {{2, 3, 6}, {3, 4, 5}, {3, 5, 6}, {2, 6, 1}}},
    {3, {{3, 4, 1}, {4, 5, 6}, {4, 6, 1}, {3, 1, 2}}},
};

// Row j leads with ring position j, so with start 1 the slot of Sj gets rj as its first vertex.
constexpr int kRing4[2][4][4] = {
    {{1, 3, kB, 2}, {2, kA, 1, 3}, {3, kA, 1, 4}, {4, 3, kB, 1}},
    {{1, 4, kB, 2}, {2, 4, kB, 3}, {3, kA, 2, 4}, {4, kA, 2, 1}},
};

}  // namespace

// Only reads the mesh; on false, sh has just n, a and b set.
bool gather(const kint *ELEM, const kint *NEIG, const kint *L, int n, kint a, kint b, Shell &sh) {
  sh.n = n;
  sh.a = a;
  sh.b = b;
  kint lead[kMaxRing], trail[kMaxRing], opp_a[kMaxRing], opp_b[kMaxRing];
  for (int i = 0; i < n; ++i) {
    const kint *r = row_of(ELEM, L[i]);
    const kint *nr = row_of(NEIG, L[i]);
    shell::Form f;
    if (!shell::form_of(r, a, b, f)) return false;
    lead[i] = r[f.slot[0]];
    trail[i] = r[f.slot[3]];
    opp_a[i] = nr[f.slot[1]];
    opp_b[i] = nr[f.slot[2]];
  }
  // The list runs forward when the second element leads with the vertex the first one trails with.
  // Otherwise the first stays and the rest is read backwards: for n = 5 the order is 0, 4, 3, 2,
  // 1.
  const bool forward = n < 3 || lead[1] == trail[0];
  for (int j = 0; j < n; ++j) {
    const int i = forward || j == 0 ? j : n - j;
    sh.s[j] = L[i];
    sh.r[j] = lead[i];
    // The neighbour opposite b lies across the face that holds a, hence the crossed names.
    sh.outer_a[j] = opp_b[i];
    sh.outer_b[j] = opp_a[i];
  }
  return true;
}

// Takes L as it stands, without testing its direction or that a and b are held.
void gather_recorded(const kint *ELEM, const kint *NEIG, const kint *L, int n, kint a, kint b, Shell &sh) {
  sh.n = n;
  sh.a = a;
  sh.b = b;
  for (int j = 0; j < n; ++j) {
    sh.s[j] = L[j];
    sh.r[j] = row_of(ELEM, L[j])[0];
    sh.outer_b[j] = row_of(NEIG, L[j])[1];
    sh.outer_a[j] = row_of(NEIG, L[j])[2];
  }
}

void write(const Shell &sh, const int (*rows)[4], int count, int start, kint *ELEM, kint *NEIG, kint *VELEM,
           kint &NE, kint *NEW_IDS) {
  const int n = sh.n;
  kint id[2 * kMaxRing], vert[2 * kMaxRing][4];
  for (int t = 0; t < count; ++t) {
    // For n = 5 and start 4, six new elements take S4, S5, S1, S2, S3 and NE + 1.
    id[t] = t < n ? sh.s[(start - 1 + t) % n] : NE + (t - n + 1);
    for (int j = 0; j < 4; ++j) {
      const int c = rows[t][j];
      vert[t][j] = c == kA ? sh.a : c == kB ? sh.b : sh.r[c - 1];
    }
  }
  // Ring position of a ring vertex (0-based), -1 for a or b.
  auto position = [&sh, n](kint v) {
    for (int p = 0; p < n; ++p)
      if (sh.r[p] == v) return p;
    return -1;
  };
  for (int t = 0; t < count; ++t) {
    kint *row = row_of(ELEM, id[t]);
    for (int j = 0; j < 4; ++j) row[j] = vert[t][j];
  }
  for (int t = 0; t < count; ++t) {
    kint *nrow = row_of(NEIG, id[t]);
    for (int j = 0; j < 4; ++j) {
      kint face[3];
      for (int i = 0, m = 0; i < 4; ++i)
        if (i != j) face[m++] = vert[t][i];
      // A face on the old shell's boundary: an end and a ring edge.
      kint end = 0, u = 0, v = 0;
      for (kint x : face) {
        if (x == sh.a || x == sh.b)
          end = x;
        else
          (u == 0 ? u : v) = x;
      }
      if (end != 0) {
        const int pu = position(u), pv = position(v);
        // Neighbouring ring positions mean an outer face, numbered by the edge's first position:
        // for n = 5, positions 4 and 0 give 4, the edge r5-r1. A diagonal gives -1 and is matched
        // among the new elements below.
        const int lo = (pu + 1) % n == pv ? pu : (pv + 1) % n == pu ? pv : -1;
        if (lo >= 0) {
          const kint outer = end == sh.a ? sh.outer_a[lo] : sh.outer_b[lo];
          nrow[j] = outer;
          if (outer != 0) {
            // Outer elements carry their first vertex negated.
            const kint *orow = row_of(ELEM, outer);
            for (int s = 0; s < 4; ++s) {
              const kint x = orow[s] < 0 ? -orow[s] : orow[s];
              if (x != face[0] && x != face[1] && x != face[2]) row_of(NEIG, outer)[s] = id[t];
            }
          }
          continue;
        }
      }
      nrow[j] = 0;
      for (int t2 = 0; t2 < count; ++t2)
        if (t2 != t && holds(vert[t2], face[0]) && holds(vert[t2], face[1]) && holds(vert[t2], face[2])) {
          nrow[j] = id[t2];
          break;
        }
    }
  }
  // An old entry may name a slot that no longer holds the vertex, so all are set again; the last
  // new element holding a vertex wins.
  for (int t = 0; t < count; ++t)
    for (int j = 0; j < 4; ++j) VELEM[vert[t][j] - 1] = id[t];
  if (NEW_IDS)
    for (int t = 0; t < count; ++t) NEW_IDS[t] = id[t];
  // A ring of three yields two elements, so NE stays and one old slot is left unwritten.
  if (count > n) NE += count - n;
}

void write_triangles(const Shell &sh, const Triangle *triangles, int start, kint *ELEM, kint *NEIG,
                     kint *VELEM, kint &NE, kint *NEW_IDS) {
  int rows[2 * kMaxRing][4];
  const int m = sh.n - 2;
  for (int t = 0; t < m; ++t) {
    const Triangle &tr = triangles[t];
    // Triangle {1, 2, 3} gives (2, 1, 3, a) and (b, 2, 1, 3), which share the triangle as their
    // common face.
    const int a_side[4] = {tr.left, tr.apex, tr.right, kA};
    const int b_side[4] = {kB, tr.left, tr.apex, tr.right};
    for (int j = 0; j < 4; ++j) {
      rows[2 * t][j] = a_side[j];
      rows[2 * t + 1][j] = b_side[j];
    }
  }
  write(sh, rows, 2 * m, start, ELEM, NEIG, VELEM, NE, NEW_IDS);
}

const Config5 &ring5(kint configuration) {
  return kRing5[configuration >= 2 && configuration <= 5 ? configuration - 1 : 0];
}

// A number outside 1..14 falls back to the first fan.
const Config6 &ring6(kint configuration) {
  return kRing6[configuration >= 1 && configuration <= 14 ? configuration - 1 : 0];
}

const int (*ring4(kint configuration))[4] { return kRing4[configuration == 1 ? 0 : 1]; }

}  // namespace qv::tetra::ring
