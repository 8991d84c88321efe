#ifndef QV_HEXA_OUTPUT_MESH_H
#define QV_HEXA_OUTPUT_MESH_H

// The result handed to the caller: a core mesh whose getters read the
// session's current result. The mesh may outlive the session; it reaches
// it through a shared anchor that the session clears when it goes, after
// which counts read 0 and every other getter -1.

#include "hexa/src/hexa_session.h"

struct hex_output_anchor;

// Cuts the session loose from its output mesh (session deletion).
void hex_output_detach(quorvane_hexa_session_t *session);

#endif
