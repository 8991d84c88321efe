/*
 * Gives both settings blocks their defaults by expanding the field lists of xoshare.h into
 * assignments.
 */
#include <cstring>

#include "plexura/xoqms_m/xow.h"

namespace {

template <std::size_t N>
void set_text(char (&field)[N], const char *text) {
  std::strncpy(field, text, N - 1);
  // strncpy writes no terminator when the text has N - 1 characters or more; a field of 8 keeps
  // seven.
  field[N - 1] = '\0';
}

}  // namespace

void init_xow_settings(xow *w) {
  xos_settings &s = w->xos;
// The expansions assign through a local named s, so each function that uses them must declare one.
#define XO_SET_NUMBER(field, default_value) s.field = default_value;
#define XO_SET_TEXT(field, capacity, default_value) set_text(s.field, default_value);
  XOS_INTEGER_SETTINGS(XO_SET_NUMBER)
  XOS_REAL_SETTINGS(XO_SET_NUMBER)
  XOS_TEXT_SETTINGS(XO_SET_TEXT)
  w->hphydef_r = w->hphymin_r = w->hphymax_r = w->hgeomin_r = w->hgeomax_r = w->eps_mesh_r = -1.0;
  w->eps_mesh = -1.0;
}

void init_xo2d_settings(xow *w) {
  xo2d_settings &s = w->xo2d;
  XO2D_INTEGER_SETTINGS_HEAD(XO_SET_NUMBER)
  s.periodic[0] = s.periodic[1] = s.periodic[2] = 0;
  XO2D_INTEGER_SETTINGS_TAIL(XO_SET_NUMBER)
  XO2D_REAL_SETTINGS(XO_SET_NUMBER)
  XO2D_TEXT_SETTINGS(XO_SET_TEXT)
#undef XO_SET_NUMBER
#undef XO_SET_TEXT
}
