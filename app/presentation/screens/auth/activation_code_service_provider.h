#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class ActivationCodeService;
class PreferencesStore;

// activationCodeServiceProvider: the one provider-code exchange of the service container,
// created at its first read and kept while the container lives; disposing the provider
// disposes the service (which closes its HTTP client).
class ActivationCodeServiceProvider : public QObject {
    Q_OBJECT

public:
    explicit ActivationCodeServiceProvider(PreferencesStore *preferences, QObject *parent = nullptr);
    ~ActivationCodeServiceProvider() override;

    ActivationCodeService *service();
    bool isCreated() const { return m_service != nullptr; }

private:
    QPointer<PreferencesStore> m_preferences;
    std::unique_ptr<ActivationCodeService> m_service;
};
