#ifndef QV_HEXA_RUN_DRIVER_H
#define QV_HEXA_RUN_DRIVER_H

// The run driver of a compute: the stop's catch, the timers, the imports,
// the progress task and one of the two pipelines.

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/src/hexa_session.h"

constexpr int kHexStagesMissing = -4005000;  // a stage the settings ask for is not in this build
constexpr int kHexInvalidResult = -4005001;  // the result keeps invalid hexahedra
constexpr int kHexNoWorkers = -4005002;       // the worker pool cannot be started
constexpr int kHexNotFiniteResult = -4005009;  // a vertex of the result at no finite place

// 0 with the result stored in the session, or -1. A failed run gives back
// the tracked blocks it took; the previous result stays.
int hex_run(quorvane_hexa_session_t *session);

hex_mesh *hex_pipeline_body_fitting(hex_kernel *kernel, hex_mesh *surface, hex_mesh *size_mesh);
hex_mesh *hex_pipeline_cartesian(hex_kernel *kernel, hex_mesh *surface, hex_mesh *size_mesh);

#endif
