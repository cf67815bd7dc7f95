#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <optional>

// The lower and upper bound a range filter dialog hands back; a side of none has no bound.
struct RangeFilterResult {
    std::optional<double> min;
    std::optional<double> max;
    bool operator==(const RangeFilterResult &) const = default;
};

// The range filter dialog (RangeFilterDialog.qml draws it): a minimum and a maximum for the
// rating (0 to 10 in steps of 0.5) or the release year (1900 to 2100 in steps of 1), four rows
// (minimum, maximum, "Clear", "Apply") moved by the remote, Left and Right stepping a bound,
// select typing one. It finishes with a result ("Apply": each bound, none where it is the
// default; "Clear": both none) or with none (dismissed).
class RangeFilterDialogController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool open READ isOpen NOTIFY openChanged)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor accentColor READ accentColor NOTIFY changed)
    Q_PROPERTY(QString minText READ minText NOTIFY changed)
    Q_PROPERTY(QString maxText READ maxText NOTIFY changed)
    // 0 minimum, 1 maximum, 2 "Clear", 3 "Apply".
    Q_PROPERTY(int focusedRow READ focusedRow NOTIFY changed)
    Q_PROPERTY(bool textMode READ textMode NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    // The characters an entry field lets through: digits for years, digits and "." for ratings.
    Q_PROPERTY(QString inputPattern READ inputPattern NOTIFY changed)

public:
    enum Kind { Rating, Year };
    Q_ENUM(Kind)
    enum Row { MinRow = 0, MaxRow = 1, ClearRow = 2, ApplyRow = 3 };
    Q_ENUM(Row)

    explicit RangeFilterDialogController(QObject *parent = nullptr);

    // Opens on the caller's bounds (none: the kind's default). Bounds outside the range are
    // brought into it: the lower one into the kind's limits, the upper one between the lower
    // one and the top.
    void show(const QString &title, Kind kind, std::optional<double> currentMin,
              std::optional<double> currentMax, const QColor &accent = QColor());
    // QML: a null or undefined bound is none.
    Q_INVOKABLE void openWith(const QString &title, int kind, const QVariant &currentMin,
                          const QVariant &currentMax, const QColor &accent = QColor());

    bool isOpen() const { return m_open; }
    Kind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString icon() const { return m_kind == Rating ? QStringLiteral("star") : QStringLiteral("calendar"); }
    QColor accentColor() const { return m_accent; }
    QString minText() const { return m_minText; }
    QString maxText() const { return m_maxText; }
    int focusedRow() const { return m_row; }
    bool textMode() const { return m_textMode; }
    QString hint() const;
    QString inputPattern() const;
    double minValue() const { return m_min; }
    double maxValue() const { return m_max; }
    double defaultMin() const { return m_kind == Rating ? 0.0 : 1900.0; }
    double defaultMax() const { return m_kind == Rating ? 10.0 : 2100.0; }
    double step() const { return m_kind == Rating ? 0.5 : 1.0; }

    // A bound as shown: one decimal (half up) for ratings, the whole number for years.
    QString format(double value) const;

    // The keys of the dialog's own node (entry fields see theirs first). True when handled.
    Q_INVOKABLE bool handleKey(int key, bool autoRepeat, bool released);
    // The text of the row's entry field as typed.
    Q_INVOKABLE void setEditText(int row, const QString &text);
    Q_INVOKABLE void focusRow(int row);
    Q_INVOKABLE void incrementMin();
    Q_INVOKABLE void decrementMin();
    Q_INVOKABLE void incrementMax();
    Q_INVOKABLE void decrementMax();
    Q_INVOKABLE void enterTextMode();
    Q_INVOKABLE void exitTextMode();
    Q_INVOKABLE void apply();
    Q_INVOKABLE void clear();
    Q_INVOKABLE void dismiss();

    // The result of the last close: a RangeFilterResult, or none after a dismissal.
    std::optional<RangeFilterResult> lastResult() const { return m_result; }

signals:
    void openChanged();
    void changed();
    // Text mode started on a row: its entry field takes the focus with the whole text selected.
    void editStarted(int row);
    // Text mode ended: the dialog's own node takes the focus again.
    void editEnded();
    // {min, max} (null for none) after "Apply" or "Clear"; null after a dismissal.
    void finished(const QVariant &result);

private:
    void parseMin();
    void parseMax();
    void writeTexts();
    void finish(std::optional<RangeFilterResult> result);
    bool handleTextModeKey(int key, bool autoRepeat);
    bool handleRowKey(int key, bool autoRepeat);

    bool m_open = false;
    Kind m_kind = Rating;
    QString m_title;
    QColor m_accent;
    double m_min = 0;
    double m_max = 10;
    QString m_minText;
    QString m_maxText;
    int m_row = MinRow;
    bool m_textMode = false;
    std::optional<RangeFilterResult> m_result;
};

Q_DECLARE_METATYPE(RangeFilterResult)
