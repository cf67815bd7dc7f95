#pragma once

#include "core/services/theme/app_theme.h"
#include "core/services/theme/theme_data.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <array>
#include <optional>

class PreferencesStore;

// The theme store's state: the chosen theme, its theme data and the chosen interface scale.
struct ThemeState {
    AppTheme currentTheme = AppTheme::Midnight;
    const ThemeData *themeData = nullptr;
    AppInterfaceScale currentInterfaceScale = AppInterfaceScale::Normal;

    struct Changes {
        std::optional<AppTheme> currentTheme = std::nullopt;
        std::optional<const ThemeData *> themeData = std::nullopt;
        std::optional<AppInterfaceScale> currentInterfaceScale = std::nullopt;
    };
    ThemeState copyWith(const Changes &changes) const;
    bool operator==(const ThemeState &other) const = default;
};

// Keeps the user's colour theme and interface scale in the preferences store and hands out
// the theme data of the chosen theme. The stored values are read when it is created.
class ThemeService : public QObject {
    Q_OBJECT
    Q_PROPERTY(Appearance::AppTheme currentTheme READ currentTheme WRITE setTheme NOTIFY stateChanged)
    Q_PROPERTY(ThemeData *themeData READ themeDataObject NOTIFY stateChanged)
    Q_PROPERTY(Appearance::AppInterfaceScale currentInterfaceScale READ currentInterfaceScale WRITE setInterfaceScale NOTIFY stateChanged)
    Q_PROPERTY(qreal interfaceScaleFactor READ interfaceScaleFactor NOTIFY stateChanged)
    Q_PROPERTY(QVariantList themeChoices READ themeChoices CONSTANT)
    Q_PROPERTY(QVariantList interfaceScaleChoices READ interfaceScaleChoices CONSTANT)

public:
    static inline const QString kThemeKey = QStringLiteral("current_theme");
    static inline const QString kInterfaceScaleKey = QStringLiteral("font_size");

    explicit ThemeService(PreferencesStore &store, QObject *parent = nullptr);

    const ThemeState &state() const { return m_state; }
    AppTheme currentTheme() const { return m_state.currentTheme; }
    const ThemeData *themeData() const { return m_state.themeData; }
    AppInterfaceScale currentInterfaceScale() const { return m_state.currentInterfaceScale; }
    qreal interfaceScaleFactor() const { return factor(m_state.currentInterfaceScale); }
    // The theme data object of any theme (one per theme, owned by this service).
    const ThemeData *themeDataFor(AppTheme theme) const;

    // Each entry: value, name, label, description (themes) or factor (scales).
    static QVariantList themeChoices();
    static QVariantList interfaceScaleChoices();

public slots:
    void setTheme(Appearance::AppTheme theme);
    void setInterfaceScale(Appearance::AppInterfaceScale scale);

signals:
    // One signal per change of the state.
    void stateChanged();

private:
    ThemeData *themeDataObject() const;
    void loadFromStorage();
    void replaceState(const ThemeState &state);
    void save(const QString &key, const QString &value);

    QPointer<PreferencesStore> m_store;
    std::array<ThemeData *, 8> m_themeData{};
    ThemeState m_state;
};
