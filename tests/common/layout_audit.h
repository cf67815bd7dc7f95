#pragma once

// What a machine can check about a drawn screen, from its item tree and its pixels:
//  - a text's painted extent stays inside its box (a text that elides is cut, not overflowing);
//    a text is not cut at the top or bottom by a fixed clipping box;
//  - a wrapped text breaks words only between them;
//  - named labels that must show whole are not elided;
//  - the texts of two sibling parts do not overlap;
//  - every focus mark lies whole inside the window and inside each clipping view around it,
//    and no floating message (snack bar) covers it;
//  - nothing of a clipping view's content is drawn outside the view (compared on the pixels
//    the window really shows, with the content and without it).
// Each check returns one line per fault; empty: none.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStringList>
#include <QtTest>

#include <functional>

namespace testsupport::layout {

inline constexpr qreal kTolerance = 1.5;

inline QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Shown: visible, and no ancestor (nor itself) fully transparent.
inline bool drawn(const QQuickItem *item)
{
    if (!item || !item->isVisible())
        return false;
    for (const QQuickItem *i = item; i; i = i->parentItem()) {
        if (i->opacity() <= 0.01)
            return false;
    }
    return true;
}

// The window's area left to the item by its clipping ancestors (the item's own clip excluded).
inline QRectF clipRect(const QQuickItem *item)
{
    const QQuickWindow *window = item->window();
    QRectF area = window ? QRectF(QPointF(0, 0), QSizeF(window->size())) : QRectF(-1e6, -1e6, 2e6, 2e6);
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (i->clip())
            area &= sceneRect(i);
    }
    return area;
}

inline bool isText(const QQuickItem *item)
{
    return item->inherits("QQuickText");
}

inline bool isFlickable(const QQuickItem *item)
{
    return item->inherits("QQuickFlickable");
}

// "name" or the type, with the nearest named ancestor and a piece of the text.
inline QString describe(const QQuickItem *item)
{
    QString type = QString::fromLatin1(item->metaObject()->className());
    type.remove(QRegularExpression(QStringLiteral("_QMLTYPE_\\d+|_QML_\\d+")));
    QString out = item->objectName().isEmpty() ? type : item->objectName();
    for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
        if (!i->objectName().isEmpty()) {
            out += QStringLiteral(" in ") + i->objectName();
            break;
        }
    }
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        out += QStringLiteral(" \"") + text.toString().left(40) + u'"';
    return out;
}

inline QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(qRound(r.x())).arg(qRound(r.y())).arg(qRound(r.width())).arg(qRound(r.height()));
}

// Where the glyphs of a Text are painted, in its own coordinates.
inline QRectF paintedTextRect(const QQuickItem *text)
{
    const qreal lp = text->property("leftPadding").toReal();
    const qreal rp = text->property("rightPadding").toReal();
    const qreal tp = text->property("topPadding").toReal();
    const qreal bp = text->property("bottomPadding").toReal();
    const qreal cw = text->property("contentWidth").toReal();
    const qreal ch = text->property("contentHeight").toReal();
    const qreal aw = text->width() - lp - rp;
    const qreal ah = text->height() - tp - bp;
    const int h = text->property("effectiveHorizontalAlignment").toInt();
    const int v = text->property("verticalAlignment").toInt();
    qreal x = lp;
    if (h & Qt::AlignHCenter)
        x = lp + (aw - cw) / 2;
    else if (h & Qt::AlignRight)
        x = lp + aw - cw;
    qreal y = tp;
    if (v & Qt::AlignVCenter)
        y = tp + (ah - ch) / 2;
    else if (v & Qt::AlignBottom)
        y = tp + ah - ch;
    return QRectF(x, y, cw, ch);
}

inline QList<QQuickItem *> drawnItems(QQuickItem *root)
{
    QList<QQuickItem *> out;
    QList<QQuickItem *> todo{root};
    while (!todo.isEmpty()) {
        QQuickItem *item = todo.takeLast();
        if (!item || !item->isVisible() || item->opacity() <= 0.01)
            continue;
        out << item;
        todo += item->childItems();
    }
    return out;
}

// A shown text with glyphs, at least partly inside the area its clipping ancestors leave.
inline bool shownText(QQuickItem *item)
{
    if (!isText(item) || item->property("text").toString().trimmed().isEmpty())
        return false;
    return drawn(item) && sceneRect(item).intersects(clipRect(item));
}

// Texts whose glyphs reach past their box, texts cut at the top or bottom by a fixed clipping
// box, words broken inside, and labels of `whole` (objectNames) that are elided.
inline QStringList auditTexts(QQuickItem *root, const QStringList &whole = {})
{
    QStringList faults;
    for (QQuickItem *item : drawnItems(root)) {
        if (!shownText(item))
            continue;
        const qreal lp = item->property("leftPadding").toReal();
        const qreal rp = item->property("rightPadding").toReal();
        const qreal tp = item->property("topPadding").toReal();
        const qreal bp = item->property("bottomPadding").toReal();
        const qreal aw = item->width() - lp - rp;
        const qreal ah = item->height() - tp - bp;
        const qreal cw = item->property("contentWidth").toReal();
        const qreal ch = item->property("contentHeight").toReal();
        if (cw > aw + kTolerance || ch > ah + kTolerance) {
            faults << QStringLiteral("text overflows its box: %1 painted %2x%3 in %4x%5")
                          .arg(describe(item)).arg(qRound(cw)).arg(qRound(ch)).arg(qRound(aw)).arg(qRound(ah));
        }
        // Cut at the top or bottom by a clipping box that does not scroll it.
        const QRectF painted = item->mapRectToScene(paintedTextRect(item));
        for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
            if (isFlickable(i) || (i->parentItem() && isFlickable(i->parentItem())))
                break;
            if (!i->clip())
                continue;
            const QRectF box = sceneRect(i);
            if (painted.top() < box.top() - kTolerance || painted.bottom() > box.bottom() + kTolerance) {
                faults << QStringLiteral("text cut by %1: painted %2, box %3")
                              .arg(describe(item), rectText(painted), rectText(box));
            }
            break;
        }
        // Words broken inside: a line break is forced where a word is wider than the line.
        const int wrap = item->property("wrapMode").toInt();
        if ((wrap == 3 || wrap == 4) && item->property("lineCount").toInt() > 1) {
            const QFontMetricsF metrics(item->property("font").value<QFont>());
            const QStringList words = item->property("text").toString().split(QRegularExpression(QStringLiteral("\\s+")),
                                                                             Qt::SkipEmptyParts);
            for (const QString &word : words) {
                if (metrics.horizontalAdvance(word) > aw + kTolerance) {
                    faults << QStringLiteral("word broken inside: \"%1\" of %2 (%3 wide, line %4)")
                                  .arg(word, describe(item))
                                  .arg(qRound(metrics.horizontalAdvance(word)))
                                  .arg(qRound(aw));
                    break;
                }
            }
        }
        if (whole.contains(item->objectName()) && item->property("truncated").toBool())
            faults << QStringLiteral("label cut: %1").arg(describe(item));
    }
    return faults;
}

// The painted extents of the shown texts below `item`, in scene coordinates, each limited to
// the area its clipping ancestors leave.
inline QList<QRectF> textBoxes(QQuickItem *item)
{
    QList<QRectF> out;
    for (QQuickItem *i : drawnItems(item)) {
        if (!shownText(i))
            continue;
        const QRectF r = i->mapRectToScene(paintedTextRect(i)) & clipRect(i);
        if (!r.isEmpty())
            out << r;
    }
    return out;
}

// Sibling parts whose texts overlap. A sibling that covers (nearly) all of its parent is a
// layer (a background, a page, a dialog over the page), compared only inside.
inline QStringList auditOverlaps(QQuickItem *root)
{
    QStringList faults;
    for (QQuickItem *parent : drawnItems(root)) {
        const QList<QQuickItem *> children = parent->childItems();
        if (children.size() < 2)
            continue;
        const QRectF parentRect = sceneRect(parent);
        const qreal parentArea = parentRect.width() * parentRect.height();
        struct Part {
            QQuickItem *item;
            QList<QRectF> boxes;
        };
        QList<Part> parts;
        for (QQuickItem *child : children) {
            if (!drawn(child))
                continue;
            const QRectF r = sceneRect(child);
            if (parentArea > 0 && r.width() * r.height() >= 0.85 * parentArea)
                continue;
            QList<QRectF> boxes = textBoxes(child);
            if (!boxes.isEmpty())
                parts << Part{child, boxes};
        }
        for (int a = 0; a < parts.size(); ++a) {
            for (int b = a + 1; b < parts.size(); ++b) {
                bool reported = false;
                for (const QRectF &ra : std::as_const(parts[a].boxes)) {
                    for (const QRectF &rb : std::as_const(parts[b].boxes)) {
                        const QRectF both = ra & rb;
                        if (both.width() > 2 && both.height() > 2) {
                            faults << QStringLiteral("overlap: %1 and %2 at %3")
                                          .arg(describe(parts[a].item), describe(parts[b].item), rectText(both));
                            reported = true;
                            break;
                        }
                    }
                    if (reported)
                        break;
                }
            }
        }
    }
    return faults;
}

// The properties through which the screens draw their own (logical) focus.
inline bool marksFocus(const QQuickItem *item)
{
    static const char *const names[] = {"effectiveFocused", "focusedTile", "focusedEntry", "focusedRow",
                                        "focusedButton", "cardFocused", "remoteFocused", "focusedLook"};
    for (const char *name : names) {
        const QVariant v = item->property(name);
        if (v.isValid() && v.typeId() == QMetaType::Bool && v.toBool())
            return true;
    }
    // A selected or focused item that grows marks the focus too (cards, tiles); one that only
    // tints (a chosen category) does not.
    for (const char *name : {"selected", "focused"}) {
        const QVariant v = item->property(name);
        if (v.isValid() && v.typeId() == QMetaType::Bool && v.toBool() && item->scale() > 1.0)
            return true;
    }
    return false;
}

// The focus mark's whole drawing: the item and its direct children, with their transforms.
inline QRectF markRect(const QQuickItem *item)
{
    QRectF r = sceneRect(item);
    for (const QQuickItem *child : item->childItems()) {
        if (drawn(child) && child->width() > 0 && child->height() > 0)
            r |= sceneRect(child);
    }
    return r;
}

inline QList<QQuickItem *> focusMarks(QQuickItem *root)
{
    QList<QQuickItem *> marks;
    for (QQuickItem *item : drawnItems(root)) {
        if (marksFocus(item) && item->width() > 0 && item->height() > 0
            && sceneRect(item).intersects(clipRect(item)))
            marks << item;
    }
    return marks;
}

// Focus marks cut by the window or a clipping view, or covered by a floating message.
inline QStringList auditFocus(QQuickItem *root)
{
    QStringList faults;
    QList<QRectF> floating;
    for (QQuickItem *item : drawnItems(root)) {
        if (item->objectName() == QLatin1String("snackBar"))
            floating << sceneRect(item);
    }
    for (QQuickItem *mark : focusMarks(root)) {
        const QRectF r = markRect(mark);
        const QRectF area = clipRect(mark);
        if (r.left() < area.left() - 0.5 || r.top() < area.top() - 0.5 || r.right() > area.right() + 0.5
            || r.bottom() > area.bottom() + 0.5) {
            faults << QStringLiteral("focus mark cut: %1 at %2, view %3").arg(describe(mark), rectText(r), rectText(area));
        }
        for (const QRectF &f : std::as_const(floating)) {
            const QRectF both = f & r;
            if (both.width() > 1 && both.height() > 1)
                faults << QStringLiteral("snack bar %1 covers the focus mark %2 at %3")
                              .arg(rectText(f), describe(mark), rectText(r));
        }
    }
    return faults;
}

// What the window shows on the screen (the X server's pixels, not a fresh render).
inline QImage screenPixels(QQuickWindow *window)
{
    QScreen *screen = window->screen();
    return screen ? screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_RGB32) : QImage();
}

inline bool nextFrame(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    const bool ok = swapped.wait(2000) || swapped.count() > 0;
    QCoreApplication::processEvents();
    return ok;
}

// Content of clipping views drawn outside them: the pixels outside every such view must not
// change when the views' content is made transparent.
inline QStringList auditScrolledViews(QQuickItem *root)
{
    QStringList faults;
    QQuickWindow *window = root->window();
    if (!window)
        return {QStringLiteral("no window")};
    QList<QQuickItem *> views;
    for (QQuickItem *item : drawnItems(root)) {
        if (!isFlickable(item) || !item->clip())
            continue;
        const QRectF r = sceneRect(item) & clipRect(item);
        if (r.isEmpty())
            continue;
        bool nested = false;
        for (const QQuickItem *v : std::as_const(views)) {
            if (v->isAncestorOf(item))
                nested = true;
        }
        if (!nested)
            views << item;
    }
    if (views.isEmpty())
        return faults;
    nextFrame(window);
    const QImage before = screenPixels(window);
    QList<QQuickItem *> contents;
    QList<qreal> opacities;
    for (QQuickItem *view : std::as_const(views)) {
        auto *content = view->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        contents << content;
        opacities << content->opacity();
        content->setOpacity(0);
    }
    nextFrame(window);
    nextFrame(window);
    const QImage after = screenPixels(window);
    for (int i = 0; i < contents.size(); ++i)
        contents[i]->setOpacity(opacities[i]);
    nextFrame(window);
    nextFrame(window);
    // Pixels that change by themselves (a spinner, a blinking caret) are not counted.
    const QImage again = screenPixels(window);
    if (before.isNull() || before.size() != after.size() || again.size() != before.size())
        return {QStringLiteral("the window's pixels could not be read")};
    const qreal ratio = before.devicePixelRatio() > 0 ? before.devicePixelRatio() : 1.0;
    QList<QRect> inside;
    for (QQuickItem *view : std::as_const(views)) {
        const QRectF r = sceneRect(view) & clipRect(view);
        inside << QRectF(r.x() * ratio, r.y() * ratio, r.width() * ratio, r.height() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
    }
    QRect changed;
    int count = 0;
    for (int y = 0; y < before.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(after.constScanLine(y));
        const auto *c = reinterpret_cast<const QRgb *>(again.constScanLine(y));
        for (int x = 0; x < before.width(); ++x) {
            if (a[x] == b[x] || a[x] != c[x])
                continue;
            bool in = false;
            for (const QRect &r : std::as_const(inside)) {
                if (r.contains(x, y)) {
                    in = true;
                    break;
                }
            }
            if (in)
                continue;
            ++count;
            changed |= QRect(x, y, 1, 1);
        }
    }
    if (count > 0) {
        QStringList names;
        for (QQuickItem *view : std::as_const(views))
            names << describe(view) + QStringLiteral(" ") + rectText(sceneRect(view));
        faults << QStringLiteral("%1 pixels of scrolled content drawn outside the views (%2) in %3")
                      .arg(count)
                      .arg(names.join(QStringLiteral(", ")))
                      .arg(rectText(QRectF(changed)));
    }
    return faults;
}

} // namespace testsupport::layout
