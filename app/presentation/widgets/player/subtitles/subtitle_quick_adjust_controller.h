#pragma once

#include "core/services/player/subtitle_settings.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The subtitle quick-adjust panel (SubtitleQuickAdjustPanel.qml draws it): size, position,
// background switch and opacity of the subtitles, changed while the video plays. Every change
// is a new settings record handed to the screen at once; closing (Done, Back, Escape,
// Backspace) hands over the shown settings to be stored. The cursor counts the shown controls:
// 0 Size, 1 Position, 2 Background, 3 Opacity (only while the background is on), 4 Reset,
// 5 Done.
class SubtitleQuickAdjustController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)
    Q_PROPERTY(int controlIndex READ controlIndex NOTIFY changed)
    Q_PROPERTY(int controlCount READ controlCount NOTIFY changed)
    // The control number the cursor marks (0..5).
    Q_PROPERTY(int focusedControl READ focusedControl NOTIFY changed)
    Q_PROPERTY(bool backgroundOn READ backgroundOn NOTIFY changed)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(double position READ position NOTIFY changed)
    Q_PROPERTY(double backgroundOpacity READ backgroundOpacity NOTIFY changed)
    Q_PROPERTY(QString sizeText READ sizeText NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString opacityText READ opacityText NOTIFY changed)
    Q_PROPERTY(double positionMin READ positionMin CONSTANT)
    Q_PROPERTY(double positionMax READ positionMax NOTIFY changed)
    Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)

public:
    enum Control { Size = 0, Position = 1, Background = 2, Opacity = 3, Reset = 4, Done = 5 };
    Q_ENUM(Control)

    static constexpr double kMinFontSize = 0.5;
    static constexpr double kMaxFontSize = 2.0;
    static constexpr double kFontStep = 0.05;
    static constexpr double kMinPosition = 8.0;
    static constexpr double kPositionStep = 8.0;
    // External subtitles place paddingBottom per cent of the height and stop moving at 30 %.
    static constexpr double kMaxExternalPosition = 30.0;
    static constexpr double kMinOpacity = 0.1;
    static constexpr double kMaxOpacity = 1.0;
    static constexpr double kOpacityStep = 0.1;
    static constexpr double kBackgroundOnOpacity = 0.7;

    explicit SubtitleQuickAdjustController(QObject *parent = nullptr);

    // Shows the panel over `settings`; `external`: the external placement's position range.
    void open(const SubtitleSettings &settings, bool external, const QColor &accent);
    void setOnSettingsChanged(std::function<void(const SubtitleSettings &)> callback);
    // Stores the settings and removes the panel (the screen's operation).
    void setOnClose(std::function<void()> callback);
    // The screen removed the panel.
    void hide();

    bool shown() const { return m_shown; }
    const SubtitleSettings &settings() const { return m_settings; }
    int controlIndex() const { return m_controlIndex; }
    int controlCount() const { return backgroundOn() ? 6 : 5; }
    int focusedControl() const { return actualControlIndex(m_controlIndex); }
    bool backgroundOn() const { return m_settings.backgroundOpacity > 0; }
    double fontSize() const { return m_settings.fontSize; }
    double position() const { return m_settings.paddingBottom; }
    double backgroundOpacity() const { return m_settings.backgroundOpacity; }
    QString sizeText() const;
    QString positionText() const;
    QString opacityText() const;
    double positionMin() const { return kMinPosition; }
    // Half the view's height, or 30 with external subtitles.
    double positionMax() const;
    double viewHeight() const { return m_viewHeight; }
    void setViewHeight(double height);
    QColor accentColor() const { return m_accent; }

    int actualControlIndex(int cursor) const;
    int visualControlIndex(int control) const;

    // Key-down events only act; true when handled.
    Q_INVOKABLE bool handleKey(int key, bool released, bool autoRepeat);

    Q_INVOKABLE void adjustFontSize(double delta);
    Q_INVOKABLE void adjustPosition(double delta);
    Q_INVOKABLE void adjustBackgroundOpacity(double delta);
    Q_INVOKABLE void toggleBackground();
    Q_INVOKABLE void resetToDefaults();
    Q_INVOKABLE void saveAndClose();
    // Slider drags: the value as dragged, clamped to the slider's range.
    Q_INVOKABLE void setFontSize(double value);
    Q_INVOKABLE void setPosition(double value);
    Q_INVOKABLE void setBackgroundOpacity(double value);
    // A pointer on a control puts the cursor there.
    Q_INVOKABLE void focusControl(int control);

signals:
    void shownChanged();
    void changed();

private:
    void apply(const SubtitleSettings &settings);
    void clampCursor();

    bool m_shown = false;
    bool m_external = false;
    SubtitleSettings m_settings;
    int m_controlIndex = 0;
    double m_viewHeight = 0;
    QColor m_accent = QColor(0x9C, 0x27, 0xB0);
    std::function<void(const SubtitleSettings &)> m_onSettingsChanged;
    std::function<void()> m_onClose;
};
