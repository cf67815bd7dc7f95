#pragma once

#include <QSet>
#include <QString>

struct mpv_handle;

// Hands libmpv the addresses it cannot open itself (see ByteSources): before a file loads, the
// address's scheme is registered on the player as a read-only stream over the byte source, once
// per player.
class MpvStreamSources {
public:
    // Registers the scheme of `url` on `handle` when a byte source handles it and it is not
    // registered there yet. False when libmpv refused the registration.
    bool prepare(mpv_handle *handle, const QString &url);

private:
    QSet<QString> m_registered;
};
