#include "history/historystore.h"
#include "opensslcommand.h"

#include "accesslist.h"
#include "crypto/cryptosupport.h"
#include "testpki.h"
#include "workdirectory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
#include <QTextCodec>
#endif
#include <QThread>

#include <openssl/pem.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <fcntl.h>
#endif

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

const QByteArray kMerchantName = QByteArrayLiteral("深圳市测试商户有限公司");

crypto::PkeyPtr readKey(const QByteArray& pem)
{
    crypto::BioPtr bio = crypto::readBio(pem);
    return crypto::PkeyPtr(PEM_read_bio_PrivateKey(bio.get(), nullptr, crypto::refusePassphrase, nullptr));
}

QString recordPath(const QString& name)
{
    return HistoryStore::directory() + QLatin1Char('/') + name + QStringLiteral(".json");
}

// Record names carry the second of the save; waiting for a fresh one puts the next few saves into one second.
void waitForNextSecond()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    while (QDateTime::currentSecsSinceEpoch() == now)
        QThread::msleep(5);
}

// The second of a record's name ("…ss秒" or "…ss秒-2" and so on); empty for another name.
QString secondOf(const QString& name)
{
    static const QRegularExpression shape(
        QStringLiteral("^(\\d{4}年\\d{2}月\\d{2}日 \\d{2}时\\d{2}分\\d{2}秒)(-\\d+)?$"));
    return shape.match(name).captured(1);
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

    void recordIsCompactUtf8JsonThatRestoresWhole();
    void recordIsUtf8WhateverTheLocaleCodec();
    void directoryAndRecordsAreReadableByTheOwnerOnly();
    void elevenSavesKeepTheTenNewest();
    void pruningGoesByNameAndSparesTheRecordJustSaved_data();
    void pruningGoesByNameAndSparesTheRecordJustSaved();
    void historySwappedForALinkMeanwhileIsNeverFollowed();
    void twoProcessesSavingAtOnceKeepEveryRecord();
    void historyLivesWhereTheProgramCanWrite_data();
    void historyLivesWhereTheProgramCanWrite();
    void withoutApplicationObjectNothingIsWritten();
    void listIsNewestFirstThenByName();
    void clearRemovesTheDirectoryAndTheNextSaveRecreatesIt();
    void saveRefusesMissingKeyOrRequest_data();
    void saveRefusesMissingKeyOrRequest();
    void failedSaveLeavesEverythingAsItWas_data();
    void failedSaveLeavesEverythingAsItWas();
    void restoreFailuresGiveNoKey_data();
    void restoreFailuresGiveNoKey();

private:
    WorkDirectory m_work;
    QString m_appDir; // stands in for the executable's directory
    QByteArray m_keyPem;
    QByteArray m_otherKeyPem;
    QByteArray m_csr;
    QByteArray m_otherCsr; // of m_otherKey
    crypto::PkeyPtr m_key;
    crypto::PkeyPtr m_otherKey;
};

void TestHistoryStore::initTestCase()
{
    pki::make();
    m_appDir = m_work.filePath("app");
    QVERIFY(QDir().mkpath(m_appDir));
    m_keyPem = readFile("key.pem");
    m_otherKeyPem = readFile("other.pem");
    m_csr = openssl({"req", "-new", "-key", "key.pem", "-subj", "/CN=1234567890"});
    m_otherCsr = openssl({"req", "-new", "-key", "other.pem", "-subj", "/CN=1"});
    QVERIFY(writeFile("csr.pem", m_csr));
    m_key = readKey(m_keyPem);
    m_otherKey = readKey(m_otherKeyPem);
    QVERIFY(m_key && m_otherKey);
}

void TestHistoryStore::init()
{
    HistoryStore::setApplicationDirectory(m_appDir);
    WorkDirectory::removeHistory();
    WorkDirectory::removeLog();
}

void TestHistoryStore::cleanup()
{
    WorkDirectory::removeHistory();
}

void TestHistoryStore::recordIsCompactUtf8JsonThatRestoresWhole()
{
    QCOMPARE(HistoryStore::save("1234567890", kMerchantName, m_key.get(), m_csr), 0);
    const QStringList names = HistoryStore::list();
    QCOMPARE(names.size(), 1);
    QCOMPARE(secondOf(names.first()), names.first()); // the time of the save, without a number
    const QDateTime savedAt = QDateTime::fromString(names.first(), QStringLiteral("yyyy年MM月dd日 hh时mm分ss秒"));
    QVERIFY(qAbs(savedAt.secsTo(QDateTime::currentDateTime())) < 5);

    const QByteArray bytes = readFile(recordPath(names.first()));
    QVERIFY2(bytes.startsWith("{\"csr\":\"-----BEGIN CERTIFICATE REQUEST-----\\n"), bytes.left(60).constData());
    QVERIFY(!bytes.contains('\n'));
    QVERIFY(!bytes.contains("\": \"") && !bytes.contains("\", \""));
    QVERIFY(bytes.contains("\"spName\":\"" + kMerchantName + "\""));
    const QJsonObject record = QJsonDocument::fromJson(bytes).object();
    QCOMPARE(record.keys(), (QStringList{"csr", "key", "spName", "spNo"}));
    const QString merchant = "1234567890|" + QString::fromUtf8(kMerchantName) + '|' + QString::fromUtf8(m_csr);
    QCOMPARE(record.value("spNo").toString() + '|' + record.value("spName").toString() + '|' +
                 record.value("csr").toString(),
             merchant);
    // The stored key is plain PKCS#8 that the openssl command reads as the key that was saved.
    const QByteArray storedKey = record.value("key").toString().toUtf8();
    QVERIFY(storedKey.startsWith("-----BEGIN PRIVATE KEY-----\n"));
    QCOMPARE(publicKeyOf(storedKey), publicKeyOf(m_keyPem));

    const HistoryStore::Record restored = HistoryStore::restore(names.first());
    QCOMPARE(restored.code, 0);
    QCOMPARE(restored.spNo + '|' + restored.spName + '|' + restored.csr, merchant);
    QCOMPARE(EVP_PKEY_eq(restored.key.get(), m_key.get()), 1);
}

void TestHistoryStore::recordIsUtf8WhateverTheLocaleCodec()
{
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec* const previous = QTextCodec::codecForLocale();
    QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
#endif // Qt 6 has no locale codec to change; its streams and local text are UTF-8 (on Windows by the manifest)
    const int saved = HistoryStore::save("1234567890", kMerchantName, m_key.get(), m_csr);
    const QStringList names = HistoryStore::list();
    const HistoryStore::Record restored = HistoryStore::restore(names.value(0));
#if QT_VERSION < QT_VERSION_CHECK(6, 0, 0)
    QTextCodec::setCodecForLocale(previous);
#endif

    QCOMPARE(saved, 0);
    QCOMPARE(restored.code, 0);
    QVERIFY(readFile(recordPath(names.first())).contains(kMerchantName));
    QCOMPARE(restored.spName, QString::fromUtf8(kMerchantName));
}

void TestHistoryStore::directoryAndRecordsAreReadableByTheOwnerOnly()
{
#ifdef Q_OS_UNIX
    // Owner-only from the start, not opened to others first and tightened afterwards: a copy of this program
    // saves, its calls to mkdir seen by strace.
    const QString trace = m_work.filePath(QStringLiteral("mkdir.trace"));
    QProcess traced;
    traced.start(QStringLiteral("strace"), {"-f", "-e", "trace=mkdir,mkdirat", "-o", trace,
                                            QCoreApplication::applicationFilePath(), "--save", m_appDir, "0", "x"});
    QVERIFY2(traced.waitForFinished(30000), "strace (Debian package strace) is needed");
    QCOMPARE(traced.readAllStandardOutput(), QByteArray("0 0 0 0 0 \n"));
    const QByteArray calls = readFile(trace);
    QVERIFY2(calls.contains("/opts\", 0700)") && !calls.contains("/opts\", 0777)"), calls.constData());
    WorkDirectory::removeHistory();

    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    struct stat status;
    QCOMPARE(::stat(QFile::encodeName(HistoryStore::directory()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
    QCOMPARE(::stat(QFile::encodeName(recordPath(HistoryStore::list().first())).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0600u);
    // A directory opened to everyone is made owner-only again when it is next used.
    QCOMPARE(::chmod(QFile::encodeName(HistoryStore::directory()).constData(), 0777), 0);
    QCOMPARE(HistoryStore::list().size(), 1);
    QCOMPARE(::stat(QFile::encodeName(HistoryStore::directory()).constData(), &status), 0);
    QCOMPARE(status.st_mode & 0777, 0700u);
#else
    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    if (runsUnderWine())
        QSKIP("Wine keeps no access list; the one it reports comes from the file's Unix mode");
    // The directory's own list admits the current user alone, and every record inherits it.
    QVERIFY2(admitsOwnerAlone(HistoryStore::directory()), qPrintable(accessListOf(HistoryStore::directory())));
    const QString record = recordPath(HistoryStore::list().first());
    QVERIFY2(admitsOwnerAlone(record), qPrintable(accessListOf(record)));
#endif
}

void TestHistoryStore::elevenSavesKeepTheTenNewest()
{
    // An older file that is no record is neither counted nor pruned.
    QVERIFY(QDir().mkpath(HistoryStore::directory()));
    QVERIFY(writeFile(HistoryStore::directory() + QStringLiteral("/settings.json"), "{}"));
    QVERIFY(setModificationTime(recordPath(QStringLiteral("settings")), QDateTime::currentDateTime().addDays(-1)));
    // Eleven saves at once, with two keys in turn: each save keeps its own record and key.
    waitForNextSecond();
    QStringList savedNames;
    for (int i = 0; i < 11; ++i) {
        QCOMPARE(HistoryStore::save(QByteArray::number(i), kMerchantName, (i % 2 ? m_otherKey : m_key).get(),
                                    i % 2 ? m_otherCsr : m_csr),
                 0);
        savedNames.prepend(HistoryStore::list().first());
    }
    // Saves of one second are numbered in turn; where a slow system (Wine under load) crossed into the next second,
    // that second starts its own count.
    QHash<QString, int> inSecond;
    for (auto name = savedNames.crbegin(); name != savedNames.crend(); ++name) {
        const QString second = secondOf(*name);
        const int number = ++inSecond[second];
        QCOMPARE(*name, number == 1 ? second : second + QLatin1Char('-') + QString::number(number));
    }
    QVERIFY(inSecond.size() < savedNames.size());
    QCOMPARE(HistoryStore::list(), savedNames.mid(0, 10) << QStringLiteral("settings"));
    QVERIFY(!QFile::exists(recordPath(savedNames.last())));
    for (int i = 0; i < 10; ++i) {
        const HistoryStore::Record record = HistoryStore::restore(savedNames.at(i));
        QCOMPARE(record.spNo, QString::number(10 - i));
        QCOMPARE(EVP_PKEY_eq(record.key.get(), (i % 2 ? m_otherKey : m_key).get()), 1);
    }
}

void TestHistoryStore::pruningGoesByNameAndSparesTheRecordJustSaved_data()
{
    QTest::addColumn<int>("firstDay");    // ten records made that many days from now, one a day, each at its time
    QTest::addColumn<bool>("touchFirst"); // the earliest record's file modified a minute ago (a copy, a backup)
    QTest::newRow("ten records of a clock that was ahead") << 1 << false;
    QTest::newRow("the earliest record touched lately") << -10 << true;
}

void TestHistoryStore::pruningGoesByNameAndSparesTheRecordJustSaved()
{
    QFETCH(int, firstDay);
    QFETCH(bool, touchFirst);
    QVERIFY(QDir().mkpath(HistoryStore::directory()));
    QStringList made;
    for (int day = firstDay; day < firstDay + 10; ++day) {
        const QDateTime time = QDateTime::currentDateTime().addDays(day);
        made.prepend(time.toString(QStringLiteral("yyyy年MM月dd日 hh时mm分ss秒")));
        QVERIFY(writeFile(recordPath(made.first()), "{}"));
        QVERIFY(setModificationTime(recordPath(made.first()), time));
    }
    QVERIFY(!touchFirst || setModificationTime(recordPath(made.last()), QDateTime::currentDateTime().addSecs(-60)));

    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    QStringList names = HistoryStore::list();
    QCOMPARE(names.size(), 10);
    QCOMPARE(HistoryStore::restore(names.takeAt(firstDay > 0 ? 9 : 0)).code, 0); // the record just saved
    QCOMPARE(names, made.mid(0, 9));                                             // the earliest name went
}

void TestHistoryStore::historySwappedForALinkMeanwhileIsNeverFollowed()
{
#ifdef Q_OS_LINUX
    // Another directory, with a file of its own, that a link put in the history's place leads to. Both places are
    // swapped at once again and again while the history saves, lists, restores and clears.
    const QString history = HistoryStore::directory();
    const QString elsewhere = m_work.filePath(QStringLiteral("elsewhere"));
    const QString link = history + QStringLiteral("-link");
    QVERIFY(QDir().mkpath(elsewhere) && QDir().mkpath(history) && QFile::link(elsewhere, link) &&
            writeFile(elsewhere + QStringLiteral("/keep.json"), "{}"));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        const QByteArray one = QFile::encodeName(history);
        const QByteArray other = QFile::encodeName(link);
        while (!stop)
            ::renameat2(AT_FDCWD, one.constData(), AT_FDCWD, other.constData(), RENAME_EXCHANGE);
    });
    QString codes;
    for (int i = 0; i < 60; ++i) {
        const int code = HistoryStore::save("1", "n", m_key.get(), m_csr);
        if (code != 0 && code != HistoryStore::DirectoryUnusable)
            codes += QString::number(code) + ' ';
        const QStringList names = HistoryStore::list();
        if (!names.isEmpty())
            HistoryStore::restore(names.first());
        if (i % 10 == 9)
            HistoryStore::clear();
    }
    stop = true;
    swapper.join();
    QCOMPARE(codes, QString());
    QCOMPARE(QDir(elsewhere).entryList({QStringLiteral("*.json")}, QDir::Files), QStringList{"keep.json"});
#else
    QSKIP("an atomic swap of two names (renameat2) is Linux's");
#endif
}

void TestHistoryStore::twoProcessesSavingAtOnceKeepEveryRecord()
{
    // Another copy of this program, once it is ready, saves five records from the same moment, early in a second.
    QProcess other;
    other.start(QCoreApplication::applicationFilePath(), {"--save", m_appDir, "-", "other"},
                QIODevice::ReadWrite | QIODevice::Text);
    while (!other.canReadLine())
        QVERIFY(other.waitForReadyRead(30000));
    QCOMPARE(other.readLine(), QByteArray("ready\n"));
    qint64 start = (QDateTime::currentMSecsSinceEpoch() / 1000 + 1) * 1000 + 50;
    if (start - QDateTime::currentMSecsSinceEpoch() < 200)
        start += 1000;
    other.write(QByteArray::number(start) + '\n');
    QVERIFY(other.waitForBytesWritten(5000));
    while (QDateTime::currentMSecsSinceEpoch() < start)
        QThread::usleep(200);
    QString codes;
    for (int i = 0; i < 5; ++i)
        codes += QString::number(HistoryStore::save("this-" + QByteArray::number(i), "n", m_key.get(), m_csr)) + ' ';
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(codes, QStringLiteral("0 0 0 0 0 "));
    QCOMPARE(other.readAllStandardOutput(), QByteArray("0 0 0 0 0 \n"));

    const QStringList names = HistoryStore::list();
    QSet<QString> merchants;
    for (const QString& name : names)
        merchants.insert(HistoryStore::restore(name).spNo);
    QCOMPARE(merchants, (QSet<QString>{"this-0", "this-1", "this-2", "this-3", "this-4", "other-0", "other-1",
                                       "other-2", "other-3", "other-4"}));
    QCOMPARE(names.size(), 10);
    QVERIFY2(secondOf(names.first()) == secondOf(names.last()), qPrintable(names.join(", "))); // names collided
}

void TestHistoryStore::historyLivesWhereTheProgramCanWrite_data()
{
    QTest::addColumn<QString>("appDir"); // below the work directory; empty for the executable's own
    QTest::addColumn<bool>("beside");    // else in the per-user data directory
    QTest::newRow("the executable's own directory") << QString() << true;
    QTest::newRow("writable: a portable installation") << "portable" << true;
    QTest::newRow("not writable: an installed program") << "plain-file/bin" << false;
}

void TestHistoryStore::historyLivesWhereTheProgramCanWrite()
{
    QFETCH(QString, appDir);
    QFETCH(bool, beside);
    // A directory below a plain file cannot be written even by the superuser, who writes in read-only ones.
    QVERIFY(writeFile(m_work.filePath(QStringLiteral("plain-file")), "not a directory"));
    QVERIFY(QDir().mkpath(m_work.filePath(QStringLiteral("portable"))));
    HistoryStore::setApplicationDirectory(appDir.isEmpty() ? QString() : m_work.filePath(appDir));
    const QString base = appDir.isEmpty() ? QCoreApplication::applicationDirPath() : m_work.filePath(appDir);
    const QString expected =
        (beside ? base : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation)) + "/opts";
    QCOMPARE(HistoryStore::directory(), expected);
    if (appDir.isEmpty())
        return; // nothing is written beside the test program

    QCOMPARE(HistoryStore::save("1", "n", m_key.get(), m_csr), 0);
    QCOMPARE(QDir(expected).entryList(QDir::Files), QStringList{HistoryStore::list().first() + ".json"});
    HistoryStore::clear();
    QVERIFY(!QFileInfo::exists(expected));
}

void TestHistoryStore::withoutApplicationObjectNothingIsWritten()
{
    // A copy of this program that makes no application object, in a working directory that clear() must spare.
    QTemporaryDir working;
    QVERIFY(writeFile(working.filePath(QStringLiteral("keep.txt")), "kept"));
    for (const QString& name : {QStringLiteral("key.pem"), QStringLiteral("csr.pem")})
        QVERIFY(QFile::copy(m_work.filePath(name), working.filePath(name)));
    QProcess process;
    process.setWorkingDirectory(working.path());
    process.start(QCoreApplication::applicationFilePath(), {"--save", "", "0", "x"},
                  QIODevice::ReadWrite | QIODevice::Text);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("directory= 30012 30012 30012 30012 30012 \n"));
    QCOMPARE(readFile(working.filePath(QStringLiteral("keep.txt"))), QByteArray("kept"));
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
    QCOMPARE(HistoryStore::save("1", "n", withKey ? m_key.get() : nullptr, csr), HistoryStore::NothingToSave);
    QVERIFY(!QFileInfo::exists(HistoryStore::directory()));
}

void TestHistoryStore::failedSaveLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("opts");
    QTest::addColumn<int>("code");
    QTest::newRow("a plain file") << "file" << int(HistoryStore::DirectoryUnusable);
    QTest::newRow("a link to another directory") << "link" << int(HistoryStore::DirectoryUnusable);
    QTest::newRow("a directory of another user") << "foreign" << int(HistoryStore::DirectoryUnusable);
    QTest::newRow("a disk that fills up") << "limit" << int(HistoryStore::RecordNotWritten);
}

void TestHistoryStore::failedSaveLeavesEverythingAsItWas()
{
    QFETCH(QString, opts);
    QFETCH(int, code);
    // What the history must not reach (for a disk that fills up: the history directory, empty).
    const QString history = HistoryStore::directory();
    const QString elsewhere = opts == "foreign" || opts == "limit" ? history : m_work.filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere + (opts == "limit" ? "" : "/sub")));
    QVERIFY(opts == "limit" || writeFile(elsewhere + "/r.json", "{}"));
    QVERIFY(opts != "file" || writeFile(history, "in the way"));
    QVERIFY(opts != "link" || QFile::link(elsewhere, history));
#ifdef Q_OS_UNIX
    if (opts == "foreign" && ::chown(QFile::encodeName(history).constData(), 65534, 65534) != 0)
        QSKIP("only the superuser can give a directory to another user");
#else
    if (opts == "foreign" || opts == "limit")
        QSKIP("owners and file size limits of POSIX systems only");
#endif
    const auto entries = [&elsewhere] {
        return QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList before = entries();
    int saved = -1;
    {
        // A file size limit fails writes as a full disk does, without the superuser.
        const FileSizeLimit diskFull(opts == "limit" ? 2000 : 0);
        saved = HistoryStore::save("1", "n", m_key.get(), m_csr);
    }
    QCOMPARE(saved, code);
    QCOMPARE(entries(), before); // no record, claimed name or temporary file
    int listed = -1;
    QCOMPARE(HistoryStore::list(&listed), QStringList());
    QCOMPARE(listed, code == HistoryStore::DirectoryUnusable ? int(HistoryStore::RecordNotFound) : 0); // said
    QCOMPARE(HistoryStore::restore("r").code, HistoryStore::RecordNotFound);
    HistoryStore::clear();
    QCOMPARE(entries(), before);
    QCOMPARE(WorkDirectory::logText().count("操作记录目录不可用"),
             code == HistoryStore::DirectoryUnusable ? 4 : 0); // every refusal
    QDir(m_work.filePath("elsewhere")).removeRecursively();
}

void TestHistoryStore::restoreFailuresGiveNoKey_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("logged"); // a library error line
    const auto row = [](const char* tag, const QString& file, const QByteArray& content, const QString& name, int code,
                        bool logged = false) { QTest::newRow(tag) << file << content << name << code << logged; };
    const QJsonObject record{{"spNo", "1234567890"},
                             {"spName", QString::fromUtf8(kMerchantName)},
                             {"csr", QString::fromUtf8(m_csr)},
                             {"key", QString::fromUtf8(m_keyPem)}};
    const QByteArray valid = QJsonDocument(record).toJson(QJsonDocument::Compact);
    // The record with one member replaced, or removed when value is null.
    const auto with = [&record](const QString& member, const QByteArray& value) {
        QJsonObject changed = record;
        changed.remove(member);
        if (!value.isNull())
            changed.insert(member, QString::fromUtf8(value));
        return QJsonDocument(changed).toJson();
    };
    const QList<QByteArray> keyLines = m_keyPem.split('\n');
    QList<QByteArray> requestLines = m_csr.split('\n'); // the signature ends the request
    requestLines[requestLines.size() - 4][10] = requestLines.at(requestLines.size() - 4).at(10) == 'A' ? 'B' : 'A';

    row("empty name", QString(), QByteArray(), QString(), HistoryStore::NameEmpty);
    // Valid records outside the history directory, which a name must not reach.
    row("parent directory", "../outside.json", valid, "../outside", HistoryStore::NameLeavesDirectory);
    row("slash", "sub/inside.json", valid, "sub/inside", HistoryStore::NameLeavesDirectory);
    row("backslash", QString(), QByteArray(), "sub\\inside", HistoryStore::NameLeavesDirectory);
    row("two dots alone", QString(), QByteArray(), "..", HistoryStore::NameLeavesDirectory);
    row("missing record", QString(), QByteArray(), "gone", HistoryStore::RecordNotFound);
    row("further dot: a.b listed as a", "a.b.json", valid, "a", HistoryStore::RecordNotFound);
    row("empty file", "empty.json", QByteArray(), "empty", HistoryStore::RecordEmpty);
    row("not JSON", "broken.json", valid.left(40), "broken", HistoryStore::RecordNotJson);
    row("not an object", "array.json", "[1,2]", "array", HistoryStore::RecordNotObject);
    row("notes without the members", "notes.json", R"({"note":"x"})", "notes", HistoryStore::MemberMissing);
    // Found by fuzzing: members of the wrong kinds, one repeated (Qt's own parser leaks a little on it).
    row("members of other kinds, one repeated", "kinds.json", R"({"spNo":1,"spName":null,"csr":[true],"csr":{}})",
        "kinds", HistoryStore::MemberMissing);
    row("no key member", "nokey.json", with("key", QByteArray()), "nokey", HistoryStore::MemberMissing);
    row("truncated key", "cut.json", with("key", keyLines.mid(0, 10).join('\n') + '\n' + keyLines.mid(20).join('\n')),
        "cut", HistoryStore::StoredKeyUnreadable, true);
    row("not a key", "text.json", with("key", "not a key"), "text", HistoryStore::StoredKeyUnreadable, true);
    row("request of another key", "other.json", with("csr", m_otherCsr), "other", HistoryStore::RequestNotOfKey);
    row("request with a forged signature", "forged.json", with("csr", requestLines.join('\n')), "forged",
        HistoryStore::RequestNotOfKey, true);
    // Only regular files of a record's size are read: no memory is exhausted, no read waits for ever.
    row("valid record beyond any record's size", "large.json", valid + QByteArray(64 * 1024 + 1 - valid.size(), ' '),
        "large", HistoryStore::RecordNotFound);
#ifdef Q_OS_UNIX
    row("a named pipe", "pipe.json", QByteArray(), "pipe", HistoryStore::RecordNotFound);
    row("a link to /dev/zero", "zero.json", QByteArray(), "zero", HistoryStore::RecordNotFound);
#endif
}

void TestHistoryStore::restoreFailuresGiveNoKey()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(int, code);
    QFETCH(bool, logged);

    if (!file.isEmpty()) {
        const QString path = HistoryStore::directory() + QLatin1Char('/') + file;
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
#ifdef Q_OS_UNIX
        if (file == "pipe.json")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (file == "zero.json")
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
        else
#endif
            QVERIFY(writeFile(path, content));
    }
    const HistoryStore::Record restored = HistoryStore::restore(name);
    QCOMPARE(restored.code, code);
    QVERIFY(!restored.key);
    QVERIFY2(WorkDirectory::logText().contains("] error. ") == logged, WorkDirectory::logText().constData());
    // The merchant data come back once the members are found, even when the key then fails.
    const bool outputsSet = code == HistoryStore::StoredKeyUnreadable || code == HistoryStore::RequestNotOfKey;
    const QString expected = outputsSet ? "1234567890|" + QString::fromUtf8(kMerchantName) + '|' +
                                              QJsonDocument::fromJson(content).object().value("csr").toString()
                                        : "||";
    QCOMPARE(restored.spNo + '|' + restored.spName + '|' + restored.csr, expected);
}

// ---- Helper mode: this program started again by the tests above.

namespace {

// --save APPDIR START PREFIX, with key.pem and csr.pem in the working directory: five saves from the moment
// START (milliseconds since the epoch; "-": prints "ready" and reads it from the standard input), then clear()
// without an application object if APPDIR is empty. Prints the codes, and the history directory when there is
// no application object.
int runSaves(int argc, char* argv[])
{
    const bool withApplication = argc == 5 && argv[2][0] != '\0';
    std::unique_ptr<QCoreApplication> application(withApplication ? new QCoreApplication(argc, argv) : nullptr);
    HistoryStore::setApplicationDirectory(QString::fromUtf8(argv[2]));
    const crypto::PkeyPtr key = readKey(readFile("key.pem"));
    const QByteArray csr = readFile("csr.pem");
    QByteArray start = argv[3];
    if (start == "-") {
        char line[32] = {};
        std::printf("ready\n");
        std::fflush(stdout);
        start = std::fgets(line, sizeof line, stdin) ? QByteArray(line).trimmed() : QByteArray();
    }
    while (QDateTime::currentMSecsSinceEpoch() < start.toLongLong())
        QThread::usleep(200);
    QByteArray codes = withApplication ? "" : "directory=" + HistoryStore::directory().toUtf8() + ' ';
    for (int i = 0; i < 5; ++i) {
        const QByteArray merchant = QByteArray(argv[4]) + '-' + QByteArray::number(i);
        codes += QByteArray::number(HistoryStore::save(merchant, "n", key.get(), csr)) + ' ';
    }
    if (!withApplication)
        HistoryStore::clear();
    std::printf("%s\n", codes.constData());
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--save") == 0)
        return runSaves(argc, argv);
    QCoreApplication application(argc, argv);
    TestHistoryStore test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_historystore.moc"
