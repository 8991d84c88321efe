#ifndef DRAVIK_FIXTURE_H
#define DRAVIK_FIXTURE_H

// Shared by the pre-processor's tests: a context whose messages are
// recorded, and a step table of fakes that log their calls.

#include <map>
#include <string>
#include <vector>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "testing/message_recorder.h"
#include "quorvane/context.h"

namespace dravik_test {

struct Context {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  Context() { recorder.install(context); }
  ~Context() { quorvane_context_delete(context); }
  Context(const Context &) = delete;
  Context &operator=(const Context &) = delete;
};

// What the fakes did and are told to do; reset by install_fakes.
struct FakeLog {
  std::vector<std::string> calls;
  std::map<std::string, int> status;  // a step's result; 0 when absent
  double diagonal = 100.0;
  int removed_undefined_faces = 0;
  bool declare_periodicity = false;
  int failed_periodicities = 0;
  drv_cad *made = nullptr;
};
FakeLog &fakes();

// Puts a fake in every slot of the session's step table.
void install_fakes(drv_session *session);

// Descriptions of the recorded messages, in order.
std::vector<std::string> texts(const qv_test::MessageRecorder &recorder);
// How many recorded descriptions contain the text.
int count_texts(const qv_test::MessageRecorder &recorder, const std::string &text);

}  // namespace dravik_test

#endif
