/*
 * Builds, edits and checks the connections between elements held in flat tables. Neighbours are
 * found by hashing each side on the sum of its two end points and pairing sides with equal ends;
 * conto2 later reads such links back and tests that they agree from both sides. Around these stand
 * helpers that find a triangle by vertex, maintain the element lists of points and measure an
 * angle. Element and point numbers count from 1 while offsets count from 0, and the working arrays
 * belong to the caller.
 */
#include "cleaner/tavrel/srcMesh/tables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"

namespace tavrel {

namespace {

// Sides are numbered from 0 across the whole table: id = (e-1)n + (k-1).
void side_ends(const word *table, word n, word id, word &lo, word &hi) {
  // Sorting the ends makes a side look the same from both elements, whichever way each runs along
  // it. For n = 3, id 7 is side 1 of the third element, whose ends are at words 8 and 6.
  word e = id / n, k = id % n;
  word a = table[e * n + (k + 1) % n], b = table[e * n + (k + 2) % n];
  lo = a < b ? a : b;
  hi = a < b ? b : a;
}

void neighbour_table(word ne, const word *table, word n, word empty, word lcod, word *heads, word *links,
                     word *neighbours) {
  // An empty table returns before anything is written, so the caller's arrays keep their old
  // contents.
  if (ne <= 0) return;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  for (word h = 0; h < lcod; ++h) heads[h] = empty;
  // Sides enter at the head of their chain in rising order, so each chain runs from the highest id
  // down. Sides 2, 5 and 9 in one bucket read 9, 5, 2 and then the negative end mark.
  for (word id = 0; id < ne * n; ++id) {
    neighbours[id] = 0;
    word lo, hi;
    side_ends(table, n, id, lo, hi);
    word h = (lo + hi) % lcod;
    links[id] = heads[h];
    heads[h] = id;
  }
  for (word e = 0; e < ne; ++e) {
    for (word k = 0; k < n; ++k) {
      word id = e * n + k;
      if (neighbours[id] != 0) continue;
      word lo, hi;
      side_ends(table, n, id, lo, hi);
      // Stopping at id itself means a side meets only later ones, and the same test ends the chain
      // at its negative mark. Unequal sides can share a bucket, so both ends are compared; a small
      // lcod costs time, not correctness, but it must be at least 1.
      for (word other = heads[(lo + hi) % lcod]; other > id; other = links[other]) {
        word olo, ohi;
        side_ends(table, n, other, olo, ohi);
        if (olo != lo || ohi != hi) continue;
        if (neighbours[id] == 0) {
          neighbours[id] = other / n + 1;
          neighbours[other] = e + 1;
        } else {
          neighbours[id] = -1;
          neighbours[other] = -1;
        }
      }
    }
    if (talk >= 4 && (e + 1) % 10000 == 0) pm_write_list(unit, {"(TABVOI) : ELEMENT NO", e + 1});
  }
}

}  // namespace

void tabvoi(word ne, const word *triangles, word lcod, word *heads, word *links, word *neighbours) {
  neighbour_table(ne, triangles, 3, -3, lcod, heads, links, neighbours);
}

void tabvqu(word ne, const word *quadrangles, word lcod, word *heads, word *links, word *neighbours) {
  neighbour_table(ne, quadrangles, 4, -4, lcod, heads, links, neighbours);
}

void boule(word n, word &t, word p, const word *triangles, word &status) {
  auto holds = [&](word e) {
    const word *v = triangles + 3 * (e - 1);
    return v[0] == p || v[1] == p || v[2] == p;
  };
  status = 0;
  // The range test comes first because holds would otherwise read outside the table for a start
  // such as 0.
  if (t >= 1 && t <= n && holds(t)) return;
  for (word e = 1; e <= n; ++e) {
    if (holds(e)) {
      t = e;
      return;
    }
  }
  status = -1;
  if (pm_system_value("BAVARD") < 0) pm_write_list(pm_system_value("IMPRIMANTE"), {" BOULE PAS DE DEPART", t, p});
}

void pm_neighbour_back_slots(word nt, const word *triangles, const word *neighbours, word *back) {
  for (word e = 0; e < nt; ++e) {
    for (word k = 0; k < 3; ++k) {
      word m = neighbours[3 * e + k];
      if (m <= 0) {
        back[3 * e + k] = 0;
        continue;
      }
      // Neighbours turn the same way and so run along the shared side in opposite directions: w
      // starts it here and ends it there. The corner where w sits therefore gives the slot,
      // counted from 1. For (1, 2, 3) and k = 0, w is 2; in the neighbour (3, 2, 4) it is the
      // second corner, so the slot is 3, opposite point 4.
      word w = triangles[3 * e + (k + 1) % 3];
      const word *o = triangles + 3 * (m - 1);
      back[3 * e + k] = w == o[0] ? 2 : (w == o[1] ? 3 : 1);
    }
  }
}

void pm_replace_point_element(word *lists, word p, word old_element, word new_element) {
  word *list = lists + kPointListWords * (p - 1);
  // Only the first match is replaced, and an absent element changes nothing. The second bound
  // keeps the scan inside this point's words whatever the count says.
  for (word i = 1; i <= list[0] && i < kPointListWords; ++i) {
    if (list[i] == old_element) {
      list[i] = new_element;
      return;
    }
  }
}

void pm_store_element(word e, word nv, const word q[4], const word w[8], word *elements, word *records,
                      word *lists) {
  // A full list would overrun into the next point's words: refuse first.
  for (word i = 0; i < nv; ++i) {
    if (lists[kPointListWords * (q[i] - 1)] >= kPointListWords - 1) {
      word unit = pm_system_value("IMPRIMANTE");
      if (pm_system_value("LANGUE") == 1)
        pm_write(unit, "(' %% ERROR : MORE THAN 9 ELEMENTS AT POINT',I10)", {q[i]});
      else
        pm_write(unit, "(' %% ERREUR : PLUS DE 9 ELEMENTS AU POINT',I10)", {q[i]});
      pm_set_error_code(6);
      pm_error_exit();
      return;
    }
  }
  word *row = elements + 4 * (e - 1);
  // A triangle gets 0 as its fourth word, which also clears what an earlier quadrangle left there.
  for (word i = 0; i < 4; ++i) row[i] = i < nv ? q[i] : 0;
  for (word i = 0; i < nv; ++i) {
    word *list = lists + kPointListWords * (q[i] - 1);
    // The count is raised first and then serves as the index: with 3 elements listed, e goes to
    // word 4.
    list[++list[0]] = e;
    records[2 * (q[i] - 1)] = w[2 * i];
    records[2 * (q[i] - 1) + 1] = w[2 * i + 1];
  }
}

double cosang(double x1, double y1, double x2, double y2, double x3, double y3) {
  double ax = x2 - x1, ay = y2 - y1, bx = x3 - x1, by = y3 - y1;
  double product = (ax * ax + ay * ay) * (bx * bx + by * by);
  // The product vanishes when point 1 coincides with point 2 or 3, and the division would fail.
  // Points 2 and 3 coinciding away from point 1 need no special case, since the formula gives 1 up
  // to rounding.
  if (product == 0.0) {
    pm_write_list(6, {"ERREUR (COSANG) : 2 POINTS CONFONDUS ! ", x1, y1, x2, y2, x3, y3, product});
    return 1.0;
  }
  // One root serves both lengths. For (0,0), (1,0), (1,1) the product is 2 and the result 1 /
  // 1.414, about 0.707. Rounding can carry it slightly past 1, which matters to a caller taking
  // the arc cosine.
  return (ax * bx + ay * by) / std::sqrt(product);
}

word pm_list_within_bound(const word *list, word count, word bound) {
  for (word i = 0; i < count; ++i) {
    // A non-positive entry closes the list early: 4, 7, 0, 99 passes with a bound of 10.
    if (list[i] <= 0) return 1;
    if (list[i] > bound) return 0;
  }
  return 1;
}

}  // namespace tavrel

namespace tavrel {

namespace {

void sorted3(const word *v, bool absolute, word out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = absolute ? std::abs(v[i]) : v[i];
  std::sort(out, out + 3);
}

void vertices_and_neighbours(word unit, const word *triangles, const word *neighbours, word e) {
  const word *v = triangles + 3 * (e - 1), *n = neighbours + 3 * (e - 1);
  pm_write(unit, "('     CONTO2 : SOMMETS DE ',I6,' : ',3I6)", {e, v[0], v[1], v[2]});
  pm_write(unit, "('     CONTO2 : VOISINS DE ',I6,' : ',3I6)", {e, n[0], n[1], n[2]});
}

void block(word unit, const char *head, const word *triangles, const word *neighbours, word e) {
  pm_write(unit, head, {e});
  vertices_and_neighbours(unit, triangles, neighbours, e);
}

}  // namespace

void conto2(word n, const word *triangles, const word *neighbours) {
  word unit = pm_system_value("IMPRIMANTE");
  pm_write(unit, "(' CONTO2 : DEBUT VERIFICATION POUR ',I6,' ELEMENTS')", {n});
  // Side k runs from vertex A(k) to B(k).
  static constexpr int kA[3] = {2, 0, 1}, kB[3] = {1, 2, 0};
  for (word e = 1; e <= n; ++e) {
    const word *v = triangles + 3 * (e - 1), *nb = neighbours + 3 * (e - 1);
    if (v[0] <= 0) continue;
    // Links are compared by absolute value, so their sign plays no part in the checks.
    word x[3] = {std::abs(nb[0]), std::abs(nb[1]), std::abs(nb[2])};
    static constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (const auto &pair : kPairs) {
      word xi = x[pair[0]], xj = x[pair[1]];
      if (xi == 0 || xj == 0) break;
      // Sharing two sides with the same neighbour is reported without taking the error exit,
      // unlike the findings in the loop below.
      if (xi != xj) continue;
      word mine[3], theirs[3];
      sorted3(v, false, mine);
      sorted3(triangles + 3 * (xi - 1), true, theirs);
      if (std::equal(mine, mine + 3, theirs))
        pm_write(unit, "(' %% CONTO2 : ELEMENT ',I6,' VOISIN DE ',I6,' ET ',I6)", {e, xi, xj});
      pm_write(unit, "(' %% CONTO2 : DOUBLE VOISIN')");
      block(unit, "(' CONTO2(12) : ELEMENT ',I6)", triangles, neighbours, e);
      pm_write(unit, "(' %% CONTO2 : DOUBLE VOISIN')");
      block(unit, "(' CONTO2(12) : ELEMENT ',I6)", triangles, neighbours, xi);
      block(unit, "(' CONTO2(12) : ELEMENT ',I6)", triangles, neighbours, xj);
    }
    for (int k = 0; k < 3; ++k) {
      word m = x[k];
      if (m == 0) continue;
      const word *w = triangles + 3 * (m - 1), *wn = neighbours + 3 * (m - 1);
      word mine[3], theirs[3];
      sorted3(v, false, mine);
      sorted3(w, true, theirs);
      if (std::equal(mine, mine + 3, theirs)) {
        pm_write(unit, "(' %% CONTO2 : ELEMENT ',I6,'  = ',I6,' SON VOISIN')", {e, m});
        block(unit, "(' CONTO2(13) : ELEMENT ',I6)", triangles, neighbours, e);
        pm_write(unit, "(' %% CONTO2 : DOUBLE VOISIN')");
        block(unit, "(' CONTO2(13) : ELEMENT ',I6)", triangles, neighbours, m);
        pm_error_exit();
      }
      int k2 = -1;
      for (int j = 0; j < 3 && k2 < 0; ++j)
        if (std::abs(wn[j]) == e) k2 = j;
      if (k2 < 0) {
        pm_write(unit, "(' CONTO2(1) : ELEMENTS ',I6,' ET ',I6)", {e, m});
        vertices_and_neighbours(unit, triangles, neighbours, e);
        vertices_and_neighbours(unit, triangles, neighbours, m);
        pm_error_exit();
        // Needed in case the error exit returns: k2 is still -1 and would index before the start
        // of kA.
        continue;
      }
      // Both sides are read by the same rule, so sound neighbours give crossed ends. For (1, 2, 3)
      // with k = 0, a = 3 and b = 2; in (3, 2, 4) the link back is in slot 2, so c = 2 and d = 3,
      // and the test passes.
      word a = v[kA[k]], b = v[kB[k]], c = std::abs(w[kA[k2]]), d = std::abs(w[kB[k2]]);
      // A side running the same way in both is broken through whichever slot.
      if (a != d || b != c) {
        pm_write(unit, "(' CONTO2(1) : ELEMENTS ',I6,' ET ',I6)", {e, m});
        vertices_and_neighbours(unit, triangles, neighbours, e);
        vertices_and_neighbours(unit, triangles, neighbours, m);
        pm_write(unit, "(' FACE : ',2I6,' ET ',2I6)", {a, b, c, d});
        pm_error_exit();
      }
    }
  }
  pm_write(unit, "(' CONTO2 : FERMETURE COMPLETE OK POUR ',I6,' ELEMENTS')", {n});
}

}  // namespace tavrel
