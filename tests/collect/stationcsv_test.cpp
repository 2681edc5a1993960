// Stations as a CSV file: what the export writes the import takes back; a header with only
// some columns takes the defaults; a bad line is refused with its number and none of the
// file is taken. And the line a link is on, which decides who takes turns.
#include "stationcsv.h"
#include "stationsetup.h"

#include <gtest/gtest.h>

using namespace quentry;
using namespace quentry::collect;

namespace {

TStation fastStation()
{
    TStation s;
    s.name = "weir 2, east";
    s.link = "rfc2217://ds1.site:4002";
    s.protocol = prt_MODE3;
    s.adapter = ach_Usb;
    s.device = TDeviceKey{96, 81, 74566};
    s.everyMinutes = 15;
    s.baseMs = QDateTime(QDate(2026, 1, 1), QTime(6, 0), Qt::UTC).toMSecsSinceEpoch();
    s.clockMaxDeviationS = 30;
    s.quickRetries = 3;
    s.quickSpacingS = 20;
    s.slowSpacingS = 600;
    s.enabled = false;
    return s;
}

} // namespace

// Three stations go out and come back through text alone. One name holds quotes that must be
// doubled and undoubled, one name starts with U+FEFF, one link starts with a space, and the FAST
// station carries every scheduling field.
TEST(StationCsv, WhatIsExportedImportsAsItWas)
{
    TStation hart;
    hart.name = "north \"upper\" basin";
    hart.link = "tcp://10.0.0.7:4001";
    hart.address = 3;
    // A name that begins with what looks like a byte order mark keeps it.
    TStation marked = hart;
    marked.name = QString(QChar(0xFEFF)) + "pump";
    marked.link = " ttyUSB0";
    std::vector<TStation> stations = {hart, marked, fastStation()};
    // The import derives lineKey from each link, so the originals get theirs the same way before
    // they are compared.
    for (TStation& s : stations) s.lineKey = LineKeyOf(s.link);

    std::vector<TStation> back;
    QString error;
    // The export feeds the import directly, and any parse error is printed with the failure.
    ASSERT_TRUE(StationsFromCsv(StationsToCsv(stations), back, error)) << qPrintable(error);
    ASSERT_EQ(back.size(), stations.size());
    // Stations are compared by position, so the import keeps the order of the lines.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_TRUE(back[i].SameSetup(stations[i])) << qPrintable(back[i].name);
}

// A cell a spreadsheet would run as a formula is written as text, and read back as it was.
TEST(StationCsv, CellsASpreadsheetWouldRunAreWrittenAsText)
{
    // Each name starts with a sign a spreadsheet treats as a formula, plus one with a leading
    // apostrophe and one plain name as controls.
    std::vector<TStation> stations;
    for (const char* name : {"=HYPERLINK(\"http://x\")", "+41 pump", "-north", "@SUM(A1)", "'quoted", "plain"}) {
        TStation s;
        s.name = QString::fromUtf8(name);
        s.link = "tcp://10.0.0.7:4001";
        s.lineKey = LineKeyOf(s.link);
        stations.push_back(s);
    }
    const QByteArray csv = StationsToCsv(stations);
    // mid(1) skips the header, and the empty piece after the last newline is skipped. The name is
    // the first cell, so an opening quote is stepped over before its first character is checked.
    for (const QByteArray& line : csv.split('\n').mid(1)) {
        if (line.isEmpty()) continue;
        const QByteArray cell = line.startsWith('"') ? line.mid(1) : line;
        EXPECT_TRUE(!QByteArray("=+-@").contains(cell.front())) << line.constData();
    }
    // The guarded cell gets one apostrophe in front and, since it holds quotes, is quoted with
    // each inner quote doubled. A name that already starts with an apostrophe gets a second one,
    // so the import can always drop exactly one. A plain name is written bare.
    EXPECT_TRUE(csv.contains("\"'=HYPERLINK(\"\"http://x\"\")\",")) << csv.constData();
    EXPECT_TRUE(csv.contains("\"''quoted\",")) << csv.constData();
    EXPECT_TRUE(csv.contains("\nplain,")) << csv.constData();
    std::vector<TStation> back;
    QString error;
    ASSERT_TRUE(StationsFromCsv(csv, back, error)) << qPrintable(error);
    ASSERT_EQ(back.size(), stations.size());
    // Equal names show that the import removes exactly the apostrophe the export added.
    for (size_t i = 0; i < back.size(); ++i) EXPECT_EQ(back[i].name, stations[i].name);
}

TEST(StationCsv, ColumnsInAnyOrderAndTheRestTakeTheirDefaults)
{
    std::vector<TStation> s;
    QString error;
    ASSERT_TRUE(StationsFromCsv("\xEF\xBB\xBFprotocol,name,port,device\r\n"
                                "hart, pump 1 ,ttyUSB0,\r\n"
                                "\r\n"
                                "FAST,\"pump 2\",hart-ip://gw:5094,96-81-7\r\n"
                                "hart,pump 3,hart-ip://gw,\n",
                                s, error) == false);
    EXPECT_EQ(error.toStdString(), "line 4: a HART-IP link carries HART only, not FAST");
    // The same rows with a TCP link for the FAST station now parse, with columns in a different
    // order from the export's.
    ASSERT_TRUE(StationsFromCsv("protocol,name,port,device\r\n"
                                "hart, pump 1 ,ttyUSB0,\r\n"
                                "\r\n"
                                "FAST,\"pump 2\",tcp://gw:4001,96-81-7\r\n",
                                s, error))
        << qPrintable(error);
    // The blank line gives no station.
    ASSERT_EQ(s.size(), 2u);
    // The spaces around " pump 1 " are trimmed from the name.
    EXPECT_EQ(s[0].name, "pump 1");
    // A bare serial name gets /dev/ in front for its line key.
    EXPECT_EQ(s[0].lineKey, "/dev/ttyUSB0");
    EXPECT_EQ(s[0].everyMinutes, 60);
    EXPECT_EQ(s[0].clockMaxDeviationS, 0) << "the clock is checked only unless asked";
    EXPECT_TRUE(s[0].enabled);
    // An empty device cell means no key, as on a HART station.
    EXPECT_FALSE(s[0].device);
    // "FAST" in capitals is accepted and maps to prt_MODE3. The device key is three numbers joined
    // by dashes.
    EXPECT_EQ(s[1].protocol, prt_MODE3);
    EXPECT_EQ(s[1].device, (TDeviceKey{96, 81, 7}));
}

TEST(StationCsv, ABadLineIsRefusedWithItsNumberAndNothingIsTaken)
{
    const QByteArray header = "name,port,protocol,device,address,every_min,enabled,base\n";
    const QByteArray good = "a,tcp://h:1,hart,,,60,yes,\n";
    // The expected text is a prefix matched with startsWith, so a case may leave off a tail such
    // as the code point named.
    struct TCase
    {
        QByteArray text;
        const char* error;
    } cases[] = {
        {"", "the file holds no header line"},
        {"name,port\n", "line 1: the header names no column protocol"},
        {"name,port,protocol,colour\n", "line 1: unknown column 'colour'"},
        {"name,port,protocol,name\n", "line 1: the column name is named twice"},
        {header + good + "b,tcp://h:2,hart\n", "line 3: 3 field(s) where the header names 8"},
        {header + good + "b,tcp://h:2,modbus,,,60,yes,\n", "line 3: --protocol is hart or fast, not 'modbus'"},
        {"name,port,protocol,adapter\nb,tcp://h:2,fast,usb via x\n",
         "line 2: --adapter is none, usb, irda-rs232 or irda-tambo, not 'usb via x'"},
        {header + good + "b,tcp://h:2,fast,,,60,yes,\n", "line 3: --device KEY is required over FAST"},
        {header + good + "b,tcp://h:2,hart,96-81,,60,yes,\n", "line 3: device: '96-81' is no transmitter key"},
        {header + good + "b,tcp://h:2,hart,,16,60,yes,\n", "line 3: --address is a HART polling address from 0 to 15"},
        {header + good + "b,tcp://h:2,hart,,,sixty,yes,\n", "line 3: every_min: 'sixty' is no whole number"},
        {header + good + "b,tcp://h:2,hart,,,0,yes,\n", "line 3: --every is from 1 to 525600 minutes"},
        {header + good + "b,tcp://h:2,hart,,,60,maybe,\n", "line 3: enabled: 'maybe' is neither yes nor no"},
        {header + good + "b,tcp://h:2,hart,,,60,yes,tomorrow\n", "line 3: base: 'tomorrow' is no date and time"},
        {header + good + "b,tcp://h,hart,,,60,yes,\n", "line 3: --port: tcp://h: no port named"},
        {header + good + "b,\"tcp://h:2,hart,,,60,yes,\n", "line 3: field 2 opens a quote that the line does not close"},
        {header + good + "b,tc\"p,hart,,,60,yes,\n", "line 3: a quote in the middle of field 2"},
        {header + good + "\"b\"x,tcp://h:2,hart,,,60,yes,\n", "line 3: text after the closing quote of field 1"},
        {header + good + "\n\na,tcp://h:2,hart,,,60,yes,\n", "line 5: the station a is on line 2 already"},
        {header + good + "b\xff,tcp://h:2,hart,,,60,yes,\n", "line 3: not UTF-8 text"},
        {header + good + ",tcp://h:2,hart,,,60,yes,\n", "line 3: a station needs a name"},
        // A mark that turns the text after it round: the name would read as another.
        {header + good + "b\xe2\x80\xaetxt.exe,tcp://h:2,hart,,,60,yes,\n",
         "line 3: a station's name holds no control or direction characters (it holds U+202E)"},
        {header + good + "b\xe2\x81\xa6,tcp://h:2,hart,,,60,yes,\n", "line 3: a station's name holds no control or direction"},
        {header + good + "b\x07,tcp://h:2,hart,,,60,yes,\n", "line 3: a station's name holds no control or direction"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // The output starts with one element, so s.empty() afterwards shows that a refused import
        // clears it rather than only adding nothing.
        std::vector<TStation> s(1);
        QString error;
        EXPECT_FALSE(StationsFromCsv(c.text, s, error));
        EXPECT_TRUE(error.startsWith(QLatin1String(c.error))) << qPrintable(error);
        EXPECT_TRUE(s.empty());
    }
}

// tcp and rfc2217 to one host and port share a key whatever the host's case. hart-ip without a
// port matches port 5094 with a query. A serial name matches its /dev/ path. Bracketed IPv6 hosts
// work too.
TEST(StationSetup, StationsOnOneDeviceServerPortOrSerialPortShareALine)
{
    struct TCase
    {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"tcp://DS1.site:4001", "rfc2217://ds1.site:4001", true},
        {"tcp://ds1.site:4001", "tcp://ds1.site:4002", false},
        {"hart-ip://gw", "hart-ip://gw:5094?transport=tcp", true},
        {"ttyUSB0", "/dev/ttyUSB0", true},
        {"ttyUSB0", "ttyUSB1", false},
        {"COM3", "COM3", true},
        {"tcp://[::1]:4001", "rfc2217://[::1]:4001", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_FALSE(LineKeyOf(c.a).isEmpty());
        EXPECT_EQ(LineKeyOf(c.a) == LineKeyOf(c.b), c.same);
    }
    // An unknown scheme gives no key at all.
    EXPECT_TRUE(LineKeyOf("ftp://x:1").isEmpty());
}

TEST(StationSetup, AChangedGridMovesTheNextDueTimeAndNothingElseOfTheSchedule)
{
    // Now is 10:20. The held station is due at 11:20 on its old 15-minute grid.
    const qint64 now = QDateTime(QDate(2026, 3, 1), QTime(10, 20), Qt::UTC).toMSecsSinceEpoch();
    TStation held = fastStation();
    held.id = 7;
    held.nextDueMs = now + 3600000;
    held.lastSuccessMs = now - 60000;
    TStation wanted = fastStation();
    wanted.everyMinutes = 60;
    // The base is 06:00, so with a 60-minute period the next point after 10:20 is 11:00, which
    // replaces 11:20. The id and the last success carry over from the held record.
    TStation s = WithSetup(held, wanted, now);
    EXPECT_EQ(s.id, 7);
    EXPECT_EQ(s.lastSuccessMs, held.lastSuccessMs);
    EXPECT_EQ(s.nextDueMs, QDateTime(QDate(2026, 3, 1), QTime(11, 0), Qt::UTC).toMSecsSinceEpoch());
    // A station that never was collected stays due, one that fails keeps its retry.
    held.nextDueMs.reset();
    EXPECT_FALSE(WithSetup(held, wanted, now).nextDueMs);
    // After two failures the due time is a retry one minute away. It is kept and not moved to the
    // grid, and the failure count stays.
    held.nextDueMs = now + 60000;
    held.failures = 2;
    EXPECT_EQ(WithSetup(held, wanted, now).nextDueMs, now + 60000);
    EXPECT_EQ(WithSetup(held, wanted, now).failures, 2);
}
