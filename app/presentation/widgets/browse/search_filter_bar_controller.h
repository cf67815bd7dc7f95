#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

// The decisions of the search and filter bar. The owner keeps the search text, the active
// filter keys and the remote-control focus index and passes them in; the bar reports typing,
// submits and chip taps through the signals. Focus index scheme: with a leading button 0 is
// the button, 1 the search box and 2 + i chip i; without one 0 is the search box and 1 + i chip i.
class SearchFilterBarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasLeading READ hasLeading WRITE setHasLeading NOTIFY inputsChanged)
    // [{key, label, icon, type}], type a FilterType.
    Q_PROPERTY(QVariantList filterOptions READ filterOptions WRITE setFilterOptions NOTIFY inputsChanged)
    Q_PROPERTY(QStringList activeFilters READ activeFilters WRITE setActiveFilters NOTIFY inputsChanged)
    Q_PROPERTY(bool isFocused READ isFocused WRITE setIsFocused NOTIFY inputsChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex WRITE setFocusedIndex NOTIFY inputsChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(int searchIndex READ searchIndex NOTIFY inputsChanged)
    // The chip that has the remote focus, -1 for none.
    Q_PROPERTY(int focusedChip READ focusedChip NOTIFY inputsChanged)
    Q_PROPERTY(bool leadingFocused READ leadingFocused NOTIFY inputsChanged)

public:
    enum FilterType { Toggle, Dropdown };
    Q_ENUM(FilterType)
    // How a chip is drawn.
    enum ChipLook { Plain, Active, Highlighted };
    Q_ENUM(ChipLook)

    explicit SearchFilterBarController(QObject *parent = nullptr);

    // One chip description for the owner's option list.
    Q_INVOKABLE static QVariantMap option(const QString &key, const QString &label, const QString &icon,
                                          int type = Toggle);

    bool hasLeading() const { return m_hasLeading; }
    void setHasLeading(bool on);
    QVariantList filterOptions() const { return m_options; }
    void setFilterOptions(const QVariantList &options);
    QStringList activeFilters() const { return m_active; }
    void setActiveFilters(const QStringList &keys);
    bool isFocused() const { return m_isFocused; }
    void setIsFocused(bool on);
    int focusedIndex() const { return m_focusedIndex; }
    void setFocusedIndex(int index);
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);

    int searchIndex() const { return m_hasLeading ? 1 : 0; }
    int focusedChip() const;
    bool leadingFocused() const { return m_isFocused && m_hasLeading && m_focusedIndex == 0; }

    Q_INVOKABLE bool isChipActive(int chip) const;
    Q_INVOKABLE bool isChipFocused(int chip) const;
    // Highlighted when focused or hovered, else Active when its key is on, else Plain.
    Q_INVOKABLE static int chipLook(bool focused, bool hovered, bool active);

    // What the bar does with the keyboard focus after the owner's inputs changed:
    // {unfocusSearch: bool, focusSearch: bool, focusChip: int (-1 none)}.
    Q_INVOKABLE QVariantMap followFocus(bool searchHasFocus, bool textEditing) const;
    // The field's text after a new owner query: the query when it differs from the previous one
    // and from the field's text, else the field's text unchanged.
    Q_INVOKABLE static QString textAfterQueryChange(const QString &previousQuery, const QString &newQuery,
                                                    const QString &fieldText);

    // Input from the view.
    Q_INVOKABLE void textEdited(const QString &text);
    Q_INVOKABLE void clearPressed();
    Q_INVOKABLE void submitted();
    Q_INVOKABLE void chipTapped(int chip);

signals:
    void inputsChanged();
    void searchQueryChanged();
    void searchChanged(const QString &text);
    void searchSubmitted();
    void filterToggle(const QString &key);
    // A drop-down chip; `value` is always null.
    void dropdownTap(const QString &key, const QVariant &value);

private:
    bool m_hasLeading = false;
    QVariantList m_options;
    QStringList m_active;
    bool m_isFocused = false;
    int m_focusedIndex = 0;
    QString m_searchQuery;
};
