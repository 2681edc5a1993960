/*
 * Turns raw request text into checked values. PathSegments splits the path before '?' and decodes
 * each segment on its own. OnlyKeys rejects unknown or repeated query keys. PeriodOf builds a
 * TDayPeriod from from= and to=, filling a missing end from the other one or from today.
 */
#include "requestparams.h"

#include <QStringDecoder>

namespace quentry::web {
namespace {

std::optional<QString> decodedSegment(const std::string& raw)
{
    // Decoding happens after splitting, so %2F stays inside one segment.
    const QByteArray bytes = QByteArray::fromPercentEncoding(QByteArray::fromStdString(raw));
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // Stateless decoding plus hasError rejects invalid UTF-8. The empty check rejects empty
    // segments, as in "/a//b" or a trailing slash.
    if (utf8.hasError() || text.isEmpty()) return std::nullopt;
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    return text;
}

std::optional<QDate> dayOf(const std::string& text)
{
    // Exactly YYYY-MM-DD: Qt alone would also take other forms.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    // Every position except the two dashes must be a digit.
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[size_t(i)] < '0' || text[size_t(i)] > '9') return std::nullopt;
    const QDate d = QDate::fromString(QString::fromStdString(text), Qt::ISODate);
    // fromString still rejects impossible days, such as the 30th of February, that pass the digit
    // check.
    if (!d.isValid() || d.year() < 2000 || d.year() > 2099) return std::nullopt;
    return d;
}

} // namespace

std::optional<QStringList> PathSegments(const std::string& target)
{
    const std::string path = target.substr(0, target.find('?'));
    if (path.empty() || path[0] != '/') return std::nullopt;
    QStringList segments;
    // The root gives an empty list, while an empty segment anywhere else fails.
    if (path == "/") return segments;
    std::size_t at = 1;
    for (;;) {
        const std::size_t slash = path.find('/', at);
        const auto segment = decodedSegment(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
        if (!segment) return std::nullopt;
        segments << *segment;
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return segments;
}

bool OnlyKeys(const httplib::Request& req, std::initializer_list<const char*> keys)
{
    for (const auto& [key, value] : req.params) {
        bool known = false;
        for (const char* k : keys) known = known || key == k;
        // A key that is known but appears twice fails as well.
        if (!known || req.get_param_value_count(key) > 1) return false;
    }
    return true;
}

std::optional<TDayPeriod> PeriodOf(const httplib::Request& req, int mostDays, int defaultDays, const QDate& today)
{
    const bool hasFrom = req.has_param("from"), hasTo = req.has_param("to");
    std::optional<QDate> from, to;
    if (hasFrom && !(from = dayOf(req.get_param_value("from")))) return std::nullopt;
    if (hasTo && !(to = dayOf(req.get_param_value("to")))) return std::nullopt;
    if (!from && !to) to = today;
    // Only to given as the 10th with defaultDays 7 gives from as the 4th, which makes 7 days
    // counted inclusively.
    if (!from) from = to->addDays(-(defaultDays - 1));
    if (!to) to = from->addDays(defaultDays - 1);
    const TDayPeriod p{*from, *to};
    // A period of exactly mostDays days passes; one day more fails.
    if (p.from > p.to || p.days() > mostDays) return std::nullopt;
    return p;
}

} // namespace quentry::web
