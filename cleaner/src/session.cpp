// The cleaner session: creation and deletion, callbacks and banners, the
// message emitters and report hooks, the check and fix runs, the clocks.

#include "cleaner/src/session.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "cleaner/src/guard.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/hole_lock.h"
#include "cleaner/kernel/clean/pending.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/plane_contacts.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "common/banner/session_banner.h"
#include "core/port/core_banner_port.h"
#include "maker_block.h"
#include "quorvane/alloc.h"
#include "quorvane/message.h"

namespace {

constexpr char kProductName[] = "QV-CLEANER";
constexpr char kReleaseLine[] = "Quorvane Cleaner 1.0-0 (" QV_RELEASE_MONTH ")";
constexpr char kBuildDate[] = __DATE__ " " __TIME__;
// Decides which run does the work: run_check passes on to run_fix when the bit is set, run_fix to
// run_check when it is clear.
constexpr int kSwitchFix = 0x80000;

// The hooks are installed before report->session is set, so they must take a null session as "not
// ready" and return.
cln_session *session_of(Stl_Report *report) { return report ? static_cast<cln_session *>(report->session) : nullptr; }

// The banner at the session's level, sent with the information gate open.
void send_banner(cln_session *s, bool end) {
  const int saved = s->verbose;
  s->verbose = 3;
  if (session_banner_t *banner = session_banner_new(kProductName, kReleaseLine, kBuildDate, QV_MAKER_RIGHTS)) {
    session_banner_set_level(banner, s->bannerLevel);
    const char *text = end ? session_banner_get_end_text(banner) : session_banner_get_text(banner);
    // Whole: the banner runs past a message's usual length.
    s->base.send_uncut("Quorvane-cleaner", 0, text ? text : "");
    session_banner_delete(banner);
  }
  s->verbose = saved;
}

// Two gates apply: a negative verbosity stops the text here, and a verbosity of 0 stops it in
// cln_session_message, because the code is 0. The text is built in the session's own buffer, so
// the next message overwrites it.
void hook_message(const char *text, Stl_Report *report) {
  cln_session *s = session_of(report);
  if (!s || s->verbose < 0) return;
  std::snprintf(s->messageText, sizeof s->messageText, "%s\n", text ? text : "");
  cln_session_message(s, 0, s->messageText);
}

// The text comes as 32-bit units ended by a zero. Each unit is cut down to one char, so only codes
// that fit a char survive, and anything after 118 characters is dropped. A null text gives an
// empty line.
void hook_step(const std::int32_t *text, int level, Stl_Report *report) {
  cln_session *s = session_of(report);
  if (!s || level < 3) return;
  char narrow[119];
  std::size_t n = 0;
  for (; text && text[n] && n < sizeof narrow - 1; ++n) narrow[n] = static_cast<char>(text[n]);
  narrow[n] = '\0';
  if (s->warning > 0) {
    char line[160];
    std::snprintf(line, sizeof line, "info : lastMessage=%s", narrow);
    cln_session_message(s, 0, line);
  }
}

void hook_progress(int pass, double percent, int passes, Stl_Report *report, double, double) {
  cln_session *s = session_of(report);
  if (!s) return;
  const double now = quorvane_cleaner_get_double_realtime();
  // A negative start means that no progress has been timed yet; the first call sets the origin
  // from which later calls measure.
  if (report->progressStart < 0) report->progressStart = now;
  // Spreads the passes over one scale of passes + 1 equal parts. With passes = 3, pass 1 at 40
  // percent gives 25 + 10 = 35, and pass 3 at 100 percent gives 75 + 25 = 100.
  const double p = passes > 1 ? pass * 100.0 / (passes + 1) + percent / (passes + 1) : percent;
  const double last = report->progressLast;
  // progressLast holds a floored value, so after a line at 35.7 the next one is due from 36. Debug
  // level 5 lifts this limit and reports each call.
  const bool due = p >= last + 1 || (p >= 100 && last < 100) || s->debugLevel == 5;
  if (!due) return;
  const double elapsed = std::round(1000 * (now - report->progressStart)) / 1000;
  char text[200];
  if ((elapsed > 0.1 && p > 5) || (s->debugLevel == 5 && p > 0)) {
    // Scales the elapsed time to the whole and rounds the rest to half seconds: 10 s spent at 30
    // percent leaves 23.33 s, shown as 23.5. The condition above keeps p over 0, which the
    // division needs.
    const double left = 0.5 * std::trunc(2 * (100 * elapsed / p - elapsed) + 0.5);
    std::snprintf(text, sizeof text, "Progress : %.2lf%% (estimated elapse time: spent %4.3g s; left %4.3g s)", p,
                  elapsed, left);
  } else {
    std::snprintf(text, sizeof text, "Progress : %.2lf%% (estimated time: spent %4.3g s)", p, elapsed);
  }
  // Only a verbosity of exactly 0 silences progress; a negative one still sends it. The percentage
  // also travels as a real value, so a callback need not parse the text.
  if (s->verbose != 0) s->base.send(5009001, text, nullptr, 0, &p, 1);
  report->progressLast = std::floor(p);
}

// The report's contents are cleared before its own block is freed. Resetting the pointer makes a
// second call harmless.
void free_defect_report(cln_session *s) {
  if (!s->defectReport) return;
  cln_defect_report_clear(s->defectReport);
  quorvane_free(s->defectReport);
  s->defectReport = nullptr;
}

// Everything the session owns, without a message: also the context's
// destructor when the context goes first.
void release_session(cln_session *s) {
  {
    // The inner block ends the guard's life before the rest of the teardown.
    // cln_session_closed_last pairs with cln_session_opened, so a session may come here only after
    // that call was made for it.
    cln_hole_lock_guard guard;
    // The patch mesher's work memory is process-wide: freed with the last session only.
    if (cln_session_closed_last()) tavrel::pm_release_work_memory();
  }
  free_defect_report(s);
  if (s->cleaner) {
    try {
      // The object was built by placement new in quorvane_malloc memory, so it is destroyed by
      // hand and then freed by the matching call. An exception from the destructor is swallowed so
      // that the block is still freed.
      s->cleaner->~Stl_Bool();
    } catch (...) {
    }
    quorvane_free(s->cleaner);
    s->cleaner = nullptr;
    // The mesh pointer is borrowed from the cleaner, so it is reset along with it and not freed
    // here.
    s->mesh = nullptr;
  }
  if (s->tagSystem) quorvane_tag_system_delete(s->tagSystem);
  s->tagSystem = nullptr;
  // The session is destroyed in place and its block freed; the caller's pointer is dead from here
  // on.
  s->~quorvane_cleaner_session_s();
  quorvane_free(s);
}

// Run by the context for a session still attached to it. No closing banner is sent and nothing is
// detached.
void destroy_with_context(void *object) { release_session(static_cast<cln_session *>(object)); }

void early_return_lines(cln_session *s, const char *text) {
  // A stop the parameters asked for (early_quit, a debug return) is a
  // note; any other cause is an error, said whatever the verbosity (a leak
  // report that cannot be written, no memory, an interrupt).
  const bool asked = text && (std::strncmp(text, "early terminate", 15) == 0 || std::strncmp(text, "debug_return", 12) == 0);
  // Code -1 passes the verbosity test in cln_session_message, which drops only codes of 0 and
  // above. A null text, as run_fix gives for an unknown exception, skips this and prints just the
  // closing line.
  if (text && !asked) cln_session_message(s, -1, text);
  if (s->verbose < -2) return;
  if (asked) {
    char line[cln_error::kTextSize + 48];
    std::snprintf(line, sizeof line, "\n**************** %s \n", text);
    cln_session_message(s, 0, line);
  }
  cln_session_message(s, 0, "\n**************** Quorvane-Cleaner early return \n");
}

// The blank line needs a positive verbosity, while the time itself is also sent at a negative one.
// At 0 both are dropped by cln_session_message.
void cpu_line(cln_session *s, Stl_Timer &timer) {
  if (s->verbose >= 0) cln_session_message(s, 0, "\n");
  char line[120];
  cln_session_message(s, 0, timer.report("**** CPU time  :    ", line, sizeof line));
}

// Defaults, run parameters and the driver; the driver's status.
int run_driver(cln_session *s, std::uint32_t word, Stl_BoolParams &params) {
  double size = 0;
  // Closed pieces asked: solids lying face to face become their union.
  if (s->mode == 1 && s->closedResult == 1) {
    long cut = 0;
    const char *why = "";
    const long removed = cln_cut_plane_contacts(*s->mesh, &cut, &why);
    // The product is truncated, so the line appears from verbosity 5 up: 0.67 * 5 = 3.35 gives 3,
    // but 0.67 * 4 = 2.68 gives 2. A negative count means the cut was not made, and why holds the
    // reason.
    if (static_cast<int>(0.67 * s->verbose) >= 3 && (removed != 0 || cut != 0)) {
      char line[300];
      if (removed < 0)
        std::snprintf(line, sizeof line, " faces lying on each other: left as they were (%s)\n", why);
      else
        std::snprintf(line, sizeof line, " faces lying on each other: %ld triangles cut along each other, %ld pieces removed\n",
                      cut, removed);
      cln_session_message(s, 0, line);
    }
  }
  if (cln_session_defaults(s, &size) != 0) return -1;
  // The order matters: the defaults yield the size, the size builds the parameters, and the
  // session's own settings are then mapped onto them. The caller's object is filled because
  // run_check reads its overlap distance and angle afterwards.
  params = Stl_BoolParams(size);
  if (const int status = cln_session_map_params(s, &params)) return status;
  // Set both ways on each run, so that a closed_result from an earlier run does not linger in the
  // cleaner.
  s->cleaner->closeOpenSheets = s->closedResult == 1;
  // Here 0 means failure, the reverse of the statuses used around it.
  const int done = s->cleaner->clean(static_cast<int>(word), params, s->debugFlags);
  if (done == 0) return -1;
  // Nothing to check or repair is not a clean surface.
  if (s->mesh->triangles.liveCount == 0) {
    // A resolution length beyond the surface's own size welds it into a point.
    if (s->resolutionLength.value != -1 && s->modelSize > 0 && params.sizeMin >= s->modelSize) {
      char line[300];
      std::snprintf(line, sizeof line,
                    "resolution_length %g is larger than the surface itself (%g across its bounding box): every "
                    "point is welded into one and no triangle is left; give a length below the surface's size",
                    params.sizeMin, s->modelSize);
      cln_session_message(s, -1, line);
    } else {
      cln_session_message(s, -1, "the surface has no triangle to clean");
    }
    return -1;
  }
  return 0;
}

// After a fix at debug_F above 10: the composite tags of the session's tag
// system, each with its definition; the status of the last message.
int dump_composite_tags(cln_session *s) {
  if (!s->tagSystem) return 0;
  const int bytes = quorvane_tag_system_get_buffer_size(s->tagSystem);
  if (bytes < 8) return -1;
  auto *list = static_cast<int *>(quorvane_malloc(static_cast<std::size_t>(bytes)));
  // One int longer than the list, because slot 0 holds the composite tag itself and its basic tags
  // follow. Tag 7 made of 2 and 3 is sent as the three values 7, 2, 3.
  auto *definition = static_cast<int *>(quorvane_malloc(static_cast<std::size_t>(bytes) + sizeof(int)));
  int status = 0;
  if (!list || !definition) {
    status = -5;
  } else {
    int count = 0;
    quorvane_tag_system_get_composite_tag_list(s->tagSystem, &count, list);
    status = cln_session_message_int(s, 100, "Composite Tags Count", 1, &count);
    for (int i = 0; i < count; ++i) {
      int n = 0;
      // A tag whose definition cannot be read is skipped and leaves the status of the previous
      // message in place.
      if (quorvane_tag_system_get_composite_tag_definition(s->tagSystem, list[i], &n, definition + 1) != 0) continue;
      definition[0] = list[i];
      char line[120];
      std::snprintf(line, sizeof line, "Composite Tag %d Definition (%d basic tags)", list[i], n);
      status = cln_session_message_int(s, 101, line, n + 1, definition);
    }
  }
  quorvane_free(list);
  quorvane_free(definition);
  return status;
}

// The two runs can call each other. The flag tells the second that it was handed the work, so it
// does not hand it back and the calls cannot loop.
int run_check(cln_session *s, bool fromFix);
int run_fix(cln_session *s, bool fromCheck);

int run_check(cln_session *s, bool fromFix) {
  Stl_Timer timer;
  s->mode = 0;
  const std::uint32_t word = cln_switch_word_check(s);
  if ((word & kSwitchFix) && !fromFix) return run_fix(s, true);
  if (!s->inputMesh) return -1;
  // Each check answers for itself: an earlier check's defects do not stay.
  s->defectsFound = 0;
  Stl_BoolParams params(0);
  int status = 0;
  try {
    status = run_driver(s, word, params);
    if (status == 0) {
      if (s->cleaner->worstQuality < 1e-5) s->defectsFound = 4;
      // The overlap angle is in degrees and is passed as its cosine: 60 degrees becomes 0.5.
      const int collisions = cln_detect_local_colision(s->mesh, -1, params.ovDist, std::cos(params.ovAngle * 3.141592653589793 / 180));
      if (collisions > 0 || s->mesh->m_ErrVol != 0) s->defectsFound = 4;
      // A defect the check listed is a defect found.
      for (int code : {1, 2, 3, 5, 7, 8})
        if (s->mesh->collectDefectTriangles(code) > 0) s->defectsFound = 4;
    }
  } catch (const cln_error &e) {
    early_return_lines(s, e.text);
    // A stopped run reports 1, the same status as a check that found defects; an exception of
    // unknown type gives -1 instead.
    status = 1;
  } catch (const std::bad_alloc &) {
    early_return_lines(s, cln_error(kClnNoMemory).text);
    status = 1;
  } catch (...) {
    status = -1;
  }
  // The report outlives this call but params does not, so the run's parameters must be unhooked
  // after a normal end and after an exception alike.
  if (s->mesh->report) s->mesh->report->runParams = nullptr;
  cpu_line(s, timer);
  if (status < 0) return status;
  return status == 1 || s->defectsFound ? 1 : 0;
}

// Open edges, edges of three or more triangles and edges run the same way
// by both of their triangles, each counted once.
struct edge_faults {
  long long open = 0, nonManifold = 0, misoriented = 0;
};

// Visits the three sides of each real triangle and asks how many triangles share that edge. An
// edge is thus met once per triangle on it, and each kind of fault needs its own way to count it
// once.
edge_faults count_edge_faults(Stl_Maillage &m) {
  edge_faults f;
  double shares = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &m.triangles);
  while (auto *t = static_cast<Stl_Triangle *>(cln_pool_iter_next(&it))) {
    if (!t->vertex[1] || !t->real()) continue;
    for (int e = 0; e < 3; ++e) {
      const Stl_Triedge side(t, e);
      Stl_Triedge other;
      const int n = side.fanCountWithFirst(other);
      if (n == 1) {
        ++f.open;
      } else if (n > 2) {
        // An edge of n triangles is met n times and adds 1/n each time, so three visits of 1/3
        // make one edge. The sum is rounded at the end to absorb floating-point error.
        shares += 1.0 / n;
      } else if (n == 2 && other.triangle && t < other.triangle && side.origin() == other.origin()) {
        // Two neighbours that agree run along their shared edge in opposite directions, so an
        // equal origin means that one is flipped. Comparing the triangle addresses keeps just one
        // of the two visits.
        ++f.misoriented;
      }
    }
  }
  f.nonManifold = std::llround(shares);
  return f;
}

int run_fix(cln_session *s, bool fromCheck) {
  Stl_Timer timer;
  s->mode = 1;
  const std::uint32_t word = cln_switch_word_fix(s);
  if (!(word & kSwitchFix) && !fromCheck) return run_check(s, true);
  if (!s->inputMesh) return -1;
  Stl_BoolParams params(0);
  int status = 0;
  try {
    status = run_driver(s, word, params);
    // Facets on one point, or a surface whose vertices all coincide, fuse
    // into nothing: no surface is no repair.
    if (status == 0 && !cln_output_has_triangle(s->mesh)) {
      cln_session_message(s, -1,
                          "the repaired surface has no triangle: every triangle was degenerate (two of its corners "
                          "fused into one) or removed");
      // A nonzero status also skips the closed-pieces test and the tag dump below, so only one
      // reason is reported.
      status = 1;
    }
    // Asked for closed pieces, a fix that leaves any of these edges has not
    // done what it was asked. Without closed_result such edges are results
    // the cleaner may give: sheets cut along their crossing lines, walls on
    // a face, solids touching along an edge.
    if (status == 0 && s->closedResult == 1) {
      const edge_faults f = count_edge_faults(*s->mesh);
      if (f.open > 0 || f.nonManifold > 0 || f.misoriented > 0) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "closed_result: the repaired surface keeps %lld open edges, %lld edges of three or more "
                      "triangles and %lld misoriented edges",
                      f.open, f.nonManifold, f.misoriented);
        cln_session_message(s, -1, line);
        status = 1;
      }
    }
    // The dump's status becomes the status of the fix, so a message that returns nonzero here
    // changes the result of a repair that had succeeded.
    if (status == 0 && s->debugLevel > 10) status = dump_composite_tags(s);
  } catch (const cln_error &e) {
    early_return_lines(s, e.text);
    status = 1;
  } catch (const std::bad_alloc &) {
    early_return_lines(s, cln_error(kClnNoMemory).text);
    status = 1;
  } catch (...) {
    early_return_lines(s, nullptr);
    status = -1;
  }
  if (s->mesh->report) s->mesh->report->runParams = nullptr;
  cpu_line(s, timer);
  return status;
}

}  // namespace

// At verbosity 0 codes of 0 and above are dropped and count as sent, while negative codes, the
// errors, still go out. Negative verbosities are not filtered here; callers that want that test it
// themselves.
int cln_session_message(cln_session *s, int code, const char *text) {
  if (!s) return -1;
  if (code >= 0 && s->verbose == 0) return 0;
  return s->base.send_as("Quorvane-cleaner", code, text ? text : "");
}

namespace {
// Moves a code into the five-million band and keeps its sign: 100 becomes 5000100 and -1 becomes
// -5000001. Only the last six digits survive, so 1234567 becomes 5234567.
int banded(int code) { return code < 0 ? -((-code) % 1000000) - 5000000 : code % 1000000 + 5000000; }
}  // namespace

int cln_session_message_int(cln_session *s, int code, const char *text, int count, const int *values) {
  if (!s) return -1;
  if (code >= 0 && s->verbose == 0) return 0;
  return s->base.send(banded(code), text ? text : "Cleaner message", values, count);
}

int cln_session_message_real(cln_session *s, int code, const char *text, int count, const double *values) {
  if (!s) return -1;
  if (code >= 0 && s->verbose == 0) return 0;
  return s->base.send(banded(code), text ? text : "Cleaner message", nullptr, 0, values, count);
}

extern "C" {

quorvane_cleaner_session_t *quorvane_cleaner_session_new(quorvane_context_t *context) {
  if (!context) return nullptr;
  void *memory = quorvane_calloc(1, sizeof(cln_session));
  if (!memory) return nullptr;
  cln_session *s = nullptr;
  try {
    s = new (memory) cln_session(context);
  } catch (...) {
    // The session is not yet counted as open at this point, so only the raw block is given back
    // and release_session must not be used.
    quorvane_free(memory);
    return nullptr;
  }
  s->context = context;
  int level = 2;
  // If the context cannot give a level, the session keeps the one its constructor set.
  if (quorvane_context_get_banner(context, &level) == 0) s->bannerLevel = level;
  // Must come before the first path that can reach release_session, which counts the session as
  // closed.
  cln_session_opened();
  try {
    void *object = quorvane_malloc(sizeof(Stl_Bool));
    if (!object) cln_raise(kClnNoMemory);
    try {
      s->cleaner = new (object) Stl_Bool(0.1, 10, 1e-4);
    } catch (...) {
      // s->cleaner is assigned only once the constructor has succeeded, so release_session will
      // not try to destroy a half-built object; the raw block has to be freed here.
      quorvane_free(object);
      throw;
    }
    s->mesh = s->cleaner->mesh;
    Stl_Report *report = Stl_Report::install(s->mesh, hook_step, hook_message, nullptr, nullptr, hook_progress);
    report->session = s;
    // Lets a long run ask, through its report, whether the user's interrupt callback wants it to
    // stop.
    report->stopHook = [](Stl_Report *r) {
      cln_session *owner = session_of(r);
      return owner && owner->base.interrupted();
    };
  } catch (...) {
    release_session(s);
    return nullptr;
  }
  // Attached last, once the session is complete, so the context never holds a half-built one. If
  // attaching fails there is nothing to detach, and the session is released directly.
  if (quorvane_context_attach_object(context, s, destroy_with_context) != 0) {
    release_session(s);
    return nullptr;
  }
  try {
    // A banner that fails does not cost the caller a working session.
    send_banner(s, false);
  } catch (...) {
  }
  return s;
}

void quorvane_cleaner_session_delete(quorvane_cleaner_session_t *s) {
  if (!s) return;
  try {
    send_banner(s, true);
  } catch (...) {
  }
  // Detached before the release, so that the context does not later call destroy_with_context on
  // freed memory.
  if (s->context) quorvane_context_detach_object(s->context, s);
  release_session(s);
}

quorvane_status_t quorvane_cleaner_session_set_banner(quorvane_cleaner_session_t *s, int level) {
  if (!s) {
    std::printf("set_banner: unable to use session\n");
    return -1;
  }
  s->bannerLevel = level;
  return 0;
}

quorvane_status_t quorvane_cleaner_set_message_callback(quorvane_cleaner_session_t *s,
                                                        quorvane_message_callback_t callback, void *user_data) {
  if (!s) {
    std::printf("set_message_callback: unable to use session\n");
    return -1;
  }
  // The cast only stores the pointer under a common type; it must be cast back to its real
  // signature before it is called.
  s->base.set_message_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

quorvane_status_t quorvane_cleaner_set_interrupt_callback(quorvane_cleaner_session_t *s,
                                                          quorvane_interrupt_callback_t callback, void *user_data) {
  if (!s) {
    std::printf("set_interrupt_callback: unable to use session\n");
    return -1;
  }
  s->base.set_interrupt_callback(reinterpret_cast<qv::generic_callback>(callback), user_data);
  return 0;
}

// An interrupt answered in an earlier run does not stop this one; an
// interrupted run leaves no result to take.
quorvane_status_t quorvane_cleaner_check(quorvane_cleaner_session_t *s) {
  if (!s) return -1;
  s->base.clear_interrupt();
  s->runInterrupted = 0;
  const quorvane_status_t status = cln_guard([&] { return run_check(s, false); });
  // Read after the guard has returned, so the mark is set whatever status the run ended with.
  if (s->base.interrupt_seen()) s->runInterrupted = 1;
  return status;
}

quorvane_status_t quorvane_cleaner_fix(quorvane_cleaner_session_t *s) {
  if (!s) return -1;
  s->base.clear_interrupt();
  s->runInterrupted = 0;
  // The work may still end in run_check if the switch word lacks the fix bit.
  const quorvane_status_t status = cln_guard([&] { return run_fix(s, false); });
  if (s->base.interrupt_seen()) s->runInterrupted = 1;
  return status;
}

// User time of the whole process, over all its threads; time spent in the kernel is left out. A
// failed query gives 0.
double quorvane_cleaner_get_double_cputime(void) {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) * 1e-6;
}

double quorvane_cleaner_get_double_realtime(void) {
  timespec now{};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return 0.0;
  // Seconds from a shifted origin keep the differences of two calls precise.
  const time_t origin = 1459461600;
  // A clock at or before the origin is used unshifted, which keeps the result from going negative.
  // The value is meant for differences and is not the time since the epoch: 100 seconds past the
  // origin reads as 100.
  const double seconds = now.tv_sec > origin ? static_cast<double>(now.tv_sec - origin) : static_cast<double>(now.tv_sec);
  return seconds + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // extern "C"
