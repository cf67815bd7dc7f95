#pragma once

#include "presentation/widgets/parental/pin_dialog_with_remember_controller.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class ActiveUserNotifier;
class SettingsService;

// Stands before every start of adult content. Asks for the active profile's PIN when parental
// control is on, the name counts as adult, the session is not unlocked for this profile and
// the profile has a PIN; otherwise answers true at once. One PIN prompt at a time: a request
// while the dialog is open is answered false and opens nothing. A change of the active profile
// locks the session again.
class ParentalGate : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that opens content")
    Q_PROPERTY(PinDialogWithRememberController *dialog READ dialog CONSTANT)
    Q_PROPERTY(bool dialogOpen READ dialogOpen NOTIFY dialogOpenChanged)

public:
    struct Dependencies {
        SettingsService *settings = nullptr;
        // The active profile: its id and PIN hash (none: no profile or no PIN).
        ActiveUserNotifier *activeUser = nullptr;
        // Replace the notifier in tests.
        std::function<QString()> profileId{};
        std::function<std::optional<QString>()> pinHash{};
    };

    using GateFunction = std::function<QCoro::Task<bool>(QString name)>;

    explicit ParentalGate(Dependencies deps, QObject *parent = nullptr);
    ~ParentalGate() override;

    // A screen's gate: a ParentalGate owned by `owner` (returned through `made`, for the view's
    // PIN dialog) when the settings and a PIN source are given, otherwise one that lets every
    // name pass.
    static GateFunction makeFor(QObject *owner, Dependencies deps, ParentalGate **made);

    PinDialogWithRememberController *dialog() const { return m_dialog; }
    bool dialogOpen() const { return m_dialog->isOpen(); }

    // True when the title may open (no prompt needed, or the right PIN was entered); false
    // when the prompt was cancelled or another prompt is open.
    QCoro::Task<bool> gateAdultContent(QString name);
    // The same for QML: the answer arrives through accessDecided with the caller's token.
    Q_INVOKABLE void requestAccess(const QString &name, const QVariant &token = QVariant());
    // Whether a prompt would be shown for `name` now.
    Q_INVOKABLE bool needsPin(const QString &name) const;

    // Clears the session unlock when the active profile is no longer the one it was made for.
    void activeProfileChanged();

signals:
    void dialogOpenChanged();
    void accessDecided(const QVariant &token, bool allowed);
    // The prompt ended: allowed or not.
    void promptFinished(bool allowed);
    // Internal: the dialog was answered or cancelled.
    void promptEnded();

private:
    QString currentProfileId() const;
    std::optional<QString> currentPinHash() const;

    Dependencies m_deps;
    PinDialogWithRememberController *m_dialog;
    bool m_waiting = false;
    bool m_outcomeAllowed = false;
    bool m_outcomeRemember = false;
};
