/*
 * Builds a quadrangle-dominant mesh of one patch, starting from the triangulation that
 * pm_quad_patch_entry has made first. quadra2 pairs the triangles in named work arrays, loads the
 * result into a temporary NOPO structure, smooths and repairs it there, then reads it back into
 * the patch mesh. The entry function finally checks the areas and places the created points.
 * Contour and imposed points come first in the numbering throughout, and the fixed-point list and
 * the final placement depend on that. Failures pass through fail, which releases the work arrays
 * before the error exit.
 */
#include "cleaner/tavrel/srcMesh/quad_route.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/element_rewrite.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/pairing.h"
#include "cleaner/tavrel/srcMesh/smoothing.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/srcModu/data_structures.h"
#include "cleaner/tavrel/srcModu/nopo.h"
#include "cleaner/tavrel/srcModu/sd_files.h"

namespace tavrel {

namespace {

// Each name reserved in this file must appear here, as fail relies on this list to give the memory
// back.
constexpr std::string_view kRouteArrays[] = {":GEO", ":COP", ":VOI", ":COD", ":ART", ":QUA", ":AVO", ":VSB",
                                             ":MAR", ":PIL", ":NOE", ":ELS", ":NNO", ":MPT", ":MEL", ":DES",
                                             ":REA", ":RES", ":RFF", ":PIN", ":ESW", ":MES",
                                             ":RFS", ":RFA", ":RFP", ":NUM", ":RFC", ":COM"};

void release_all(pm_memory M) {
  for (std::string_view name : kRouteArrays) pm_release_named(M, name);
}

// A named array of `length` words (at least one); 0 when refused.
word reserve(pm_memory M, std::string_view name, word length) {
  // The length is raised to 1 so that an empty list, such as that of a patch without imposed
  // points, is still given an array and is not mistaken for a refusal.
  word address = 0, unchanged = 0;
  readre(1, name, address, std::max<word>(1, length), M, unchanged);
  return address > 1 ? address : 0;
}

// Real arrays share the word memory, and their lengths are counted as one word per real: :COP is
// reserved with 2 * npmax words and filled with as many doubles.
double *reals(pm_memory M, word address) { return reinterpret_cast<double *>(M.at(address)); }

// Leaves the route: the arrays released, the code recorded, the error exit.
void fail(pm_memory M, word code, bool structure = false) {
  // Pass structure as true once conopo has succeeded, so that the NOPO structure goes too; before
  // that there is none to kill.
  release_all(M);
  if (structure) tuersd(M, "NOPO", 1, 1);
  pm_set_error_code(code);
  pm_error_exit();
}

// The structure's elements as rows of four words (a triangle's fourth 0),
// their side references in element_extra when the record has that array
// (four words an element, side k from corner k to the next, 0 for none)
// and its points' (u, v); false when a record is neither a triangle nor a
// quadrangle or the result cannot hold them.
bool read_structure(pm_memory M, pm_patch_mesh &m, word vcap, word ecap) {
  // An entry i of the table has its address at word 3 * i + 2 and its length at 3 * i + 3. Entry 2
  // is read as the header with the counts, 4 as the coordinates and 5 as the element records.
  const word *table = pm_state().nopo_table;
  const word *header = M.at(table[3 * 2 + 2]);
  word ne = header[4], np = header[21];
  if (ne > ecap || np > vcap || np < 0) return false;
  const word *stream = M.at(table[3 * 5 + 2]);
  word length = table[3 * 5 + 3], u = 0;
  for (word e = 0; e < ne; ++e) {
    // A record is four leading words, the corners, then as many associated words as its second
    // word says. A quadrangle with 9 associated words takes 4 + 4 + 9 = 17 words.
    if (u + 4 > length) return false;
    word nodes = stream[u + 3];
    if (nodes != 3 && nodes != 4) return false;
    word *row = m.elements + 4 * e;
    row[3] = 0;
    for (word k = 0; k < nodes; ++k) row[k] = stream[u + 4 + k];
    word words = stream[u + 1];
    if (u + 4 + nodes + words > length) return false;
    if (m.element_extra != nullptr) {
      word *sides = m.element_extra + 4 * e;
      std::fill(sides, sides + 4, 0);
      // Associated words: their kind (2: sides then corners), the values.
      if (words > nodes && stream[u + 4 + nodes] == 2) std::copy_n(stream + u + 5 + nodes, nodes, sides);
    }
    u += 4 + nodes + words;
  }
  std::memcpy(m.uv, reals(M, table[3 * 4 + 2]), static_cast<std::size_t>(2 * np) * sizeof(double));
  // The counts are set last: after a false return they keep their former values, although rows of
  // m.elements may already be overwritten.
  m.element_count = ne;
  m.vertex_count = np;
  return true;
}

// The side references of the new elements from the contour: a contour
// edge's reference is its number in the patch's edge list, which the
// transfer gives the element side lying on it; vertex references stay 0
// (the smoothing would take a referenced point for a fixed one).
bool contour_references(pm_memory M, const pm_patch &p, word nb, word nint, word ne, word a_des, word a_rea,
                        word a_res) {
  const word ncomp = std::max<word>(p.component_count, 1);
  word a_rfs = reserve(M, ":RFS", nb), a_rfa = reserve(M, ":RFA", nb), a_rfp = reserve(M, ":RFP", nint),
       a_num = reserve(M, ":NUM", nint), a_rfc = reserve(M, ":RFC", 2 * ncomp), a_com = reserve(M, ":COM", ncomp);
  // Arrays obtained before a refusal are left in place; the caller's fail releases them.
  if (a_rfs == 0 || a_rfa == 0 || a_rfp == 0 || a_num == 0 || a_rfc == 0 || a_com == 0) return false;
  word *rfs = M.at(a_rfs), *rfa = M.at(a_rfa), *rfp = M.at(a_rfp), *num = M.at(a_num), *com = M.at(a_com);
  std::fill(rfs, rfs + nb, 0);
  std::fill(rfa, rfa + nb, 0);
  std::fill(rfp, rfp + nint, 0);
  for (word k = 0; k < nint; ++k) num[k] = k + 1;
  // The counts are copied because pm_transfer_references accumulates them in place, and the patch
  // must keep its own. Without component data the whole contour counts as one component.
  if (p.component_count >= 1 && p.component_edge_counts != nullptr)
    std::copy_n(p.component_edge_counts, ncomp, com);
  else
    com[0] = nb;
  // Stored as the transfer reads them: at the smaller end of consecutive
  // points, at the last point for a component's closing edge.
  for (word k = 0; k < p.edge_count; ++k) {
    word a = p.edges[2 * k], b = p.edges[2 * k + 1];
    if (a < 1 || b < 1 || a > nb || b > nb) continue;
    // On a single component of points 1 to 4, edge (2, 3) is stored at point 2 and the closing
    // edge (4, 1) at point 4. The two cases do not compete for a place, since the last point
    // starts no consecutive edge of its component.
    word at = std::abs(a - b) == 1 ? std::min(a, b) : std::max(a, b);
    rfa[at - 1] = k + 1;
  }
  pm_transfer_references(M.at(a_des), ne, com, M.at(a_rfc), ncomp, M.at(a_rea), M.at(a_res), 4 * ne, nb, nint, rfs,
                         rfa, rfp, num);
  for (std::string_view name : {":RFS", ":RFA", ":RFP", ":NUM", ":RFC", ":COM"}) pm_release_named(M, name);
  return true;
}

}  // namespace

// Sums the cross products of successive corners and halves the total, positive for a
// counter-clockwise element. The unit square gives (0 + 1 + 1 + 0) / 2 = 1.
double pm_element_area_2d(const double *uv, const word *row) {
  word n = row[3] == 0 ? 3 : 4;
  double a = 0.0;
  for (word i = 0; i < n; ++i) {
    const double *p = uv + 2 * (row[i] - 1), *q = uv + 2 * (row[(i + 1) % n] - 1);
    a += p[0] * q[1] - p[1] * q[0];
  }
  return a / 2;
}

bool quadra2(pm_memory M, pm_patch_mesh &m, word nb, word nint, word vcap, word ecap, const pm_patch *contour) {
  word unit = pm_system_value("IMPRIMANTE");
  // The level last set through bavard, not the system value BAVARD.
  word verbosity = libinq('B');
  if (verbosity != 0) pm_module_banner(unit, " MODULE QUADRA2 : ");
  word ne = m.element_count, np = m.vertex_count;
  word npi = nb + nint;
  // Leaves room for one new point per four triangles, capped by the caller's capacity: 25 points
  // and 40 triangles allow 35.
  word npmax = std::min(vcap, np + ne / 4);
  if (verbosity < 0) {
    pm_write(unit, "(' S.P. QUADRA2 : NDIM   : ',I6,' NCOPNP : ',I6,' NE     ',I6)", {word{2}, word{1}, ne});
    pm_write(unit, "(15X,' NTRI   : ',I6,' NQUA   : ',I6,' NP     : ',I6,' NBEGM  : ',I6)",
             {ne, word{0}, np, word{0}});
  }
  // All sizes come from the triangle count, which also bounds the paired mesh; :QUA has one spare
  // row beyond it.
  word a_geo = reserve(M, ":GEO", 3 * ne), a_cop = reserve(M, ":COP", 2 * npmax), a_voi = reserve(M, ":VOI", 3 * ne),
       a_cod = reserve(M, ":COD", 3 * npmax), a_art = reserve(M, ":ART", 3 * ne),
       a_qua = reserve(M, ":QUA", 4 * (ne + 1)), a_avo = reserve(M, ":AVO", 3 * ne), a_vsb = reserve(M, ":VSB", ne),
       a_mar = reserve(M, ":MAR", ne), a_pil = reserve(M, ":PIL", 3 * ne),
       a_noe = reserve(M, ":NOE", kPointListWords * npmax), a_els = reserve(M, ":ELS", ne + 1),
       a_nno = reserve(M, ":NNO", npmax), a_mpt = reserve(M, ":MPT", npmax), a_mel = reserve(M, ":MEL", ne + 1);
  for (word a : {a_geo, a_cop, a_voi, a_cod, a_art, a_qua, a_avo, a_vsb, a_mar, a_pil, a_noe, a_els, a_nno, a_mpt,
                 a_mel})
    if (a == 0) {
      fail(M, 6);
      return false;
    }
  word *geo = M.at(a_geo);
  double *cop = reals(M, a_cop);
  // The input rows are three words wide and are copied out, because read_structure later rewrites
  // m.elements with four words per element.
  std::memcpy(geo, m.elements, static_cast<std::size_t>(3 * ne) * sizeof(word));
  std::fill(cop, cop + 2 * npmax, 0.0);
  std::memcpy(cop, m.uv, static_cast<std::size_t>(2 * np) * sizeof(double));
  // The neighbour table must exist before the pairing, which takes it as input; :COD and :ART
  // serve only to build it.
  tabvoi(ne, geo, 3 * npmax, M.at(a_cod), M.at(a_art), M.at(a_voi));
  pm_release_named(M, ":COD");
  pm_release_named(M, ":ART");
  word nq = 0;
  pm_pairing_work w{M.at(a_vsb), M.at(a_mar), M.at(a_pil), M.at(a_avo)};
  pm_pair_triangles_to_quads(nb, nint, np, npmax, cop, ne, geo, M.at(a_voi), nq, M.at(a_qua), M.at(a_noe), w,
                             M.at(a_mpt), M.at(a_els), M.at(a_mel), M.at(a_nno));
  for (std::string_view name : {":GEO", ":VOI", ":AVO", ":VSB", ":MAR", ":PIL", ":NOE", ":ELS", ":NNO", ":MPT", ":MEL"})
    pm_release_named(M, name);

  // The new structure: element descriptions and their references.
  word a_des = reserve(M, ":DES", 6 * ne), a_res = reserve(M, ":RES", 4 * ne + 1),
       a_rea = reserve(M, ":REA", 4 * ne + 1), a_rff = reserve(M, ":RFF", 1);
  if (a_des == 0 || a_res == 0 || a_rea == 0 || a_rff == 0) {
    fail(M, 6);
    return false;
  }
  const word *qua = M.at(a_qua);
  word k = a_des;
  for (word e = 0; e < ne; ++e) {
    const word *row = qua + 4 * e;
    word nodes = row[3] != 0 ? 4 : 3;
    M[k++] = nodes;
    M[k++] = 1;
    // The absolute value keeps a negative table entry from entering the structure as a negative
    // point number.
    for (word c = 0; c < nodes; ++c) M[k++] = std::abs(row[c]);
  }
  std::fill(M.at(a_res), M.at(a_res) + 4 * ne + 1, 0);
  std::fill(M.at(a_rea), M.at(a_rea) + 4 * ne + 1, 0);
  M[a_rff] = 0;
  pm_release_named(M, ":QUA");
  // Must come before conopo, which takes :REA and :RES as input. Without a contour the references
  // stay 0.
  if (contour != nullptr && !contour_references(M, *contour, nb, nint, ne, a_des, a_rea, a_res)) {
    fail(M, 6);
    return false;
  }
  word saved = libinq('B');
  // Silences the structure builder; the level is restored before the result is tested, so a
  // failure does not leave the library mute.
  bavard(0);
  bool built = conopo(M, 2, ne, np, a_des, a_res, a_rea, a_rff, a_cop, 0, 1);
  bavard(saved);
  for (std::string_view name : {":DES", ":RES", ":REA", ":RFF", ":COP"}) pm_release_named(M, name);
  if (!built) {
    fail(M, 6);
    return false;
  }

  // Smoothing with the given points fixed; the quadrangles it spoils split.
  word a_pin = reserve(M, ":PIN", npi);
  if (a_pin == 0) {
    fail(M, 6, true);
    return false;
  }
  // Contour and imposed points are numbers 1 to npi, so this list holds exactly the points that
  // must not move.
  for (word i = 0; i < npi; ++i) M[a_pin + i] = i + 1;
  regma2(M, 4, M.at(a_pin), npi);
  // Each round smooths first and lets sunoco act on the positions just obtained. An error code
  // already recorded is passed on, and 6 stands in when there is none.
  for (int round = 0; round < 2; ++round) {
    regma2(M, 1, M.at(a_pin), npi);
    if (!sunoco(M, 0, 1)) {
      fail(M, cln_pm_get_error_code() != 0 ? cln_pm_get_error_code() : 6, true);
      return false;
    }
  }
  pm_release_named(M, ":PIN");

  // The leftover poor triangles re-split with a neighbour.
  if (!read_structure(M, m, vcap, ecap)) {
    fail(M, 6, true);
    return false;
  }
  // Splitting can change the counts, so the earlier ones no longer hold and the arrays below are
  // sized from these.
  ne = m.element_count;
  np = m.vertex_count;
  word ntri = 0;
  for (word e = 0; e < ne; ++e) ntri += m.elements[4 * e + 3] == 0;
  if (ntri > 0) {
    word a_esw = reserve(M, ":ESW", 2 * ntri + 2), a_mes = reserve(M, ":MES", ne),
         a_balls = reserve(M, ":NOE", kPointListWords * np);
    if (a_esw == 0 || a_mes == 0 || a_balls == 0) {
      fail(M, 6, true);
      return false;
    }
    word *balls = M.at(a_balls);
    // The lists are rebuilt because those of the pairing were released and described the mesh
    // before the structure steps. Each point has its count, then its elements; an element that
    // finds the list full is left out, so the next point's list is not overwritten.
    std::fill(balls, balls + kPointListWords * np, 0);
    for (word e = 1; e <= ne; ++e) {
      const word *row = m.elements + 4 * (e - 1);
      for (word c = 0; c < (row[3] == 0 ? 3 : 4); ++c) {
        word *list = balls + kPointListWords * (row[c] - 1);
        if (list[0] < kPointListWords - 1) list[++list[0]] = e;
      }
    }
    word pairs = 0;
    pm_pair_poor_triangles(ne, m.elements, m.uv, balls, M.at(a_esw), pairs, M.at(a_mes));
    pm_release_named(M, ":NOE");
    pm_release_named(M, ":MES");
    word changed = 0;
    // The pairs hold element numbers of the mesh just read, so the structure must not change
    // between that reading and this call.
    if (pairs > 0 && !pm_improve_leftover_triangles(M, 0, 1, pairs, M.at(a_esw), changed)) {
      fail(M, cln_pm_get_error_code() != 0 ? cln_pm_get_error_code() : 6, true);
      return false;
    }
    pm_release_named(M, ":ESW");
    // The improvement works on the structure, not on m, so its outcome has to be read back.
    if (!read_structure(M, m, vcap, ecap)) {
      fail(M, 6, true);
      return false;
    }
  }
  if (verbosity > 1) imnopo(M, 0, 1, verbosity);
  if (verbosity > 0) pm_module_banner(unit, " FIN DU MODULE QUADRA2 : ");
  // The structure is only a workplace; the result now lives in m, and the entry function can later
  // fail without having to kill it.
  tuersd(M, "NOPO", 1, 1);
  return true;
}

void pm_transfer_references(const word *des, word ne, word *counts, word *rfc, word ncomp, word *rea, word *res,
                            word words, word nb, word nint, const word *rfs, const word *rfa, const word *rfp,
                            const word *num) {
  std::fill(rea, rea + words, 0);
  std::fill(res, res + words, 0);
  // Counts 4 and 3 become 4 and 7, which gives the components the point ranges 1 to 4 and 5 to 7
  // in rfc.
  for (word m = 1; m < ncomp; ++m) counts[m] += counts[m - 1];
  for (word m = 0; m < ncomp; ++m) {
    rfc[2 * m] = m == 0 ? 1 : counts[m - 1] + 1;
    rfc[2 * m + 1] = counts[m];
  }
  // Whether a and b (a < b) end two components: the last of one, the
  // first of the next.
  auto across_components = [&](word a, word b) {
    for (word m = 0; m + 1 < ncomp; ++m)
      if (a == rfc[2 * m + 1] && b == rfc[2 * (m + 1)]) return true;
    return false;
  };
  // Accepts the pair in either order, since an element may run along the closing side in either
  // direction.
  auto closing = [&](word a, word b) {
    for (word m = 0; m < ncomp; ++m)
      if (std::min(a, b) == rfc[2 * m] && std::max(a, b) == rfc[2 * m + 1]) return true;
    return false;
  };
  // k walks through the descriptions, 2 + corners words at a time, while slot walks through the
  // references, one per corner. A triangle followed by a quadrangle moves k by 5 then 6, and slot
  // by 3 then 4.
  word k = 0, slot = 0;
  for (word e = 0; e < ne; ++e) {
    word corners = des[k] == 4 ? 4 : 3;
    const word *v = des + k + 2;
    for (word c = 0; c < corners && slot + c < words; ++c) {
      // A point numbered above nb + nint matches neither case and keeps the 0 written at the
      // start.
      word p = v[c];
      if (p >= 1 && p <= nb) res[slot + c] = std::abs(rfs[p - 1]);
      else if (p > nb && p <= nb + nint) res[slot + c] = rfp[num[p - nb - 1] - 1];
    }
    for (word c = 0; c < corners && slot + c < words; ++c) {
      word a = v[c], b = v[(c + 1) % corners];
      if (!(a >= 1 && a <= nb && b >= 1 && b <= nb)) continue;
      word lo = std::min(a, b), hi = std::max(a, b);
      // Side 2-3 takes rfa of point 2, and side 7-5 closes the second component and takes rfa of
      // point 7. A chord such as 1-3 meets neither test and keeps 0.
      if (hi == lo + 1) {
        if (ncomp < 2 || !across_components(lo, hi)) rea[slot + c] = rfa[lo - 1];
      } else if (closing(a, b)) {
        rea[slot + c] = rfa[hi - 1];
      }
    }
    slot += corners;
    k += 2 + corners;
  }
}

void pm_quad_patch_entry(const pm_algorithm_args &args) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  // On entry the mesh counts are capacities. They must be saved here because the triangulation
  // replaces them with the real counts.
  const word vcap = m.vertex_count, ecap = m.element_count;
  const word nb = p.vertex_count, nint = p.interior_vertex_count, npi = nb + nint;
  // The triangulation of the patch, as the triangle route makes it.
  if (args.algorithm > 0) trihsx(args);
  else pm_mesh_planar_patch(args);
  // In both cases the function ends before pairing, and m stays as the triangulation left it.
  if (m.element_count <= 0 || pm_state().internal_numbering) return;
  if (!quadra2(M, m, nb, nint, vcap, ecap, &p)) return;
  // Every element counter-clockwise with a positive area, or no mesh.
  for (word e = 0; e < m.element_count; ++e)
    if (!(pm_element_area_2d(m.uv, m.elements + 4 * e) > 0.0)) {
      m.element_count = 0;
      fail(M, kCodeInvalidMesh);
      return;
    }
  // The created points' positions: on the surface, or in the plane.
  word handle = pm_sticky_value(0);
  const double stretch = pm_state().ruvxyz;
  // The first npi points are skipped and keep the positions they already have.
  for (word v = npi; v < m.vertex_count; ++v) {
    double *x = m.xyz + 3 * v;
    if (args.algorithm < 0) {
      x[0] = m.uv[2 * v], x[1] = m.uv[2 * v + 1], x[2] = 0.0;
      continue;
    }
    // The first parameter is divided by ruvxyz before the callback gets it, while the second goes
    // unchanged: with a factor of 2, mesh position (3, 1) is evaluated at (1.5, 1). The factor
    // must not be 0.
    double uv[2] = {m.uv[2 * v] / stretch, m.uv[2 * v + 1]};
    word one = 1, status = 0;
    pm_call_surface_callback(&handle, uv, x, &one, &status);
    // One failed evaluation drops the whole mesh, and the callback's own status becomes the error
    // code.
    if (status != 0) {
      m.element_count = 0;
      fail(M, status);
      return;
    }
  }
  release_all(M);
}

}  // namespace tavrel
