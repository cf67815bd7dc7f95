/*
 * Drives the account page: it turns the list from the users notifier into card maps for the view,
 * and translates keys and taps into switching, renaming, deleting, adding or leaving. The
 * selection consists of a zone, a header index, an account index and an action button, and its
 * moves go through setSelection(). init() wires the notifiers and overlays, and dispose() cuts the
 * notifier connections. Database-bound actions are coroutines; m_switching holds back new actions
 * during an account switch, and the shared m_mounted flag tells a resumed coroutine whether the
 * page is still in use.
 */
#include "presentation/screens/user/user_manager_screen_state.h"

#include "core/logging/app_logger.h"
#include "core/logging/exception_text.h"
#include "core/logging/redaction.h"
#include "core/services/credentials/secret_store.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"
#include "data/database/database_error.h"
#include "presentation/mixins/focus_scope/focus_scope_registration.h"
#include "presentation/providers/app_services.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/providers/auth/all_users_notifier.h"
#include "presentation/router/app_router.h"
#include "presentation/screens/user/user_card_texts.h"
#include "presentation/screens/user/user_manager_overlays.h"
#include "presentation/widgets/common/snack_bar_state.h"

#include <QQmlEngine>

namespace {

constexpr auto kTag = u"UserManagerScreen";

void logNavigation(const QString &message)
{
    AppLogger::info(QStringLiteral("[USER_MANAGER] ") + message, LogCategory::Navigation, kTag);
}

// The reason of a failed account operation, fit to show.
QString failureReason(std::exception_ptr error)
{
    try {
        // Rethrowing is how the type behind an exception_ptr is reached. The three named types
        // bring their own text; anything else falls through to the redacted text below.
        std::rethrow_exception(error);
    } catch (const ProfileRemovalError &e) {
        return e.message();
    } catch (const CredentialStoreError &e) {
        return e.message();
    } catch (const DatabaseError &e) {
        return e.safeMessage();
    } catch (...) {
    }
    return Redaction::redact(exceptionText(error));
}

// Runs a task nobody waits for; a failure is logged.
QCoro::Task<void> detached(QCoro::Task<void> task)
{
    try {
        // The task is a by-value parameter, so this coroutine's frame owns it until the await
        // ends. Without the catch, an exception would vanish with the dropped handle.
        co_await task;
    } catch (...) {
        AppLogger::error(QStringLiteral("[USER_MANAGER] ") + exceptionText(std::current_exception()), LogCategory::Ui,
                         kTag);
    }
}

} // namespace

UserManagerScreenState::Dependencies UserManagerScreenState::fromServices(AppServices *services)
{
    Dependencies deps;
    // Without services the pointers stay at their defaults; init() then skips the matching
    // connections.
    if (!services)
        return deps;
    deps.users = services->activeUser();
    deps.allUsers = services->allUsers();
    deps.router = services->router();
    return deps;
}

UserManagerScreenState::UserManagerScreenState(QObject *parent)
    : UserManagerScreenState(fromServices(AppServices::current()), parent)
{
}

UserManagerScreenState::UserManagerScreenState(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    init();
}

UserManagerScreenState::~UserManagerScreenState()
{
    // dispose() may have run before; its own flag turns the second call into a no-op.
    dispose();
}

void UserManagerScreenState::init()
{
    // now() calls the clock without testing it, so the default has to be in place before
    // onUsersChanged() below builds the first cards.
    if (!m_deps.clock)
        m_deps.clock = [] { return QDateTime::currentDateTime(); };
    m_router = m_deps.router;
    m_snackBar = new SnackBarState(m_deps.oneShot, this);
    m_addSheet = new AddAccountSheetState(this);
    m_editDialog = new EditUserDialogState(this);
    m_deleteDialog = new DeleteUserDialogState(this);
    // Keeps the QML engine from ever deleting these objects; they belong to this page as their
    // QObject parent.
    for (QObject *child : std::initializer_list<QObject *>{m_snackBar, m_addSheet, m_editDialog, m_deleteDialog})
        QQmlEngine::setObjectOwnership(child, QQmlEngine::CppOwnership);

    // The callbacks hold a bare this, which fits because the overlays are children of the page and
    // are destroyed along with it.
    m_addSheet->onChosen = [this](AddAccountSheetState::Option option) { chooseSignIn(option); };
    m_editDialog->onSave = [this](QString userId, QString name) { return rename(std::move(userId), std::move(name)); };
    m_deleteDialog->onConfirm = [this](QString userId) { return remove(std::move(userId)); };

    // Without this option m_scope stays null, which is why setMainFocusItem() tests it.
    if (m_deps.registerFocusScope) {
        m_scope = std::make_unique<FocusScopeRegistration>(kScopeId);
        // The engine's back (when a key reaches it) leaves the page as the back button does.
        m_scope->setBackHandler([this] {
            leave();
            return true;
        });
    }
    if (m_deps.allUsers) {
        connect(m_deps.allUsers, &AllUsersNotifier::usersChanged, this, &UserManagerScreenState::onUsersChanged);
        // A failed load changes only the error text. The cards of the last good list stay, and the
        // next list clears the message.
        connect(m_deps.allUsers, &AllUsersNotifier::failed, this, [this](const QString &message) {
            m_errorText = QStringLiteral("Error: ") + Redaction::redact(message);
            emit cardsChanged();
        });
        // A list loaded before the page was created may bring no further signal, so it is taken
        // over at once.
        if (m_deps.allUsers->hasValue())
            onUsersChanged();
    }
    // A change of the active account affects the marks on the cards but not the list, so the
    // selection needs no clamping here.
    if (m_deps.users)
        connect(m_deps.users, &ActiveUserNotifier::stateChanged, this, &UserManagerScreenState::rebuildCards);
}

void UserManagerScreenState::dispose()
{
    if (m_disposed)
        return;
    // Both flags are set before anything is torn down: m_disposed stops further keys and
    // navigation, and m_mounted stops coroutines that resume later.
    m_disposed = true;
    *m_mounted = false;
    if (m_deps.allUsers)
        disconnect(m_deps.allUsers, nullptr, this, nullptr);
    if (m_deps.users)
        disconnect(m_deps.users, nullptr, this, nullptr);
    m_snackBar->hide();
    m_scope.reset();
}

AppRouter *UserManagerScreenState::router() const
{
    return m_router;
}

void UserManagerScreenState::setRouter(AppRouter *router)
{
    if (m_router == router)
        return;
    m_router = router;
    emit routerChanged();
}

QDateTime UserManagerScreenState::now() const
{
    return m_deps.clock();
}

void UserManagerScreenState::setViewSize(qreal width, qreal height)
{
    // The shorter side decides, so turning the view from 1280x700 to 700x1280 changes nothing. The
    // signal is raised just when the limit is crossed.
    const bool compact = qMin(width, height) < kCompactBelow;
    if (compact == m_compact)
        return;
    m_compact = compact;
    emit layoutChanged();
}

void UserManagerScreenState::setMainFocusItem(QQuickItem *item)
{
    if (m_scope)
        m_scope->setMainFocusNode(item);
}

void UserManagerScreenState::start()
{
    // Runs once per page; later calls leave the user's selection alone.
    if (m_started || m_disposed)
        return;
    m_started = true;
    emit startedChanged();
    // The list may arrive later: then the back button stays selected until the user moves.
    if (!m_users.isEmpty())
        setSelection(UserList, m_headerIndex, 0, NoButton, false);
}

// ---- the account list ---------------------------------------------------------------------

std::optional<User> UserManagerScreenState::activeUser() const
{
    // No notifier and no active account look the same to callers: no card is marked as active.
    if (!m_deps.users)
        return std::nullopt;
    return m_deps.users->state();
}

void UserManagerScreenState::onUsersChanged()
{
    m_users = m_deps.allUsers->users();
    m_hasList = true;
    m_errorText.clear();
    // The cards come first, so a handler of selectionChanged or scrollToSelected finds the new
    // list already in place.
    rebuildCards();
    clampSelection();
}

void UserManagerScreenState::rebuildCards()
{
    const std::optional<User> active = activeUser();
    // Read once, so all expiry lines of one rebuild are measured against the same moment.
    const QDateTime at = now();
    QVariantList cards;
    cards.reserve(m_users.size());
    for (const User &user : std::as_const(m_users)) {
        // The expired flag below compares this text with "Expired", so a change of that wording in
        // expiryLine() has to be made here too.
        const QString expiry = UserCardTexts::expiryLine(user, at);
        cards << QVariantMap{{QStringLiteral("userId"), user.id},
                             {QStringLiteral("name"), user.name},
                             {QStringLiteral("avatar"), UserCardTexts::avatarLetter(user.name)},
                             {QStringLiteral("typeText"), UserCardTexts::typeText(user.accountType)},
                             {QStringLiteral("isXtream"), user.accountType == AccountType::XtreamCodes},
                             {QStringLiteral("active"), active && active->id == user.id},
                             {QStringLiteral("expiryText"), expiry},
                             {QStringLiteral("expired"), expiry == QLatin1String("Expired")}};
    }
    m_cards = std::move(cards);
    emit cardsChanged();
}

// The selection follows every change of the list, not only a deletion through this page.
void UserManagerScreenState::clampSelection()
{
    if (m_users.isEmpty()) {
        // A selection among the cards has nothing left to stand on and moves to header button 1,
        // which adds an account. In the header the chosen button stays, and just a leftover
        // account index goes back to 0.
        if (m_zone != Header)
            setSelection(Header, 1, 0, NoButton, false);
        else if (m_selectedIndex != 0)
            setSelection(Header, m_headerIndex, 0, NoButton, false);
        return;
    }
    // With three accounts and index 2 selected, removing one gives last = 1 and the selection
    // moves to 1. An index still in range is kept, so it then marks whichever account now has that
    // position. In the header the index is corrected without scrolling.
    const int last = int(m_users.size()) - 1;
    if (m_selectedIndex > last)
        setSelection(m_zone, m_headerIndex, last, m_actionButton, m_zone != Header);
}

void UserManagerScreenState::setSelection(int zone, int headerIndex, int userIndex, int actionButton, bool scroll)
{
    // Compared before the fields are overwritten. All four are then written ahead of the signal,
    // so a handler never sees a half-moved selection.
    const bool changed = zone != m_zone || headerIndex != m_headerIndex || userIndex != m_selectedIndex
        || actionButton != m_actionButton;
    m_zone = zone;
    m_headerIndex = headerIndex;
    m_selectedIndex = userIndex;
    m_actionButton = actionButton;
    if (changed)
        emit selectionChanged();
    // Independent of the comparison above: a caller that asks for scrolling gets it even when
    // nothing changed.
    if (scroll)
        emit scrollToSelected(m_selectedIndex);
}

QVariantList UserManagerScreenState::hints() const
{
    const auto hint = [](const QString &label, const QString &caption) {
        return QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("key"), caption}};
    };
    // E and Del work in the user list zone alone; the handlers of the other two zones ignore the
    // key code.
    return {hint(QStringLiteral("Navigate"), QStringLiteral("↑↓←→")), hint(QStringLiteral("Select"), QStringLiteral("Enter")),
            hint(QStringLiteral("Edit"), QStringLiteral("E")), hint(QStringLiteral("Delete"), QStringLiteral("Del")),
            hint(QStringLiteral("Back"), QStringLiteral("Esc"))};
}

QVariantMap UserManagerScreenState::texts() const
{
    return {{QStringLiteral("title"), QStringLiteral("Manage Accounts")},
            {QStringLiteral("subtitle"), QStringLiteral("Switch between or manage your accounts")},
            {QStringLiteral("addAccount"), QStringLiteral("Add Account")},
            {QStringLiteral("emptyTitle"), QStringLiteral("No Accounts Yet")},
            {QStringLiteral("emptyText"), QStringLiteral("Add an account to get started with your streaming content")},
            {QStringLiteral("switching"), QStringLiteral("Switching account...")},
            {QStringLiteral("sheetTitle"), QStringLiteral("Add Account")},
            {QStringLiteral("sheetSubtitle"), QStringLiteral("Choose how you want to connect")},
            {QStringLiteral("editTitle"), QStringLiteral("Edit Account Name")},
            {QStringLiteral("editLabel"), QStringLiteral("Account Name")},
            {QStringLiteral("editHint"), QStringLiteral("Enter a name for this account")},
            {QStringLiteral("cancel"), QStringLiteral("Cancel")},
            {QStringLiteral("save"), QStringLiteral("Save")},
            {QStringLiteral("deleteTitle"), QStringLiteral("Delete Account")},
            {QStringLiteral("deleteButton"), QStringLiteral("Delete")},
            {QStringLiteral("deleteNote"),
             QStringLiteral("This will remove the account's channels, movies and series, its favourites and watch "
                            "progress, and its saved sign-in details. Local folders and network locations stay.")},
            {QStringLiteral("lastAccountNote"), QStringLiteral("This is your last account. Deleting it will sign you out.")},
            {QStringLiteral("activeAccountNote"),
             QStringLiteral("This is your active account. Another account will be selected.")},
            {QStringLiteral("deleting"), QStringLiteral("Deleting account...")}};
}

// ---- keys ---------------------------------------------------------------------------------

bool UserManagerScreenState::keyPressed(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    try {
        // A back key leaves on the release of a press that this page saw (the one back-key rule).
        if (m_back.press(key, autoRepeat) != BackKeyRule::NotBack)
            return true;
        // m_back has seen the key first, so a key it claims as a back key never reaches the zone
        // handlers.
        const NavDirection direction = KeyboardUtils::toDirection(key);
        switch (m_zone) {
        case Header:
            return handleHeaderNavigation(direction, key);
        case UserList:
            return handleUserListNavigation(direction, key);
        case ActionButtons:
            return handleActionButtonsNavigation(direction, key);
        default:
            break;
        }
    } catch (...) {
        // Qt does not support exceptions passing through its event handling, so they end here; the
        // key then counts as not handled.
        AppLogger::error(QStringLiteral("[USER_MANAGER] Key failed: ") + exceptionText(std::current_exception()),
                         LogCategory::Ui, kTag);
    }
    return false;
}

bool UserManagerScreenState::keyReleased(int key, bool autoRepeat)
{
    if (m_disposed)
        return false;
    // An auto-repeat release, or a release whose press closed an overlay or left the page
    // above, leaves nothing.
    const BackKeyRule::Step step = m_back.release(key, autoRepeat);
    // Consume swallows the release without leaving, while any other step short of Act passes the
    // key on.
    if (step != BackKeyRule::Act)
        return step == BackKeyRule::Consume;
    logNavigation(QStringLiteral("Back key: leaving the page"));
    leave();
    return true;
}

// More than a plain test: each refusal is logged, so callers can simply return.
bool UserManagerScreenState::actionsBlocked() const
{
    if (m_switching)
        logNavigation(QStringLiteral("Ignored while the account switch runs"));
    return m_switching;
}

bool UserManagerScreenState::handleHeaderNavigation(NavDirection direction, int key)
{
    Q_UNUSED(key);
    switch (direction) {
    case NavDirection::Left:
        if (m_headerIndex > 0)
            setSelection(Header, 0, m_selectedIndex, m_actionButton, false);
        // Handled even at the edge, where nothing moves, so that the key does not travel on and
        // shift the focus elsewhere.
        return true;
    case NavDirection::Right:
        if (m_headerIndex < 1)
            setSelection(Header, 1, m_selectedIndex, m_actionButton, false);
        return true;
    case NavDirection::Down:
        // Down starts at the first card whatever index was selected before; with no accounts the
        // selection stays in the header.
        if (!m_users.isEmpty())
            setSelection(UserList, m_headerIndex, 0, NoButton, true);
        return true;
    case NavDirection::Select:
        if (m_headerIndex == 1)
            showAddAccountDialog();
        else
            leave();
        return true;
    default:
        return false;
    }
}

bool UserManagerScreenState::handleUserListNavigation(NavDirection direction, int key)
{
    // clampSelection() normally moves an empty list's selection to the header. Should a key still
    // arrive in this zone, Up goes there and all others are swallowed.
    if (m_users.isEmpty()) {
        if (direction == NavDirection::Up)
            setSelection(Header, 1, m_selectedIndex, NoButton, false);
        return true;
    }
    switch (direction) {
    case NavDirection::Up:
        // From card 2 to card 1, and from card 0 to the back button. The header handler answers
        // Left and Right from there.
        if (m_selectedIndex > 0)
            setSelection(UserList, m_headerIndex, m_selectedIndex - 1, NoButton, true);
        else
            setSelection(Header, 0, m_selectedIndex, NoButton, false);
        return true;
    case NavDirection::Down:
        if (m_selectedIndex < m_users.size() - 1)
            setSelection(UserList, m_headerIndex, m_selectedIndex + 1, NoButton, true);
        return true;
    case NavDirection::Right:
        // The button row is entered at Edit, so reaching Delete takes a second Right.
        setSelection(ActionButtons, m_headerIndex, m_selectedIndex, EditButton, false);
        return true;
    case NavDirection::Select:
        if (inList(m_selectedIndex)) {
            // The coroutine takes its own copy of the user, so a list replaced while the switch is
            // suspended does not affect it. detached() logs whatever escapes.
            QCoro::Task<void> switching = detached(switchToUserAndNavigate(m_users.at(m_selectedIndex)));
            Q_UNUSED(switching);
        }
        return true;
    default:
        break;
    }
    // Reached only by keys the switch above did not handle as a direction.
    if (key == Qt::Key_E) {
        if (inList(m_selectedIndex))
            showEditUserDialog(m_users.at(m_selectedIndex));
        return true;
    }
    if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
        if (inList(m_selectedIndex))
            showDeleteUserDialog(m_users.at(m_selectedIndex));
        return true;
    }
    return false;
}

bool UserManagerScreenState::handleActionButtonsNavigation(NavDirection direction, int key)
{
    Q_UNUSED(key);
    if (m_users.isEmpty()) {
        // The list has emptied under the buttons; the selection falls back to the header and the
        // button is cleared.
        setSelection(Header, m_headerIndex, m_selectedIndex, NoButton, false);
        return true;
    }
    switch (direction) {
    case NavDirection::Left:
        // Left walks back step by step: from Delete to Edit, from Edit to the card itself.
        if (m_actionButton == DeleteButton)
            setSelection(ActionButtons, m_headerIndex, m_selectedIndex, EditButton, false);
        else
            setSelection(UserList, m_headerIndex, m_selectedIndex, NoButton, false);
        return true;
    case NavDirection::Right:
        if (m_actionButton == EditButton)
            setSelection(ActionButtons, m_headerIndex, m_selectedIndex, DeleteButton, false);
        return true;
    case NavDirection::Up:
        // Up and Down keep the chosen button: Delete on card 2 becomes Delete on card 1. From the
        // first card Up lands on header button 1, whereas the plain list goes to button 0.
        if (m_selectedIndex > 0)
            setSelection(ActionButtons, m_headerIndex, m_selectedIndex - 1, m_actionButton, true);
        else
            setSelection(Header, 1, m_selectedIndex, NoButton, false);
        return true;
    case NavDirection::Down:
        if (m_selectedIndex < m_users.size() - 1)
            setSelection(ActionButtons, m_headerIndex, m_selectedIndex + 1, m_actionButton, true);
        return true;
    case NavDirection::Select:
        if (inList(m_selectedIndex)) {
            if (m_actionButton == EditButton)
                showEditUserDialog(m_users.at(m_selectedIndex));
            else if (m_actionButton == DeleteButton)
                showDeleteUserDialog(m_users.at(m_selectedIndex));
        }
        return true;
    default:
        return false;
    }
}

// ---- pointer ------------------------------------------------------------------------------

void UserManagerScreenState::tapBack()
{
    leave();
}

void UserManagerScreenState::tapAddAccount()
{
    showAddAccountDialog();
}

void UserManagerScreenState::tapCard(int index)
{
    // The index comes from the view, so inList() is asked before at(), which requires a valid
    // index. A tap acts directly and does not move the keyboard selection.
    if (inList(index)) {
        QCoro::Task<void> switching = detached(switchToUserAndNavigate(m_users.at(index)));
        Q_UNUSED(switching);
    }
}

void UserManagerScreenState::tapEdit(int index)
{
    if (inList(index))
        showEditUserDialog(m_users.at(index));
}

void UserManagerScreenState::tapDelete(int index)
{
    if (inList(index))
        showDeleteUserDialog(m_users.at(index));
}

// ---- actions ------------------------------------------------------------------------------

void UserManagerScreenState::leave()
{
    if (!m_router || m_disposed)
        return;
    // Returns to the page beneath when there is one; a page opened with nothing under it goes to
    // /home instead.
    if (m_router->canPop())
        m_router->pop();
    else
        m_router->go(QStringLiteral("/home"));
}

QCoro::Task<void> UserManagerScreenState::switchToUserAndNavigate(User user)
{
    if (actionsBlocked())
        co_return;
    // A copy of the shared flag, since the page and its m_mounted member may be gone when the
    // coroutine resumes.
    const std::shared_ptr<bool> mounted = m_mounted;
    const std::optional<User> active = activeUser();
    // Choosing the account that is already active skips the switch and goes straight to /home.
    if (!active || active->id != user.id) {
        logNavigation(QStringLiteral("Switching to ") + user.id);
        // Set before the await, so actions arriving while the switch is suspended are refused by
        // actionsBlocked().
        m_switching = true;
        emit switchingChanged();
        std::exception_ptr failure;
        try {
            QCoro::Task<void> switching = m_deps.users->switchUser(user.id);
            co_await switching;
        } catch (...) {
            // Stored rather than handled here, so the mounted check and the reset of m_switching
            // run once for success and failure alike.
            failure = std::current_exception();
        }
        // leave() is not held back during a switch, so the page may have been disposed in the
        // meantime; members are off limits until this is known.
        if (!*mounted)
            co_return;
        m_switching = false;
        emit switchingChanged();
        if (failure) {
            const QString reason = failureReason(failure);
            AppLogger::warning(QStringLiteral("[USER_MANAGER] Switch failed: ") + reason, LogCategory::Ui, kTag);
            // After a failure the page stays open with the reason shown, and the navigation below
            // is skipped.
            m_snackBar->show(QStringLiteral("Could not switch account: ") + reason, SnackBarState::kError, kSnackMs);
            co_return;
        }
    }
    if (*mounted && m_router)
        m_router->go(QStringLiteral("/home"));
}

void UserManagerScreenState::showAddAccountDialog()
{
    if (actionsBlocked())
        return;
    m_addSheet->show();
}

void UserManagerScreenState::chooseSignIn(int option)
{
    // Runs from the sheet's callback, when the sheet has already closed; a refusal therefore
    // leaves the user on the page.
    if (!m_router || actionsBlocked())
        return;
    switch (option) {
    case AddAccountSheetState::Xtream:
        m_router->go(QStringLiteral("/login/xtream"));
        break;
    case AddAccountSheetState::Playlist:
        m_router->go(QStringLiteral("/login/m3u"));
        break;
    case AddAccountSheetState::ActivationCode: {
        // Pushed, while the other two ways use go(). The value the push may yield is not used, so
        // the task is dropped.
        QCoro::Task<QVariant> pushing = m_router->push(QStringLiteral("/login/activation"));
        Q_UNUSED(pushing);
        break;
    }
    default:
        break;
    }
}

void UserManagerScreenState::showEditUserDialog(const User &user)
{
    if (actionsBlocked())
        return;
    m_editDialog->show(user.id, user.name);
}

void UserManagerScreenState::showDeleteUserDialog(const User &user)
{
    if (actionsBlocked())
        return;
    const std::optional<User> active = activeUser();
    // Both notes are fixed when the dialog opens. remove() later reads the last-account flag back
    // from the dialog to decide where to go.
    m_deleteDialog->show(user.id, user.name, m_users.size() == 1, active && active->id == user.id);
}

void UserManagerScreenState::showSuccessSnackbar(const QString &text)
{
    if (*m_mounted)
        m_snackBar->show(text, SnackBarState::kSuccess, kSnackMs);
}

QCoro::Task<std::optional<QString>> UserManagerScreenState::rename(QString userId, QString name)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    try {
        QCoro::Task<void> writing = m_deps.users->updateUserName(userId, name);
        co_await writing;
    } catch (...) {
        const QString reason = failureReason(std::current_exception());
        AppLogger::warning(QStringLiteral("[USER_MANAGER] Rename failed: ") + reason, LogCategory::Ui, kTag);
        // The returned text ends up as the failure shown in the dialog, which stays open for
        // another try, so no snack bar appears.
        co_return reason;
    }
    if (*mounted) {
        // Has to be close(): the dialog is still saving while this callback runs, and its cancel()
        // would return without doing anything. runSave() clears the busy flag after this coroutine
        // has answered.
        m_editDialog->close();
        showSuccessSnackbar(QStringLiteral("Account renamed to \"") + name + u'"');
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> UserManagerScreenState::remove(QString userId)
{
    const std::shared_ptr<bool> mounted = m_mounted;
    // Name and flag are taken before the await, so they describe the account as it was when the
    // deletion was confirmed.
    const QString name = m_deleteDialog->userName();
    const bool last = m_deleteDialog->isLastAccount();
    try {
        QCoro::Task<bool> deleting = m_deps.users->deleteUserById(userId);
        co_await deleting;
    } catch (...) {
        const QString reason = failureReason(std::current_exception());
        AppLogger::warning(QStringLiteral("[USER_MANAGER] Delete failed: ") + reason, LogCategory::Ui, kTag);
        co_return reason;
    }
    // The deletion succeeded even though the page is gone, so the answer is still "no failure".
    if (!*mounted)
        co_return std::nullopt;
    // Does nothing if onUsersChanged() has already brought the selection back into range.
    clampSelection();
    // With no account left there is nothing to return to, so the sign-in replaces the page and the
    // success message is skipped.
    if (last) {
        logNavigation(QStringLiteral("Last account deleted: to the sign-in"));
        if (m_router)
            m_router->go(QStringLiteral("/login"));
        co_return std::nullopt;
    }
    m_deleteDialog->close();
    showSuccessSnackbar(QStringLiteral("Account \"") + name + QStringLiteral("\" deleted"));
    co_return std::nullopt;
}
