// The group containers of the periodicity record.

#include <cstring>

#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Allocates the maps, groups and transform arrays that periodicity processing fills, grows the
// transform arrays, and finds the last unassociated face pair of two face sets. Sizes come from
// the face declaration count and the curve work size. The final run also gets link containers and
// a distance array, which are released and rebuilt by each final call.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

drv_transform_pair *new_transforms(std::int32_t *count, std::int32_t *capacity) {
  *count = 0;
  *capacity = 10;
  // The capacity is set even when the allocation gives null, so drv_transform_array_grow tests the
  // pointer too.
  return qv::alloc_array<drv_transform_pair>(10);
}

}  // namespace

// The working containers are overwritten without being freed, so they must be cleared beforehand,
// as drv_per_process_final does. On failure those already built stay on the record.
int drv_per_containers_init(drv_cad *cad, int final) {
  if (!cad || !cad->periodicity) return -1;
  drv_periodicity *p = cad->periodicity;
  const int nf = p->face_decl_count, nc = p->curve_work_size;
  if (final) {
    // Kept across clearings: a second final processing starts them afresh.
    drv_intmultimap_free(p->face_links_final);
    drv_intmultimap_free(p->curve_links_final);
    drv_intmap_free(p->curve_map_final);
    p->face_links_final = p->curve_links_final = nullptr;
    p->curve_map_final = nullptr;
  }
  if (nf != 0) {
    if (!(p->face_group_of = drv_intmap_new(nf, nf))) return kNoMemory;
    if (!(p->face_groups = drv_intmultimap_new(nf, nf, 20 * nf, 20))) return kNoMemory;
    if (final && !(p->face_links_final = drv_intmultimap_new(nf, nf, 4 * nf, 4))) return kNoMemory;
    if (!(p->face_transforms = new_transforms(&p->face_transform_count, &p->face_transform_capacity)))
      return kNoMemory;
    if (!(p->face_transform_index = drv_pairmap_new(nf, nf))) return kNoMemory;
  }
  if (nf != 0 || nc != 0) {
    // Face declarations need the curve containers as well: 2 faces with a curve size of 0 end
    // here.
    if (nc <= 0) return kNoMemory;
    if (!(p->curve_face_group = drv_pairmap_new(nc, nc))) return kNoMemory;
    if (!(p->curve_groups = qv::key_multimap_new(nc, nc, 20 * nc, 3, 20))) return kNoMemory;
    if (final && !(p->curve_links_final = drv_intmultimap_new(nc, nc, 4 * nc, 4))) return kNoMemory;
    if (final && !(p->curve_map_final = drv_intmap_new(nc, nc))) return kNoMemory;
    if (!(p->curve_groups_of = drv_intmultimap_new(3 * nc, 3 * nc, 6 * nc, 2))) return kNoMemory;
    if (!(p->group_curves = drv_intmultimap_new(nc, nc, 20 * nc, 20))) return kNoMemory;
    if (!(p->curve_group_of = drv_intmap_new(nc, nc))) return kNoMemory;
    if (!(p->curve_transforms = new_transforms(&p->curve_transform_count, &p->curve_transform_capacity)))
      return kNoMemory;
    if (!(p->curve_transform_index = drv_pairmap_new(nc, nc))) return kNoMemory;
  }
  if (final) {
    quorvane_free(p->association_distances);
    p->association_count = 0;
    p->distance_max = 0.0;
    // For example, 10 curves and 3 faces give room for 26 distances; with neither, one slot is
    // still allocated.
    const long long n = 2LL * nc + 2LL * nf;
    p->association_capacity = static_cast<std::int32_t>(n > 0 ? n : 1);
    p->association_distances = qv::alloc_array<double>(p->association_capacity);
    if (!p->association_distances) {
      p->association_capacity = 0;
      return kNoMemory;
    }
  }
  return 0;
}

// Ensures room for one more transform, doubling a full array: 10, 20, 40. Growth can move the
// array, so pointers into it must be fetched again afterwards.
int drv_transform_array_grow(drv_periodicity *p, int faces) {
  drv_transform_pair *&array = faces ? p->face_transforms : p->curve_transforms;
  std::int32_t &count = faces ? p->face_transform_count : p->curve_transform_count;
  std::int32_t &capacity = faces ? p->face_transform_capacity : p->curve_transform_capacity;
  if (count < capacity && array) return 0;
  const int grown = capacity > 0 ? 2 * capacity : 10;
  // Goes to a local first, so a failure leaves the record's array and capacity unchanged.
  auto *bigger = qv::realloc_array(array, grown);
  if (!bigger) return kNoMemory;
  for (int i = count; i < grown; ++i) bigger[i] = {};
  array = bigger;
  capacity = grown;
  return 0;
}

// Returns 1 when exactly one face is free on each side. With sets {1, 2, 3} and {7, 8, 9} and
// associations 1 to 7 and 2 to 8 in both maps, it gives 3 and 9. The outputs are written only in
// that case.
int drv_per_face_pair_remaining(const drv_intset *set1, const drv_intset *set2, const drv_intmap *map12,
                                const drv_intmap *map21, int *face1, int *face2) {
  // The free faces of one side, -1 when an association does not come back.
  const auto free_faces = [](const drv_intset *from, const drv_intset *to, const drv_intmap *there,
                             const drv_intmap *back, int *last) {
    int count = 0;
    for (int k = 1; k <= from->count; ++k) {
      const int f = from->keys[k];
      int g = 0;
      // An associated face must lead to a member of the other set that also has an entry in the
      // reverse map.
      if (!drv_intmap_find(there, f, &g)) {
        ++count;
        *last = f;
      } else if (!drv_intmap_find(back, g, nullptr) || !drv_intset_find(to, g)) {
        return -1;
      }
    }
    return count;
  };
  int f1 = 0, f2 = 0;
  const int n1 = free_faces(set1, set2, map12, map21, &f1);
  if (n1 < 0) return -1;
  // The second side is not examined here, so 0 does not vouch for its associations.
  if (n1 != 1) return 0;
  const int n2 = free_faces(set2, set1, map21, map12, &f2);
  if (n2 < 0) return -1;
  if (n2 != 1) return 0;
  *face1 = f1;
  *face2 = f2;
  return 1;
}
