#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <functional>
#include <optional>

// Picks one playlist file for the playlist form. Answers the chosen file's full path, or none
// when the user cancels; a failure throws. `status` receives the picker's reports of whether it
// is busy picking (a picker may send none).
class PlaylistFilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("A picker is made in C++ or as FileDialogPicker")

public:
    using Status = std::function<void(bool picking)>;

    using QObject::QObject;
    virtual QCoro::Task<std::optional<QString>> pickFile(QStringList extensions, Status status) = 0;
};

// The picker over a Qt Quick Dialogs FileDialog that the page declares:
//
//   FileDialog { id: fileDialog }
//   FileDialogPicker { id: picker; dialog: fileDialog }
//
// It sets the dialog's name filters from the extensions, opens it and waits for accepted or
// rejected; the selected file's URL becomes a local path.
class FileDialogPicker : public PlaylistFilePicker {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *dialog READ dialog WRITE setDialog NOTIFY dialogChanged)

public:
    explicit FileDialogPicker(QObject *parent = nullptr);

    QObject *dialog() const { return m_dialog; }
    void setDialog(QObject *dialog);

    QCoro::Task<std::optional<QString>> pickFile(QStringList extensions, Status status) override;

    // "M3U playlists (*.m3u *.m3u8)" for {"m3u", "m3u8"}.
    static QString nameFilter(const QStringList &extensions);

signals:
    void dialogChanged();

private:
    QPointer<QObject> m_dialog;
    bool m_opened = false;
};
