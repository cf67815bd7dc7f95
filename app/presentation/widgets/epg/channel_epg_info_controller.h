#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

class EpgNotifier;
Q_MOC_INCLUDE("presentation/providers/epg/epg_notifier.h")

// The one-channel guide line under a channel name (ChannelEpgInfoWidget.qml draws it). It
// watches the now/next cache and, at every change, decides its form: nothing (no guide id, or
// nothing on air), the loading row while a load runs and nothing is known yet, or the compact
// rows (now with progress and time left, next when there is one). Without an entry it asks the
// cache for a single load after the current frame. Progress and time left follow the clock:
// the line builds again when the minutes left change.
class ChannelEpgInfoController : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString guideId READ guideId WRITE setGuideId NOTIFY inputsChanged)
    // Provider stream numbers (QML has no 64-bit integer property type; numbers stay exact).
    Q_PROPERTY(double streamId READ streamNumber WRITE setStreamNumber NOTIFY inputsChanged)
    Q_PROPERTY(EpgNotifier *notifier READ notifier WRITE setNotifier NOTIFY inputsChanged)

    // "none", "loading" or "compact".
    Q_PROPERTY(QString form READ form NOTIFY changed)
    Q_PROPERTY(QString loadingText READ loadingText CONSTANT)
    Q_PROPERTY(QString nowLabel READ nowLabel CONSTANT)
    Q_PROPERTY(QString nextLabel READ nextLabel CONSTANT)
    Q_PROPERTY(QString nowTitle READ nowTitle NOTIFY changed)
    Q_PROPERTY(qreal progress READ progress NOTIFY changed)
    Q_PROPERTY(QString timeLeftText READ timeLeftText NOTIFY changed)
    Q_PROPERTY(bool hasNext READ hasNext NOTIFY changed)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor CONSTANT)

public:
    explicit ChannelEpgInfoController(QObject *parent = nullptr);
    ~ChannelEpgInfoController() override;

    QString guideId() const { return m_guideId; }
    void setGuideId(const QString &id);
    qint64 streamId() const { return m_streamId; }
    void setStreamId(qint64 id);
    double streamNumber() const { return double(m_streamId); }
    void setStreamNumber(double id) { setStreamId(qint64(id)); }
    EpgNotifier *notifier() const { return m_notifier; }
    void setNotifier(EpgNotifier *notifier);
    // Tests set a fixed clock.
    void setClock(std::function<QDateTime()> clock);

    QString form() const { return m_form; }
    QString loadingText() const { return QStringLiteral("Loading EPG..."); }
    QString nowLabel() const { return QStringLiteral("Now: "); }
    QString nextLabel() const { return QStringLiteral("Next: "); }
    QString nowTitle() const { return m_nowTitle; }
    qreal progress() const { return m_progress; }
    QString timeLeftText() const { return m_timeLeft; }
    bool hasNext() const { return m_hasNext; }
    QString nextTitle() const { return m_nextTitle; }
    QColor accentColor() const { return QColor(0xF5, 0x9E, 0x0B); }

    // Requests asked for so far (one per build without an entry).
    int requestsMade() const { return m_requests; }

    // Builds again from the cache as it is now.
    Q_INVOKABLE void rebuild();

    void classBegin() override {}
    void componentComplete() override;

signals:
    void inputsChanged();
    void changed();

private:
    void requestAfterFrame();
    // Arms the clock for the moment the minutes left change (none: stops it).
    void followClock(std::optional<qint64> msLeft);

    QString m_guideId;
    qint64 m_streamId = 0;
    QPointer<EpgNotifier> m_notifier;
    QMetaObject::Connection m_connection;
    std::function<QDateTime()> m_clock;
    QTimer m_tick;
    bool m_complete = true;
    bool m_requestPending = false;
    int m_requests = 0;

    QString m_form = QStringLiteral("none");
    QString m_nowTitle;
    qreal m_progress = 0;
    QString m_timeLeft;
    bool m_hasNext = false;
    QString m_nextTitle;
};
