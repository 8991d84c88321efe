#ifndef SKV_PHASES_H
#define SKV_PHASES_H

// A subdomain meshed in two phases around the region classes: phase 1
// puts its input into the kernel and recovers it; the regions of every
// subdomain are then keyed, merged into classes across subdomains and
// applied; phase 2 fills the volume, drops the outside, renumbers and
// tags every tetrahedron with its class.

#include "skarven/src/skv_subdomain.h"

// Phase 1: 0, -5, -200 or the kernel's status. Consumes the input records.
int skv_mesh_required_entities(skv_subdomain *record);
// After a failed run to the recovery: an error naming the subdomain's ids
// and the box of what its recovery left missing (nothing when nothing is).
void skv_report_failed_recovery(skv_subdomain *record);
// What the kernel's failed phase 1 left out, in words ("2 edges and 3
// triangles of the surface are still missing after the boundary recovery").
void skv_describe_missing(const skv_missing_report &missing, char *text, std::size_t size);
// Whether the kernel's phase 1 left a vertex, edge or face out.
bool skv_phase_one_left_out(const skv_kernel *kernel);
// The number tables grown by zeroed entries for new kernel vertices, edges
// and faces; an empty vertex table also takes the box vertices. A table
// left with no entry is freed. 0 or -5.
int skv_grow_global_tables(skv_subdomain *record, int n_vertices, int n_edges, int n_triangles);
// One input vertex into the kernel's next required slot (prepared by
// skv_prepare_required_insertion): the kernel frame's coordinates, its size
// and metric (1 or 6 floats, user units). Its kernel vertex number.
int skv_insert_input_vertex(skv_subdomain *record, const skv_input_vertex &vertex, float weight, const float *metric);
// Phase 2: 0, -1 (null record), -5 or the kernel's status.
int skv_mesh_final(skv_subdomain *record);
// tetra_tags from the interface records: each region reached through a
// record's face (same cyclic order) takes its class. 0 or -5.
int skv_assign_tetra_tags(skv_subdomain *record);

// The seed records of the input surface (subdomain descriptions seeded by
// a triangle on a side), as (input triangle, side +1 or -1, tag) rows,
// then one row per solid its closed shells hold (common/predicates/
// surface_shells.h), tagged with the solid's number negated. None without
// an input mesh. 0 or -5.
int skv_seed_records(const skv_session *session, qv::int_array *seeds);
// The subdomain's region keys (0 the outside, never listed) and its open
// faces as (g1, g2, g3, key); both lists come in empty. Each region's sides
// follow as (0, kind, value, key) rows: how many input triangles it lies
// behind and in front of, and the tag of each seed record (rows of `seeds`,
// may be null) that names it. 0, -1 (more regions than the subdomain's key
// range) or -5.
int skv_collect_regions(skv_subdomain *record, const qv::int_array *seeds, qv::int_array *keys, qv::int_array *faces);
// Classes from the lists of every subdomain, concatenated in one order:
// regions sharing an open face join; class 0 is the outside and, where the
// shells' rows name the solids, every class none of them names (else every
// class in front of input triangles and behind none). With seed records a
// class takes its record's tag (the others follow the largest tag), without
// them its solid's number, and a record or a solid no class takes fails the
// run with a message naming it (sent when `session` is given). 0, -1 or -5.
int skv_merge_region_classes(const qv::int_array *keys, const qv::int_array *faces, const qv::int_array *seeds,
                             skv_session *session, qv::key_map<qv::int_key> **classes);
// Interface records, one per inside class present, and outside flags on
// the tetrahedra of class 0. 0, -5 or the kernel's status.
int skv_apply_region_classes(skv_subdomain *record, const qv::key_map<qv::int_key> *classes);
void skv_free_face_map(skv_subdomain *record);

// Face j of a tetrahedron (opposite vertex j) as the class records and the
// tags take it, by 0-based position: (2,4,3), (1,3,4), (1,4,2), (1,2,3).
extern const int skv_application_face[4][3];

// The cut of a split: the plane through `centre` normal to `axis` (unit
// length, or 0 when the boundary has no extent); a point P is on the first
// side when (P - centre) . axis >= 0.
struct skv_cut_plane {
  double centre[3];
  double axis[3];
  double spare;
  skv_split_grid *grid;  // borrowed from the subdomain
};

// The mean of the corners of the subdomain's boundary triangles (kernel
// faces, then input triangles) and the dominant eigenvector of their
// scatter matrix. Both outputs start at 0 and stay so without triangles.
// 0, or -1 with "ERROR : Failed to compute inertia axis!\n" when the
// power iteration does not settle or the matrix is not finite.
int skv_compute_inertia_axis(const skv_subdomain *record, double centre[3], double axis[3]);
// Moves the cut's centre along a bisection on the vertex counts until
// `ratio` of the counted vertices (kernel vertices past the armour, then
// input vertices, positive weight only) lie on the first side. The axis
// stays. 0, or -5 with the centre unchanged.
int skv_tune_cut_centre(const skv_subdomain *record, skv_cut_plane *cut, const double axis[3], double ratio);

// The steps of a split over the parent's kernel. The near-cut filter of its
// local mesh (the kernel's insertion filter, user data the cut): 1 rejects
// a candidate farther than kSkvCutBand sizes (metric units) from the cut,
// outside the cut's grid, or in a cell only a boundary entity's box reaches.
int skv_near_cut_filter(const double *point, float *values, int metric_size, void *user_data);
// side[t] for t = 1..nt: 1 when the barycentre is on the first side (on
// the plane too), 2 on the other, 0 for a dead slot.
void skv_split_tetra_sides(const skv_kernel *kernel, const skv_cut_plane &cut, unsigned char *side);
// Appends the band: the tetrahedra with four vertices within `rings`
// rings of the interface vertices (used by both sides), none a box vertex.
// 0, or -5 with the list emptied.
int skv_collect_cut_band(const skv_kernel *kernel, const unsigned char *side, int rings, qv::int_array *list);
// levels[v], v = 0..nv: 1 for an interface vertex (used by live
// tetrahedra of both sides), 2, 3, ... for `rings` rings grown from them
// (a tetrahedron whose first or second vertex is at the level below), 0
// elsewhere; the number of interface vertices. Without any, the levels
// keep the OR of the sides and the result is 0.
int skv_interface_levels(const skv_kernel *kernel, const unsigned char *side, unsigned char *levels, int rings);
// The sides made tidy before the halves: the ball of an interface vertex
// moves to one side when that leaves fewer interface faces around it and
// no tetrahedron moved reaches outside the band of `rings` rings (at most
// 16 passes), then the ball of an interface vertex whose cell of the cut's
// grid lies on one side only takes that side. Only `side` changes. 0 or
// -5; *passes (when given) the smoothing passes made.
int skv_smooth_interface(skv_kernel *kernel, unsigned char *side, int rings, const skv_cut_plane &cut,
                         int *passes = nullptr);
// The parent's free range of global vertex numbers [next, last], after
// the interface took its numbers, halved between the two halves: the
// first gets [next, next + (last - next) / 2], the second the rest.
void skv_split_vertex_range(const skv_subdomain *parent, skv_subdomain *first, skv_subdomain *second);

// The bisection of a subdomain whose id range holds more than one id:
// two halves across a plane normal to the inertia axis of its boundary,
// each with its share of the ids, of the input entities and of the free
// global vertex numbers, and the parent's local mesh of its side; both
// share the interface faces. A range of one id gives 0 and no halves;
// otherwise 0, -1, -5 or the kernel's status (the parent's kernel then
// holds the local mesh around the cut, its crossing records moved in).
int skv_split_subdomain(skv_subdomain *record, skv_subdomain **first, skv_subdomain **second);

#endif
