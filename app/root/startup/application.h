#pragma once

#include "root/di/service_container.h"
#include "root/startup/startup_sequence.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <memory>
#include <optional>

class QQuickView;
class QuillmereAppState;

// The running application inside the host's window: the start-up sequence, then the service
// container, then the root view (the root QML with the router, the root view's state around
// it), then the profile store's first load. Only a root component that does not load ends
// start-up with 1; every other failing step is logged and start-up goes on.
class Application : public QObject {
    Q_OBJECT

public:
    struct Options {
        QUrl rootUrl = QUrl(QStringLiteral("qrc:/Quillmere/qml/Main.qml"));
        // Empty functions run the real steps.
        StartupSequence::Steps steps;
        ServiceContainer::Options services;
    };

    explicit Application(QQuickView *view);
    Application(QQuickView *view, Options options);
    ~Application() override;

    // Runs the whole start; the result is also kept in startResult(). 0: running, 1: failed.
    QCoro::Task<int> start();
    std::optional<int> startResult() const { return m_result; }

    // After the event loop ended: lets a pending end-of-run notice go out (a short wait), then
    // takes the root view and the services down.
    void shutdown();

    ServiceContainer *services() const { return m_services.get(); }
    QuillmereAppState *rootState() const { return m_rootState; }

    static constexpr int kEndNoticeGraceMs = 2000;
    static constexpr int kProfileLoadFallbackMs = 1000;

private:
    int loadRoot();
    void scheduleProfileLoad();

    QPointer<QQuickView> m_view;
    Options m_options;
    std::unique_ptr<ServiceContainer> m_services;
    QuillmereAppState *m_rootState = nullptr;
    std::optional<int> m_result;
    bool m_shutDown = false;
};
