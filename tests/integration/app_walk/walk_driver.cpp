/*
 * Sends keys to the application's window and checks after them that the focus sits where a user
 * could see and use it. A key goes through readyFor, which waits out time guards, then send, which
 * delivers it while eventFilter counts the events and times their handling, then settle and
 * focusSound. What the application shows is read from the QML tree by property, object and type
 * names, so renaming those in the QML changes the results here. The view lives in this process, so
 * waiting goes through waitFor, which keeps the event loop running. Verdicts end in check, which
 * writes a report with a screenshot for an unexpected failure and passes the result to QTest.
 */
#include "walk_driver.h"
#include "walk_xtest.h"

#include "layout_audit.h"


#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QKeyEvent>
#include <QMetaProperty>
#include <QProcess>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace walk {

namespace {

// QML types that are modal layers of a page: while one is shown, the keys belong to it.
const QStringList kModalTypes{
    QStringLiteral("BrowseModalFrame"),      QStringLiteral("HomeDialogFrame"),
    QStringLiteral("TrackDialog"),           QStringLiteral("SubtitleQuickAdjustPanel"),
    QStringLiteral("EpisodeListPanel"),      QStringLiteral("SignInDialog"),
};
// Panels shown beside the controls that opened them: the keys stay with the controls.
const QStringList kPanelTypes{QStringLiteral("MediaInfoPanel")};

// The QML type name of a class name ("TrackDialog_QMLTYPE_12" -> "TrackDialog").
QString typeName(const QMetaObject *meta)
{
    QString name = QString::fromLatin1(meta->className());
    const qsizetype cut = name.indexOf(QStringLiteral("_QMLTYPE_"));
    // A marker that is missing (-1) or at the very start (0) leaves the name whole, so the result
    // does not become empty here.
    if (cut > 0)
        name.truncate(cut);
    const qsizetype cut2 = name.indexOf(QStringLiteral("_QML_"));
    if (cut2 > 0)
        name.truncate(cut2);
    return name;
}

// Climbs the superclass chain, so a type derived from a listed one is found too, and the listed
// name is returned rather than the derived one. `panel` is written only on a match: the caller
// must initialise it.
QString modalTypeOf(const QObject *object, bool *panel = nullptr)
{
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        const QString name = typeName(meta);
        if (kModalTypes.contains(name) || kPanelTypes.contains(name)) {
            if (panel)
                *panel = kPanelTypes.contains(name);
            return name;
        }
    }
    return {};
}

QString label(const QQuickItem *item)
{
    if (!item)
        return QStringLiteral("<null>");
    const QString type = typeName(item->metaObject());
    return item->objectName().isEmpty() ? type : item->objectName();
}

// An item counts as inside itself. A null item or a null ancestor gives false, because the loop
// ends before a null is compared.
bool isInside(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (at == ancestor)
            return true;
    }
    return false;
}

// The visible items below `root` in paint order (children by z, stable).
void paintOrder(QQuickItem *root, QList<QQuickItem *> &out)
{
    // An invisible item ends the descent, so its whole subtree is left out. A null root leaves the
    // list as it was.
    if (!root || !root->isVisible())
        return;
    out.append(root);
    QList<QQuickItem *> children = root->childItems();
    // Stability matters: siblings of equal z keep their child order, in which Qt Quick draws the
    // later one on top. dialog() relies on this when it takes the last match.
    std::stable_sort(children.begin(), children.end(), [](QQuickItem *a, QQuickItem *b) { return a->z() < b->z(); });
    for (QQuickItem *child : children)
        paintOrder(child, out);
}

QString shotFolder()
{
    const QString folder = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return folder.isEmpty() ? QStringLiteral(QUILLMERE_WALK_SHOTS) : folder;
}

} // namespace

// Two pages with a dialog read like "/home > /series/5 [TrackDialog]". readyFor compares this text
// with "/home", which therefore matches only a lone home page with no dialog or panel over it.
QString Place::text() const
{
    return stack.join(QStringLiteral(" > ")) + (dialog.isEmpty() ? QString() : QStringLiteral(" [") + dialog + u']');
}

Driver::Driver(QQuickView *view, QObject *parent)
    : QObject(parent)
    , m_view(view)
{
    // The clock must run before the filter is installed, since eventFilter stamps key events with
    // it.
    m_clock.start();
    view->installEventFilter(this);
}

Driver::~Driver()
{
    if (m_view)
        m_view->removeEventFilter(this);
}

QObject *Driver::router() const
{
    QQuickItem *root = m_view ? m_view->rootObject() : nullptr;
    return root ? root->property("router").value<QObject *>() : nullptr;
}

QQuickItem *Driver::routerView() const
{
    QQuickItem *root = m_view ? m_view->rootObject() : nullptr;
    return root ? root->findChild<QQuickItem *>(QStringLiteral("routerView")) : nullptr;
}

QQuickItem *Driver::topPage() const
{
    QQuickItem *view = routerView();
    return view ? view->property("currentItem").value<QQuickItem *>() : nullptr;
}

// The last match in paint order wins, so of two stacked dialogs the upper one is returned. Panels
// are returned as well; focusSound tells them apart. The opacity test skips a layer that has faded
// out but is still in the tree.
QQuickItem *Driver::dialog() const
{
    QList<QQuickItem *> items;
    paintOrder(topPage(), items);
    QQuickItem *top = nullptr;
    for (QQuickItem *item : std::as_const(items)) {
        if (!modalTypeOf(item).isEmpty() && item->isEnabled() && item->opacity() > 0.01)
            top = item;
    }
    return top;
}

Place Driver::place() const
{
    Place p;
    if (QObject *r = router()) {
        for (const QVariant &page : r->property("pages").toList())
            p.stack.append(page.toMap().value(QStringLiteral("location")).toString());
    }
    if (QQuickItem *d = dialog()) {
        const QString type = modalTypeOf(d);
        p.dialog = d->objectName().isEmpty() ? type : d->objectName();
    }
    return p;
}

// The path runs from the top page down to the focus item. When the focus is elsewhere, the loop
// climbs to the root of the tree and the path gets a prefix saying so.
QString Driver::focusPath() const
{
    QQuickItem *focus = m_view ? m_view->activeFocusItem() : nullptr;
    if (!focus)
        return QStringLiteral("<no focus item>");
    QStringList path;
    QQuickItem *page = topPage();
    for (QQuickItem *at = focus; at; at = at->parentItem()) {
        path.prepend(label(at));
        if (at == page)
            break;
    }
    if (!isInside(focus, page))
        path.prepend(QStringLiteral("<outside the top page>"));
    return path.join(QStringLiteral(" > "));
}

// The page's `controller` property comes first. Otherwise the first non-visual child whose class
// name ends in "State" is taken. The raw class name is tested, so a name with a generated QML
// suffix such as "_QMLTYPE_3" does not match.
QObject *Driver::stateObject() const
{
    QQuickItem *page = topPage();
    if (!page)
        return nullptr;
    if (QObject *controller = page->property("controller").value<QObject *>())
        return controller;
    for (QObject *child : page->children()) {
        if (qobject_cast<QQuickItem *>(child))
            continue;
        const QString name = QString::fromLatin1(child->metaObject()->className());
        if (name.endsWith(QStringLiteral("State")))
            return child;
    }
    return nullptr;
}

// Gives an invalid QVariant when there is no state object or no such property, which lets a caller
// tell "unknown" from false, as focusSound does for controlsVisible.
QVariant Driver::state(const char *property) const
{
    QObject *s = stateObject();
    return s ? s->property(property) : QVariant();
}

FocusMark Driver::focusMark() const
{
    FocusMark mark;
    mark.path = focusPath();
    QObject *s = stateObject();
    if (!s)
        return mark;
    static const QRegularExpression wanted(QStringLiteral("focus|selected|zone|index$|highlight"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Exclusion beats inclusion: "dialogFocusIndex" matches both patterns and is dropped, while
    // "rowIndex" is kept. "index" counts only at the end of a name.
    static const QRegularExpression unwanted(QStringLiteral("dialog|hover|open|sheet|count|tooltip|picker|mode"),
                                             QRegularExpression::CaseInsensitiveOption);
    QStringList parts;
    const QMetaObject *meta = s->metaObject();
    // Starting at propertyOffset reads the properties declared by the object's own class and
    // leaves out inherited ones.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        const QString name = QString::fromLatin1(property.name());
        if (!wanted.match(name).hasMatch() || unwanted.match(name).hasMatch())
            continue;
        const int type = property.metaType().id();
        if (type != QMetaType::Int && type != QMetaType::Bool && type != QMetaType::QString)
            continue;
        parts.append(name + u'=' + property.read(s).toString());
    }
    // Two kept properties give a text like "focusZone=1 rowIndex=3".
    mark.highlight = parts.join(u' ');
    return mark;
}

QQuickItem *Driver::onPage(const QString &objectName) const
{
    QList<QQuickItem *> items;
    paintOrder(topPage(), items);
    for (QQuickItem *item : std::as_const(items)) {
        if (item->objectName() == objectName)
            return item;
    }
    return nullptr;
}

// The condition is tested before the clock, so one that already holds returns true at once, even
// with `ms` at 0. The condition runs many times and must bear repetition.
bool Driver::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents does not carry out deleteLater requests at this level. Without this line,
        // pages that left would stay children of the router view and pagesSettled would not become
        // true.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(2);
    }
    return true;
}

QObject *Driver::focusEngine() const
{
    // The engine is looked up again on later calls until it is found, because the type id is
    // negative while the QML type is not registered.
    if (!m_engine && m_view && m_view->engine()) {
        const int type = qmlTypeId("Quillmere.Focus", 1, 0, "GlobalFocusEngine");
        if (type >= 0)
            m_engine = m_view->engine()->singletonInstance<QObject *>(type);
    }
    return m_engine;
}

// Returns -1 when there is no engine or the call fails; readyFor takes any negative value as no
// restore to wait for.
qint64 Driver::sinceRestore() const
{
    qint64 ms = -1;
    if (QObject *engine = focusEngine())
        QMetaObject::invokeMethod(engine, "millisecondsSinceScopeRestore", Q_RETURN_ARG(qint64, ms));
    return ms;
}

bool Driver::pagesSettled() const
{
    QQuickItem *view = routerView();
    if (!view)
        return true;
    // A page that left stays a child of the view until it is destroyed after its transition;
    // its screen gives up its focus scope only then (which restores the page below).
    int pages = 0;
    for (QQuickItem *child : view->childItems()) {
        if (child->property("routePage").isValid())
            ++pages;
    }
    // After going back from two pages to one, depth is 1 while two page items may still exist; the
    // pages count as settled once the old one is destroyed.
    return !view->property("busy").toBool() && pages == view->property("depth").toInt();
}

// Waits until the application would accept the key. Arrows on a series page with no dialog keep a
// gap from the previous arrow; confirm and back keys wait for settled pages and the time since the
// last focus restore. Other keys pass at once.
bool Driver::readyFor(const QString &keysym)
{
    if (keysym == u"Up" || keysym == u"Down" || keysym == u"Left" || keysym == u"Right") {
        if (place().top().startsWith(QStringLiteral("/series/")) && place().dialog.isEmpty()) {
            const qint64 start = m_clock.elapsed();
            const bool ok = waitFor([&] { return m_seriesArrowAt < 0 || m_clock.elapsed() - m_seriesArrowAt >= kSeriesArrowGapMs; },
                                    int(kSeriesArrowGapMs) + 1000);
            m_guardMs += m_clock.elapsed() - start;
            // Stamped after the wait, so the next gap is measured from about when this arrow is
            // sent. A negative stamp means no arrow has been sent there yet.
            m_seriesArrowAt = m_clock.elapsed();
            return check(ok, QStringLiteral("the series page's arrow gap let %1 act").arg(keysym));
        }
        return true;
    }
    qint64 guard = 0;
    if (keysym == u"Return" || keysym == u"KP_Enter")
        guard = place().text() == u"/home" ? kHubSelectGuardMs : kSelectGuardMs;
    else if (keysym == u"Escape" || keysym == u"XF86Back")
        guard = kBackGuardMs;
    if (guard == 0)
        return true;
    // The hub case is recognised by its guard value, so kHubSelectGuardMs must differ from
    // kSelectGuardMs and kBackGuardMs, or the tap gap would apply to other keys too.
    const bool hub = guard == kHubSelectGuardMs;
    const qint64 start = m_clock.elapsed();
    const bool ok = waitFor(
        [&] {
            if (!pagesSettled())
                return false;
            if (hub && m_hubSelectAt >= 0 && m_clock.elapsed() - m_hubSelectAt < kHubTapGapMs)
                return false;
            // Read afresh on each pass, because a restore that happens during the wait starts the
            // guard again.
            const qint64 since = sinceRestore();
            return since < 0 || since >= guard + kGuardMarginMs;
        },
        int(guard) + 2000);
    if (hub)
        m_hubSelectAt = m_clock.elapsed();
    m_guardMs += m_clock.elapsed() - start;
    return check(ok, QStringLiteral("the guard after a restore let %1 act (%2 ms since the restore)").arg(keysym).arg(sinceRestore()));
}

bool Driver::ready(int ms)
{
    const qint64 start = m_clock.elapsed();
    const auto loading = [this] {
        QQuickItem *view = routerView();
        if (!view || !pagesSettled())
            return true;
        // A page without a state object counts as loaded once the pages have settled.
        QObject *s = stateObject();
        return s && (s->property("isLoading").toBool() || s->property("loading").toBool()
                     || s->property("isNavigating").toBool() || s->property("view").toString() == u"loading");
    };
    bool ok = waitFor([&] { return !loading(); }, ms);
    // A page places its first focus after its first frame.
    QString why;
    if (ok) {
        settle();
        // focusSound writes `why` only on failure, so after a wait that succeeds it can still hold
        // the reason of an earlier attempt.
        ok = waitFor([&] { return focusSound(&why); }, kSettleMs);
    }
    m_loadingMs += m_clock.elapsed() - start;
    return check(ok, QStringLiteral("%1 loaded within %2 ms, with the focus on it %3").arg(place().text()).arg(ms).arg(why));
}

bool Driver::takeKeyboard()
{
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                           QString::number(m_view->winId())});
    bool ok = false;
    // Polling with the event loop running lets this process's window answer the activation that
    // xdotool's --sync waits for; a blocking wait would hold it up.
    waitFor([&] { return tool.state() == QProcess::NotRunning; }, 10000);
    ok = tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    // windowactivate needs a window manager that supports it; windowfocus sets the input focus
    // directly.
    if (!ok) {
        QProcess focus;
        focus.start(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"),
                                                QString::number(m_view->winId())});
        waitFor([&] { return focus.state() == QProcess::NotRunning; }, 10000);
        ok = focus.exitStatus() == QProcess::NormalExit && focus.exitCode() == 0;
    }
    // The tool's exit code is not enough: the window must also report itself active.
    return ok && waitFor([&] { return m_view->isActive(); }, 5000);
}

bool Driver::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        const qint64 at = m_clock.elapsed();
        // Auto-repeated presses are counted, auto-repeated releases are not, so a held key still
        // ends with a single counted release.
        if (event->type() == QEvent::KeyPress)
            ++m_presses;
        else if (!static_cast<QKeyEvent *>(event)->isAutoRepeat())
            ++m_releases;
        // Set for releases as well as presses. send compares it with m_answeredAt to know that the
        // latest key event has been handled.
        m_pressAt = at;
        // Runs once the event loop is back: the key's handling has ended.
        QTimer::singleShot(0, this, [this, at] {
            m_answeredAt = m_clock.elapsed();
            m_longest = std::max(m_longest, m_answeredAt - at);
        });
    }
    // The base class lets the event through, so watching does not keep keys from the application.
    return QObject::eventFilter(watched, event);
}

// Delivers the input and waits until the tool has ended, at least `releases` releases have arrived
// and the last event is answered. Fails if that takes too long or if handling any one event
// exceeded kAnswerMs.
bool Driver::send(const QStringList &arguments, const QString &what, int releases)
{
    m_presses = 0;
    m_releases = 0;
    m_longest = 0;
    // Reset along with the counters so that the previous key's answer cannot satisfy the wait for
    // this one.
    m_answeredAt = -1;
    ++m_keyCount;
    m_keys.append(what);
    const qint64 start = m_clock.elapsed();
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    // A single key goes straight through XTEST; held keys and text through xdotool.
    const bool direct = arguments.size() == 4 && arguments.first() == u"key" && xtestKey(arguments.last().toLatin1());
    // When XTEST took the key, the process is not started and stays NotRunning with exit code 0,
    // so the conditions below serve both ways.
    if (!direct)
        tool.start(QStringLiteral("xdotool"), arguments);
    const bool arrived = waitFor(
        [&] {
            return tool.state() == QProcess::NotRunning && m_releases >= releases && m_answeredAt >= m_pressAt;
        },
        kArrivalMs);
    m_typingMs += m_clock.elapsed() - start;
    // A tool still running after the time limit is killed, so it cannot go on sending keys into
    // later steps.
    if (tool.state() != QProcess::NotRunning) {
        tool.kill();
        tool.waitForFinished(2000);
    }
    if (!check(arrived && tool.exitCode() == 0,
               QStringLiteral("key %1 reached the window (%2 presses, %3 releases in %4 ms; xdotool: %5)")
                   .arg(what)
                   .arg(m_presses)
                   .arg(m_releases)
                   .arg(m_clock.elapsed() - start)
                   .arg(direct ? QStringLiteral("not used") : QString::fromUtf8(tool.readAll()).trimmed())))
        return false;
    if (m_longest > m_slowest) {
        m_slowest = m_longest;
        m_slowestKey = m_part + QStringLiteral(": ") + what;
    }
    return check(m_longest <= kAnswerMs,
                 QStringLiteral("key %1 answered within %2 ms (took %3 ms)").arg(what).arg(kAnswerMs).arg(m_longest));
}

void Driver::settle()
{
    const qint64 start = m_clock.elapsed();
    const auto count = qScopeGuard([&] { m_settlingMs += m_clock.elapsed() - start; });
    QQuickItem *view = routerView();
    waitFor([&] { return !view || !view->property("busy").toBool(); }, 5000);
    // The spy is set up before the update is requested, so the frame it brings is counted.
    QSignalSpy swapped(m_view.data(), &QQuickWindow::frameSwapped);
    m_view->update();
    // Results of these waits are ignored: settle gives the page time but does not fail. The checks
    // that follow it decide.
    waitFor([&] { return swapped.count() > 0; }, 1000);
    QCoreApplication::processEvents();
}

// Tests run from the basic to the specific, and `why` names the first that fails. Callers poll
// this through waitFor, since the focus may arrive a little after the key.
bool Driver::focusSound(QString *why) const
{
    QQuickItem *focus = m_view ? m_view->activeFocusItem() : nullptr;
    if (!focus) {
        *why = QStringLiteral("no item has the focus");
        return false;
    }
    if (!focus->isVisible()) {
        *why = QStringLiteral("the focus item is not visible");
        return false;
    }
    // An item's opacity does not include that of its parents, so a transparent ancestor has to be
    // looked for on the way up.
    for (QQuickItem *at = focus; at; at = at->parentItem()) {
        if (at->opacity() < 0.01) {
            *why = QStringLiteral("the focus item is transparent (%1)").arg(label(at));
            return false;
        }
    }
    if (!focus->isEnabled()) {
        *why = QStringLiteral("the focus item is disabled");
        return false;
    }
    QQuickItem *page = topPage();
    if (!page || !isInside(focus, page)) {
        *why = QStringLiteral("the focus item lies outside the top page");
        return false;
    }
    bool panel = false;
    QQuickItem *open = dialog();
    // An open panel does not count as modal, so the focus may stay on the page's own controls.
    const bool modal = open && !modalTypeOf(open, &panel).isEmpty() && !panel;
    if (modal && !isInside(focus, open)) {
        *why = QStringLiteral("a dialog is open (%1) and the focus lies outside it").arg(label(open));
        return false;
    }
    // A user sees where the focus is: a focus mark drawn in view in the layer with the keys
    // (a player showing the video alone, its controls hidden, has nothing to mark).
    const QVariant controls = state("controlsVisible");
    if (!modal && controls.isValid() && !controls.toBool())
        return true;
    // An empty text means the focus mark was found; otherwise the text is the reason. With a modal
    // open, the search is limited to that dialog.
    const QString unseen = testsupport::layout::focusSeen(modal ? open : page);
    if (!unseen.isEmpty()) {
        *why = unseen;
        return false;
    }
    return true;
}

bool Driver::key(const QString &keysym, const char *knownFault)
{
    if (!readyFor(keysym))
        return false;
    if (!send({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"), keysym}, keysym, 1))
        return false;
    settle();
    QString why;
    const bool sound = waitFor([&] { return focusSound(&why); }, kSettleMs);
    const bool ok = check(sound, QStringLiteral("focus after %1: %2").arg(keysym, why), knownFault);
    // With a known fault named, an unsound focus still returns true so the walk can go on. A key
    // that does not arrive returns false either way.
    return ok || knownFault;
}

bool Driver::keys(const QStringList &keysyms)
{
    for (const QString &k : keysyms) {
        if (!key(k))
            return false;
    }
    return true;
}

bool Driver::hold(const QString &keysym, int ms)
{
    if (!readyFor(keysym))
        return false;
    // One xdotool run does press, sleep and release; 1500 ms becomes "1.5" seconds. send waits for
    // the whole run, so `ms` must stay well below kArrivalMs.
    if (!send({QStringLiteral("keydown"), keysym, QStringLiteral("sleep"), QString::number(ms / 1000.0),
               QStringLiteral("keyup"), keysym},
              QStringLiteral("%1 held %2 ms").arg(keysym).arg(ms), 1))
        return false;
    settle();
    QString why;
    const bool sound = waitFor([&] { return focusSound(&why); }, kSettleMs);
    return check(sound, QStringLiteral("focus after %1 held: %2").arg(keysym, why));
}

bool Driver::type(const QString &text)
{
    // Every character is one key (shifted ones add the shift key's own release).
    if (!send({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("15"), text},
              QStringLiteral("type \"%1\"").arg(text), int(text.size())))
        return false;
    settle();
    QString why;
    const bool sound = waitFor([&] { return focusSound(&why); }, kSettleMs);
    return check(sound, QStringLiteral("focus after typing: %1").arg(why));
}

void Driver::begin(const QString &part)
{
    // Static, so it starts at the first part and is shared by every Driver in the process.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    m_part = part;
    // A failure report then lists the keys of the current part alone.
    m_keys.clear();
    qInfo("[walk] %s (at %s, %.1f s into the walk)", qPrintable(part), qPrintable(place().text()),
          double(clock.elapsed()) / 1000.0);
}

QString Driver::report(const QString &what)
{
    const FocusMark mark = focusMark();
    QString path;
    if (m_view) {
        QDir().mkpath(shotFolder());
        QString name = m_part + u'-' + QString::number(++m_shots);
        // Each run of other characters becomes one underscore: part "Home: open" with shot 3 gives
        // "Home_open-3.png". The shot number is not reset in begin, which keeps names apart within
        // one driver.
        name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]+")), QStringLiteral("_"));
        path = QDir(shotFolder()).filePath(name + QStringLiteral(".png"));
        if (!m_view->grabWindow().save(path))
            path = QStringLiteral("<not saved>");
    }
    qWarning("[walk] FAILED in \"%s\": %s\n  where: %s\n  keys: %s\n  focus: %s\n  since the last restore: %lld ms"
             "\n  screenshot: %s",
             qPrintable(m_part), qPrintable(what), qPrintable(place().text()),
             qPrintable(m_keys.join(QStringLiteral(", "))), qPrintable(mark.text()), sinceRestore(), qPrintable(path));
    return path;
}

bool Driver::check(bool ok, const QString &what, const char *knownFault, const char *file, int line)
{
    if (knownFault) {
        if (!ok)
            qInfo("[walk] known fault (%s): %s at %s", knownFault, qPrintable(what), qPrintable(place().text()));
        // Must come before qVerify, as it applies to the next verification. If the check passes
        // after all, QTest records an unexpected pass. No screenshot is taken for a known fault.
        QTest::qExpectFail("", knownFault, QTest::Continue, file, line);
    } else if (!ok) {
        report(what);
    }
    const QByteArray text = what.toUtf8();
    // qVerify records the result but does not leave the test function, so callers have to act on
    // the returned value to stop.
    QTest::qVerify(ok, "walk check", text.constData(), file, line);
    return ok;
}

} // namespace walk
