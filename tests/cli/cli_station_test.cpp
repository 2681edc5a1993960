// quentry-cli station: a fleet registered, listed, changed and removed; what is wrong with a
// station said before anything is written; a CSV file taken whole or not at all, and what
// export writes imports into another history as it was.
#include "clireadfixture.h"

#include <QJsonArray>

using namespace quentry::test;

namespace {

// Fixture for the station tests: each helper below points a run of the tool at a history file
// inside the test's own folder, so runs in one test share that history and never touch another.
class CliStation : public CliRead
{
protected:
    // An empty history means the default h.sqlite in the test folder, so a caller cannot ask for
    // an empty --history value; every other value is passed through as given.
    QStringList at(const QStringList& args, const QString& history = {})
    {
        return args + QStringList{"--history", history.isEmpty() ? path("h.sqlite") : history};
    }
    // A failed listing is recorded as a test failure but still returns; output that is not a JSON
    // array parses to an empty array, so a later size check fails instead of crashing.
    QJsonArray list(const QString& history = {})
    {
        const TRun r = runCli(at({"station", "list", "--json"}, history));
        EXPECT_EQ(r.exit, 0) << qPrintable(r.err);
        return QJsonDocument::fromJson(r.out.toUtf8()).array();
    }
    // The ASSERT here leaves only this helper when the file cannot be opened; the calling test
    // carries on and its next import finds no file.
    void write(const QString& name, const QByteArray& text)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
};

} // namespace

TEST_F(CliStation, AStationIsAddedListedChangedShownAndRemoved)
{
    // Every option is given here; the second station below gives only the required ones, so it
    // shows what the defaults are.
    TRun r = runCli(at({"station", "add", "weir 1", "--port", "tcp://ds1.site:4001", "--protocol", "fast", "--device",
                        "96-81-74565", "--every", "15", "--clock-max-deviation", "90"}));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("station weir 1 added: tcp://ds1.site:4001 fast, every 15 min")) << qPrintable(r.out);
    ASSERT_EQ(runCli(at({"station", "add", "pump", "--port", "ttyUSB0", "--protocol", "hart", "--address", "2"})).exit, 0);

    // The test expects pump first although it was added second, which matches ordering by name.
    QJsonArray all = list();
    ASSERT_EQ(all.size(), 2);
    const QJsonObject pump = all[0].toObject(), weir = all[1].toObject();
    EXPECT_EQ(pump["name"].toString(), "pump");
    EXPECT_EQ(pump["address"].toInt(), 2);
    EXPECT_TRUE(pump["device"].isNull());
    // With no --every and no --clock-max-deviation, the station gets 60 minutes and 0 seconds;
    // with no --device, the device is null rather than an empty string.
    EXPECT_EQ(pump["every_min"].toInt(), 60);
    EXPECT_EQ(pump["clock_max_deviation_s"].toInt(), 0);
    EXPECT_EQ(weir["port"].toString(), "tcp://ds1.site:4001");
    EXPECT_EQ(weir["protocol"].toString(), "fast");
    EXPECT_EQ(weir["device"].toString(), "96-81-74565");
    EXPECT_EQ(weir["every_min"].toInt(), 15);
    EXPECT_EQ(weir["clock_max_deviation_s"].toInt(), 90);
    EXPECT_TRUE(weir["enabled"].toBool());
    EXPECT_TRUE(weir["next_due"].isNull()) << "never collected";

    // Only the named options change: after this, the device from the add is expected to be still
    // there.
    r = runCli(at({"station", "set", "weir 1", "--disable", "--port", "rfc2217://ds1.site:4001", "--every", "30"}));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    all = list();
    EXPECT_FALSE(all[1].toObject()["enabled"].toBool());
    EXPECT_EQ(all[1].toObject()["port"].toString(), "rfc2217://ds1.site:4001");
    EXPECT_EQ(all[1].toObject()["device"].toString(), "96-81-74565") << "what the options do not name stays";

    r = runCli(at({"station", "show", "weir 1", "--json"}));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    const QJsonObject shown = QJsonDocument::fromJson(r.out.toUtf8()).object();
    EXPECT_EQ(shown["station"].toObject()["every_min"].toInt(), 30);
    EXPECT_TRUE(shown["attempts"].toArray().isEmpty());
    r = runCli(at({"station", "show", "weir 1"}));
    EXPECT_TRUE(r.out.contains("No attempts yet.")) << qPrintable(r.out);

    ASSERT_EQ(runCli(at({"station", "remove", "pump"})).exit, 0);
    EXPECT_EQ(list().size(), 1);
}

// Usage mistakes are expected to exit with 2, and conflicts with what the history holds to exit
// with 1; in each case the station "a" added first must come out unchanged.
TEST_F(CliStation, WhatIsWrongIsSaidAndNothingWritten)
{
    ASSERT_EQ(runCli(at({"station", "add", "a", "--port", "ttyS0", "--protocol", "hart"})).exit, 0);
    struct TCase
    {
        QStringList args;
        int exit;
        const char* says;
    } cases[] = {
        {{"station", "add", "b", "--protocol", "hart"}, 2, "station add wants --port NAME|URL"},
        {{"station", "add", "b", "--port", "ttyS1"}, 2, "station add wants --protocol hart|fast"},
        {{"station", "add", "b", "--port", "tcp://h:1", "--protocol", "fast"}, 2, "--device KEY is required over FAST"},
        {{"station", "add", "b", "--port", "tcp://h", "--protocol", "hart"}, 2, "no port named"},
        {{"station", "add", "b", "--port", "tcp://anna:s3cret@h:4001", "--protocol", "hart"}, 2,
         "tcp://anna:***@h:4001: a link takes no user name or password"},
        {{"station", "add", QString::fromUtf8("b\u202Etxt.exe"), "--port", "ttyS1", "--protocol", "hart"}, 2,
         "a station's name holds no control or direction characters (it holds U+202E)"},
        {{"station", "add", "b", "--port", "ttyS1", "--protocol", "hart", "--every", "0"}, 2,
         "--every wants a number from 1 to 525600"},
        {{"station", "add", "b", "--port", "ttyS1", "--protocol", "hart", "--base", "soon"}, 2, "--base wants a date"},
        {{"station", "add", "a", "--port", "ttyS1", "--protocol", "hart"}, 1, "holds a station named a already"},
        {{"station", "set", "c", "--every", "5"}, 1, "holds no station named c"},
        {{"station", "set", "a", "--protocol", "fast"}, 2, "--device KEY is required over FAST"},
        {{"station", "remove", "c"}, 1, "holds no station named c"},
        {{"station", "fly"}, 2, "station wants add, set, remove, list, show, import or export"},
    };
    // Every case is also checked for the password from the URL case, on both outputs, so a message
    // that echoes a link must hide it.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const TRun r = runCli(at(c.args));
        EXPECT_EQ(r.exit, c.exit) << qPrintable(r.err);
        EXPECT_TRUE(r.err.contains(c.says)) << qPrintable(r.err);
        EXPECT_FALSE((r.out + r.err).contains("s3cret")) << "no password is ever shown";
    }
    // The rejected set of "a" to FAST left it on hart, which shows a refused change writes
    // nothing.
    const QJsonArray all = list();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].toObject()["protocol"].toString(), "hart");
    // Listing a history that does not exist is an error, not an empty list, and the file is not
    // created.
    EXPECT_EQ(runCli(at({"station", "list"}, path("none.sqlite"))).exit, 1) << "no history is made to list nothing";
}

TEST_F(CliStation, ACsvFileIsTakenWholeOrNotAtAllAndExportImportsAsItWas)
{
    write("fleet.csv", "name,port,protocol,device,every_min,clock_max_deviation_s\n"
                       "north,tcp://ds1:4001,hart,,10,0\n"
                       "south,tcp://ds1:4002,fast,,10,0\n"
                       "east,tcp://ds1:4003,hart,,10,0\n");
    TRun r = runCli(at({"station", "import", path("fleet.csv")}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("fleet.csv line 3: --device KEY is required over FAST")) << qPrintable(r.err);
    EXPECT_TRUE(r.err.contains("; nothing of the file was taken")) << qPrintable(r.err);
    r = runCli(at({"station", "list"}));
    // The refused import must not even have created the history, so a plain list reports that none
    // exists.
    EXPECT_TRUE(r.err.contains("there is no site history at")) << "not even made: " << qPrintable(r.err);

    // This file quotes a name that holds a comma, adds a base column, leaves base empty on two
    // rows and gives one station a non-zero clock deviation.
    write("fleet.csv", "name,port,protocol,device,every_min,clock_max_deviation_s,base\n"
                       "north,tcp://ds1:4001,hart,,10,0,2026-01-01T06:00:00Z\n"
                       "\"south, lower\",tcp://ds1:4002,fast,96-81-2,10,0,\n"
                       "east,tcp://ds1:4003,hart,,10,120,\n");
    r = runCli(at({"station", "import", path("fleet.csv")}));
    ASSERT_EQ(r.exit, 0) << qPrintable(r.err);
    EXPECT_TRUE(r.out.contains("3 station(s) added, 0 changed, 0 as they were")) << qPrintable(r.out);
    // Importing the same file a second time must change nothing and count all three stations as
    // they were.
    r = runCli(at({"station", "import", path("fleet.csv")}));
    EXPECT_TRUE(r.out.contains("0 station(s) added, 0 changed, 3 as they were")) << qPrintable(r.out);

    // The export target is the history itself, so the tool must refuse to write it.
    r = runCli(at({"station", "export", path("h.sqlite")}));
    EXPECT_EQ(r.exit, 1) << "the export never lands on the history";
    EXPECT_TRUE(r.err.contains("would overwrite")) << qPrintable(r.err);
    // Nor on the settings file, nor the file it imports.
    write("own.ini", "[Main]\nTimeOut=150\n");
    // Export and settings name the same file; the check below reads it back byte for byte to prove
    // it was left untouched.
    r = runCli(at({"station", "export", path("own.ini"), "--settings", path("own.ini")}));
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("the CSV file " + path("own.ini") + " would overwrite the settings file")) << qPrintable(r.err);
    QFile ini(path("own.ini"));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), "[Main]\nTimeOut=150\n");
    ASSERT_EQ(runCli(at({"station", "export", path("out.csv")})).exit, 0);
    // Round trip: what export wrote, imported into a fresh history, must list exactly as the
    // source does.
    ASSERT_EQ(runCli(at({"station", "import", path("out.csv")}, path("other.sqlite"))).exit, 0);
    EXPECT_EQ(list(path("other.sqlite")), list());
    // By name the order is east, north, "south, lower", so north sits at index 1 and carries the
    // base its CSV row gave.
    EXPECT_EQ(list()[1].toObject()["name"].toString(), "north");
    EXPECT_EQ(list()[1].toObject()["base"].toString(), "2026-01-01T06:00:00Z");
}
