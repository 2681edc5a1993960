#pragma once
// The service report as text: sections of labelled fields, tables and notes, in the order
// the customer reads them, with every figure already worded. What is painted is exactly
// this; the painter adds only page layout, the footer and the chart.
#include "reportfigures.h"
#include "reportvisit.h"

#include <QDateTime>
#include <QStringList>
#include <vector>

namespace quentry {

struct TReportTable
{
    QStringList header;        // a "\n" breaks a heading over two lines
    std::vector<QStringList> rows;
    std::vector<bool> rightAligned; // per column: figures line up on the right
    int wrapColumn = -1;       // this column takes the width left over and wraps its text
    // This column is set in a typewriter face at its natural width, so that its characters
    // line up from row to row (a mark per day) and with the footer's.
    int fixedPitchColumn = -1;
    QStringList footer;        // a last row under the rows, on every page the table runs over
};

struct TReportField
{
    QString label;
    QString value;
    bool fixedPitch = false; // a checksum, set in a typewriter face
};

struct TReportBlock
{
    enum class TKind : quint8 { Fields, Table, Note, Chart };
    TKind kind = TKind::Note;
    std::vector<TReportField> fields;                // Fields
    TReportTable table;                              // Table
    QString text;                                    // Note; Table and Chart: the caption above
};

struct TReportSection
{
    QString title;
    std::vector<TReportBlock> blocks;
};

struct TReportDocument
{
    QString title;
    QString subtitle;
    std::vector<TReportSection> sections;
    QString program; // name and version, for the footer
    QString kind = QStringLiteral("service report"); // what the footer calls it
    QDateTime made;  // the date of making: the one text that differs between two reports
    QString madeText() const;
};

// A full logger: the trend charts this many rows at the scale of the trend window; a
// longer period says what its chart can and cannot show.
constexpr int kReportChartRowsAtFullScale = 12288;

// Lists of gaps longer than this end with a line that counts the rest.
constexpr int kReportGapsListed = 200;

TReportDocument ComposeServiceReport(const TReportFigures& figures, const TReportVisit& visit,
                                     const QDateTime& made);

// "2021-03-04 10:05"; "-" for a stamp no calendar holds.
QString ReportTime(TDateTime t);

} // namespace quentry
