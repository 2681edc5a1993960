/*
 * A tool window with two read-only lists in tabs: the communication log and the error log. Each
 * list is a TLogEntryModel shown in a QTableView built by makeList. Add appends to the
 * communication list and passes the classes COMLOG, FERR and ERR on to the error list through
 * Elog_Add; both drop every entry while the window is hidden. HideErrorView and ShowErrorView
 * switch the second tab off and on, and onPageChanged holds the first tab while the second is off.
 * Save writes both lists to a chosen file through TFileReplacement, using TMessageService for the
 * dialog, the kept-file check and the error box.
 */
#include "logform.h"

#include "filedialognames.h"
#include "filereplacement.h"
#include "logentrymodel.h"
#include "messageservice.h"

#include <QAction>
#include <QFile>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QMenu>
#include <QTabWidget>
#include <QTableView>
#include <QTextStream>
#include <QToolButton>
#include <QVBoxLayout>

namespace quentry {
namespace {

// Width in pixels of the time column in both lists; the second column's width is passed to
// makeList instead.
constexpr int kTimeWidth = 70;

// "Courier New" where it is installed, else the system's fixed font, at 8 points.
QFont ListFont()
{
    QFont f(QStringLiteral("Courier New"), 8);
    f.setStyleHint(QFont::TypeWriter);
    // QFontInfo describes the font actually matched, so a missing family whose substitute is
    // proportional falls through to the system's fixed font, brought to the same 8 points.
    if (QFontInfo(f).fixedPitch()) return f;
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSize(8);
    return fixed;
}

// One title line, then one line per entry in list order, with time, class text and message
// separated by tabs; an empty list writes only its title.
void WriteList(QTextStream& out, const QString& title, const TLogEntryModel& list)
{
    out << title << '\n';
    for (int i = 0; i < list.count(); ++i) {
        const TLogEntry& e = list.entry(i);
        out << e.time << '\t' << e.classText << '\t' << e.message << '\n';
    }
}

} // namespace

TLogForm::TLogForm(TMessageService* messages, QWidget* parent)
    : QWidget(parent, Qt::Tool), FMessages(messages)
{
    setObjectName(QStringLiteral("LogForm"));
    setWindowTitle(QStringLiteral("Logger Window"));
    // A tool window beside the main window: closing it only hides it, and it never keeps
    // the program running on its own.
    setAttribute(Qt::WA_QuitOnClose, false);

    FComModel = new TLogEntryModel(QStringLiteral("Class"), this);
    FErrModel = new TLogEntryModel(QStringLiteral("Source"), this);

    FPages = new QTabWidget(this);
    FPages->setObjectName(QStringLiteral("PageControl1"));
    // The second column is 70 wide for the communication list's classes and 100 for the error
    // list's sources.
    FComList = makeList(FComModel, 70, QStringLiteral("ListViewComLog"));
    FErrList = makeList(FErrModel, 100, QStringLiteral("ListViewErrorLog"));
    FErrPage = FErrList;
    FPages->addTab(FComList, QStringLiteral("Communication Log."));
    FPages->addTab(FErrList, QStringLiteral("Error Log."));
    // onPageChanged pulls the current page back to the first whenever the error page is turned
    // off.
    connect(FPages, &QTabWidget::currentChanged, this, &TLogForm::onPageChanged);

    // "Clear" of the communication list, and of the page area, which serves the error list.
    FComList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clearCom = new QAction(QStringLiteral("Clear"), FComList);
    clearCom->setObjectName(QStringLiteral("ClearComLog"));
    connect(clearCom, &QAction::triggered, this, &TLogForm::Clr);
    FComList->addAction(clearCom);
    FErrList->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clearErr = new QAction(QStringLiteral("Clear"), FErrList);
    clearErr->setObjectName(QStringLiteral("ClearErrorLog"));
    connect(clearErr, &QAction::triggered, this, &TLogForm::Elog_Clr);
    FErrList->addAction(clearErr);

    // The button sits in the tab bar's corner, so it is reachable from either page, and it always
    // saves both lists.
    FSave = new QToolButton(FPages);
    FSave->setObjectName(QStringLiteral("ButtonSave"));
    FSave->setText(QStringLiteral("Save"));
    FSave->setAutoRaise(true);
    connect(FSave, &QToolButton::clicked, this, &TLogForm::SaveClick);
    FPages->setCornerWidget(FSave, Qt::TopRightCorner);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FPages);
    resize(860, 148);

    // FormCreate: first page, both lists empty (the clearing notices are dropped: hidden).
    FPages->setCurrentIndex(0);
    Clr();
    Elog_Clr();
}

TLogForm::~TLogForm() = default;

// Builds a list owned by the form over the given model: whole rows, one at a time, no editing, no
// grid, no wrapping, in the list font.
QTableView* TLogForm::makeList(TLogEntryModel* model, int secondWidth, const QString& name)
{
    auto* list = new QTableView(this);
    list->setObjectName(name);
    list->setModel(model);
    list->setFont(ListFont());
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setShowGrid(false);
    list->setWordWrap(false);
    list->verticalHeader()->hide();
    // Fixed row heights: appending never re-measures the rows already there.
    list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's line height plus 2 pixels, e.g. 15 pixels for a 13-pixel line.
    list->verticalHeader()->setDefaultSectionSize(QFontMetrics(list->font()).height() + 2);
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    list->horizontalHeader()->setHighlightSections(false);
    list->setColumnWidth(0, kTimeWidth);
    list->setColumnWidth(1, secondWidth);
    // The message takes what the first two columns leave of the list's width, at every size.
    list->horizontalHeader()->setStretchLastSection(true);
    return list;
}

// Stamps the entry with the current local date and time.
void TLogForm::Add(const QString& classstr, const QString& str)
{
    Add(QDateTime::currentDateTime(), classstr, str);
}

void TLogForm::Add(const QDateTime& f_Timestamp, const QString& classstr, const QString& str)
{
    // A hidden window keeps nothing: entries are dropped, not buffered for a later show.
    if (!isVisible()) return;
    FComModel->append(f_Timestamp, classstr, str);
    FComList->scrollToBottom();
    // The comparison is exact and case-sensitive. "ERR" reaches both lists, while "ERROR" or "err"
    // reaches only the communication list.
    if (classstr == QLatin1String("COMLOG") || classstr == QLatin1String("FERR") || classstr == QLatin1String("ERR"))
        Elog_Add(f_Timestamp, classstr, str);
}

void TLogForm::Elog_Add(const QString& classstr, const QString& str)
{
    Elog_Add(QDateTime::currentDateTime(), classstr, str);
}

void TLogForm::Elog_Add(const QDateTime& f_Timestamp, const QString& classstr, const QString& str)
{
    if (!isVisible()) return;
    FErrModel->append(f_Timestamp, classstr, str);
    FErrList->scrollToBottom();
}

// The notice is classed COMLOG, one of Add's error classes, so while the window is visible it also
// lands in the error list.
void TLogForm::Clr()
{
    FComModel->clear();
    Add(QStringLiteral("COMLOG"), QStringLiteral("Logger window cleared."));
}

// The notice is classed ERRORLOG and goes through Elog_Add, so it reaches the error list only.
void TLogForm::Elog_Clr()
{
    FErrModel->clear();
    Elog_Add(QStringLiteral("ERRORLOG"), QStringLiteral("Logger window cleared."));
}

// With FErrorLogVisible false, onPageChanged refuses the error page until ShowErrorView.
void TLogForm::HideErrorView()
{
    FPages->setTabVisible(1, false);
    FPages->setTabEnabled(1, false);
    FErrorLogVisible = false;
    FPages->setCurrentIndex(0);
}

// The error page comes back empty, apart from a cleared notice that is kept only while the window
// is visible.
void TLogForm::ShowErrorView()
{
    FPages->setTabVisible(1, true);
    FPages->setTabEnabled(1, true);
    FErrorLogVisible = true;
    Elog_Clr();
}

void TLogForm::onPageChanged(int index)
{
    if (!FErrorLogVisible && index != 0) FPages->setCurrentIndex(0);
}

// The file holds "Communication Log.", its entries, a blank line, then "Error Log." and its
// entries. Text mode writes the platform's line ending for each '\n'.
bool TLogForm::SaveToFile(const QString& path, QString* error) const
{
    // Written aside and put in place whole, as every file of the program.
    TFileReplacement replacement(path);
    QIODevice* file = replacement.Begin() ? replacement.Open() : nullptr;
    if (file) {
        file->setTextModeEnabled(true);
        QTextStream out(file);
        WriteList(out, QStringLiteral("Communication Log."), *FComModel);
        out << '\n';
        WriteList(out, QStringLiteral("Error Log."), *FErrModel);
        // Flushed before Commit, so all the buffered text is on the device before the file is put
        // in place.
        out.flush();
    }
    // Commit is reached only when the file opened. Either failure leaves false and, when the
    // caller asked, the replacement's reason in error.
    if (!file || !replacement.Commit()) {
        if (error) *error = replacement.ErrorString();
        return false;
    }
    return true;
}

// Does nothing without a message service. Otherwise the dialog starts in fileDialogFolder,
// proposes "Quentry-log.txt", and adds "txt" to a name without a suffix.
void TLogForm::SaveClick()
{
    if (!FMessages) return;
    QFileDialog dialog(this, QStringLiteral("Save Log"));
    dialog.setObjectName(QStringLiteral("SaveLogDialog"));
    ShowFilesByNameOnly(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(QStringLiteral("Text files (*.txt);;All files (*)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.setDirectory(FMessages->fileDialogFolder());
    dialog.selectFile(QStringLiteral("Quentry-log.txt"));
    // Runs through FMessages, so tests can answer it. Cancel, or no file selected, ends here
    // silently.
    if (FMessages->exec(dialog, TCentre::Screen) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().constFirst();
    // The folder is remembered even when mayWrite then refuses, which shows its own box.
    FMessages->noteFileUsed(path);
    if (!FMessages->mayWrite(path)) return;
    QString why;
    if (!SaveToFile(path, &why))
        FMessages->error(QStringLiteral("The log could not be saved to %1!\r\n%2").arg(QDir::toNativeSeparators(path), why));
}

} // namespace quentry
