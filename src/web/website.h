#pragma once
// TWebSite: what each address of quentry-web answers, read-only on the history:
//   /                                 the fleet, worst first
//   /station/NAME                     one station
//   /station/NAME/report.pdf?from=&to=  its service report
//   /fleet/report.pdf?from=&to=       the fleet report
//   /api/fleet.json                   the fleet status as `fleet status --json` gives it
//   /api/station/NAME/rows.csv?from=&to=  its rows, as the history export writes them
//   /metrics                          the fleet for Prometheus
//   /quentry.css                      the pages' style
// Anything else is 404; a query key a route does not take, or a period that is not one,
// is 400. Called on the server's workers, any number at once.
#include "fleetsnapshot.h"
#include "historyreaders.h"
#include "reportmaker.h"
#include "requestparams.h"

#include <httplib.h>

#include <QString>
#include <functional>
#include <mutex>

namespace quentry::web {

class TWebSite
{
public:
    // reports: none, for a site without the PDFs (they answer 503).
    TWebSite(const THistoryReaders& history, TFleetSource& fleet, TReportMaker* reports);

    void Handle(const httplib::Request& req, httplib::Response& res);

    // A problem the server's log should hear (the history could not be read), said once
    // a minute at most while it lasts.
    std::function<void(const QString& line)> OnProblem;

private:
    void fleetPage(const httplib::Request& req, httplib::Response& res);
    void stationPage(const QString& name, const httplib::Request& req, httplib::Response& res);
    void stationReport(const QString& name, const httplib::Request& req, httplib::Response& res);
    void fleetReport(const httplib::Request& req, httplib::Response& res);
    void fleetJson(const httplib::Request& req, httplib::Response& res);
    void stationRows(const QString& name, const httplib::Request& req, httplib::Response& res);
    void metrics(const httplib::Request& req, httplib::Response& res);
    void sendReport(const TReport& report, const std::string& fileName, httplib::Response& res);
    // The transmitter of the station and the period a request names; none when it was refused.
    struct TStationPeriod
    {
        TDeviceKey device;
        TDayPeriod period;
    };
    std::optional<TStationPeriod> stationPeriod(const QString& name, const httplib::Request& req, httplib::Response& res);
    void problem(const QString& line);

    const THistoryReaders& FHistory;
    TFleetSource& FFleet;
    TReportMaker* FReports;
    std::mutex FProblemMutex;
    QString FLastProblem;
    qint64 FLastProblemMs = 0;
};

} // namespace quentry::web
