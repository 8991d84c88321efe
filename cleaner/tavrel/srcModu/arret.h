#ifndef QV_CLEANER_TAVREL_ARRET_H
#define QV_CLEANER_TAVREL_ARRET_H

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// The stop routine ("arret", stop): writes "ARRET NORMAL" (code 0) or
// "WRONG STOP, CODE" and the code on the print unit and leaves the run
// through the error exit. It never ends the process: with no run under way
// it returns and its caller sees the failure.
void arret(word code);

// A stop without a message, the same way out.
void pm_plain_stop();

}  // namespace tavrel

#endif
