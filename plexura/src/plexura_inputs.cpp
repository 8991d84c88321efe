// What a surface mesher session meshes: a CAD model, a discrete CAD or a
// surface mesh, the size callbacks and size maps, and the element
// generation map. The session borrows every object; the application keeps
// them alive until the session is deleted.

#include "plexura/kernel/pipeline/plexura_session.h"

namespace {

struct MapPlace {
  int slot;      // size-map slot, or -1 when the map object is not kept
  int callback;  // callback pair, or -1 when the map has none
};

// Where a map of each type goes; {-1, -1} refuses the type.
MapPlace place_of(int type) {
  switch (type) {
    case 3:
      return {kPxrMapType3, kPxrCallbackFace};
    case 2:
      return {kPxrMapType2, kPxrCallbackEdge};
    case 1:
      return {kPxrMapType1, kPxrCallbackPoint};
    case 5:
      return {kPxrMapType5, kPxrCallbackType5};
    case 6:
      return {kPxrMapType6, kPxrCallbackType6};
    case 12:
      return {kPxrMapType12, kPxrCallbackType12};
    case 11:
      return {kPxrMapType11, kPxrCallbackType11};
    case 10:
      return {kPxrMapType10, kPxrCallbackType10};
    case 7:
      return {-1, kPxrCallbackType7};
    case 9:
      return {-1, kPxrCallbackType9};
    case 4:
      return {kPxrMapType4, -1};
    case 13:
      return {kPxrMapType13, -1};
    case 14:
      return {kPxrMapType14, -1};
    default:
      return {-1, -1};
  }
}

quorvane_status_t set_pair(quorvane_plexura_session_t *session, int pair, quorvane_sizemap_fn function,
                           void *user_data) {
  if (!session) return QUORVANE_STATUS_ERROR;
  session->size_callbacks[pair] = {function, user_data};
  return QUORVANE_STATUS_OK;
}

}  // namespace

int pxr_make_iso_size_maps(quorvane_plexura_session_t *session) {
  static constexpr struct {
    int pair, slot, type;
  } kIsoMaps[] = {{kPxrCallbackFace, kPxrMapType3, 3},
                  {kPxrCallbackEdge, kPxrMapType2, 2},
                  {kPxrCallbackPoint, kPxrMapType1, 1}};
  for (const auto &m : kIsoMaps) {
    const pxr_size_callback &pair = session->size_callbacks[m.pair];
    if (!pair.function || session->size_maps[m.slot]) continue;
    quorvane_sizemap_t *map = quorvane_sizemap_new(session->cad, m.type, pair.function, pair.user_data);
    if (!map) return QUORVANE_STATUS_NOMEM;
    pxr_keep_made_map(session, map);
    session->size_maps[m.slot] = map;
  }
  return QUORVANE_STATUS_OK;
}

extern "C" {

quorvane_status_t quorvane_plexura_set_cad(quorvane_plexura_session_t *session, quorvane_cad_t *cad) {
  if (!session || session->cad) return QUORVANE_STATUS_ERROR;
  session->cad = cad;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_set_mesh(quorvane_plexura_session_t *session, quorvane_mesh_t *mesh) {
  if (!session || session->input_mesh) return QUORVANE_STATUS_ERROR;
  session->input_mesh = mesh;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_set_dcad(quorvane_plexura_session_t *session, quorvane_dcad_t *dcad) {
  if (!session || !dcad || session->cad || session->dcad) return QUORVANE_STATUS_ERROR;
  quorvane_cad_t *cad = nullptr;
  if (quorvane_status_t status = quorvane_dcad_get_cad(dcad, &cad); status != QUORVANE_STATUS_OK)
    return status;
  session->dcad = dcad;
  return quorvane_plexura_set_cad(session, cad);
}

quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_face(quorvane_plexura_session_t *session,
                                                            quorvane_plexura_iso_cad_face_fn function,
                                                            void *user_data) {
  return set_pair(session, kPxrCallbackFace, reinterpret_cast<quorvane_sizemap_fn>(function), user_data);
}

quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_edge(quorvane_plexura_session_t *session,
                                                            quorvane_plexura_iso_cad_edge_fn function,
                                                            void *user_data) {
  return set_pair(session, kPxrCallbackEdge, reinterpret_cast<quorvane_sizemap_fn>(function), user_data);
}

quorvane_status_t quorvane_plexura_set_sizemap_iso_cad_point(quorvane_plexura_session_t *session,
                                                             quorvane_plexura_iso_cad_point_fn function,
                                                             void *user_data) {
  return set_pair(session, kPxrCallbackPoint, reinterpret_cast<quorvane_sizemap_fn>(function), user_data);
}

quorvane_status_t quorvane_plexura_set_sizemap(quorvane_plexura_session_t *session, quorvane_sizemap_t *map) {
  if (!session || !map) return QUORVANE_STATUS_ERROR;
  int type = 0;
  void *user_data = nullptr;
  quorvane_sizemap_fn function = nullptr;
  quorvane_status_t status = quorvane_sizemap_get_type(map, &type);
  if (status == QUORVANE_STATUS_OK) status = quorvane_sizemap_get_user_data(map, &user_data);
  if (status == QUORVANE_STATUS_OK) status = quorvane_sizemap_get_function(map, &function);
  if (status != QUORVANE_STATUS_OK) return status;
  const MapPlace place = place_of(type);
  if (place.slot < 0 && place.callback < 0) return QUORVANE_STATUS_ERROR;
  if (place.slot >= 0) {
    session->size_maps[place.slot] = map;
  }
  if (place.callback >= 0) session->size_callbacks[place.callback] = {function, user_data};
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_set_element_generation_map(quorvane_plexura_session_t *session,
                                                              quorvane_element_generation_map_t *map) {
  if (!session || !map) return QUORVANE_STATUS_ERROR;
  int type = 0;
  if (quorvane_status_t status = quorvane_element_generation_map_get_type(map, &type);
      status != QUORVANE_STATUS_OK)
    return status;
  if (type != 2) return QUORVANE_STATUS_ERROR;
  if (session->owned & kPxrOwnsElementGenerationMap)
    quorvane_element_generation_map_delete(session->element_generation_map);
  session->element_generation_map = map;
  session->owned &= ~kPxrOwnsElementGenerationMap;
  return QUORVANE_STATUS_OK;
}

quorvane_status_t quorvane_plexura_data_set_cad(quorvane_plexura_session_t *session, quorvane_cad_t *cad) {
  return quorvane_plexura_set_cad(session, cad);
}

quorvane_status_t quorvane_plexura_data_set_dcad(quorvane_plexura_session_t *session, quorvane_dcad_t *dcad) {
  return quorvane_plexura_set_dcad(session, dcad);
}

quorvane_status_t quorvane_plexura_data_set_sizemap(quorvane_plexura_session_t *session,
                                                    quorvane_sizemap_t *map) {
  return quorvane_plexura_set_sizemap(session, map);
}

quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_face(quorvane_plexura_session_t *session,
                                                                 quorvane_plexura_iso_cad_face_fn function,
                                                                 void *user_data) {
  return quorvane_plexura_set_sizemap_iso_cad_face(session, function, user_data);
}

quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_edge(quorvane_plexura_session_t *session,
                                                                 quorvane_plexura_iso_cad_edge_fn function,
                                                                 void *user_data) {
  return quorvane_plexura_set_sizemap_iso_cad_edge(session, function, user_data);
}

quorvane_status_t quorvane_plexura_data_set_sizemap_iso_cad_point(quorvane_plexura_session_t *session,
                                                                  quorvane_plexura_iso_cad_point_fn function,
                                                                  void *user_data) {
  return quorvane_plexura_set_sizemap_iso_cad_point(session, function, user_data);
}

}  // extern "C"
