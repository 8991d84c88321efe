#ifndef QV_PLEXURA_ONDREL_SIZES_H
#define QV_PLEXURA_ONDREL_SIZES_H

// The older core's size maps: physical sizes (what the user asks, by
// hphy_flag), geometric sizes (what the curvature allows, by hgeo_flag),
// their combination at the CAD vertices (carte_extrem) and along the 3D
// curves (carte). Failures through the error record.

#include "plexura/kernel/ondrel_m/ondrel.h"

// CAD face of patch is (renums, or is itself before the renumbering).
int pxr_face_of_patch(const xow *w, int is);
// The first patch curve using 3D curve igloc (curv_list order), null when none.
xos_curve *pxr_first_user(xow *w, int igloc, int *is, int *ic);

// ---- Physical sizes ----
// At (u,v) of patch is; an unknown hphy_flag is reported and answers -1.
void set_hphys(xow *w, int is, const double uv[2], double *h);
// An interior point of patch is that is CAD point ipt: min(physical, geometric), clamped.
void pxr_surface_point_size(xow *w, int is, int ipt, const double uv[2], double *h);
// At parameter t (of its first user) of 3D curve igloc.
void set_hphyc(xow *w, int igloc, double *h, double t);
// hphyp[1..nvertices]: point answers, else the merged edge answers, else the merged face answers.
void set_hphyp(xow *w, double *hphyp);
// At every point of the background meshes, by global number.
void creer_cartephy(xow *w, double *cartephy);
// Parameter on curve (is2, ic2) of the point at t1 of (is1, ic1), at the same relative arc length.
void pxr_map_param_to_twin_curve(xow *w, int is1, int ic1, const double *t1, int is2, int ic2, double *t2);

// ---- Geometric sizes ----
void set_hgeos(xow *w, int is, const double uv[2], double *h);
void set_hgeos_kappa(xow *w, int is, int ip, const double uv[2], double *h);
void set_hgeoc(xow *w, int igloc, double *h, int ip, double t);
void set_hgeop(xow *w, double *hgeop);
// Sizes along the principal curvature directions at (u,v) of patch is.
void pxr_aniso_geometric_size(xow *w, int is, int ip, const double uv[2], pxr_aniso_size *rec);
void pxr_aniso_geometric_metric(xow *w, int is, int ip, const double uv[2], double M[6]);
// The physical size, lowered to the geometric one when above hgeomin.
void pxr_combined_curve_size(xow *w, int igloc, double *h, int ip, double t);
// Lowers the sizes at the ends of every 3D curve to its length (with
// relax_size, not patch-independent), never below min(hgeomin, hphymin).
void pxr_limit_end_sizes_by_length(xow *w, double *sizes);
// carte_extrem: min(physical, geometric) at the CAD vertices, limited by
// the curve lengths, then the imported curves' sizes.
void pxr_set_point_sizes(xow *w);
void pxr_background_geometric_sizes(xow *w, double *cartegeo);
// carte of the 3D curve carried by curve ic of patch is.
void pxr_set_curve_carte(xow *w, int is, int ic);

#endif
