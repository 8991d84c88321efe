// The stages this build does not hold yet: each marks itself not run and
// leaves the mesh as it found it.

#include <cstdlib>

#include "common/support/qv_memory.h"
#include "plexura/pondrake_m/pondrake.h"

namespace {

void pending(pondrake_work *w, pdk_stage stage) { w->not_run |= stage; }

}  // namespace

void pdk_encode_mesh(pondrake_mesh *, pondrake_work *w, pdk_encoding *, int) { pending(w, kPdkStageCompare); }
void pdk_compare_meshes(pondrake_mesh *, pondrake_work *w, pdk_encoding *, pdk_encoding *) {
  pending(w, kPdkStageCompare);
}
void pdk_free_encoding(pdk_encoding *e) {
  quorvane_free(e->first);
  quorvane_free(e->second);
  e->first = e->second = nullptr;
}
