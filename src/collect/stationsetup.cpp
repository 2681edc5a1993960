/*
 * Checks and normalizes station setups. LineKeyOf reduces a link name to one key per physical
 * line. StationProblem walks a station's fields in a fixed order and returns the first problem in
 * the command line's wording. StationLinkFromText and GridBaseFromText turn typed words into
 * values. WithSetup puts a new setup in place while carrying over the held station's identity,
 * schedule, failures and lease.
 */
#include "stationsetup.h"

#include "linkname.h"
#include "schedule.h"

#include <QFileInfo>
#include <optional>

namespace quentry::collect {

QString LineKeyOf(const QString& link)
{
    TLinkName name;
    QString error;
    // A blank link name, or one that does not parse, gives an empty key, which StationProblem
    // treats as no link.
    if (link.trimmed().isEmpty() || !ParseLinkName(link, name, error)) return {};
    // Network links are keyed on host and port, lower-cased, so spellings that differ only in case
    // share a line.
    if (name.network()) return name.hostPort().toLower();
    // A serial port by its device: a short name and a link to it are the same line.
    QString path = name.text;
    // A bare serial name such as ttyUSB0 gets /dev/ in front of it. Names holding a slash, or
    // starting with COM in any case, are kept as written.
    if (!path.contains(QLatin1Char('/')) && !path.startsWith(QLatin1String("COM"), Qt::CaseInsensitive))
        path = QStringLiteral("/dev/") + path;
    // canonicalFilePath resolves symlinks but is empty for a path that does not exist, so a port
    // that is absent now is still keyed on its written path.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

namespace {

// The marks that set the direction of the text around them: a name holding one could read
// as another (and turn the line it is printed in).
bool directionMark(char32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// Characters that are not what they show: controls, line breaks, direction marks and half
// a character. Joiners and other marks some scripts need stay allowed.
std::optional<char32_t> hiddenCharacter(const QString& text)
{
    // Walks whole code points, so a character beyond 16 bits is checked as one. The first
    // offending code point is returned, so the message can name it.
    for (const char32_t c : text.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph || category == QChar::Other_Surrogate || directionMark(c))
            return c;
    }
    return std::nullopt;
}

} // namespace

QString StationProblem(const TStation& s)
{
    // Checks run in a fixed order and only the first failure is reported. Emptiness is judged
    // after trimming, so a name of blanks only reads as missing.
    if (s.name.trimmed().isEmpty()) return QStringLiteral("a station needs a name");
    if (s.name != s.name.trimmed()) return QStringLiteral("a station's name does not begin or end with a space");
    if (s.name.size() > kStationNameLength)
        return QStringLiteral("a station's name is at most %1 characters long").arg(kStationNameLength);
    // The code point is shown as at least four upper-case hex digits: 0x202E gives U+202E, and a
    // tab gives U+0009.
    if (const auto c = hiddenCharacter(s.name))
        return QStringLiteral("a station's name holds no control or direction characters (it holds U+%1)")
            .arg(QString::number(uint(*c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    if (s.link.trimmed().isEmpty()) return QStringLiteral("--port names no link");
    // The link is checked for control characters only, not for the direction marks refused in a
    // name.
    for (const QChar c : s.link)
        if (c.category() == QChar::Other_Control) return QStringLiteral("--port holds no control characters");
    if (s.link.size() > kStationLinkLength)
        return QStringLiteral("--port is at most %1 characters long").arg(kStationLinkLength);
    TLinkName link;
    QString error;
    if (!ParseLinkName(s.link, link, error)) return QStringLiteral("--port: ") + error;
    const bool fast = s.protocol == prt_MODE3;
    if (!ProtocolRefusal(link.kind, s.protocol).isEmpty())
        return QStringLiteral("a %1 link carries HART only, not FAST").arg(QLatin1String(LinkFacts(link.kind).name));
    if (fast && !s.device)
        return QStringLiteral("--device KEY is required over FAST: the transmitter does not tell who it is");
    // The range is checked before the FAST rule, so a FAST station with address 20 is told of the
    // 0 to 15 range first.
    if (s.address && (*s.address < 0 || *s.address > 15))
        return QStringLiteral("--address is a HART polling address from 0 to 15");
    if (fast && s.address) return QStringLiteral("--address is a HART polling address; FAST has none");
    if (s.everyMinutes < 1 || s.everyMinutes > kMaxEveryMinutes)
        return QStringLiteral("--every is from 1 to %1 minutes").arg(kMaxEveryMinutes);
    if (s.quickRetries < 0 || s.quickRetries > kMaxQuickRetries)
        return QStringLiteral("--retries is from 0 to %1").arg(kMaxQuickRetries);
    if (s.quickSpacingS < 1 || s.quickSpacingS > kMaxSpacingSeconds || s.slowSpacingS < 1 ||
        s.slowSpacingS > kMaxSpacingSeconds)
        return QStringLiteral("--retry-spacing and --slow-retry-spacing are from 1 to %1 seconds").arg(kMaxSpacingSeconds);
    if (s.clockMaxDeviationS < 0 || s.clockMaxDeviationS > kMaxClockDeviationSeconds)
        return QStringLiteral("--clock-max-deviation is from 0 (check only) to %1 seconds").arg(kMaxClockDeviationSeconds);
    // Last, a link that parses but still yields no key is refused, so every station that passes
    // has a non-empty line key.
    if (LineKeyOf(s.link).isEmpty()) return QStringLiteral("--port names no link");
    return {};
}

bool StationLinkFromText(const QString& protocol, const QString& adapter, TStation& s, QString& error)
{
    const std::optional<TProtokoll> p = ProtocolFromToken(protocol);
    if (!p) {
        error = QStringLiteral("--protocol is hart or fast, not '%1'").arg(protocol);
        return false;
    }
    const std::optional<TAdapterChoice> a = adapter.isEmpty() ? ach_None : AdapterFromToken(adapter);
    if (!a) {
        error = QStringLiteral("--adapter is none, usb, irda-rs232 or irda-tambo, not '%1'").arg(adapter);
        return false;
    }
    // s is changed only after both words have proved valid.
    s.protocol = *p;
    s.adapter = *a;
    return true;
}

std::optional<qint64> GridBaseFromText(const QString& text)
{
    const QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return t.toMSecsSinceEpoch();
}

QString GridBaseText(qint64 baseMs)
{
    // Milliseconds are written only when the base has any, so a base on a whole second prints
    // without a fraction.
    return QDateTime::fromMSecsSinceEpoch(baseMs, Qt::UTC).toString(baseMs % 1000 ? Qt::ISODateWithMs : Qt::ISODate);
}

TStation WithSetup(const TStation& held, TStation wanted, qint64 nowMs)
{
    // Identity, schedule position, failure count, last success and lease come from the held
    // record; everything else is the wanted setup.
    wanted.id = held.id;
    wanted.nextDueMs = held.nextDueMs;
    wanted.failures = held.failures;
    wanted.lastSuccessMs = held.lastSuccessMs;
    wanted.leaseHolder = held.leaseHolder;
    wanted.leaseUntilMs = held.leaseUntilMs;
    // A station never collected stays due; one on a grid that moved waits for its next point.
    if (held.nextDueMs && held.failures == 0 &&
        (wanted.everyMinutes != held.everyMinutes || wanted.baseMs != held.baseMs))
        wanted.nextDueMs = NextGridTime(wanted.baseMs, wanted.everyMinutes, nowMs);
    return wanted;
}

} // namespace quentry::collect
