#pragma once

#include <QString>

// The application's private temporary folder: "tmp" in the cache location, mode 0700. Partial
// downloads and playback copies live below it. Leftover partial files of an earlier run
// ("*.part", "thumb_temp_*") are deleted the first time it is asked for in a run.
namespace PrivateTemp {

// Created when missing; empty when it cannot be made.
QString folder();
// A folder below it (created with its parents).
QString subfolder(const QString &name);

} // namespace PrivateTemp
