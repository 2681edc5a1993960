/*
 * Finds and opens the site history for a quentry-cli run, and words what the commands say about
 * it. TCliHistory::location picks the target from the options: a file in a private temporary
 * directory for --demo without --history, otherwise what HistoryLocationFor derives from the
 * settings file and --history. path, localPath, onServer, open and openForRead each work this out
 * again on every call. open and openForRead pass the opener's asides, notices and upgrade notes on
 * to the user, then hand back the store together with the opener's error. HistoryOption and
 * SyncHint compare against the history a command would find with no options, so a suggestion names
 * --history only when it is needed.
 */
#include "clihistory.h"

#include "clockcheck.h"
#include "historyserver.h"
#include "historytexts.h"
#include "settingsfile.h"

#include "fileclash.h"

#include <QFileInfo>
#include <cstdio>
#include <limits>

namespace quentry::cli {

QString SettingsFileOf(const TCommonOptions& options)
{
    // An empty --settings falls back to the read path of the default settings location.
    return options.settings.isEmpty() ? TSettingsLocation::Default().ReadPath() : options.settings;
}

std::unique_ptr<THistoryStore> TCliHistory::openExisting(QString& error)
{
    auto store = open(false, error);
    // With mayCreate false, a missing history comes back as null with an empty error; this turns
    // that case into a sentence, so openExisting never gives null without a reason.
    if (!store && error.isEmpty()) error = QStringLiteral("there is no site history at %1 yet").arg(path());
    return store;
}

bool KnownTransmitter(THistoryStore& store, const TDeviceKey& key, TTransmitterSummary& summary, QString& error)
{
    if (store.Transmitter(key, summary)) return true;
    // An error of the store's own wins. Only a key the store simply lacks gets the hint to list
    // the transmitters, with --history only when the list command would not find this history by
    // itself.
    error = store.LastError().isEmpty()
                ? QStringLiteral("the site history %1 holds no transmitter %2 (see 'quentry-cli history list%3')")
                      .arg(store.Where(), key.text(), HistoryOption(store.Where()))
                : store.LastError();
    return false;
}

namespace {

std::optional<qint64> periodBound(const QString& text, bool end)
{
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // The size check keeps this path to a bare date such as 2026-03-01. As a start that gives its
    // midnight in UTC; as an end, the next midnight less one, so the whole day is included.
    if (day.isValid() && text.size() == 10)
        return DateTimeToStamp(QDateTime(end ? day.addDays(1) : day, QTime(0, 0), Qt::UTC)) - (end ? 1 : 0);
    // Otherwise a full ISO date and time, in whatever zone Qt reads from the text.
    const QDateTime t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) return std::nullopt;
    return DateTimeToStamp(t);
}

} // namespace

bool PeriodOfOptions(const TCommandLine& c, qint64& from, qint64& to, QString& error)
{
    // A side left out becomes the extreme qint64 value, so it bounds nothing.
    const auto f = c.from.isEmpty() ? std::optional<qint64>(std::numeric_limits<qint64>::min()) : periodBound(c.from, false);
    const auto t = c.to.isEmpty() ? std::optional<qint64>(std::numeric_limits<qint64>::max()) : periodBound(c.to, true);
    if (!f || !t) {
        error = QStringLiteral("--from and --to want a date or a date and time, such as 2026-03-01T06:00");
        return false;
    }
    // Equal ends are allowed: a period of one instant.
    if (*f > *t) {
        error = QStringLiteral("the period ends before it starts");
        return false;
    }
    from = *f;
    to = *t;
    return true;
}

THistoryLocation TCliHistory::location()
{
    THistoryLocation l;
    // Demo rows go to the temporary file only when --history names nothing; a named history is
    // used as it stands.
    if (FOptions.demo && FOptions.history.isEmpty()) {
        // A demo keeps its rows apart from the user's own history, as it does its settings.
        if (!FDemoDir) FDemoDir = std::make_unique<QTemporaryDir>();
        l.commandLine = FDemoDir->filePath(QLatin1String(kHistoryFileName));
        return l;
    }
    return HistoryLocationFor(SettingsFileOf(FOptions), FOptions.history);
}

// The password is masked for messages; open uses the unmasked target.
QString TCliHistory::path() { return WithoutPassword(location().Target()); }

QString TCliHistory::localPath() { return location().LocalPath(); }

bool TCliHistory::onServer() { return location().NamesServer(); }

std::unique_ptr<THistoryStore> TCliHistory::open(bool mayCreate, QString& error)
{
    THistoryOpening o = OpenHistoryAt(location().Target(), mayCreate);
    if (!o.aside.isEmpty()) {
        // With no feedback the aside goes straight to stderr, so it is never lost.
        if (FFeedback) FFeedback->note(QStringLiteral("quentry-cli: ") + o.aside);
        else std::fprintf(stderr, "quentry-cli: %s\n", o.aside.toLocal8Bit().constData());
    }
    sayUpgraded(o.upgraded);
    error = o.error;
    return std::move(o.store);
}

void TCliHistory::sayUpgraded(const QStringList& notes)
{
    // Without feedback the upgrade notes are dropped, unlike the asides.
    if (FFeedback)
        for (const QString& n : notes) FFeedback->note(QStringLiteral("quentry-cli: ") + n);
}

int DamagedRowsStatus(const THistoryStore& store, TTerminalFeedback& f)
{
    const std::vector<TDamagedRow> rows = store.DamagedRows();
    if (rows.empty()) return 0;
    f.note(QStringLiteral("quentry-cli: ") + DamagedRowsText(store.Where(), rows) + QStringLiteral("; ") +
           HistoryRepairAdvice(store.Where()));
    return 1;
}

QString HistoryOption(const QString& where)
{
    // What a command given no --history finds here: the settings and the site directory
    // of this environment.
    const THistoryLocation usual = HistoryLocationFor(SettingsFileOf({}));
    const QString found = WithoutPassword(usual.Target());
    // A server URL is compared as text with the masked usual target. A file is compared with
    // SameFile, and only when the usual location is itself no server.
    if (THistoryServer::IsUrl(where) ? where == found : !usual.NamesServer() && SameFile(where, found)) return {};
    return QStringLiteral(" --history ") + ShellWord(where);
}

QString SyncHint(const QString& localFile, const QString& server)
{
    // The sync reads the laptop's file its --history names, or finds by itself.
    const THistoryLocation usual = HistoryLocationFor(SettingsFileOf({}));
    // The --history part is left out when the file is the one a sync finds by itself.
    const QString from = SameFile(localFile, usual.LocalPath()) ? QString()
                                                                  : QStringLiteral(" --history ") + ShellWord(localFile);
    return QStringLiteral("'quentry-cli history sync%1 --to %2' adds them to the team's later").arg(from, ShellWord(server));
}

std::unique_ptr<THistoryStore> TCliHistory::openForRead(TTerminalFeedback& f, QString& error)
{
    const THistoryLocation l = location();
    const QString server = WithoutPassword(l.Target());
    const QString local = l.LocalPath();
    // The callback copies the two texts but holds f by reference, so f must outlive any call the
    // opener makes to it.
    THistoryOpening o = OpenHistoryForRead(l, [&f, server, local](const QString& text) {
        f.note(QStringLiteral("quentry-cli: ") + text + QStringLiteral("; ") + SyncHint(local, server));
    });
    if (!o.aside.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + o.aside);
    if (!o.notice.isEmpty()) f.note(QStringLiteral("quentry-cli: ") + o.notice + QStringLiteral("; ") + SyncHint(local, server));
    for (const QString& n : o.upgraded) f.note(QStringLiteral("quentry-cli: ") + n);
    error = o.error;
    return std::move(o.store);
}

TClockCheck CheckClockOf(TCliLink& link, THistoryStore* history, const std::optional<TDeviceKey>& key)
{
    // The settings file is read again on each call, for ClockWarnSeconds only.
    return CheckClock(link.line.access, link.line.detection.RtcRead, link.line.settings.RtcValue, history, key,
                      ReadSettingsFile(SettingsFileOf(link.options())).ClockWarnSeconds,
                      QStringLiteral("with 'quentry-cli rtc sync'"));
}

} // namespace quentry::cli
