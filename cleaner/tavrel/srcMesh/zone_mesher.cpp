/*
 * Meshes a plane patch by growing layers of quadrangles along its priority zones and paving what
 * is left. The entry taking the argument block turns the patch into a zone set; the longer qzpr2d
 * checks the zones, derives their end angles and sizes and fills the zone table, which must be
 * done before pzpr2d runs. pzpr2d adds a layer per zone and pass until nothing grows, then turns
 * the remaining front into a contour, calls qpav2d on it and merges the result. The zone table is
 * global and renumbers itself on a removal, so the pass keeps its own list in step.
 */
#include "cleaner/tavrel/srcMesh/zone_mesher.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/transform.h"
#include "cleaner/tavrel/srcMesh/zone_layers.h"
#include "cleaner/tavrel/srcMesh/zones.h"

namespace tavrel {

namespace {

const double *P(const double *uv, word p) { return uv + 2 * (p - 1); }

// The error exit may come back, so callers return straight after this.
void fail(word code) {
  pm_set_error_code(code);
  pm_error_exit();
}

// Shoelace sum over a closed loop: positive when it runs anticlockwise, negative for a clockwise
// hole. first counts points from 0, and the modulo joins the last point to the first. A unit
// square sums to 2 and gives 1.
double signed_area(const double *uv, word first, word count) {
  double a = 0.0;
  for (word k = 0; k < count; ++k) {
    const double *p = uv + 2 * (first + k), *q = uv + 2 * (first + (k + 1) % count);
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

}  // namespace

void pm_follow_zone_removal(word *indir, word n, word z, bool trace) {
  const word unit = pm_system_value("IMPRIMANTE");
  for (word i = 0; i < n; ++i) {
    // The table closes the gap left by zone z, so higher numbers move down by one. With {1, 2, 3}
    // and z 2 the list becomes {1, -1, 2}; -1 marks a zone the pass must skip.
    if (indir[i] > z) --indir[i];
    else if (indir[i] == z) indir[i] = -1;
    if (trace) pm_write_list(unit, {"     ANCIEN NUM, NOUVEAU NUM =", z, indir[i]});
  }
}

void pm_set_zone_words(pm_patch &patch, const word *contra, const word *nbcomx, const double *taille,
                       const double *propaz) {
  // The patch holds the addresses, not copies, so the arrays must live until the mesher has read
  // them. A zero word is later taken as an array that was not given.
  patch.zone_words[0] = static_cast<word>(reinterpret_cast<std::uintptr_t>(contra));
  patch.zone_words[1] = static_cast<word>(reinterpret_cast<std::uintptr_t>(nbcomx));
  patch.zone_words[2] = static_cast<word>(reinterpret_cast<std::uintptr_t>(taille));
  patch.zone_words[3] = static_cast<word>(reinterpret_cast<std::uintptr_t>(propaz));
}

void pm_flag_generation_error(word value) { pm_set_unread_word_at(&value); }

// Copies the loops still on the front into a contour of their own. table[i] keeps the original
// number of new point i + 1, which pm_merge_paved_mesh needs to lead the paved elements back to
// the existing points. The loop words of the front are changed during the walk and restored before
// the return.
void pm_front_to_contour(pm_memory M, word front[10], double *new_uv, const double *uv, double *new_xyz,
                         const double *xyz, word &m, word *counts, word &loops, word *edges, word *table) {
  m = 0;
  loops = 0;
  auto loop_word = [&](word e) -> word & { return M[front[0] + 3 + front[1] * (e - 1)]; };
  auto next = [&](word e) { return pm_front_word(M, front, e, 2); };
  auto point = [&](word e) { return pm_front_word(M, front, e, 3); };
  // Walked entries carry their loop number negated until the end; a loop
  // split in two keeps one number, so every entry is looked at.
  for (word k = 1; k <= front[7]; ++k) {
    word from = 1;
    for (;;) {
      word s = 0;
      // The cursor's entry is the preferred start when it belongs to loop k; otherwise the search
      // goes on from where the last one stopped.
      if (loop_word(front[3]) == k) s = front[3];
      for (word e = from; s == 0 && e <= front[2]; ++e)
        if (loop_word(e) == k && point(e) > 0) s = e, from = e + 1;
      if (s == 0) break;
      word first = m, x = s;
      do {
        table[m] = point(x);
        std::copy_n(P(uv, point(x)), 2, new_uv + 2 * m);
        std::copy_n(xyz + 3 * (point(x) - 1), 3, new_xyz + 3 * m);
        ++m;
        // Negating the word keeps the entry from being taken as a start again, while a second
        // piece with the same number can still be found.
        loop_word(x) = -k;
        x = next(x);
      } while (x != s && x > 0 && m - first <= front[2]);
      if (m - first < 3) {
        m = first;  // no area: not a contour
      } else {
        counts[loops++] = m - first;
      }
      if (front[3] == s) front[3] = from <= front[2] ? from : 1;
    }
  }
  for (word e = 1; e <= front[2]; ++e)
    if (loop_word(e) < 0) loop_word(e) = -loop_word(e);
  // The outer loop first: the one of largest area.
  word best = 0, start = 0, best_start = 0;
  double best_area = -1.0;
  for (word l = 0; l < loops; ++l) {
    // The area is signed, so a large clockwise hole cannot win over the outer loop.
    double a = signed_area(new_uv, start, counts[l]);
    if (a > best_area) best_area = a, best = l, best_start = start;
    start += counts[l];
  }
  if (best > 0) {
    // The coordinates, the table and the counts must move together, or table would no longer match
    // the points. With loops A, B, C and B the largest the order becomes B, A, C.
    std::rotate(new_uv, new_uv + 2 * best_start, new_uv + 2 * (best_start + counts[best]));
    std::rotate(new_xyz, new_xyz + 3 * best_start, new_xyz + 3 * (best_start + counts[best]));
    std::rotate(table, table + best_start, table + best_start + counts[best]);
    std::rotate(counts, counts + best, counts + best + 1);
  }
  start = 0;
  for (word l = 0; l < loops; ++l) {
    for (word k = 0; k < counts[l]; ++k) {
      // Point numbers from 1, with the last edge closing the loop: three points starting at 0 give
      // (1,2), (2,3), (3,1).
      edges[2 * (start + k)] = start + k + 1;
      edges[2 * (start + k) + 1] = start + (k + 1) % counts[l] + 1;
    }
    start += counts[l];
  }
}

bool pm_merge_paved_mesh(pm_patch_mesh &mesh, word npmax, word nemax, word paved_ne, word paved_np,
                         const word *paved_elements, const word *paved_extra, const double *paved_uv,
                         const double *paved_xyz, word m, const word *table) {
  const word p0 = mesh.vertex_count, e0 = mesh.element_count;
  // The first m paved points are the contour, which the mesh already has; just those after them
  // are new.
  const word added = std::max<word>(paved_np - m, 0);
  // Checked before the first copy, so a refusal leaves the mesh with its points, elements and
  // counts unchanged.
  if (p0 + added > npmax || e0 + paved_ne > nemax) {
    fail(6);
    return false;
  }
  for (word i = m + 1; i <= paved_np; ++i) {
    word to = p0 + i - m;
    std::copy_n(paved_uv + 2 * (i - 1), 2, mesh.uv + 2 * (to - 1));
    std::copy_n(paved_xyz + 3 * (i - 1), 3, mesh.xyz + 3 * (to - 1));
  }
  for (word e = 0; e < paved_ne; ++e)
    for (word k = 0; k < 4; ++k) {
      word v = paved_elements[4 * e + k];
      // With 100 points in the mesh and m 8, paved point 11 becomes 103, while paved point 5 is
      // looked up as table[4]. A 0 marks the absent fourth corner of a triangle and must stay 0.
      mesh.elements[4 * (e0 + e) + k] = v == 0 ? 0 : (v > m ? p0 + v - m : table[v - 1]);
      if (mesh.element_extra != nullptr) mesh.element_extra[4 * (e0 + e) + k] = paved_extra[4 * e + k];
    }
  // The counts are raised last, because the loops above number the new rows from the old ones.
  mesh.vertex_count = p0 + added;
  mesh.element_count = e0 + paved_ne;
  return true;
}

// On return the mesh counts hold what was built so far, even when a later step fails. points maps
// contour positions to mesh point numbers.
void pzpr2d(pm_memory M, pm_patch_mesh &mesh, word nc, const word *component_edges, const word *points, word np,
            word npmax, word nemax, const word *zone_edges, double size_factor, word triangle_mode) {
  const word unit = pm_system_value("IMPRIMANTE");
  mesh.element_count = 0;
  mesh.vertex_count = np;
  if (np == 3) {
    // Three contour points: their triangle (there is no front to close).
    if (nemax < 1) return fail(6);
    word *row = mesh.elements;
    row[0] = points[0], row[1] = points[1], row[2] = points[2], row[3] = 0;
    mesh.element_count = 1;
    return;
  }
  word front[10] = {};
  pm_paving_grid grid;
  // front_pos looks at every loop: a zone whose loop was joined to one of
  // a smaller number is still found.
  pm_set_front_mode(1);
  if (!front_init(M, front, points, component_edges, np, nc, 1, zone_edges, mesh.uv)) return;
  // The box comes from the contour points alone and is what crecou tests new corners against, so
  // it has to be set before the first layer.
  pm_set_patch_box(mesh.uv, np);
  if (!pm_grid_build_2d(M, grid, npmax, mesh.uv, np)) return;
  // The run writes directly into the mesh arrays, starting from the np contour points and no
  // element; its own counts are copied back after the loop.
  pm_layer_run run{M, front, &grid, mesh.uv, mesh.xyz, mesh.elements, np, 0, npmax, nemax};
  pm_write_list(unit, {"-- BOUCLE DE CREATION DES COUCHES"});
  pm_write_list(unit, {"   ------------------------------"});
  word indir[kZoneCapacity] = {};
  bool generation_error = false;
  for (;;) {
    pm_write_list(unit, {"    * CREATION D'UNE NOUVELLE COUCHE : "});
    const word n = pm_zone_count();
    // Rebuilt for each pass: the list starts as the table's own numbering and follows the removals
    // made during the pass.
    for (word k = 0; k < n; ++k) indir[k] = k + 1;
    pm_write_list(unit, {"      NOMBRE DE ZONES ENCORE PRESENTES :", n});
    word layers = 0;
    const word elements_before = run.ne;
    for (word i = 1; i <= n && !generation_error; ++i) {
      pm_set_front_mode(1);
      const word z = indir[i - 1];
      pm_write_list(unit, {"      INDIRECTION ZONE : ", i, z});
      if (z <= 0) continue;
      word removed = 0;
      // Describes the zone afresh before it is used, because layers grown on its neighbours since
      // then may have changed its edges, or taken it off the front.
      zonemaj(M, run.uv, front, z, removed);
      if (removed != 0) {
        pm_write_list(unit, {"      MISE A JOUR INDIRECTION "});
        pm_follow_zone_removal(indir, n, z, false);
        continue;
      }
      pm_write(unit, "('       TRAITEMENT DE LA ZONE :',I4)", {z});
      if (gprnbcouc(z) < gprnbcomx(z)) {
        pm_write(unit, "('       -----------------------------')");
        pm_write(unit, "('       COUCHE ',I4,' SUR ',I4,' DEMANDEES')", {gprnbcouc(z) + 1, gprnbcomx(z)});
      } else {
        pm_write(unit, "('       NOMBRE DE COUCHES ATTEINT')");
      }
      // Skipped without counting as a layer, so a pass in which the remaining zones have their
      // layers ends the loop.
      if (gprnbarez(z) == 0 || gprnbcouc(z) >= gprnbcomx(z)) continue;
      ++layers;
      word cause = 0, incomplete = 0;
      crecou(run, z, cause, incomplete);
      if (incomplete != 0) {
        pm_write_list(unit, {"     MISE A JOUR DE L'INDIRECTION"});
        // The table entry goes before the list is renumbered. The zone's part of the front stays
        // and is left to the closing paving.
        pm_remove_zone(z);
        pm_follow_zone_removal(indir, n, z, true);
        continue;
      }
      // Counted before vercou and the second zonemaj, which therefore see the new layer as done.
      sprnbcouc(z, gprnbcouc(z) + 1);
      pm_write_list(unit, {"      VERIFICATION DE LA ZONE COURANTE"});
      vercou(run, z, removed);
      word current = z;
      if (removed != 0) {
        pm_write_list(unit, {"     MISE A JOUR DE L'INDIRECTION"});
        pm_follow_zone_removal(indir, n, z, true);
        // The number z may now belong to another zone, so the update below must not use it.
        current = -1;
      }
      pm_write_list(unit, {"      MISE A JOUR DE LA ZONE COURANTE "});
      if (current != -1) {
        zonemaj(M, run.uv, front, z, removed);
        if (removed != 0) {
          pm_write_list(unit, {"      MISE A JOUR INDIRECTION "});
          pm_follow_zone_removal(indir, n, z, false);
        }
      }
      // A point outside the patch box also gives cause 1, but together with incomplete 1, which
      // has already gone on to the next zone. What arrives here is a zone that was not found on
      // the front.
      if (cause == 1) generation_error = true;
    }
    if (generation_error) break;
    // A pass that grew nothing ends the loop; so does one whose layers
    // added no element while every zone stayed (it would repeat forever).
    if (layers == 0 || (run.ne == elements_before && pm_zone_count() == n)) {
      pm_release_named(M, "GRIL");
      pm_release_named(M, "CHAI");
      break;
    }
  }
  if (generation_error) {
    pm_write_list(unit, {"     ERREUR DETECTEE A LA GENERATION"});
    pm_flag_generation_error(1);
    pm_release_named(M, "GRIL");
    pm_release_named(M, "CHAI");
  }
  pm_set_front_mode(1);
  mesh.vertex_count = run.np;
  mesh.element_count = run.ne;

  // The closing: what the layers left is paved.
  pm_write_list(unit, {"-- FERMETURE DU MAILLAGE"});
  pm_write_list(unit, {"   ---------------------"});
  // Room left for elements and points once the layers are in; the paving works within it.
  const word fe = nemax - run.ne, fp = npmax - run.np;
  pm_write_list(unit, {"nemax2=", fe, nemax, run.ne});
  auto release_all = [&] {
    for (std::string_view name : {"ZLIST", "RLIST", "ZCOMP", "POIDS2", "NSIMP2", "NVOIS2", "COOUV", "COXYZ", "NFRON2",
                                  "NTABLE", "NTACO2"})
      pm_release_named(M, name);
  };
  // Reserving at least one unit keeps the request non-empty when no room is left; the test on fe
  // and live below then turns the case down.
  word *nsimp2 = pm_reserve_named(M, "NSIMP2", 4 * std::max<word>(fe, 1));
  word *nvois2 = pm_reserve_named(M, "NVOIS2", 4 * std::max<word>(fe, 1));
  // The count is given in words, so 2 * fp words must hold 2 * fp coordinates: this relies on a
  // word being as wide as a double.
  auto *coouv = reinterpret_cast<double *>(pm_reserve_named(M, "COOUV", 2 * std::max<word>(fp, 1)));
  auto *coxyz = reinterpret_cast<double *>(pm_reserve_named(M, "COXYZ", 3 * std::max<word>(fp, 1)));
  word *nfron2 = pm_reserve_named(M, "NFRON2", 2 * std::max<word>(fp, 1));
  word *ntable = pm_reserve_named(M, "NTABLE", std::max<word>(fp, 1));
  word *ntaco2 = pm_reserve_named(M, "NTACO2", std::max<word>(fp, 1));
  // The front's points are all result points: fp >= their count is what
  // the new patch needs at the least.
  word live = 0;
  // Counts the entries that still belong to a loop and carry a point, an upper bound for what the
  // contour copy has to store.
  for (word e = 1; e <= front[2]; ++e)
    if (pm_front_word(M, front, e, 4) > 0 && pm_front_word(M, front, e, 3) > 0) ++live;
  if (nsimp2 == nullptr || nvois2 == nullptr || coouv == nullptr || coxyz == nullptr || nfron2 == nullptr ||
      ntable == nullptr || ntaco2 == nullptr || live > fp || fe < 1) {
    // Released before fail, because an armed error exit does not return here.
    release_all();
    return fail(6);
  }
  std::fill(nsimp2, nsimp2 + 4 * fe, 0);
  std::fill(nvois2, nvois2 + 4 * fe, 0);
  word m = 0, loops = 0;
  pm_front_to_contour(M, front, coouv, mesh.uv, coxyz, mesh.xyz, m, ntaco2, loops, nfron2, ntable);
  // Fewer than three points means the layers closed the front completely, and there is nothing to
  // pave.
  if (m >= 3) {
    pm_patch rest;
    rest.vertex_count = m;
    rest.uv = coouv;
    rest.xyz = coxyz;
    rest.component_count = loops;
    rest.component_edge_counts = ntaco2;
    // Closed loops have as many edges as points, so m serves for both.
    rest.edge_count = m;
    rest.edges = nfron2;
    pm_patch_mesh paved;
    // The paved mesh shares its coordinate arrays with the contour patch. That keeps the contour
    // as points 1 to m, the numbering pm_merge_paved_mesh counts on.
    paved.uv = coouv;
    paved.xyz = coxyz;
    paved.elements = nsimp2;
    paved.element_extra = nvois2;
    // The counts go in as capacities and are read back after qpav2d as results.
    paved.vertex_count = paved.vertex_capacity = fp;
    paved.element_count = paved.element_capacity = fe;
    word option = 0;
    pm_algorithm_args args{M.base, -2, &rest, &paved, &option, 10.0, size_factor, triangle_mode, 0};
    qpav2d(args);
    if (!pm_merge_paved_mesh(mesh, npmax, nemax, paved.element_count, paved.vertex_count, nsimp2, nvois2, coouv,
                             coxyz, m, ntable)) {
      release_all();
      return;
    }
  }
  release_all();
}

void qzpr2d(pm_memory M, pm_patch_mesh &mesh, word np, word nc, const word *component_edges, word forced,
            const word *edges, word ne, const pm_zone_set &zones, double size_factor, word triangle_mode) {
  const word talk = pm_system_value("BAVARD"), unit = pm_system_value("IMPRIMANTE");
  const word language = pm_system_value("LANGUE");
  // On entry the mesh counts hold the capacities. They are saved and zeroed here, so the refusals
  // below return an empty mesh.
  const word npmax = mesh.vertex_count, nemax = mesh.element_count;
  mesh.vertex_count = 0;
  mesh.element_count = 0;
  if (forced != 0) {
    pm_write(unit, "('ERREUR QZPR2D : POINTS FORCES NON SUPPORTES')");
    return fail(14);
  }
  const word nz = zones.nz;
  if (nz <= 0 || nz > kZoneCapacity) {
    // The table's own refusals (no zone: code 20; too many: code 10).
    prinit(nz, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr);
    return;
  }
  if (zones.nbarez == nullptr || zones.zone_edges == nullptr) {
    // Zones without their edges start nowhere.
    pm_write_list(unit, {"ERROR QZPR2D : COMPOSANTE NON DETERMINEE SUR LA ZONE", word{1}});
    return fail(11);
  }
  word zncompo[kZoneCapacity], znprior[kZoneCapacity], extrzon[2 * kZoneCapacity], zvois[2 * kZoneCapacity] = {};
  word contra[kZoneCapacity], nbcomx[kZoneCapacity];
  double taille[kZoneCapacity], propaz[kZoneCapacity], taillg[kZoneCapacity], tailld[kZoneCapacity],
      anglg[kZoneCapacity], angld[kZoneCapacity];
  const double *uv = mesh.uv;
  // Position of the current zone's first edge in the joint edge list; it grows by each zone's edge
  // count, also for a zone that is passed over, or the following zones would read the wrong edges.
  word pos = 0;
  for (word k = 0; k < nz; ++k) {
    zncompo[k] = -1;
    znprior[k] = k + 1;
    const word count = zones.nbarez[k];
    const word *ze = zones.zone_edges + 2 * pos;
    bool known = true;
    for (word i = 0; i < 2 * count; ++i) known = known && ze[i] >= 1 && ze[i] <= np;
    if (count >= 1 && known) {
      word s = 1;
      for (word l = 0; l < nc; ++l) {
        // Finds the contour loop that holds the zone's first point. With loops of 10 and 6 edges,
        // point 12 falls in 11 to 16 and gives loop 2. A zone without edges keeps -1 and is
        // refused with code 11 below.
        if (ze[0] >= s && ze[0] <= s + component_edges[l] - 1) zncompo[k] = l + 1;
        s += component_edges[l];
      }
    }
    if (!known) {
      // A zone naming a point the patch does not have starts nowhere.
      pos += std::max<word>(count, 0);
      continue;
    }
    for (word i = 0; i + 1 < count; ++i)
      if (ze[2 * i + 1] != ze[2 * (i + 1)]) {
        pm_write_list(unit, {"ARETES :", ze[2 * i + 1], ze[2 * (i + 1)]});
        pm_write_list(unit, {"ERROR QZPR2D : ZONE PRIORITAIRE NON CONTINUE", k + 1});
        return fail(15);
      }
    // The caller's values, or the defaults for a zero zone word.
    double mean = 0.0;
    for (word i = 0; i < count; ++i) {
      const double *a = P(uv, ze[2 * i]), *b = P(uv, ze[2 * i + 1]);
      // Mean edge length of the zone, the wanted layer size when the caller gives none: edges of 1
      // and 3 give 2.
      mean += std::hypot(b[0] - a[0], b[1] - a[1]) / static_cast<double>(count);
    }
    contra[k] = zones.contra != nullptr ? zones.contra[k] : 0;
    nbcomx[k] = zones.nbcomx != nullptr ? zones.nbcomx[k] : 1;
    taille[k] = zones.taille != nullptr ? zones.taille[k] : mean;
    propaz[k] = zones.propaz != nullptr ? zones.propaz[k] : 1.0;
    pos += std::max<word>(count, 0);
  }
  for (word k = 0; k < nz; ++k)
    if (zncompo[k] == -1) {
      pm_write_list(unit, {"ERROR QZPR2D : COMPOSANTE NON DETERMINEE SUR LA ZONE", k + 1});
      return fail(11);
    }
  const double corner = pm_paving_params()[2];
  pos = 0;
  for (word k = 0; k < nz; ++k) {
    const word count = zones.nbarez[k];
    const word *ze = zones.zone_edges + 2 * pos;
    // First and second point of the zone, then its last and last but one. With a single edge, b
    // equals e and d equals a.
    const word a = ze[0], b = ze[1], e = ze[2 * count - 1], d = ze[2 * count - 2];
    extrzon[2 * k] = a;
    extrzon[2 * k + 1] = e;
    word before = 0, after = 0;
    // The point before the zone is the start of the contour edge that ends at a. Without one the
    // end angle cannot be formed, hence the refusal.
    for (word i = 0; i < ne && before == 0; ++i)
      if (edges[2 * i + 1] == a) before = edges[2 * i];
    if (before == 0) {
      pm_write_list(unit, {"QZPR2D ERREUR : PAS DE PT PRECEDENT POUR :", a});
      return fail(13);
    }
    const double *xa = P(uv, a), *xb = P(uv, b), *xp = P(uv, before);
    const double ab[2] = {xb[0] - xa[0], xb[1] - xa[1]}, ap[2] = {xp[0] - xa[0], xp[1] - xa[1]};
    // Same turning sense as in zpret2d, and the same corner limit, so both judge a zone end alike.
    anglg[k] = angle2d(ab, ap);
    // At a corner the layer's side is the neighbouring contour edge itself, so its length replaces
    // the wanted size: next to an edge of 0.4 the left size is 0.4 whatever the caller asked for.
    taillg[k] = anglg[k] < corner ? std::hypot(ap[0], ap[1]) : taille[k];
    for (word i = 0; i < ne && after == 0; ++i)
      if (edges[2 * i] == e) after = edges[2 * i + 1];
    if (after == 0) {
      pm_write_list(unit, {"QZPR2D ERREUR : PAS DE PT SUIVANT POUR :", e});
      return fail(13);
    }
    const double *xe = P(uv, e), *xd = P(uv, d), *xn = P(uv, after);
    const double en[2] = {xn[0] - xe[0], xn[1] - xe[1]}, ed[2] = {xd[0] - xe[0], xd[1] - xe[1]};
    angld[k] = angle2d(en, ed);
    tailld[k] = angld[k] < corner ? std::hypot(en[0], en[1]) : taille[k];
    pos += count;
  }
  for (word k = 0; k < nz; ++k)
    for (word l = 0; l < nz; ++l) {
      // Zones that share an end point are neighbours: slot 2k takes the zone ending where k
      // starts, slot 2k + 1 the one starting where k ends. Numbers count from 1, and 0 means no
      // neighbour.
      if (extrzon[2 * l + 1] == extrzon[2 * k]) zvois[2 * k] = l + 1, zvois[2 * l + 1] = k + 1;
      if (extrzon[2 * l] == extrzon[2 * k + 1]) zvois[2 * k + 1] = l + 1, zvois[2 * l] = k + 1;
    }
  for (word k = 0; k < nz; ++k)
    if (zones.nbarez[k] >= ne) {
      pm_write(unit, "('ERREUR : UNE ZONE PRIORITAIRE NE PEUT',' PAS ETRE LA TOTALITE DU CONTOUR')");
      return fail(21);
    }
  prinit(nz, zncompo, znprior, nbcomx, zones.nbarez, propaz, taille, contra, anglg, angld, taillg, tailld, zvois);
  pm_load_glue_params();
  pm_state().attribute_d1 = 1024;
  pm_state().attribute_d2 = 1048576;
  // The contour gets the z of 0 that new points also receive, which keeps the distances crecou
  // takes from xyz equal to those in the plane.
  for (word v = 0; v < np; ++v) mesh.xyz[3 * v + 2] = 0.0;
  word ce = 0;
  for (word l = 0; l < nc; ++l) ce += component_edges[l];
  // On closed loops there are as many points as edges, so a surplus means points off the contour.
  // Loops of 10 and 6 edges with 17 points give code 8.
  if (np != ce) {
    if (language == 0 || language == 1)
      pm_write(unit, language == 1 ? "(' %% ERROR QPAV2D ENFORCED EDGES NOT AVAILABLE')"
                                   : "(' %% ERREUR QPAV2D ARETES FORCEES NON DISPONIBLES')");
    pm_set_error_code(8);
    return;
  }
  pm_reset_scaling();
  word *ztlsp = pm_reserve_named(M, "ZTLSP", std::max<word>(np, 1));
  if (ztlsp == nullptr) return fail(6);
  // The identity numbering: contour position i is mesh point i, which pzpr2d takes as its points
  // list.
  for (word i = 0; i < np; ++i) ztlsp[i] = i + 1;
  mesh.vertex_count = npmax;
  mesh.element_count = nemax;
  pzpr2d(M, mesh, nc, component_edges, ztlsp, np, npmax, nemax, zones.zone_edges, size_factor, triangle_mode);
  pm_release_named(M, "ZTLSP");
  const word count = mesh.element_count;
  word triangles = 0;
  for (word k = 0; k < count; ++k)
    if (mesh.elements[4 * k + 3] == 0) ++triangles;
  if (std::abs(talk) >= 2 && (language == 0 || language == 1)) {
    // Guards the division for an empty mesh; 3 triangles among 12 elements give 25 percent.
    double share = count > 0 ? 100.0 * static_cast<double>(triangles) / static_cast<double>(count) : 0.0;
    pm_write(unit, language == 0
                       ? "(/' ------  MAILLAGE FINAL                   ------ '/             ' NOMBRE DE POINTS                      (NP) : ',I6/              ' NOMBRE D''ELEMENTS                     (NE) : ',I6/             ' NOMBRE DE TRIANGLES                 (NTRI) : ',I6/              ' POURCENTAGE DE TRIANGLES                   : ',F6.2,'%')"
                       : "(/' ------  FINAL MESH                       ------ '/             ' NUMBER OF POINTS                      (NP) : ',I6/              ' NUMBER OF ELEMENTS                    (NE) : ',I6/              ' NUMBER OF TRIANGLES                 (NTRI) : ',I6/              ' PERCENTAGE OF TRIANGLES                    : ',F6.2,'%')",
             {mesh.vertex_count, count, triangles, share});
  }
}

void qzpr2d(const pm_algorithm_args &args) {
  pm_patch &p = *args.patch;
  // Reverses the casts of pm_set_zone_words. A zero word comes back as a null pointer, for which
  // the call below puts in its default values.
  auto array = [](word address) { return reinterpret_cast<const void *>(static_cast<std::uintptr_t>(address)); };
  pm_zone_set zones;
  zones.nz = p.line_count;
  zones.nbarez = p.line_edge_counts;
  zones.zone_edges = p.line_edges;
  zones.contra = static_cast<const word *>(array(p.zone_words[0]));
  zones.nbcomx = static_cast<const word *>(array(p.zone_words[1]));
  zones.taille = static_cast<const double *>(array(p.zone_words[2]));
  zones.propaz = static_cast<const double *>(array(p.zone_words[3]));
  // Interior points are counted with the points (code 8): the entry has
  // no forced points of another kind.
  qzpr2d(pm_memory{args.memory}, *args.mesh, p.vertex_count + p.interior_vertex_count, p.component_count,
         p.component_edge_counts, 0, p.edges, p.edge_count, zones, args.size_factor, args.triangle_mode);
}

}  // namespace tavrel
