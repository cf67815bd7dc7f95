#pragma once

#include "core/services/focus/back_key_rule.h"
#include "presentation/widgets/browse/mobile_filter_state.h"

#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The narrow-screen catalogue layout: title bar (back, search), control bar (category, filters,
// optional guide grid), count line and the owner's items. The owner passes categories, the
// item count, the loading flag and its filters; choices come back through the signals. Keys
// move through the two bars; Down from the control bar hands the focus to the owner's content
// (contentFocusRequested), and Up from the first row (or focusControlBar()) comes back; the
// focus never stays on items that are hidden (none, or loading). On an item, select acts on
// the release: before 500 ms it activates the item, a hold of 500 ms long-presses it instead.
// A back key anywhere asks the owner to leave (backRequested), by the one back-key rule.
class MobileCategoryLayoutController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY inputsChanged)
    Q_PROPERTY(QStringList categoryNames READ categoryNames WRITE setCategoryNames NOTIFY inputsChanged)
    Q_PROPERTY(QVariantList categoryCounts READ categoryCounts WRITE setCategoryCounts NOTIFY inputsChanged)
    Q_PROPERTY(int selectedCategoryIndex READ selectedCategoryIndex WRITE setSelectedCategoryIndex NOTIFY inputsChanged)
    Q_PROPERTY(int itemCount READ itemCount WRITE setItemCount NOTIFY inputsChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY inputsChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage WRITE setEmptyMessage NOTIFY inputsChanged)
    Q_PROPERTY(MobileFilterState filterState READ filterState WRITE setFilterState NOTIFY inputsChanged)
    // The kind handed to the filter sheet (the live browser passes Live).
    Q_PROPERTY(ContentFilterTypes::Value contentType READ contentType WRITE setContentType NOTIFY inputsChanged)
    Q_PROPERTY(bool hasGridButton READ hasGridButton WRITE setHasGridButton NOTIFY inputsChanged)
    Q_PROPERTY(bool listInLandscape READ listInLandscape WRITE setListInLandscape NOTIFY inputsChanged)
    Q_PROPERTY(bool gridInPortrait READ gridInPortrait WRITE setGridInPortrait NOTIFY inputsChanged)
    Q_PROPERTY(int portraitColumns READ portraitColumns WRITE setPortraitColumns NOTIFY inputsChanged)
    Q_PROPERTY(int landscapeColumns READ landscapeColumns WRITE setLandscapeColumns NOTIFY inputsChanged)
    Q_PROPERTY(bool portrait READ portrait WRITE setPortrait NOTIFY inputsChanged)

    Q_PROPERTY(QString categoryButtonText READ categoryButtonText NOTIFY inputsChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY inputsChanged)
    Q_PROPERTY(bool hasActiveFilters READ hasActiveFilters NOTIFY inputsChanged)
    Q_PROPERTY(bool listMode READ listMode NOTIFY inputsChanged)
    Q_PROPERTY(int columns READ columns NOTIFY inputsChanged)
    Q_PROPERTY(Zone zone READ zone NOTIFY focusChanged)
    // In the title bar 0 back, 1 search; in the control bar 0 category, 1 filters, 2 grid.
    Q_PROPERTY(int focusedButton READ focusedButton NOTIFY focusChanged)

public:
    enum Zone { TitleBar, ControlBar, Content };
    Q_ENUM(Zone)

    static constexpr int kSelectHoldMs = 500;

    explicit MobileCategoryLayoutController(QObject *parent = nullptr);

    QString title() const { return m_title; }
    void setTitle(const QString &v);
    QStringList categoryNames() const { return m_names; }
    void setCategoryNames(const QStringList &v);
    QVariantList categoryCounts() const { return m_counts; }
    void setCategoryCounts(const QVariantList &v);
    int selectedCategoryIndex() const { return m_selected; }
    void setSelectedCategoryIndex(int v);
    int itemCount() const { return m_itemCount; }
    void setItemCount(int v);
    bool isLoading() const { return m_loading; }
    void setIsLoading(bool v);
    QString emptyMessage() const { return m_empty; }
    void setEmptyMessage(const QString &v);
    MobileFilterState filterState() const { return m_filters; }
    void setFilterState(const MobileFilterState &v);
    ContentFilterType contentType() const { return m_type; }
    void setContentType(ContentFilterType v);
    bool hasGridButton() const { return m_grid; }
    void setHasGridButton(bool v);
    bool listInLandscape() const { return m_listInLandscape; }
    void setListInLandscape(bool v);
    bool gridInPortrait() const { return m_gridInPortrait; }
    void setGridInPortrait(bool v);
    int portraitColumns() const { return m_portraitColumns; }
    void setPortraitColumns(int v);
    int landscapeColumns() const { return m_landscapeColumns; }
    void setLandscapeColumns(int v);
    bool portrait() const { return m_portrait; }
    void setPortrait(bool v);

    QString categoryButtonText() const;
    QString countText() const;
    bool hasActiveFilters() const { return m_filters.hasActiveFilters(); }
    bool listMode() const;
    int columns() const;
    Zone zone() const { return m_zone; }
    int focusedButton() const { return m_button; }

    // Keys while the focus is in one of the bars; true when handled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    // Keys of the items (before the list's or grid's own navigation); `currentIndex` is the
    // view's current item. True when handled.
    Q_INVOKABLE bool handleContentKey(int key, bool autoRepeat, bool released, int currentIndex);
    Q_INVOKABLE void focusControlBar();
    // Button actions (taps and select).
    Q_INVOKABLE void pressBack();
    Q_INVOKABLE void pressSearch();
    Q_INVOKABLE void pressCategory();
    Q_INVOKABLE void pressFilter();
    Q_INVOKABLE void pressGrid();
    // "Clear filters": one filterChanged with the cleared state.
    Q_INVOKABLE void clearFilters();
    // The filter sheet's Apply: the whole state goes to the owner.
    Q_INVOKABLE void applyFilters(const MobileFilterState &state);
    // The category sheet's choice.
    Q_INVOKABLE void chooseCategory(int index);

signals:
    void inputsChanged();
    void focusChanged();
    // The title bar's back arrow.
    void backPressed();
    // A back key (its press and release both came to the layout).
    void backRequested();
    void itemActivated(int index);
    void itemLongPressed(int index);
    void searchPressed();
    void gridPressed();
    void categoryOverlayRequested();
    void filterOverlayRequested();
    void contentFocusRequested();
    void categorySelected(int index);
    void filterChanged(const MobileFilterState &state);

private:
    void setFocus(Zone zone, int button);
    bool handleBack(int key, bool autoRepeat, bool released);
    void leaveHiddenContent();

    QString m_title;
    QStringList m_names;
    QVariantList m_counts;
    int m_selected = 0;
    int m_itemCount = 0;
    bool m_loading = false;
    QString m_empty;
    MobileFilterState m_filters;
    ContentFilterType m_type = ContentFilterType::Vod;
    bool m_grid = false;
    bool m_listInLandscape = true;
    bool m_gridInPortrait = false;
    int m_portraitColumns = 3;
    int m_landscapeColumns = 5;
    bool m_portrait = true;
    Zone m_zone = ControlBar;
    int m_button = 0;
    BackKeyRule m_back;
    // The long press of the held select key: the item it was pressed on.
    void fireSelectHold();

    QTimer m_selectHold;
    int m_selectIndex = -1;
    // The select key's press (KeyTime's milliseconds): held or not is told by the keys' times.
    qint64 m_selectPressedAt = 0;
};
