#ifndef SKV_STATUS_H
#define SKV_STATUS_H

// The statuses the kernel and the sessions return, on their own so that the
// sessions' plumbing (pool, messages, results) names them without the kernel.

constexpr int SKV_OK = 0;
constexpr int SKV_ERROR = -1;
constexpr int SKV_NOMEM = -5;
constexpr int SKV_INTERRUPTED = -200;

#endif
