/*
 * Moves the free points of a triangle and quadrangle mesh towards the centres of their elements,
 * in place. regma2 drives the work over one array per point: it holds element counts after
 * pm_nopo_element_table, starts into the element lists after numel, and 0 for the boundary points
 * once nufr has read the edges of caret2. That changing meaning fixes the order of these calls.
 * regbar then sweeps into a separate copy, and in 2D vemail compares this copy with the untouched
 * coordinates to put points back. pm_nopo_lift_to_3d stands apart and turns a plane structure into
 * a 3D one.
 */
#include "cleaner/tavrel/srcMesh/smoothing.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"

namespace tavrel {

namespace {

bool english() { return pm_system_value("LANGUE") == 1; }

// The local vertex pairs of each element type's edges (3 to 7).
struct edge_list {
  int count;
  int pairs[12][2];
};
// Indexed by the type code; vertices count from 1. Rows 0 to 2 are empty, so a code sent to row 0
// adds no edge.
constexpr edge_list kEdges[8] = {
    {0, {}},
    {0, {}},
    {0, {}},
    {3, {{1, 2}, {2, 3}, {3, 1}}},
    {4, {{1, 2}, {2, 3}, {3, 4}, {4, 1}}},
    {6, {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 4}, {3, 4}}},
    {9, {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 5}, {3, 6}, {4, 5}, {5, 6}, {6, 4}}},
    {12, {{1, 2}, {2, 3}, {3, 4}, {4, 1}, {1, 5}, {2, 6}, {3, 7}, {4, 8}, {5, 6}, {6, 7}, {7, 8}, {8, 5}}},
};

// The header of the current NOPO structure (array 2) and its coordinates.
word header_address() { return pm_state().nopo_table[3 * 2 + 2]; }
// Looked up in the table at each call, not kept, so the answer follows a change of entry 3 * 4 + 2
// such as the one pm_nopo_lift_to_3d makes.
word coordinates_address() { return pm_state().nopo_table[3 * 4 + 2]; }

// Bad corners of a quadrangle in the plane: 0 none, 1 one, 3 two, 2 three
// or four; a corner is bad when its triangle is not counter-clockwise or
// nearly flat.
word quad_corner_code(const double *c, const word *q, word ndim) {
  word bad = 0;
  for (int k = 0; k < 4; ++k) {
    // The triangle of three successive vertices; the cross product below is twice its signed area.
    const double *a = c + ndim * (q[k] - 1), *b = c + ndim * (q[(k + 1) % 4] - 1), *d = c + ndim * (q[(k + 2) % 4] - 1);
    double area = (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]);
    double quality = 0.0;
    pm_tri_quality(2, a, b, d, 2, quality);
    // Written as a negated test so that an area that is not a number also counts as bad.
    if (!(area > 0.0) || quality <= 0.001) ++bad;
  }
  // The codes do not grow with the number of bad corners: two give 3, three or four give 2.
  // Callers must compare with the codes and not with an order.
  return bad == 0 ? 0 : bad == 1 ? 1 : bad == 2 ? 3 : 2;
}

// The inverse quality report of regbar.
void report(const double *c, const word *table, word ne, word ndim, bool before) {
  double least = 1e10, most = 0.0;
  word slices[10] = {};
  for (word e = 1; e <= ne; ++e) {
    const word *row = table + 5 * (e - 1);
    const double *p[4];
    // A triangle's row has 0 as fourth vertex; the first point stands in to keep the pointer
    // valid, and the triangle branch does not read it.
    for (int k = 0; k < 4; ++k) p[k] = row[1 + k] > 0 ? c + ndim * (row[1 + k] - 1) : c;
    double q = 0.0;
    if (row[0] == 3) pm_tri_quality(ndim, p[0], p[1], p[2], 1, q);
    else q = pm_quad_inverse_quality(ndim, p[0], p[1], p[2], p[3]);
    least = std::min(least, q);
    most = std::max(most, q);
    for (int s = 0; s < 10; ++s) {
      // Slices are open below and closed above: 2.0 falls in the first, 2.5 in the second, and the
      // last runs from 10 to 1e10. A degenerate quadrangle's 1e32 lies beyond them and shows only
      // in the maximum.
      double lo = 1.0 + s, hi = s == 9 ? 1e10 : 2.0 + s;
      if (q > lo && q <= hi) {
        ++slices[s];
        break;
      }
    }
  }
  word unit = pm_system_value("IMPRIMANTE");
  pm_write(unit, before ? "(' QUALITES EXTREMES AVANT REGULARISATION : ',E15.7,1X,E15.7)"
                        : "(' QUALITES EXTREMES APRES REGULARISATION : ',E15.7,1X,E15.7)",
           {least, most});
  pm_write(unit, "(' REPARTITION PAR TRANCHE : ',5I8/27X,5I8//)",
           {slices[0], slices[1], slices[2], slices[3], slices[4], slices[5], slices[6], slices[7], slices[8],
            slices[9]});
}

}  // namespace

// Each edge is filed under its smaller end, in a chain that starts at heads and ends at link 0.
// With edges 1-2 then 1-3, heads[0] is 1, edge 1 holds (2, 2) and edge 2 holds (0, 3). A second
// element on edge 1-2 turns its stored 2 into -2, which is how nufr tells inner edges from
// boundary ones.
void caret2(pm_memory M, word *edges, word &count, word *heads) {
  word a2 = header_address();
  word ne = M[a2 + 4], np = M[a2 + 21];
  word capacity = count;
  for (word p = 0; p < np; ++p) heads[p] = 0;
  word made = 0, position = 1;
  pm_nopo_element e;
  for (word k = 1; k <= ne; ++k) {
    if (!clnopo(M, position, e)) return;
    const edge_list &list = kEdges[e.ncge >= 3 && e.ncge <= 7 ? e.ncge : 0];
    for (int j = 0; j < list.count; ++j) {
      word a = e.nodes[list.pairs[j][0] - 1], b = e.nodes[list.pairs[j][1] - 1];
      word lo = std::min(a, b), hi = std::max(a, b);
      word last = 0, at = heads[lo - 1];
      // The absolute value finds an edge whatever its sign; `last` remembers the chain's tail for
      // the append below.
      while (at != 0 && std::abs(edges[2 * (at - 1) + 1]) != hi) {
        last = at;
        at = edges[2 * (at - 1)];
      }
      if (at != 0) {
        edges[2 * (at - 1) + 1] = -edges[2 * (at - 1) + 1];
        continue;
      }
      // Tested before the write, so the table is not overrun; count then reports the edges stored
      // so far.
      if (made >= capacity) {
        pm_write(pm_state().message_unit,
                 english() ? "(' %% ERROR CARET2 : SIZE OF EDGES TABLE IS TOO SMALL ',I10)"
                           : "(' %% ERREUR CARET2 : TAILLE DU TABLEAU DES ARETES TROP',' PETITE',I10)",
                 {capacity});
        count = made;
        pm_set_error_code(6);
        pm_error_exit();
        return;
      }
      ++made;
      edges[2 * (made - 1)] = 0;
      edges[2 * (made - 1) + 1] = hi;
      if (last == 0) heads[lo - 1] = made;
      else edges[2 * (last - 1)] = made;
    }
  }
  count = made;
}

// A larger end still positive means the edge was met once, so both its ends lie on the boundary.
// regma2 passes the start array of numel as marks, where 0 makes regbar leave the point alone.
void nufr(const word *edges, const word *heads, word np, word *marks, const word *extra, word extra_count) {
  for (word i = 1; i <= np; ++i)
    for (word at = heads[i - 1]; at != 0; at = edges[2 * (at - 1)]) {
      word p = edges[2 * (at - 1) + 1];
      if (p <= 0) continue;
      marks[i - 1] = 0;
      marks[p - 1] = 0;
    }
  // Listed numbers outside 1..np are ignored.
  for (word k = 0; k < extra_count; ++k)
    if (extra[k] >= 1 && extra[k] <= np) marks[extra[k] - 1] = 0;
  if (pm_system_value("BAVARD") < 0) {
    word unit = pm_system_value("IMPRIMANTE");
    pm_write(unit, english() ? "(' SUB NUFR : LIST OF BOUNDARY POINTS :')"
                             : "(' SP NUFR : LISTE DES POINTS DE LA FRONTIERE :')");
    // The list shows each point whose mark is 0, so it includes the extra points and those numel
    // had already fixed.
    for (word i = 1; i <= np; ++i)
      if (marks[i - 1] == 0) pm_write(unit, "(8X,I6)", {i});
  }
}

// Rows are cleared first, so a triangle keeps 0 in its fourth vertex word. The counts size the
// lists of numel, which needs one slot for each meeting of a point with an element.
void pm_nopo_element_table(pm_memory M, word np, word ne, word *counts, word *table) {
  std::fill(counts, counts + np, 0);
  std::fill(table, table + 5 * ne, 0);
  word position = 1;
  pm_nopo_element e;
  for (word k = 1; k <= ne; ++k) {
    if (!clnopo(M, position, e)) return;
    word *row = table + 5 * (k - 1);
    // Nodes beyond the fourth are neither stored nor counted.
    for (word j = 0; j < std::min<word>(e.nno, 4); ++j) {
      row[0] = e.ncge;
      row[1 + j] = e.nodes[j];
      if (e.nodes[j] >= 1 && e.nodes[j] <= np) ++counts[e.nodes[j] - 1];
    }
  }
}

// A first pass lays out one block per point, a second drops each element into the first free slot
// of its vertices' blocks. Counts 2 and 1 give starts 1 and 4 and need a list of 5 words: 2, two
// slots, 1, one slot. The list must start at zero because 0 marks a free slot.
void numel(pm_memory M, word *starts, word *element_refs, word np, word ne, word length, word *list) {
  std::fill(list, list + length, 0);
  word at = 1;
  for (word i = 1; i <= np; ++i) {
    word n = starts[i - 1];
    starts[i - 1] = at;
    // The position still advances past a short list, but nothing is written beyond its length.
    if (at <= length) list[at - 1] = n;
    at += 1 + n;
  }
  word position = 1;
  pm_nopo_element e;
  for (word k = 1; k <= ne; ++k) {
    if (!clnopo(M, position, e)) return;
    element_refs[k - 1] = e.ndsde;
    for (word j = 0; j < e.nno; ++j) {
      word v = e.nodes[j];
      // A start already set to 0 is not revived by a later element; the point's half-filled block
      // is simply no longer reached.
      if (v < 1 || v > np || starts[v - 1] == 0) continue;
      if (e.references[j] != 0) {
        starts[v - 1] = 0;
        continue;
      }
      // No free slot means the point has more elements than its count announced.
      word d = starts[v - 1], n = d <= length ? list[d - 1] : 0, slot = 0;
      for (word s = d + 1; s <= d + n && s <= length; ++s)
        if (list[s - 1] == 0) {
          slot = s;
          break;
        }
      if (slot == 0) {
        pm_write(pm_system_value("IMPRIMANTE"), english() ? "(' %% ERROR NUMEL')" : "(' %% ERREUR NUMEL')");
        pm_set_error_code(6);
        pm_error_exit();
        return;
      }
      list[slot - 1] = k;
    }
  }
  // A point between elements of two references stays.
  for (word i = 1; i <= np; ++i) {
    word d = starts[i - 1];
    // Points already fixed and points without elements have nothing to compare.
    if (d == 0 || list[d - 1] == 0 || list[d] <= 0) continue;
    word first = element_refs[list[d] - 1];
    for (word s = d + 1; s <= d + list[d - 1]; ++s)
      if (list[s - 1] > 0 && element_refs[list[s - 1] - 1] != first) {
        starts[i - 1] = 0;
        break;
      }
  }
}

// The inverse of 4A / (longest side * perimeter), with A the area. A 2 by 1 rectangle has A = 2,
// longest side 2 and perimeter 6, so the ratio is 8 / 12 and the result 1.5.
double pm_quad_inverse_quality(word dimension, const double *p1, const double *p2, const double *p3,
                               const double *p4) {
  const double *p[4] = {p1, p2, p3, p4};
  // Any dimension but 3 is taken as 2, and the missing third component counts as 0.
  int dim = dimension == 3 ? 3 : 2;
  auto sub = [&](const double *a, const double *b, double *out) {
    for (int c = 0; c < 3; ++c) out[c] = c < dim ? b[c] - a[c] : 0.0;
  };
  double hmax = 0.0, perimeter = 0.0;
  for (int k = 0; k < 4; ++k) {
    double d[3];
    sub(p[k], p[(k + 1) % 4], d);
    double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    hmax = std::max(hmax, l);
    perimeter += l;
  }
  auto doubled_area = [&](const double *a, const double *b, const double *c) {
    double u[3], v[3], w[3];
    sub(a, b, u);
    sub(a, c, v);
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
    // The sign is dropped, so this measure does not tell a turned-over quadrangle from an upright
    // one; vemail relies on signed areas instead.
    return dim == 2 ? std::abs(w[2]) : std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
  };
  double area = doubled_area(p1, p2, p3) + doubled_area(p1, p3, p4);
  // With all four points together the product is 0; the test avoids the division and leads to
  // 1e32.
  double r = hmax * perimeter > 0.0 ? 2.0 * area / (hmax * perimeter) : 0.0;
  return r > 0.0 ? 1.0 / r : 1e32;
}

void regbar(const double *old, const word *list, const word *starts, word np, const word *table, word ne,
            word ndim, word nsweep, double *out) {
  // Fixed points are skipped by the sweeps, so this copy is what gives them their coordinates in
  // out.
  std::copy(old, old + ndim * np, out);
  bool talk = pm_system_value("BAVARD") >= 4;
  if (talk) report(out, table, ne, ndim, true);
  for (word sweep = 0; sweep < nsweep; ++sweep)
    for (word j = 1; j <= np; ++j) {
      word d = starts[j - 1];
      if (d == 0) continue;
      word n = list[d - 1];
      if (n == 0) continue;
      double sum[3] = {0, 0, 0};
      for (word s = d + 1; s <= d + n; ++s) {
        const word *row = table + 5 * (list[s - 1] - 1);
        int corners = row[0] == 3 ? 3 : 4;
        for (int k = 0; k < corners; ++k) {
          // Read from out and not from old, so points moved earlier in the same sweep already
          // count with their new place.
          const double *q = out + ndim * (row[1 + k] - 1);
          // The weights of one element add up to 1. In one coordinate, a quadrangle with its own
          // vertex at 0 and the others at 5, 5 and 10 gives 20 / 5 = 4; the point's new place is
          // the mean of such values.
          double w = corners == 3 ? 1.0 / 3.0 : (row[1 + k] == j ? 2.0 / 5.0 : 1.0 / 5.0);
          for (word c = 0; c < ndim; ++c) sum[c] += w * q[c];
        }
      }
      for (word c = 0; c < ndim; ++c) out[ndim * (j - 1) + c] = sum[c] / static_cast<double>(n);
    }
  if (talk) report(out, table, ne, ndim, false);
}

// Putting back one element's points can turn over a neighbour that was still good, hence the
// repeated passes. Both coordinate sets must be separate arrays.
void vemail(const double *old, const word *table, word ne, word ndim, double *out) {
  if (ne < 1) return;
  // The plane orientation test of a triangle: positive when counter-clockwise.
  auto positive = [&](const double *c, const word *row) {
    const double *a = c + ndim * (row[1] - 1), *b = c + ndim * (row[2] - 1), *d = c + ndim * (row[3] - 1);
    return (b[0] - a[0]) * (d[1] - a[1]) - (b[1] - a[1]) * (d[0] - a[0]) > 0.0;
  };
  for (int pass = 0; pass < 10; ++pass) {
    word restored = 0;
    for (word e = 1; e <= ne; ++e) {
      const word *row = table + 5 * (e - 1);
      int corners = 0;
      if (row[0] == 3) {
        // An element that was already turned over in old is left alone, since its old points would
        // not mend it.
        if (!positive(out, row) && positive(old, row)) corners = 3;
      } else if (row[0] == 4) {
        word now = quad_corner_code(out, row + 1, ndim), before = quad_corner_code(old, row + 1, ndim);
        // Restored when two or more corners are bad now but at most one was before.
        if ((now == 2 || now == 3) && (before == 0 || before == 1)) corners = 4;
      }
      for (int k = 0; k < corners; ++k) {
        word v = row[1 + k];
        bool changed = false;
        for (word c = 0; c < ndim; ++c) {
          // Only a real change counts. A point back at its old place compares equal, so an element
          // whose points are all back does not cause another pass.
          changed = changed || out[ndim * (v - 1) + c] != old[ndim * (v - 1) + c];
          out[ndim * (v - 1) + c] = old[ndim * (v - 1) + c];
        }
        if (changed) ++restored;
      }
    }
    if (restored == 0) return;
  }
  pm_write(pm_system_value("IMPRIMANTE"), "(' %% WARNING VEMAIL : CREATION D''ELEMENTS SUSPECTS')");
}

void pm_nopo_lift_to_3d(pm_memory M, word file, word level, word &coordinates, word &co3, word &ne, word &np) {
  word *table = pm_state().nopo_table;
  word pct_word = 0, pct_address = 0;
  pm_sd_open_array(M, "NOPO", file, level, table, kNopoTableLength, pct_word, pct_address);
  word a2 = table[3 * 2 + 2];
  ne = M[a2 + 4];
  np = M[a2 + 21];
  coordinates = table[3 * 4 + 2];
  co3 = 0;
  word address = 0, unchanged = 0;
  // At least one word is asked for even when there are no points; an address of 1 or less means
  // refusal.
  readre(2, ":CO3", address, std::max<word>(1, 3 * np), M, unchanged);
  if (address <= 1) {
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  word status = 0;
  if (np > 0)
    pm_eval_surface_points(M, pm_sticky_value(0), np, reinterpret_cast<const double *>(M.at(coordinates)),
                           reinterpret_cast<double *>(M.at(address)), status);
  // The old coordinates and the dimension have not been touched yet, so a failed evaluation only
  // has to drop the new array.
  if (status != 0) {
    tuer(":CO3", M);
    pm_set_error_code(status);
    pm_error_exit();
    return;
  }
  // ":CO3" takes the coordinate array's name and place in the structure.
  pm_name4 old = pm_name_text(sd_name(table, 4));
  // The old array goes first, which frees its name for the rename.
  tuer(old.view(), M);
  word length = 0;
  renomm(":CO3", old.view(), address, length, M);
  // The table entry must follow the new array, and its length grows to three values per point; the
  // dimension word in the header has to agree with both before the table is saved.
  table[3 * 4 + 2] = address;
  table[3 * 4 + 3] = 3 * np;
  M[a2] = 3;
  pm_sd_save_table(M, "NOPO", level, table, kNopoTableLength, pct_word, pct_address);
  coordinates = co3 = address;
}

void regma2(pm_memory M, word nsweep, const word *fixed, word fixed_count) {
  word unit = pm_system_value("IMPRIMANTE");
  bool en = english();
  word a2 = header_address();
  word ndim = M[a2], ne = M[a2 + 4], ntri = M[a2 + 7], nqua = M[a2 + 8], np = M[a2 + 21];
  const char *fault = nullptr;
  if (ne != ntri + nqua)
    fault = en ? "(' %% ERROR REGMA2 : THE ELEMENTS MUST BE IN ORDER 2')"
               : "(' %% ERREUR REGMA2 : LES ELEMENTS DOIVENT ETRE D''ORDRE 2')";
  else if (M[a2 + 3] != 1)
    fault = en ? "(' %% ERROR REGMA2 : NODES AND POINTS DON''T COINCIDE EVERYWHERE ')"
               : "(' %% ERREUR REGMA2 : NOEUDS ET POINTS NE COINCIDENT PAS PARTOUT')";
  else if (M[a2 + 26] != 1)
    fault = en ? "(' %% ERROR REGMA2 : THE COORDINATES MUST BE IN CARTESIAN')"
               : "(' %% ERREUR REGMA2 : LES COORDONNEES DOIVENT ETRE CARTESIENNES')";
  if (fault != nullptr) {
    pm_write(unit, fault);
    pm_error_exit();
    return;
  }
  if (np <= 0) return;
  // The work arrays; any refusal of the memory ends the run with code 6.
  constexpr std::string_view kNames[] = {"NPOI", "NPEL", "NUME", "SDEL", "NS  ", "NARE", "COOR"};
  // Looks each array up and drops only those found, so it can run at any stage, even after SDEL,
  // NARE and NS have gone.
  auto release = [&] {
    for (std::string_view name : kNames) {
      word type = 0, address = 0, length = 0, flag = 0;
      trouve(type, name, address, length, flag, M);
      if (address > 0) tuer(name, M);
    }
  };
  auto reserve = [&](std::string_view name, word type, word length) {
    word address = 0, unchanged = 0;
    readre(type, name, address, std::max<word>(1, length), M, unchanged);
    if (address > 1) return address;
    release();
    pm_set_error_code(6);
    pm_error_exit();
    return word{0};
  };
  word a_poi = reserve("NPOI", 1, np);
  if (a_poi == 0) return;
  word a_pel = reserve("NPEL", 1, 5 * ne);
  if (a_pel == 0) return;
  word *npoi = M.at(a_poi), *npel = M.at(a_pel);
  pm_nopo_element_table(M, np, ne, npoi, npel);
  // One count word per point plus one slot per vertex of each element. This must be summed now,
  // because numel replaces the counts by starts.
  word total = np;
  for (word p = 0; p < np; ++p) total += npoi[p];
  word a_num = reserve("NUME", 1, total);
  if (a_num == 0) return;
  word a_sdel = reserve("SDEL", 1, ne);
  if (a_sdel == 0) return;
  numel(M, M.at(a_poi), M.at(a_sdel), np, ne, total, M.at(a_num));
  tuer("SDEL", M);
  // Each edge has one or two elements and the boundary edges run through
  // distinct points: (3 NTRI + 4 NQUA + NP) / 2 edges in a conforming mesh;
  // any other fills the table and is refused there.
  word capacity = (3 * ntri + 4 * nqua + np) / 2 + 1;
  word a_ns = reserve("NS  ", 1, np);
  if (a_ns == 0) return;
  word a_are = reserve("NARE", 1, 2 * capacity);
  if (a_are == 0) return;
  // Carries the capacity in and the number of edges out. Two triangles forming a square give (6 +
  // 4) / 2 + 1 = 6 places for their 5 edges.
  word count = capacity;
  caret2(M, M.at(a_are), count, M.at(a_ns));
  // Has to come after numel: zeroing marks earlier would wipe counts from which numel lays out its
  // blocks.
  nufr(M.at(a_are), M.at(a_ns), np, M.at(a_poi), fixed, fixed_count);
  tuer("NARE", M);
  tuer("NS  ", M);
  word a_coo = reserve("COOR", 2, ndim * np);
  if (a_coo == 0) return;
  double *fresh = reinterpret_cast<double *>(M.at(a_coo));
  double *coordinates = reinterpret_cast<double *>(M.at(coordinates_address()));
  regbar(coordinates, M.at(a_num), M.at(a_poi), np, M.at(a_pel), ne, ndim, nsweep, fresh);
  // The orientation tests use the first two coordinates only and mean nothing for a surface in
  // space.
  if (ndim == 2) vemail(coordinates, M.at(a_pel), ne, ndim, fresh);
  // The structure's coordinates change only here, since vemail needed them as the old positions.
  std::copy(fresh, fresh + ndim * np, coordinates);
  release();
}

}  // namespace tavrel
