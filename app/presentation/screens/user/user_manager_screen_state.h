#pragma once

#include "core/services/focus/back_key_rule.h"
#include "core/utils/keyboard_utils/nav_direction.h"
#include "domain/entities/user.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class ActiveUserNotifier;
class AddAccountSheetState;
class AllUsersNotifier;
class AppServices;
class AppRouter;
class DeleteUserDialogState;
class EditUserDialogState;
class FocusScopeRegistration;
class SnackBarState;

Q_MOC_INCLUDE("presentation/router/app_router.h")
Q_MOC_INCLUDE("presentation/screens/user/user_manager_overlays.h")
Q_MOC_INCLUDE("presentation/widgets/common/snack_bar_state.h")

// The account manager ("/user-manager"): every account as a card, the active one marked;
// switch to one, rename or delete it, or add one through a sign-in form. The page keeps its
// own selection over three zones (the header's back button and "Add Account", the account
// list, the two action buttons of the selected card) and answers the keys that reach its key
// item; the sheet and the two dialogs are UserManagerScreen's overlays with controllers of
// their own. Account operations wait for each other (ActiveUserNotifier); while a switch runs
// the page ignores every action but leaving, and shows its progress.
class UserManagerScreenState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppRouter *router READ router WRITE setRouter NOTIFY routerChanged)
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(int count READ count NOTIFY cardsChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY cardsChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY cardsChanged)
    Q_PROPERTY(int focusZone READ focusZone NOTIFY selectionChanged)
    Q_PROPERTY(int focusedHeaderIndex READ focusedHeaderIndex NOTIFY selectionChanged)
    Q_PROPERTY(int selectedUserIndex READ selectedUserIndex NOTIFY selectionChanged)
    Q_PROPERTY(int focusedActionButton READ focusedActionButton NOTIFY selectionChanged)
    Q_PROPERTY(bool compact READ isCompact NOTIFY layoutChanged)
    Q_PROPERTY(bool switching READ isSwitching NOTIFY switchingChanged)
    Q_PROPERTY(bool started READ isStarted NOTIFY startedChanged)
    Q_PROPERTY(QVariantList hints READ hints CONSTANT)
    Q_PROPERTY(QVariantMap texts READ texts CONSTANT)
    Q_PROPERTY(SnackBarState *snackBar READ snackBar CONSTANT)
    Q_PROPERTY(AddAccountSheetState *addSheet READ addSheet CONSTANT)
    Q_PROPERTY(EditUserDialogState *editDialog READ editDialog CONSTANT)
    Q_PROPERTY(DeleteUserDialogState *deleteDialog READ deleteDialog CONSTANT)

public:
    enum FocusZone { Header = 0, UserList = 1, ActionButtons = 2 };
    Q_ENUM(FocusZone)
    enum ActionButton { NoButton = 0, EditButton = 1, DeleteButton = 2 };
    Q_ENUM(ActionButton)

    static inline const QString kScopeId = QStringLiteral("user_manager_screen");
    static constexpr int kSnackMs = 2000;
    static constexpr qreal kCompactBelow = 500;

    struct Dependencies {
        ActiveUserNotifier *users = nullptr;
        AllUsersNotifier *allUsers = nullptr;
        AppRouter *router = nullptr;
        // "Now" for the expiry texts (default: the system clock).
        std::function<QDateTime()> clock;
        // One-shot timers of the snack bar (null: the event loop's).
        std::function<std::shared_ptr<void>(int ms, std::function<void()> fire)> oneShot;
        // Push the scope "user_manager_screen" onto the focus engine.
        bool registerFocusScope = true;
    };
    static Dependencies fromServices(AppServices *services);

    // For QML: the running application's services.
    explicit UserManagerScreenState(QObject *parent = nullptr);
    UserManagerScreenState(Dependencies dependencies, QObject *parent = nullptr);
    ~UserManagerScreenState() override;

    AppRouter *router() const;
    void setRouter(AppRouter *router);

    // Per card: userId, name, avatar, typeText, isXtream, active, expiryText, expired.
    QVariantList cards() const { return m_cards; }
    int count() const { return int(m_users.size()); }
    const QList<User> &users() const { return m_users; }
    bool isLoading() const { return !m_hasList && m_errorText.isEmpty(); }
    QString errorText() const { return m_errorText; }
    int focusZone() const { return m_zone; }
    int focusedHeaderIndex() const { return m_headerIndex; }
    int selectedUserIndex() const { return m_selectedIndex; }
    int focusedActionButton() const { return m_actionButton; }
    bool isCompact() const { return m_compact; }
    bool isSwitching() const { return m_switching; }
    bool isStarted() const { return m_started; }
    QVariantList hints() const;
    QVariantMap texts() const;
    SnackBarState *snackBar() const { return m_snackBar; }
    AddAccountSheetState *addSheet() const { return m_addSheet; }
    EditUserDialogState *editDialog() const { return m_editDialog; }
    DeleteUserDialogState *deleteDialog() const { return m_deleteDialog; }
    bool isMounted() const { return *m_mounted; }

    // The window's logical size (compact below 500 on its shortest side).
    Q_INVOKABLE void setViewSize(qreal width, qreal height);
    // The item that holds the page's keyboard focus (the focus engine gives it back when a
    // page above is popped).
    Q_INVOKABLE void setMainFocusItem(QQuickItem *item);
    // After the first frame: the first card is selected when the list is there.
    Q_INVOKABLE void start();
    Q_INVOKABLE void dispose();

    // Keys reaching the page's key item.
    Q_INVOKABLE bool keyPressed(int key, bool autoRepeat);
    Q_INVOKABLE bool keyReleased(int key, bool autoRepeat);

    // Pointer input; none moves the selection.
    Q_INVOKABLE void tapBack();
    Q_INVOKABLE void tapAddAccount();
    Q_INVOKABLE void tapCard(int index);
    Q_INVOKABLE void tapEdit(int index);
    Q_INVOKABLE void tapDelete(int index);

    // The header's back button: pop when there is a page below, else "/home".
    void leave();
    QCoro::Task<void> switchToUserAndNavigate(User user);
    void showAddAccountDialog();
    void showEditUserDialog(const User &user);
    void showDeleteUserDialog(const User &user);
    void showSuccessSnackbar(const QString &text);

signals:
    void routerChanged();
    void cardsChanged();
    void selectionChanged();
    void layoutChanged();
    void switchingChanged();
    void startedChanged();
    // Bring the selected card into view (alignment 0.3).
    void scrollToSelected(int index);

private:
    void init();
    QDateTime now() const;
    void onUsersChanged();
    void rebuildCards();
    void clampSelection();
    std::optional<User> activeUser() const;
    bool inList(int index) const { return index >= 0 && index < m_users.size(); }
    void setSelection(int zone, int headerIndex, int userIndex, int actionButton, bool scroll);
    bool actionsBlocked() const;

    bool handleHeaderNavigation(NavDirection direction, int key);
    bool handleUserListNavigation(NavDirection direction, int key);
    bool handleActionButtonsNavigation(NavDirection direction, int key);

    QCoro::Task<std::optional<QString>> rename(QString userId, QString name);
    QCoro::Task<std::optional<QString>> remove(QString userId);
    void chooseSignIn(int option);

    Dependencies m_deps;
    QPointer<AppRouter> m_router;
    std::unique_ptr<FocusScopeRegistration> m_scope;
    std::shared_ptr<bool> m_mounted = std::make_shared<bool>(true);
    SnackBarState *m_snackBar = nullptr;
    AddAccountSheetState *m_addSheet = nullptr;
    EditUserDialogState *m_editDialog = nullptr;
    DeleteUserDialogState *m_deleteDialog = nullptr;

    QList<User> m_users;
    QVariantList m_cards;
    bool m_hasList = false;
    QString m_errorText;

    int m_zone = Header;
    int m_headerIndex = 0;
    int m_selectedIndex = 0;
    int m_actionButton = NoButton;
    bool m_compact = false;
    bool m_started = false;
    bool m_disposed = false;
    bool m_switching = false;
    // A back key went down on this page and is not up yet.
    BackKeyRule m_back;
};
