#ifndef DRV_CLASSES_H
#define DRV_CLASSES_H

// Equivalence classes of the working CAD: curve classes (curve ids that are
// one model edge), point classes (point ids that are one vertex), and per
// face the uv point classes (uv points that are one point of the parameter
// plane). Classes are only ever merged; every id's table entry points to
// the class that holds it. Merges return the number of ids moved, 0 when
// already one class, -5 when the target could not grow (both classes are
// then left whole).

#include <cstdint>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_containers.h"

// One record for both kinds. A curve class counts its live edge uses in
// use_count and has no curve_ids; a point class lists in curve_ids the
// curves that end at one of its members.
struct drv_topo_class {
  std::int32_t rep_id;  // a member
  std::int32_t member_count;
  std::int32_t use_count;
  drv_intset *curve_ids;
  drv_intset *face_ids;
  drv_intarray *members;
  std::int32_t mark;
};

// uv point class side_states
inline constexpr std::uint16_t DRV_UV_NO_DISSOCIATION = 0x01;
// Set on a class the running reflex pass has merged (bits 9-10 hold the
// mark, 0 or 1).
inline constexpr std::uint16_t DRV_UV_REFLEX_MARK_MASK = 0x600;
inline constexpr std::uint16_t DRV_UV_REFLEX_MERGED = 0x200;

struct drv_uv_point_class {
  std::int32_t rep_index;  // a member; 0 is never used
  drv_intarray *members;
  drv_intarray *curve_ids;  // curve ids of the edge uses ending here, duplicates possible
  std::int32_t cut_pair;    // shared by the two classes of one cut, else 0
  std::int32_t member_count;
  std::int32_t edge_end_count;  // live edge-use ends
  std::uint16_t side_states;    // bit 0 no dissociation, then 2 bits per side, bits 9-10 reflex mark
};

inline drv_topo_class *drv_curve_class(const drv_cad *cad, int curve_id) {
  return static_cast<drv_topo_class *>(cad->curve_classes.items[curve_id]);
}
inline drv_topo_class *drv_point_class(const drv_cad *cad, int point_id) {
  return static_cast<drv_topo_class *>(cad->point_classes.items[point_id]);
}
inline drv_uv_point_class *drv_face_uv_class(const drv_face *face, int index) {
  return static_cast<drv_uv_point_class *>(face->uv_point_classes.items[index]);
}

// A class holding id alone: face set {face_number} (none when 0), and for
// the point form (point != 0) curve set {curve_id} (empty when 0); null on
// failure.
drv_topo_class *drv_topo_class_new(int id, int face_number, int curve_id, int point);
void drv_topo_class_free(drv_topo_class *c);
// Room in target for everything of source, so that merging source into it
// cannot fail: 0, or -5 (the classes' contents unchanged).
int drv_topo_class_reserve_union(drv_topo_class *target, const drv_topo_class *source);

int drv_curve_classes_merge(drv_cad *cad, int a, int b);
int drv_point_classes_merge(drv_cad *cad, int a, int b);
// Releases the classes, then (curves) the slot table, then the kind's two
// id maps.
void drv_curve_classes_free(drv_cad *cad);
void drv_point_classes_free(drv_cad *cad);

int drv_point_classes_share_face(drv_cad *cad, int a, int b);
int drv_curve_classes_share_face(drv_cad *cad, int a, int b);
int drv_edge_has_support_vertices(drv_edge *edge);

// A class of uv point i alone holding curve_id, lists of room `size`;
// counts other than member_count are 0. Null on failure.
drv_uv_point_class *drv_uv_point_class_new(int i, int curve_id, int size);
void drv_uv_point_class_free(drv_uv_point_class *c);

int drv_face_point_classes_merge(drv_face *face, int a, int b);
// The new uv point index, 0 on allocation failure (face unchanged).
int drv_face_point_class_new(drv_edge *edge);
// The old class's new representative; 0 when i was alone or on failure.
int drv_face_point_class_split(drv_edge *edge, int i);
int drv_face_point_class_replace_curve(drv_edge *new_edge, drv_edge *old_edge, int i);
void drv_face_point_classes_free(drv_face *face);
int drv_face_merge_internal_point_classes(drv_face *face);
int drv_face_merge_property16_point_classes(drv_face *face);
int drv_edge_ends_point_classes_merge(drv_edge *e, int end_e, drv_edge *f, int end_f);

#endif
