#pragma once

#include <QObject>
#include <QSet>

// Held keys on X11 reach every screen as auto-repeat presses, and their release once.
//
// The X server repeats a held key as a release and a press with one timestamp. Qt's xcb backend
// flags such a pair as auto-repeat only when the press is already in its queue as it reads the
// release; under load many pairs arrive as a plain release and press, and a key that acts on
// release (back, a held Select) acts again. install() asks the server for detectable
// auto-repeat on the application's own connection instead: a held key then sends presses only,
// and one release when it is let go. The filter, first on the application, delivers a press of
// a key that is already down as an auto-repeat press (same key, text, modifiers, native codes
// and timestamp) in place of the original, and forgets the key at its release.
//
// Left alone: presses Qt already flagged, events without an X key code (QTest's, other
// platforms') and non-spontaneous events. Off X11 nothing is installed.
class X11AutoRepeat : public QObject {
public:
    // Once per application: true when the filter runs. Off X11, false; when the server refuses
    // detectable auto-repeat, false with one log line, and keys behave as Qt reports them.
    static bool install();
    static bool isInstalled();

    explicit X11AutoRepeat(QObject *parent = nullptr);

    bool isDown(quint32 nativeScanCode) const { return m_down.contains(nativeScanCode); }
    // Forgets every key (the application lost the keyboard: their releases go elsewhere).
    void clear() { m_down.clear(); }

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void stayFirst();

    QSet<quint32> m_down;
    bool m_stayFirstQueued = false;
};
