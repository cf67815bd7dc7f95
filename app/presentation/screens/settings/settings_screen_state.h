#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "domain/entities/user.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AnimationService;
class AppDatabase;
class AppRouter;
class AppServices;
class DiagnosisDialogState;
class FocusScopeRegistration;
class SettingsService;
class SnackBarState;
class SyncNotifier;
class ThemeService;

Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")
Q_MOC_INCLUDE("presentation/widgets/support/diagnosis_dialog_state.h")

// The storage figures of the "Clear Cache" row, in bytes.
struct StorageFigures {
    qint64 database = 0;
    qint64 cache = 0;
};

// The settings page ("/settings"): the account block, the option rows of the settings, theme
// and animation services (each change is written at once), and the account and maintenance
// actions. The page keeps its own focus over its tiles (a virtual focus): up and down move to
// the nearest tile in that direction, left and right only within a pair; the keys of its
// dialogs (choice, logout, about) go to the dialog shown. Back keys go home on their release.
class SettingsScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList sections READ sections NOTIFY rowsChanged)
    Q_PROPERTY(QVariantMap account READ account NOTIFY rowsChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY rowsChanged)
    Q_PROPERTY(int tileCount READ tileCount NOTIFY rowsChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusChanged)
    Q_PROPERTY(bool portrait READ isPortrait NOTIFY rowsChanged)
    Q_PROPERTY(QString versionText READ versionText NOTIFY rowsChanged)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(DiagnosisDialogState *diagnosis READ diagnosis CONSTANT)
    // The choice dialog: open, title, option labels, ticked entry (-1: none), focused entry.
    Q_PROPERTY(bool choiceOpen READ isChoiceOpen NOTIFY dialogChanged)
    Q_PROPERTY(QString choiceTitle READ choiceTitle NOTIFY dialogChanged)
    Q_PROPERTY(QStringList choiceLabels READ choiceLabels NOTIFY dialogChanged)
    Q_PROPERTY(int choiceTicked READ choiceTicked NOTIFY dialogChanged)
    Q_PROPERTY(int choiceFocused READ choiceFocused NOTIFY dialogChanged)
    // The logout question: open and its focused button (0 "Cancel", 1 "Logout").
    Q_PROPERTY(bool logoutOpen READ isLogoutOpen NOTIFY dialogChanged)
    Q_PROPERTY(int logoutFocused READ logoutFocused NOTIFY dialogChanged)
    Q_PROPERTY(bool aboutOpen READ isAboutOpen NOTIFY dialogChanged)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)

public:
    enum Kind { Toggle = 0, Choice = 1, Action = 2, AccountBlock = 3 };
    Q_ENUM(Kind)

    static inline const QString kScopeId = QStringLiteral("settings_screen");
    static constexpr int kSnackMs = 4000;

    struct Dependencies {
        SettingsService *settings = nullptr;
        ThemeService *theme = nullptr;
        AnimationService *animation = nullptr;
        ActiveUserNotifier *users = nullptr;
        SyncNotifier *sync = nullptr;
        AppDatabase *database = nullptr;
        AppRouter *router = nullptr;
        // "Now" for the guide clean-up (default: the system clock).
        std::function<QDateTime()> clock;
        // One-shot timers of the snack bar (null: the event loop's).
        std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)> oneShot;
        // The folders measured: the database file (default: the connection's) and the cache
        // folder (default: the application's cache location); the image cache emptied by
        // Clear Cache (default: the network images' disk cache).
        QString databasePath;
        QString cacheDir;
        QString imageCacheDir;
        // Measures the figures (default: on a worker thread); tests make it fail.
        std::function<QCoro::Task<StorageFigures>(QString databasePath, QString cacheDir)> measure;
        // The PIN dialog (mode of PinDialogController, the stored hash): completes with the
        // new hash after set and change, an empty text after a verify, none when cancelled or
        // not confirmed. Default: the page's PIN dialog (pinDialogRequested / pinDialogFinished).
        std::function<QCoro::Task<std::optional<QString>>(int mode, QString hash)> askPin;
        // Releases the window's unused graphics resources (default: graphicsReleaseRequested).
        std::function<void()> releaseGraphics;
        // Push the scope "settings_screen" onto the focus engine.
        bool registerFocusScope = true;
    };
    static Dependencies fromServices(AppServices *services);

    // For QML: the running application's services.
    explicit SettingsScreenState(QObject *parent = nullptr);
    SettingsScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~SettingsScreenState() override;

    QVariantList sections() const { return m_sections; }
    QVariantMap account() const { return m_account; }
    bool hasAccount() const { return !m_account.isEmpty(); }
    int tileCount() const { return int(m_tiles.size()); }
    int focusedIndex() const { return m_focused; }
    bool isPortrait() const { return m_portrait; }
    QString versionText() const { return m_version; }
    QString databaseSizeText() const { return m_dbText; }
    QString cacheSizeText() const { return m_cacheText; }
    SnackBarState *snackBar() const { return m_snackBar; }
    DiagnosisDialogState *diagnosis() const { return m_diagnosis; }
    bool isChoiceOpen() const { return m_choice.open; }
    QString choiceTitle() const { return m_choice.title; }
    QStringList choiceLabels() const { return m_choice.labels; }
    int choiceTicked() const { return m_choice.ticked; }
    int choiceFocused() const { return m_choice.focused; }
    bool isLogoutOpen() const { return m_logoutOpen; }
    int logoutFocused() const { return m_logoutFocused; }
    bool isAboutOpen() const { return m_aboutOpen; }
    QVariantMap texts() const;
    bool isMounted() const { return *m_mounted; }
    bool isRefreshing() const { return m_refreshing; }
    bool isClearing() const { return m_clearing; }
    bool isCheckingUpdates() const { return m_checkingUpdates; }

    // A tile by its key ("refresh", "seek", ...): its map as the view shows it; empty when absent.
    Q_INVOKABLE QVariantMap tile(const QString &key) const;
    Q_INVOKABLE int indexOf(const QString &key) const;
    Q_INVOKABLE QString focusedKey() const;

    // The window's logical size: taller than wide lays every section out as one column.
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // The item that holds the page's keyboard focus.
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    // After the first frame: measures the storage and focuses the first tile.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    // Keys reaching the page's key item (dialogs included); true when handled.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);

    // Pointer input and the focused tile's select.
    Q_INVOKABLE void tapTile(int index);
    Q_INVOKABLE void toggleTile(int index, bool value);
    Q_INVOKABLE void chooseOption(int index);
    Q_INVOKABLE void closeChoice();
    Q_INVOKABLE void closeLogout();
    Q_INVOKABLE void confirmLogout();
    Q_INVOKABLE void closeAbout();
    Q_INVOKABLE void tapBack();
    // The page's PIN dialog reports (default askPin).
    Q_INVOKABLE void pinDialogFinished(bool success, const QString &pinHash);

    // Leaves for the hub: back to the hub below when there is one, else "/home".
    void leave();

    // The actions (also run by their tiles).
    QCoro::Task<void> refreshPlaylist();
    QCoro::Task<void> clearCache();
    QCoro::Task<void> calculateStorageUsage();
    QCoro::Task<void> checkForUpdates();
    QCoro::Task<void> setParentalControl(bool enabled);
    QCoro::Task<void> changePin();
    QCoro::Task<void> logout();

signals:
    void rowsChanged();
    void focusChanged();
    void dialogChanged();
    // The view brings the tile into view.
    void scrollToTile(int index);
    // The view opens its PIN dialog (mode of PinDialogController) and answers with
    // pinDialogFinished.
    void pinDialogRequested(int mode, const QString &pinHash);
    void pinDialogResult(bool success, const QString &pinHash);
    // The view releases its window's unused graphics resources.
    void graphicsReleaseRequested();

private:
    struct Tile {
        QString key;
        int kind = Action;
        int section = 0;
        // The tile's box in the page's nominal layout.
        QRectF box;
    };
    struct ChoiceDialog {
        bool open = false;
        QString key;
        QString title;
        QStringList labels;
        QVariantList values;
        int ticked = -1;
        int focused = 0;
    };

    void init();
    void rebuild();
    std::optional<User> profile() const;
    bool refreshBusy() const;
    QVariantMap makeTile(const QString &key, int kind, const QString &title, const QString &subtitle,
                         const QString &icon) const;
    void select(int index);
    void openChoice(const QString &key);
    void applyChoice(const QString &key, const QVariant &value);
    void setFocused(int index, bool scroll);
    bool navigate(NavDirection direction);
    bool choiceKey(int key, bool autoRepeat, bool released);
    bool logoutKey(int key, bool autoRepeat, bool released);
    bool aboutKey(int key, bool autoRepeat, bool released);
    void showSnack(const QString &text, const QString &kind);
    void setStorageTexts(const QString &db, const QString &cache);
    QCoro::Task<std::optional<QString>> askPinFromView(int mode, QString hash);
    // The PIN dialog of the dependencies, else the page's own.
    QCoro::Task<std::optional<QString>> askPin(int mode, QString hash);
    void runDetached(QCoro::Task<void> task, const char *what);
    void openDiagnosis();

    Dependencies m_deps;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    SnackBarState *m_snackBar = nullptr;
    DiagnosisDialogState *m_diagnosis = nullptr;
    QPointer<QQuickItem> m_mainFocusItem;

    QVariantList m_sections;
    QVariantMap m_account;
    QList<Tile> m_tiles;
    int m_focused = 0;
    bool m_portrait = false;
    bool m_started = false;
    bool m_disposed = false;

    bool m_refreshing = false;
    bool m_clearing = false;
    bool m_checkingUpdates = false;
    bool m_pinBusy = false;
    QString m_dbText = QStringLiteral("Calculating...");
    QString m_cacheText = QStringLiteral("Calculating...");
    QString m_version;

    ChoiceDialog m_choice;
    bool m_logoutOpen = false;
    int m_logoutFocused = 0;
    bool m_aboutOpen = false;
    bool m_pinOpen = false;
    BackKeyRule m_back;
};
