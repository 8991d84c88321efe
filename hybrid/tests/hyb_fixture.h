/*
 * Gives each test its own context with recorded messages and one session built on it, plus a
 * shorthand for that session's parameters.
 */
#ifndef QV_HYB_FIXTURE_H
#define QV_HYB_FIXTURE_H

// A context with a message recorder and one hybrid session in it.

#include <gtest/gtest.h>

#include "hybrid/src/hyb_session.h"
#include "quorvane/context.h"
#include "testing/message_recorder.h"

struct HybridSessionTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_hybrid_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    ASSERT_NE(context, nullptr);
    recorder.install(context);
    session = quorvane_hybrid_session_new(context);
    ASSERT_NE(session, nullptr);
    // Drops anything recorded during session creation, so a test sees only what its own calls
    // send.
    recorder.messages.clear();
  }
  void TearDown() override {
    // The session goes before the context it was made from.
    quorvane_hybrid_session_delete(session);
    quorvane_context_delete(context);
  }
  int set(const char *name, const char *value) { return quorvane_hybrid_set_param(session, name, value); }
};

#endif
