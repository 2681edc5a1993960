/*
 * Runs the site history dialog: a transmitter list over the history store, tabs showing the
 * visits, gaps and clock steps of the chosen transmitter, and a period set with two editors that
 * drives trend, export and report. Choosing a transmitter (transmitterChosen) refreshes the three
 * record models and the summary, then proposes a period that SetPeriod applies and counts at once.
 * Edits to the editors are recounted by a single-shot timer instead. Each action first checks the
 * period with periodRows, then setBusy locks the window while a TStepProgress serves the event
 * loop, and sayDamagedRows reports rows newly found failing their check. Import and sync reload
 * the transmitter list and choose a key again, because the store may have changed under it.
 */
#include "sitehistorydialog.h"

#include "asciiexport.h"
#include "columnfit.h"
#include "csvexport.h"
#include "dbaseexport.h"
#include "historyimport.h"
#include "historyperiod.h"
#include "historyreportinput.h"
#include "historytexts.h"
#include "imagedatesquestion.h"
#include "imagefile.h"
#include "logrecord.h"
#include "messageservice.h"
#include "quentryversion.h"
#include "servicereportaction.h"
#include "trendform.h"
#include "wire/datetime.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace quentry {
namespace {

// Used as the window title prefix and as the caption of every progress and message box this dialog
// shows.
const char* const kCaption = "Site History";
// Minute resolution, which is why PeriodTo adds 59 seconds to cover its whole minute.
const QString kStampFormat = QStringLiteral("yyyy-MM-dd HH:mm");
// Each edit restarts the timer, so the period is counted once, this long after the last change,
// and not on every keystroke.
constexpr int kCountDelayMs = 200;
// A period proposed when a transmitter is chosen: its last month.
constexpr int kProposedDays = 31;

// A read-only table with whole-row single selection. The last column stretches unless the caller
// turns that off, as the transmitter table does.
QTableView* makeTable(const char* name, QAbstractItemModel* model, QWidget* parent)
{
    auto* v = new QTableView(parent);
    v->setObjectName(QLatin1String(name));
    v->setModel(model);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setAlternatingRowColors(true);
    v->verticalHeader()->hide();
    // Row height is the font height plus 6 px, with the row-number header hidden.
    v->verticalHeader()->setDefaultSectionSize(v->fontMetrics().height() + 6);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setStretchLastSection(true);
    return v;
}

// Both period editors share this set-up, so they show and return stamps the same way.
QDateTimeEdit* makeEditor(const char* name, QWidget* parent)
{
    auto* e = new QDateTimeEdit(parent);
    e->setObjectName(QLatin1String(name));
    // Stamps carry no time zone: the editors show them as they are.
    e->setTimeSpec(Qt::UTC);
    e->setDisplayFormat(kStampFormat);
    e->setCalendarPopup(true);
    return e;
}

// With auto-default off, Enter pressed in an editor does not press one of these buttons.
QPushButton* makeButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// RowStamp takes a row, so the time is put into an otherwise default row to get its stamp. This
// turns the trend form's bounds into the stamps reportOf expects.
qint64 stampOfTime(TDateTime t)
{
    THART_PAS_LOG_Row r;
    r.datetime = t;
    return RowStamp(r);
}

// The file dialog texts for one export kind.
struct TExportKind
{
    const char* caption;
    const char* filter;
    const char* suffix;
};
// Indexed by int(TExport), so the order must stay Image, Ascii, Dbase, Csv. ImportImageClick also
// reuses entry 0's filter.
const TExportKind kExports[] = {
    {"Saving Logger Image File", "Logger Image files (*.img);;All files (*.*)", "img"},
    {"Saving ASCII Text File", "Text files (*.txt);;All files (*.*)", "txt"},
    {"Saving Database", "DBase files (*.dbf);;All files (*.*)", "dbf"},
    {"Saving CSV File", "CSV files (*.csv);;All files (*.*)", "csv"},
};


// The progress dialog of one long step of this dialog, shown while the object lives.
class TStepProgress
{
public:
    // FContext and FClock are declared before FProgress, so they are built before it is given
    // them. The clock is started before the box shows.
    TStepProgress(TOperationContext context, const QString& text, int maximum = 100)
        : FContext(std::move(context)), FProgress(FContext, FClock)
    {
        FClock.Start();
        TProgressOptions o;
        o.caption = QLatin1String(kCaption);
        o.text = text;
        o.maximum = maximum;
        FProgress.Show(o);
    }
    // Row i of a loop done: position i + 1, the event loop served now and then.
    void AfterRow(int i)
    {
        // Position is i + 1 so the bar is full after the last row of a loop with the maximum as
        // its count.
        FProgress.SetPosition(i + 1);
        FProgress.AfterRow(i);
    }
    // done of total as a percentage, the event loop served.
    void Percent(qint64 done, qint64 total)
    {
        // Total is clamped to at least 1, so a zero total gives 0 rather than a division by zero.
        // Example: done 250 of 1000 sets position 25.
        FProgress.SetPosition(int(done * 100 / qMax<qint64>(1, total)));
        FProgress.ProcessEvents();
    }
    void Hide() { FProgress.Hide(); }

private:
    TOperationContext FContext;
    TElapsedClock FClock;
    TRowLoopProgress FProgress;
};

} // namespace

// The models are parented to the dialog, and the trend store reports through the message service.
// When the list has rows, selecting row 0 goes through the currentRowChanged connection made in
// buildWindow. An empty list calls transmitterChosen(-1) directly, to show the empty text and
// disable the period's actions.
TSiteHistoryDialog::TSiteHistoryDialog(const TParts& parts, QWidget* parent)
    : QDialog(parent), FParts(parts), FTransmitters(this), FVisits(this), FGaps(this), FSteps(this), FTrendStore(&parts.messages)
{
    setObjectName(QStringLiteral("SiteHistoryDialog"));
    setWindowTitle(QStringLiteral("%1 - %2").arg(QLatin1String(kCaption), FParts.store.Where()));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FCountLater.setSingleShot(true);
    FCountLater.setInterval(kCountDelayMs);
    connect(&FCountLater, &QTimer::timeout, this, &TSiteHistoryDialog::countPeriod);
    buildWindow();
    FTransmitters.SetStore(&FParts.store);
    if (FTransmitters.rowCount() > 0) FTransmitterView->selectRow(0);
    else transmitterChosen(-1);
    // This comes after the choice so that a list error replaces the summary transmitterChosen just
    // wrote.
    if (!FTransmitters.Error().isEmpty()) FSummary->setText(FTransmitters.Error());
}

TSiteHistoryDialog::~TSiteHistoryDialog() = default;

// Creates every widget with an object name, lays them out and connects them. It must run before
// the list is filled, because the constructor selects through these views.
void TSiteHistoryDialog::buildWindow()
{
    auto* listBox = new QGroupBox(QStringLiteral("Transmitters"), this);
    FTransmitterView = makeTable("TableTransmitters", &FTransmitters, listBox);
    // The key takes what is left: the counts stay next to it.
    FTransmitterView->horizontalHeader()->setStretchLastSection(false);
    // Only the key column takes the spare width.
    FTransmitterView->horizontalHeader()->setSectionResizeMode(TTransmitterListModel::Key, QHeaderView::Stretch);
    auto* listLayout = new QVBoxLayout(listBox);
    listLayout->setContentsMargins(6, 4, 6, 6);
    listLayout->addWidget(FTransmitterView);

    FSummary = new QLabel(this);
    FSummary->setObjectName(QStringLiteral("LabelSummary"));
    FSummary->setWordWrap(true);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("TabsRecord"));
    FVisitView = makeTable("TableVisits", &FVisits, tabs);
    FGapView = makeTable("TableGaps", &FGaps, tabs);
    FStepView = makeTable("TableClockSteps", &FSteps, tabs);
    // One column fitter per record table, with the columns it keeps in sight. transmitterChosen
    // refits them after every choice.
    FFits = {new TColumnFit(FVisitView, {TVisitListModel::Link, TVisitListModel::Ended, TVisitListModel::Clock}),
             new TColumnFit(FGapView, {TGapListModel::Cause}),
             new TColumnFit(FStepView, {TClockStepListModel::What})};
    tabs->addTab(FVisitView, QStringLiteral("Visits"));
    tabs->addTab(FGapView, QStringLiteral("Gaps"));
    tabs->addTab(FStepView, QStringLiteral("Clock Steps"));

    auto* periodBox = new QGroupBox(QStringLiteral("Period (the transmitter's time)"), this);
    FFrom = makeEditor("DateTimeFrom", periodBox);
    FTo = makeEditor("DateTimeTo", periodBox);
    FPeriodRows = new QLabel(periodBox);
    FPeriodRows->setObjectName(QStringLiteral("LabelPeriodRows"));
    FWhole = makeButton(QStringLiteral("Whole Record"), "ButtonWholeRecord", periodBox);
    FTrend = makeButton(QStringLiteral("Show Trend"), "ButtonHistoryTrend", periodBox);
    FExport = makeButton(QStringLiteral("Export..."), "ButtonHistoryExport", periodBox);
    FReport = makeButton(QStringLiteral("Service Report..."), "ButtonHistoryReport", periodBox);
    auto* menu = new QMenu(FExport);
    menu->setObjectName(QStringLiteral("MenuHistoryExport"));
    // The Export button's menu entries, each tied to the TExport it starts.
    const struct
    {
        const char* text;
        const char* name;
        TExport what;
    } items[] = {{"Image File...", "ActionExportImage", TExport::Image},
                 {"ASCII File...", "ActionExportAscii", TExport::Ascii},
                 {"DBASE Table...", "ActionExportDbase", TExport::Dbase},
                 {"CSV File...", "ActionExportCsv", TExport::Csv}};
    for (const auto& item : items) {
        QAction* a = menu->addAction(QLatin1String(item.text));
        a->setObjectName(QLatin1String(item.name));
        // Copied into a local so that each lambda captures its own kind by value.
        const TExport what = item.what;
        connect(a, &QAction::triggered, this, [this, what] { ExportClick(what); });
    }
    FExport->setMenu(menu);
    auto* period = new QGridLayout(periodBox);
    period->setContentsMargins(6, 4, 6, 6);
    period->addWidget(new QLabel(QStringLiteral("From:"), periodBox), 0, 0);
    period->addWidget(FFrom, 0, 1);
    period->addWidget(new QLabel(QStringLiteral("To:"), periodBox), 0, 2);
    period->addWidget(FTo, 0, 3);
    period->addWidget(FWhole, 0, 4);
    period->addWidget(FPeriodRows, 0, 5);
    period->setColumnStretch(5, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(FTrend);
    actions->addWidget(FExport);
    actions->addWidget(FReport);
    actions->addStretch(1);
    period->addLayout(actions, 1, 0, 1, 6);

    FImport = makeButton(QStringLiteral("Import Image..."), "ButtonHistoryImport", this);
    FImport->setToolTip(QStringLiteral("Joins the rows of a log image file to a transmitter's record"));
    FSync = makeButton(QStringLiteral("Sync..."), "ButtonHistorySync", this);
    FSync->setToolTip(QStringLiteral("Adds what this laptop read while the team's server was away to the server"));
    // The Sync button shows only when a sync function was given.
    FSync->setVisible(bool(FParts.sync));
    QPushButton* close = makeButton(QStringLiteral("Close"), "ButtonClose", this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FImport);
    bottom->addWidget(FSync);
    bottom->addStretch(1);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listBox, 2);
    layout->addWidget(FSummary);
    layout->addWidget(tabs, 3);
    layout->addWidget(periodBox);
    layout->addLayout(bottom);
    // Because sizeHint is at least 900 by 600, the dialog opens at least that large.
    resize(sizeHint());

    // An invalid current index, as when the list is emptied, becomes row -1, which means no
    // transmitter.
    connect(FTransmitterView->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { transmitterChosen(current.isValid() ? current.row() : -1); });
    // Either editor changing restarts the single-shot count timer.
    connect(FFrom, &QDateTimeEdit::dateTimeChanged, this, [this] { FCountLater.start(); });
    connect(FTo, &QDateTimeEdit::dateTimeChanged, this, [this] { FCountLater.start(); });
    connect(FWhole, &QPushButton::clicked, this, &TSiteHistoryDialog::WholeRecordClick);
    connect(FTrend, &QPushButton::clicked, this, &TSiteHistoryDialog::ShowTrendClick);
    connect(FReport, &QPushButton::clicked, this, &TSiteHistoryDialog::ServiceReportClick);
    connect(FImport, &QPushButton::clicked, this, &TSiteHistoryDialog::ImportImageClick);
    connect(FSync, &QPushButton::clicked, this, &TSiteHistoryDialog::SyncClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- choosing ----------------------------------------------------------------------------

bool TSiteHistoryDialog::SelectTransmitter(const TDeviceKey& key)
{
    // RowOf gives a negative row when the key is not in the list, and then nothing is selected.
    const int row = FTransmitters.RowOf(key);
    if (row < 0) return false;
    FTransmitterView->selectRow(row);
    transmitterChosen(row); // selecting the row already chosen changes nothing
    return true;
}

// Only the device key of the chosen summary is given out.
std::optional<TDeviceKey> TSiteHistoryDialog::SelectedTransmitter() const
{
    return FChosen ? std::optional(FChosen->device) : std::nullopt;
}

// Clears the choice first, so a row out of range leaves nothing chosen and the tabs empty.
void TSiteHistoryDialog::transmitterChosen(int row)
{
    FChosen.reset();
    if (row >= 0 && row < FTransmitters.rowCount()) {
        // The list leaves out the rows of the gaps by cause; the transmitter's own line has them.
        TTransmitterSummary s = FTransmitters.At(row);
        FParts.store.Transmitter(s.device, s);
        FChosen = s;
    }
    const TTransmitterSummary* s = FChosen ? &*FChosen : nullptr;
    // All three models get the same summary pointer. A null pointer empties them.
    FVisits.SetTransmitter(&FParts.store, s);
    FGaps.SetTransmitter(&FParts.store, s);
    FSteps.SetTransmitter(&FParts.store, s);
    // Column widths follow the new contents of the list and of the record tables.
    FTransmitterView->resizeColumnsToContents();
    for (TColumnFit* fit : FFits) fit->Refit();
    FSummary->setText(s ? s->device.text() + QStringLiteral(": ") + HistoryMemoLine(s).mid(14)
                        : QStringLiteral("The site history holds no transmitter yet: every read adds to it, and "
                                         "Import Image... joins a saved image."));
    // Actions are enabled or disabled before the early return, so a transmitter without rows
    // leaves the editors and action buttons disabled.
    enableActions();
    // With no rows the count label is cleared, and the editors keep their last values while
    // disabled.
    if (!s || s->rows == 0) {
        FPeriodRows->clear();
        return;
    }
    const QDateTime last = StampToDateTime(*s->last);
    const QDateTime first = StampToDateTime(*s->first);
    // This relies on first and last being set whenever rows is above zero. The proposal is the
    // last 31 days, but not earlier than the first row. Example: last 40 days after first gives
    // from = last minus 31 days, while last 10 days after first gives from = first.
    SetPeriod(qMax(first, last.addDays(-kProposedDays)), last);
}

// Both ends are rebuilt as UTC with the same date and time figures, so they are not shifted into
// the editors' time spec.
void TSiteHistoryDialog::SetPeriod(const QDateTime& from, const QDateTime& to)
{
    FFrom->setDateTime(QDateTime(from.date(), from.time(), Qt::UTC));
    FTo->setDateTime(QDateTime(to.date(), to.time(), Qt::UTC));
    // Setting the editors started the delayed count. Stopping it and counting now gives one
    // immediate count instead.
    FCountLater.stop();
    countPeriod();
}

// Does nothing unless both ends of the record are known.
void TSiteHistoryDialog::WholeRecordClick()
{
    if (FChosen && FChosen->first && FChosen->last)
        SetPeriod(StampToDateTime(*FChosen->first), StampToDateTime(*FChosen->last));
}

// The stamp of the From editor's minute, with seconds zero.
qint64 TSiteHistoryDialog::PeriodFrom() const { return DateTimeToStamp(FFrom->dateTime()); }

// The editors show minutes: the end takes its whole minute.
qint64 TSiteHistoryDialog::PeriodTo() const { return DateTimeToStamp(FTo->dateTime()) + 59; }

// Recomputes from the editors on each call and writes the result, or the reason there is none, to
// the label.
void TSiteHistoryDialog::countPeriod()
{
    if (!FChosen) return;
    qint64 count = 0;
    // An inverted period is caught before the store is asked.
    if (PeriodFrom() > PeriodTo()) FPeriodRows->setText(QStringLiteral("the period ends before it starts"));
    else if (!FParts.store.CountRows(FChosen->device, PeriodFrom(), PeriodTo(), count))
        FPeriodRows->setText(FParts.store.LastError());
    else
        FPeriodRows->setText(QStringLiteral("%1 row(s) in the period%2")
                                 .arg(GroupedNumber(count))
                                 .arg(count > kMostRows ? QStringLiteral(" (a trend or an image takes 12 288)")
                                                        : QString()));
}

// ---- the period's rows -----------------------------------------------------------------

TOperationContext TSiteHistoryDialog::context()
{
    // Only Feedback is set, so every operation reports through the message service.
    TOperationContext c;
    c.Feedback = &FParts.messages;
    return c;
}

// Only the editors and the period actions depend on rows. Import, Sync and Close are left as they
// are.
void TSiteHistoryDialog::enableActions()
{
    const bool rows = FChosen && FChosen->rows > 0;
    for (QWidget* w : std::initializer_list<QWidget*>{FFrom, FTo, FWhole, FTrend, FExport, FReport}) w->setEnabled(rows);
}

// Disables every push button, Close included, plus the transmitter list. Leaving the busy state
// enables them all, then enableActions disables the period actions again when there are no rows.
void TSiteHistoryDialog::setBusy(bool busy)
{
    // While rows come from the history the event loop runs: nothing else may start.
    for (QWidget* w : findChildren<QPushButton*>()) w->setEnabled(!busy);
    FTransmitterView->setEnabled(!busy);
    if (!busy) enableActions();
}

// Checks in order: a chosen transmitter, the period's direction, the store's count, an empty
// period, and then `most`. Each failure shows a box, except the first. tooMany's %1 takes the
// grouped count.
std::optional<qint64> TSiteHistoryDialog::periodRows(qint64 most, const QString& tooMany)
{
    if (!FChosen) return std::nullopt;
    if (PeriodFrom() > PeriodTo()) {
        FParts.messages.error(QStringLiteral("The period ends before it starts."));
        return std::nullopt;
    }
    qint64 count = 0;
    if (!FParts.store.CountRows(FChosen->device, PeriodFrom(), PeriodTo(), count)) {
        FParts.messages.error(FParts.store.LastError());
        return std::nullopt;
    }
    if (count == 0) {
        FParts.messages.error(QStringLiteral("The record of %1 holds no row in that period.").arg(FChosen->device.text()));
        return std::nullopt;
    }
    if (count > most) {
        FParts.messages.error(tooMany.arg(GroupedNumber(count)));
        return std::nullopt;
    }
    return count;
}

// Empties the target first. The loop bound kLogArrayRows caps what is added even if the period
// yields more, and Next returning null ends the loop early. When the period reports an error, the
// store is emptied again so that no partial load remains.
bool TSiteHistoryDialog::loadPeriod(qint64 count, TLogStore& into)
{
    into.Clear();
    THistoryPeriod period(FParts.store, FChosen->device, PeriodFrom(), PeriodTo());
    TStepProgress progress(context(), QStringLiteral("Reading %1 row(s) from the site history ...").arg(GroupedNumber(count)),
                           int(count));
    // Every row that passes its check; one that fails is left out and named afterwards.
    for (int i = 0; i < kLogArrayRows; ++i) {
        const THART_PAS_LOG_Row* row = period.Next();
        if (!row) break;
        into.Log_AddToArray(*row);
        progress.AfterRow(i);
    }
    progress.Hide();
    if (period.Error().isEmpty()) return true;
    into.Clear();
    FParts.messages.error(period.Error());
    return false;
}

// Shows a box only when the number of damaged rows differs from the number last shown, so reading
// the same period again does not repeat it.
void TSiteHistoryDialog::sayDamagedRows()
{
    const std::vector<TDamagedRow> rows = FParts.store.DamagedRows();
    if (rows.size() == FDamagedSaid) return;
    FDamagedSaid = rows.size();
    FParts.messages.show({QMessageBox::Warning, QLatin1String(kCaption),
                          DamagedRowsText(FParts.store.Where(), rows) + QStringLiteral(".\r") +
                              HistoryRepairAdvice(FParts.store.Where()) + QLatin1Char('.'),
                          QMessageBox::Ok, QMessageBox::NoButton, TCentre::MainWindow});
}

// Runs the chosen period's rows through loadPeriod into FTrendStore and converts them for the
// trend form.
void TSiteHistoryDialog::ShowTrendClick()
{
    const auto count = periodRows(kMostRows, QStringLiteral("The period holds %1 rows, and the trend shows at most 12 288: "
                                                            "choose a shorter period."));
    if (!count) return;
    setBusy(true);
    const bool loaded = loadPeriod(*count, FTrendStore);
    sayDamagedRows();
    // The table is marked stale before conversion so that it is rebuilt from the store just
    // loaded.
    FTrendTable.SetStale();
    if (loaded && FTrendTable.ConvertToTable(FTrendStore, context())) {
        TTrendForm form(FParts.messages, FParts.showTable, this);
        form.SetDataSet(&FTrendTable.Model());
        // Runs while the form is open and the dialog busy, because the form is shown with exec.
        // The form's bounds are turned into stamps for reportOf.
        form.OnServiceReport = [this](TDateTime begin, TDateTime end) { reportOf(stampOfTime(begin), stampOfTime(end)); };
        FParts.messages.exec(form, TCentre::MainWindow);
    }
    // The dialog is unlocked only after the form closes.
    setBusy(false);
}

QString TSiteHistoryDialog::proposedName() const { return proposedName(PeriodFrom(), PeriodTo()); }

// Only the date of each end is used, so a period within one day names the same date twice. Callers
// make sure FChosen is set.
QString TSiteHistoryDialog::proposedName(qint64 from, qint64 to) const
{
    return QStringLiteral("%1_%2_%3")
        .arg(FChosen->device.text(), StampToDateTime(from).date().toString(Qt::ISODate),
             StampToDateTime(to).date().toString(Qt::ISODate));
}

// Only image export is limited to kMostRows. The other kinds take any count.
void TSiteHistoryDialog::ExportClick(TExport what)
{
    const bool image = what == TExport::Image;
    const auto count =
        periodRows(image ? qint64(kMostRows) : std::numeric_limits<qint64>::max(),
                   QStringLiteral("The period holds %1 rows, and an image file holds at most 12 288: choose a shorter "
                                  "period, or export it to ASCII, dBASE or CSV."));
    if (!count) return;
    const TExportKind& kind = kExports[int(what)];
    TFileDialogRequest r;
    r.caption = QLatin1String(kind.caption);
    r.filter = QLatin1String(kind.filter);
    r.defaultSuffix = QLatin1String(kind.suffix);
    r.confirmOverwrite = true;
    r.directory = FParts.messages.fileDialogFolder();
    // Proposed as the period's name plus the kind's suffix, in the message service's file dialog
    // folder.
    r.fileName = proposedName() + QLatin1Char('.') + r.defaultSuffix;
    const QString path = FParts.messages.getSaveFileName(r);
    if (path.isEmpty()) return;
    FParts.messages.noteFileUsed(path);

    setBusy(true);
    const TOperationContext c = context();
    TFileResult result;
    QString pageError;
    // The image path loads the period into a local store, then saves it.
    if (image) {
        TLogStore rows(&FParts.messages);
        if (loadPeriod(*count, rows)) result = SaveImage(path, rows, c);
    } else {
        // The rows go from the history to the file a page at a time: how many pass their
        // check is known first, and a page that does not come leaves the file out.
        THistoryPeriod period(FParts.store, FChosen->device, PeriodFrom(), PeriodTo());
        qint64 whole = 0;
        TOperationContext rows = c;
        // The writers can ask the period for its error when rows fail.
        rows.RowsFailed = [&period] { return period.Error(); };
        const auto record = [&period](int i) { return LogRecordFromRow(period.RowAt(i)); };
        // CountWhole counts first. If it fails, no writer runs and the box says nothing was
        // written.
        if (!period.CountWhole(whole)) {
            pageError = period.Error();
        } else if (what == TExport::Ascii) {
            // ASCII takes the rows themselves, while dBASE and CSV take records made from them.
            // Each asks the period for row i up to whole.
            result = ExportAscii(path, int(whole), [&period](int i) -> const THART_PAS_LOG_Row& { return period.RowAt(i); },
                                 rows);
        } else if (what == TExport::Dbase) {
            result = ExportDbase(path, int(whole), record, rows);
        } else {
            result = ExportCsv(path, int(whole), record, rows);
        }
    }
    // Damaged rows are reported after either path.
    sayDamagedRows();
    if (!pageError.isEmpty()) {
        FParts.messages.error(pageError + QStringLiteral("\nNothing was written."));
    } else if (result.ok && !result.canceled) {
        FParts.messages.show({QMessageBox::Information, QLatin1String(kCaption),
                              QStringLiteral("%1 row(s) of %2 written to %3.")
                                  .arg(GroupedNumber(result.records), FChosen->device.text(), path),
                              QMessageBox::Ok, QMessageBox::NoButton, TCentre::MainWindow});
    }
    setBusy(false);
}

// ---- the service report --------------------------------------------------------------------

void TSiteHistoryDialog::ServiceReportClick()
{
    // Uses the editors' period, while the trend form passes its own bounds to reportOf.
    if (FChosen) reportOf(PeriodFrom(), PeriodTo());
}

// The progress callback always returns true, so reading never stops on the callback's account. On
// failure a box gives the reason. Otherwise the report action asks for a file, proposing the
// period's name with .pdf. Write's result is not used here.
void TSiteHistoryDialog::reportOf(qint64 from, qint64 to)
{
    if (!FChosen) return;
    TStepProgress progress(context(), QStringLiteral("Reading the period from the site history ..."));
    THistoryReportOptions options;
    options.progress = [&progress](qint64 done, qint64 total) {
        progress.Percent(done, total);
        return true;
    };
    const THistoryReportInput in = ReportInputFromHistory(FParts.store, FChosen->device, from, to, options);
    progress.Hide();
    sayDamagedRows();
    if (!in.ok) {
        FParts.messages.error(QStringLiteral("No service report: %1.").arg(in.error));
        return;
    }
    FParts.report.Write(in.rows, in.visit, proposedName(from, to) + QStringLiteral(".pdf"));
}

// ---- importing an image -------------------------------------------------------------------

void TSiteHistoryDialog::ImportImageClick()
{
    // Opens an image into a temporary store and warns with any note. It then asks whether to place
    // the rows anew and which transmitter they belong to, imports them with a visit, reloads the
    // list and chooses the key again.
    TFileDialogRequest r;
    r.mode = TFileDialogRequest::TMode::Open;
    r.caption = QStringLiteral("Importing Logger Image File");
    r.filter = QLatin1String(kExports[0].filter);
    r.defaultSuffix = QStringLiteral("img");
    r.directory = FParts.messages.fileDialogFolder();
    const QString path = FParts.messages.getOpenFileName(r);
    if (path.isEmpty()) return;
    FParts.messages.noteFileUsed(path);
    TLogStore rows(&FParts.messages);
    const TFileResult loaded = LoadImage(path, rows, context());
    if (!loaded.ok) {
        // A failed load with an empty error ends without a box.
        if (!loaded.error.isEmpty()) FParts.messages.error(QStringLiteral("%1 is not a usable log image: %2").arg(path, loaded.error));
        return;
    }
    if (!loaded.note.isEmpty())
        FParts.messages.show({QMessageBox::Warning, QLatin1String(kCaption), QStringLiteral("%1: %2.").arg(path, loaded.note),
                              QMessageBox::Ok, QMessageBox::NoButton, TCentre::MainWindow});
    // Rows dated in the wrong era go in placed anew, when the engineer says so, and the
    // visit records against what; else as stored.
    const std::optional<TDateTime> readAt = AskPlacingAnew(FParts.messages, path, rows);
    // An image file does not say whose rows it holds.
    const std::optional<TDeviceKey> key =
        FParts.askTransmitter ? FParts.askTransmitter(QFileInfo(path).fileName(), FChosen ? FChosen->device.text() : QString())
                              : std::nullopt;
    // With no key, from cancelling or from no ask function, nothing is imported and the loaded
    // rows are dropped.
    if (!key) return;
    TVisitStart visit;
    visit.device = *key;
    // The visit is stamped with the current UTC time and this program's version.
    visit.started = QDateTime::currentDateTimeUtc();
    visit.programVersion = QStringLiteral(QUENTRY_VERSION);
    // A stated reference is set only when the rows were placed anew, at the time the engineer
    // gave.
    if (readAt) visit.reference = TStampReference{StampOf(*readAt), TReferenceSource::Stated};
    setBusy(true);
    const TImportResult result = ImportRows(FParts.store, rows, visit, QFileInfo(path).fileName());
    // The list is reloaded whether or not the import worked. Resetting FChosen before
    // setBusy(false) keeps enableActions from using the old choice until SelectTransmitter chooses
    // again, and if the key is not listed nothing stays chosen.
    FTransmitters.SetStore(&FParts.store);
    FChosen.reset();
    setBusy(false);
    SelectTransmitter(*key);
    if (!result.ok) {
        FParts.messages.error(QStringLiteral("The site history did not take the image: %1").arg(result.error));
        return;
    }
    // The box names the file and key and adds the import's summary line, plus the count of rows
    // left out when there are any.
    QString text = QStringLiteral("%1 joined the record of %2.\n%3").arg(QFileInfo(path).fileName(), key->text(), result.line);
    if (result.skipped)
        text += QStringLiteral("\n%1 row(s) of the file had failed their check when read and were left out.").arg(result.skipped);
    FParts.messages.show({QMessageBox::Information, QLatin1String(kCaption), text, QMessageBox::Ok,
                          QMessageBox::NoButton, TCentre::MainWindow});
}

// ---- the team's server ----------------------------------------------------------------------

void TSiteHistoryDialog::SyncClick()
{
    // Without a sync function there is nothing to do.
    if (!FParts.sync) return;
    TStepProgress progress(context(), QStringLiteral("Adding this laptop's reads to the team's server ..."));
    setBusy(true);
    // The callback always returns true, so the sync is never stopped from here.
    const THistorySyncResult result = FParts.sync([&progress](const THistorySyncProgress& p) {
        progress.Percent(p.rowsDone, p.rowsTotal);
        return true;
    });
    progress.Hide();
    // The server's record may have grown under the lists shown.
    const std::optional<TDeviceKey> chosen = SelectedTransmitter();
    FTransmitters.SetStore(&FParts.store);
    FChosen.reset();
    setBusy(false);
    if (chosen) SelectTransmitter(*chosen);
    // A failed sync keeps the reloaded list and shows the error.
    if (!result.ok) {
        FParts.messages.error(QStringLiteral("The sync did not finish: %1. Whole visits added so far stay; the next sync "
                                             "goes on from there.")
                                  .arg(result.error));
        return;
    }
    FParts.messages.show({QMessageBox::Information, QLatin1String(kCaption), result.line, QMessageBox::Ok,
                          QMessageBox::NoButton, TCentre::MainWindow});
}

} // namespace quentry
