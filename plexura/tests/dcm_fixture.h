#ifndef QV_PLEXURA_TEST_DCM_FIXTURE_H
#define QV_PLEXURA_TEST_DCM_FIXTURE_H

// An edge mesher over a CAD model built by the test.

#include <gtest/gtest.h>

#include <memory>

#include "plexura/tests/dcm_backmaps.h"
#include "plexura/kernel/edges/dcm.h"
#include "quorvane.h"
#include "core/port/core_session_port.h"
#include "testing/message_recorder.h"

namespace dcm_test {

struct LoadTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  quorvane_dcad_t *dcad = nullptr;
  dcm *d = nullptr;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    cad = quorvane_cad_new(context);
  }
  void TearDown() override {
    dcm_delete(d);
    if (dcad) quorvane_dcad_delete(dcad);
    quorvane_context_delete(context);
  }
  int load() {
    d = dcm_create(cad, dcad);
    return dcm_load_cad(d);
  }
  // Sends the edge mesher's messages to `recorder` through a base of the test's own.
  std::unique_ptr<qv::session_base> base;
  void record_messages(qv_test::MessageRecorder &recorder) {
    base = std::make_unique<qv::session_base>(qv::kCoreSessionPort, context, "ondrel");
    base->set_message_callback(reinterpret_cast<qv::generic_callback>(qv_test::MessageRecorder::callback), &recorder);
    d->base = base.get();
  }
  const dcm_point &start(const dcm_segment *s) const { return d->points[s->start]; }
  const dcm_point &end(const dcm_segment *s) const { return d->points[s->end]; }
};

}  // namespace dcm_test

#endif
