/*
 * Asks whether an image's rows, which end long before the file was last modified, should be placed
 * anew as read at that time, and places them through PlaceRowsAnew on Yes.
 */
#include "imagedatesquestion.h"

#include "imagedates.h"

#include <QFileInfo>

namespace quentry {

std::optional<TDateTime> AskPlacingAnew(TMessageService& messages, const QString& path, TLogStore& rows)
{
    const QDateTime written = QFileInfo(path).lastModified();
    // The file's modification time serves as the read time; DatedEarly gives a date only when the
    // rows look dated early against it, and otherwise no question is asked.
    const std::optional<QDateTime> newest = DatedEarly(rows, written);
    if (!newest) return std::nullopt;
    const QString day = QStringLiteral("yyyy-MM-dd");
    TMessage question;
    question.icon = QMessageBox::Question;
    question.caption = QStringLiteral("Logger Image Dates");
    question.text = QStringLiteral("The rows of %1 end on %2, more than %3 years before the file was written (%4).\n\n"
                                   "Programs that count row dates only up to April 2021 put every later row twenty-one "
                                   "years and four months too early, and may have saved this file.\n\n"
                                   "Place the rows anew, as read on %4?")
                        .arg(QFileInfo(path).fileName(), newest->toString(day))
                        .arg(kDatedEarlyYears)
                        .arg(written.toString(day));
    question.buttons = QMessageBox::Yes | QMessageBox::No;
    question.defaultButton = QMessageBox::Yes;
    question.centre = TCentre::MainWindow;
    // Any answer but Yes, including closing the box, leaves the rows as they are.
    if (messages.show(question) != QMessageBox::Yes) return std::nullopt;
    const TDateTime readAt = fromQDateTime(written);
    PlaceRowsAnew(rows, readAt);
    return readAt;
}

} // namespace quentry
