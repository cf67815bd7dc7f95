/*
 * Holds the catalogue schema as X-macros: a list is given the name of another macro and expands it
 * once per column, so one list can yield SQL, record fields or checks in the same column order.
 * Ten lists serve twelve tables, because the three category tables share one. Kind and nullness
 * are bare tokens that the receiving macro must qualify, while flags are complete db::
 * expressions. A default is text, or nullptr for none. Each list but the users one has a required
 * userId flagged db::RefUsers. Lines are joined by trailing backslashes, so a // comment inside a
 * list would swallow the columns after it.
 */
#pragma once

// Column lists of the twelve catalogue tables, in declaration order. Each entry is
// X(field, sqlName, kind, nullness, default, flags); everything else (DDL, row records,
// insert records, validation, row reading, JSON and text forms) is derived from these lists.

#define QM_USERS_COLUMNS(X)                                                                     \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(accountType, "account_type", Integer, NotNull, nullptr, db::NoFlags)                      \
    X(username, "username", Text, Null, nullptr, db::NotInRowColumns | db::MaskedInRecord)      \
    X(password, "password", Text, Null, nullptr,                                                \
      db::NotInRowColumns | db::HiddenInRow | db::MaskedInRecord)                               \
    X(serverUrl, "server_url", Text, Null, nullptr, db::NoFlags)                                \
    X(m3uUrl, "m3u_url", Text, Null, nullptr, db::MaskedInRecord)                               \
    X(m3uFilePath, "m3u_file_path", Text, Null, nullptr, db::NoFlags)                           \
    X(epgUrl, "epg_url", Text, Null, nullptr, db::MaskedInRecord)                               \
    X(expDate, "exp_date", DateTime, Null, nullptr, db::NoFlags)                                \
    X(isTrial, "is_trial", Boolean, NotNull, "0", db::NoFlags)                                  \
    X(maxConnections, "max_connections", Integer, NotNull, "1", db::NoFlags)                    \
    X(activeConnections, "active_connections", Integer, NotNull, "0", db::NoFlags)              \
    X(createdAt, "created_at", DateTime, Null, nullptr, db::NoFlags)                            \
    X(lastSyncAt, "last_sync_at", DateTime, Null, nullptr, db::NoFlags)                         \
    X(lastLiveSyncAt, "last_live_sync_at", DateTime, Null, nullptr, db::NoFlags)                \
    X(lastVodSyncAt, "last_vod_sync_at", DateTime, Null, nullptr, db::NoFlags)                  \
    X(lastSeriesSyncAt, "last_series_sync_at", DateTime, Null, nullptr, db::NoFlags)            \
    X(pinHash, "pin_hash", Text, Null, nullptr, db::NoFlags)                                    \
    X(isActive, "is_active", Boolean, NotNull, "1", db::NoFlags)

// live_categories, vod_categories and series_categories share one column list.
#define QM_CATEGORY_COLUMNS(X)                                                                  \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(categoryId, "category_id", Text, NotNull, nullptr, db::NoFlags)                           \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(parentId, "parent_id", Text, Null, nullptr, db::NoFlags)                                  \
    X(iconUrl, "icon_url", Text, Null, nullptr, db::NoFlags)                                    \
    X(isLoaded, "is_loaded", Boolean, NotNull, "0", db::NoFlags)                                \
    X(itemCount, "item_count", Integer, NotNull, "0", db::NoFlags)                              \
    X(orderIndex, "order_index", Integer, NotNull, "0", db::NoFlags)

// The columns id, userId, streamId, name and categoryId are NotNull with a nullptr default, so an
// insert has to bring all five; isHd, isFavorite and orderIndex fall back to "0". The row key id
// is Text and separate from streamId, which is an Integer. The categoryId column has the same Text
// kind as in the category list but carries no reference flag, so a channel's category is matched
// by value and its existence is not declared here.
#define QM_CHANNELS_COLUMNS(X)                                                                  \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(streamId, "stream_id", Integer, NotNull, nullptr, db::NoFlags)                            \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(categoryId, "category_id", Text, NotNull, nullptr, db::NoFlags)                           \
    X(streamUrl, "stream_url", Text, Null, nullptr, db::NoFlags)                                \
    X(iconUrl, "icon_url", Text, Null, nullptr, db::NoFlags)                                    \
    X(epgChannelId, "epg_channel_id", Text, Null, nullptr, db::NoFlags)                         \
    X(isHd, "is_hd", Boolean, NotNull, "0", db::NoFlags)                                        \
    X(isFavorite, "is_favorite", Boolean, NotNull, "0", db::NoFlags)                            \
    X(addedAt, "added_at", DateTime, Null, nullptr, db::StampOnChange)                          \
    X(lastWatchedAt, "last_watched_at", DateTime, Null, nullptr, db::NoFlags)                   \
    X(orderIndex, "order_index", Integer, NotNull, "0", db::NoFlags)

// The releaseDate column is Text, unlike the DateTime columns lastWatchedAt and addedAt, so it
// must be handled as a string and not as a point in time. The rating and duration columns are
// nullable, which keeps an unknown value apart from a real 0. In contrast, watchProgress is
// NotNull with default "0.0", so a film that was not started and one stopped at the very beginning
// look the same. There is no orderIndex here, so a stored order like that of channels is not
// available.
#define QM_VODS_COLUMNS(X)                                                                      \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(streamId, "stream_id", Integer, NotNull, nullptr, db::NoFlags)                            \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(categoryId, "category_id", Text, NotNull, nullptr, db::NoFlags)                           \
    X(streamUrl, "stream_url", Text, Null, nullptr, db::NoFlags)                                \
    X(coverUrl, "cover_url", Text, Null, nullptr, db::NoFlags)                                  \
    X(backdropUrl, "backdrop_url", Text, Null, nullptr, db::NoFlags)                            \
    X(rating, "rating", Real, Null, nullptr, db::NoFlags)                                       \
    X(releaseDate, "release_date", Text, Null, nullptr, db::NoFlags)                            \
    X(duration, "duration", Integer, Null, nullptr, db::NoFlags)                                \
    X(plot, "plot", Text, Null, nullptr, db::NoFlags)                                           \
    X(castList, "cast_list", Text, Null, nullptr, db::NoFlags)                                  \
    X(director, "director", Text, Null, nullptr, db::NoFlags)                                   \
    X(genre, "genre", Text, Null, nullptr, db::NoFlags)                                         \
    X(containerExtension, "container_extension", Text, Null, nullptr, db::NoFlags)              \
    X(isFavorite, "is_favorite", Boolean, NotNull, "0", db::NoFlags)                            \
    X(watchProgress, "watch_progress", Real, NotNull, "0.0", db::NoFlags)                       \
    X(lastWatchedAt, "last_watched_at", DateTime, Null, nullptr, db::NoFlags)                   \
    X(addedAt, "added_at", DateTime, Null, nullptr, db::StampOnChange)                          \
    X(hasDetails, "has_details", Boolean, NotNull, "0", db::NoFlags)

// This list has no streamUrl, containerExtension or watchProgress: those columns are in the
// episodes list, so playback data belongs to an episode and not to its series. Both seasonsCount
// and episodesCount are NotNull with default "0", so 0 can mean either none or not yet filled in,
// whereas a null episodeRunTime can say that the value is unknown. As in the VOD list, hasDetails
// starts at "0", and a writer has to set it explicitly.
#define QM_SERIES_COLUMNS(X)                                                                    \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(seriesId, "series_id", Integer, NotNull, nullptr, db::NoFlags)                            \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(categoryId, "category_id", Text, NotNull, nullptr, db::NoFlags)                           \
    X(coverUrl, "cover_url", Text, Null, nullptr, db::NoFlags)                                  \
    X(backdropUrl, "backdrop_url", Text, Null, nullptr, db::NoFlags)                            \
    X(rating, "rating", Real, Null, nullptr, db::NoFlags)                                       \
    X(releaseDate, "release_date", Text, Null, nullptr, db::NoFlags)                            \
    X(plot, "plot", Text, Null, nullptr, db::NoFlags)                                           \
    X(castList, "cast_list", Text, Null, nullptr, db::NoFlags)                                  \
    X(director, "director", Text, Null, nullptr, db::NoFlags)                                   \
    X(genre, "genre", Text, Null, nullptr, db::NoFlags)                                         \
    X(episodeRunTime, "episode_run_time", Integer, Null, nullptr, db::NoFlags)                  \
    X(seasonsCount, "seasons_count", Integer, NotNull, "0", db::NoFlags)                        \
    X(episodesCount, "episodes_count", Integer, NotNull, "0", db::NoFlags)                      \
    X(isFavorite, "is_favorite", Boolean, NotNull, "0", db::NoFlags)                            \
    X(lastWatchedAt, "last_watched_at", DateTime, Null, nullptr, db::NoFlags)                   \
    X(addedAt, "added_at", DateTime, Null, nullptr, db::StampOnChange)                          \
    X(hasDetails, "has_details", Boolean, NotNull, "0", db::NoFlags)

// The seriesId column is an Integer like seriesId in the series list, not that table's Text id, so
// a join must use seriesId, and userId as well because rows belong to a user. The four numbers
// seriesId, episodeId, seasonNumber and episodeNumber have no default: an episode of season 0 must
// say 0 itself. Only watchProgress has a default here. There is no isFavorite, addedAt or
// hasDetails, so code shared with films or series can't rely on those columns.
#define QM_EPISODES_COLUMNS(X)                                                                  \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(seriesId, "series_id", Integer, NotNull, nullptr, db::NoFlags)                            \
    X(episodeId, "episode_id", Integer, NotNull, nullptr, db::NoFlags)                          \
    X(seasonNumber, "season_number", Integer, NotNull, nullptr, db::NoFlags)                    \
    X(episodeNumber, "episode_number", Integer, NotNull, nullptr, db::NoFlags)                  \
    X(name, "name", Text, NotNull, nullptr, db::NoFlags)                                        \
    X(streamUrl, "stream_url", Text, Null, nullptr, db::NoFlags)                                \
    X(coverUrl, "cover_url", Text, Null, nullptr, db::NoFlags)                                  \
    X(plot, "plot", Text, Null, nullptr, db::NoFlags)                                           \
    X(duration, "duration", Integer, Null, nullptr, db::NoFlags)                                \
    X(releaseDate, "release_date", Text, Null, nullptr, db::NoFlags)                            \
    X(containerExtension, "container_extension", Text, Null, nullptr, db::NoFlags)              \
    X(watchProgress, "watch_progress", Real, NotNull, "0.0", db::NoFlags)                       \
    X(lastWatchedAt, "last_watched_at", DateTime, Null, nullptr, db::NoFlags)

// No column here has a default, so an insert must supply all six NotNull columns, both times
// included; description, category and iconUrl may stay null. The channelEpgId column is Text like
// epgChannelId in the channels list, with the words of the name in another order. That channel
// column is nullable, and since SQL equality never matches null, a channel without a value there
// finds no programmes in a join on the two.
#define QM_EPG_PROGRAMS_COLUMNS(X)                                                              \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(channelEpgId, "channel_epg_id", Text, NotNull, nullptr, db::NoFlags)                      \
    X(title, "title", Text, NotNull, nullptr, db::NoFlags)                                      \
    X(startTime, "start_time", DateTime, NotNull, nullptr, db::NoFlags)                         \
    X(endTime, "end_time", DateTime, NotNull, nullptr, db::NoFlags)                             \
    X(description, "description", Text, Null, nullptr, db::NoFlags)                             \
    X(category, "category", Text, Null, nullptr, db::NoFlags)                                   \
    X(iconUrl, "icon_url", Text, Null, nullptr, db::NoFlags)

// All five columns are required and none has a default. The contentId column is Text, so an
// Integer such as streamId has to be converted before it can be stored or compared here, and
// contentType must be read along with it. Unlike the nullable addedAt of channels, films and
// series, this one is NotNull and lacks db::StampOnChange, so the writer supplies the time.
// Nothing in these lists ties a row here to the isFavorite columns.
#define QM_FAVORITES_COLUMNS(X)                                                                 \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(contentType, "content_type", Integer, NotNull, nullptr, db::NoFlags)                      \
    X(contentId, "content_id", Text, NotNull, nullptr, db::NoFlags)                             \
    X(addedAt, "added_at", DateTime, NotNull, nullptr, db::NoFlags)

// Several columns are stricter than their namesakes elsewhere. The duration column is NotNull here
// but nullable for films and episodes, so a null taken from there needs a substitute before the
// insert. The progress column has no default, unlike watchProgress with "0.0", so a row for
// something just started must state 0. The episodeId column is nullable Text here but an Integer
// in the episodes list, so comparing the two needs a conversion.
#define QM_WATCH_HISTORY_COLUMNS(X)                                                             \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(contentType, "content_type", Integer, NotNull, nullptr, db::NoFlags)                      \
    X(contentId, "content_id", Text, NotNull, nullptr, db::NoFlags)                             \
    X(progress, "progress", Real, NotNull, nullptr, db::NoFlags)                                \
    X(duration, "duration", Integer, NotNull, nullptr, db::NoFlags)                             \
    X(watchedAt, "watched_at", DateTime, NotNull, nullptr, db::NoFlags)                         \
    X(episodeId, "episode_id", Text, Null, nullptr, db::NoFlags)

// Here lastSyncAt is NotNull, while the users column of that name is nullable, so a sync that
// never ran can't be stored as a row with a null time; it has to show as no row. An insert that
// leaves out isComplete records "0", so completion must be stated. The syncType column is Text,
// unlike the Integer contentType of favourites and history. These lists don't link the times here
// with the sync times in users, so a writer must update both.
#define QM_SYNC_STATUS_COLUMNS(X)                                                               \
    X(id, "id", Text, NotNull, nullptr, db::NoFlags)                                            \
    X(userId, "user_id", Text, NotNull, nullptr, db::RefUsers)                                  \
    X(syncType, "sync_type", Text, NotNull, nullptr, db::NoFlags)                               \
    X(lastSyncAt, "last_sync_at", DateTime, NotNull, nullptr, db::NoFlags)                      \
    X(isComplete, "is_complete", Boolean, NotNull, "0", db::NoFlags)                            \
    X(errorMessage, "error_message", Text, Null, nullptr, db::NoFlags)
