#ifndef QV_HEX_TIMER_H
#define QV_HEX_TIMER_H

// Wall-clock stopwatch: toggling a slot holding an accumulated time E
// starts it (slot = t1 - E), toggling again adds the interval (E + t2 - t1).
// The slot reads as elapsed seconds after an even number of toggles.
double hex_timer_toggle(double *slot);

#endif
