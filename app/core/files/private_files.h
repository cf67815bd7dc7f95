#pragma once

#include <QString>

// Files that hold provider data (the catalogue, the preferences, downloaded guides and
// playlists, cached images) are readable by their owner only: folders 0700, files 0600.
namespace PrivateFiles {

// Creates `folder` (and missing parents) when it is missing; the folder itself is then made
// owner-only, also when it existed, unless it is shared (sticky, like /tmp, or another
// account's): that one is left as it is. Parents that existed are left as they are. False when
// the folder cannot be created.
bool ensureFolder(const QString &folder);

// Creates an empty file owner-only when it is missing; an existing file is made owner-only.
// False on failure.
bool ensureFile(const QString &path);

// Makes an existing file or folder owner-only (a missing one is no failure).
bool restrict(const QString &path);

} // namespace PrivateFiles
