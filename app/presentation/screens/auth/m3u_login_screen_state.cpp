/*
 * Collects a playlist name, a source and an optional guide address, and runs the import as a
 * coroutine. importPlaylist() checks the fields and opens a numbered attempt; runAttempt() waits
 * for the outcome and applies it to the form only while that number still counts. m_syncStarted
 * marks the point where the first synchronisation begins: it lets the overlay show and decides
 * whether leaving the form stops the import. Picking a file is a separate coroutine with its own
 * two flags, which leaves its result in m_selectedFile for the next import.
 */
#include "presentation/screens/auth/m3u_login_screen_state.h"

#include "core/logging/app_logger.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/sync/playlist_sign_in.h"
#include "presentation/providers/sync/sync_notifier.h"

#include <exception>
#include <stdexcept>

namespace {

constexpr auto kTag = u"M3uLoginScreen";

// Blanks count as text here, so callers trim first.
std::optional<QString> noneWhenEmpty(const QString &text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

M3uLoginScreenState::M3uLoginScreenState(QObject *parent)
    : M3uLoginScreenState(SignInServices::installed(), SignInNavigation{}, parent)
{
}

M3uLoginScreenState::M3uLoginScreenState(SignInServices services, SignInNavigation navigation, QObject *parent)
    : SignInFormState(QStringLiteral("m3u_login_screen"), QStringLiteral("M3uLoginScreen"),
                      QStringLiteral("Setting Up Your Playlist"), std::move(services), std::move(navigation), parent)
{
}

// Disposes here and does not leave it to the base destructor, because by then virtual calls would
// no longer reach the overrides of this class.
M3uLoginScreenState::~M3uLoginScreenState()
{
    dispose();
}

// The picker is not owned: m_picker turns null when it is destroyed, and pickFile() then just logs
// a warning.
void M3uLoginScreenState::setFilePicker(PlaylistFilePicker *picker)
{
    if (m_picker == picker)
        return;
    m_picker = picker;
    emit filePickerChanged();
}

QVariantMap M3uLoginScreenState::formTexts() const
{
    return {
        {QStringLiteral("title"), QStringLiteral("M3U Playlist")},
        {QStringLiteral("nameLabel"), QStringLiteral("Playlist Name")},
        {QStringLiteral("nameHint"), QStringLiteral("My Playlist")},
        {QStringLiteral("sourceHeading"), QStringLiteral("M3U Source")},
        {QStringLiteral("sourceLine"), QStringLiteral("Provide either a URL or select a file")},
        {QStringLiteral("urlLabel"), QStringLiteral("M3U URL")},
        {QStringLiteral("urlHint"), QStringLiteral("http://provider.example.com/playlist.m3u")},
        {QStringLiteral("or"), QStringLiteral("OR")},
        {QStringLiteral("epgLabel"), QStringLiteral("EPG URL (Optional)")},
        {QStringLiteral("epgHint"), QStringLiteral("http://provider.example.com/xmltv.php")},
        {QStringLiteral("epgNote"), QStringLiteral("If empty, app will default to XMLTV format")},
    };
}

// --- derived state ----------------------------------------------------------------------------

bool M3uLoginScreenState::computeShowOverlay() const
{
    // Only the synchronisation this form started shows here.
    return m_syncStarted && syncRunning();
}

bool M3uLoginScreenState::computeBusy() const
{
    return attemptRunning() || signingIn() || showOverlay();
}

// The shared sign-in error wins; the error of the form's own synchronisation shows when there is
// none.
QString M3uLoginScreenState::computeErrorText() const
{
    const QString shared = sharedError();
    if (!shared.isEmpty())
        return shared;
    return m_ownSyncError.value_or(QString());
}

// False again once the overlay shows, so the button text returns to "Import Playlist" during the
// synchronisation although the form is still busy.
bool M3uLoginScreenState::isImporting() const
{
    return isBusy() && !showOverlay();
}

QString M3uLoginScreenState::importText() const
{
    return isImporting() ? QStringLiteral("Importing...") : QStringLiteral("Import Playlist");
}

QString M3uLoginScreenState::pickerText() const
{
    if (m_pickingFile)
        return QStringLiteral("Processing file...");
    if (m_selectedFile)
        return QStringLiteral("File Selected");
    return QStringLiteral("Select M3U File");
}

// Cuts at the last slash, then at the last backslash: "C:\lists\tv.m3u" has no slash, passes the
// first cut whole and leaves "tv.m3u" after the second. An empty path gives an empty name, since
// split() still returns one part.
QString M3uLoginScreenState::displayName(const QString &path)
{
    const QString afterSlash = path.split(u'/').constLast();
    return afterSlash.split(u'\\').constLast();
}

QString M3uLoginScreenState::fileName() const
{
    return m_selectedFile ? displayName(*m_selectedFile) : QString();
}

bool M3uLoginScreenState::isFormControlShown(int index) const
{
    switch (index) {
    case Name:
    case Url:
    case FilePicker:
    case Epg:
    case Import:
        return true;
    case FileClear:
        return hasFile();
    case Cancel:
        return showCancel();
    case Diagnose:
        return showDiagnose();
    default:
        return false;
    }
}

// The clear button gives way to the picker beside it, as it disappears together with the file.
// Everything else maps to Import, which isFormControlShown() reports as shown in every state.
int M3uLoginScreenState::fallbackIndex(int index) const
{
    if (index == FileClear)
        return FilePicker;
    return Import;
}

// Returning the index it was given means that the focus stays. FileClear is a target only while a
// file is chosen: Up from Epg (4) gives 3 with a file and 2 without.
int M3uLoginScreenState::nextIndex(int from, NavDirection direction) const
{
    switch (direction) {
    case NavDirection::Up:
        switch (from) {
        case Name: return kBackArrow;
        case Url: return Name;
        case FilePicker: return Url;
        case FileClear: return FilePicker;
        case Epg: return hasFile() ? FileClear : FilePicker;
        case Import: return Epg;
        default: return from;
        }
    case NavDirection::Down:
        switch (from) {
        case kBackArrow: return Name;
        case Name: return Url;
        case Url: return FilePicker;
        case FilePicker:
        case FileClear: return Epg;
        case Epg: return Import;
        // Cancel is tried first, so Diagnose is reached from here only when the form is not busy
        // and an error shows.
        case Import:
            if (showCancel())
                return Cancel;
            if (showDiagnose())
                return Diagnose;
            return from;
        default: return from;
        }
    case NavDirection::Left:
        switch (from) {
        case FileClear: return FilePicker;
        case Cancel: return Import;
        default: return from;
        }
    case NavDirection::Right:
        switch (from) {
        case FilePicker: return hasFile() ? FileClear : from;
        case Import: return showCancel() ? Cancel : from;
        default: return from;
        }
    default:
        return from;
    }
}

// --- keys -------------------------------------------------------------------------------------

bool M3uLoginScreenState::backAt(int)
{
    // Back does not leave the form from here: it moves to the back arrow, whichever control had
    // the focus.
    moveFocus(kBackArrow);
    return true;
}

// --- import -----------------------------------------------------------------------------------

void M3uLoginScreenState::importPlaylist()
{
    // A second press during a running import is dropped here, so imports of this form do not
    // overlap.
    if (!isShown() || isBusy())
        return;
    // The name is judged without surrounding blanks.
    m_nameError = m_name.trimmed().isEmpty() ? kRequired : QString();
    // Sent for a valid name too, so that an earlier error message goes away.
    emit fieldsChanged();
    if (!m_nameError.isEmpty())
        return;
    // A URL of blanks counts as none.
    const std::optional<QString> url = noneWhenEmpty(m_url.trimmed());
    // Either source is enough. When both are given, both are passed on.
    if (!url && !m_selectedFile) {
        showNotice(kNoSource, true);
        return;
    }
    m_ownSyncError.reset();
    const quint64 attempt = startAttempt(QStringLiteral("[M3U] import attempt %1 started"));
    // The coroutine takes its own copies of the fields, so edits made while the import runs do not
    // reach it.
    QCoro::Task<void> run = runAttempt(attempt, m_name.trimmed(), url, noneWhenEmpty(m_epgUrl.trimmed()),
                                       m_selectedFile);
    Q_UNUSED(run); // runs on by itself; every outcome is handled inside
}

QCoro::Task<void> M3uLoginScreenState::runAttempt(quint64 attempt, QString name, std::optional<QString> url,
                                                  std::optional<QString> epgUrl, std::optional<QString> filePath)
{
    // The form can be destroyed while the import is awaited. self then reads null, and it is
    // tested before any member is used again.
    QPointer<M3uLoginScreenState> self(this);
    auto control = std::make_shared<PlaylistSignIn::Control>();
    // Held weakly: once the import is over the control is gone, and stopOwnWork() finds nothing to
    // cancel.
    m_import = control;
    control->onSyncStarted = [self, attempt] {
        if (!self || !self->attemptAlive(attempt))
            return;
        self->m_syncStarted = true;
        self->refresh();
    };
    try {
        QCoro::Task<PlaylistSignIn::Outcome> importing =
            PlaylistSignIn::run(m_services.users, m_services.sync, name, url, epgUrl, filePath, control);
        const PlaylistSignIn::Outcome outcome = co_await importing;
        if (!self || !attemptAlive(attempt))
            co_return;
        // Cleared before endAttempt(), so that the overlay condition is already false by then.
        m_syncStarted = false;
        switch (outcome.result) {
        case PlaylistSignIn::Result::Imported:
            endAttempt(attempt);
            goTo(QStringLiteral("/home"));
            break;
        case PlaylistSignIn::Result::ImportFailed:
            // The form stays, with the reason; the account was not kept.
            m_ownSyncError = outcome.error;
            endAttempt(attempt);
            break;
        case PlaylistSignIn::Result::NotSignedIn:
        case PlaylistSignIn::Result::Cancelled:
            // The sign-in published its error, if any; the form shows it.
            endAttempt(attempt);
            break;
        }
    } catch (const std::exception &e) {
        // Logged even when the form is gone; only the state below needs a living form.
        AppLogger::error(QStringLiteral("[M3U] import failed: ") + QString::fromUtf8(e.what()), LogCategory::Auth,
                         kTag);
        // An attempt that has been replaced must neither show its error in the newer one nor end
        // it.
        if (self && currentAttempt() == attempt) {
            m_syncStarted = false;
            m_ownSyncError = QStringLiteral("Login failed. Please check your details.");
            endAttempt(attempt);
        }
    } catch (...) {
        AppLogger::error(QStringLiteral("[M3U] import failed"), LogCategory::Auth, kTag);
        if (self && currentAttempt() == attempt) {
            m_syncStarted = false;
            endAttempt(attempt);
        }
    }
}

// Cancelling only sets a flag on the shared control. The import has to notice it, and runAttempt()
// still resumes when the import returns.
void M3uLoginScreenState::stopOwnWork()
{
    // The import stops and keeps no account.
    if (const std::shared_ptr<PlaylistSignIn::Control> running = m_import.lock())
        running->cancelled = true;
    m_syncStarted = false;
    m_ownSyncError.reset();
}

void M3uLoginScreenState::abandonAttempt()
{
    // Once the first synchronisation runs, the import goes on without the form.
    if (m_syncStarted)
        return;
    SignInFormState::abandonAttempt();
}

// --- file -------------------------------------------------------------------------------------

void M3uLoginScreenState::pickFile()
{
    // m_pickingFile follows the picker's own reports, while m_pickRunning covers the whole call.
    // Without the second flag, another picker could open before the first report or after the last
    // one.
    if (!isShown() || m_pickingFile || m_pickRunning)
        return;
    if (!m_picker) {
        AppLogger::warning(QStringLiteral("Error picking file: no file picker"), LogCategory::Ui, kTag);
        return;
    }
    QCoro::Task<void> run = runPicker();
    Q_UNUSED(run);
}

QCoro::Task<void> M3uLoginScreenState::runPicker()
{
    QPointer<M3uLoginScreenState> self(this);
    QPointer<PlaylistFilePicker> picker = m_picker;
    m_pickRunning = true;
    // Stays empty when the picker throws, so a failure keeps the file chosen earlier.
    std::optional<QString> chosen;
    try {
        const auto status = [self](bool picking) {
            // Reports after the page went away are ignored.
            if (!self || !self->isShown())
                return;
            self->m_pickingFile = picking;
            emit self->changed();
        };
        QCoro::Task<std::optional<QString>> picking = picker->pickFile(kExtensions, status);
        chosen = co_await picking;
    } catch (const std::exception &e) {
        AppLogger::warning(QStringLiteral("Error picking file: ") + QString::fromUtf8(e.what()), LogCategory::Ui,
                           kTag);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Error picking file: unknown error"), LogCategory::Ui, kTag);
    }
    // The first test after the wait: up to here only locals are used, as the form may no longer
    // exist.
    if (!self)
        co_return;
    // Reset before the isShown() test, so the flag is cleared on that early return too.
    m_pickRunning = false;
    if (!isShown())
        co_return;
    // A cancelled or empty choice keeps the file picked before.
    if (chosen && !chosen->isEmpty())
        m_selectedFile = *chosen;
    // The picker may have thrown after reporting true; without this the button would stay at
    // "Processing file...".
    m_pickingFile = false;
    refresh();
}

void M3uLoginScreenState::clearFile()
{
    if (!isShown() || !m_selectedFile)
        return;
    // The picker text, the file name and the clear button all follow m_selectedFile, so refresh()
    // comes after the reset.
    m_selectedFile.reset();
    refresh();
}

SignInFormState::DiagnosisRequest M3uLoginScreenState::diagnosisTarget() const
{
    // The URL field as typed (untrimmed), as a playlist check.
    DiagnosisRequest request;
    request.target.serverUrl = m_url;
    request.target.isXtream = false;
    return request;
}
