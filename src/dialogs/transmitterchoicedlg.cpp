/*
 * Asks for one transmitter key in a small modal dialog. An editable combo box offers the known
 * keys and also takes a typed one, and the caller's check decides whether the trimmed text is a
 * key. Key() is the single place where validity is decided: the OK state, the "Join Anyway" button
 * and the caller's read of the result all go through it. Besides Accepted and Rejected, the dialog
 * can end with kLeaveOut or kJoinAnyway, but only when those buttons were added.
 */
#include "transmitterchoicedlg.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quentry {
namespace {

const QString kHint = QStringLiteral("manufacturer id - device type - device id, in decimal as Detect shows them "
                                     "over HART (for example 96-81-74565)");

} // namespace

TTransmitterChoiceDlg::TTransmitterChoiceDlg(const QString& caption, const QString& question,
                                             const QStringList& known, const QString& proposed, TKeyCheck isKey,
                                             bool leaveOut, QWidget* parent)
    : QDialog(parent), FIsKey(std::move(isKey))
{
    setObjectName(QStringLiteral("TransmitterChoiceDlg"));
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    FQuestion = new QLabel(question, this);
    FQuestion->setObjectName(QStringLiteral("LabelQuestion"));
    FQuestion->setWordWrap(true);
    FKey = new QComboBox(this);
    FKey->setObjectName(QStringLiteral("ComboBoxTransmitter"));
    FKey->setEditable(true);
    // NoInsert keeps a typed key out of the drop-down list when Enter is pressed, so the list only
    // ever shows the keys passed in.
    FKey->setInsertPolicy(QComboBox::NoInsert);
    FKey->addItems(known);
    FKey->setEditText(proposed);
    FHint = new QLabel(kHint, this);
    FHint->setObjectName(QStringLiteral("LabelHint"));
    FHint->setWordWrap(true);
    FHint->setEnabled(false); // greyed: a hint, not a message

    auto* buttons = FButtons = new QDialogButtonBox(this);
    FOk = buttons->addButton(QDialogButtonBox::Ok);
    FOk->setObjectName(QStringLiteral("ButtonOK"));
    if (leaveOut) {
        QPushButton* out = buttons->addButton(QStringLiteral("Leave Out"), QDialogButtonBox::DestructiveRole);
        out->setObjectName(QStringLiteral("ButtonLeaveOut"));
        // done() bypasses accept(), so "Leave Out" closes the dialog whatever the key field holds,
        // even text that is not a key.
        connect(out, &QPushButton::clicked, this, [this] { done(kLeaveOut); });
    }
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("ButtonCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(FKey, &QComboBox::editTextChanged, this, &TTransmitterChoiceDlg::keyEdited);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FQuestion);
    layout->addWidget(FKey);
    layout->addWidget(FHint);
    layout->addWidget(buttons);
    setMinimumWidth(360);
    // setEditText ran before the editTextChanged connection existed, so this call sets OK's first
    // state from the proposed text.
    keyEdited();
}

QString TTransmitterChoiceDlg::Key() const
{
    const QString text = FKey->currentText().trimmed();
    // Without a check function every text counts as no key, so OK never enables. Surrounding
    // spaces are dropped both before the check and from the returned key.
    return FIsKey && FIsKey(text) ? text : QString();
}

void TTransmitterChoiceDlg::SetKeyText(const QString& text) { FKey->setEditText(text); }

void TTransmitterChoiceDlg::OfferJoinAnyway()
{
    QPushButton* anyway = FButtons->addButton(QStringLiteral("Join Anyway"), QDialogButtonBox::ActionRole);
    anyway->setObjectName(QStringLiteral("ButtonJoinAnyway"));
    connect(anyway, &QPushButton::clicked, this, [this] {
        // This button is not disabled along with OK, so it repeats OK's test and does nothing
        // while the field holds no key.
        if (!Key().isEmpty()) done(kJoinAnyway);
    });
}

void TTransmitterChoiceDlg::keyEdited() { FOk->setEnabled(!Key().isEmpty()); }

} // namespace quentry
