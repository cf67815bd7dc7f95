#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AdServiceProvider;

// The state behind BannerAdWidget and NativeAdCard: whether an advertisement was loaded (only
// a ready service loads one; none is on the desktop) and whether advertising is enabled (never
// on the desktop). The banner reloads when the window turns between landscape and portrait.
class AdViewState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool enabled READ isEnabled NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY changed)
    Q_PROPERTY(int loads READ loads NOTIFY changed)

public:
    // Null: the running application's provider.
    explicit AdViewState(QObject *parent = nullptr);
    AdViewState(AdServiceProvider *provider, QObject *parent);

    bool isEnabled() const;
    bool isLoaded() const { return m_loaded; }
    // How often a load was tried (diagnostics and tests).
    int loads() const { return m_loads; }

    // The window's size: a change of orientation drops the advertisement and loads again.
    Q_INVOKABLE void setWindowSize(qreal width, qreal height);
    Q_INVOKABLE void load();

signals:
    void changed();

private:
    QPointer<AdServiceProvider> m_provider;
    bool m_loaded = false;
    int m_loads = 0;
    int m_orientation = -1; // -1 unknown, 0 portrait, 1 landscape
};

// The consent fallback page ("/consent-fallback"): "Retry" and "Continue without ads". Only the
// page reads keys (its buttons take none), so one press runs one action: left/up and
// right/down move the highlight within the two, select runs the highlighted one's callback;
// repeats and key-ups do nothing. The page never closes itself.
class ConsentFallbackState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int highlighted READ highlighted NOTIFY highlightedChanged)

public:
    explicit ConsentFallbackState(QObject *parent = nullptr);

    int highlighted() const { return m_highlighted; }
    Q_INVOKABLE bool key(int key, bool autoRepeat, bool released);
    // Runs the callback of a button (0 "Retry", 1 "Continue without ads").
    Q_INVOKABLE void activate(int index);

signals:
    void highlightedChanged();
    // The page runs the route's callback.
    void retryRequested();
    void continueRequested();

private:
    int m_highlighted = 0;
};
