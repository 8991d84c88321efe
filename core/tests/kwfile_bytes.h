#ifndef QV_TEST_KWFILE_BYTES_H
#define QV_TEST_KWFILE_BYTES_H

// Builds binary keyword files by hand, in either byte order, for tests that
// need files the library would never write (other machines, damaged files).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>

namespace qv_test {

struct KwBytes {
  std::string data;
  bool swap = false;  // store every value with its bytes reversed

  template <class T>
  KwBytes &put(T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    if (swap) std::reverse(bytes, bytes + sizeof(T));
    data.append(bytes, sizeof(T));
    return *this;
  }
  KwBytes &i32(std::int32_t v) { return put(v); }
  KwBytes &f64(double v) { return put(v); }
  KwBytes &f32(float v) { return put(v); }
  std::int32_t size() const { return static_cast<std::int32_t>(data.size()); }

  // Overwrites the 4-byte word at a byte offset.
  void patch(std::int32_t at, std::int32_t v) {
    KwBytes word{{}, swap};
    word.i32(v);
    data.replace(static_cast<std::size_t>(at), 4, word.data);
  }

  // The byte-order word, the version and the dimension record.
  KwBytes &header(int version, int dimension) {
    put(std::int32_t{1});
    i32(version);
    i32(3).i32(size() + 8).i32(dimension);
    return *this;
  }
  // A record's code and a next position to patch once its data is written;
  // returns the offset of that position.
  std::int32_t record(int code) {
    i32(code);
    std::int32_t at = size();
    i32(0);
    return at;
  }
  void end_record(std::int32_t next_at) { patch(next_at, size()); }
  KwBytes &end() {
    i32(54).i32(0);
    return *this;
  }

  void save(const std::string &path) const {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
};

}  // namespace qv_test

#endif
