#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>
#include <optional>

class QQmlEngine;
class QJSEngine;

// The texts and rules of the marks on catalogue tiles and detail pages: rating texts, the
// badges' year and date, the metadata row, the favourite heart's layers, the info card's lists
// and the watch progress strip. Pure functions; the QML views only draw what they answer.
namespace CatalogueMarks {

// `value` rounded half up on its decimal form to `decimals` places ("7.35" → 7.4, "7.25" →
// 7.3, whatever the binary double is), always with that many decimals.
QString fixedHalfUp(double value, int decimals);
// A number as typed ("7.25", " 12 "); none unless the whole text is one decimal number.
std::optional<double> parseNumber(const QString &text);

// A rating: one decimal when it has a fractional part (6.04 → "6.0", 7.5 → "7.5"), none for a
// whole one (8.0 → "8").
QString ratingText(double rating);
// The year part of a release text: its first four characters (all of it when shorter).
QString releaseYear(const QString &releaseText);
// "5 Mar 2024": the day without a leading zero, the English month abbreviation, the year.
QString fullDate(const QDate &date);

// MediaBadge: shown unless there is neither a release text nor a rating above 0.
bool mediaBadgeShown(const QString &releaseText, std::optional<double> rating);
// ContentMetaRow: shown unless both are missing; the "•" between them only when both show.
bool metaRowShown(const QString &releaseText, std::optional<double> rating);
bool metaRowSeparator(const QString &releaseText, std::optional<double> rating);

// The heart of a poster tile: the filled badge of a favourite always; a tappable heart (filled
// for a favourite, outlined otherwise) only while the tile is hovered or focused.
struct HeartLayers {
    bool filledBadge = false;
    bool filledButton = false;
    bool outlineButton = false;
};
HeartLayers heartLayers(bool favourite, bool hovered, bool focused);

// Comma-separated names: trimmed, blanks dropped.
QStringList parseList(const QString &text);
// Present and not blank.
bool hasContent(const QString &text);
// The first five names of a cast, ", " between them.
QString castText(const QString &cast);
constexpr int kCastShown = 5;

// The watch progress strip: nothing at 0 or below; the watched colour from 0.95; the
// "Resume" badge (when asked for) above 0.05 and below 0.95.
bool progressShown(double progress);
bool progressWatched(double progress);
bool progressBadge(double progress, bool badgeWanted);

} // namespace CatalogueMarks

// CatalogueMarks for QML, as the singleton `CatalogueMarks` of Quillmere.Browse.
class CatalogueMarksQml : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(CatalogueMarks)
    QML_SINGLETON

public:
    static CatalogueMarksQml *create(QQmlEngine *, QJSEngine *);

    Q_INVOKABLE QString ratingText(double rating) const { return CatalogueMarks::ratingText(rating); }
    Q_INVOKABLE QString releaseYear(const QString &text) const { return CatalogueMarks::releaseYear(text); }
    Q_INVOKABLE QString fullDate(const QDateTime &at) const { return CatalogueMarks::fullDate(at.date()); }
    // A rating of none comes from QML as NaN or undefined (a negative one counts as none).
    Q_INVOKABLE bool mediaBadgeShown(const QString &releaseText, const QVariant &rating) const;
    Q_INVOKABLE bool metaRowShown(const QString &releaseText, const QVariant &rating) const;
    Q_INVOKABLE bool metaRowSeparator(const QString &releaseText, const QVariant &rating) const;
    // {filledBadge, filledButton, outlineButton}
    Q_INVOKABLE QVariantMap heartLayers(bool favourite, bool hovered, bool focused) const;
    Q_INVOKABLE QStringList parseList(const QString &text) const { return CatalogueMarks::parseList(text); }
    Q_INVOKABLE bool hasContent(const QString &text) const { return CatalogueMarks::hasContent(text); }
    Q_INVOKABLE QString castText(const QString &cast) const { return CatalogueMarks::castText(cast); }
    Q_INVOKABLE bool progressShown(double p) const { return CatalogueMarks::progressShown(p); }
    Q_INVOKABLE bool progressWatched(double p) const { return CatalogueMarks::progressWatched(p); }
    Q_INVOKABLE bool progressBadge(double p, bool wanted) const { return CatalogueMarks::progressBadge(p, wanted); }

    static std::optional<double> ratingOf(const QVariant &value);

private:
    CatalogueMarksQml() = default;
};
