#ifndef QV_PLEXURA_TEST_SIZING_FIXTURE_H
#define QV_PLEXURA_TEST_SIZING_FIXTURE_H

// A process over analytic faces for the sizing kernels, with surfaces that
// record where they are evaluated.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "testing/message_recorder.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "quorvane.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace sizing_test {

constexpr double kPi = std::numbers::pi;

// A surface that records the (u,v) of every evaluation before passing it on.
struct Recorded {
  quorvane_cad_surf_fn surface;
  void *data;
  std::vector<std::array<double, 2>> calls;
  int status = 0;  // returned instead of evaluating when non-zero

  Recorded(quorvane_cad_surf_fn s, void *d) : surface(s), data(d) {}

  static int eval(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3], double duv[3],
                  double dvv[3], void *self) {
    auto *r = static_cast<Recorded *>(self);
    r->calls.push_back({uv[0], uv[1]});
    if (r->status) return r->status;
    return r->surface(uv, xyz, du, dv, duu, duv, dvv, r->data);
  }
};

// (u, 0, 0): no usable derivative pair anywhere.
inline int needle_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                          double duv[3], double dvv[3], void *) {
  cad_test::put3(xyz, uv[0], 0, 0);
  cad_test::put3(du, 1, 0, 0);
  cad_test::put3(dv, 0, 0, 0);
  cad_test::put3(duu, 0, 0, 0);
  cad_test::put3(duv, 0, 0, 0);
  cad_test::put3(dvv, 0, 0, 0);
  return 0;
}

// The sphere of radius r as the graph z = sqrt(r^2 - u^2 - v^2).
inline int monge_sphere_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                                double duv[3], double dvv[3], void *data) {
  const double r = static_cast<cad_test::Sphere *>(data)->r, u = uv[0], v = uv[1];
  const double w = std::sqrt(r * r - u * u - v * v), w3 = w * w * w;
  cad_test::put3(xyz, u, v, w);
  cad_test::put3(du, 1, 0, -u / w);
  cad_test::put3(dv, 0, 1, -v / w);
  cad_test::put3(duu, 0, 0, -(r * r - v * v) / w3);
  cad_test::put3(duv, 0, 0, -u * v / w3);
  cad_test::put3(dvv, 0, 0, -(r * r - u * u) / w3);
  return 0;
}

struct SizingTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_cad_t *cad = nullptr;
  plexura_process *process = nullptr;
  qv_test::MessageRecorder recorder;
  int faces = 0;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    cad = quorvane_cad_new(context);
    process = plexura_process_new(context);
    ASSERT_NE(process, nullptr);
    plexura_process_set_message_callback(process, nullptr, nullptr);
    process->pass = 1;
    global_geometry(10, 0);
  }
  void TearDown() override {
    plexura_process_delete(process);
    quorvane_context_delete(context);
  }

  // Faces are added first, then imported; each gets the (u,v) box given.
  quorvane_cad_face_t *add_face(quorvane_cad_surf_fn surface, void *data) {
    return quorvane_cad_face_new(cad, ++faces, surface, data);
  }
  void import() {
    plexura_process_set_cad(process, cad, nullptr);
    ASSERT_EQ(pxr_process_import_cad(process->cad_state), 0);
  }
  pxr_face &face(int i) { return process->cad_state->faces[i]; }
  static void set_box(pxr_face &f, double u0, double u1, double v0, double v1) {
    f.uv_min[0] = u0, f.uv_max[0] = u1, f.uv_min[1] = v0, f.uv_max[1] = v1;
    f.u_extent = u1 - u0;
    f.v_extent = v1 - v0;
    f.du2 = f.dv2 = 0;
  }
  // One face of `surface` over the box, imported.
  pxr_face &single_face(quorvane_cad_surf_fn surface, void *data, double u0, double u1, double v0, double v1) {
    add_face(surface, data);
    import();
    set_box(face(0), u0, u1, v0, v1);
    return face(0);
  }

  pxr_settings &settings() { return *process->settings; }
  // Global geometric sizes at `angle` degrees (surfaces and curves) and
  // chordal error `chordal`, sizes in [1e-3, 100], curvature floor 1e-3.
  void global_geometry(double angle, double chordal) {
    pxr_settings &s = settings();
    s.geometric_mode = kPxrModeGlobal;
    s.physical_mode = kPxrModeNone;
    s.min_size = 1e-3;
    s.max_size = 100;
    s.physical_size = -1;
    s.surface_angle = s.curve_angle = angle;
    s.surface_chord_factor = s.curve_chord_factor = 2 * std::sin(angle * kPi / 180);
    s.one_minus_cos_surface_angle = 1 - std::cos(angle * kPi / 180);
    s.chordal_error = chordal;
    s.curvature_floor = 1e-3;
    s.inverse_anisotropic_ratio = 0;
  }
  void set_callback(int slot, auto function, void *data = nullptr) {
    settings().size_callbacks[slot] = {reinterpret_cast<quorvane_sizemap_fn>(function), data};
  }
  void clear_callback(int slot) { settings().size_callbacks[slot] = {}; }
  int count_of(const std::string &text) const {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description == text;
    return n;
  }
};

}  // namespace sizing_test

#endif
