/*
 * Meshes a four-sided patch with a structured grid whose columns shrink from side 1 to side 3.
 * redusx drives it: the side counts are checked, a reference grid is made and renumbered, the
 * Coons map carries it onto the patch, and the inner nodes are evaluated on the surface before the
 * cells are cut and smoothed. The renumbering puts the nc contour nodes first, and the copy back
 * into the patch depends on it, as it takes only the nodes after them. Scratch tables live in
 * named work memory and are released on success and failure alike.
 */
#include "cleaner/tavrel/srcMesh/reduction.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/parameter_search.h"
#include "cleaner/tavrel/srcMesh/quad_cutting.h"
#include "cleaner/tavrel/srcMesh/structured.h"
#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/srcMesh/transform.h"

namespace tavrel {

namespace {

// Keep in step with the names reserved below: failure paths release the whole list, whether or not
// each table was obtained.
constexpr std::string_view kArrays[] = {"NO4S", ":COR", ":CL3", ":CL4", ":PR1", ":PR2", ":PR3", ":PR4", ":RNM", ":RNC"};

void release_all(pm_memory M) {
  for (std::string_view name : kArrays) pm_release_named(M, name);
}

double *reserve_reals(pm_memory M, std::string_view name, word length) {
  word address = 0, unchanged = 0;
  readre(2, name, address, std::max<word>(1, length), M, unchanged);
  return address > 1 ? reinterpret_cast<double *>(M.at(address)) : nullptr;
}

// The contour number of every grid node (np of them): column 0 bottom to
// top is side 1, the columns' tops side 2, the last column top to bottom
// side 3, the bottoms back to column 1 side 4; the inner nodes follow in
// their order.
void contour_numbers(word s1, word s3, word ip, word iq, word np, word *number) {
  // 0 marks a node not on the contour, which the last loop relies on.
  std::fill(number, number + np, 0);
  const word nc = s1 + s3 + 2 * ip - 4;
  // For column j (from 0), first is the number of its top node, from 1, and count its length;
  // nodes run from top to bottom. With s1 = 5, s3 = 3, iq = 2, ip = 4 the counts are 5, 5, 3, 3.
  auto column = [&](word j, word &first, word &count) {
    pm_mapping_index(first, j + 1, s1, s3, iq);
    word f = (s1 - s3) / 2;
    count = j < iq ? s1 : (j < iq + f ? s1 - 2 * (j - iq) - 2 : s3);
  };
  word first = 0, count = 0;
  column(0, first, count);
  // In that example nc = 12: column 0 gets 5 4 3 2 1, column 1 has 6 on top and 12 at the bottom,
  // column 2 has 7 and 11, the last gets 8 9 10, and the four inner nodes take 13 to 16.
  for (word i = 0; i < count; ++i) number[first + i - 1] = s1 - i;
  for (word j = 1; j < ip; ++j) {
    column(j, first, count);
    number[first - 1] = s1 + j;
    if (j == ip - 1)
      for (word i = 1; i < count; ++i) number[first + i - 1] = s1 + ip - 1 + i;
    else number[first + count - 2] = nc + 1 - j;
  }
  word next = nc;
  for (word p = 0; p < np; ++p)
    if (number[p] == 0) number[p] = ++next;
}

}  // namespace

void pm_reduction_counts(word nc, word s1, word s3, word iq, word &ip, word &iqmax, word &np, word &ne, word &valid) {
  valid = 0;
  ip = iqmax = np = ne = 0;
  // Each reduction column loses two nodes, so an odd difference could not end on s3.
  if (s3 < 2 || s1 < s3 || (s1 - s3) % 2 != 0) return;
  word half = nc - s1 - s3;
  if (half < 0) return;
  // The sides share their corners, so nc = s1 + s3 + 2 ip - 4: nc = 12 with sides of 5 and 3
  // leaves half = 4, ip = 4 and iqmax = 3. ip stays set on the refusals below, for the message of
  // redusx.
  ip = half / 2 + 2;
  if ((s1 - s3) / 2 >= ip) return;
  iqmax = ip - (s1 - s3) / 2;
  // At least one full column: the grid starts with side 1.
  if (iqmax < iq || iq < 1) return;
  pm_mapping_index(np, ip, s1, s3, iq);
  np += s3 - 1;
  pm_mapping_row_start(ne, ip, s1, s3, iq);
  ne -= 1;
  valid = 1;
}

void pm_interpolate_polyline(word d, double t, word &interval, const double *points, const double *parameters, word m,
                             double *point) {
  if (m < 2) {
    for (word c = 0; c < d; ++c) point[c] = m == 1 ? points[c] : 0.0;
    return;
  }
  // The range of interval is tested before it indexes parameters, so a value outside 1..m-1 leads
  // to a search and not to a stray read.
  if (!(interval >= 1 && interval <= m - 1 && t >= parameters[interval - 1] && t <= parameters[interval]))
    rcpara(t, parameters, m, interval);
  double a = parameters[interval - 1], b = parameters[interval];
  // Equal parameters give weight 0, the interval's first point, instead of a division by zero.
  double w = b > a ? (t - a) / (b - a) : 0.0;
  for (word c = 0; c < d; ++c)
    point[c] = (1 - w) * points[d * (interval - 1) + c] + w * points[d * interval + c];
}

bool pm_coons_map_nodes(pm_memory M, word s1, word s3, word ip, word np, const double *side1, const double *side2,
                        const double *side3r, const double *side4r, double *nodes) {
  double *pr1 = reserve_reals(M, ":PR1", s1), *pr2 = reserve_reals(M, ":PR2", ip), *pr3 = reserve_reals(M, ":PR3", s3),
         *pr4 = reserve_reals(M, ":PR4", ip);
  auto drop = [&] {
    for (std::string_view name : {":PR1", ":PR2", ":PR3", ":PR4"}) pm_release_named(M, name);
  };
  if (pr1 == nullptr || pr2 == nullptr || pr3 == nullptr || pr4 == nullptr) {
    drop();
    return false;
  }
  pm_uniform_parameters(s1, pr1);
  pm_uniform_parameters(ip, pr2);
  pm_uniform_parameters(s3, pr3);
  pm_uniform_parameters(ip, pr4);
  const double *p00 = side1, *p01 = side2, *p11 = side3r + 2 * (s3 - 1), *p10 = side4r + 2 * (ip - 1);
  // Carried from node to node, so a search runs only when a node leaves the interval of the one
  // before.
  word k1 = 1, k2 = 1, k3 = 1, k4 = 1;
  for (word p = 0; p < np; ++p) {
    double *x = nodes + 2 * p;
    // Read first, because the map works in place and overwrites them below.
    double s = x[0], t = x[1];
    double c1[2], c2[2], c3[2], c4[2];
    pm_interpolate_polyline(2, t, k1, side1, pr1, s1, c1);
    pm_interpolate_polyline(2, s, k2, side2, pr2, ip, c2);
    pm_interpolate_polyline(2, t, k3, side3r, pr3, s3, c3);
    pm_interpolate_polyline(2, s, k4, side4r, pr4, ip, c4);
    // Each corner lies on two sides and would count twice, so the bilinear blend of the corners is
    // taken off once: at s = t = 0 this leaves c1 + c4 - p00, which is p00.
    for (int c = 0; c < 2; ++c)
      x[c] = (1 - s) * c1[c] + t * c2[c] + s * c3[c] + (1 - t) * c4[c] -
             ((1 - s) * (1 - t) * p00[c] + (1 - s) * t * p01[c] + s * t * p11[c] + s * (1 - t) * p10[c]);
  }
  drop();
  return true;
}

void redusx(const pm_algorithm_args &args) {
  pm_memory M{args.memory};
  pm_patch &p = *args.patch;
  pm_patch_mesh &m = *args.mesh;
  // The mesh counts come in as capacities and go out as results. They are zeroed below and set
  // again only at the end, so an early return leaves an empty mesh.
  const word vcap = m.vertex_count, ecap = m.element_count;
  word unit = pm_system_value("IMPRIMANTE");
  word talk = pm_system_value("BAVARD");
  word lang = pm_system_value("LANGUE");
  const word nc = p.vertex_count, ns = p.side_count;
  const word *S = p.side_vertex_counts;
  if (talk < 0) {
    pm_write_list(unit, {"Entree dans redusx", ns});
    for (word k = 0; k < ns && S != nullptr; ++k) pm_write_list(unit, {"   NPOICO", S[k]});
  }
  m.element_count = 0;
  m.vertex_count = 0;
  word s1 = ns >= 4 && S != nullptr ? S[0] : 0, s2 = ns >= 4 && S != nullptr ? S[1] : 0;
  word s3 = ns >= 4 && S != nullptr ? S[2] : 0, iq = args.reduction;
  word ip = 0, iqmax = 0, np = 0, ne = 0, valid = 0;
  if (ns == 4) pm_reduction_counts(nc, s1, s3, iq, ip, iqmax, np, ne, valid);
  // ip follows from the contour total, so side 2 must be checked to have that many nodes.
  if (valid == 0 || ip != s2) {
    pm_write(unit, lang == 1 ? "(' %% ERROR REDU : BAD DATA')" : "(' %% ERREUR REDU : MAUVAISES DONNEES')");
    if (valid == 0)
      pm_write(unit, "(' %% N1 =',I4,', N2 =',I4,', IP =',I4,', IQ =',I4,              ', IQMAX =',I4,', NTNC =',I4)",
               {s1, s3, ip, iq, iqmax, nc});
    else pm_write(unit, "(' %% N4 =',I4,', IP =',I4)", {s2, ip});
    return;
  }
  // reducq.
  const word quads_wanted = args.option != nullptr ? *args.option : 0;
  const word ne_out = quads_wanted > 0 ? ne : 2 * ne;
  if (np > vcap || ne_out > ecap) {
    pm_write(unit, lang == 1 ? "(' %% ERROR : TOO MANY POINTS OR TRIANGLES FOR THE RESULT')"
                             : "(' %% ERREUR : TROP DE POINTS OU DE TRIANGLES POUR LE RESULTAT')");
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  double *nodes = reserve_reals(M, "NO4S", 2 * np), *cor = reserve_reals(M, ":COR", 2 * (nc + 1)),
         *cl3 = reserve_reals(M, ":CL3", 2 * s3), *cl4 = reserve_reals(M, ":CL4", 2 * ip),
         *moved = reserve_reals(M, ":RNC", 2 * np);
  word a_map = 0, unchanged = 0;
  readre(1, ":RNM", a_map, np, M, unchanged);
  if (nodes == nullptr || cor == nullptr || cl3 == nullptr || cl4 == nullptr || moved == nullptr || a_map <= 1) {
    release_all(M);
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  std::fill(nodes, nodes + 2 * np, 0.0);
  pm_reduction_grid_params(2, nodes, s1, s3, ip, iq);
  pm_reduction_grid_elements(m.elements, s1, s3, ip, iq);
  // From [-1, 1] to the [0, 1] that the Coons map expects.
  for (word k = 0; k < 2 * np; ++k) nodes[k] = (nodes[k] + 1.0) * 0.5;
  // The contour nodes first, in contour order; the elements follow them.
  word *number = M.at(a_map);
  contour_numbers(s1, s3, ip, iq, np, number);
  // Goes through a second table, since moving nodes in place would overwrite some not yet moved.
  for (word v = 0; v < np; ++v) std::copy(nodes + 2 * v, nodes + 2 * v + 2, moved + 2 * (number[v] - 1));
  std::memcpy(nodes, moved, static_cast<std::size_t>(2 * np) * sizeof(double));
  for (word k = 0; k < 4 * ne; ++k) m.elements[k] = number[m.elements[k] - 1];
  // The four sides, 3 and 4 reversed, from the contour closed on point 1.
  std::memcpy(cor, m.uv, static_cast<std::size_t>(2 * nc) * sizeof(double));
  std::copy(m.uv, m.uv + 2, cor + 2 * nc);
  const double *side1 = cor, *side2 = cor + 2 * (s1 - 1);
  // Neighbouring sides share a corner. With 5, 4 and 3 nodes on sides 1 to 3, the sides start at
  // points 0, 4, 7 and 9 of cor, and side 4 ends at point 12, the closing copy of point 0.
  const double *side3 = cor + 2 * (s1 + ip - 2), *side4 = cor + 2 * (s1 + ip + s3 - 3);
  for (word k = 0; k < s3; ++k) std::copy(side3 + 2 * k, side3 + 2 * k + 2, cl3 + 2 * (s3 - 1 - k));
  for (word k = 0; k < ip; ++k) std::copy(side4 + 2 * k, side4 + 2 * k + 2, cl4 + 2 * (ip - 1 - k));
  if (!pm_coons_map_nodes(M, s1, s3, ip, np, side1, side2, cl3, cl4, nodes)) {
    release_all(M);
    pm_set_error_code(6);
    pm_error_exit();
    return;
  }
  // The contour keeps its own coordinates; the inner nodes are mapped.
  std::memcpy(m.uv + 2 * nc, nodes + 2 * nc, static_cast<std::size_t>(2 * (np - nc)) * sizeof(double));
  // nodes, cor and the other tables point into this memory and must not be used from here on.
  release_all(M);
  pm_reset_scaling();
  word status = 0;
  // Contour points keep the (x, y, z) they came with; only the np - nc inner ones are evaluated.
  pm_eval_surface_points(M, pm_sticky_value(0), np - nc, m.uv + 2 * nc, m.xyz + 3 * nc, status);
  if (status != 0) {
    pm_set_error_code(status);
    pm_error_exit();
    return;
  }
  word count = ne;
  cuttria(m.elements, m.xyz, m.uv, 4, quads_wanted > 0 ? 1 : 0, count, ne_out);
  double quality = 0.0;
  regv25(M, m.uv, m.xyz, m.elements, 4, count, np, nc, 3, 3, quality);
  if (talk > 1) {
    if (lang == 0) pm_write(unit, "(' ** MESQUA :  QUALITE MAXI : ',F15.7)", {quality});
    else if (lang == 1) pm_write(unit, "(' ** MESQUA :  MAX QUALITY : ',F15.7)", {quality});
  }
  m.vertex_count = np;
  m.element_count = count;
}

}  // namespace tavrel
