/*
 * Decides whether a named title may open, asking for a PIN when needsPin() says so.
 * gateAdultContent() opens the dialog and suspends; the dialog's signals store the outcome and
 * emit promptEnded, which resumes it. makeFor() wraps this as a plain function for screens, and
 * requestAccess() turns the answer into a signal for QML.
 */
#include "presentation/widgets/parental/parental_gate.h"

#include "core/logging/app_logger.h"
#include "core/services/settings/settings_service.h"
#include "presentation/providers/auth/active_user_notifier.h"

#include <QCoroSignal>
#include <QQmlEngine>
#include <exception>

namespace {
const QString kTag = QStringLiteral("ParentalGate");
}

ParentalGate::ParentalGate(Dependencies deps, QObject *parent)
    : QObject(parent), m_deps(std::move(deps)), m_dialog(new PinDialogWithRememberController(this))
{
    connect(m_dialog, &PinDialogWithRememberController::changed, this, [this] {
        // Only the open flag matters to the view; the signal is cheap.
        emit dialogOpenChanged();
    });
    connect(m_dialog, &PinDialogWithRememberController::accepted, this, [this](bool remember) {
        // The outcome is stored before promptEnded goes out, because the resumed coroutine reads
        // these fields.
        m_outcomeAllowed = true;
        m_outcomeRemember = remember;
        emit promptEnded();
    });
    connect(m_dialog, &PinDialogWithRememberController::cancelled, this, [this] {
        m_outcomeAllowed = false;
        m_outcomeRemember = false;
        emit promptEnded();
    });
    if (m_deps.activeUser)
        connect(m_deps.activeUser, &ActiveUserNotifier::stateChanged, this, &ParentalGate::activeProfileChanged);
}

ParentalGate::~ParentalGate() = default;

ParentalGate::GateFunction ParentalGate::makeFor(QObject *owner, Dependencies deps, ParentalGate **made)
{
    if (made)
        *made = nullptr;
    // With no settings, or neither a profile source nor a PIN source, there is nothing to check
    // against: each name passes and `made` stays null.
    if (!deps.settings || (!deps.activeUser && !deps.pinHash)) {
        return [](QString) -> QCoro::Task<bool> { co_return true; };
    }
    auto *gate = new ParentalGate(std::move(deps), owner);
    // The gate's lifetime follows its parent `owner`; the QML engine must not collect it.
    QQmlEngine::setObjectOwnership(gate, QQmlEngine::CppOwnership);
    if (made)
        *made = gate;
    // The returned function can outlive the gate. It then answers false rather than letting the
    // title through.
    QPointer<ParentalGate> guard(gate);
    return [guard](QString name) -> QCoro::Task<bool> {
        if (!guard)
            co_return false;
        QCoro::Task<bool> asked = guard->gateAdultContent(name);
        const bool allowed = co_await asked;
        co_return allowed;
    };
}

QString ParentalGate::currentProfileId() const
{
    if (m_deps.profileId)
        return m_deps.profileId();
    return m_deps.activeUser ? m_deps.activeUser->userId() : QString();
}

std::optional<QString> ParentalGate::currentPinHash() const
{
    if (m_deps.pinHash)
        return m_deps.pinHash();
    if (!m_deps.activeUser || !m_deps.activeUser->state())
        return std::nullopt;
    return m_deps.activeUser->state()->pinHash;
}

bool ParentalGate::needsPin(const QString &name) const
{
    if (!m_deps.settings || !m_deps.settings->settings().parentalControlEnabled)
        return false;
    if (!SettingsService::isAdultContent(name))
        return false;
    if (m_deps.settings->parentalSessionUnlockedFor(currentProfileId()))
        return false;
    const std::optional<QString> hash = currentPinHash();
    // A missing hash and an empty one both mean that the profile has no PIN, so no prompt is
    // needed.
    return hash && !hash->isEmpty();
}

void ParentalGate::activeProfileChanged()
{
    if (m_deps.settings)
        m_deps.settings->activeProfileChanged(currentProfileId());
    // A prompt for the previous profile's PIN must not answer for the new one.
    if (m_dialog->isOpen())
        m_dialog->cancel();
}

QCoro::Task<bool> ParentalGate::gateAdultContent(QString name)
{
    if (!needsPin(name))
        co_return true;
    // m_waiting stays set until the coroutine resumes, so a request arriving just after the dialog
    // closed cannot share the earlier answer.
    if (m_waiting || m_dialog->isOpen()) {
        AppLogger::info(QStringLiteral("[PARENTAL] A PIN prompt is already open: request ignored"), LogCategory::Ui,
                        kTag);
        co_return false;
    }
    // Remembered because the active profile can change during the wait; the unlock below is
    // granted only if it is still the same one.
    const QString profile = currentProfileId();
    m_waiting = true;
    QPointer<ParentalGate> self(this);
    m_dialog->openDialog(currentPinHash().value_or(QString()));
    emit dialogOpenChanged();
    auto ended = qCoro(this, &ParentalGate::promptEnded);
    co_await ended;
    // The gate may have been destroyed while suspended, so no member is touched before this test.
    if (!self)
        co_return false;
    m_waiting = false;
    const bool allowed = m_outcomeAllowed;
    if (allowed && m_outcomeRemember && m_deps.settings && currentProfileId() == profile)
        m_deps.settings->unlockParentalSession(profile);
    emit promptFinished(allowed);
    co_return allowed;
}

void ParentalGate::requestAccess(const QString &name, const QVariant &token)
{
    QPointer<ParentalGate> self(this);
    // The lambda captures nothing on purpose. Its parameters are copied into the coroutine frame,
    // whereas captures would die with the lambda when requestAccess() returns while the prompt is
    // still open.
    auto run = [](QPointer<ParentalGate> self, QString name, QVariant token) -> QCoro::Task<void> {
        try {
            QCoro::Task<bool> gate = self->gateAdultContent(name);
            const bool allowed = co_await gate;
            if (self)
                emit self->accessDecided(token, allowed);
        } catch (const std::exception &e) {
            AppLogger::error(QStringLiteral("[PARENTAL] Gate failed: ") + QString::fromUtf8(e.what()), LogCategory::Ui,
                             kTag);
            if (self)
                emit self->accessDecided(token, false);
        } catch (...) {
            // A failure counts as a refusal, so the caller's token still gets its answer.
            if (self)
                emit self->accessDecided(token, false);
        }
    };
    run(self, name, token);
}
