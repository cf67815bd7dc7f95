#pragma once

struct sqlite3;

namespace db {

// Replaces the connection's LIKE (the two-argument form, without ESCAPE) by one that ignores
// case in every script: pattern and text are compared in their full Unicode case folding
// (core/utils/text/case_folding.h). "%" and "_" keep their meaning; "_" matches one code point
// of the folded text. Throws SQLite::Exception when SQLite refuses the function.
void registerTextFunctions(sqlite3 *connection);

// The same match outside SQL (tests, benchmarks).
bool likeFolded(const char *pattern, const char *text);

} // namespace db
