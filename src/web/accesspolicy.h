#pragma once
// Who may read the fleet: anyone who can reach the server, or, with a token, whoever sends
// it (as a bearer token, as monitoring systems do, or as the password of a browser's login
// prompt). A server on the loopback without a token also wants each request to name this
// machine by address or as localhost: a web page the operator opens elsewhere cannot then
// reach it under a name of its own (DNS rebinding).
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace quentry::web {

// The token of a token file: its first line, without surrounding blanks; at least
// kShortestToken characters of printable ASCII. A file that others may read, or a token
// too short to guess at, is refused with the reason.
constexpr int kShortestToken = 16;
std::optional<QByteArray> ReadTokenFile(const QString& path, QString& error);

// Whether two byte strings are equal, taking the same time wherever they differ and
// whatever their lengths.
bool SameSecret(const QByteArray& a, const QByteArray& b);

class TAccessPolicy
{
public:
    // token none: no token asked for (the loopback, or --no-auth).
    explicit TAccessPolicy(std::optional<QByteArray> token = std::nullopt, bool hostMustBeThisMachine = false)
        : FToken(std::move(token)), FHostMustBeThisMachine(hostMustBeThisMachine && !FToken)
    {
    }

    bool AsksToken() const { return FToken.has_value(); }
    // The value of an Authorization header carries the token ("Bearer TOKEN", or "Basic"
    // with any user and the token as password).
    bool Admits(const std::string& authorization) const;
    // The Host header of a request may be served.
    bool AdmitsHost(const std::string& host) const { return !FHostMustBeThisMachine || HostIsThisMachine(host); }
    // An IP address or localhost, with or without a port.
    static bool HostIsThisMachine(const std::string& host);

private:
    std::optional<QByteArray> FToken;
    bool FHostMustBeThisMachine = false;
};

} // namespace quentry::web
