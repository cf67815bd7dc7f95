#pragma once

#include "presentation/widgets/browse/mobile_filter_state.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The narrow-screen filter sheet: a working copy of the caller's filters, five focusable
// sections (favourites; HD or rating; guide or year; sort; the footer) and their keys. The
// caller hears of the edited state only through `applied`, right before the sheet closes.
class MobileFilterOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ContentFilterTypes::Value contentType READ contentType WRITE setContentType NOTIFY stateChanged)
    Q_PROPERTY(MobileFilterState state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(int focusedSection READ focusedSection NOTIFY focusChanged)
    // 0 "Clear All", 1 "Apply Filters".
    Q_PROPERTY(int focusedButton READ focusedButton NOTIFY focusChanged)
    // [{title, subtitle, icon, isSwitch, on}] in section order (the footer excluded).
    Q_PROPERTY(QVariantList sections READ sections NOTIFY stateChanged)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY stateChanged)

public:
    static constexpr int kSectionCount = 5;
    static constexpr int kFooter = kSectionCount - 1;

    explicit MobileFilterOverlayController(QObject *parent = nullptr);

    // [{key, label}] of a kind, in order.
    Q_INVOKABLE static QVariantList sortOptions(ContentFilterTypes::Value type);
    static QString sortLabel(ContentFilterType type, const std::optional<QString> &sortBy);
    static QString ratingText(const MobileFilterState &s);
    static QString yearText(const MobileFilterState &s);
    Q_INVOKABLE static MobileFilterState clearedState() { return MobileFilterState(); }

    ContentFilterType contentType() const { return m_type; }
    void setContentType(ContentFilterType type);
    MobileFilterState state() const { return m_state; }
    bool isOpen() const { return m_open; }
    int focusedSection() const { return m_section; }
    int focusedButton() const { return m_button; }
    QVariantList sections() const;
    bool hasActiveFilters() const { return m_state.hasActiveFilters(); }

    // Opens on a copy of `state` with the favourites section and "Apply Filters" marked.
    Q_INVOKABLE void openWith(const MobileFilterState &state, ContentFilterTypes::Value type);
    Q_INVOKABLE void close();
    // Key events that reach the sheet; true when handled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    // Taps: a row's action, a switch set to a value, the footer buttons.
    Q_INVOKABLE void activateSection(int section);
    Q_INVOKABLE void setSwitch(int section, bool on);
    Q_INVOKABLE void clearAll();
    Q_INVOKABLE void apply();
    // Picker results.
    Q_INVOKABLE void chooseSort(const QString &key);
    Q_INVOKABLE void setYearRange(const QVariant &minYear, const QVariant &maxYear);
    Q_INVOKABLE void setRatingRange(const QVariant &minRating, const QVariant &maxRating);

signals:
    void stateChanged();
    void openChanged();
    void focusChanged();
    void applied(const MobileFilterState &state);
    void closed();
    // The view scrolls the section into view (also when it did not move).
    void scrollToSection(int section);
    void sortPickerRequested();
    void yearPickerRequested();
    void ratingPickerRequested();

private:
    void setState(const MobileFilterState &s);
    void setFocus(int section, int button);

    ContentFilterType m_type = ContentFilterType::Vod;
    MobileFilterState m_state;
    bool m_open = false;
    bool m_backDown = false;
    int m_section = 0;
    int m_button = 1;
};
