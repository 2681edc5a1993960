/*
 * Builds a form for one station, filled from the held station or from a default-constructed one,
 * and checks what was entered before the dialog may close. Entered writes the fields over a copy
 * of the held station, so any members the form does not edit keep their values. It checks each
 * field in form order and stops at the first failure, returning no station and filling `problem`.
 * accept runs Entered and closes only when a station comes back; otherwise it shows the problem
 * through the message service and leaves the dialog open.
 */
#include "stationdialog.h"

#include "messageservice.h"
#include "stationsetup.h"
#include "visitlink.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace quentry {

using namespace collect;

namespace {


// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// stored in one expression; findChild can then look it up by that name.
template <class T> T* named(T* w, const char* name)
{
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

TStationDialog::TStationDialog(TMessageService& messages, const std::optional<TStation>& held, QWidget* parent)
    : QDialog(parent), FMessages(messages), FHeld(held)
{
    setObjectName(QStringLiteral("StationDialog"));
    setWindowTitle(held ? QStringLiteral("Station %1").arg(held->name) : QStringLiteral("New Station"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // A new station starts from TStation's defaults, so every widget below shows those defaults.
    const TStation s = held.value_or(TStation());

    FName = named(new QLineEdit(s.name, this), "EditStationName");
    FName->setMaxLength(kStationNameLength);
    // An existing station keeps its name. Entered still reads the field, but it cannot change.
    FName->setReadOnly(bool(held));
    FLink = named(new QLineEdit(s.link, this), "EditStationLink");
    FLink->setPlaceholderText(QStringLiteral("ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT, hart-ip://HOST"));
    FLink->setMaxLength(kStationLinkLength);
    FProtocol = named(new QComboBox(this), "ComboStationProtocol");
    FProtocol->addItems({QStringLiteral("hart"), QStringLiteral("fast")});
    FProtocol->setCurrentText(ProtocolToken(s.protocol));
    FAdapter = named(new QComboBox(this), "ComboStationAdapter");
    for (int code = 0; code < kAdapterChoices; ++code) FAdapter->addItem(AdapterToken(TAdapterChoice(code)));
    // The adapter is stored as an index that matches the order the loop above adds the tokens in,
    // starting from code 0.
    FAdapter->setCurrentIndex(s.adapter);
    // An absent address shows as an empty field. Entered reads empty text back as "no address".
    FAddress = named(new QLineEdit(s.address ? QString::number(*s.address) : QString(), this), "EditStationAddress");
    FAddress->setPlaceholderText(QStringLiteral("the first that answers"));
    FDevice = named(new QLineEdit(s.device ? s.device->text() : QString(), this), "EditStationDevice");
    FDevice->setPlaceholderText(QStringLiteral("96-81-74565 (required over FAST)"));
    FEvery = named(new QSpinBox(this), "SpinStationEvery");
    FEvery->setRange(1, kMaxEveryMinutes);
    FEvery->setSuffix(QStringLiteral(" min"));
    FEvery->setValue(s.everyMinutes);
    // A baseMs of zero shows as empty, and Entered writes empty text back as zero.
    FBase = named(new QLineEdit(s.baseMs ? GridBaseText(s.baseMs) : QString(), this), "EditStationBase");
    FBase->setPlaceholderText(QStringLiteral("whole intervals (or 2026-01-01T06:00)"));
    FClockDeviation = named(new QSpinBox(this), "SpinStationClock");
    FClockDeviation->setRange(0, kMaxClockDeviationSeconds);
    FClockDeviation->setSuffix(QStringLiteral(" s"));
    // The minimum, 0, shows as this text instead of "0 s".
    FClockDeviation->setSpecialValueText(QStringLiteral("check only"));
    FClockDeviation->setValue(s.clockMaxDeviationS);
    FEnabled = named(new QCheckBox(QStringLiteral("Collected on its schedule"), this), "CheckStationEnabled");
    FEnabled->setChecked(s.enabled);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name:"), FName);
    form->addRow(QStringLiteral("Port or link:"), FLink);
    form->addRow(QStringLiteral("Protocol:"), FProtocol);
    form->addRow(QStringLiteral("Adapter:"), FAdapter);
    form->addRow(QStringLiteral("HART address:"), FAddress);
    form->addRow(QStringLiteral("Transmitter:"), FDevice);
    form->addRow(QStringLiteral("Every:"), FEvery);
    form->addRow(QStringLiteral("Grid from:"), FBase);
    form->addRow(QStringLiteral("Set the clock beyond:"), FClockDeviation);
    form->addRow(QString(), FEnabled);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("ButtonsStation"));
    connect(buttons, &QDialogButtonBox::accepted, this, &TStationDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TStationDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    // Makes the link field wide enough for its placeholder text plus 24 pixels, measured in the
    // field's own font.
    FLink->setMinimumWidth(FLink->fontMetrics().horizontalAdvance(FLink->placeholderText()) + 24);
}

std::optional<TStation> TStationDialog::Entered(QString& problem) const
{
    TStation s = FHeld.value_or(TStation());
    s.name = FName->text().trimmed();
    if (s.name.isEmpty()) {
        problem = QStringLiteral("A station needs a name.");
        return std::nullopt;
    }
    s.link = FLink->text().trimmed();
    // The combo holds only "hart" and "fast"; any text that fails to parse falls back to HART.
    s.protocol = ProtocolFromToken(FProtocol->currentText()).value_or(prt_HART);
    s.adapter = AdapterChoiceOf(FAdapter->currentIndex());
    // The address is cleared before parsing, so an emptied field removes an earlier address
    // instead of keeping it.
    s.address.reset();
    if (const QString a = FAddress->text().trimmed(); !a.isEmpty()) {
        bool ok = false;
        const int n = a.toInt(&ok);
        // For example, "7" is stored as 7, while "64", "-1" or "x" is refused.
        if (!ok || n < 0 || n > 63) {
            problem = QStringLiteral("'%1' is no HART polling address (0 to 63; empty: the first that answers).").arg(a);
            return std::nullopt;
        }
        s.address = n;
    }
    // Cleared for the same reason as the address, so an empty field drops the key.
    s.device.reset();
    if (const QString d = FDevice->text().trimmed(); !d.isEmpty()) {
        s.device = TDeviceKey::Parse(d);
        if (!s.device) {
            problem = QStringLiteral("'%1' is no transmitter key (such as 96-81-74565).").arg(d);
            return std::nullopt;
        }
    }
    s.everyMinutes = FEvery->value();
    s.baseMs = 0;
    if (const QString b = FBase->text().trimmed(); !b.isEmpty()) {
        const auto base = GridBaseFromText(b);
        if (!base) {
            problem = QStringLiteral("'%1' is no date and time (such as 2026-01-01T06:00).").arg(b);
            return std::nullopt;
        }
        s.baseMs = *base;
    }
    s.clockMaxDeviationS = FClockDeviation->value();
    s.enabled = FEnabled->isChecked();
    // StationProblem then checks the station as a whole. An empty string means it passes.
    problem = StationProblem(s);
    if (!problem.isEmpty()) return std::nullopt;
    // The line key is derived from the link only once the whole station has been accepted.
    s.lineKey = LineKeyOf(s.link);
    return s;
}

void TStationDialog::accept()
{
    QString problem;
    // On failure the return skips QDialog::accept, so the dialog stays open with the entries as
    // they are.
    if (!Entered(problem)) {
        FMessages.show({QMessageBox::Warning, windowTitle(), problem, QMessageBox::Ok, QMessageBox::NoButton,
                        TCentre::MainWindow});
        return;
    }
    QDialog::accept();
}

} // namespace quentry
