#ifndef QUORVANE_STATUS_H
#define QUORVANE_STATUS_H

/* The integer every exported function returns. A status returned by a user
 * callback is passed through unchanged; libraries may add negative codes of
 * their own. */
#define QUORVANE_STATUS_OK 0
#define QUORVANE_STATUS_ERROR (-1)
#define QUORVANE_STATUS_NOMEM (-5)

typedef int quorvane_status_t;

#endif
