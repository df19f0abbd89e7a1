#include "support/TestSupport.h"

#include "sync/BoundedReply.h"
#include "sync/PasswordStore.h"
#include "sync/SyncAccount.h"
#include "sync/TransportSecurity.h"

#include <QDirIterator>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

namespace {

// A server of one answer: whatever `answer` writes to each connection once
// the request has arrived.
class FakeServer : public QObject {
public:
    explicit FakeServer(std::function<void(QTcpSocket *)> answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->readAll();
                    m_answer(socket);
                });
            }
        });
    }
    QUrl url(const QString &path = QStringLiteral("/")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

private:
    QTcpServer m_server;
    std::function<void(QTcpSocket *)> m_answer;
};

SyncAccount accountFor(const QString &server)
{
    SyncAccount account;
    account.serverUrl = QUrl(server);
    account.userName = QStringLiteral("ann");
    return account;
}

} // namespace

class SyncSecurityTest : public QObject {
    Q_OBJECT

private slots:
    void loopbackIsDecidedOnTheHostAlone();
    void plainHttpOnlyToLoopbackOrWhenAllowed();
    void redirectsStayOnTheServerAndOnHttps();
    void fingerprintsAsPeopleTypeThem();
    void oversizedAnswersAreCutAndNothingIsKept();
    void anAnswerThatNeverEndsTimesOut();
    void xmlWithEntitiesIsRefused();
    void passwordsStayOutOfTheSettingsFile();

private:
    IsolatedEnvironment env;
};

void SyncSecurityTest::loopbackIsDecidedOnTheHostAlone()
{
    for (const char *host : {"127.0.0.1", "127.8.9.10", "::1", "[::1]", "localhost", "LocalHost.", "::ffff:127.0.0.1"})
        QVERIFY2(isLoopbackHost(QString::fromLatin1(host)), host);
    for (const char *host : {"127.0.0.1.example.org", "localhost.example.org", "mylocalhost", "10.0.0.1", "0.0.0.0",
                             "128.0.0.1", "::2", "192.168.1.5", ""})
        QVERIFY2(!isLoopbackHost(QString::fromLatin1(host)), host);
}

void SyncSecurityTest::plainHttpOnlyToLoopbackOrWhenAllowed()
{
    SyncAccount account = accountFor(QStringLiteral("http://192.168.1.5:5232/"));
    QVERIFY(checkPlainHttp(QUrl(QStringLiteral("https://192.168.1.5/dav/")), account).ok());
    QVERIFY(checkPlainHttp(QUrl(QStringLiteral("http://127.0.0.1:5232/")), account).ok());
    QVERIFY(checkPlainHttp(QUrl(QStringLiteral("http://[::1]:5232/")), account).ok());

    clearSecurityRefusal();
    Status refused = checkPlainHttp(QUrl(QStringLiteral("http://192.168.1.5:5232/ann/")), account);
    QVERIFY(!refused.ok());
    QVERIFY2(refused.error().description.contains(QLatin1String("192.168.1.5:5232")), qPrintable(refused.error().description));
    QVERIFY(refused.error().description.contains(QLatin1String("--allow-insecure-http")));
    std::optional<SecurityRefusal> recorded = takeSecurityRefusal();
    QVERIFY(recorded && recorded->kind == SecurityRefusal::Kind::PlainHttp);
    QVERIFY(!takeSecurityRefusal());

    // Allowed for the account's own server only.
    account.allowInsecureHttp = true;
    QVERIFY(checkPlainHttp(QUrl(QStringLiteral("http://192.168.1.5:5232/ann/")), account).ok());
    QVERIFY(!checkPlainHttp(QUrl(QStringLiteral("http://192.168.1.6/")), account).ok());
    QVERIFY(!checkPlainHttp(QUrl(QStringLiteral("ftp://192.168.1.5/")), account).ok());
    // Basic authentication never travels readable to another machine.
    QVERIFY(!mayUseBasicAuth(QUrl(QStringLiteral("http://192.168.1.5:5232/"))));
    QVERIFY(mayUseBasicAuth(QUrl(QStringLiteral("http://localhost:5232/"))));
    QVERIFY(mayUseBasicAuth(QUrl(QStringLiteral("https://dav.example.org/"))));
    QVERIFY(offersDigest("Basic realm=\"x\", Digest realm=\"x\", nonce=\"1\""));
    QVERIFY(!offersDigest("Basic realm=\"Digest\""));

    // A host as typed becomes an https address; a password typed into it is dropped.
    QCOMPARE(normalizedServerUrl(QStringLiteral("dav.example.org")), QUrl(QStringLiteral("https://dav.example.org/")));
    QCOMPARE(normalizedServerUrl(QStringLiteral("https://ann:secret@dav.example.org/dav")),
             QUrl(QStringLiteral("https://dav.example.org/dav")));
    QVERIFY(normalizedServerUrl(QStringLiteral("  ")).isEmpty());
}

void SyncSecurityTest::redirectsStayOnTheServerAndOnHttps()
{
    const SyncAccount account = accountFor(QStringLiteral("https://dav.example.org/"));
    const QUrl from(QStringLiteral("https://dav.example.org/.well-known/carddav"));
    QVERIFY(checkRedirect(from, QUrl(QStringLiteral("https://DAV.example.org/remote.php/dav/")), account).ok());

    clearSecurityRefusal();
    Status downgrade = checkRedirect(from, QUrl(QStringLiteral("http://dav.example.org/dav/")), account);
    QVERIFY(!downgrade.ok());
    QVERIFY(downgrade.error().description.contains(QLatin1String("HTTPS")));
    QVERIFY(!takeSecurityRefusal()); // never asked about

    Status elsewhere = checkRedirect(from, QUrl(QStringLiteral("https://collector.example.net/dav/")), account);
    QVERIFY(!elsewhere.ok());
    QVERIFY(elsewhere.error().description.contains(QLatin1String("collector.example.net")));
    std::optional<SecurityRefusal> recorded = takeSecurityRefusal();
    QVERIFY(recorded && recorded->kind == SecurityRefusal::Kind::RedirectToOtherHost);
    QCOMPARE(recorded->target.host(), QStringLiteral("collector.example.net"));
    // Another port is another server.
    QVERIFY(!checkRedirect(from, QUrl(QStringLiteral("https://dav.example.org:8443/")), account).ok());
}

void SyncSecurityTest::fingerprintsAsPeopleTypeThem()
{
    const QString canonical = QStringLiteral(
        "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89");
    QCOMPARE(normalizedFingerprint(canonical.toLower()), std::optional<QString>(canonical));
    QCOMPARE(normalizedFingerprint(QString(canonical).remove(QLatin1Char(':'))), std::optional<QString>(canonical));
    QCOMPARE(normalizedFingerprint(QLatin1Char(' ') + canonical + QLatin1Char('\n')), std::optional<QString>(canonical));
    QVERIFY(!normalizedFingerprint(canonical.left(94)));              // 31 bytes
    QVERIFY(!normalizedFingerprint(canonical + QStringLiteral(":00"))); // 33 bytes
    QVERIFY(!normalizedFingerprint(QString(canonical).replace(0, 1, QLatin1Char('G'))));
    QVERIFY(!normalizedFingerprint(QString()));
}

void SyncSecurityTest::oversizedAnswersAreCutAndNothingIsKept()
{
    QNetworkAccessManager manager;
    // The size announced in the header is enough to refuse.
    FakeServer announced([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nContent-Length: 70000000\r\n\r\n");
        socket->write(QByteArray(64 * 1024, 'x'));
    });
    QNetworkReply *reply = manager.get(QNetworkRequest(announced.url()));
    BoundedReply bounded(reply, maxListingBytes);
    Status cut = bounded.wait();
    QVERIFY(!cut.ok());
    QVERIFY2(cut.error().description.contains(QLatin1String("larger than 64 MB")), qPrintable(cut.error().description));
    QVERIFY(bounded.body().isEmpty());
    reply->deleteLater();

    // A body without a length is counted as it arrives (a card's limit, made small here).
    FakeServer streamed([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/vcard\r\nConnection: close\r\n\r\nBEGIN:VCARD\r\n");
        for (int i = 0; i < 40; ++i)
            socket->write(QByteArray(16 * 1024, 'y'));
        socket->disconnectFromHost();
    });
    reply = manager.get(QNetworkRequest(streamed.url(QStringLiteral("/ann/card.vcf"))));
    BoundedReply card(reply, 256 * 1024);
    cut = card.wait();
    QVERIFY(!cut.ok());
    QVERIFY(card.body().isEmpty());
    reply->deleteLater();

    // Within the limit the whole body is there.
    FakeServer small([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello");
        socket->disconnectFromHost();
    });
    reply = manager.get(QNetworkRequest(small.url()));
    BoundedReply fine(reply, maxCardBytes);
    QVERIFY(fine.wait().ok());
    QCOMPARE(fine.body(), QByteArray("hello"));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    reply->deleteLater();
}

void SyncSecurityTest::anAnswerThatNeverEndsTimesOut()
{
    QNetworkAccessManager manager;
    // Headers, a little of the body, then silence.
    FakeServer silent([](QTcpSocket *socket) {
        socket->write("HTTP/1.1 207 Multi-Status\r\nContent-Length: 1000\r\n\r\n<?xml version=\"1.0\"?>");
    });
    QNetworkReply *reply = manager.get(QNetworkRequest(silent.url()));
    BoundedReply bounded(reply, maxListingBytes, 300, 5000);
    QElapsedTimer clock;
    clock.start();
    Status cut = bounded.wait();
    QVERIFY(!cut.ok());
    QVERIFY2(cut.error().description.contains(QLatin1String("sent nothing")), qPrintable(cut.error().description));
    QVERIFY(bounded.body().isEmpty());
    QVERIFY(clock.elapsed() < 4000);
    reply->deleteLater();

    // A server that trickles forever meets the deadline.
    QTimer drip;
    FakeServer trickle([&drip](QTcpSocket *socket) {
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        QObject::connect(&drip, &QTimer::timeout, socket, [socket] { socket->write("z"); });
        drip.start(50);
    });
    reply = manager.get(QNetworkRequest(trickle.url()));
    BoundedReply slow(reply, maxCardBytes, 1000, 800);
    cut = slow.wait();
    QVERIFY(!cut.ok());
    QVERIFY2(cut.error().description.contains(QLatin1String("did not end")), qPrintable(cut.error().description));
    reply->deleteLater();
}

void SyncSecurityTest::xmlWithEntitiesIsRefused()
{
    const QByteArray laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE d [\n <!ENTITY a \"aaaaaaaaaa\">\n"
                              " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n]>\n"
                              "<d:multistatus xmlns:d=\"DAV:\"><d:response><d:href>&b;</d:href></d:response></d:multistatus>";
    Status refused = checkXmlSafe(laughs);
    QVERIFY(!refused.ok());
    QVERIFY(refused.error().description.contains(QLatin1String("entities")));
    QVERIFY(!checkXmlSafe("<!doctype d SYSTEM \"file:///etc/passwd\"><d/>").ok());
    // The same in UTF-16 is no way around it.
    const QString wide = QString::fromLatin1(laughs);
    QByteArray utf16 = QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char *>(wide.utf16()), wide.size() * 2);
    QVERIFY(!checkXmlSafe(utf16).ok());

    const QByteArray plain = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">"
                             "<d:response><d:href>/ann/contacts/</d:href></d:response></d:multistatus>";
    QVERIFY(checkXmlSafe(plain).ok());
}

void SyncSecurityTest::passwordsStayOutOfTheSettingsFile()
{
    env.reset();
    PasswordStore::setSecretStoreDisabled(true);
    SyncAccount account = accountFor(QStringLiteral("https://dav.example.org/"));
    account.trustedCertificateSha256 = QStringLiteral("AB:CD");
    QVERIFY(saveSyncAccount(account).ok());
    const QString secret = QStringLiteral("correct horse battery staple");
    Result<PasswordStore::Kept> kept = PasswordStore::save(account, secret);
    QVERIFY(kept.ok());
    QCOMPARE(*kept, PasswordStore::Kept::ForThisSessionOnly);
    Result<QString> forSync = PasswordStore::passwordForSync(account);
    QVERIFY(forSync.ok());
    QCOMPARE(*forSync, secret);
    // Another user on the same server has no password.
    SyncAccount other = account;
    other.userName = QStringLiteral("bob");
    QVERIFY(!PasswordStore::passwordForSync(other).ok());

    // Nothing under the configuration folder holds the password.
    QDirIterator files(env.root() + QStringLiteral("/config"), QDir::Files, QDirIterator::Subdirectories);
    int read = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(!file.readAll().contains(secret.toUtf8()), qPrintable(file.fileName()));
        ++read;
    }
    QVERIFY(read >= 1);

    // A password file is read again for every sync: a changed password is used.
    const QString path = env.root() + QStringLiteral("/password");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("first secret\r\nsecond line\n");
    file.close();
    QCOMPARE(*PasswordStore::passwordForSync(account, path), QStringLiteral("first secret"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("changed");
    file.close();
    QCOMPARE(*PasswordStore::passwordForSync(account, path), QStringLiteral("changed"));
    QVERIFY(!PasswordStore::readPasswordFile(env.root() + QStringLiteral("/missing")).ok());
    QVERIFY(PasswordStore::forget(account).ok());
    QVERIFY(!PasswordStore::passwordForSync(account).ok());
    PasswordStore::setSecretStoreDisabled(false);
}

QTEST_MAIN(SyncSecurityTest)
#include "tst_sync_security.moc"
