/*
 * Builds and runs the communication dialog. It holds a port field that takes a serial port name or
 * a network link URL, the adapter, a read-only mode that follows the adapter, the cycle time,
 * quick replies and where read rows are kept. Edits to the port, adapter or history text rerun a
 * check that writes a hint under the field and records whether the entry is usable, and OK is
 * enabled only while both checks pass. The serial port list is polled while the dialog is shown
 * and rebuilt without disturbing typed text. ButtonOKClick copies the final choice into Port,
 * FProtokoll and FAdapter before accepting.
 */
#include "comsetupdlg.h"

#include "comengine.h"
#include "historyserver.h"
#include "linkname.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace quentry {

QStringList SystemPortNames()
{
    QStringList names;
    TCOMEngine::GetComPortList(names);
    // Sorted so the list compares equal to the combo's items in RefreshPortList when nothing has
    // changed, whatever order the engine reports.
    names.sort(Qt::CaseSensitive);
    return names;
}

// FPortLister starts as SystemPortNames; RefreshPortList calls it and treats an empty one as no
// ports at all.
TComSetupDlgForm::TComSetupDlgForm(QWidget* parent) : QDialog(parent), FPortLister(SystemPortNames)
{
    setObjectName(QStringLiteral("ComSetupDlgForm"));
    setWindowTitle(QStringLiteral("Communication"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);

    auto* group = new QGroupBox(QStringLiteral(" Com Setup "), this);
    group->setObjectName(QStringLiteral("GroupBoxComSetup"));
    auto* form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    FPort = new QComboBox(group);
    FPort->setObjectName(QStringLiteral("ComboBoxPort"));
    // Editable with NoInsert, so a typed URL or port name stays as edit text and is never added to
    // the list, which therefore holds only polled ports.
    FPort->setEditable(true);
    FPort->setInsertPolicy(QComboBox::NoInsert);
    FPort->setMinimumContentsLength(14);
    FPort->setToolTip(QStringLiteral("A serial port, or a transmitter on the network: tcp://HOST:PORT (serial device "
                                     "server), rfc2217://HOST:PORT (one that takes the line settings from here) or "
                                     "hart-ip://HOST (HART-IP gateway)"));
    form->addRow(QStringLiteral("Port:"), FPort);
    // Said only for a network link: what kind it is, or what is wrong with the URL.
    FPortHint = new QLabel(group);
    FPortHint->setObjectName(QStringLiteral("LabelPortHint"));
    FPortHint->setWordWrap(true);
    FPortHint->setVisible(false);
    form->addRow(FPortHint);

    FAdapterBox = new QComboBox(group);
    FAdapterBox->setObjectName(QStringLiteral("ComboBoxAdapter"));
    FAdapterBox->addItems({QStringLiteral("HART MODEM"), QStringLiteral("TAVIX - USB"),
                           QStringLiteral("MOREL - IrDA - RS232"), QStringLiteral("MOREL - IrDA - TAMBO")});
    // No adapter is chosen until a setter or the user picks one; until then PortChange treats the
    // link as HART.
    FAdapterBox->setCurrentIndex(-1);
    form->addRow(QStringLiteral("Adapter:"), FAdapterBox);

    FMode = new QComboBox(group);
    FMode->setObjectName(QStringLiteral("ComboBoxProtokol"));
    FMode->addItems({QStringLiteral("HART"), QStringLiteral("FAST (MODE3)")});
    FMode->setEnabled(false); // follows the adapter, never the user
    form->addRow(QStringLiteral("Mode:"), FMode);

    FTimeOut = new QSpinBox(group);
    FTimeOut->setObjectName(QStringLiteral("JvSpinEditTimeOut"));
    FTimeOut->setRange(0, 10000);
    FTimeOut->setValue(150);
    form->addRow(QStringLiteral("Cycle Time (ms):"), FTimeOut);

    FQuickReplies = new QCheckBox(QStringLiteral("Quick replies (end a reply as soon as it is complete)"), group);
    FQuickReplies->setObjectName(QStringLiteral("CheckBoxQuickReplies"));
    form->addRow(FQuickReplies);

    // Ours: where the rows read are kept, beside how they are read.
    auto* history = new QGroupBox(QStringLiteral(" Site History "), this);
    history->setObjectName(QStringLiteral("GroupBoxHistory"));
    auto* historyForm = new QFormLayout(history);
    historyForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    FHistory = new QLineEdit(history);
    FHistory->setObjectName(QStringLiteral("EditHistory"));
    FHistory->setPlaceholderText(QStringLiteral("this laptop's file, or postgresql://USER@HOST/DB"));
    FHistory->setClearButtonEnabled(true);
    historyForm->addRow(QStringLiteral("History:"), FHistory);
    FHistoryHint = new QLabel(history);
    FHistoryHint->setObjectName(QStringLiteral("LabelHistoryHint"));
    FHistoryHint->setWordWrap(true);
    historyForm->addRow(FHistoryHint);
    // As wide as the communication settings above, however long the hint.
    FHistoryHint->setMinimumWidth(group->sizeHint().width() - 2 * historyForm->contentsMargins().left());
    FHistoryHint->setMaximumWidth(FHistoryHint->minimumWidth());
    FPortHint->setMaximumWidth(FHistoryHint->minimumWidth());

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("ButtonOK"));
    ok->setDefault(true);
    FOK = ok;
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(ok, &QPushButton::clicked, this, &TComSetupDlgForm::ButtonOKClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(history);
    layout->addWidget(buttons);
    // The dialog takes exactly its layout's size, so a hint that shows or hides resizes it.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // A user's change of adapter or port applies the adapter rule; the setters do not.
    connect(FAdapterBox, &QComboBox::activated, this, &TComSetupDlgForm::AdapterChange);
    // activated and textEdited come only from the user, so choosing or typing a port reapplies the
    // adapter rule, while a setter's change does not.
    connect(FPort, &QComboBox::activated, this, &TComSetupDlgForm::AdapterChange);
    connect(FPort->lineEdit(), &QLineEdit::textEdited, this, &TComSetupDlgForm::AdapterChange);
    // These also fire on programmatic changes, so the port hint and the OK state follow the
    // setters as well.
    connect(FPort, &QComboBox::currentTextChanged, this, &TComSetupDlgForm::PortChange);
    connect(FAdapterBox, &QComboBox::currentIndexChanged, this, &TComSetupDlgForm::PortChange);
    connect(FHistory, &QLineEdit::textChanged, this, &TComSetupDlgForm::HistoryChange);

    // Created stopped: showEvent starts it and hideEvent stops it, so ports are polled only while
    // the dialog is visible.
    FPortPoll = new QTimer(this);
    FPortPoll->setInterval(kPortPollMs);
    connect(FPortPoll, &QTimer::timeout, this, &TComSetupDlgForm::RefreshPortList);

    RefreshPortList();
    FPort->setEditText(QStringLiteral("COM1"));
    FMode->setCurrentIndex(0);
    // COM1 gives port number 1 until OK recomputes it.
    Port = PortNumberOf(FPort->currentText());
    FProtokoll = prt_HART;
    // Both checks run once so the hints, FHistoryOK, FPortOK and the OK button match the initial
    // texts.
    HistoryChange();
    PortChange();
}

void TComSetupDlgForm::RefreshPortList()
{
    const QStringList ports = FPortLister ? FPortLister() : QStringList();
    QStringList items;
    for (int i = 0; i < FPort->count(); ++i) items << FPort->itemText(i);
    // Nothing changes under a user who is choosing from the open list or typing, unless a
    // port came or went.
    if (items == ports) return;
    // While the drop-down is open under a running poll, a changed list waits for a later tick
    // rather than being replaced under the user's pointer.
    if (FPort->view()->isVisible() && FPortPoll->isActive()) return;
    const QString shown = FPort->currentText();
    const int cursor = FPort->lineEdit()->cursorPosition();
    // Blocks the combo's signals while it is refilled, so no handler runs for the emptied and
    // refilled states; the text shown afterwards is the one shown before.
    const QSignalBlocker quiet(FPort);
    FPort->clear();
    FPort->addItems(ports);
    const int at = FPort->findText(shown);
    FPort->setCurrentIndex(at);
    // A name no longer listed, or a typed URL, is put back as edit text, and the cursor is
    // restored so typing continues where it was.
    if (at < 0) FPort->setEditText(shown);
    FPort->lineEdit()->setCursorPosition(cursor);
}

void TComSetupDlgForm::SetPortPollInterval(int ms) { FPortPoll->setInterval(ms); }

void TComSetupDlgForm::showEvent(QShowEvent* event)
{
    RefreshPortList();
    FPortPoll->start();
    QDialog::showEvent(event);
}

void TComSetupDlgForm::hideEvent(QHideEvent* event)
{
    FPortPoll->stop();
    QDialog::hideEvent(event);
}

int TComSetupDlgForm::InitPortComboBoxByComPortNumber(quint16 PortNum)
{
    // Returns the item's position, or -1 when COM<PortNum> is not listed.
    const int at = FPort->findText(QStringLiteral("COM%1").arg(PortNum));
    FPort->setCurrentIndex(at);
    return at;
}

int TComSetupDlgForm::InitPortComboBoxByName(const QString& name)
{
    QString shortName = name;
    // A path such as /dev/ttyUSB0 that is not listed is tried as ttyUSB0. If neither is listed,
    // the full name given becomes the edit text and -1 is returned.
    if (shortName.startsWith(QLatin1String("/dev/")) && FPort->findText(shortName) < 0)
        shortName = shortName.mid(5);
    const int at = FPort->findText(shortName);
    FPort->setCurrentIndex(at);
    if (at < 0) FPort->setEditText(name);
    return at;
}

void TComSetupDlgForm::SetProtokoll(TProtokoll p)
{
    FProtokoll = p;
    // Protocols other than HART and MODE3 leave the mode box with no selection, while FProtokoll
    // keeps the value as given.
    FMode->setCurrentIndex(p == prt_MODE3 ? 1 : p == prt_HART ? 0 : -1);
}

void TComSetupDlgForm::SetAdapter(quint8 position)
{
    FAdapter = position;
    // Positions above 3 show no adapter. FAdapter keeps the position as given, and the mode box is
    // not touched.
    FAdapterBox->setCurrentIndex(position <= 3 ? position : -1);
}

QString TComSetupDlgForm::PortName() const { return FPort->currentText().trimmed(); }

int TComSetupDlgForm::CycleTime() const { return FTimeOut->value(); }

void TComSetupDlgForm::SetCycleTime(int ms) { FTimeOut->setValue(ms); }

bool TComSetupDlgForm::QuickReplies() const { return FQuickReplies->isChecked(); }

void TComSetupDlgForm::SetQuickReplies(bool on) { FQuickReplies->setChecked(on); }

QString TComSetupDlgForm::History() const { return FHistory->text().trimmed(); }

void TComSetupDlgForm::SetHistory(const QString& history) { FHistory->setText(history); }

void TComSetupDlgForm::HistoryChange()
{
    const QString h = History();
    QString hint, error;
    // Empty text means the default file, and text that is not a URL names a file. A URL is parsed,
    // and on failure its error, capitalised and closed with a period, becomes a red hint that
    // disables OK.
    if (h.isEmpty())
        hint = QStringLiteral("This laptop's own file, in the usual place.");
    else if (!THistoryServer::IsUrl(h))
        hint = QStringLiteral("A file of its own (a relative name is taken from the settings file's folder).");
    else if (THistoryServer::Parse(h, error))
        hint = QStringLiteral("The team's history on its server. The password comes from PGPASSWORD or ~/.pgpass; "
                              "while the server cannot be reached, reads go into this laptop's own file.");
    else
        hint = error.left(1).toUpper() + error.mid(1) + QLatin1Char('.');
    FHistoryHint->setText(hint);
    FHistoryHint->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
    FHistoryOK = error.isEmpty();
    updateOK();
}

void TComSetupDlgForm::PortChange()
{
    TLinkName link;
    QString error, hint;
    // Every link adapter talks FAST to the engine.
    const TProtokoll protocol = FAdapterBox->currentIndex() > 0 ? prt_MODE3 : prt_HART;
    if (!ParseLinkName(PortName(), link, error)) {
        // The URL itself is named at the front of the reason; the field shows it already.
        error = error.mid(error.indexOf(QLatin1String(": ")) + 2);
    } else if (const QString refusal = ProtocolRefusal(link.kind, protocol); !refusal.isEmpty()) {
        // A link kind that refuses the implied protocol blocks OK; ProtocolRefusal decides which
        // combinations those are.
        error = refusal + QStringLiteral(": choose the HART MODEM adapter");
    } else if (link.kind == TLinkKind::Tcp) {
        hint = QStringLiteral("A serial device server, raw TCP: the baud rate and the lines are the server's.");
    } else if (link.kind == TLinkKind::Rfc2217) {
        hint = QStringLiteral("A serial device server that takes the line settings from here (RFC 2217).");
    } else if (link.kind == TLinkKind::HartIp) {
        hint = QStringLiteral("A HART-IP gateway (%1, port %2); HART only.")
                   .arg(link.overTcp ? QStringLiteral("TCP") : QStringLiteral("UDP"))
                   .arg(link.port);
    }
    // Any error replaces the kind hint and is shown in red.
    if (!error.isEmpty()) hint = error.left(1).toUpper() + error.mid(1) + QLatin1Char('.');
    // Over a network link a reply always ends when its frame is complete: nothing to choose.
    FQuickReplies->setEnabled(!LooksLikeUrl(PortName()));
    FQuickReplies->setToolTip(FQuickReplies->isEnabled() ? QString()
                                                         : QStringLiteral("Always in effect over a network link"));
    FPortHint->setText(hint);
    FPortHint->setStyleSheet(error.isEmpty() ? QString() : QStringLiteral("color: #b00000;"));
    // A plain serial port with no error leaves the hint empty and hidden.
    FPortHint->setVisible(!hint.isEmpty());
    FPortOK = error.isEmpty();
    updateOK();
}

void TComSetupDlgForm::updateOK() { FOK->setEnabled(FHistoryOK && FPortOK); }

void TComSetupDlgForm::AdapterChange()
{
    const int position = FAdapterBox->currentIndex();
    // Position 3 is stored as adapter 2 with the TAMBO IrDA type. Every other position, including
    // none (-1) stored as 0, uses the RS232 type.
    if (position == 3) {
        FAdapter = 2;
        IrDAAdapterType = iratype_TAMBO;
    } else {
        FAdapter = quint8(qMax(0, position));
        IrDAAdapterType = iratype_RS232;
    }
    // With no adapter chosen, the mode box and FProtokoll stay as they were.
    if (position < 0) return;
    if (FAdapter == 0) {
        FProtokoll = prt_HART;
        FMode->setCurrentIndex(0);
    } else {
        FProtokoll = prt_MODE3;
        FMode->setCurrentIndex(1);
    }
}

quint16 TComSetupDlgForm::PortNumberOf(const QString& text)
{
    bool ok = false;
    const int n = text.mid(3, 3).toInt(&ok);
    return ok && n >= 0 ? quint16(n) : 0;
}

void TComSetupDlgForm::ButtonOKClick()
{
    if (!FOK->isEnabled()) return; // a history or link URL that is no good one
    Port = PortNumberOf(FPort->currentText());
    FProtokoll = FMode->currentIndex() == 1 ? prt_MODE3 : prt_HART;
    // FAdapter takes the box position itself, 0 to 3, with no choice stored as 0; IrDAAdapterType
    // keeps what AdapterChange last set.
    FAdapter = quint8(qMax(0, FAdapterBox->currentIndex()));
    accept();
}

} // namespace quentry
