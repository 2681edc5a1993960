/*
 * Reads and checks the access token file, compares secrets, and judges the Authorization and Host
 * headers for TAccessPolicy. Admits lets every request through when no token is set; otherwise it
 * takes the token from a Bearer or Basic credential and compares it with SameSecret.
 * HostIsThisMachine accepts only a literal IP address or localhost, with an optional valid port.
 */
#include "accesspolicy.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <sys/stat.h>

namespace quentry::web {

std::optional<QByteArray> ReadTokenFile(const QString& path, QString& error)
{
    struct stat st = {};
    // The file is checked with stat before it is opened: it must exist, be a regular file, and
    // pass the permission test below.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = QStringLiteral("the token file %1 cannot be read (it is not there or not a file)").arg(path);
        return std::nullopt;
    }
    // Any permission for others refuses the file; group read is allowed, so mode 640 passes and
    // 644 fails.
    if (st.st_mode & (S_IROTH | S_IWOTH)) {
        error = QStringLiteral("the token file %1 may be read or changed by every user of this machine: let only its "
                               "owner (and the server's group) read it (chmod 600 or 640)")
                    .arg(path);
        return std::nullopt;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("the token file %1 cannot be read: %2").arg(path, f.errorString());
        return std::nullopt;
    }
    // At most 4096 bytes are read; only the first line counts, trimmed. An empty file gives an
    // empty token, which the length check refuses.
    const QByteArray token = f.read(4096).split('\n').value(0).trimmed();
    for (const char c : token) {
        // Inner spaces and control bytes are refused. Bytes above 0x7e are refused too, whether
        // char is signed (they read as negative) or unsigned.
        if (c < 0x21 || c > 0x7e) {
            error = QStringLiteral("the token in %1 holds characters other than printable ASCII").arg(path);
            return std::nullopt;
        }
    }
    if (token.size() < kShortestToken) {
        error = QStringLiteral("the token in %1 is shorter than %2 characters (make one with: head -c 24 /dev/urandom | "
                               "base64 > FILE)")
                    .arg(path, QString::number(kShortestToken));
        return std::nullopt;
    }
    return token;
}

bool SameSecret(const QByteArray& a, const QByteArray& b)
{
    // Compared as digests: the same length whatever was sent, and every byte looked at.
    const QByteArray da = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char differ = 0;
    // SHA-256 digests are always 32 bytes, so the loop length is fixed and ORs every difference in
    // without stopping early.
    for (qsizetype i = 0; i < da.size(); ++i) differ |= static_cast<unsigned char>(da[i] ^ db[i]);
    return differ == 0;
}

bool TAccessPolicy::Admits(const std::string& authorization) const
{
    if (!FToken) return true;
    const QByteArray value = QByteArray::fromStdString(authorization).trimmed();
    const qsizetype blank = value.indexOf(' ');
    // A value without a space after its scheme, such as a bare "Bearer", is refused.
    if (blank <= 0) return false;
    // The scheme is matched case-insensitively, so "BEARER" works; extra blanks before the
    // credentials are dropped.
    const QByteArray scheme = value.left(blank).toLower(), credentials = value.mid(blank + 1).trimmed();
    if (scheme == "bearer") return SameSecret(credentials, *FToken);
    if (scheme == "basic") {
        const auto decoded = QByteArray::fromBase64Encoding(credentials, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) return false;
        const qsizetype colon = decoded.decoded.indexOf(':');
        // Only the part after the first colon is compared, so any user name is accepted and the
        // password itself may contain colons; invalid base64 is refused.
        return colon >= 0 && SameSecret(decoded.decoded.mid(colon + 1), *FToken);
    }
    return false;
}

bool TAccessPolicy::HostIsThisMachine(const std::string& hostHeader)
{
    QString host = QString::fromStdString(hostHeader).trimmed();
    if (host.startsWith(QLatin1Char('['))) {
        // [v6 address] or [v6 address]:port
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        if (close < 0) return false;
        const QString rest = host.mid(close + 1);
        // "[::1]:8080" is accepted; "[::1]x" and "[::1]:" are refused. The text after the colon is
        // not checked as a number here.
        if (!rest.isEmpty() && !(rest.startsWith(QLatin1Char(':')) && rest.size() > 1)) return false;
        host = host.mid(1, close - 1);
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    }
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        bool ok = false;
        const int port = host.mid(colon + 1).toInt(&ok);
        // Ports that are not numbers, or fall outside 1..65535, are refused: "localhost:abc"
        // fails.
        if (!ok || port <= 0 || port > 65535) return false;
        host = host.left(colon);
    }
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return true;
    // Any literal IPv4 address passes; any host name other than localhost fails.
    return QHostAddress(host).protocol() == QAbstractSocket::IPv4Protocol;
}

} // namespace quentry::web
