#pragma once
// What a request names, checked before anything is read: the path as decoded segments
// (each percent-decoded on its own, so a station's name may hold a slash), only the query
// keys a route takes, each once, and periods of whole days.
#include <httplib.h>

#include <QDate>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace quentry::web {

// The segments of the request's path ("/station/a%2Fb/report.pdf" -> station, a/b,
// report.pdf); none for a path that is not well formed (no leading slash, an empty
// segment, a byte sequence that is no UTF-8 or holds a control character). "/" has none.
std::optional<QStringList> PathSegments(const std::string& target);

// Whether the query holds only these keys, each at most once.
bool OnlyKeys(const httplib::Request& req, std::initializer_list<const char*> keys);

// A period of whole days, both ends included.
struct TDayPeriod
{
    QDate from, to;
    int days() const { return int(from.daysTo(to)) + 1; }
};

// from= and to= as YYYY-MM-DD in the years 2000 to 2099, from not after to, at most
// mostDays days; a side left out is taken from the other (or, both out, the last
// `defaultDays` days up to today). None for anything else.
std::optional<TDayPeriod> PeriodOf(const httplib::Request& req, int mostDays, int defaultDays, const QDate& today);

} // namespace quentry::web
