#ifndef DRV_OUTPUT_H
#define DRV_OUTPUT_H

// What leaves the pre-processor: the output CAD (and discrete CAD) built
// from the working CAD, and the maps of the caller rebuilt on it. Output
// numbering, which the mappings rely on: face id = the face's position in
// the working CAD, edge and wire id = representative curve id, vertex and
// point id = representative point id.

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_containers.h"
#include "quorvane/element_generation_map.h"
#include "quorvane/sizemap.h"

// A new CAD model and, when out_dcad is given, a discrete CAD over it; both
// the caller's. 0; -1 when required-discretisation vertices were lost; -5;
// or the status of a failing core call. Both outputs null on failure.
int drv_cad_build_output(drv_cad *cad, quorvane_cad_t **out_cad, quorvane_dcad_t **out_dcad);

// The user data of a transferred map: output id -> the input ids behind it.
// It never owns the caller's function or user data. Evaluations keep their
// iteration state on the stack, so one map may be evaluated from several
// threads at once and re-entered from the caller's function.
struct drv_id_mapping {
  quorvane_sizemap_fn input_function;
  void *input_user_data;
  drv_intmultimap *map;  // width 1, owned
};

// Null when memory runs out (nothing left allocated).
drv_id_mapping *drv_point_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data);
drv_id_mapping *drv_edge_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data);
drv_id_mapping *drv_face_id_mapping_new(drv_cad *cad, quorvane_sizemap_fn function, void *user_data);
// The delete function of every transferred map; null is ignored.
void drv_id_mapping_delete(void *mapping);
// 1 when the face's id is among the faces of the point's class.
int drv_point_class_has_face(const drv_cad *cad, int point_id, const drv_face *face);

// Evaluation functions installed in the transferred size maps, one per
// type; user_data is the mapping. Each asks the caller's function for every
// input id behind the output id and combines the answers; always 0.
int drv_sizemap_point_size_eval(int id, double *size, void *user_data);                          // 1
int drv_sizemap_edge_size_eval(int id, double t, double *size, void *user_data);                 // 2
int drv_sizemap_face_size_eval(int id, const double *uv, double *size, void *user_data);         // 3
int drv_sizemap_face_values4_eval(int id, double *a, double *b, double *c, double *d, void *user_data);  // 5
int drv_sizemap_edge_values4_eval(int id, double *a, double *b, double *c, double *d, void *user_data);  // 6
int drv_sizemap_edge_int_eval(int id, int *n, void *user_data);                                  // 10
int drv_sizemap_edge_pair_eval(int id, void **p, void **q, void *user_data);                     // 11
int drv_sizemap_point_values2_eval(int id, double *a, double *b, void *user_data);               // 12

// Rebuilds a size map of the input CAD (types 1, 2, 3, 5, 6, 10, 11, 12) on
// the output CAD: 0 with the new map; -1 for another type; -5; or the
// failing status of a getter or of setting the delete function. The new
// map is null on failure.
int drv_sizemap_transfer(drv_cad *cad, quorvane_sizemap_t *input, quorvane_cad_t *output_cad,
                         quorvane_sizemap_t **output);

// The same for an element generation map of type 2.
int drv_element_generation_map_transfer(drv_cad *cad, quorvane_element_generation_map_t *input,
                                        quorvane_cad_t *output_cad, quorvane_element_generation_map_t **output);
int drv_element_generation_map_face_eval(int id, int *value, void *user_data);

#endif
