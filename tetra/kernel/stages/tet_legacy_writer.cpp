/*
 * Turns a mesh held in arrays into the legacy file. ecrnbo checks its arguments, works out how the
 * values split into records, writes those counts in the header and then streams the records in the
 * order the header announces. RecordWriter encodes each record as framed bytes or wrapped text and
 * remembers a failure, so ecrnbo asks for the outcome just once, at close(). The Blocks of the
 * elements and coordinates both fill the header and drive write_blocks, so a change to one side
 * must be made on the other.
 */
#include "tetra/kernel/stages/tet_legacy_writer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/messages/units.h"
#include "common/numerics/number_io.h"
#include "common/support/side_file.h"

namespace qv::tetra {
namespace {

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// Writes records to a file of its own; `ok` falls at the first failure.
class RecordWriter {
 public:
  // Text is opened with "wb" as well, so its lines end in a bare '\n' whatever the platform.
  RecordWriter(const std::string &path, bool binary) : binary_(binary), file_(qv::open_side_file(path.c_str(), "wb", qv::side_file_kind::whole)) {
    ok_ = file_ != nullptr;
  }
  bool ok() const { return ok_; }
  kint records() const { return records_; }
  // Buffered data may fail to reach the disk only at fclose, so its result counts too. The release
  // comes first so that the deleter does not close the file again, and fclose is called even after
  // an earlier failure.
  bool close() {
    if (file_) ok_ = std::fclose(file_.release()) == 0 && ok_;
    return ok_;
  }

  // One record of n values, value(i) for i in 0..n-1.
  template <class Value>
  void record(kint n, Value value) {
    if (!ok_) return;
    ++records_;
    if (binary_) {
      // Integers and reals both take 8 bytes: the header's 17 values give 136, written before and
      // after the data.
      const std::uint64_t bytes = 8 * static_cast<std::uint64_t>(n);
      if (bytes > std::numeric_limits<std::int32_t>::max()) {
        ok_ = false;  // beyond what a 4-byte frame can announce
        return;
      }
      frame(static_cast<std::uint32_t>(bytes));
      for (kint i = 0; i < n; ++i) put(value(i));
      frame(static_cast<std::uint32_t>(bytes));
    } else {
      // A record without values still produces a line holding one blank; in binary it is two zero
      // frames.
      line_.assign(1, ' ');
      for (kint i = 0; i < n; ++i) item(value(i));
      end_line();
    }
  }

 private:
  void bytes(const unsigned char *b, std::size_t n) {
    if (ok_ && std::fwrite(b, 1, n, file_.get()) != n) ok_ = false;
  }
  void frame(std::uint32_t n) {
    // Shifting out the bytes fixes the little-endian order independently of the host.
    const unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                                static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
    bytes(b, 4);
  }
  void put_bits(std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 8);
  }
  void put(kint v) { put_bits(static_cast<std::uint64_t>(v)); }
  void put(double v) { put_bits(std::bit_cast<std::uint64_t>(v)); }

  void item(kint v) {
    char text[32];
    append(text, std::snprintf(text, sizeof text, "%lld", static_cast<long long>(v)));
  }
  // 17 digits read back to the same bits; the "C" form whatever the locale.
  void item(double v) {
    char text[40];
    int n = qv::format_real_precision(text, sizeof text, v, 17);
    for (int i = 0; i < n; ++i)
      if (text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 'a' + 'A');
    append(text, n);
  }
  void append(const char *text, int n) {
    // A kernel line holds at most 511 characters.
    if (line_.size() > 1 && line_.size() + 1 + static_cast<std::size_t>(n) > KernelLine::kCapacity) {
      end_line();
      line_.assign(1, ' ');
    }
    if (line_.size() > 1) line_ += ' ';
    line_.append(text, static_cast<std::size_t>(n));
  }
  void end_line() {
    line_ += '\n';
    bytes(reinterpret_cast<const unsigned char *>(line_.data()), line_.size());
  }

  bool binary_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  bool ok_ = false;
  kint records_ = 0;
  std::string line_;
};

// Full records, values per full record, last records, values in the last.
struct Blocks {
  kint full, per, last, rest;
};
// Unsplit values form one record, even when there are none. Split, 800000 values give {4, 196608,
// 1, 13568}; an exact multiple keeps last = 1 with rest = 0, and write_blocks then decides whether
// that empty record is written.
Blocks blocks(kint values, bool split) {
  if (!split) return {1, values, 0, 0};
  const kint full = values / kLegacyBlock;
  return {full, kLegacyBlock, 1, values - full * kLegacyBlock};
}

// The records of `b` over value(0 .. ), the last one only when it holds
// values, or always when `last_always`.
template <class Value>
void write_blocks(RecordWriter &w, const Blocks &b, Value value, bool last_always) {
  for (kint r = 0; r < b.full; ++r) w.record(b.per, [&](kint i) { return value(r * b.per + i); });
  if (b.last > 0 && (b.rest > 0 || last_always))
    w.record(b.rest, [&](kint i) { return value(b.full * b.per + i); });
}

}  // namespace

void ecrnbo(const kint &k, std::string_view name, const kint &LNAME, const kint &MODE, std::string_view KIND,
            const kint &NP, const kint &H4, const kint &NPGIVEN, const kint &H5, const kint &NE, const kint &NSD,
            const kint *ELEM, const double *COOR, const kint *SUBDOMAINS, const kint *REFERENCES) {
  KernelRecord &r = tet_sd_record(k);
  const kint unit = r.m_utvor1.IMPRIM, level = r.m_utvor1.IMPREA;
  // Clamping keeps a negative LNAME from turning into a huge unsigned length, which would take the
  // whole name.
  const std::string path(name.substr(0, static_cast<std::size_t>(std::clamp<kint>(LNAME, 0, kint(name.size())))));
  if (level > 1) {
    tet_unit_write(k, unit, KernelLine().view());
    tet_unit_write(k, unit, KernelLine().text(" -- WRITING THE OUTPUT FILES").view());
  }
  if (level > 4) {
    const struct {
      const char *label;
      kint count;
    } rows[] = {{"    NUMBER OF GIVEN VERTICES  ", NPGIVEN}, {"    NUMBER OF CREATED VERTICES", NP - NPGIVEN},
                {"    TOTAL NUMBER OF VERTICES  ", NP},      {"    NUMBER OF TETRAHEDRA      ", NE},
                {"    NUMBER OF SUB-DOMAINS     ", NSD}};
    for (const auto &row : rows) tet_unit_write(k, unit, KernelLine().text(row.label).integer(row.count).view());
  }

  const bool with_domains = KIND.substr(0, 7) == "NOBOITE";
  // With exactly one sub-domain constants are written instead of the arrays, so these may be null.
  const bool domains_given = !with_domains || NSD == 1 || (NSD >= 0 && SUBDOMAINS && REFERENCES);
  // This test comes before the RecordWriter is built, so rejected arguments never open the output
  // file.
  if (NE < 0 || NP < 0 || (NE > 0 && !ELEM) || (NP > 0 && !COOR) || !domains_given) {
    tet_unit_write(k, unit, KernelLine().text(" ECRNBO : NO VALID MESH FOR THE FILE ").text(path).view());
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign("ECRNBO");
    r.m_utvor4.LERROR = true;
    return;
  }
  // The element count alone decides for all arrays: with 200000 elements and 50000 points, the
  // 150000 coordinates become no full record and a last one of 150000.
  const bool split = NE > kLegacyBlock;
  const Blocks elements = blocks(4 * NE, split), coordinates = blocks(3 * NP, split);
  Blocks references{0, 0, 0, 0};
  if (NSD == 1) {
    references = split ? Blocks{1, 1, 0, 0} : Blocks{with_domains ? 1 : 0, 1, 0, 0};
  } else if (split) {
    // There is one reference per element, so 200000 elements give one full record and a last one
    // of 3392.
    const kint full = with_domains ? NE / kLegacyBlock : 0;
    references = {full, kLegacyBlock, 1, NE - full * kLegacyBlock};
  } else {
    references = {with_domains ? 1 : 0, NE, 0, 0};
  }

  RecordWriter w(path, MODE > 0 && MODE % 2 == 1);
  // The four counts of each Blocks follow in the order full, per, last, rest.
  const kint header[17] = {NE,
                           NP,
                           NPGIVEN,
                           H4,
                           H5,
                           elements.full,
                           elements.per,
                           elements.last,
                           elements.rest,
                           coordinates.full,
                           coordinates.per,
                           coordinates.last,
                           coordinates.rest,
                           references.full,
                           references.per,
                           references.last,
                           references.rest};
  w.record(17, [&](kint i) { return header[i]; });
  write_blocks(w, elements, [&](kint i) { return ELEM[i]; }, false);
  write_blocks(w, coordinates, [&](kint i) { return COOR[i]; }, false);
  if (with_domains) {
    w.record(1, [&](kint) { return NSD; });
    if (NSD == 1)
      w.record(3, [](kint) { return kint{0}; });
    else
      w.record(3 * NSD, [&](kint i) { return SUBDOMAINS[i]; });
    // REFERENCES is read with a stride of 4, so element 3 (i = 2) takes entry 8. Unlike the
    // vertices and coordinates, an empty last record is written here: 393216 elements give two
    // full records and one without values.
    if (NSD == 1)
      w.record(1, [](kint) { return kint{1}; });
    else
      write_blocks(w, references, [&](kint i) { return REFERENCES[4 * i]; }, true);
  }
  if (!w.close()) {
    tet_unit_write(k, unit, KernelLine().text(" ECRNBO : CANNOT WRITE THE FILE ").text(path).view());
    r.m_utvor1.CODERR = 9999;
    r.m_utvor6.NAMERR.assign("ECRNBO");
    r.m_utvor4.LERROR = true;
    return;
  }
  if (level >= 2)
    tet_unit_write(k, unit,
                   KernelLine().text(" -- WRITING COMPLETED ( ").integer(w.records()).text(" RECORDS ) ").text(path)
                       .view());
}

}  // namespace qv::tetra
