#include "certengine/certengine.h"
#include "certengine/outputfileset.h"
#include "opensslcommand.h"

#include "app/logfile.h"
#include "crypto/cryptosupport.h"
#include "history/historystore.h"
#include "passphraseprompts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <openssl/err.h>
#include <openssl/pem.h>

#ifdef Q_OS_UNIX
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

const QByteArray kMerchantNo = QByteArrayLiteral("1234567890");
const QByteArray kMerchantName = QByteArrayLiteral("深圳市测试商户有限公司");
const QByteArray kPassword = QByteArrayLiteral("Secret-123");
const QString kRoot = QStringLiteral("cert/RootCA_ZX.cer");

// With withErrors, standard error follows standard output and a failure is expected, so not warned about.
OpensslResult openssl(const QStringList& arguments, const QByteArray& input = QByteArray(), bool withErrors = false)
{
    OpensslResult result = runOpenssl(arguments, input, withErrors);
    if (withErrors)
        result.output += result.errors;
    return result;
}

// Standard output of a command that must succeed; empty when it failed.
QByteArray opensslOutput(const QStringList& arguments, const QByteArray& input = QByteArray())
{
    const OpensslResult result = openssl(arguments, input);
    return result.exitCode == 0 ? result.output : QByteArray();
}

QByteArray publicKeyOfRequest(const QByteArray& csr)
{
    return opensslOutput({"req", "-noout", "-pubkey"}, csr);
}

QByteArray publicKeyOfKeyFile(const QString& path)
{
    return opensslOutput({"pkey", "-pubout", "-in", path});
}

// The root CA of the test signs the request (or another CA when caName says so).
QByteArray issue(const QByteArray& csr, const QString& caName = QString())
{
    static int serial = 1;
    const QString caCert = caName.isEmpty() ? kRoot : caName + QStringLiteral(".pem");
    const QString caKey = (caName.isEmpty() ? QStringLiteral("ca") : caName) + QStringLiteral(".key");
    return opensslOutput(
        {"x509", "-req", "-CA", caCert, "-CAkey", caKey, "-set_serial", QString::number(serial++), "-days", "30"}, csr);
}

QByteArray issueForKeyFile(const QString& keyPath, const QString& caName = QString())
{
    return issue(opensslOutput({"req", "-new", "-key", keyPath, "-subj", "/CN=test"}), caName);
}

QByteArray logText()
{
    return readTextFile(QStringLiteral("log/certutil_zv.txt"));
}

QString nativeOutput(const QString& directory, const QString& name)
{
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(directory + QLatin1Char('/') + name));
}

QStringList filesIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::Files | QDir::Hidden);
}

const QStringList kOutputNames{"cert.p12", "cert.pem", "cert_key.pem"};

// Everything in a directory, dangling links and hidden files included.
QStringList entriesIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

#ifdef Q_OS_UNIX
// While it lives, no file of this process grows beyond size bytes (0: as before), as on a disk that fills up; a
// write past the limit fails with EFBIG instead of ending the process with SIGXFSZ.
struct FileSizeLimit
{
    explicit FileSizeLimit(qint64 size) : handler(::signal(SIGXFSZ, SIG_IGN))
    {
        ::getrlimit(RLIMIT_FSIZE, &saved);
        struct rlimit limit = saved;
        limit.rlim_cur = size > 0 ? rlim_t(size) : saved.rlim_cur;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            qFatal("setrlimit(RLIMIT_FSIZE) failed");
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved);
        ::signal(SIGXFSZ, handler);
    }
    void (*handler)(int);
    struct rlimit saved;
};
#endif

void removeHistoryDirectory()
{
    QDir(HistoryStore::directory()).removeRecursively();
    QFile::remove(HistoryStore::directory());
}

} // namespace

class TestCertEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void replaceAllResumesBehindEachReplacement_data();
    void replaceAllResumesBehindEachReplacement();
    void requestCarriesTheMerchantSubjectInOrder_data();
    void requestCarriesTheMerchantSubjectInOrder();
    void overlongMerchantDataFailsTheRequest_data();
    void overlongMerchantDataFailsTheRequest();
    void applyFlowMakesAFreshRsaKeyEachTime();
    void packagingWritesThreeMatchingFiles();
    void outputNamesComeFromTheFileNameOnly_data();
    void outputNamesComeFromTheFileNameOnly();
    void packagingReplacesTheSetWholeOrNotAtAll_data();
    void packagingReplacesTheSetWholeOrNotAtAll();
    void setThatCannotBePutInPlaceRestoresTheOldFiles();
    void packagingRefusesUnusableInput_data();
    void packagingRefusesUnusableInput();
    void packagingRefusesCertificatesThatFailVerification_data();
    void packagingRefusesCertificatesThatFailVerification();
    void rootCertificateIsReadAgainAfterAFailure_data();
    void rootCertificateIsReadAgainAfterAFailure();
    void rootCertificateIsKeptUntilReset();
    void verificationWithoutKeyIsRefused();
    void certificateTextIsFoundAmongRemarks_data();
    void certificateTextIsFoundAmongRemarks();
    void changeFlowKeepsTheKeyOfTheFile_data();
    void changeFlowKeepsTheKeyOfTheFile();
    void failedKeyLoads_data();
    void failedKeyLoads();
    void loggedErrorIsTheOperationsOwn();
    void historySaveFailureDoesNotFailTheRequest();
    void restoredRecordPackagesItsCertificate();
    void failedRestoreKeepsKeyAndMerchantData_data();
    void failedRestoreKeepsKeyAndMerchantData();

private:
    CertEngine* engine() const { return CertEngine::instance(); }
    QByteArray subjectOf(const QByteArray& csr) const;
    void holdMerchantKey();

    QTemporaryDir m_work;
    QString m_previousDir;
    QByteArray m_merchantCert; // issued by the test root for merchant.key
};

void TestCertEngine::initTestCase()
{
    QVERIFY(m_work.isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_work.path()));
    LogFile::instance()->setFileName("certutil_zv.txt");
    // The request history in the work directory, not beside the test program.
    HistoryStore::setApplicationDirectory(m_work.path());

    QVERIFY(QDir().mkdir(QStringLiteral("cert")));
    for (const QString& ca : {QStringLiteral("ca"), QStringLiteral("otherca")}) {
        const QString certPath = ca == QLatin1String("ca") ? kRoot : ca + QStringLiteral(".pem");
        QCOMPARE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + QStringLiteral(".key"),
                          "-out", certPath, "-subj", "/CN=Zorvik Test Root " + ca, "-days", "30"})
                     .exitCode,
                 0);
    }
    for (const QString& name : {QStringLiteral("merchant.key"), QStringLiteral("foreign.key")})
        QCOMPARE(openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", name}).exitCode,
                 0);

    m_merchantCert = issueForKeyFile(QStringLiteral("merchant.key"));
    QVERIFY(m_merchantCert.startsWith("-----BEGIN CERTIFICATE-----"));
    QVERIFY(writeFile(QStringLiteral("merchant.pem"), m_merchantCert));
    QVERIFY(writeFile(QStringLiteral("merchant.pub"), publicKeyOfKeyFile(QStringLiteral("merchant.key"))));
    QCOMPARE(openssl({"pkey", "-in", "merchant.key", "-aes256", "-passout", "pass:secret", "-out", "encrypted.key"})
                 .exitCode,
             0);
    // A PKCS#12 file as older tools wrote it, with an RC2-40 certificate bag.
    QCOMPARE(openssl({"pkcs12", "-export", "-legacy", "-inkey", "merchant.key", "-in", "merchant.pem", "-passout",
                      "pass:old-secret", "-out", "legacy.p12"})
                 .exitCode,
             0);
    // PKCS#12 files that claim millions of key-derivation iterations, for the MAC and for a bag of a file
    // without MAC.
    const QStringList hostile[] = {{"-keypbe", "NONE", "-certpbe", "NONE"}, {"-nomac", "-certpbe", "NONE"}};
    for (const QStringList& options : hostile) {
        const QByteArray exported = exportPkcs12("merchant.key", "merchant.pem", "x", 65536, options);
        const QByteArray raised = raiseIterationCounts(exported);
        QVERIFY(!exported.isEmpty() && raised != exported);
        QVERIFY(writeFile(options.contains("-nomac") ? "endless_bag.p12" : "endless_mac.p12", raised));
    }
    const OpensslResult legacyInfo =
        openssl({"pkcs12", "-info", "-noout", "-legacy", "-in", "legacy.p12", "-passin", "pass:old-secret"}, {}, true);
    QVERIFY2(legacyInfo.output.contains("pbeWithSHA1And40BitRC2-CBC"), legacyInfo.output.constData());
}

void TestCertEngine::init()
{
    removeHistoryDirectory();
    QFile::remove(QStringLiteral("log/certutil_zv.txt"));
    QDir(QStringLiteral("out")).removeRecursively();
    QVERIFY(QDir().mkdir(QStringLiteral("out")));
    engine()->reset();
}

void TestCertEngine::cleanup()
{
    removeHistoryDirectory();
}

void TestCertEngine::cleanupTestCase()
{
    engine()->reset();
    HistoryStore::setApplicationDirectory(QString());
    QDir::setCurrent(m_previousDir);
}

QByteArray TestCertEngine::subjectOf(const QByteArray& csr) const
{
    return opensslOutput({"req", "-noout", "-subject", "-nameopt", "utf8"}, csr).trimmed();
}

void TestCertEngine::holdMerchantKey()
{
    QCOMPARE(engine()->loadKey("merchant.key", KeyFilePem, QByteArray()), 0);
}

void TestCertEngine::replaceAllResumesBehindEachReplacement_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("needle");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("needle twice, replacement holds it") << QByteArray("a.pem/b.pem") << QByteArray(".pem")
                                                        << QByteArray("_key.pem") << QByteArray("a_key.pem/b_key.pem");
    QTest::newRow("adjacent occurrences")
        << QByteArray("aaa") << QByteArray("a") << QByteArray("aa") << QByteArray("aaaaaa");
    QTest::newRow("no occurrence") << QByteArray("cert.p12") << QByteArray("/") << QByteArray("\\\\")
                                   << QByteArray("cert.p12");
    QTest::newRow("empty needle") << QByteArray("cert") << QByteArray() << QByteArray("x") << QByteArray("cert");
    QTest::newRow("separators doubled") << QByteArray("C:/a/cert.p12") << QByteArray("/") << QByteArray("\\\\")
                                        << QByteArray("C:\\\\a\\\\cert.p12");
    QTest::newRow("replaced by nothing") << QByteArray("x.p12.p12") << QByteArray(".p12") << QByteArray()
                                         << QByteArray("x");
}

void TestCertEngine::replaceAllResumesBehindEachReplacement()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, needle);
    QFETCH(QByteArray, replacement);
    QFETCH(QByteArray, expected);
    QCOMPARE(replaceAll(text, needle, replacement), expected);
}

void TestCertEngine::requestCarriesTheMerchantSubjectInOrder_data()
{
    QTest::addColumn<QByteArray>("spNo");
    QTest::addColumn<QByteArray>("spName");
    QTest::addColumn<QByteArray>("subject");
    const QByteArray fixed = "subject=C=CN, ST=GuangDong, L=ShenZhen, O=Zorvik商户系统";
    QTest::newRow("number and Chinese name")
        << kMerchantNo << kMerchantName << fixed + ", OU=" + kMerchantName + ", CN=" + kMerchantNo;
    QTest::newRow("no name") << kMerchantNo << QByteArray() << fixed + ", CN=" + kMerchantNo;
    QTest::newRow("no number") << QByteArray() << kMerchantName << fixed + ", OU=" + kMerchantName;
    const QByteArray longest = QString(64, QChar(0x5546)).toUtf8();
    QTest::newRow("64 Chinese characters")
        << kMerchantNo << longest << fixed + ", OU=" + longest + ", CN=" + kMerchantNo;
}

void TestCertEngine::requestCarriesTheMerchantSubjectInOrder()
{
    QFETCH(QByteArray, spNo);
    QFETCH(QByteArray, spName);
    QFETCH(QByteArray, subject);

    engine()->setMerchant(spNo, spName);
    QByteArray csr;
    QCOMPARE(engine()->generateRequest(csr, "merchant.key", KeyFilePem, QByteArray()), 0);
    QVERIFY(csr.startsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
    QVERIFY(csr.endsWith("-----END CERTIFICATE REQUEST-----\n"));
    QCOMPARE(openssl({"req", "-verify", "-noout"}, csr).exitCode, 0);
    QCOMPARE(subjectOf(csr), subject);
}

void TestCertEngine::overlongMerchantDataFailsTheRequest_data()
{
    QTest::addColumn<QByteArray>("spNo");
    QTest::addColumn<QByteArray>("spName");
    QTest::newRow("65-digit number") << QByteArray(65, '7') << kMerchantName;
    QTest::newRow("65-character name") << kMerchantNo << QString(65, QChar(0x5546)).toUtf8();
}

void TestCertEngine::overlongMerchantDataFailsTheRequest()
{
    QFETCH(QByteArray, spNo);
    QFETCH(QByteArray, spName);

    engine()->setMerchant(spNo, spName);
    QByteArray csr = "untouched";
    QCOMPARE(engine()->generateRequest(csr, "merchant.key", KeyFilePem, QByteArray()), 10007);
    QCOMPARE(csr, QByteArray("untouched"));
    QVERIFY(logText().contains("生成证书请求串错误，10007"));
    QVERIFY(HistoryStore::list().isEmpty());
}

void TestCertEngine::applyFlowMakesAFreshRsaKeyEachTime()
{
    // A new visit to the wizard resets the engine; the file dialogs' last location survives it.
    engine()->lastPath = QStringLiteral("/somewhere/cert.p12");
    engine()->reset();
    QCOMPARE(engine()->lastPath, QStringLiteral("/somewhere/cert.p12"));

    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray first;
    QByteArray second;
    QCOMPARE(engine()->generateRequest(first, QByteArray(), KeyFilePkcs12, QByteArray()), 0);
    QCOMPARE(engine()->generateRequest(second, QByteArray(), KeyFilePkcs12, QByteArray()), 0);
    QVERIFY(first != second);
    QVERIFY(!publicKeyOfRequest(first).isEmpty());
    QVERIFY(publicKeyOfRequest(first) != publicKeyOfRequest(second));

    for (const QByteArray& csr : {first, second}) {
        QCOMPARE(openssl({"req", "-verify", "-noout"}, csr).exitCode, 0);
        const QByteArray text = opensslOutput({"req", "-noout", "-text"}, csr);
        QVERIFY2(text.contains("Version: 1 (0x0)"), text.constData());
        QVERIFY(text.contains("Public-Key: (2048 bit)"));
        QVERIFY(text.contains("Exponent: 65537 (0x10001)"));
        QVERIFY(text.contains("Signature Algorithm: sha256WithRSAEncryption"));
    }

    // Each request has its record, the newest first, even when both fall into one second.
    const QStringList names = HistoryStore::list();
    QCOMPARE(names.size(), 2);
    const QByteArray requests[] = {second, first};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject record =
            QJsonDocument::fromJson(readFile(HistoryStore::directory() + '/' + names.at(i) + ".json")).object();
        QCOMPARE(record.value("csr").toString().toUtf8(), requests[i]);
        QCOMPARE(record.value("spName").toString().toUtf8(), kMerchantName);
        const QByteArray storedKey = record.value("key").toString().toUtf8();
        QCOMPARE(opensslOutput({"pkey", "-pubout"}, storedKey), publicKeyOfRequest(requests[i]));
    }
}

void TestCertEngine::packagingWritesThreeMatchingFiles()
{
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr;
    QCOMPARE(engine()->generateRequest(csr, QByteArray(), KeyFilePkcs12, QByteArray()), 0);
    const QByteArray cert = issue(csr);
    QVERIFY(!cert.isEmpty());
    // Files from an earlier run are overwritten.
    for (const char* name : {"cert.p12", "cert.pem", "cert_key.pem"})
        QVERIFY(writeFile(QStringLiteral("out/") + name, "stale"));

    const QString p12 = nativeOutput("out", "cert.p12");
    QCOMPARE(engine()->exportPkcs12(cert, kPassword, p12.toUtf8()), 0);
    QCOMPARE(filesIn("out"), (QStringList{"cert.p12", "cert.pem", "cert_key.pem"}));

    const QString passin = QStringLiteral("pass:") + kPassword;
    const OpensslResult info = openssl({"pkcs12", "-info", "-nodes", "-in", p12, "-passin", passin}, {}, true);
    QVERIFY2(info.exitCode == 0, info.output.constData());
    QVERIFY2(info.output.contains("MAC: sha1, Iteration 2048"), info.output.constData());
    QVERIFY(info.output.contains("PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"));
    QVERIFY(info.output.contains("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"));
    QVERIFY(info.output.contains("friendlyName: Zorvik Certificate"));
    QVERIFY(openssl({"pkcs12", "-noout", "-in", p12, "-passin", "pass:wrong"}, {}, true).exitCode != 0);

    const QByteArray keyInP12 =
        opensslOutput({"pkey"}, opensslOutput({"pkcs12", "-nocerts", "-nodes", "-in", p12, "-passin", passin}));
    QVERIFY(keyInP12.startsWith("-----BEGIN PRIVATE KEY-----"));
    QCOMPARE(keyInP12, opensslOutput({"pkey", "-in", "out/cert_key.pem"}));
    QCOMPARE(readFile("out/cert_key.pem"), keyInP12); // unencrypted PKCS#8 as written
    QCOMPARE(opensslOutput({"pkey", "-pubout"}, keyInP12), publicKeyOfRequest(csr));

    const QByteArray certInP12 =
        opensslOutput({"x509"}, opensslOutput({"pkcs12", "-clcerts", "-nokeys", "-in", p12, "-passin", passin}));
    QVERIFY(certInP12.startsWith("-----BEGIN CERTIFICATE-----"));
    QCOMPARE(certInP12, opensslOutput({"x509", "-in", "out/cert.pem"}));
    QCOMPARE(readFile("out/cert.pem"), opensslOutput({"x509"}, cert));

#ifdef Q_OS_UNIX
    // Both files with the private key are the owner's alone, whatever the umask.
    for (const char* name : {"out/cert.p12", "out/cert_key.pem"}) {
        struct stat status;
        QCOMPARE(::stat(name, &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }
#elif defined(Q_OS_WIN)
    // Both files with the private key have an access list of their own; Wine reports none that could show it.
    if (!runsUnderWine()) {
        for (const char* name : {"out/cert.p12", "out/cert_key.pem"})
            QVERIFY2(admitsOwnerAlone(name), qPrintable(accessListOf(name)));
    }
#endif

    const QByteArray log = logText();
    const int p12Line = log.indexOf("fielPath:" + p12.toUtf8() + '\n');
    const int pemLine = log.indexOf("fielPath:" + nativeOutput("out", "cert.pem").toUtf8() + '\n');
    const int keyLine = log.indexOf("fielPath:" + nativeOutput("out", "cert_key.pem").toUtf8() + '\n');
    QVERIFY2(p12Line >= 0 && p12Line < pemLine && pemLine < keyLine, log.constData());

    // The key stays held: the same certificate packages again.
    QCOMPARE(engine()->exportPkcs12(cert, kPassword, p12.toUtf8()), 0);
}

void TestCertEngine::outputNamesComeFromTheFileNameOnly_data()
{
    QTest::addColumn<QString>("directory");
    QTest::newRow("directory named like a .p12 file") << QStringLiteral("out/certs.p12");
    QTest::newRow("directory named like a .pem file") << QStringLiteral("out/x.pem");
}

void TestCertEngine::outputNamesComeFromTheFileNameOnly()
{
    QFETCH(QString, directory);
    QVERIFY(QDir().mkpath(directory));
    holdMerchantKey();
    QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, nativeOutput(directory, "cert.p12").toUtf8()), 0);
    QCOMPARE(filesIn(directory), (QStringList{"cert.p12", "cert.pem", "cert_key.pem"}));
    QCOMPARE(QDir("out").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QFileInfo(directory).fileName()});
}

void TestCertEngine::packagingReplacesTheSetWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("fault"); // "directory", "read-only", "disk full", or where a link at file points
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    const QString directory = QStringLiteral("directory");
    const QString diskFull = QStringLiteral("disk full");
    QTest::newRow("cert.p12 a directory") << directory << "cert.p12" << 10103;
    QTest::newRow("cert.pem a directory") << directory << "cert.pem" << 10105;
    QTest::newRow("cert_key.pem a directory") << directory << "cert_key.pem" << 10107;
    QTest::newRow("cert_key.pem read-only") << QStringLiteral("read-only") << "cert_key.pem" << 10107;
#ifdef Q_OS_UNIX
    QTest::newRow("disk full in cert.p12") << diskFull << "cert.p12" << 10104;
    QTest::newRow("disk full in cert.pem") << diskFull << "cert.pem" << 10106;
    QTest::newRow("disk full in cert_key.pem") << diskFull << "cert_key.pem" << 10108;
    QTest::newRow("cert.pem a link to a file outside") << QStringLiteral("elsewhere/notes.txt") << "cert.pem" << 0;
    QTest::newRow("cert_key.pem a dangling link") << QStringLiteral("elsewhere/k.pem") << "cert_key.pem" << 0;
#endif
}

void TestCertEngine::packagingReplacesTheSetWholeOrNotAtAll()
{
    QFETCH(QString, fault);
    QFETCH(QString, file);
    QFETCH(int, code);
    holdMerchantKey();
    const QByteArray target = nativeOutput("out", "cert.p12").toUtf8();
    qint64 limit = 0;
    if (fault == "disk full") {
        // The certificate and the key are written before the PKCS#12 file that holds both, so a limit just below
        // one file's size stops the set in that file.
        QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, target), 0);
        limit = QFileInfo("out/" + file).size() - 1;
    }
    QDir(QStringLiteral("elsewhere")).removeRecursively();
    QVERIFY(QDir().mkpath(QStringLiteral("elsewhere")) && writeFile("elsewhere/notes.txt", "notes"));
    for (const QString& name : kOutputNames) {
        if (name != file || fault == "read-only" || fault == "disk full")
            QVERIFY(writeFile("out/" + name, "old " + name.toUtf8()));
        else if (fault == "directory")
            QVERIFY(QDir().mkpath("out/" + name + "/inside"));
        else
            QVERIFY(QFile::link(QDir::current().absoluteFilePath(fault), "out/" + name));
    }
    if (fault == "read-only")
        QVERIFY(QFile::setPermissions("out/" + file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    int returned = -1;
    {
#ifdef Q_OS_UNIX
        const FileSizeLimit diskFull(limit);
#else
        Q_UNUSED(limit) // the disk-full rows are POSIX-only
#endif
        returned = engine()->exportPkcs12(m_merchantCert, kPassword, target);
    }
    QCOMPARE(returned, code);

    // Nothing written outside the directory, no temporary file left in it.
    QCOMPARE(entriesIn("elsewhere"), QStringList{"notes.txt"});
    QCOMPARE(readFile("elsewhere/notes.txt"), QByteArray("notes"));
    QCOMPARE(entriesIn("out"), kOutputNames);
    if (code != 0) {
        for (const QString& name : kOutputNames)
            QVERIFY(fault == "directory" && name == file ? QFileInfo("out/" + name).isDir()
                                                         : readFile("out/" + name) == "old " + name.toUtf8());
        QVERIFY2(logText().contains("fielPath:" + nativeOutput("out", file).toUtf8() + "\n"), logText().constData());
        QVERIFY(logText().contains("] error. "));
        return;
    }
#ifdef Q_OS_UNIX
    for (const QString& name : kOutputNames) {
        struct stat status;
        QCOMPARE(::lstat(QFile::encodeName("out/" + name).constData(), &status), 0); // a link would be 0777
        QCOMPARE(status.st_mode & 0777, name == "cert.pem" ? 0644u : 0600u);
    }
#endif
    QCOMPARE(opensslOutput({"pkey", "-pubout", "-in", "out/cert_key.pem"}), publicKeyOfKeyFile("merchant.key"));
    QCOMPARE(readFile("out/cert.pem"), opensslOutput({"x509"}, m_merchantCert));
    QCOMPARE(openssl({"pkcs12", "-noout", "-in", "out/cert.p12", "-passin", "pass:" + kPassword}).exitCode, 0);
}

void TestCertEngine::setThatCannotBePutInPlaceRestoresTheOldFiles()
{
    for (const QString& name : kOutputNames)
        QVERIFY(writeFile("out/" + name, "old " + name.toUtf8()));
    {
        OutputFileSet files;
        for (const QString& name : kOutputNames)
            files.add("out/" + name, name != "cert.pem");
        QVERIFY(files.open());
        for (int index = 0; index < kOutputNames.size(); ++index)
            QVERIFY(files.write(index, "new"));
        // Something takes the last name after the checks: the first two files are replaced before it fails.
        QVERIFY(QFile::remove("out/cert_key.pem") && QDir().mkpath("out/cert_key.pem/inside"));
        QVERIFY(!files.commit());
        QCOMPARE(files.failedFile(), 2);
    }
    QCOMPARE(entriesIn("out"), kOutputNames);
    QCOMPARE(readFile("out/cert.p12"), QByteArray("old cert.p12"));
    QCOMPARE(readFile("out/cert.pem"), QByteArray("old cert.pem"));
    QVERIFY(QFileInfo("out/cert_key.pem/inside").isDir());
}

void TestCertEngine::packagingRefusesUnusableInput_data()
{
    QTest::addColumn<QByteArray>("cert");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("logged");
    QTest::newRow("empty certificate text") << QByteArray() << nativeOutput("out", "cert.p12") << 10100 << false;
    QTest::newRow("empty target") << QByteArray("x") << QString() << 10100 << false;
    QTest::newRow("file name without .p12") << QByteArray("x") << nativeOutput("out", "cert.bin") << 10101 << false;
    QTest::newRow("text without a certificate")
        << QByteArray("hello") << nativeOutput("out", "cert.p12") << 10151 << true;
    QTest::newRow("directory missing") << m_merchantCert << nativeOutput("out/missing", "cert.p12") << 10103 << true;
}

void TestCertEngine::packagingRefusesUnusableInput()
{
    QFETCH(QByteArray, cert);
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(bool, logged);
    holdMerchantKey();
    QCOMPARE(engine()->exportPkcs12(cert, kPassword, target.toUtf8()), code);
    QVERIFY(filesIn("out").isEmpty());
    // The engine's own input checks write no error line; library and file failures do.
    QVERIFY2(logText().contains("] error. ") == logged, logText().constData());
}

void TestCertEngine::packagingRefusesCertificatesThatFailVerification_data()
{
    QTest::addColumn<QString>("subjectKey");
    QTest::addColumn<QString>("issuer");
    QTest::addColumn<int>("code");
    QTest::newRow("certificate of another key") << "foreign.key" << QString() << 10026;
    QTest::newRow("signed by another root") << "merchant.key"
                                            << "otherca" << 10029;
}

void TestCertEngine::packagingRefusesCertificatesThatFailVerification()
{
    QFETCH(QString, subjectKey);
    QFETCH(QString, issuer);
    QFETCH(int, code);
    holdMerchantKey();
    const QByteArray cert = issueForKeyFile(subjectKey, issuer);
    QVERIFY(!cert.isEmpty());
    QCOMPARE(engine()->exportPkcs12(cert, kPassword, nativeOutput("out", "cert.p12").toUtf8()), code);
    QVERIFY(filesIn("out").isEmpty());
    // Verification failures are the merchant's to fix, not library faults: nothing is logged.
    QVERIFY2(logText().isEmpty(), logText().constData());
}

void TestCertEngine::rootCertificateIsReadAgainAfterAFailure_data()
{
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("code");
    QTest::newRow("root file missing") << false << 10027;
    QTest::newRow("root file without PEM certificate") << true << 10028;
}

void TestCertEngine::rootCertificateIsReadAgainAfterAFailure()
{
    QFETCH(bool, present);
    QFETCH(int, code);
    QVERIFY(QFile::rename(kRoot, "root.saved"));
    if (present)
        QVERIFY(writeFile(kRoot, QByteArray("MIIB not a certificate\n")));
    holdMerchantKey();
    const QByteArray target = nativeOutput("out", "cert.p12").toUtf8();
    const int failed = engine()->exportPkcs12(m_merchantCert, kPassword, target);
    const bool filesAfterFailure = !filesIn("out").isEmpty();
    QFile::remove(kRoot);
    QVERIFY(QFile::rename("root.saved", kRoot));

    QCOMPARE(failed, code);
    QVERIFY(!filesAfterFailure);
    QVERIFY2(logText().isEmpty(), logText().constData());
    QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, target), 0);
}

void TestCertEngine::rootCertificateIsKeptUntilReset()
{
    holdMerchantKey();
    const QByteArray target = nativeOutput("out", "cert.p12").toUtf8();
    QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, target), 0);

    QVERIFY(QFile::rename(kRoot, "root.saved"));
    const int whileCached = engine()->exportPkcs12(m_merchantCert, kPassword, target);
    engine()->reset();
    holdMerchantKey();
    const int afterReset = engine()->exportPkcs12(m_merchantCert, kPassword, target);
    QVERIFY(QFile::rename("root.saved", kRoot));

    QCOMPARE(whileCached, 0);
    QCOMPARE(afterReset, 10027);
}

void TestCertEngine::verificationWithoutKeyIsRefused()
{
    X509* parsed = nullptr;
    QCOMPARE(engine()->parseCertificate(m_merchantCert, &parsed), 0);
    crypto::X509Ptr cert(parsed);
    QCOMPARE(engine()->verifyCertificate(cert.get(), true), 10025);
    QCOMPARE(engine()->verifyCertificate(cert.get(), false), 0);
    QCOMPARE(engine()->verifyCertificate(nullptr, false), 10024);
    QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, nativeOutput("out", "cert.p12").toUtf8()), 10025);
    QVERIFY(filesIn("out").isEmpty());
    QVERIFY2(logText().isEmpty(), logText().constData());
}

void TestCertEngine::certificateTextIsFoundAmongRemarks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    const QList<QByteArray> lines = m_merchantCert.trimmed().split('\n');
    QTest::newRow("as issued") << m_merchantCert << 0;
    QTest::newRow("blank lines and remarks around") << "\n\nYour certificate:\n" + m_merchantCert + "\nthanks\n\n" << 0;
    QTest::newRow("empty") << QByteArray() << 10150;
    QTest::newRow("Base64 without marker lines") << lines.mid(1, lines.size() - 2).join('\n') << 10151;
    QTest::newRow("request instead of certificate")
        << opensslOutput({"req", "-new", "-key", "merchant.key", "-subj", "/CN=x"}) << 10151;
}

void TestCertEngine::certificateTextIsFoundAmongRemarks()
{
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    X509* parsed = reinterpret_cast<X509*>(this); // must be overwritten either way
    QCOMPARE(engine()->parseCertificate(text, &parsed), code);
    crypto::X509Ptr cert(parsed);
    if (code != 0) {
        QVERIFY(!cert);
        return;
    }
    crypto::BioPtr bio = crypto::readBio(m_merchantCert);
    crypto::X509Ptr expected(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    QCOMPARE(X509_cmp(cert.get(), expected.get()), 0);
}

void TestCertEngine::changeFlowKeepsTheKeyOfTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("PKCS#12 made by the engine") << "engine/cert.p12" << int(KeyFilePkcs12) << kPassword;
    QTest::newRow("legacy PKCS#12 of the openssl command")
        << "legacy.p12" << int(KeyFilePkcs12) << QByteArray("old-secret");
    QTest::newRow("PEM key") << "merchant.key" << int(KeyFilePem) << QByteArray();
}

void TestCertEngine::changeFlowKeepsTheKeyOfTheFile()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QByteArray, password);
    if (path.startsWith("engine/") && !QFile::exists(path)) {
        QVERIFY(QDir().mkpath("engine"));
        holdMerchantKey();
        QCOMPARE(engine()->exportPkcs12(m_merchantCert, kPassword, QDir::current().absoluteFilePath(path).toUtf8()), 0);
        engine()->reset();
    }

    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr;
    QCOMPARE(
        engine()->generateRequest(csr, QDir::current().absoluteFilePath(path).toUtf8(), KeyFileKind(kind), password),
        0);
    QCOMPARE(openssl({"req", "-verify", "-noout"}, csr).exitCode, 0);
    QCOMPARE(publicKeyOfRequest(csr), publicKeyOfKeyFile("merchant.key"));
    QCOMPARE(HistoryStore::list().size(), 1);
}

void TestCertEngine::failedKeyLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("keyKept");
    QTest::addColumn<QByteArray>("logLine");
    const int p12 = KeyFilePkcs12;
    const int pem = KeyFilePem;
    QTest::newRow("wrong password") << "legacy.p12" << p12 << QByteArray("wrong") << 10012 << false
                                    << QByteArray("获取公私钥错误，10012");
    QTest::newRow("certificate taken as PKCS#12")
        << "merchant.pem" << p12 << QByteArray("x") << 10011 << false << QByteArray("获取公私钥错误，10011");
    QTest::newRow("PEM with a certificate only")
        << "merchant.pem" << pem << QByteArray() << 10013 << false << QByteArray("获取公私钥错误，10013");
    QTest::newRow("PEM with a public key only")
        << "merchant.pub" << pem << QByteArray() << 10013 << false << QByteArray("获取公私钥错误，10013");
    QTest::newRow("encrypted PEM key, never prompting")
        << "encrypted.key" << pem << QByteArray() << 10013 << false << QByteArray("获取公私钥错误，10013");
    QTest::newRow("certificate file holds no key") << "merchant.pem" << int(KeyFileCertificate) << QByteArray() << 10003
                                                   << false << QByteArray("生成证书请求串错误，10003");
    QTest::newRow("PKCS#12 with endless MAC derivation")
        << "endless_mac.p12" << p12 << QByteArray("x") << 10014 << false << QByteArray("获取公私钥错误，10014");
    QTest::newRow("PKCS#12 with endless key bag derivation")
        << "endless_bag.p12" << p12 << QByteArray("x") << 10014 << false << QByteArray("获取公私钥错误，10014");
    QTest::newRow("missing file") << "nothere.p12" << p12 << QByteArray("x") << 10010 << true
                                  << QByteArray("获取公私钥错误，10010");
}

void TestCertEngine::failedKeyLoads()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    QFETCH(bool, keyKept);
    QFETCH(QByteArray, logLine);

    QCOMPARE(engine()->loadKey("foreign.key", KeyFilePem, QByteArray()), 0);
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr = "untouched";
    // The right pass phrase of encrypted.key, should anything ask for it.
    const PassphrasePrompts prompts("secret");
    QCOMPARE(engine()->generateRequest(csr, path.toUtf8(), KeyFileKind(kind), password), code);
    QCOMPARE(prompts.count(), 0);
    QCOMPARE(csr, QByteArray("untouched"));
    QVERIFY2(logText().contains(logLine), logText().constData());
    if (code != 10003)
        QVERIFY(logText().contains("] error. "));
    QVERIFY(HistoryStore::list().isEmpty());

    QByteArray after;
    if (keyKept) {
        QCOMPARE(engine()->makeRequest(after), 0);
        QCOMPARE(publicKeyOfRequest(after), publicKeyOfKeyFile("foreign.key"));
    } else {
        QCOMPARE(engine()->makeRequest(after), 10003);
    }
}

void TestCertEngine::loggedErrorIsTheOperationsOwn()
{
    // Leave an unrelated failure in this thread's error queue.
    const QByteArray junkText = "junk";
    crypto::BioPtr junk = crypto::readBio(junkText);
    QVERIFY(!PEM_read_bio_X509(junk.get(), nullptr, crypto::refusePassphrase, nullptr));

    QCOMPARE(engine()->loadKey("nothere.p12", KeyFilePkcs12, "x"), 10010);
    QByteArray log = logText();
    QVERIFY2(log.contains("No such file or directory") && !log.contains("no start line"), log.constData());

    // With nothing queued the library's text for "no error" is written all the same.
    QFile::remove(QStringLiteral("log/certutil_zv.txt"));
    ERR_clear_error(); // the failed load left more than the one error it logged
    engine()->logCryptoError();
    log = logText();
    QVERIFY2(log.endsWith("] error. error:00000000:lib(0)::reason(0)\n"), log.constData());
}

void TestCertEngine::historySaveFailureDoesNotFailTheRequest()
{
    QVERIFY(writeFile(HistoryStore::directory(), "in the way"));
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr;
    QCOMPARE(engine()->generateRequest(csr, "merchant.key", KeyFilePem, QByteArray()), 0);
    QVERIFY(!csr.isEmpty());
    QVERIFY2(logText().contains("保存历史操作失败，30012"), logText().constData());
}

void TestCertEngine::restoredRecordPackagesItsCertificate()
{
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr;
    QCOMPARE(engine()->generateRequest(csr, "merchant.key", KeyFilePem, QByteArray()), 0);
    const QStringList names = engine()->listHistory();
    QCOMPARE(names.size(), 1);

    // A later run: nothing held until the record is restored.
    engine()->reset();
    QString spNo, spName, restoredCsr;
    QCOMPARE(engine()->restoreHistory(names.first(), spNo, spName, restoredCsr), 0);
    QCOMPARE(spNo.toUtf8(), kMerchantNo);
    QCOMPARE(spName.toUtf8(), kMerchantName);
    QCOMPARE(restoredCsr.toUtf8(), csr);
    QCOMPARE(engine()->exportPkcs12(issue(restoredCsr.toUtf8()), kPassword, nativeOutput("out", "cert.p12").toUtf8()),
             0);
    QCOMPARE(opensslOutput({"pkey", "-pubout", "-in", "out/cert_key.pem"}), publicKeyOfKeyFile("merchant.key"));

    // The engine took the merchant data of the record.
    QByteArray again;
    QCOMPARE(engine()->makeRequest(again), 0);
    QCOMPARE(subjectOf(again), subjectOf(csr));

    engine()->clearHistory();
    QVERIFY(engine()->listHistory().isEmpty());
    QVERIFY(!QFileInfo::exists(HistoryStore::directory()));
}

void TestCertEngine::failedRestoreKeepsKeyAndMerchantData_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QJsonObject damaged{{"spNo", "999"}, {"spName", "other"}, {"csr", "x"}, {"key", "-----BEGIN PRIVATE KEY-----\n"}};
    QTest::newRow("damaged key") << "damaged" << QJsonDocument(damaged).toJson() << 30025;
    QTest::newRow("record that cannot be opened") << "gone" << QByteArray() << 30026;
}

void TestCertEngine::failedRestoreKeepsKeyAndMerchantData()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    if (!content.isEmpty()) {
        QVERIFY(QDir().mkpath(HistoryStore::directory()));
        QVERIFY(writeFile(HistoryStore::directory() + '/' + name + ".json", content));
    }
    holdMerchantKey();
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray before;
    QCOMPARE(engine()->makeRequest(before), 0);

    QString spNo, spName, csr;
    QCOMPARE(engine()->restoreHistory(name, spNo, spName, csr), code);
    QByteArray after;
    QCOMPARE(engine()->makeRequest(after), 0);
    QCOMPARE(publicKeyOfRequest(after), publicKeyOfKeyFile("merchant.key"));
    QCOMPARE(subjectOf(after), subjectOf(before));
}

QTEST_GUILESS_MAIN(TestCertEngine)
#include "tst_certengine.moc"
