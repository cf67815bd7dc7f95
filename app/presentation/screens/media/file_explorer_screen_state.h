#pragma once

#include "core/utils/keyboard_utils/nav_direction.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AppRouter;
class AppServices;
class FocusScopeRegistration;
class SnackBarState;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// One listed child of a folder, or one place of the folder picker's list.
struct ExplorerEntry {
    QString name;
    QString path;
    bool isFolder = false;
    // A place: the line under its name (path and free space) and its icon.
    QString detail;
    QString icon;
    bool operator==(const ExplorerEntry &) const = default;
};

// A mounted file system as the folder picker's places see it.
struct ExplorerVolume {
    QString rootPath;
    QString fileSystemType;
    QString label;
    qint64 bytesFree = -1;
    qint64 bytesTotal = -1;
    bool ready = true;
};

// Whether a user would pick the volume as a place: ready, no pseudo or system file system, not
// mounted on a system folder or inside a hidden one, not the root (a place of its own) and not
// the one holding the home folder (Home is its place).
bool isPickableVolume(const ExplorerVolume &volume, const QString &home);
// The folder picker's places: Home, each pickable volume (by mount path) and the root, each
// with its path and free space.
QList<ExplorerEntry> explorerPlaces(const QString &home, const QList<ExplorerVolume> &volumes);
// The mounted volumes; a slow mount can block: call it off the UI thread.
QList<ExplorerVolume> mountedExplorerVolumes();

// The rows of the explorer's list.
class ExplorerEntryModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the file explorer")

public:
    enum Role { NameRole = Qt::UserRole + 1, IsFolderRole, DetailRole, IconRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_entries.size()); }
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override
    {
        return {{NameRole, "name"}, {IsFolderRole, "isFolder"}, {DetailRole, "detail"}, {IconRole, "icon"}};
    }
    void setEntries(const QList<ExplorerEntry> &entries);

private:
    QList<ExplorerEntry> m_entries;
};

// Why a listing failed: the folder is not there (any more), or it cannot be read.
inline constexpr char kExplorerFolderGone[] = "the folder does not exist";
inline constexpr char kExplorerFolderUnreadable[] = "the folder cannot be read";

// The listing of one folder: its direct children, read on a worker thread, hidden names and
// (in file picker mode) files of other extensions left out, folders first, then by the
// lower-cased name. Throws std::runtime_error when the folder cannot be read.
QList<ExplorerEntry> listExplorerFolder(const QString &folder, bool filePicker, const std::optional<QStringList> &extensions);

// The file explorer ("/file-explorer"): picks a file (or the shown folder) below a start folder
// with direction, select and back keys or the pointer. "/" is the only root. Only the latest
// listing is applied; an unreadable folder leaves the list as it was and shows a notice.
//
// As a folder picker without a start folder it starts on its places (Home, the mounted volumes,
// the root), as a desktop chooser does: a place lists its folders, going up stays inside the
// place and from its top returns to the places, and back from the places closes. As a file
// picker going up closes the explorer (it never lists the parent).
class FileExplorerScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(bool isFilePicker READ isFilePicker WRITE setIsFilePicker NOTIFY optionsChanged)
    Q_PROPERTY(QVariant allowedExtensions READ allowedExtensionsValue WRITE setAllowedExtensions NOTIFY optionsChanged)
    Q_PROPERTY(QString title READ title NOTIFY listingChanged)
    Q_PROPERTY(QString currentPath READ currentPath NOTIFY listingChanged)
    Q_PROPERTY(ExplorerEntryModel *entries READ entryModel CONSTANT)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY listingChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY listingChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY listingChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool backFocused READ backFocused NOTIFY selectionChanged)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    // The folder picker's places are shown (no folder is current).
    Q_PROPERTY(bool atPlaces READ atPlaces NOTIFY listingChanged)
    Q_PROPERTY(int rowPitch READ rowPitch NOTIFY listingChanged)

public:
    static inline const QString kScopeId = QStringLiteral("file_explorer_screen");
    static constexpr int kRowPitch = 64;
    static constexpr int kPlaceRowPitch = 80;
    static constexpr int kSnackMs = 4000;

    struct Dependencies {
        AppRouter *router = nullptr;
        // The folder listing (default listExplorerFolder on the thread pool).
        std::function<QCoro::Task<QList<ExplorerEntry>>(const QString &folder, bool filePicker,
                                                        const std::optional<QStringList> &extensions)>
            list;
        // The process's working folder (default QDir::currentPath); throws when unknown.
        std::function<QString()> workingFolder;
        // The folder picker's places (default explorerPlaces of the home folder and the mounted
        // volumes, on the thread pool).
        std::function<QCoro::Task<QList<ExplorerEntry>>()> places;
        bool registerFocusScope = true;
    };
    static Dependencies fromServices(AppServices *services);

    explicit FileExplorerScreenState(QObject *parent = nullptr);
    FileExplorerScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~FileExplorerScreenState() override;

    AppRouter *router() const;
    void setRouter(AppRouter *router);
    bool isFilePicker() const { return m_filePicker; }
    void setIsFilePicker(bool picker);
    QVariant allowedExtensionsValue() const;
    void setAllowedExtensions(const QVariant &extensions);

    QString title() const;
    QString currentPath() const { return m_current.value_or(QString()); }
    bool hasCurrentFolder() const { return m_current.has_value(); }
    const QList<ExplorerEntry> &entries() const { return m_entries; }
    ExplorerEntryModel *entryModel() const { return m_model; }
    int entryCount() const { return int(m_entries.size()); }
    bool isLoading() const { return m_loading; }
    QString errorText() const { return m_error; }
    QString emptyText() const;
    int selectedIndex() const { return m_selected; }
    bool backFocused() const { return m_backFocused; }
    int rowCount() const { return int(m_entries.size()) + (m_filePicker || m_atPlaces ? 0 : 1); }
    SnackBarState *snackBar() const { return m_snackBar; }
    bool atPlaces() const { return m_atPlaces; }
    int rowPitch() const { return m_atPlaces ? kPlaceRowPitch : kRowPitch; }
    // The top of the place the shown folder belongs to (folder picker).
    std::optional<QString> placeTop() const { return m_placeTop; }

    // Starts at `initialPath` (none: the working folder).
    Q_INVOKABLE void start(const QVariant &initialPath);
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    Q_INVOKABLE void dispose();
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // The back arrow gained or lost the keyboard focus.
    Q_INVOKABLE void backFocusChanged(bool focused);
    Q_INVOKABLE void tapBack();
    Q_INVOKABLE void tapEntry(int entryIndex);
    Q_INVOKABLE void tapSelectCurrentFolder();
    Q_INVOKABLE void retry();
    // A pop the system asked for (refused): the back steps instead.
    Q_INVOKABLE void systemPop();
    // The offset that brings the selected row into view, or null.
    Q_INVOKABLE QVariant scrollTarget(qreal offset, qreal viewportHeight) const;

    QCoro::Task<void> navigateTo(QString folder);
    // The folder picker's places, the row of `select` (a place's path) selected.
    QCoro::Task<void> showPlaces(QString select);
    bool handleNavigation(NavDirection direction);
    bool handleSelectAction();
    bool handleBack();
    void navigateUp();

signals:
    void routerChanged();
    void optionsChanged();
    void listingChanged();
    void selectionChanged();
    // The view gives the keyboard focus to the back arrow (1) or its key item (0).
    void focusRequested(int target);
    void scrollRequested();
    void scrolledToTop();

private:
    void init();
    void initPath();
    void close(const QVariant &result);
    void onFileSelected(const ExplorerEntry &entry);
    void onFolderSelected();
    void enterPlace(const ExplorerEntry &place);
    void folderPickerUp();

    Dependencies m_deps;
    QPointer<AppRouter> m_router;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    bool m_filePicker = false;
    std::optional<QStringList> m_extensions;
    std::optional<QString> m_current;
    QList<ExplorerEntry> m_entries;
    bool m_loading = true;
    QString m_error;
    // Why the last listing failed while no folder is current (shown in place of the list).
    QString m_failure;
    bool m_atPlaces = false;
    std::optional<QString> m_placeTop;
    // The place whose listing is on its way.
    std::optional<QString> m_enteringPlace;
    int m_selected = 0;
    bool m_backFocused = false;
    // A select key went down on the back arrow and is not up yet.
    bool m_backSelectDown = false;
    quint64 m_listing = 0;
    SnackBarState *m_snackBar = nullptr;
    ExplorerEntryModel *m_model = nullptr;
};
