#pragma once

namespace db {

// The name of an SQLite VFS that hands everything to the default one, except that the frames a
// transaction appends to the write-ahead log are gathered (up to one MiB) and written in blocks of
// 64 KiB instead of with two system calls per page (a frame header and its page). A catalogue commit
// appends a thousand pages or more, and those calls were a quarter of its cost.
//
// Nothing can see the gathered bytes before they are in the file: a transaction's frames are
// written together with the page of its commit frame (so a failed write fails the commit, as
// it would without this VFS), and anything gathered goes before the log is read, synced, sized
// or truncated, and before any file control, lock or shared-memory call on the log or on its
// database (a commit is published to other connections only after such a barrier). A commit
// is thus in the file, as far as the operating system goes, when it returns.
//
// Registered (not as the default) on the first call; safe to call from any thread.
const char *logWriteVfsName();

} // namespace db
