/*
 * Connects the option tiles to the services that hold their values, using the tile's key as the
 * link. A switch goes from toggleTile straight to a setter. A choice takes three steps: openChoice
 * fills m_choice with parallel lists of values and labels, chooseOption takes the picked index,
 * and applyChoice turns the value back into its type and stores it. A new choice therefore needs a
 * branch with the same key in both openChoice and applyChoice.
 */
#include "presentation/screens/settings/settings_screen_state.h"

#include "core/services/animation/animation_service.h"
#include "core/services/player/player_factory.h"
#include "core/services/settings/settings_service.h"
#include "core/services/theme/theme_service.h"
#include "presentation/screens/settings/settings_texts.h"

// The option tiles: switches are written at once; a choice opens the choice dialog, and the
// entry picked there is written.

namespace {

// Walks the same table in the same order as enumLabels, so index i means the same entry in both
// lists. Values are stored as int because openChoice later looks up the current value as an int.
template <typename E>
QVariantList enumValues()
{
    QVariantList values;
    for (const auto &row : Settings::EnumTable<E>::rows)
        values << QVariant::fromValue(int(row.value));
    return values;
}

template <typename E>
QStringList enumLabels()
{
    QStringList labels;
    for (const auto &row : Settings::EnumTable<E>::rows)
        labels << QString::fromUtf8(row.label);
    return labels;
}

} // namespace

void SettingsScreenState::toggleTile(int index, bool value)
{
    // The index comes from outside and the tile list can change, so a stale index is ignored.
    if (index < 0 || index >= m_tiles.size())
        return;
    const QString key = m_tiles[index].key;
    SettingsService *settings = m_deps.settings;
    AnimationService *animation = m_deps.animation;
    // Parental control is not written here, because it may first have to ask for a PIN.
    // setParentalControl waits for that answer and writes the setting itself, or leaves it as it
    // was.
    if (key == QLatin1String("parental")) {
        runDetached(setParentalControl(value), "parental control");
        return;
    }
    // Each branch tests its service as well as the key, so without that service the switch does
    // nothing.
    if (settings && key == QLatin1String("hardwareAcceleration"))
        settings->setHardwareAcceleration(value);
    else if (settings && key == QLatin1String("reconnect"))
        settings->setReconnectOnFailure(value);
    else if (settings && key == QLatin1String("hideAdult"))
        settings->setHideAdultChannels(value);
    else if (settings && key == QLatin1String("startOnLastChannel"))
        settings->setStartOnLastChannel(value);
    else if (settings && key == QLatin1String("highQualityImages"))
        settings->setHighQualityImages(value);
    else if (animation && key == QLatin1String("pageTransitions"))
        animation->setEnablePageTransitions(value);
    else if (animation && key == QLatin1String("listAnimations"))
        animation->setEnableListAnimations(value);
    else if (animation && key == QLatin1String("reduceMotion"))
        animation->setReduceMotion(value);
}

// Builds the dialog in a local and hands it to m_choice only when it is complete. An unknown key
// returns early, leaving m_choice as it was and sending no signal.
void SettingsScreenState::openChoice(const QString &key)
{
    // Without a settings service, a default AppSettings supplies the current values to be ticked.
    const AppSettings settings = m_deps.settings ? m_deps.settings->settings() : AppSettings();
    ChoiceDialog dialog;
    dialog.key = key;
    dialog.title = tile(key).value(QStringLiteral("title")).toString();
    QVariant current;
    // The enum is taken from the type of the setting passed in, so each branch gets the table that
    // belongs to its setting. The parameter is taken by value, which keeps E free of const and
    // references, as the table lookup needs.
    auto fromEnum = [&dialog, &current](auto value) {
        using E = decltype(value);
        dialog.values = enumValues<E>();
        dialog.labels = enumLabels<E>();
        current = int(value);
    };
    if (key == QLatin1String("preBuffer"))
        fromEnum(settings.preBufferDuration);
    else if (key == QLatin1String("playbackBuffer"))
        fromEnum(settings.playbackBufferDuration);
    else if (key == QLatin1String("aspectRatio"))
        fromEnum(settings.aspectRatio);
    else if (key == QLatin1String("seek"))
        fromEnum(settings.seekDuration);
    else if (key == QLatin1String("streamFormat"))
        fromEnum(settings.streamFormat);
    else if (key == QLatin1String("epgRefresh"))
        fromEnum(settings.epgRefreshInterval);
    else if (key == QLatin1String("audioLanguage") || key == QLatin1String("subtitleLanguage")) {
        // The language code is the value and the name is what the user reads. Here the values are
        // strings, unlike the ints of the other choices.
        for (const auto &[code, name] : SettingsTexts::languages()) {
            dialog.values << code;
            dialog.labels << name;
        }
        // A language that was never chosen is looked up as an empty code; applyChoice makes the
        // reverse step and stores an empty code as no preference.
        current = (key == QLatin1String("audioLanguage") ? settings.preferredAudioLanguage
                                                         : settings.preferredSubtitleLanguage)
                      .value_or(QString());
    } else if (key == QLatin1String("liveEngine") || key == QLatin1String("vodEngine")) {
        // Only the engines available are offered, so a stored engine outside that list ends up
        // with no tick.
        for (PlayerEngine engine : PlayerFactory::getAvailableEngines()) {
            dialog.values << int(engine);
            dialog.labels << playerEngineDisplayName(engine);
        }
        current = int(key == QLatin1String("liveEngine") ? settings.livePlayerEngine : settings.vodPlayerEngine);
    } else if (key == QLatin1String("epgOffset")) {
        for (int minutes : SettingsTexts::timeOffsetChoices()) {
            dialog.values << minutes;
            dialog.labels << SettingsTexts::formatTimeOffset(minutes);
        }
        current = settings.epgTimeOffsetMinutes;
    } else if (key == QLatin1String("interfaceScale")) {
        for (const auto &row : appInterfaceScales()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        // Without a theme service there is no current scale to ask for, and -1 is looked up
        // instead.
        current = m_deps.theme ? int(m_deps.theme->currentInterfaceScale()) : -1;
    } else if (key == QLatin1String("theme")) {
        for (const auto &row : appThemes()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        current = m_deps.theme ? int(m_deps.theme->currentTheme()) : -1;
    } else if (key == QLatin1String("animationSpeed")) {
        for (const auto &row : animationSpeeds()) {
            dialog.values << int(row.value);
            dialog.labels << QString::fromUtf8(row.label);
        }
        current = m_deps.animation ? int(m_deps.animation->speed()) : -1;
    } else {
        return;
    }
    // With values 5, 10, 15 and a current value of 10, both ticked and focused become 1. A current
    // value that is not listed gives a ticked of -1, so no entry is ticked and the focus starts on
    // entry 0, since a focus must name an entry.
    dialog.ticked = int(dialog.values.indexOf(current));
    dialog.focused = qMax(0, dialog.ticked);
    dialog.open = true;
    m_choice = dialog;
    emit dialogChanged();
}

void SettingsScreenState::chooseOption(int index)
{
    // Guards both ways in, the keyboard and the view: a pick that arrives after the dialog has
    // closed, or one outside the list, is dropped.
    if (!m_choice.open || index < 0 || index >= m_choice.values.size())
        return;
    // Key and value are copied because closeChoice replaces m_choice; reading them from it
    // afterwards would find the fresh, empty dialog. Closing before applying also means that the
    // dialog is already gone when the setting changes.
    const QString key = m_choice.key;
    const QVariant value = m_choice.values[index];
    closeChoice();
    applyChoice(key, value);
}

void SettingsScreenState::closeChoice()
{
    if (!m_choice.open)
        return;
    // Replacing the whole struct drops the key, values and labels together, so nothing of this
    // choice carries over into the next one.
    m_choice = ChoiceDialog();
    emit dialogChanged();
}

// Reverses the conversion made in openChoice. The casts to enums check no range: they rely on the
// value having come from the list that openChoice built for the same key.
void SettingsScreenState::applyChoice(const QString &key, const QVariant &value)
{
    SettingsService *s = m_deps.settings;
    // A language code does not convert to a useful number, so the language branch reads value
    // itself and leaves n alone.
    const int n = value.toInt();
    if (s && key == QLatin1String("preBuffer"))
        s->setPreBufferDuration(Settings::PreBufferDuration(n));
    else if (s && key == QLatin1String("playbackBuffer"))
        s->setPlaybackBufferDuration(Settings::PlaybackBufferDuration(n));
    else if (s && key == QLatin1String("aspectRatio"))
        s->setAspectRatio(Settings::AspectRatioMode(n));
    else if (s && key == QLatin1String("seek"))
        s->setSeekDuration(Settings::SeekDuration(n));
    else if (s && key == QLatin1String("streamFormat"))
        s->setStreamFormat(Settings::StreamFormat(n));
    else if (s && key == QLatin1String("epgRefresh"))
        s->setEpgRefreshInterval(Settings::EpgRefreshInterval(n));
    else if (s && key == QLatin1String("epgOffset"))
        s->setEpgTimeOffset(n);
    else if (s && key == QLatin1String("liveEngine"))
        s->setLivePlayerEngine(Settings::PlayerEngine(n));
    else if (s && key == QLatin1String("vodEngine"))
        s->setVodPlayerEngine(Settings::PlayerEngine(n));
    else if (s && (key == QLatin1String("audioLanguage") || key == QLatin1String("subtitleLanguage"))) {
        const QString code = value.toString();
        // Picking "en" stores "en", while picking the entry with an empty code stores nullopt,
        // which clears the preference.
        const std::optional<QString> stored = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
        if (key == QLatin1String("audioLanguage"))
            s->setPreferredAudioLanguage(stored);
        else
            s->setPreferredSubtitleLanguage(stored);
    } else if (m_deps.theme && key == QLatin1String("interfaceScale"))
        m_deps.theme->setInterfaceScale(AppInterfaceScale(n));
    else if (m_deps.theme && key == QLatin1String("theme"))
        m_deps.theme->setTheme(AppTheme(n));
    else if (m_deps.animation && key == QLatin1String("animationSpeed"))
        m_deps.animation->setSpeed(AnimationSpeed(n));
}
