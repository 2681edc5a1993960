/*
 * Writes dBASE III+ tables for export. Create lays down an empty table: header, field descriptors,
 * header end mark and file end mark. Open reopens such a table and positions after its last
 * record. Rows are then built one at a time: Append blanks a record buffer, the Set functions
 * write fixed-width bytes into it, and Post queues it in a pending buffer that is written out once
 * it reaches 1 MiB. Close writes what is pending, puts the end mark after the counted records,
 * cuts the file there and rewrites the record count and date in the header. A failed write stays
 * set until the next Open, and Post and Close refuse while it is set.
 */
#include "dbftable.h"

#include "filereplacement.h"
#include "wire/wireconv.h"

#include <QDate>
#include <QDateTime>
#include <charconv>
#include <cmath>
#include <cstring>

namespace quentry::dbf {
namespace {

// Fixed header bytes before the descriptors, and the size of each field descriptor; a single 0x0D
// byte follows the last descriptor.
constexpr int kHeaderFixed = 32;
constexpr int kDescriptorSize = 32;
constexpr char kHeaderEnd = 0x0D;
constexpr char kFileEnd = 0x1A;
// Post writes the pending records out once they reach this many bytes (1 MiB).
constexpr int kFlushBytes = 1 << 20;

// Header bytes 1..3 hold the current local date as years since 1900, month and day.
void StampDate(quint8* header)
{
    const QDate today = QDate::currentDate();
    header[1] = quint8(today.year() - 1900);
    header[2] = quint8(today.month());
    header[3] = quint8(today.day());
}

// Accepts only what this writer can store: names of 1 to 10 bytes and, per type, the widths its
// types make. An N field needs at most 15 decimals and room for a point and a digit before it, so
// width 11 allows up to 9 decimals. Create and Open both use this test, so Open refuses tables
// with any other field.
bool ValidField(const TDbfField& f)
{
    if (f.name.isEmpty() || f.name.size() > kMaxFieldNameLength) return false;
    switch (f.type) {
    case 'C': return f.width >= 1 && f.width <= kMaxCharWidth && f.decimals == 0;
    case 'N':
        return f.width >= 1 && f.width <= kRealWidth && f.decimals >= 0 && f.decimals <= 15 && f.decimals < f.width - 1;
    case 'L': return f.width == 1 && f.decimals == 0;
    case 'D': return f.width == 8 && f.decimals == 0;
    default: return false;
    }
}

} // namespace

bool TDbfTable::Create(const QString& path, const std::vector<TDbfField>& fields, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    if (fields.empty() || int(fields.size()) > kMaxFields)
        return fail(QStringLiteral("a table needs 1 to %1 fields").arg(kMaxFields));
    // Every record starts with one byte for the deletion flag, followed by the field widths.
    int recordSize = 1; // the deletion flag
    for (const TDbfField& f : fields) {
        if (!ValidField(f)) return fail(QStringLiteral("field \"%1\" cannot be stored").arg(QString::fromLatin1(f.name)));
        recordSize += f.width;
    }
    if (recordSize > kMaxRecordSize) return fail(QStringLiteral("records longer than %1 bytes").arg(kMaxRecordSize));

    // Example: fields C(10) and N(11,0) give a record of 1+10+11 = 22 bytes and a header of 32 +
    // 2*32 + 1 = 97 bytes. The buffer has one more byte for the file end mark, so the empty table
    // is 98 bytes long.
    const int headerSize = kHeaderFixed + kDescriptorSize * int(fields.size()) + 1;
    // The buffer starts as all zero bytes, so each name is padded with zeros to 11 bytes, and the
    // unused header and descriptor bytes stay zero.
    QByteArray bytes(headerSize + 1, '\0');
    auto* h = reinterpret_cast<quint8*>(bytes.data());
    h[0] = 0x03; // dBASE III+ without memo
    StampDate(h);
    writeLE32(h + 4, 0);
    writeLE16(h + 8, quint16(headerSize));
    writeLE16(h + 10, quint16(recordSize));
    h[29] = kLanguageDriverAnsi;
    // Field offsets count from 1 because byte 0 of a record is the deletion flag.
    int offset = 1;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        quint8* d = h + kHeaderFixed + kDescriptorSize * int(i);
        std::memcpy(d, fields[i].name.constData(), std::size_t(fields[i].name.size()));
        d[11] = quint8(fields[i].type);
        writeLE32(d + 12, quint32(offset)); // displacement in the record, as many readers expect
        d[16] = quint8(fields[i].width);
        d[17] = quint8(fields[i].decimals);
        offset += fields[i].width;
    }
    bytes[headerSize - 1] = kHeaderEnd;
    bytes[headerSize] = kFileEnd;

    QFile file(path);
    // NewOnly makes Create fail on a file that already exists rather than overwrite it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return fail(QStringLiteral("%1 cannot be created: %2").arg(path, file.errorString()));
    QString why;
    if (!WriteWhole(file, bytes.constData(), bytes.size(), &why)) {
        file.close();
        // A partly written table is removed, so no half header is left behind.
        file.remove();
        return fail(QStringLiteral("%1 cannot be written: %2").arg(path, why));
    }
    return true;
}

bool TDbfTable::Open(const QString& path)
{
    // Closing first finishes any table already open; its result is dropped, because the error and
    // the failure flag are reset next.
    Close();
    FError.clear();
    FWriteFailed = false;
    FFile.setFileName(path);
    // Unbuffered: records go out in large pieces of our own, and a failed write keeps its reason.
    if (!FFile.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        FError = FFile.errorString();
        return false;
    }
    const auto bad = [this](const QString& why) {
        FError = why;
        FFile.close();
        return false;
    };
    const QByteArray fixed = FFile.read(kHeaderFixed);
    if (fixed.size() != kHeaderFixed) return bad(QStringLiteral("not a dBASE table"));
    const auto* h = reinterpret_cast<const quint8*>(fixed.constData());
    // Counts above INT_MAX are clamped so the int offsets computed from them stay positive.
    FRecordCount = int(std::min<quint32>(readLE32(h + 4), quint32(INT_MAX)));
    FHeaderSize = readLE16(h + 8);
    FRecordSize = readLE16(h + 10);
    // The descriptor count comes from the header size: a 97-byte header gives (97-32-1)/32 = 2.
    const int descriptors = (FHeaderSize - kHeaderFixed - 1) / kDescriptorSize;
    if (h[0] != 0x03 || descriptors < 1 || descriptors > kMaxFields) return bad(QStringLiteral("not a dBASE III+ table"));
    const QByteArray d = FFile.read(qint64(descriptors) * kDescriptorSize);
    if (d.size() != descriptors * kDescriptorSize) return bad(QStringLiteral("header cut short"));
    FFields.clear();
    FOffsets.clear();
    int offset = 1;
    for (int i = 0; i < descriptors; ++i) {
        const char* p = d.constData() + i * kDescriptorSize;
        TDbfField f;
        // A name fills all 11 bytes or ends at its first zero byte; an 11-byte name then fails
        // ValidField.
        f.name = QByteArray(p, qsizetype(strnlen(p, 11)));
        f.type = p[11];
        f.width = quint8(p[16]);
        f.decimals = quint8(p[17]);
        if (!ValidField(f)) return bad(QStringLiteral("field %1 cannot be written").arg(i + 1));
        FFields.push_back(f);
        FOffsets.push_back(offset);
        offset += f.width;
    }
    if (offset != FRecordSize) return bad(QStringLiteral("record size disagrees with the fields"));
    FRecord = QByteArray(FRecordSize, ' ');
    FPending.clear();
    // The reserve lets Post append up to the flush threshold plus one record without reallocating.
    FPending.reserve(kFlushBytes + FRecordSize);
    // New records go where the end mark was.
    if (!FFile.seek(qint64(FHeaderSize) + qint64(FRecordSize) * FRecordCount)) return bad(FFile.errorString());
    return true;
}

// The record starts as all spaces, which is the empty value of C, N and D fields; an L field holds
// a space, not '?', unless SetNull is called on it.
void TDbfTable::Append()
{
    FRecord.fill(' ');
    FEditing = true;
}

// Right-aligns the bytes in the field and fills the left with spaces, as dBASE stores numbers.
// Bytes wider than the field leave it untouched and return false.
bool TDbfTable::Fits(int field, const char* b, const char* e)
{
    const int width = FFields[std::size_t(field)].width;
    const auto n = int(e - b);
    if (n > width) return false;
    char* dst = FieldBytes(field);
    std::memset(dst, ' ', std::size_t(width - n));
    std::memcpy(dst + (width - n), b, std::size_t(n));
    return true;
}

// Tries fixed notation with the field's decimals first. Example: 1e20 in N(11,0) makes 21 digits,
// which is too wide, so the loop below starts at precision 4 and stores "1.0000E+20".
bool TDbfTable::SetNumber(int field, double value)
{
    const TDbfField& f = FFields[std::size_t(field)];
    if (f.type != 'N') return false;
    if (!std::isfinite(value)) { // dBASE has no NaN or infinity: an empty value
        SetNull(field);
        return true;
    }
    // The buffer holds the fixed form of any finite double with up to 15 decimals: a sign, 309
    // integer digits, the point and the decimals.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, f.decimals);
    if (Fits(field, buf, r.ptr)) return true;
    // Too wide for fixed notation: the most digits an exponent form leaves room for.
    for (int precision = f.width - 7; precision >= 0; --precision) {
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
        for (char* p = buf; p != r.ptr; ++p)
            if (*p == 'e') *p = 'E';
        if (Fits(field, buf, r.ptr)) return true;
    }
    SetNull(field);
    return false;
}

// A field with decimals takes the value through SetNumber as a double, which holds integers
// exactly only up to 2^53. N(11,0) takes -9999999999 to 99999999999; any value outside that
// empties the field and returns false.
bool TDbfTable::SetInteger(int field, qint64 value)
{
    const TDbfField& f = FFields[std::size_t(field)];
    if (f.type != 'N') return false;
    if (f.decimals > 0) return SetNumber(field, double(value));
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    if (Fits(field, buf, r.ptr)) return true;
    SetNull(field);
    return false;
}

// Text longer than the field is cut to its width and still returns true; shorter text is padded
// with spaces on the right.
bool TDbfTable::SetText(int field, const QByteArray& text)
{
    const TDbfField& f = FFields[std::size_t(field)];
    if (f.type != 'C') return false;
    char* dst = FieldBytes(field);
    const int n = int(std::min<qsizetype>(text.size(), f.width));
    std::memcpy(dst, text.constData(), std::size_t(n));
    std::memset(dst + n, ' ', std::size_t(f.width - n));
    return true;
}

bool TDbfTable::SetLogical(int field, bool value)
{
    if (FFields[std::size_t(field)].type != 'L') return false;
    *FieldBytes(field) = value ? 'T' : 'F';
    return true;
}

// QDate accepts years outside 1..9999, so the range is checked as well, which keeps the result to
// the eight digits YYYYMMDD.
bool TDbfTable::SetDate(int field, int year, int month, int day)
{
    if (FFields[std::size_t(field)].type != 'D' || !QDate(year, month, day).isValid() || year < 1 || year > 9999)
        return false;
    char buf[9];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
    std::memcpy(FieldBytes(field), buf, 8);
    return true;
}

void TDbfTable::SetNull(int field)
{
    const TDbfField& f = FFields[std::size_t(field)];
    std::memset(FieldBytes(field), f.type == 'L' ? '?' : ' ', std::size_t(f.width));
}

// Dispatches on the field's type, not the variant's. A null or invalid variant empties a field of
// any type, and a date-time keeps only its date. For N, only Double and Float go through
// SetNumber. Any other variant must convert to a 64-bit integer, or the call fails and the field
// keeps its bytes.
bool TDbfTable::SetValue(int field, const QVariant& v)
{
    if (field < 0 || field >= int(FFields.size())) return false;
    if (!v.isValid() || v.isNull()) {
        SetNull(field);
        return true;
    }
    switch (FFields[std::size_t(field)].type) {
    case 'C': return SetText(field, toSingleByte(v.toString()));
    case 'L': return SetLogical(field, v.toBool());
    case 'D': {
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid()) return false;
        return SetDate(field, d.year(), d.month(), d.day());
    }
    case 'N':
        switch (v.typeId()) {
        case QMetaType::Double:
        case QMetaType::Float: return SetNumber(field, v.toDouble());
        default: {
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            return ok ? SetInteger(field, n) : false;
        }
        }
    default: return false;
    }
}

// Counts the record as soon as it is queued; Flush takes the count back if the queue does not
// reach the file. After a failed write, no further record is accepted.
bool TDbfTable::Post()
{
    if (!FFile.isOpen() || !FEditing || FWriteFailed) return false;
    FEditing = false;
    FPending.append(FRecord);
    ++FRecordCount;
    if (FPending.size() >= kFlushBytes) return Flush();
    return true;
}

bool TDbfTable::Flush()
{
    // An empty queue still reports an earlier failure.
    if (FPending.isEmpty()) return !FWriteFailed;
    if (!WriteWhole(FFile, FPending.constData(), FPending.size(), &FError)) {
        FWriteFailed = true;
        // What did not reach the file is not counted.
        FRecordCount -= int(FPending.size() / FRecordSize);
    }
    FPending.clear();
    return !FWriteFailed;
}

// When no write has failed, Close writes the end mark after the counted records and cuts the file
// just past it, dropping any bytes beyond. It then rewrites header bytes 0..7, which hold the
// version, the date and the record count. The header size and record size stay as they are.
bool TDbfTable::Close()
{
    // A second Close keeps reporting the first one's failure until Open resets it.
    if (!FFile.isOpen()) return !FWriteFailed;
    Flush();
    if (!FWriteFailed) {
        quint8 head[8];
        head[0] = 0x03;
        StampDate(head);
        writeLE32(head + 4, quint32(FRecordCount));
        const char end = kFileEnd;
        const qint64 endAt = qint64(FHeaderSize) + qint64(FRecordSize) * FRecordCount;
        if (!FFile.seek(endAt) || !WriteWhole(FFile, &end, 1, nullptr) || !FFile.resize(endAt + 1) || !FFile.seek(0) ||
            !WriteWhole(FFile, reinterpret_cast<const char*>(head), 8, nullptr) || !FFile.flush()) {
            FWriteFailed = true;
            FError = FFile.errorString();
        }
    }
    FFile.close();
    // An error the file reports at close also counts as a failed write.
    if (!FWriteFailed && FFile.error() != QFileDevice::NoError) {
        FWriteFailed = true;
        FError = FFile.errorString();
    }
    FEditing = false;
    return !FWriteFailed;
}

} // namespace quentry::dbf
