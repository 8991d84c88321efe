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
#include "cleaner/tavrel/srcMesh/smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

// The most front entries one paving step takes.
constexpr word kStepEntries = 2;

// What a placed candidate is.
enum class kind { none, fresh, interior, on_front };

kind kind_of(const pm_placement &p) {
  if (p.chosen != 1 || p.point <= 0) return kind::none;
  if (p.too_close == 1) return kind::on_front;
  return p.list_position > 0 ? kind::interior : kind::fresh;
}

// The front code of a case-0 step from the kinds of A and B (0: none).
word both_code(kind a, kind b) {
  if (a == kind::on_front && b == kind::on_front) return 10;
  if (b == kind::on_front) return a == kind::fresh ? 7 : 28;
  if (a == kind::on_front) return b == kind::fresh ? 9 : 27;
  if (a == kind::fresh) return b == kind::fresh ? 6 : 29;
  return b == kind::fresh ? 30 : 26;
}

bool inside_box(const double *w) {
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
    npel[5 * e] = v[3] == 0 ? 3 : 4;
    for (int c = 0; c < 4; ++c) npel[5 * e + 1 + c] = v[c];
    for (int c = 0; c < npel[5 * e]; ++c)
      if (v[c] > np0) ++nptt[v[c] - 1];
  }
  word length = 0;
  for (word p = np0; p < np; ++p) length += nptt[p] + 1;
  word *nume = pm_reserve_named(M, "NUME", length);
  double *cooq = reinterpret_cast<double *>(pm_reserve_named(M, "COOQ", 2 * np));
  if (nume == nullptr || cooq == nullptr) return false;
  // Starts (1-based into NUME), then each list filled in element order.
  word at = 1;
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
      nume[s + nume[s - 1]] = e + 1;
      ++nume[s - 1];
    }
  regbar(uv, nume, nptt, np, npel, ne, 2, 3, cooq);
  vemail(uv, npel, ne, 2, cooq);
  std::memcpy(uv, cooq, static_cast<std::size_t>(2 * np) * sizeof(double));
  return true;
}

}  // namespace

bool pm_paving_quad_accepted(double shape, double ratio, double ratio_limit) {
  return shape <= kPavingQmax && ratio <= ratio_limit;
}

bool pm_paving_triangle_accepted(double orientation, double quality, double ratio, double ratio_limit) {
  return orientation < 0.0 && quality < 10 * kPavingQmax && ratio < ratio_limit;
}

void pav2d(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
           word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
           word &np, word npi, word &ne, word *elements) {
  const word unit = pm_system_value("IMPRIMANTE");
  const word talk = pm_system_value("BAVARD");
  const bool french = pm_system_value("LANGUE") == 0;
  double reals[6];
  pm_get_mesher_reals(reals);
  const double ratio_limit = reals[5];
  ne = 0;
  const word ni = nextra >= 1 ? npi + nextra : npi;
  word *nin = ni > 0 ? pm_reserve_named(M, "NIN", ni) : nullptr;
  word f[10] = {}, grid[5] = {};
  bool ready = ni == 0 || nin != nullptr;
  if (ready) {
    for (word i = 0; i < ni; ++i) nin[i] = np - ni + i + 1;
    ready = front_init(M, f, contour, counts, np - ni, ncomp);
  }
  const word np0 = np;
  if (ready) {
    pm_set_patch_box(uv, np);
    ready = pm_grid_build_2d(M, grid, npmax, uv, np);
  }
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

  bool stop = np == 3, closed = false;
  word stall = 0, mark = f[3];
  while (!stop) {
    const word saved = np;
    word p1 = 0, p2 = 0, p3 = 0, p4 = 0;
    pm_front_four_points(M, f, p1, p2, p3, p4);
    if (p3 == p1) {
      closed = true;
      break;
    }
    if (np >= npmax - 10) {
      pm_write_list(unit, {"NPMAX  =", npmax});
      pm_write_list(unit, {"NP =", np});
      pm_write(unit, french ? "(' %% PAV2D: PAS ASSEZ DE PLACE NPMAX NP',2I10)"
                            : "(' %% PAV2D: NOT ENOUGHT MEMORY NPMAX NP',2I10)",
               {npmax, np});
      pm_write(unit, french ? "(' %% PAV2D : AUGMENTEZ LA VARIABLE MEMORY_KOLMAR')"
                            : "(' %% PAV2D : INCREASE THE ENVIRONMENT VARIABLEMEMORY_KOLMAR')");
      pm_set_error_code(6);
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
    double theta_a = 0, theta_b = 0, plane[4] = {}, space[6] = {};
    pm_choose_paving_step_2d(M, f, sizes, uv, xyz, choice, theta_a, theta_b, plane, space);
    word a = 0, b = 0, code = 0;
    pm_placement pa, pb;
    auto place = [&](const double *w, const double *x, pm_placement &out) {
      if (!inside_box(w)) return false;
      pm_front_place_point_2d(M, w, x, size_record, np, uv, xyz, sizes, 1, f, grid, ni, nin, out);
      return true;
    };
    bool triangle = false;
    switch (choice) {
      case kPaveBoth:
        if (place(plane, space, pa) && kind_of(pa) != kind::none && place(plane + 2, space + 3, pb) &&
            kind_of(pb) != kind::none) {
          a = pa.point, b = pb.point;
          code = both_code(kind_of(pa), kind_of(pb));
          if (code == 10) {
            word ea = -1;
            pm_front_find_point(M, f, a, ea);
            if (ea <= 0 || pm_front_word(M, f, pm_front_word(M, f, ea, 1), 3) != b) a = b = code = 0;
          }
        }
        break;
      case kPaveB:
        a = p1;
        if (place(plane + 2, space + 3, pb)) {
          kind k = kind_of(pb);
          if (k != kind::none) {
            b = pb.point;
            code = k == kind::fresh ? 3 : (k == kind::interior ? 23 : 4);
          } else if (pb.too_close == 1) {
            triangle = true;
          }
        }
        if (b == 0 && !triangle) a = 0;
        break;
      case kPaveA:
        b = p4;
        if (place(plane, space, pa) && kind_of(pa) != kind::none) {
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
    if (b == a) b = 0;
    const word before = ne;
    auto used = [&](const pm_placement &p) {
      if (p.list_position > 0 && p.list_position <= ni) nin[p.list_position - 1] = 0;
    };
    if (a >= 1 && b >= 1) {
      word accepted = 0;
      pm_front_check_element_2d(M, code, f, grid, a, p2, p3, b, nare, edges, uv, xyz, sizes, 1, np, ni, nin, accepted);
      if (accepted == 1) {
        double shape = 0.0, ratio = 0.0;
        word fold = 0;
        auto X = [&](word p) { return xyz + 3 * (p - 1); };
        pm_quad_quality(X(a), X(p2), X(p3), X(b), shape, fold);
        pm_element_size_ratio(a, p2, p3, b, sizes, xyz, ratio);
        if (pm_paving_quad_accepted(shape, ratio, ratio_limit)) {
          pm_front_update_grid_2d(M, grid, code, a, p2, p3, b, uv);
          word *e = elements + 4 * ne;
          e[0] = a, e[1] = p2, e[2] = p3, e[3] = b;
          ++ne;
          if (pa.list_position > 0) used(pa);
          else used(pb);
          const word cursor = f[3];
          word &slot = M[f[6] + pm_front_word(M, f, cursor, 4) - 1];
          if (slot == cursor) slot = pm_front_word(M, f, cursor, 1);
          pm_front_dispatch(M, f, code, ne, a, b, pa.entry, pb.entry);
        } else {
          np = saved;
          a = p1, b = 0, pa = pm_placement{};
        }
      }
    }
    if (ne == before && b == 0 && a >= 1 && ne < nemax) {
      word accepted = 0;
      pm_front_check_candidate_2d(M, f, grid, a, p2, p3, nare, edges, uv, xyz, sizes, 1, np, ni, nin, accepted);
      const double *x = uv + 2 * (a - 1), *y = uv + 2 * (p2 - 1), *z = uv + 2 * (p3 - 1);
      double orient = (x[0] - y[0]) * (z[1] - y[1]) - (x[1] - y[1]) * (z[0] - y[0]);
      double quality = 0.0, ratio = 0.0;
      pm_tri_quality(2, x, y, z, 1, quality);
      pm_element_size_ratio(a, p2, p3, 0, sizes, xyz, ratio);
      if (accepted == 1 && pm_paving_triangle_accepted(orient, quality, ratio, ratio_limit)) {
        if (a == p1) {
          cretri2d(elements, ne, a, p2, p3, 0, M, f, grid, uv);
        } else {
          cretri2d(elements, ne, a, p2, p3, 1, M, f, grid, uv);
          if (pa.list_position == 0) pm_grid_insert_2d(M, grid, a, uv + 2 * (a - 1));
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
      f[3] = pm_front_word(M, f, f[3], 2);
      if (f[3] == mark) {
        word open = 0;
        for (word m = 1; m <= f[7]; ++m)
          if (M[f[6] + m - 1] != 0) ++open;
        if (stall > open || open == 1) stop = true;
      }
    }
    if (row_flag == 1) pm_front_next_loop(M, f);
    if (ne >= nemax - 2) stop = true;
  }
  if (!closed) {
    elimpc2d(M, f, grid, size_record, uv, xyz, sizes, 1, np, ne, elements, ni, nin, nare, edges);
    ferm2d(M, uv, xyz, sizes, np, npmax, elements, ne, nemax, f, npi, lint, np0, ni, nin, nare, edges);
  }
  // Finish: the required edges, recombination, smoothing, the split.
  word *ares = pm_reserve_named(M, "ARES", std::max<word>(2 * nare, 2));
  word kept = 0;
  if (ares != nullptr)
    for (word e = 0; e < nare; ++e)
      if (edges[2 * e] != 0) ares[2 * kept] = edges[2 * e], ares[2 * kept + 1] = edges[2 * e + 1], ++kept;
  pm_recombine_setup_2d(M, uv, xyz, np, npmax, ne, elements, kept, ares, kPavingQmax);
  if (np > np0 && ne > 0) smooth_created(M, uv, np, np0, ne, elements);
  for (word v = np0; v < np; ++v) xyz[3 * v] = uv[2 * v], xyz[3 * v + 1] = uv[2 * v + 1], xyz[3 * v + 2] = 0.0;
  pm_recombine_setup_2d(M, uv, xyz, np, npmax, ne, elements, kept, ares, kPavingQmax);
  pm_split_poor_quads(kPavingQmax, ne, xyz, elements);
  finish_arrays();
}

void qpav2d(const pm_algorithm_args &args) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  const word unit = pm_system_value("IMPRIMANTE");
  const word talk = pm_system_value("BAVARD");
  const word language = pm_system_value("LANGUE");
  const word vcap = m.vertex_count, ecap = m.element_count;
  const word np = p.vertex_count, e = p.interior_vertex_count;
  m.element_count = 0;
  m.vertex_count = np + e;
  double propa = 1.0;
  pm_get_real_param(&propa);
  pm_write_list(unit, {"PROPA LU DANS LE FICHIER SEUIL = ", propa});
  for (word v = 0; v < np + e; ++v) m.xyz[3 * v + 2] = 0.0;
  word ce = 0;
  for (word c = 0; c < p.component_count; ++c) ce += p.component_edge_counts[c];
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
  const word nare = std::max<word>(p.edge_count - e - ce, 0);
  word *tlsp = pm_reserve_named(M, "TLSP", e + np);
  word *tare = pm_reserve_named(M, "TARE", 2 * np);
  double *thlo = reinterpret_cast<double *>(pm_reserve_named(M, "THLO", vcap));
  auto release_all = [&] {
    for (std::string_view name : {"TLSP", "THLO", "TARE", "HLOC", "XYZ"}) pm_release_named(M, name);
  };
  if (tlsp == nullptr || tare == nullptr || thlo == nullptr || 2 * nare > 2 * np) {
    release_all();
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  for (word i = 0; i < e + np; ++i) tlsp[i] = i + 1;
  std::copy(p.edges + 2 * (e + ce), p.edges + 2 * (e + ce + nare), tare);
  std::fill(thlo, thlo + vcap, 0.0);
  if (!pm_mean_incident_length_2d(M, m.uv, np, p.edges, ce, thlo, 1)) {
    release_all();
    return;
  }
  word record[kSizeRecordWords] = {};
  control_init2(M, m.uv, np, e, p.edges, ce, thlo, 1, 0, talk, record);
  word ne = 0, points = np + e;
  pav2d(M, record, p.component_count, p.component_edge_counts, tlsp, tlsp + np, 0, nare, tare, vcap, ecap, m.uv,
        m.xyz, thlo, points, e, ne, m.elements);
  word chesab_flag = 0;
  pm_get_qpav2d_option(&chesab_flag);
  pm_write_list(unit, {"CHESAB =", chesab_flag});
  if (chesab_flag == 1 && ne > 0) chesab(M, m.xyz, points, ne, m.elements);
  release_all();
  // Every element counter-clockwise with a positive area, or no mesh.
  for (word k = 0; k < ne; ++k)
    if (!(pm_element_area_2d(m.uv, m.elements + 4 * k) > 0.0)) {
      m.element_count = 0;
      pm_set_error_code(kCodeInvalidMesh);
      pm_error_exit();
      return;
    }
  m.element_count = ne;
  m.vertex_count = points;
  word triangles = 0;
  for (word k = 0; k < ne; ++k)
    if (m.elements[4 * k + 3] == 0) ++triangles;
  if (talk >= 2 && (language == 0 || language == 1)) {
    double share = ne > 0 ? 100.0 * static_cast<double>(triangles) / static_cast<double>(ne) : 0.0;
    pm_write(unit, language == 0
                       ? "(/' ------  MAILLAGE FINAL                   ------ '/             ' NOMBRE DE POINTS                      (NP) : ',I6/              ' NOMBRE D''ELEMENTS                     (NE) : ',I6/             ' NOMBRE DE TRIANGLES                 (NTRI) : ',I6/              ' POURCENTAGE DE TRIANGLES                   : ',F6.2,'%')"
                       : "(/' ------  FINAL MESH                       ------ '/             ' NUMBER OF POINTS                      (NP) : ',I6/              ' NUMBER OF ELEMENTS                    (NE) : ',I6/              ' NUMBER OF TRIANGLES                 (NTRI) : ',I6/              ' PERCENTAGE OF TRIANGLES                    : ',F6.2,'%')",
             {points, ne, triangles, share});
  }
}

}  // namespace tavrel
