#include "presentation/screens/media/file_explorer_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/services/focus/global_focus_engine.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "presentation/behaviours/select_hold.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/screens/media/picker_extensions.h"
#include "presentation/router/app_router.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QVariantMap>
#include <QtConcurrent>

#include <algorithm>
#include <stdexcept>

namespace {
const QString kTag = QStringLiteral("FileExplorerScreen");

void logNav(const QString &message)
{
    AppLogger::info(message, LogCategory::Navigation, kTag);
}

bool isScreenSelectKey(int key)
{
    return SelectHold::isSelectKey(key) || key == Qt::Key_Enter;
}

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
    struct Outcome {
        QList<ExplorerEntry> entries;
        bool failed = false;
    };
    QFuture<Outcome> future = QtConcurrent::run([folder, filePicker, extensions] {
        Outcome outcome;
        try {
            outcome.entries = listExplorerFolder(folder, filePicker, extensions);
        } catch (const std::exception &) {
            outcome.failed = true;
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.failed)
        throw std::runtime_error("folder cannot be read");
    QList<ExplorerEntry> entries = outcome.entries;
    co_return entries;
}
} // namespace

QList<ExplorerEntry> listExplorerFolder(const QString &folder, bool filePicker, const std::optional<QStringList> &extensions)
{
    QDir dir(folder);
    // QDir lists an unreadable folder as empty: ask first.
    const QFileInfo info(folder);
    if (!info.exists() || !info.isDir() || !info.isReadable() || !info.isExecutable())
        throw std::runtime_error("folder cannot be read");
    QList<ExplorerEntry> entries;
    const QFileInfoList children = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::NoSort);
    for (const QFileInfo &child : children) {
        const QString name = child.fileName();
        if (name.startsWith(u'.'))
            continue;
        if (child.isDir()) {
            entries.append({name, child.absoluteFilePath(), true});
        } else if (filePicker && child.isFile()) {
            if (extensions && !extensions->contains(extensionOf(name)))
                continue;
            entries.append({name, child.absoluteFilePath(), false});
        }
    }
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
    return {};
}

void ExplorerEntryModel::setEntries(const QList<ExplorerEntry> &entries)
{
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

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

FileExplorerScreenState::FileExplorerScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_router(m_deps.router)
{
    if (!m_deps.list)
        m_deps.list = [](const QString &folder, bool filePicker, const std::optional<QStringList> &extensions) {
            return listOnPool(folder, filePicker, extensions);
        };
    if (!m_deps.workingFolder)
        m_deps.workingFolder = [] { return QDir::currentPath(); };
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

void FileExplorerScreenState::setIsFilePicker(bool picker)
{
    if (m_filePicker == picker)
        return;
    m_filePicker = picker;
    emit optionsChanged();
}

QVariant FileExplorerScreenState::allowedExtensionsValue() const
{
    return PickerExtensions::toVariant(m_extensions);
}

void FileExplorerScreenState::setAllowedExtensions(const QVariant &extensions)
{
    const std::optional<QStringList> next = PickerExtensions::fromVariant(extensions);
    if (next == m_extensions)
        return;
    m_extensions = next;
    emit optionsChanged();
}

void FileExplorerScreenState::init()
{
    if (m_scope || !*m_mounted || !m_deps.registerFocusScope)
        return;
    m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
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

void FileExplorerScreenState::dispose()
{
    if (!*m_mounted)
        return;
    *m_mounted = false;
    logNav(QStringLiteral("[FILE_EXPLORER] Disposed"));
    m_scope.reset();
}

void FileExplorerScreenState::start(const QVariant &initialPath)
{
    init();
    logNav(QStringLiteral("[FILE_EXPLORER] Initialised (file picker: %1)").arg(m_filePicker ? u"true" : u"false"));
    // An lvalue: GCC 12 destroys a prvalue argument of a coroutine twice.
    const QString path = initialPath.isValid() && !initialPath.isNull() ? initialPath.toString() : QString();
    if (!path.isEmpty())
        navigateTo(path);
    else
        initPath();
}

void FileExplorerScreenState::initPath()
{
    try {
        const QString folder = m_deps.workingFolder();
        navigateTo(folder);
        m_selected = 0;
        emit selectionChanged();
    } catch (const std::exception &e) {
        AppLogger::error(QStringLiteral("Failed to init file explorer"), LogCategory::Navigation, kTag);
        m_error = QStringLiteral("Failed to initialize: ") + QString::fromUtf8(e.what());
        m_loading = false;
        emit listingChanged();
    }
}

void FileExplorerScreenState::retry()
{
    m_error.clear();
    initPath();
}

QString FileExplorerScreenState::title() const
{
    if (m_current) {
        const QString name = QFileInfo(*m_current).fileName();
        return name.isEmpty() ? *m_current : name;
    }
    return m_filePicker ? QStringLiteral("Select File") : QStringLiteral("Select Folder");
}

QString FileExplorerScreenState::emptyText() const
{
    if (!m_filePicker)
        return QStringLiteral("Empty Directory");
    QString text = QStringLiteral("No matching files in this folder");
    if (m_extensions)
        text += QStringLiteral(" (") + m_extensions->join(QStringLiteral(", ")) + u')';
    return text;
}

QCoro::Task<void> FileExplorerScreenState::navigateTo(QString folder)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    const quint64 listing = ++m_listing;
    m_loading = true;
    m_error.clear();
    emit listingChanged();
    std::optional<QList<ExplorerEntry>> entries;
    try {
        entries = co_await m_deps.list(folder, m_filePicker, m_extensions);
    } catch (...) {
        entries.reset();
    }
    // Only the latest listing decides what is shown.
    if (!*mounted || listing != m_listing)
        co_return;
    if (!entries) {
        const QString name = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
        logNav(QStringLiteral("[FILE_EXPLORER] Cannot list: ") + folder);
        m_snackBar->show(QStringLiteral("Cannot access folder: ") + name, SnackBarState::kError, kSnackMs);
        m_loading = false;
        emit listingChanged();
        co_return;
    }
    logNav(QStringLiteral("[FILE_EXPLORER] Listed %1 (%2 entries)").arg(folder).arg(entries->size()));
    m_current = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    m_entries = std::move(*entries);
    m_model->setEntries(m_entries);
    m_loading = false;
    m_selected = 0;
    emit listingChanged();
    emit selectionChanged();
    emit scrolledToTop();
}

void FileExplorerScreenState::backFocusChanged(bool focused)
{
    if (m_backFocused == focused)
        return;
    logNav(QStringLiteral("[FILE_EXPLORER] Back arrow focus: %1").arg(focused ? u"in" : u"out"));
    m_backFocused = focused;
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
            if (!autoRepeat)
                m_backSelectDown = true;
            return true;
        }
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
            if (!autoRepeat && m_backSelectDown) {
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

bool FileExplorerScreenState::handleNavigation(NavDirection direction)
{
    const int count = rowCount();
    AppLogger::debug(QStringLiteral("[FILE_EXPLORER] Navigation %1 at %2 of %3").arg(int(direction)).arg(m_selected).arg(count),
                     LogCategory::Focus, kTag);
    switch (direction) {
    case NavDirection::Up:
        if (m_selected <= 0) {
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
        if (m_selected < count - 1) {
            ++m_selected;
            emit selectionChanged();
            emit scrollRequested();
        }
        return true;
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
    if (!m_filePicker && m_selected == 0) {
        onFolderSelected();
        return true;
    }
    const int entry = m_filePicker ? m_selected : m_selected - 1;
    if (entry < 0 || entry >= m_entries.size())
        return false;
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

void FileExplorerScreenState::tapEntry(int entryIndex)
{
    if (entryIndex < 0 || entryIndex >= m_entries.size())
        return;
    const ExplorerEntry chosen = m_entries.at(entryIndex);
    if (chosen.isFolder)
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

void FileExplorerScreenState::navigateUp()
{
    if (!m_current) {
        // The first listing failed: nothing to go up from, so leave without a result.
        logNav(QStringLiteral("[FILE_EXPLORER] Up: no folder listed, closing"));
        close({});
        return;
    }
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

void FileExplorerScreenState::onFolderSelected()
{
    if (!m_current)
        return;
    logNav(QStringLiteral("[FILE_EXPLORER] Folder chosen: ") + *m_current);
    close(*m_current);
}

void FileExplorerScreenState::close(const QVariant &result)
{
    if (!*m_mounted)
        return;
    if (m_scope)
        m_scope->pop();
    if (m_router && m_router->canPop())
        m_router->pop(result);
}

QVariant FileExplorerScreenState::scrollTarget(qreal offset, qreal viewportHeight) const
{
    const qreal top = qreal(m_selected) * kRowPitch;
    if (top < offset)
        return top;
    if (top + kRowPitch > offset + viewportHeight)
        return top + kRowPitch - viewportHeight;
    return {};
}
