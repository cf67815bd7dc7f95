/*
 * Works out, step by step, how far a provider connection, a stream or a video file gets before it
 * fails. DiagnosisService builds the list of steps and a DiagnosisRun, then queues a coroutine
 * that gets a Runner and works through the list. Probes turn name lookups, TCP connects and file
 * reads into objects that end once, which the coroutine awaits. Results go through Runner::set,
 * which masks the texts and publishes the whole list to the run. Cancelling or deleting the run
 * fires aborted(), so the coroutine must ask gone() after a wait before it uses the answer. Step
 * ids in the lists and in the coroutines must match.
 */
#include "data/diagnosis/diagnosis_service.h"

#include "core/io/byte_source.h"
#include "core/logging/app_logger.h"
#include "core/logging/redaction.h"
#include "core/network/http_client.h"
#include "core/preferences/preferences_store.h"
#include "core/services/provider_code/activation_code_service.h"
#include "core/services/thumbnail/video_frames.h"
#include "core/utils/media/media_format.h"
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "data/datasources/remote/xtream/xtream_error.h"
#include "data/datasources/remote/xtream/xtream_records.h"

#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHostAddress>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace {

constexpr auto kTag = u"DiagnosisService";
using S = DiagnosisStatus;

// ---- probes ----------------------------------------------------------------------------------

// A name lookup that ends with its answer or with the run's abort.
class LookupProbe : public QObject {
    Q_OBJECT
public:
    // The abort handler builds its own failed QHostInfo, because a lookup that was called off
    // delivers no answer and a waiter on done() would hang.
    LookupProbe(const QString &host, DiagnosisRun *run)
    {
        connect(run, &DiagnosisRun::aborted, this, [this] {
            QHostInfo::abortHostLookup(m_id);
            QHostInfo cancelled;
            cancelled.setError(QHostInfo::UnknownError);
            cancelled.setErrorString(QStringLiteral("cancelled"));
            end(cancelled);
        });
        m_id = QHostInfo::lookupHost(host, this, [this](const QHostInfo &info) { end(info); });
    }
    // Holds the answer once isDone() is true; before that it is a default QHostInfo.
    const QHostInfo &info() const { return m_info; }
    bool isDone() const { return m_done; }
signals:
    void done();

private:
    // The first ending wins and later ones are ignored. The answer is stored before done() goes
    // out, so whoever waits for the signal finds it in place.
    void end(const QHostInfo &info)
    {
        if (m_done)
            return;
        m_done = true;
        m_info = info;
        emit done();
    }

    // Stays -1 until lookupHost() has returned an id; the abort handler needs the id to call the
    // lookup off.
    int m_id = -1;
    bool m_done = false;
    QHostInfo m_info;
};

// One TCP connection attempt, closed at once; it ends connected, refused, after its time-out,
// or with the run's abort.
class ConnectProbe : public QObject {
    Q_OBJECT
public:
    // All handlers are connected before the timer and the socket start, so no outcome can slip by.
    // The probe takes an address, not a name, so its time-out measures the connection alone and no
    // second lookup.
    ConnectProbe(const QHostAddress &address, quint16 port, std::chrono::milliseconds timeout, DiagnosisRun *run)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this, timeout] {
            end(false, QStringLiteral("Connection timed out after %1 ms").arg(timeout.count()));
        });
        connect(&m_socket, &QTcpSocket::connected, this, [this] { end(true, {}); });
        connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { end(false, m_socket.errorString()); });
        connect(run, &DiagnosisRun::aborted, this, [this] { end(false, QStringLiteral("cancelled")); });
        m_timer.start(timeout);
        m_socket.connectToHost(address, port);
    }
    bool connected() const { return m_connected; }
    const QString &error() const { return m_error; }
    bool isDone() const { return m_ended; }
signals:
    void done();

private:
    // m_ended is set before the socket is aborted, so a signal raised by that abort comes back
    // here and is dropped instead of overwriting the result. The error text is taken by the caller
    // before the abort.
    void end(bool ok, const QString &error)
    {
        if (m_ended)
            return;
        m_ended = true;
        m_connected = ok;
        m_error = error;
        m_timer.stop();
        m_socket.abort();
        emit done();
    }

    QTcpSocket m_socket;
    QTimer m_timer;
    bool m_ended = false;
    bool m_connected = false;
    QString m_error;
};

// What one look at a file found.
struct FileFinding {
    // A finding that nobody fills in counts as a failure.
    DiagnosisStatus status = DiagnosisStatus::Failure;
    QString message;
    QString details;
};

// The threads that look at files. A read from a drive or network folder that stopped answering
// can block for minutes: the run stops waiting after its time-out, and the thread is left to
// finish. Never destroyed, so leaving the application never waits for such a read.
QThreadPool *filePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        // A blocked read keeps its thread. With four of them stuck, further work waits in the
        // pool's queue while its probe's time-out is already running.
        p->setMaxThreadCount(4);
        // Idle threads end after 30 seconds.
        p->setExpiryTimeout(30000);
        return p;
    }();
    return pool;
}

// One look at a file on a worker thread; it ends with the finding, after its time-out, or with
// the run's abort. The work owns everything it touches.
class FileProbe : public QObject {
    Q_OBJECT
public:
    // The timer starts before the work is queued, so time spent waiting for a free thread counts
    // against the limit. Destroying the probe neither stops nor waits for the work, which is why
    // `work` has to hold copies of whatever it uses.
    FileProbe(std::function<FileFinding()> work, std::chrono::milliseconds timeout, DiagnosisRun *run)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this, timeout] {
            // Whole seconds, at least 1: a limit of 4500 ms reads as 4 and one of 500 ms as 1
            // instead of 0.
            end({DiagnosisStatus::Failure,
                 QStringLiteral("The file did not answer within %1 seconds.").arg(qMax<qint64>(1, timeout.count() / 1000)),
                 QStringLiteral("The drive or network folder that holds it may have stopped answering.")});
        });
        connect(run, &DiagnosisRun::aborted, this, [this] { end({DiagnosisStatus::Failure, QStringLiteral("cancelled"), {}}); });
        connect(&m_watcher, &QFutureWatcher<FileFinding>::finished, this, [this] { end(m_watcher.result()); });
        m_timer.start(timeout);
        // The future is handed over after finished() is connected, since a quick result could
        // otherwise be missed. Exceptions become findings inside the worker, so m_watcher.result()
        // has none to rethrow on the run's thread.
        m_watcher.setFuture(QtConcurrent::run(filePool(), [work = std::move(work)]() -> FileFinding {
            try {
                return work();
            } catch (const std::exception &e) {
                return {DiagnosisStatus::Failure, QStringLiteral("The file could not be checked."), QString::fromUtf8(e.what())};
            } catch (...) {
                return {DiagnosisStatus::Failure, QStringLiteral("The file could not be checked."), {}};
            }
        }));
    }
    const FileFinding &finding() const { return m_finding; }
    bool isDone() const { return m_done; }
signals:
    void done();

private:
    // After a time-out or an abort the worker may still deliver its finding; m_done makes that
    // late result a no-op.
    void end(FileFinding finding)
    {
        if (m_done)
            return;
        m_done = true;
        m_timer.stop();
        m_finding = std::move(finding);
        emit done();
    }

    QTimer m_timer;
    QFutureWatcher<FileFinding> m_watcher;
    bool m_done = false;
    FileFinding m_finding;
};

// ---- texts -----------------------------------------------------------------------------------

// Redacted, with the account's own user name and password masked too (raw and encoded).
struct Masker {
    // No duplicates, longest first; add() keeps both rules.
    QStringList secrets;

    // General redaction runs first, then each known secret is replaced wherever it still stands.
    QString operator()(const QString &text) const
    {
        QString out = Redaction::redact(text);
        for (const QString &secret : secrets)
            out.replace(secret, Redaction::kMask.toString());
        return out;
    }
    // Keeps "no text" apart from an empty text, so set() can pass its optional arguments straight
    // through.
    std::optional<QString> operator()(const std::optional<QString> &text) const
    {
        if (!text)
            return std::nullopt;
        return (*this)(*text);
    }

    // Secrets shorter than two characters are left out: replacing a single letter everywhere would
    // make the reports unreadable.
    void add(const std::optional<QString> &secret)
    {
        if (!secret || secret->size() < 2)
            return;
        // Three spellings of one secret, as it can appear in plain text, in a URL and in a
        // form-encoded query. "a b" gives "a b", "a%20b" and "a+b". A real plus sign has become
        // %2B before the spaces are turned into plus signs, so the two cannot be confused. A
        // secret of plain letters gives the same text three times and is stored once.
        for (const QString &form : {*secret, QString::fromLatin1(QUrl::toPercentEncoding(*secret)),
                                    QString::fromLatin1(QUrl::toPercentEncoding(*secret, " ")).replace(u' ', u'+')}) {
            if (!secrets.contains(form))
                secrets << form;
        }
        // Longer forms first, so a secret inside another is not cut apart.
        std::sort(secrets.begin(), secrets.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    }
};

// Rethrows the exception to sort it by type; the specific types are tried before std::exception so
// that their own text is used instead of what(). `error` must not be null, so call this inside a
// catch block with std::current_exception().
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        return e.message();
    } catch (const XtreamError &e) {
        return e.toString();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

// The port as the URL names it, or the scheme's (80 for http, 443 for https), else 0.
int namedPort(const QUrl &url)
{
    // QUrl::port() is -1 when the URL names no port.
    if (url.port() > 0)
        return url.port();
    if (url.scheme() == QLatin1String("http"))
        return 80;
    if (url.scheme() == QLatin1String("https"))
        return 443;
    if (url.scheme() == QLatin1String("ftp"))
        return 21;
    return 0;
}

// The port a probe connects to: the URL's, else 443 for https and 80 otherwise.
quint16 probePort(const QUrl &url)
{
    // The cast cannot cut anything off, because QUrl accepts no port above 65535.
    if (url.port() > 0)
        return quint16(url.port());
    // A file server of a saved location may speak FTP.
    if (url.scheme() == QLatin1String("ftp"))
        return 21;
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

// Throws when the type is ambiguous: two headers, or one header that lists several values such as
// "text/html, text/plain". runConnection calls this inside its try block, so the throw becomes a
// warning on the protocol step and the run goes on. A missing header gives an empty text.
QString contentTypeOf(const HttpResponse &response)
{
    QStringList values;
    for (const auto &[name, value] : response.headers) {
        if (name.compare("content-type", Qt::CaseInsensitive) == 0)
            values << QString::fromLatin1(value);
    }
    if (values.size() > 1 || (values.size() == 1 && values.first().contains(u',')))
        throw std::runtime_error("The response has several Content-Type values");
    return values.value(0);
}

// Qt writes four spaces per level; the report shows two.
QString indentedJson(const QJsonValue &value)
{
    // A value that is neither object nor array is written as an empty array.
    const QByteArray text = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented)
                                             : QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented);
    QStringList lines = QString::fromUtf8(text).split(u'\n');
    for (QString &line : lines) {
        qsizetype spaces = 0;
        // Halves the indent and leaves the rest of the line alone: eight leading spaces become
        // four. Line breaks inside JSON strings are escaped, so the split above cuts only between
        // lines of the layout.
        while (spaces < line.size() && line.at(spaces) == u' ')
            ++spaces;
        line = QString(spaces / 2, u' ') + line.mid(spaces);
    }
    return lines.join(u'\n').trimmed();
}

// Local time down to the millisecond, such as "2024-01-31 20:00:00.000".
QString dateTimeText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// ---- the steps of a run ------------------------------------------------------------------------

class Runner {
public:
    // The abort handler captures a copy of the token and not `this`, because the runner is moved
    // into the queued call and then into the coroutine, which would leave a captured pointer
    // dangling.
    Runner(DiagnosisRun *run, HttpClient *client, DiagnosisSettings settings, Masker masker)
        : m_run(run), m_client(client), m_settings(std::move(settings)), m_mask(std::move(masker))
    {
        m_steps = run->steps();
        m_token = HttpCancelToken();
        QObject::connect(run, &DiagnosisRun::aborted, run, [token = m_token] { token.cancel(); });
    }

    // True once the run was deleted or cancelled. After a co_await this has to be asked before the
    // run is touched or a probe's answer is believed, because an abort also ends the probes, with
    // a result that looks like a failure.
    bool gone() const { return !m_run || m_run->isCancelled(); }

    // The one way from a step to the report. It changes the step in the runner's own list and
    // publishes the whole list, and it does nothing once the run is gone. Message and details are
    // masked here, so callers may pass raw error texts.
    void set(const QString &id, DiagnosisStatus status, std::optional<QString> message = std::nullopt,
             std::optional<QString> details = std::nullopt)
    {
        if (gone())
            return;
        // Failures of an activation-code account also name the code in its masked form. trimmed()
        // drops the leading line break when there were no other details.
        if (status == S::Failure && m_providerCode) {
            details = (details.value_or(QString()) + QStringLiteral("\nActivation Code Used: ")
                       + ActivationCodeService::maskedCode(*m_providerCode))
                          .trimmed();
        }
        m_steps = updateStep(m_steps, id, status, m_mask(message), m_mask(details));
        m_run->publish(m_steps);
    }

    // The internet step; false when offline (the run ends).
    QCoro::Task<bool> internet()
    {
        set(QStringLiteral("internet"), S::InProgress);
        // The probe lives in the coroutine's frame and so survives the suspension below.
        LookupProbe lookup(m_settings.internetHost, m_run);
        // A signal that was sent before the await would not come again and the coroutine would
        // hang, hence the check first. The other probes are awaited in the same way.
        if (!lookup.isDone())
            co_await qCoro(&lookup, &LookupProbe::done);
        // An aborted lookup carries an error as well; without this check it would read as being
        // offline.
        if (gone())
            co_return false;
        bool online = lookup.info().error() == QHostInfo::NoError && !lookup.info().addresses().isEmpty();
        // Kept from the lookup because it is what the failure reports, even when the resolver was
        // tried afterwards.
        const QString firstError = lookup.info().error() == QHostInfo::NoError
                                       ? QStringLiteral("No address for %1").arg(m_settings.internetHost)
                                       : lookup.info().errorString();
        if (!online) {
            // A lookup can fail while the network works (a blocked name): a public resolver's
            // port answering counts too.
            const QHostAddress resolver(m_settings.resolverAddress);
            // A setting that is not an IP address gives a null QHostAddress; the second try is
            // then skipped and the lookup's failure stands.
            if (!resolver.isNull()) {
                // DiagnosisSettings::load() lets only ports from 1 to 65535 through, so the cast
                // keeps the value.
                ConnectProbe probe(resolver, quint16(m_settings.resolverPort), m_settings.connectTimeout, m_run);
                if (!probe.isDone())
                    co_await qCoro(&probe, &ConnectProbe::done);
                if (gone())
                    co_return false;
                online = probe.connected();
            }
        }
        if (online) {
            set(QStringLiteral("internet"), S::Success, QStringLiteral("Device is online"));
            co_return true;
        }
        set(QStringLiteral("internet"), S::Failure, QStringLiteral("No internet connection detected."), firstError);
        co_return false;
    }

    // The host's addresses, or none after a failure (reported).
    QCoro::Task<QList<QHostAddress>> lookup(QString host, QString found, QString notFound)
    {
        set(QStringLiteral("dns"), S::InProgress);
        // The texts arrive by value because a coroutine's reference parameters could dangle after
        // its first suspension.
        LookupProbe lookup(host, m_run);
        if (!lookup.isDone())
            co_await qCoro(&lookup, &LookupProbe::done);
        if (gone())
            co_return {};
        const QHostInfo &info = lookup.info();
        // An answer without an error but with no addresses is a failure too; it has no error text
        // of its own, so one is supplied.
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            const QString error = info.error() == QHostInfo::NoError ? QStringLiteral("Host not found") : info.errorString();
            set(QStringLiteral("dns"), S::Failure, notFound,
                QStringLiteral("DNS Lookup failed for ") + host + QStringLiteral(": ") + error);
            co_return {};
        }
        set(QStringLiteral("dns"), S::Success, found + info.addresses().first().toString());
        // The report names the first address only, but reach() gets them all.
        co_return info.addresses();
    }

    // Each address in turn until one connects; false when none does (reported).
    QCoro::Task<bool> reach(QList<QHostAddress> addresses, QUrl url, QString open, QString refused, QString detailsLead)
    {
        set(QStringLiteral("reachability"), S::InProgress);
        const quint16 port = probePort(url);
        QString lastError;
        // One address after another, each with the full connectTimeout: three silent addresses
        // take three times that long before the step fails. Callers return early on an empty list,
        // so at least one address is tried.
        for (const QHostAddress &address : std::as_const(addresses)) {
            ConnectProbe probe(address, port, m_settings.connectTimeout, m_run);
            if (!probe.isDone())
                co_await qCoro(&probe, &ConnectProbe::done);
            if (gone())
                co_return false;
            // `open` must hold a %1, which takes the port number.
            if (probe.connected()) {
                set(QStringLiteral("reachability"), S::Success, open.arg(port));
                co_return true;
            }
            // Overwritten on each round, so the report carries the error of the last address
            // tried.
            lastError = address.toString() + QStringLiteral(": ") + probe.error();
        }
        set(QStringLiteral("reachability"), S::Failure, refused,
            detailsLead + url.host() + u':' + QString::number(namedPort(url)) + u'\n' + lastError);
        co_return false;
    }

    // The steps judge the status code themselves, 405 among them, so an error status has to arrive
    // as a response and not as an exception. The shared token lets an abort of the run reach the
    // request.
    HttpRequestOptions options(std::optional<qint64> maxBytes) const
    {
        HttpRequestOptions o;
        o.acceptAnyStatus = true;
        o.maxBytes = maxBytes;
        o.cancelToken = m_token;
        return o;
    }

    // The run belongs to its creator, who may delete it while the coroutine is suspended; the
    // pointer then turns null and gone() reports it.
    QPointer<DiagnosisRun> m_run;
    // Borrowed from DiagnosisService, which has to outlive the coroutine.
    HttpClient *m_client;
    DiagnosisSettings m_settings;
    Masker m_mask;
    // The current state of the list; set() replaces it and hands the run a copy.
    DiagnosisSteps m_steps;
    HttpCancelToken m_token;
    // Filled in by runConnection only; stream and file runs leave it empty.
    std::optional<QString> m_providerCode;
};

// Ends the run when the coroutine leaves, whatever way.
struct FinishGuard {
    QPointer<DiagnosisRun> run;
    ~FinishGuard()
    {
        // The run may have been deleted by now. For a cancelled run finish() sends no signal.
        if (run)
            run->finish();
    }
};

} // namespace

// ---- records ---------------------------------------------------------------------------------

DiagnosisSteps updateStep(const DiagnosisSteps &steps, const QString &id, DiagnosisStatus status,
                          std::optional<QString> message, std::optional<QString> details)
{
    // Builds a new list and leaves the given one as it is. An id that is not in the list changes
    // nothing, so a step reported under a wrong id simply does not show.
    DiagnosisSteps out;
    out.reserve(steps.size());
    for (const DiagnosisStep &step : steps)
        out << (step.id == id ? step.copyWith(status, message, details) : step);
    return out;
}

// The switch has no default, so compilers can warn when a new enumerator is missing; a value
// outside the enum reads as "pending".
QString diagnosisStatusName(DiagnosisStatus status)
{
    switch (status) {
    case S::Pending: return QStringLiteral("pending");
    case S::InProgress: return QStringLiteral("inProgress");
    case S::Success: return QStringLiteral("success");
    case S::Warning: return QStringLiteral("warning");
    case S::Failure: return QStringLiteral("failure");
    }
    return QStringLiteral("pending");
}

// Starts from the defaults and replaces a setting only by a usable value: an empty text or a port
// outside 1 to 65535 leaves the default. Null preferences give the defaults.
DiagnosisSettings DiagnosisSettings::load(const PreferencesStore *preferences)
{
    DiagnosisSettings settings;
    if (!preferences)
        return settings;
    try {
        if (const auto host = preferences->getString(kInternetHostKey); host && !host->isEmpty())
            settings.internetHost = *host;
        if (const auto address = preferences->getString(kResolverAddressKey); address && !address->isEmpty())
            settings.resolverAddress = *address;
        if (const auto port = preferences->getInt(kResolverPortKey); port && *port > 0 && *port < 65536)
            settings.resolverPort = int(*port);
        if (const auto url = preferences->getString(kFallbackUrlKey); url && !url->isEmpty())
            settings.fallbackUrl = *url;
    } catch (const PreferencesStore::KindError &) {
        // A value of another kind keeps the default.
    }
    return settings;
}

// ---- the run object --------------------------------------------------------------------------

DiagnosisRun::DiagnosisRun(DiagnosisSteps steps, QObject *parent)
    : QObject(parent)
    , m_steps(std::move(steps))
{
}

// Deleting the run counts as cancelling it. aborted() still reaches the probes and the request
// token here, and since the cancelled flag is set first, gone() is already true for a coroutine
// that resumes.
DiagnosisRun::~DiagnosisRun()
{
    cancel();
}

// Works once and does nothing after the run has finished. The flag is set before the signal, so
// whatever wakes up on aborted() already sees a cancelled run.
void DiagnosisRun::cancel()
{
    if (m_cancelled || m_finished)
        return;
    m_cancelled = true;
    emit aborted();
}

// Takes the complete list, not a change to it; the signal carries no data, so listeners read the
// steps from the run. Reports that come after a cancel are dropped.
void DiagnosisRun::publish(DiagnosisSteps steps)
{
    if (m_cancelled)
        return;
    m_steps = std::move(steps);
    emit stepsChanged();
}

// Called by FinishGuard when the coroutine ends. A cancelled run is marked as finished but stays
// silent, so finished() means that the run came to its own end.
void DiagnosisRun::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (!m_cancelled)
        emit finished();
}

// ---- the service -----------------------------------------------------------------------------

namespace {

// Each stage runs only if the one before it let the run go on; steps that are not reached stay as
// they were in the list. The login and the playlist check use target.serverUrl as given, whereas
// the lookup, connect and protocol stages use the completed URL.
QCoro::Task<void> runConnection(Runner r, ConnectionTarget target)
{
    // Comes before the first return, so that even a run cancelled before it began is marked as
    // finished.
    FinishGuard guard{r.m_run};
    if (r.gone())
        co_return;
    // Set before the first step, so that a failure of any step can name the code.
    r.m_providerCode = target.providerCode;
    // The task is given a name before it is awaited, for the reason explained in runFile.
    QCoro::Task<bool> checkingInternet = r.internet();
    const bool online = co_await checkingInternet;
    // An account without a server has only the steps of noServerSteps(). Its note is shown even
    // when the internet step failed, so this comes before the test of `online`.
    if (!target.hasServer) {
        if (!r.gone())
            r.set(QStringLiteral("server"), S::Success, DiagnosisService::kNoServerMessage);
        co_return;
    }
    if (!online)
        co_return;

    // The URL, with "http://" when it names no scheme.
    QString text = target.serverUrl.trimmed();
    // Without a scheme QUrl would read "example.com:8080" as scheme "example.com" and path "8080",
    // with no host to look up.
    if (!text.startsWith(QLatin1String("http")))
        text = QStringLiteral("http://") + text;
    // Strict mode rejects a malformed address instead of repairing it, so the user gets to see the
    // mistake.
    const QUrl url(text, QUrl::StrictMode);
    // A URL can be valid and still have no host; errorString() is empty then, hence the text of
    // its own.
    if (!url.isValid() || url.host().isEmpty()) {
        r.set(QStringLiteral("dns"), S::Failure, QStringLiteral("Invalid URL format."),
              url.isValid() ? QStringLiteral("The URL names no host") : url.errorString());
        co_return;
    }
    QCoro::Task<QList<QHostAddress>> resolving =
        r.lookup(url.host(), QStringLiteral("Server found at "), QStringLiteral("Could not find server. Check URL or DNS."));
    const QList<QHostAddress> addresses = co_await resolving;
    if (addresses.isEmpty() || r.gone())
        co_return;
    QCoro::Task<bool> reaching =
        r.reach(addresses, url, QStringLiteral("Server port %1 is open and reachable."),
                QStringLiteral("Server refused connection. It might be down or blocked by your ISP."),
                QStringLiteral("Socket connection incorrect to "));
    if (!co_await reaching)
        co_return;

    // What kind of answer the server gives.
    r.set(QStringLiteral("protocol"), S::InProgress);
    // For an Xtream account the API address itself is asked: "/get.php?type=m3u" on the server
    // becomes "/player_api.php" with no query. A URL that already ends in player_api.php is asked
    // unchanged, and so is a playlist URL.
    QUrl probe = url;
    if (target.isXtream && !url.path().endsWith(QLatin1String("player_api.php"))) {
        probe.setPath(QStringLiteral("/player_api.php"));
        probe.setQuery(QString());
        probe.setFragment(QString());
    }
    try {
        QCoro::Task<HttpResponse> getting = r.m_client->get(probe, {}, r.options(DiagnosisService::kProtocolBodyBytes));
        const HttpResponse response = co_await getting;
        if (r.gone())
            co_return;
        // Throws on an ambiguous type, which the catch below turns into a warning.
        const QString contentType = contentTypeOf(response);
        if (contentType.contains(QLatin1String("text/html"))) {
            const QString body = QString::fromUtf8(response.body);
            // Built once for all runs. The match is lazy and lets the dot match line breaks, so it
            // stops at the first closing tag and still finds a title that spans lines.
            static const QRegularExpression titleRe(QStringLiteral("<title>(.*?)</title>"),
                                                    QRegularExpression::CaseInsensitiveOption
                                                        | QRegularExpression::DotMatchesEverythingOption);
            // Empty when the page has no title; the line is then left out of the details.
            const QString title = titleRe.match(body).captured(1);
            // A body of 501 characters is cut to 500 plus the dots; one of exactly 500 is shown
            // whole.
            const QString preview = body.size() <= 500 ? body : body.left(500) + QStringLiteral("...");
            QString details = QStringLiteral("Content-Type: ") + contentType + QStringLiteral(".\n");
            if (!title.isEmpty())
                details += QStringLiteral("Page Title: ") + title + u'\n';
            details += QStringLiteral("Response Preview:\n") + preview;
            const QString lower = body.toLower();
            // A page that mentions one of these words may be the panel of a working server, so the
            // run continues with a warning. Other web pages end it.
            if (lower.contains(QLatin1String("iptv")) || lower.contains(QLatin1String("xtream"))) {
                r.set(QStringLiteral("protocol"), S::Warning,
                      QStringLiteral("Server returned HTML. This might be a web panel, not the API."), details);
            } else {
                r.set(QStringLiteral("protocol"), S::Failure,
                      QStringLiteral("Server returned a web page instead of API/Playlist. Check URL."), details);
                co_return;
            }
        } else {
            r.set(QStringLiteral("protocol"), S::Success,
                  QStringLiteral("Server responded with valid data type (") + contentType + QStringLiteral(")."));
        }
    } catch (...) {
        // The server's port did answer, so a failed request is only a warning here and the login
        // or playlist step decides.
        if (r.gone())
            co_return;
        r.set(QStringLiteral("protocol"), S::Warning, QStringLiteral("Could not verify protocol strictly, proceeding..."),
              errorText(std::current_exception()));
    }

    if (target.isXtream) {
        // Without both values there is nothing to log in with; the two account steps stay pending.
        if (!target.username || !target.password)
            co_return;
        r.set(QStringLiteral("auth"), S::InProgress);
        std::optional<XtreamAuthResponse> reply;
        // A text in here marks the login as failed, whether it comes from an exception or from the
        // reply.
        QString failure;
        try {
            XtreamCodesClient api(r.m_client);
            QCoro::Task<XtreamAuthResponse> authenticating =
                api.authenticate(target.serverUrl, *target.username, *target.password);
            reply = co_await authenticating;
        } catch (...) {
            failure = errorText(std::current_exception());
        }
        if (r.gone())
            co_return;
        const JsonNode &auth = reply ? reply->raw.member(QLatin1StringView("user_info")).member(QLatin1StringView("auth"))
                                     : JsonNode::absent();
        // A refusal can come as a well-formed reply, which authenticate() returns without
        // throwing. Only the JSON integer 0 counts; a reply without the field passes.
        if (reply && auth.type == JsonValue::Type::Integer && auth.integer == 0)
            failure = QStringLiteral("The server rejected the user name or password (auth 0).");
        if (!failure.isEmpty()) {
            r.set(QStringLiteral("auth"), S::Failure, QStringLiteral("Authentication failed. Check Username/Password."),
                  failure);
            co_return;
        }
        r.set(QStringLiteral("auth"), S::Success, QStringLiteral("Login successful."));

        // The account's health.
        r.set(QStringLiteral("account_health"), S::InProgress);
        const XtreamUserInfo &info = reply->userInfo;
        const QDateTime now = QDateTime::currentDateTime();
        QStringList findings;
        DiagnosisStatus status = S::Success;
        // Collects the text and raises the step's status, never lowering it: a trial warning after
        // an expiry failure leaves the step failed. This needs the enum's values to rise from
        // Success over Warning to Failure.
        const auto find = [&](const QString &text, DiagnosisStatus severity) {
            findings << text;
            if (int(severity) > int(status))
                status = severity;
        };
        QString message = QStringLiteral("Account Status: ") + info.status + QStringLiteral(". ");
        if (info.status != QLatin1String("Active"))
            find(QStringLiteral("Account is NOT Active."), S::Failure);
        // An account without an expiry date gets no finding from either branch.
        if (info.expDate && *info.expDate < now) {
            find(QStringLiteral("Account Expired on ") + dateTimeText(*info.expDate) + u'.', S::Failure);
        } else if (info.expDate) {
            // The division drops the part of a day: 6 days and 23 hours count as 6 and warn,
            // exactly 7 days do not, and 5 hours show as 0 days.
            const qint64 days = now.msecsTo(*info.expDate) / 86'400'000;
            if (days < 7)
                find(QStringLiteral("Expiring soon (%1 days).").arg(days), S::Warning);
        }
        // A limit below 1 is not treated as reached, so 0 of 0 gives no warning, while 1 of 1
        // does.
        if (info.maxConnections >= 1 && info.activeConnections >= info.maxConnections) {
            find(QStringLiteral("Max connections reached (%1/%2). Disconnect other devices.")
                     .arg(info.activeConnections)
                     .arg(info.maxConnections),
                 S::Warning);
        } else {
            message += QStringLiteral("Connections: %1/%2. ").arg(info.activeConnections).arg(info.maxConnections);
        }
        if (info.isTrial)
            find(QStringLiteral("Trial Account."), S::Warning);
        // Findings replace the summary line instead of joining it; a healthy trial account reads
        // just "Trial Account."
        if (!findings.isEmpty())
            message = findings.join(u'\n');
        QString details;
        QJsonValue json = reply->raw.toQJsonValue();
        if (json.isObject()) {
            QJsonObject object = json.toObject();
            // A copy, so it has to be put back after the password is removed. The contains() test
            // keeps an empty "user_info" from being added to a reply that had none.
            QJsonObject user = object.value(QStringLiteral("user_info")).toObject();
            user.remove(QStringLiteral("password"));
            if (object.contains(QStringLiteral("user_info")))
                object.insert(QStringLiteral("user_info"), user);
            details = QStringLiteral("Server Response:\n") + indentedJson(object);
        } else {
            details = QStringLiteral("Server Response: ") + json.toVariant().toString();
        }
        r.set(QStringLiteral("account_health"), status, message, details);
        co_return;
    }

    // A playlist: its first bytes.
    r.set(QStringLiteral("playlist_format"), S::InProgress);
    try {
        // The byte limit holds even when a server ignores the Range header and sends the whole
        // playlist.
        HttpRequestOptions o = r.options(DiagnosisService::kPlaylistHeadBytes);
        // Both ends count, so this asks for 1025 bytes.
        o.headers.append(qMakePair(QByteArray("Range"), QByteArray("bytes=0-1024")));
        QCoro::Task<HttpResponse> getting = r.m_client->get(QUrl(target.serverUrl), {}, o);
        const HttpResponse response = co_await getting;
        if (r.gone())
            co_return;
        // 206 answers the range; 200 comes from a server that ignored it.
        if (response.statusCode == 200 || response.statusCode == 206) {
            // Latin-1 maps every byte to one character, so a UTF-8 sequence cut off at the end of
            // the range does no harm. The marker may stand anywhere in these bytes, for example
            // after a byte order mark.
            if (QString::fromLatin1(response.body).contains(QLatin1String("#EXTM3U")))
                r.set(QStringLiteral("playlist_format"), S::Success, QStringLiteral("Valid M3U header found."));
            else
                r.set(QStringLiteral("playlist_format"), S::Warning,
                      QStringLiteral("Standard #EXTM3U header missing, but file is accessible."));
        } else {
            r.set(QStringLiteral("playlist_format"), S::Failure,
                  QStringLiteral("Failed to access playlist file (Status: %1).").arg(response.statusCode));
        }
    } catch (...) {
        if (!r.gone())
            r.set(QStringLiteral("playlist_format"), S::Failure, QStringLiteral("Error checking playlist."),
                  errorText(std::current_exception()));
    }
}

bool isHttp(const QUrl &url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Follows the list from streamSteps() or shareStreamSteps(), so the stages skipped here have to
// match the steps left out there.
QCoro::Task<void> runStream(Runner r, QString streamUrl, StreamOrigin origin)
{
    FinishGuard guard{r.m_run};
    if (r.gone())
        co_return;
    // A location on a share may be reachable with no internet at all, and shareStreamSteps() has
    // no "internet" step to report to.
    if (origin == StreamOrigin::Provider) {
        QCoro::Task<bool> checkingInternet = r.internet();
        if (!co_await checkingInternet)
            co_return;
    }
    // A stored provider address whose account details could not be filled in.
    if (streamUrl.contains(XtreamCodesClient::kUserMarker) || streamUrl.contains(XtreamCodesClient::kPasswordMarker)) {
        // Reported under "dns" because that is the first step present in both stream lists once
        // the internet check is over.
        r.set(QStringLiteral("dns"), S::Failure,
              QStringLiteral("The account's user name and password are not available for this stream."),
              QStringLiteral("Sign in to the account again."));
        co_return;
    }
    // Unlike in runConnection no scheme is added: an address without one has no host and is
    // reported as invalid.
    const QUrl url(streamUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        r.set(QStringLiteral("dns"), S::Failure, QStringLiteral("Invalid Stream URL format."),
              url.isValid() ? QStringLiteral("The URL names no host") : url.errorString());
        co_return;
    }
    QCoro::Task<QList<QHostAddress>> resolving =
        r.lookup(url.host(), QStringLiteral("Stream server found at "), QStringLiteral("Could not resolve stream host."));
    const QList<QHostAddress> addresses = co_await resolving;
    if (addresses.isEmpty() || r.gone())
        co_return;
    QCoro::Task<bool> reaching = r.reach(addresses, url, QStringLiteral("Stream server port %1 is accessible."),
                                         QStringLiteral("Cannot connect to stream server port."),
                                         QStringLiteral("Connection failed to "));
    if (!co_await reaching)
        co_return;
    if (!isHttp(url))
        co_return; // a file server of another protocol answers no HTTP request

    r.set(QStringLiteral("stream_status"), S::InProgress);
    try {
        const QUrl target(streamUrl);
        // HEAD asks for the status and headers without the stream itself, which may have no end.
        QCoro::Task<HttpResponse> asking = r.m_client->head(target, r.options(0));
        HttpResponse response = co_await asking;
        if (r.gone())
            co_return;
        if (response.statusCode == 200 || response.statusCode == 206) {
            const QByteArray type = response.header("content-type");
            r.set(QStringLiteral("stream_status"), S::Success,
                  QStringLiteral("Stream is available (HTTP %1). Type: %2")
                      .arg(response.statusCode)
                      .arg(type.isEmpty() ? QStringLiteral("unknown") : QString::fromLatin1(type)));
            co_return;
        }
        // Only 405 earns a second try with GET; other statuses, such as 404, go straight to the
        // failure below.
        if (response.statusCode == 405) {
            // No HEAD on this server: the first bytes by GET (their content is not read).
            HttpRequestOptions o = r.options(0);
            o.headers.append(qMakePair(QByteArray("Range"), QByteArray("bytes=0-1024")));
            QCoro::Task<HttpResponse> getting = r.m_client->get(target, {}, o);
            // Takes the place of the HEAD reply, so if GET fails as well, its status is the one
            // reported.
            response = co_await getting;
            if (r.gone())
                co_return;
            if (response.statusCode == 200 || response.statusCode == 206) {
                r.set(QStringLiteral("stream_status"), S::Success,
                      QStringLiteral("Stream is accessible (HTTP %1).").arg(response.statusCode));
                co_return;
            }
        }
        // The details name scheme, host and port but not the path or query: a stream address can
        // carry the account's user name and password there, and the Masker of a stream run holds
        // no secrets.
        r.set(QStringLiteral("stream_status"), S::Failure,
              QStringLiteral("Stream returned error %1").arg(response.statusCode),
              QStringLiteral("Status: %1 %2\nURL: %3://%4:%5")
                  .arg(response.statusCode)
                  .arg(response.reasonPhrase, url.scheme(), url.host())
                  .arg(namedPort(url)));
    } catch (...) {
        // The port accepted a connection earlier, so a request that breaks off leaves the result
        // open and is not a failure.
        if (!r.gone())
            r.set(QStringLiteral("stream_status"), S::Warning, QStringLiteral("Could not verify stream via HTTP."),
                  errorText(std::current_exception()));
    }
}

// ---- files -----------------------------------------------------------------------------------

// A local path for a path or a file: URL; empty for anything else.
QString localPathOf(const QString &address)
{
    if (address.startsWith(u'/'))
        return address;
    if (address.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
        const QUrl url(address);
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

// The last part of the decoded path: "/films/a%20b.mkv" gives "a b.mkv". An address that ends in a
// slash has no last part and is returned whole, so the report always has something to show.
QString fileNameOf(const QString &address)
{
    const QString path = QUrl(address).path();
    const QString name = (path.isEmpty() ? address : path).section(u'/', -1);
    return name.isEmpty() ? address : name;
}

// How much readLocal and readShared ask for; one successful read is enough for them.
constexpr qint64 kHeadBytes = 64 * 1024;

// The order decides the message. A missing file is also unreadable, so existence is tested first
// or the user would be told about permissions; a folder can be readable, so it is ruled out before
// that test.
FileFinding findLocal(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {S::Failure,
                QStringLiteral("The file is not there. It may have been moved or deleted, or its drive is not connected."),
                QStringLiteral("Not found: ") + path};
    if (info.isDir())
        return {S::Failure, QStringLiteral("The address names a folder, not a file."), path};
    if (!info.isReadable())
        return {S::Failure, QStringLiteral("The file cannot be read: permission denied."), path};
    return {S::Success, QStringLiteral("Found %1 (%2).").arg(info.fileName(), MediaFormat::formatSize(info.size())), {}};
}

FileFinding readLocal(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {S::Failure, QStringLiteral("The file cannot be opened."), file.errorString()};
    const QByteArray head = file.read(kHeadBytes);
    // read() gives an empty result both for an error and for an empty file; error() tells them
    // apart and has to be asked first.
    if (head.isEmpty() && file.error() != QFileDevice::NoError)
        return {S::Failure, QStringLiteral("The file could not be read."), file.errorString()};
    if (head.isEmpty())
        return {S::Failure, QStringLiteral("The file is empty."), {}};
    return {S::Success, QStringLiteral("The file can be read."), {}};
}

// May throw ByteSourceError, which the callers turn into a finding with their own wording.
std::unique_ptr<ByteSource> openShared(const QString &address)
{
    // Not playback: a reader that keeps out of the way of a video playing from the same place.
    ByteSources::PreviewReads preview;
    // `preview` is a named local so that it is still alive while open() runs.
    return ByteSources::open(address);
}

FileFinding findShared(const QString &address)
{
    std::unique_ptr<ByteSource> source;
    try {
        source = openShared(address);
    } catch (const ByteSourceError &e) {
        return {S::Failure, QStringLiteral("The file could not be opened on its network location."),
                QString::fromUtf8(e.what())};
    }
    // A negative size means that the source does not know it; the message then leaves it out.
    const qint64 size = source->size();
    const QString name = fileNameOf(address);
    return {S::Success,
            size >= 0 ? QStringLiteral("Found %1 on its network location (%2).").arg(name, MediaFormat::formatSize(size))
                      : QStringLiteral("Found %1 on its network location.").arg(name),
            {}};
}

FileFinding readShared(const QString &address)
{
    try {
        std::unique_ptr<ByteSource> source = openShared(address);
        // Only the number of bytes read matters, so the buffer is not cleared first and its
        // content is not looked at.
        QByteArray head(kHeadBytes, Qt::Uninitialized);
        const qint64 n = source->read(head.data(), head.size());
        if (n <= 0)
            return {S::Failure, QStringLiteral("The file is empty."), {}};
        return {S::Success, QStringLiteral("The file can be read."), {}};
    } catch (const ByteSourceError &e) {
        return {S::Failure, QStringLiteral("The file could not be read."), QString::fromUtf8(e.what())};
    }
}

// Opens the file for the third time, now through the video reader, as a file that can be read need
// not be a video. A share goes in as an open byte source, a local file as its path.
FileFinding inspect(const QString &address, bool onShare)
{
    FrameRequest request;
    request.openLimit = std::chrono::milliseconds(5000);
    // Declared outside the branch because the request keeps only a raw pointer to it; it must live
    // until VideoFrames::inspect() has returned.
    std::unique_ptr<ByteSource> source;
    if (onShare) {
        try {
            source = openShared(address);
        } catch (const ByteSourceError &e) {
            return {S::Failure, QStringLiteral("The file could not be read."), QString::fromUtf8(e.what())};
        }
        request.reader = source.get();
    } else {
        request.source = address;
    }
    const FrameResult result = VideoFrames::inspect(request);
    if (!result.error.isEmpty())
        return {S::Failure, QStringLiteral("The player cannot make sense of this file: it may not be a video, or it may be damaged."),
                result.error};
    // A file with no known length, or a length of zero, still passes; the message just omits it.
    // Milliseconds are cut to whole seconds, so 5400999 ms counts as 5400.
    if (result.durationMs && *result.durationMs > 0)
        return {S::Success,
                QStringLiteral("The player can read this file (%1 long).")
                    .arg(MediaFormat::formatDuration(*result.durationMs / 1000)),
                {}};
    return {S::Success, QStringLiteral("The player can read this file."), {}};
}

// Looks for the file, reads its start, then has the player's reader open it. Each stage opens the
// file anew on a worker thread, and the first failure ends the run, so a drive that hangs costs
// one time-out and not three.
QCoro::Task<void> runFile(Runner r, QString address)
{
    FinishGuard guard{r.m_run};
    if (r.gone())
        co_return;
    const QString local = localPathOf(address);
    // The service sends only file addresses here, so one that is not local is on a share.
    const bool onShare = local.isEmpty();
    const std::chrono::milliseconds timeout = r.m_settings.fileTimeout;
    // Each step's work, named: no temporary may sit in a co_await expression (GCC 12 destroys
    // those twice).
    const std::function<FileFinding()> find = onShare ? std::function<FileFinding()>([address] { return findShared(address); })
                                                      : std::function<FileFinding()>([local] { return findLocal(local); });
    // The functions capture copies: after a time-out the worker goes on running when this
    // coroutine's variables are gone.
    const std::function<FileFinding()> read = onShare ? std::function<FileFinding()>([address] { return readShared(address); })
                                                      : std::function<FileFinding()>([local] { return readLocal(local); });
    const QString target = onShare ? address : local;
    const std::function<FileFinding()> format = [target, onShare] { return inspect(target, onShare); };
    // The ids have to match those in fileSteps().
    const QList<std::pair<QString, std::function<FileFinding()>>> steps{
        {QStringLiteral("file"), find}, {QStringLiteral("read"), read}, {QStringLiteral("format"), format}};
    for (const auto &step : steps) {
        const QString &id = step.first;
        r.set(id, S::InProgress);
        // A new probe for each step, so each gets the full time-out.
        FileProbe probe(step.second, timeout, r.m_run);
        if (!probe.isDone())
            co_await qCoro(&probe, &FileProbe::done);
        if (r.gone())
            co_return;
        const FileFinding &finding = probe.finding();
        r.set(id, finding.status, finding.message,
              finding.details.isEmpty() ? std::nullopt : std::optional<QString>(finding.details));
        // A warning would let the next step run; a time-out counts as a failure and stops here.
        if (finding.status == S::Failure)
            co_return;
    }
}

} // namespace

// Built on first use; C++ guarantees that simultaneous first calls construct it only once.
DiagnosisService &DiagnosisService::instance()
{
    static DiagnosisService service;
    return service;
}

// One HTTP client serves all runs, with three limits of 10 seconds each.
DiagnosisService::DiagnosisService()
    : m_client(std::make_unique<HttpClient>(HttpTimeouts{std::chrono::milliseconds(10000),
                                                         std::chrono::milliseconds(10000),
                                                         std::chrono::milliseconds(10000)}))
{
}

// Defined here, where HttpClient is a complete type, as the unique_ptr needs that to delete it.
DiagnosisService::~DiagnosisService() = default;

namespace {

// Does not set a status, so the step starts with the default of DiagnosisStep.
DiagnosisStep pendingStep(const QString &id, const QString &title, const QString &description)
{
    DiagnosisStep step;
    step.id = id;
    step.title = title;
    step.description = description;
    return step;
}

} // namespace

// The ids are what runConnection reports to. An Xtream account gets six steps and a playlist five,
// with the first four shared.
DiagnosisSteps DiagnosisService::connectionSteps(bool isXtream)
{
    DiagnosisSteps steps{
        pendingStep(QStringLiteral("internet"), QStringLiteral("Internet Connection"), QStringLiteral("Checking internet access...")),
        pendingStep(QStringLiteral("dns"), QStringLiteral("Server Lookup"), QStringLiteral("Resolving server address...")),
        pendingStep(QStringLiteral("reachability"), QStringLiteral("Server Reachability"), QStringLiteral("Connecting to server port...")),
        pendingStep(QStringLiteral("protocol"), QStringLiteral("Protocol & Content"), QStringLiteral("Verifying server response type..."))};
    if (isXtream) {
        steps << pendingStep(QStringLiteral("auth"), QStringLiteral("Account Authentication"),
                               QStringLiteral("Verifying credentials..."))
              << pendingStep(QStringLiteral("account_health"), QStringLiteral("Account Health"),
                               QStringLiteral("Checking subscription status & limits..."));
    } else {
        steps << pendingStep(QStringLiteral("playlist_format"), QStringLiteral("Playlist Format"),
                               QStringLiteral("Verifying playlist header..."));
    }
    return steps;
}

// For accounts without a server; runConnection stops after these two.
DiagnosisSteps DiagnosisService::noServerSteps()
{
    return {pendingStep(QStringLiteral("internet"), QStringLiteral("Internet Connection"), QStringLiteral("Checking internet access...")),
            pendingStep(QStringLiteral("server"), QStringLiteral("Provider Server"), QStringLiteral("Looking for the account's server..."))};
}

// shareStreamSteps() cuts from both ends of this list, so the internet has to stay first and the
// HTTP status last.
DiagnosisSteps DiagnosisService::streamSteps()
{
    return {pendingStep(QStringLiteral("internet"), QStringLiteral("Internet Connection"), QStringLiteral("Checking internet access...")),
            pendingStep(QStringLiteral("dns"), QStringLiteral("Stream Host Lookup"), QStringLiteral("Resolving stream server address...")),
            pendingStep(QStringLiteral("reachability"), QStringLiteral("Server Reachability"),
             QStringLiteral("Connecting to stream port...")),
            pendingStep(QStringLiteral("stream_status"), QStringLiteral("Stream Availability"),
             QStringLiteral("Verifying stream status code..."))};
}

// Three steps remain for an HTTP address and two for another protocol.
DiagnosisSteps DiagnosisService::shareStreamSteps(bool http)
{
    DiagnosisSteps steps = streamSteps();
    steps.removeFirst(); // the internet
    if (!http)
        steps.removeLast(); // the HTTP status
    return steps;
}

// The same ids for local and shared files; only the first description differs.
DiagnosisSteps DiagnosisService::fileSteps(bool onShare)
{
    return {pendingStep(QStringLiteral("file"), QStringLiteral("Video File"),
                        onShare ? QStringLiteral("Opening the file on its network location...")
                                : QStringLiteral("Looking for the file...")),
            pendingStep(QStringLiteral("read"), QStringLiteral("File Access"), QStringLiteral("Reading the start of the file...")),
            pendingStep(QStringLiteral("format"), QStringLiteral("Video Format"),
                        QStringLiteral("Checking that the player can read the file..."))};
}

// Returns a run that has not started yet, so the caller can connect its signals first. The run
// belongs to `parent`, and deleting it cancels the work.
DiagnosisRun *DiagnosisService::diagnoseConnection(ConnectionTarget target, DiagnosisSettings settings, QObject *parent)
{
    auto *run = new DiagnosisRun(target.hasServer ? connectionSteps(target.isXtream) : noServerSteps(), parent);
    // Has to be filled before `target` is moved into the queued call below.
    Masker masker;
    masker.add(target.password);
    masker.add(target.username);
    masker.add(target.providerCode);
    AppLogger::info(QStringLiteral("[DIAGNOSIS] Connection diagnosis started"), LogCategory::Network, kTag);
    // The run starts on the next turn of the event loop: its owner sees every report.
    QMetaObject::invokeMethod(
        run,
        [runner = Runner(run, m_client.get(), std::move(settings), std::move(masker)), target = std::move(target)]() mutable {
            // Runs the coroutine up to its first wait. Dropping the task does not stop it, as
            // QCoro keeps the coroutine alive until it ends. If the run is deleted before this
            // call is due, Qt drops the call and nothing starts.
            QCoro::Task<void> running = runConnection(std::move(runner), std::move(target));
            Q_UNUSED(running);
        },
        Qt::QueuedConnection);
    return run;
}

// True for local paths, file: URLs and whatever ByteSources can open. diagnoseStream uses it to
// choose between the file steps and the network steps.
bool DiagnosisService::isFileAddress(const QString &address)
{
    return !localPathOf(address).isEmpty() || ByteSources::handles(address);
}

DiagnosisRun *DiagnosisService::diagnoseStream(QString streamUrl, DiagnosisSettings settings, QObject *parent,
                                               StreamOrigin origin)
{
    // File addresses are sorted out first, whatever `origin` says; the rest is diagnosed as a
    // network stream.
    if (isFileAddress(streamUrl)) {
        // No local path means a share, which changes the wording of the first step.
        auto *run = new DiagnosisRun(fileSteps(localPathOf(streamUrl).isEmpty()), parent);
        AppLogger::info(QStringLiteral("[DIAGNOSIS] File diagnosis started"), LogCategory::Network, kTag);
        QMetaObject::invokeMethod(
            run,
            [runner = Runner(run, m_client.get(), std::move(settings), Masker()), url = std::move(streamUrl)]() mutable {
                QCoro::Task<void> running = runFile(std::move(runner), std::move(url));
                Q_UNUSED(running);
            },
            Qt::QueuedConnection);
        return run;
    }
    // Trimmed just as in runStream, so the list built here and the test made there agree on the
    // scheme.
    const bool http = isHttp(QUrl(streamUrl.trimmed()));
    // `http` matters for shares only; a provider's stream gets the full list.
    auto *run = new DiagnosisRun(origin == StreamOrigin::Share ? shareStreamSteps(http) : streamSteps(), parent);
    AppLogger::info(QStringLiteral("[DIAGNOSIS] Stream diagnosis started"), LogCategory::Network, kTag);
    QMetaObject::invokeMethod(
        run,
        [runner = Runner(run, m_client.get(), std::move(settings), Masker()), url = std::move(streamUrl), origin]() mutable {
            // Started and detached in the same way as in diagnoseConnection.
            QCoro::Task<void> running = runStream(std::move(runner), std::move(url), origin);
            Q_UNUSED(running);
        },
        Qt::QueuedConnection);
    return run;
}

#include "diagnosis_service.moc"
