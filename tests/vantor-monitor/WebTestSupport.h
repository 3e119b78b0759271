#pragma once
// What the tests of the metrics endpoint's TLS and passwords need, made at
// run time and never kept: a CA, a server certificate for localhost and the
// loopback addresses, client certificates (one from the CA, one from a CA the
// server does not know), made by the openssl command line; bcrypt hashes made
// by the system's crypt library; and HTTPS requests as a scraper sends them.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <crypt.h>

#include <memory>
#include <string>

namespace monitortest {

constexpr int kTlsWait = 20000;

inline bool WriteText(const QString& Path, const QByteArray& Text) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Text) == Text.size();
}

// A bcrypt hash of Password; cost 4, the lowest, keeps the tests quick.
inline std::string BcryptHash(const char* Password, unsigned long Cost = 4) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$2y$", Cost, nullptr, 0, setting, sizeof setting) == nullptr)
        return {};
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_rn(Password, setting, data.get(), sizeof(crypt_data));
    return hash != nullptr ? std::string(hash) : std::string();
}

// Keys and certificates in a folder of their own: ca.crt, server.crt and
// server.key (for localhost, 127.0.0.1 and ::1), client.crt and client.key
// (signed by ca.crt), stranger.crt and stranger.key (signed by another CA).
class TTestPki {
public:
    TTestPki() {
        FOk = FDir.isValid() && Ca("ca") && Ca("other-ca") &&
              Leaf("server", "ca", "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1") &&
              Leaf("client", "ca", "extendedKeyUsage=clientAuth") &&
              Leaf("stranger", "other-ca", "extendedKeyUsage=clientAuth") && KeysPrivate();
    }
    [[nodiscard]] bool Ok() const { return FOk; }
    [[nodiscard]] const QString& Log() const { return FLog; }
    [[nodiscard]] QString Path(const char* Name) const { return FDir.filePath(QString::fromLatin1(Name)); }
    [[nodiscard]] QString Folder() const { return FDir.path(); }

private:
    // The monitor refuses a key others may read: the keys are the owner's alone.
    bool KeysPrivate() {
        for (const QString& key : QDir(FDir.path()).entryList({QStringLiteral("*.key")}, QDir::Files))
            if (!QFile::setPermissions(FDir.filePath(key), QFile::ReadOwner | QFile::WriteOwner))
                return false;
        return true;
    }
    bool OpenSsl(const QStringList& Args) {
        QProcess p;
        p.setWorkingDirectory(FDir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral("openssl"), Args);
        const bool ok =
            p.waitForFinished(kTlsWait) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        FLog +=
            QStringLiteral("openssl %1\n%2").arg(Args.join(QLatin1Char(' ')), QString::fromUtf8(p.readAll()));
        return ok;
    }
    static QStringList NewKey(const QString& Name) {
        return {QStringLiteral("-newkey"),    QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"),   QStringLiteral("ec_paramgen_curve:prime256v1"),
                QStringLiteral("-nodes"),     QStringLiteral("-keyout"),
                Name + QStringLiteral(".key")};
    }
    bool Ca(const QString& Name) {
        return OpenSsl(QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + NewKey(Name) +
                       QStringList{QStringLiteral("-out"), Name + QStringLiteral(".crt"),
                                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=") + Name});
    }
    bool Leaf(const QString& Name, const QString& Ca, const QString& Extension) {
        const QString ext = Name + QStringLiteral(".ext");
        return WriteText(FDir.filePath(ext), Extension.toUtf8() + '\n') &&
               OpenSsl(QStringList{QStringLiteral("req")} + NewKey(Name) +
                       QStringList{QStringLiteral("-out"), Name + QStringLiteral(".csr"),
                                   QStringLiteral("-subj"), QStringLiteral("/CN=") + Name}) &&
               OpenSsl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        Name + QStringLiteral(".csr"), QStringLiteral("-CA"), Ca + QStringLiteral(".crt"),
                        QStringLiteral("-CAkey"), Ca + QStringLiteral(".key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"),
                        Name + QStringLiteral(".crt"), QStringLiteral("-days"), QStringLiteral("2"),
                        QStringLiteral("-extfile"), ext});
    }

    QTemporaryDir FDir;
    QString FLog;
    bool FOk = false;
};

struct THttpsRequest {
    QString CaFile;
    // A client certificate and its key; none when empty.
    QString CertFile;
    QString KeyFile;
    // "user:password" for basic authentication; none when empty.
    QByteArray Credentials;
    QByteArray Path = "/metrics";
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
};

// One request over TLS, the server verified as "localhost" against CaFile.
// The whole answer, headers and body; empty when the TLS session or the
// connection failed.
inline QByteArray HttpsGet(quint16 Port, const THttpsRequest& R) {
    QSslSocket s;
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(QSslCertificate::fromPath(R.CaFile));
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!R.CertFile.isEmpty()) {
        conf.setLocalCertificate(QSslCertificate::fromPath(R.CertFile).value(0));
        QFile key(R.KeyFile);
        if (!key.open(QIODevice::ReadOnly))
            return {};
        conf.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    }
    s.setSslConfiguration(conf);
    s.connectToHostEncrypted(R.Address.toString(), Port, QStringLiteral("localhost"));
    if (!s.waitForEncrypted(kTlsWait))
        return {};
    QByteArray request = "GET " + R.Path + " HTTP/1.0\r\nHost: localhost\r\n";
    if (!R.Credentials.isEmpty())
        request += "Authorization: Basic " + R.Credentials.toBase64() + "\r\n";
    s.write(request + "\r\n");
    QByteArray reply;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kTlsWait))
        reply += s.readAll();
    return reply + s.readAll();
}

// One plain HTTP request, the raw answer (empty when none came).
inline QByteArray HttpGet(const QHostAddress& Address, quint16 Port, const QByteArray& Path,
                          const QByteArray& ExtraHeaders = {}) {
    QTcpSocket s;
    s.connectToHost(Address, Port);
    if (!s.waitForConnected(kTlsWait))
        return {};
    s.write("GET " + Path + " HTTP/1.0\r\nHost: localhost\r\n" + ExtraHeaders + "\r\n");
    QByteArray reply;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kTlsWait))
        reply += s.readAll();
    return reply + s.readAll();
}

} // namespace monitortest
