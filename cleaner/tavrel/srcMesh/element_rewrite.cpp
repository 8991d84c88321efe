/*
 * Changes the elements of a stored 2D mesh without moving a point. One path walks the packed
 * element stream and cuts each badly rated quadrangle into two triangles, writing a new stream
 * that replaces the old one. The other unpacks the stream into fixed-size records, re-splits or
 * swaps the given pairs of neighbours where the summed quality rises, and packs the records again.
 * Both open the structure into the shared nopo_table first, and save it only after the array
 * addresses, lengths and header words have been updated.
 */
#include "cleaner/tavrel/srcMesh/element_rewrite.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcModu/arret.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/srcModu/utilities.h"

namespace tavrel {
namespace {

// Record layout: word 0 the subdomain, 1-4 the nodes, 5-8 the side references, 9-12 the vertex
// references, 13 the code (3 triangle, 4 quadrangle). Side i runs from node i to the next one,
// cyclically. k counts from 1.
word *record(word *elm, word k) { return elm + kElmRecordWords * (k - 1); }
word nodes_of(const word *r) { return r[13] == 4 ? 4 : 3; }

// The references of a polygon's corners (outer sides and vertices), the
// sides directed along the polygon; a side not on it (a new diagonal) has
// reference 0.
struct outline {
  // Five corners hold the largest case, a triangle joined to a quadrangle; side[i] runs from
  // corner[i] to the next corner, the last one back to the first.
  word corner[5] = {}, side[5] = {}, vertex[5] = {};
  int n = 0;
  void add(word node, word side_ref, word vertex_ref) {
    corner[n] = node;
    side[n] = side_ref;
    vertex[n] = vertex_ref;
    ++n;
  }
  word side_ref(word u, word v) const {
    for (int i = 0; i < n; ++i)
      if (corner[i] == u && corner[(i + 1) % n] == v) return side[i];
    return 0;
  }
  word vertex_ref(word u) const {
    for (int i = 0; i < n; ++i)
      if (corner[i] == u) return vertex[i];
    return 0;
  }
};

// Rewrites the nodes and references of record r from the outline, keeping
// its subdomain and code.
void write_record(word *r, const word *nodes, word count, const outline &o) {
  // The unused fourth places are zeroed, so a triangle record carries no leftover node or
  // reference.
  for (word i = 0; i < 4; ++i) {
    bool used = i < count;
    r[1 + i] = used ? nodes[i] : 0;
    r[5 + i] = used ? o.side_ref(nodes[i], nodes[(i + 1) % count]) : 0;
    r[9 + i] = used ? o.vertex_ref(nodes[i]) : 0;
  }
}

void rate_triangle(const double *xy, word a, word b, word c, double &quality, word &flag) {
  const word row[3] = {a, b, c};
  double area = 0.0;
  pm_triangle_quality_2d(xy, row, 1, quality, area, flag);
}

void rate_quadrangle(const double *xy, const word *nodes, double &quality, word &code) {
  double area = 0.0;
  pm_quad_quality_2d(xy, nodes, 1, quality, area, code);
}

// Position in record r (0-based) of the side (u, v) directed as given, -1
// when it has none.
int directed_side(const word *r, word u, word v) {
  word n = nodes_of(r);
  for (word i = 0; i < n; ++i)
    if (r[1 + i] == u && r[1 + (i + 1) % n] == v) return static_cast<int>(i);
  return -1;
}

// The side of record t (0-based) that record o runs the other way, -1
// when they share none.
int shared_side(const word *t, const word *o) {
  // Two neighbours turning the same way run their common side in opposite directions. Elements of
  // opposite orientation therefore count as not sharing a side, and their pair is left alone.
  word n = nodes_of(t);
  for (word i = 0; i < n; ++i)
    if (directed_side(o, t[1 + (i + 1) % n], t[1 + i]) >= 0) return static_cast<int>(i);
  return -1;
}

}  // namespace

// Joins the two elements into a pentagon and tries its five cuts into a triangle and a quadrangle,
// each cutting off one corner as an ear. The records are written, and result set to 0, only when a
// cut beats the present one. Record t stays a triangle and q a quadrangle, so the element counts
// hold.
void pm_resplit_tri_quad(const double *coordinates, word *elm, word t, word q, word, word, word &result) {
  result = -1;
  word *rt = record(elm, t), *rq = record(elm, q);
  int s = shared_side(rt, rq);
  if (s < 0 || nodes_of(rt) != 3 || nodes_of(rq) != 4) return;
  // Triangle a -> b -> e; quadrangle b -> a -> q3 -> q4.
  word a = rt[1 + s], b = rt[1 + (s + 1) % 3], e = rt[1 + (s + 2) % 3];
  // j is found, since shared_side has just matched this side. With j = 3, b is at position 3, a at
  // 0, q3 at 1 and q4 at 2.
  int j = directed_side(rq, b, a);
  word q3 = rq[1 + (j + 2) % 4], q4 = rq[1 + (j + 3) % 4];
  // The pentagon (a, q3, q4, b, e) with its references.
  outline p;
  // Each side's reference comes from the element that owns the side. The common side (a, b) is
  // left out with its reference, as none of the four new cuts contains it.
  p.add(a, rq[5 + (j + 1) % 4], rt[9 + s]);
  p.add(q3, rq[5 + (j + 2) % 4], rq[9 + (j + 2) % 4]);
  p.add(q4, rq[5 + (j + 3) % 4], rq[9 + (j + 3) % 4]);
  p.add(b, rt[5 + (s + 1) % 3], rt[9 + (s + 1) % 3]);
  p.add(e, rt[5 + (s + 2) % 3], rt[9 + (s + 2) % 3]);

  struct split {
    word tri[3], quad[4];
  };
  const split splits[5] = {
      {{a, b, e}, {b, a, q3, q4}},    // as it is: the ear at e
      {{a, q3, e}, {e, q3, q4, b}},   // ear at a
      {{q4, b, e}, {a, q3, q4, e}},   // ear at b
      {{a, q3, q4}, {b, e, a, q4}},   // ear at q3
      {{q3, q4, b}, {b, e, a, q3}},   // ear at q4
  };
  double best = 0.0;
  int winner = 0;
  for (int k = 0; k < 5; ++k) {
    double tq = 0.0, qq = 0.0;
    word flag = 0, code = 0;
    rate_triangle(coordinates, splits[k].tri[0], splits[k].tri[1], splits[k].tri[2], tq, flag);
    rate_quadrangle(coordinates, splits[k].quad, qq, code);
    if (k == 0) {
      best = tq + qq;   // the current split is scored without its flags
      continue;
    }
    // Higher is better and a tie keeps the earlier cut. With 0.4 + 0.5 at present, a candidate of
    // 0.8 + 0.3 wins although its second element is worse than either.
    if (flag == 0 && code == 0 && tq + qq > best) {
      best = tq + qq;
      winner = k;
    }
  }
  if (winner == 0) return;
  write_record(rt, splits[winner].tri, 3, p);
  write_record(rq, splits[winner].quad, 4, p);
  result = 0;
}

// Replaces the diagonal (a, b) of the quadrangle made by the two triangles with (d, e). Both
// records stay triangles and keep their numbers and subdomains; result remains -1 when nothing is
// changed.
void pm_swap_tri_pair(const double *coordinates, word *elm, word t1, word t2, word, word, word &result) {
  result = -1;
  word *r1 = record(elm, t1), *r2 = record(elm, t2);
  if (nodes_of(r1) != 3 || nodes_of(r2) != 3) return;
  int s = shared_side(r1, r2);
  if (s < 0) return;
  // t1 = (a, b, e), t2 = (b, a, d).
  word a = r1[1 + s], b = r1[1 + (s + 1) % 3], e = r1[1 + (s + 2) % 3];
  int j = directed_side(r2, b, a);
  word d = r2[1 + (j + 2) % 3];
  outline p;   // the quadrangle (a, d, b, e)
  p.add(a, r2[5 + (j + 1) % 3], r1[9 + s]);
  p.add(d, r2[5 + (j + 2) % 3], r2[9 + (j + 2) % 3]);
  p.add(b, r1[5 + (s + 1) % 3], r1[9 + (s + 1) % 3]);
  p.add(e, r1[5 + (s + 2) % 3], r1[9 + (s + 2) % 3]);
  double q1 = 0, q2 = 0, n1 = 0, n2 = 0;
  word f1 = 0, f2 = 0, g1 = 0, g2 = 0;
  rate_triangle(coordinates, a, b, e, q1, f1);
  rate_triangle(coordinates, b, a, d, q2, f2);
  rate_triangle(coordinates, a, d, e, n1, g1);
  rate_triangle(coordinates, b, e, d, n2, g2);
  // Both new triangles must be rated without a flag, while the flags of the old ones are not
  // looked at. The negated comparison also refuses a sum that is not a number.
  if (g1 != 0 || g2 != 0 || !(n1 + n2 > q1 + q2)) return;
  const word first[3] = {a, d, e}, second[3] = {b, e, d};
  write_record(r1, first, 3, p);
  write_record(r2, second, 3, p);
  result = 0;
}

}  // namespace tavrel

namespace tavrel {

void pm_module_banner(word unit, std::string_view head) {
  pm_item title[20];
  // A title never set prints as blanks, not as zero bytes.
  const word blanks = pm_name_word("    ");
  for (int i = 0; i < 20; ++i) {
    word w = pm_state().title_block[i];
    title[i] = pm_item(w == 0 ? blanks : w);
  }
  pm_write(unit, "(1X,78('&'))");
  // The head is placed inside a quoted literal of the format, so an apostrophe in it would have to
  // be doubled. The title follows as 20 words of 4 characters.
  std::string format = "(' " + std::string(head) + "',20A4)";
  pm_write_items(unit, format, title, 20);
  pm_write(unit, "(1X,78('&'))");
}

namespace {

// The element stream's header words (from 1).
enum : word { kNdim = 1, kNcopnp = 4, kNe = 5, kNtri = 8, kNqua = 9, kNef = 14, kNoe = 15, kNp = 22, kLpgdn = 24,
              kNbegm = 25, kLnop5 = 26 };

void banner(word unit, std::string_view head) { pm_module_banner(unit, head); }

// The consistency checks print whatever the verbosity and leave.
bool broken(std::string_view format, std::initializer_list<pm_item> items = {}) {
  // The result is false so that a caller can report and return in one statement; work arrays have
  // to be released before the call.
  pm_write(pm_system_value("IMPRIMANTE"), format, items);
  pm_plain_stop();
  return false;
}

// One triangle of a split: code 3, its count, d, 3, nodes, references.
void write_triangle(pm_memory M, word &output, word subdomain, const word nodes[3], const word sides[3],
                    const word vertices[3], bool referenced, word &count) {
  // The third side is the new diagonal, whose reference is 0, so two sides are enough to test.
  bool any_side = sides[0] != 0 || sides[1] != 0;
  bool any_vertex = vertices[0] != 0 || vertices[1] != 0 || vertices[2] != 0;
  // The count covers a marker word and the references: 7 is the marker, three sides and three
  // vertices, 4 the marker and three vertices. The whole triangle thus takes 7, 11 or 14 words.
  word nmae = !referenced || (!any_side && !any_vertex) ? 0 : (any_side ? 7 : 4);
  M[output++] = 3;
  M[output++] = nmae;
  M[output++] = subdomain;
  M[output++] = 3;
  for (int i = 0; i < 3; ++i) M[output++] = nodes[i];
  if (nmae == 0) return;
  // The marker tells a reader what follows: 2 for sides then vertices, 3 for vertices alone.
  M[output++] = nmae == 7 ? 2 : 3;
  if (nmae == 7) {
    for (int i = 0; i < 3; ++i) M[output++] = sides[i];
    ++count;
  }
  for (int i = 0; i < 3; ++i) M[output++] = vertices[i];
}

}  // namespace

// Cuts the quadrangle at input into two triangles written at output. input is a position from 1 in
// array 5, output an index into M, and both are moved past what was read or written. count returns
// how many halves carry side references. The shared nopo_table must already be open.
bool sunoc1(pm_memory M, word &input, word &output, word &count) {
  count = 0;
  // In the table, entry 3 * k + 2 is the address of array k and entry 3 * k + 3 its length.
  word a5 = pm_state().nopo_table[3 * 5 + 2];
  // Read before clnopo, which moves input to the next element.
  bool referenced = M[a5 + input] != 0;   // the record's associated-word count
  pm_nopo_element e;
  if (!clnopo(M, input, e)) return false;
  if (e.ncge != 4) return broken("(' %% ERREUR SUNOC1 : ELEMENT NON QUADRANGLE ')");
  double xy[8];
  for (int i = 0; i < 4; ++i) {
    xy[2 * i] = e.coordinates[3 * i];
    xy[2 * i + 1] = e.coordinates[3 * i + 1];
  }
  double quality = 0.0;
  word f1 = 0, f2 = 0;
  rate_triangle(xy, 1, 2, 3, quality, f1);
  rate_triangle(xy, 3, 4, 1, quality, f2);
  // Along N1-N3 when both halves are positive, else along N2-N4.
  int s = f1 == 0 && f2 == 0 ? 0 : 1;
  // The references hold the four vertices first, then the four sides.
  const word *n = e.nodes, *v = e.references, *side = e.references + 4;
  for (int half = 0; half < 2; ++half) {
    int c = (s + 2 * half) % 4;
    const word nodes[3] = {n[c], n[(c + 1) % 4], n[(c + 2) % 4]};
    const word sides[3] = {side[c], side[(c + 1) % 4], 0};
    const word vertices[3] = {v[c], v[(c + 1) % 4], v[(c + 2) % 4]};
    write_triangle(M, output, e.ndsde, nodes, sides, vertices, referenced, count);
  }
  return true;
}

// Builds replacements for arrays 3, 4 and 5 under temporary names, then lets them take over the
// old names. The old arrays stay whole until the pass over all elements has succeeded, so an error
// on the way releases the temporaries and leaves the stored mesh as it was.
bool sunoco(pm_memory M, word file, word level) {
  word unit = pm_system_value("IMPRIMANTE");
  word verbosity = libinq('A');
  if (verbosity != 0) banner(unit, " MODULE SUNOCO : ");
  word *table = pm_state().nopo_table;
  word pct_word = 0, pct_address = 0;
  // This fills the shared table from which sunoc1 takes the address of the stream.
  pm_sd_open_array(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address);
  word a2 = table[3 * 2 + 2];
  if (a2 <= 0) return broken("(' %% ERREUR SUNOCO : S.D. NOPO ABSENTE')");
  auto header = [&](word w) -> word & { return M[a2 + w - 1]; };
  word ndim = header(kNdim), ncopnp = header(kNcopnp), ne = header(kNe), ntri = header(kNtri),
       nqua = header(kNqua), np = header(kNp), nbegm = header(kNbegm);
  if (verbosity < 0)
    pm_write(unit,
             "(' S.P. SUNOCO : NDIM   : ',I6,' NCOPNP : ',I6,' NE     ',I6,/,15X,' NTRI   : ',I6,' NQUA   : ',I6,"
             "' NP     : ',I6,' NBEGM  : ',I6)",
             {ndim, ncopnp, ne, ntri, nqua, np, nbegm});
  if (ndim != 2) pm_write(unit, "(' ** WARNING SUNOCO : NDIM = 3 ')");
  if (ncopnp != 1) return broken("(' %% ERREUR SUNOCO : POINTS ET NOEUDS NE COINCIDENT PAS.')");
  word lnop3 = table[3 * 3 + 3], lnop4 = table[3 * 4 + 3];
  if (nbegm != lnop3) return broken("(' %% ERREUR SUNOCO : NBEGM ET LNOP3 NE COINCIDENT PAS.')");
  word n3 = 0, n4 = 0, n5 = 0, unchanged = 0;
  auto release = [&] {
    if (n3 > 1) tuer("N3SS", M);
    if (n4 > 1) tuer("N4SS", M);
    if (n5 > 1) tuer("N5SS", M);
  };
  if (nbegm != 0) readre(1, "N3SS", n3, lnop3, M, unchanged);
  readre(2, "N4SS", n4, lnop4, M, unchanged);
  if ((nbegm != 0 && n3 <= 1) || (lnop4 > 0 && n4 <= 1)) {
    release();
    return broken("(' %% ERREUR SUNOCO : M TROP PETIT ')");
  }
  if (lnop4 > 0) pm_copy_words(M.at(table[3 * 4 + 2]), M.at(n4), lnop4);
  word position = 0, room = 0;
  // The final length is unknown before the pass: a quadrangle without references grows from 8
  // words to two triangles of 7. The largest free block is therefore taken whole and cut back
  // afterwards.
  maxtam(M, position, room);
  if (room < table[3 * 5 + 3] || room <= 0) {
    release();
    return broken("(' %% ERREUR SUNOCO : M TROP PETIT ')");
  }
  allmax(M, "N5SS", room, 1, n5);
  if (n5 <= 1) {
    release();
    return broken("(' %% ERREUR SUNOCO : M TROP PETIT ')");
  }
  const word a3 = table[3 * 3 + 2], a5 = table[3 * 5 + 2];
  word input = 1, output = n5, split = 0, referenced = 0, coarse = 0;
  for (word j = 1; j <= ne; ++j) {
    if (output - n5 + 19 >= room) {
      release();
      return broken("(' %% ERREUR SUNOCO : M TROP PETIT ')");
    }
    // Array 3 holds stream positions, which must be moved along with their elements. If a first
    // quadrangle of 8 words becomes 14, the entry 9 becomes 15. One cursor serves the whole pass,
    // so the entries have to be in increasing order.
    if (nbegm != 0 && coarse < nbegm && M[a3 + coarse] == input) {
      M[n3 + coarse] = output - n5 + 1;
      ++coarse;
    }
    word code = M[a5 + input - 1];
    if (code != 3 && code != 4) {
      release();
      return broken("(' %% ERREUR SUNOCO : L''ELEMENT ',I6,' N''EST NI UN TRIANGLE, NI UN QUADRANGLE')", {j});
    }
    // Kept because clnopo moves input: it gives the length to copy and the place to read again for
    // a split.
    word start = input;
    pm_nopo_element e;
    if (!clnopo(M, input, e)) {
      release();
      return false;
    }
    if (code == 4) {
      double xy[8];
      for (int i = 0; i < 4; ++i) {
        xy[2 * i] = e.coordinates[3 * i];
        xy[2 * i + 1] = e.coordinates[3 * i + 1];
      }
      const word corners[4] = {1, 2, 3, 4};
      double quality = 0.0;
      word rating = 0;
      rate_quadrangle(xy, corners, quality, rating);
      if (rating != 0) {
        // A second cursor, since input is already past this element and must not move twice.
        word again = start, count = 0;
        if (!sunoc1(M, again, output, count)) {
          release();
          return false;
        }
        ++split;
        referenced += count;
        continue;
      }
    }
    word length = input - start;
    // An element that is not split is copied word for word, references included.
    pm_copy_words(M.at(a5 + start - 1), M.at(output), length);
    if (M[a5 + start] != 0) ++referenced;
    output += length;
  }
  word written = output - n5;
  // Gives back the part of the block that was not written.
  readre(1, "N5SS", n5, written, M, unchanged);
  // The new arrays take the places and names of the old ones.
  for (word k : {word{3}, word{4}, word{5}}) {
    if (k == 3 && nbegm == 0) continue;
    // The name is saved and the old array removed before the temporary one is renamed to it.
    pm_name4 old = pm_name_text(sd_name(table, k));
    if (sd_address(table, k) > 0) tuer(old.view(), M);
    word address = 0, length = 0;
    renomm(k == 3 ? "N3SS" : (k == 4 ? "N4SS" : "N5SS"), old.view(), address, length, M);
    sd_address(table, k) = address;
    sd_length(table, k) = k == 5 ? written : (k == 3 ? lnop3 : lnop4);
  }
  // Each split removes one quadrangle and adds two triangles, so the total grows by one. With 10
  // quadrangles, 4 triangles and 3 splits: 7 quadrangles, 10 triangles, 17 elements.
  header(kNqua) = nqua - split;
  header(kNe) = nqua + ntri + split;
  header(kNtri) = ntri + 2 * split;
  header(kNef) = referenced;
  header(kNoe) = np;
  // The address comes from the table again, as a5 still points to the array just removed.
  header(kLpgdn) = pm_nopo_node_span(M.at(sd_address(table, 5)), header(kNe), 1);
  header(kLnop5) = written;
  pm_sd_save_table(M, "NOPO", level, table, kNopoTableLength, pct_word, pct_address);
  if (verbosity >= 1) banner(unit, " FIN DU MODULE SUNOCO : ");
  return true;
}

// pairs holds npairs couples of element numbers from 1, a triangle first and its neighbour second.
// The successes are added to count, which is not reset here, so the caller has to initialise it.
bool pm_improve_leftover_triangles(pm_memory M, word file, word level, word npairs, const word *pairs, word &count) {
  word *table = pm_state().nopo_table;
  word pct_word = 0, pct_address = 0;
  pm_sd_open_array(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address);
  word a2 = table[3 * 2 + 2];
  if (a2 <= 0) return broken("(' %% ERREUR SUNOCO : S.D. NOPO ABSENTE')");
  word ne = M[a2 + kNe - 1], np = M[a2 + kNp - 1];
  word elm = 0, unchanged = 0;
  // At least one record is asked for, so an empty mesh does not request a zero length.
  readre(1, ":ELM", elm, kElmRecordWords * std::max<word>(ne, 1), M, unchanged);
  if (elm <= 1) {
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  word *records = M.at(elm);
  word input = 1;
  for (word k = 1; k <= ne; ++k) {
    pm_nopo_element e;
    if (!clnopo(M, input, e)) {
      tuer(":ELM", M);
      return false;
    }
    word *r = record(records, k);
    for (word i = 0; i < kElmRecordWords; ++i) r[i] = 0;
    word n = e.nno == 4 ? 4 : 3;
    r[0] = e.ndsde;
    r[13] = e.ncge;
    for (word i = 0; i < n; ++i) {
      r[1 + i] = e.nodes[i];
      r[5 + i] = e.references[n + i];
      r[9 + i] = e.references[i];
    }
  }
  const double *xy = reinterpret_cast<const double *>(M.at(table[3 * 4 + 2]));
  for (word p = 0; p < npairs; ++p) {
    word t = pairs[2 * p], n = pairs[2 * p + 1];
    // A pair outside the mesh or naming one element twice is skipped without an error.
    if (t < 1 || t > ne || n < 1 || n > ne || t == n) continue;
    const word *rt = record(records, t), *rn = record(records, n);
    // Both elements must lie in the same subdomain, so a line between two subdomains is never
    // swapped away.
    if (rt[13] != 3 || rt[0] != rn[0] || (rn[13] != 3 && rn[13] != 4)) continue;
    word result = -1;
    // The pairs act in the order given, on records already changed by earlier ones. A pair that no
    // longer shares a side is then left as it is.
    if (rn[13] == 4) pm_resplit_tri_quad(xy, records, t, n, ne, np, result);
    else pm_swap_tri_pair(xy, records, t, n, ne, np, result);
    if (result == 0) ++count;
  }
  // Sized from the records themselves: a re-split can hand side
  // references to an element that had none.
  auto reference_words = [](const word *r, word n) -> word {
    word sides = 0, all = 0;
    for (word i = 0; i < n; ++i) {
      sides += r[5 + i];
      all += r[5 + i] + r[9 + i];
    }
    // A triangle needs 0, 4 or 7 reference words, a quadrangle 0, 5 or 9: nothing, the marker with
    // the vertices, or the marker with sides and vertices.
    return all == 0 ? 0 : (sides != 0 ? 1 + 2 * n : 1 + n);
  };
  // The length must match what the loop further down writes, so both use reference_words. A
  // quadrangle takes 8, 13 or 17 words in all.
  word length = 0;
  for (word k = 1; k <= ne; ++k) {
    const word *r = record(records, k);
    word n = r[13] == 4 ? 4 : 3;
    length += 4 + n + reference_words(r, n);
  }
  pm_name4 name = pm_name_text(sd_name(table, 5));
  // The old stream can go before the new one is allocated, because the records now hold all its
  // content.
  if (sd_address(table, 5) > 0) tuer(name.view(), M);
  word a5 = 0;
  readre(1, name.view(), a5, length, M, unchanged);
  if (a5 <= 1) {
    tuer(":ELM", M);
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  // The pointer is formed again from elm after the array calls instead of being carried across
  // them.
  records = M.at(elm);
  word u = a5;
  for (word k = 1; k <= ne; ++k) {
    const word *r = record(records, k);
    word n = r[13] == 4 ? 4 : 3, extra = reference_words(r, n);
    // Order of the packed words: code, reference word count, subdomain, node count, nodes, then
    // the marker and references if there are any.
    M[u++] = r[13];
    M[u++] = extra;
    M[u++] = r[0];
    M[u++] = n;
    for (word i = 0; i < n; ++i) M[u++] = r[1 + i];
    if (extra == 0) continue;
    M[u++] = extra == 1 + 2 * n ? 2 : 3;
    if (extra == 1 + 2 * n)
      for (word i = 0; i < n; ++i) M[u++] = r[5 + i];
    for (word i = 0; i < n; ++i) M[u++] = r[9 + i];
  }
  tuer(":ELM", M);
  sd_address(table, 5) = a5;
  sd_length(table, 5) = length;
  // Only the stream length and the node span change in the header; each rewrite kept the kind of
  // both elements, so the counts stay right.
  M[a2 + kLnop5 - 1] = length;
  M[a2 + kLpgdn - 1] = pm_nopo_node_span(M.at(a5), ne, 1);
  pm_sd_save_table(M, "NOPO", level, table, kNopoTableLength, pct_word, pct_address);
  return true;
}

}  // namespace tavrel
