#ifndef QV_HYB_FRONT_CHECKS_H
#define QV_HYB_FRONT_CHECKS_H

// The orientation check of a layer front, reported through the session.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/src/hyb_session.h"

// Warns of a non-manifold front, reports its apparent volume (verbose above
// 4) and sends an error when adjacent faces disagree in orientation (on a
// non-manifold front, faces along an edge: as many run one way as the
// other). -1 for a null front, 0 otherwise: the run goes on.
int hyb_check_front_orientation(quorvane_hybrid_session_t *session, const hyb_front *front);

#endif
