/*
 * Writes a stop message chosen by the code, then leaves through the error exit that both stop
 * routines share.
 */
#include "cleaner/tavrel/srcModu/arret.h"

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"

namespace tavrel {

void arret(word code) {
  word unit = pm_system_value("IMPRIMANTE");
  if (code == 0) pm_write_list(unit, {"ARRET NORMAL"});
  else pm_write_list(unit, {"WRONG STOP, CODE ", code});
  pm_error_exit();
}

void pm_plain_stop() { pm_error_exit(); }

}  // namespace tavrel
