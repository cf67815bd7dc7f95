// The SubRip reader under AddressSanitizer and UndefinedBehaviorSanitizer (this executable
// compiles the reader with both): 1,000 seeded mutations of the fixtures (flipped, dropped,
// repeated and inserted bytes, cuts, long digit runs) are decoded, parsed and looked up
// without a report, a crash or a hang.
#include "core/models/srt_subtitle_model.h"
#include "core/services/player/srt_parser_service.h"
#include "multi_test.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using std::chrono::microseconds;

namespace {

QList<QByteArray> fixtures()
{
    // One text covers several paths of the reader: both line endings, tags, an entity, position
    // hints, a two-byte character and a block without an index.
    const QByteArray utf8 = "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i> &amp; bye\r\n\r\n"
                            "2\n00:00:02,000 --> 00:00:09,000 X1:10\nCaf\xC3\xA9\nline\n\n"
                            "00:00:05,000 --> 00:00:06,000\nno index\n\n"
                            "3\n00:00:07,000 --> 00:00:07,500\n<font color=\"red\">x</font>\n";
    QByteArray utf16("\xFF\xFE", 2);
    // The text is plain ASCII, so each character followed by a zero byte is valid little-endian
    // UTF-16.
    for (char c : QByteArray("1\n00:00:01,000 --> 00:00:02,000\nwide\n")) {
        utf16.append(c);
        utf16.append('\0');
    }
    // The last entry holds accented letters and quotes as single bytes, which is not valid UTF-8
    // and sends the decoder to its fallback.
    return {utf8, QByteArray("\xEF\xBB\xBF") + utf8, utf16,
            QByteArray("1\n00:00:01,000 --> 00:00:02,000\nD\xE9j\xE0 \x93vu\x94 \x80\n")};
}

// Works on its own copy, while the generator is shared by reference, so each call continues the
// same sequence.
QByteArray mutate(QByteArray bytes, QRandomGenerator &random)
{
    // The upper bound is exclusive: one to eight changes. The loop ends early once nothing is
    // left, as there would be no position to pick.
    const int steps = random.bounded(1, 9);
    for (int s = 0; s < steps && !bytes.isEmpty(); ++s) {
        const int at = random.bounded(int(bytes.size()));
        switch (random.bounded(6)) {
        case 0: bytes[at] = char(bytes[at] ^ (1 << random.bounded(8))); break;
        case 1: bytes.remove(at, random.bounded(1, 16)); break;
        case 2: bytes.insert(at, bytes.mid(at, random.bounded(1, 64))); break;
        case 3: bytes.insert(at, char(random.bounded(256))); break;
        case 4: bytes.truncate(at); break;
        // Up to 39 digits, more than a 64-bit number can hold, to reach the overflow handling of
        // indexes and times.
        case 5: bytes.insert(at, QByteArray(random.bounded(1, 40), '9')); break;
        }
    }
    return bytes;
}

} // namespace

class TestSrtMutations : public QObject {
    Q_OBJECT

private slots:
    void mutatedFilesNeverCrashOrHang()
    {
        // The fixed seed gives the same 1,000 inputs on every run, so a failure can be repeated.
        QRandomGenerator random(20261215);
        const QList<QByteArray> sources = fixtures();
        int parsed = 0;
        QElapsedTimer slowest;
        qint64 slowestMs = 0;
        for (int i = 0; i < 1000; ++i) {
            const QByteArray input = mutate(sources.at(i % sources.size()), random);
            slowest.start();
            const std::optional<SrtSubtitleData> data = SrtParserService::parseBytes(input, QStringLiteral("mutation"));
            if (data) {
                ++parsed;
                for (const SrtCue &cue : data->cues()) {
                    QVERIFY(!cue.text.isEmpty());
                    // The middle is taken from the difference, which avoids adding two possibly
                    // large times.
                    for (const microseconds t : {cue.start, cue.end, cue.start + (cue.end - cue.start) / 2}) {
                        for (const SrtCue &shown : data->getCuesAt(t))
                            QVERIFY(shown.isActiveAt(t));
                    }
                }
            }
            slowestMs = std::max(slowestMs, slowest.elapsed());
        }
        // Guards the test itself: if nearly all inputs were rejected, the lookups would hardly be
        // exercised.
        QVERIFY2(parsed > 100, qPrintable(QString::number(parsed)));
        // The limit applies to the slowest single input, including its lookups, not to the whole
        // run.
        QVERIFY2(slowestMs < 2000, qPrintable(QString::number(slowestMs)));
    }
};

QM_TEST_CLASS(TestSrtMutations)
#include "tst_srt_mutations.moc"
