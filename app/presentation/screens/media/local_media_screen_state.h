#pragma once

#include "core/models/local_media.h"
#include "core/models/network_share.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "presentation/behaviours/select_hold.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class AddNetworkShareDialogState;
class AppRouter;
class AppServices;
class DlnaDiscoveryDialogState;
class DlnaDiscoveryService;
class FocusScopeRegistration;
class FolderInfoDialogState;
class FolderOptionsOverlayState;
class LocalMediaNotifier;
class NetworkMediaNotifier;
class RenameFolderDialogState;
class SnackBarState;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/widgets/media/add_network_share_dialog_state.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
Q_MOC_INCLUDE("presentation/widgets/media/dlna_discovery_dialog_state.h")
Q_MOC_INCLUDE("presentation/widgets/media/folder_info_dialog_state.h")
Q_MOC_INCLUDE("presentation/widgets/media/folder_options_overlay_state.h")
Q_MOC_INCLUDE("presentation/widgets/media/rename_folder_dialog_state.h")

// The card geometry of the My Media grids for a window width and text scale: the drawn column
// count is the one the keys count with (floor((w - 32) / E), 2..6), each card at most E wide.
struct MediaHubLayout {
    qreal width = 1280;
    qreal textScale = 1.0;

    bool wide() const { return width >= 900; }
    qreal maxCardWidth() const { return wide() ? 200 : 300; }
    qreal ratio() const;
    int columns() const;
    qreal cardWidth() const;
    qreal cardHeight() const { return cardWidth() / ratio(); }
    // A row of cards and the 16 below it.
    qreal rowPitch() const { return cardHeight() + 16; }
    qreal sizeScale() const { return textScale > 1 ? 1 + (textScale - 1) * 0.8 : textScale; }
    qreal iconSize() const { return (wide() ? 64 : 48) * sizeScale(); }
    qreal titleFontSize() const { return (wide() ? 16 : 20) * sizeScale(); }
    qreal subtitleFontSize() const { return (wide() ? 12 : 14) * sizeScale(); }
    qreal badgeSize() const;
};

// The "My Media" hub ("/local-media"): saved network locations and local folders as two card
// grids, pinned entries first; adds folders, opens folders and locations, and manages each entry
// through the options sheet, the info and rename dialogs and a removal confirmation. In picker
// mode it returns a chosen file as its route result. The page keeps the keyboard focus on one
// item and draws a virtual focus: zone "buttons" (-1 back, 0..2 actions), "network" or "local"
// with an index each. MediaHub QML only lays out, draws and forwards input.
class LocalMediaScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(bool isFilePicker READ isFilePicker WRITE setIsFilePicker NOTIFY pickerChanged)
    Q_PROPERTY(QVariant allowedExtensions READ allowedExtensionsValue WRITE setAllowedExtensions NOTIFY pickerChanged)
    Q_PROPERTY(QString title READ title NOTIFY pickerChanged)
    Q_PROPERTY(QString scopeId READ scopeId NOTIFY pickerChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY contentChanged)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY contentChanged)
    Q_PROPERTY(QVariantList networkCards READ networkCards NOTIFY contentChanged)
    Q_PROPERTY(QVariantList localCards READ localCards NOTIFY contentChanged)
    Q_PROPERTY(QString networkHeader READ networkHeader NOTIFY contentChanged)
    Q_PROPERTY(QString localHeader READ localHeader NOTIFY contentChanged)
    Q_PROPERTY(QString focusZone READ focusZone NOTIFY focusChanged)
    Q_PROPERTY(int headerIndex READ headerIndex NOTIFY focusChanged)
    Q_PROPERTY(int networkIndex READ networkIndex NOTIFY focusChanged)
    Q_PROPERTY(int localIndex READ localIndex NOTIFY focusChanged)
    Q_PROPERTY(int columns READ columns NOTIFY layoutChanged)
    Q_PROPERTY(qreal cardWidth READ cardWidth NOTIFY layoutChanged)
    Q_PROPERTY(qreal cardHeight READ cardHeight NOTIFY layoutChanged)
    Q_PROPERTY(qreal iconSize READ iconSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal titleFontSize READ titleFontSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal subtitleFontSize READ subtitleFontSize NOTIFY layoutChanged)
    Q_PROPERTY(qreal badgeSize READ badgeSize NOTIFY layoutChanged)
    Q_PROPERTY(bool phonePortrait READ isPhonePortrait NOTIFY layoutChanged)
    Q_PROPERTY(QVariantList headerActions READ headerActions NOTIFY pickerChanged)
    Q_PROPERTY(QVariantList addMenu READ addMenu CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(FolderOptionsOverlayState *options READ options CONSTANT)
    Q_PROPERTY(FolderInfoDialogState *info READ info CONSTANT)
    Q_PROPERTY(RenameFolderDialogState *rename READ rename CONSTANT)
    Q_PROPERTY(DlnaDiscoveryDialogState *discovery READ discovery CONSTANT)
    Q_PROPERTY(AddNetworkShareDialogState *addShare READ addShareDialog CONSTANT)
    Q_PROPERTY(bool confirmOpen READ confirmOpen NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmText READ confirmText NOTIFY confirmChanged)
    Q_PROPERTY(int confirmButton READ confirmButton NOTIFY confirmChanged)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY confirmChanged)

public:
    static inline const QString kScopeId = QStringLiteral("local_media_screen");
    static inline const QString kPickerScopePrefix = QStringLiteral("local_media_screen_picker_");
    static inline const QString kZoneButtons = QStringLiteral("buttons");
    static inline const QString kZoneNetwork = QStringLiteral("network");
    static inline const QString kZoneLocal = QStringLiteral("local");
    static inline const QString kDiscoveryUnavailable = QStringLiteral("Device discovery is not available yet.");
    static constexpr int kSnackMs = 4000;
    static constexpr int kSelectHoldMs = 1000;
    static constexpr qint64 kSelectRestoreGuardMs = 500;

    struct Dependencies {
        LocalMediaNotifier *local = nullptr;
        NetworkMediaNotifier *network = nullptr;
        AppRouter *router = nullptr;
        // One-shot timers (select hold, snack bars); null: the event loop's.
        std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)> oneShot;
        // Milliseconds since the focus engine's last scope restore; null: the engine's.
        std::function<std::optional<qint64>()> msSinceScopeRestore;
        // Puts text on the clipboard (null: the system clipboard).
        std::function<void(const QString &)> clipboard;
        // Where DLNA media servers are searched for (the dialog of "Discover" uses it).
        DlnaDiscoveryService *discovery = nullptr;
        // Opens the DLNA discovery dialog; null: the hub's own dialog over `discovery`, or a
        // notice that discovery is not available when there is none.
        std::function<void()> showDlnaDiscovery;
        // Opens the add dialog (no share) or the edit dialog of a location; null: the hub's own.
        std::function<void(std::optional<NetworkShare> shareToEdit)> showAddNetworkShare;
        // Where the file explorer starts for "Browse Files" (null: the home folder); "Add Local"
        // starts on the explorer's places.
        std::function<QString()> startFolder;
        bool registerFocusScope = true;
    };
    static Dependencies fromServices(AppServices *services);

    explicit LocalMediaScreenState(QObject *parent = nullptr);
    LocalMediaScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~LocalMediaScreenState() override;

    AppRouter *router() const;
    void setRouter(AppRouter *router);
    bool isFilePicker() const { return m_picker; }
    void setIsFilePicker(bool picker);
    QVariant allowedExtensionsValue() const;
    void setAllowedExtensions(const QVariant &extensions);
    std::optional<QStringList> allowedExtensions() const { return m_extensions; }
    QString title() const;
    QString scopeId() const;

    bool isLoading() const;
    bool isEmpty() const;
    // The lists as shown: pinned entries first, otherwise in stored order.
    const QList<NetworkShare> &displayedShares() const { return m_shares; }
    const QList<LocalFolder> &displayedFolders() const { return m_folders; }
    QVariantList networkCards() const;
    QVariantList localCards() const;
    QString networkHeader() const;
    QString localHeader() const;

    QString focusZone() const { return m_zone; }
    int headerIndex() const { return m_headerIndex; }
    int networkIndex() const { return m_networkIndex; }
    int localIndex() const { return m_localIndex; }
    int lastHeaderIndex() const { return m_picker ? 0 : 2; }

    const MediaHubLayout &layout() const { return m_layout; }
    int columns() const { return m_layout.columns(); }
    qreal cardWidth() const { return m_layout.cardWidth(); }
    qreal cardHeight() const { return m_layout.cardHeight(); }
    qreal iconSize() const { return m_layout.iconSize(); }
    qreal titleFontSize() const { return m_layout.titleFontSize(); }
    qreal subtitleFontSize() const { return m_layout.subtitleFontSize(); }
    qreal badgeSize() const { return m_layout.badgeSize(); }
    bool isPhonePortrait() const { return m_viewWidth < 600 && m_viewHeight > m_viewWidth; }
    QVariantList headerActions() const;
    QVariantList addMenu() const;

    SnackBarState *snackBar() const { return m_snackBar; }
    FolderOptionsOverlayState *options() const { return m_options; }
    FolderInfoDialogState *info() const { return m_info; }
    DlnaDiscoveryDialogState *discovery() const { return m_discovery; }
    AddNetworkShareDialogState *addShareDialog() const { return m_addShare; }
    RenameFolderDialogState *rename() const { return m_rename; }
    bool confirmOpen() const { return m_confirm.has_value(); }
    QString confirmTitle() const;
    QString confirmText() const;
    int confirmButton() const { return m_confirmButton; }
    QString confirmLabel() const;
    bool isMounted() const { return *m_mounted; }
    bool isSelectHoldRunning() const { return m_selectHold.isRunning(); }

    // The window's logical size and the text scale.
    Q_INVOKABLE void setViewSize(qreal width, qreal height, qreal textScale = 1.0);
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    Q_INVOKABLE void dispose();

    // Keys reaching the page's key item.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);
    // The removal confirmation's keys (key-downs only act).
    Q_INVOKABLE bool confirmKeyPressed(int key, bool autoRepeat);
    Q_INVOKABLE void answerConfirm(bool remove);

    // Pointer input.
    Q_INVOKABLE void tapBack();
    Q_INVOKABLE void tapHeaderAction(int index);
    Q_INVOKABLE void tapNetworkCard(int index);
    Q_INVOKABLE void tapLocalCard(int index);
    // Long press or right click on a card (nothing in picker mode).
    Q_INVOKABLE void pressAndHoldNetworkCard(int index);
    Q_INVOKABLE void pressAndHoldLocalCard(int index);
    // The phone-portrait add menu: 0 local folder, 1 network location, 2 discover.
    Q_INVOKABLE void chooseAddMenu(int value);
    // What the file explorer of "Add Local" (a folder) and "Browse Files" (a file) returned;
    // empty: left without a choice.
    void folderChosen(const QString &path);
    void fileChosen(const QString &path);

    // The scroll offset that brings a card of `zone` into view, or null when it is in view.
    Q_INVOKABLE QVariant scrollTarget(const QString &zone, int index, qreal offset, qreal viewportHeight,
                                      qreal maxOffset) const;

    // The hub's routines (also the focus engine's handlers).
    bool handleNavigation(NavDirection direction);
    bool handleSelect();
    bool handleBack();
    void handleLongPress();
    void popScreen();
    // "Add Network" (no share) and "Edit Connection" (the location to edit).
    void showAddNetworkShareDialog(std::optional<NetworkShare> shareToEdit = std::nullopt);

signals:
    void routerChanged();
    void pickerChanged();
    void contentChanged();
    void focusChanged();
    void layoutChanged();
    void confirmChanged();
    // The view scrolls the card of `zone` at `index` into view (see scrollTarget).
    void scrollRequested(const QString &zone, int index);
    // The view gives the keyboard focus back to its key item (a dialog closed).
    void focusRestoreRequested();

private:
    struct PendingRemoval {
        bool network = false;
        QString id;
        QString name;
        // Not empty: the question is whether to accept this new server key, not a removal.
        QString fingerprint;
    };

    void init();
    void rebuildLists();
    void keepHighlight();
    void setZone(const QString &zone, const QString &reason);
    bool handleButtonBarNavigation(NavDirection direction);
    bool handleNetworkGridNavigation(NavDirection direction);
    bool handleLocalGridNavigation(NavDirection direction);
    void moveIndex(const QString &zone, int next, int count);
    void runHeaderAction(int index);
    void addLocal();
    void browseFiles();
    void discover();
    void openFolder(const LocalFolder &folder);
    void openShare(const NetworkShare &share);
    QCoro::Task<void> openFolderForPick(QString path);
    // The application's file explorer, driven by the remote, chooses a folder (Add Local) or a
    // file (Browse Files) below the start folder.
    QCoro::Task<void> chooseWithExplorer(bool file);
    QCoro::Task<void> openShareAndWait(QString shareId);
    void showLocalFolderOptions(const LocalFolder &folder);
    void showNetworkShareOptions(const NetworkShare &share);
    void notice(const QString &text);
    // Runs a state operation without waiting; its failure ("Folder not found") is logged.
    void detached(QCoro::Task<void> task, const QString &what);
    std::optional<qint64> msSinceScopeRestore() const;

    Dependencies m_deps;
    QPointer<AppRouter> m_router;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    bool m_initialized = false;

    bool m_picker = false;
    std::optional<QStringList> m_extensions;

    QList<NetworkShare> m_shares;
    QList<LocalFolder> m_folders;

    MediaHubLayout m_layout;
    qreal m_viewWidth = 1280;
    qreal m_viewHeight = 720;

    QString m_zone = kZoneButtons;
    int m_headerIndex = 0;
    int m_networkIndex = 0;
    int m_localIndex = 0;
    SelectHold m_selectHold;

    SnackBarState *m_snackBar = nullptr;
    FolderOptionsOverlayState *m_options = nullptr;
    FolderInfoDialogState *m_info = nullptr;
    DlnaDiscoveryDialogState *m_discovery = nullptr;
    AddNetworkShareDialogState *m_addShare = nullptr;
    RenameFolderDialogState *m_rename = nullptr;
    std::optional<PendingRemoval> m_confirm;
    int m_confirmButton = 0;
};
