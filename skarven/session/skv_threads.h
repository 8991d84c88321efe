#ifndef SKV_THREADS_H
#define SKV_THREADS_H

// The threads build's run: subdomain tasks on a worker pool, then on the
// calling thread the region classes between the phases, the global
// numbering, the input tags, the per-subdomain results and the merged mesh.

#include "skarven/session/skv_pool.h"
#include "skarven/session/skv_subdomain.h"

// The three task bodies: the operation's status in task->result; 0.
int skv_task_run_split(void *task);
int skv_task_run_required(void *task);
int skv_task_run_final(void *task);

// The task bodies a run pushes; the tests put their own in.
struct skv_task_bodies {
  skv_task_callback split, required, final;
};
extern const skv_task_bodies skv_default_task_bodies;

// 0 or the first failure met.
int skv_threads_mesh_driver(skv_session *session);
int skv_threads_mesh_driver_with(skv_session *session, const skv_task_bodies *bodies);

// Each over the driver's list of subdomains in phase-1 order; 0, -5 or the
// failing call's status.
int skv_threads_merge_interfaces(skv_session *session, skv_subdomain **list, int count);
int skv_threads_global_numbering(skv_session *session, skv_subdomain **list, int count);
int skv_threads_fill_tags(skv_session *session, skv_subdomain **list, int count);
int skv_threads_merge_mesh(skv_session *session, skv_subdomain **list, int count);

inline constexpr char kSkvNoClosedVolume[] =
    "No closed volume to mesh: every region of the input touches the outside\n";

#endif
