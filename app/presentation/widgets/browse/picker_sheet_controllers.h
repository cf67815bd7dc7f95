#pragma once

#include <QDate>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <functional>

// The sort picker: one option per row; select reports the focused row's key and leaves the
// closing to the caller.
class SortPickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList options READ options NOTIFY changed)
    Q_PROPERTY(QString currentSort READ currentSort NOTIFY changed)
    Q_PROPERTY(int focusedIndex READ focusedIndex NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

public:
    explicit SortPickerController(QObject *parent = nullptr);

    QVariantList options() const { return m_options; }
    QString currentSort() const { return m_current; }
    int focusedIndex() const { return m_focused; }
    bool isOpen() const { return m_open; }

    // options: [{key, label}]. Focus on the current choice, else the first row.
    Q_INVOKABLE void openWith(const QVariantList &options, const QString &currentSort);
    Q_INVOKABLE void close();
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    Q_INVOKABLE void choose(int row);

signals:
    void changed();
    void selected(const QString &key);
    void closed();

private:
    QVariantList m_options;
    QString m_current;
    int m_focused = 0;
    bool m_open = false;
};

// The rating and year range sheets: the range row moves the lower or the upper bound, "Clear"
// reports no bounds, "Apply" the shown ones; both close the sheet.
class RangePickerController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString hintText READ hintText NOTIFY changed)
    Q_PROPERTY(double lower READ lower NOTIFY changed)
    Q_PROPERTY(double upper READ upper NOTIFY changed)
    Q_PROPERTY(QString lowerText READ lowerText NOTIFY changed)
    Q_PROPERTY(QString upperText READ upperText NOTIFY changed)
    Q_PROPERTY(double limitMin READ limitMin NOTIFY changed)
    Q_PROPERTY(double limitMax READ limitMax NOTIFY changed)
    Q_PROPERTY(int divisions READ divisions NOTIFY changed)
    Q_PROPERTY(double step READ step NOTIFY changed)
    // 0 the range, 1 "Clear", 2 "Apply".
    Q_PROPERTY(int focusedElement READ focusedElement NOTIFY changed)
    Q_PROPERTY(bool editingMin READ editingMin NOTIFY changed)
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)

public:
    enum Kind { Rating, Year };
    Q_ENUM(Kind)

    explicit RangePickerController(QObject *parent = nullptr);

    Kind kind() const { return m_kind; }
    void setKind(Kind k);
    QString title() const;
    QString hintText() const;
    double lower() const { return m_lower; }
    double upper() const { return m_upper; }
    QString lowerText() const { return format(m_lower); }
    QString upperText() const { return format(m_upper); }
    double limitMin() const;
    double limitMax() const;
    int divisions() const;
    double step() const { return m_kind == Rating ? 0.5 : 1.0; }
    int focusedElement() const { return m_focused; }
    bool editingMin() const { return m_editingMin; }
    bool isOpen() const { return m_open; }

    // The year sheet's current year (default: the local clock's, read when it opens).
    void setYearSource(std::function<int()> source) { m_yearSource = std::move(source); }

    // Opens with the caller's bounds (null: the limit). Bounds outside the range are brought
    // into it: the lower one into the limits, the upper one between the lower one and the top.
    Q_INVOKABLE void openWith(const QVariant &lower, const QVariant &upper);
    Q_INVOKABLE void close();
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    Q_INVOKABLE void clear();
    Q_INVOKABLE void apply();
    // A slider drag (years at the nearest whole year, halves up).
    Q_INVOKABLE void setFromSlider(double lower, double upper);
    Q_INVOKABLE QString format(double value) const;

signals:
    void changed();
    // Both null after "Clear"; both set after "Apply".
    void selected(const QVariant &lower, const QVariant &upper);
    void closed();

private:
    void stepBound(int direction);

    Kind m_kind = Rating;
    double m_lower = 0;
    double m_upper = 10;
    int m_currentYear = 2026;
    int m_focused = 0;
    bool m_editingMin = true;
    bool m_open = false;
    std::function<int()> m_yearSource;
};
