/*
 * Names each scalar or text setting once in an X list and expands the lists into the fields of two
 * plain structs; xoshare.cpp expands the same lists into the assignments of the defaults. A new
 * setting is therefore one new entry, and the list it stands in decides its type. The structs hold
 * no initial values themselves, so the two init functions must run before a field is read. The
 * field macros end with the structs, while the lists stay visible to whoever includes the header.
 */
#ifndef QV_PLEXURA_XOSHARE_H
#define QV_PLEXURA_XOSHARE_H

// The two settings blocks of the older surface path (the surface block of
// "ondrel.env" and the 2D block of "xo2d.env") and its error record. Fields
// keep their keys' names and the files' order: integers, reals, texts.

#include <cstdint>

// clang-format off
// X(field, default)
#define XOS_INTEGER_SETTINGS(X)                                                                             \
  X(background, 0) X(cad_topo, 0) X(CheckAdjacentEdges, 0) X(CheckCloseEdges, 0) X(CheckWellDefined, 0)    \
  X(clean_boundary, 0) X(coincident, 0) X(coiter, 1500) X(communication, 2) X(decim, 0) X(direct_curve, 0) \
  X(export_belgrun, 0) X(export_flag, 0) X(file_h, 0) X(frontal, 1) X(gradation_iterations, 2)             \
  X(gridnu, 10) X(gridnv, 10) X(hgeo_flag, 0) X(hinterpol_flag, 0) X(hmean_flag, 0) X(hphy_flag, 1)        \
  X(intermedfile, 0) X(load, 0) X(memory, 100000) X(merge_curves, 0) X(normals, 3)                         \
  X(number_of_threads, 0) X(optim, 1) X(pinch, 0) X(projection, 0) X(refs, 0) X(rigid, 0) X(save, 0)        \
  X(size_computation, 0) X(support_conforming, 0) X(support_degree, 0) X(surforient, 0) X(tconf, 0)         \
  X(topo_collapse, 0) X(topo_curves, 0) X(topo_points, 0) X(topo_project, 0) X(verb, 0)                     \
  X(Z_addsurf_ivertex, 0)

// Defaults written as integers, such as 135 or -1, become doubles on assignment. Names are
// case-sensitive: Z_addsurf_R and Z_addsurf_r are two separate fields.
#define XOS_REAL_SETTINGS(X)                                                                                \
  X(angle_corner, 135) X(angle_merge_curves, 2) X(angle_meshc, 8) X(angle_meshs, 8) X(angle_normal, 1)     \
  X(aspect_ratio, 0) X(centering, 0) X(CoefRectangle, 0.25) X(edgelengthmax, 2.05) X(edgelengthmin, 0.45)  \
  X(edgesizemax, 1e38) X(eps_collapse, -1) X(eps_ends, -1) X(eps_importc, -1) X(eps_imports, -1)           \
  X(eps_kappa, 0.001) X(eps_pardom, 0.1) X(eps_subdi_uv, 1e-5) X(eps_subdi_xyz, 5e-5)                      \
  X(eps_support_g, -1) X(eps_support_o, 0.001) X(eps_support_s, -1) X(eps_sup3d_d, -1)                     \
  X(eps_sup3d_l, -1) X(eps_sup3d_r, 0.01) X(gradation, 1e30) X(hgeomax, -1) X(hgeomin, -1) X(hphydef, -1) \
  X(hphymax, -1) X(hphymin, -1) X(LSS, 0.5) X(topo_eps1, -1) X(topo_eps2, -1) X(Z_addsurf_angle, 0)        \
  X(Z_addsurf_R, 0) X(Z_addsurf_H, 0) X(Z_addsurf_FG, 0) X(Z_addsurf_r, 0) X(Z_addsurf_PA, 0)              \
  X(Z_angle_compcurv, 8)

// X(field, capacity with the terminator, default)
#define XOS_TEXT_SETTINGS(X)                                                                             \
  X(cad_format, 16, "igs") X(element, 8, "p1") X(export_format, 16, "mesh") X(export_option, 16, "surf3d") \
  X(import_format, 16, "none") X(prefix, 256, "x") X(skeleton, 256, "")

// The 2D integers before and after the three-integer `periodic`.
#define XO2D_INTEGER_SETTINGS_HEAD(X)                                                                    \
  X(adapt, 0) X(adjacency, 0) X(bg, 1) X(box, 0) X(cartesian, 0) X(coiter, 5000) X(communication, 1)    \
  X(file_h, 0) X(file_interpol, 0) X(formatted, 1) X(front_file, 0) X(frontal, 1) X(geom, 0)           \
  X(geom_flag, 0) X(imposed_flag, 1) X(insert, 1) X(interpol_flag, 0) X(is, 0) X(length_file, 0)        \
  X(maxc, 5000) X(maxs, 50000) X(medial_axis, 0) X(memory, 100000) X(metric_flag, 0)                    \
  X(metric_interpol, 0) X(Ng, 128) X(ngp, 1) X(nparts, 0) X(ntools, 0) X(optim, 1)
// The 2D integers are in two lists because an X entry declares one scalar and periodic is an
// array. The struct and init_xo2d_settings both put periodic between the two expansions, after
// optim and before rigid.
#define XO2D_INTEGER_SETTINGS_TAIL(X) \
  X(rigid, 0) X(smooth, 8) X(ferlan_p, 0) X(subdomains, -1) X(verb, 0) X(welldef, 0)

// A key that is also in the surface block has its own value and default here: angle_corner starts
// at 30 against 135 there, hphydef at 0 against -1.
#define XO2D_REAL_SETTINGS(X)                                                                             \
  X(angle_corner, 30) X(angle_geom, 8) X(delta, 0) X(edgelengthmax, 2.05) X(edgelengthmin, 0.45)         \
  X(edgesizemax, 1e38) X(gradation, 1e30) X(hmax, 0) X(hmin, 0) X(hphydef, 0) X(LSS, 0.5)

// A default has to fit its capacity less one, since set_text cuts a longer one without a message.
#define XO2D_TEXT_SETTINGS(X)                                                                    \
  X(element, 8, "p1") X(element_bms, 8, "p1") X(element_mc, 8, "p1") X(partbase, 256, "part") \
  X(prefix, 256, "x") X(tool, 256, "tool.1") X(toolbase, 256, "tool")
// clang-format on

#define XO_INTEGER_FIELD(field, default_value) std::int32_t field;
#define XO_REAL_FIELD(field, default_value) double field;
// The capacity becomes the array's size, from which set_text deduces its limit, so the number is
// written only in the list.
#define XO_TEXT_FIELD(field, capacity, default_value) char field[capacity];

// Surface settings ("ondrel.env").
struct xos_settings {
  XOS_INTEGER_SETTINGS(XO_INTEGER_FIELD)
  XOS_REAL_SETTINGS(XO_REAL_FIELD)
  XOS_TEXT_SETTINGS(XO_TEXT_FIELD)
};

// 2D settings of the patch meshers ("xo2d.env").
struct xo2d_settings {
  XO2D_INTEGER_SETTINGS_HEAD(XO_INTEGER_FIELD)
  std::int32_t periodic[3];
  XO2D_INTEGER_SETTINGS_TAIL(XO_INTEGER_FIELD)
  XO2D_REAL_SETTINGS(XO_REAL_FIELD)
  XO2D_TEXT_SETTINGS(XO_TEXT_FIELD)
};

#undef XO_INTEGER_FIELD
#undef XO_REAL_FIELD
#undef XO_TEXT_FIELD

// The pending failure of the older path: status 0 while none.
struct xo_error_record {
  char unit[256];
  std::int32_t line;
  // The meshers tell failures apart by number: 2 for no room for new nodes, 3 for a file that
  // cannot be named, opened or closed, 6 for a boundary edge that is not found.
  std::int32_t status;
  // Holds the message as formatted, with its leading spaces and final newline; the P2 test
  // compares it whole.
  char text[256];
};

#endif
