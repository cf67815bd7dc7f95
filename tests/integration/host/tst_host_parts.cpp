// The host's pieces in isolation: argument conversion, the display check, the scene graph
// choice, the colour-scheme map.
#include "display_check.h"
#include "entry_arguments.h"
#include "presentation/graphics/graphics_backend.h"
#include "system_theme.h"

#include <QDBusVariant>
#include <QtTest>
#include <map>

#include "multi_test.h"

Q_DECLARE_METATYPE(std::string)

namespace {

// The map is captured by value, so the returned function stays valid after the caller's temporary
// map is gone. A name not in the map gives nullopt, which is different from a variable set to an
// empty string.
DisplayCheck::Environment fakeEnvironment(std::map<std::string, std::string> values)
{
    return [values](const char *name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end())
            return std::nullopt;
        return it->second;
    };
}

// Takes the plugin search out of the result, so that a failed check can come only from the
// display.
const DisplayCheck::PluginLocator everyPlugin = [](const std::string &) { return true; };

} // namespace

class TestHostParts : public QObject {
    Q_OBJECT

private slots:
    // The valid rows go through the sequence lengths from one to four bytes. The invalid ones each
    // break a different rule of UTF-8, so a decoder that only looks at lead and continuation bits
    // would let some of them through.
    void utf8Validation_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ascii") << QByteArray("--x") << true;
        QTest::newRow("two-byte") << QByteArray("caf\xc3\xa9") << true;
        QTest::newRow("three-byte") << QByteArray("\xe2\x82\xac") << true;
        QTest::newRow("four-byte") << QByteArray("\xf0\x9f\x8e\xac") << true;
        QTest::newRow("lone continuation") << QByteArray("a\x80") << false;
        QTest::newRow("latin-1 byte") << QByteArray("caf\xe9") << false;
        QTest::newRow("truncated") << QByteArray("\xe2\x82") << false;
        // Overlong: the payload bits of the two bytes give 0x00 << 6 | 0x2f = 0x2f, a character
        // that must be written as one byte. The next row hides the same value in three bytes.
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\xaf") << false;
        // Well formed by its bits, but the value is 0xd000 + (0x20 << 6) = 0xd800, the first
        // surrogate, which UTF-8 excludes.
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
        // 4 << 18 plus 0x10 << 12 is 0x110000, one past the last code point.
        QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
        QTest::newRow("0xff") << QByteArray("\xff") << false;
    }

    void utf8Validation()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, valid);
        // The view is built with an explicit length, so the empty row is a view of size 0 and no
        // terminator is searched for.
        QCOMPARE(EntryArguments::isValidUtf8(std::string_view(bytes.constData(), size_t(bytes.size()))), valid);
    }

    // An invalid argument becomes an empty string instead of being left out, so the arguments
    // after it keep their positions: five entries in argv give four results, with the bad one
    // still at index 2.
    void collectDropsProgramPathAndBlanksInvalidArguments()
    {
        const char *argv[] = {"/opt/quillmere", "--x", "a b", "bad\xff", "\xc3\xa9t\xc3\xa9"};
        const auto arguments = EntryArguments::collect(5, argv);
        QCOMPARE(arguments.size(), size_t(4));
        QCOMPARE(arguments[0], std::string("--x"));
        QCOMPARE(arguments[1], std::string("a b"));
        QCOMPARE(arguments[2], std::string());
        QCOMPARE(arguments[3], std::string("\xc3\xa9t\xc3\xa9"));

        // With the program path alone the result is empty, not a list with one blank entry.
        const char *only[] = {"/opt/quillmere"};
        QVERIFY(EntryArguments::collect(1, only).empty());
    }

    // Fixes the order of precedence: the command line, then QT_QPA_PLATFORM, then the display
    // variables.
    void platformCandidates()
    {
        const char *plain[] = {"quillmere"};
        using Env = std::map<std::string, std::string>;
        // With nothing set, xcb is still offered, so the later check has a platform to report on.
        auto candidates = DisplayCheck::platformCandidates(1, plain, fakeEnvironment(Env{}));
        QCOMPARE(candidates, std::vector<std::string>{"xcb"});

        // Both displays are present: Wayland is tried first and X11 stays as the fallback.
        candidates = DisplayCheck::platformCandidates(1, plain, fakeEnvironment(Env{{"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}}));
        QCOMPARE(candidates, (std::vector<std::string>{"wayland", "xcb"}));

        // The value is split at semicolons, while the part after a colon stays with its platform:
        // "wayland;xcb:foo" gives "wayland" and "xcb:foo".
        candidates = DisplayCheck::platformCandidates(1, plain, fakeEnvironment(Env{{"QT_QPA_PLATFORM", "wayland;xcb:foo"}}));
        QCOMPARE(candidates, (std::vector<std::string>{"wayland", "xcb:foo"}));

        const char *withOption[] = {"quillmere", "-platform", "offscreen"};
        // The option replaces the variable altogether; xcb is not kept as a second candidate.
        candidates = DisplayCheck::platformCandidates(3, withOption, fakeEnvironment(Env{{"QT_QPA_PLATFORM", "xcb"}}));
        QCOMPARE(candidates, std::vector<std::string>{"offscreen"});
    }

    // Three ways of having no display: nothing set, an X display number that is not expected to
    // answer, and a Wayland socket in a folder that does not exist. The plugins are declared
    // present, so the failures come from the connection step.
    void displayCheckWithoutAnyDisplayFails()
    {
        const char *plain[] = {"quillmere"};
        const auto result = DisplayCheck::check(1, plain, fakeEnvironment({}), everyPlugin);
        QVERIFY(!result.usable);
        QVERIFY2(result.message.find("DISPLAY is not set") != std::string::npos, result.message.c_str());

        const auto unreachable = DisplayCheck::check(1, plain, fakeEnvironment({{"DISPLAY", ":4711"}}), everyPlugin);
        QVERIFY(!unreachable.usable);

        const auto wayland = DisplayCheck::check(
            1, plain, fakeEnvironment({{"WAYLAND_DISPLAY", "no-such-socket"}, {"XDG_RUNTIME_DIR", "/nonexistent"}}),
            everyPlugin);
        QVERIFY(!wayland.usable);
        QVERIFY(wayland.message.find("wayland") != std::string::npos);
    }

    // The offscreen platform needs no server, so no display variable is given. The real plugin
    // search is used here, so the test also needs that plugin to be installed.
    void displayCheckAcceptsPlatformsWithoutDisplay()
    {
        const char *plain[] = {"quillmere"};
        const auto env = fakeEnvironment({{"QT_QPA_PLATFORM", "offscreen"}});
        const auto result = DisplayCheck::check(1, plain, env, DisplayCheck::installedPlugins(env));
        QVERIFY2(result.usable, result.message.c_str());
        QCOMPARE(result.platform, std::string("offscreen"));
    }

    void displayCheckRefusesAMissingPlugin()
    {
        // Qt would abort; the check reports it instead.
        const char *plain[] = {"quillmere"};
        const auto env = fakeEnvironment({{"QT_QPA_PLATFORM", "nosuchplatform"}});
        const auto result = DisplayCheck::check(1, plain, env, DisplayCheck::installedPlugins(env));
        QVERIFY(!result.usable);
        QVERIFY2(result.message.find("nosuchplatform") != std::string::npos, result.message.c_str());
        // With a fallback that exists, the fallback is taken.
        const auto fallback = fakeEnvironment({{"QT_QPA_PLATFORM", "nosuchplatform;offscreen"}});
        QCOMPARE(DisplayCheck::check(1, plain, fallback, DisplayCheck::installedPlugins(fallback)).platform,
                 std::string("offscreen"));
    }

    // The environment handed over holds DISPLAY alone. Under a Wayland session the candidates are
    // therefore still just xcb, and the expected platform does not depend on the desktop running
    // the tests.
    void displayCheckReachesTheRealServer()
    {
        const QByteArray display = qgetenv("DISPLAY");
        if (display.isEmpty())
            QSKIP("no X display in this environment");
        const char *plain[] = {"quillmere"};
        const auto env = fakeEnvironment({{"DISPLAY", display.toStdString()}});
        const auto result = DisplayCheck::check(1, plain, env, DisplayCheck::installedPlugins(env));
        QVERIFY2(result.usable, result.message.c_str());
        QCOMPARE(result.platform, std::string("xcb"));
    }

    // Each row gives the inputs of the decision, the expected choice and whether the renderer name
    // may be asked for. The "probed" column matters as much as the choice, since a needless probe
    // leaves the choice right but costs start-up time.
    void graphicsChoice_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<bool>("qtChosenByUser");
        QTest::addColumn<QByteArray>("renderer");
        QTest::addColumn<int>("expected"); // GraphicsBackend::Choice
        QTest::addColumn<bool>("probed");
        using C = GraphicsBackend::Choice;
        const QByteArray gpu = "AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49)";
        QTest::newRow("x11, a GPU") << "xcb" << QByteArray() << false << gpu << int(C::OpenGL) << true;
        // This and the next three rows are names of software renderers: OpenGL would work, but the
        // choice goes to the software scene graph.
        QTest::newRow("x11, llvmpipe") << "xcb" << QByteArray() << false
                                       << QByteArray("llvmpipe (LLVM 15.0.6, 256 bits)") << int(C::Software) << true;
        QTest::newRow("wayland, softpipe") << "wayland-egl" << QByteArray() << false << QByteArray("softpipe")
                                           << int(C::Software) << true;
        QTest::newRow("classic swrast") << "xcb" << QByteArray() << false
                                        << QByteArray("Mesa DRI Software Rasterizer") << int(C::Software) << true;
        QTest::newRow("SwiftShader") << "xcb" << QByteArray() << false
                                     << QByteArray("Google SwiftShader") << int(C::Software) << true;
        // An empty renderer name stands for a probe that got no OpenGL, and counts as software.
        QTest::newRow("no OpenGL at all") << "xcb" << QByteArray() << false << QByteArray() << int(C::Software) << true;
        // Spaces and case in the forced word do not matter, and it wins even over a software
        // renderer, without a probe.
        QTest::newRow("forced opengl") << "xcb" << QByteArray(" OpenGL ") << false << QByteArray("llvmpipe")
                                       << int(C::OpenGL) << false;
        // Here the forced word also meets a Qt setting made by the user, and the forced word wins.
        QTest::newRow("forced software") << "xcb" << QByteArray("software") << true << gpu << int(C::Software) << false;
        // A word that is not known is ignored: the choice falls back to the probe, which finds the
        // GPU.
        QTest::newRow("unknown forced word") << "xcb" << QByteArray("vulkan") << false << gpu << int(C::OpenGL) << true;
        QTest::newRow("user's Qt setting") << "xcb" << QByteArray() << true << QByteArray("llvmpipe") << int(C::Qt)
                                           << false;
        // Outside X11 and Wayland the choice is left to Qt and the renderer is not asked for,
        // whichever it is.
        QTest::newRow("offscreen") << "offscreen" << QByteArray() << false << QByteArray("llvmpipe") << int(C::Qt)
                                   << false;
        QTest::newRow("eglfs") << "eglfs" << QByteArray() << false << gpu << int(C::Qt) << false;
    }

    void graphicsChoice()
    {
        QFETCH(QString, platform);
        QFETCH(QByteArray, forced);
        QFETCH(bool, qtChosenByUser);
        QFETCH(QByteArray, renderer);
        QFETCH(int, expected);
        QFETCH(bool, probed);
        // Counts the calls of the renderer function. The lambda refers to locals of this test,
        // which is fine because decide() is called before they go out of scope.
        int probes = 0;
        GraphicsBackend::Inputs inputs;
        inputs.platform = platform;
        inputs.forced = forced;
        inputs.qtChosenByUser = qtChosenByUser;
        inputs.renderer = [&] {
            ++probes;
            return renderer;
        };
        QCOMPARE(int(GraphicsBackend::decide(inputs)), expected);
        // The driver is asked only when its answer matters (the probe makes an OpenGL context).
        QCOMPARE(probes, probed ? 1 : 0);
    }

    // The numbers are unsigned, as the portal's uint32 arrives. Besides the three known values,
    // the rows cover a number out of range, a wrong type and an invalid variant, which must give
    // no variant at all instead of a default.
    void colorSchemeMap_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("expected"); // 0 dark, 1 light, -1 none
        QTest::newRow("prefer dark") << QVariant(1u) << 0;
        QTest::newRow("no preference") << QVariant(0u) << 1;
        QTest::newRow("prefer light") << QVariant(2u) << 1;
        QTest::newRow("unknown number") << QVariant(7u) << -1;
        QTest::newRow("text") << QVariant(QStringLiteral("dark")) << -1;
        QTest::newRow("nothing") << QVariant() << -1;
        // A portal reply can carry a variant inside a variant, so the value must be unwrapped
        // until the number 1 is reached.
        QTest::newRow("wrapped twice")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant(1u))))) << 0;
    }

    void colorSchemeMap()
    {
        QFETCH(QVariant, value);
        QFETCH(int, expected);
        const auto variant = SystemTheme::variantFor(value);
        // The row's -1 means that the optional must be empty; it is checked before the value is
        // read, because reading an empty optional is undefined.
        if (expected < 0) {
            QVERIFY(!variant.has_value());
        } else {
            QVERIFY(variant.has_value());
            QCOMPARE(*variant, expected == 0 ? SystemTheme::Variant::Dark : SystemTheme::Variant::Light);
        }
        // These strings are the values the window property takes. They do not depend on the row.
        QCOMPARE(SystemTheme::propertyValue(SystemTheme::Variant::Dark), QByteArray("dark"));
        QCOMPARE(SystemTheme::propertyValue(SystemTheme::Variant::Light), QByteArray("light"));
    }
};

QM_TEST_CLASS(TestHostParts)
#include "tst_host_parts.moc"
