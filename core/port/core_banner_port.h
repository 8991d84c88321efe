#ifndef QV_CORE_BANNER_PORT_H
#define QV_CORE_BANNER_PORT_H

// The session banner with the core's version heading its module list: the
// banner module sits below the core and takes the version as an argument.

#include "common/banner/session_banner.h"
#include "quorvane/version.h"

inline session_banner_t *session_banner_new(const char *product_name, const char *release_line,
                                            const char *build_date, const char *rights_line) {
  return session_banner_new(product_name, release_line, build_date, rights_line,
                            quorvane_core_get_version_string());
}

#endif
