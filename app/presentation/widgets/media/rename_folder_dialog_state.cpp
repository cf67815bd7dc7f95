/*
 * Holds the text, the button highlight and the callbacks of a rename dialog from show() until it
 * ends. save() and cancel() both go through finish(), which closes the dialog and reports the
 * saved name or none. Focus runs both ways: key presses ask the view to move it, and
 * buttonFocused() records moves the view made itself.
 */
#include "presentation/widgets/media/rename_folder_dialog_state.h"

#include "core/utils/keyboard_utils/keyboard_utils.h"

void RenameFolderDialogState::show(const QString &currentName, Rename rename, const QString &baseName,
                                   const QString &title, Completion done)
{
    m_currentName = currentName;
    m_baseName = baseName;
    m_title = title;
    m_text = currentName;
    m_rename = std::move(rename);
    m_done = std::move(done);
    m_focusedButton = Field;
    emit contentChanged();
    emit textChanged();
    emit focusedButtonChanged();
    emit fieldTextRequested(m_text);
    if (!m_open) {
        m_open = true;
        emit openChanged();
    }
    emit focusRequested(Field);
}

void RenameFolderDialogState::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    emit textChanged();
}

void RenameFolderDialogState::resetToOriginal()
{
    setText(m_baseName);
    // Sent even if setText() found no difference, so the field is rewritten in any case.
    emit fieldTextRequested(m_text);
}

void RenameFolderDialogState::save()
{
    // A name of blanks only trims to nothing and is not saved; the dialog stays open.
    if (!m_open || !canSave())
        return;
    const QString name = trimmed();
    Rename rename = std::move(m_rename);
    if (rename)
        rename(name);
    finish(name);
}

void RenameFolderDialogState::cancel()
{
    if (m_open)
        finish(std::nullopt);
}

void RenameFolderDialogState::finish(std::optional<QString> saved)
{
    m_open = false;
    m_rename = nullptr;
    // The completion is moved out and the members are cleared before anything is notified, so a
    // callback may open the dialog again with show() and its new callbacks survive.
    Completion done = std::move(m_done);
    m_done = nullptr;
    emit openChanged();
    if (done)
        done(saved);
}

void RenameFolderDialogState::buttonFocused(int target)
{
    // Only the view's own focus moves arrive here, so the highlight follows without another focus
    // request.
    if (target == CancelButton || target == SaveButton)
        setFocusedButton(target, false);
}

void RenameFolderDialogState::setFocusedButton(int target, bool moveFocus)
{
    if (m_focusedButton != target) {
        m_focusedButton = target;
        emit focusedButtonChanged();
    }
    if (moveFocus)
        emit focusRequested(target);
}

bool RenameFolderDialogState::keyPressed(int key, bool autoRepeat)
{
    if (!m_open || autoRepeat)
        return false;
    if (KeyboardUtils::isBackKey(key)) {
        cancel();
        return true;
    }
    if (m_focusedButton == CancelButton || m_focusedButton == SaveButton) {
        if (key == Qt::Key_Up) {
            setFocusedButton(Field, true);
            return true;
        }
        if (key == Qt::Key_Left && m_focusedButton == SaveButton) {
            setFocusedButton(CancelButton, true);
            return true;
        }
        if (key == Qt::Key_Right && m_focusedButton == CancelButton) {
            setFocusedButton(SaveButton, true);
            return true;
        }
        if (KeyboardUtils::isSelectKey(key)) {
            if (m_focusedButton == CancelButton)
                cancel();
            else
                save();
            return true;
        }
        // Keys without a target, such as Left on Cancel or Right on Save, are left unconsumed.
        return false;
    }
    if (key == Qt::Key_Down) {
        setFocusedButton(SaveButton, true);
        return true;
    }
    return false;
}
