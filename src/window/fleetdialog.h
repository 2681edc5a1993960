#pragma once
// TFleetDialog (Program > Fleet...): the fleet at a glance. One row per station with its
// state as a coloured mark and its word, its figures and a strip of its attempts over the
// last 24 hours; sorted and filtered at will. The status is read on a thread of its own with
// its own connection to the history, so a large fleet never stalls the window; it is read
// again every minute while the dialog is open. Collect Now, Site History, and stations
// added, changed and removed with the checks of the command line.
#include "fleetmodel.h"
#include "historystore.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <thread>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace quentry {

class TMessageService;
class TColumnFit;

class TFleetDialog final : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 60000;

    struct TParts
    {
        THistoryStore& store; // the window's: stations changed here, collections recorded here
        TMessageService& messages;
        QString target;       // the history a refresh reads on its own thread (a file or a server URL)
        QString settingsPath; // the thresholds of the states
        // Opens the Site History dialog on a transmitter.
        std::function<void(const TDeviceKey&)> siteHistory;
        // The communication log of a collection.
        std::function<void(const QString& cls, const QString& text)> onLog;
        QString programVersion;
    };

    explicit TFleetDialog(TParts parts, QWidget* parent = nullptr);
    ~TFleetDialog() override;
    // The size it opens at (a modal dialog is fitted to its hint first).
    QSize sizeHint() const override { return QDialog::sizeHint().expandedTo(QSize(1280, 560)); }

    // Reads the status again (on its thread); a refresh under way is left to finish.
    void Refresh();
    bool Refreshing() const { return FWorker.joinable(); }
    TFleetTableModel& Model() { return FModel; }
    TFleetFilter& Filter() { return FFilter; }
    // The station of the current row, if any.
    std::optional<collect::TStationStatus> Chosen() const;
    bool ChooseStation(const QString& name);

    void CollectNowClick();
    void SiteHistoryClick();
    void AddClick();
    void EditClick();
    void RemoveClick();
    // Asks for a period of days and a file, then writes the fleet report.
    void ReportClick();

signals:
    void Refreshed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildWindow();
    void refreshed(TFleetSnapshot snapshot);
    void finishWorker();
    void enableActions();
    void applyFilter();

    TParts FParts;
    TFleetTableModel FModel;
    TFleetFilter FFilter;
    QTimer FEvery;
    std::thread FWorker;
    bool FAgain = false; // a refresh was asked for while one ran
    QString FChosenName; // kept across refreshes
    QLabel* FSummary = nullptr;
    QLineEdit* FSearch = nullptr;
    QComboBox* FShow = nullptr;
    QTableView* FView = nullptr;
    TColumnFit* FFit = nullptr;
    QPushButton* FCollect = nullptr;
    QPushButton* FHistory = nullptr;
    QPushButton* FEdit = nullptr;
    QPushButton* FRemove = nullptr;
};

} // namespace quentry
