/*
 * Checks that each listed edge exists in the mesh, either whole or as a chain of pieces through
 * added points, and tallies what is missing. cheper walks the list and asks edge_present about
 * each piece, which tries a local walk around a vertex before it scans all elements. The mesh is
 * only read; the marks and their counter are handed to the walk as its working state. Lost edges
 * show up in the trace alone, which is written when IMPRE is negative, while processed reflects
 * just whether every edge had been handled.
 */
#include "tetra/kernel/recovery/cheper.h"

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/mesh/tet_walks.h"
#include "tetra/kernel/messages/units.h"

namespace qv::tetra {
namespace {

constexpr kint kBallCapacity = 512;

// missed can grow several times for one edge, once for each piece with a gone end. unbounded grows
// at every failed edge_present, whatever answer the walk gave.
struct Counts {
  kint to_find = 0, found = 0, not_processed = 0, missed = 0, lost_pieces = 0, lost_points = 0,
       missed_starts = 0, unbounded = 0;
};

// Whether (a, b) is an edge: the ball walk, then the full scan when the
// walk gave up. ANSWER is the walk's.
bool edge_present(kint k, kint a, kint b, const kint *elem, const kint *neig, kint ne, const kint *velem,
                  kint *mark, kint &stamp, kint &answer) {
  kint visited[kBallCapacity];
  kint n = 0;
  tet_find_edge_in_ball(k, a, b, elem, nullptr, neig, visited, n, kBallCapacity, velem[a - 1], answer, mark, stamp);
  if (answer > 0) return true;
  // Only -1 leaves the question open. Any other answer that is not positive settles that the edge
  // is absent and saves the scan.
  if (answer != -1) return false;
  kint found = 0;
  tet_edge_in_element_list(k, a, b, elem, ne, ne, found);
  return found == 1;
}

}  // namespace

// Any two vertices of a tetrahedron are joined by an edge, so finding both in one row is proof
// enough. Rows whose first word is 0 or negative are passed over. The cost grows with the element
// count, hence its use as a last resort.
void tet_edge_in_element_list(kint, kint a, kint b, const kint *elem_vertices, kint count, kint, kint &found) {
  found = 0;
  for (kint e = 1; e <= count; ++e) {
    const kint *row = elem_vertices + 4 * (e - 1);
    if (row[0] <= 0) continue;
    bool has_a = false, has_b = false;
    for (int j = 0; j < 4; ++j) {
      has_a |= row[j] == a;
      has_b |= row[j] == b;
    }
    if (has_a && has_b) {
      found = 1;
      return;
    }
  }
}

void cheper(kint k, const kint *, const kint *, kint, kint, const kint *elem_vertices, const kint *elem_neighbours,
            kint, kint ne, const double *, const kint *vertex_elem, kint, kint, kint, kint listed_count,
            const kint *chain_ends, const kint *edge_order, const kint *chain_points, kint *elem_mark,
            kint &mark_counter, kint &processed) {
  KernelRecord &r = tet_sd_record(k);
  const bool trace = kw::IMPRE(r) < 0;
  auto write = [&](const KernelLine &line) { tet_unit_write(k, KernelUnits::kStandardOutput, line.view()); };
  Counts c;
  // A piece end that has no element or whose element was deleted.
  auto end_gone = [&](kint v, const char *sign) {
    const kint e = vertex_elem[v - 1];
    const char *what = nullptr;
    // This test has to come first, since an element number below 1 would index before the start of
    // elem_vertices.
    if (e < 1) {
      ++c.missed_starts;
      what = " pas de depart ";
    } else if (elem_vertices[4 * (e - 1)] == 0) {
      ++c.lost_points;
      what = " perdu ";
    } else {
      return false;
    }
    if (trace) write(KernelLine().text(sign).integer(v).text(what));
    return true;
  };
  for (kint i = 1; i <= listed_count; ++i) {
    // Two numberings meet here: chain_ends goes by the edge's own number g, chain_points by the
    // position i in the list. With edge_order(2) = 5, the ends are words 8 and 9, and the pieces
    // words 2 and 3.
    const kint g = edge_order[i - 1];
    const kint a = chain_ends[2 * g - 2], b = chain_ends[2 * g - 1];
    const kint pieces = chain_points[2 * i - 2], first = chain_points[2 * i - 1];
    if (pieces <= 0) {
      ++c.not_processed;
      if (trace) write(KernelLine().text(" arete pas traitee ").integer(i).integer(a).integer(b));
      continue;
    }
    kint answer = 0;
    if (pieces == 1) {
      ++c.to_find;
      if (edge_present(k, a, b, elem_vertices, elem_neighbours, ne, vertex_elem, elem_mark, mark_counter, answer)) {
        ++c.found;
      } else {
        ++c.missed;
        ++c.unbounded;
        if (trace) write(KernelLine().text(" arete telle que PERDUe  ").integer(answer).integer(i).integer(a).integer(b));
      }
      continue;
    }
    if (trace)
      write(KernelLine().text(" arete coupee ").integer(i).integer(a).integer(b).integer(pieces).integer(first));
    for (kint j = 1; j <= pieces; ++j) {
      // The added points are numbered consecutively from first. With 3 pieces and first 101, the
      // chain is a-101, 101-102, 102-b.
      const kint p = j == 1 ? a : first + j - 2;
      const kint q = j == pieces ? b : first + j - 1;
      if (trace) write(KernelLine().text("    cherche morceau ").integer(j).integer(p).integer(q));
      // A gone end skips just this piece, and the next ones are still checked. If point 101 is
      // gone, pieces 1 and 2 each count as missed.
      if (end_gone(q, " point + ") || end_gone(p, " point - ")) {
        ++c.missed;
        continue;
      }
      if (!edge_present(k, p, q, elem_vertices, elem_neighbours, ne, vertex_elem, elem_mark, mark_counter, answer)) {
        ++c.lost_pieces;
        ++c.unbounded;
        ++c.missed;
        if (trace) write(KernelLine().text(" PERDU pour le morceau ").integer(j).integer(p).integer(q).integer(answer));
        // Unlike a gone end, a lost piece ends the check of the whole edge.
        break;
      }
    }
  }
  if (trace) {
    write(KernelLine(KernelLine::Layout::fixed).text("   "));
    auto stat = [&](const char *label, kint value) { write(KernelLine().text(label).integer(value)); };
    // The totals for uncut edges are printed only when some were not found.
    if (c.to_find > 0 && c.found != c.to_find) {
      stat(" nombre d'aretes a retrouver           ", c.to_find);
      stat(" nombre d'aretes retrouvees            ", c.found);
    }
    if (c.not_processed != 0) stat(" nombre d'aretes non traitees          ", c.not_processed);
    if (c.missed != 0 || c.lost_pieces != 0) {
      stat(" nombre d'aretes loupees               ", c.missed);
      stat(" nombre de morceaux perdus             ", c.lost_pieces);
    }
    if (c.lost_points + c.missed_starts + c.unbounded != 0) {
      stat(" nombre de points perdus               ", c.lost_points);
      stat(" nombre de departs manques             ", c.missed_starts);
      stat(" nombre de boules infinies             ", c.unbounded);
    }
  }
  processed = c.not_processed == 0 ? 1 : 0;
}

}  // namespace qv::tetra
