#ifndef QV_CLEANER_HOLE_LOCK_H
#define QV_CLEANER_HOLE_LOCK_H

// The hole-filling lock: one process-wide mutex, made once and never freed,
// that serialises the patch mesher's process-wide state (its glue values and
// work memory) and the count of live cleaner sessions.

struct plp_shared_mutex;

// The lock; null only when it could not be made (then nothing is serialised).
plp_shared_mutex *cln_hole_filling_lock();

class cln_hole_lock_guard {
 public:
  cln_hole_lock_guard();
  ~cln_hole_lock_guard();
  cln_hole_lock_guard(const cln_hole_lock_guard &) = delete;
  cln_hole_lock_guard &operator=(const cln_hole_lock_guard &) = delete;

 private:
  plp_shared_mutex *lock_;
};

// Live sessions, counted under the lock: the work memory is freed only when
// the last one goes.
void cln_session_opened();
// Drops one; true when no other session is alive (called under the lock).
bool cln_session_closed_last();

#endif
