/*
 * Produces the display texts and the show-or-hide rules for catalogue tiles and detail pages. The
 * free functions keep no state between calls, and a missing rating travels through them as an
 * empty optional. The QML singleton turns a QVariant rating into that optional with ratingOf and
 * then calls the function of the same name, so C++ and QML follow one rule.
 */
#include "presentation/widgets/browse/catalogue_marks.h"

#include <QJSEngine>
#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace CatalogueMarks {

// Rounds on the decimal digits as text, since binary arithmetic could tip a half the wrong way.
// The sign is set aside first, so halves move away from zero: -7.35 at one decimal gives "-7.4".
// NaN and infinity come out as zero.
QString fixedHalfUp(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::number(0.0, 'f', decimals);
    // The shortest decimal form that reads back as the same double: what the user typed or
    // what a catalogue stored (7.35, not 7.34999...).
    QString digits = QString::number(std::abs(value), 'f', QLocale::FloatingPointShortest);
    const bool negative = value < 0;
    const qsizetype point = digits.indexOf(u'.');
    QString whole = point < 0 ? digits : digits.left(point);
    QString fraction = point < 0 ? QString() : digits.mid(point + 1);
    bool roundUp = false;
    // Only the first dropped digit decides. For 7.35 at one decimal the fraction "35" has '5' at
    // index 1, so it is cut to "3" and rounded up, giving "7.4".
    if (fraction.size() > decimals) {
        roundUp = fraction.at(decimals) >= u'5';
        fraction.truncate(decimals);
    }
    fraction = fraction.leftJustified(decimals, u'0');
    QString all = whole + fraction;
    if (roundUp) {
        // Adds one to the last kept digit and carries through nines. 9.96 at one decimal becomes
        // "99", then "00", and the carry left over puts a "1" in front: "100", shown as "10.0".
        qsizetype i = all.size() - 1;
        while (i >= 0) {
            if (all.at(i) == u'9') {
                all[i] = u'0';
                --i;
                continue;
            }
            all[i] = QChar(all.at(i).unicode() + 1);
            break;
        }
        if (i < 0)
            all.prepend(u'1');
    }
    // Splits from the right because a carry may have made the whole part one digit longer.
    whole = all.left(all.size() - decimals);
    fraction = all.right(decimals);
    QString out = whole;
    if (decimals > 0)
        out += u'.' + fraction;
    // A value that rounds to zero loses its sign: -0.04 at one decimal gives "0.0", not "-0.0".
    const bool zero = !out.contains(QRegularExpression(QStringLiteral("[1-9]")));
    return negative && !zero ? u'-' + out : out;
}

std::optional<double> parseNumber(const QString &text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

QString ratingText(double rating)
{
    // The test is on the unrounded value, so 9.96 takes the decimal path and reads "10.0", while
    // 10 reads "10".
    if (rating == std::floor(rating))
        return QString::number(qint64(rating));
    return fixedHalfUp(rating, 1);
}

QString releaseYear(const QString &releaseText)
{
    return releaseText.left(4);
}

QString fullDate(const QDate &date)
{
    static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Must come before the month lookup: an invalid date has month 0, which would index before the
    // table.
    if (!date.isValid())
        return QString();
    return QStringLiteral("%1 %2 %3")
        .arg(date.day())
        .arg(QLatin1String(kMonths[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'));
}

// Differs from metaRowShown for a rating of 0 without a release text: the badge stays hidden while
// the row shows.
bool mediaBadgeShown(const QString &releaseText, std::optional<double> rating)
{
    return !releaseText.isEmpty() || (rating && *rating > 0);
}

bool metaRowShown(const QString &releaseText, std::optional<double> rating)
{
    return !releaseText.isEmpty() || rating.has_value();
}

bool metaRowSeparator(const QString &releaseText, std::optional<double> rating)
{
    return !releaseText.isEmpty() && rating.has_value();
}

HeartLayers heartLayers(bool favourite, bool hovered, bool focused)
{
    const bool shown = hovered || focused;
    HeartLayers layers;
    layers.filledBadge = favourite;
    layers.filledButton = favourite && shown;
    layers.outlineButton = !favourite && shown;
    return layers;
}

QStringList parseList(const QString &text)
{
    QStringList out;
    if (text.trimmed().isEmpty())
        return out;
    for (const QString &piece : text.split(u',')) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

bool hasContent(const QString &text)
{
    return !text.trimmed().isEmpty();
}

QString castText(const QString &cast)
{
    // Blank names are dropped before the cut, so they do not use up any of the kCastShown places.
    return parseList(cast).mid(0, kCastShown).join(QStringLiteral(", "));
}

bool progressShown(double progress)
{
    return progress > 0;
}

bool progressWatched(double progress)
{
    return progress >= 0.95;
}

// Both bounds are exclusive. At exactly 0.95 progressWatched takes over, so the two are never true
// together.
bool progressBadge(double progress, bool badgeWanted)
{
    return badgeWanted && progress > 0.05 && progress < 0.95;
}

} // namespace CatalogueMarks

CatalogueMarksQml *CatalogueMarksQml::create(QQmlEngine *, QJSEngine *)
{
    // One instance serves every call. C++ ownership keeps the engine from deleting it, which would
    // leave this static pointer dangling.
    static auto *marks = new CatalogueMarksQml;
    QJSEngine::setObjectOwnership(marks, QJSEngine::CppOwnership);
    return marks;
}

// Zero passes as a real rating, while a value that does not convert to a number counts as none.
std::optional<double> CatalogueMarksQml::ratingOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    bool ok = false;
    const double rating = value.toDouble(&ok);
    if (!ok || std::isnan(rating) || rating < 0)
        return std::nullopt;
    return rating;
}

bool CatalogueMarksQml::mediaBadgeShown(const QString &releaseText, const QVariant &rating) const
{
    return CatalogueMarks::mediaBadgeShown(releaseText, ratingOf(rating));
}

bool CatalogueMarksQml::metaRowShown(const QString &releaseText, const QVariant &rating) const
{
    return CatalogueMarks::metaRowShown(releaseText, ratingOf(rating));
}

bool CatalogueMarksQml::metaRowSeparator(const QString &releaseText, const QVariant &rating) const
{
    return CatalogueMarks::metaRowSeparator(releaseText, ratingOf(rating));
}

QVariantMap CatalogueMarksQml::heartLayers(bool favourite, bool hovered, bool focused) const
{
    const CatalogueMarks::HeartLayers l = CatalogueMarks::heartLayers(favourite, hovered, focused);
    // QML reads these keys by name, so a renamed key would be undefined there.
    return {{QStringLiteral("filledBadge"), l.filledBadge},
            {QStringLiteral("filledButton"), l.filledButton},
            {QStringLiteral("outlineButton"), l.outlineButton}};
}
