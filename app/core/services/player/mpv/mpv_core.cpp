/*
 * Wraps a libmpv handle: commands go in asynchronously and events come back as Qt signals.
 * libmpv's wakeup may come on any thread, so a relay queues one drain on the core's thread, where
 * events update the per-file state and decide playing, buffering, completion and errors. Replies
 * are matched to waiting coroutines by id, and a watchdog turns missing progress into an error. On
 * shutdown the view's render context has to go before the handle, which is then destroyed on a
 * worker thread.
 */
#include "core/services/player/mpv/mpv_core.h"

#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/services/player/mpv/mpv_render_bridge.h"
#include "core/utils/concurrency/signal_gate.h"

#include <QFile>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <clocale>
#include <cmath>
#include <cstring>
#include <mpv/client.h>
#include <mutex>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

// Forwards libmpv's wakeup (any thread) to one queued drain on the core's thread.
struct MpvWakeupRelay {
    // Guards `core`: shutdown clears it under this lock, so the core cannot go away between the
    // callback's check and its queued call.
    std::mutex mutex;
    QPointer<MpvCore> core;
    // True while a drain is queued. drainEvents() clears it before it reads events.
    std::atomic<bool> pending{false};

    static void callback(void *ctx)
    {
        auto *relay = static_cast<MpvWakeupRelay *>(ctx);
        // A drain is already queued and will read this event too, so a burst of wakeups costs one
        // queued call.
        if (relay->pending.exchange(true))
            return;
        std::lock_guard lock(relay->mutex);
        if (relay->core)
            QMetaObject::invokeMethod(relay->core.data(), &MpvCore::drainEvents, Qt::QueuedConnection);
    }
};

namespace {

// Sent with the observe requests and returned in the event's reply_userdata, where
// handlePropertyChange() switches on them.
enum PropertyId : quint64 {
    PropPause = 1,
    PropPausedForCache,
    PropSeeking,
    PropTimePos,
    PropDuration,
    PropCacheTime,
    PropVolume,
    PropTrackList,
    PropAid,
    PropSid,
    PropVid,
    PropSubText,
    PropVideoParams,
    PropVideoCodec,
    PropVideoBitrate,
    PropContainerFps,
    PropAudioCodecName,
    PropAudioParams,
    PropFileSize,
    PropCurrentAo,
    PropEofReached,
};

// How far before the known length an end still counts as the real one: with a length of 60000 ms,
// an end at 55000 is complete and one at 54999 is early.
constexpr qint64 kEarlyEndToleranceMs = 5000;

const QString kTag = QStringLiteral("MpvCore");

void logCore(LogLevel level, const QString &message)
{
    if (AppLogger::wouldWrite(LogCategory::Mpv))
        AppLogger::log(level, QStringLiteral("[MpvCore] ") + message, LogCategory::Mpv, kTag);
}

// Error-level lines that FFmpeg writes by the dozen while a stream recovers.
bool isTransientLine(const QString &text)
{
    const QString lower = text.toLower();
    static const char *const keys[] = {"error decoding audio", "error decoding video", "corrupted",
                                       "discarding corrupt", "av_read_frame", "ffurl_read",
                                       "end mismatch"};
    for (const char *key : keys) {
        if (lower.contains(QLatin1String(key)))
            return true;
    }
    // Timestamp complaints count as transient only when both words occur in the line.
    return lower.contains(QLatin1String("pts")) && lower.contains(QLatin1String("dts"));
}

// Finds a key in a node map; null when the node is no map or lacks the key. The result points into
// the node and lives only as long as the event that holds it.
const mpv_node *mapValue(const mpv_node &node, const char *key)
{
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list)
        return nullptr;
    for (int i = 0; i < node.u.list->num; ++i) {
        if (std::strcmp(node.u.list->keys[i], key) == 0)
            return &node.u.list->values[i];
    }
    return nullptr;
}

std::optional<QString> nodeString(const mpv_node *node)
{
    if (!node || node->format != MPV_FORMAT_STRING || !node->u.string)
        return std::nullopt;
    return QString::fromUtf8(node->u.string);
}

// Accepts whole and floating numbers; a fraction is cut off, so 25.9 gives 25. Null, infinite and
// other formats give none, which lets callers pass mapValue()'s result straight in.
std::optional<qint64> nodeInt(const mpv_node *node)
{
    if (!node)
        return std::nullopt;
    if (node->format == MPV_FORMAT_INT64)
        return node->u.int64;
    if (node->format == MPV_FORMAT_DOUBLE && std::isfinite(node->u.double_))
        return qint64(node->u.double_);
    return std::nullopt;
}

// Rounds to the nearest millisecond: 1.2346 s gives 1235.
qint64 secondsToMs(double seconds) { return qint64(std::llround(seconds * 1000.0)); }

} // namespace

const QString MpvCore::kStalledMessage = QStringLiteral("Network stream stalled (connection lost)");
const QString MpvCore::kEndedEarlyMessage =
    QStringLiteral("Network connection lost before the end of the stream");

MpvCore::MpvCore(MpvEngineOptions options, QObject *parent)
    : QObject(parent), m_options(std::move(options))
{
    // libmpv refuses to create a handle when LC_NUMERIC is not "C", so the failure message names
    // the current value.
    m_handle = mpv_create();
    if (!m_handle) {
        const char *numeric = std::setlocale(LC_NUMERIC, nullptr);
        throw MpvException(
            QStringLiteral("Could not create the mpv player (mpv_create failed; LC_NUMERIC is \"%1\", it must be \"C\")")
                .arg(QString::fromLatin1(numeric ? numeric : "?"))
                .toStdString());
    }

    const bool hasConfig = !m_options.configDir.isEmpty();
    // The directory and the switch for reading it are set before mpv_initialize(), which is when
    // libmpv loads its configuration.
    if (hasConfig)
        setProperty("config-dir", m_options.configDir);
    setProperty("config", hasConfig ? QStringLiteral("yes") : QStringLiteral("no"));
    // The render API draws into the view only with the "libmpv" output; without a view, frames go
    // to the null output.
    setProperty("vo", m_options.videoOutput == MpvEngineOptions::VideoOutput::View
                          ? QStringLiteral("libmpv")
                          : QStringLiteral("null"));
    if (!m_options.audioOutput)
        setProperty("ao", QStringLiteral("null"));
    else
        // No audio device (a machine without a sound card, HDMI audio not set up): the picture
        // plays without sound instead of every file ending in an error.
        setProperty("audio-fallback-to-null", QStringLiteral("yes"));
    // No external downloader on failed loads, no scripts, no built-in key bindings.
    setProperty("ytdl", QStringLiteral("no"));
    setProperty("load-scripts", QStringLiteral("no"));
    setProperty("osc", QStringLiteral("no"));
    setProperty("load-stats-overlay", QStringLiteral("no"));
    setProperty("load-osd-console", QStringLiteral("no"));
    setProperty("load-auto-profiles", QStringLiteral("no"));
    setProperty("input-default-bindings", QStringLiteral("no"));
    setProperty("input-vo-keyboard", QStringLiteral("no"));
    // Keeps the engine running with no file loaded, so it can wait for a loadfile command and
    // survive the end of a file.
    setProperty("idle", QStringLiteral("yes"));
    // An on-demand file stays loaded at its end, paused on its last picture, so that it can be
    // seeked and played again; a live stream's end is a lost connection and unloads it.
    setProperty("keep-open", m_options.source == MpvEngineOptions::Source::Live ? QStringLiteral("no")
                                                                                : QStringLiteral("yes"));
    setProperty("terminal", QStringLiteral("no"));

    // A constructor that throws gets no destructor call, so the handle has to be given up here
    // before the exception leaves.
    const auto fail = [this](const QString &what, int rc) {
        mpv_handle *handle = std::exchange(m_handle, nullptr);
        // Keep the destruction off the caller's thread.
        (void)QtConcurrent::run([handle] { mpv_terminate_destroy(handle); });
        return MpvException((what + QStringLiteral(": ") + QString::fromUtf8(mpv_error_string(rc))).toStdString());
    };
    // Requested before mpv_initialize(), so messages from the initialisation are delivered as
    // well.
    const int logged = mpv_request_log_messages(m_handle, m_options.logLevel.constData());
    if (logged < 0)
        throw fail(QStringLiteral("Could not set the mpv log level \"%1\"").arg(QString::fromLatin1(m_options.logLevel)),
                   logged);
    const int rc = mpv_initialize(m_handle);
    if (rc < 0)
        throw fail(QStringLiteral("Could not initialise the mpv player"), rc);

    // Made after the last throwing step, so past this point a handle comes with a bridge; the
    // destructor relies on that.
    m_bridge = std::make_shared<MpvRenderBridge>(m_handle);
    m_bridge->setOwner(
        this, [this] { emit renderContextCreated(); }, [this] { emit renderContextReleased(); });

    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(m_options.stallLimit);
    connect(&m_stallTimer, &QTimer::timeout, this, &MpvCore::onStalled);

    // libmpv reports an observed property once at the start and then on changes, so the members
    // are filled without a separate read.
    observe(PropPause, "pause", MPV_FORMAT_FLAG);
    observe(PropPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    observe(PropSeeking, "seeking", MPV_FORMAT_FLAG);
    observe(PropTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    observe(PropDuration, "duration", MPV_FORMAT_DOUBLE);
    observe(PropCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    observe(PropVolume, "volume", MPV_FORMAT_DOUBLE);
    observe(PropTrackList, "track-list", MPV_FORMAT_NODE);
    observe(PropAid, "aid", MPV_FORMAT_STRING);
    observe(PropSid, "sid", MPV_FORMAT_STRING);
    observe(PropVid, "vid", MPV_FORMAT_STRING);
    observe(PropSubText, "sub-text", MPV_FORMAT_STRING);
    observe(PropVideoParams, "video-params", MPV_FORMAT_NODE);
    observe(PropVideoCodec, "video-codec", MPV_FORMAT_STRING);
    observe(PropVideoBitrate, "video-bitrate", MPV_FORMAT_DOUBLE);
    observe(PropContainerFps, "container-fps", MPV_FORMAT_DOUBLE);
    observe(PropAudioCodecName, "audio-codec-name", MPV_FORMAT_STRING);
    observe(PropAudioParams, "audio-params", MPV_FORMAT_NODE);
    observe(PropFileSize, "file-size", MPV_FORMAT_INT64);
    observe(PropCurrentAo, "current-ao", MPV_FORMAT_STRING);
    observe(PropEofReached, "eof-reached", MPV_FORMAT_FLAG);

    // libmpv keeps a raw pointer to the relay. The destroying job holds a share of it, so it
    // outlives the handle even when the core is gone.
    m_relay = std::make_shared<MpvWakeupRelay>();
    m_relay->core = this;
    mpv_set_wakeup_callback(m_handle, &MpvWakeupRelay::callback, m_relay.get());
    // Events queued before the callback was set.
    QMetaObject::invokeMethod(this, &MpvCore::drainEvents, Qt::QueuedConnection);
}

MpvCore::~MpvCore()
{
    // Waiting coroutines are released first, since no more events will be read to answer them.
    failPendingReplies();
    // When a render context still exists, requestRelease() gives false and the destruction is left
    // to the bridge. After a finished terminate() the handle is null and this is skipped.
    if (m_handle)
        destroyHandleOffThread(!m_bridge->requestRelease());
    // The owner callbacks capture this object and must not run after it is gone.
    if (m_bridge)
        m_bridge->clearOwner();
}

// Sets an option or property synchronously, before or after mpv_initialize(). A rejected one is
// noted in m_failedOptions and logged, and the caller carries on, so an unknown option does not
// stop the player.
int MpvCore::setProperty(const QByteArray &name, const QString &value)
{
    if (!m_handle)
        return MPV_ERROR_UNINITIALIZED;
    const QByteArray utf8 = value.toUtf8();
    const int rc = mpv_set_property_string(m_handle, name.constData(), utf8.constData());
    if (rc < 0) {
        m_failedOptions.append(QString::fromLatin1(name));
        logCore(LogLevel::Warning, QStringLiteral("Option rejected: %1=%2 (%3)")
                                       .arg(QString::fromLatin1(name), value,
                                            QString::fromUtf8(mpv_error_string(rc))));
    } else {
        QM_LOG(Debug, Mpv, "MpvCore",
               QStringLiteral("[MpvCore] Option set: %1=%2").arg(QString::fromLatin1(name), value));
    }
    return rc;
}

void MpvCore::applyEngineOptions()
{
    if (!m_options.hardwareDecoding)
        setProperty("hwdec", QStringLiteral("no"));
    // Applied last, so an extra property can override the hardware decoding choice above.
    for (const auto &[name, value] : m_options.extraProperties)
        setProperty(name, value);
}

QString MpvCore::propertyString(const QByteArray &name) const
{
    if (!m_handle)
        return {};
    char *value = mpv_get_property_string(m_handle, name.constData());
    if (!value)
        return {};
    // The text is copied before mpv_free(), because libmpv allocated it for the caller. An
    // unavailable property and an empty one both come back empty.
    const QString result = QString::fromUtf8(value);
    mpv_free(value);
    return result;
}

void MpvCore::observe(quint64 id, const char *name, int format)
{
    const int rc = mpv_observe_property(m_handle, id, name, mpv_format(format));
    // Not fatal: the core works on, and the members fed by this property keep their defaults.
    if (rc < 0)
        logCore(LogLevel::Warning, QStringLiteral("Cannot observe %1: %2")
                                       .arg(QLatin1String(name), QString::fromUtf8(mpv_error_string(rc))));
}

QCoro::Task<int> MpvCore::command(QStringList args)
{
    if (!m_handle || m_terminating)
        co_return MPV_ERROR_UNINITIALIZED;
    // Addresses that only the application can read get their stream before the load.
    if (args.size() > 1 && args.front() == u"loadfile")
        m_streamSources.prepare(m_handle, args.at(1));
    // Holds the UTF-8 bytes that argv points to; it has to live until mpv_command_async() has
    // returned, by which time libmpv has its own copy.
    std::vector<QByteArray> storage;
    storage.reserve(size_t(args.size()));
    std::vector<const char *> argv;
    for (const QString &arg : args) {
        storage.push_back(arg.toUtf8());
        argv.push_back(storage.back().constData());
    }
    // libmpv finds the end of the argument list by this null entry.
    argv.push_back(nullptr);
    const quint64 id = m_nextReply++;
    // A negative result means nothing was queued and no reply event will come, so waiting for one
    // would not end.
    const int rc = mpv_command_async(m_handle, id, argv.data());
    if (rc < 0)
        co_return rc;
    co_return co_await waitReply(id);
}

QCoro::Task<int> MpvCore::setPropertyAsync(QByteArray name, QString value)
{
    if (!m_handle || m_terminating)
        co_return MPV_ERROR_UNINITIALIZED;
    const QByteArray utf8 = value.toUtf8();
    const char *data = utf8.constData();
    const quint64 id = m_nextReply++;
    // For the string format libmpv expects a pointer to the char pointer, hence the address of
    // `data`.
    const int rc = mpv_set_property_async(m_handle, id, name.constData(), MPV_FORMAT_STRING, &data);
    if (rc < 0)
        co_return rc;
    co_return co_await waitReply(id);
}

QCoro::Task<int> MpvCore::waitReply(quint64 id)
{
    // Owned by this wait: the awaited signal resumes through a queued call on the reply, which
    // is lost when the reply is deleted first (a flush of deferred deletions can run before it).
    const auto reply = std::make_unique<MpvReply>();
    // Registering after the request was sent loses nothing: replies are read by drainEvents() on
    // this same thread, which cannot run in between.
    m_replies.insert(id, reply.get());
    // The reply always finishes: by its event, or with an error when the core shuts down.
    const int error = co_await qCoro(reply.get(), &MpvReply::finished);
    // No member is used after the wait, because the core may have been destroyed by the time it
    // resumes.
    co_return error;
}

void MpvCore::failPendingReplies()
{
    // The map is emptied before the signals go out, so that code run by a signal cannot disturb
    // this loop; a reply destroyed meanwhile reads as null and is skipped.
    const auto replies = std::exchange(m_replies, {});
    for (const QPointer<MpvReply> &reply : replies) {
        if (reply)
            emit reply->finished(MPV_ERROR_UNINITIALIZED);
    }
}

QCoro::Task<bool> MpvCore::waitForRenderContext()
{
    // Without a view there is no context to wait for.
    if (m_options.videoOutput != MpvEngineOptions::VideoOutput::View)
        co_return true;
    if (!m_bridge || m_terminating)
        co_return false;
    // The signal has already been sent in this case, so waiting for it would run into the time
    // limit.
    if (m_bridge->hasContext())
        co_return true;
    QPointer<MpvCore> self(this);
    QCoro::Task<bool> waiting = signalWithin(this, &MpvCore::renderContextCreated, m_options.renderContextWait);
    const bool created = co_await waiting;
    if (!self)
        co_return false;
    // A context that appeared right at the time limit still counts.
    co_return created || (m_bridge && m_bridge->hasContext());
}

void MpvCore::drainEvents()
{
    // Cleared before the loop: a wakeup that arrives while events are being read queues another
    // drain. Cleared afterwards, such a wakeup would be swallowed and its event left lying.
    if (m_relay)
        m_relay->pending.store(false);
    QPointer<MpvCore> self(this);
    // Tested again for each event, because a listener of the last one may have deleted the core or
    // begun its termination.
    while (self && m_handle && !m_terminating) {
        // Timeout 0 returns at once instead of blocking the thread. The event's data is valid only
        // until the next call, so handlers copy what they keep.
        const mpv_event *event = mpv_wait_event(m_handle, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        // A failing handler costs one event; the remaining ones are still read and nothing is
        // thrown into Qt's event loop.
        try {
            handleEvent(*event);
        } catch (const std::exception &e) {
            logCore(LogLevel::Error, QStringLiteral("Event handler failed: %1").arg(QString::fromUtf8(e.what())));
        } catch (...) {
            logCore(LogLevel::Error, QStringLiteral("Event handler failed"));
        }
    }
    // The queue is empty now, so the log lines that explain a failed file have been collected.
    if (self)
        flushPendingError();
}

void MpvCore::handleEvent(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_LOG_MESSAGE:
        handleLog(event);
        break;
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY: {
        // Taken out of the map, so a reply finishes once; an id that is no longer there gives
        // null.
        const QPointer<MpvReply> reply = m_replies.take(event.reply_userdata);
        if (reply)
            emit reply->finished(event.error);
        break;
    }
    case MPV_EVENT_START_FILE:
        flushPendingError(); // the previous file's failure, before its details are cleared
        // Everything known about the previous file is dropped here. -1 stands for a position,
        // length or size not yet known, which the end-of-file decisions test for.
        m_started = true;
        m_loaded = false;
        m_restarted = false;
        m_ended = false;
        m_failedLoad = false;
        m_keptEndHandled = false;
        m_lastErrorLine.clear();
        m_lastFfmpegLine.clear();
        m_lastTimePos = -1;
        m_positionMs = -1;
        m_durationMs = -1;
        m_fileSize = -1;
        m_stallTimer.stop();
        if (m_completed) {
            m_completed = false;
            emit completedChanged(false);
        }
        // Started but without a first frame, the new file counts as buffering until playback
        // restarts.
        updateBuffering();
        updatePlaying();
        break;
    case MPV_EVENT_FILE_LOADED:
        m_loaded = true;
        updatePlaying();
        armWatchdog(true); // a loaded file must show a first frame within the limit
        emit fileLoaded();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        // Set when playback begins and again after seeks; it ends the initial buffering and lets
        // an end count as played.
        m_restarted = true;
        // The decoders work: what failed before (the hardware decoders tried first) explains
        // no later failure.
        m_lastErrorLine.clear();
        m_lastFfmpegLine.clear();
        updateBuffering();
        armWatchdog(true);
        emit playbackRestarted();
        break;
    case MPV_EVENT_END_FILE:
        handleEndFile(event);
        break;
    default:
        break;
    }
}

void MpvCore::handleLog(const mpv_event &event)
{
    const auto *message = static_cast<const mpv_event_log_message *>(event.data);
    if (!message)
        return;
    const QString prefix = QString::fromUtf8(message->prefix);
    const QString text = QString::fromUtf8(message->text).trimmed();
    const QString level = QString::fromUtf8(message->level);
    // libmpv numbers severe levels lower, so this covers fatal as well as error lines.
    const bool isError = message->log_level <= MPV_LOG_LEVEL_ERROR;
    // The audio outputs tried one after the other: without any, the picture plays on without
    // sound (audio-fallback-to-null); they explain no failure.
    const bool audioProbe = prefix == u"ao" || prefix.startsWith(u"ao/");
    // Keeps the latest telling lines for flushPendingError(); recovery noise and audio probing
    // must not replace the real reason.
    if (!isTransientLine(text) && !audioProbe) {
        if (isError)
            m_lastErrorLine = prefix + QStringLiteral(": ") + text;
        // FFmpeg's own reason (HTTP status, refused connection, TLS), often followed by a
        // vaguer error line of libmpv's stream layer.
        if (message->log_level <= MPV_LOG_LEVEL_WARN && prefix.startsWith(QLatin1String("ffmpeg")))
            m_lastFfmpegLine = prefix + QStringLiteral(": ") + text;
    }
    const LogLevel logLevel = isError ? LogLevel::Error
        : message->log_level <= MPV_LOG_LEVEL_WARN ? LogLevel::Warning
                                                   : LogLevel::Debug;
    if (AppLogger::wouldWrite(LogCategory::Mpv))
        AppLogger::log(logLevel, QStringLiteral("[mpv] [%1] %2").arg(prefix, text), LogCategory::Mpv,
                       u"mpv");
    emit logMessage(level, prefix, Redaction::redact(text));
}

void MpvCore::handlePropertyChange(const mpv_event &event)
{
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    if (!property)
        return;
    // libmpv sends the "none" format when a property is unavailable, such as the position with no
    // file loaded. The readers below then give false or none instead of touching the data.
    const bool present = property->format != MPV_FORMAT_NONE && property->data;
    // These readers cast without checking the type, so each may be used only for a property
    // observed in the matching format: flag, double or string.
    const auto flag = [&] { return present && *static_cast<int *>(property->data) != 0; };
    const auto number = [&]() -> std::optional<double> {
        if (!present)
            return std::nullopt;
        const double value = *static_cast<double *>(property->data);
        return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    };
    const auto text = [&]() -> std::optional<QString> {
        if (!present)
            return std::nullopt;
        const char *value = *static_cast<char **>(property->data);
        return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
    };

    switch (PropertyId(event.reply_userdata)) {
    case PropPause:
        m_pause = flag();
        QM_LOG(Debug, Mpv, "MpvCore", QStringLiteral("[MpvCore] pause=%1").arg(m_pause));
        // A kept file pauses at its end: the outcome first, so a listener sees "completed"
        // (or the error) rather than a pause.
        if (m_pause && eofReachedNow())
            handleKeptEnd();
        updatePlaying();
        // While paused the position stands still, so the watchdog stops; on resume it gets a full
        // limit again.
        armWatchdog(!m_pause);
        break;
    case PropPausedForCache:
        m_pausedForCache = flag();
        QM_LOG(Debug, Mpv, "MpvCore", QStringLiteral("[MpvCore] paused-for-cache=%1").arg(m_pausedForCache));
        updateBuffering();
        break;
    case PropSeeking:
        m_seeking = flag();
        QM_LOG(Debug, Mpv, "MpvCore", QStringLiteral("[MpvCore] seeking=%1").arg(m_seeking));
        // A seek gets a full stall limit of its own; one that never ends is a stall too.
        armWatchdog(true);
        break;
    case PropTimePos:
        if (const auto seconds = number()) {
            // Only a position that differs counts as progress. A repeated value must not restart
            // the watchdog, or a frozen stream would not be noticed.
            if (*seconds != m_lastTimePos) {
                m_lastTimePos = *seconds;
                armWatchdog(true);
            }
            m_positionMs = secondsToMs(*seconds);
            emit positionChanged(m_positionMs);
        }
        break;
    case PropDuration:
        // An unavailable length leaves the last one in place, so the end of the file can still be
        // judged against it.
        if (const auto seconds = number()) {
            m_durationMs = secondsToMs(*seconds);
            emit durationChanged(m_durationMs);
        }
        break;
    case PropCacheTime:
        if (const auto seconds = number())
            emit bufferChanged(secondsToMs(*seconds));
        break;
    case PropVolume:
        if (const auto volume = number())
            emit volumeChanged(*volume);
        break;
    case PropTrackList: {
        // All three lists begin with "auto" and "no", even when the file reports no tracks.
        QList<MpvTrack> audio{{QStringLiteral("auto"), {}, {}}, {QStringLiteral("no"), {}, {}}};
        QList<MpvTrack> subtitles = audio;
        QList<MpvTrack> video = audio;
        if (present && property->format == MPV_FORMAT_NODE) {
            const auto *node = static_cast<const mpv_node *>(property->data);
            if (node->format == MPV_FORMAT_NODE_ARRAY && node->u.list) {
                for (int i = 0; i < node->u.list->num; ++i) {
                    const mpv_node &entry = node->u.list->values[i];
                    const auto id = nodeInt(mapValue(entry, "id"));
                    const auto type = nodeString(mapValue(entry, "type"));
                    // An entry without id or type can be neither selected nor sorted into a list.
                    if (!id || !type)
                        continue;
                    MpvTrack track{QString::number(*id), nodeString(mapValue(entry, "title")),
                                   nodeString(mapValue(entry, "lang"))};
                    if (*type == QLatin1String("audio"))
                        audio.append(track);
                    else if (*type == QLatin1String("sub"))
                        subtitles.append(track);
                    else if (*type == QLatin1String("video"))
                        video.append(track);
                }
            }
        }
        m_audioTracks = audio;
        m_subtitleTracks = subtitles;
        m_videoTracks = video;
        emit tracksChanged();
        break;
    }
    case PropAid:
    case PropSid:
    case PropVid: {
        // An unavailable selection is treated as "auto".
        const QString value = text().value_or(QStringLiteral("auto"));
        QString &target = event.reply_userdata == PropAid ? m_aid
            : event.reply_userdata == PropSid             ? m_sid
                                                          : m_vid;
        if (target != value) {
            target = value;
            emit selectedTracksChanged();
        }
        break;
    }
    case PropSubText: {
        const QString value = text().value_or(QString());
        // Splitting an empty text would give one empty line, so it is mapped to an empty list,
        // which clears the subtitle.
        const QStringList lines = value.isEmpty() ? QStringList() : value.split(u'\n');
        if (lines != m_subtitleLines) {
            m_subtitleLines = lines;
            emit subtitleLinesChanged(lines);
        }
        break;
    }
    case PropVideoParams: {
        const auto *node = present && property->format == MPV_FORMAT_NODE
            ? static_cast<const mpv_node *>(property->data)
            : nullptr;
        const auto w = node ? nodeInt(mapValue(*node, "w")) : std::nullopt;
        const auto h = node ? nodeInt(mapValue(*node, "h")) : std::nullopt;
        const auto dw = node ? nodeInt(mapValue(*node, "dw")) : std::nullopt;
        const auto dh = node ? nodeInt(mapValue(*node, "dh")) : std::nullopt;
        m_media.width = w ? std::optional<int>(int(*w)) : std::nullopt;
        m_media.height = h ? std::optional<int>(int(*h)) : std::nullopt;
        // The display size has the aspect ratio applied; the coded size stands in until both
        // values are known, and 0 by 0 without video.
        m_displaySize = (dw && dh) ? QSize(int(*dw), int(*dh))
                                   : QSize(m_media.width.value_or(0), m_media.height.value_or(0));
        emit mediaPropertiesChanged();
        emit videoParamsChanged(m_media.width.value_or(0), m_media.height.value_or(0));
        break;
    }
    case PropVideoCodec:
        m_media.videoCodec = text().value_or(QString());
        emit mediaPropertiesChanged();
        break;
    case PropVideoBitrate:
        m_media.videoBitrate = number();
        emit mediaPropertiesChanged();
        break;
    case PropContainerFps:
        m_media.containerFps = number();
        emit mediaPropertiesChanged();
        break;
    case PropAudioCodecName:
        m_media.audioCodec = text().value_or(QString());
        emit mediaPropertiesChanged();
        break;
    case PropFileSize:
        // When the size becomes unavailable the old one is kept; a new file resets it to -1.
        if (present)
            m_fileSize = *static_cast<int64_t *>(property->data);
        break;
    case PropCurrentAo:
        m_currentAo = text().value_or(QString());
        // A null output that was asked for is no news; one that libmpv fell back to is reported
        // once in the core's lifetime.
        if (m_options.audioOutput && m_currentAo == u"null" && !m_withoutSound) {
            m_withoutSound = true;
            logCore(LogLevel::Warning, QStringLiteral("No audio output could be opened: playing without sound"));
            emit audioOutputUnavailable();
        }
        break;
    case PropEofReached:
        if (flag()) {
            handleKeptEnd();
        } else {
            // Seeked back from the end of a kept file.
            m_keptEndHandled = false;
            if (m_completed) {
                // The same file can complete again, so the earlier completion is withdrawn.
                m_completed = false;
                emit completedChanged(false);
            }
        }
        break;
    case PropAudioParams: {
        const auto *node = present && property->format == MPV_FORMAT_NODE
            ? static_cast<const mpv_node *>(property->data)
            : nullptr;
        const auto rate = node ? nodeInt(mapValue(*node, "samplerate")) : std::nullopt;
        const auto channels = node ? nodeInt(mapValue(*node, "channel-count")) : std::nullopt;
        m_media.sampleRate = rate ? std::optional<int>(int(*rate)) : std::nullopt;
        m_media.channelCount = channels ? std::optional<int>(int(*channels)) : std::nullopt;
        emit mediaPropertiesChanged();
        break;
    }
    }
}

void MpvCore::handleEndFile(const mpv_event &event)
{
    const auto *end = static_cast<const mpv_event_end_file *>(event.data);
    QM_LOG(Debug, Mpv, "MpvCore",
           QStringLiteral("[MpvCore] end of file: reason %1, error %2, position %3 of %4 ms")
               .arg(end ? end->reason : -1)
               .arg(end ? end->error : 0)
               .arg(m_positionMs)
               .arg(m_durationMs));
    m_loaded = false;
    m_ended = true;
    m_stallTimer.stop();
    // The outcome is published before the playing and buffering flags drop, so a listener sees
    // "completed" or the error rather than a pause first.
    if (end && !m_failedLoad) {
        // Errors and normal ends are both checked against the length, since libmpv's reason alone
        // does not tell a finished file from a broken one. After a failure already reported, or
        // when the file was stopped, nothing more is announced.
        if (end->reason == MPV_END_FILE_REASON_ERROR && playedToTheEnd()) {
            // Everything was shown: an error at the very end (an output that failed to open
            // all along) does not make the file fail.
            logCore(LogLevel::Warning, QStringLiteral("The file played to its end, then: %1")
                                           .arg(QString::fromUtf8(mpv_error_string(end->error))));
            if (!m_completed) {
                m_completed = true;
                emit completedChanged(true);
            }
        } else if (end->reason == MPV_END_FILE_REASON_ERROR) {
            // libmpv delivers log lines after other events: the lines that explain this failure
            // are read by the rest of this drain, and the error is reported after it.
            m_pendingEndError = QString::fromUtf8(mpv_error_string(end->error));
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
            // libmpv ends a dropped stream as a normal end of file: the end of a live stream, or
            // an end well before the known length, is a lost connection.
            const bool endedEarly = !lengthKnown() || m_positionMs < 0
                || m_positionMs < m_durationMs - kEarlyEndToleranceMs;
            // An unknown length counts as early too. With 60000 ms known, an end at 54000 lies
            // below 55000 and is reported as a lost connection, while one at 57000 completes.
            if (endedEarly) {
                reportError(kEndedEarlyMessage);
            } else if (!m_completed) {
                m_completed = true;
                emit completedChanged(true);
            }
        }
    }
    updatePlaying();
    updateBuffering();
}

bool MpvCore::eofReachedNow() const
{
    if (!m_handle || !m_loaded)
        return false;
    int reached = 0;
    // Read directly from libmpv, because the pause event may be handled before the eof-reached
    // event and the end has to be recognised by then.
    return mpv_get_property(m_handle, "eof-reached", MPV_FORMAT_FLAG, &reached) >= 0 && reached != 0;
}

void MpvCore::handleKeptEnd()
{
    // Once per arrival at the end; the file stays loaded (keep-open).
    if (m_keptEndHandled || !m_loaded || m_failedLoad || m_terminating)
        return;
    // Both the pause event and the eof-reached event lead here; the flag lets the first one
    // decide. A seek back or a new file clears it.
    m_keptEndHandled = true;
    QM_LOG(Debug, Mpv, "MpvCore",
           QStringLiteral("[MpvCore] end of the kept file at %1 of %2 ms").arg(m_positionMs).arg(m_durationMs));
    m_stallTimer.stop();
    // A kept file gets no end-of-file event here, so the same early-end test as in handleEndFile()
    // is made at this point.
    const bool endedEarly = !lengthKnown() || m_positionMs < 0 || m_positionMs < m_durationMs - kEarlyEndToleranceMs;
    if (endedEarly) {
        reportError(kEndedEarlyMessage);
        return;
    }
    if (!m_completed) {
        m_completed = true;
        emit completedChanged(true);
    }
    // libmpv stands at the end unpaused: paused, it waits there on the last picture (no stall
    // is timed) and a seek back leaves it paused until play.
    if (!m_pause)
        [](QPointer<MpvCore> self) -> QCoro::Task<> {
            // The core comes in as a parameter, which is stored in the coroutine's frame; a
            // captured pointer would vanish with the temporary lambda.
            if (!self)
                co_return;
            QCoro::Task<int> pausing = self->setPropertyAsync("pause", QStringLiteral("yes"));
            co_await pausing;
        }(this);
}

bool MpvCore::lengthKnown() const
{
    // A live stream's "duration" is only what was buffered; an on-demand file's container gives
    // its length even when the body comes without a size.
    using Source = MpvEngineOptions::Source;
    // A live source has no known length, so its end is treated as a lost connection. An unknown
    // source needs a file size as well as a duration, since a live stream also reports a duration.
    return m_options.source == Source::OnDemand
        ? m_durationMs > 0
        : m_options.source == Source::Unknown && m_durationMs > 0 && m_fileSize > 0;
}

bool MpvCore::playedToTheEnd() const
{
    // Frames were shown, and the position reached the known length.
    return m_restarted && lengthKnown() && m_positionMs >= 0 && m_positionMs >= m_durationMs - kEarlyEndToleranceMs;
}

void MpvCore::flushPendingError()
{
    if (!m_pendingEndError)
        return;
    // Taken out before reporting, so that the drain's end and a following start of file cannot
    // report the same failure twice.
    QString message = *std::exchange(m_pendingEndError, std::nullopt);
    // The file's failure has already been announced, or the core is closing and nobody should hear
    // of it.
    if (m_failedLoad || m_terminating)
        return;
    QStringList details;
    // FFmpeg's line goes first as the more exact reason; the other follows only if it differs. The
    // result reads "reason: FFmpeg line; other line".
    if (!m_lastFfmpegLine.isEmpty())
        details << m_lastFfmpegLine;
    if (!m_lastErrorLine.isEmpty() && m_lastErrorLine != m_lastFfmpegLine)
        details << m_lastErrorLine;
    if (!details.isEmpty())
        message += QStringLiteral(": ") + details.join(QStringLiteral("; "));
    reportError(message);
}

void MpvCore::updatePlaying()
{
    // Derived from the flags on each call instead of being set by events, so callers change a flag
    // and call this; listeners hear only of real changes.
    const bool playing = m_loaded && !m_pause && !m_ended && !m_failedLoad;
    if (playing != m_playing) {
        m_playing = playing;
        emit playingChanged(playing);
    }
}

void MpvCore::updateBuffering()
{
    // Two cases count: a started file that has shown nothing yet, and a cache that ran dry. An
    // ended or failed file is not buffering, whatever the cache flag says.
    const bool buffering = !m_ended && !m_failedLoad
        && ((m_started && !m_restarted) || m_pausedForCache);
    if (buffering != m_buffering) {
        m_buffering = buffering;
        emit bufferingChanged(buffering);
    }
}

void MpvCore::armWatchdog(bool restart)
{
    // Time is counted only while a loaded file ought to be moving, so pause and failure stop the
    // timer.
    const bool active = m_loaded && !m_pause && !m_failedLoad && !m_terminating;
    if (!active) {
        m_stallTimer.stop();
        return;
    }
    // Without `restart` a running limit keeps counting; with it the limit begins anew.
    if (restart || !m_stallTimer.isActive())
        m_stallTimer.start();
}

void MpvCore::onStalled()
{
    // The state may have changed since the timer was armed; a file that failed or was unloaded
    // cannot stall.
    if (m_terminating || m_failedLoad || !m_loaded)
        return;
    logCore(LogLevel::Warning, QStringLiteral("No playback progress for %1 ms").arg(m_options.stallLimit.count()));
    // Reported before the stop command, so that m_failedLoad is set when the resulting end-of-file
    // event arrives and no second outcome follows.
    reportError(kStalledMessage);
    // Stop the engine's own endless retrying; the owner decides whether to reopen.
    [](QPointer<MpvCore> self) -> QCoro::Task<> {
        // The command is not checked and nothing follows the wait, so the core may go away during
        // it.
        if (self)
            co_await self->command(QStringList() << QStringLiteral("stop"));
    }(this);
}

void MpvCore::reportError(const QString &message)
{
    // Set before the signal, so listeners already find the file failed. It holds until the next
    // file starts and keeps later events from announcing another outcome.
    m_failedLoad = true;
    m_stallTimer.stop();
    emit errorOccurred(Redaction::redact(message));
    updatePlaying();
    updateBuffering();
}

// Shuts the engine down without blocking the calling thread and may be called more than once:
// after the end it returns at once, and during a shutdown it waits for the one under way.
QCoro::Task<> MpvCore::terminate()
{
    if (m_terminated)
        co_return;
    if (m_terminating) {
        QPointer<MpvCore> self(this);
        co_await qCoro(this, &MpvCore::terminated);
        co_return;
    }
    // From here new commands are refused and the drain loop stops, so pending replies have to be
    // failed by hand below.
    m_terminating = true;
    m_stallTimer.stop();
    failPendingReplies();

    QPointer<MpvCore> self(this);
    // True means no context is in use and the handle can go now; otherwise the view is given
    // limited time to free it.
    bool released = m_bridge->requestRelease();
    if (!released) {
        QCoro::Task<bool> waiting = signalWithin(this, &MpvCore::renderContextReleased, m_options.renderReleaseWait);
        const bool freed = co_await waiting;
        if (!self)
            co_return;
        // The signal can be missed while the context is in fact gone, so the bridge is asked as
        // well.
        released = freed || !m_bridge->hasContext();
        if (!released)
            logCore(LogLevel::Warning, QStringLiteral("The video view did not free its render context; "
                                                      "the player is destroyed when it does"));
    }
    if (released) {
        // The order matters: no new callbacks, then no core for one still running, then the bridge
        // lets go of the handle, and only then is it destroyed.
        mpv_set_wakeup_callback(m_handle, nullptr, nullptr);
        {
            std::lock_guard lock(m_relay->mutex);
            m_relay->core = nullptr;
        }
        m_bridge->detachHandle();
        mpv_handle *handle = std::exchange(m_handle, nullptr);
        auto relay = m_relay;
        // Destroying the core joins its threads: never on the UI thread.
        QFuture<void> done = QtConcurrent::run([handle, relay] { mpv_terminate_destroy(handle); });
        // Waiting here lets `terminated` mean that the engine is really gone. The core may be
        // deleted meanwhile, hence the check that follows.
        co_await done;
        if (!self)
            co_return;
    } else {
        // The view still holds its context, and libmpv requires that to be freed before the
        // handle, so the bridge finishes the job later. The core counts as terminated all the
        // same.
        destroyHandleOffThread(true);
    }
    m_bridge->clearOwner();
    m_terminated = true;
    emit terminated();
}

// Destroys the handle without waiting for it, for the destructor and for a view that holds its
// context too long. With `deferred` the bridge keeps the job until the context is freed; otherwise
// it starts now.
void MpvCore::destroyHandleOffThread(bool deferred)
{
    // Taking the handle out of the member gives it a single owner, so a second call finds null and
    // returns.
    mpv_handle *handle = std::exchange(m_handle, nullptr);
    if (!handle)
        return;
    mpv_set_wakeup_callback(handle, nullptr, nullptr);
    if (m_relay) {
        // Waits for a callback that is just running; afterwards the relay reaches no core, even if
        // one more wakeup comes.
        std::lock_guard lock(m_relay->mutex);
        m_relay->core = nullptr;
    }
    // The job captures the handle and the relay but not this object, which may be gone when it
    // runs.
    auto relay = m_relay;
    auto destroy = [handle, relay] {
        (void)QtConcurrent::run([handle, relay] { mpv_terminate_destroy(handle); });
    };
    if (deferred) {
        m_bridge->setDeferredDestroy(destroy);
    } else {
        // The bridge has to give up the handle before the worker thread may destroy it.
        m_bridge->detachHandle();
        destroy();
    }
}
