#pragma once

#include "core/services/player/lifecycle/app_background_source.h"

#include <QPointer>

class AppLifecycleService;

// The application's background state as the lifecycle service publishes it: hidden (minimised or
// unmapped) and quitting count as background; losing the focus does not.
class LifecycleBackgroundSource : public AppBackgroundSource {
    Q_OBJECT
public:
    explicit LifecycleBackgroundSource(AppLifecycleService *lifecycle, QObject *parent = nullptr);
    ~LifecycleBackgroundSource() override;

    bool isInBackground() const override { return m_background; }

private:
    void update();

    QPointer<AppLifecycleService> m_lifecycle;
    bool m_background = false;
};
