#pragma once

#include "presentation/screens/auth/playlist_file_picker.h"
#include "presentation/screens/auth/sign_in_form_state.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace PlaylistSignIn {
struct Control;
}

// The playlist form ("/login/m3u"): a name, a playlist URL or file, an optional guide URL.
// Import creates the account and runs its first full synchronisation under the first-sync
// overlay (PlaylistSignIn); "/home" opens once it has succeeded. A first synchronisation that
// fails keeps the form open with its error, a Cancel keeps it open without one; in both cases
// the account is removed again.
//
// Focus indices: -1 back arrow, 0 name, 1 URL, 2 file picker, 3 clear file (a file chosen),
// 4 guide URL, 5 Import, 6 Cancel (busy), 7 Diagnose Connection (an error shown).
//
// Only an error of this form's own attempt shows: the shared sign-in error (cleared when the
// form opens) or the error of the synchronisation this form started.
class M3uLoginScreenState : public SignInFormState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY fieldsChanged)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString epgUrl READ epgUrl WRITE setEpgUrl NOTIFY fieldsChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY fieldsChanged)
    Q_PROPERTY(bool hasFile READ hasFile NOTIFY changed)
    Q_PROPERTY(QString selectedFilePath READ selectedFilePath NOTIFY changed)
    Q_PROPERTY(QString fileName READ fileName NOTIFY changed)
    Q_PROPERTY(bool pickingFile READ isPickingFile NOTIFY changed)
    Q_PROPERTY(QString pickerText READ pickerText NOTIFY changed)
    Q_PROPERTY(QString importText READ importText NOTIFY changed)
    Q_PROPERTY(bool importing READ isImporting NOTIFY changed)
    Q_PROPERTY(bool showCancel READ showCancel NOTIFY changed)
    Q_PROPERTY(bool showDiagnose READ showDiagnose NOTIFY changed)
    Q_PROPERTY(PlaylistFilePicker *filePicker READ filePicker WRITE setFilePicker NOTIFY filePickerChanged)

public:
    enum Index { Name = 0, Url = 1, FilePicker = 2, FileClear = 3, Epg = 4, Import = 5, Cancel = 6, Diagnose = 7 };
    Q_ENUM(Index)

    static inline const QString kNoSource = QStringLiteral("Please provide an M3U URL or select a file");
    static inline const QStringList kExtensions{QStringLiteral("m3u"), QStringLiteral("m3u8")};

    explicit M3uLoginScreenState(QObject *parent = nullptr);
    M3uLoginScreenState(SignInServices services, SignInNavigation navigation, QObject *parent = nullptr);
    ~M3uLoginScreenState() override;

    QString name() const { return m_name; }
    void setName(const QString &text) { setField(m_name, text); }
    QString url() const { return m_url; }
    void setUrl(const QString &text) { setField(m_url, text); }
    QString epgUrl() const { return m_epgUrl; }
    void setEpgUrl(const QString &text) { setField(m_epgUrl, text); }
    QString nameError() const { return m_nameError; }
    bool hasFile() const { return m_selectedFile.has_value(); }
    QString selectedFilePath() const { return m_selectedFile.value_or(QString()); }
    QString fileName() const;
    bool isPickingFile() const { return m_pickingFile; }
    QString pickerText() const;
    QString importText() const;
    bool isImporting() const;
    bool showCancel() const { return isBusy(); }
    bool showDiagnose() const { return hasError(); }
    bool syncStarted() const { return m_syncStarted; }
    PlaylistFilePicker *filePicker() const { return m_picker; }
    void setFilePicker(PlaylistFilePicker *picker);

    Q_INVOKABLE void importPlaylist();
    Q_INVOKABLE void pickFile();
    Q_INVOKABLE void clearFile();

    int nextIndex(int from, NavDirection direction) const override;

    // The name shown for a chosen file: the last part of the path, for "/" and "\" alike.
    static QString displayName(const QString &path);

signals:
    void filePickerChanged();

protected:
    int primaryIndex() const override { return Import; }
    void submit() override { importPlaylist(); }
    QVariantMap formTexts() const override;
    bool isFormControlShown(int index) const override;
    int fallbackIndex(int index) const override;
    std::optional<int> initialFocus() const override { return Name; }
    bool backAt(int index) override;
    bool computeBusy() const override;
    bool computeShowOverlay() const override;
    QString computeErrorText() const override;
    DiagnosisRequest diagnosisTarget() const override;
    void abandonAttempt() override;
    void stopOwnWork() override;

private:
    QCoro::Task<void> runAttempt(quint64 attempt, QString name, std::optional<QString> url,
                                 std::optional<QString> epgUrl, std::optional<QString> filePath);
    QCoro::Task<void> runPicker();

    QString m_name;
    QString m_url;
    QString m_epgUrl;
    QString m_nameError;
    std::optional<QString> m_selectedFile;
    bool m_pickingFile = false;
    bool m_pickRunning = false;
    bool m_syncStarted = false;
    std::optional<QString> m_ownSyncError;
    std::weak_ptr<PlaylistSignIn::Control> m_import;
    QPointer<PlaylistFilePicker> m_picker;
};
