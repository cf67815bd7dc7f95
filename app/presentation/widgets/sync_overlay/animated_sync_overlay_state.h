#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// What the first-sync overlay shows of the sync state its form hands it: the stage's icon, the
// progress bar's fill and the percent text, both held within 0 to 100 %; and what its Cancel
// control does with a key (arrows are swallowed so the focus stays; Enter, Select and Space
// cancel once per press; everything else goes on to the page).
class AnimatedSyncOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int stage READ stage WRITE setStage NOTIFY changed)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
    Q_PROPERTY(double fillFraction READ fillFraction NOTIFY changed)
    Q_PROPERTY(int percent READ percent NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString iconName READ iconName NOTIFY changed)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)

public:
    using QObject::QObject;

    int stage() const { return m_stage; }
    void setStage(int stage);
    double progress() const { return m_progress; }
    void setProgress(double progress);

    double fillFraction() const;
    int percent() const;
    QString percentText() const;
    QString iconName() const { return iconFor(m_stage); }
    QString cancelText() const { return QStringLiteral("Cancel"); }

    // The icon of a SyncStage value.
    static QString iconFor(int stage);
    static int percentOf(double progress);

    // A key event on the Cancel control: true when the control keeps it. Emits cancelRequested
    // for a select key or Space pressed (not repeated).
    Q_INVOKABLE bool handleCancelKey(int key, bool released, bool autoRepeat);

signals:
    void changed();
    void cancelRequested();

private:
    int m_stage = 0;
    double m_progress = 0.0;
};
