#pragma once

// A catalogue file holding a generated profile (20,000 channels in 100 categories by default,
// a guide for the first 2,000 channels, 2 % favourites) plus a few channels with names of their
// own, the settings, the now/next cache, and the live browser's dependencies over them. The
// browser's time is the test's (ManualScreenTime).
#include "core/preferences/preferences_store.h"
#include "core/services/settings/settings_service.h"
#include "data/database/app_database.h"
#include "data/database/records/insert_records.h"
#include "presentation/providers/epg/epg_notifier.h"
#include "presentation/screens/live/live_categories_screen_state.h"
#include "presentation/screens/player/screen_time.h"
#include "profile_generator.h"
#include "catalogue_support.h"
#include "live_services.h"
#include "task_support.h"

#include <QCoroTimer>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace livebrowser {

using testsupport::awaited;

inline void pump(int ms = 10)
{
    testsupport::pump(ms);
}

template <typename F>
bool spinUntil(F done, int timeoutMs = 10000)
{
    return testsupport::spinUntil(std::move(done), timeoutMs);
}

// Names of the extra channels (category "1", after the generated ones).
inline const QString kMarkupName = QStringLiteral("<b>x</b><img src=\"http://127.0.0.1:9/x.png\">");
inline const QStringList kAdultNames{QStringLiteral("Adult Night"), QStringLiteral("XXX Club"),
                                     QStringLiteral("Late Erotic 18+")};

struct BrowserFixture : testsupport::LiveServices {
    bench::ProfileSpec spec;
    QStringList gateAsked;
    bool gateAnswer = true;
    // Set: the gate waits until the test opens it.
    std::shared_ptr<bool> gateHeld;

    explicit BrowserFixture(int channels = 20000, int categories = 100, int guideChannels = 2000)
    {
        spec.channels = channels;
        spec.movies = 0;
        spec.series = 0;
        spec.categoriesPerSection = categories;
        spec.guideChannels = guideChannels;
        spec.minGuideDays = 1;
        spec.maxGuideDays = 1;
        spec.guideStart = QDateTime(QDate::currentDate().addDays(-0), QTime(0, 0));
        openCatalogue();
        bench::generateProfile(*database, spec);
        addExtraChannels();
        useLocalLogos();

        User user;
        user.id = spec.userId;
        user.name = QStringLiteral("Main");
        user.accountType = AccountType::M3u;
        active = user;

        openSettingsAndGuide();
    }

    QString userId() const { return spec.userId; }

    // The generated logo addresses name hosts that do not exist: every channel shows one of
    // three small pictures from the test's folder instead (and a few none, for the fallback).
    void useLocalLogos()
    {
        const QList<QColor> colours{QColor(0x1E, 0x88, 0xE5), QColor(0x43, 0xA0, 0x47), QColor(0xE5, 0x39, 0x35)};
        for (int i = 0; i < colours.size(); ++i) {
            QImage image(96, 96, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(colours[i]);
            p.setPen(Qt::NoPen);
            p.drawEllipse(QRectF(8, 8, 80, 80));
            p.setPen(Qt::white);
            QFont font = p.font();
            font.setPixelSize(34);
            font.setBold(true);
            p.setFont(font);
            p.drawText(QRectF(8, 8, 80, 80), Qt::AlignCenter, QStringLiteral("TV%1").arg(i + 1));
            p.end();
            image.save(dir.filePath(QStringLiteral("logo%1.png").arg(i)));
        }
        const QString base = QUrl::fromLocalFile(dir.filePath(QStringLiteral("logo"))).toString();
        awaited(database->execute(QStringLiteral("UPDATE channels SET icon_url = CASE WHEN stream_id % 10 = 9 THEN NULL "
                                                 "ELSE ? || (stream_id % 3) || '.png' END"),
                                  {base}));
    }

    void addExtraChannels()
    {
        QStringList names = kAdultNames;
        names.prepend(kMarkupName);
        int index = spec.channels;
        for (const QString &name : names) {
            ChannelsCompanion c = ChannelsCompanion::insert(spec.userId + QStringLiteral("_extra_%1").arg(index),
                                                            spec.userId, index, name, QStringLiteral("1"));
            c.streamUrl = QStringLiteral("http://provider.example:8080/live/user/pass/%1.ts").arg(index);
            c.orderIndex = index;
            awaited(database->insert(c));
            ++index;
        }
    }

    // Rows of the catalogue, for expectations computed beside the screen's query.
    QList<Channel> rows(const QString &where, db::SqlArgs args = {})
    {
        return awaited(database->selectRows<Channel>(where, std::move(args)));
    }

    LiveCategoriesScreenState::Dependencies dependencies()
    {
        LiveCategoriesScreenState::Dependencies deps;
        deps.database = database.get();
        deps.settings = settings.get();
        deps.activeProfile = [this] { return active; };
        deps.epg = epg.get();
        deps.time = time;
        deps.registerFocusScope = false;
        deps.msSinceScopeRestore = [] { return std::optional<qint64>(); };
        deps.loadCategoryChannels = [](QString) -> QCoro::Task<void> { co_return; };
        deps.gate = [this](QString name) -> QCoro::Task<bool> {
            gateAsked.append(name);
            const std::shared_ptr<bool> held = gateHeld;
            while (held && *held)
                co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return gateAnswer;
        };
        return deps;
    }
};

} // namespace livebrowser
