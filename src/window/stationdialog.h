#pragma once
// TStationDialog: a station of the fleet entered or changed by hand, with the checks the
// command line makes (a link that names a line, a key over FAST, the bounds of a schedule);
// OK keeps the dialog open and says what is wrong until the station can be collected.
#include "stationtypes.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace quentry {

class TMessageService;

class TStationDialog final : public QDialog
{
public:
    // `held`: the station changed (its name stays); none: a new one.
    TStationDialog(TMessageService& messages, const std::optional<TStation>& held, QWidget* parent = nullptr);

    // The station as entered, over the held one; empty with what is wrong in `problem`.
    std::optional<TStation> Entered(QString& problem) const;

    void accept() override;

private:
    TMessageService& FMessages;
    std::optional<TStation> FHeld;
    QLineEdit* FName = nullptr;
    QLineEdit* FLink = nullptr;
    QComboBox* FProtocol = nullptr;
    QComboBox* FAdapter = nullptr;
    QLineEdit* FAddress = nullptr;
    QLineEdit* FDevice = nullptr;
    QSpinBox* FEvery = nullptr;
    QLineEdit* FBase = nullptr;
    QSpinBox* FClockDeviation = nullptr;
    QCheckBox* FEnabled = nullptr;
};

} // namespace quentry
