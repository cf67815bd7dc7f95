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
//    the window really shows, with the content and without it);
//  - a focus mark is seen in the layer that has the keys (focusSeen), and a floating message
//    keeps clear of it and of a player's controls;
//  - names are not cut to a few letters (auditElidedNames);
//  - a small part drawn over a layer (a badge over a tile's picture) does not cover its texts.
// Each check returns one line per fault; empty: none.
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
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
        // Cut at the top or bottom by a clipping box that does not scroll it, or at the top of
        // a list that is at its start.
        const QRectF painted = item->mapRectToScene(paintedTextRect(item));
        for (const QQuickItem *i = item->parentItem(); i; i = i->parentItem()) {
            const QQuickItem *view = isFlickable(i) ? i : (i->parentItem() && isFlickable(i->parentItem())) ? i->parentItem() : nullptr;
            if (view) {
                // The first line of a list that (nearly) fits cut at the top: a list left
                // scrolled by a few pixels, with nothing more to show than that line.
                const qreal top = sceneRect(view).top();
                auto *content = view->property("contentItem").value<QQuickItem *>();
                const qreal inContent = content ? item->mapRectToItem(content, paintedTextRect(item)).top() : 1e9;
                const qreal origin = view->property("originY").toReal();
                const qreal overflow = view->property("contentHeight").toReal() - view->height();
                if (view->clip() && inContent - origin < painted.height() && overflow <= 2 * painted.height()
                    && painted.top() < top - kTolerance && painted.bottom() > top + kTolerance) {
                    faults << QStringLiteral("the first line of %1 cut at its top: %2 painted %3")
                                  .arg(describe(view), describe(item), rectText(painted));
                }
                break;
            }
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
                                        "focusedButton", "cardFocused", "remoteFocused", "focusedLook",
                                        "highlighted", "ringVisible", "isFocused", "marked", "framed",
                                        "focusedFlag", "hasFocus", "keyed"};
    for (const char *name : names) {
        const QVariant v = item->property(name);
        if (v.isValid() && v.typeId() == QMetaType::Bool && v.toBool())
            return true;
    }
    const QVariant focused = item->property("focused");
    if (focused.isValid() && focused.typeId() == QMetaType::Bool && focused.toBool())
        return true;
    // A selected item that grows marks the focus too (cards, tiles); one that only tints (a
    // chosen category) does not.
    const QVariant selected = item->property("selected");
    if (selected.isValid() && selected.typeId() == QMetaType::Bool && selected.toBool() && item->scale() > 1.0)
        return true;
    // A text field that has the keys shows its caret.
    if (item->hasActiveFocus() && (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        && item->window() && item->window()->activeFocusItem() == item)
        return true;
    return false;
}

// Items that draw a focus mark when they have the focus (whether they have it now or not).
inline bool canMarkFocus(const QQuickItem *item)
{
    static const char *const names[] = {"effectiveFocused", "focusedTile", "focusedEntry", "focusedRow",
                                        "focusedButton", "cardFocused", "remoteFocused", "focusedLook",
                                        "highlighted", "ringVisible", "isFocused", "marked", "framed",
                                        "focusedFlag", "hasFocus", "keyed", "focused"};
    for (const char *name : names) {
        const QVariant v = item->property(name);
        if (v.isValid() && v.typeId() == QMetaType::Bool)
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

// Focus marks cut by the window or a clipping view (by a pixel or more), or covered by a
// floating message. `scope`: the layer that has the keys (marks on a page under a dialog are
// hidden by it); null: everything under `root`.
inline QStringList auditFocus(QQuickItem *root, QQuickItem *scope = nullptr)
{
    QStringList faults;
    QList<QRectF> floating;
    for (QQuickItem *item : drawnItems(root)) {
        if (item->objectName() == QLatin1String("snackBar"))
            floating << sceneRect(item);
    }
    for (QQuickItem *mark : focusMarks(scope ? scope : root)) {
        const QRectF r = markRect(mark);
        const QRectF area = clipRect(mark);
        if (r.left() < area.left() - 1 || r.top() < area.top() - 1 || r.right() > area.right() + 1
            || r.bottom() > area.bottom() + 1) {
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
    // What the screen shows (a partial repaint may leave pixels behind): every view's
    // content hidden at once; what changes outside all views was drawn by one of them.
    const auto compare = [&](const QList<QQuickItem *> &owners, const QImage &a0, const QImage &b0, const QImage &c0,
                             const QString &where) {
        if (a0.isNull() || a0.size() != b0.size() || c0.size() != a0.size()) {
            faults << QStringLiteral("the window's pixels could not be read (%1)").arg(where);
            return;
        }
        const qreal ratio = a0.devicePixelRatio() > 0 ? a0.devicePixelRatio() : 1.0;
        QList<QRect> inside;
        for (QQuickItem *view : owners) {
            const QRectF v = sceneRect(view) & clipRect(view);
            inside << QRectF(v.x() * ratio, v.y() * ratio, v.width() * ratio, v.height() * ratio).toAlignedRect().adjusted(-1, -1, 1, 1);
        }
        QRect changed;
        int count = 0;
        for (int y = 0; y < a0.height(); ++y) {
            const auto *a = reinterpret_cast<const QRgb *>(a0.constScanLine(y));
            const auto *b = reinterpret_cast<const QRgb *>(b0.constScanLine(y));
            const auto *c = reinterpret_cast<const QRgb *>(c0.constScanLine(y));
            for (int x = 0; x < a0.width(); ++x) {
                if (a[x] == b[x] || a[x] != c[x])
                    continue;
                bool in = false;
                for (const QRect &r : std::as_const(inside))
                    in = in || r.contains(x, y);
                if (in)
                    continue;
                ++count;
                changed |= QRect(x, y, 1, 1);
            }
        }
        if (count > 0) {
            QStringList names;
            for (QQuickItem *view : owners)
                names << describe(view) + QStringLiteral(" ") + rectText(sceneRect(view));
            faults << QStringLiteral("%1 pixels of scrolled content drawn outside the views (%2) in %3, %4")
                          .arg(count)
                          .arg(names.join(QStringLiteral(", ")), rectText(QRectF(changed)), where);
        }
    };
    QList<QQuickItem *> contents;
    for (QQuickItem *view : std::as_const(views))
        contents << view->property("contentItem").value<QQuickItem *>();
    const auto setShown = [&](int which, bool shown) {
        for (int i = 0; i < contents.size(); ++i) {
            if (contents[i] && (which < 0 || which == i))
                contents[i]->setOpacity(shown ? 1.0 : 0.0);
        }
    };
    QList<qreal> opacities;
    for (QQuickItem *content : std::as_const(contents))
        opacities << (content ? content->opacity() : 1.0);
    const auto restore = [&] {
        for (int i = 0; i < contents.size(); ++i) {
            if (contents[i])
                contents[i]->setOpacity(opacities[i]);
        }
    };
    const auto screen = [window] {
        nextFrame(window);
        nextFrame(window);
        return screenPixels(window);
    };
    const QImage before = screen();
    setShown(-1, false);
    const QImage after = screen();
    restore();
    const QImage again = screen();
    compare(views, before, after, again, QStringLiteral("on the screen"));
    return faults;
}

// Floating messages (snack bars) shown now, in scene coordinates.
inline QList<QRectF> floatingMessages(QQuickItem *root)
{
    QList<QRectF> out;
    for (QQuickItem *item : drawnItems(root)) {
        if (item->objectName() == QLatin1String("snackBar"))
            out << sceneRect(item);
    }
    return out;
}

// A floating message over a player's controls (items named "control_…").
inline QStringList auditMessagesOverControls(QQuickItem *root)
{
    QStringList faults;
    const QList<QRectF> floating = floatingMessages(root);
    if (floating.isEmpty())
        return faults;
    for (QQuickItem *item : drawnItems(root)) {
        if (!item->objectName().startsWith(QLatin1String("control_")) || item->width() <= 0 || item->height() <= 0)
            continue;
        const QRectF r = sceneRect(item) & clipRect(item);
        for (const QRectF &f : floating) {
            const QRectF both = f & r;
            if (both.width() > 1 && both.height() > 1)
                faults << QStringLiteral("snack bar %1 covers the control %2 at %3").arg(rectText(f), describe(item), rectText(r));
        }
    }
    return faults;
}

// Share of the mark's own box that the window and its clipping views leave in view.
inline qreal shownShare(const QQuickItem *mark)
{
    const QRectF r = sceneRect(mark);
    const qreal area = r.width() * r.height();
    if (area <= 0)
        return 0;
    const QRectF in = r & clipRect(mark);
    return in.width() * in.height() / area;
}

// The focus marks drawn inside `scope` and at least half in view, with the floating messages
// over none of them.
inline QList<QQuickItem *> seenMarks(QQuickItem *scope)
{
    QList<QQuickItem *> out;
    if (!scope)
        return out;
    for (QQuickItem *mark : focusMarks(scope)) {
        if (drawn(mark) && shownShare(mark) >= 0.5)
            out << mark;
    }
    return out;
}

// Empty when a focus mark is seen in `scope` (the page, or the dialog that has the keys);
// otherwise why not.
inline QString focusSeen(QQuickItem *scope)
{
    if (!scope)
        return QStringLiteral("no page");
    if (!seenMarks(scope).isEmpty())
        return {};
    QStringList hidden;
    for (QQuickItem *mark : focusMarks(scope))
        hidden << QStringLiteral("%1 (%2 % in view)").arg(describe(mark)).arg(qRound(shownShare(mark) * 100));
    QQuickItem *focus = scope->window() ? scope->window()->activeFocusItem() : nullptr;
    return QStringLiteral("no focus mark seen in %1 (keys at %2%3)")
        .arg(describe(scope), focus ? describe(focus) : QStringLiteral("nothing"),
             hidden.isEmpty() ? QString() : QStringLiteral("; marks out of view: ") + hidden.join(QStringLiteral(", ")));
}

// Single-line texts cut to fewer than `least` characters (the ellipsis not counted) while
// they hold more. `exempt`: objectNames of texts whose box is fixed by what they show (a
// programme block as wide as its duration).
inline QStringList auditElidedNames(QQuickItem *root, const QStringList &exempt = {}, int least = 10)
{
    QStringList faults;
    for (QQuickItem *item : drawnItems(root)) {
        if (!shownText(item) || exempt.contains(item->objectName()) || !item->property("truncated").toBool())
            continue;
        const int elide = item->property("elide").toInt();
        if (elide == Qt::ElideNone || item->property("lineCount").toInt() > 1 || item->property("fontSizeMode").toInt() != 0)
            continue;
        const QString text = item->property("text").toString().simplified();
        const qreal width = item->width() - item->property("leftPadding").toReal() - item->property("rightPadding").toReal();
        const QString shown = QFontMetricsF(item->property("font").value<QFont>()).elidedText(text, Qt::TextElideMode(elide), width);
        const QString kept = QString(shown).remove(QChar(0x2026)).trimmed();
        if (kept.size() < std::min<qsizetype>(least, text.size()))
            faults << QStringLiteral("name cut to %1 characters: %2 shows \"%3\" in %4 px")
                          .arg(kept.size()).arg(describe(item), shown).arg(qRound(width));
    }
    return faults;
}

// A small part drawn over a sibling that fills their parent (a badge over a tile's picture)
// must not cover that sibling's texts. Floating messages are meant to lie over the page.
inline QStringList auditPartsOverLayers(QQuickItem *root)
{
    QStringList faults;
    for (QQuickItem *parent : drawnItems(root)) {
        QList<QQuickItem *> children = parent->childItems();
        if (children.size() < 2)
            continue;
        std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
        const QRectF parentRect = sceneRect(parent);
        const qreal parentArea = parentRect.width() * parentRect.height();
        if (parentArea <= 0)
            continue;
        for (int low = 0; low < children.size(); ++low) {
            QQuickItem *layer = children[low];
            if (!drawn(layer))
                continue;
            const QRectF lr = sceneRect(layer);
            if (lr.width() * lr.height() < 0.85 * parentArea)
                continue;
            const QList<QRectF> under = textBoxes(layer);
            if (under.isEmpty())
                continue;
            for (int high = low + 1; high < children.size(); ++high) {
                QQuickItem *part = children[high];
                if (!drawn(part))
                    continue;
                const QRectF pr = sceneRect(part) & clipRect(part);
                if (pr.width() * pr.height() >= 0.5 * parentArea || part->findChild<QQuickItem *>(QStringLiteral("snackBar"))
                    || part->objectName() == QLatin1String("snackBar"))
                    continue;
                const QList<QRectF> over = textBoxes(part);
                bool reported = false;
                for (const QRectF &a : under) {
                    for (const QRectF &b : over) {
                        const QRectF both = a & b;
                        if (both.width() > 2 && both.height() > 2 && !reported) {
                            faults << QStringLiteral("%1 drawn over the text of %2 at %3")
                                          .arg(describe(part), describe(layer), rectText(both));
                            reported = true;
                        }
                    }
                }
            }
        }
    }
    return faults;
}

// Every focus mark drawn at its resting look: its frame, colour and scale animations have
// ended (a picture that stayed the same for a moment may only mean a starved animation).
inline bool focusMarksAtRest(QQuickItem *root)
{
    for (QQuickItem *mark : focusMarks(root)) {
        auto *box = mark->findChild<QQuickItem *>(QStringLiteral("focusableOuterBox"));
        if (!box || mark->property("customLook").toBool())
            continue;
        if (!qFuzzyCompare(1.0 + box->property("frameWidth").toReal(), 1.0 + mark->property("frameWidth").toReal())
            || box->property("frameColor").value<QColor>() != mark->property("frameColor").value<QColor>()
            || !qFuzzyCompare(box->scale(), mark->property("visualScale").toReal()))
            return false;
    }
    return true;
}

// Where the focus marks are in the window: a view still scrolling one into sight (a starved
// animation may draw the same picture twice) moves them between two pictures.
inline QList<QRectF> focusMarkPlaces(QQuickItem *root)
{
    QList<QRectF> places;
    for (QQuickItem *mark : focusMarks(root))
        places << sceneRect(mark);
    return places;
}

// Focus frames drawn in the colour of what they frame (a frame in the accent around a chip
// filled with the accent): the focus cannot be told from the fill. `pixels` is what the window
// shows.
inline QStringList auditFocusFrames(QQuickItem *root, const QImage &pixels)
{
    QStringList faults;
    if (pixels.isNull())
        return faults;
    const qreal ratio = pixels.devicePixelRatio() > 0 ? pixels.devicePixelRatio() : 1.0;
    const auto at = [&](QPointF p) {
        const QPoint q = (p * ratio).toPoint();
        return pixels.rect().contains(q) ? QColor(pixels.pixel(q)) : QColor();
    };
    const auto distance = [](const QColor &a, const QColor &b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    for (QQuickItem *mark : focusMarks(root)) {
        const qreal width = mark->property("frameWidth").toReal();
        const QColor colour = mark->property("frameColor").value<QColor>();
        auto *box = mark->findChild<QQuickItem *>(QStringLiteral("focusableOuterBox"));
        if (!box || width < 1 || colour.alpha() < 128 || mark->property("customLook").toBool() || shownShare(mark) < 0.99)
            continue;
        // Along the left edge: the frame and the fill just inside it, at three heights.
        const QRectF r = sceneRect(box);
        int alike = 0;
        QString seen;
        for (const qreal f : {0.3, 0.5, 0.7}) {
            const QColor frame = at(QPointF(r.left() + width / 2, r.top() + r.height() * f));
            const QColor inside = at(QPointF(r.left() + width + 4, r.top() + r.height() * f));
            if (frame.isValid() && inside.isValid() && distance(frame, inside) < 48)
                ++alike;
            seen += QStringLiteral(" %1/%2").arg(frame.name(), inside.name());
        }
        if (alike >= 2)
            faults << QStringLiteral("focus frame of %1 drawn in the colour of its fill (frame %2 %3 at %4; frame/inside:%5)")
                          .arg(describe(mark), colour.name(), QString::number(width), rectText(r), seen);
    }
    return faults;
}

// The focus tooltip over another control than the one it belongs to (or over its focus mark).
inline QStringList auditTooltip(QQuickItem *root)
{
    QStringList faults;
    QQuickItem *painter = nullptr;
    for (QQuickItem *item : drawnItems(root)) {
        if (item->objectName() == QLatin1String("focusTooltipPainter"))
            painter = item;
    }
    if (!painter)
        return faults;
    const QRectF bubble = painter->mapRectToScene(painter->property("bubbleRect").toRectF());
    const QRectF target = painter->property("targetRect").toRectF();
    if (bubble.isEmpty())
        return faults;
    for (QQuickItem *item : drawnItems(root)) {
        if (!canMarkFocus(item) || item->isAncestorOf(painter))
            continue;
        const QRectF r = sceneRect(item) & clipRect(item);
        if (r.width() < 2 || r.height() < 2)
            continue;
        // The control the tooltip belongs to, and what lies inside it or around it.
        const QRectF own = r & target;
        if (own.width() * own.height() >= 0.5 * std::min(r.width() * r.height(), target.width() * target.height()))
            continue;
        const QRectF both = bubble & r;
        if (both.width() > 2 && both.height() > 2)
            faults << QStringLiteral("tooltip \"%1\" at %2 covers %3 at %4")
                          .arg(painter->property("message").toString(), rectText(bubble), describe(item), rectText(r));
    }
    return faults;
}

// The software scene graph draws a vector shape whose box lies wholly outside its clipping
// view without any clip, and with no regard to its opacity (a list row's icon scrolled under a
// bar, a form field's icon below its dialog); as a layer (an image) it is clipped. Shapes of
// that kind while the software scene graph draws.
inline QStringList auditShapesOutsideClips(QQuickItem *root)
{
    QStringList faults;
    QQuickWindow *window = root->window();
    if (!window || !window->rendererInterface()
        || window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software)
        return faults;
    const QRectF whole(QPointF(0, 0), QSizeF(window->size()));
    for (QQuickItem *item : drawnItems(root)) {
        if (!item->inherits("QQuickShape") || item->width() <= 0 || item->height() <= 0)
            continue;
        const QRectF r = sceneRect(item);
        if (!r.intersects(whole) || r.intersects(clipRect(item)))
            continue;
        bool layered = false;
        for (const QQuickItem *at = item; at && !layered; at = at->parentItem()) {
            const auto *layer = at->property("layer").value<QObject *>();
            layered = layer && layer->property("enabled").toBool();
            if (at->clip())
                break;
        }
        if (!layered)
            faults << QStringLiteral("shape drawn outside its view: %1 at %2, view %3")
                          .arg(describe(item->parentItem() ? item->parentItem() : item), rectText(r), rectText(clipRect(item)));
    }
    return faults;
}

} // namespace testsupport::layout
