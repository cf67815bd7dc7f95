#pragma once

// Generator of a large synthetic profile, written straight into the catalogue through the
// same batches the synchronisation uses (5,000 catalogue rows, 2,000 programmes per batch).
// Deterministic (fixed seed): the same spec gives the same rows.

#include "data/database/app_database.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace bench {

struct ProfileSpec {
    QString userId = QStringLiteral("3f0c9a52-8d1e-4b7a-9c55-2f1e6d0b7a41"); // a version-4 UUID, as sign-in makes
    int channels = 20000;
    int movies = 100000;
    int series = 20000;
    int categoriesPerSection = 100; // about 300 in all
    int guideChannels = 2000;
    int minGuideDays = 7;
    int maxGuideDays = 10;
    int catalogueBatch = 5000;
    int guideBatch = 2000;
    double favoriteShare = 0.02;
    double nullShare = 0.10; // added_at, rating and release date left NULL
    QDateTime guideStart;    // default: today 00:00 local time minus one day
};

struct GeneratedCounts {
    qint64 channels = 0, movies = 0, series = 0, categories = 0, programmes = 0, favorites = 0;
    double catalogueMs = 0, guideMs = 0;
};

// Row builders (used by the write benchmark too).
ChannelsCompanion makeChannel(const ProfileSpec &spec, int index);
VodsCompanion makeMovie(const ProfileSpec &spec, int index);
SeriesTableCompanion makeSeries(const ProfileSpec &spec, int index);
EpgProgramsCompanion makeProgramme(const ProfileSpec &spec, const QString &guideId, const QDateTime &start,
                                   int minutes, int index);
QString guideChannelId(int index);

// Writes the whole profile; `progress` (optional) gets a line per section.
GeneratedCounts generateProfile(AppDatabase &db, const ProfileSpec &spec,
                                const std::function<void(const QString &)> &progress = {});

// The catalogue file of a benchmark: the one BENCH_CATALOGUE names, kept between runs (made when
// missing), or `scratchPath`.
struct CatalogueFile {
    QString path;
    bool existed = false;
};
CatalogueFile catalogueFile(const QString &scratchPath);
// Writes the profile into a new file; a kept one (made with the same spec) is only counted.
GeneratedCounts generateOrCount(AppDatabase &db, const ProfileSpec &spec, const CatalogueFile &file);

} // namespace bench
