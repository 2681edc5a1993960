// quentry-web's server in this process: bad requests as one table, each answered with its
// status and nothing else; a slow client; the token; the names a request may give for this
// machine; the limit on clients at once; names with markup and quotes wherever they are
// shown; the metrics and JSON; the rows as the history export writes them; a history that
// cannot be read.
#include "baseunits.h"
#include "fleetjson.h"
#include "historyfeed.h"
#include "historyrows.h"
#include "metrics.h"
#include "rawhttp.h"
#include "servedsite.h"
#include "statuses.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <gtest/gtest.h>
#include <cmath>

using namespace quentry;
using namespace quentry::test;
using namespace quentry::web;

namespace {

using namespace std::chrono_literals;

// Three devices that differ only in their last part. SetUp records 100 rows for kNorth, while
// kMarkup and kSlash go to the stations whose names test escaping and a slash in a path.
const TDeviceKey kNorth{96, 81, 1}, kMarkup{96, 81, 2}, kSlash{96, 81, 3};
// Markup, both quotes, an ampersand, and what a second QString::arg would take for its own.
const QString kMarkupName = QStringLiteral("<b>\"Weir\" & 'Co'</b> %1");

// Rows of a transmitter every five minutes up to two minutes ago, in the units a FAST
// transmitter names them.
void recordUnitRows(THistoryStore& store, const TDeviceKey& key, int rows)
{
    // A feed is opened with Begin, given rows and closed with Finish; a failure at either end is
    // fatal, which is why callers wrap this helper in ASSERT_NO_FATAL_FAILURE.
    THistoryFeed feed(store, TestVisit(key), TJoinPlan());
    ASSERT_TRUE(feed.Begin()) << qPrintable(feed.Error());
    // The newest row lies two minutes back, so the metrics can count no rows behind. Seconds are
    // dropped because the encoding takes only hour and minute.
    const QDateTime newest = QDateTime::currentDateTime().addSecs(-120);
    const TDateTime last = *TryEncodeDateTime(newest.date().year(), newest.date().month(), newest.date().day(),
                                              newest.time().hour(), newest.time().minute());
    for (int i = 0; i < rows; ++i) {
        THART_PAS_LOG_Row r = HistoryRow(i, 0, i);
        // Rows are five minutes apart (5/1440 of a day), oldest first: with 100 rows, row 0 lies
        // 99 × 5 = 495 minutes before the newest and row 99 is the newest.
        r.datetime = last - (rows - 1 - i) * 5.0 / 1440.0;
        // Each figure comes with the unit text the metrics must convert: 125 cm gives 1.25 m, 90
        // liter/min gives 0.0015 m³/s, 2.5 cum stays 2.5 m³, and 50 Fgrad gives (50 − 32) × 5/9 =
        // 10 °C.
        r.LEV = 125.0;
        r.DISTLEVunitstr = "cm";
        r.PV = 90.0;
        r.PVunitstr = "liter/min";
        r.TOT1 = 2.5;
        r.TOTunitstr = "cum";
        r.temperature = 50.0;
        r.temperatureunitstr = "Fgrad";
        feed.AddRow(r);
    }
    ASSERT_TRUE(feed.Finish(TVisitEnd::Completed, std::nullopt, {})) << qPrintable(feed.Error());
}

// gtest builds a new fixture for each test, so each one gets its own TServedSite with four
// stations: north with 100 rows and an attempt, the markup name, a/b, and failing with three
// failures. Each test starts the server itself, so it can choose limits, access policy and history
// path.
class WebServerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(site.writer);
        ASSERT_NO_FATAL_FAILURE(AddFleetStation(*site.writer, "north", kNorth));
        ASSERT_NO_FATAL_FAILURE(recordUnitRows(*site.writer, kNorth, 100));
        // Only the device is set; every other field of the attempt keeps its default.
        TFleetAttempt a;
        a.device = kNorth;
        ASSERT_NO_FATAL_FAILURE(RecordFleetAttempt(*site.writer, "north", a));
        ASSERT_NO_FATAL_FAILURE(AddFineFleetStation(*site.writer, kMarkupName, kMarkup));
        ASSERT_NO_FATAL_FAILURE(AddFineFleetStation(*site.writer, "a/b", kSlash));
        // failing is added without a device key, which is why its metrics carry device="" and its
        // report route answers 404.
        ASSERT_NO_FATAL_FAILURE(AddFleetStation(*site.writer, "failing"));
        TFleetAttempt failed;
        failed.outcome = TAttemptOutcome::Failed;
        failed.error = "no answer";
        // These three consecutive failures come back as quentry_station_consecutive_failures and
        // put this station first in the JSON.
        failed.failures = 3;
        ASSERT_NO_FATAL_FAILURE(RecordFleetAttempt(*site.writer, "failing", failed));
    }
    // A failed connection or an unexpected status is a non-fatal failure, so the caller still gets
    // a body: the one received, or empty when nothing came back.
    std::string get(const std::string& target, int expected = 200)
    {
        auto c = site.Client();
        const auto res = c.Get(target);
        EXPECT_TRUE(res) << target;
        if (!res) return {};
        EXPECT_EQ(res->status, expected) << target;
        return res->body;
    }
    TServedSite site;
};

TEST_F(WebServerTest, EachBadRequestIsAnsweredWithItsStatusAndNothingElse)
{
    TServerLimits limits;
    limits.connection.requestTime = 2s;
    site.Start(limits);
    const std::string many(300, 'x');
    std::string headers;
    // 200 filler fields of about 115 bytes each (name, colon, 100 letters, CRLF) add some 23,000
    // bytes to the head, enough for the 431 case.
    for (int i = 0; i < 200; ++i) headers += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'y') + "\r\n";
    struct TCase
    {
        const char* name;
        std::string request;
        int status;
    } const cases[] = {
        {"unknown station", RawGet("/station/nobody"), 404},
        {"unknown station's rows", RawGet("/api/station/nobody/rows.csv"), 404},
        {"station without a transmitter: no report", RawGet("/station/failing/report.pdf"), 404},
        {"a name with markup and quotes", RawGet("/station/%3Cscript%3Ealert(%22x%22)%3C%2Fscript%3E"), 404},
        {"a path outside the routes", RawGet("/etc/passwd"), 404},
        {"a way up", RawGet("/station/../../etc/passwd"), 404},
        {"an empty name", RawGet("/station/"), 404},
        {"bytes that are no UTF-8", RawGet("/station/%FF%FE"), 404},
        {"a control character", RawGet("/station/north%0A"), 404},
        {"a key the route does not take", RawGet("/?refresh=1"), 400},
        {"a key twice", RawGet("/api/station/north/rows.csv?from=2026-01-01&from=2026-01-02"), 400},
        {"a date before 2000", RawGet("/api/station/north/rows.csv?from=1999-12-31&to=2000-01-02"), 400},
        {"a date after 2099", RawGet("/api/station/north/rows.csv?from=2100-01-01"), 400},
        {"a date that is none", RawGet("/api/station/north/rows.csv?from=2026-02-30"), 400},
        {"a date not written in full", RawGet("/api/station/north/rows.csv?from=2026-3-1"), 400},
        {"a date with a time", RawGet("/api/station/north/rows.csv?from=2026-03-01T06:00"), 400},
        {"a period backwards", RawGet("/api/station/north/rows.csv?from=2026-03-02&to=2026-03-01"), 400},
        {"63 days", RawGet("/api/station/north/rows.csv?from=2026-01-01&to=2026-03-04"), 400},
        {"63 days of the fleet report", RawGet("/fleet/report.pdf?from=2026-01-01&to=2026-03-04"), 400},
        {"an oversized query", RawGet("/?" + std::string(3000, 'a')), 414},
        {"a query beyond the library's own bound", RawGet("/?" + std::string(9000, 'a')), 414},
        {"a request line beyond every bound", RawGet("/?" + std::string(20000, 'a')), 414},
        {"header fields beyond their bound", RawGet("/", headers), 431},
        {"another method", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\nConnection: close\r\n\r\nx=1", 405},
        {"a body with GET", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 413},
        {"a chunked body", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n0\r\n\r\n", 413},
        {"no HTTP at all", "HELLO\r\n\r\n", 400},
    };
    // Every refusal must carry exactly the body RefusalBody gives for its status and no cookie,
    // whatever route or parsing stage refused it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TRawReply r = RawExchange(site.Port(), c.request, 10s);
        EXPECT_EQ(r.status, c.status) << r.head;
        EXPECT_EQ(r.body, RefusalBody(c.status));
        EXPECT_EQ(r.head.find("Set-Cookie"), std::string::npos);
    }
    // The server answers as before.
    EXPECT_FALSE(get("/").empty());
}

TEST_F(WebServerTest, ASlowClientIsAnsweredWhenItsTimeIsUp)
{
    TServerLimits limits;
    limits.connection.requestTime = 1s;
    site.Start(limits);
    // A byte every 150 ms: the head alone would take several seconds.
    const TRawReply r = RawExchange(site.Port(), RawGet("/", "X-Padding: " + std::string(40, 'p') + "\r\n"), 20s, 150ms);
    // The padding field alone is 53 bytes, about 8 s at one byte per 150 ms and far beyond the 1 s
    // request time. The exchange's 20 s leaves room for the 408 and the close to arrive.
    EXPECT_EQ(r.status, 408);
    EXPECT_EQ(r.body, RefusalBody(408));
    EXPECT_TRUE(r.closed);
}

TEST_F(WebServerTest, TheTokenIsRefusedAndAccepted)
{
    // Every case is tried on four routes, so pages, metrics and JSON are guarded alike. Only the
    // exact token passes: as a Bearer token, with the scheme in any of the two spellings tried, or
    // as the password of a Basic login, whose user part is not checked.
    const QByteArray token = "s3cret-token-of-24-chars";
    site.Start({}, TAccessPolicy(token));
    // A Basic credential is base64 of user:password. The cases without a colon, or with the token
    // as the user, show that the token counts only after the colon.
    const auto basic = [](const QByteArray& userAndPassword) { return "Basic " + userAndPassword.toBase64().toStdString(); };
    struct TCase
    {
        const char* name;
        std::string authorization; // empty: none sent
        int status;
    } const cases[] = {
        {"none", "", 401},
        {"a wrong bearer token", "Bearer s3cret-token-of-24-charz", 401},
        {"the token and more", "Bearer s3cret-token-of-24-chars0", 401},
        {"the token as a bearer token", "Bearer s3cret-token-of-24-chars", 200},
        {"the scheme in small letters", "bearer s3cret-token-of-24-chars", 200},
        {"the token as a login's password", basic("operator:s3cret-token-of-24-chars"), 200},
        {"the token as a login's user", basic("s3cret-token-of-24-chars:"), 401},
        {"a login without a colon", basic("s3cret-token-of-24-chars"), 401},
        {"a login that is no base64", "Basic !!!", 401},
        {"another scheme", "Digest s3cret-token-of-24-chars", 401},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty authorization sends no header at all, rather than an empty one.
        const std::string header = c.authorization.empty() ? std::string() : "Authorization: " + c.authorization + "\r\n";
        for (const char* target : {"/", "/metrics", "/api/fleet.json", "/station/north"}) {
            SCOPED_TRACE(target);
            const TRawReply r = RawExchange(site.Port(), RawGet(target, header), 10s);
            EXPECT_EQ(r.status, c.status);
            if (c.status == 401) {
                EXPECT_EQ(r.body, RefusalBody(401));
                // Each 401 names the Basic scheme and the realm, which makes a browser ask for a
                // login; the token is then given as its password.
                EXPECT_NE(r.head.find("WWW-Authenticate: Basic realm=\"quentry-web\""), std::string::npos) << r.head;
            }
        }
    }
}

TEST_F(WebServerTest, WithoutATokenOnTheLoopbackOnlyThisMachinesNamesAreServed)
{
    site.Start();
    const std::string port = std::to_string(site.Port());
    struct TCase
    {
        std::string host;
        int status;
    } const cases[] = {
        {"127.0.0.1:" + port, 200}, {"127.0.0.1", 200},        {"localhost:" + port, 200}, {"[::1]:" + port, 200},
        {"attacker.example", 421},  {"attacker.example:" + port, 421}, {"127.0.0.1.nip.io", 421}, {"", 421},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.host);
        const TRawReply r = RawExchange(site.Port(), "GET / HTTP/1.1\r\nHost: " + c.host + "\r\nConnection: close\r\n\r\n", 10s);
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(WebServerTest, ClientsBeyondTheLimitAreAnswered503AtOnce)
{
    TServerLimits limits;
    // Three client slots with two workers: the refusal below is decided by the number of clients,
    // not by the number of workers.
    limits.workers = 2;
    limits.clients = 3;
    limits.connection.idleTime = 60s; // the silent ones stay for the whole test
    site.Start(limits);
    std::vector<int> silent;
    // Three connections that send nothing fill every slot. The fourth, which carries a real
    // request, must get 503 with a Retry-After rather than wait.
    for (int i = 0; i < limits.clients; ++i) silent.push_back(SilentConnection(site.Port()));
    const TRawReply refused = RawExchange(site.Port(), RawGet("/"), 10s);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, RefusalBody(503));
    EXPECT_NE(refused.head.find("Retry-After:"), std::string::npos);
    for (int s : silent) Drop(s);
    // Once they are gone the server takes clients again (it hears of each as it goes).
    TRawReply served;
    // Tries up to 100 times with 50 ms between them, about 5 s, before a 200 is required.
    for (int tries = 0; tries < 100 && served.status != 200; ++tries) {
        served = RawExchange(site.Port(), RawGet("/"), 10s);
        if (served.status != 200) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(served.status, 200);
}

TEST_F(WebServerTest, NamesWithMarkupAndQuotesAreEscapedWhereverTheyAreShown)
{
    site.Start();
    // kMarkupName in HTML: angle brackets, both quotes and the ampersand become entities, while %1
    // stays as written, so the name was not passed through a second QString::arg.
    const std::string escaped = "&lt;b&gt;&quot;Weir&quot; &amp; &#39;Co&#39;&lt;/b&gt; %1";
    const std::string fleet = get("/");
    EXPECT_EQ(fleet.find("<b>\"Weir\""), std::string::npos);
    EXPECT_NE(fleet.find(escaped), std::string::npos);
    // The link the page gives reaches the station.
    const std::string link = "/station/" + QUrl::toPercentEncoding(kMarkupName).toStdString();
    // The href holds the percent-encoded name, and fetching it must reach the station page, so the
    // link's encoding and the router's decoding agree.
    EXPECT_NE(fleet.find("href=\"" + link + "\""), std::string::npos);
    const std::string page = get(link);
    EXPECT_EQ(page.find("<b>\"Weir\""), std::string::npos);
    EXPECT_NE(page.find("<h1><bdi>" + escaped + "</bdi></h1>"), std::string::npos);
    // A name with a slash is one segment of a path.
    EXPECT_NE(get("/station/a%2Fb").find("<h1><bdi>a/b</bdi></h1>"), std::string::npos);

    const std::string metrics = get("/metrics");
    // In a Prometheus label only the double quotes are backslash-escaped; markup, the ampersand
    // and single quotes pass unchanged.
    EXPECT_NE(metrics.find("station=\"<b>\\\"Weir\\\" & 'Co'</b> %1\""), std::string::npos);
    const QJsonArray json = QJsonDocument::fromJson(QByteArray::fromStdString(get("/api/fleet.json"))).array();
    QStringList names;
    for (const QJsonValue& v : json) names << v.toObject().value("name").toString();
    // The JSON gives the name exactly as stored; JSON string escaping alone carries it.
    EXPECT_TRUE(names.contains(kMarkupName)) << qPrintable(names.join(", "));
}

TEST_F(WebServerTest, TheJsonIsTheFleetStatusWorstFirst)
{
    site.Start();
    const QJsonArray json = QJsonDocument::fromJson(QByteArray::fromStdString(get("/api/fleet.json"))).array();
    // All four stations, worst first: failing leads. The next entry's keys must equal those of
    // StationStatusJson for an empty status, so the shape of the JSON is that function's.
    ASSERT_EQ(json.size(), 4);
    EXPECT_EQ(json[0].toObject().value("name").toString(), "failing");
    EXPECT_EQ(json[0].toObject().value("state").toString(), "failing");
    const QStringList keys = json[1].toObject().keys();
    EXPECT_EQ(keys, collect::StationStatusJson({}).keys());
}

TEST_F(WebServerTest, MetricsNameEachStationsFiguresInBaseUnitsAndTheCollectorsCounts)
{
    site.Start();
    const QString text = QString::fromStdString(get("/metrics"));
    // Returns the number after the first line that starts with the series and a space, or nothing.
    // EXPECT_EQ compares the optional, so a missing series fails instead of reading as 0.
    const auto value = [&text](const QString& series) -> std::optional<double> {
        for (const QString& line : text.split('\n'))
            if (line.startsWith(series + ' ')) return line.mid(series.size() + 1).toDouble();
        return std::nullopt;
    };
    const QString north = "{station=\"north\",device=\"96-81-1\"}";
    EXPECT_EQ(value("quentry_history_up"), 1.0);
    EXPECT_EQ(value("quentry_fleet_stations"), 4.0);
    EXPECT_EQ(value("quentry_station_state{station=\"north\",device=\"96-81-1\",state=\"ok\"}"), 1.0);
    EXPECT_EQ(value("quentry_station_state{station=\"north\",device=\"96-81-1\",state=\"failing\"}"), 0.0);
    // failing has no device, so its labels carry an empty device.
    EXPECT_EQ(value("quentry_station_state{station=\"failing\",device=\"\",state=\"failing\"}"), 1.0);
    EXPECT_EQ(value("quentry_station_severity{station=\"failing\",device=\"\"}"),
              double(collect::SeverityOf(collect::TFleetState::Failing)));
    EXPECT_EQ(value("quentry_station_consecutive_failures{station=\"failing\",device=\"\"}"), 3.0);
    EXPECT_EQ(value("quentry_station_rows" + north), 100.0);
    // The newest row is only two minutes old, so north is not behind.
    EXPECT_EQ(value("quentry_station_rows_behind" + north), 0.0);
    EXPECT_EQ(value("quentry_station_level_metres" + north), 1.25);
    EXPECT_NEAR(value("quentry_station_flow_cubic_metres_per_second" + north).value_or(0), 0.0015, 1e-12);
    EXPECT_EQ(value("quentry_station_total_cubic_metres" + north), 2.5);
    EXPECT_NEAR(value("quentry_station_temperature_celsius" + north).value_or(0), 10.0, 1e-9);
    const double overwrite = value("quentry_station_overwrite_in_seconds" + north).value_or(0);
    // The time until the logger overwrites is expected at 12288 rows × 300 s between rows, give or
    // take one spacing.
    EXPECT_NEAR(overwrite, 12288.0 * 300, 300.0);
    EXPECT_EQ(value("quentry_collector_attempts_total{collector=\"c1\",outcome=\"collected\"}"), 3.0);
    EXPECT_EQ(value("quentry_collector_attempts_total{collector=\"c1\",outcome=\"failed\"}"), 1.0);
    // Each family says what it is once, before its samples.
    EXPECT_EQ(text.count("# TYPE quentry_collector_attempts_total counter\n"), 1);
    EXPECT_EQ(text.count("# TYPE quentry_station_rows_behind gauge\n"), 1);
}

// A clock read to the second is shown to a tenth; one read to the minute no closer than
// that, on both pages and in the metrics.
TEST_F(WebServerTest, TheClockIsShownAsFarAsItsReadingKnowsIt)
{
    const TDeviceKey minute{96, 81, 4};
    ASSERT_NO_FATAL_FAILURE(AddFleetStation(*site.writer, "minute", minute));
    TFleetVisit v;
    v.rows = 100;
    v.newest = QDateTime::currentDateTime().addSecs(-120);
    // Offset 20 s but read to 60 s: the page may not show the 20 s, only "< 1 min", since a
    // reading to the minute cannot place it any closer.
    v.clockOffset = 20.0;
    v.clockResolution = 60;
    ASSERT_NO_FATAL_FAILURE(RecordFleetVisit(*site.writer, minute, v));
    site.Start();
    const std::string fleet = get("/");
    // The +1.0 s cell belongs to a station read to the second, shown to a tenth; the a/b page
    // below shows it as 1.0 s ahead.
    EXPECT_NE(fleet.find("<td data-label=\"Clock\" class=\"num\">+1.0 s</td>"), std::string::npos);
    EXPECT_NE(fleet.find("<td data-label=\"Clock\" class=\"num\">&lt; 1 min</td>"), std::string::npos);
    EXPECT_NE(get("/station/minute").find("within a minute of this PC (read to the minute)"), std::string::npos);
    EXPECT_NE(get("/station/a%2Fb").find("1.0 s ahead of this PC"), std::string::npos);
    const std::string metrics = get("/metrics");
    EXPECT_NE(metrics.find("quentry_station_clock_resolution_seconds{station=\"minute\",device=\"96-81-4\"} 60\n"),
              std::string::npos);
}

TEST_F(WebServerTest, TheRowsAreTheHistoryExportOfThePeriod)
{
    site.Start();
    const QDate today = QDate::currentDate();
    // Yesterday to today holds all 100 rows, which span only 495 minutes before a point two
    // minutes ago, even when the test runs just after midnight.
    const QString from = today.addDays(-1).toString(Qt::ISODate), to = today.toString(Qt::ISODate);
    auto c = site.Client();
    const auto res = c.Get(("/api/station/north/rows.csv?from=" + from + "&to=" + to).toStdString());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200);
    // The file name joins the device key, written with hyphens, and the two ends of the period.
    EXPECT_EQ(res->get_header_value("Content-Disposition"),
              "attachment; filename=\"96-81-1_" + from.toStdString() + "_" + to.toStdString() + ".csv\"");

    const QString exported = site.dir.filePath("export.csv");
    QProcess cli;
    // The command-line export of the same device, history and period must give the download byte
    // for byte.
    cli.start(QStringLiteral(QUENTRY_CLI_PROGRAM), {"history", "export", "96-81-1", "--history", site.path, "--from", from,
                                                    "--to", to, "--csv", exported});
    ASSERT_TRUE(cli.waitForFinished(60000));
    ASSERT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    const QByteArray expected = FileContents(exported);
    EXPECT_EQ(QByteArray::fromStdString(res->body), expected);
    EXPECT_EQ(expected.count("\r\n"), 101); // the header and every row
}

TEST_F(WebServerTest, AHistoryThatCannotBeReadIsSaidOnEveryAnswer)
{
    const QString notAHistory = site.dir.filePath("notes.txt");
    ASSERT_TRUE(PutFile(notAHistory, "these are notes, not a history\n"));
    // A text file stands where the history should be.
    site.Start({}, TAccessPolicy(std::nullopt, true), notAHistory);
    // Pages and JSON answer 503 and name the file. The metrics still answer 200, with
    // quentry_history_up 0 and no station series, so a scrape reports the outage instead of
    // failing.
    const std::string page = get("/", 503);
    EXPECT_NE(page.find("UNKNOWN - the site history cannot be read"), std::string::npos);
    EXPECT_NE(page.find("notes.txt"), std::string::npos);
    get("/api/fleet.json", 503);
    get("/station/north", 503);
    const std::string metrics = get("/metrics");
    EXPECT_NE(metrics.find("quentry_history_up 0\n"), std::string::npos);
    EXPECT_EQ(metrics.find("quentry_station_"), std::string::npos);
}

TEST_F(WebServerTest, AWatchedFleetIsAnsweredAtOnceAndKeptFreshAndAQuietOneIsReadAnew)
{
    // The second TFleetFreshness value is the watch: 10 s keeps this source watched all through,
    // while the quiet source below uses 100 ms, less than its 300 ms sleep.
    THistoryReaders readers(site.path, std::chrono::milliseconds(0));
    TFleetSource fleet(readers, {}, TFleetFreshness{50ms, 10s});
    const auto names = [](const TFleetSnapshot& s) { return int(s.status.stations.size()); };
    // Requests at once, before any reading: each gets a whole reading.
    std::vector<std::shared_ptr<const TFleetSnapshot>> got(8);
    {
        std::vector<std::thread> asking;
        // Eight threads call Get together before anything has been read; each must get a whole
        // snapshot of the four stations, never an empty or partial one.
        for (auto& g : got)
            asking.emplace_back([&] {
                g = fleet.Get();
                readers.ThreadEnds(); // a connection is closed on the thread that made it
            });
        for (auto& t : asking) t.join();
    }
    for (const auto& g : got) {
        ASSERT_TRUE(g && g->ok());
        EXPECT_EQ(names(*g), 4);
    }
    // Written while watched: the next requests are answered at once from a reading, and the
    // one kept fresh beside them soon holds it.
    ASSERT_NO_FATAL_FAILURE(AddFleetStation(*site.writer, "fifth"));
    int seen = 0;
    // Allows up to 400 × 25 ms = 10 s for the fifth station to show.
    for (int i = 0; i < 400 && seen != 5; ++i) {
        seen = names(*fleet.Get());
        if (seen != 5) std::this_thread::sleep_for(25ms);
    }
    EXPECT_EQ(seen, 5);

    // After a quiet spell longer than the watch, the next request waits for a new reading.
    THistoryReaders quietReaders(site.path, std::chrono::milliseconds(0));
    TFleetSource quiet(quietReaders, {}, TFleetFreshness{50ms, 100ms});
    EXPECT_EQ(names(*quiet.Get()), 5);
    ASSERT_NO_FATAL_FAILURE(AddFleetStation(*site.writer, "sixth"));
    // 300 ms is three times the 100 ms watch, so the very next Get must read anew and see the
    // sixth station with no retry loop.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(names(*quiet.Get()), 6);
    // The main thread also made connections, through the Get calls on both sources, so it ends
    // them here as the threads above did.
    readers.ThreadEnds();
    quietReaders.ThreadEnds();
}

TEST(WebBaseUnits, EachUnitTextGivesItsBaseUnitOrNothing)
{
    // Each converter returns the base unit, or nothing for unknown text, a NaN value, a text
    // shared by two units, or a unit of another quantity. Worked: 300 gradK − 273.15 = 26.85 °C
    // and 86400 cum/day ÷ 86400 s = 1 m³/s.
    struct TCase
    {
        std::optional<double> (*convert)(double, const QString&);
        double value;
        const char* unit;
        std::optional<double> expected;
    } const cases[] = {
        {InMetres, 125, "cm", 1.25},
        {InMetres, 10, "ft", 3.048},
        {InMetres, 12, "inch", 0.3048},
        {InMetres, 1, "m", 1.0},
        {InMetres, 1, "yd", std::nullopt},
        {InMetres, NAN, "m", std::nullopt},
        {InCubicMetres, 1500, "liter", 1.5},
        {InCubicMetres, 100, "cuft", 2.8316846592},
        {InCubicMetres, 1, "gal", std::nullopt}, // the US and the imperial gallon share the text
        {InCubicMetres, 1, "t", std::nullopt},   // a mass
        {InCubicMetresPerSecond, 90, "liter/min", 0.0015},
        {InCubicMetresPerSecond, 36, "cum/hour", 0.01},
        {InCubicMetresPerSecond, 86400, "cum/day", 1.0},
        {InCubicMetresPerSecond, 1, "cuft/sec", 0.028316846592},
        {InCubicMetresPerSecond, 1, "gal/min", std::nullopt},
        {InCubicMetresPerSecond, 1, "t/hour", std::nullopt},
        {InCubicMetresPerSecond, 1, "l/s", std::nullopt}, // no transmitter's text
        {InCelsius, 50, "Fgrad", 10.0},
        {InCelsius, 21.5, "Cgrad", 21.5},
        {InCelsius, 300, "gradK", 26.85},
        {InCelsius, 50, "%", std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " " + std::to_string(c.value));
        const std::optional<double> got = c.convert(c.value, QString::fromLatin1(c.unit));
        ASSERT_EQ(got.has_value(), c.expected.has_value());
        if (got) {
            // Compared within 1e-9, since results such as 0.3048 or 26.85 are not exact in binary.
            EXPECT_NEAR(*got, *c.expected, 1e-9);
        }
    }
}

} // namespace
