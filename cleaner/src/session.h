#ifndef QV_CLEANER_SESSION_H
#define QV_CLEANER_SESSION_H

// The cleaner session record: the shared session base (context, callbacks,
// sending), the cleaning object and its mesh, the borrowed input, the user
// parameters as set (-1 or mode 0: not set), and the output with its
// defect report.

#include <cstdint>

#include "common/session/session_base.h"
#include "core/port/core_session_port.h"
#include "quorvane/cleaner.h"
#include "quorvane/tag_system.h"

struct Stl_Bool;
struct Stl_Maillage;
struct Stl_BoolParams;

struct cln_defect_report {
  std::int32_t vertexCount, edgeCount, triangleCount, quadCount;
  std::int32_t *vertexNumbers;
  std::int32_t smallTriCount, badShapeCount, overlapCount, freeEdgeCount, interCount, nearTriCount;
  std::int32_t pointFixableCount, inter1dCount;
  std::int32_t *smallTri, *badShape, *overlap, *freeEdge, *inter, *nearTri;
  std::int32_t *pointFixable, *inter1d;
};
void cln_defect_report_clear(cln_defect_report *report);

// A length parameter: its value and how it applies (0 unset, 1 absolute,
// 2 relative to the model size, 4 multiplies the default, 5 divides it).
struct cln_length {
  double value = -1;
  std::int32_t mode = 0;
};

struct quorvane_cleaner_session_s {
  explicit quorvane_cleaner_session_s(quorvane_context_t *ctx) : base{qv::kCoreSessionPort, ctx, "Cleaner"} {}

  qv::session_base base;
  quorvane_context_t *context = nullptr;
  Stl_Maillage *mesh = nullptr;
  Stl_Bool *cleaner = nullptr;
  // The caller's surface, set while loading; afterwards only a mark that a
  // surface was given (never read: the caller may have deleted it).
  quorvane_mesh_t *inputMesh = nullptr;
  quorvane_tag_system_t *inputTagSystem = nullptr;  // while loading
  quorvane_tag_system_t *tagSystem = nullptr;  // owned
  char messageText[512] = "";
  double factor = -1;
  std::int32_t verbose = -1;
  std::int32_t warning = -1;
  std::int32_t mode = 1;
  std::int32_t remeshPlanes = 0;
  std::int32_t splitBridges = 0;
  std::int32_t closedResult = 0;
  double foldingAngle = -1;
  double overlapAngle = -1;
  cln_length resolutionLength, overlapDistance, toleranceDisplacement, minHoleSize, sewingTolerance, maxFreeBoundGap;
  double modelSize = 1.0;
  cln_length boolMinSize{0, 0};
  std::uint32_t switchesOn = 0, switchesOff = 0;
  double ratio = -1;
  std::int32_t keepOverlapping = 0;
  std::int32_t passesGiven = 0;
  std::int32_t repeat = 1;
  std::int32_t numberOfPasses = -1;
  std::int32_t topology = 0;
  std::int32_t requiredEntities = 1;
  std::int32_t debugLevel = -1;
  std::int32_t debugFlags = 0;
  std::int32_t defectsFound = 0;
  // The last check or fix was interrupted: its mesh is part-way through the
  // run and is not handed out.
  std::int32_t runInterrupted = 0;
  char earlyQuit[100] = "";
  std::int32_t firstHorizon = -1;
  std::int32_t bannerLevel = 2;
  std::uint32_t entityFlags = 0xFFFFFFFFu;
  std::int32_t renumberDomains = 1;
  cln_defect_report *defectReport = nullptr;
  quorvane_mesh_t *outputMesh = nullptr;
};

using cln_session = quorvane_cleaner_session_s;

// The API emitter (sender "Quorvane-cleaner") and the banded emitters of
// the run (sender "Cleaner"); codes of 0 or more are dropped at verbose 0.
int cln_session_message(cln_session *session, int code, const char *text);
int cln_session_message_int(cln_session *session, int code, const char *text, int count, const int *values);
int cln_session_message_real(cln_session *session, int code, const char *text, int count, const double *values);

// Parameters (params.cpp).
std::uint32_t cln_switch_word_check(cln_session *session);
std::uint32_t cln_switch_word_fix(cln_session *session);
int cln_session_defaults(cln_session *session, double *defaultSize);
int cln_session_map_params(cln_session *session, Stl_BoolParams *params);

// Tag hooks of the session on its mesh (load.cpp).
void cln_install_tag_hooks(cln_session *session);

// The output mesh and its report (output.cpp).
int cln_build_output_mesh(Stl_Maillage *mesh, cln_defect_report *report, bool afterCheck, quorvane_mesh_t *out);
// Whether the output of a fix would hold a triangle (or a quadrangle).
bool cln_output_has_triangle(Stl_Maillage *mesh);

#endif
