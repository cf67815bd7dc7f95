// Replays the saved inputs of the fuzz targets (tests/fuzz: the corpora, which hold every input
// that once broke a reader, and the readers' fixtures) through the same functions scripts/fuzz.sh
// builds for libFuzzer, so a regression fails here without clang.
#include "../../fuzz/fuzz_target.h"

#include <QDirIterator>
#include <QFile>
#include <QtTest>

#include "multi_test.h"

class TestFuzzCorpus : public QObject {
    Q_OBJECT

private slots:
    void replay_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("folders");
        const QString fuzz = QStringLiteral(QUILLMERE_SOURCE_DIR "/tests/fuzz/corpus/");
        const QString readers = QStringLiteral(QUILLMERE_TEST_DATA_DIR "/fixtures");
        const QString sync = QStringLiteral(QUILLMERE_SOURCE_DIR "/tests/integration/sync/fixtures");
        QTest::newRow("m3u") << QStringLiteral("m3u") << QStringList{fuzz + "m3u", readers, sync};
        QTest::newRow("xmltv") << QStringLiteral("xmltv") << QStringList{fuzz + "xmltv", readers};
        QTest::newRow("xtream_list") << QStringLiteral("xtream_list") << QStringList{fuzz + "xtream_list"};
        QTest::newRow("share_listings") << QStringLiteral("share_listings") << QStringList{fuzz + "share_listings"};
    }
    void replay()
    {
        QFETCH(QString, target);
        QFETCH(QStringList, folders);
        const auto it = FuzzTargets::registry().find(target.toStdString());
        QVERIFY(it != FuzzTargets::registry().end());
        int replayed = 0;
        for (const QString &folder : std::as_const(folders)) {
            // A corpus folder holds inputs for this target only; a fixture folder is shared.
            const bool own = folder.contains(QStringLiteral("/tests/fuzz/corpus/"));
            const QStringList filters = own ? QStringList{QStringLiteral("*")}
                : target == QStringLiteral("xmltv") ? QStringList{QStringLiteral("*.xml")}
                                                    : QStringList{QStringLiteral("*.m3u"), QStringLiteral("*.txt")};
            QDirIterator files(folder, filters, QDir::Files);
            while (files.hasNext()) {
                const QString path = files.next();
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                const QByteArray bytes = file.readAll();
                it->second(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
                ++replayed;
            }
        }
        QVERIFY2(replayed >= 5, qPrintable(QString::number(replayed)));
    }
};

QM_TEST_CLASS(TestFuzzCorpus)
#include "tst_fuzz_corpus.moc"
