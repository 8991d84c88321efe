#ifndef QV_PLEXURA_TEST_LEGACY_FIXTURE_H
#define QV_PLEXURA_TEST_LEGACY_FIXTURE_H

// The shared unit's session fixture with an empty CAD model in its context
// for the deprecated pipeline's tables.

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"

namespace legacy_test {

struct LegacySession : xoshare_test::Shared {
  quorvane_cad_t *cad = nullptr;

  void SetUp() override {
    Shared::SetUp();
    cad = quorvane_cad_new(context);
  }
};

}  // namespace legacy_test

#endif
