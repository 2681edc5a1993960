/*
 * Saves a TLogStore as a log image and loads it back. The image is a row-count header followed by
 * that many records, each an encoded row plus its CRC16. SaveImage encodes every record into one
 * buffer and hands it to a TFileReplacement, which writes it only on Commit. LoadImage refuses
 * folders, devices, empty files and held files, checks the count and the file length before
 * reading, then checks each row and drops them all at the first failure. Both drive a
 * TRowLoopProgress on the context's clock, or on a local one when the context has none.
 */
#include "imagefile.h"

#include "filereplacement.h"
#include "heldfiles.h"
#include "imagerow.h"
#include "wire/crc16.h"
#include "wire/wireconv.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace quentry {
namespace {

// Rounds to nearest with halves to even: row 1 of 8 is 12.5, which gives 12. Count must not be 0;
// both callers return before the loop when it is.
int RoundedPercent(int i, int count) { return int(std::nearbyint(double(i) / double(count) * 100)); }

// Why a path cannot be a log image before a byte of it is read; empty when it may be one.
QString RefusedBeforeReading(const QString& path)
{
    const QFileInfo info(path);
    // Folders and non-regular files are turned away on their file info alone, so neither is ever
    // opened.
    if (info.isDir()) return QStringLiteral("it is a folder");
    if (!info.isFile()) return QStringLiteral("it is a device file, not a file of rows");
    if (info.size() == 0) return QStringLiteral("the file is empty");
    // Opened and closed here, it would take this program's locks from its own connections.
    if (const QString held = HeldFileRefusal(path); !held.isEmpty()) return held + QStringLiteral(", not a log image");
    return {};
}

QString CannotWrite(const QString& name, const QString& reason)
{
    // The \r puts the file name and the reason on separate lines of the message.
    return QStringLiteral("Error writing %1!\r%2").arg(name, reason);
}

} // namespace

void EncodeImageRecord(const THART_PAS_LOG_Row& row, quint8* out)
{
    EncodeImageRow(row, out);
    // The CRC covers only the kImageRowSize row bytes, starting from 0, and its two bytes follow
    // them directly; LoadImage checks the same span.
    writeLE16(out + kImageRowSize, CRC16(out, 0, kImageRowSize));
}

TFileResult SaveImage(const QString& path, const TLogStore& store, const TOperationContext& context)
{
    TFileResult result;
    const int count = store.LogCount();
    // An empty store returns before Begin, so the file on disk is never touched.
    if (count == 0) {
        result.error = QStringLiteral("no records to save");
        return result;
    }
    TElapsedClock ownClock;
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    TRowLoopProgress loop(context, clock);
    clock.Start();
    loop.ProcessEvents();

    const QString name = FileNameOnly(path);
    TFileReplacement replacement(path);
    // Begin runs before any dialog or encoding, so a path that cannot be written fails at once.
    if (!replacement.Begin()) {
        result.error = CannotWrite(name, replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }

    TProgressOptions o;
    o.caption = QStringLiteral("Saving Image");
    o.maximum = 100;
    o.centre = TCentre::Screen;
    o.cancelButton = true;
    const QString prefix = QStringLiteral("Saving to ") + name + QStringLiteral("\rPlease Wait!\r");
    o.text = prefix;
    loop.Show(o);

    // The buffer is sized and zero-filled for every row up front. Its header stays zero until the
    // written count is known.
    QByteArray image(qsizetype(kImageHeaderSize) + qsizetype(kImageRecordSize) * count, '\0');
    auto* out = reinterpret_cast<quint8*>(image.data());
    int written = 0;
    for (int i = 0; i < count; ++i) {
        // The position is taken before row i, so with 3 rows the gauge shows 0, 33 and 67, and
        // never 100 inside the loop.
        const int position = RoundedPercent(i, count);
        loop.SetPosition(position);
        // Cancel is checked before encoding, so written counts only complete records.
        if (loop.Canceled()) {
            result.canceled = true;
            break;
        }
        EncodeImageRecord(store.Row(i), out + kImageHeaderSize + qsizetype(kImageRecordSize) * i);
        ++written;
        loop.SetElapsedText(prefix, PercentOf(position, 100));
        loop.AfterRow(i);
    }
    loop.Hide();

    if (written == 0) { // nothing worth a file: keep whatever was there
        result.error = QStringLiteral("canceled before the first record");
        return result;
    }
    // The count always says how many rows follow, so even a cancelled save loads again.
    writeLE32(out, quint32(written));
    // After a cancel, this cuts off the zeroed records that were never written. Cancelling at row
    // 40 of 100 leaves the header and 40 records.
    image.truncate(qsizetype(kImageHeaderSize) + qsizetype(kImageRecordSize) * written);
    QIODevice* file = replacement.Open();
    if (file) file->write(image);
    // A failed Open and a failed Commit are reported the same way, with the replacement's error
    // text.
    if (!file || !replacement.Commit()) {
        result.error = CannotWrite(name, replacement.ErrorString());
        context.Feedback->showError(result.error);
        return result;
    }
    result.ok = true;
    result.records = written;
    if (context.FullLog)
        result.label4 = QStringLiteral("Saved %1 record(s), ").arg(written) + clock.FormatElapsed(100);
    return result;
}

TFileResult LoadImage(const QString& path, TLogStore& store, const TOperationContext& context)
{
    TFileResult result;
    if (!QFileInfo::exists(path)) { // as a cancelled dialog: the store is not touched
        result.error = QStringLiteral("it does not exist");
        return result;
    }
    TElapsedClock ownClock;
    TElapsedClock& clock = context.Clock ? *context.Clock : ownClock;
    TRowLoopProgress loop(context, clock);
    clock.Start();
    loop.ProcessEvents();
    // Every return after this point leaves the store empty unless rows load.
    store.Clear();
    // Refusals found before reading return quietly, with no Feedback message.
    result.error = RefusedBeforeReading(path);
    if (!result.error.isEmpty()) return result;

    const QString name = FileNameOnly(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("Error reading %1!\r%2").arg(name, file.errorString());
        context.Feedback->showError(result.error);
        return result;
    }
    quint8 header[kImageHeaderSize];
    if (file.read(reinterpret_cast<char*>(header), kImageHeaderSize) != kImageHeaderSize) {
        result.error = QStringLiteral("the file is shorter than its 4-byte row count");
        return result;
    }
    // The count is read as signed, so a header with its top bit set becomes negative and is
    // refused with the other impossible counts.
    const qint32 count = qint32(readLE32(header));
    if (count > kImageMaxRowCount || count < 0) {
        result.error = QStringLiteral("its row count %1 is not one a logger image can have (0 to %2)")
                           .arg(count)
                           .arg(kImageMaxRowCount);
        return result;
    }
    if (count == 0) {
        result.error = QStringLiteral("it holds no rows");
        return result;
    }
    // Known before a row is read: a file cut short is refused whole, with the check's message.
    const qint64 needed = kImageHeaderSize + qint64(kImageRecordSize) * count;
    if (file.size() < needed) {
        result.error = QStringLiteral("the file is too short for its %1 rows: %2 bytes, %3 needed")
                           .arg(count)
                           .arg(file.size())
                           .arg(needed);
        // A file that is too short is shown with the same "Crc Error!" heading as a row that fails
        // its check.
        context.Feedback->showError(QStringLiteral("Crc Error!\rAborted!\r") + result.error);
        return result;
    }

    TProgressOptions o;
    o.caption = QStringLiteral("Loading Image");
    o.maximum = 100;
    o.centre = TCentre::Screen;
    const QString prefix = QStringLiteral("Loading from ") + name + QStringLiteral("\rPlease Wait!\r");
    o.text = prefix;
    loop.Show(o);

    // At most the records the count announces: a huge file costs no more than a full one.
    const QByteArray body = count > 0 ? file.read(qint64(kImageRecordSize) * count) : QByteArray();
    const auto* in = reinterpret_cast<const quint8*>(body.constData());
    int loaded = 0;
    for (int i = 0; i < count; ++i) {
        const int position = RoundedPercent(i, count);
        loop.SetPosition(position);
        const qsizetype at = qsizetype(kImageRecordSize) * i;
        // This guards against a read that returned fewer bytes than the size promised.
        const bool whole = at + kImageRecordSize <= body.size();
        if (!whole || CRC16(in + at, 0, kImageRowSize) != readLE16(in + at + kImageRowSize)) {
            // Loading is all or nothing: rows already decoded are dropped, and loaded returns to 0
            // for SetLogCount.
            store.Clear();
            loaded = 0;
            loop.Hide();
            result.error = whole ? QStringLiteral("row %1 of %2 fails its check").arg(i + 1).arg(count)
                                 : QStringLiteral("row %1 of %2 is cut short").arg(i + 1).arg(count);
            context.Feedback->showError(QStringLiteral("Crc Error!\rAborted!\r") + result.error);
            break;
        }
        // Rows are written in place, and the store's count is set only once, after the loop.
        store.Row(i) = DecodeImageRow(in + at);
        loaded = i + 1;
        loop.SetElapsedText(prefix, PercentOf(position, 100));
        loop.AfterRow(i);
    }
    store.SetLogCount(loaded);
    loop.Hide();
    if (context.FullLog)
        result.label4 = QStringLiteral("Loading from %1 record(s), ").arg(loaded) + clock.FormatElapsed(100);
    result.records = loaded;
    result.ok = loaded > 0;
    // Bytes after the rows the count names: rows a writer added without counting them, or
    // something else. They are not loaded, and that is said.
    if (result.ok && file.size() > needed) {
        // Stray bytes that do not fill a whole record count toward the byte figure, but integer
        // division drops them from the row figure.
        const qint64 extra = file.size() - needed;
        result.note = QStringLiteral("the file holds %1 byte(s) after the %2 row(s) its count names (%3 more row(s)); "
                                     "they were not loaded")
                          .arg(extra)
                          .arg(count)
                          .arg(extra / kImageRecordSize);
    }
    // This fallback covers a zero load that set no error of its own.
    if (!result.ok && result.error.isEmpty()) result.error = QStringLiteral("it holds no rows");
    return result;
}

QString ImageMemoLine(const QString& path, bool loaded)
{
    return QStringLiteral("Image File: ") + path + (loaded ? QStringLiteral(" Loaded.") : QStringLiteral(" Canceled."));
}

} // namespace quentry
