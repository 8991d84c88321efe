#ifndef QV_TETRA_CHECK_INTERRUPT_H
#define QV_TETRA_CHECK_INTERRUPT_H

#include <cstdint>

// The check every stage loop of the kernel calls: 1 when the running stage
// must stop (the application asked for it, or an error is pending), else 0.
// The errors 3103 to 3107 are reported and tolerated while their count
// stays within MAXERRSTOP (-1 tolerates none).
std::int64_t tet_check_interrupt(std::int64_t k);

#endif
