/*
 * Describes each quentry-cli command in one table and builds the help texts from it. The same
 * table drives how a command line is checked. ParseCommandLine walks the arguments once. The first
 * bare word becomes the command and later bare words become its arguments. Options set fields of
 * TCommandLine and its common options directly. Names of command-specific options are collected
 * and checked against the command's own option list only after the whole line is read, because
 * options may stand before the command. The first error ends the walk, and its text is left in the
 * result for the caller.
 */
#include "clioptions.h"

#include "historyreportinput.h"
#include "historytexts.h"
#include "imagedates.h"

#include <QMap>

namespace quentry::cli {
namespace {

// One row of the command table: what help prints for a command, and which options beyond the
// common ones ParseCommandLine lets it take.
struct TCommandInfo
{
    // Matched exactly and case-sensitively by find, so "Read" is not the command read.
    const char* name;
    // Printed after "Usage: quentry-cli " by CommandHelp and indented under the command list by
    // GeneralHelp.
    const char* usage;
    const char* summary;
    // Names are without the leading dashes, the same strings ParseCommandLine puts into its used
    // list, so a name spelt differently here would refuse its own option.
    QStringList options; // command options it accepts, besides the common ones
};

// The function-local static is built once, on the first call, and C++ makes that first
// initialisation thread-safe. Its order is the order GeneralHelp lists the commands.
const QList<TCommandInfo>& commands()
{
    static const QList<TCommandInfo> list = {
        {"ports", "ports", "List the serial ports present.", {}},
        {"detect", "detect",
         "Find the transmitter: identity, logger present, logger status, clock and logger configuration.", {}},
        {"read", "read [--new] [--out FILE.img] [--ascii F] [--dbf F] [--csv F] [--give-up SECONDS] [--device KEY] "
                 "[--join-anyway]",
         "Read the logger into the site history (everything, or with --new only what it lacks) and into the "
         "files asked for.",
         {"out", "ascii", "dbf", "csv", "give-up", "new", "device", "join-anyway"}},
        {"clear", "clear [--yes] [--device KEY]",
         "Clear the transmitter's logger (asks first unless --yes); the site history records the clearing first.",
         {"yes", "device"}},
        {"rtc", "rtc get | rtc set YYYY-MM-DDTHH:MM | rtc sync",
         "Read the transmitter's clock, set it, or set it to this computer's clock.", {}},
        {"config", "config get | config set MODE EXT STATUS V1 V2",
         "Read or write the logger configuration: logger mode (0-5), extended events (0-3), status "
         "handling (0-1), values 1 and 2 (0-9999).",
         {}},
        {"convert", "convert FILE.img --ascii F | --dbf F | --csv F [--read-at ISO]",
         "Export a saved log image to ASCII, dBASE or CSV (any combination).", {"ascii", "dbf", "csv", "read-at"}},
        {"info", "info FILE.img [--read-at ISO]", "Summarise a log image: rows, time span, events and errors.",
         {"read-at"}},
        {"report", "report FILE.img --pdf OUT.pdf | report --history [FILE|URL] --device KEY [--from ISO] [--to ISO] --pdf OUT.pdf | "
                   "report --fleet --from DATE --to DATE [--history FILE|URL] --pdf OUT.pdf",
         "Write the service report of a log image, or of a period of a transmitter's site history, as a PDF: "
         "data, completeness, daily volumes, events, trend; or the fleet report: the fleet's state and, per "
         "station, its coverage per day, holes, clock steps and overwrite risk over a period of days.",
         {"pdf", "device", "from", "to", "fleet", "read-at"}},
        {"decode", "decode hart HEX | decode fast HEX | decode row HEX [--page] [--read-at ISO]",
         "Decode a reply frame or a 44-byte logger row copied from the communication log.", {"page", "read-at"}},
        {"history", "history list | history show KEY | history export KEY [--from ISO] [--to ISO] --out F.img | "
                    "--ascii F | --dbf F | --csv F | history import FILE.img --device KEY [--join-anyway] [--read-at ISO] | "
                    "history sync [--to URL] | history check [FILE|URL] | history salvage FILE --to NEW",
         "The site history: its transmitters, the visits and gaps of one, any period of its rows into a file, "
         "an image file joined into it, this laptop's own history added to the team's, a look for damage, "
         "what is whole of a damaged one saved into a new one.",
         {"out", "ascii", "dbf", "csv", "from", "to", "device", "join-anyway", "read-at"}},
        {"station", "station add NAME --port NAME|URL --protocol hart|fast [--device KEY] [--every MINUTES] ... | "
                    "station set NAME ... | station remove NAME | station list | station show NAME | "
                    "station import FILE.csv | station export FILE.csv",
         "The stations a collector (quentry-collect) keeps current: each a transmitter at the end of a link, "
         "collected on a schedule; every attempt to collect one, as show lists it.",
         {"device", "every", "base", "clock-max-deviation", "retries", "retry-spacing", "slow-retry-spacing", "enable",
          "disable"}},
        {"fleet", "fleet status [--json] [--history FILE|URL]",
         "Whether the fleet needs anyone: one line per station, worst first, with its state (ok, never collected, "
         "retrying, failing, late, damaged, clock, overwrite risk) and why; the exit status as monitoring systems "
         "read it.",
         {}},
        {"simulate", "simulate --out FILE.img [--rows N --start ISO --period MIN ...]",
         "Write a generated log image, as the simulator window makes it (see simulate --help).", {}},
    };
    // Returns a reference to the static list, so the pointers find hands out stay valid for the
    // rest of the run.
    return list;
}

// Linear search through the command table by exact name.
const TCommandInfo* find(const QString& name)
{
    for (const TCommandInfo& c : commands())
        if (name == QLatin1String(c.name)) return &c;
    // Null means no such command: IsCommand says false, CommandHelp falls back to the general
    // help, and ParseCommandLine reports an unknown command.
    return nullptr;
}

const char* const kCommonHelp =
    "Options of every command:\n"
    "  --port NAME|PATH|URL  serial port (ttyUSB0, COM3, /dev/pts/7) or a network link:\n"
    "                        tcp://HOST:PORT (a serial device server, raw), rfc2217://HOST:PORT\n"
    "                        (one with Telnet Com Port Control: the line is set from here) or\n"
    "                        hart-ip://HOST[:PORT][?transport=tcp] (a HART-IP gateway, UDP and\n"
    "                        port 5094 by default; HART only); default from the settings file\n"
    "  --protocol hart|fast  link protocol; default from the settings file\n"
    "  --adapter none|usb|irda-rs232|irda-tambo\n"
    "                        what sits between port and transmitter; default from the settings file\n"
    "  --cycle MS            byte gap that ends a reply (the setup dialog's cycle time)\n"
    "  --link-latency MS     what the link adds to every answer wait and byte gap (settings\n"
    "                        file: LinkLatency=); default 300 for a network link, 0 for a\n"
    "                        serial port. Over a network link a reply always ends as soon as\n"
    "                        its frame is complete (as with --quick)\n"
    "  --address N           HART polling address 0..15 to talk to, instead of scanning 0..15\n"
    "  --quick               quick replies: end a reply as soon as its frame is complete and\n"
    "                        checks, instead of waiting for the byte gap (settings file:\n"
    "                        QuickReplies=1); a device that sends bytes after its frame is\n"
    "                        better read without it\n"
    "  --settings FILE       settings file to take the defaults from (Quentry.ini)\n"
    "  --demo                talk to a virtual transmitter started inside this process\n"
    "  --demo-rows N         rows in the virtual transmitter's logger (default 3000)\n"
    "  --log FILE            write the communication log to FILE as text\n"
    "  --history FILE|URL    the site history: a file, or a team's PostgreSQL server as\n"
    "                        postgresql://USER@HOST[:PORT]/DB (the password from PGPASSWORD or\n"
    "                        ~/.pgpass, never in the URL); default: HistoryServer= of the settings\n"
    "                        file, else HistoryFile=, else history.sqlite in $QUENTRY_SITE_DIR,\n"
    "                        else in ~/.local/share/Quentry; with --demo a private one unless this\n"
    "                        names one. A read that cannot reach the server goes into this\n"
    "                        laptop's own file (the same rules without the server), and says so\n"
    "  --no-history          leave the site history alone\n"
    "  --json                machine-readable output (detect, info, decode, rtc, config, history,\n"
    "                        station, fleet)\n"
    "  --help                this text\n"
    "  --version             the program's version\n";

// Part of the general help, and of a command's help except for ports, convert, info, decode and
// report (see the end of CommandHelp).
const char* const kExitHelp =
    "Exit status:\n"
    "  0    done; for read: the whole logger was read and nothing is missing\n"
    "  1    failed; the reason is on stderr. For read: nothing was read, or the rows read are\n"
    "       not all where they were to go (the site history or a file did not take them; stderr\n"
    "       names where they are: the history, the files, or an unsaved image)\n"
    "  2    usage error\n"
    "  3    read: the logger was read to its end but rows are missing; files written,\n"
    "       the count is on stderr\n"
    "  4    read: cut short (line lost, no reply for --give-up seconds, logger not moving\n"
    "       on); the rows read so far were written\n"
    "  5    read: the rows read are kept nowhere: neither the site history nor a file nor an\n"
    "       unsaved image in any folder took them; the count and the reasons are on stderr\n"
    "  130  interrupted by Ctrl-C, 143 by SIGTERM; a read writes the rows read so far.\n"
    "       A second Ctrl-C ends at once.\n";

// Looks the value up in lower case, so "HART" and "hart" both match; the keys of choices must
// therefore be written in lower case. On a miss, error is set and nullopt returned. The set error
// then stops the parsing loop at its next check.
std::optional<int> parseChoice(const QString& v, const QMap<QString, int>& choices, QString& error,
                               const char* what)
{
    const auto it = choices.find(v.toLower());
    if (it == choices.end()) {
        // QMap keeps its keys sorted, so the list reads alphabetically and shows aliases too; for
        // protocol it reads "fast, hart, mode3".
        error = QStringLiteral("unknown %1 '%2' (one of: %3)").arg(what, v, QStringList(choices.keys()).join(", "));
        return std::nullopt;
    }
    return *it;
}

} // namespace

// True only for a name in the command table; no options or arguments are looked at.
bool IsCommand(const QString& name) { return find(name) != nullptr; }

// Each command contributes its usage line and, indented below it, its summary; the common options
// and the exit status follow once at the end.
QString GeneralHelp()
{
    QString s = QStringLiteral("Usage: quentry-cli <command> [arguments] [options]\n\n"
                               "The service tool's core without a window. Commands:\n");
    for (const TCommandInfo& c : commands())
        s += QStringLiteral("  %1\n      %2\n").arg(QLatin1String(c.usage), QLatin1String(c.summary));
    s += QStringLiteral("\n") + QLatin1String(kCommonHelp) + QStringLiteral("\n") + QLatin1String(kExitHelp);
    return s;
}

// An unknown command name gets the general help rather than an error. The extra blocks are chosen
// by comparing the command name, so one block can serve several commands: the export options serve
// read and convert, and --read-at serves convert, info, report and history.
QString CommandHelp(const QString& command)
{
    const TCommandInfo* c = find(command);
    if (!c) return GeneralHelp();
    QString s = QStringLiteral("Usage: quentry-cli %1\n\n%2\n\n").arg(QLatin1String(c->usage), QLatin1String(c->summary));
    // The --out line is shown for convert as well, so it says itself that convert does not take
    // it.
    if (command == "read" || command == "convert")
        s += QStringLiteral("  --out FILE   the log image file (not for convert)\n"
                            "  --ascii F    fixed-width text export\n"
                            "  --dbf F      dBASE table export\n"
                            "  --csv F      CSV with a header line, for spreadsheets\n\n");
    // The %1 in this block is filled from kDatedEarlyYears, the threshold past which an image is
    // named as dated early.
    if (command == "convert" || command == "info" || command == "report" || command == "history")
        s += QStringLiteral("  --read-at ISO  the day (2026-03-01) or moment (2026-03-01T06:00) the image's rows\n"
                            "               were read: their dates are placed anew as a read then places them.\n"
                            "               Without it an image's dates are kept as stored. A program that\n"
                            "               decoded a row's stamp in its first 256 months only dated every row\n"
                            "               written after April 2021 21 years and 4 months early; such an\n"
                            "               image is named on stderr when its rows end more than %1 years\n"
                            "               before the file was written\n\n")
                 .arg(kDatedEarlyYears);
    // Only read gets --give-up, --new, --device and --join-anyway described here; the parser also
    // refuses --give-up on any other command, because it is listed only in read's options.
    if (command == "read")
        s += QStringLiteral("  --give-up S  end the read after S seconds without a good reply from the transmitter\n"
                            "               (default 60; 0: never); the rows read so far are written\n"
                            "  --new        read only the rows the site history lacks: start at the newest row it\n"
                            "               holds, prove the logger still holds that row, read on from there\n"
                            "               (a first visit reads everything)\n"
                            "  --device KEY the transmitter's key, which FAST does not tell (HART: checked against\n"
                            "               the identity detected)\n"
                            "  --join-anyway  join the rows to KEY's record even though the logger holds none of\n"
                            "               its rows and no clearing of it is recorded (over FAST such rows are\n"
                            "               otherwise not added: they may be another transmitter's); the visit\n"
                            "               records it\n\n"
                            "Every read joins the site history unless --no-history; the files hold the rows of\n"
                            "this read. Without --out, --ascii, --dbf or --csv only the history keeps them.\n\n");
    // Describes the history subcommands. The parser does not check these words; they arrive as
    // arguments after the command history.
    if (command == "history")
        s += QStringLiteral(
            "  list                   one line per transmitter: key, rows, first and last row, visits, gaps\n"
            "                         (--json: an array of {device, rows, first, last, visits, gaps})\n"
            "  show KEY               the visits and the gaps of a transmitter (--json: {visits, gaps})\n"
            "  export KEY             its rows of a period into files; --out refuses more than 12 288 rows\n"
            "    --from ISO, --to ISO   the period, both ends included, in the transmitter's time\n"
            "                           (2026-03-01 or 2026-03-01T06:00; a date alone for --to means\n"
            "                           the whole day); default: everything\n"
            "    --out, --ascii, --dbf, --csv F   as for read\n"
            "  import FILE.img --device KEY   join the rows of an image file into the record of KEY\n"
            "  sync [--to URL]        add what this laptop's own history holds and the history at URL\n"
            "                         lacks, visit by visit (default: the server of the settings\n"
            "                         file); a second sync adds nothing (--json: the counts)\n"
            "  check [FILE|URL]       look the history over (default: the usual one): its pages, its\n"
            "                         tables, and every row against its digest; names the damage (--json:\n"
            "                         {history, whole, pages, missing, rows_checked, rows_failing})\n"
            "  salvage FILE --to NEW  copy every row of a damaged history file that still reads whole, with\n"
            "                         its visit and gaps, into the new history NEW; FILE is only read\n\n"
            "KEY is the transmitter as detect shows it: manufacturer id, device type id and device id in\n"
            "decimal, joined by '-', e.g. 96-81-74565.\n"
            "A gap is a span of rows the record lacks, with its cause: 'missing' (the logger skipped those\n"
            "indexes), 'unreadable' (rows the logger has never came back readable), 'overwritten' (the\n"
            "ring went round before anyone read them) or 'cleared' (the logger was cleared before anyone\n"
            "read them). A record is kept in the order the logger wrote it; where its stamps go back or\n"
            "the clock was set, show lists a clock step (--json: clock_steps).\n\n");
    // The %1 in this block becomes kStationAttemptsShown, the number of attempts show lists.
    if (command == "station")
        s += QStringLiteral(
            "  add NAME               a new station; --port and --protocol are required, --device KEY too\n"
            "                         over FAST (HART: when given, the transmitter detected must be it)\n"
            "  set NAME               change what the options given say; --device none forgets the key\n"
            "  remove NAME            the station and its attempts (the rows it brought stay)\n"
            "  list                   one line per station (--json: an array of {name, port, protocol,\n"
            "                         address, device, every_min, clock_max_deviation_s, enabled, ...})\n"
            "  show NAME              the station and its latest %1 attempts, newest first\n"
            "  import FILE.csv        add the stations of a CSV file, or set those it names that exist;\n"
            "                         a bad line is refused with its number and nothing is taken\n"
            "  export FILE.csv        every station as the CSV file import takes\n"
            "    --port, --protocol, --adapter, --address   the link, as for read\n"
            "    --every MINUTES      collected on the grid BASE + k x MINUTES (default 60)\n"
            "    --base ISO           where the grid starts (default 1970-01-01T00:00Z: whole intervals)\n"
            "    --clock-max-deviation SECONDS   set the transmitter's clock when it is off by more;\n"
            "                         0 checks it only (default)\n"
            "    --retries N, --retry-spacing S, --slow-retry-spacing S   after a failure N quick tries\n"
            "                         S apart (default 2, 60 s), then the slow spacing (default 900 s),\n"
            "                         doubled with each further failure up to the larger of it and the\n"
            "                         interval\n"
            "    --enable, --disable  whether the collector collects it\n\n"
            "CSV columns: name,port,protocol,adapter,address,device,every_min,base,clock_max_deviation_s,\n"
            "retries,retry_spacing_s,slow_retry_spacing_s,enabled (a header line first; name, port and\n"
            "protocol required). A cell that begins with = + - @ or ' is exported after an apostrophe,\n"
            "so a spreadsheet shows it as text; import takes the apostrophe off again.\n\n")
                 .arg(kStationAttemptsShown);
    // Fleet status has its own exit codes (0 to 3), separate from kExitHelp; fleet is not among
    // the commands excluded from kExitHelp below, so its help shows both.
    if (command == "fleet")
        s += QStringLiteral(
            "  status                 a summary line first (\"FLEET WARNING - 2 of 40 late, 1 failing\"), then\n"
            "                         one line per station, worst first (--json: an array of {name, device,\n"
            "                         state, last_success, last_attempt, outcome, failures, next_due, rows,\n"
            "                         newest_row, rows_behind, overwrite_in_days, ring_rows,\n"
            "                         clock_offset_s, clock_resolution_s, drift_s_per_day, open_gaps})\n\n"
            "A station is 'overwrite risk' when its logger overwrites rows nobody collected within\n"
            "OverwriteRiskDays (default 7); 'failing' after FailingAfter failed attempts in a row (3),\n"
            "'retrying' after fewer; 'never collected' until its first success; 'late' without a\n"
            "success for LateAfterIntervals intervals (2); 'damaged' when its newest row fails its\n"
            "check; 'clock' when its clock is off by more than its --clock-max-deviation, else\n"
            "ClockWarnSeconds (60); the first that applies counts. The keys live in section [Fleet]\n"
            "of the settings file, with LoggerRows (12288: the ring of a logger no read showed; a read\n"
            "that saw the logger's layout gives ring_rows) and GapDays (30: open_gaps).\n"
            "Exit status: 0 every station collected and its last attempt a success, 1 a warning,\n"
            "2 overwrite risk or failing, 3 the status could not be told (no history, a wrong\n"
            "command or option); the first line says which (\"FLEET UNKNOWN - ...\" for 3).\n\n");
    // Explains how --device and --no-history change what a clearing records.
    if (command == "clear")
        s += QStringLiteral("  --yes        do not ask\n"
                            "  --device KEY the transmitter's key over FAST, so that its record knows of the clearing\n"
                            "               (HART: the identity detected); --no-history clears without recording\n\n");
    // The row limit is printed from THistoryReportOptions::kMaxRows through GroupedNumber, so the
    // help follows the constant the report uses.
    if (command == "report")
        s += QStringLiteral(
            "  --pdf FILE             the report to write (replaced only once it is whole)\n"
            "  --history [FILE|URL]   the rows of a period of the site history instead of an image; without\n"
            "                         one the usual history (see --history below)\n"
            "    --device KEY         the transmitter, as history list shows it (96-81-74565)\n"
            "    --from ISO, --to ISO the period, both ends included, in the transmitter's time (2026-03-01\n"
            "                         or 2026-03-01T06:00; a date alone for --to means the whole day);\n"
            "                         default: everything the history holds\n\n"
            "A report of the history takes at most %1 rows (about a year of five-minute rows); a\n"
            "longer period is refused, never cut. Every row is in the figures and in the chart.\n\n"
            "From an image the report names the file and its SHA-256; the transmitter, the link and the\n"
            "clock are not in an image. From the site history it names the transmitter by its key, the\n"
            "protocol, adapter and clock check (offset, drift) of the latest read, the period's gaps with\n"
            "their causes, and when the rows were exported; the logger configuration is not kept there.\n\n")
                 .arg(GroupedNumber(THistoryReportOptions::kMaxRows));
    // Explains --page and --read-at for decode.
    if (command == "decode")
        s += QStringLiteral("  --page       the row was read in a page (words low byte first)\n"
                            "  --read-at ISO  when the row was read (default: now): its stamp is placed in the\n"
                            "               256-month era that puts it at or before then\n\n");
    // Every command's help ends with the common options.
    s += QLatin1String(kCommonHelp);
    // These five commands touch no transmitter and do no read, so the read-oriented exit status
    // text is left off for them.
    if (command != "ports" && command != "convert" && command != "info" && command != "decode" &&
        command != "report")
        s += QStringLiteral("\n") + QLatin1String(kExitHelp);
    return s;
}

// args[0] is the program name, which is why the walk starts at 1. The returned TCommandLine
// carries either an error text or a command checked against the table; help requested returns
// before the command is checked.
TCommandLine ParseCommandLine(const QStringList& args)
{
    TCommandLine c;
    // Takes the next argument as the value and moves i past it. It does not look at whether that
    // argument starts with "--", so "--port --quick" makes "--quick" the port name. At the end of
    // the list it sets the error instead.
    auto needValue = [&](int& i, QString& into) {
        if (i + 1 >= args.size()) {
            c.error = QStringLiteral("option %1 needs a value").arg(args[i]);
            return false;
        }
        into = args[++i];
        return true;
    };
    // Collects the names of command-specific options as they are met. They can only be checked
    // once the command is known, and that word may come after them.
    QStringList used;
    int i = 1;
    // The loop stops as soon as any branch sets c.error, so only the first problem is reported.
    for (; i < args.size() && c.error.isEmpty(); ++i) {
        QString a = args[i];
        // A lone "--" is treated as an ordinary word, not as an end of options. In "history show
        // 96-81-74565" the command is history and the arguments are show and 96-81-74565.
        if (!a.startsWith(QLatin1String("--")) || a == QLatin1String("--")) {
            if (c.command.isEmpty()) c.command = a;
            else c.arguments << a;
            continue;
        }
        QString value;
        // "--port=COM3" is split here into the name port and the value COM3. Since a starts with
        // "--", any '=' found lies past position 1.
        const int eq = int(a.indexOf('='));
        bool inlineValue = false;
        if (eq > 0) {
            value = a.mid(eq + 1);
            a = a.left(eq);
            inlineValue = true;
        }
        // An inline value is used as written, even when empty ("--out=" gives an empty file name);
        // otherwise the next argument is taken through needValue.
        auto take = [&](QString& into) { return inlineValue ? (into = value, true) : needValue(i, into); };
        // Common options (help, demo, json, quick, no-history, history, port, settings, log,
        // protocol, adapter and the timing numbers) are never added to used, so every command
        // accepts them.
        const QString name = a.mid(2);
        QString v;
        if (name == "help") c.help = true;
        else if (name == "demo") c.common.demo = true;
        else if (name == "json") c.common.json = true;
        else if (name == "quick") c.common.quick = true;
        else if (name == "no-history") c.common.noHistory = true;
        else if (name == "history") {
            // The value may be left out for the usual history: the next option is no file.
            c.common.historyNamed = true;
            // Without "=", the next argument is taken as the history only when it does not start
            // with "--". "--history --pdf out.pdf" leaves history empty with historyNamed set, and
            // a bare word right after --history is always taken as its file, never as a command
            // argument.
            if (inlineValue) c.common.history = value;
            else if (i + 1 < args.size() && !args[i + 1].startsWith(QLatin1String("--"))) c.common.history = args[++i];
        }
        else if (name == "new") { c.newRows = true; used << name; }
        else if (name == "join-anyway") { c.joinAnyway = true; used << name; }
        else if (name == "fleet") { c.fleet = true; used << name; }
        else if (name == "device") { take(c.device); used << name; }
        else if (name == "from") { take(c.from); used << name; }
        else if (name == "to") { take(c.to); used << name; }
        else if (name == "yes") { c.yes = true; used << name; }
        else if (name == "enable" || name == "disable") { c.enabled = name == "enable"; used << name; }
        else if (name == "base") { take(c.base); used << name; }
        else if (name == "page") { c.pageOrder = true; used << name; }
        else if (name == "read-at") {
            // If take fails, needValue has already set the error; break leaves the loop with i
            // still on this option, which the command scan below starts from.
            if (!take(v)) break;
            used << name;
            // ParseReadAt accepts a date or a date with time; an empty result turns into the usage
            // error below.
            c.readAt = ParseReadAt(v);
            if (!c.readAt) c.error = QStringLiteral("--read-at wants a date or a date and time, such as 2026-03-01");
        }
        else if (name == "port") take(c.common.port);
        else if (name == "settings") take(c.common.settings);
        else if (name == "log") take(c.common.logFile);
        else if (name == "out") { take(c.out); used << name; }
        else if (name == "ascii") { take(c.ascii); used << name; }
        else if (name == "dbf") { take(c.dbf); used << name; }
        else if (name == "csv") { take(c.csv); used << name; }
        else if (name == "pdf") { take(c.pdf); used << name; }
        else if (name == "protocol") {
            // mode3 is another name for fast: both give 1. A bad name leaves the error set by
            // parseChoice.
            if (take(v)) c.common.protocol = parseChoice(v, {{"hart", 0}, {"fast", 1}, {"mode3", 1}}, c.error, "protocol");
        } else if (name == "adapter") {
            // modem is another name for none: both give 0.
            if (take(v))
                c.common.adapter = parseChoice(
                    v, {{"none", 0}, {"modem", 0}, {"usb", 1}, {"irda-rs232", 2}, {"irda-tambo", 3}}, c.error, "adapter");
        } else if (name == "every" || name == "clock-max-deviation" || name == "retries" || name == "retry-spacing" ||
                   name == "slow-retry-spacing") {
            // Schedule options of station. They go into used, so only station accepts them.
            if (!take(v)) break;
            used << name;
            bool ok = false;
            const int n = v.toInt(&ok);
            // || binds tighter than ?:, so every and both spacings start at 1 and the rest at 0.
            const int low = name == "every" || name.endsWith("spacing") ? 1 : 0;
            // Upper bounds: every 525600 minutes (365 days), clock-max-deviation 86400 seconds (a
            // day), retries 100, and the spacings 604800 seconds (a week).
            const int high = name == "every" ? 525600 : name == "clock-max-deviation" ? 86400 : name == "retries" ? 100 : 604800;
            // toInt fails on "10.5", on words, and on numbers beyond int, so all of these report
            // the range too. For example, "--every=0" gives "--every wants a number from 1 to
            // 525600".
            if (!ok || n < low || n > high) c.error = QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(low).arg(high);
            else if (name == "every") c.everyMinutes = n;
            else if (name == "clock-max-deviation") c.clockMaxDeviation = n;
            else if (name == "retries") c.retries = n;
            else if (name == "retry-spacing") c.retrySpacing = n;
            else c.slowRetrySpacing = n;
        } else if (name == "cycle" || name == "demo-rows" || name == "address" || name == "give-up" ||
                   name == "link-latency") {
            // Link and demo numbers are common options; of these only give-up is recorded in used,
            // which limits it to read.
            if (!take(v)) break;
            if (name == "give-up") used << name;
            bool ok = false;
            const int n = v.toInt(&ok);
            const int low = name == "demo-rows" ? 1 : 0;
            // Bounds: cycle 0..5000, address 0..15, give-up 0..86400, link-latency 0..10000, and
            // demo-rows 1..65532 (the last branch). "--address 16" reports "from 0 to 15".
            const int high = name == "cycle" ? 5000 : name == "address" ? 15 : name == "give-up" ? 86400
                             : name == "link-latency" ? 10000 : 65532;
            if (!ok || n < low || n > high) c.error = QStringLiteral("--%1 wants a number from %2 to %3").arg(name).arg(low).arg(high);
            else if (name == "cycle") c.common.cycleMs = n;
            else if (name == "link-latency") c.common.linkLatencyMs = n;
            else if (name == "address") c.common.address = n;
            else if (name == "give-up") c.giveUpSeconds = n;
            else c.common.demoRows = n;
        } else {
            // The message echoes the argument as typed, value included, such as "--colour=red".
            c.error = QStringLiteral("unknown option %1").arg(args[i]);
        }
    }
    // When a bad option comes before the command, the rest of the line is scanned for a known
    // command name, so "--bogus fleet status" still reports as fleet. Words before i need no scan:
    // a bare word there would already have become the command. Option values after i are skipped
    // unless they equal a command name.
    if (!c.error.isEmpty() && c.command.isEmpty()) {
        // The command still says how the error is told (fleet's first line and exit status),
        // wherever the bad option stands.
        for (; i < args.size(); ++i)
            if (!args[i].startsWith(QLatin1String("--")) && find(args[i])) {
                c.command = args[i];
                break;
            }
    }
    // With --help, no command is required and none is checked; the caller chooses which help to
    // show.
    if (!c.error.isEmpty() || c.help) return c;
    if (c.command.isEmpty()) {
        c.error = QStringLiteral("no command given (try --help)");
        return c;
    }
    // The command word must be in the table; the arguments after it are not checked here.
    const TCommandInfo* info = find(c.command);
    if (!info) {
        c.error = QStringLiteral("unknown command '%1' (try --help)").arg(c.command);
        return c;
    }
    // Each recorded option must appear in the command's own list, and the first that does not is
    // reported. For example, "ports --out x.img" gives "option --out does not belong to 'ports'",
    // and rtc, whose list is empty, refuses every command-specific option.
    for (const QString& u : used)
        if (!info->options.contains(u)) {
            c.error = QStringLiteral("option --%1 does not belong to '%2'").arg(u, c.command);
            return c;
        }
    return c;
}

} // namespace quentry::cli
