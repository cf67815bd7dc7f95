// The whole application walked by keys, as a user with a remote meets it.
#include "fake_provider/fake_provider.h"
#include "walk_app.h"
#include "walk_driver.h"
#include "walk_fixture.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <memory>

#include <unistd.h>

using walk::Driver;
using walk::Place;

namespace {

QString home()
{
    return QDir::homePath();
}

// The walk's table: every route and every dialog, sheet and overlay the walk opens, the keys
// that open it from where the walk stands (its row "from"), the place it must reach (matched
// against "stack [dialog]") and where Back must lead: always back to where it was opened, with
// the focus (the focus item and the page's highlight) where it was, within `backs` presses.
struct Row {
    const char *id;
    const char *from;
    QStringList keys;
    const char *reaches;
    const char *backTo;
    int backs = 3;
    // The key before which the walk notes where it stands (the place Back must lead to): -1 the
    // last key; 0 for a dialog chosen from a sheet or dialog that closes with it.
    int originKey = -1;
};

const QList<Row> &table()
{
    static const QList<Row> rows{
        // Sign-in chooser ("/login", the first page of a fresh home).
        {"xtream form", "/login, first option", {"Right", "Return"}, "^/login/xtream$", "/login"},
        {"m3u form", "/login, first option", {"Right", "Right", "Return"}, "^/login/m3u$", "/login"},
        {"activation form", "/login, first option", {"Right", "Right", "Right", "Return"}, "^/login > /login/activation$", "/login"},
        {"insecure connection dialog", "/login/xtream, Connect", {"Return"}, "^/login/xtream \\[signInDialog\\]$", "Connect", 1},
        // Home hub.
        {"exit dialog", "/home", {}, "^/home \\[exitDialog\\]$", "/home, the card it was opened on", 1},
        {"feedback dialog", "/home, feedback button", {"Return"}, "^/home \\[feedbackDialog\\]$", "/home, feedback button"},
        {"account manager", "/home, account button", {"Return"}, "^/home > /user-manager$", "/home, account button"},
        {"my media", "/home, My Media card", {"Return"}, "^/home > /local-media$", "/home, My Media card"},
        {"settings", "/home, Settings card", {"Return"}, "^/home > /settings$", "/home, Settings card"},
        {"live browser", "/home, Live TV card", {"Return"}, "^/home > /live$", "/home, Live TV card"},
        {"movie browser", "/home, Movies card", {"Return"}, "^/home > /vod$", "/home, Movies card"},
        {"series browser", "/home, TV Series card", {"Return"}, "^/home > /series$", "/home, TV Series card"},
        // My Media hub.
        {"add local: folder picker", "/local-media, Add Local", {"Return"}, "^/home > /local-media > /file-explorer$", "/local-media, Add Local"},
        {"add network location dialog", "/local-media, Add Network", {"Return"}, "^/home > /local-media \\[addNetworkShareDialog\\]$", "/local-media, Add Network", 4},
        {"discovery dialog", "/local-media, Discover", {"Return"}, "^/home > /local-media \\[dlnaDiscoveryDialog\\]$", "/local-media, Discover"},
        {"location options sheet", "/local-media, a location's card", {"hold:Return"}, "^/home > /local-media \\[folderOptionsOverlay\\]$", "the card"},
        {"location rename dialog", "location options, Rename", {"hold:Return", "Down", "Return"}, "^/home > /local-media \\[renameFolderDialog\\]$", "the card", 4, 0},
        {"edit connection dialog", "location options, Edit Connection", {"hold:Return", "Down", "Down", "Return"}, "^/home > /local-media \\[addNetworkShareDialog\\]$", "the card", 4, 0},
        {"location info dialog", "location options, Info", {"hold:Return", "Down", "Down", "Down", "Return"}, "^/home > /local-media \\[folderInfoDialog\\]$", "the card", 3, 0},
        {"folder options sheet", "/local-media, a folder's card", {"hold:Return"}, "^/home > /local-media \\[folderOptionsOverlay\\]$", "the card"},
        {"folder rename dialog", "folder options, Rename", {"hold:Return", "Down", "Return"}, "^/home > /local-media \\[renameFolderDialog\\]$", "the card", 4, 0},
        {"folder info dialog", "folder options, Info", {"hold:Return", "Down", "Down", "Return"}, "^/home > /local-media \\[folderInfoDialog\\]$", "the card", 3, 0},
        {"remove confirmation", "folder options, Remove", {"hold:Return", "Down", "Down", "Down", "Down", "Return"}, "^/home > /local-media \\[removeConfirmDialog\\]$", "the card", 3, 0},
        // Players (the movie and episode player; the live player below).
        {"player: local video", "/local-media/:id, a video's card", {"Return"}, "^/home > /local-media > /local-media/[^ ]+ > /player/vod$", "the card"},
        {"audio track dialog", "player, audio button", {"Return"}, "/player/vod \\[vodTrackDialog\\]$", "audio button"},
        {"subtitle dialog", "player, subtitle button", {"Return"}, "/player/vod \\[vodTrackDialog\\]$", "subtitle button"},
        {"subtitle quick-adjust", "subtitle dialog, Adjust Size & Position", {"Return", "focus:trackEntry_0", "Return"}, "/player/vod \\[SubtitleQuickAdjustPanel\\]$", "subtitle button", 3, 0},
        {"load external SRT: picker", "subtitle dialog, Load External SRT", {"Return", "focus:trackEntry_2", "Return"}, "/player/vod > /local-media$", "subtitle button", 3, 0},
        {"media information", "player, information button", {"Return"}, "/player/vod \\[vodMediaInfoPanel\\]$", "information button"},
        {"stream diagnosis", "player, diagnose button", {"Return"}, "/player/vod \\[streamDiagnosisDialog\\]$", "diagnose button"},
        {"srt picker: file explorer", "the picker, a folder's card", {"Return"}, "/player/vod > /local-media > /file-explorer$", "the card"},
        {"network player", "/network-browser/:id, a video's card", {"Return"}, "/network-browser/[^ ]+ > /player/vod$", "the card"},
        // Live TV and the guide.
        {"live player", "/live, a channel", {"Return"}, "^/home > /live > /player/live$", "the channel"},
        {"live audio track dialog", "live player, audio button", {"Return"}, "/player/live \\[liveTrackDialog\\]$", "audio button"},
        {"live diagnosis", "live player, diagnose button", {"Return"}, "/player/live \\[[a-zA-Z]*[Dd]iagnosis[a-zA-Z]*\\]$", "diagnose button"},
        {"filters and sort", "/live, \"Filters & Sort\"", {"Return"}, "^/home > /live \\[[^\\]]+\\]$", "the chip"},
        {"programme guide", "/live, guide button", {"Return"}, "^/home > /live > /live/epg$", "guide button"},
        {"guide search panel", "/live/epg, S", {"s"}, "/live/epg \\[epgSearchPanel\\]$", "the row"},
        {"guide player", "/live/epg, a row", {"Return"}, "/live/epg > /player/live$", "the row"},
        // Movies and series.
        {"movie detail", "/vod, a poster", {"Return"}, "^/home > /vod > /vod/[^ ]+$", "the poster"},
        {"movie player", "/vod/:id, Play", {"Return"}, "^/home > /vod > /vod/[^ ]+ > /player/vod$", "Play"},
        {"series detail", "/series, a poster", {"Return"}, "^/home > /series > /series/[^ ]+$", "the poster"},
        {"episode player", "/series/:id, an episode", {"Return"}, "^/home > /series > /series/[^ ]+ > /player/vod$", "the episode"},
        // Settings and accounts.
        {"settings choice dialog", "/settings, a choice", {"Return"}, "^/home > /settings \\[settingsChoiceDialog\\]$", "the tile"},
        {"settings about dialog", "/settings, About", {"Return"}, "^/home > /settings \\[settingsAboutDialog\\]$", "the tile"},
        {"settings PIN dialog", "/settings, Parental Control", {"Return"}, "^/home > /settings \\[settingsPinDialog\\]$", "the tile"},
        {"connection diagnosis", "/settings, Diagnose Connection", {"Return"}, "^/home > /settings \\[settingsDiagnosisDialog\\]$", "the tile"},
        {"logout dialog", "/settings, Logout", {"Return"}, "^/home > /settings \\[settingsLogoutDialog\\]$", "the tile"},
        {"add account sheet", "/user-manager, add", {"Return"}, "^/home > /user-manager \\[addAccountSheet\\]$", "add button"},
        {"edit account dialog", "/user-manager, an account", {"e"}, "^/home > /user-manager \\[editUserDialog\\]$", "the account"},
        // Routes no key opens (reached by address only).
        {"favourites", "any page, by address", {}, "/favorites$", "the page below", 3},
        // It never leaves by itself (its two buttons run its opener's callbacks), Back included.
        {"consent page", "any page, by address", {}, "/consent-fallback$", "its opener, by its buttons' callbacks", 0},
        {"local folder", "/local-media, a folder's card", {"Return"}, "^/home > /local-media > /local-media/[^ ]+$", "the card"},
        {"network browser", "/local-media, a location's card", {"Return"}, "^/home > /local-media > /network-browser/[^ ]+$", "the card"},
    };
    return rows;
}

const Row &row(const char *id)
{
    for (const Row &r : table()) {
        if (qstrcmp(r.id, id) == 0)
            return r;
    }
    qFatal("no row %s", id);
}

} // namespace

class TestAppWalk : public QObject {
    Q_OBJECT

public:
    std::unique_ptr<fake::FakeProviderThread> provider;
    std::unique_ptr<walk::Relay> relay;
    walk::Media media;
    QString tree;
    QString shareFolder;

    walk::RunningApp app;
    std::unique_ptr<Driver> d;

    bool setUp(QString *error)
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
            *error = QStringLiteral("needs X11 and xdotool");
            return false;
        }
        tree = home() + QStringLiteral("/Videos/Walk");
        if (!media.make(tree, error))
            return false;
        fake::ProviderOptions options;
        options.liveCount = 24;
        options.vodCount = 24;
        options.seriesCount = 8;
        options.categoriesPerSection = 3;
        // The first live category lists no channel (the browser and the guide start on it).
        options.emptyLiveCategories = {1};
        options.programmesPerChannel = 12;
        provider = std::make_unique<fake::FakeProviderThread>(options);
        if (!provider->start()) {
            *error = QStringLiteral("the fake provider did not start");
            return false;
        }
        provider->provider()->setStreamFile(media.clip);
        // The share: a folder of its own on the test servers' SMB share "Public", reached
        // through a relay that the walk can cut.
        const QString publicFolder = qEnvironmentVariable("QM_SMB_PUBLIC");
        const int smbPort = qEnvironmentVariableIntValue("QM_SMB_PORT");
        if (publicFolder.isEmpty() || smbPort == 0) {
            *error = QStringLiteral("needs the test servers (scripts/test-servers.sh)");
            return false;
        }
        shareFolder = QStringLiteral("walk-%1").arg(QCoreApplication::applicationPid());
        const QString shareRoot = publicFolder + u'/' + shareFolder;
        QDir().mkpath(shareRoot + QStringLiteral("/Films/Season 1"));
        for (const QString &to : {shareRoot + QStringLiteral("/Films/Season 1/episode.mp4"), shareRoot + QStringLiteral("/trailer.mp4")})
            QFile::copy(media.clip, to);
        QFile::copy(media.srt, shareRoot + QStringLiteral("/Films/Season 1/episode.srt"));
        relay = std::make_unique<walk::Relay>(quint16(smbPort));
        if (!relay->start()) {
            *error = QStringLiteral("no relay port");
            return false;
        }
        // Local folders: one that stays, one that goes away while the walk uses it.
        QDir().mkpath(tree + QStringLiteral("/Extras"));
        QFile::copy(media.clip, tree + QStringLiteral("/Extras/extra.mp4"));
        QDir().mkpath(home() + QStringLiteral("/Videos/Gone"));
        QFile::copy(media.clip, home() + QStringLiteral("/Videos/Gone/gone.mp4"));
        qInfo("[walk] provider %s, media %s, share Public/%s through port %d", qPrintable(provider->provider()->baseUrl().toString()),
              qPrintable(tree), qPrintable(shareFolder), relay->port());
        if (!app.start(QStringLiteral(QUILLMERE_APP_LIBRARY), error))
            return false;
        d = std::make_unique<Driver>(app.view());
        if (!QTest::qWaitForWindowExposed(app.view(), 10000)) {
            *error = QStringLiteral("the window was not shown");
            return false;
        }
        if (!d->takeKeyboard()) {
            *error = QStringLiteral("the window did not take the keyboard");
            return false;
        }
        return true;
    }

    // Where a visit starts: the place and the focus as the user sees them.
    struct Origin {
        Place place;
        walk::FocusMark mark;
        QPointer<QQuickItem> page;
    };
    int backRound = 0;
    // Where My Media was opened from (the hub's card), checked when the walk leaves it.
    Origin myMediaFrom;

    // Escape and XF86Back take turns, so every kind of screen meets both.
    QString nextBackKey() { return backRound++ % 2 == 0 ? QStringLiteral("Escape") : QStringLiteral("XF86Back"); }

    // The place matches `pattern` within `ms`.
    bool at(const QString &pattern, int ms = 8000)
    {
        const QRegularExpression re(pattern);
        return Driver::waitFor([&] { return re.match(d->place().text()).hasMatch(); }, ms);
    }
    bool expectAt(const QString &pattern, const QString &what, int ms = 8000, const char *fault = nullptr)
    {
        const bool ok = at(pattern, ms);
        return d->check(ok, QStringLiteral("%1: reached %2 (at %3)").arg(what, pattern, d->place().text()), fault);
    }
    // The player on top shows its video (or says why it cannot).
    bool playing()
    {
        return d->check(Driver::waitFor([this] { return d->state("showPlayerView").toBool() || d->state("hasError").toBool(); },
                                        Driver::kReadyMs)
                            && !d->state("hasError").toBool(),
                        QStringLiteral("the player shows the video"));
    }
    // A text of the top page (its dialogs included) that matches `pattern` is shown.
    bool shows(const QString &pattern) const
    {
        const QRegularExpression re(pattern);
        QList<QQuickItem *> todo{d->topPage()};
        while (!todo.isEmpty()) {
            QQuickItem *item = todo.takeLast();
            if (!item || !item->isVisible())
                continue;
            const QVariant text = item->property("text");
            if (text.typeId() == QMetaType::QString && re.match(text.toString()).hasMatch())
                return true;
            todo += item->childItems();
        }
        return false;
    }

    // A text matching `pattern` shows on the top page within `ms`.
    bool until(const QString &pattern, int ms = 8000)
    {
        return d->check(Driver::waitFor([&] { return shows(pattern); }, ms), QStringLiteral("shows ") + pattern);
    }

    // `key` until `done` holds (the highlight of a page that draws its own focus), at most
    // `max` presses.
    bool pressUntil(const QString &key, const std::function<bool()> &done, const QString &what, int max = 12)
    {
        for (int i = 0; i < max && !done(); ++i) {
            if (!d->key(key))
                return false;
        }
        return d->check(done(), QStringLiteral("%1 reached with %2 (%3)").arg(what, key, d->focusMark().highlight));
    }

    // Arrows on the home hub until card `index` is highlighted.
    bool toCard(int index)
    {
        for (int i = 0; i < 12; ++i) {
            const int c = std::max(1, d->state("columnCount").toInt());
            const int at = d->state("focusedIndex").toInt();
            if (at == index)
                return true;
            QString k;
            if (at < 0)
                k = QStringLiteral("Down");
            else if (at / c != index / c)
                k = at / c < index / c ? QStringLiteral("Down") : QStringLiteral("Up");
            else
                k = at % c < index % c ? QStringLiteral("Right") : QStringLiteral("Left");
            if (!d->key(k))
                return false;
        }
        return d->check(false, QStringLiteral("home card %1 reached").arg(index));
    }

    // Arrows until the named control of the top page has the focus, aimed as a user aims on
    // screen (vertical first); a first key may only show hidden controls.
    bool focusOn(const QString &name, int maxKeys = 12)
    {
        // A page that builds the control after it opens (the players' controls).
        Driver::waitFor([&] { return d->onPage(name) != nullptr; }, Driver::kReadyMs);
        for (int i = 0;; ++i) {
            QQuickItem *focus = d->view()->activeFocusItem();
            QQuickItem *target = d->onPage(name);
            for (QQuickItem *at = focus; at && target; at = at->parentItem()) {
                if (at == target)
                    return true;
            }
            if (i == maxKeys)
                return d->check(false, QStringLiteral("%1 reached by arrows within %2 keys").arg(name).arg(maxKeys));
            QString k = QStringLiteral("Down");
            bool around = false; // the focus holds the target (a dialog's frame): go in
            for (QQuickItem *at = target; at && focus; at = at->parentItem())
                around = around || at == focus;
            if (focus && target && !around) {
                const QPointF a = focus->mapToScene(QPointF(focus->width() / 2, focus->height() / 2));
                const QPointF b = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
                const qreal dy = b.y() - a.y();
                const qreal dx = b.x() - a.x();
                if (std::abs(dy) > std::max<qreal>(8, std::min(focus->height(), target->height()) / 2))
                    k = dy > 0 ? QStringLiteral("Down") : QStringLiteral("Up");
                else
                    k = dx > 0 ? QStringLiteral("Right") : QStringLiteral("Left");
            }
            if (!d->key(k))
                return false;
        }
    }

    // The movie and episode player: the track dialogs, quick-adjust, "Load External SRT" with
    // the My Media picker, media information and the stream diagnosis, each left by Back.
    bool vodPlayer()
    {
        if (!playing())
            return false;
        if (!focusOn(QStringLiteral("control_audio")) || !visit("audio track dialog"))
            return false;
        if (!focusOn(QStringLiteral("control_subtitles")) || !visit("subtitle dialog") || !visit("subtitle quick-adjust"))
            return false;
        // A subtitle file found beside the video is loaded: remove it, then load one by keys.
        if (shows(QStringLiteral("^Remove External SRT$")) || true) {
            if (!focusOn(QStringLiteral("control_subtitles")) || !d->key(QStringLiteral("Return")))
                return false;
            if (shows(QStringLiteral("^Remove External SRT$"))) {
                if (!focusOn(QStringLiteral("trackEntry_3")) || !d->key(QStringLiteral("Return")))
                    return false;
            } else if (!d->key(nextBackKey())) {
                return false;
            }
        }
        if (!focusOn(QStringLiteral("control_subtitles")) || !visit("load external SRT: picker"))
            return false;
        if (!focusOn(QStringLiteral("control_mediaInfo")) || !visit("media information"))
            return false;
        if (!focusOn(QStringLiteral("control_diagnose")) || !visit("stream diagnosis"))
            return false;
        return true;
    }

    // The live browser: a channel played (its audio dialog and the diagnosis), the sheet of
    // "Filters & Sort", the guide.
    bool liveInside()
    {
        if (!d->ready())
            return false;
        // The browser starts on the first category, which is empty: the second one.
        if (!d->keys({QStringLiteral("Down"), QStringLiteral("Right")}))
            return false;
        if (!d->check(Driver::waitFor([this] { return d->state("focusedChannelIndex").toInt() >= 0 && d->state("zone").toInt() == 3; }, 3000),
                      QStringLiteral("a channel of the second category (%1)").arg(d->focusMark().highlight)))
            return false;
        if (!visit("live player", [this] { return livePlayerInside(); }))
            return false;
        // Header (zone 0), then the guide button at the start of the bar (zone 1, index 0).
        if (!pressUntil(QStringLiteral("Up"), [this] { return d->state("zone").toInt() == 0; }, QStringLiteral("the header"), 4)
            || !d->key(QStringLiteral("Right")))
            return false;
        if (!d->check(d->state("zone").toInt() == 1 && d->state("filterBarFocusIndex").toInt() == 0,
                      QStringLiteral("the guide button (%1)").arg(d->focusMark().highlight)))
            return false;
        if (!visit("programme guide", [this] { return guideInside(); }))
            return false;
        // Opened afresh, the remote's Back leaves it at once.
        Origin guide;
        if (!open(row("programme guide"), &guide) || !d->key(QStringLiteral("XF86Back"))
            || !expectAt(QStringLiteral("^/home > /live$"), QStringLiteral("Back out of the guide opened afresh"))
            || !back(row("programme guide"), guide))
            return false;
        // Along the bar to "Filters & Sort" (search field, favourites, filters).
        if (!pressUntil(QStringLiteral("Right"), [this] { return d->state("filterBarFocusIndex").toInt() == 3; },
                        QStringLiteral("the filters chip"), 4))
            return false;
        return visit("filters and sort");
    }

    bool livePlayerInside()
    {
        if (!playing())
            return false;
        if (!focusOn(QStringLiteral("control_audio")) || !visit("live audio track dialog"))
            return false;
        if (!focusOn(QStringLiteral("control_diagnose")) || !visit("live diagnosis"))
            return false;
        // The diagnosis again, left by Back after the controls have hidden.
        if (!focusOn(QStringLiteral("control_diagnose")))
            return false;
        Origin from;
        if (!open(row("live diagnosis"), &from))
            return false;
        // The controls hide after a while without a key: closed then, the dialog leaves the
        // keys with the video.
        if (!d->check(Driver::waitFor([this] { return !d->state("controlsVisible").toBool(); }, 15000),
                      QStringLiteral("the controls hid behind the dialog")))
            return false;
        from.mark = d->focusMark();
        from.mark.path.replace(QStringLiteral("streamDiagnosisDialog"), QStringLiteral("liveMainFocus"));
        from.mark.highlight.clear();
        return back(row("live diagnosis"), from);
    }

    // The guide: its search panel, a channel played from it and Back to it.
    bool guideInside()
    {
        // The first category lists no channel: the guide opens on one that has channels.
        const bool listed = Driver::waitFor([this] { return d->state("hasChannels").toBool(); }, Driver::kReadyMs);
        d->check(listed, QStringLiteral("the guide opens on a category with channels (on %1)").arg(d->state("categoryText").toString()));
        if (!listed) {
            // Failed: the walk goes on, choosing the second category through the page.
            QMetaObject::invokeMethod(d->stateObject(), "chooseCategory", Q_ARG(int, 1));
            if (!d->check(Driver::waitFor([this] { return d->state("hasChannels").toBool(); }, 5000),
                          QStringLiteral("the guide lists the second category")))
                return false;
        }
        if (!visit("guide search panel"))
            return false;
        if (!d->key(QStringLiteral("Down")))
            return false;
        Origin from;
        if (!open(::row("guide player"), &from) || !playing())
            return false;
        if (!back(::row("guide player"), from))
            return false;
        // The remote's Back on the guide leads to the browser again (Escape on the grid does not:
        // the guide's own rule).
        return d->key(QStringLiteral("XF86Back")) && expectAt(QStringLiteral("^/home > /live$"), QStringLiteral("Back out of the guide after a channel"));
    }

    // The movie browser's poster, its detail page and the player; in the player "Load External
    // SRT" meets the folder that went away (the explorer's first listing fails).
    bool movieBrowserInside()
    {
        if (!d->ready() || !d->key(QStringLiteral("Right")))
            return false;
        return visit("movie detail", [this] {
            if (!d->ready())
                return false;
            return visit("movie player", [this] {
                if (!playing() || !focusOn(QStringLiteral("control_subtitles")))
                    return false;
                const Origin player = origin();
                if (!open(row("load external SRT: picker")) || !d->ready())
                    return false;
                // The location, the folder "Walk", the folder "Gone".
                if (!d->keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")}))
                    return false;
                if (!d->check(d->state("localIndex").toInt() == 1, QStringLiteral("the picker's second folder")))
                    return false;
                Origin picker;
                if (!open(row("srt picker: file explorer"), &picker) || !d->ready())
                    return false;
                if (!back(Row{"srt picker: file explorer", "", {}, "", "", 3}, picker))
                    return false;
                return back(row("load external SRT: picker"), player);
            });
        });
    }

    // A series: its detail page, the episode search field, an episode played with the episode
    // list of the player.
    bool seriesBrowserInside()
    {
        if (!d->ready() || !d->key(QStringLiteral("Right")))
            return false;
        return visit("series detail", [this] {
            if (!d->ready())
                return false;
            const auto zone = [this] { return d->state("focusZone").toInt(); };
            // Zones: header 0, actions 1, search 2, seasons 3, episodes 4.
            if (!pressUntil(QStringLiteral("Down"), [&] { return zone() == 4; }, QStringLiteral("the episodes"))
                || !pressUntil(QStringLiteral("Left"), [&] { return d->state("focusedEpisodeIndex").toInt() == 0; },
                               QStringLiteral("the first episode")))
                return false;
            // No opener gives the player the series' episode list, so it shows no list button.
            if (!visit("episode player", [this] {
                    return playing() && focusOn(QStringLiteral("control_subtitles")) && visit("subtitle dialog");
                }))
                return false;
            // Select in the episode search field, then Down to the episodes and Select.
            if (!pressUntil(QStringLiteral("Up"), [&] { return zone() == 2; }, QStringLiteral("the search field")))
                return false;
            if (!d->keys({QStringLiteral("Return"), QStringLiteral("Return")}))
                return false;
            for (int i = 0; i < 6 && zone() != 4; ++i)
                d->key(QStringLiteral("Down"));
            bool played = false;
            if (zone() == 4) {
                d->key(QStringLiteral("Return"));
                played = at(QStringLiteral("/player/vod$"), 4000);
            }
            d->check(played, QStringLiteral("Down to an episode and Select after the search field plays it (at %1, focus %2)")
                                 .arg(d->place().text(), d->focusMark().text()));
            if (played) {
                playing();
                const QString detail = QStringLiteral("^/home > /series > /series/[^ ]+$");
                for (int i = 0; i < 3 && !at(detail, 1500); ++i)
                    d->key(nextBackKey());
                return expectAt(detail, QStringLiteral("the series again"));
            }
            // Failed: the field kept the keys; Escape leaves it.
            d->keys({QStringLiteral("Escape")});
            return true;
        });
    }

    // Settings: a choice, About, the parental PIN, the connection diagnosis and the logout
    // question, each left by Back.
    bool settingsInside()
    {
        if (!d->ready())
            return false;
        const QList<QPair<QString, const char *>> tiles{
            {QStringLiteral("settingTile_preBuffer"), "settings choice dialog"},
            {QStringLiteral("settingTile_parental"), "settings PIN dialog"},
            {QStringLiteral("settingTile_diagnose"), "connection diagnosis"},
            {QStringLiteral("settingTile_about"), "settings about dialog"},
            {QStringLiteral("settingTile_logout"), "logout dialog"},
        };
        for (const auto &[tile, id] : tiles) {
            if (!settingsTile(tile.mid(12)) || !visit(id))
                return false;
        }
        return true;
    }

    // The settings page draws its own highlight over its tiles: arrows until tile `key` has it.
    bool settingsTile(const QString &key)
    {
        QObject *settings = d->stateObject();
        int target = -1;
        QMetaObject::invokeMethod(settings, "indexOf", Q_RETURN_ARG(int, target), Q_ARG(QString, key));
        for (int i = 0; i < 40; ++i) {
            const int at = d->state("focusedIndex").toInt();
            if (at == target)
                return true;
            // Within a row of two first, then to the next row.
            const bool forward = target > at;
            if (!d->key(forward ? QStringLiteral("Right") : QStringLiteral("Left")))
                return false;
            if (d->state("focusedIndex").toInt() == at && !d->key(forward ? QStringLiteral("Down") : QStringLiteral("Up")))
                return false;
        }
        return d->check(false, QStringLiteral("settings tile %1 reached (%2)").arg(key, d->focusMark().highlight));
    }

    // The account manager: the add sheet and the rename dialog.
    bool accountsInside()
    {
        if (!d->ready())
            return false;
        if (!visit("edit account dialog"))
            return false;
        // The page draws its own highlight: the header (zone 0), then its second button.
        return pressUntil(QStringLiteral("Up"), [this] { return d->state("focusZone").toInt() == 0; }, QStringLiteral("the header"), 4)
               && pressUntil(QStringLiteral("Right"), [this] { return d->state("focusedHeaderIndex").toInt() == 1; },
                             QStringLiteral("the add button"), 3)
               && visit("add account sheet");
    }

    // A page opened by its address (nothing opens it by keys) and left by Back.
    bool byAddress(const char *id, const QString &location)
    {
        const Row &r = row(id);
        const Origin from = origin();
        QMetaObject::invokeMethod(d->router(), "pushRoute", Q_ARG(QString, location), Q_ARG(QVariant, QVariant()));
        if (!expectAt(QString::fromLatin1(r.reaches), QString::fromLatin1(id)))
            return false;
        d->settle();
        QString why;
        if (!d->check(Driver::waitFor([&] { return d->focusSound(&why); }, Driver::kSettleMs), QStringLiteral("%1: focus (%2)").arg(location, why)))
            return false;
        if (!d->ready())
            return false;
        // A page that never leaves by keys is left by its opener (the caller).
        return r.backs == 0 || back(r, from);
    }

    // A subtitle file chosen by keys: "Load External SRT", the picker's folder card, the file
    // explorer (Up to its back arrow and Down again first), the file; the player then has the
    // focus on its subtitle button.
    bool pickSubtitles()
    {
        if (!focusOn(QStringLiteral("control_subtitles")))
            return false;
        const Origin player = origin();
        if (!open(row("load external SRT: picker")) || !d->ready())
            return false;
        // Browse Files, the location, the folder "Walk".
        if (!d->keys({QStringLiteral("Down"), QStringLiteral("Down")}) || !d->check(d->state("focusZone").toString() == QStringLiteral("local"), QStringLiteral("the picker's folders")))
            return false;
        if (!open(row("srt picker: file explorer")) || !until(QStringLiteral("^clip.srt$")))
            return false;
        // Up at the first row gives the back arrow the focus; Down gives it back to the list.
        if (!d->keys({QStringLiteral("Up")}) || !d->check(d->state("backFocused").toBool(), QStringLiteral("Up at the top: the back arrow")))
            return false;
        if (!d->key(QStringLiteral("Down")))
            return false;
        d->check(!d->state("backFocused").toBool() && d->state("selectedIndex").toInt() == 0,
                 QStringLiteral("Down from the back arrow: the list has the focus again (%1)").arg(d->focusMark().text()));
        if (!d->keys({QStringLiteral("Down"), QStringLiteral("Return")}))
            return false;
        if (!expectAt(QRegularExpression::escape(player.place.text()) + u'$', QStringLiteral("subtitle file chosen")))
            return false;
        if (!until(QStringLiteral("^External subtitles loaded$")))
            return false;
        Driver::waitFor([&] { return d->focusMark().path == player.mark.path; }, Driver::kSettleMs);
        const walk::FocusMark now = d->focusMark();
        return d->check(now.path == player.mark.path,
                        QStringLiteral("after the picker: focus on the subtitle button (%1), found %2").arg(player.mark.path, now.path));
    }

    Origin origin() const { return {d->place(), d->focusMark(), d->topPage()}; }

    // Opens a row by its keys; true when its place is reached. `from` gets the place and focus
    // as they were before the last key (the others lead to the control that opens it).
    bool open(const Row &r, Origin *from = nullptr, const QStringList &keys = {})
    {
        const QStringList &list = keys.isEmpty() ? r.keys : keys;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (from && i == (r.originKey < 0 ? list.size() - 1 : r.originKey))
                *from = origin();
            const QString &k = list.at(i);
            // "hold:K": K held past the long press (the options of a card); "focus:name": arrows
            // until the named control has the focus.
            const bool ok = k.startsWith(QStringLiteral("hold:"))    ? d->hold(k.mid(5), 1400)
                            : k.startsWith(QStringLiteral("focus:")) ? focusOn(k.mid(6))
                                                                     : d->key(k);
            if (!ok)
                return false;
        }
        return expectAt(QString::fromLatin1(r.reaches), QString::fromLatin1(r.id)) && d->ready();
    }

    // Back until the place the row was opened from is reached again, within the row's presses;
    // then the focus must be where it was. A press that leads past it (a page below) ends the
    // presses. `placeFault`: Back is known not to lead there (the walk goes on from where it
    // is); `focusFault`: the focus is known not to come back.
    bool back(const Row &r, const Origin &from, const char *focusFault = nullptr, const char *placeFault = nullptr)
    {
        // Already there (a known fault took the walk back further than the row's own Back).
        bool reached = d->place() == from.place;
        bool past = false;
        for (int i = 0; i < r.backs && !reached && !past; ++i) {
            if (!d->key(nextBackKey()))
                return false;
            reached = Driver::waitFor([&] {
                const Place now = d->place();
                past = now.stack.size() < from.place.stack.size();
                return now == from.place || past;
            }, 1500);
            reached = d->place() == from.place;
            // A page still working on the key (a folder above listed from a slow server)
            // finishes before the next press.
            if (!reached && !past && !d->ready())
                return false;
        }
        if (!d->check(reached, QStringLiteral("%1: Back leads to %2 within %3 presses (at %4)")
                                   .arg(QString::fromLatin1(r.id), from.place.text())
                                   .arg(r.backs)
                                   .arg(d->place().text()),
                      placeFault))
            return placeFault != nullptr;
        // A page that was replaced (the sign-in chooser after a form that replaced it) is built
        // anew and starts on its first control.
        if (d->topPage() != from.page)
            return true;
        // The focus comes back after the next frame.
        Driver::waitFor([&] { return d->focusMark() == from.mark; }, Driver::kSettleMs);
        if (!d->ready())
            return false;
        const walk::FocusMark now = d->focusMark();
        d->check(now == from.mark,
                 QStringLiteral("%1: focus back on its opener (%2), found %3").arg(QString::fromLatin1(r.id), from.mark.text(), now.text()),
                 focusFault);
        return !QTest::currentTestFailed();
    }

    // Opens a row, runs `inside` there, goes back.
    bool visit(const char *id, const std::function<bool()> &inside = {}, const char *focusFault = nullptr)
    {
        const Row &r = row(id);
        Origin from;
        if (!open(r, &from))
            return false;
        if (inside && !inside())
            return false;
        return back(r, from, focusFault);
    }

    // Commands from a file, one a line, for trying screens by hand: key K, hold K ms, type T,
    // where, shot NAME, quit.
    void probe(const QString &commands)
    {
        qint64 offset = 0;
        for (;;) {
            QFile file(commands);
            QStringList lines;
            if (file.open(QIODevice::ReadOnly)) {
                file.seek(offset);
                const QByteArray bytes = file.readAll();
                const qsizetype end = bytes.lastIndexOf('\n');
                if (end >= 0) {
                    offset += end + 1;
                    for (const QByteArray &line : bytes.left(end).split('\n'))
                        lines << QString::fromUtf8(line);
                }
            }
            for (const QString &line : lines) {
                const QString verb = line.section(u' ', 0, 0);
                const QString rest = line.section(u' ', 1);
                if (verb == u"key")
                    d->key(rest);
                else if (verb == u"hold")
                    d->hold(rest.section(u' ', 0, 0), rest.section(u' ', 1).toInt());
                else if (verb == u"type")
                    d->type(rest);
                else if (verb == u"shot")
                    app.view()->grabWindow().save(rest);
                else if (verb == u"wait")
                    Driver::waitFor([] { return false; }, rest.toInt());
                else if (verb == u"quit")
                    return;
                qInfo("[probe] %s -> %s | focus %s", qPrintable(line), qPrintable(d->place().text()),
                      qPrintable(d->focusMark().text()));
            }
            Driver::waitFor([] { return false; }, 100);
        }
    }

private slots:
    // The sign-in chooser's forms, each left by Back; then the XC API form filled by keys.
    void signIn()
    {
        d->begin(QStringLiteral("sign-in"));
        QVERIFY(expectAt(QStringLiteral("^/login$"), QStringLiteral("the chooser"), 15000));
        QVERIFY(d->ready());
        QVERIFY(visit("xtream form"));
        QVERIFY(visit("m3u form"));
        QVERIFY(visit("activation form"));
        // The chooser kept its focus on "Activation Code".
        QVERIFY(open(row("xtream form"), nullptr, {QStringLiteral("Left"), QStringLiteral("Left"), QStringLiteral("Return")}));
        const QString url = provider->provider()->baseUrl().toString();
        for (const QString &text : {QStringLiteral("Walk"), url, QStringLiteral("user"), QStringLiteral("pass")}) {
            QVERIFY(d->type(text));
            QVERIFY(d->key(QStringLiteral("Down")));
        }
        QCOMPARE(d->view()->activeFocusItem()->objectName(), QStringLiteral("connectButton"));
        QVERIFY(visit("insecure connection dialog"));
        QVERIFY(d->keys({QStringLiteral("Return"), QStringLiteral("Right"), QStringLiteral("Return")}));
        QVERIFY(expectAt(QStringLiteral("^/home$"), QStringLiteral("signed in"), 20000));
        QVERIFY(d->ready());
    }

    // The hub: each section downloaded by its card, the exit dialog by both back keys, the
    // header's dialogs and pages.
    void homeHub()
    {
        d->begin(QStringLiteral("home hub"));
        QVERIFY(at(QStringLiteral("^/home$")));
        for (const QString &count : {QStringLiteral("Channels"), QStringLiteral("Movies"), QStringLiteral("Series")}) {
            // A tap while the section before is still being written is not taken: tap again,
            // as a user would.
            bool downloaded = false;
            for (int tap = 0; tap < 3 && !downloaded; ++tap) {
                QVERIFY(d->key(QStringLiteral("Return")));
                downloaded = Driver::waitFor([&] { return shows(QStringLiteral("^\\d+ ") + count); }, 15000);
            }
            QVERIFY(d->check(downloaded, count + QStringLiteral(" downloaded")));
            if (count != QStringLiteral("Series"))
                QVERIFY(d->key(QStringLiteral("Right")));
        }
        QVERIFY(d->keys({QStringLiteral("Left"), QStringLiteral("Left")}));
        // Back on the hub asks to exit; Back closes the question again (both keys).
        for (int i = 0; i < 2; ++i) {
            Origin from;
            QVERIFY(open(row("exit dialog"), &from, {nextBackKey()}));
            QVERIFY(back(row("exit dialog"), from));
        }
        QVERIFY(d->keys({QStringLiteral("Up"), QStringLiteral("Right")}));
        QVERIFY(d->state("feedbackButtonFocused").toBool());
        QVERIFY(visit("feedback dialog"));
        QVERIFY(d->keys({QStringLiteral("Down")}));
        QVERIFY(d->state("focusedIndex").toInt() >= 0);
    }

    // My Media: folders added with the application's own folder picker.
    void myMedia()
    {
        d->begin(QStringLiteral("my media"));
        QVERIFY(toCard(4));
        QVERIFY(open(row("my media"), &myMediaFrom));
        QVERIFY(d->ready());
        QVERIFY(visit("add local: folder picker"));
        // From the places: Home > Videos > Walk, chosen by "Select Current Folder"; then
        // Home > Videos > Gone.
        for (const QString &name : {QStringLiteral("Walk"), QStringLiteral("Gone")}) {
            QVERIFY(open(row("add local: folder picker")));
            QVERIFY(until(QStringLiteral("^Home$")));
            QVERIFY(d->key(QStringLiteral("Return")));
            QVERIFY(until(QStringLiteral("^Select Current Folder$")));
            QVERIFY(d->keys({QStringLiteral("Down"), QStringLiteral("Return")}));
            QVERIFY(until(QStringLiteral("^Videos$")));
            QVERIFY(d->keys({QStringLiteral("Down")}));
            if (name == QStringLiteral("Walk"))
                QVERIFY(d->key(QStringLiteral("Down")));
            QVERIFY(d->key(QStringLiteral("Return")));
            QVERIFY(until(QStringLiteral("^") + name + u'$'));
            QVERIFY(d->key(QStringLiteral("Return")));
            QVERIFY(expectAt(QStringLiteral("^/home > /local-media$"), QStringLiteral("folder chosen")));
            QVERIFY(until(QStringLiteral("^") + name + u'$'));
        }
        // The add dialog left by Back, then filled by keys: the test share through the relay.
        QVERIFY(d->key(QStringLiteral("Right")));
        QVERIFY(visit("add network location dialog"));
        QVERIFY(open(row("add network location dialog")));
        QVERIFY(d->type(QStringLiteral("127.0.0.1")));
        QVERIFY(d->key(QStringLiteral("Down")));
        QVERIFY(d->type(QStringLiteral("Public/") + shareFolder));
        QVERIFY(d->key(QStringLiteral("Down")));
        QVERIFY(d->type(QStringLiteral("Walk Share")));
        // User, password, "Remember password", "Show Advanced": the port above the toggle then.
        QVERIFY(d->keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
                         QStringLiteral("Return"), QStringLiteral("Up"), QStringLiteral("Up"), QStringLiteral("Return"),
                         QStringLiteral("BackSpace"), QStringLiteral("BackSpace"), QStringLiteral("BackSpace")}));
        QVERIFY(d->type(QString::number(relay->port())));
        QVERIFY(d->keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")}));
        QCOMPARE(d->view()->activeFocusItem()->objectName(), QStringLiteral("addShareSubmit"));
        QVERIFY(d->key(QStringLiteral("Return")));
        QVERIFY(expectAt(QStringLiteral("^/home > /local-media$"), QStringLiteral("location saved"), 15000));
        QVERIFY(until(QStringLiteral("^Walk Share$")));
        QCOMPARE(d->state("headerIndex").toInt(), 1);
        QVERIFY(d->key(QStringLiteral("Right")));
        QVERIFY(visit("discovery dialog"));
        // Down from a header action enters the first grid that has cards (the locations).
        QVERIFY(d->key(QStringLiteral("Down")));
        QVERIFY(d->check(d->state("focusZone").toString() == QStringLiteral("network"),
                         QStringLiteral("Down from \"Discover\" enters the locations (%1)").arg(d->focusMark().highlight)));
        for (const char *id : {"location options sheet", "location rename dialog", "edit connection dialog", "location info dialog"})
            QVERIFY(visit(id));
        QVERIFY(d->key(QStringLiteral("Down")));
        QCOMPARE(d->state("focusZone").toString(), QStringLiteral("local"));
        for (const char *id : {"folder options sheet", "folder rename dialog", "folder info dialog", "remove confirmation"})
            QVERIFY(visit(id));
    }

    // A local folder's videos and the player on one of them.
    void localVideo()
    {
        d->begin(QStringLiteral("local video"));
        QVERIFY(at(QStringLiteral("^/home > /local-media$")));
        QCOMPARE(d->state("focusZone").toString(), QStringLiteral("local"));
        QVERIFY(visit("local folder", [this] {
            if (!until(QStringLiteral("^clip.mp4$")))
                return false;
            return visit("player: local video", [this] { return vodPlayer() && pickSubtitles(); });
        }));
    }

    // A location's folders: in and out of a sub-folder, a video played from there.
    void networkShare()
    {
        d->begin(QStringLiteral("network location"));
        QVERIFY(at(QStringLiteral("^/home > /local-media$")));
        QVERIFY(d->key(QStringLiteral("Up")));
        QCOMPARE(d->state("focusZone").toString(), QStringLiteral("network"));
        const Row &browser = row("network browser");
        Origin hub;
        QVERIFY(open(browser, &hub));
        QVERIFY(until(QStringLiteral("^Films$"), 15000));
        QVERIFY(d->key(QStringLiteral("Return")));
        QVERIFY(until(QStringLiteral("^Season 1$")));
        QVERIFY(d->key(QStringLiteral("Return")));
        QVERIFY(until(QStringLiteral("^episode.mp4$")));
        QVERIFY(visit("network player", [this] { return playing(); }));
        // Back up the folders and out: Season 1, Films, the location's own folder, the hub.
        QVERIFY(back(Row{"network browser", "", {}, "", "", 4}, hub));
    }

    // The location goes away inside a sub-folder: Back disconnects, closes and says why; the
    // next opening fails at its first listing and Back leaves it as well.
    void networkShareGone()
    {
        d->begin(QStringLiteral("location gone"));
        const Row &browser = row("network browser");
        Origin hub;
        QVERIFY(open(browser, &hub));
        QVERIFY(until(QStringLiteral("^Films$"), 15000));
        QVERIFY(d->key(QStringLiteral("Return")));
        QVERIFY(until(QStringLiteral("^Season 1$")));
        relay->cut();
        QVERIFY(back(Row{"network browser", "", {}, "", "", 3}, hub));
        QVERIFY(until(QStringLiteral("^Disconnected from \"Walk Share\"")));
        QVERIFY(d->ready());
        QVERIFY(open(browser, &hub));
        QVERIFY(until(QStringLiteral("^Retry$"), 20000));
        QVERIFY(back(Row{"network browser", "", {}, "", "", 3}, hub));
        QVERIFY(relay->restore());
    }

    // The local folder that went away: its page and the picker's explorer both still leave by
    // Back. Then out of My Media to the hub.
    void localFolderGone()
    {
        d->begin(QStringLiteral("folder gone"));
        QVERIFY(at(QStringLiteral("^/home > /local-media$")));
        QVERIFY(QDir(home() + QStringLiteral("/Videos/Gone")).removeRecursively());
        QVERIFY(d->key(QStringLiteral("Down")));
        QVERIFY(d->key(QStringLiteral("Right")));
        QCOMPARE(d->state("localIndex").toInt(), 1);
        QVERIFY(visit("local folder", [this] { return d->ready(); }));
        // Out of My Media: its back arrow first, then the hub's card.
        QVERIFY(back(Row{"my media", "", {}, "", "", 3}, myMediaFrom));
    }

    void liveTv()
    {
        d->begin(QStringLiteral("live tv"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(0));
        QVERIFY(visit("live browser", [this] { return liveInside(); }));
    }

    void movies()
    {
        d->begin(QStringLiteral("movies"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(1));
        QVERIFY(visit("movie browser", [this] { return movieBrowserInside(); }));
    }

    void series()
    {
        d->begin(QStringLiteral("series"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(2));
        QVERIFY(visit("series browser", [this] { return seriesBrowserInside(); }));
    }

    void settings()
    {
        d->begin(QStringLiteral("settings"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(5));
        QVERIFY(visit("settings", [this] { return settingsInside(); }));
    }

    void accounts()
    {
        d->begin(QStringLiteral("accounts"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(0));
        QVERIFY(d->keys({QStringLiteral("Up")}));
        QVERIFY(d->state("userButtonFocused").toBool());
        QVERIFY(visit("account manager", [this] { return accountsInside(); }));
        if (!d->state("userButtonFocused").toBool())
            QVERIFY(d->keys({QStringLiteral("Down"), QStringLiteral("Up")}));
    }

    // The pages nothing opens by keys, by their addresses, over the hub.
    void pagesByAddress()
    {
        d->begin(QStringLiteral("pages by address"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(d->key(QStringLiteral("Down")));
        QVERIFY(byAddress("favourites", QStringLiteral("/favorites")));
        // The consent page: both buttons reached by arrows, Back ignored; its opener closes it.
        const Origin hub = origin();
        QVERIFY(byAddress("consent page", QStringLiteral("/consent-fallback")));
        QVERIFY(d->keys({QStringLiteral("Right"), QStringLiteral("Left"), nextBackKey()}));
        QVERIFY(at(QStringLiteral("/consent-fallback$"), 100));
        QMetaObject::invokeMethod(d->router(), "pop");
        QVERIFY(expectAt(QStringLiteral("^/home$"), QStringLiteral("the hub again")));
        QVERIFY(back(row("consent page"), hub));
    }

    // My Media again: the folder that went away and the location removed by their options; the
    // highlight stays on a card, and the keys keep answering.
    void removals()
    {
        d->begin(QStringLiteral("removals"));
        QVERIFY(at(QStringLiteral("^/home$")));
        QVERIFY(toCard(4));
        QVERIFY(open(row("my media"), &myMediaFrom));
        QVERIFY(d->ready());
        const auto removeHighlighted = [this] {
            return d->hold(QStringLiteral("Return"), 1400) && expectAt(QStringLiteral("\\[folderOptionsOverlay\\]$"), QStringLiteral("options"))
                   && pressUntil(QStringLiteral("Down"), [this] {
                          // The sheet draws its own highlight.
                          const QQuickItem *remove = d->onPage(QStringLiteral("option_remove"));
                          return remove && remove->property("keyed").toBool();
                      }, QStringLiteral("Remove in the options"), 8)
                   && d->key(QStringLiteral("Return"))
                   && expectAt(QStringLiteral("\\[removeConfirmDialog\\]$"), QStringLiteral("confirmation"))
                   && d->keys({QStringLiteral("Right"), QStringLiteral("Return")})
                   && expectAt(QStringLiteral("^/home > /local-media$"), QStringLiteral("removed"));
        };
        const auto highlightOnACard = [this] {
            const QString zone = d->state("focusZone").toString();
            const int n = zone == QStringLiteral("network") ? d->state("networkCards").toList().size()
                                                            : d->state("localCards").toList().size();
            const int i = d->state(zone == QStringLiteral("network") ? "networkIndex" : "localIndex").toInt();
            return d->check(zone == QStringLiteral("buttons") || (i >= 0 && i < n),
                            QStringLiteral("a card is highlighted after the removal (%1)").arg(d->focusMark().highlight));
        };
        // The folder "Gone" (local index 1), then the location.
        QVERIFY(d->keys({QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Right")}));
        QCOMPARE(d->state("localIndex").toInt(), 1);
        QVERIFY(removeHighlighted());
        QVERIFY(Driver::waitFor([&] { return d->state("localCards").toList().size() == 1; }, 5000));
        QVERIFY(highlightOnACard());
        QVERIFY(d->keys({QStringLiteral("Left"), QStringLiteral("Up")}));
        QCOMPARE(d->state("focusZone").toString(), QStringLiteral("network"));
        QVERIFY(removeHighlighted());
        QVERIFY(Driver::waitFor([&] { return d->state("networkCards").toList().isEmpty(); }, 5000));
        QVERIFY(highlightOnACard());
        QVERIFY(d->keys({QStringLiteral("Up"), QStringLiteral("Down")}));
        QVERIFY(back(Row{"my media", "", {}, "", "", 4}, myMediaFrom));
    }

    void initTestCase()
    {
        QString error;
        QVERIFY2(setUp(&error), qPrintable(error));
    }

    void cleanupTestCase()
    {
        const QString commands = qEnvironmentVariable("QM_WALK_PROBE");
        if (!commands.isEmpty() && d)
            probe(commands);
        if (d)
            qInfo("[walk] %d keys, slowest answer %lld ms (%s); %.1f s typing, %.1f s settling, %.1f s waiting for "
                  "restore guards, %.1f s for pages to load",
                  d->keyCount(), d->slowestAnswerMs(), qPrintable(d->slowestKey()), double(d->typingMs()) / 1000.0,
                  double(d->settlingMs()) / 1000.0, double(d->guardMs()) / 1000.0, double(d->loadingMs()) / 1000.0);
        d.reset();
        app.stop();
    }
};

namespace {
QtMessageHandler previousHandler = nullptr;
// The catalogue's pictures point at a host that does not exist here: their warnings are noise.
void quietPictures(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.contains(QStringLiteral("QQuickImage")) && message.contains(QStringLiteral(" not found")))
        return;
    previousHandler(type, context, message);
}
} // namespace

int main(int argc, char **argv)
{
    previousHandler = qInstallMessageHandler(quietPictures);
    // As the host program: the local time zone named once, the application's names, the C
    // numeric locale for libmpv.
    if (!std::getenv("TZ") && ::access("/etc/localtime", R_OK) == 0)
        ::setenv("TZ", ":/etc/localtime", 0);
    QGuiApplication::setApplicationName(QStringLiteral("Quillmere"));
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmere"));
    QGuiApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    TestAppWalk test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_walk.moc"
