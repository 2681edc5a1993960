/*
 * Builds and runs the fleet dialog: a station table fed by TFleetTableModel through the
 * TFleetFilter proxy, with a Show list, a text filter and action buttons. A refresh reads a
 * snapshot on a std::thread that opens its own history from FParts.target, then hands it back
 * through a queued call to refreshed(), which joins the thread, loads the model, restores the
 * chosen station and re-enables the buttons. Only one worker runs at a time; a refresh asked for
 * meanwhile sets FAgain and runs once the current one lands. The actions work on FParts.store on
 * the GUI thread and then call Refresh so the table shows their effect.
 */
#include "fleetdialog.h"

#include "collectnow.h"
#include "columnfit.h"
#include "fleetreport.h"
#include "fleetstrip.h"
#include "historyopen.h"
#include "messageservice.h"
#include "stationdialog.h"
#include "servicereport.h"
#include "stationsetup.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QCoreApplication>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSysInfo>
#include <QTableView>
#include <QVBoxLayout>

namespace quentry {

using namespace collect;

namespace {

// Used as the window title's prefix and as the caption of the Remove question.
const char* const kCaption = "Fleet";

// setAutoDefault(false) keeps Enter from pressing whichever button has focus; each button also
// gets an object name.
QPushButton* makeButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

// The choices of the Show list, in its order: every state the status model's rules give.
struct TShowChoice
{
    QString text;
    TFleetFilter::TShow show;
    TFleetState state;
};
// Built once, on the first call, and shared. The Show combo's item index equals the index into
// this vector, which applyFilter relies on. The state of the two fixed entries goes unused, since
// the filter compares the state only for OneState.
const std::vector<TShowChoice>& showChoices()
{
    static const std::vector<TShowChoice> choices = [] {
        std::vector<TShowChoice> c = {{QStringLiteral("All stations"), TFleetFilter::TShow::All, TFleetState::Ok},
                                      {QStringLiteral("Needing attention"), TFleetFilter::TShow::NeedingAttention,
                                       TFleetState::Ok}};
        for (const TFleetState s : FleetStatesInRuleOrder()) {
            QString word = FleetStateToken(s);
            // Only the token's first character is raised to upper case for display.
            word[0] = word[0].toUpper();
            c.push_back({word, TFleetFilter::TShow::OneState, s});
        }
        // Ok comes after every state of the rule order, as the last choice.
        c.push_back({QStringLiteral("OK"), TFleetFilter::TShow::OneState, TFleetState::Ok});
        return c;
    }();
    return choices;
}

// What a refresh reads, on its own thread with its own connection.
TFleetSnapshot readSnapshot(const QString& target, const TFleetThresholds& thresholds)
{
    // Runs off the GUI thread, so it touches only its arguments and a history it opens itself. A
    // failure at any step returns the snapshot with error set, and refreshed() then shows only
    // that error.
    TFleetSnapshot snap;
    // One "now" serves both the status rules and the 24-hour window, so the two agree.
    const TFleetNow now = TFleetNow::Current();
    snap.nowMs = now.ms;
    THistoryOpening opened = OpenHistoryAt(target, false);
    if (!opened.store) {
        // An open that fails with an empty error gets a sentence naming the target instead.
        snap.error = opened.error.isEmpty() ? QStringLiteral("there is no site history at %1 yet").arg(target) : opened.error;
        return snap;
    }
    if (!ReadFleetStatus(opened.store->Fleet(), now, thresholds, snap.status, snap.error)) return snap;
    std::vector<TStationAttempt> day;
    // Attempts from kDayMs before now onwards feed the Last 24 hours strip.
    if (!opened.store->Fleet().AttemptsSince(now.ms - TFleetTableModel::kDayMs, day)) {
        snap.error = opened.store->LastError();
        return snap;
    }
    // Grouped by station id, which is the key DayOf looks rows up by; attempts are moved out,
    // since day is dropped on return.
    for (TStationAttempt& a : day) snap.day[a.stationId].push_back(std::move(a));
    return snap;
}

} // namespace

// FFilter gets FModel as its source before buildWindow hands FFilter to the view. The timer is
// only set up here; showEvent starts it.
TFleetDialog::TFleetDialog(TParts parts, QWidget* parent) : QDialog(parent), FParts(std::move(parts)), FModel(this), FFilter(this)
{
    setObjectName(QStringLiteral("FleetDialog"));
    setWindowTitle(QStringLiteral("%1 - %2").arg(QLatin1String(kCaption), FParts.store.Where()));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    FFilter.setSourceModel(&FModel);
    // Sorting reads kSortRole, so columns sort by raw values rather than by their display text.
    FFilter.setSortRole(TFleetTableModel::kSortRole);
    FEvery.setInterval(kRefreshMs);
    connect(&FEvery, &QTimer::timeout, this, &TFleetDialog::Refresh);
    buildWindow();
    // With no rows loaded yet, this disables every row action.
    enableActions();
}

// Joins a running worker, so the thread's captured this never outlives the dialog; a queued call
// posted to a destroyed object is dropped by Qt.
TFleetDialog::~TFleetDialog() { finishWorker(); }

void TFleetDialog::buildWindow()
{
    FSearch = new QLineEdit(this);
    FSearch->setObjectName(QStringLiteral("EditFleetFilter"));
    FSearch->setPlaceholderText(QStringLiteral("station, transmitter, link or reason"));
    FSearch->setClearButtonEnabled(true);
    FShow = new QComboBox(this);
    FShow->setObjectName(QStringLiteral("ComboFleetShow"));
    // Items go in showChoices order, so the combo index is the choice index.
    for (const TShowChoice& c : showChoices()) FShow->addItem(c.text);
    QPushButton* refresh = makeButton(QStringLiteral("Refresh"), "ButtonFleetRefresh", this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Show:"), this));
    top->addWidget(FShow);
    top->addWidget(new QLabel(QStringLiteral("Filter:"), this));
    top->addWidget(FSearch, 1);
    top->addWidget(refresh);

    FSummary = new QLabel(QStringLiteral("Reading the fleet's status ..."), this);
    FSummary->setObjectName(QStringLiteral("LabelFleetSummary"));
    FSummary->setWordWrap(true);

    FView = new QTableView(this);
    FView->setObjectName(QStringLiteral("TableFleet"));
    FView->setModel(&FFilter);
    FView->setSelectionBehavior(QAbstractItemView::SelectRows);
    FView->setSelectionMode(QAbstractItemView::SingleSelection);
    FView->setIconSize(QSize(12, 12));
    FView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FView->setAlternatingRowColors(true);
    FView->setSortingEnabled(true);
    // The State column's sort key is the source row, and the status comes worst first, so
    // ascending order puts the worst stations at the top.
    FView->sortByColumn(TFleetTableModel::State, Qt::AscendingOrder);
    FView->verticalHeader()->hide();
    // Rows are the font's height plus 8 pixels.
    FView->verticalHeader()->setDefaultSectionSize(FView->fontMetrics().height() + 8);
    FView->horizontalHeader()->setHighlightSections(false);
    FView->horizontalHeader()->setStretchLastSection(true);
    // The delegate is parented to the view, so it is deleted along with it.
    FView->setItemDelegateForColumn(TFleetTableModel::Day, new TAttemptStripDelegate(FModel, FView));
    // TColumnFit is given the Station, Last attempt and Why columns; refreshed() calls its Refit
    // after each load.
    FFit = new TColumnFit(FView, {TFleetTableModel::Station, TFleetTableModel::LastAttempt, TFleetTableModel::Why});

    FCollect = makeButton(QStringLiteral("Collect Now"), "ButtonFleetCollect", this);
    FCollect->setToolTip(QStringLiteral("Collects the station now, as the collector would, with the progress of a read"));
    FHistory = makeButton(QStringLiteral("Site History..."), "ButtonFleetHistory", this);
    QPushButton* add = makeButton(QStringLiteral("Add..."), "ButtonFleetAdd", this);
    FEdit = makeButton(QStringLiteral("Edit..."), "ButtonFleetEdit", this);
    FRemove = makeButton(QStringLiteral("Remove"), "ButtonFleetRemove", this);
    QPushButton* report = makeButton(QStringLiteral("Fleet Report..."), "ButtonFleetReport", this);
    report->setToolTip(QStringLiteral("The fleet's state and each station's coverage over a period of days, as a PDF"));
    QPushButton* close = makeButton(QStringLiteral("Close"), "ButtonClose", this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FCollect);
    bottom->addWidget(FHistory);
    bottom->addSpacing(16);
    bottom->addWidget(add);
    bottom->addWidget(FEdit);
    bottom->addWidget(FRemove);
    bottom->addStretch(1);
    bottom->addWidget(report);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(FSummary);
    layout->addWidget(FView, 1);
    layout->addLayout(bottom);
    // sizeHint is at least 1280 by 560, so the dialog opens at that size or larger.
    resize(sizeHint());

    connect(FSearch, &QLineEdit::textChanged, this, &TFleetDialog::applyFilter);
    // applyFilter reads both widgets on every call, so either change rebuilds the whole filter.
    connect(FShow, &QComboBox::currentIndexChanged, this, &TFleetDialog::applyFilter);
    connect(refresh, &QPushButton::clicked, this, &TFleetDialog::Refresh);
    // The name is stored on each current-row change so refreshed() can find the station again
    // after the model resets; when no row is current, the old name stays.
    connect(FView->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        if (const auto s = Chosen()) FChosenName = s->facts.station.name;
        enableActions();
    });
    connect(FView, &QTableView::doubleClicked, this, &TFleetDialog::EditClick);
    connect(FCollect, &QPushButton::clicked, this, &TFleetDialog::CollectNowClick);
    connect(FHistory, &QPushButton::clicked, this, &TFleetDialog::SiteHistoryClick);
    connect(add, &QPushButton::clicked, this, &TFleetDialog::AddClick);
    connect(FEdit, &QPushButton::clicked, this, &TFleetDialog::EditClick);
    connect(FRemove, &QPushButton::clicked, this, &TFleetDialog::RemoveClick);
    connect(report, &QPushButton::clicked, this, &TFleetDialog::ReportClick);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// ---- reading the status ---------------------------------------------------------------------

void TFleetDialog::showEvent(QShowEvent* event)
{
    // The timer starts on every show and stops on every hide, so nothing ticks while hidden; each
    // show also refreshes at once.
    QDialog::showEvent(event);
    FEvery.start();
    Refresh();
}

void TFleetDialog::hideEvent(QHideEvent* event)
{
    FEvery.stop();
    QDialog::hideEvent(event);
}

void TFleetDialog::Refresh()
{
    // A joinable worker means a read is running or refreshed() has not yet handled its result. The
    // request is flagged, not queued, so several requests in the meantime make only one more
    // refresh.
    if (FWorker.joinable()) {
        FAgain = true;
        return;
    }
    // Copies are taken here so the thread reads no member of the dialog; the thresholds are
    // re-read from the settings file on each refresh.
    const QString target = FParts.target;
    const TFleetThresholds thresholds = TFleetThresholds::Read(FParts.settingsPath);
    // The dialog waits for the thread before it goes, so `this` outlives it; the result
    // comes back through the event loop.
    FWorker = std::thread([this, target, thresholds] {
        // The snapshot is held by a shared_ptr so that the queued lambda, which must be copyable,
        // can carry it and move it out on the GUI thread.
        auto snapshot = std::make_shared<TFleetSnapshot>(readSnapshot(target, thresholds));
        QMetaObject::invokeMethod(this, [this, snapshot] { refreshed(std::move(*snapshot)); }, Qt::QueuedConnection);
    });
}

void TFleetDialog::finishWorker()
{
    // The joinable check comes first because std::thread::join throws on a thread that was never
    // started or is already joined.
    if (FWorker.joinable()) FWorker.join();
}

void TFleetDialog::refreshed(TFleetSnapshot snapshot)
{
    // The worker posts this call as its last step, so the join returns promptly and lets Refresh
    // start a new thread.
    finishWorker();
    // On an error the model keeps its previous rows; only the summary changes.
    if (!snapshot.error.isEmpty()) {
        FSummary->setText(QStringLiteral("The fleet's status could not be read: %1").arg(snapshot.error));
    } else {
        // The summary and the time are taken before the snapshot is moved into the model.
        const QString summary = snapshot.status.stateLine();
        const QString at = QDateTime::fromMSecsSinceEpoch(snapshot.nowMs).toString(QStringLiteral("HH:mm:ss"));
        FModel.SetSnapshot(std::move(snapshot));
        // "every minute" matches kRefreshMs of 60000.
        FSummary->setText(QStringLiteral("%1 (read at %2; again every minute while this is open)").arg(summary, at));
        // The station chosen before, else the worst.
        if (FChosenName.isEmpty() || !ChooseStation(FChosenName)) {
            // Making row 0 current fires currentRowChanged, which stores that station's name as
            // the new choice.
            if (FFilter.rowCount() > 0) FView->setCurrentIndex(FFilter.index(0, 0));
        }
        FFit->Refit();
    }
    enableActions();
    // Emitted after each completed read, whether or not it failed.
    emit Refreshed();
    if (FAgain) {
        FAgain = false;
        // The pending request runs now that the worker has been joined.
        Refresh();
    }
}

// ---- choosing and filtering -----------------------------------------------------------------

std::optional<TStationStatus> TFleetDialog::Chosen() const
{
    // Returns a copy of the status, so it stays valid for the caller even across a later model
    // reset.
    const QModelIndex current = FView->currentIndex();
    if (!current.isValid()) return std::nullopt;
    const QModelIndex source = FFilter.mapToSource(current);
    // The source row is checked against the model's count before At is called.
    if (!source.isValid() || source.row() >= FModel.rowCount()) return std::nullopt;
    return FModel.At(source.row());
}

// Searches the source rows for an exact name match. It returns false when the station is absent or
// hidden by the filter, and then leaves the current row unchanged.
bool TFleetDialog::ChooseStation(const QString& name)
{
    for (int row = 0; row < FModel.rowCount(); ++row) {
        if (FModel.At(row).facts.station.name != name) continue;
        const QModelIndex at = FFilter.mapFromSource(FModel.index(row, 0));
        if (!at.isValid()) return false;
        FView->setCurrentIndex(at);
        // selectRow highlights the whole row as well as making it current.
        FView->selectRow(at.row());
        return true;
    }
    return false;
}

void TFleetDialog::applyFilter()
{
    const auto& choices = showChoices();
    // qBound clamps the combo index into range, so -1 from an empty combo maps to the first
    // choice, All stations.
    const TShowChoice& c = choices[std::size_t(qBound(0, FShow->currentIndex(), int(choices.size()) - 1))];
    FFilter.SetShow(c.show, c.state);
    FFilter.SetText(FSearch->text());
    // The current row may have just been filtered out, so the buttons are re-checked.
    enableActions();
}

void TFleetDialog::enableActions()
{
    // Site History needs a transmitter on the station and a siteHistory callback as well; the
    // other row actions need only a chosen row.
    const auto s = Chosen();
    FCollect->setEnabled(bool(s));
    FHistory->setEnabled(s && s->facts.device && FParts.siteHistory);
    FEdit->setEnabled(bool(s));
    FRemove->setEnabled(bool(s));
}

// ---- the actions ----------------------------------------------------------------------------

void TFleetDialog::CollectNowClick()
{
    // The collection runs synchronously on the GUI thread against FParts.store, under a
    // cancellable progress dialog; afterwards the attempt is reported and the table refreshed.
    const auto chosen = Chosen();
    if (!chosen) return;
    const TStation& station = chosen->facts.station;
    TProgressOptions p;
    p.caption = QStringLiteral("Collect Now");
    p.text = QStringLiteral("Collecting %1 over %2 ...").arg(station.name, station.link);
    p.cancelButton = true;
    p.maximum = 0; // no end known before the logger is opened
    std::unique_ptr<TProgress> progress = FParts.messages.showProgress(p);
    TCollectionOptions o;
    o.history = &FParts.store;
    o.programVersion = FParts.programVersion;
    // The stop check is polled during CollectNow; progress is still alive then and is reset only
    // after CollectNow returns.
    o.stopAsked = [&progress] { return progress && progress->canceled(); };
    o.onLog = FParts.onLog;
    const QString host = QSysInfo::machineHostName();
    // This window is named as the collector by its host name and process id.
    const TCollectorId me{QStringLiteral("window on %1").arg(host), host, QCoreApplication::applicationPid()};
    // Nothing of the dialog takes input while it collects, but the progress dialog over it
    // does (disabling the dialog itself would disable that window of it too).
    std::vector<QPointer<QWidget>> idle;
    // Only direct, enabled, non-window children are gathered, so the progress window is left alone
    // and widgets that were already disabled stay disabled afterwards.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isWindow() && w->isEnabled()) idle.emplace_back(w);
    for (QWidget* w : idle) w->setEnabled(false);
    const TCollectNowResult r = CollectNow(station.name, me, o);
    // QPointer skips any widget deleted during the collection.
    for (const QPointer<QWidget>& w : idle)
        if (w) w->setEnabled(true);
    // Closes the progress dialog before any message appears.
    progress.reset();

    if (!r.ran) {
        FParts.messages.error(QStringLiteral("%1 was not collected: %2.").arg(station.name, r.error));
    } else {
        const TStationAttempt& a = r.attempt;
        QString text;
        QMessageBox::Icon icon = QMessageBox::Information;
        // Collected and NothingNew are reported as information; any other outcome is a warning
        // naming its token and the attempt's error.
        switch (a.outcome) {
        case TAttemptOutcome::Collected:
            text = QStringLiteral("%1: %2 row(s) added to the record of %3.")
                       .arg(station.name)
                       .arg(a.rowsAdded)
                       .arg(a.device ? a.device->text() : QStringLiteral("the transmitter"));
            break;
        case TAttemptOutcome::NothingNew: text = QStringLiteral("%1: nothing new since the last read.").arg(station.name); break;
        default:
            icon = QMessageBox::Warning;
            text = QStringLiteral("%1 was not collected (%2): %3.")
                       .arg(station.name, AttemptOutcomeToken(a.outcome), a.error);
            break;
        }
        // The note and a failure to record the attempt are appended whatever the outcome.
        if (!r.note.isEmpty()) text += QLatin1Char('\n') + r.note;
        if (!r.error.isEmpty())
            text += QStringLiteral("\nThe site history did not take the record of this attempt: %1.").arg(r.error);
        FParts.messages.show({icon, QStringLiteral("Collect Now"), text, QMessageBox::Ok, QMessageBox::NoButton,
                              TCentre::MainWindow});
    }
    // Refreshes in every case, so the table shows the new attempt or the unchanged state.
    Refresh();
}

void TFleetDialog::SiteHistoryClick()
{
    const auto chosen = Chosen();
    // Checks the same conditions as enableActions, since this public method can also be called
    // directly.
    if (chosen && chosen->facts.device && FParts.siteHistory) FParts.siteHistory(*chosen->facts.device);
}

void TFleetDialog::AddClick()
{
    // std::nullopt opens the station form empty.
    TStationDialog dialog(FParts.messages, std::nullopt, this);
    if (FParts.messages.exec(dialog, TCentre::MainWindow) != QDialog::Accepted) return;
    QString problem;
    const auto s = dialog.Entered(problem);
    if (!s) return;
    if (!FParts.store.Fleet().AddStation(*s)) {
        FParts.messages.error(QStringLiteral("The station was not added: %1.").arg(FParts.store.LastError()));
        return;
    }
    // The new name is remembered so the refresh selects the added station if the filter shows it.
    FChosenName = s->name;
    Refresh();
}

void TFleetDialog::EditClick()
{
    const auto chosen = Chosen();
    if (!chosen) return;
    TStation held;
    // The station is re-read from the store rather than taken from the snapshot, which can be up
    // to a refresh old; if it is gone, the error is shown and the table refreshed.
    if (!FParts.store.Fleet().Station(chosen->facts.station.name, held)) {
        const QString why = FParts.store.LastError();
        FParts.messages.error(why.isEmpty() ? QStringLiteral("The station %1 is gone.").arg(chosen->facts.station.name) : why);
        Refresh();
        return;
    }
    TStationDialog dialog(FParts.messages, held, this);
    if (FParts.messages.exec(dialog, TCentre::MainWindow) != QDialog::Accepted) return;
    QString problem;
    const auto wanted = dialog.Entered(problem);
    if (!wanted) return;
    // WithSetup combines the held station with the entered one, together with the current time.
    if (!FParts.store.Fleet().SetStation(WithSetup(held, *wanted, QDateTime::currentMSecsSinceEpoch()))) {
        FParts.messages.error(QStringLiteral("The station was not changed: %1.").arg(FParts.store.LastError()));
        return;
    }
    Refresh();
}

void TFleetDialog::RemoveClick()
{
    const auto chosen = Chosen();
    if (!chosen) return;
    const QString name = chosen->facts.station.name;
    // No is the default button, so Enter does not remove anything.
    const TMessage question{QMessageBox::Question, QLatin1String(kCaption),
                            QStringLiteral("Remove the station %1 and its attempts? The rows it brought stay in the "
                                           "site history.")
                                .arg(name),
                            QMessageBox::Yes | QMessageBox::No, QMessageBox::No, TCentre::MainWindow};
    if (FParts.messages.show(question) != QMessageBox::Yes) return;
    if (!FParts.store.Fleet().RemoveStation(name)) {
        FParts.messages.error(QStringLiteral("The station was not removed: %1.").arg(FParts.store.LastError()));
        return;
    }
    // With the name cleared, the refresh falls back to the first row.
    FChosenName.clear();
    Refresh();
}

void TFleetDialog::ReportClick()
{
    // The period: whole days, the last month up to today unless changed.
    QDialog ask(this);
    ask.setObjectName(QStringLiteral("FleetReportPeriod"));
    ask.setWindowTitle(QStringLiteral("Fleet Report"));
    // The default period runs from 30 days back to today.
    auto* from = new QDateEdit(QDate::currentDate().addDays(-30), &ask);
    from->setObjectName(QStringLiteral("DateFleetFrom"));
    auto* to = new QDateEdit(QDate::currentDate(), &ask);
    to->setObjectName(QStringLiteral("DateFleetTo"));
    for (QDateEdit* e : {from, to}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        e->setCalendarPopup(true);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ask);
    connect(buttons, &QDialogButtonBox::accepted, &ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &ask, &QDialog::reject);
    auto* form = new QFormLayout(&ask);
    form->addRow(QStringLiteral("From:"), from);
    form->addRow(QStringLiteral("To:"), to);
    form->addRow(new QLabel(QStringLiteral("Whole days of the transmitters' time, at most %1.").arg(kFleetReportMostDays), &ask));
    form->addRow(buttons);
    if (FParts.messages.exec(ask, TCentre::MainWindow) != QDialog::Accepted) return;
    const QDate first = from->date(), last = to->date();
    // Both ends count, so the period covers daysTo + 1 days and daysTo must stay below
    // kFleetReportMostDays. For example, one date for both ends gives daysTo 0, a single day; the
    // default gives daysTo 30, or 31 days.
    if (first > last || first.daysTo(last) >= kFleetReportMostDays) {
        FParts.messages.error(QStringLiteral("A fleet report covers 1 to %1 whole days: %2 to %3 is not such a period.")
                                  .arg(kFleetReportMostDays)
                                  .arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate)));
        return;
    }
    TFileDialogRequest r;
    r.caption = QStringLiteral("Saving Fleet Report");
    r.filter = QStringLiteral("PDF files (*.pdf);;All files (*.*)");
    r.defaultSuffix = QStringLiteral("pdf");
    r.confirmOverwrite = true;
    r.directory = FParts.messages.fileDialogFolder();
    // The suggested file name carries both ends as ISO dates.
    r.fileName = QStringLiteral("fleet_%1_%2.pdf").arg(first.toString(Qt::ISODate), last.toString(Qt::ISODate));
    const QString path = FParts.messages.getSaveFileName(r);
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    FParts.messages.noteFileUsed(path);

    TProgressOptions p;
    p.caption = QStringLiteral("Fleet Report");
    p.text = QStringLiteral("Reading the stations from the site history ...");
    p.cancelButton = true;
    TFleetReportInput in;
    {
        // The progress dialog lives only in this block, so it is closed before an error is shown
        // or the file is written.
        std::unique_ptr<TProgress> progress = FParts.messages.showProgress(p);
        in = ReadFleetReportInput(FParts.store, first, last, TFleetNow::Current(),
                                  TFleetThresholds::Read(FParts.settingsPath), [&progress](int done, int total) {
                                      progress->setRange(0, total);
                                      progress->setPosition(done);
                                      // processEvents keeps the progress window and its Cancel
                                      // button responsive; returning false asks the reader to
                                      // stop.
                                      QCoreApplication::processEvents();
                                      return !progress->canceled();
                                  });
    }
    // When the read fails, in.error is shown and nothing is written.
    if (!in.ok) {
        FParts.messages.error(QStringLiteral("No fleet report: %1.").arg(in.error));
        return;
    }
    TOperationContext context;
    context.Feedback = &FParts.messages;
    const TReportFileResult written = WriteFleetReport(path, in, context);
    // Only a successful write is reported here, with its record and page counts.
    if (written.ok)
        FParts.messages.show({QMessageBox::Information, QStringLiteral("Fleet Report"),
                              QStringLiteral("The fleet report of %1 station(s) was written to %2 (%3 page(s)).")
                                  .arg(written.records)
                                  .arg(path)
                                  .arg(written.pages),
                              QMessageBox::Ok, QMessageBox::NoButton, TCentre::MainWindow});
}

} // namespace quentry
