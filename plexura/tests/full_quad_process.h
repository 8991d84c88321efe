#ifndef QV_PLEXURA_TEST_FULL_QUAD_PROCESS_H
#define QV_PLEXURA_TEST_FULL_QUAD_PROCESS_H

// Full quadrangles ("q1.1") through the current pipeline. The session sends
// a full_quad run to the deprecated pipeline, so the process is switched to
// full quadrangles once it has started, before its edges are meshed (the
// edge mesher then gives every line an even count).

#include <cstdio>

#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/pxr_process.h"

namespace full_quad_test {

inline int init_full_quads(plexura_process *process) {
  const int status = pxr_default_outside_entries()->plexura_process_init(process);
  std::snprintf(process->element_kind, kPxrElementKindSize, "q1.1");
  process->flags &= ~kPxrProcessFaceMesher;
  for (int i = 0; process->cad_state && i < process->cad_state->face_count; ++i)
    std::snprintf(process->cad_state->faces[i].element_kind, kPxrElementKindSize, "q1.1");
  return status;
}

// The library's entries with the process switched as above.
inline pxr_outside_entries full_quad_entries() {
  pxr_outside_entries e = *pxr_default_outside_entries();
  e.plexura_process_init = init_full_quads;
  return e;
}

}  // namespace full_quad_test

#endif
