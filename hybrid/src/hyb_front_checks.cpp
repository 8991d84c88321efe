#include "hybrid/src/hyb_front_checks.h"

#include "hybrid/kernel/checks/hyb_checks.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_messages.h"

int hyb_check_front_orientation(quorvane_hybrid_session_t *session, const hyb_front *front) {
  if (!front) return -1;
  if (front->nonmanifold == 1) hyb_send_message(session, 8005301, "incompatible data (non-manifold) \n");
  if (session->working_mesh && session->verbose > 4) {
    const double volume = hyb_front_apparent_volume(session->working_mesh, front);
    hyb_send_messagef(session, 0, "      ** apparent volume %f \n", volume);
    hyb_send_message(session, 0, "      ** check orientation \n ");
  }
  if (hyb_front_orientation_conflict(front) == 1)
    hyb_send_message(session, -8005350, "orientation problems detected \n ");
  return 0;
}
