#ifndef QV_HEX_MESSAGES_H
#define QV_HEX_MESSAGES_H

// Messages of the hexa library: information and errors under the sender
// "HEXA", progress under "QV-HEXA". Every call of the application's
// callback goes through the session base, which serialises them per
// session (the progress thread and the caller's thread both send).

#include <cstdint>

struct hex_kernel;
namespace qv {
class session_base;
}

// Where the kernel's texts go, handed to the kernel record by the session
// that owns it: the session's sending base and its verbosity parameter.
// A null sink drops every text.
struct hex_sink {
  qv::session_base *base;
  const std::int32_t *verbose;
  // A run whose mesh may be set aside for the one in hand (the refined
  // second run): its errors go out as warnings, the compute not failing.
  bool trial = false;
};

// The session's verbosity as the sink sees it, 0 without one.
inline int hex_sink_verbose(const hex_sink *sink) { return sink && sink->verbose ? *sink->verbose : 0; }

constexpr int kHexProgressCode = 4009001;
constexpr int kHexUnknownParameter = -4004000;
constexpr int kHexInvalidValue = -4004300;
constexpr int kHexParameterWarning = 4004300;
constexpr int kHexOctreeMemoryStop = 4008303;  // the octree's refinement stopped by the machine's memory
constexpr int kHexRegionOffVolume = 4008304;   // a region's volume off its shell's  // a value accepted and changed, or one that changes nothing
constexpr int kHexOverlapWarning = 4008305;    // hexahedra reaching into each other, handed out as asked
constexpr int kHexMissingLayerRefs = -4004401;
constexpr int kHexProgressStages = 14;

int hex_send_message(const hex_sink *sink, int code, const char *text);
// A text of a fixed format of ours; arguments are cut at 511 characters.
int hex_sendf(const hex_sink *sink, int code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int hex_send_progress(const hex_sink *sink, double value, const char *text);
int hex_send_message_with_data(const hex_sink *sink, int code, const int *ints, int n_ints,
                               const double *reals, int n_reals, const char *text);
// Information line at verbose >= level.
void hex_say(hex_kernel *kernel, int level, const char *text);

// The four-message header of a run section; `first` for the first one.
void hex_section_header(hex_kernel *kernel, const char *title, bool first);

// Progress over the 14 equal stages; 0 before a stage has set its counters.
double hex_progress_value(int stage, int step, int steps);
// Body of the progress task: one message a second until progress_stop,
// at least one.
void hex_progress_thread(void *kernel);
// Starts and stops the progress task around a pipeline.
void hex_progress_start(hex_kernel *kernel);
void hex_progress_end(hex_kernel *kernel);
// Sets the stage counters (stage, step, steps) when progress is on.
void hex_progress_set(hex_kernel *kernel, int stage, int step, int steps);

#endif
