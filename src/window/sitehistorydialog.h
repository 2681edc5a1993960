#pragma once
// TSiteHistoryDialog (Program > "Site History..."): the transmitters of the site history,
// the visits and gaps of the one chosen, and what can be done with a period of its record
// chosen with two date-time editors (the transmitter's own time): "Show Trend" (the
// period's rows, at most 12 288, into a store of the dialog's own and the trend window on
// them), "Export..." (image, ASCII, dBASE or CSV through the writers the Logger Control
// Sheet uses), "Service Report...", "Import Image..." (a log image joins a record) and, when
// the settings name a team server, "Sync..." (what the laptop read offline goes there). The
// lists come a page at a time and long work serves the event loop between pages, so a
// record of a million rows never holds the window up.
#include "historymodels.h"
#include "historysync.h"
#include "logstore.h"
#include "logtable.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <optional>

class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableView;

namespace quentry {

class TMessageService;
class TServiceReportAction;
class TColumnFit;
class TTrendForm;

class TSiteHistoryDialog final : public QDialog
{
    Q_OBJECT
public:
    // The trend window shows at most a logger's worth; an image holds no more either.
    static constexpr int kMostRows = 12288;

    struct TParts
    {
        THistoryStore& store;
        TMessageService& messages;     // every box, file dialog and progress
        TServiceReportAction& report;  // asks for the PDF's name and writes it
        bool showTable = false;        // the trend window shows its table ("/d")
        // Which transmitter an image's rows are from: a key, or empty when the engineer
        // cancelled. proposed: the one to offer first.
        std::function<std::optional<TDeviceKey>(const QString& file, const QString& proposed)> askTransmitter;
        // Adds the laptop's own file to the team's server; empty without a server (no button).
        std::function<THistorySyncResult(const std::function<bool(const THistorySyncProgress&)>&)> sync;
    };
    enum class TExport { Image, Ascii, Dbase, Csv };

    TSiteHistoryDialog(const TParts& parts, QWidget* parent = nullptr);
    ~TSiteHistoryDialog() override;
    // The size it opens at (a modal dialog is fitted to its hint first): room for every column.
    QSize sizeHint() const override { return QDialog::sizeHint().expandedTo(QSize(900, 600)); }

    // Chooses the transmitter as a click on its line would; false when it is not listed.
    bool SelectTransmitter(const TDeviceKey& key);
    std::optional<TDeviceKey> SelectedTransmitter() const;
    // The period in the transmitter's time, both ends included (to the minute).
    void SetPeriod(const QDateTime& from, const QDateTime& to);
    qint64 PeriodFrom() const;
    qint64 PeriodTo() const;

    void ShowTrendClick();
    void ExportClick(TExport what);
    void ServiceReportClick();
    void ImportImageClick();
    void SyncClick();
    void WholeRecordClick();

    TTransmitterListModel& Transmitters() { return FTransmitters; }
    TVisitListModel& Visits() { return FVisits; }
    TGapListModel& Gaps() { return FGaps; }
    TClockStepListModel& ClockSteps() { return FSteps; }
    // The rows Show Trend last put in its store.
    const TLogStore& TrendStore() const { return FTrendStore; }

private:
    void buildWindow();
    void transmitterChosen(int row);
    void enableActions();
    void setBusy(bool busy);
    void countPeriod();
    // The period's rows, or a box saying why not (none, more than `most`, the history).
    std::optional<qint64> periodRows(qint64 most, const QString& tooMany);
    bool loadPeriod(qint64 count, TLogStore& into);
    // Rows left out since the last time because they failed their check: a box naming them.
    void sayDamagedRows();
    void reportOf(qint64 from, qint64 to);
    // "<key>_<from>_<to>": the name a file of the period (or of from..to) is proposed under.
    QString proposedName() const;
    QString proposedName(qint64 from, qint64 to) const;
    TOperationContext context();

    TParts FParts;
    TTransmitterListModel FTransmitters;
    TVisitListModel FVisits;
    TGapListModel FGaps;
    TClockStepListModel FSteps;
    std::optional<TTransmitterSummary> FChosen;
    TLogStore FTrendStore;
    TLogTable FTrendTable;
    QTimer FCountLater; // the period's count follows the editors a moment after they stop
    size_t FDamagedSaid = 0; // rows failing their check said so far

    QTableView* FTransmitterView = nullptr;
    QTableView* FVisitView = nullptr;
    QTableView* FGapView = nullptr;
    QTableView* FStepView = nullptr;
    std::vector<TColumnFit*> FFits; // of the record's tables: every column in sight
    QLabel* FSummary = nullptr;
    QDateTimeEdit* FFrom = nullptr;
    QDateTimeEdit* FTo = nullptr;
    QLabel* FPeriodRows = nullptr;
    QPushButton* FWhole = nullptr;
    QPushButton* FTrend = nullptr;
    QPushButton* FExport = nullptr;
    QPushButton* FReport = nullptr;
    QPushButton* FImport = nullptr;
    QPushButton* FSync = nullptr;
};

} // namespace quentry
