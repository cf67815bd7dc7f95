// The play-time resolver: stored addresses hold markers, the player gets the credentials; a
// profile without them in memory asks the credential lookup; addresses without markers pass.
#include "data/datasources/remote/xtream/xtream_codes_client.h"
#include "presentation/providers/playback/stream_url_resolver.h"

#include "fake_provider/await_result.h"

#include <QCoroTask>
#include <QtTest>

#include "multi_test.h"

namespace {

// An Xtream profile whose id is the one the fake lookup below answers to. Either credential can be
// left out to force a lookup. The server address ends in a slash on purpose: the movie and episode
// tests expect it to be joined without a double one.
User profile(std::optional<QString> user, std::optional<QString> password)
{
    User u;
    u.id = QStringLiteral("p1");
    u.name = QStringLiteral("Main");
    u.accountType = AccountType::XtreamCodes;
    u.serverUrl = QStringLiteral("http://tv.example:8080/");
    u.username = std::move(user);
    u.password = std::move(password);
    return u;
}

// What a finished task left behind: the address on success, or the resolver's error text.
struct Outcome {
    std::optional<QString> url;
    QString error;
};

// Waits for the task and turns its result into plain values that the tests can compare. Only
// StreamUrlResolver::Error fills the error text; for another kind of failure it stays empty.
Outcome run(QCoro::Task<QString> task)
{
    const auto result = fake::awaitResult(std::move(task));
    Outcome out;
    out.url = result.value;
    if (const auto error = result.errorAs<StreamUrlResolver::Error>())
        out.error = error->message();
    return out;
}

} // namespace

// Each test builds a resolver around a fake credential lookup and runs one task to its end. The
// lookup counter and the stored credentials are members, so a test can set the answer first and
// check afterwards whether it was asked for.
class TestStreamUrlResolver : public QObject {
    Q_OBJECT

    int m_lookups = 0;
    // The lookup's answer for "p1"; empty stands for a profile with nothing stored.
    std::optional<XtreamCredentials> m_stored;

    // The lookup is a coroutine lambda, so its captures live in the lambda object and not in the
    // coroutine frame. The tests call resolver() inside the argument of run(), which keeps the
    // temporary resolver alive until run() has waited for the task; a stored task would outlive
    // it.
    StreamUrlResolver resolver()
    {
        return StreamUrlResolver([this](QString userId) -> QCoro::Task<std::optional<XtreamCredentials>> {
            // Counted before the id is compared, so a lookup for a wrong id would show up as well.
            ++m_lookups;
            if (userId != QStringLiteral("p1"))
                co_return std::nullopt;
            co_return m_stored;
        });
    }

private slots:
    // QtTest calls this before each test function and before each data row, so counts don't carry
    // over from row to row.
    void init()
    {
        m_lookups = 0;
        m_stored.reset();
    }

    void storedFormsHoldNoCredentials()
    {
        // A bare host gets https and loses its trailing slash, while a given http scheme is kept
        // in the next call. The bulk form has "/live" and ".ts", the lazy form has neither.
        const QString bulk = XtreamCodesClient::storedLiveStreamUrl(QStringLiteral("tv.example/"), 7);
        const QString lazy = XtreamCodesClient::storedLazyLiveStreamUrl(QStringLiteral("http://tv.example"), 7);
        QCOMPARE(bulk, QStringLiteral("https://tv.example/live/{user}/{password}/7.ts"));
        QCOMPARE(lazy, QStringLiteral("http://tv.example/{user}/{password}/7"));
        QVERIFY(StreamUrlResolver::needsCredentials(bulk));
        QVERIFY(StreamUrlResolver::needsCredentials(lazy));
        QVERIFY(!StreamUrlResolver::needsCredentials(QStringLiteral("http://tv.example/live/u/p/7.ts")));
    }

    // The first two rows take their expected value from the client's own builder, so they check
    // agreement between the two. The third spells the result out and so pins the encoding itself:
    // a space becomes %20, + %2B, / %2F, # %23 and & %26.
    void resolves_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected");
        const QString user = QStringLiteral("us er");
        const QString pass = QStringLiteral("p+ss/#&");
        // Completed addresses are the client's own forms, credentials percent-encoded.
        QTest::newRow("bulk live") << XtreamCodesClient::storedLiveStreamUrl(QStringLiteral("http://h:1"), 5)
                                   << XtreamCodesClient::buildLiveStreamUrl(QStringLiteral("http://h:1"), user, pass, 5);
        QTest::newRow("lazy live") << XtreamCodesClient::storedLazyLiveStreamUrl(QStringLiteral("http://h:1"), 5)
                                   << XtreamCodesClient::buildLazyLiveStreamUrl(QStringLiteral("http://h:1"), user, pass, 5);
        QTest::newRow("stream format applied to the stored form")
            << QStringLiteral("http://h/live/{user}/{password}/5.m3u8")
            << QStringLiteral("http://h/live/us%20er/p%2Bss%2F%23%26/5.m3u8");
        // A row of an earlier build plays as it was stored; so does a playlist entry.
        QTest::newRow("earlier build") << QStringLiteral("http://h/live/old/secret/5.ts")
                                       << QStringLiteral("http://h/live/old/secret/5.ts");
        // resolves() uses an Xtream profile for this row too, yet an address with {user} alone
        // must come back unchanged.
        QTest::newRow("playlist entry") << QStringLiteral("http://cdn.example/stream/{user}.m3u8")
                                        << QStringLiteral("http://cdn.example/stream/{user}.m3u8");
    }

    void resolves()
    {
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        // The profile already holds both credentials, so the lookup must not run at all.
        const Outcome out = run(resolver().resolve(stored, profile(QStringLiteral("us er"), QStringLiteral("p+ss/#&"))));
        QCOMPARE(out.url, std::optional<QString>(expected));
        QCOMPARE(m_lookups, 0);
    }

    void profileWithoutCredentialsAsksTheCredentialService()
    {
        const QString stored = XtreamCodesClient::storedLiveStreamUrl(QStringLiteral("http://h"), 9);
        m_stored = XtreamCredentials{QStringLiteral("su"), QStringLiteral("sp"), QStringLiteral("http://h"), {}};
        Outcome out = run(resolver().resolve(stored, profile(std::nullopt, std::nullopt)));
        QCOMPARE(out.url, std::optional<QString>(QStringLiteral("http://h/live/su/sp/9.ts")));
        QCOMPARE(m_lookups, 1);

        // None stored: a clear error, no address with markers handed on.
        m_stored.reset();
        // A user name without a password is not enough: the resolver turns to the lookup, which
        // now has nothing to give.
        out = run(resolver().resolve(stored, profile(QStringLiteral("u"), std::nullopt)));
        QVERIFY(!out.url);
        QVERIFY(out.error.contains(QStringLiteral("credentials are not available")));
        // With markers in the address and no profile there is nobody to look up, so this has to
        // fail; only the presence of a message is checked, not its wording.
        out = run(resolver().resolve(stored, std::nullopt));
        QVERIFY(!out.url);
        QVERIFY(!out.error.isEmpty());
        // A playlist profile plays its entries as the playlist gives them.
        User playlist = profile(std::nullopt, std::nullopt);
        // Both markers are present here, so it is the account type that keeps them from being
        // replaced.
        playlist.accountType = AccountType::M3u;
        out = run(resolver().resolve(QStringLiteral("http://cdn/{user}/{password}/1"), playlist));
        QCOMPARE(out.url, std::optional<QString>(QStringLiteral("http://cdn/{user}/{password}/1")));
        // An address without markers needs neither profile nor credentials.
        out = run(resolver().resolve(QStringLiteral("http://h/x.ts"), std::nullopt));
        QCOMPARE(out.url, std::optional<QString>(QStringLiteral("http://h/x.ts")));
    }

    // These addresses are put together from the profile's server, the credentials and an id. The
    // space in the password checks the encoding, and the extension falls back to mp4 whether it is
    // missing (movie) or a default QString (episode).
    void moviesAndEpisodesAreBuiltAtPlayTime()
    {
        const User p = profile(QStringLiteral("u"), QStringLiteral("p w"));
        QCOMPARE(run(resolver().movieUrl(p, 12, QStringLiteral("mkv"))).url,
                 std::optional<QString>(QStringLiteral("http://tv.example:8080/movie/u/p%20w/12.mkv")));
        QCOMPARE(run(resolver().movieUrl(p, 12, std::nullopt)).url,
                 std::optional<QString>(QStringLiteral("http://tv.example:8080/movie/u/p%20w/12.mp4")));
        QCOMPARE(run(resolver().episodeUrl(p, 3401, QString())).url,
                 std::optional<QString>(QStringLiteral("http://tv.example:8080/series/u/p%20w/3401.mp4")));
        // init() left the lookup without an answer, so a profile lacking credentials gives no
        // address.
        QVERIFY(!run(resolver().movieUrl(profile(std::nullopt, std::nullopt), 1, std::nullopt)).url);
    }
};

QM_TEST_CLASS(TestStreamUrlResolver)

#include "tst_stream_url_resolver.moc"
