#pragma once
// TTransmitterChoiceDlg: which transmitter of the site history rows belong to, when nothing
// tells it (a read over FAST, an image file): a key picked from those the history knows or
// typed for a new one, checked as it is typed. Optionally a third answer, "Leave Out",
// for rows that are not to join the history at all.
#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QDialogButtonBox;
class QPushButton;

namespace quentry {

class TTransmitterChoiceDlg final : public QDialog
{
    Q_OBJECT
public:
    // The result of "Leave Out" and of "Join Anyway"; OK is Accepted, Cancel Rejected.
    static constexpr int kLeaveOut = 2;
    static constexpr int kJoinAnyway = 3;

    using TKeyCheck = std::function<bool(const QString& text)>;

    // question: what the rows are; known: the keys the history holds ("96-81-74565");
    // proposed: the one shown first (may be new or empty); isKey: whether a text is a key.
    TTransmitterChoiceDlg(const QString& caption, const QString& question, const QStringList& known,
                          const QString& proposed, TKeyCheck isKey, bool leaveOut, QWidget* parent = nullptr);

    // The key as typed or picked; empty while it is not one.
    QString Key() const;
    // Sets the key field as the engineer would type it.
    void SetKeyText(const QString& text);
    // Adds "Join Anyway": the rows join the record of the key shown although nothing proves
    // they are its own.
    void OfferJoinAnyway();

private:
    void keyEdited();

    TKeyCheck FIsKey;
    QLabel* FQuestion;
    QComboBox* FKey;
    QLabel* FHint;
    QPushButton* FOk;
    QDialogButtonBox* FButtons;
};

} // namespace quentry
