/*
 * Reads the metrics endpoint's YAML web configuration and turns it into TLS credentials and
 * basic-auth users, or into a single error message naming the field at fault. ReadWebConfig loads
 * the file and checks the top-level names through Fields. ReadTls reads the PEM files it names
 * through ReadFile and hands them to TTlsCredentials::FromPem. ReadUsers checks each user's bcrypt
 * hash. Every check reports by throwing TFieldError through Fail, and only ReadWebConfig catches
 * it, so the first problem met ends the read and leaves the result's configuration empty.
 */
#include "WebConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/crypto.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A configuration file, a certificate or a key is small; a larger file is
// someone's mistake (a log, a device), not something to read whole.
constexpr size_t kMaxFileSize = 1 << 20;

// Field is a dotted path such as "tls_server_config.key_file", or empty when the message needs
// none; Text is the reason.
struct TFieldError {
    std::string Field;
    std::string Text;
};

// Fail always throws, so no caller needs a return after it; ClientAuthOf ends in Fail, and
// [[noreturn]] is what lets it end without returning a value.
[[noreturn]] void Fail(std::string Field, std::string Text) {
    throw TFieldError{std::move(Field), std::move(Text)};
}

// True when Path lies in the service's credentials folder, which systemd
// makes and guards itself (LoadCredential=): readable by the service alone
// whatever mode it gives the files.
bool InCredentialsFolder(const QString& Path) {
    // An unset or empty variable means no credentials folder, so no key is excused from the mode
    // check.
    const QString folder = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (folder.isEmpty())
        return false;
    // canonicalFilePath resolves links and "..", and is empty for a path that does not exist, so a
    // link inside the folder that points outside it does not count as inside.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalFile = QFileInfo(Path).canonicalFilePath();
    // The added '/' keeps a sibling such as /a/bc/key from matching the folder /a/b.
    return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

// A private key readable by its group or by everyone is refused: anybody on
// the host could read it and pose as the endpoint, and a warning in the
// journal is read too late. Looked at on the descriptor opened, so the
// file checked is the file read.
void RefuseSharedKey(int Fd, const QString& Path, const std::string& Field) {
    // On every return Fd stays open for the caller's read; it is closed only before throwing,
    // since that read then never comes. The mask 077 takes the group and other bits.
    struct stat st {};
    // Not a file (a folder, say): the read that follows says what is wrong.
    if (::fstat(Fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0 || InCredentialsFolder(Path))
        return;
    ::close(Fd);
    // Example: mode 0644 prints "0644" and, with other bits set, says "every user"; 0640 says "its
    // group". Eight bytes hold the four octal digits and the terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    Fail(Field, Path.toStdString() + " is readable by " +
                    ((st.st_mode & 007) != 0 ? "every user" : "its group") + " (mode " + mode +
                    "): a private key must be readable by its owner alone (chmod 600 " + Path.toStdString() +
                    "), or be handed over as a systemd credential (LoadCredential=)");
}

// The whole file; the system's reason when it cannot be read. PrivateKey:
// the file must be readable by its owner alone.
std::string ReadFile(const QString& Path, const std::string& Field, bool PrivateKey = false) {
    // O_CLOEXEC keeps the descriptor, perhaps a key's, from being inherited by a process started
    // while it is open.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        Fail(Field, "cannot read " + Path.toStdString() + ": " + std::strerror(errno));
    // The mode is checked on this descriptor before any byte is read, so a refused key is never
    // loaded.
    if (PrivateKey)
        RefuseSharedKey(fd, Path, Field);
    std::string out;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than taken as an error.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // errno is saved before close, which may change it. Zero from read is the end of the
            // file, negative an error. The stack buffer is wiped either way, since it may hold key
            // bytes.
            const int error = errno;
            ::close(fd);
            OPENSSL_cleanse(buffer, sizeof buffer);
            if (n < 0)
                Fail(Field, "cannot read " + Path.toStdString() + ": " + std::strerror(error));
            return out;
        }
        out.append(buffer, static_cast<size_t>(n));
        // The size is checked after each append, so a file of exactly 1048576 bytes is taken and
        // one byte more is refused; what was read is wiped before the throw.
        if (out.size() > kMaxFileSize) {
            ::close(fd);
            OPENSSL_cleanse(out.data(), out.size());
            Fail(Field, "cannot read " + Path.toStdString() + ": larger than 1 MiB");
        }
    }
}

// The fields of a mapping, each checked against those the monitor takes and
// those the exporters' format has that the monitor does not take; a field
// given twice is refused rather than one of the two silently winning.
std::vector<std::pair<std::string, YAML::Node>> Fields(const YAML::Node& Map, const std::string& Prefix,
                                                       const std::set<std::string>& Known,
                                                       const std::set<std::string>& NotTaken) {
    // NotTaken is checked before Known, so a field of the exporters' format, such as min_version,
    // is reported as not supported rather than unknown. The known names are listed in the set's
    // sorted order. Fields come back in file order, each with its full dotted path.
    std::vector<std::pair<std::string, YAML::Node>> out;
    std::set<std::string> seen;
    for (const auto& kv : Map) {
        if (!kv.first.IsScalar())
            Fail(Prefix.empty() ? "(top level)" : Prefix, "a field name must be a plain word");
        const std::string name = kv.first.Scalar();
        const std::string field = Prefix.empty() ? name : Prefix + "." + name;
        if (NotTaken.count(name) != 0)
            Fail(field, "not supported by vantor-monitor");
        if (Known.count(name) == 0) {
            std::string known;
            for (const std::string& k : Known)
                known += (known.empty() ? "" : ", ") + k;
            Fail(field, "unknown field (known: " + known + ")");
        }
        if (!seen.insert(name).second)
            Fail(field, "given twice");
        out.emplace_back(field, kv.second);
    }
    return out;
}

// A list, a map, an empty text or a key with nothing after it (a YAML null, not a scalar) all get
// "needs a value".
std::string Text(const YAML::Node& Value, const std::string& Field) {
    if (!Value.IsScalar() || Value.Scalar().empty())
        Fail(Field, "needs a value");
    return Value.Scalar();
}

// RequestClientCert and RequireAnyClientCert get their own message because TClientAuth has no mode
// that takes a client certificate without verifying it.
TClientAuth ClientAuthOf(const std::string& Value, const std::string& Field) {
    if (Value == "NoClientCert")
        return TClientAuth::None;
    if (Value == "VerifyClientCertIfGiven")
        return TClientAuth::VerifyIfGiven;
    if (Value == "RequireAndVerifyClientCert")
        return TClientAuth::RequireAndVerify;
    if (Value == "RequestClientCert" || Value == "RequireAnyClientCert")
        Fail(Field, Value + " is not supported: a client certificate is either not asked for "
                            "(NoClientCert) or verified against client_ca_file "
                            "(VerifyClientCertIfGiven, RequireAndVerifyClientCert)");
    Fail(Field,
         "\"" + Value + "\" is not one of NoClientCert, VerifyClientCertIfGiven, RequireAndVerifyClientCert");
}

std::shared_ptr<const TTlsCredentials> ReadTls(const YAML::Node& Section, const QDir& Folder) {
    const std::string prefix = "tls_server_config";
    if (!Section.IsMap())
        Fail(prefix, "needs cert_file and key_file");
    // Keyed by full path, e.g. "tls_server_config.cert_file", so problem.Field can be mapped back
    // to the file name below.
    std::map<std::string, std::string> v;
    for (const auto& [field, value] :
         Fields(Section, prefix, {"cert_file", "key_file", "client_ca_file", "client_auth_type"},
                {"cert", "key", "client_ca", "client_allowed_sans", "min_version", "max_version",
                 "cipher_suites", "prefer_server_cipher_suites", "curve_preferences"}))
        v[field] = Text(value, field);
    for (const char* needed : {"cert_file", "key_file"})
        if (v.count(prefix + "." + needed) == 0)
            Fail(prefix + "." + needed, "missing: a TLS server needs its certificate and its key");
    const std::string authField = prefix + ".client_auth_type";
    const std::string caField = prefix + ".client_ca_file";
    // An absent client_auth_type means no client certificate is asked for.
    const TClientAuth auth =
        v.count(authField) != 0 ? ClientAuthOf(v[authField], authField) : TClientAuth::None;
    const bool haveCa = v.count(caField) != 0;
    // The CA file and the client-auth mode must agree both ways: a CA with no verification, or
    // verification with no CA, is refused.
    if (auth == TClientAuth::None && haveCa)
        Fail(caField, "given, but client_auth_type asks for no client certificate (set it to "
                      "RequireAndVerifyClientCert or VerifyClientCertIfGiven)");
    if (auth != TClientAuth::None && !haveCa)
        Fail(caField,
             "missing: client_auth_type " + v[authField] + " verifies client certificates against it");

    // Relative names are taken from the configuration file's folder; an absolute name is used as
    // given, as QDir::absoluteFilePath does.
    auto read = [&](const std::string& Field, bool PrivateKey = false) {
        return ReadFile(Folder.absoluteFilePath(QString::fromStdString(v[Field])), Field, PrivateKey);
    };
    // Read in this order: certificate, key, CA. The first file that cannot be read, or the key's
    // mode, ends the read.
    const std::string cert = read(prefix + ".cert_file");
    std::string key = read(prefix + ".key_file", true);
    const std::string ca = haveCa ? read(caField) : std::string();
    TTlsProblem problem;
    auto credentials = TTlsCredentials::FromPem(cert, key, ca, auth, problem);
    // The key's text is wiped right after FromPem, whether it succeeded or not, and before any
    // throw.
    OPENSSL_cleanse(key.data(), key.size());
    if (!credentials) {
        // problem.Field is a bare name such as "key_file". v[field] always holds a name here:
        // FromPem names client_ca_file only when client auth is on, which required that field
        // above.
        const std::string field = prefix + "." + problem.Field;
        Fail(field,
             Folder.absoluteFilePath(QString::fromStdString(v[field])).toStdString() + " " + problem.Text);
    }
    return credentials;
}

std::vector<TBasicAuthUser> ReadUsers(const YAML::Node& Section) {
    const std::string prefix = "basic_auth_users";
    // An empty section, "basic_auth_users:" with nothing under it, means no users.
    if (Section.IsNull())
        return {};
    if (!Section.IsMap())
        Fail(prefix, "needs user names, each with a bcrypt hash");
    std::vector<TBasicAuthUser> users;
    std::set<std::string> seen;
    for (const auto& kv : Section) {
        if (!kv.first.IsScalar() || kv.first.Scalar().empty())
            Fail(prefix, "a user name must be a plain word");
        const std::string name = kv.first.Scalar();
        const std::string field = prefix + "." + name;
        // Basic authentication sends "user:password": a colon ends the name.
        if (name.find(':') != std::string::npos || name.find('\0') != std::string::npos)
            Fail(field, "a user name cannot hold ':'");
        if (!seen.insert(name).second)
            Fail(field, "given twice");
        if (!kv.second.IsScalar() || !IsBcryptHash(kv.second.Scalar()))
            Fail(field, "not a bcrypt hash ($2a$, $2b$ or $2y$, as htpasswd -B makes)");
        const int cost = BcryptCost(kv.second.Scalar());
        if (cost > kMaxBcryptCost)
            Fail(field, "bcrypt cost " + std::to_string(cost) + " is above " +
                            std::to_string(kMaxBcryptCost) +
                            ", the most the endpoint takes (each check would hold a core for too long; "
                            "make the hash again with a cost from 4 to " +
                            std::to_string(kMaxBcryptCost) + ", htpasswd -B -C 12)");
        // A cheaper hash answers sooner: the answer's time would tell that
        // user's name from the others and from names that are no user's.
        if (!users.empty() && cost != BcryptCost(users.front().Hash))
            Fail(field, "bcrypt cost " + std::to_string(cost) + ", but " + users.front().Name + "'s is " +
                            std::to_string(BcryptCost(users.front().Hash)) +
                            ": every user's hash must have the same cost, or how long a wrong "
                            "password takes tells which names are users");
        users.push_back({name, kv.second.Scalar()});
    }
    return users;
}

} // namespace

TWebConfigResult ReadWebConfig(const QString& Path) {
    TWebConfigResult r;
    // The folder is taken from Path before reading, so the file names inside resolve against it.
    const QDir folder = QFileInfo(Path).absoluteDir();
    try {
        YAML::Node root;
        try {
            // An empty field means a file that cannot be read reports as "web config: cannot read
            // …" with no field part. yaml-cpp counts lines and columns from 0, hence the +1.
            root = YAML::Load(ReadFile(Path, {}));
        } catch (const YAML::Exception& e) {
            Fail(Path.toStdString(), "line " + std::to_string(e.mark.line + 1) + ", column " +
                                         std::to_string(e.mark.column + 1) + ": " + e.msg);
        }
        // An empty file yields an empty configuration that is Ok: plain HTTP and no passwords.
        if (root.IsNull())
            return r;
        if (!root.IsMap())
            Fail(Path.toStdString(), "needs tls_server_config or basic_auth_users");
        for (const auto& [field, value] : Fields(root, {}, {"tls_server_config", "basic_auth_users"},
                                                 {"http_server_config", "rate_limit"})) {
            if (field == "tls_server_config")
                r.Config.Tls = ReadTls(value, folder);
            else
                r.Config.Users = ReadUsers(value);
        }
    } catch (const TFieldError& e) {
        // Reset so that a half-read configuration, such as TLS read before the users failed, is
        // never returned. Example: "web config: tls_server_config.key_file: … is readable by its
        // group …".
        r.Config = {};
        const QString text = QString::fromStdString(e.Text);
        r.Error = e.Field.empty()
                      ? QStringLiteral("web config: %1").arg(text)
                      : QStringLiteral("web config: %1: %2").arg(QString::fromStdString(e.Field), text);
    }
    return r;
}
