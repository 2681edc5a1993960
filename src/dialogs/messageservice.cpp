/*
 * Implements TMessageService's message boxes, modal dialogs, file dialogs and progress dialogs,
 * each placed by centre and given a parent by owner. In scripted mode, show, exec and getFileName
 * take queued answers and show nothing. show and getFileName still record what was asked in FShown
 * and FFileDialogs. File choices pass through noteFileUsed, which moves the next dialog's start
 * folder, and saves through mayWrite, which refuses kept files. Progress dialogs and TWaitCursor
 * push one override cursor when made and pop it when destroyed.
 */
#include "messageservice.h"

#include "filedialognames.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProgressDialog>
#include <QScreen>
#include <QStandardPaths>

namespace quentry {

// Turns every break style into "\n": "a\r\nb" and "a\n\rb" become "a\nb", and a lone "\r" becomes
// "\n". The pairs go first, or "\r\n" would turn into two breaks.
QString DisplayText(const QString& text)
{
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    shown.replace(QLatin1String("\n\r"), QLatin1String("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

namespace {

// A modeless progress dialog with the hourglass; both go when the object goes.
class TWidgetProgress final : public TProgress
{
public:
    // The dialog is shown at once and later only hidden: with auto reset and close off, reaching
    // the maximum changes nothing. The pending non-input events are processed so it paints before
    // the caller's work starts.
    TWidgetProgress(const TProgressOptions& options, const TMessageService& service)
        : FDialog(DisplayText(options.text), options.cancelButton ? QStringLiteral("Cancel") : QString(),
                  options.minimum, options.maximum, service.owner(TCentre::MainWindow))
    {
        FDialog.setObjectName(QStringLiteral("ProgressDialog"));
        FDialog.setWindowTitle(options.caption);
        FDialog.setWindowModality(Qt::NonModal);
        FDialog.setAutoReset(false);
        FDialog.setAutoClose(false);
        FDialog.setMinimumDuration(0);
        if (!options.cancelButton)
            FDialog.setCancelButton(nullptr);
        FDialog.setValue(options.position);
        FDialog.setMinimumWidth(320);
        FDialog.show();
        service.centre(FDialog, options.centre);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Pops the single override cursor the constructor pushed.
    ~TWidgetProgress() override
    {
        FDialog.hide();
        QApplication::restoreOverrideCursor();
    }

    void setCaption(const QString& caption) override { FDialog.setWindowTitle(caption); }
    void setText(const QString& text) override { FDialog.setLabelText(DisplayText(text)); }
    void setRange(int minimum, int maximum) override { FDialog.setRange(minimum, maximum); }
    void setPosition(int position) override { FDialog.setValue(position); }
    bool canceled() const override { return FDialog.wasCanceled(); }

    QProgressDialog& dialog() { return FDialog; }

private:
    QProgressDialog FDialog;
};

} // namespace

// Every message is recorded, even in scripted mode. A scripted box returns the next queued answer,
// else the default button, else the lowest button bit: x & -x keeps the lowest set bit, so
// Ok|Cancel (0x400|0x400000) gives Ok.
QMessageBox::StandardButton TMessageService::show(const TMessage& message)
{
    FShown.append(message);
    if (FScripted) {
        if (!FBoxAnswers.isEmpty())
            return FBoxAnswers.takeFirst();
        if (message.defaultButton != QMessageBox::NoButton)
            return message.defaultButton;
        return QMessageBox::StandardButton(int(message.buttons) & -int(message.buttons)); // lowest button
    }
    QMessageBox box(message.icon, message.caption, DisplayText(message.text), message.buttons, owner(message.centre));
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    // Sized before centring, so centre works from the box's final frame.
    box.adjustSize();
    centre(box, message.centre);
    // A waiting hourglass would hide that the box expects an answer.
    const bool hadCursor = QApplication::overrideCursor() != nullptr;
    if (hadCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const auto answer = QMessageBox::StandardButton(box.exec());
    if (hadCursor)
        QApplication::restoreOverrideCursor();
    return answer;
}

QWidget* TMessageService::owner(TCentre where) const
{
    // Over a modal dialog (the Fleet window, a station's setup) a box or a progress dialog
    // belongs to that dialog: stacked above it, it takes input. A progress dialog of the main
    // window would be blocked by the modal one, its Cancel out of reach.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    // Without a modal dialog, a MainWindow request gets the main window (null once that window is
    // gone, being a QPointer), and a Screen request gets no parent.
    return where == TCentre::MainWindow ? FMainWindow.data() : nullptr;
}

int TMessageService::exec(QDialog& dialog, TCentre where)
{
    // A scripted dialog gets the next queued function, which may change the dialog before it
    // returns the result; with an empty queue the dialog is rejected. Nothing is recorded.
    if (FScripted) {
        if (!FDialogAnswers.isEmpty())
            return FDialogAnswers.takeFirst()(dialog);
        return QDialog::Rejected;
    }
    dialog.adjustSize();
    centre(dialog, where);
    return dialog.exec();
}

QString TMessageService::fileDialogFolder() const
{
    // The last folder counts only while it still is a directory. Otherwise the documents folder is
    // used, else the home folder.
    if (!FLastFolder.isEmpty() && QFileInfo(FLastFolder).isDir()) return FLastFolder;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

void TMessageService::noteFileUsed(const QString& path)
{
    // Keeps the absolute folder, e.g. "/tmp/a" for "/tmp/a/log.txt". An empty path, as from
    // Cancel, keeps the folder already noted.
    if (!path.isEmpty()) FLastFolder = QFileInfo(path).absolutePath();
}

bool TMessageService::mayWrite(const QString& path)
{
    // Empty paths and a service without kept files allow everything.
    if (path.isEmpty() || !FKeptFiles) return true;
    const QString clash = FindFileClash(FKeptFiles(), {{QStringLiteral("The file chosen"), path}});
    if (clash.isEmpty()) return true;
    // The lone "\r" becomes a line break through DisplayText.
    error(clash + QStringLiteral(".\rNothing was written."));
    return false;
}

QString TMessageService::getFileName(const TFileDialogRequest& asked)
{
    // Copied so the recorded request carries the start folder actually used.
    TFileDialogRequest request = asked;
    if (request.directory.isEmpty()) request.directory = fileDialogFolder();
    FFileDialogs.append(request);
    const bool save = request.mode == TFileDialogRequest::TMode::Save;
    if (FScripted) {
        QString path = FFileAnswers.isEmpty() ? QString() : FFileAnswers.takeFirst();
        // Adds the suffix as the dialog would: "log" with "txt" becomes "log.txt", while "log.csv"
        // stays as it is.
        if (save && !path.isEmpty() && !request.defaultSuffix.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += QLatin1Char('.') + request.defaultSuffix;
        noteFileUsed(path);
        // A refused save returns empty, which the caller cannot tell from Cancel. Open paths are
        // never checked.
        return save && !mayWrite(path) ? QString() : path;
    }
    // Parented to the main window itself, not to owner().
    QFileDialog dialog(FMainWindow, request.caption, request.directory, request.filter);
    ShowFilesByNameOnly(dialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // With confirmOverwrite at its default of false, Qt's own overwrite question is switched off.
    if (save && !request.confirmOverwrite)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A waiting hourglass would hide that the dialog expects an answer.
    const bool hadCursor = QApplication::overrideCursor() != nullptr;
    if (hadCursor)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    if (hadCursor)
        QApplication::restoreOverrideCursor();
    const QString path = chosen ? dialog.selectedFiles().constFirst() : QString();
    noteFileUsed(path);
    return save && !mayWrite(path) ? QString() : path;
}

// The dialog and the hourglass last as long as the returned object.
std::unique_ptr<TProgress> TMessageService::showProgress(const TProgressOptions& options)
{
    return std::make_unique<TWidgetProgress>(options, *this);
}

// A critical box titled "Error", centred on the screen, with Abort only when asked and otherwise
// OK.
void TMessageService::showError(const QString& text, TMessageButton button)
{
    show({QMessageBox::Critical, QStringLiteral("Error"), text,
          button == TMessageButton::Abort ? QMessageBox::Abort : QMessageBox::Ok});
}

void TMessageService::beep()
{
    QApplication::beep();
}

void TMessageService::centre(QWidget& widget, TCentre where) const
{
    QRect area;
    // The main window's frame when it is asked for and still exists. Otherwise the available area
    // of the main window's screen, or of the primary screen.
    if (where == TCentre::MainWindow && FMainWindow)
        area = FMainWindow->frameGeometry();
    else if (QScreen* screen = FMainWindow ? FMainWindow->screen() : QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    // With no area, for instance without any screen, the widget stays where it is.
    if (area.isEmpty())
        return;
    QRect frame = widget.frameGeometry();
    // E.g. a 400x200 frame on a 1920x1040 area at the origin moves to (760, 420).
    frame.moveCenter(area.center());
    widget.move(frame.topLeft());
}

// Pushes onto Qt's override cursor stack, so it nests with progress dialogs and the arrows of
// boxes.
TWaitCursor::TWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

TWaitCursor::~TWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

} // namespace quentry
