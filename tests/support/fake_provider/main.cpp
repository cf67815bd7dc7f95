// The fake provider as a program, for trying the application by hand and for benchmarks.
#include "fake_provider/fake_provider.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>

// Turns the command line into provider options, applies the folder, stream file and token
// settings, and starts the plain and optional TLS listeners. It then prints the addresses a client
// needs and enters the event loop. The addresses are read back only after listening has succeeded,
// because port 0 leaves the choice of port to the system. A listener or certificate failure ends
// the program with exit code 1 before the loop starts.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillmere-fake-provider"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A fake IPTV provider on loopback."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port (0 picks one)."), QStringLiteral("n"), QStringLiteral("0"));
    const QCommandLineOption liveOpt(QStringLiteral("live"), QStringLiteral("Live channels."), QStringLiteral("n"), QStringLiteral("60"));
    const QCommandLineOption vodOpt(QStringLiteral("vod"), QStringLiteral("Movies."), QStringLiteral("n"), QStringLiteral("120"));
    const QCommandLineOption seriesOpt(QStringLiteral("series"), QStringLiteral("Series."), QStringLiteral("n"), QStringLiteral("30"));
    const QCommandLineOption progOpt(QStringLiteral("programmes"), QStringLiteral("Guide programmes per channel."), QStringLiteral("n"), QStringLiteral("12"));
    const QCommandLineOption catOpt(QStringLiteral("categories"), QStringLiteral("Categories per section."), QStringLiteral("n"), QStringLiteral("6"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Seed of the generated data."), QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption userOpt(QStringLiteral("user"), QStringLiteral("User name."), QStringLiteral("text"), QStringLiteral("user"));
    const QCommandLineOption passOpt(QStringLiteral("password"), QStringLiteral("Password."), QStringLiteral("text"), QStringLiteral("pass"));
    const QCommandLineOption plainOpt(QStringLiteral("plain"), QStringLiteral("Regular JSON without real-world quirks."));
    const QCommandLineOption staticOpt(QStringLiteral("static"), QStringLiteral("Serve a folder under /static/."), QStringLiteral("folder"));
    const QCommandLineOption streamOpt(QStringLiteral("stream-file"), QStringLiteral("File served for every stream URL."), QStringLiteral("file"));
    const QCommandLineOption tokensOpt(QStringLiteral("rotating-tokens"),
                                       QStringLiteral("A new segment tN/ in the playlist's stream URLs at every download."));
    const QCommandLineOption tlsOpt(QStringLiteral("tls"), QStringLiteral("Also serve TLS with a generated test CA."));
    parser.addOptions({portOpt, liveOpt, vodOpt, seriesOpt, progOpt, catOpt, seedOpt, userOpt, passOpt, plainOpt,
                       staticOpt, streamOpt, tlsOpt, tokensOpt});
    // Exits the process itself for --help or an unknown option, so the code below sees only a
    // command line that parsed.
    parser.process(app);

    fake::ProviderOptions options;
    // toInt() gives 0 for text that is not a number, so "--live abc" produces a provider without
    // channels rather than an error.
    options.liveCount = parser.value(liveOpt).toInt();
    options.vodCount = parser.value(vodOpt).toInt();
    options.seriesCount = parser.value(seriesOpt).toInt();
    options.programmesPerChannel = parser.value(progOpt).toInt();
    // At least one category, because items are spread over categories by a remainder.
    options.categoriesPerSection = qMax(1, parser.value(catOpt).toInt());
    options.seed = parser.value(seedOpt).toULongLong();
    options.username = parser.value(userOpt);
    options.password = parser.value(passOpt);
    options.quirks = !parser.isSet(plainOpt);

    fake::FakeProvider provider(options);
    if (parser.isSet(staticOpt))
        provider.addStaticFolder(QStringLiteral("/static"), parser.value(staticOpt));
    if (parser.isSet(streamOpt))
        provider.setStreamFile(parser.value(streamOpt));
    provider.setRotatingStreamTokens(parser.isSet(tokensOpt));
    if (!provider.listen(quint16(parser.value(portOpt).toUInt()))) {
        std::fprintf(stderr, "cannot listen on port %s\n", qPrintable(parser.value(portOpt)));
        return 1;
    }
    // Lives in main's scope so that the certificate folder, and the CA file whose path is printed
    // below, exist until the event loop ends. The destructor then removes the folder.
    QTemporaryDir certDir;
    QTextStream out(stdout);
    out << "listening " << provider.baseUrl().toString() << "\n";
    if (parser.isSet(tlsOpt)) {
        QString error;
        const auto certs = fake::TestCertificates::generate(certDir.path(), &error);
        if (!certs || !provider.listenTls(*certs)) {
            std::fprintf(stderr, "TLS set-up failed: %s\n", qPrintable(error));
            return 1;
        }
        out << "tls " << provider.tlsBaseUrl().toString() << " ca " << certs->caFile << "\n";
        out << "untrusted " << provider.untrustedTlsBaseUrl().toString() << "\n";
    }
    const QString base = provider.baseUrl().toString();
    // Encoding keeps a "&" or "=" inside a credential from splitting the query. Both values go
    // into one arg() call because it substitutes in a single pass: with chained calls, the "%2F"
    // of an encoded "/" in the user name would be taken for the marker %2.
    const QString creds = QStringLiteral("username=%1&password=%2")
                              .arg(QString::fromLatin1(QUrl::toPercentEncoding(options.username)),
                                   QString::fromLatin1(QUrl::toPercentEncoding(options.password)));
    out << "player api " << base << "/player_api.php?" << creds << "\n";
    out << "playlist " << base << "/get.php?" << creds << "&type=m3u_plus&output=ts\n";
    out << "guide " << base << "/xmltv.php?" << creds << "\n";
    // The stream buffers its output and exec() blocks, so without this flush a script waiting for
    // the "listening" line could wait for as long as the server runs.
    out.flush();
    return app.exec();
}
