// DOMAIN IDENTIFICATION: regions of triangles joined across edges not
// marked 1 are coloured and numbered in the mode the sub-domain count
// chooses; triangles outside the kept sub-domains leave the mesh. A flood
// colours each triangle when it is pushed, so its stack of nt + 1 entries
// never overflows.

#include "common/support/qv_memory.h"
#include "plexura/kernel/xotms_m/xotms_kernel.h"

namespace {

// The colour is kept in ref: -1 means not yet coloured, 0 outside, 1 and up a region. The stack is
// the caller's to allocate and free.
struct Domains {
  xow *w;
  xoqms_msh &m;
  std::int32_t *stack;

  // Spreads the colour from the seed without crossing edges flagged 1. A seed of 0 or one already
  // coloured is ignored, so a failed lookup can be passed straight in.
  void flood(int seed, int colour) {
    if (seed == 0 || m.sx[seed].ref != -1) return;
    long long depth = 0;
    m.sx[seed].ref = colour;
    stack[depth++] = seed;
    while (depth > 0) {
      const xotms_simplex &t = m.sx[stack[--depth]];
      for (int i = 0; i < 3; ++i) {
        const int n = t.neighbours[i];
        if (n == 0 || t.edge_flags[i] == 1 || m.sx[n].ref != -1 || m.sx[n].state == -1) continue;
        m.sx[n].ref = colour;
        stack[depth++] = n;
      }
    }
  }
};

}  // namespace

// Turns around a, starting at its stored triangle, until a triangle has b as the corner after a.
// Returns 0, with *edge untouched, when the turn meets a missing neighbour, comes back to its
// start or reaches a triangle without a.
int xotms_find_edge_left(xow *w, int a, int b, int *edge) {
  xoqms_msh &m = w->msh;
  if (!m.vx.holds(a)) return 0;
  const int start = m.vx[a].simplex;
  int s = start;
  for (long long steps = 0; s != 0 && steps <= m.nt + 1LL; ++steps) {
    const xotms_simplex &t = m.sx[s];
    int p = -1;
    for (int k = 0; k < 3; ++k)
      if (t.vertices[k] == a) p = k;
    if (p < 0) return 0;
    if (t.vertices[m.next3[p + 1]] == b) {
      // Edge i lies opposite corner i, so the edge from corner p to p + 1 is number p + 2: with a
      // at corner 2, b is at corner 0 and the edge is 1.
      if (edge) *edge = m.next3[p + 2];
      return s;
    }
    s = t.neighbours[m.next3[p + 1]];
    if (s == start) return 0;
  }
  return 0;
}

int xotms_find_edge_simplex(xow *w, int a, int b) { return xotms_find_edge_left(w, a, b, nullptr); }

void xotms_flood_region(xow *w, std::int32_t *stack, int *depth, int colour) {
  Domains d{w, w->msh, stack};
  // The seeds on the stack, each flooded in turn.
  for (int k = *depth - 1; k >= 0; --k) {
    const int seed = stack[k];
    *depth = k;
    if (w->msh.sx[seed].ref != -1) continue;
    // Slot k has been read and may be reused; the seeds still waiting below it stay intact.
    d.stack = stack + k;
    d.flood(seed, colour);
  }
  *depth = 0;
}

void xotms_identify_domains(xow *w) {
  xoqms_msh &m = w->msh;
  xotms_say(w, 29, "<<<<<<<<<< DOMAIN IDENTIFICATION >>>>>>>>>>\n");
  const double start = xotms_clock(w);
  const long long bytes = (m.nt + 1LL) * 8;
  auto *stack = qv::alloc_array<std::int32_t>(m.nt + 1LL);
  if (!stack)
    return void(xotms_fail(w, __LINE__, 2, "     error --> not enough memory for stack (%ld bytes)\n", static_cast<long>(bytes)));
  xotms_say(w, 49, "      %ld bytes allocated for stack of %d simplices\n", static_cast<long>(bytes), m.nt);
  Domains d{w, m, stack};
  // The exits below all go through here, so a failure also frees the stack and books its time.
  auto finish = [&] {
    quorvane_free(stack);
    m.time_domains = xotms_clock(w) - start;
    m.time_total += m.time_domains;
  };
  // Colour 0 comes first, because the modes below measure the other regions against it.
  d.flood(m.vx.holds(m.nv) ? m.vx[m.nv].simplex : 0, 0);
  int q = 1, duplicates = 0;
  // Kept apart because nsd is overwritten below while later tests still need the requested mode.
  const int mode = m.nsd;
  auto left = [&](int a, int b, int *edge) { return xotms_find_edge_left(w, a, b, edge); };
  // With raise, each region still uncoloured gets its own number; without it they share one. The
  // result is the first number not used.
  auto live_uncoloured = [&](int colour_from, bool raise) {
    for (int t = 1; t <= m.nt; ++t) {
      if (m.sx[t].state == -1 || m.sx[t].ref != -1) continue;
      d.flood(t, raise ? colour_from++ : colour_from);
    }
    return colour_from;
  };
  if (mode > 0) {
    for (q = 1; q <= mode; ++q) {
      if (!m.sd.holds(q)) break;
      xotms_edge &x = m.sd[q];
      // A vertex without a triangle is replaced, in the record itself, by the one its cell_next
      // names.
      for (std::int32_t *end : {&x.a, &x.b})
        if (m.vx.holds(*end) && m.vx[*end].simplex == 0) *end = m.vx[*end].cell_next;
      const int s = left(x.a, x.b, nullptr);
      if (s == 0 || m.sx[s].ref == 0) {
        xotms_fail(w, __LINE__, 6, "      subdomain %d/%d is not well defined (%d %d)\n", q, mode, x.a, x.b);
        return finish();
      }
      if (m.sx[s].ref == -1) {
        d.flood(s, q);
      } else {
        xo_send(w, "      warning: subdomain %d/%d is already defined (%d - %d %d)\n", q, mode, m.sx[s].ref, x.a, x.b);
        ++duplicates;
      }
    }
    // Regions nobody asked for are numbered above nsd, so the last pass removes them: with nsd 2
    // they become 3, 4 and so on.
    live_uncoloured(mode + 1, true);
  } else if (mode == 0) {
    for (int k = 1; k <= m.ne; ++k) {
      const xotms_edge &x = m.ee[k];
      const int s = left(x.a, x.b, nullptr);
      if (s == 0 || m.sx[s].ref == 0) {
        xotms_fail(w, __LINE__, 6, "      subdomain 0 is not well defined (edge %d --> %d %d)\n", k, x.a, x.b);
        return finish();
      }
      // Further edges of a region already coloured use up no number.
      if (m.sx[s].ref == -1) d.flood(s, q++);
    }
    m.nsd = q - 1;
  } else if (mode == -2) {
    q = live_uncoloured(1, true);
    m.nsd = q - 1;
  } else {
    const bool alternating = mode == -1;
    int largest = 0;
    // An edge with both sides uncoloured cannot be decided yet, so the sweep repeats once its
    // neighbours may have colours.
    for (bool again = true; again;) {
      again = false;
      for (int k = 1; k <= m.ne; ++k) {
        const xotms_edge &x = m.ee[k];
        if (alternating && x.ref != 1) continue;
        int i = 0;
        const int L = left(x.a, x.b, &i);
        if (L == 0) {
          xotms_fail(w, __LINE__, 6, "      subdomain -1 is not well defined (auto-intersection edge %d --> %d %d)\n", k,
                     x.a, x.b);
          return finish();
        }
        const int R = m.sx[L].neighbours[i];
        const int xl = m.sx[L].ref, xr = R ? m.sx[R].ref : 0;
        if (xl == -1 && xr == -1) {
          again = true;
        } else if (alternating) {
          // Crossing an edge swaps 0 and 1: outside 0, body 1, hole 0, island 1. Equal colours
          // mean the edge separates nothing.
          if (xl == -1 && (xr == 0 || xr == 1)) d.flood(L, 1 - xr);
          else if (xr == -1 && (xl == 0 || xl == 1)) d.flood(R, 1 - xl);
          else if (xl == xr) {
            xotms_fail(w, __LINE__, 6, "      subdomain -1 is not well defined (open-boundary edge %d --> %d %d -- %d %d)\n", k,
                       x.a, x.b, xl, xr);
            return finish();
          }
        } else {
          // Here the colour counts the edges crossed from outside, so a hole in region 1 becomes 2
          // and is kept.
          if (xl == -1 && xr >= 0) d.flood(L, xr + 1), largest = std::max(largest, xr + 1);
          else if (xr == -1 && xl >= 0) d.flood(R, xl + 1), largest = std::max(largest, xl + 1);
          else if (xl == xr && x.ref == 1) {
            xotms_fail(w, __LINE__, 6, "      subdomain -1 is not well defined (open-boundary edge %d --> %d %d)\n", k, x.a,
                       x.b);
            return finish();
          }
        }
      }
    }
    m.nsd = alternating ? 1 : largest;
    q = 1;
  }
  if (mode <= 0) live_uncoloured(0, false);
  // Removal is marked in state; ref keeps the colour.
  for (int t = 1; t <= m.nt; ++t)
    if (m.sx[t].ref == 0 || m.sx[t].ref > m.nsd) m.sx[t].state = -1;
  finish();
  // Two records naming one region count once: nsd 3 with one duplicate prints 2 regions and 2 (3)
  // subdomains.
  const int dd = -duplicates;
  xotms_say(w, 49, "      Object = %5d  region(s) -- %5d (%d) subdomains\n", q - 1 + dd, dd + m.nsd, m.nsd);
  xotms_say(w, 49, "      ExtractRegions --> %f s\n", m.time_domains);
}
