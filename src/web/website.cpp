/*
 * Answers each request by splitting its target into path segments, matching them against a fixed
 * set of routes and calling that route's method. Each route first refuses any query key it does
 * not take. Most routes then read the current fleet snapshot from `FFleet`. The fleet page, the
 * JSON and the metrics are rendered through the snapshot's `Answer`, which returns bytes the
 * snapshot holds. Station routes that take a period share `stationPeriod`, and the PDF routes go
 * through `FReports` and `sendReport`. Trouble reading the history goes to `problem`, which
 * throttles `OnProblem` under a mutex because workers call in at once.
 */
#include "website.h"

#include "fleetjson.h"
#include "fleetpage.h"
#include "metrics.h"
#include "requestparams.h"
#include "rowscsv.h"
#include "stationpage.h"
#include "stylesheet.h"
#include "webserver.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace quentry::web {
namespace {

// Passed to `PeriodOf` as the longest period a station or fleet route accepts.
constexpr int kMostDays = 62;     // a period's longest, as the fleet report takes it
constexpr int kDefaultDays = 7;   // a period left out: the last week
// The same line again within this time is not repeated: a line said at 0 s and again at 59 s is
// dropped, but said again at 61 s.
constexpr qint64 kProblemRepeatMs = 60000;

// Lets the pages load only styles and images from this server, run no script, post forms only here
// and never be framed.
const char* const kPagePolicy =
    "default-src 'none'; style-src 'self'; img-src 'self'; form-action 'self'; frame-ancestors 'none'; base-uri 'none'";

// For answers that change with every snapshot.
void fresh(httplib::Response& res) { res.set_header("Cache-Control", "no-store"); }

void sendHtml(const QByteArray& html, int status, httplib::Response& res)
{
    res.status = status;
    fresh(res);
    res.set_header("Content-Security-Policy", kPagePolicy);
    res.set_content(html.constData(), size_t(html.size()), "text/html; charset=utf-8");
}

void sendPage(const TPage& page, int status, httplib::Response& res) { sendHtml(RenderPage(page), status, res); }

// The local date, on which a period that is left out ends.
QDate today() { return QDate::currentDate(); }

} // namespace

TWebSite::TWebSite(const THistoryReaders& history, TFleetSource& fleet, TReportMaker* reports)
    : FHistory(history), FFleet(fleet), FReports(reports)
{
}

void TWebSite::problem(const QString& line)
{
    // With no listener, nothing is recorded, so the first line after one is set is always said.
    if (!OnProblem) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    {
        const std::lock_guard lock(FProblemMutex);
        // A different line is always said and becomes the one that later lines are compared with.
        if (line == FLastProblem && now - FLastProblemMs < kProblemRepeatMs) return;
        FLastProblem = line;
        FLastProblemMs = now;
    }
    // Called outside the lock, so a slow log does not hold up the other workers.
    OnProblem(line);
}

void TWebSite::Handle(const httplib::Request& req, httplib::Response& res)
{
    const std::optional<QStringList> path = PathSegments(req.target);
    // A target that `PathSegments` cannot split gets 404.
    if (!path) return Refuse(res, 404);
    const QStringList& p = *path;
    // The path is these words, a null standing for any one segment (a station's name).
    const auto is = [&p](std::initializer_list<const char*> words) {
        if (p.size() != qsizetype(words.size())) return false;
        qsizetype i = 0;
        for (const char* w : words) {
            if (w && p[i] != QLatin1String(w)) return false;
            ++i;
        }
        return true;
    };
    // An empty path is "/".
    if (p.isEmpty()) return fleetPage(req, res);
    if (is({"quentry.css"})) {
        if (!OnlyKeys(req, {})) return Refuse(res, 400);
        res.set_header("Cache-Control", "max-age=3600");
        return res.set_content(StyleSheet().constData(), size_t(StyleSheet().size()), "text/css; charset=utf-8");
    }
    if (is({"metrics"})) return metrics(req, res);
    if (is({"api", "fleet.json"})) return fleetJson(req, res);
    if (is({"api", "station", nullptr, "rows.csv"})) return stationRows(p[2], req, res);
    if (is({"station", nullptr})) return stationPage(p[1], req, res);
    if (is({"station", nullptr, "report.pdf"})) return stationReport(p[1], req, res);
    if (is({"fleet", "report.pdf"})) return fleetReport(req, res);
    Refuse(res, 404);
}

void TWebSite::fleetPage(const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyKeys(req, {})) return Refuse(res, 400);
    const auto snapshot = FFleet.Get();
    // A failed snapshot still renders the page, sent with 503. The station page instead refuses
    // outright.
    if (!snapshot->ok()) problem(snapshot->error);
    const QByteArray& html = snapshot->Answer(TFleetSnapshot::TAnswer::FleetPage, [](const TFleetSnapshot& s) {
        // The page is dated by the snapshot's time, not the time of this request.
        return RenderPage(FleetPage(s, QDateTime::fromMSecsSinceEpoch(s.now.ms).date()));
    });
    sendHtml(html, snapshot->ok() ? 200 : 503, res);
}

void TWebSite::stationPage(const QString& name, const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyKeys(req, {})) return Refuse(res, 400);
    const auto snapshot = FFleet.Get();
    if (!snapshot->ok()) {
        problem(snapshot->error);
        return Refuse(res, 503);
    }
    const collect::TStationStatus* station = snapshot->Station(name);
    if (!station) return Refuse(res, 404);
    QString error;
    THistoryStore* store = FHistory.ForThisThread(error);
    TPage page;
    // A null store and a failed page both end here, with the error left in `error`.
    if (!store || !StationPage(*store, *station, snapshot->now, page, error)) {
        problem(error);
        return Refuse(res, 503);
    }
    sendPage(page, 200, res);
}

void TWebSite::fleetJson(const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyKeys(req, {})) return Refuse(res, 400);
    const auto snapshot = FFleet.Get();
    fresh(res);
    if (!snapshot->ok()) {
        problem(snapshot->error);
        // The error is sent as a small JSON object so that API clients can still parse it.
        res.status = 503;
        QJsonObject o;
        o.insert("error", snapshot->error);
        return res.set_content(QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    }
    const QByteArray& json = snapshot->Answer(TFleetSnapshot::TAnswer::Json, [](const TFleetSnapshot& s) {
        return QJsonDocument(collect::FleetStatusJson(s.status)).toJson(QJsonDocument::Compact);
    });
    res.set_content(json.constData(), size_t(json.size()), "application/json");
}

void TWebSite::metrics(const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyKeys(req, {})) return Refuse(res, 400);
    // Metrics answer 200 even from a failed snapshot; the rendering gets no attempt totals then.
    const auto snapshot = FFleet.Get(true);
    if (!snapshot->ok()) problem(snapshot->error);
    QString countsError;
    const std::vector<TAttemptTotals>* attempts = snapshot->ok() ? snapshot->Attempts(FHistory, countsError) : nullptr;
    if (!countsError.isEmpty()) problem(countsError);
    const QByteArray& text = snapshot->Answer(TFleetSnapshot::TAnswer::Metrics, [attempts](const TFleetSnapshot& s) {
        return FleetMetrics(s, attempts);
    });
    fresh(res);
    res.set_content(text.constData(), size_t(text.size()), kMetricsContentType);
}

std::optional<TWebSite::TStationPeriod> TWebSite::stationPeriod(const QString& name, const httplib::Request& req,
                                                                 httplib::Response& res)
{
    // The comma sends the refusal and then returns none, so callers only need to return.
    if (!OnlyKeys(req, {"from", "to"})) return Refuse(res, 400), std::nullopt;
    // At most 62 days; with no period given, the 7 days ending today.
    const std::optional<TDayPeriod> period = PeriodOf(req, kMostDays, kDefaultDays, today());
    if (!period) return Refuse(res, 400), std::nullopt;
    const auto snapshot = FFleet.Get();
    if (!snapshot->ok()) {
        problem(snapshot->error);
        return Refuse(res, 503), std::nullopt;
    }
    const collect::TStationStatus* station = snapshot->Station(name);
    // Rows and reports are keyed by the transmitter, so a station without one gets 404.
    if (!station || !station->facts.device) return Refuse(res, 404), std::nullopt;
    return TStationPeriod{*station->facts.device, *period};
}

void TWebSite::stationRows(const QString& name, const httplib::Request& req, httplib::Response& res)
{
    const std::optional<TStationPeriod> asked = stationPeriod(name, req, res);
    if (!asked) return;
    fresh(res);
    // The no-store header is set before `StreamRows` writes the answer.
    StreamRows(FHistory, asked->device, asked->period, res);
}

void TWebSite::sendReport(const TReport& report, const std::string& fileName, httplib::Response& res)
{
    if (report.status != 200) {
        // Every failed status is passed on, but only 5xx ones are logged: 404 is not, 503 is.
        if (report.status >= 500) problem(report.error);
        return Refuse(res, report.status);
    }
    fresh(res);
    // Inline, so a browser shows the PDF under this name instead of only saving it.
    res.set_header("Content-Disposition", "inline; filename=\"" + fileName + '"');
    res.set_content(report.pdf.constData(), size_t(report.pdf.size()), "application/pdf");
}

void TWebSite::stationReport(const QString& name, const httplib::Request& req, httplib::Response& res)
{
    const std::optional<TStationPeriod> asked = stationPeriod(name, req, res);
    if (!asked) return;
    // Checked after the query and the station, so a bad request still gets 400 on a site without
    // reports.
    if (!FReports) return Refuse(res, 503);
    TReportJob job;
    job.device = asked->device;
    job.period = asked->period;
    sendReport(FReports->Make(job), DownloadName(job.device.text(), job.period, "pdf"), res);
}

void TWebSite::fleetReport(const httplib::Request& req, httplib::Response& res)
{
    if (!OnlyKeys(req, {"from", "to"})) return Refuse(res, 400);
    // The fleet report defaults to the last 30 days, against 7 for a station.
    const std::optional<TDayPeriod> period = PeriodOf(req, kMostDays, 30, today());
    if (!period) return Refuse(res, 400);
    if (!FReports) return Refuse(res, 503);
    TReportJob job;
    job.kind = TReportJob::TKind::Fleet;
    job.period = *period;
    sendReport(FReports->Make(job), DownloadName(QStringLiteral("fleet"), job.period, "pdf"), res);
}

} // namespace quentry::web
