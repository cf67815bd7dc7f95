#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

// The narrow-screen category sheet: search the categories by name, move a highlight through
// the matches, choose one. Choices are reported by their index in the full list.
class CategoryOverlayController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList categoryNames READ categoryNames NOTIFY categoriesChanged)
    // One entry per category: a number, or null when the owner has no count.
    Q_PROPERTY(QVariantList categoryCounts READ categoryCounts NOTIFY categoriesChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY categoriesChanged)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY focusedIndexChanged)
    Q_PROPERTY(QString searchText READ searchText NOTIFY filterChanged)
    // Positions into the full list that match the search, in category order.
    Q_PROPERTY(QVariantList filteredIndices READ filteredIndices NOTIFY filterChanged)
    Q_PROPERTY(QString countText READ countText NOTIFY filterChanged)
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)

public:
    static inline const QString kTitle = QStringLiteral("Select Category");
    static inline const QString kNoMatch = QStringLiteral("No categories found");

    explicit CategoryOverlayController(QObject *parent = nullptr);

    QString title() const { return kTitle; }
    QStringList categoryNames() const { return m_names; }
    QVariantList categoryCounts() const { return m_counts; }
    int selectedIndex() const { return m_selected; }
    int focusedIndex() const { return m_focused; }
    QString searchText() const { return m_search; }
    QVariantList filteredIndices() const;
    QString countText() const;
    bool isOpen() const { return m_open; }
    const QList<int> &filtered() const { return m_filtered; }

    // Opens with an empty search, the highlight on the chosen category.
    Q_INVOKABLE void openWith(const QStringList &names, const QVariantList &counts, int selectedIndex);
    Q_INVOKABLE void close();
    Q_INVOKABLE void setSearchText(const QString &text);
    // Key-down of Escape/back closes; Up/Down move through the matches; Enter/Select chooses
    // the highlighted category when it is one of the matches. Repeats and key-ups are ignored.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    // A tap on the entry of category `index`.
    Q_INVOKABLE void choose(int index);
    Q_INVOKABLE bool isFiltered(int index) const { return m_filtered.contains(index); }

signals:
    void categoriesChanged();
    void focusedIndexChanged();
    void filterChanged();
    void openChanged();
    // Reported right before the sheet closes.
    void categorySelected(int index);
    void closed();

private:
    void updateFiltered();
    void setFocused(int index);

    QStringList m_names;
    QVariantList m_counts;
    int m_selected = 0;
    int m_focused = 0;
    QString m_search;
    QList<int> m_filtered;
    bool m_open = false;
};
