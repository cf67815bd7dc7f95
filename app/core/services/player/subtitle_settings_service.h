#pragma once

#include "core/services/player/subtitle_settings.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>

#include <optional>

class PreferencesStore;

// The stored form of SubtitleSettings: one JSON object whose members are the field names.
// Colours are 32-bit ARGB integers, "fontStyle" and "position" the value's place in its
// enumeration, "fontWeight" 0..8 for 100..900. A missing or null member takes its default; a
// member of another type or out of range fails the whole reading.
namespace SubtitleSettingsJson {
QJsonObject toJson(const SubtitleSettings &settings);
std::optional<SubtitleSettings> fromJson(const QJsonObject &json);
} // namespace SubtitleSettingsJson

// The subtitle style in force for the whole process, kept under "subtitle_settings". UI thread.
class SubtitleSettingsService : public QObject {
    Q_OBJECT

public:
    static inline const QString kKey = QStringLiteral("subtitle_settings");

    static SubtitleSettingsService &instance();
    // The store the service reads and writes (the composition root sets it).
    void setStore(PreferencesStore *store);

    const SubtitleSettings &current() const { return m_current; }
    // Reads the store again: absent keeps the current settings, unreadable gives the defaults.
    void load();
    // Makes them current and writes them; a write failure is ignored.
    void save(const SubtitleSettings &settings);

signals:
    void currentChanged();

private:
    SubtitleSettingsService() = default;
    void setCurrent(const SubtitleSettings &settings);

    QPointer<PreferencesStore> m_store;
    SubtitleSettings m_current;
};
