/*
 * Loads a mesh from a binary or text file: a 17-word header, the elements, the points and, unless
 * the kind is BOITE, the facets with a trailing array. RecordReader hides the two formats behind
 * one record call, read_legacy takes the records in file order, and the two public routines only
 * choose its options. Counts are checked against each other and the capacities before an array is
 * filled from them. The first failure prints its lines, sets LERROR or LPLMEM and ends the read,
 * with the outputs stored so far left in place.
 */
#include "tetra/kernel/stages/tet_legacy_reader.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tetra/kernel/messages/error_codes.h"
#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/number_io.h"

namespace qv::tetra {
namespace {

// The two failures are kept apart because they are reported under different codes.
enum class Read { ok, end_of_file, error };

// unique_ptr calls this only for a non-null file, so a failed open needs no test here.
struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// The file's records, read whole: a binary record is checked against its
// two frames, a text record takes its values from as many lines as they
// fill and drops the rest of its last line.
class RecordReader {
 public:
  RecordReader(const std::string &path, bool binary)
      : binary_(binary), file_(std::fopen(path.c_str(), "rb")) {}
  // getline allocates the line with malloc, hence free; it is null when no text line was read.
  // Owning this raw pointer is also why copying is disabled.
  ~RecordReader() { std::free(line_); }
  RecordReader(const RecordReader &) = delete;
  RecordReader &operator=(const RecordReader &) = delete;

  bool opened() const { return file_ != nullptr; }

  template <class T>
  Read record(T *out, kint n) {
    return binary_ ? binary_record(out, n) : text_record(out, n);
  }

 private:
  // A frame is the record's byte length in four bytes, low byte first, put together by shifts so
  // the host's byte order does not matter. The header's 17 words give 136, bytes 0x88 0 0 0.
  Read frame(std::uint32_t expected) {
    unsigned char b[4];
    const std::size_t got = std::fread(b, 1, 4, file_.get());
    if (got != 4) return Read::end_of_file;
    const std::uint32_t n =
        b[0] | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
    return n == expected ? Read::ok : Read::error;
  }

  template <class T>
  Read binary_record(T *out, kint n) {
    // Byte counts and the swap below assume eight-byte values.
    static_assert(sizeof(T) == 8);
    if (n > std::numeric_limits<std::int32_t>::max() / 8) return Read::error;  // no frame announces it
    const auto bytes = static_cast<std::uint32_t>(8 * n);
    if (Read r = frame(bytes); r != Read::ok) return r;
    if (std::fread(out, 1, bytes, file_.get()) != bytes) return Read::end_of_file;
    // Values are stored low byte first; other hosts swap them in place, through memcpy because T
    // may be a real.
    if constexpr (std::endian::native != std::endian::little) {
      for (kint i = 0; i < n; ++i) {
        std::uint64_t v;
        std::memcpy(&v, out + i, 8);
        v = __builtin_bswap64(v);
        std::memcpy(out + i, &v, 8);
      }
    }
    // The closing frame must repeat the length, which catches a record longer than announced.
    return frame(bytes);
  }

  // getline may move the buffer as it grows, so both cursors are set anew after each call and no
  // pointer into an earlier line may be kept.
  bool next_line() {
    const ssize_t length = ::getline(&line_, &capacity_, file_.get());
    if (length < 0) return false;
    at_ = line_;
    end_ = line_ + length;
    return true;
  }

  static bool separator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }

  // The token [first, last) of the line as a whole number or a real; the
  // line is writable, so the token is ended in place for the C parsers
  // (whose instantiations stay out of the library's symbols).
  static bool parse(char *first, char *last, kint &v) {
    // At the end of the line, last points at getline's terminating null, so this write stays
    // inside the buffer. The separator is put back after parsing.
    const char kept = *last;
    *last = '\0';
    // strtoll signals overflow through errno but does not reset it, so an old value would reject a
    // good number. A token such as 12x fails because end stops before last.
    errno = 0;
    char *end = nullptr;
    const long long x = std::strtoll(first, &end, 10);
    *last = kept;
    v = x;
    return end == last && first != last && errno == 0;
  }
  // Reals in the "C" form whatever the locale: ',' separates tokens here.
  static bool parse(char *first, char *last, double &v) {
    const char *end = nullptr;
    return qv::parse_real(first, last, v, &end) && end == last;
  }

  template <class T>
  Read text_record(T *out, kint n) {
    // Every text record starts on a fresh line, so one of zero values still uses up a line.
    if (!next_line()) return Read::end_of_file;
    for (kint i = 0; i < n;) {
      while (at_ < end_ && separator(*at_)) ++at_;
      // A used-up line moves on to the next without advancing i; blank lines are passed over the
      // same way.
      if (at_ == end_) {
        if (!next_line()) return Read::end_of_file;
        continue;
      }
      char *first = at_;
      while (at_ < end_ && !separator(*at_)) ++at_;
      if (!parse(first, at_, out[i++])) return Read::error;
    }
    return Read::ok;
  }

  bool binary_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  char *line_ = nullptr;
  std::size_t capacity_ = 0;
  char *at_ = nullptr, *end_ = nullptr;
};

// Full records, values per full record, remainder flag, values in it; the
// remainder is read only when flagged and not empty.
struct Blocks {
  // With full 2, per 100, flag 1 and rest 30 the blocks hold 230 values; with flag 0 they hold
  // 200.
  kint full, per, flag, rest;
  kint rest_read() const { return flag != 0 ? rest : 0; }
  // The values of the blocks, or -1 when that is not a 64-bit count.
  kint values() const {
    // The builtins report overflow instead of wrapping, so absurd header counts give -1, which can
    // equal no valid expected count.
    kint product = 0, total = 0;
    if (full < 0 || per < 0 || rest < 0 || __builtin_mul_overflow(full, per, &product) ||
        __builtin_add_overflow(product, rest_read(), &total))
      return -1;
    return total;
  }
};

// h4 and h5 are handed to the caller as read and take no part in the checks.
struct Header {
  kint ne, np, nb, h4, h5;
  Blocks elements, points, trailing;
};

enum class Failure { none, points, elements, facets, end_of_file, read };

// Carries what the messages need, not the file itself; it keeps a reference to k, so it must not
// outlive the call.
struct Reader {
  const kint &k;
  KernelRecord &r;
  const char *routine;  // " LIRNBOD," or " LIRNBO,"
  std::string path;

  void line(std::string_view text) { tet_unit_write(k, r.m_utvor1.IMPRIM, text); }

  // The failure's line, its flags and "OPERATION FAILED".
  void fail(Failure f, kint a = 0, kint b = 0) {
    const kint legacy = f == Failure::points        ? 2
                        : f == Failure::elements    ? 3
                        : f == Failure::facets      ? 12
                        : f == Failure::end_of_file ? 5
                                                    : 6;
    KernelLine text(KernelLine::Layout::fixed);
    text.text(" ERR ").text(tet_new_error_code_text(k, legacy)).text(routine);
    if (f == Failure::end_of_file || f == Failure::read) {
      text.text(path);
      r.m_utvor4.LERROR = true;
    } else {
      // For the capacity failures a is the count the file needs and b the room given; for points
      // and elements the need is also stored in NPOMAX or NELMAX.
      text.blanks(1).integer(a, 10).blanks(1).integer(b, 10);
      r.m_utvor4.LPLMEM = true;
      if (f == Failure::points) r.m_utvor2.NPOMAX = a;
      if (f == Failure::elements) r.m_utvor2.NELMAX = a;
    }
    line(text.view());
    line("    OPERATION FAILED");
  }
};

// Called only with a status other than ok.
Failure failure_of(Read status) { return status == Read::end_of_file ? Failure::end_of_file : Failure::read; }

template <class T>
Read read_blocks(RecordReader &in, const Blocks &b, T *out) {
  // Blocks land one after another: block i starts at i * per, and the remainder follows at full *
  // per.
  for (kint i = 0; i < b.full; ++i)
    if (Read s = in.record(out + i * b.per, b.per); s != Read::ok) return s;
  if (b.rest_read() > 0) return in.record(out + b.full * b.per, b.rest);
  return Read::ok;
}

// Whether the header adds up: counts not negative, NB <= NP, the blocks of
// the elements and points holding exactly 4 NE and 3 NP values.
bool consistent(const Header &h) {
  if (h.ne < 0 || h.np < 0 || h.nb < 0 || h.nb > h.np) return false;
  // Tested before multiplying, so 4 * ne and 3 * np below cannot overflow.
  if (h.ne > std::numeric_limits<kint>::max() / 4 || h.np > std::numeric_limits<kint>::max() / 3)
    return false;
  if (h.trailing.values() < 0) return false;
  return h.elements.values() == 4 * h.ne && h.points.values() == 3 * h.np;
}

void read_legacy(const kint &k, const char *routine, bool binary, bool debug_lines, std::string_view NAME,
                 const kint &LNAME, std::string_view KIND, kint &NP, const kint &NPCAP, kint &H4, kint &NB,
                 kint &H5, kint &NE, const kint &NECAP, kint &C, const kint &CCAP, kint *ELEM, double *COOR,
                 double *BUFFER, double *BOX, const kint &FFLAG, kint *FACETS, kint *TRAILING) {
  KernelRecord &r = tet_sd_record(k);
  // Clamping keeps a negative or too large LNAME within the name.
  const std::size_t length =
      static_cast<std::size_t>(std::clamp<kint>(LNAME, 0, static_cast<kint>(NAME.size())));
  Reader out{k, r, routine, std::string(NAME.substr(0, length))};
  // Cutting to seven characters and padding with blanks lets BOITE match with or without trailing
  // blanks.
  std::string kind(KIND.substr(0, std::min<std::size_t>(KIND.size(), 7)));
  kind.resize(7, ' ');
  const bool box_only = kind == "BOITE  ";
  // Stored as minimum, maximum for each axis, and inverted so that the first point replaces both.
  // It stays inverted when NB is 0 or the read fails early.
  for (int i = 0; i < 6; ++i) BOX[i] = i % 2 == 0 ? 1.0e30 : -1.0e30;

  RecordReader in(out.path, binary);
  const bool verbose = r.m_utvor1.IMPREA >= 5;
  if (verbose)
    out.line(KernelLine()
                 .text(box_only ? " -- READING THE BOITE FILE " : " -- READING THE NOBOITE FILE ")
                 .text(out.path)
                 .view());
  if (!in.opened()) return out.fail(Failure::read);

  kint words[17];
  if (Read s = in.record(words, 17); s != Read::ok) return out.fail(failure_of(s));
  const Header h{words[0],
                 words[1],
                 words[2],
                 words[3],
                 words[4],
                 {words[5], words[6], words[7], words[8]},
                 {words[9], words[10], words[11], words[12]},
                 {words[13], words[14], words[15], words[16]}};
  if (!consistent(h)) return out.fail(Failure::read);
  // The counts go out before the capacity tests, so a caller whose arrays are too small still
  // learns the sizes required.
  NE = h.ne;
  NP = h.np;
  NB = h.nb;
  H4 = h.h4;
  H5 = h.h5;
  if (h.np > NPCAP) return out.fail(Failure::points, h.np, NPCAP);
  if (h.ne > NECAP) return out.fail(Failure::elements, h.ne, NECAP);

  // Only the binary form is split into blocks; in text all elements form one record.
  Read s = binary ? read_blocks(in, h.elements, ELEM) : in.record(ELEM, 4 * h.ne);
  if (s != Read::ok) return out.fail(failure_of(s));
  // Negative vertex numbers are accepted as long as their magnitude is at most NP. Comparing with
  // -np avoids negating the value read, which would overflow for the smallest integer.
  for (kint i = 0; i < 4 * h.ne; ++i)
    if (ELEM[i] > h.np || ELEM[i] < -h.np) return out.fail(Failure::read);
  if (debug_lines && r.m_utvor1.IMPRE < 0)
    out.line(KernelLine()
                 .text(" BINAIRE LIRNBOD")
                 .integer(binary ? 1 : 0)
                 .integer(h.points.per)
                 .integer(h.points.full)
                 .integer(h.points.flag)
                 .view());

  // A given BUFFER receives the points first and is then copied, so it needs room for 3 * NP reals
  // just as COOR does.
  double *points = BUFFER ? BUFFER : COOR;
  s = binary ? read_blocks(in, h.points, points) : in.record(points, 3 * h.np);
  if (s != Read::ok) return out.fail(failure_of(s));
  if (debug_lines && r.m_utvor1.IMPRE < 0) out.line(" On a lu");
  if (BUFFER) std::copy_n(BUFFER, 3 * h.np, COOR);
  // Only the first NB points widen the box.
  for (kint v = 0; v < h.nb; ++v)
    for (int a = 0; a < 3; ++a) {
      BOX[2 * a] = std::min(BOX[2 * a], COOR[3 * v + a]);
      BOX[2 * a + 1] = std::max(BOX[2 * a + 1], COOR[3 * v + a]);
    }

  if (!box_only) {
    kint count = 0;
    if (Read t = in.record(&count, 1); t != Read::ok) return out.fail(failure_of(t));
    if (count < 0 || count > std::numeric_limits<kint>::max() / 3) return out.fail(Failure::read);
    // Like the other counts, C is set before its capacity test.
    C = count;
    if (count > CCAP) return out.fail(Failure::facets, count, CCAP);
    // With FFLAG 0 the reading stops after the count, and FACETS and TRAILING stay untouched.
    if (FFLAG != 0) {
      if (Read t = in.record(FACETS, 3 * count); t != Read::ok) return out.fail(failure_of(t));
      // The trailing array has no capacity of its own: one value per
      // element at most, as the writer puts them.
      if (count == 1) {
        // A single facet is followed by one value whatever the header's blocks say, so room is
        // tested against NECAP, as NE may be 0.
        if (NECAP < 1) return out.fail(Failure::read);
        s = in.record(TRAILING, 1);
      } else {
        // NE was already found to be within NECAP, so at most NE values fit an array sized per
        // element.
        if (h.trailing.values() > h.ne) return out.fail(Failure::read);
        s = read_blocks(in, h.trailing, TRAILING);
      }
      if (s != Read::ok) return out.fail(failure_of(s));
    }
  }
  if (verbose) out.line("    OPERATION COMPLETED");
}

}  // namespace

void lirnbod(const kint &k, std::string_view NAME, const kint &LNAME, const kint &FORMAT,
             std::string_view KIND, kint &NP, const kint &NPCAP, kint &H4, kint &NB, kint &H5, kint &NE,
             const kint &NECAP, kint &C, const kint &CCAP, kint *ELEM, double *COOR, double *BUFFER,
             double *BOX, const kint &FFLAG, kint *FACETS, kint *TRAILING) {
  // FORMAT 1 and 3 both mean binary here, while lirnbo takes only 1 as binary and reads 3 as text.
  read_legacy(k, " LIRNBOD,", FORMAT == 1 || FORMAT == 3, true, NAME, LNAME, KIND, NP, NPCAP, H4, NB, H5, NE,
              NECAP, C, CCAP, ELEM, COOR, BUFFER, BOX, FFLAG, FACETS, TRAILING);
}

void lirnbo(const kint &k, std::string_view NAME, const kint &LNAME, const kint &FORMAT,
            std::string_view KIND, kint &NP, const kint &NPCAP, kint &H4, kint &NB, kint &H5, kint &NE,
            const kint &NECAP, kint &C, const kint &CCAP, kint *ELEM, double *COOR, double *BOX,
            const kint &FFLAG, kint *FACETS, kint *TRAILING) {
  // The null BUFFER makes the points go straight into COOR.
  read_legacy(k, " LIRNBO,", FORMAT == 1, false, NAME, LNAME, KIND, NP, NPCAP, H4, NB, H5, NE, NECAP, C, CCAP,
              ELEM, COOR, nullptr, BOX, FFLAG, FACETS, TRAILING);
}

}  // namespace qv::tetra
