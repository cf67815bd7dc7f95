/*
 * Drives a screen that browses folders and closes with a chosen path. The free functions read
 * folders and mounted volumes and the default dependencies run them on the thread pool, while the
 * state object awaits them in navigateTo and showPlaces. Both take a number from the same counter,
 * so whichever started last decides what is shown. Keys, taps and back steps end in one of these
 * two listings or in close(), which pops the route with the result. start() comes after the mode
 * and extensions are set, and dispose() ends the effect of listings still under way.
 */
#include "presentation/screens/media/file_explorer_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "core/utils/media/media_format.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/screens/media/picker_extensions.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QVariantMap>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {
const QString kTag = QStringLiteral("FileExplorerScreen");

void logNav(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

// Key_Enter is the keypad's Enter key, accepted here next to whatever SelectHold counts as select.
bool isScreenSelectKey(int key)
{
    return SelectHold::isSelectKey(key) || key == Qt::Key_Enter;
}

// The extension keeps its dot and is lower-cased: "Movie.MKV" gives ".mkv", "a.tar.gz" gives ".gz"
// and "README" gives an empty string.
QString extensionOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

// Called with lvalues only (see Dependencies::list): GCC 12 destroys a moved or prvalue argument
// of a coroutine twice, and the result of `co_return co_await ...` too: the future and the
// result are named.
QCoro::Task<QList<ExplorerEntry>> listOnPool(QString folder, bool filePicker, std::optional<QStringList> extensions)
{
    // Carries a failure out of the worker as plain data. Only the message survives, which is
    // enough because navigateTo tells the failures apart by their text.
    struct Outcome {
        QList<ExplorerEntry> entries;
        bool failed = false;
        QString reason;
    };
    // The lambda captures copies, so the worker does not depend on the coroutine's own parameters.
    QFuture<Outcome> future = QtConcurrent::run([folder, filePicker, extensions] {
        Outcome outcome;
        try {
            outcome.entries = listExplorerFolder(folder, filePicker, extensions);
        } catch (const std::exception &e) {
            outcome.failed = true;
            outcome.reason = QString::fromUtf8(e.what());
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    // Back on the awaiting side the failure becomes an exception again, so callers see the same
    // behaviour as from a direct call of listExplorerFolder.
    if (outcome.failed)
        throw std::runtime_error(outcome.reason.toStdString());
    QList<ExplorerEntry> entries = outcome.entries;
    co_return entries;
}

QCoro::Task<QList<ExplorerEntry>> placesOnPool()
{
    QFuture<QList<ExplorerEntry>> future =
        QtConcurrent::run([] { return explorerPlaces(QDir::homePath(), mountedExplorerVolumes()); });
    QList<ExplorerEntry> places = co_await future;
    co_return places;
}

// File systems that hold no files of the user's: kernel interfaces, memory and container
// layers, packaged images.
const QSet<QString> &pseudoFileSystems()
{
    static const QSet<QString> types{
        QStringLiteral("proc"),      QStringLiteral("sysfs"),       QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),    QStringLiteral("tmpfs"),       QStringLiteral("ramfs"),
        QStringLiteral("cgroup"),    QStringLiteral("cgroup2"),     QStringLiteral("securityfs"),
        QStringLiteral("pstore"),    QStringLiteral("bpf"),         QStringLiteral("debugfs"),
        QStringLiteral("tracefs"),   QStringLiteral("configfs"),    QStringLiteral("fusectl"),
        QStringLiteral("mqueue"),    QStringLiteral("hugetlbfs"),   QStringLiteral("autofs"),
        QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),  QStringLiteral("nsfs"),
        QStringLiteral("rpc_pipefs"), QStringLiteral("nfsd"),       QStringLiteral("overlay"),
        QStringLiteral("squashfs"),  QStringLiteral("selinuxfs"),   QStringLiteral("rootfs"),
        QStringLiteral("none"),      QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.portal"),
        QStringLiteral("fuse.lxcfs"), QStringLiteral("fuse.snapfuse")};
    return types;
}

// `path` is `folder` or lies below it.
bool within(const QString &path, const QString &folder)
{
    // The root needs its own case: appending a slash to it would give "//", which no clean path
    // starts with.
    if (folder == u"/")
        return path.startsWith(u'/');
    // The added slash keeps siblings apart: "/usr/lib" is within "/usr", but "/usr2" is not.
    return path == folder || path.startsWith(folder + u'/');
}

// Answers an empty text when there is no volume or its sizes are unknown: the defaults of -1 and a
// total of 0 both count as unknown. A full volume with 0 bytes free still gets a text.
QString freeSpaceText(const ExplorerVolume *volume)
{
    if (!volume || volume->bytesFree < 0 || volume->bytesTotal <= 0)
        return {};
    return QStringLiteral("%1 free of %2").arg(MediaFormat::formatSize(volume->bytesFree),
                                               MediaFormat::formatSize(volume->bytesTotal));
}

// The volume that holds `path`: the one with the longest mount path above it.
const ExplorerVolume *volumeOf(const QString &path, const QList<ExplorerVolume> &volumes)
{
    // For "/media/usb/films" both "/" and "/media/usb" match and the longer one wins. The result
    // points into the caller's list, so that list must outlive it; null means that no ready volume
    // matches.
    const ExplorerVolume *best = nullptr;
    for (const ExplorerVolume &v : volumes) {
        if (v.ready && within(path, v.rootPath) && (!best || v.rootPath.size() > best->rootPath.size()))
            best = &v;
    }
    return best;
}

ExplorerEntry place(const QString &name, const QString &path, const QString &icon, const ExplorerVolume *volume)
{
    // Without known sizes the detail line is the path alone, with no dangling dash.
    const QString free = freeSpaceText(volume);
    return {name, path, true, free.isEmpty() ? path : path + QStringLiteral(" \u2014 ") + free, icon};
}
} // namespace

bool isPickableVolume(const ExplorerVolume &volume, const QString &home)
{
    // Cleaning drops a trailing slash and doubled separators, which the plain string comparisons
    // in within() rely on.
    const QString root = QDir::cleanPath(volume.rootPath);
    if (!volume.ready || root.isEmpty() || root == u"/" || pseudoFileSystems().contains(volume.fileSystemType))
        return false;
    // Folders of the system: its start, programs, variable data, kernel interfaces.
    static const QStringList system{QStringLiteral("/boot"), QStringLiteral("/efi"),  QStringLiteral("/usr"),
                                    QStringLiteral("/var"),  QStringLiteral("/etc"),  QStringLiteral("/opt"),
                                    QStringLiteral("/proc"), QStringLiteral("/sys"),  QStringLiteral("/dev"),
                                    QStringLiteral("/snap"), QStringLiteral("/tmp"),  QStringLiteral("/root"),
                                    QStringLiteral("/lib"),  QStringLiteral("/bin"),  QStringLiteral("/sbin")};
    // A mount at the folder itself counts as well as one below it, so both "/boot" and "/boot/efi"
    // are refused.
    for (const QString &folder : system) {
        if (within(root, folder))
            return false;
    }
    // /run holds the system's runtime files; removable media mount below /run/media.
    if (within(root, QStringLiteral("/run")) && !within(root, QStringLiteral("/run/media")))
        return false;
    // The arguments are the other way round from the checks above: the question is whether home
    // lies on this volume. With home at "/home/user", a volume mounted at "/home" is refused.
    const QString cleanHome = QDir::cleanPath(home);
    // The volume of the home folder is reached through Home.
    if (within(cleanHome, root))
        return false;
    // Mounts inside hidden folders (caches, portals) are no places.
    for (const QString &part : root.split(u'/', Qt::SkipEmptyParts)) {
        // Each part of the path is checked, not just the last one, so "/home/user/.cache/mount" is
        // refused as well.
        if (part.startsWith(u'.'))
            return false;
    }
    return true;
}

// The result has at least two entries, Home first and the root last, even with no volumes at all.
// showPlaces relies on this for its fallback.
QList<ExplorerEntry> explorerPlaces(const QString &home, const QList<ExplorerVolume> &volumes)
{
    const QString cleanHome = QDir::cleanPath(home);
    QList<ExplorerEntry> places{place(QStringLiteral("Home"), cleanHome, QStringLiteral("home"), volumeOf(cleanHome, volumes))};
    // These pointers go into the caller's list, which stays unchanged for the length of this call.
    QList<const ExplorerVolume *> picked;
    QSet<QString> seen;
    for (const ExplorerVolume &v : volumes) {
        const QString root = QDir::cleanPath(v.rootPath);
        // The same mount path can be reported more than once; the first volume with it is kept.
        // Paths are compared after cleaning, so a trailing slash makes no second place.
        if (!isPickableVolume(v, cleanHome) || seen.contains(root))
            continue;
        seen.insert(root);
        picked.append(&v);
    }
    std::sort(picked.begin(), picked.end(), [](const ExplorerVolume *a, const ExplorerVolume *b) {
        return QDir::cleanPath(a->rootPath) < QDir::cleanPath(b->rootPath);
    });
    for (const ExplorerVolume *v : std::as_const(picked)) {
        const QString root = QDir::cleanPath(v->rootPath);
        // A blank label falls back to the last part of the mount path: "/media/usb" becomes "usb".
        const QString name = v->label.trimmed().isEmpty() ? QFileInfo(root).fileName() : v->label.trimmed();
        places.append(place(name, root, QStringLiteral("storage"), v));
    }
    places.append(place(QStringLiteral("File System"), QStringLiteral("/"), QStringLiteral("computer"),
                        volumeOf(QStringLiteral("/"), volumes)));
    return places;
}

// Copies what QStorageInfo reports into plain values, without judging it. Volumes that are not
// ready are kept with ready set to false; isPickableVolume and volumeOf leave them out later.
QList<ExplorerVolume> mountedExplorerVolumes()
{
    QList<ExplorerVolume> out;
    for (const QStorageInfo &info : QStorageInfo::mountedVolumes()) {
        if (!info.isValid())
            continue;
        ExplorerVolume v;
        v.rootPath = info.rootPath();
        v.fileSystemType = QString::fromUtf8(info.fileSystemType());
        v.label = info.name();
        v.ready = info.isReady();
        // bytesAvailable is the space the current user can write, which may be less than the free
        // space of the whole volume.
        v.bytesFree = info.bytesAvailable();
        v.bytesTotal = info.bytesTotal();
        out.append(v);
    }
    return out;
}

QList<ExplorerEntry> listExplorerFolder(const QString &folder, bool filePicker, const std::optional<QStringList> &extensions)
{
    QDir dir(folder);
    // QDir lists an unreadable folder as empty: ask first.
    const QFileInfo info(folder);
    // The two messages thrown here are more than log text: navigateTo compares the first one to
    // choose between "not found" and "cannot be read".
    if (!info.exists() || !info.isDir())
        throw std::runtime_error(kExplorerFolderGone);
    // On Unix, reading a folder's names needs the read permission and reaching its children needs
    // the execute permission, so both are required.
    if (!info.isReadable() || !info.isExecutable())
        throw std::runtime_error(kExplorerFolderUnreadable);
    QList<ExplorerEntry> entries;
    const QFileInfoList children = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::NoSort);
    for (const QFileInfo &child : children) {
        const QString name = child.fileName();
        // Names with a leading dot are dropped here, although the filter above asks for hidden
        // entries too.
        if (name.startsWith(u'.'))
            continue;
        // isDir follows symbolic links, so a link to a folder is listed as a folder. Sockets,
        // devices and broken links match neither branch and are left out.
        if (child.isDir()) {
            entries.append({name, child.absoluteFilePath(), true, {}, {}});
        } else if (filePicker && child.isFile()) {
            // No list lets each file through, while a present but empty list lets none through.
            // Entries must be lower case with the dot, such as ".srt", to match.
            if (extensions && !extensions->contains(extensionOf(name)))
                continue;
            entries.append({name, child.absoluteFilePath(), false, {}, {}});
        }
    }
    // Folders sort before files. Names that differ only in case compare as equal, and std::sort
    // promises no order between them.
    std::sort(entries.begin(), entries.end(), [](const ExplorerEntry &a, const ExplorerEntry &b) {
        if (a.isFolder != b.isFolder)
            return a.isFolder;
        return a.name.toLower() < b.name.toLower();
    });
    return entries;
}

QVariant ExplorerEntryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const ExplorerEntry &entry = m_entries.at(index.row());
    if (role == NameRole)
        return entry.name;
    if (role == IsFolderRole)
        return entry.isFolder;
    if (role == DetailRole)
        return entry.detail;
    if (role == IconRole)
        return entry.icon;
    return {};
}

// A full reset makes attached views drop their rows and read them anew, which suits a change of
// folder where old and new rows have nothing in common.
void ExplorerEntryModel::setEntries(const QList<ExplorerEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

// Only the router comes from the services. The functions stay empty, and the constructor fills
// them with the defaults.
FileExplorerScreenState::Dependencies FileExplorerScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    if (services)
        deps.router = services->router();
    return deps;
}

FileExplorerScreenState::FileExplorerScreenState(QObject *parent)
    : FileExplorerScreenState(fromServices(AppServices::current()), parent)
{
}

// Functions handed in are kept and only empty ones get a default, so a caller can replace the
// folder listing, the working folder or the places one by one.
FileExplorerScreenState::FileExplorerScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_router(m_deps.router)
{
    if (!m_deps.list)
        m_deps.list = [](const QString &folder, bool filePicker, const std::optional<QStringList> &extensions) {
            // listOnPool takes its parameters by value, so the coroutine owns copies and the
            // references of this lambda may end with the call.
            return listOnPool(folder, filePicker, extensions);
        };
    if (!m_deps.workingFolder)
        m_deps.workingFolder = [] { return QDir::currentPath(); };
    if (!m_deps.places)
        m_deps.places = [] { return placesOnPool(); };
    // Both objects are children of this one and are deleted with it.
    m_snackBar = new SnackBarState({}, this);
    m_model = new ExplorerEntryModel(this);
}

FileExplorerScreenState::~FileExplorerScreenState()
{
    dispose();
}

AppRouter *FileExplorerScreenState::router() const
{
    return m_router;
}

void FileExplorerScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

// The title, the empty text and the row count depend on the mode, hence the second signal. A
// folder already on screen is not listed again, so the mode belongs before start().
void FileExplorerScreenState::setIsFilePicker(bool picker)
{
    if (m_filePicker == picker)
        return;
    m_filePicker = picker;
    emit optionsChanged();
    emit listingChanged();
}

QVariant FileExplorerScreenState::allowedExtensionsValue() const
{
    return PickerExtensions::toVariant(m_extensions);
}

// Like the mode, the new extensions count from the next listing on; files already listed stay as
// they are.
void FileExplorerScreenState::setAllowedExtensions(const QVariant &extensions)
{
    const std::optional<QStringList> next = PickerExtensions::fromVariant(extensions);
    if (next == m_extensions)
        return;
    m_extensions = next;
    emit optionsChanged();
    emit listingChanged();
}

// Reached from start() and from setMainFocusItem(), whichever comes first; an existing scope makes
// the later call do nothing. The guard on m_mounted keeps a disposed screen from registering
// again.
void FileExplorerScreenState::init()
{
    if (m_scope || !*m_mounted || !m_deps.registerFocusScope)
        return;
    m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
    // The handlers capture this, so the scope must not outlive the object; dispose() resets it.
    m_scope->setNavigationOverride([this](NavDirection d) { return handleNavigation(d); });
    m_scope->setSelectHandler([this] { return handleSelectAction(); });
    m_scope->setBackHandler([this] { return handleBack(); });
}

void FileExplorerScreenState::setMainFocusItem(QQuickItem *item)
{
    init();
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

// Runs its steps once, even when QML calls it and the destructor calls it again. Clearing the
// shared flag is what stops a suspended listing: each coroutine holds its own reference to the
// flag and can read it after this object is gone.
void FileExplorerScreenState::dispose()
{
    if (!*m_mounted)
        return;
    *m_mounted = false;
    logNav(QStringLiteral("[FILE_EXPLORER] Disposed"));
    m_scope.reset();
}

// A given path is listed in either mode. Without one, a folder picker shows its places and a file
// picker opens the working folder. Null and invalid values count as no path.
void FileExplorerScreenState::start(const QVariant &initialPath)
{
    init();
    logNav(QStringLiteral("[FILE_EXPLORER] Initialised (file picker: %1)").arg(m_filePicker ? u"true" : u"false"));
    // An lvalue: GCC 12 destroys a prvalue argument of a coroutine twice.
    const QString path = initialPath.isValid() && !initialPath.isNull() ? initialPath.toString() : QString();
    if (!path.isEmpty()) {
        // A start folder of the folder picker belongs to Home when it lies there, else to the root.
        if (!m_filePicker)
            m_enteringPlace = within(QDir::cleanPath(path), QDir::homePath()) ? QDir::homePath() : QStringLiteral("/");
        // The task is not awaited: start() returns while the listing is still running, and its
        // result arrives through the signals.
        navigateTo(path);
    } else if (!m_filePicker) {
        showPlaces(QString());
    } else {
        initPath();
    }
}

void FileExplorerScreenState::initPath()
{
    try {
        // This call may throw, which the catch below turns into an error text. A folder that
        // cannot be listed does not end up there, since navigateTo handles that failure itself.
        const QString folder = m_deps.workingFolder();
        navigateTo(folder);
        // Resets the selection at once; navigateTo does it again when the entries arrive.
        m_selected = 0;
        emit selectionChanged();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Failed to init file explorer"), LogCategory::Navigation, kTag);
        m_error = QStringLiteral("Failed to initialize: ") + QString::fromUtf8(e.what());
        m_loading = false;
        emit listingChanged();
    }
}

// Goes back to the working folder, not to the folder that was last asked for.
void FileExplorerScreenState::retry()
{
    m_error.clear();
    initPath();
}

QString FileExplorerScreenState::title() const
{
    if (m_current) {
        const QString name = QFileInfo(*m_current).fileName();
        // The root has an empty file name, so "/" itself becomes the title there.
        return name.isEmpty() ? *m_current : name;
    }
    return m_filePicker ? QStringLiteral("Select File") : QStringLiteral("Select Folder");
}

QString FileExplorerScreenState::emptyText() const
{
    // A folder that could not be listed is no empty one.
    if (!m_current && !m_failure.isEmpty())
        return m_failure;
    // The order matters: a failure without a current folder comes first, because the places can be
    // on screen while one of them failed to open.
    if (m_atPlaces)
        return QStringLiteral("No storage volumes found");
    if (!m_filePicker)
        return QStringLiteral("Empty Directory");
    QString text = QStringLiteral("No matching files in this folder");
    if (m_extensions)
        text += QStringLiteral(" (") + m_extensions->join(QStringLiteral(", ")) + u')';
    return text;
}

// Lists a folder and puts it on screen. Until the listing succeeds, the current folder, its
// entries and the selection stay as they were, with only the loading and error state changed.
QCoro::Task<void> FileExplorerScreenState::navigateTo(QString folder)
{
    // A copy of the shared pointer, since m_mounted itself must not be touched after the wait if
    // the object is gone.
    const std::shared_ptr<bool> mounted = m_mounted;
    // If listing 1 is still running when listing 2 starts, m_listing is 2 by the time the first
    // one returns, and its result is dropped.
    const quint64 listing = ++m_listing;
    m_loading = true;
    m_error.clear();
    emit listingChanged();
    std::optional<QList<ExplorerEntry>> entries;
    QString reason;
    try {
        // The mode and extensions are read here, at the start of the listing.
        entries = co_await m_deps.list(folder, m_filePicker, m_extensions);
    } catch (const std::exception &e) {
        entries.reset();
        reason = QString::fromUtf8(e.what());
    } catch (...) {
        entries.reset();
    }
    // Only the latest listing decides what is shown.
    if (!*mounted || listing != m_listing)
        co_return;
    // Takes the pending place and clears it whether the listing worked or not. Left in place after
    // a failure, it would wrongly become the top of the next folder listed. A superseded listing
    // returns before this and leaves it for the newer one.
    const std::optional<QString> enteredPlace = std::exchange(m_enteringPlace, std::nullopt);
    if (!entries) {
        const QString name = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
        logNav(QStringLiteral("[FILE_EXPLORER] Cannot list: ") + folder);
        // The snack bar shows just the folder's name, or the whole path when the name is empty, as
        // for the root.
        m_snackBar->show(QStringLiteral("Cannot access folder: ") + name, SnackBarState::kError, kSnackMs);
        // Without a folder on screen the failure takes the list's place, saying what happened.
        m_failure = reason == QLatin1String(kExplorerFolderGone) ? QStringLiteral("Folder not found: ") + folder
                                                                  : QStringLiteral("This folder cannot be read: ") + folder;
        m_loading = false;
        emit listingChanged();
        co_return;
    }
    logNav(QStringLiteral("[FILE_EXPLORER] Listed %1 (%2 entries)").arg(folder).arg(entries->size()));
    // From here on the listing has succeeded, so the old failure no longer describes the screen.
    m_failure.clear();
    // Leaving the places waits until now so that a place that cannot be read leaves the places
    // list on screen. Moving between folders inside a place keeps m_placeTop.
    if (m_atPlaces || enteredPlace) {
        m_atPlaces = false;
        if (enteredPlace)
            m_placeTop = QDir::cleanPath(*enteredPlace);
    }
    // Stored absolute and clean because folderPickerUp compares this path with m_placeTop and with
    // the parent as plain strings.
    m_current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_entries = std::move(*entries);
    // m_entries serves the key and tap handling and the model serves the view; both must change
    // together or an index would mean different rows.
    m_model->setEntries(m_entries);
    m_loading = false;
    m_selected = 0;
    // The properties are announced before the scroll signal, so a handler of it sees the new
    // entries and row height.
    emit listingChanged();
    emit selectionChanged();
    emit scrolledToTop();
}

// Uses the same counter as navigateTo, so opening a folder drops places still being read and the
// other way round.
QCoro::Task<void> FileExplorerScreenState::showPlaces(QString select)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const quint64 listing = ++m_listing;
    m_loading = true;
    m_error.clear();
    emit listingChanged();
    QList<ExplorerEntry> places;
    try {
        places = co_await m_deps.places();
    } catch (...) {
        places.clear();
    }
    if (!*mounted || listing != m_listing)
        co_return;
    // After a failure the list is built without volumes, which still offers Home and the root.
    if (places.isEmpty())
        places = explorerPlaces(QDir::homePath(), {});
    logNav(QStringLiteral("[FILE_EXPLORER] Places (%1)").arg(places.size()));
    m_atPlaces = true;
    // With no current folder, onFolderSelected does nothing and the title falls back to the
    // general one.
    m_current.reset();
    m_placeTop.reset();
    m_enteringPlace.reset();
    m_failure.clear();
    m_entries = std::move(places);
    m_model->setEntries(m_entries);
    m_loading = false;
    m_selected = 0;
    // Going up from the top of a place passes that place's path, so its row is selected again.
    // Without a match, row 0 stays selected.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).path == select) {
            m_selected = i;
            break;
        }
    }
    emit listingChanged();
    emit selectionChanged();
    emit scrolledToTop();
    // The view is first sent to the top and then to the selected row, which can lie below the
    // visible part.
    if (m_selected > 0)
        emit scrollRequested();
}

void FileExplorerScreenState::enterPlace(const ExplorerEntry &place)
{
    logNav(QStringLiteral("[FILE_EXPLORER] Place: ") + place.path);
    // Set before the listing starts, because navigateTo picks it up on completion to make this
    // path the top for going up.
    m_enteringPlace = place.path;
    navigateTo(place.path);
}

void FileExplorerScreenState::backFocusChanged(bool focused)
{
    if (m_backFocused == focused)
        return;
    logNav(QStringLiteral("[FILE_EXPLORER] Back arrow focus: %1").arg(focused ? u"in" : u"out"));
    m_backFocused = focused;
    // A press that began on the arrow is forgotten when the focus leaves, so coming back and
    // releasing the key does not trigger it.
    if (!focused)
        m_backSelectDown = false;
    emit selectionChanged();
}

bool FileExplorerScreenState::keyPressed(int key, bool autoRepeat)
{
    AppLogger::debug(QStringLiteral("[FILE_EXPLORER] Key %1 down (repeat %2, on the back arrow %3)")
                         .arg(key).arg(autoRepeat).arg(m_backFocused),
                     LogCategory::Navigation, kTag);
    try {
        // While the back arrow holds the focus, select is the back arrow's: it acts on release.
        if (m_backFocused && isScreenSelectKey(key)) {
            // Repeats of a held key are consumed but do not count as a press. A key already held
            // when the arrow got the focus therefore does not arm it.
            if (!autoRepeat)
                m_backSelectDown = true;
            return true;
        }
        // Other keys go to the focus engine, which can call back into the handlers set in init().
        // An exception is logged and the key is reported as not handled.
        return GlobalFocusEngine::instance()->handleKey(key, false, autoRepeat);
    } catch (...) {
        AppLogger::error(QStringLiteral("[FILE_EXPLORER] Key failed"), LogCategory::Navigation, kTag);
    }
    return false;
}

bool FileExplorerScreenState::keyReleased(int key, bool autoRepeat)
{
    try {
        if (m_backFocused && isScreenSelectKey(key)) {
            // Back needs both a press and a release on the arrow. A release without its press is
            // consumed without effect.
            if (!autoRepeat && m_backSelectDown) {
                // Cleared before going up, since that may close the screen.
                m_backSelectDown = false;
                logNav(QStringLiteral("[FILE_EXPLORER] App bar back"));
                navigateUp();
            }
            return true;
        }
        return GlobalFocusEngine::instance()->handleKey(key, true, autoRepeat);
    } catch (...) {
        AppLogger::error(QStringLiteral("[FILE_EXPLORER] Key failed"), LogCategory::Navigation, kTag);
    }
    return false;
}

// Moves the selection within 0 and count - 1 and does not wrap. Returns true for directions it
// consumes, including those that change nothing at an edge.
bool FileExplorerScreenState::handleNavigation(NavDirection direction)
{
    const int count = rowCount();
    AppLogger::debug(QStringLiteral("[FILE_EXPLORER] Navigation %1 at %2 of %3").arg(int(direction)).arg(m_selected).arg(count),
                     LogCategory::Focus, kTag);
    switch (direction) {
    case NavDirection::Up:
        if (m_selected <= 0) {
            // Up from the first row hands the focus to the back arrow; the selected row stays as
            // it is.
            emit focusRequested(1);
        } else {
            --m_selected;
            emit selectionChanged();
            emit scrollRequested();
        }
        return true;
    case NavDirection::Down:
        // From the back arrow: the list takes the focus back, on the row it shows.
        if (m_backFocused) {
            emit focusRequested(0);
            return true;
        }
        // With no rows, count - 1 is -1 and the selection stays at 0.
        if (m_selected < count - 1) {
            ++m_selected;
            emit selectionChanged();
            emit scrollRequested();
        }
        return true;
    // The list has one column; these are consumed so that the focus does not leave it sideways.
    case NavDirection::Left:
    case NavDirection::Right:
        return true;
    case NavDirection::Select:
        handleSelectAction();
        return true;
    default:
        return false;
    }
}

bool FileExplorerScreenState::handleSelectAction()
{
    if (m_backFocused)
        return true; // the back arrow acts on the release
    if (m_atPlaces) {
        // The selection can be out of range while the list is empty, so it is checked before use.
        if (m_selected < 0 || m_selected >= m_entries.size())
            return false;
        enterPlace(m_entries.at(m_selected));
        return true;
    }
    // In folder mode row 0 is not an entry: it stands for choosing the folder on screen.
    if (!m_filePicker && m_selected == 0) {
        onFolderSelected();
        return true;
    }
    // The extra row shifts the entries by one in folder mode: row 3 is entry 2 there, but entry 3
    // in file mode.
    const int entry = m_filePicker ? m_selected : m_selected - 1;
    if (entry < 0 || entry >= m_entries.size())
        return false;
    // A copy, because the actions below can lead to m_entries being replaced.
    const ExplorerEntry chosen = m_entries.at(entry);
    if (chosen.isFolder) {
        navigateTo(chosen.path);
        return true;
    }
    if (m_filePicker) {
        onFileSelected(chosen);
        return true;
    }
    return false;
}

// Takes an index into the entries, not into the rows, so the extra row of the folder picker needs
// no shift here. A tap does not move the keyboard selection.
void FileExplorerScreenState::tapEntry(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= m_entries.size())
        return;
    const ExplorerEntry chosen = m_entries.at(entryIndex);
    if (m_atPlaces)
        enterPlace(chosen);
    else if (chosen.isFolder)
        navigateTo(chosen.path);
    else if (m_filePicker)
        onFileSelected(chosen);
}

void FileExplorerScreenState::tapSelectCurrentFolder()
{
    onFolderSelected();
}

void FileExplorerScreenState::tapBack()
{
    logNav(QStringLiteral("[FILE_EXPLORER] App bar back"));
    navigateUp();
}

// Reports the key as handled even when going up changes nothing, as at the root in file mode.
bool FileExplorerScreenState::handleBack()
{
    logNav(QStringLiteral("[FILE_EXPLORER] Back"));
    navigateUp();
    return true;
}

void FileExplorerScreenState::systemPop()
{
    logNav(QStringLiteral("[FILE_EXPLORER] System pop refused"));
    handleBack();
}

void FileExplorerScreenState::folderPickerUp()
{
    // From the places: closed without a result.
    if (m_atPlaces) {
        logNav(QStringLiteral("[FILE_EXPLORER] Up: from the places, closing"));
        close({});
        return;
    }
    // No folder listed (a start folder that failed), or the top of the place: the places.
    const QString top = m_placeTop.value_or(QStringLiteral("/"));
    // Without a current folder this is QDir's working directory, but the check of m_current comes
    // first in the condition and cdUp() is then not reached.
    QDir parent(m_current.value_or(QString()));
    // With "/home/user" as the top, "/home/user/Videos" goes up to "/home/user", and from there
    // the places are shown. A path outside the top, a missing parent and a parent equal to the
    // folder itself lead to the places too.
    if (!m_current || *m_current == top || !within(*m_current, top) || !parent.cdUp()
        || QDir::cleanPath(parent.absolutePath()) == *m_current) {
        logNav(QStringLiteral("[FILE_EXPLORER] Up: to the places"));
        // The top is passed as a copy, since showPlaces clears m_placeTop before it looks for the
        // row to select.
        showPlaces(m_placeTop.value_or(QString()));
        return;
    }
    logNav(QStringLiteral("[FILE_EXPLORER] Up: ") + parent.absolutePath());
    navigateTo(QDir::cleanPath(parent.absolutePath()));
}

void FileExplorerScreenState::navigateUp()
{
    if (!m_filePicker) {
        folderPickerUp();
        return;
    }
    if (!m_current) {
        // The first listing failed: nothing to go up from, so leave without a result.
        logNav(QStringLiteral("[FILE_EXPLORER] Up: no folder listed, closing"));
        close({});
        return;
    }
    // The parent is only looked up to see whether there is one; a file picker closes without
    // listing it. At "/" it stays open.
    QDir parent(*m_current);
    const bool moved = parent.cdUp();
    if (!moved || QDir::cleanPath(parent.absolutePath()) == *m_current) {
        logNav(QStringLiteral("[FILE_EXPLORER] Up: at the root, staying"));
        return;
    }
    logNav(QStringLiteral("[FILE_EXPLORER] Up: closing"));
    close({});
}

void FileExplorerScreenState::onFileSelected(const ExplorerEntry &entry)
{
    logNav(QStringLiteral("[FILE_EXPLORER] File chosen: ") + entry.path);
    close(entry.path);
}

// While the places are shown, or before a first listing has succeeded, there is no folder to
// choose and the call does nothing.
void FileExplorerScreenState::onFolderSelected()
{
    if (!m_current)
        return;
    logNav(QStringLiteral("[FILE_EXPLORER] Folder chosen: ") + *m_current);
    close(*m_current);
}

// The one way out for a choice and for a cancel; an invalid result means that nothing was chosen.
void FileExplorerScreenState::close(const QVariant &result)
{
    if (!*m_mounted)
        return;
    // The focus scope goes before the route, so this screen's key handlers are off the scope stack
    // when the router changes screens.
    if (m_scope)
        m_scope->pop();
    // m_router is a QPointer and turns null when the router is deleted. Without a route to pop,
    // the result is dropped.
    if (m_router && m_router->canPop())
        m_router->pop(result);
}

// With rows of 64 and a view of 480 at offset 0, row 10 spans 640 to 704 and the answer is 704 -
// 480 = 224, which puts it at the lower edge. At offset 200, row 2 starts at 128 and the answer is
// 128. A fully visible row gives an invalid value, so the view need not move.
QVariant FileExplorerScreenState::scrollTarget(qreal offset, qreal viewportHeight) const
{
    // The height depends on what is shown, 80 for places and 64 for folder entries, so the target
    // is only right for the list on screen.
    const int pitch = rowPitch();
    const qreal top = qreal(m_selected) * pitch;
    if (top < offset)
        return top;
    if (top + pitch > offset + viewportHeight)
        return top + pitch - viewportHeight;
    return {};
}
