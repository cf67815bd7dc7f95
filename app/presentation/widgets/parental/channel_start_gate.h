#pragma once

#include "presentation/widgets/parental/parental_gate.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

// The PIN gate a screen starts channels through, made from its dependencies (settings, active
// profile, and the profile id and PIN hash tests give) unless they bring a gate of their own;
// `made` is the gate whose dialog the view shows.
template <typename Dependencies>
void provideParentalGate(QObject *owner, Dependencies &deps, ParentalGate **made)
{
    if (deps.gate)
        return;
    ParentalGate::Dependencies gate;
    gate.settings = deps.settings;
    gate.activeUser = deps.users;
    gate.profileId = deps.gateProfileId;
    gate.pinHash = deps.gatePinHash;
    deps.gate = ParentalGate::makeFor(owner, std::move(gate), made);
}

// One channel start at a time through the parental gate: while the gate asks about one channel,
// a second select asks nothing (its PIN dialog is already open).
class ChannelStartGate {
public:
    bool isAsking() const { return m_asking; }

    // True when `name` may start: the gate said yes, no other question was open, and `owner`
    // still lives and was not `stopped()` when the answer came. A failure of the gate passes on.
    QCoro::Task<bool> pass(QPointer<QObject> owner, std::function<bool()> stopped, ParentalGate::GateFunction gate,
                           QString name);

private:
    bool m_asking = false;
};
