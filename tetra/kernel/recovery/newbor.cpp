/*
 * Peels triangles off a closed polygon until it vanishes or no candidate face fits. newbor copies
 * the polygon into LIST as edges, counts the live candidates on each edge, accepts the first
 * candidate that alone holds two or three edges, removes the vertices those edges share and starts
 * over with the shorter polygon. The labels written by tet_face_side_labels are what newbor takes
 * as BORDER_KINDS, where one_side uses them to refuse a new edge that would run along one side of
 * the face. POLYGON, its count and the signs in FACES and FACE_ENTRIES carry the state from round
 * to round.
 */
#include "tetra/kernel/recovery/newbor.h"

#include <algorithm>
#include <cstdlib>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {
namespace {

// Two side labels on one side of the face: equal, or a corner and a point
// of a side through that corner.
bool one_side(kint g1, kint g2) {
  if (g1 == g2) return true;
  const kint a = std::min(g1, g2), b = std::max(g1, g2);
  // A corner's label is minus the number of the side opposite it: corner -3 lies on sides 1 and 2,
  // so (-3, 2) is on one side and (-3, 3) is not. Two different corners give false.
  return a < 0 && b > 0 && -a != b;
}

}  // namespace

// Walks the border once, keeping in corner the number of face corners passed, which is also the
// label of the side being walked. For the face 10 20 30 and the border 10 40 20 50 30 60 the
// labels are -2 1 -3 2 -1 3, then -2 again, so LABELS needs N + 1 words.
void tet_face_side_labels(const kint *FACE_VERTICES, const kint *BORDER, const kint &N, kint *LABELS) {
  if (N < 1) return;
  LABELS[0] = -2;
  kint corner = 1;
  for (kint i = 2; i <= N; ++i) {
    if (corner < 3 && BORDER[i - 1] == FACE_VERTICES[corner]) {
      ++corner;
      LABELS[i - 1] = corner == 2 ? -3 : -1;
    } else {
      LABELS[i - 1] = corner;
    }
  }
  LABELS[N] = LABELS[0];
}

void newbor(const kint &k, kint *POLYGON, kint &POLYGON_COUNT, kint *LIST, const kint &LIST_CAPACITY,
            const kint *BORDER, const kint &BORDER_COUNT, const kint *BORDER_KINDS, kint *FACES,
            const kint &FACES_CAPACITY, kint &BORDER_LEFT, kint *FACE_ENTRIES, const kint &FACE_COUNT,
            const kint &FIRST_NEW_FACE, kint &FOUND, const kint &INIFA) {
  KernelRecord &r = tet_sd_record(k);
  const bool tracing = r.m_utvor1.IMPRE < 0;
  const auto trace = [&](const KernelLine &line) {
    if (tracing) tet_unit_write(k, KernelUnits::kStandardOutput, line.view());
  };
  const auto trace_list = [&](const char *title, const kint *v, kint n, kint stride) {
    if (!tracing) return;
    KernelLine line;
    line.text(title);
    for (kint i = 0; i < n; ++i) line.integer(v[stride * i]);
    trace(line);
  };
  BORDER_LEFT = 0;
  kint &n = POLYGON_COUNT;
  // Entries 10 to 14 give 5 candidates; a first entry beyond FACE_COUNT gives 0.
  const kint found = std::max<kint>(FACE_COUNT - FIRST_NEW_FACE + 1, 0);
  // Tested before LIST or FACES is written; on this exit BORDER_LEFT is 0, and POLYGON and FOUND
  // are as they came in.
  if (n > LIST_CAPACITY || found > FACES_CAPACITY) {
    r.m_utvor6.NAMERR.assign("NEWBOR  ");
    r.m_utvor4.LERROR = true;
    return;
  }
  trace(KernelLine().text(" debut  programme NEWBOR , bord de ").integer(n));
  trace_list(" soit le bord ", POLYGON, n, 1);
  trace(KernelLine().text(" bord initial de ").integer(BORDER_COUNT));
  trace_list(" soit le bord  ini ", BORDER, BORDER_COUNT, 1);
  trace_list(" soit le genre ini ", BORDER_KINDS, BORDER_COUNT, 1);
  trace(KernelLine().text(" adresse faces ").integer(FIRST_NEW_FACE).integer(FACE_COUNT));
  trace(KernelLine().text(" debut newbor, # faces  ").integer(FOUND).text(" avec inifa ").integer(INIFA));
  FOUND = found;
  for (kint i = 0; i < found; ++i) FACES[i] = FIRST_NEW_FACE + i;

  // Edge i of the polygon: (u, v, count) in LIST(3i-2..3i); u 0 marks its
  // first vertex for removal.
  const auto build = [&] {
    for (kint i = 0; i < n; ++i) {
      LIST[3 * i] = POLYGON[i];
      LIST[3 * i + 1] = POLYGON[(i + 1) % n];
      LIST[3 * i + 2] = 0;
    }
  };
  const auto drop_marked = [&] {
    kint kept = 0;
    for (kint i = 0; i < n; ++i)
      if (LIST[3 * i] != 0) POLYGON[kept++] = POLYGON[i];
    n = kept;
  };
  struct Face {
    kint lo, hi, third;
  };
  // The table keeps two vertices and the sum of the three, so the third is found by subtraction;
  // the absolute value lets accepted entries be read too.
  const auto face = [&](kint f) {
    const kint *x = FACE_ENTRIES + 4 * (f - 1);
    const kint lo = std::llabs(x[0]), hi = x[1];
    return Face{lo, hi, x[2] - lo - hi};
  };
  const auto same = [](kint a, kint b, kint c, kint d) {
    return std::min(a, b) == std::min(c, d) && std::max(a, b) == std::max(c, d);
  };
  // Acceptance turns FACES[i] negative and a dropped entry has first word 0; neither may count on
  // an edge again.
  const auto live = [&](kint i) { return FACES[i] > 0 && FACE_ENTRIES[4 * (FACES[i] - 1)] != 0; };
  // The last position of v in the initial border, 0 when absent.
  const auto position = [&](kint v) {
    kint at = 0;
    for (kint j = 1; j <= BORDER_COUNT; ++j)
      if (BORDER[j - 1] == v) at = j;
    return at;
  };

  build();
  // Each acceptance takes a vertex off the polygon: at most n + 1 rounds.
  for (kint round = 0, rounds = n + 1; round <= rounds; ++round) {
    // The counts are taken anew in each round because an acceptance removes one candidate and may
    // bring in a new polygon edge.
    for (kint e = 0; e < n; ++e) {
      LIST[3 * e + 2] = 0;
      for (kint i = 0; i < found; ++i) {
        if (!live(i)) continue;
        const Face t = face(FACES[i]);
        const kint u = LIST[3 * e], v = LIST[3 * e + 1];
        LIST[3 * e + 2] += same(u, v, t.lo, t.hi) || same(u, v, t.third, t.hi) || same(u, v, t.lo, t.third);
      }
    }
    kint accepted = -1;
    for (kint i = 0; i < found && accepted < 0; ++i) {
      if (!live(i)) continue;
      const Face t = face(FACES[i]);
      // The last border edge of count 1 on each of f's edges.
      const kint ends[3][2] = {{t.lo, t.hi}, {t.third, t.hi}, {t.lo, t.third}};
      kint at[3] = {-1, -1, -1};
      for (kint e = 0; e < n; ++e) {
        if (LIST[3 * e + 2] != 1) continue;
        for (int s = 0; s < 3; ++s)
          if (same(LIST[3 * e], LIST[3 * e + 1], ends[s][0], ends[s][1])) at[s] = e;
      }
      const int edges = (at[0] >= 0) + (at[1] >= 0) + (at[2] >= 0);
      // With polygon 11 12 13 14 and candidates (11 12 13) and (11 13 14), the first has two edges
      // and takes off 12 if its base is allowed; the second then has all three edges of 11 13 14
      // and empties the polygon.
      if (edges < 2) continue;
      if (edges == 2) {
        // The base is f's third edge: it becomes a border edge.
        const int base = at[0] < 0 ? 0 : at[1] < 0 ? 1 : 2;
        const kint b1 = ends[base][0], b2 = ends[base][1];
        kint p = position(b1), q = position(b2);
        const kint g1 = p > 0 ? BORDER_KINDS[p - 1] : 0, g2 = q > 0 ? BORDER_KINDS[q - 1] : 0;
        trace(KernelLine().text(" genre de l'arete 3 bord ").integer(g1).integer(g2));
        // Two ends off the initial border both have label 0 and so enter this test, where p = 0
        // refuses them. With both ends on one side, positions 2 and 3 pass, and 2 and 4 of a
        // border of 6 are refused.
        if (one_side(g1, g2)) {
          if (p > q) std::swap(p, q);
          trace(KernelLine().text(" meme arete pour les 2 extremites ").integer(p).integer(q));
          // An end off the initial border has no place to be next to.
          if (p == 0 || !(q == p + 1 || q == BORDER_COUNT)) {
            trace(KernelLine().text(" arete aberrante, face bulle non retenue "));
            continue;
          }
        }
      }
      // Accepted: the shared vertex of each pair of its border edges
      // leaves the polygon (its outgoing edge's first word is cleared).
      FACES[i] = -FACES[i];
      for (int s = 0; s < 3; ++s)
        for (int w = s + 1; w < 3; ++w) {
          if (at[s] < 0 || at[w] < 0) continue;
          const kint *es = LIST + 3 * at[s], *ew = LIST + 3 * at[w];
          const kint apex = es[0] == ew[0] || es[0] == ew[1] ? es[0] : es[1];
          for (kint e = 0; e < n; ++e)
            if (POLYGON[e] == apex) LIST[3 * e] = 0;
        }
      kint *first = FACE_ENTRIES + 4 * (-FACES[i] - 1);
      *first = -std::llabs(*first);
      trace(KernelLine()
                .text("ici face ")
                .integer(t.lo)
                .integer(t.hi)
                .integer(t.third)
                .text(" sure , adresse ")
                .integer(-FACES[i]));
      accepted = i;
    }
    if (accepted < 0) break;
    drop_marked();
    build();
    trace(KernelLine().text(" en cours  programme NEWBOR , bord de ").integer(n));
    trace_list(" soit le new bord en poly ", POLYGON, n, 1);
    trace_list(" soit le new bord en liste ", LIST, n, 3);
    trace_list(" soit le new bord en liste ", LIST + 1, n, 3);
    if (n == 2) {
      // One doubled edge: the accepted face's vertices go.
      const Face t = face(-FACES[accepted]);
      // The marks set here are carried out by the drop_marked after the loop.
      for (kint e = 0; e < n; ++e)
        if (POLYGON[e] == t.lo || POLYGON[e] == t.hi || POLYGON[e] == t.third) LIST[3 * e] = 0;
      break;
    }
    if (n < 3) break;
  }
  trace(KernelLine().text(" fin recherche 2 aretes du bord mangees  "));
  drop_marked();
  if (n == 0) {
    for (kint i = 0; i < found; ++i) {
      if (FACES[i] <= 0) continue;
      kint *first = FACE_ENTRIES + 4 * (FACES[i] - 1);
      if (*first >= 0) {
        trace(KernelLine().text(" face non classee viree a l'adresse ").integer(FACES[i]));
        *first = 0;
      } else {
        trace(KernelLine().text(" .......... face desactivee ").integer(FACES[i]));
      }
    }
  }
  BORDER_LEFT = n;
  trace(KernelLine().text(" fin   programme NEWBOR , bord de ").integer(n));
  trace_list(" soit le new bord ", POLYGON, n, 1);
}

}  // namespace qv::tetra
