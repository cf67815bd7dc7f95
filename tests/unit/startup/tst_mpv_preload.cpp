// The libmpv loader's background open: the library is in the process once the worker is done,
// before any client call.
#include "core/native_plugins/mpv_library.h"

#include <mpv/client.h>

#include <QtTest>
#include <dlfcn.h>

class TestMpvPreload : public QObject {
    Q_OBJECT

private slots:
    void opensInTheBackground()
    {
        QVERIFY(!MpvLibrary::isLoaded());
        MpvLibrary::preloadInBackground();
        MpvLibrary::preloadInBackground(); // once
        MpvLibrary::finishBackgroundLoad();
        QVERIFY(MpvLibrary::isLoaded());
        void *handle = dlopen(MpvLibrary::libraryName(), RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(handle);
        dlclose(handle);
        // Waiting again returns at once; calls go straight to the library.
        MpvLibrary::finishBackgroundLoad();
        QCOMPARE(mpv_client_api_version() >> 16, MPV_CLIENT_API_VERSION >> 16);
    }
};

QTEST_GUILESS_MAIN(TestMpvPreload)
#include "tst_mpv_preload.moc"
