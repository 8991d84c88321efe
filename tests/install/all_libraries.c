/* Every installed header, and one function of every library, so each
 * imported target must bring its library and what that library needs. */
#include <stdio.h>
#include "quorvane.h"
#include "quorvane/adapt.h"
#include "quorvane/cleaner.h"
#include "quorvane/hexa.h"
#include "quorvane/hybrid.h"
#include "quorvane/lissora.h"
#include "quorvane/mpi.h"
#include "quorvane/plexura.h"
#include "quorvane/proximity.h"
#include "quorvane/skarven.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "quorvane/vortel.h"

/* Converts the addresses of eleven functions to one pointer type so that they fit a single array,
   which makes the linker resolve each name, then counts the entries that are not null. Nothing is
   called through the array; the core version string is the one library call made. */
typedef void (*function_t)(void);

int main(void) {
  const function_t functions[] = {
      (function_t)quorvane_core_get_version_major,   (function_t)quorvane_tetra_get_version_major,
      (function_t)quorvane_plexura_get_version_major, (function_t)quorvane_hexa_get_version_major,
      (function_t)quorvane_hybrid_get_version_major, (function_t)quorvane_cleaner_session_new,
      (function_t)quorvane_skarven_get_version_major, (function_t)quorvane_adapt_get_version_major,
      (function_t)quorvane_lissora_session_new,      (function_t)quorvane_mpi_size,
      (function_t)quorvane_malloc};
  size_t found = 0;
  /* Each comparison adds 1 or 0, so eleven resolved entries give 11, the array's length, and
     status 0. */
  for (size_t i = 0; i < sizeof functions / sizeof functions[0]; ++i) found += functions[i] != NULL;
  printf("%zu libraries, core %s\n", found, quorvane_core_get_version_string());
  return found == sizeof functions / sizeof functions[0] ? 0 : 1;
}
