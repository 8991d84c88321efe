/*
 * Checks the session base, the debug and side file functions and the parameter table. Sessions
 * talk to a fake port whose fake_deliver appends each message to the global g_delivered before
 * calling the callback, so a test reads the last entry to see what left the session, and clears
 * the list first when it counts entries. The file tests work in the current directory and remove
 * names left by an earlier run where these would get in the way. The parameter tests run lists of
 * cases, and those sharing one param_table depend on their order, because a refused value must
 * leave the last accepted one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/session/param_table.h"
#include "common/session/session_base.h"
#include "common/session/debug_file.h"
#include "testing/decimal_comma.h"

namespace {

// A stand-in for the core: records what a session delivers.
struct Delivered {
  int code;
  std::string sender, text;
  // A copy of the data, since progress passes the address of its own parameter, which is gone once
  // the call returns.
  std::vector<double> reals;
};
// Has no lock of its own: senders on several threads rely on the session's callback lock to keep
// the appends apart.
std::vector<Delivered> g_delivered;

int fake_deliver(void *, qv::generic_callback callback, void *user_data, const char *sender, int code,
                 const char *text, const int *, int, const double *reals, int real_count) {
  // Recorded before the callback runs, so a message sent from inside the callback lands after the
  // one that caused it. With a null pointer and a count of 0 the range is empty.
  g_delivered.push_back({code, sender, text, std::vector<double>(reals, reals + real_count)});
  // The cast must name the type the test's callback really has, int (*)(void *). Without a
  // callback the status is 0.
  return callback ? reinterpret_cast<int (*)(void *)>(callback)(user_data) : 0;
}
int fake_poll(qv::generic_callback callback, void *user_data, int *stop) {
  // Calls without a null check, because the session asks the port to poll only when it has a
  // callback.
  return reinterpret_cast<int (*)(int *, void *)>(callback)(stop, user_data);
}
// The context has no callbacks of its own, so setting null on a session leaves it with none.
void fake_context(void *, qv::generic_callback *m, void **mu, qv::generic_callback *i, void **iu) {
  *m = nullptr, *mu = nullptr, *i = nullptr, *iu = nullptr;
}
constexpr qv::session_port kPort = {fake_deliver, fake_poll, fake_context};

int returns_seven(void *) { return 7; }
// Counts its calls through user_data and asks to stop from the third on: stop is 0, 0, then 1. The
// status stays 0, so only the stop value can end the run.
int stop_on_third(int *stop, void *user_data) {
  *stop = ++*static_cast<int *>(user_data) >= 3;
  return 0;
}

TEST(SessionBase, SendsTextsAsTheyStandAndReturnsTheCallbackStatus) {
  g_delivered.clear();
  qv::session_base s(kPort, nullptr, "Tester");
  EXPECT_EQ(s.send(-5, "100%s %n"), 0);
  EXPECT_EQ(g_delivered.back().text, "100%s %n");  // never a format
  s.set_message_callback(reinterpret_cast<qv::generic_callback>(returns_seven), nullptr);
  // The "%s" inside the argument must come out unchanged. It would be read as a format if the
  // finished text were formatted a second time as one. The 7 is the callback's own status.
  EXPECT_EQ(s.sendf(3, "file \"%s\" not found", "a%sb"), 7);
  EXPECT_EQ(g_delivered.back().text, "file \"a%sb\" not found");
  EXPECT_EQ(g_delivered.back().sender, "Tester");
  const std::string long_text(2000, 'x');
  s.send(0, long_text.c_str());
  // 2000 characters come out as 511, which leaves one byte of the 512 for the terminator.
  EXPECT_EQ(g_delivered.back().text.size(), qv::session_base::kTextSize - 1);
  s.send_uncut(nullptr, 0, long_text.c_str());  // a banner goes whole
  EXPECT_EQ(g_delivered.back().text, long_text);
  EXPECT_EQ(g_delivered.back().sender, "Tester");
  s.send_uncut("Other", 0, "y");
  EXPECT_EQ(g_delivered.back().sender, "Other");
  // The fourth data argument is the integer count. At -1 the session answers -1 itself, not the
  // callback's 7.
  EXPECT_EQ(s.send_uncut(nullptr, 0, "y", nullptr, -1), -1);
  s.progress(1009001, 12.5);
  EXPECT_EQ(g_delivered.back().reals, std::vector<double>{12.5});
  // The fake context's callback is null, so the next status is 0 again and no longer 7.
  s.set_message_callback(nullptr, nullptr);  // back to the context's
  EXPECT_EQ(s.send(0, "x"), 0);
}

TEST(SessionBase, FormattedTextsWriteNumbersTheSameInEveryLocale) {
  if (!use_decimal_comma_locale()) GTEST_SKIP() << "no locale with a decimal comma";
  g_delivered.clear();
  qv::session_base s(kPort, nullptr, "Tester");
  s.sendf(0, "gradation %g, size %.3f", 1.375, 0.5);
  // Both values are exact in binary, so the expected digits depend on the format and the locale
  // alone.
  EXPECT_EQ(g_delivered.back().text, "gradation 1.375, size 0.500");
  s.progress(9001, 12.5);
  EXPECT_EQ(g_delivered.back().text, "Progress : 12.50%");
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(SessionBase, PollRemembersNothing) {
  qv::session_base s(kPort, nullptr, "T");
  // Starts at a value poll would not write, to show that *stop is set to 0 even without a
  // callback.
  int stop = 5;
  EXPECT_EQ(s.poll(&stop), 0);  // no callback: no stop
  EXPECT_EQ(stop, 0);
  int calls = 0;
  s.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(stop_on_third), &calls);
  for (int k = 1; k <= 3; ++k) {
    // The return value is the callback's status, 0 on the third call too; the request to stop
    // arrives only in stop.
    EXPECT_EQ(s.poll(&stop), 0);
    EXPECT_EQ(stop, k == 3 ? 1 : 0);
  }
  EXPECT_FALSE(s.interrupt_seen());
}

TEST(SessionBase, InterruptIsRememberedOnceSeen) {
  qv::session_base s(kPort, nullptr, "T");
  EXPECT_FALSE(s.interrupted());  // no callback
  int calls = 0;
  s.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(stop_on_third), &calls);
  EXPECT_FALSE(s.interrupted());
  EXPECT_FALSE(s.interrupted());
  // The third call sees the stop and the fourth answers from the remembered flag without asking,
  // which is why the callback's count ends at 3.
  EXPECT_TRUE(s.interrupted());
  EXPECT_TRUE(s.interrupted());
  EXPECT_EQ(calls, 3);
}

TEST(SessionBase, DebugPathsStayInTheDebugDirectory) {
  qv::session_base s(kPort, nullptr, "T");
  char path[64];
  EXPECT_FALSE(s.debug_path("a.mesh", path, sizeof path));  // no directory: no debug files
  EXPECT_FALSE(s.set_debug_directory("does/not/exist"));
  ASSERT_TRUE(s.set_debug_directory("."));
  EXPECT_TRUE(s.debug_path("a.mesh", path, sizeof path));
  EXPECT_STREQ(path, "./a.mesh");
  // Refuses a name that climbs out, one that enters a subdirectory, an empty one and the parent
  // directory itself.
  for (const char *bad : {"../a", "x/y", "", ".."}) EXPECT_FALSE(s.debug_path(bad, path, sizeof path)) << bad;
  char tiny[5];
  // "./long_name.mesh" needs 17 bytes with its terminator, and the buffer has 5.
  EXPECT_FALSE(s.debug_path("long_name.mesh", tiny, sizeof tiny));
}

namespace {
// Gives an empty string for a missing file as well as for an empty one, so a test that expects
// text also proves the file is there.
std::string file_text(const char *name) {
  std::string text;
  if (std::FILE *f = std::fopen(name, "rb")) {
    // The character is held in an int so that a byte of value 255 is not taken for EOF.
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
  }
  return text;
}
// Writes TEXT to F and closes it: false when F is null or the close fails.
bool put(std::FILE *f, const char *text) {
  // Takes over the stream and closes it. The result of the close matters, because a whole side
  // file takes its name only then.
  if (!f) return false;
  std::fputs(text, f);
  return std::fclose(f) == 0;
}
}  // namespace

// Debug files follow the output rule but for links (refused; the rule
// follows them and the link stays): the file a name held under another
// name (an input's hard link) is never written, a pipe is refused without
// waiting for a reader, the old mode stays, "a" keeps what stood.
TEST(SessionBase, DebugFilesFollowTheOutputRule) {
  // Names left by an earlier run would make symlink and link fail, and the "a+" below would add to
  // old text.
  std::remove("plain.txt");
  std::remove("link.txt");
  std::remove("other.txt");
  std::FILE *f = qv::open_debug_file("plain.txt", "a+");
  ASSERT_NE(f, nullptr);
  std::fputs("x", f);
  // Flushed but still open: the text must already be readable under the file's own name.
  std::fflush(f);
  EXPECT_EQ(file_text("plain.txt"), "x");  // a debug copy is read as the run goes
  std::fclose(f);
  ASSERT_EQ(::chmod("plain.txt", 0640), 0);
  ASSERT_TRUE(put(qv::open_debug_file("plain.txt", "a"), "y"));
  EXPECT_EQ(file_text("plain.txt"), "xy");
  struct stat info;
  ASSERT_EQ(::stat("plain.txt", &info), 0);
  // The mask drops the file type bits and leaves the permissions, which must survive the reopening
  // for append.
  EXPECT_EQ(info.st_mode & 07777, 0640u);

  ASSERT_EQ(::symlink("plain.txt", "link.txt"), 0);
  EXPECT_EQ(qv::open_debug_file("link.txt", "w"), nullptr);  // a planted link is never written through
  ASSERT_TRUE(put(qv::open_side_file("link.txt", "w", qv::side_file_kind::whole), "z"));  // the rule follows it
  // The "z" replaced "xy" in the file the link points to.
  EXPECT_EQ(file_text("plain.txt"), "z");
  struct stat link;
  // lstat looks at the link itself, where stat would follow it, so this shows that the link was
  // not replaced by a plain file.
  ASSERT_EQ(::lstat("link.txt", &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));

  // Two names for one file. After "w" on other.txt, plain.txt must still read "z", so other.txt
  // has to end up naming a different file.
  ASSERT_EQ(::link("plain.txt", "other.txt"), 0);
  ASSERT_TRUE(put(qv::open_debug_file("other.txt", "w"), "new"));
  EXPECT_EQ(file_text("plain.txt"), "z");
  EXPECT_EQ(file_text("other.txt"), "new");

  std::remove("pipe.txt");
  ASSERT_EQ(::mkfifo("pipe.txt", 0600), 0);
  // Opening a pipe for writing normally waits for a reader. There is none here, so the test would
  // hang if the open waited.
  for (const char *mode : {"w", "a", "r"}) EXPECT_EQ(qv::open_debug_file("pipe.txt", mode), nullptr) << mode;
  std::remove("pipe.txt");
  // "x" is not a mode open_debug_file accepts, even for a file that exists.
  EXPECT_EQ(qv::open_debug_file("plain.txt", "x"), nullptr);
  f = qv::open_debug_file("plain.txt", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'z');
  std::fclose(f);
  char path[16];
  EXPECT_FALSE(qv::join_debug_path(nullptr, "a", path, sizeof path));
  // "dir/" and the 22 characters of the name need 27 bytes with the terminator, and the buffer has
  // 16.
  EXPECT_FALSE(qv::join_debug_path("dir", "a_name_too_long_for_it", path, sizeof path));
}

// A whole side file takes its name only when closed with everything
// written: the old file is kept until then, and after a failed write.
TEST(SessionBase, WholeSideFilesReplaceOnlyWhenComplete) {
  ASSERT_TRUE(put(std::fopen("whole.txt", "w"), "old"));
  std::FILE *f = qv::open_side_file("whole.txt", "w", qv::side_file_kind::whole);
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  // After the flush the new text has left the stream's buffer, yet the name must still show the
  // old file until the close.
  std::fflush(f);
  EXPECT_EQ(file_text("whole.txt"), "old");
  EXPECT_EQ(std::fclose(f), 0);
  EXPECT_EQ(file_text("whole.txt"), "new");
  // A write past the file size limit fails, and the old file stays.
  struct rlimit before;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  struct rlimit small = before;
  // Only the soft limit is lowered. The hard one stays, so the process may raise the limit back
  // afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  f = qv::open_side_file("whole.txt", "w", qv::side_file_kind::whole);
  ASSERT_NE(f, nullptr);
  const std::string block(8192, 'b');
  std::fwrite(block.data(), 1, block.size(), f);
  // The block of 8192 bytes cannot fit under the limit of 4096. The failure is checked at the
  // close, since that is where the file would have taken its name.
  EXPECT_NE(std::fclose(f), 0);
  ::setrlimit(RLIMIT_FSIZE, &before);
  EXPECT_EQ(file_text("whole.txt"), "new");
  char why[256] = "";
  // A folder cannot be a side file, and the reason comes back in the caller's buffer.
  EXPECT_EQ(qv::open_side_file(".", "w", qv::side_file_kind::whole, qv::side_file_links::follow, why, sizeof why), nullptr);
  EXPECT_STREQ(why, "it is a folder");
}

// The run's files, noted once for the process: a side file never lands on
// one of them, whatever name reaches it.
TEST(SessionBase, SideFilesRefuseTheRunsFilesByAnyName) {
  ASSERT_TRUE(put(std::fopen("in.txt", "w"), "input"));
  ::mkdir("run-dir", 0755);
  ::unlink("run-dir/link-in.txt");
  ::unlink("hard-in.txt");
  ::unlink("link-out.txt");
  ::unlink("out.txt");
  ASSERT_EQ(::link("in.txt", "hard-in.txt"), 0);
  // A relative link target is resolved from the link's own directory, so "../in.txt" inside
  // run-dir is the in.txt created above.
  ASSERT_EQ(::symlink("../in.txt", "run-dir/link-in.txt"), 0);
  // The target does not exist yet: the link dangles, to test an output that is still to come.
  ASSERT_EQ(::symlink("out.txt", "link-out.txt"), 0);
  char text[qv::kOutputTextSize];
  ASSERT_TRUE(qv::input_accepted("in.txt", text, sizeof text));
  // Nothing is refused before the run names an output.
  ASSERT_TRUE(put(qv::open_side_file("in.txt", "a", qv::side_file_kind::live), "!"));
  EXPECT_EQ(file_text("in.txt"), "input!");
  ::unlink("hard-in.txt");
  // Linked again after the append, so that hard-in.txt names the file in.txt stands for now, which
  // is then noted anew.
  ASSERT_EQ(::link("in.txt", "hard-in.txt"), 0);
  ASSERT_TRUE(qv::input_accepted("in.txt", text, sizeof text));
  // From here on the run has an output, and side files are checked against both it and the input.
  ASSERT_TRUE(qv::output_accepted("out.txt", {}, text, sizeof text));
  char why[qv::kOutputTextSize] = "";
  // The same file by its name, another spelling, a hard link, a symbolic link and a path through
  // "..". Comparing names as text would catch only the first.
  for (const char *name : {"in.txt", "./in.txt", "hard-in.txt", "run-dir/link-in.txt", "run-dir/../in.txt"}) {
    for (const char *mode : {"w", "a"})
      EXPECT_EQ(qv::open_side_file(name, mode, qv::side_file_kind::whole, qv::side_file_links::follow, why, sizeof why),
                nullptr)
          << name << " " << mode;
    // The reason gives the name the input was noted under, not the one that was tried.
    EXPECT_STREQ(why, "it is the input in.txt") << name;
  }
  EXPECT_EQ(file_text("in.txt"), "input!");
  // The output, still to come, through a link and by its own name.
  for (const char *name : {"out.txt", "link-out.txt"}) {
    EXPECT_EQ(qv::open_side_file(name, "w", qv::side_file_kind::live, qv::side_file_links::follow, why, sizeof why),
              nullptr)
        << name;
    EXPECT_STREQ(why, "it is the output out.txt") << name;
  }
  // The refused opens must not have created the output, not even through the dangling link.
  EXPECT_NE(::access("out.txt", F_OK), 0);
  EXPECT_TRUE(qv::run_output_name("./out.txt"));
  // run_output_name accepts another spelling of the output's name but not a link to it, although
  // opening that link is refused above.
  EXPECT_FALSE(qv::run_output_name("link-out.txt"));
  EXPECT_TRUE(qv::side_file_refused("run-dir/link-in.txt", why, sizeof why));
  // Forgotten, the input is a plain file again; other files never were.
  qv::forget_run_input("in.txt");
  // hard-in.txt was refused above as the input by another name. Once the input is forgotten it can
  // be written.
  ASSERT_TRUE(put(qv::open_side_file("hard-in.txt", "w", qv::side_file_kind::whole), "new"));
  EXPECT_EQ(file_text("hard-in.txt"), "new");
  EXPECT_FALSE(qv::side_file_refused("other-name.txt", why, sizeof why));
}

TEST(SessionBase, ManyThreadsSendAtOnce) {
  g_delivered.clear();
  qv::session_base s(kPort, nullptr, "T");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) s.send(0, "x");
    });
  // All threads are joined before the list is read, since reading it takes no lock.
  for (std::thread &t : threads) t.join();
  // 8 threads of 200 messages each. Overlapping appends to the unlocked vector could lose some or
  // crash.
  EXPECT_EQ(g_delivered.size(), 1600u);
}

// Counts how many threads are inside at once.
std::atomic<int> g_inside{0}, g_most{0}, g_polls{0};
// Raises g_most to the highest number of threads seen inside. A failed exchange reloads seen and
// tries again, and the loop ends once the stored value is at least now: with now 2 and seen 1 it
// stores 2.
int counts_overlap(int *stop, void *) {
  const int now = ++g_inside;
  for (int seen = g_most; now > seen && !g_most.compare_exchange_weak(seen, now);) {
  }
  // Gives other threads a chance to enter while this one is still counted as inside, so an overlap
  // is more likely to show.
  std::this_thread::yield();
  ++g_polls;
  --g_inside;
  *stop = 0;
  return 0;
}

TEST(SessionBase, SerialisedPollsEnterTheCallbackOneAtATime) {
  g_inside = g_most = g_polls = 0;
  qv::session_base s(kPort, nullptr, "T");
  s.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(counts_overlap), nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      int stop = 1;
      for (int i = 0; i < 500; ++i) s.poll_serialised(&stop);
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(g_polls, 4000);
  // 8 threads of 500 polls make 4000 calls, and at no moment may two of them be inside.
  EXPECT_EQ(g_most, 1);
}

// A callback that sends through its own session, as one that sets a refused
// parameter from inside the callback does: delivered, never a deadlock.
int sends_again(void *user_data) {
  auto *s = static_cast<qv::session_base *>(user_data);
  static int depth = 0;
  // Only the outermost call sends. The inner delivery enters this callback again at depth 1, and
  // without the test each message would send another without end.
  if (depth++ == 0) s->send(2, "inner");
  --depth;
  return 0;
}

TEST(SessionBase, ACallbackMaySendThroughItsOwnSession) {
  g_delivered.clear();
  qv::session_base s(kPort, nullptr, "T");
  s.set_message_callback(reinterpret_cast<qv::generic_callback>(sends_again), &s);
  EXPECT_EQ(s.send(1, "outer"), 0);
  // Exactly two: the callback that runs for "inner" does not send a third.
  ASSERT_EQ(g_delivered.size(), 2u);
  EXPECT_EQ(g_delivered[0].text, "outer");
  EXPECT_EQ(g_delivered[1].text, "inner");
}

// The tests use positions in this list, 1 for gradation and 2 for max_size, so the order of the
// rows matters. kMinOpen makes a gradation of exactly 1 out of range, while verbose accepts both 0
// and 10.
const qv::param_def kSpecs[] = {
    {"verbose", nullptr, qv::param_kind::integer, 0, 10, 0, nullptr, "3"},
    {"gradation", "grad", qv::param_kind::real, 1, 1e30, qv::kMinOpen, nullptr, "1.05"},
    {"max_size", nullptr, qv::param_kind::size, 0, 1e300, qv::kMinOpen | qv::kRelative, nullptr, "0.1r"},
    {"optimisation", nullptr, qv::param_kind::boolean, 0, 1, 0, nullptr, "yes"},
    {"level", nullptr, qv::param_kind::keyword, 0, 1e9, 0, "light|standard|strong", "standard"},
    {"debug_file", nullptr, qv::param_kind::text, 0, 0, 0, nullptr, ""},
};

TEST(ParamTable, AnswersSetAndGetFromOneTable) {
  using R = qv::param_result;
  // The count must match the rows of kSpecs.
  qv::param_table table(kSpecs, 6);
  char text[64];
  ASSERT_TRUE(table.format(2, text, sizeof text));
  EXPECT_STREQ(text, "0.1r");
  struct Case {
    const char *name, *value;
    R result;
    // The parameter's text after the call. Null marks the row whose name is unknown and has
    // nothing to read back.
    const char *read_back;
  } cases[] = {
      {"verbose", "7", R::ok, "7"},
      {"verbose", " +4 ", R::ok, "4"},
      {"verbose", "11", R::out_of_range, "4"},
      {"verbose", "4.5", R::bad_value, "4"},
      {"verbose", "", R::bad_value, "4"},
      {"grad", "1.2", R::ok, "1.2"},
      {"gradation", "1", R::out_of_range, "1.2"},
      {"gradation", "nan", R::bad_value, "1.2"},
      {"max_size", "0.02r", R::ok, "0.02r"},
      {"max_size", "3.5", R::ok, "3.5"},
      {"max_size", "0", R::out_of_range, "3.5"},
      {"max_size", "-5", R::out_of_range, "3.5"},
      {"max_size", "1e-400", R::out_of_range, "3.5"},  // an underflow is a range question
      {"max_size", "1e400", R::out_of_range, "3.5"},
      {"max_size", "2,5", R::bad_value, "3.5"},
      {"optimisation", "FALSE", R::ok, "no"},
      {"optimisation", "maybe", R::bad_value, "no"},
      {"level", "Strong", R::ok, "strong"},
      {"level", "bogus", R::bad_value, "strong"},
      {"debug_file", "a b.txt", R::ok, "a b.txt"},
      {"unknown", "1", R::unknown_name, nullptr},
  };
  // The rows run in order on one table. A refused value keeps the one before it: verbose is set to
  // 4, and after "11" is refused it still reads "4".
  for (const Case &c : cases) {
    // Starts at -2, so that the -1 expected for an unknown name must have been written by set.
    int index = -2;
    EXPECT_EQ(table.set(c.name, c.value, &index), c.result) << c.name << "=" << c.value;
    if (!c.read_back) {
      EXPECT_EQ(index, -1);
      continue;
    }
    ASSERT_TRUE(table.format(index, text, sizeof text));
    EXPECT_STREQ(text, c.read_back) << c.name << "=" << c.value;
  }
  // "strong" is the third word, so its index is 2, and the refused "bogus" after it changed
  // nothing.
  EXPECT_EQ(table.value(table.find("level")).keyword, 2);
  // "0.02r" had set the relative mark, and the later "3.5" must have cleared it.
  EXPECT_TRUE(table.value(table.find("max_size")).relative == false);
}

// Every value is read whole, in decimal: a number with anything after it,
// a hexadecimal one, a fraction or a value beyond the type where an integer
// belongs, an empty text, NaN and infinities are refused, each with its
// reason; words are whole (blanks around them allowed). The definitions
// alone serve a library that keeps its values in its own fields.
TEST(ParamTable, ValuesAreReadWholeWithoutATable) {
  using R = qv::param_result;
  using F = qv::value_fault;
  constexpr unsigned kExact = qv::kExactCase;
  // Every row carries kExactCase, unlike kSpecs, so "Yes", "Safe" and "0.25R" are refused below.
  const qv::param_def defs[] = {
      {"count", "n", qv::param_kind::integer, -2147483648.0, 2147483647.0, kExact, nullptr, "12"},
      {"scale", nullptr, qv::param_kind::real, -1e308, 1e308, kExact, nullptr, "-1"},
      {"size", nullptr, qv::param_kind::size, 0, 1e308, kExact | qv::kMinOpen | qv::kRelative, nullptr, "0.5r"},
      {"flag", nullptr, qv::param_kind::boolean, 0, 1, kExact, nullptr, "yes"},
      {"mode", nullptr, qv::param_kind::keyword, 0, 0, kExact, "safe|aggressive", "-1"},
  };
  struct Case {
    int index;
    const char *text;
    R result;
    double number;
    bool relative;
    // Tells apart two ways to be out of range: "1e300" cannot be read as an integer at all, while
    // "99999999999" reads well and only exceeds the parameter's maximum of 2147483647.
    F fault;
  } cases[] = {
      {0, " 12 ", R::ok, 12, false, F::none},
      {0, "-7", R::ok, -7, false, F::none},
      {0, " 12abc", R::bad_value, 0, false, F::trailing_text},
      {0, "1.55", R::bad_value, 0, false, F::not_an_integer},
      {0, "0x2", R::bad_value, 0, false, F::not_decimal},
      {0, "1e300", R::out_of_range, 0, false, F::out_of_range},
      {0, "99999999999", R::out_of_range, 0, false, F::none},  // read, beyond the parameter's range
      {0, "", R::bad_value, 0, false, F::empty},
      {0, "x1", R::bad_value, 0, false, F::not_a_number},
      {1, "2e0x", R::bad_value, 0, false, F::trailing_text},
      {1, " 0x10", R::bad_value, 0, false, F::not_decimal},
      {1, "1e999", R::out_of_range, 0, false, F::out_of_range},
      {1, "nan", R::bad_value, 0, false, F::not_finite},
      {1, "1,5", R::bad_value, 0, false, F::trailing_text},
      {2, "0.25r", R::ok, 0.25, true, F::none},
      {2, "0.25 r", R::bad_value, 0, false, F::trailing_text},
      {2, "0.25R", R::bad_value, 0, false, F::trailing_text},
      {2, "0r", R::out_of_range, 0, true, F::none},
      {2, "r", R::bad_value, 0, false, F::not_a_number},
      {3, "yes", R::ok, 1, false, F::none},
      {3, " 1 ", R::ok, 1, false, F::none},
      {3, "Yes", R::bad_value, 0, false, F::none},
      {4, "aggressive", R::ok, 0, false, F::none},
      {4, "Safe", R::bad_value, 0, false, F::none},
  };
  for (const Case &c : cases) {
    // A fresh value for each case, so a fault left by the row before cannot pass for this one's.
    qv::param_value v;
    EXPECT_EQ(qv::parse_param(defs[c.index], c.text, v), c.result) << c.text;
    EXPECT_EQ(v.fault, c.fault) << c.text;
    // Number and relative mark are compared only for accepted texts; in the refused rows those
    // columns are not checked. An accepted word keeps its number at 0, as "aggressive" does.
    if (c.result == R::ok) {
      EXPECT_EQ(v.number, c.number) << c.text;
      EXPECT_EQ(v.relative, c.relative) << c.text;
    }
  }

  // The reason a library names in its refusal.
  const struct {
    int index;
    const char *text, *why;
  } reasons[] = {
      {0, "1.5abc", "has characters after the number"},
      {0, "1.55", "is not an integer"},
      {1, "", "is empty"},
      {2, "-1", "is out of range: valid values are above 0"},
      {3, "maybe", "is not one of: yes, no, true, false, 1, 0"},
      {4, "safer", "is not one of: safe, aggressive"},
  };
  for (const auto &r : reasons) {
    qv::param_value v;
    const R result = qv::parse_param(defs[r.index], r.text, v);
    char why[128];
    qv::describe_refusal(defs[r.index], result, v, why, sizeof why);
    // The text follows the definition: "above 0" for size comes from a minimum of 0 with kMinOpen,
    // and the words of mode are listed with commas in place of the bars.
    EXPECT_STREQ(why, r.why) << r.text;
  }
  // The alias finds the same index as the name would, but not in another case.
  EXPECT_EQ(qv::find_param(defs, 5, "n"), 0);
  EXPECT_EQ(qv::find_param(defs, 5, "N"), -1);
  EXPECT_EQ(qv::find_param(defs, 5, "mode"), 4);

  // Defaults as read from their texts; one outside the words kept as a number.
  qv::param_value v;
  qv::read_default(defs[0], v);
  EXPECT_EQ(v.number, 12);
  qv::read_default(defs[2], v);
  EXPECT_EQ(v.number, 0.5);
  EXPECT_TRUE(v.relative);
  qv::read_default(defs[3], v);
  EXPECT_EQ(v.number, 1);
  qv::read_default(defs[4], v);
  // "-1" is neither "safe" nor "aggressive", so no word is chosen and the text is kept as a
  // number.
  EXPECT_EQ(v.keyword, -1);
  EXPECT_EQ(v.number, -1);
}

TEST(ParamTable, CIntegersTakeTheirBaseFromThePrefixAndMustBeWhole) {
  using R = qv::param_result;
  // Unlike parse_param, this reader refuses a blank after the number: "12 " fails here, while " 12
  // " is accepted for the integer parameter above. The lowest long long is written as a
  // subtraction because its digits without the sign do not fit the type.
  const struct {
    const char *text;
    R result;
    long long value;
  } cases[] = {
      {"0x10", R::ok, 16},  {"010", R::ok, 8},          {" -12", R::ok, -12},
      {"12 ", R::bad_value, 0}, {"3x", R::bad_value, 0}, {"", R::bad_value, 0},
      {nullptr, R::bad_value, 0}, {"-9223372036854775808", R::ok, -9223372036854775807LL - 1},
      {"9223372036854775808", R::out_of_range, 0},
  };
  for (const auto &c : cases) {
    long long v = 0;
    // The null case is printed as a word, since streaming a null char pointer is undefined.
    EXPECT_EQ(qv::parse_param_c_integer(c.text, v), c.result) << (c.text ? c.text : "(null)");
    if (c.result == R::ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(ParamTable, NumbersReadTheSameUnderADecimalCommaLocale) {
  const char *locales[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8"};
  const char *set = nullptr;
  for (const char *l : locales)
    if ((set = std::setlocale(LC_ALL, l))) break;
  // setlocale returns null for a locale that is not installed, so set stays null only when all
  // three failed.
  if (!set) GTEST_SKIP() << "no decimal-comma locale installed";
  qv::param_table table(kSpecs, 6);
  EXPECT_EQ(table.set("gradation", "1.375"), qv::param_result::ok);
  // 1.375 is exact in binary, so plain equality is enough.
  EXPECT_EQ(table.value(1).number, 1.375);
  // The comma is refused even where the locale uses it as the decimal mark.
  EXPECT_EQ(table.set("gradation", "1,375"), qv::param_result::bad_value);
  char text[64];
  ASSERT_TRUE(table.format(1, text, sizeof text));
  EXPECT_STREQ(text, "1.375");
  std::setlocale(LC_ALL, "C");
}

}  // namespace

namespace {

TEST(SessionBase, SendAsNamesAnotherSender) {
  g_delivered.clear();
  qv::session_base s(kPort, nullptr, "Lib");
  const double value = 42.5;
  // The other sender name holds for this one message; the next plain send goes out under the
  // session's own name again.
  s.send_as("Lib-Progress", 9001, "Progress", nullptr, 0, &value, 1);
  ASSERT_EQ(g_delivered.size(), 1u);
  EXPECT_EQ(g_delivered[0].sender, "Lib-Progress");
  EXPECT_EQ(g_delivered[0].reals, std::vector<double>{42.5});
  s.send(0, "plain");
  EXPECT_EQ(g_delivered[1].sender, "Lib");
  // A negative count of data is refused, not delivered.
  EXPECT_EQ(s.send(0, "bad", nullptr, -1), -1);
  // Still two entries, so the refused message never reached the port.
  EXPECT_EQ(g_delivered.size(), 2u);
}

TEST(ParamTable, ExactCaseWordsMatchOnlyAsWritten) {
  using R = qv::param_result;
  const qv::param_def defs[] = {
      {"mode", nullptr, qv::param_kind::keyword, 0, 0, qv::kExactCase, "clear|respect", "respect"},
      {"flag", nullptr, qv::param_kind::boolean, 0, 1, qv::kExactCase, nullptr, "no"},
      {"size", nullptr, qv::param_kind::size, 0, 1e300, qv::kExactCase | qv::kRelative, nullptr, "0"},
  };
  qv::param_table table(defs, 3);
  EXPECT_EQ(table.set("mode", "Clear"), R::bad_value);
  EXPECT_EQ(table.set("mode", "clear"), R::ok);
  // The case of the word decides here: "YES" is refused under kExactCase, though "FALSE" was
  // accepted for a boolean without that flag.
  EXPECT_EQ(table.set("flag", "YES"), R::bad_value);
  EXPECT_EQ(table.set("flag", "true"), R::ok);
  EXPECT_EQ(table.set("size", "0.5R"), R::bad_value);
  EXPECT_EQ(table.set("size", "0.5r"), R::ok);
  // The refused "0.5R" must not be what set this: the mark comes from the "0.5r" stored after it.
  EXPECT_TRUE(table.value(2).relative);
}

}  // namespace
