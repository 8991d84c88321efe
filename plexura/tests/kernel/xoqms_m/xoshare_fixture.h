/*
 * Gives the tests of the older path a live session and the file helpers they feed readers with.
 * SetUp makes a context, attaches the recorder, opens the session and exposes its work structure
 * as w; a test then calls the unit on w and inspects w->error and the recorded messages. One w
 * serves a whole test, so clear() has to run between cases or an earlier error and its messages
 * would show up in the next.
 */
#ifndef QV_TEST_XOSHARE_FIXTURE_H
#define QV_TEST_XOSHARE_FIXTURE_H

// A surface mesher session whose work structure the older path's shared
// unit runs on, with every message recorded, and small file helpers.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pipeline/outside_entries.h"
#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/kernel/xoqms_m/xoshare_tokens.h"
#include "quorvane/plexura.h"
#include "testing/message_recorder.h"

namespace xoshare_test {

struct Shared : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_plexura_session_t *session = nullptr;
  xow *w = nullptr;
  qv_test::MessageRecorder recorder;

  // The outside entries of the session; null: the library's.
  virtual const pxr_outside_entries *entries() const { return nullptr; }
  void SetUp() override {
    context = quorvane_context_new();
    // Installed before the session exists, so that messages sent while it is created are caught
    // too; they are dropped at the end of SetUp.
    recorder.install(context);
    session = entries() ? pxr_session_new_with_entries(context, entries()) : quorvane_plexura_session_new(context);
    ASSERT_NE(session, nullptr);
    w = session->work;
    w->xos.verb = 0;
    w->xo2d.verb = 0;
    recorder.messages.clear();
  }
  void TearDown() override {
    // The session was made from the context, so it goes first.
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
  }

  std::string text() const { return recorder.text(); }
  bool said(const std::string &line) const {
    for (const auto &m : recorder.messages)
      if (m.description == line) return true;
    return false;
  }
  int status() const { return w->error.status; }
  void clear() {
    w->error = {};
    recorder.messages.clear();
  }
};

inline void write_text(const std::string &name, const std::string &content) {
  std::FILE *f = std::fopen(name.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
}

// A stream over a text, closed with the holder.
struct Stream {
  std::FILE *file;
  explicit Stream(const std::string &content) {
    file = std::tmpfile();
    std::fwrite(content.data(), 1, content.size(), file);
    // Back to the first byte, as the reader starts where the write left the position.
    std::rewind(file);
  }
  ~Stream() { std::fclose(file); }
  Stream(const Stream &) = delete;
  Stream &operator=(const Stream &) = delete;
  operator std::FILE *() const { return file; }
};

// A file that cannot be opened gives an empty string, so a comparison with the expected content
// fails instead of the helper.
inline std::string read_text(const std::string &name) {
  std::string out;
  if (std::FILE *f = std::fopen(name.c_str(), "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

}  // namespace xoshare_test

#endif
