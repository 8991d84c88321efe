#ifndef QV_FOREIGN_FILE_H
#define QV_FOREIGN_FILE_H

// Why a file that the mesh reader could not open is no keyword mesh file,
// for its message: it cannot be opened, it is a folder or no regular file,
// it is empty or all zero bytes, or its first bytes are those of another
// format (a triangle soup, a CAD model, another mesher's mesh), which is
// then named with the program of the suite that reads it, if any.

#include <cstddef>

namespace qv {

// Writes the reason into `text` (a sentence without its final full stop)
// and returns true; false, with `text` empty, for a file that opens and
// whose beginning matches none of the formats known here.
bool describe_foreign_file(const char *path, char *text, std::size_t size);

}  // namespace qv

#endif
