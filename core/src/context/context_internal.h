#ifndef QV_CONTEXT_INTERNAL_H
#define QV_CONTEXT_INTERNAL_H

// What the core's own objects need of the context beyond the exported
// interface.

#include "quorvane/context.h"

namespace qv {

// Attaches an object whose release the context runs in two steps: its
// destructor in turn with every other attached object (newest first), its
// finalizer once all of them have run. For objects that others may still
// reach from their own destructors. 0; -1 for a NULL context or one being
// deleted; -5 when memory runs out (nothing attached).
int context_attach_object_in_two_steps(quorvane_context_t *context, void *object,
                                       quorvane_destructor_t destructor, quorvane_destructor_t finalizer);

// True while the context runs the destructors of its attached objects: an
// object released meanwhile is left for the context to destroy.
bool context_being_deleted(const quorvane_context_t *context);

}  // namespace qv

#endif
