/*
 * Holds the state behind a choice sheet, a rename dialog and a delete dialog, each opened by
 * show() and driven by key() or by pointer calls. Results leave through callbacks that the owner
 * sets. The two dialogs run their callback as a coroutine: a busy flag refuses a second run and
 * swallows keys, and a shared alive flag, cleared in the destructor, tells the resumed coroutine
 * whether the dialog still exists. A successful callback does not close the dialog here; that is
 * left to the owner, which calls close().
 */
#include "presentation/screens/user/user_manager_overlays.h"

#include "core/logging/app_logger.h"
#include "core/utils/keyboard_utils/keyboard_utils.h"

#include <QVariantMap>

namespace {

constexpr auto kTag = u"UserManagerScreen";

bool isPress(bool released)
{
    return !released;
}

// Left and Right choose between the two buttons of a dialog's row (0 and 1), select runs the
// chosen one. False for every other direction (not handled).
bool buttonRowKey(NavDirection direction, int &selected, const std::function<void()> &changed,
                  const std::function<void(int)> &run)
{
    switch (direction) {
    case NavDirection::Left:
    case NavDirection::Right:
        // Left gives 0 and Right gives 1 without wrapping; changed() is called even if that button
        // was already selected.
        selected = direction == NavDirection::Left ? 0 : 1;
        changed();
        return true;
    case NavDirection::Select:
        run(selected);
        return true;
    default:
        return false;
    }
}

void logFailure(const QString &what)
{
    AppLogger::warning(QStringLiteral("[USER_MANAGER] ") + what, LogCategory::Ui, kTag);
}

} // namespace

// ---- add sheet ----------------------------------------------------------------------------

QVariantList AddAccountSheetState::options() const
{
    const auto option = [](const QString &title, const QString &subtitle, const QString &icon, const QString &color) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("color"), color}};
    };
    return {option(QStringLiteral("XtreamCodes"), QStringLiteral("Connect with credentials"), QStringLiteral("cloud"),
                   QStringLiteral("primary")),
            option(QStringLiteral("M3U Playlist"), QStringLiteral("Import from URL or file"),
                   QStringLiteral("playlist_play"), QStringLiteral("secondary")),
            option(QStringLiteral("Activation Code"), QStringLiteral("Use code from provider"), QStringLiteral("key"),
                   QStringLiteral("tertiary"))};
}

void AddAccountSheetState::show()
{
    // The selection is reset before the sheet opens, so a handler of openChanged already reads
    // tile 0. Calling show() on an open sheet just moves the selection back to the first tile.
    m_selected = 0;
    emit selectionChanged();
    if (!m_open) {
        m_open = true;
        emit openChanged();
    }
}

bool AddAccountSheetState::key(int key, bool autoRepeat, bool released)
{
    Q_UNUSED(autoRepeat);
    if (!m_open || !isPress(released))
        return false;
    // Kept to signal real moves only: Left on tile 0 is clamped to 0 and raises no signal, yet the
    // key still counts as handled.
    const int before = m_selected;
    switch (KeyboardUtils::toDirection(key)) {
    case NavDirection::Left:
    case NavDirection::Up:
        m_selected = qMax(0, m_selected - 1);
        break;
    case NavDirection::Right:
    case NavDirection::Down:
        m_selected = qMin(2, m_selected + 1);
        break;
    case NavDirection::Select:
        choose(m_selected);
        return true;
    case NavDirection::Back:
        dismiss();
        return true;
    case NavDirection::None:
        return false;
    }
    if (m_selected != before)
        emit selectionChanged();
    return true;
}

void AddAccountSheetState::choose(int index)
{
    // The bounds match the values of Option, so the cast below yields a declared enumerator.
    if (!m_open || index < 0 || index > 2)
        return;
    dismiss();
    if (onChosen)
        onChosen(Option(index));
}

void AddAccountSheetState::dismiss()
{
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
}

// ---- rename dialog ------------------------------------------------------------------------

EditUserDialogState::~EditUserDialogState()
{
    *m_alive = false;
}

void EditUserDialogState::show(const QString &userId, const QString &name)
{
    m_userId = userId;
    m_initialName = name;
    m_buttonsFocused = false;
    m_selectedButton = 1;
    m_fieldError.clear();
    m_failure.clear();
    m_saving = false;
    m_open = true;
    // Signals start once every field is set, so no handler sees the previous account's name, error
    // or busy flag.
    emit openChanged();
    emit selectionChanged();
    emit errorChanged();
    emit savingChanged();
    emit fieldFocusRequested();
}

// Works while a save runs, unlike cancel(): the owner closes the dialog from inside onSave, when
// m_saving is still true.
void EditUserDialogState::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
}

void EditUserDialogState::focusField()
{
    // m_selectedButton is left alone, so coming back to the buttons finds the same one selected.
    m_buttonsFocused = false;
    emit selectionChanged();
    emit fieldFocusRequested();
}

void EditUserDialogState::focusButtons()
{
    m_buttonsFocused = true;
    emit selectionChanged();
    emit buttonsFocusRequested();
}

bool EditUserDialogState::key(int key, bool autoRepeat, bool released, bool editing, const QString &text)
{
    Q_UNUSED(autoRepeat);
    if (!m_open)
        return false;
    // The name is being written: nothing else starts meanwhile.
    if (m_saving)
        return true;
    if (!isPress(released))
        return false;
    // Tested ahead of the focus branches, so a back key cancels from the field and from the
    // buttons alike.
    if (KeyboardUtils::isBackKey(key)) {
        cancel();
        return true;
    }
    // There are just two stops, so Tab and Backtab do the same toggle.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (m_buttonsFocused)
            focusField();
        else
            focusButtons();
        return true;
    }
    const NavDirection direction = KeyboardUtils::toDirection(key);
    if (m_buttonsFocused) {
        if (direction == NavDirection::Up) {
            focusField();
            return true;
        }
        // buttonRowKey() calls the lambdas before it returns, which is why text may be captured by
        // reference. Button 0 cancels, button 1 saves.
        return buttonRowKey(direction, m_selectedButton, [this] { emit selectionChanged(); },
                            [this, &text](int button) { button == 0 ? cancel() : save(text); });
    }
    switch (direction) {
    case NavDirection::Down:
        focusButtons();
        return true;
    case NavDirection::Select:
        // While the field edits, Enter is its own: finishing the edit submits and saves.
        if (editing)
            return false;
        save(text);
        return true;
    // Left, Right, Up and keys without a direction stay unhandled, so the field can use them for
    // typing and cursor moves.
    default:
        return false;
    }
}

void EditUserDialogState::cancel()
{
    if (m_saving)
        return;
    close();
}

void EditUserDialogState::save(const QString &text)
{
    if (!m_open || m_saving)
        return;
    // A name of blanks trims to nothing and ends in the field error; "  Home " is saved as "Home".
    const QString name = text.trimmed();
    m_failure.clear();
    if (name.isEmpty()) {
        m_fieldError = kEmptyName;
        emit errorChanged();
        return;
    }
    m_fieldError.clear();
    emit errorChanged();
    // A QCoro task starts running at the call and goes on after its handle is dropped, so save()
    // returns while the write may still be pending.
    QCoro::Task<void> saving = runSave(name);
    Q_UNUSED(saving);
}

QCoro::Task<void> EditUserDialogState::runSave(QString name)
{
    // The copy keeps the flag readable after the dialog, and with it m_alive, has been destroyed.
    const std::shared_ptr<bool> alive = m_alive;
    m_saving = true;
    emit savingChanged();
    std::optional<QString> failure;
    try {
        if (onSave) {
            QCoro::Task<std::optional<QString>> writing = onSave(m_userId, name);
            failure = co_await writing;
        }
    } catch (...) {
        // An exception from the callback becomes an ordinary failure text. Nothing here touches a
        // member, since the alive check comes only afterwards.
        failure = QStringLiteral("The name could not be saved.");
        logFailure(QStringLiteral("Rename failed"));
    }
    // The dialog may have been destroyed during the await; from here on members are used, so this
    // check has to come first.
    if (!*alive)
        co_return;
    m_saving = false;
    emit savingChanged();
    if (failure) {
        m_failure = *failure;
        emit errorChanged();
    }
}

// ---- delete dialog ------------------------------------------------------------------------

DeleteUserDialogState::~DeleteUserDialogState()
{
    *m_alive = false;
}

QString DeleteUserDialogState::question() const
{
    return QStringLiteral("Are you sure you want to delete \"") + m_userName + QStringLiteral("\"?");
}

void DeleteUserDialogState::show(const QString &userId, const QString &name, bool lastAccount, bool activeAccount)
{
    m_userId = userId;
    m_userName = name;
    m_last = lastAccount;
    m_active = activeAccount;
    // "Cancel" is preselected, so a stray Enter right after opening deletes nothing.
    m_selectedButton = 0;
    m_deleting = false;
    m_failure.clear();
    m_open = true;
    emit openChanged();
    emit selectionChanged();
    emit deletingChanged();
}

void DeleteUserDialogState::close()
{
    if (!m_open)
        return;
    m_open = false;
    emit openChanged();
}

bool DeleteUserDialogState::key(int key, bool autoRepeat, bool released)
{
    Q_UNUSED(autoRepeat);
    if (!m_open)
        return false;
    // Every key, key-ups included, while the deletion runs.
    if (m_deleting)
        return true;
    if (!isPress(released))
        return false;
    const NavDirection direction = KeyboardUtils::toDirection(key);
    // Handled here because buttonRowKey() answers false for Back.
    if (direction == NavDirection::Back) {
        cancel();
        return true;
    }
    return buttonRowKey(direction, m_selectedButton, [this] { emit selectionChanged(); },
                        [this](int button) { button == 1 ? confirm() : cancel(); });
}

void DeleteUserDialogState::cancel()
{
    close();
}

void DeleteUserDialogState::confirm()
{
    // Refuses a second deletion while one runs, for example from a double tap on the button.
    if (!m_open || m_deleting)
        return;
    QCoro::Task<void> confirming = runConfirm();
    Q_UNUSED(confirming);
}

QCoro::Task<void> DeleteUserDialogState::runConfirm()
{
    // Same scheme as in runSave(): a local copy of the flag outlives the dialog and is read before
    // any member is used.
    const std::shared_ptr<bool> alive = m_alive;
    m_deleting = true;
    m_failure.clear();
    emit deletingChanged();
    std::optional<QString> failure;
    try {
        if (onConfirm) {
            QCoro::Task<std::optional<QString>> deleting = onConfirm(m_userId);
            failure = co_await deleting;
        }
    } catch (...) {
        failure = QStringLiteral("The account could not be deleted.");
        logFailure(QStringLiteral("Delete failed"));
    }
    if (!*alive)
        co_return;
    m_deleting = false;
    // Set ahead of the signal because the deleting and failure properties share deletingChanged;
    // one emission then publishes both.
    if (failure)
        m_failure = *failure;
    emit deletingChanged();
}
