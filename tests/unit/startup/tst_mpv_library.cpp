// The libmpv loader: nothing of libmpv is in the process until the first client call, which
// opens it and forwards to it.
#include "core/native_plugins/mpv_library.h"

#include <mpv/client.h>

#include <QtTest>
#include <cstring>
#include <dlfcn.h>

// Checks that the client library is opened by the first client call, not before, and that later
// calls reach it. The slots run in declaration order in one process, so the check of the unopened
// state has to stay first: its own version call ends that state.
class TestMpvLibrary : public QObject {
    Q_OBJECT

    static bool libmpvInProcess()
    {
        // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking
        // does not open it. A handle returned here counts as a reference and is closed again.
        void *handle = dlopen(MpvLibrary::libraryName(), RTLD_NOW | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    }

private slots:
    void opensOnFirstUse()
    {
        // The major version is in the upper 16 bits: 0x20003 >> 16 is 2, giving libmpv.so.2.
        QCOMPARE(QByteArray(MpvLibrary::libraryName()),
                 QByteArray("libmpv.so.") + QByteArray::number(MPV_CLIENT_API_VERSION >> 16));
        QVERIFY(!MpvLibrary::isLoaded());
        QVERIFY(!libmpvInProcess());

        // The first call opens the library.
        QCOMPARE(mpv_client_api_version() >> 16, MPV_CLIENT_API_VERSION >> 16);
        QVERIFY(MpvLibrary::isLoaded());
        QVERIFY(libmpvInProcess());
        QVERIFY(MpvLibrary::errorText().isEmpty());
        QVERIFY(MpvLibrary::load());
    }

    void forwardsToTheLibrary()
    {
        mpv_handle *mpv = mpv_create();
        QVERIFY(mpv);
        QCOMPARE(mpv_set_option_string(mpv, "vo", "null"), 0);
        QCOMPARE(mpv_set_option_string(mpv, "ao", "null"), 0);
        QCOMPARE(mpv_set_option_string(mpv, "config", "no"), 0);
        QCOMPARE(mpv_initialize(mpv), 0);
        char *version = mpv_get_property_string(mpv, "mpv-version");
        QVERIFY(version);
        QVERIFY2(QByteArray(version).startsWith("mpv"), version);
        // mpv allocated the string, so mpv_free releases it, not free or delete.
        mpv_free(version);
        int64_t volume = 42;
        QCOMPARE(mpv_set_property(mpv, "volume", MPV_FORMAT_INT64, &volume), 0);
        double read = 0;
        QCOMPARE(mpv_get_property(mpv, "volume", MPV_FORMAT_DOUBLE, &read), 0);
        QCOMPARE(read, 42.0);
        QVERIFY(std::strlen(mpv_error_string(MPV_ERROR_PROPERTY_NOT_FOUND)) > 0);
        QCOMPARE(QByteArray(mpv_event_name(MPV_EVENT_SHUTDOWN)), QByteArray("shutdown"));
        mpv_event *event = mpv_wait_event(mpv, 0);
        QVERIFY(event);
        mpv_terminate_destroy(mpv);
    }
};

QTEST_GUILESS_MAIN(TestMpvLibrary)
#include "tst_mpv_library.moc"
