/*
 * Defines the settings record and the enumerations it is made of, each enumeration tied to a
 * constexpr table with its stored names, labels, seconds and default. Function templates look a
 * value up in its table to get a text or a duration, and parse goes the other way, from stored
 * text to a member. AppSettings is a plain value: a change is made by filling in a Changes and
 * taking the copy that copyWith returns. Its equality operator then tells whether the copy really
 * differs.
 */
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>
#include <chrono>
#include <optional>

// The user's playback, stream, content-filter, guide and parental settings.
namespace Settings {
// Gives the namespace a meta-object of its own, which the Q_ENUM_NS lines need to register the
// enumerations with Qt.
Q_NAMESPACE

enum class PreBufferDuration { Seconds2, Seconds5, Seconds10 };
Q_ENUM_NS(PreBufferDuration)
enum class PlaybackBufferDuration { Seconds30, Seconds60, Seconds120 };
Q_ENUM_NS(PlaybackBufferDuration)
enum class SeekDuration { Seconds5, Seconds10, Seconds15, Seconds30 };
Q_ENUM_NS(SeekDuration)
enum class AspectRatioMode { Auto, Fit, Fill };
Q_ENUM_NS(AspectRatioMode)
enum class StreamFormat { Ts, Hls };
Q_ENUM_NS(StreamFormat)
enum class EpgRefreshInterval { Never, Daily, Weekly };
Q_ENUM_NS(EpgRefreshInterval)
enum class PlayerEngine { NativeAndroid, Mpv };
Q_ENUM_NS(PlayerEngine)

// One row of an enumeration's table: the stored name, the shown label and, for durations, seconds.
template <typename E>
struct EnumInfo {
    E value;
    // Latin-1 text that parse compares exactly. If a name is changed, values already saved under
    // the old one are no longer recognised and become the default.
    const char *name;
    const char *label;
    // Zero in the tables whose members are not durations, so duration() gives 0 s for them.
    int seconds;
};

// Declared but not defined for the general case, so calling info or parse with an enumeration that
// has no table fails to compile.
template <typename E>
struct EnumTable;

// N must equal the number of rows: more rows do not compile, and fewer leave zeroed rows with null
// names at the end. The preprocessor splits rows at their inner commas, since braces do not
// protect them, and __VA_ARGS__ puts them together again.
#define QM_ENUM_TABLE(E, N, ENUM_NAME, DEFAULT, ...)                            \
    template <>                                                                  \
    struct EnumTable<E> {                                                        \
        static constexpr const char *enumName = ENUM_NAME;                       \
        static constexpr E defaultValue = DEFAULT;                               \
        static constexpr std::array<EnumInfo<E>, N> rows{{__VA_ARGS__}};         \
    };

// The default is given apart from the rows and need not be the first of them; here it is the
// second.
QM_ENUM_TABLE(PreBufferDuration, 3, "PreBufferDuration", PreBufferDuration::Seconds5,
              {PreBufferDuration::Seconds2, "seconds2", "2 seconds", 2},
              {PreBufferDuration::Seconds5, "seconds5", "5 seconds", 5},
              {PreBufferDuration::Seconds10, "seconds10", "10 seconds", 10})
QM_ENUM_TABLE(PlaybackBufferDuration, 3, "PlaybackBufferDuration", PlaybackBufferDuration::Seconds60,
              {PlaybackBufferDuration::Seconds30, "seconds30", "30 seconds", 30},
              {PlaybackBufferDuration::Seconds60, "seconds60", "60 seconds", 60},
              {PlaybackBufferDuration::Seconds120, "seconds120", "2 minutes", 120})
QM_ENUM_TABLE(SeekDuration, 4, "SeekDuration", SeekDuration::Seconds10,
              {SeekDuration::Seconds5, "seconds5", "5 seconds", 5},
              {SeekDuration::Seconds10, "seconds10", "10 seconds", 10},
              {SeekDuration::Seconds15, "seconds15", "15 seconds", 15},
              {SeekDuration::Seconds30, "seconds30", "30 seconds", 30})
QM_ENUM_TABLE(AspectRatioMode, 3, "AspectRatioMode", AspectRatioMode::Auto,
              {AspectRatioMode::Auto, "auto", "Auto", 0},
              {AspectRatioMode::Fit, "fit", "Fit", 0},
              {AspectRatioMode::Fill, "fill", "Fill", 0})
QM_ENUM_TABLE(StreamFormat, 2, "StreamFormat", StreamFormat::Ts,
              {StreamFormat::Ts, "ts", "TS", 0},
              {StreamFormat::Hls, "hls", "HLS", 0})
QM_ENUM_TABLE(EpgRefreshInterval, 3, "EpgRefreshInterval", EpgRefreshInterval::Daily,
              {EpgRefreshInterval::Never, "never", "Never", 0},
              {EpgRefreshInterval::Daily, "daily", "Daily", 0},
              {EpgRefreshInterval::Weekly, "weekly", "Weekly", 0})
QM_ENUM_TABLE(PlayerEngine, 2, "PlayerEngine", PlayerEngine::Mpv,
              {PlayerEngine::NativeAndroid, "nativeAndroid", "Native Android", 0},
              {PlayerEngine::Mpv, "mpv", "MPV", 0})

#undef QM_ENUM_TABLE

template <typename E>
const EnumInfo<E> &info(E value)
{
    for (const auto &row : EnumTable<E>::rows) {
        if (row.value == value)
            return row;
    }
    // A value with no row, such as one cast from a stray integer, gets the first row and not the
    // default: an unknown PreBufferDuration reads as 2 seconds, although its default is 5. The
    // reference stays valid because rows has static storage.
    return EnumTable<E>::rows.front();
}

// The stored name of a member ("seconds10").
template <typename E>
QString storedName(E value)
{
    return QString::fromLatin1(info(value).name);
}

template <typename E>
QString label(E value)
{
    return QString::fromUtf8(info(value).label);
}

// "SeekDuration.seconds10"
template <typename E>
QString textForm(E value)
{
    return QString::fromLatin1(EnumTable<E>::enumName) + u'.' + storedName(value);
}

// The number comes from the table, not from the label: Seconds120 is shown as "2 minutes" and
// gives 120 s.
template <typename E>
std::chrono::seconds duration(E value)
{
    return std::chrono::seconds(info(value).seconds);
}

// The first member whose stored name equals the text exactly; the default otherwise.
template <typename E>
E parse(const std::optional<QString> &text)
{
    // Absent and unknown texts end alike: for SeekDuration, "seconds7" matches no row and gives
    // Seconds10. Letter case counts, so "Seconds5" is unknown too.
    if (text) {
        for (const auto &row : EnumTable<E>::rows) {
            if (*text == QLatin1String(row.name))
                return row.value;
        }
    }
    return EnumTable<E>::defaultValue;
}

} // namespace Settings

// A value type that Qt's meta-object system can read. A gadget has no signals, so its properties
// are CONSTANT, and news of a change has to come from the object that owns the record.
struct AppSettings {
    // The macro leaves the access level at private, hence the public label before the fields.
    Q_GADGET
    Q_PROPERTY(Settings::PreBufferDuration preBufferDuration MEMBER preBufferDuration CONSTANT)
    Q_PROPERTY(Settings::PlaybackBufferDuration playbackBufferDuration MEMBER playbackBufferDuration CONSTANT)
    Q_PROPERTY(Settings::AspectRatioMode aspectRatio MEMBER aspectRatio CONSTANT)
    Q_PROPERTY(Settings::SeekDuration seekDuration MEMBER seekDuration CONSTANT)
    Q_PROPERTY(bool hardwareAcceleration MEMBER hardwareAcceleration CONSTANT)
    Q_PROPERTY(Settings::PlayerEngine livePlayerEngine MEMBER livePlayerEngine CONSTANT)
    Q_PROPERTY(Settings::PlayerEngine vodPlayerEngine MEMBER vodPlayerEngine CONSTANT)
    Q_PROPERTY(Settings::StreamFormat streamFormat MEMBER streamFormat CONSTANT)
    Q_PROPERTY(bool reconnectOnFailure MEMBER reconnectOnFailure CONSTANT)
    Q_PROPERTY(bool hideAdultChannels MEMBER hideAdultChannels CONSTANT)
    Q_PROPERTY(bool parentalControlEnabled MEMBER parentalControlEnabled CONSTANT)
    Q_PROPERTY(bool startOnLastChannel MEMBER startOnLastChannel CONSTANT)
    Q_PROPERTY(bool highQualityImages MEMBER highQualityImages CONSTANT)
    Q_PROPERTY(bool enableAds MEMBER enableAds CONSTANT)
    Q_PROPERTY(QString lastChannelId READ lastChannelIdText CONSTANT)
    Q_PROPERTY(QString preferredAudioLanguage READ preferredAudioLanguageText CONSTANT)
    Q_PROPERTY(QString preferredSubtitleLanguage READ preferredSubtitleLanguageText CONSTANT)
    Q_PROPERTY(Settings::EpgRefreshInterval epgRefreshInterval MEMBER epgRefreshInterval CONSTANT)
    Q_PROPERTY(int epgTimeOffsetMinutes MEMBER epgTimeOffsetMinutes CONSTANT)

public:
    // The enumeration fields start with the same values as the defaults in their tables. Change
    // both together, or a fresh record will differ from one loaded from an empty store.
    Settings::PreBufferDuration preBufferDuration = Settings::PreBufferDuration::Seconds5;
    Settings::PlaybackBufferDuration playbackBufferDuration = Settings::PlaybackBufferDuration::Seconds60;
    Settings::AspectRatioMode aspectRatio = Settings::AspectRatioMode::Auto;
    Settings::SeekDuration seekDuration = Settings::SeekDuration::Seconds10;
    bool hardwareAcceleration = true;
    Settings::PlayerEngine livePlayerEngine = Settings::PlayerEngine::Mpv;
    Settings::PlayerEngine vodPlayerEngine = Settings::PlayerEngine::Mpv;
    Settings::StreamFormat streamFormat = Settings::StreamFormat::Ts;
    bool reconnectOnFailure = true;
    bool hideAdultChannels = false;
    bool parentalControlEnabled = false;
    bool startOnLastChannel = false;
    bool highQualityImages = false;
    bool enableAds = true;
    // Absent is kept apart from a present empty string here and in operator==, though the QString
    // property shows both as empty text.
    std::optional<QString> lastChannelId;
    std::optional<QString> preferredAudioLanguage;
    std::optional<QString> preferredSubtitleLanguage;
    Settings::EpgRefreshInterval epgRefreshInterval = Settings::EpgRefreshInterval::Daily;
    int epgTimeOffsetMinutes = 0;

    // Fields to change; an absent field keeps its value (texts cannot be cleared this way).
    struct Changes {
        // The empty braces let a caller name just one field, as in {.seekDuration = value}, and
        // leave the others absent. If several are named, they must follow the order of
        // declaration.
        std::optional<Settings::PreBufferDuration> preBufferDuration{};
        std::optional<Settings::PlaybackBufferDuration> playbackBufferDuration{};
        std::optional<Settings::AspectRatioMode> aspectRatio{};
        std::optional<Settings::SeekDuration> seekDuration{};
        std::optional<bool> hardwareAcceleration{};
        std::optional<Settings::PlayerEngine> livePlayerEngine{};
        std::optional<Settings::PlayerEngine> vodPlayerEngine{};
        std::optional<Settings::StreamFormat> streamFormat{};
        std::optional<bool> reconnectOnFailure{};
        std::optional<bool> hideAdultChannels{};
        std::optional<bool> parentalControlEnabled{};
        std::optional<bool> startOnLastChannel{};
        std::optional<bool> highQualityImages{};
        std::optional<bool> enableAds{};
        std::optional<QString> lastChannelId{};
        std::optional<QString> preferredAudioLanguage{};
        std::optional<QString> preferredSubtitleLanguage{};
        std::optional<Settings::EpgRefreshInterval> epgRefreshInterval{};
        std::optional<int> epgTimeOffsetMinutes{};
    };
    AppSettings copyWith(const Changes &changes) const;

    // Being defaulted, it compares every field and takes in new ones by itself.
    // SettingsService::replace depends on it to decide whether to signal.
    bool operator==(const AppSettings &other) const = default;

private:
    // The property type has no absent state, so a missing value is given out as a null QString,
    // for which isEmpty() is true.
    QString lastChannelIdText() const { return lastChannelId.value_or(QString()); }
    QString preferredAudioLanguageText() const { return preferredAudioLanguage.value_or(QString()); }
    QString preferredSubtitleLanguageText() const { return preferredSubtitleLanguage.value_or(QString()); }
};

Q_DECLARE_METATYPE(AppSettings)
