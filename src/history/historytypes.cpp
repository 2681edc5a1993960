/*
 * Formats and parses device keys, maps each enum to and from its text token, and converts between
 * timestamps and row stamps. Row stamps are seconds from a fixed 1899-12-30 base held as a UTC
 * QDateTime. Conversions relabel a date and time as UTC so no time zone moves the count.
 * localStamp and ReadReference use this to put this computer's local time, or the transmitter's
 * clock offset from it, on the same scale as row stamps.
 */
#include "historytypes.h"

#include <QRegularExpression>
#include <cmath>

namespace quentry {
namespace {

const QDateTime& stampBase()
{
    // A function-local static, built on first use.
    static const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    return base;
}

// Each name's position becomes the enum value, so every token array must list names in the enum's
// declaration order. Matching is exact and case-sensitive, and an unknown token gives nullopt.
template <class E, size_t N> std::optional<E> fromToken(const QString& token, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (token == QLatin1String(names[i])) return E(i);
    return std::nullopt;
}

const char* const kCauseTokens[] = {"missing", "unreadable", "overwritten", "cleared"};
const char* const kClearingTokens[] = {"asked", "done", "failed", "found"};
const char* const kKindTokens[] = {"all", "new", "import"};
const char* const kEndTokens[] = {"unfinished", "completed", "stopped", "cut short", "interrupted"};
const char* const kReferenceTokens[] = {"transmitter", "computer", "stated"};

// A moment of this computer's local time, counted as row stamps are.
qint64 localStamp(const QDateTime& t)
{
    // Takes the local wall-clock date and time and relabels them as UTC. 12:00 UTC in a zone two
    // hours ahead is counted as 14:00.
    const QDateTime local = t.toLocalTime();
    return DateTimeToStamp(QDateTime(local.date(), local.time(), Qt::UTC));
}

} // namespace

QString TDeviceKey::text() const
{
    return QStringLiteral("%1-%2-%3").arg(manufacturer).arg(deviceType).arg(deviceId);
}

std::optional<TDeviceKey> TDeviceKey::Parse(const QString& text)
{
    // The pattern only limits digit counts, such as 1 to 3 digits, so "300-1-1" matches here and
    // is refused by the range check below. Leading and trailing blanks are ignored.
    static const QRegularExpression form(QStringLiteral("^(\\d{1,3})-(\\d{1,3})-(\\d{1,8})$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    if (!m.hasMatch()) return std::nullopt;
    const uint manufacturer = m.captured(1).toUInt(), type = m.captured(2).toUInt();
    const qulonglong id = m.captured(3).toULongLong();
    if (manufacturer > 255 || type > 255 || id > 0xFFFFFF) return std::nullopt;
    return TDeviceKey{quint8(manufacturer), quint8(type), quint32(id)};
}

TDeviceKey TDeviceKey::FromIdentity(const THART_PAS_UniqueID& id)
{
    // Keeps the low 24 bits of the device id, matching the range Parse accepts.
    return TDeviceKey{id.FactoryID, id.DeviceTypeID, id.DeviceID & 0xFFFFFF};
}

QString GapCauseToken(TGapCause c) { return QLatin1String(kCauseTokens[int(c)]); }

QString GapCauseText(TGapCause c)
{
    switch (c) {
    case TGapCause::Missing: return QStringLiteral("missing from the logger");
    case TGapCause::Unreadable: return QStringLiteral("unreadable");
    case TGapCause::Overwritten: return QStringLiteral("overwritten before it was read");
    case TGapCause::Cleared: return QStringLiteral("cleared before it was read");
    }
    return {};
}

std::optional<TGapCause> GapCauseFromToken(const QString& token) { return fromToken<TGapCause>(token, kCauseTokens); }

QString ClearingStateToken(TClearingState s) { return QLatin1String(kClearingTokens[int(s)]); }
std::optional<TClearingState> ClearingStateFromToken(const QString& token)
{
    return fromToken<TClearingState>(token, kClearingTokens);
}

QString VisitKindToken(TVisitKind k) { return QLatin1String(kKindTokens[int(k)]); }
std::optional<TVisitKind> VisitKindFromToken(const QString& token) { return fromToken<TVisitKind>(token, kKindTokens); }

QString VisitEndToken(TVisitEnd e) { return QLatin1String(kEndTokens[int(e)]); }
std::optional<TVisitEnd> VisitEndFromToken(const QString& token) { return fromToken<TVisitEnd>(token, kEndTokens); }

qint64 RowStamp(const THART_PAS_LOG_Row& row) { return StampOf(row.datetime); }

qint64 StampOf(TDateTime time)
{
    // Stamps are whole minutes as read; anything an image may carry still gets an order.
    if (!std::isfinite(time) || std::fabs(time) > 3.0e6) return 0;
    const qint64 ms = toEpochMilliseconds(time);
    // Rounds toward negative infinity: -1500 ms gives -2, while 1999 ms gives 1.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

QDateTime StampToDateTime(qint64 stamp) { return stampBase().addSecs(stamp); }

qint64 DateTimeToStamp(const QDateTime& t)
{
    // Any zone or offset carried by `t` is dropped; only its date and time count.
    return stampBase().secsTo(QDateTime(t.date(), t.time(), Qt::UTC));
}

QString ReferenceSourceToken(TReferenceSource s) { return QLatin1String(kReferenceTokens[int(s)]); }
std::optional<TReferenceSource> ReferenceSourceFromToken(const QString& token)
{
    return fromToken<TReferenceSource>(token, kReferenceTokens);
}

TDateTime TStampReference::time() const { return fromQDateTime(StampToDateTime(stamp)); }

TStampReference ReadReference(const std::optional<TClockReading>& clock, const QDateTime& nowUtc)
{
    // Without a clock reading, the reference is this computer's local time. With one, the offset
    // is rounded half away from zero and added, so 92.5 s adds 93.
    if (!clock) return {localStamp(nowUtc), TReferenceSource::Computer};
    return {localStamp(nowUtc) + qint64(std::llround(clock->offsetSeconds)), TReferenceSource::Transmitter};
}

} // namespace quentry
