/*
 * Returns the library's version as numbers and as fixed strings; the number is written out
 * separately in each, so a change has to touch them all.
 */
#include "quorvane/version.h"

#include "maker_block.h"

namespace {
constexpr char kVersionString[] = "Quorvane-Core 1.0-0";
// The date and time are those of this file's own compilation.
constexpr char kIdentString[] =
    "$QuorvaneCore: 1.0-0 (" QV_RELEASE_MONTH ") Quorvane-Core, all rights reserved $\n"
    "$QuorvaneCore: " QV_MAKER_RIGHTS " $\n"
    "$QuorvaneCore: Compiled " __DATE__ " " __TIME__ " GMT on Linux $";
}  // namespace

extern "C" {
int quorvane_core_get_version_major(void) { return 1; }
int quorvane_core_get_version_minor(void) { return 0; }
int quorvane_core_get_version_patch(void) { return 0; }
const char *quorvane_core_get_version_string(void) { return kVersionString; }
const char *quorvane_core_get_version_ident_string(void) { return kIdentString; }
}
