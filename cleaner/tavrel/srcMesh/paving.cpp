/*
 * Fills a patch with quadrangles and triangles by advancing a front from its contour loops, one
 * element a turn. pave_entry builds the point lists, local sizes and size record, then runs pave
 * in its plane, surface or triangles-only form and checks the result. A turn of pave places
 * candidate points, has the element checked and rated, and only then enters it in the element
 * table, grid and front; a fruitless turn gives its new points back. Closing routines fill what
 * the front leaves, before recombination, smoothing and splitting. Work arrays are shared by name
 * in M, and f[3] is the front's current entry.
 */
#include "cleaner/tavrel/srcMesh/paving.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/algorithms.h"
#include "cleaner/tavrel/srcMesh/arcs.h"
#include "cleaner/tavrel/srcMesh/closing.h"
#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/srcMesh/front_geometry.h"
#include "cleaner/tavrel/srcMesh/pairing.h"
#include "cleaner/tavrel/srcMesh/paving_step.h"
#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcMesh/quad_cutting.h"
#include "cleaner/tavrel/srcMesh/quad_route.h"
#include "cleaner/tavrel/srcMesh/size_field.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "cleaner/tavrel/srcMesh/smoothing.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

// The most front entries one paving step takes.
constexpr word kStepEntries = 2;

// What a placed candidate is.
enum class kind { none, fresh, interior, on_front };

// A point on the front counts as on_front even if it also has a position in the interior list,
// because too_close is tested first. A placement that was not chosen, or has no point number, is
// none.
kind kind_of(const pm_placement &p) {
  if (p.chosen != 1 || p.point <= 0) return kind::none;
  if (p.too_close == 1) return kind::on_front;
  return p.list_position > 0 ? kind::interior : kind::fresh;
}

// The front code of a case-0 step from the kinds of A and B (0: none).
word both_code(kind a, kind b) {
  // The lines with on_front go first, so the last two only have to tell fresh from interior: A
  // fresh with B interior gives 29, the reverse 30. The caller must have excluded none, which
  // would otherwise fall among the interior cases.
  if (a == kind::on_front && b == kind::on_front) return 10;
  if (b == kind::on_front) return a == kind::fresh ? 7 : 28;
  if (a == kind::on_front) return b == kind::fresh ? 9 : 27;
  if (a == kind::fresh) return b == kind::fresh ? 6 : 29;
  return b == kind::fresh ? 30 : 26;
}

bool inside_box(const double *w) {
  // patch_box is read from index 1: lowest u, lowest v, highest u, highest v. Points exactly on
  // the border are inside.
  const double *box = pm_state().patch_box;
  return w[0] >= box[1] && w[0] <= box[3] && w[1] >= box[2] && w[1] <= box[4];
}

// The created points (from np0) smoothed among their elements in 2D.
bool smooth_created(pm_memory M, double *uv, word np, word np0, word ne, const word *elements) {
  word *npel = pm_reserve_named(M, "NPEL", 5 * ne), *nptt = pm_reserve_named(M, "NPTT", np);
  if (npel == nullptr || nptt == nullptr) return false;
  std::fill(nptt, nptt + np, 0);
  for (word e = 0; e < ne; ++e) {
    const word *v = elements + 4 * e;
    // Five words an element: the corner count, then the four corners, the last 0 for a triangle.
    npel[5 * e] = v[3] == 0 ? 3 : 4;
    for (int c = 0; c < 4; ++c) npel[5 * e + 1 + c] = v[c];
    for (int c = 0; c < npel[5 * e]; ++c)
      if (v[c] > np0) ++nptt[v[c] - 1];
  }
  word length = 0;
  for (word p = np0; p < np; ++p) length += nptt[p] + 1;
  word *nume = pm_reserve_named(M, "NUME", length);
  // Words are reserved and used as doubles, so a word must be as wide as a double.
  double *cooq = reinterpret_cast<double *>(pm_reserve_named(M, "COOQ", 2 * np));
  if (nume == nullptr || cooq == nullptr) return false;
  // Starts (1-based into NUME), then each list filled in element order.
  word at = 1;
  // Each list is a count followed by its elements. If the first two created points have 2 and 3
  // elements, they start at 1 and 4 and the lists take 7 words.
  for (word p = np0; p < np; ++p) {
    word n = nptt[p];
    nptt[p] = at;
    nume[at - 1] = 0;
    at += n + 1;
  }
  for (word e = 0; e < ne; ++e)
    for (int c = 0; c < npel[5 * e]; ++c) {
      word v = elements[4 * e + c];
      if (v <= np0) continue;
      word s = nptt[v - 1];
      // s counts from 1 and nume from 0, so nume[s - 1] is the list's count and nume[s + count]
      // its next free word.
      nume[s + nume[s - 1]] = e + 1;
      ++nume[s - 1];
    }
  regbar(uv, nume, nptt, np, npel, ne, 2, 3, cooq);
  vemail(uv, npel, ne, 2, cooq);
  std::memcpy(uv, cooq, static_cast<std::size_t>(2 * np) * sizeof(double));
  return true;
}

}  // namespace

// Both limits are inclusive here, while the triangle test below is strict. A quality that is not a
// number fails either test and so refuses the element.
bool pm_paving_quad_accepted(double shape, double ratio, double ratio_limit) {
  return shape <= pm_paving_params()[1] && ratio <= ratio_limit;
}

// The orientation is taken at the second corner, which makes it negative for a counter-clockwise
// triangle: (0, 1), (0, 0), (1, 0) gives -1.
bool pm_paving_triangle_accepted(double orientation, double quality, double ratio, double ratio_limit) {
  return orientation < 0.0 && quality < 10 * pm_paving_params()[1] && ratio < ratio_limit;
}

namespace {

// The three drivers: the plane paving, the surface paving with
// quadrangles, the surface paving with triangles only.
enum class variant { plane, surface, triangles };

// The surface grid: cells of the smallest size measured on the surface
// from two contour points of the first loop, coarser when either side
// would exceed NP / 3 cells.
bool build_surface_grid(pm_memory M, pm_paving_grid &grid, double reference[5], word npmax, const word *counts,
                        const word *contour, const double *uv, const double *sizes, word np) {
  double hmin = 1e300;
  for (word k = 0; k < np; ++k) hmin = std::min(hmin, sizes[k]);
  const word first = counts[0];
  // The second reference point lies a third of the way round the loop: with 12 points it is
  // contour[3]. The max keeps the index at 0 for a loop of fewer than three.
  const word o1 = contour[0], o2 = contour[std::max<word>(first / 3, 1) - 1];
  double su[12], sx[18], d1 = 0.0, d2 = 0.0;
  for (word k = 0; k < first; ++k) {
    double l = 0.0;
    pm_eval_segment_points(M, uv + 2 * (o1 - 1), uv + 2 * (contour[k] - 1), su, sx, l, 6);
    d1 = std::max(d1, l);
    pm_eval_segment_points(M, uv + 2 * (o2 - 1), uv + 2 * (contour[k] - 1), su, sx, l, 6);
    d2 = std::max(d2, l);
  }
  double h = hmin;
  // The quotient is capped before the cast, so a tiny h cannot overflow a word. h is captured by
  // reference, so the calls after a change of h count with the new size.
  auto cells = [&](double d) { return static_cast<word>(std::min(d / h, 1e9)) + 1; };
  // With d1 = d2 = 10, np = 80 and h = 0.1, 101 cells exceed 80 / 3 = 26, so h becomes 2 * 20 / 80
  // = 0.5 and each side gets 21 cells. A zero h is tested first, before cells can divide by it.
  if (!(h > 0.0) || np / 3 < cells(d1) || np / 3 < cells(d2)) h = 2 * (d1 + d2) / static_cast<double>(np);
  // A patch of no extent on the surface: one cell.
  if (!(h > 0.0)) h = 1.0;
  return pm_grid_build(M, grid, reference, npmax, cells(d1), cells(d2), uv + 2 * (o1 - 1), uv + 2 * (o2 - 1), h, uv,
                       np);
}

void pave(variant kind_of_run, pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour,
          const word *lint, word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz,
          double *sizes, word &np, word npi, word &ne, word *elements) {
  const bool plane = kind_of_run == variant::plane;
  const word unit = pm_system_value("IMPRIMANTE");
  const word talk = pm_system_value("BAVARD");
  const bool french = pm_system_value("LANGUE") == 0;
  const double ratio_limit = pm_paving_params()[6], qmax = pm_paving_params()[1];
  word switches[2] = {1, 1};  // recombination, split of poor quadrangles
  pm_get_pavor_options(switches);
  ne = 0;
  const word ni = plane ? (nextra >= 1 ? npi + nextra : npi) : npi + std::max<word>(nextra, 0);
  word *nin = ni > 0 ? pm_reserve_named(M, "NIN", ni) : nullptr;
  word f[10] = {};
  pm_paving_grid grid;
  double reference[5] = {};
  bool ready = ni == 0 || nin != nullptr;
  if (ready) {
    // The interior points are the last ni of the np points: np = 20 and ni = 3 give 18, 19, 20. An
    // entry is set to 0 once an element has taken its point.
    for (word i = 0; i < ni; ++i) nin[i] = np - ni + i + 1;
    ready = front_init(M, f, contour, counts, np - ni, ncomp);
  }
  // Points up to np0 were given and keep their places; those above it are created here and may be
  // smoothed.
  const word np0 = np;
  if (ready && plane) {
    pm_set_patch_box(uv, np);
    ready = pm_grid_build_2d(M, grid, npmax, uv, np);
  } else if (ready) {
    ready = build_surface_grid(M, grid, reference, npmax, counts, contour, uv, sizes, np);
  }
  // Also called on early exits, where some of these names have not been reserved yet.
  auto finish_arrays = [&] {
    for (std::string_view name : {"NIN", "NPEL", "NPTT", "NUME", "COOQ", "LIST", "COMP", "GRIL", "CHAI", "ARES",
                                  "CORES", "POIDS"})
      pm_release_named(M, name);
  };
  if (!ready) {
    finish_arrays();
    return;  // the refusing step recorded code 6 and took the error exit
  }
  if (talk < 0) front_writ(M, f, uv, f[3]);
  pm_front_index_segments(M, f, uv, np);  // none: the crossing check walks the front

  auto update_grid = [&](word code, word a, word b, word c, word d) {
    if (plane) pm_front_update_grid_2d(M, grid, code, a, b, c, d, uv);
    else pm_front_update_grid(M, grid, reference, code, a, b, c, d, uv);
  };
  // Three points in the plane need no paving: the loop is skipped and the closing makes the
  // element.
  bool stop = plane && np == 3, closed = false;
  // mark is the entry where the cursor stood after the last success. Coming back to it means a
  // full round without a new element.
  word stall = 0, mark = f[3], iteration = 0;
  while (!stop) {
    // Restoring np to this value takes back the points a turn has created.
    const word saved = np;
    word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    pm_front_four_points(M, f, p1, p2, p3, p4);
    // With p3 back on p1 the loop encloses nothing more, so the closing routines after the loop
    // are skipped.
    if (p3 == p1) {
      closed = true;
      break;
    }
    ++iteration;
    if (!plane && talk < -4)
      pm_write_list(unit, {"IO = ", iteration, ", PT[0..3] = ", p1, p2, p3, p4});
    // The placing calls are not given npmax, so room has to be checked before they add points. Ten
    // slots are held back: npmax = 1000 stops the run at np = 990.
    if (np >= npmax - 10) {
      if (plane) {
        pm_write_list(unit, {"NPMAX  =", npmax});
        pm_write_list(unit, {"NP =", np});
        pm_write(unit, french ? "(' %% PAV2D: PAS ASSEZ DE PLACE NPMAX NP',2I10)"
                              : "(' %% PAV2D: NOT ENOUGHT MEMORY NPMAX NP',2I10)",
                 {npmax, np});
        pm_write(unit, french ? "(' %% PAV2D : AUGMENTEZ LA VARIABLE MEMORY_KOLMAR')"
                              : "(' %% PAV2D : INCREASE THE ENVIRONMENT VARIABLEMEMORY_KOLMAR')");
      } else {
        pm_write(unit, french ? "(' %% PAVOR: PAS ASSEZ DE PLACE NPMAX NP',2I10)"
                              : "(' %% PAVOR: NOT ENOUGHT MEMORY NPMAX NP',2I10)",
                 {npmax, np});
        pm_write(unit, french ? "(' %% PAVOR : AUGMENTEZ LA VARIABLE MEMORY_KOLMAR')"
                              : "(' %% PAVOR : INCREASE THE ENVIRONMENT VARIABLEMEMORY_KOLMAR')");
      }
      pm_set_error_code(6);
      // With a negative BAVARD the run returns with code 6 instead of taking the error exit, and
      // ne keeps the elements made so far.
      if (talk >= 0) {
        pm_error_exit();
      } else {
        if (stop) break;
        finish_arrays();
        return;
      }
    }
    // A front that has used up its room (a single loop never splits, so on
    // a large patch it winds round the pockets left): what is left goes to
    // the closing, as after a stall, not the step that would run out.
    if (pm_front_spare_entries(M, f, kStepEntries) < kStepEntries) break;
    word row_flag = 0;
    pm_front_row_check(M, f, row_flag, sizes);
    word choice = 0;
    // planar holds (u, v) of A then of B, space their (x, y, z) in the same order; hence the
    // offsets 2 and 3 for B below.
    double theta_a = 0, theta_b = 0, planar[4] = {}, space[6] = {};
    if (plane) pm_choose_paving_step_2d(M, f, sizes, uv, xyz, choice, theta_a, theta_b, planar, space);
    else pm_choose_paving_step_surf(M, f, sizes, uv, xyz, choice, theta_a, theta_b, planar, space);
    word a = 0, b = 0, code = 0;
    pm_placement pa, pb;
    auto place = [&](const double *w, const double *x, pm_placement &out) {
      // In the plane a candidate outside the patch box is refused before it can become a point.
      if (plane && !inside_box(w)) return false;
      if (plane) pm_front_place_point_2d(M, w, x, size_record, np, uv, xyz, sizes, 1, f, grid, ni, nin, out);
      else pm_front_place_point(M, w, x, size_record, np, uv, xyz, sizes, 1, f, grid, reference, ni, nin, out);
      return true;
    };
    bool triangle = false;
    switch (choice) {
      case kPaveBoth:
        // B is placed only when A is usable. If B then fails, a and b stay 0, no element is made
        // and the point created for A is given back at the end of the turn.
        if (place(planar, space, pa) && kind_of(pa) != kind::none && place(planar + 2, space + 3, pb) &&
            kind_of(pb) != kind::none) {
          a = pa.point, b = pb.point;
          code = both_code(kind_of(pa), kind_of(pb));
          if (code == 10) {
            word ea = -1;
            pm_front_find_point(M, f, a, ea);
            // With both corners already on the front, the side a-b must itself be a front segment:
            // link 1 of a's entry has to lead to b, otherwise the step is dropped.
            if (ea <= 0 || pm_front_word(M, f, pm_front_word(M, f, ea, 1), 3) != b) a = b = code = 0;
          }
        }
        break;
      case kPaveB:
        a = p1;
        if (place(planar + 2, space + 3, pb)) {
          kind k = kind_of(pb);
          if (k != kind::none) {
            b = pb.point;
            code = k == kind::fresh ? 3 : (k == kind::interior ? 23 : 4);
          } else if (pb.too_close == 1) {
            // B fell too close to the front to be used. Keeping a = p1 with b = 0 sends the turn
            // to the triangle p1, p2, p3.
            triangle = true;
          }
        }
        if (b == 0 && !triangle) a = 0;
        break;
      case kPaveA:
        // Mirror of the case above, with p4 kept as B and A placed, but without the triangle
        // fallback.
        b = p4;
        if (place(planar, space, pa) && kind_of(pa) != kind::none) {
          a = pa.point;
          kind k = kind_of(pa);
          code = k == kind::fresh ? 5 : (k == kind::interior ? 25 : 8);
        } else {
          b = 0;
        }
        break;
      case kPaveClose:
        a = p1, b = p4, code = 2;
        break;
      default:
        break;
    }
    // Two equal corners leave a triangle a, p2, p3. This is how kPaveClose ends a stretch whose p4
    // is p1.
    if (b == a) b = 0;
    const word before = ne;
    auto used = [&](const pm_placement &p) {
      // list_position counts from 1; 0 in nin marks the interior point as taken.
      if (p.list_position > 0 && p.list_position <= ni) nin[p.list_position - 1] = 0;
    };
    if (a >= 1 && b >= 1) {
      word accepted = 0;
      if (plane)
        pm_front_check_element_2d(M, code, f, grid, a, p2, p3, b, nare, edges, uv, xyz, sizes, 1, np, ni, nin,
                                  accepted);
      else
        pm_front_check_element(M, code, f, grid, reference, a, p2, p3, b, nare, edges, uv, xyz, sizes, 1, np, ni,
                               nin, accepted);
      if (accepted == 1) {
        double shape = 0.0, ratio = 0.0;
        word fold = 0;
        auto X = [&](word p) { return xyz + 3 * (p - 1); };
        pm_quad_quality(X(a), X(p2), X(p3), X(b), shape, fold);
        pm_element_size_ratio(a, p2, p3, b, sizes, xyz, ratio);
        if (pm_paving_quad_accepted(shape, ratio, ratio_limit)) {
          update_grid(code, a, p2, p3, b);
          word *e = elements + 4 * ne;
          e[0] = a, e[1] = p2, e[2] = p3, e[3] = b;
          ++ne;
          if (!plane && talk < 0) pm_write_list(unit, {"ELEMENT CREE:", ne, " [", a, p2, p3, b, " ]"});
          if (pa.list_position > 0) used(pa);
          else used(pb);
          const word cursor = f[3];
          word &slot = M[f[6] + pm_front_word(M, f, cursor, 4) - 1];
          // The loop table must not keep as its start the entry whose edge the new element covers,
          // so the start moves along link 1 before the dispatch rewrites the front.
          if (slot == cursor) slot = pm_front_word(M, f, cursor, 1);
          pm_front_dispatch(M, f, code, ne, a, b, pa.entry, pb.entry);
        } else {
          // A quadrangle that passed the front check but rates badly falls back to the triangle
          // p1, p2, p3. pa is cleared so that no interior point is marked as taken for it. A
          // quadrangle refused by the front check keeps b and gets no such second try.
          np = saved;
          a = p1, b = 0, pa = pm_placement{};
        }
      }
    }
    if (ne == before && b == 0 && a >= 1 && ne < nemax) {
      word accepted = 0;
      if (plane)
        pm_front_check_candidate_2d(M, f, grid, a, p2, p3, nare, edges, uv, xyz, sizes, 1, np, ni, nin, accepted);
      else
        pm_front_check_candidate(M, f, grid, reference, a, p2, p3, nare, edges, uv, xyz, sizes, 1, np, ni, nin,
                                 accepted);
      const double *x = uv + 2 * (a - 1), *y = uv + 2 * (p2 - 1), *z = uv + 2 * (p3 - 1);
      // Cross product at p2, negative when a, p2, p3 run counter-clockwise, as the acceptance test
      // expects.
      double orient = (x[0] - y[0]) * (z[1] - y[1]) - (x[1] - y[1]) * (z[0] - y[0]);
      double quality = 0.0, ratio = 0.0;
      // The quality in the parameter plane for every driver; the
      // triangles-only driver does not ask it.
      pm_tri_quality(2, x, y, z, 1, quality);
      if (kind_of_run == variant::triangles) quality = 1.0;
      pm_element_size_ratio(a, p2, p3, 0, sizes, xyz, ratio);
      if (accepted == 1 && pm_paving_triangle_accepted(orient, quality, ratio, ratio_limit)) {
        const word mode = a == p1 ? 0 : 1;
        if (plane) cretri2d(elements, ne, a, p2, p3, mode, M, f, &grid, uv);
        else cretrian(elements, ne, a, p2, p3, mode, M, f, &grid, reference, uv);
        // A point from the interior list entered the grid when it was built over the given points;
        // only one outside that list is inserted here.
        if (mode == 1 && pa.list_position == 0) {
          word outside = 0;
          if (plane) pm_grid_insert_2d(M, grid, a, uv + 2 * (a - 1));
          else pm_grid_insert(M, grid, reference, a, uv + 2 * (a - 1), outside);
        }
        used(pa);
      }
    }
    if (ne > before) {
      stall = 0;
      mark = f[3];
    } else {
      if (row_flag == 1) ++stall;
      np = saved;
      // No element on this edge: the cursor moves on along link 2 and the next turn tries the
      // neighbouring one.
      f[3] = pm_front_word(M, f, f[3], 2);
      if (f[3] == mark) {
        word open = 0;
        for (word m = 1; m <= f[7]; ++m)
          if (M[f[6] + m - 1] != 0) ++open;
        // With one open loop a single fruitless round ends the paving. With three, stall must
        // reach 4, so that the other loops get their turn first.
        if (stall > open || open == 1) stop = true;
      }
    }
    if (row_flag == 1) pm_front_next_loop(M, f);
    if (ne >= nemax - 2) stop = true;
  }
  if (!closed && plane) {
    elimpc2d(M, f, grid, size_record, uv, xyz, sizes, 1, np, ne, elements, ni, nin, nare, edges);
    ferm2d(M, uv, xyz, sizes, np, npmax, elements, ne, nemax, f, npi, lint, np0, ni, nin, nare, edges);
  } else if (!closed) {
    elimpc(M, f, grid, reference, size_record, uv, xyz, sizes, 1, np, ne, elements, ni, nin, nare, edges);
    ferm_maillage(M, uv, xyz, sizes, np, npmax, elements, ne, nemax, f, npi, lint, np0, ni, nin, nare, edges);
  }
  // Finish: the required edges, recombination, smoothing, the split.
  word *ares = pm_reserve_named(M, "ARES", std::max<word>(2 * nare, 2));
  word kept = 0;
  // Edges whose first word is 0 are dropped and the rest packed together; kept is then the number
  // of constrained edges that recombination may not remove.
  if (ares != nullptr)
    for (word e = 0; e < nare; ++e)
      if (edges[2 * e] != 0) ares[2 * kept] = edges[2 * e], ares[2 * kept + 1] = edges[2 * e + 1], ++kept;
  if (plane) {
    pm_recombine_setup_2d(M, uv, xyz, np, npmax, ne, elements, kept, ares, qmax);
    if (np > np0 && ne > 0) smooth_created(M, uv, np, np0, ne, elements);
    // Pairing rates quadrangles in xyz, so the smoothed (u, v) must be copied there before the
    // second pass. That pass can join triangles whose shape only became acceptable through the
    // smoothing.
    for (word v = np0; v < np; ++v) xyz[3 * v] = uv[2 * v], xyz[3 * v + 1] = uv[2 * v + 1], xyz[3 * v + 2] = 0.0;
    pm_recombine_setup_2d(M, uv, xyz, np, npmax, ne, elements, kept, ares, qmax);
    pm_split_poor_quads(qmax, ne, nemax, xyz, elements);
  } else {
    if (kind_of_run == variant::surface && switches[0] != 0)
      pm_recombine_setup_surface(M, uv, xyz, np, npmax, ne, elements, kept, ares, qmax);
    // The created points only, in the parameter plane, back on the surface.
    double worst = 0.0;
    if (np > np0 && ne > 0) regv25(M, uv, xyz, elements, 4, ne, np, np0, 3, 3, worst);
    if (kind_of_run == variant::triangles) {
      word quads = 0;
      for (word e = 0; e < ne; ++e) quads += elements[4 * e + 3] != 0;
      // Cutting a quadrangle in two adds one element: 90 elements with 15 quadrangles need 105
      // places. The room is checked before any cut is made.
      if (ne + quads > nemax) {
        finish_arrays();
        pm_set_error_code(6);
        pm_error_exit();
        return;
      }
      pm_split_poor_quads(0.0, ne, nemax, xyz, elements);
    } else if (switches[1] != 0) {
      pm_split_poor_quads(qmax, ne, nemax, xyz, elements);
    }
  }
  finish_arrays();
}

}  // namespace

void pav2d(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
           word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
           word &np, word npi, word &ne, word *elements) {
  pave(variant::plane, M, size_record, ncomp, counts, contour, lint, nextra, nare, edges, npmax, nemax, uv, xyz, sizes,
       np, npi, ne, elements);
}

void pavor(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
           word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
           word &np, word npi, word &ne, word *elements) {
  pave(variant::surface, M, size_record, ncomp, counts, contour, lint, nextra, nare, edges, npmax, nemax, uv, xyz,
       sizes, np, npi, ne, elements);
}

void pavtri(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
            word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
            word &np, word npi, word &ne, word *elements) {
  pave(variant::triangles, M, size_record, ncomp, counts, contour, lint, nextra, nare, edges, npmax, nemax, uv, xyz,
       sizes, np, npi, ne, elements);
}

namespace {

// The three entries: qpav2d (plane), qpavox (surface), pm_pavtri_entry
// (surface, triangles only).
void pave_entry(const pm_algorithm_args &args, variant which) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  const bool plane = which == variant::plane;
  pm_state().attribute_d1 = 1024;
  pm_state().attribute_d2 = 1048576;
  pm_load_glue_params();
  const word unit = pm_system_value("IMPRIMANTE");
  const word talk = pm_system_value("BAVARD");
  const word language = pm_system_value("LANGUE");
  // The two counts come in as the capacities of the mesh arrays and are overwritten below, so they
  // must be saved first.
  const word vcap = m.vertex_count, ecap = m.element_count;
  const word np = p.vertex_count, e = p.interior_vertex_count;
  m.element_count = 0;
  m.vertex_count = np + e;
  word ce = 0;
  for (word c = 0; c < p.component_count; ++c) ce += p.component_edge_counts[c];
  if (plane) {
    double propa = 1.0;
    pm_get_real_param(&propa);
    pm_write_list(unit, {"PROPA LU DANS LE FICHIER SEUIL = ", propa});
    for (word v = 0; v < np + e; ++v) m.xyz[3 * v + 2] = 0.0;
    // The plane form takes no enforced edges. It leaves with code 8 and an empty mesh, before
    // anything is reserved and without the error exit.
    if (np != e + ce) {
      if (language == 0 || language == 1)
        pm_write(unit, language == 1 ? "(' %% ERROR QPAV2D ENFORCED EDGES NOT AVAILABLE')"
                                     : "(' %% ERREUR QPAV2D ARETES FORCEES NON DISPONIBLES')");
      m.element_count = 0;
      m.vertex_count = 0;
      pm_set_error_code(8);
      return;
    }
    pm_reset_scaling();
  }
  // The edge table holds e + ce other edges first and the enforced ones after them: 30 edges with
  // e = 2 and ce = 20 leave 8.
  const word nare = std::max<word>(p.edge_count - e - ce, 0);
  double *thlo = reinterpret_cast<double *>(pm_reserve_named(M, "THLO", vcap));
  word *tlsp = pm_reserve_named(M, "TLSP", e + np);
  word *tare = pm_reserve_named(M, "TARE", 2 * np);
  auto release_all = [&] {
    for (std::string_view name : {"TLSP", "THLO", "TARE", "HLOC", "XYZ"}) pm_release_named(M, name);
  };
  // TARE has 2 * np words, so nare must not exceed np; this has to be settled before the copy
  // below.
  if (tlsp == nullptr || tare == nullptr || thlo == nullptr || 2 * nare > 2 * np) {
    release_all();
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  // Identity numbering: the first np entries serve as the contour list, the e entries after them
  // as the interior list.
  for (word i = 0; i < e + np; ++i) tlsp[i] = i + 1;
  std::copy(p.edges + 2 * (e + ce), p.edges + 2 * (e + ce + nare), tare);
  // Cleared over the full capacity because the paving also stores the sizes of the points it
  // creates here.
  std::fill(thlo, thlo + vcap, 0.0);
  const bool sized = plane ? pm_mean_incident_length_2d(M, m.uv, np, p.edges, ce, thlo, 1)
                           : pm_mean_incident_length_3d(M, m.uv, np, p.edges, ce, thlo, 1);
  if (!sized) {
    release_all();
    return;
  }
  word record[kSizeRecordWords] = {};
  if (plane) control_init2(M, m.uv, np, e, p.edges, ce, thlo, 1, 0, talk, record);
  else control_init(M, m.uv, m.xyz, np, e, p.edges, ce, thlo, 1, 0, talk, record);
  word ne = 0, points = np + e;
  auto run = plane ? pav2d : (which == variant::surface ? pavor : pavtri);
  run(M, record, p.component_count, p.component_edge_counts, tlsp, tlsp + np, 0, nare, tare, vcap, ecap, m.uv, m.xyz,
      thlo, points, e, ne, m.elements);
  if (plane) {
    word chesab_flag = 0;
    pm_get_qpav2d_option(&chesab_flag);
    pm_write_list(unit, {"CHESAB =", chesab_flag});
    // Runs before the area check, so the elements it leaves are checked too.
    if (chesab_flag == 1 && ne > 0) chesab(M, m.xyz, points, ne, m.elements);
  }
  release_all();
  // Every element counter-clockwise in the parameter plane with a positive
  // area, and triangles only when asked, or no mesh.
  for (word k = 0; k < ne; ++k)
    if (!(pm_element_area_2d(m.uv, m.elements + 4 * k) > 0.0) ||
        (which == variant::triangles && m.elements[4 * k + 3] != 0)) {
      m.element_count = 0;
      // The negated comparison also refuses an area that is not a number. The work arrays are
      // already released, so the error exit leaves none of them behind.
      pm_set_error_code(kCodeInvalidMesh);
      pm_error_exit();
      return;
    }
  m.element_count = ne;
  m.vertex_count = points;
  word triangles = 0;
  for (word k = 0; k < ne; ++k)
    if (m.elements[4 * k + 3] == 0) ++triangles;
  if (which != variant::triangles && talk >= 2 && (language == 0 || language == 1)) {
    // An empty mesh reports 0 instead of dividing by zero; 12 triangles among 48 elements give 25.
    double share = ne > 0 ? 100.0 * static_cast<double>(triangles) / static_cast<double>(ne) : 0.0;
    pm_write(unit, language == 0
                       ? "(/' ------  MAILLAGE FINAL                   ------ '/             ' NOMBRE DE POINTS                      (NP) : ',I6/              ' NOMBRE D''ELEMENTS                     (NE) : ',I6/             ' NOMBRE DE TRIANGLES                 (NTRI) : ',I6/              ' POURCENTAGE DE TRIANGLES                   : ',F6.2,'%')"
                       : "(/' ------  FINAL MESH                       ------ '/             ' NUMBER OF POINTS                      (NP) : ',I6/              ' NUMBER OF ELEMENTS                    (NE) : ',I6/              ' NUMBER OF TRIANGLES                 (NTRI) : ',I6/              ' PERCENTAGE OF TRIANGLES                    : ',F6.2,'%')",
             {points, ne, triangles, share});
  }
}

}  // namespace

void qpav2d(const pm_algorithm_args &args) { pave_entry(args, variant::plane); }
void qpavox(const pm_algorithm_args &args) { pave_entry(args, variant::surface); }
void pm_pavtri_entry(const pm_algorithm_args &args) { pave_entry(args, variant::triangles); }

}  // namespace tavrel
