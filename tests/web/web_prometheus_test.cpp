// quentry-web's /metrics as a real Prometheus (Debian prometheus) scrapes it, with the bearer
// token from a file as a site would set it up: its query API then gives a station's rows
// behind as the fleet status has them, its state, and the alert a site writes for a logger
// about to overwrite what nobody collected. Prometheus runs with its own configuration in
// a temporary folder, on a free port, and is stopped by its pid.
#include "fleetbuild.h"
#include "freeport.h"
#include "sqlhistorystore.h"
#include "webprogram.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quentry;
using namespace quentry::test;

namespace {

constexpr const char* kPrometheus = "/usr/bin/prometheus";
constexpr qint64 kDayMs = 24 * kFleetHourMs;
const QByteArray kToken = "prometheus-reads-the-fleet-42";

class TPrometheus
{
public:
    ~TPrometheus()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.terminate(); // SIGTERM to its pid
            if (!FProcess.waitForFinished(20000)) {
                FProcess.kill();
                FProcess.waitForFinished(10000);
            }
        }
    }
    bool Start(int scrapedPort, const QString& tokenFile, QString& error)
    {
        FPort = FreeLoopbackPort();
        const QString config = FDir.filePath("prometheus.yml");
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)) return error = f.errorString(), false;
        f.write(QStringLiteral("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n  evaluation_interval: 1s\n"
                               "scrape_configs:\n  - job_name: quentry\n    authorization:\n      type: Bearer\n"
                               "      credentials_file: %1\n    static_configs:\n      - targets: ['127.0.0.1:%2']\n")
                    .arg(tokenFile, QString::number(scrapedPort))
                    .toUtf8());
        f.close();
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        FProcess.start(QLatin1String(kPrometheus),
                       {"--config.file=" + config, "--storage.tsdb.path=" + FDir.filePath("data"),
                        QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(FPort), "--log.level=warn"});
        if (!FProcess.waitForStarted(10000)) return error = FProcess.errorString(), false;
        return true;
    }
    // The query API's vector for an expression, once the scrapes give it one (empty: none
    // within the wait).
    QJsonArray Query(const QString& expression, int waitMs = 60000)
    {
        httplib::Client c("127.0.0.1", FPort);
        c.set_read_timeout(10, 0);
        QElapsedTimer t;
        t.start();
        while (!t.hasExpired(waitMs) && FProcess.state() == QProcess::Running) {
            const auto res = c.Get(("/api/v1/query?query=" + QUrl::toPercentEncoding(expression)).toStdString());
            if (res && res->status == 200) {
                const QJsonArray result = QJsonDocument::fromJson(QByteArray::fromStdString(res->body))
                                              .object()
                                              .value("data")
                                              .toObject()
                                              .value("result")
                                              .toArray();
                if (!result.isEmpty()) return result;
            }
            FProcess.waitForReadyRead(200); // its log, while the next scrape comes
        }
        return {};
    }
    QString Log() { return QString::fromLocal8Bit(FProcess.readAll()); }

private:
    QTemporaryDir FDir;
    QProcess FProcess;
    int FPort = 0;
};

double sampleValue(const QJsonArray& result, int i = 0)
{
    return result[i].toObject().value("value").toArray()[1].toString().toDouble();
}

TEST(WebInPrometheus, ItsQueriesGiveAStationsRowsBehindStateAndTheOverwriteAlert)
{
    // Not skipped: ./dev setup installs Prometheus wherever the tests run.
    ASSERT_TRUE(QFileInfo::exists(kPrometheus)) << kPrometheus << " is not installed (Debian package prometheus; ./dev setup installs it)";
    QTemporaryDir dir;
    const QString history = dir.filePath("history.sqlite");
    {
        QString error;
        auto store = TSqlHistoryStore::OpenFile(history, error);
        ASSERT_TRUE(store) << qPrintable(error);
        ASSERT_NO_FATAL_FAILURE(AddFineFleetStation(*store, "north", {96, 81, 1}));
        // Last collected 36 days ago: its logger overwrites the first uncollected row in
        // about 7 days.
        const TDeviceKey east{96, 81, 2};
        ASSERT_NO_FATAL_FAILURE(AddFleetStation(*store, "east", east));
        TFleetVisit v;
        v.rows = 100;
        v.newest = QDateTime::currentDateTime().addDays(-36);
        ASSERT_NO_FATAL_FAILURE(RecordFleetVisit(*store, east, v));
        TFleetAttempt a;
        a.device = east;
        a.lastSuccessMs = QDateTime::currentMSecsSinceEpoch() - 36 * kDayMs;
        ASSERT_NO_FATAL_FAILURE(RecordFleetAttempt(*store, "east", a));
    }
    const QString tokenFile = dir.filePath("token");
    ASSERT_TRUE(PutFile(tokenFile, kToken + "\n"));
    ::chmod(QFile::encodeName(tokenFile).constData(), 0600);

    TWebProgram web;
    QString error;
    ASSERT_TRUE(web.Start({"--history", history, "--token-file", tokenFile}, error)) << qPrintable(error);
    TPrometheus prometheus;
    ASSERT_TRUE(prometheus.Start(web.Port(), tokenFile, error)) << qPrintable(error);

    const QJsonArray behind = prometheus.Query("quentry_station_rows_behind{station=\"east\"}");
    ASSERT_EQ(behind.size(), 1) << qPrintable(prometheus.Log());
    // The same figure as the fleet status gives (it may have moved on by one row since).
    auto client = web.Client();
    client.set_bearer_token_auth(kToken.toStdString());
    const auto json = client.Get("/api/fleet.json");
    ASSERT_TRUE(json && json->status == 200);
    double fromJson = -1;
    for (const QJsonValue& s : QJsonDocument::fromJson(QByteArray::fromStdString(json->body)).array())
        if (s.toObject().value("name").toString() == "east") fromJson = s.toObject().value("rows_behind").toDouble();
    EXPECT_GT(sampleValue(behind), 36 * 288 - 300);
    EXPECT_NEAR(sampleValue(behind), fromJson, 1.0);
    EXPECT_EQ(behind[0].toObject().value("metric").toObject().value("device").toString(), "96-81-2");

    const QJsonArray state = prometheus.Query("quentry_station_state{station=\"east\"} == 1");
    ASSERT_EQ(state.size(), 1);
    EXPECT_EQ(state[0].toObject().value("metric").toObject().value("state").toString(), "overwrite risk");

    // The alert a site writes: a logger that overwrites what nobody collected within a week.
    const QJsonArray alert = prometheus.Query("quentry_station_overwrite_in_seconds < 7 * 86400");
    ASSERT_EQ(alert.size(), 1);
    EXPECT_EQ(alert[0].toObject().value("metric").toObject().value("station").toString(), "east");
    const QJsonArray up = prometheus.Query("up{job=\"quentry\"}");
    ASSERT_EQ(up.size(), 1);
    EXPECT_EQ(sampleValue(up), 1.0);
}

} // namespace
