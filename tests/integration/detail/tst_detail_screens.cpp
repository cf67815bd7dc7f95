// The movie and series detail pages in a window, opened by the router over the home page as
// the application opens them, driven by keys only (offscreen): open a movie, Resume, back;
// open a series, pick season 2 by the chips, search, play an episode, back; both not-found
// views; markup in titles shows literally. The player route opens the router's placeholder
// page here. Pictures at 1920x1080 and 480x800 go to QUILLMERE_SCREENSHOT_DIR (default:
// <tmp>/detail_pages).
#include "detail_fixture.h"
#include "multi_test.h"
#include "router_scene.h"

#include "core/services/credentials/secure_credential_service.h"
#include "core/services/focus/global_focus_engine.h"
#include "memory_secret_store.h"
#include "presentation/behaviours/detail_navigation_behaviour.h"
#include "presentation/providers/auth/active_user_notifier.h"
#include "presentation/screens/player/vod_watch_progress.h"
#include "presentation/widgets/parental/parental_gate.h"
#include "presentation/widgets/parental/pin_hash.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtTest>

using namespace detailtest;
using testsupport::shown;
using testsupport::textOf;

namespace {

QString screenshotDir()
{
    const QString dir = qEnvironmentVariable("QUILLMERE_SCREENSHOT_DIR");
    return dir.isEmpty() ? QDir::temp().filePath(QStringLiteral("detail_pages")) : dir;
}

// Pictures for posters, backdrops and stills, served by the fake provider's static folder.
// The advertising slot sits at the bottom of the page, `gap` pixels below the page's scroll
// area, and adds no height.
bool bannerBelow(QQuickItem *page, const QString &scrollName, qreal gap, QSize window)
{
    auto *banner = page ? page->findChild<QQuickItem *>(QStringLiteral("bannerAdSlot")) : nullptr;
    auto *scroll = page ? page->findChild<QQuickItem *>(scrollName) : nullptr;
    if (!banner || !scroll) {
        qWarning("banner %p, scroll %p", static_cast<void *>(banner), static_cast<void *>(scroll));
        return false;
    }
    const qreal top = banner->mapToScene(QPointF()).y();
    const qreal scrollBottom = scroll->mapToScene(QPointF(0, scroll->height())).y();
    if (banner->height() != 0 || top != window.height() || scrollBottom + gap != top) {
        qWarning("banner height %g at %g, scroll ends at %g", banner->height(), top, scrollBottom);
        return false;
    }
    return true;
}

void writePictures(const QString &folder)
{
    QDir().mkpath(folder);
    const QList<std::tuple<QString, QSize, QColor>> pictures{
        {QStringLiteral("poster.png"), QSize(360, 540), QColor(0x6D, 0x28, 0xD9)},
        {QStringLiteral("backdrop.png"), QSize(1280, 720), QColor(0x1E, 0x3A, 0x8A)},
        {QStringLiteral("still.png"), QSize(280, 160), QColor(0x0E, 0x74, 0x90)}};
    for (const auto &[name, size, colour] : pictures) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(colour);
        QPainter p(&image);
        p.setPen(QPen(Qt::white, 6));
        p.drawEllipse(QRect(QPoint(0, 0), size).adjusted(size.width() / 4, size.height() / 4, -size.width() / 4,
                                                          -size.height() / 4));
        p.end();
        image.save(QDir(folder).filePath(name));
    }
}

struct Scene : testsupport::RouterScene {
    DetailFixture &f;
    explicit Scene(DetailFixture &fixture) : RouterScene(kUser), f(fixture)
    {
        VodDetailScreenState::setDependencyOverride([this] {
            auto d = f.vodDependencies();
            d.router = nullptr;
            return d;
        });
        SeriesDetailScreenState::setDependencyOverride([this] {
            auto d = f.seriesDependencies();
            d.router = nullptr;
            d.monotonicMs = {};
            return d;
        });
        router->setScreenComponent(QStringLiteral("VodDetailScreen"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/VodDetailScreen.qml")));
        router->setScreenComponent(QStringLiteral("SeriesDetailScreen"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Catalogue/SeriesDetailScreen.qml")));
        // The player route shows the router's placeholder page in these tests.
        router->setScreenComponent(QStringLiteral("VodPlayerScreen"),
                                   QUrl(QStringLiteral("qrc:/qt/qml/Quillmere/Shell/RoutePlaceholder.qml")));
    }
    ~Scene()
    {
        VodDetailScreenState::setDependencyOverride({});
        SeriesDetailScreenState::setDependencyOverride({});
    }
    bool open(const QString &location, QSize size)
    {
        if (!loadRouterView(size))
            return false;
        router->go(QStringLiteral("/home"));
        pushed = std::make_unique<QCoro::Task<QVariant>>(router->push(location));
        return true;
    }
    // Keys as a remote sends them: press and release, 80 ms apart (the series page's throttle).
    void press(int k)
    {
        key(k);
        testsupport::pump(70);
    }
    template <typename T>
    T *state(const QString &name) const
    {
        return onPage<T>(name);
    }
    QString shot(const QString &name)
    {
        testsupport::pump(150);
        h.waitForFrame();
        return h.saveScreenshot(screenshotDir(), name);
    }
    std::unique_ptr<QCoro::Task<QVariant>> pushed;
};

} // namespace

class TestDetailScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_pictures;
    QString pictureUrl(DetailFixture &f, const QString &name)
    {
        return f.provider->baseUrl().toString() + QStringLiteral("/static/") + name;
    }
    void serve(DetailFixture &f)
    {
        writePictures(m_pictures.path());
        f.provider->addStaticFolder(QStringLiteral("/static/"), m_pictures.path());
    }

private slots:
    // Open a movie, Resume by keys, back from the player, back to the page below.
    void movieByKeys_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("xtream");
        QTest::newRow("provider 1920x1080") << QSize(1920, 1080) << true;
        QTest::newRow("playlist 1920x1080") << QSize(1920, 1080) << false;
        QTest::newRow("provider 480x800") << QSize(480, 800) << true;
    }
    void movieByKeys()
    {
        QFETCH(QSize, size);
        QFETCH(bool, xtream);
        DetailFixture f(xtream);
        serve(f);
        f.addMovie(QStringLiteral("m1"), 7, kMarkup,
                   QStringLiteral("cover_url = ?, backdrop_url = ?, watch_progress = 0.4, rating = 7.5, "
                                  "release_date = '2019-05-01', duration = 5400, added_at = ?, "
                                  "stream_url = 'http://127.0.0.1:9/m1.mp4', genre = 'Drama, Comedy'"),
                   {pictureUrl(f, QStringLiteral("poster.png")), pictureUrl(f, QStringLiteral("backdrop.png")),
                    QDateTime::currentDateTime().addDays(-10)});
        // The provider's reply waits a little: the placeholders show meanwhile.
        fake::Fault slow;
        slow.action = QStringLiteral("get_vod_info");
        slow.delayMs = 600;
        f.provider->addFault(slow);
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/vod/m1"), size), qPrintable(s.h.errors()));
        QTRY_VERIFY(s.state<VodDetailScreenState>(QStringLiteral("vodState")));
        auto *movie = s.state<VodDetailScreenState>(QStringLiteral("vodState"));
        QTRY_VERIFY(!movie->loading());
        // Markup shows literally.
        QCOMPARE(textOf(s.page(), QStringLiteral("vodTitle")), kMarkup);
        auto playLabel = [&] {
            auto *button = s.page()->findChild<QQuickItem *>(QStringLiteral("actionPlay"));
            return button ? button->property("label").toString() : QString();
        };
        QCOMPARE(playLabel(), QStringLiteral("Resume"));
        const QString tag = QStringLiteral("%1_%2x%3").arg(xtream ? u"provider" : u"playlist").arg(size.width()).arg(size.height());
        if (xtream) {
            QVERIFY(movie->loadingExtended());
            QTRY_VERIFY(shown(s.page(), QStringLiteral("vodInfoPlaceholder")));
            s.shot(QStringLiteral("movie_loading_") + tag);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!movie->loadingExtended(), 5000);
        QCOMPARE(shown(s.page(), QStringLiteral("vodPlot")), xtream && size.width() > 500);
        s.shot(QStringLiteral("movie_") + tag);
        // The advertising slot below the page takes no room.
        QVERIFY(bannerBelow(s.page(), QStringLiteral("vodScroll"), 0, size));
        auto *nav = s.page()->findChild<DetailNavigationBehaviour *>();
        QVERIFY(nav);
        QCOMPARE(nav->currentZone(), DetailNavigationZone::Actions);
        s.press(Qt::Key_Up);
        QCOMPARE(nav->currentZone(), DetailNavigationZone::Header);
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        QCOMPARE(nav->currentZone(), xtream ? DetailNavigationZone::Info : DetailNavigationZone::Actions);
        auto *scroll = s.page()->findChild<QQuickItem *>(QStringLiteral("vodScroll"));
        QVERIFY(scroll);
        if (xtream) {
            // Into the info zone: the plot and the information card come into view.
            auto *infoSection = s.page()->findChild<QQuickItem *>(QStringLiteral("vodInfoSection"));
            QVERIFY(infoSection);
            // Its top near the view's top, or the page scrolled to its end when it is shorter.
            const auto infoTop = [&] { return infoSection->mapToItem(scroll, QPointF(0, 0)).y(); };
            const auto contentY = [&] { return scroll->property("contentY").toReal(); };
            const qreal end = std::max<qreal>(0, scroll->property("contentHeight").toReal() - scroll->height());
            QTRY_VERIFY2(infoTop() >= 0 && infoTop() < scroll->height() && (infoTop() <= 48 || contentY() >= end - 1),
                         qPrintable(QStringLiteral("info at %1, scrolled %2 of %3").arg(infoTop()).arg(contentY()).arg(end)));
            if (end > 48)
                QVERIFY(contentY() > 0);
        }
        s.press(Qt::Key_Up);
        if (!xtream)
            s.press(Qt::Key_Down);
        QCOMPARE(nav->currentZone(), DetailNavigationZone::Actions);
        // Back to the actions: the page's top.
        QTRY_COMPARE(scroll->property("contentY").toReal(), 0.0);
        // The compact layout centres each row of chips.
        if (size.width() < 500) {
            auto *chips = s.page()->findChild<QQuickItem *>(QStringLiteral("vodChips"));
            QVERIFY(chips);
            qreal left = chips->width();
            qreal right = 0;
            int inFirstRow = 0;
            for (QQuickItem *chip : chips->childItems()) {
                if (!chip->objectName().startsWith(QStringLiteral("detailChip_")) || chip->y() != 0)
                    continue;
                ++inFirstRow;
                left = std::min(left, chip->x());
                right = std::max(right, chip->x() + chip->width());
            }
            QVERIFY(inFirstRow >= 2);
            QVERIFY2(std::abs((left + right) / 2 - chips->width() / 2) <= 1,
                     qPrintable(QStringLiteral("%1..%2 in %3").arg(left).arg(right).arg(chips->width())));
        }
        // Favourite by keys, then Resume.
        s.press(Qt::Key_Right);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(movie->isFavorite());
        s.press(Qt::Key_Left);
        QCOMPARE(movie->playLabel(), QStringLiteral("Resume"));
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QCOMPARE(s.router->pages().last().extra.value(QStringLiteral("contentId")).toString(), QStringLiteral("m1"));
        // The player saves a progress; back from it the page shows it.
        awaited(VodWatchProgress::write(*f.database, VodPlayerType::Movie, QStringLiteral("m1"), 0.97,
                                        QDateTime::currentDateTime()));
        const std::optional<qint64> restoredBefore = GlobalFocusEngine::lastScopeRestoreTime();
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/vod/m1"));
        QTRY_COMPARE(movie->playLabel(), QStringLiteral("Play"));
        QCOMPARE(playLabel(), QStringLiteral("Play"));
        QCOMPARE(nav->currentZone(), DetailNavigationZone::Actions);
        // The page's focus is restored after a frame; a back inside the cooldown after it is dropped.
        QTRY_VERIFY(GlobalFocusEngine::lastScopeRestoreTime() != restoredBefore);
        QTRY_VERIFY(!GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kBackCooldownMs + 50));
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
    }

    // Open a series, pick season 2 by the chips, search, play an episode, back.
    void seriesByKeys_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1920x1080") << QSize(1920, 1080);
        QTest::newRow("480x800") << QSize(480, 800);
    }
    void seriesByKeys()
    {
        QFETCH(QSize, size);
        DetailFixture f(true);
        serve(f);
        f.addSeries(QStringLiteral("s3"), 2, QStringLiteral("Three <i>x</i>"));
        f.sql(QStringLiteral("UPDATE series SET cover_url = ?, backdrop_url = ? WHERE id = 's3'"),
              {pictureUrl(f, QStringLiteral("poster.png")), pictureUrl(f, QStringLiteral("backdrop.png"))});
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/series/s3"), size), qPrintable(s.h.errors()));
        QTRY_VERIFY(s.state<SeriesDetailScreenState>(QStringLiteral("seriesState")));
        auto *series = s.state<SeriesDetailScreenState>(QStringLiteral("seriesState"));
        QTRY_VERIFY_WITH_TIMEOUT(!series->loading() && !series->loadingExtended(), 5000);
        QVERIFY(series->seasons().size() >= 2);
        QCOMPARE(textOf(s.page(), QStringLiteral("seriesTitle")), QStringLiteral("Three <i>x</i>"));
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // Down to the chips, Right to season 2.
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Seasons);
        s.press(Qt::Key_Right);
        QCOMPARE(series->selectedSeason(), 2);
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Episodes);
        QCOMPARE(series->focusedEpisodeIndex(), 1);
        s.shot(QStringLiteral("series_card_") + tag);
        QVERIFY(bannerBelow(s.page(), QStringLiteral("seriesScroll"), 16, size));
        // Up to the search field, select it, type.
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Search);
        s.press(Qt::Key_Return);
        QTRY_VERIFY(s.focused().length() > 0 && s.focused() != u"seriesKeys");
        s.h.keyClick(Qt::Key_X);
        s.h.keyClick(Qt::Key_Q);
        QTRY_COMPARE(series->searchQuery(), QStringLiteral("xq"));
        QTRY_COMPARE(textOf(s.page(), QStringLiteral("seriesEmptyText")), QStringLiteral("No episodes match \"xq\""));
        s.shot(QStringLiteral("series_no_match_") + tag);
        for (int i = 0; i < 2; ++i)
            s.h.keyClick(Qt::Key_Backspace);
        QTRY_VERIFY(series->searchQuery().isEmpty());
        // Leave the field and play the first card of season 2 with Media Play.
        s.h.keyClick(Qt::Key_Escape); // out of editing
        s.press(Qt::Key_MediaPlay);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QVERIFY(s.router->pages().last().extra.value(QStringLiteral("title")).toString().startsWith(
            QStringLiteral("Three <i>x</i> - ")));
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/series/s3"));
        QCOMPARE(series->selectedSeason(), 2);
    }

    // Select in the search field, type, Escape, Down to the cards: the page has the keys again,
    // Select plays the card. The field draws its focus while its zone is the highlight, and
    // gives the keys back when the zone leaves it. (Router animations off: with them this
    // harness leaves the keys on the placeholder page below the pushed one.)
    void theSearchFieldGivesTheKeysBack()
    {
        DetailFixture f(false);
        f.addSeries(QStringLiteral("s1"), 40, QStringLiteral("Show"));
        for (int e = 1; e <= 3; ++e)
            f.addEpisode(40, e, 1, e, QStringLiteral("Part %1").arg(e));
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/series/s1"), QSize(1280, 720)), qPrintable(s.h.errors()));
        SeriesDetailScreenState *series = nullptr;
        QTRY_VERIFY((series = s.state<SeriesDetailScreenState>(QStringLiteral("seriesState"))) && !series->loading()
                    && !series->loadingExtended());
        // The field lives in the list's header, which the list may make again: asked for each time.
        const auto fieldFocused = [&] {
            auto *field = s.page()->findChild<QQuickItem *>(QStringLiteral("seriesSearch"));
            return field && field->property("hasFocus").toBool();
        };
        QVERIFY(s.page()->findChild<QQuickItem *>(QStringLiteral("seriesSearch")));
        QVERIFY(!fieldFocused());
        QTRY_COMPARE(s.focused(), QStringLiteral("seriesKeys"));
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Search);
        QTRY_VERIFY(fieldFocused());
        s.press(Qt::Key_Return);
        s.h.keyClick(Qt::Key_P);
        QTRY_COMPARE(series->searchQuery(), QStringLiteral("p"));
        s.h.keyClick(Qt::Key_Backspace);
        QTRY_VERIFY(series->searchQuery().isEmpty());
        s.h.keyClick(Qt::Key_Escape);
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Seasons);
        QTRY_COMPARE(s.focused(), QStringLiteral("seriesKeys"));
        QVERIFY(!fieldFocused());
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Episodes);
        QCOMPARE(series->focusedEpisodeIndex(), 1);
        s.press(Qt::Key_Return);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QCOMPARE(s.router->pages().last().extra.value(QStringLiteral("title")).toString(), QStringLiteral("Show - Part 2"));
        const std::optional<qint64> restoredBefore = GlobalFocusEngine::lastScopeRestoreTime();
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/series/s1"));
        // Back on the page, once its focus is restored (after a frame) and the select cooldown
        // after that is over: up to the search field, Select, type.
        QTRY_VERIFY(GlobalFocusEngine::lastScopeRestoreTime() != restoredBefore);
        QTRY_VERIFY(!GlobalFocusEngine::withinRestoreCooldown(GlobalFocusEngine::kSelectCooldownMs + 50));
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        s.press(Qt::Key_Up);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Search);
        QTRY_VERIFY(fieldFocused());
        s.press(Qt::Key_Return);
        s.h.keyClick(Qt::Key_3);
        QTRY_COMPARE(series->searchQuery(), QStringLiteral("3"));
    }

    // A season of 1,000 episodes: only the cards near the view are made and only their stills
    // are asked for; a season change and a search keep the page where it is; the cards follow
    // the highlight down the list.
    void aLongSeasonMakesOnlyTheCardsInView()
    {
        DetailFixture f(true);
        serve(f);
        f.addSeries(QStringLiteral("long"), 9, QStringLiteral("Long"));
        QStringList seasons;
        for (int season = 1; season <= 2; ++season) {
            QStringList episodes;
            for (int e = 1; e <= 1000; ++e) {
                const int id = season * 10000 + e;
                episodes << QStringLiteral("{\"id\":\"%1\",\"episode_num\":%2,\"title\":\"Episode %2\","
                                           "\"info\":{\"movie_image\":\"%3?e=%1\"}}")
                                .arg(id)
                                .arg(e)
                                .arg(pictureUrl(f, QStringLiteral("still.png")));
            }
            seasons << QStringLiteral("\"%1\":[%2]").arg(season).arg(episodes.join(u','));
        }
        const QByteArray body = QStringLiteral("{\"episodes\":{%1}}").arg(seasons.join(u',')).toUtf8();
        fake::Fault reply;
        reply.action = QStringLiteral("get_series_info");
        reply.kind = fake::FaultKind::Body;
        reply.contentType = "application/json";
        reply.body = body;
        f.provider->addFault(reply);
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/series/long"), QSize(1920, 1080)), qPrintable(s.h.errors()));
        SeriesDetailScreenState *series = nullptr;
        QTRY_VERIFY((series = s.state<SeriesDetailScreenState>(QStringLiteral("seriesState"))));
        QTRY_VERIFY_WITH_TIMEOUT(!series->loading() && !series->loadingExtended(), 15000);
        QCOMPARE(series->episodeModel()->count(), 1000);
        // Made cards (views parent their items visually only).
        auto cards = [&] {
            int n = 0;
            std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
                if (item->objectName().startsWith(QStringLiteral("episodeCard_")))
                    ++n;
                for (QQuickItem *child : item->childItems())
                    walk(child);
            };
            walk(s.page());
            return n;
        };
        std::function<QQuickItem *(QQuickItem *, const QString &)> find = [&](QQuickItem *item, const QString &name) -> QQuickItem * {
            if (item->objectName() == name)
                return item;
            for (QQuickItem *child : item->childItems()) {
                if (QQuickItem *found = find(child, name))
                    return found;
            }
            return nullptr;
        };
        auto card = [&](const QString &name) { return find(s.page(), name); };
        auto stills = [&] {
            int n = 0;
            for (const fake::RecordedRequest &r : f.provider->requests(QStringLiteral("/static/still.png")))
                n += r.method == "GET" ? 1 : 0;
            return n;
        };
        testsupport::pump(300);
        QVERIFY2(cards() <= 30, qPrintable(QString::number(cards())));
        QTRY_VERIFY(stills() > 0);
        testsupport::pump(300);
        QVERIFY2(stills() <= 30, qPrintable(QString::number(stills())));
        auto *scroll = s.page()->findChild<QQuickItem *>(QStringLiteral("seriesScroll"));
        QVERIFY(scroll);
        const auto contentY = [&] { return scroll->property("contentY").toReal(); };
        // To the chips (the page scrolls to them), then season 2: the page stays where it is.
        s.press(Qt::Key_Down);
        s.press(Qt::Key_Down);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Seasons);
        testsupport::pump(400);
        const qreal atChips = contentY();
        s.press(Qt::Key_Right);
        QCOMPARE(series->selectedSeason(), 2);
        testsupport::pump(400);
        QCOMPARE(contentY(), atChips);
        QVERIFY2(cards() <= 30, qPrintable(QString::number(cards())));
        QVERIFY2(stills() <= 60, qPrintable(QString::number(stills())));
        auto *first = card(QStringLiteral("episodeCard_0"));
        QVERIFY(first);
        QCOMPARE(first->property("name").toString(), QStringLiteral("Episode 1"));
        s.shot(QStringLiteral("series_long_season"));
        // Down through 40 cards: the highlighted card stays inside the view.
        s.press(Qt::Key_Down);
        for (int i = 0; i < 40; ++i)
            s.press(Qt::Key_Down);
        QCOMPARE(series->focusedEpisodeIndex(), 40);
        const QString focusedName = QStringLiteral("episodeCard_40");
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QQuickItem *focused = card(focusedName);
                if (!focused || !focused->isVisible())
                    return false;
                const qreal top = focused->mapToItem(scroll, QPointF(0, 0)).y();
                return top >= 0 && top + focused->height() <= scroll->height();
            }(),
            2000);
        QVERIFY2(cards() <= 30, qPrintable(QString::number(cards())));
        s.shot(QStringLiteral("series_long_season_card_40"));
    }

    // Select acts on its press: numpad Enter plays the movie, and a held select flips a
    // favourite once on either detail page (not on every repeat).
    void selectActsOnThePress()
    {
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Held"), QStringLiteral("stream_url = 'http://127.0.0.1:9/m1.mp4'"));
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Held Series"));
        f.addEpisode(3, 31, 1, 1, QStringLiteral("Pilot"));
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/vod/m1"), QSize(1280, 720)), qPrintable(s.h.errors()));
        QTRY_VERIFY(s.state<VodDetailScreenState>(QStringLiteral("vodState")));
        auto *movie = s.state<VodDetailScreenState>(QStringLiteral("vodState"));
        QTRY_VERIFY(!movie->loading() && movie->found());
        s.press(Qt::Key_Right);
        // Held select: a press and three auto-repeat steps (an even number of flips on every
        // repeat would leave it as it was).
        s.h.holdKey(Qt::Key_Return, 3, 40);
        testsupport::pump(300);
        QVERIFY(movie->isFavorite());
        s.press(Qt::Key_Left);
        s.h.keyClick(Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        s.router->pop();
        QTRY_COMPARE(s.router->location(), QStringLiteral("/vod/m1"));

        s.pushed = std::make_unique<QCoro::Task<QVariant>>(s.router->push(QStringLiteral("/series/s1")));
        QTRY_VERIFY(s.state<SeriesDetailScreenState>(QStringLiteral("seriesState")));
        auto *series = s.state<SeriesDetailScreenState>(QStringLiteral("seriesState"));
        QTRY_VERIFY_WITH_TIMEOUT(!series->loading() && !series->loadingExtended(), 5000);
        QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Actions);
        s.h.holdKey(Qt::Key_Return, 3, 100);
        testsupport::pump(300);
        QVERIFY(series->isFavorite());
    }

    // The PIN prompt before playing an adult title, the gate of the settings and the active
    // profile as the application builds it: typed digits fill it (a wrong PIN is told, the
    // right one plays) on either detail page.
    void pinPromptTakesTypedDigits_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("movie") << QStringLiteral("/vod/m1");
        QTest::newRow("series") << QStringLiteral("/series/s1");
    }
    void pinPromptTakesTypedDigits()
    {
        QFETCH(QString, location);
        DetailFixture f(false);
        f.addMovie(QStringLiteral("m1"), 7, QStringLiteral("Adult Night"),
                   QStringLiteral("stream_url = 'http://127.0.0.1:9/m1.mp4'"));
        f.addSeries(QStringLiteral("s1"), 3, QStringLiteral("Adult Series"));
        f.addEpisode(3, 31, 1, 1, QStringLiteral("Pilot"));
        f.sql(QStringLiteral("UPDATE users SET pin_hash = ? WHERE id = ?"), {PinHash::hashPin(QStringLiteral("2580")), kUser});
        f.settings->setParentalControlEnabled(true);
        SecureCredentialService credentials(std::make_shared<testsupport::MemorySecretStore>());
        ActiveUserNotifier::Dependencies u;
        u.database = f.database.get();
        u.credentials = &credentials;
        ActiveUserNotifier users(u);
        awaited(users.setActiveUser(kUser));
        Scene s(f);
        VodDetailScreenState::setDependencyOverride([&] {
            auto d = f.vodDependencies();
            d.router = nullptr;
            d.gate = {};
            d.settings = f.settings.get();
            d.users = &users;
            return d;
        });
        SeriesDetailScreenState::setDependencyOverride([&] {
            auto d = f.seriesDependencies();
            d.router = nullptr;
            d.monotonicMs = {};
            d.gate = {};
            d.settings = f.settings.get();
            d.users = &users;
            return d;
        });
        QVERIFY2(s.open(location, QSize(1280, 720)), qPrintable(s.h.errors()));
        ParentalGate *gate = nullptr;
        if (location.startsWith(u"/vod")) {
            QTRY_VERIFY(s.state<VodDetailScreenState>(QStringLiteral("vodState")));
            auto *movie = s.state<VodDetailScreenState>(QStringLiteral("vodState"));
            QTRY_VERIFY(!movie->loading() && movie->found());
            gate = movie->parentalGate();
        } else {
            QTRY_VERIFY(s.state<SeriesDetailScreenState>(QStringLiteral("seriesState")));
            auto *series = s.state<SeriesDetailScreenState>(QStringLiteral("seriesState"));
            QTRY_VERIFY_WITH_TIMEOUT(!series->loading() && !series->loadingExtended(), 5000);
            gate = series->parentalGate();
            // Down to the episode, which plays.
            for (int i = 0; i < 4 && series->focusZone() != SeriesDetailScreenState::FocusZone::Episodes; ++i)
                s.press(Qt::Key_Down);
            QCOMPARE(series->focusZone(), SeriesDetailScreenState::FocusZone::Episodes);
        }
        QVERIFY(gate);
        // Select as soon as the page shows its title, before its first frames are through.
        s.press(Qt::Key_Return);
        QTRY_VERIFY(gate->dialogOpen());
        s.h.waitForFrame();
        testsupport::pump(100);
        for (const char c : QByteArray("1111")) {
            QTest::keyClick(s.h.window(), c);
            testsupport::pump(20);
        }
        QTRY_COMPARE(gate->dialog()->errorText(), PinDialogWithRememberController::kIncorrect);
        for (const char c : QByteArray("2580")) {
            QTest::keyClick(s.h.window(), c);
            testsupport::pump(20);
        }
        QTRY_COMPARE(s.router->location(), QStringLiteral("/player/vod"));
        QVERIFY(!gate->dialogOpen());
    }

    void notFoundViews()
    {
        DetailFixture f(false);
        Scene s(f);
        QVERIFY2(s.open(QStringLiteral("/vod/missing"), QSize(1920, 1080)), qPrintable(s.h.errors()));
        QTRY_VERIFY(shown(s.page(), QStringLiteral("vodNotFound")));
        QCOMPARE(textOf(s.page(), QStringLiteral("vodNotFoundText")), QStringLiteral("Movie not found"));
        s.shot(QStringLiteral("movie_not_found"));
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));

        s.pushed = std::make_unique<QCoro::Task<QVariant>>(s.router->push(QStringLiteral("/series/missing")));
        QTRY_VERIFY(shown(s.page(), QStringLiteral("seriesNotFound")));
        QCOMPARE(textOf(s.page(), QStringLiteral("seriesNotFoundText")), QStringLiteral("Series not found"));
        s.shot(QStringLiteral("series_not_found"));
        s.h.keyPress(Qt::Key_Escape);
        s.h.keyRelease(Qt::Key_Escape);
        QTRY_COMPARE(s.router->location(), QStringLiteral("/home"));
    }
};

QM_TEST_CLASS(TestDetailScreens)
#include "tst_detail_screens.moc"
