// The settings files of the older path: line rules, keys of both blocks,
// echoes and warnings, printers, missing files and values that do not fit.

#include <cstring>
#include <functional>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoshare_fixture.h"

namespace xoshare_test {
namespace {

using Settings = Shared;

// Drives both readers with small in-memory files, one row each: the flag picks the block and
// reader, and the lambda inspects the result. The loop resets both blocks before each row, so no
// row depends on an earlier one and a new row can go anywhere. The later tests cover the printers,
// the file-opening wrappers around these readers and the line and word routines, all on the
// workspace w that the fixture supplies.
TEST_F(Settings, ParsingTable) {
  struct Case {
    bool xo2d;
    std::string file;
    std::function<void(Settings &)> check;
  };
  const std::vector<Case> cases = {
      {false, "verb = 40\n", [](Settings &t) {
         // The '=' counts as a blank between key and value. The echo already follows the verbosity
         // this very line has set: 40 echoes it, while the next row shows that 10 echoes nothing.
         EXPECT_EQ(t.w->xos.verb, 40);
         EXPECT_TRUE(t.said("verb 40\n"));
       }},
      {false, "verb 10\ncoiter 7\n", [](Settings &t) {
         EXPECT_EQ(t.w->xos.verb, 10);
         EXPECT_EQ(t.w->xos.coiter, 7);
         EXPECT_TRUE(t.recorder.messages.empty());
       }},
      {false, "coiter 2000 # c\n", [](Settings &t) { EXPECT_EQ(t.w->xos.coiter, 2000); }},
      {false, "coiter -- 2000\n", [](Settings &t) { EXPECT_EQ(t.w->xos.coiter, 1500); }},
      {false, "coiter\t\t-25\n", [](Settings &t) { EXPECT_EQ(t.w->xos.coiter, -25); }},
      {false, "eps_kappa 1e-05\n", [](Settings &t) { EXPECT_DOUBLE_EQ(t.w->xos.eps_kappa, 1e-5); }},
      {false, "prefix a/b\n", [](Settings &t) { EXPECT_STREQ(t.w->xos.prefix, "a/b"); }},
      {false, "prefix a//b\n", [](Settings &t) { EXPECT_STREQ(t.w->xos.prefix, "a"); }},
      {false, "Verb 3\n", [](Settings &t) {
         // Keys are case sensitive. This reader warns about an unknown key even at verbosity 0,
         // whereas the row below expects read_env to stay silent on the same text.
         EXPECT_EQ(t.w->xos.verb, 0);
         EXPECT_TRUE(t.said("read_xosenv: warning, unknown keyword 'Verb'\n"));
       }},
      {true, "Verb 3\n", [](Settings &t) { EXPECT_TRUE(t.recorder.messages.empty()); }},
      {false, "hmin 3\n", [](Settings &t) { EXPECT_TRUE(t.said("read_xosenv: warning, unknown keyword 'hmin'\n")); }},
      {true, "hmin 3\n", [](Settings &t) { EXPECT_EQ(t.w->xo2d.hmin, 3); }},
      {false, "angle_mesh 12\n", [](Settings &t) {
         // One key feeds two fields here, so both must be checked.
         EXPECT_EQ(t.w->xos.angle_meshc, 12);
         EXPECT_EQ(t.w->xos.angle_meshs, 12);
       }},
      {false, "angle_meshs 5\nangle_mesh x\n", [](Settings &t) {
         // The 5 from the first line is lost: 'x' leaves angle_meshc at its default 8, and
         // angle_meshs then takes that 8.
         EXPECT_EQ(t.w->xos.angle_meshc, 8);
         EXPECT_EQ(t.w->xos.angle_meshs, 8);  // copied though it did not convert
       }},
      {false, "topo_eps 0.5\nshockmax 1.3\nflag 1\noption vol\nbase q\n", [](Settings &t) {
         // Alternative key names: topo_eps fills two fields, shockmax lands in gradation, flag and
         // option in the export fields, and base in prefix.
         EXPECT_EQ(t.w->xos.topo_eps1, 0.5);
         EXPECT_EQ(t.w->xos.topo_eps2, 0.5);
         EXPECT_EQ(t.w->xos.gradation, 1.3);
         EXPECT_EQ(t.w->xos.export_flag, 1);
         EXPECT_STREQ(t.w->xos.export_option, "vol");
         EXPECT_STREQ(t.w->xos.prefix, "q");
       }},
      {true, "rigid 1\nelement q1.0\n", [](Settings &t) {
         // The row expects rigid to remain 0 although the text gives 1, and the key after it to be
         // read as usual.
         EXPECT_EQ(t.w->xo2d.rigid, 0);
         EXPECT_STREQ(t.w->xo2d.element, "q1.0");
       }},
      {true, "diffuse 3\nestim\nrefs 4\n", [](Settings &t) {
         // A key without a value must not swallow the next line: refs is still seen as a key after
         // the bare estim, and its 4 goes into the field is.
         EXPECT_TRUE(t.recorder.messages.empty());
         EXPECT_EQ(t.w->xo2d.is, 4);
       }},
      {true, "periodic 1 2 3\n", [](Settings &t) {
         // All three numbers are needed. With only two, as in the next row, periodic[0] stays 0
         // instead of taking the 1.
         EXPECT_EQ(t.w->xo2d.periodic[0], 1);
         EXPECT_EQ(t.w->xo2d.periodic[2], 3);
       }},
      {true, "periodic 1 2\n", [](Settings &t) { EXPECT_EQ(t.w->xo2d.periodic[0], 0); }},
      // Values that do not fit leave the field and its neighbours.
      {false, "coiter 4294967296\nmemory 1e3\ngradation nan\nLSS inf\nedgesizemax 1e400\n", [](Settings &t) {
         // 4294967296 is 2 to the power 32, so a conversion that wrapped to 32 bits would store 0
         // here. The refused value leaves the default 1500.
         EXPECT_EQ(t.w->xos.coiter, 1500);
         EXPECT_EQ(t.w->xos.memory, 1);  // the leading integer, the rest ignored
         // Words that a plain floating-point conversion would accept, nan and inf, are refused
         // too, as is 1e400, which is beyond the range of a double.
         EXPECT_EQ(t.w->xos.gradation, 1e30);
         EXPECT_EQ(t.w->xos.LSS, 0.5);
         EXPECT_EQ(t.w->xos.edgesizemax, 1e38);
       }},
      {false, "element p1234567\ncad_format 0123456789abcdef\n", [](Settings &t) {
         // Text that does not fit is dropped whole rather than cut, so the defaults p1 and igs
         // survive. Looking at export_format as well would show a write that ran past cad_format.
         EXPECT_STREQ(t.w->xos.element, "p1");
         EXPECT_STREQ(t.w->xos.cad_format, "igs");
         EXPECT_STREQ(t.w->xos.export_format, "mesh");
       }},
      {false, "prefix " + std::string(300, 'p') + "\n", [](Settings &t) {
         EXPECT_STREQ(t.w->xos.prefix, "x");
         EXPECT_STREQ(t.w->xos.skeleton, "");
       }},
      {false, "prefix " + std::string(240, 'p') + "\n", [](Settings &t) {
         // A long value that does fit arrives complete, which separates this row from the 300
         // characters refused above.
         EXPECT_EQ(std::string(t.w->xos.prefix), std::string(240, 'p'));
       }},
      {false, "coiter " + std::string(247, ' ') + "12345\n", [](Settings &t) { EXPECT_EQ(t.w->xos.coiter, 1500); }},
      {false, "prefix ../../etc/x\nskeleton /etc/passwd\n", [](Settings &t) {
         // Both a path that climbs with '..' and an absolute one leave the defaults in place, and
         // the warning quotes the refused text.
         EXPECT_STREQ(t.w->xos.prefix, "x");
         EXPECT_STREQ(t.w->xos.skeleton, "");
         EXPECT_TRUE(t.said("read_xosenv: warning, unsafe path '../../etc/x' ignored\n"));
       }},
  };
  for (const Case &c : cases) {
    // Only the first 60 characters label a failure, since some rows hold hundreds.
    SCOPED_TRACE(c.file.substr(0, 60));
    init_xow_settings(w);
    init_xo2d_settings(w);
    // With both verbosities at 0, echoes can come only from a verb line in the row itself.
    // Clearing after the resets leaves just the reader's messages for the check.
    w->xos.verb = w->xo2d.verb = 0;
    clear();
    Stream in(c.file);
    if (c.xo2d)
      read_env(w, in);
    else
      read_xosenv(w, in);
    // Unknown keys and refused values are warnings at most, so no row may leave an error status.
    EXPECT_EQ(status(), 0);
    c.check(*this);
  }
}

TEST_F(Settings, PrintersAlignKeys) {
  // The value column is not the same for all keys of this block: values start after 15 characters
  // for angle_corner but after 17 for Z_angle_compcurv. A long key such as gradation_iterations is
  // printed whole, with one blank before its value.
  print_xosenv(w);
  EXPECT_TRUE(said("\nONDREL: environment variables\n"));
  EXPECT_TRUE(said("background         0\n"));
  EXPECT_TRUE(said("gradation_iterations 2\n"));
  EXPECT_TRUE(said("angle_corner   135\n"));
  EXPECT_TRUE(said("angle_merge_curves 2\n"));
  EXPECT_TRUE(said("Z_addsurf_angle  0\n"));
  EXPECT_TRUE(said("Z_angle_compcurv 8\n"));
  EXPECT_TRUE(said("cad_format     igs\n"));
  clear();
  // A single non-zero entry in the middle shows that the three numbers are printed in order.
  w->xo2d.periodic[1] = 7;
  print_xo2d_env(w);
  EXPECT_TRUE(said("adapt           0\n"));
  EXPECT_TRUE(said("periodic        0 7 0\n"));
  EXPECT_TRUE(said("angle_corner    30\n"));
  EXPECT_TRUE(said("element         p1\n"));
}

TEST_F(Settings, MissingFileKeepsValuesAndDerivesTheBlock) {
  // These differ from the defaults (coiter would be 1500), so the checks can tell kept values from
  // reset ones.
  w->xos.coiter = 33;
  w->xos.memory = 7777;
  w->xos.hinterpol_flag = 2;
  w->xo2d.hmin = 5;
  read_xosenv_file(w);
  EXPECT_TRUE(said("File ondrel.env not found. Default values will be used.\n"));
  EXPECT_EQ(status(), 0);
  // A missing file is not an error for the caller: the status is back to 0, but the text of the
  // failed open stays in the error record.
  EXPECT_STREQ(w->error.text, "fopen failed: filename ondrel.env (mode r)\n");
  EXPECT_EQ(w->xo2d.hmin, 0);  // reset
  EXPECT_EQ(w->xo2d.coiter, 33);
  // memory supplies both maxc and maxs, and hinterpol_flag supplies metric_interpol.
  EXPECT_EQ(w->xo2d.maxc, 7777);
  EXPECT_EQ(w->xo2d.maxs, 7777);
  EXPECT_EQ(w->xo2d.metric_interpol, 2);

  clear();
  // Values from this file win over the derived ones: maxc goes from 7777 to 12.
  write_text("xo2d.env", "verb 70\nmaxc 12\n");
  read_xo2d_env_file(w);
  EXPECT_EQ(w->xo2d.maxc, 12);
  EXPECT_FALSE(said("open xo2d.env (mode r)\n"));  // announced only when already verbose
  EXPECT_TRUE(said("\nXO2D: environment variables\n"));
}

TEST_F(Settings, OverlongDirectoryIsRefusedNotCut) {
  // 250 characters of directory plus the 8 of xo2d.env exceed 256, even before a separator.
  std::memset(w->file_dir, 'd', 250);
  w->file_dir[250] = '\0';
  read_xo2d_env_file(w);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(w->error.line > 0, true);
  // A cut name could point to some other file, so the name is left empty and the case reported
  // like a missing file. The error record still holds a line number although the status is 0.
  EXPECT_STREQ(w->file_name, "");
  EXPECT_TRUE(said("File xo2d.env not found. Default values will be used.\n"));
}

TEST_F(Settings, LineAndWordReaders) {
  Stream in("  \n\t# only a comment\n  key = 3 # c\nnext\n  alpha beta;gamma\n");
  char line[256];
  int key = 0, value = 0;
  // The blank line and the pure comment line are skipped. The key is ended in place by a null, so
  // line + key reads as a string of its own.
  ASSERT_NE(read_env_line(in, line, sizeof line, &key, &value), nullptr);
  EXPECT_STREQ(line + key, "key");
  EXPECT_EQ(key, 2);
  EXPECT_EQ(line[value - 1], '\0');
  char word[8];
  // Word reading resumes from the null just before the value.
  int position = value - 1;
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  EXPECT_STREQ(word, "3");
  // When the current line has no words left, the reader fetches another one into the same buffer,
  // and the trailing comment is not returned as words.
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  EXPECT_STREQ(word, "next");
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  EXPECT_STREQ(word, "alpha");
  read_env_word(in, line, sizeof line, word, 3, &position);
  EXPECT_STREQ(word, "be");  // cut to the capacity
  // The position rests on the last letter of beta, not where the copy was cut, so the rest of the
  // word does not come back as a new one.
  EXPECT_EQ(line[position], 'a');
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  EXPECT_STREQ(word, "");  // stops at ';'
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  read_env_word(in, line, sizeof line, word, sizeof word, &position);
  EXPECT_STREQ(word, "<EOF>");

  Stream content("  key = 3 # x\n");
  int first = -1;
  ASSERT_NE(read_content_line(content, line, sizeof line, &first), nullptr);
  EXPECT_EQ(first, 2);
  // Here '=' becomes a blank and the text ends at '#', while the other characters keep their
  // columns, so first remains a valid offset.
  EXPECT_STREQ(line, "  key   3 ");
  EXPECT_EQ(read_content_line(content, line, sizeof line, &first), nullptr);
}

// Garbled and truncated settings files: no crash, values stay in their fields.
TEST_F(Settings, GarbledFilesAreHarmless) {
  std::string base = "verb 0\ncoiter 12\nprefix abc\nperiodic 1 2 3\nangle_mesh 4\nelement q1.0\n";
  base += std::string(600, 'k') + " 1\n";
  // The fixed seed and the wrapping unsigned arithmetic repeat the same garbling in each run, so a
  // failing round can be reproduced.
  unsigned seed = 7;
  for (int round = 0; round < 300; ++round) {
    // Round r keeps the first r characters, which cuts the text inside keys, values and, past
    // character 69, the long line of k. Round 0 is empty and must skip the loop below, where the
    // remainder by the size would divide by zero.
    std::string text = base.substr(0, round % base.size());
    for (int k = 0; k < 6 && !text.empty(); ++k) {
      seed = seed * 1103515245u + 12345u;
      // Higher bits of the seed choose the place and the byte, because the low bits of such a
      // generator repeat quickly.
      text[(seed >> 8) % text.size()] = static_cast<char>(seed >> 20);
    }
    init_xow_settings(w);
    init_xo2d_settings(w);
    // Reading uses up a stream, so each reader gets its own over the same text.
    Stream a(text), b(text);
    read_xosenv(w, a);
    read_env(w, b);
    ASSERT_EQ(status(), 0);
    // A length below the field size proves that the terminating null is still inside the field.
    EXPECT_LT(std::strlen(w->xos.prefix), sizeof w->xos.prefix);
    EXPECT_LT(std::strlen(w->xo2d.element), sizeof w->xo2d.element);
    w->xos.verb = w->xo2d.verb = 0;
    recorder.messages.clear();
  }
}

}  // namespace
}  // namespace xoshare_test
