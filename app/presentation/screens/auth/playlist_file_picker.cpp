/*
 * Opens the page's file dialog and turns its closing into an awaited answer. pickFile() prepares
 * the dialog through its properties, opens it and suspends until a local relay object reports how
 * it closed; the selected URL is read only after an acceptance. The dialog is handled as a plain
 * QObject, by property, signal and method names, so it must offer the names used here.
 */
#include "presentation/screens/auth/playlist_file_picker.h"

#include <QCoroSignal>
#include <QDir>
#include <QUrl>
#include <QVariant>

#include <stdexcept>

namespace {

// Turns the dialog's two closing signals into one typed signal.
class DialogOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
public slots:
    void onAccepted() { emit closed(true); }
    void onRejected() { emit closed(false); }
signals:
    void closed(bool accepted);
};

} // namespace

FileDialogPicker::FileDialogPicker(QObject *parent)
    : PlaylistFilePicker(parent)
{
}

void FileDialogPicker::setDialog(QObject *dialog)
{
    if (m_dialog == dialog)
        return;
    m_dialog = dialog;
    emit dialogChanged();
}

QString FileDialogPicker::nameFilter(const QStringList &extensions)
{
    QStringList patterns;
    for (const QString &extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return QStringLiteral("M3U playlists (%1)").arg(patterns.join(u' '));
}

QCoro::Task<std::optional<QString>> FileDialogPicker::pickFile(QStringList extensions, Status status)
{
    Q_UNUSED(status); // The desktop dialog sends no progress reports.
    QPointer<QObject> dialog = m_dialog;
    if (!dialog)
        throw std::runtime_error("no file dialog");
    DialogOutcome outcome;
    // String-based connections, since the accepted and rejected signals are known only by name on
    // a plain QObject.
    connect(dialog, SIGNAL(accepted()), &outcome, SLOT(onAccepted()));
    connect(dialog, SIGNAL(rejected()), &outcome, SLOT(onRejected()));
    // A dialog that goes away with its page counts as cancelled.
    connect(dialog, &QObject::destroyed, &outcome, &DialogOutcome::onRejected);
    dialog->setProperty("nameFilters", QStringList{nameFilter(extensions)});
    // The first time, the dialog starts in the user's home folder.
    if (!m_opened) {
        m_opened = true;
        dialog->setProperty("currentFolder", QUrl::fromLocalFile(QDir::homePath()));
    }
    if (!QMetaObject::invokeMethod(dialog, "open"))
        throw std::runtime_error("the file dialog did not open");
    QCoro::Task<bool> closing = qCoro(&outcome, &DialogOutcome::closed);
    const bool accepted = co_await closing;
    // Only locals are used after the wait, not the picker's members; the guarded pointer is null
    // if the dialog is gone.
    if (!accepted || !dialog)
        co_return std::nullopt;
    const QUrl selected = dialog->property("selectedFile").toUrl();
    if (selected.isEmpty())
        co_return std::nullopt;
    co_return selected.isLocalFile() ? selected.toLocalFile() : selected.toString();
}

#include "playlist_file_picker.moc"
