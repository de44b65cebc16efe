#include "history/historystore.h"
#include "opensslcommand.h"

#include "app/cryptosupport.h"
#include "app/logfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>

#include <openssl/pem.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QByteArray kMerchantName = QByteArrayLiteral("深圳市测试商户有限公司");

// Standard output of an openssl command, or a null array when it fails.
QByteArray runOpensslOutput(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    const OpensslResult result = runOpenssl(arguments, input);
    if (result.exitCode != 0)
        return QByteArray();
    return result.output.isNull() ? QByteArray("") : result.output;
}

crypto::PkeyPtr readKey(const QByteArray& pem)
{
    crypto::BioPtr bio = crypto::readBio(pem);
    return crypto::PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, crypto::refusePassphrase, nullptr));
}

QString recordPath(const QString& name)
{
    return HistoryStore::directory() + QLatin1Char('/') + name + QStringLiteral(".json");
}

void removeHistoryDirectory()
{
    QDir(HistoryStore::directory()).removeRecursively();
    QFile::remove(HistoryStore::directory()); // a plain file put there by a test
}

// Record names carry the second of the save; wait for a fresh second so the next save gets its own file.
void waitForNextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == now)
        QTest::qSleep(20);
}

QByteArray logText()
{
    return readFile(QStringLiteral("log/certutil_zv.txt"));
}

bool setModificationTime(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

} // namespace

class TestHistoryStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void recordIsCompactUtf8JsonWithFourMembers();
    void recordIsUtf8WhateverTheLocaleCodec();
    void directoryAndRecordsAreReadableByTheOwnerOnly();
    void elevenSavesKeepTheTenNewest();
    void listIsNewestFirstThenByName();
    void clearRemovesTheDirectoryAndTheNextSaveRecreatesIt();
    void saveRefusesMissingKeyOrRequest_data();
    void saveRefusesMissingKeyOrRequest();
    void saveFailsWhenTheDirectoryCannotBeCreated();
    void restoreReturnsMerchantDataAndKey();
    void restoreFailureKeepsTheKey_data();
    void restoreFailureKeepsTheKey();

private:
    QTemporaryDir m_work;
    QString m_previousDir;
    QByteArray m_keyPem;
    QByteArray m_otherKeyPem;
    QByteArray m_csr;
    crypto::PkeyPtr m_key;
    crypto::PkeyPtr m_otherKey;
};

void TestHistoryStore::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work.path()));
    LogFile::instance()->setFileName("certutil_zv.txt");

    const QStringList generate = {QStringLiteral("genpkey"), QStringLiteral("-algorithm"), QStringLiteral("RSA"),
                                  QStringLiteral("-pkeyopt"), QStringLiteral("rsa_keygen_bits:2048")};
    m_keyPem = runOpensslOutput(generate);
    m_otherKeyPem = runOpensslOutput(generate);
    QVERIFY(!m_keyPem.isEmpty() && !m_otherKeyPem.isEmpty());
    QVERIFY(writeFile(m_work.filePath(QStringLiteral("key.pem")), m_keyPem));
    m_csr = runOpensslOutput({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"),
                              m_work.filePath(QStringLiteral("key.pem")), QStringLiteral("-subj"),
                              QStringLiteral("/CN=1234567890")});
    QVERIFY(m_csr.startsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
    m_key = readKey(m_keyPem);
    m_otherKey = readKey(m_otherKeyPem);
    QVERIFY(m_key && m_otherKey);
}

void TestHistoryStore::init()
{
    removeHistoryDirectory();
    QFile::remove(QStringLiteral("log/certutil_zv.txt"));
}

void TestHistoryStore::cleanup()
{
    removeHistoryDirectory();
}

void TestHistoryStore::cleanupTestCase()
{
    QDir::setCurrent(m_previousDir);
}

void TestHistoryStore::recordIsCompactUtf8JsonWithFourMembers()
{
    QCOMPARE(HistoryStore::save("1234567890", kMerchantName, m_key.get(), m_csr), 0);

    const QStringList names = HistoryStore::list();
    QCOMPARE(names.size(), 1);
    const QRegularExpression shape(QStringLiteral("^\\d{4}年\\d{2}月\\d{2}日 \\d{2}时\\d{2}分\\d{2}秒$"));
    QVERIFY2(shape.match(names.first()).hasMatch(), qPrintable(names.first()));
    const QDateTime saved = QDateTime::fromString(names.first(), QStringLiteral("yyyy年MM月dd日 hh时mm分ss秒"));
    QVERIFY(qAbs(saved.secsTo(QDateTime::currentDateTime())) < 5);

    const QByteArray bytes = readFile(recordPath(names.first()));
    QVERIFY2(bytes.startsWith("{\"csr\":\"-----BEGIN CERTIFICATE REQUEST-----\\n"), bytes.left(60).constData());
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(!bytes.contains("\": \"") && !bytes.contains("\", \""));
    QVERIFY(bytes.contains("\"spName\":\"" + kMerchantName + "\""));

    const QJsonObject record = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(record.keys(), (QStringList{"csr", "key", "spName", "spNo"}));
    QCOMPARE(record.value("spNo").toString(), QStringLiteral("1234567890"));
    QCOMPARE(record.value("spName").toString(), QString::fromUtf8(kMerchantName));
    QCOMPARE(record.value("csr").toString().toUtf8(), m_csr);

    // The stored key is plain PKCS#8 that the openssl command reads as the key that was saved.
    const QByteArray storedKey = record.value("key").toString().toUtf8();
    QVERIFY(storedKey.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    const QStringList publicHalf = {QStringLiteral("pkey"), QStringLiteral("-pubout")};
    const QByteArray storedPublic = runOpensslOutput(publicHalf, storedKey);
    QVERIFY(!storedPublic.isEmpty());
    QCOMPARE(storedPublic, runOpensslOutput(publicHalf, m_keyPem));
}

void TestHistoryStore::recordIsUtf8WhateverTheLocaleCodec()
{
    QTextCodec* const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    const int saved = HistoryStore::save("1234567890", kMerchantName, m_key.get(), m_csr);
    const QStringList names = HistoryStore::list();
    QString spNo, spName, csr;
    EVP_PKEY* slot = nullptr;
    const int restored = names.isEmpty() ? -1 : HistoryStore::restore(names.first(), spNo, spName, csr, &slot);
    crypto::PkeyPtr restoredKey(slot);
    QTextCodec::setCodecForLocale(previous);

    QCOMPARE(saved, 0);
    QCOMPARE(restored, 0);
    QVERIFY(readFile(recordPath(names.first())).contains(kMerchantName));
    QCOMPARE(spName, QString::fromUtf8(kMerchantName));
}

void TestHistoryStore::directoryAndRecordsAreReadableByTheOwnerOnly()
{
#ifdef Q_OS_UNIX
    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(HistoryStore::directory()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(recordPath(HistoryStore::list().first())).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
#else
    QSKIP("POSIX permissions only");
#endif
}

void TestHistoryStore::elevenSavesKeepTheTenNewest()
{
    QStringList savedNames;
    for (int i = 0; i < 11; ++i) {
        if (i > 0)
            waitForNextSecond();
        QCOMPARE(HistoryStore::save(QByteArray::number(i), kMerchantName, m_key.get(), m_csr), 0);
        savedNames.prepend(HistoryStore::list().first());
    }
    QCOMPARE(savedNames.size(), 11);
    QCOMPARE(HistoryStore::list(), savedNames.mid(0, 10));
    QVERIFY(!QFile::exists(recordPath(savedNames.last())));

    // The newest record holds the last save.
    QString spNo, spName, csr;
    EVP_PKEY* slot = nullptr;
    QCOMPARE(HistoryStore::restore(savedNames.first(), spNo, spName, csr, &slot), 0);
    EVP_PKEY_free(slot);
    QCOMPARE(spNo, QStringLiteral("10"));
}

void TestHistoryStore::listIsNewestFirstThenByName()
{
    QVERIFY(QDir().mkpath(HistoryStore::directory()));
    const QDateTime base = QDateTime::currentDateTime().addDays(-1);
    const struct
    {
        const char* file;
        int secondsFromBase;
    } files[] = {{"b.json", 0}, {"a.json", 0}, {"c.json", 10}, {"d.e.json", -10}, {"notes.txt", 20}};
    for (const auto& entry : files) {
        const QString path = HistoryStore::directory() + QLatin1Char('/') + QLatin1String(entry.file);
        QVERIFY(writeFile(path, "{}"));
        QVERIFY(setModificationTime(path, base.addSecs(entry.secondsFromBase)));
    }
    QVERIFY(QDir().mkpath(HistoryStore::directory() + QStringLiteral("/folder.json")));

    QCOMPARE(HistoryStore::list(), (QStringList{"c", "a", "b", "d"}));

    // A record renewed by hand counts as the newest.
    QVERIFY(setModificationTime(recordPath(QStringLiteral("b")), base.addSecs(30)));
    QCOMPARE(HistoryStore::list(), (QStringList{"b", "c", "a", "d"}));
}

void TestHistoryStore::clearRemovesTheDirectoryAndTheNextSaveRecreatesIt()
{
    QVERIFY(HistoryStore::list().isEmpty());
    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    QVERIFY(writeFile(HistoryStore::directory() + QStringLiteral("/other.txt"), "x"));

    HistoryStore::clear();
    QVERIFY(!QFileInfo::exists(HistoryStore::directory()));
    QVERIFY(HistoryStore::list().isEmpty());

    QCOMPARE(HistoryStore::save("2", "n", m_key.get(), m_csr), 0);
    QCOMPARE(HistoryStore::list().size(), 1);
}

void TestHistoryStore::saveRefusesMissingKeyOrRequest_data()
{
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<QByteArray>("csr");
    QTest::newRow("no key") << false << m_csr;
    QTest::newRow("empty request") << true << QByteArray();
}

void TestHistoryStore::saveRefusesMissingKeyOrRequest()
{
    QFETCH(bool, withKey);
    QFETCH(QByteArray, csr);
    QCOMPARE(HistoryStore::save("1", "n", withKey ? m_key.get() : nullptr, csr), 30010);
    QVERIFY(!QFileInfo::exists(HistoryStore::directory()));
}

void TestHistoryStore::saveFailsWhenTheDirectoryCannotBeCreated()
{
    QVERIFY(writeFile(HistoryStore::directory(), "in the way"));
    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 30012);
    QVERIFY(HistoryStore::list().isEmpty());
}

void TestHistoryStore::restoreReturnsMerchantDataAndKey()
{
    QCOMPARE(HistoryStore::save("1234567890", kMerchantName, m_key.get(), m_csr), 0);
    QString spNo, spName, csr;
    EVP_PKEY* slot = EVP_PKEY_dup(m_otherKey.get());
    QVERIFY(slot);
    QCOMPARE(HistoryStore::restore(HistoryStore::list().first(), spNo, spName, csr, &slot), 0);
    crypto::PkeyPtr restored(slot);
    QCOMPARE(spNo, QStringLiteral("1234567890"));
    QCOMPARE(spName, QString::fromUtf8(kMerchantName));
    QCOMPARE(csr.toUtf8(), m_csr);
    QCOMPARE(EVP_PKEY_eq(restored.get(), m_key.get()), 1);
}

void TestHistoryStore::restoreFailureKeepsTheKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("outputsSet");
    QTest::addColumn<bool>("logged"); // a library error line, only when the stored key is unreadable

    QJsonObject record{{"spNo", "1234567890"},
                       {"spName", QString::fromUtf8(kMerchantName)},
                       {"csr", QString::fromUtf8(m_csr)},
                       {"key", QString::fromUtf8(m_keyPem)}};
    const QByteArray valid = QJsonDocument(record).toJson(QJsonDocument::Compact);
    QJsonObject withoutKey = record;
    withoutKey.remove("key");
    QJsonObject truncatedKey = record;
    const QList<QByteArray> lines = m_keyPem.split('\n');
    truncatedKey.insert("key", QString::fromUtf8(lines.mid(0, 10).join('\n') + '\n' + lines.mid(20).join('\n')));
    QJsonObject notAKey = record;
    notAKey.insert("key", "not a key");

    QTest::newRow("empty name") << QString() << QByteArray() << QString() << 30020 << false << false;
    QTest::newRow("missing record") << QString() << QByteArray() << QStringLiteral("gone") << 30026 << false << false;
    QTest::newRow("further dot: a.b listed as a") << "a.b.json" << valid << "a" << 30026 << false << false;
    QTest::newRow("empty file") << "empty.json" << QByteArray() << "empty" << 30021 << false << false;
    QTest::newRow("not JSON") << "broken.json" << valid.left(40) << "broken" << 30022 << false << false;
    QTest::newRow("not an object") << "array.json" << QByteArray("[1,2]") << "array" << 30023 << false << false;
    QTest::newRow("notes without the members")
        << "notes.json" << QByteArray("{\"note\":\"x\"}") << "notes" << 30024 << false << false;
    QTest::newRow("no key member") << "nokey.json" << QJsonDocument(withoutKey).toJson() << "nokey" << 30024 << false
                                   << false;
    QTest::newRow("truncated key") << "cut.json" << QJsonDocument(truncatedKey).toJson() << "cut" << 30025 << true
                                   << true;
    QTest::newRow("not a key") << "text.json" << QJsonDocument(notAKey).toJson() << "text" << 30025 << true << true;
}

void TestHistoryStore::restoreFailureKeepsTheKey()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, outputsSet);
    QFETCH(bool, logged);

    if (!file.isEmpty()) {
        QVERIFY(QDir().mkpath(HistoryStore::directory()));
        QVERIFY(writeFile(HistoryStore::directory() + QLatin1Char('/') + file, content));
    }
    QString spNo = QStringLiteral("before");
    QString spName = QStringLiteral("before");
    QString csr = QStringLiteral("before");
    EVP_PKEY* slot = EVP_PKEY_dup(m_otherKey.get());
    QVERIFY(slot);
    const int result = HistoryStore::restore(name, spNo, spName, csr, &slot);
    crypto::PkeyPtr kept(slot);

    QCOMPARE(result, code);
    QCOMPARE(EVP_PKEY_eq(kept.get(), m_otherKey.get()), 1);
    QVERIFY2(logText().contains("] error. ") == logged, logText().constData());
    if (outputsSet) {
        QCOMPARE(spNo, QStringLiteral("1234567890"));
        QCOMPARE(spName, QString::fromUtf8(kMerchantName));
        QCOMPARE(csr.toUtf8(), m_csr);
    } else {
        QCOMPARE(spNo, QStringLiteral("before"));
        QCOMPARE(spName, QStringLiteral("before"));
        QCOMPARE(csr, QStringLiteral("before"));
    }
}

QTEST_GUILESS_MAIN(TestHistoryStore)
#include "tst_historystore.moc"
