// The sweeps over missing required faces, on jittered grids where 2-3
// flips hid faces, with the mesh checker after every call.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tetra/tests/recovery_fixture.h"
#include "tetra/kernel/recovery/tet_face_crossing.h"
#include "tetra/kernel/recovery/tet_face_sweeps.h"

namespace {

using namespace qv::tetra;

// Drives the forcing and enforcement sweeps, each in a plain and a legacy form, over twelve
// required faces, two of them flipped out of the mesh. prepare comes first, since it loads the
// grid and empties the face table; require then chains each face into fent and fhead. force and
// enforce hand the same mesh, tables, mark and stamp to the kernel, and the tests compare flags
// and missing with what present finds in the mesh itself.
struct FaceSweeps : tetra_test::RecoveryTest {
  // The edge entries stay at two zeros and prepare zeroes ehead, so these tests require faces but
  // no edges.
  std::vector<kint> eent{0, 0}, ehead, fent, fhead, flags;
  std::vector<double> size;
  std::vector<std::array<kint, 3>> faces;
  kint kmax = 0, missing = 0;

  void prepare(unsigned seed) {
    use(tetra_kit::jittered_grid(5, 4.0, 0.2, seed), 400, 4);
    size.assign(static_cast<std::size_t>(npmax), 1.0);
    ehead.assign(2 * static_cast<std::size_t>(npmax), 0);
    KernelRecord &r = tet_sd_record(k);
    r.m_qhxpre.PRI8R8 = 1e-3;
    r.m_volbd.VOLMIN = 1e-3;
    r.m_areski.NP2S2 = np;
    // Three vertex numbers of at most npmax add up to at most 3 * npmax, so fhead has a slot for
    // each possible sum.
    kmax = 3 * npmax;
    fent.clear(), flags.clear(), faces.clear();
    missing = 0;
    fhead.assign(static_cast<std::size_t>(kmax), 0);
  }
  // Faces are hashed by the sum of their vertex numbers. An entry holds the smallest number, the
  // largest and the next entry of the chain; the middle one follows from the sum. As first face,
  // {12, 5, 20} has sum 37, stores {5, 20, 0} and puts 1 in fhead[36]. Entries count from 1, so 0
  // ends a chain.
  void require(const kint *f) {
    kint s[3] = {f[0], f[1], f[2]};
    std::sort(s, s + 3);
    const kint sum = s[0] + s[1] + s[2];
    const kint n = static_cast<kint>(fent.size() / 3) + 1;
    fent.insert(fent.end(), {s[0], s[2], fhead[sum - 1]});
    fhead[sum - 1] = n;
    flags.push_back(0);
    faces.push_back({f[0], f[1], f[2]});
  }
  // Two faces hidden apart, and ten faces that exist.
  void hide_two_and_keep_ten() {
    kint face[3], apex[2];
    ASSERT_TRUE(hide_inner_face(4.0, face, apex, 1));
    require(face);
    ASSERT_TRUE(hide_inner_face(4.0, face, apex, ne / 2));
    // The flips that hide the second face could bring the first one back, so its absence is
    // checked again.
    ASSERT_FALSE(present(faces[0].data()));
    require(face);
    for (kint e = 1; faces.size() < 12; e += 17) {
      kint f[3] = {m.elem[4 * (e - 1)], m.elem[4 * (e - 1) + 1], m.elem[4 * (e - 1) + 2]};
      // Smaller sums are passed over so that the ten kept faces all lie beyond a kmax of 29.
      if (f[0] + f[1] + f[2] >= 30) require(f);
    }
  }
  bool present(const kint *f) {
    // The search starts at the element velem gives for the first vertex and reads the mesh, not
    // flags, which makes it an independent check on them.
    kint start = m.velem[f[0] - 1], found = 0;
    tet_find_face_element(k, f, m.elem.data(), m.neig.data(), ne, start, found, mark.data(), stamp);
    return found != 0;
  }
  kint nfaces() const { return static_cast<kint>(flags.size()); }
  void force(bool legacy = false, kint *vmin = nullptr, kint *vmax = nullptr) {
    kint lo = 0, hi = 0;
    if (legacy)
      tet_force_missing_faces_legacy(k, fent.data(), fhead.data(), kmax, nfaces(), eent.data(), ehead.data(),
                                     static_cast<kint>(ehead.size()), nullptr, m.elem.data(), m.neig.data(), nemax,
                                     ne, m.coor.data(), size.data(), m.velem.data(), npmax, np, np + 1,
                                     flags.data(), missing, 2.0, lo, hi, mark.data(), stamp);
    else
      tet_force_missing_faces(k, fent.data(), fhead.data(), kmax, nfaces(), eent.data(), ehead.data(),
                              static_cast<kint>(ehead.size()), nullptr, m.elem.data(), m.neig.data(), nemax, ne,
                              m.coor.data(), size.data(), m.velem.data(), npmax, np, np + 1, flags.data(), missing,
                              2.0, mark.data(), stamp);
    // A caller that passes vmin must pass vmax too. Only the legacy call is given lo and hi; after
    // the other one both come back 0.
    if (vmin) *vmin = lo, *vmax = hi;
  }
  void enforce(bool legacy = false, kint *vmin = nullptr, kint *vmax = nullptr) {
    kint lo = 0, hi = 0;
    if (legacy)
      tet_face_enforcement_step_legacy(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr,
                                       fent.data(), fhead.data(), kmax, nfaces(), m.elem.data(), m.neig.data(),
                                       nemax, ne, m.coor.data(), m.velem.data(), npmax, np, flags.data(), missing,
                                       lo, hi, mark.data(), stamp);
    else
      tet_face_enforcement_step(k, eent.data(), ehead.data(), static_cast<kint>(ehead.size()), nullptr,
                                fent.data(), fhead.data(), kmax, nfaces(), m.elem.data(), m.neig.data(), nemax, ne,
                                m.coor.data(), m.velem.data(), npmax, np, flags.data(), missing, mark.data(), stamp);
    if (vmin) *vmin = lo, *vmax = hi;
  }
};

TEST_F(FaceSweeps, ForcingRecoversHiddenFacesAndFlagsThem) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    prepare(3);
    hide_two_and_keep_ten();
    missing = nfaces();
    kint lo = 0, hi = 0;
    force(legacy, &lo, &hi);
    EXPECT_FALSE(tet_sd_record(k).m_utvor4.LERROR);
    EXPECT_EQ(check(), "");
    EXPECT_EQ(missing, 0);
    EXPECT_GT(stamp, 0);
    for (std::size_t i = 0; i < faces.size(); ++i) {
      EXPECT_TRUE(present(faces[i].data())) << i;
      EXPECT_EQ(flags[i], 1) << i;
    }
    if (legacy) {
      // One sweep went over every face, none flagged yet.
      kint ids_lo = npmax, ids_hi = 0;
      for (const auto &f : faces)
        for (kint v : f) ids_lo = std::min(ids_lo, v), ids_hi = std::max(ids_hi, v);
      EXPECT_EQ(lo, ids_lo);
      EXPECT_EQ(hi, ids_hi);
    }
  }
}

TEST_F(FaceSweeps, SumsBelowThirtyCountEveryFaceMissing) {
  prepare(4);
  hide_two_and_keep_ten();
  const std::vector<kint> before = m.elem;
  // With sums of 30 and more out of reach, no face can be looked up, so all twelve must count as
  // missing and no flag may be set.
  kmax = 29;
  force();
  // prepare left missing at 0, so the call itself must have raised it to 12.
  EXPECT_EQ(missing, nfaces());
  tet_sd_record(k).m_change.AMEL = 0.5;
  stamp = -stamp;
  enforce();
  EXPECT_EQ(missing, nfaces());
  EXPECT_GT(stamp, 0);
  EXPECT_EQ(m.elem, before);
  EXPECT_EQ(tet_sd_record(k).m_change.AMEL, 0.5);
  EXPECT_EQ(std::count(flags.begin(), flags.end(), 1), 0);
}

TEST_F(FaceSweeps, EnforcementFlagsPresentFacesAndWorksAroundMissingOnes) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy);
    prepare(5);
    hide_two_and_keep_ten();
    tet_sd_record(k).m_change.AMEL = 0.5;
    stamp = -stamp;  // descending
    kint lo = 0, hi = 0;
    enforce(legacy, &lo, &hi);
    EXPECT_GT(stamp, 0);
    EXPECT_EQ(tet_sd_record(k).m_change.AMEL, 0.5);
    EXPECT_EQ(check(), "");
    kint flagged = 0, still = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) {
      flagged += flags[i];
      // The test holds one way only: a flagged face must exist, but an existing face may be
      // unflagged if a later flip brought it back.
      if (flags[i] == 1) { EXPECT_TRUE(present(faces[i].data())) << i; }
      still += !present(faces[i].data());
    }
    EXPECT_GE(flagged, 10);
    // Flags are 0 or 1, so their sum counts the faces found. With 10 flagged out of 12, missing
    // must be 2.
    EXPECT_EQ(missing, nfaces() - flagged);
    // A face found later was missing when swept: counted missing now.
    EXPECT_GE(missing, still);
    if (legacy && missing > 0) { EXPECT_LE(lo, hi); }
    // Flags are never cleared: a second sweep keeps them.
    const std::vector<kint> kept = flags;
    enforce(legacy);
    for (std::size_t i = 0; i < flags.size(); ++i) { EXPECT_GE(flags[i], kept[i]); }
  }
}

}  // namespace
