#include "certengine/certengine.h"

#include "app/workingfolder.h"
#include "certengine/outputfileset.h"
#include "opensslcommand.h"

#include "accesslist.h"
#include "crypto/cryptosupport.h"
#include "history/historystore.h"
#include "passphraseprompts.h"
#include "testpki.h"
#include "workdirectory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <openssl/err.h>
#include <openssl/pem.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

const QByteArray kMerchantNo = "1234567890";
const QByteArray kMerchantName = "深圳市测试商户有限公司";
const QByteArray kPassword = pki::kP12Password;
const QStringList kOutputNames{"cert.p12", "cert.pem", "cert_key.pem"};

CertEngine* engine()
{
    return CertEngine::instance();
}

QByteArray logText()
{
    return WorkDirectory::logText();
}

// Paths reach the engine with "/", as from the file dialogs.
QString outputPath(const QString& directory, const QString& name)
{
    return QDir::current().absoluteFilePath(directory + '/' + name);
}

// The root certificate file in the working folder, or in folder below it.
QString rootPath(const QString& folder = QString())
{
    return QDir::current().absoluteFilePath(folder.isEmpty() ? pki::kRoot : folder + '/' + pki::kRoot);
}

// A path as the log shows it: native, on Windows with every separator doubled.
QByteArray loggedPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    return (QDir::separator() == '\\' ? QString(native).replace("\\", "\\\\") : native).toUtf8();
}

// Everything in a directory, dangling links and hidden files included.
QStringList entriesIn(const QString& directory)
{
    return QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

QByteArray subjectOf(const QByteArray& csr)
{
    return openssl({"req", "-noout", "-subject", "-nameopt", "utf8"}, csr).trimmed();
}

int holdMerchantKey()
{
    return engine()->loadKey("key.pem", KeyFilePem, QByteArray());
}

// The merchant's certificate (or another) packaged with the held key into directory/cert.p12.
int package(const QByteArray& cert, const QString& directory = QStringLiteral("out"))
{
    return engine()->exportPkcs12(cert, kPassword, outputPath(directory, "cert.p12").toUtf8());
}

QByteArray makeRequest(const QByteArray& keyFile = "key.pem", KeyFileKind kind = KeyFilePem,
                       const QByteArray& password = {})
{
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr;
    return engine()->generateRequest(csr, keyFile, kind, password) == 0 ? csr : QByteArray();
}

} // namespace

class TestCertEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestCarriesTheMerchantSubjectInOrder_data();
    void requestCarriesTheMerchantSubjectInOrder();
    void applyFlowMakesAFreshRsaKeyEachTime();
    void packagingWritesThreeMatchingFiles_data();
    void packagingWritesThreeMatchingFiles();
    void asciiPasswordFileOpensInJavaKeytool();
    void packagingReplacesTheSetWholeOrNotAtAll_data();
    void packagingReplacesTheSetWholeOrNotAtAll();
    void setThatCannotBePutInPlaceRestoresTheOldFiles();
    void folderTurnedReadOnlyLeavesNamedFilesThatTheNextExportClears();
    void packagingRefusesWhatItCannotPackage_data();
    void packagingRefusesWhatItCannotPackage();
    void rootCertificateIsTheMerchantsOwnElseTheInstalledOne_data();
    void rootCertificateIsTheMerchantsOwnElseTheInstalledOne();
    void rootCertificateIsKeptUntilReset();
    void verificationWithoutKeyIsRefused();
    void certificateTextIsFoundAmongRemarks_data();
    void certificateTextIsFoundAmongRemarks();
    void changeFlowTakesTheKeyOfTheFileOrKeepsTheHeldOne_data();
    void changeFlowTakesTheKeyOfTheFileOrKeepsTheHeldOne();
    void loggedErrorIsTheOperationsOwn();
    void historySaveFailureDoesNotFailTheRequest();
    void restoreTakesTheRecordOrKeepsKeyAndMerchantData_data();
    void restoreTakesTheRecordOrKeepsKeyAndMerchantData();

private:
    WorkDirectory m_work;
    QByteArray m_merchantCert; // issued by the test root for key.pem
};

void TestCertEngine::initTestCase()
{
    pki::make();
    pki::makeCa("otherca");
    m_merchantCert = readFile("cert.pem");
    // PKCS#12 files that claim millions of key-derivation iterations, for the MAC and for a bag of a file
    // without MAC.
    const QStringList hostile[] = {{"-keypbe", "NONE", "-certpbe", "NONE"}, {"-nomac", "-certpbe", "NONE"}};
    for (const QStringList& options : hostile) {
        const QByteArray exported = exportPkcs12("key.pem", "cert.pem", "x", 65536, options);
        QVERIFY(!exported.isEmpty() && raiseIterationCounts(exported) != exported);
        QVERIFY(writeFile(options.contains("-nomac") ? "endless_bag.p12" : "endless_mac.p12",
                          raiseIterationCounts(exported)));
    }
}

void TestCertEngine::init()
{
    WorkDirectory::removeHistory();
    WorkDirectory::removeLog();
    WorkDirectory::freshDirectory("out");
    engine()->reset();
}

void TestCertEngine::cleanup()
{
    OutputFileSet::refuseChangesForTesting(QString(), false);
    WorkDirectory::removeHistory();
}

void TestCertEngine::requestCarriesTheMerchantSubjectInOrder_data()
{
    QTest::addColumn<QByteArray>("spNo");
    QTest::addColumn<QByteArray>("spName");
    QTest::addColumn<QByteArray>("subject");
    const QByteArray fixed = "subject=C=CN, ST=GuangDong, L=ShenZhen, O=Zorvik商户系统";
    const QByteArray longest = QString(64, QChar(0x5546)).toUtf8();
    QTest::newRow("number and Chinese name")
        << kMerchantNo << kMerchantName << fixed + ", OU=" + kMerchantName + ", CN=" + kMerchantNo;
    QTest::newRow("no name") << kMerchantNo << QByteArray() << fixed + ", CN=" + kMerchantNo;
    QTest::newRow("no number") << QByteArray() << kMerchantName << fixed + ", OU=" + kMerchantName;
    QTest::newRow("64 Chinese characters")
        << kMerchantNo << longest << fixed + ", OU=" + longest + ", CN=" + kMerchantNo;
    // Over 64 characters the library refuses the entry, and no request is made without the merchant's data.
    QTest::newRow("65-digit number") << QByteArray(65, '7') << kMerchantName << QByteArray();
    QTest::newRow("65-character name") << kMerchantNo << QString(65, QChar(0x5546)).toUtf8() << QByteArray();
}

void TestCertEngine::requestCarriesTheMerchantSubjectInOrder()
{
    QFETCH(QByteArray, spNo);
    QFETCH(QByteArray, spName);
    QFETCH(QByteArray, subject);
    engine()->setMerchant(spNo, spName);
    QByteArray csr = "untouched";
    const int code = engine()->generateRequest(csr, "key.pem", KeyFilePem, QByteArray());
    if (subject.isEmpty()) {
        QCOMPARE(code, CertEngine::SubjectEntryRefused);
        QCOMPARE(csr, QByteArray("untouched"));
        QVERIFY(logText().contains("生成证书请求串错误，10007"));
        QVERIFY(HistoryStore::list().isEmpty());
        return;
    }
    QCOMPARE(code, 0);
    QVERIFY(csr.startsWith("-----BEGIN CERTIFICATE REQUEST-----\n"));
    QVERIFY(csr.endsWith("-----END CERTIFICATE REQUEST-----\n"));
    openssl({"req", "-verify", "-noout"}, csr);
    QCOMPARE(subjectOf(csr), subject);
}

void TestCertEngine::applyFlowMakesAFreshRsaKeyEachTime()
{
    // A new visit to the wizard resets the engine; the file dialogs' last location survives it.
    engine()->lastPath = QStringLiteral("/somewhere/cert.p12");
    engine()->reset();
    QCOMPARE(engine()->lastPath, QStringLiteral("/somewhere/cert.p12"));

    const QByteArray first = makeRequest(QByteArray(), KeyFilePkcs12);
    const QByteArray second = makeRequest(QByteArray(), KeyFilePkcs12);
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(publicKeyOf(first) != publicKeyOf(second));
    for (const QByteArray& csr : {first, second}) {
        openssl({"req", "-verify", "-noout"}, csr);
        const QByteArray text = openssl({"req", "-noout", "-text"}, csr);
        for (const char* part : {"Version: 1 (0x0)", "Public-Key: (2048 bit)", "Exponent: 65537 (0x10001)",
                                 "Signature Algorithm: sha256WithRSAEncryption"})
            QVERIFY2(text.contains(part), part);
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
        QCOMPARE(publicKeyOf(record.value("key").toString().toUtf8()), publicKeyOf(requests[i]));
    }
}

void TestCertEngine::packagingWritesThreeMatchingFiles_data()
{
    QTest::addColumn<QString>("directory");
    QTest::newRow("plain directory") << QStringLiteral("out");
    // The output names come from the file name only.
    QTest::newRow("directory named like a .p12 file") << QStringLiteral("out/certs.p12");
    QTest::newRow("directory named like a .pem file") << QStringLiteral("out/x.pem");
}

void TestCertEngine::packagingWritesThreeMatchingFiles()
{
    QFETCH(QString, directory);
    QVERIFY(QDir().mkpath(directory));
    const QByteArray csr = makeRequest(QByteArray(), KeyFilePkcs12);
    const QByteArray cert = pki::issue(csr);
    // Files from an earlier run are overwritten.
    for (const QString& name : kOutputNames)
        QVERIFY(writeFile(directory + '/' + name, "stale"));
    QCOMPARE(package(cert, directory), 0);
    QCOMPARE(entriesIn(directory), kOutputNames);
    if (directory != "out") {
        QCOMPARE(entriesIn("out"), QStringList{QFileInfo(directory).fileName()});
        return; // what the files hold is checked once, in the plain directory
    }

    const QString p12 = outputPath(directory, "cert.p12");
    const QString passin = "pass:" + kPassword;
    const OpensslResult info = opensslMayFail({"pkcs12", "-info", "-nodes", "-in", p12, "-passin", passin});
    QVERIFY2(info.exitCode == 0, info.errors.constData());
    for (const char* part :
         {"MAC: sha1, Iteration 2048",
          "PKCS7 Encrypted data: pbeWithSHA1And3-KeyTripleDES-CBC, "
          "Iteration 2048",
          "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048", "friendlyName: Zorvik Certificate"})
        QVERIFY2((info.output + info.errors).contains(part), part);
    QVERIFY(opensslMayFail({"pkcs12", "-noout", "-in", p12, "-passin", "pass:wrong"}).exitCode != 0);

    // The key as unencrypted PKCS#8 and the certificate, each the same in its file and in the PKCS#12 file.
    const QByteArray keyInP12 =
        openssl({"pkey"}, openssl({"pkcs12", "-nocerts", "-nodes", "-in", p12, "-passin", passin}));
    QVERIFY(keyInP12.startsWith("-----BEGIN PRIVATE KEY-----"));
    QCOMPARE(readFile(directory + "/cert_key.pem"), keyInP12);
    QCOMPARE(publicKeyOf(keyInP12), publicKeyOf(csr));
    const QByteArray certInP12 =
        openssl({"x509"}, openssl({"pkcs12", "-clcerts", "-nokeys", "-in", p12, "-passin", passin}));
    QCOMPARE(certInP12, openssl({"x509"}, cert));
    QCOMPARE(readFile(directory + "/cert.pem"), certInP12);

#ifdef Q_OS_WIN
    // Both files with the private key have an access list of their own (their mode elsewhere is checked where a set
    // replaces links); Wine reports none that could show it.
    if (!runsUnderWine()) {
        for (const char* name : {"/cert.p12", "/cert_key.pem"})
            QVERIFY2(admitsOwnerAlone(directory + name), qPrintable(accessListOf(directory + name)));
    }
#endif

    const QByteArray log = logText();
    int previous = -1;
    for (const QString& name : kOutputNames) {
        const int line = log.indexOf("fielPath:" + loggedPath(outputPath(directory, name)) + '\n');
        QVERIFY2(line > previous, log.constData());
        previous = line;
    }
    // The key stays held: the same certificate packages again.
    QCOMPARE(package(cert, directory), 0);
}

void TestCertEngine::asciiPasswordFileOpensInJavaKeytool()
{
    const QString keytool = QStandardPaths::findExecutable("keytool");
    if (keytool.isEmpty())
        QSKIP("no Java runtime (keytool) installed");
    QCOMPARE(holdMerchantKey(), 0);
    QCOMPARE(package(m_merchantCert), 0);

    QProcess java;
    java.start(keytool,
               {"-list", "-v", "-storetype", "PKCS12", "-keystore",
                QDir::toNativeSeparators(outputPath("out", "cert.p12")), "-storepass", QString::fromLatin1(kPassword)});
    QVERIFY(java.waitForFinished(30000));
    const QByteArray listing = java.readAllStandardOutput() + java.readAllStandardError();
    QVERIFY2(java.exitCode() == 0, listing.constData());
    QVERIFY2(listing.contains("PrivateKeyEntry"), listing.constData());
}

void TestCertEngine::packagingReplacesTheSetWholeOrNotAtAll_data()
{
    QTest::addColumn<QString>("fault"); // "a directory", "read-only", "refused", "disk full", or a link's target
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("code");
    const auto row = [](const char* fault, const char* file, int code) {
        QTest::addRow("%s: %s", file, fault) << QString(fault) << QString(file) << code;
    };
    row("a directory", "cert.p12", CertEngine::Pkcs12FileNotOpened);
    row("a directory", "cert.pem", CertEngine::CertPemNotOpened);
    row("a directory", "cert_key.pem", CertEngine::KeyPemNotOpened);
    row("read-only", "cert_key.pem", CertEngine::KeyPemNotOpened);
    row("refused", "cert.p12", CertEngine::Pkcs12FileNotOpened); // as another user's file in a shared folder
    row("refused", "cert_key.pem", CertEngine::KeyPemNotOpened); // after the other two were replaced
#ifdef Q_OS_UNIX
    row("disk full", "cert.p12", CertEngine::Pkcs12FileNotWritten);
    row("disk full", "cert.pem", CertEngine::CertPemNotWritten);
    row("disk full", "cert_key.pem", CertEngine::KeyPemNotWritten);
    row("elsewhere/notes.txt", "cert.pem", 0); // a link to a file outside
    row("elsewhere/k.pem", "cert_key.pem", 0); // a dangling link
#endif
}

void TestCertEngine::packagingReplacesTheSetWholeOrNotAtAll()
{
    QFETCH(QString, fault);
    QFETCH(QString, file);
    QFETCH(int, code);
    QCOMPARE(holdMerchantKey(), 0);
    qint64 limit = 0;
    if (fault == "disk full") {
        // The certificate and the key are written before the PKCS#12 file that holds both, so a limit just below
        // one file's size stops the set in that file.
        QCOMPARE(package(m_merchantCert), 0);
        limit = QFileInfo("out/" + file).size() - 1;
    }
    WorkDirectory::freshDirectory("elsewhere");
    QVERIFY(writeFile("elsewhere/notes.txt", "notes"));
    for (const QString& name : kOutputNames) {
        if (name != file || fault == "read-only" || fault == "disk full" || fault == "refused")
            QVERIFY(writeFile("out/" + name, "old " + name.toUtf8()));
        else if (fault == "a directory")
            QVERIFY(QDir().mkpath("out/" + name + "/inside"));
        else
            QVERIFY(QFile::link(QDir::current().absoluteFilePath(fault), "out/" + name));
    }
    if (fault == "read-only")
        QVERIFY(QFile::setPermissions("out/" + file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    if (fault == "refused")
        OutputFileSet::refuseChangesForTesting("out/" + file, false);
    int returned = -1;
    {
        const FileSizeLimit diskFull(limit);
        returned = package(m_merchantCert);
    }
    QCOMPARE(returned, code);

    // Nothing written outside the directory, no temporary file left in it.
    QCOMPARE(entriesIn("elsewhere"), QStringList{"notes.txt"});
    QCOMPARE(readFile("elsewhere/notes.txt"), QByteArray("notes"));
    QCOMPARE(entriesIn("out"), kOutputNames);
    if (code != 0) {
        for (const QString& name : kOutputNames)
            QVERIFY(fault == "a directory" && name == file ? QFileInfo("out/" + name).isDir()
                                                           : readFile("out/" + name) == "old " + name.toUtf8());
        QVERIFY2(logText().contains("fielPath:" + loggedPath(outputPath("out", file)) + "\n"), logText().constData());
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
    QCOMPARE(publicKeyOfFile("out/cert_key.pem"), publicKeyOfFile("key.pem"));
    QCOMPARE(readFile("out/cert.pem"), openssl({"x509"}, m_merchantCert));
    openssl({"pkcs12", "-noout", "-in", "out/cert.p12", "-passin", "pass:" + kPassword});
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

void TestCertEngine::folderTurnedReadOnlyLeavesNamedFilesThatTheNextExportClears()
{
    QCOMPARE(holdMerchantKey(), 0);
    for (const QString& name : kOutputNames + QStringList{"cert.pem.old"}) // the last is the merchant's own
        QVERIFY(writeFile("out/" + name, "old " + name.toUtf8()));
    OutputFileSet::refuseChangesForTesting("out/cert_key.pem", true);
    QCOMPARE(package(m_merchantCert), int(CertEngine::KeyPemNotOpened));

    // Nothing can be put back: the two files replaced before stay new and their old ones wait as .old-XXXXXX; the
    // new key not yet in place waits as .new-XXXXXX beside the name reserved for its old one.
    QStringList entries = entriesIn("out");
    const QString oldP12 = entries.filter("cert.p12.old-").value(0);
    QCOMPARE(entries.replaceInStrings(QRegularExpression("-[A-Za-z0-9]{6}$"), "-XXXXXX"),
             (QStringList{"cert.p12", "cert.p12.old-XXXXXX", "cert.pem", "cert.pem.old", "cert.pem.old-XXXXXX",
                          "cert_key.pem", "cert_key.pem.new-XXXXXX", "cert_key.pem.old-XXXXXX"}));
    QCOMPARE(readFile("out/" + oldP12), QByteArray("old cert.p12"));
    QCOMPARE(readFile("out/cert_key.pem"), QByteArray("old cert_key.pem"));
    QVERIFY2(logText().contains(oldP12.toUtf8()) && logText().contains("mixed set"), logText().constData());

    // Once the folder accepts changes again, the next export completes the set and clears what was left.
    OutputFileSet::refuseChangesForTesting(QString(), false);
    QCOMPARE(package(m_merchantCert), 0);
    QCOMPARE(entriesIn("out"), (QStringList{"cert.p12", "cert.pem", "cert.pem.old", "cert_key.pem"}));
    QCOMPARE(publicKeyOfFile("out/cert_key.pem"), publicKeyOfFile("key.pem"));
}

void TestCertEngine::packagingRefusesWhatItCannotPackage_data()
{
    QTest::addColumn<QByteArray>("cert");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("logged"); // empty: the log stays empty
    const QString target = outputPath("out", "cert.p12");
    // The engine's own input checks write no line; library and file failures do.
    QTest::newRow("empty certificate text")
        << QByteArray() << target << int(CertEngine::ExportInputEmpty) << QByteArray();
    QTest::newRow("empty target") << QByteArray("x") << QString() << int(CertEngine::ExportInputEmpty) << QByteArray();
    QTest::newRow("file name without .p12")
        << QByteArray("x") << outputPath("out", "cert.bin") << int(CertEngine::TargetNameWithoutP12) << QByteArray();
    QTest::newRow("text without a certificate")
        << QByteArray("hello") << target << int(CertEngine::NoPemCertificate) << QByteArray("] error. ");
    QTest::newRow("directory missing") << m_merchantCert << outputPath("out/missing", "cert.p12")
                                       << int(CertEngine::Pkcs12FileNotOpened) << QByteArray("] error. ");
    QTest::newRow("certificate of another key")
        << pki::issueFor("other.pem") << target << int(CertEngine::CertificateOfAnotherKey) << QByteArray();
    // A root certificate that does not fit is named, so that the merchant can act.
    QTest::newRow("signed by another root")
        << pki::issueFor("key.pem", "otherca") << target << int(CertEngine::NotSignedByRoot)
        << "not signed by the root certificate " + loggedPath(rootPath());
}

void TestCertEngine::packagingRefusesWhatItCannotPackage()
{
    QFETCH(QByteArray, cert);
    QFETCH(QString, target);
    QFETCH(int, code);
    QFETCH(QByteArray, logged);
    QCOMPARE(holdMerchantKey(), 0);
    QCOMPARE(engine()->exportPkcs12(cert, kPassword, target.toUtf8()), code);
    QCOMPARE(entriesIn("out"), QStringList());
    QVERIFY2(logged.isEmpty() ? logText().isEmpty() : logText().contains(logged), logText().constData());
}

void TestCertEngine::rootCertificateIsTheMerchantsOwnElseTheInstalledOne_data()
{
    // The content of cert/RootCA_ZX.cer in the working folder and beside the program; null: no such file.
    QTest::addColumn<QByteArray>("merchants");
    QTest::addColumn<QByteArray>("installed");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("named"); // the file the log and rootCertificatePath name
    QTest::addColumn<QByteArray>("reason");
    const QByteArray pem = readFile(pki::kRoot);
    const QByteArray der = openssl({"x509", "-in", pki::kRoot, "-outform", "DER"});
    const QByteArray junk = "MIIB not a certificate\n";
    QTest::newRow("none anywhere") << QByteArray() << QByteArray() << int(CertEngine::RootCertificateNotOpened)
                                   << rootPath() << QByteArray(" not opened: ");
    QTest::newRow("merchant's without a certificate, before a sound installed one")
        << junk << pem << int(CertEngine::RootCertificateUnreadable) << rootPath()
        << QByteArray(" holds no PEM or DER certificate");
    QTest::newRow("merchant's DER, as Windows exports it") << der << QByteArray() << 0 << rootPath() << QByteArray();
    QTest::newRow("installed PEM") << QByteArray() << pem << 0 << rootPath("installed") << QByteArray();
    QTest::newRow("installed DER") << QByteArray() << der << 0 << rootPath("installed") << QByteArray();
    QTest::newRow("DER with trailing bytes") << der + "x" << QByteArray() << int(CertEngine::RootCertificateUnreadable)
                                             << rootPath() << QByteArray(" holds no PEM or DER certificate");
}

void TestCertEngine::rootCertificateIsTheMerchantsOwnElseTheInstalledOne()
{
    QFETCH(QByteArray, merchants);
    QFETCH(QByteArray, installed);
    QFETCH(int, code);
    QFETCH(QString, named);
    QFETCH(QByteArray, reason);
    QVERIFY(QFile::rename(pki::kRoot, "root.saved"));
    QVERIFY(merchants.isNull() || writeFile(pki::kRoot, merchants));
    WorkingFolder::setApplicationFolder(WorkDirectory::freshDirectory("installed"));
    QVERIFY(QDir().mkpath("installed/cert"));
    QVERIFY(installed.isNull() || writeFile("installed/" + QString(pki::kRoot), installed));
    QCOMPARE(holdMerchantKey(), 0);
    const int result = package(m_merchantCert);
    const QString looked = engine()->rootCertificatePath();
    const QStringList filesAfterFailure = entriesIn("out");
    WorkingFolder::setApplicationFolder(m_work.path());
    QFile::remove(pki::kRoot);
    QVERIFY(QFile::rename("root.saved", pki::kRoot));

    QCOMPARE(result, code);
    QCOMPARE(looked, named);
    if (code == 0)
        return;
    QCOMPARE(filesAfterFailure, QStringList());
    QVERIFY2(logText().contains("root certificate " + loggedPath(named) + reason), logText().constData());
    // A failed read is tried again: the next attempt finds the restored file.
    QCOMPARE(package(m_merchantCert), 0);
}

void TestCertEngine::rootCertificateIsKeptUntilReset()
{
    QCOMPARE(holdMerchantKey(), 0);
    QCOMPARE(package(m_merchantCert), 0);
    QVERIFY(QFile::rename(pki::kRoot, "root.saved"));
    const int whileCached = package(m_merchantCert);
    engine()->reset();
    const int afterReset = holdMerchantKey() == 0 ? package(m_merchantCert) : -1;
    QVERIFY(QFile::rename("root.saved", pki::kRoot));
    QCOMPARE(whileCached, 0);
    QCOMPARE(afterReset, CertEngine::RootCertificateNotOpened);
}

void TestCertEngine::verificationWithoutKeyIsRefused()
{
    X509* parsed = nullptr;
    QCOMPARE(engine()->parseCertificate(m_merchantCert, &parsed), 0);
    crypto::X509Ptr cert(parsed);
    QCOMPARE(engine()->verifyCertificate(cert.get(), true), CertEngine::NoKeyToCheck);
    QCOMPARE(engine()->verifyCertificate(cert.get(), false), 0);
    QCOMPARE(engine()->verifyCertificate(nullptr, false), CertEngine::NoCertificate);
    QCOMPARE(package(m_merchantCert), CertEngine::NoKeyToCheck);
    QCOMPARE(entriesIn("out"), QStringList());
    QVERIFY2(logText().isEmpty(), logText().constData());
}

void TestCertEngine::certificateTextIsFoundAmongRemarks_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    const QList<QByteArray> lines = m_merchantCert.trimmed().split('\n');
    QTest::newRow("as issued") << m_merchantCert << 0;
    QTest::newRow("blank lines and remarks around") << "\n\nYour certificate:\n" + m_merchantCert + "\nthanks\n\n" << 0;
    QTest::newRow("empty") << QByteArray() << int(CertEngine::CertificateTextEmpty);
    QTest::newRow("Base64 without marker lines")
        << lines.mid(1, lines.size() - 2).join('\n') << int(CertEngine::NoPemCertificate);
    QTest::newRow("request instead of certificate")
        << openssl({"req", "-new", "-key", "key.pem", "-subj", "/CN=x"}) << int(CertEngine::NoPemCertificate);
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

void TestCertEngine::changeFlowTakesTheKeyOfTheFileOrKeepsTheHeldOne_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("keyKept"); // after a failure: the key held before still makes requests
    const int p12 = KeyFilePkcs12;
    const int pem = KeyFilePem;
    const auto row = [](const char* name, const char* path, int kind, const QByteArray& password, int code) {
        QTest::newRow(name) << QString(path) << kind << password << code << (code == CertEngine::KeyFileNotOpened);
    };
    row("PKCS#12 made by the engine", "engine/cert.p12", p12, kPassword, 0);
    row("PKCS#12 of the openssl command", "cert.p12", p12, kPassword, 0);
    row("legacy PKCS#12", "legacy.p12", p12, kPassword, 0);
    row("PEM key", "key.pem", pem, QByteArray(), 0);
    row("wrong password", "legacy.p12", p12, "wrong", CertEngine::Pkcs12NotOpened);
    row("certificate taken as PKCS#12", "cert.pem", p12, "x", CertEngine::NotPkcs12);
    row("PEM with a certificate only", "cert.pem", pem, QByteArray(), CertEngine::NoPemPrivateKey);
    row("PEM with a public key only", "pub.pem", pem, QByteArray(), CertEngine::NoPemPrivateKey);
    row("encrypted PEM key, never prompting", "key_enc.pem", pem, QByteArray(), CertEngine::NoPemPrivateKey);
    row("certificate file holds no key", "cert.pem", KeyFileCertificate, QByteArray(), CertEngine::NoKeyForRequest);
    row("PKCS#12 with endless MAC derivation", "endless_mac.p12", p12, "x", CertEngine::Pkcs12WorkBeyondLimit);
    row("PKCS#12 with endless key bag derivation", "endless_bag.p12", p12, "x", CertEngine::Pkcs12WorkBeyondLimit);
    row("PKCS#12 with endless key bag derivation in the encrypted part", "hidden_pbes1.p12", p12, kPassword,
        CertEngine::Pkcs12WorkBeyondLimit);
    row("missing file", "nothere.p12", p12, "x", CertEngine::KeyFileNotOpened);
}

void TestCertEngine::changeFlowTakesTheKeyOfTheFileOrKeepsTheHeldOne()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QByteArray, password);
    QFETCH(int, code);
    QFETCH(bool, keyKept);
    if (path.startsWith("engine/")) {
        QVERIFY(QDir().mkpath("engine"));
        QCOMPARE(holdMerchantKey(), 0);
        QCOMPARE(package(m_merchantCert, "engine"), 0);
        engine()->reset();
    }
    QCOMPARE(engine()->loadKey("other.pem", KeyFilePem, QByteArray()), 0);
    engine()->setMerchant(kMerchantNo, kMerchantName);
    QByteArray csr = "untouched";
    // The right pass phrase of key_enc.pem, should anything ask for it.
    const PassphrasePrompts prompts(pki::kKeyPassphrase);
    const QByteArray file = QDir::current().absoluteFilePath(path).toUtf8();
    QCOMPARE(engine()->generateRequest(csr, file, KeyFileKind(kind), password), code);
    QCOMPARE(prompts.count(), 0);
    if (code == 0) {
        openssl({"req", "-verify", "-noout"}, csr);
        QCOMPARE(publicKeyOf(csr), publicKeyOfFile("key.pem"));
        QCOMPARE(HistoryStore::list().size(), 1);
        return;
    }
    QCOMPARE(csr, QByteArray("untouched"));
    const QByteArray logLine =
        (code == CertEngine::NoKeyForRequest ? "生成证书请求串错误，" : "获取公私钥错误，") + QByteArray::number(code);
    QVERIFY2(logText().contains(logLine), logText().constData());
    QVERIFY(logText().contains("] error. ") == (code != CertEngine::NoKeyForRequest));
    QVERIFY(HistoryStore::list().isEmpty());

    QByteArray after;
    QCOMPARE(engine()->makeRequest(after), keyKept ? 0 : CertEngine::NoKeyForRequest);
    if (keyKept)
        QCOMPARE(publicKeyOf(after), publicKeyOfFile("other.pem"));
}

void TestCertEngine::loggedErrorIsTheOperationsOwn()
{
    // Leave an unrelated failure in this thread's error queue.
    const QByteArray junkText = "junk";
    crypto::BioPtr junk = crypto::readBio(junkText);
    QVERIFY(!PEM_read_bio_X509(junk.get(), nullptr, crypto::refusePassphrase, nullptr));
    QCOMPARE(engine()->loadKey("nothere.p12", KeyFilePkcs12, "x"), CertEngine::KeyFileNotOpened);
    QVERIFY2(logText().contains("] error. cannot open the file: ") && !logText().contains("no start line"),
             logText().constData());

    // With nothing queued the library's text for "no error" is written all the same.
    WorkDirectory::removeLog();
    ERR_clear_error(); // the failed load left more than the one error it logged
    engine()->logCryptoError();
    QVERIFY2(logText().endsWith("] error. error:00000000:lib(0)::reason(0)\n"), logText().constData());
}

void TestCertEngine::historySaveFailureDoesNotFailTheRequest()
{
    QVERIFY(writeFile(HistoryStore::directory(), "in the way"));
    QVERIFY(!makeRequest().isEmpty());
    QVERIFY2(logText().contains("保存历史操作失败，30012"), logText().constData());
}

void TestCertEngine::restoreTakesTheRecordOrKeepsKeyAndMerchantData_data()
{
    QTest::addColumn<QString>("name"); // empty: the record of the request just made
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QJsonObject damaged{{"spNo", "999"}, {"spName", "other"}, {"csr", "x"}, {"key", "-----BEGIN PRIVATE KEY-----\n"}};
    QTest::newRow("record of the request") << QString() << QByteArray() << 0;
    QTest::newRow("damaged key") << "damaged" << QJsonDocument(damaged).toJson()
                                 << int(HistoryStore::StoredKeyUnreadable);
    QTest::newRow("record that cannot be opened") << "gone" << QByteArray() << int(HistoryStore::RecordNotFound);
}

void TestCertEngine::restoreTakesTheRecordOrKeepsKeyAndMerchantData()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    const QByteArray csr = makeRequest();
    const QStringList names = engine()->listHistory();
    QCOMPARE(names.size(), 1);
    QVERIFY(content.isEmpty() || writeFile(HistoryStore::directory() + '/' + name + ".json", content));
    if (code == 0) {
        // A later run: nothing held until the record is restored.
        name = names.first();
        engine()->reset();
    }
    QString spNo, spName, restoredCsr;
    QCOMPARE(engine()->restoreHistory(name, spNo, spName, restoredCsr), code);
    if (code == 0) {
        QCOMPARE(spNo.toUtf8() + '|' + spName.toUtf8() + '|' + restoredCsr.toUtf8(),
                 kMerchantNo + '|' + kMerchantName + '|' + csr);
        // The engine holds the record's key: it packages the certificate issued for the request.
        QCOMPARE(package(pki::issue(csr)), 0);
    }
    // The key and merchant data held are the record's after a restore, and stay after a failed one.
    QByteArray after;
    QCOMPARE(engine()->makeRequest(after), 0);
    QCOMPARE(publicKeyOf(after), publicKeyOfFile("key.pem"));
    QCOMPARE(subjectOf(after), subjectOf(csr));
    if (code != 0)
        return;
    engine()->clearHistory();
    QVERIFY(engine()->listHistory().isEmpty());
    QVERIFY(!QFileInfo::exists(HistoryStore::directory()));
}

QTEST_GUILESS_MAIN(TestCertEngine)
#include "tst_certengine.moc"
