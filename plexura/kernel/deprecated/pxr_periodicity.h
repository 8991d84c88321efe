#ifndef QV_PLEXURA_PXR_PERIODICITY_H
#define QV_PLEXURA_PXR_PERIODICITY_H

// The periodicity tables of the deprecated pipeline (fields of
// pxr_legacy_tables): classes of periodic points, edges and faces, the
// co-orientation of every edge occurrence and the relative orientation of
// periodic edge pairs. Every builder answers 0, -1 (inconsistent tables or
// missing periodicity information, with its message) or -5 (memory).

#include "plexura/kernel/deprecated/pxr_legacy_tables.h"

// Builds them over the session's numbered CAD; with no periodicity record
// at all, has_periodicity stays clear and nothing is built. A CAD that
// declares no pairs but sets of faces or edges has its pairs found from the
// sets (pxr_pairs_from_periodic_sets).
int pxr_build_periodicity_tables(quorvane_plexura_session_t *session, quorvane_cad_t *cad);
// The pairs of faces, edges and points that the sets of faces and edges of
// `cad` declare, found by their transformations, in a new model of the
// session's context that holds only them (*pairs null when the CAD declares
// no set). A set whose members find no image declares nothing and is
// reported as the pre-processor reports a set it cannot respect. 0, -5
// (memory) or a failing CAD query's status.
int pxr_pairs_from_periodic_sets(quorvane_plexura_session_t *session, quorvane_cad_t *cad, quorvane_cad_t **pairs);
// The model whose pair declarations the tables read: the pairs found from
// the sets, else the session's CAD.
quorvane_cad_t *pxr_periodic_pair_source(const quorvane_plexura_session_t *session);
void pxr_free_periodicity_tables(pxr_legacy_tables *t);
// The relative orientation of every periodic edge pair, then its closure.
int pxr_orient_periodic_edges(quorvane_plexura_session_t *session);
// Adds (b, d) from (a, b) and (a, d) and the like until a pass adds nothing.
int pxr_close_edge_orientations(quorvane_plexura_session_t *session);
// Every edge of a face class's first face linked to every other member.
int pxr_check_face_periodicity(quorvane_plexura_session_t *session);

// The co-orientation sign of internal edge `edge` on table face `face` into
// sign: 0, or -1 with sign 0 and status 98 in the error record when the
// occurrence has no stored sign. A face without that edge leaves sign.
int pxr_find_face_edge_by_curve(quorvane_plexura_session_t *session, int face, int edge, int *sign);
// The stored orientation of internal edges (i, j); 0 with status 98 when absent.
int pxr_edge_pair_orientation_get(quorvane_plexura_session_t *session, int i, int j);

#endif
