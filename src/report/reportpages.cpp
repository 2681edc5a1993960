/*
 * Lays the report document out on A4 pages and paints them. Layout measures every text with the
 * given painter and, through a TFlow that tracks the current page and height, turns the document
 * into a list of items per page (text, line, fill, chart box), starting new pages as needed.
 * Footers with the page count are added once all pages exist. PaintPage then replays one page's
 * items, so Layout must run before PageCount or PaintPage, with a painter on a device of the same
 * resolution, since every position is in that device's units.
 */
#include "reportpages.h"

#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

namespace quentry {
namespace {

// Page geometry and spacing in points (1/72 inch) on A4.
constexpr double kPageWidth = 595.28, kPageHeight = 841.89;
// These are in points; Layout and pt() multiply them by FUnit to get device units.
constexpr double kMarginLeft = 50, kMarginRight = 50, kMarginTop = 46, kMarginBottom = 54;
constexpr double kFooterGap = 18;      // footer text below the content area
constexpr double kHeadingBefore = 14, kHeadingAfter = 5;
constexpr double kBlockGap = 7;
constexpr double kFieldGap = 2.2;
constexpr double kLabelColumnMax = 150;
constexpr double kCellPadX = 3.5, kCellPadY = 1.6;
constexpr double kChartAspect = 0.75; // height / width
constexpr double kMinWrapColumn = 90;
// On A4 the content area is 841.89 - 46 - 54 = 741.89 pt tall, so a table up to about 222.6 pt is
// moved whole to the next page rather than split.
constexpr double kWholeTableShare = 0.3; // tables up to this share of a page are kept on one

const QString kFamily = QStringLiteral("DejaVu Sans");
const QString kFixedFamily = QStringLiteral("DejaVu Sans Mono");
const QColor kInk(0x1a, 0x1a, 0x1a);
const QColor kMuted(0x55, 0x5b, 0x63);
const QColor kAccent(0x1f, 0x3a, 0x5f);
const QColor kRule(0xc8, 0xce, 0xd6);
const QColor kHeadFill(0xe6, 0xeb, 0xf1);

int wrapFlags(const QString& text)
{
    // A word longer than its column (a checksum) may break anywhere; text breaks between words.
    return text.contains(QLatin1Char(' ')) ? int(Qt::TextWordWrap) : int(Qt::TextWrapAnywhere);
}

} // namespace

// Where the next item goes: the page being filled and the height used on it.
class TReportPages::TFlow
{
public:
    TFlow(const TReportPages& owner, QPainter& painter, std::vector<TPage>& pages)
        : FOwner(owner), FPainter(painter), FPages(pages)
    {
    }

    // FUnit is device units per point: at 600 dpi it is 600 / 72 ≈ 8.33, so 12 pt becomes 100
    // units.
    double pt(double points) const { return points * FOwner.FUnit; }
    const QRectF& content() const { return FOwner.FContent; }
    double y() const { return FY; }
    void advance(double h) { FY += h; }
    // A position within half a unit of the content top counts as the top, so a page that has
    // nothing laid out yet is not broken again.
    bool atTop() const { return FY <= content().top() + 0.5; }
    double room() const { return content().bottom() - FY; }

    // Measures wrapped text at a given width against an effectively unbounded height; as a side
    // effect it leaves the role's font set on the painter.
    double height(TFontRole role, const QString& text, double width, int flags) const
    {
        FPainter.setFont(FOwner.font(role));
        return FPainter.boundingRect(QRectF(0, 0, width, 1e7), flags, text).height();
    }
    // With no flags the text stays on one line, so this is its natural width.
    double width(TFontRole role, const QString& text) const
    {
        FPainter.setFont(FOwner.font(role));
        return FPainter.boundingRect(QRectF(0, 0, 1e7, 1e7), 0, text).width();
    }

    // Every page after the first gets a running head in the top margin: the title, plus the
    // subtitle when there is one, in the footer face.
    void newPage()
    {
        FPages.emplace_back();
        FY = content().top();
        if (FPages.size() > 1) {
            // A running head: which report this page belongs to.
            const double h = height(TFontRole::Footer, FOwner.FDocument.title, content().width(), 0);
            // The head is centred vertically on a point half the top margin above the content top;
            // its height is measured on the title alone.
            const QRectF head(content().left(), content().top() - pt(kMarginTop / 2) - h / 2, content().width(), h);
            QString text = FOwner.FDocument.title;
            if (!FOwner.FDocument.subtitle.isEmpty()) text += QStringLiteral(" \u2014 ") + FOwner.FDocument.subtitle;
            add({TItem::TKind::Text, head, text, TFontRole::Footer, int(Qt::AlignLeft | Qt::AlignVCenter), kMuted});
        }
    }
    // Starts a new page unless h fits below; an item taller than a page goes where it is.
    void ensure(double h)
    {
        // When the flow is already at the top, a new page would not help, so an oversized item is
        // placed anyway instead of producing empty pages.
        if (h > room() && !atTop()) newPage();
    }
    void add(TItem item) { FPages.back().push_back(std::move(item)); }

    // A place in the flow to come back to, dropping what was laid out after it.
    struct TMark
    {
        std::size_t pages = 0, items = 0;
        double y = 0;
    };
    // Needs at least one page to exist, because it reads the item count of the last one.
    TMark mark() const { return {FPages.size(), FPages.back().size(), FY}; }
    // Drops the pages added since the mark, together with their running heads, and the items added
    // to the mark's page after it.
    void rewind(const TMark& m)
    {
        FPages.resize(m.pages);
        FPages.back().resize(m.items);
        FY = m.y;
    }
    // Nothing was added to the page of m since then: what followed went to later pages.
    bool leftBehind(const TMark& m) const { return FPages.size() > m.pages && FPages[m.pages - 1].size() == m.items; }
    void text(const QRectF& r, const QString& s, TFontRole role, int flags, const QColor& colour = kInk)
    {
        add({TItem::TKind::Text, r, s, role, flags, colour});
    }
    void rule(double y, double x0, double x1, double width, const QColor& colour)
    {
        // A line keeps its two ends as the corners of a rect; PaintPage draws from top-left to
        // bottom-right, which here is a horizontal line at y.
        add({TItem::TKind::Line, QRectF(QPointF(x0, y), QPointF(x1, y)), QString(), TFontRole::Value, 0, colour, width});
    }

private:
    const TReportPages& FOwner;
    QPainter& FPainter;
    std::vector<TPage>& FPages;
    double FY = 0;
};

// Nothing is measured here; Layout does that with the painter of the target device.
TReportPages::TReportPages(const TReportDocument& document, TDrawChart drawChart)
    : FDocument(document), FDrawChart(std::move(drawChart))
{
}

QFont TReportPages::font(TFontRole role) const
{
    // There is one entry per TFontRole, indexed by the enum's value, so the order of this table
    // must follow the order of the enum's declaration.
    struct TSpec { double points; bool bold; bool italic; bool fixed; };
    static const TSpec specs[] = {
        {18, true, false, false},  // Title
        {10, false, false, false}, // Subtitle
        {12, true, false, false},  // Heading
        {8.8, false, false, false}, // Label
        {8.8, false, false, false}, // Value
        {8.2, false, false, true}, // Fixed
        {8.8, true, false, false}, // Caption
        {7.6, true, false, false}, // TableHead
        {7.6, false, false, false}, // Cell
        {7.4, false, true, false}, // Note
        {7.2, false, false, false}, // Footer
        {7.6, false, false, true}, // FixedCell
    };
    // For example, role Fixed picks the sixth entry: 8.2 pt, not bold, in the mono family.
    const TSpec& s = specs[int(role)];
    QFont f(s.fixed ? kFixedFamily : kFamily);
    // No ligatures: "fi" stays two letters for text search and copying.
    f.setStyleHint(s.fixed ? QFont::TypeWriter : QFont::SansSerif, QFont::PreferNoShaping);
    f.setPointSizeF(s.points);
    f.setBold(s.bold);
    f.setItalic(s.italic);
    return f;
}

void TReportPages::Layout(QPainter& painter)
{
    const QPaintDevice* device = painter.device();
    // A 96 dpi screen gives 1.333 units per point; a 1200 dpi printer gives about 16.67.
    FUnit = double(device->logicalDpiX()) / 72.0;
    FPageRect = QRectF(0, 0, kPageWidth * FUnit, kPageHeight * FUnit);
    FContent = QRectF(QPointF(kMarginLeft * FUnit, kMarginTop * FUnit),
                      QPointF((kPageWidth - kMarginRight) * FUnit, (kPageHeight - kMarginBottom) * FUnit));
    // Clearing the pages lets Layout run again, for example for another device, without keeping
    // the earlier pages.
    FPages.clear();
    TFlow flow(*this, painter, FPages);
    // This first page gets no running head, because the title block follows directly.
    flow.newPage();

    const double w = FContent.width();
    const double titleH = flow.height(TFontRole::Title, FDocument.title, w, 0);
    flow.text(QRectF(FContent.left(), flow.y(), w, titleH), FDocument.title, TFontRole::Title, Qt::AlignLeft, kAccent);
    // Under the title come a 2 pt gap, the wrapped subtitle, 4 pt, a 1.2 pt accent rule and 2 pt
    // more.
    flow.advance(titleH + flow.pt(2));
    if (!FDocument.subtitle.isEmpty()) {
        const double h = flow.height(TFontRole::Subtitle, FDocument.subtitle, w, Qt::TextWordWrap);
        flow.text(QRectF(FContent.left(), flow.y(), w, h), FDocument.subtitle, TFontRole::Subtitle,
                  Qt::AlignLeft | Qt::TextWordWrap, kMuted);
        flow.advance(h);
    }
    flow.advance(flow.pt(4));
    flow.rule(flow.y(), FContent.left(), FContent.right(), flow.pt(1.2), kAccent);
    flow.advance(flow.pt(2));

    for (const TReportSection& s : FDocument.sections) layoutSection(flow, s);
    // Footers go on last because each one shows the total page count, which is known only after
    // every section is laid out.
    addFooters();
}

void TReportPages::layoutSection(TFlow& flow, const TReportSection& section) const
{
    // Taken before ensure, so a rewind also drops any page that ensure started for the heading.
    const TFlow::TMark before = flow.mark();
    const double w = FContent.width();
    const double h = flow.height(TFontRole::Heading, section.title, w, 0);
    const auto heading = [&] {
        if (!flow.atTop()) flow.advance(flow.pt(kHeadingBefore));
        flow.text(QRectF(FContent.left(), flow.y(), w, h), section.title, TFontRole::Heading, Qt::AlignLeft, kAccent);
        flow.advance(h + flow.pt(1.5));
        flow.rule(flow.y(), FContent.left(), FContent.right(), flow.pt(0.5), kRule);
        flow.advance(flow.pt(kHeadingAfter));
    };
    const auto block = [&](const TReportBlock& b) {
        switch (b.kind) {
        case TReportBlock::TKind::Fields: layoutFields(flow, b); break;
        case TReportBlock::TKind::Table: layoutTable(flow, b); break;
        case TReportBlock::TKind::Note: layoutNote(flow, b); break;
        case TReportBlock::TKind::Chart: layoutChart(flow, b); break;
        }
    };
    // Asks for room for the heading plus 60 pt of what follows, so a heading is not left alone at
    // the foot of a page.
    flow.ensure(flow.pt(kHeadingBefore) + h + flow.pt(kHeadingAfter) + flow.pt(60));
    // A heading that already starts a page gains nothing from moving, so no second attempt is made
    // for it.
    const bool startsPage = flow.atTop();
    heading();
    // A section without blocks prints its heading only.
    if (section.blocks.empty()) return;
    // The heading stays with the start of what follows it: when its first block (a table
    // kept whole, the chart) went on to the next page, the heading goes there too.
    const TFlow::TMark afterHeading = flow.mark();
    block(section.blocks.front());
    // Example: a short table is kept whole and does not fit under the heading, so its ensure
    // starts a new page and the heading's page gains nothing after afterHeading. The flow then
    // rewinds to before the heading, starts a page, and lays out the heading and the first block
    // again there.
    if (!startsPage && flow.leftBehind(afterHeading)) {
        flow.rewind(before);
        flow.newPage();
        heading();
        block(section.blocks.front());
    }
    // Later blocks follow after kBlockGap and break across pages on their own.
    for (std::size_t i = 1; i < section.blocks.size(); ++i) {
        flow.advance(flow.pt(kBlockGap));
        block(section.blocks[i]);
    }
}

void TReportPages::layoutFields(TFlow& flow, const TReportBlock& block) const
{
    double labelW = 0;
    // The label column is the widest label plus 12 pt, capped at 150 pt: a widest label of 60 pt
    // gives 72 pt, one of 170 pt gives 150. Labels wrap within the column less an 8 pt gap.
    for (const TReportField& f : block.fields) labelW = std::max(labelW, flow.width(TFontRole::Label, f.label));
    labelW = std::min(labelW + flow.pt(12), flow.pt(kLabelColumnMax));
    const double valueX = FContent.left() + labelW, valueW = FContent.right() - valueX;
    for (const TReportField& f : block.fields) {
        const TFontRole role = f.fixedPitch ? TFontRole::Fixed : TFontRole::Value;
        const int flags = wrapFlags(f.value);
        const double lh = flow.height(TFontRole::Label, f.label, labelW - flow.pt(8), Qt::TextWordWrap);
        const double vh = flow.height(role, f.value, valueW, flags);
        // A field's row is as tall as the taller of its wrapped label and value, and ensure keeps
        // the whole row on one page.
        const double h = std::max(lh, vh);
        flow.ensure(h);
        flow.text(QRectF(FContent.left(), flow.y(), labelW - flow.pt(8), h), f.label, TFontRole::Label,
                  int(Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap), kMuted);
        flow.text(QRectF(valueX, flow.y(), valueW, h), f.value, role, int(Qt::AlignLeft | Qt::AlignTop) | flags);
        flow.advance(h + flow.pt(kFieldGap));
    }
}

void TReportPages::layoutTable(TFlow& flow, const TReportBlock& block) const
{
    const TReportTable& t = block.table;
    // The header fixes the column count: cells past it in a row or footer are ignored, and missing
    // cells stay blank.
    const int columns = int(t.header.size());
    if (columns == 0) return;
    const double padX = flow.pt(kCellPadX), padY = flow.pt(kCellPadY);
    const auto cellRole = [&](int c) { return c == t.fixedPitchColumn ? TFontRole::FixedCell : TFontRole::Cell; };
    const auto widest = [&](TFontRole role, const QString& text) {
        double w = 0;
        // A heading or cell broken by "\n" is as wide as its widest line.
        for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, flow.width(role, line));
        return w;
    };

    // Natural widths: the widest heading line or cell of each column.
    std::vector<double> widths(std::size_t(columns), 0.0);
    for (int c = 0; c < columns; ++c) {
        double& w = widths[std::size_t(c)];
        w = widest(TFontRole::TableHead, t.header[c]);
        for (const QStringList& row : t.rows)
            if (c < row.size()) w = std::max(w, widest(cellRole(c), row[c]));
        if (c < t.footer.size()) w = std::max(w, widest(cellRole(c), t.footer[c]));
        // Padding on both sides is part of the column's width.
        w += 2 * padX;
    }
    const double available = FContent.width();
    double total = 0;
    for (double w : widths) total += w;
    if (t.wrapColumn >= 0 && t.wrapColumn < columns) {
        // The wrapping column takes what the others leave, so the table spans the page.
        const double others = total - widths[std::size_t(t.wrapColumn)];
        // In points, with 495.28 available: if the other columns take 300, the wrap column gets
        // 195.28; if they take 450, it gets the 90 pt minimum and the table overflows, which the
        // step below deals with.
        widths[std::size_t(t.wrapColumn)] = std::max(available - others, flow.pt(kMinWrapColumn));
    }
    total = 0;
    for (double w : widths) total += w;
    // The columns other than the typewriter column are scaled by one factor. Example: available
    // 495, total 600, typewriter column 100: the rest shrink by 395 / 500 = 0.79. The typewriter
    // column keeps its width only while it is under half the available width.
    if (total > available) {
        // A typewriter column keeps its width (its characters stay in line); the others give way.
        const bool keepFixed = t.fixedPitchColumn >= 0 && t.fixedPitchColumn < columns &&
                               widths[std::size_t(t.fixedPitchColumn)] < available / 2;
        const double kept = keepFixed ? widths[std::size_t(t.fixedPitchColumn)] : 0.0;
        for (int c = 0; c < columns; ++c)
            if (!keepFixed || c != t.fixedPitchColumn) widths[std::size_t(c)] *= (available - kept) / (total - kept);
    }

    std::vector<double> lefts(std::size_t(columns), FContent.left());
    for (int c = 1; c < columns; ++c) lefts[std::size_t(c)] = lefts[std::size_t(c - 1)] + widths[std::size_t(c - 1)];
    // The right edge of the table; the head fill and the row rules stop there, which can be short
    // of the content's right edge.
    const double right = lefts.back() + widths.back();
    auto cellFlags = [&](int c) {
        const bool r = c < int(t.rightAligned.size()) && t.rightAligned[std::size_t(c)];
        return int((r ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignTop | Qt::TextWordWrap);
    };
    auto roleOf = [&](int c, bool head) { return head ? TFontRole::TableHead : cellRole(c); };
    // The tallest wrapped cell, plus the padding above and below.
    auto rowHeight = [&](const QStringList& cells, bool head) {
        double h = 0;
        for (int c = 0; c < columns && c < cells.size(); ++c)
            h = std::max(h, flow.height(roleOf(c, head), cells[c], widths[std::size_t(c)] - 2 * padX, cellFlags(c)));
        return h + 2 * padY;
    };
    const double headH = rowHeight(t.header, true);
    auto paintHead = [&] {
        flow.add({TItem::TKind::Fill, QRectF(FContent.left(), flow.y(), right - FContent.left(), headH), QString(),
                  TFontRole::TableHead, 0, kHeadFill});
        for (int c = 0; c < columns; ++c)
            flow.text(QRectF(lefts[std::size_t(c)] + padX, flow.y() + padY, widths[std::size_t(c)] - 2 * padX,
                             headH - 2 * padY),
                      t.header[c], TFontRole::TableHead, int(cellFlags(c) & ~Qt::AlignTop) | Qt::AlignBottom);
        flow.advance(headH);
    };
    auto paintRow = [&](const QStringList& row, double h, const QColor& colour) {
        for (int c = 0; c < columns && c < row.size(); ++c)
            flow.text(QRectF(lefts[std::size_t(c)] + padX, flow.y() + padY, widths[std::size_t(c)] - 2 * padX,
                             h - 2 * padY),
                      row[c], cellRole(c), cellFlags(c), colour);
        flow.advance(h);
    };
    // The footer row, in muted ink, closes every page that the table runs over.
    const double footH = t.footer.isEmpty() ? 0.0 : rowHeight(t.footer, false);
    auto paintFooter = [&] {
        if (footH > 0) paintRow(t.footer, footH, kMuted);
    };

    double captionH = 0;
    if (!block.text.isEmpty()) captionH = flow.height(TFontRole::Caption, block.text, FContent.width(), 0) + flow.pt(3);
    std::vector<double> heights;
    double whole = captionH + headH + footH;
    // Row heights are measured once and reused, so the fit test and the paint loop agree.
    for (const QStringList& row : t.rows) whole += heights.emplace_back(rowHeight(row, false));
    // A short table is not split; a long one starts where its heading and first row fit.
    if (whole <= FContent.height() * kWholeTableShare) flow.ensure(whole);
    else flow.ensure(captionH + headH + (heights.empty() ? 0 : heights.front()) + footH);
    if (captionH > 0) {
        flow.text(QRectF(FContent.left(), flow.y(), FContent.width(), captionH), block.text, TFontRole::Caption,
                  Qt::AlignLeft | Qt::AlignTop);
        flow.advance(captionH);
    }
    paintHead();
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const double h = heights[r];
        // Room for the footer is kept under every row; when a row and the footer no longer fit,
        // the footer closes this page and the head is repeated on the next. The caption is not
        // repeated.
        if (h + footH > flow.room()) {
            paintFooter();
            flow.newPage();
            paintHead();
        }
        paintRow(t.rows[r], h, kInk);
        // A thin rule under each row.
        flow.rule(flow.y(), FContent.left(), right, flow.pt(0.35), kRule);
    }
    paintFooter();
}

void TReportPages::layoutNote(TFlow& flow, const TReportBlock& block) const
{
    const double h = flow.height(TFontRole::Note, block.text, FContent.width(), Qt::TextWordWrap);
    // A note is never split; it moves whole to a new page when it does not fit.
    flow.ensure(h);
    flow.text(QRectF(FContent.left(), flow.y(), FContent.width(), h), block.text, TFontRole::Note,
              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, kMuted);
    flow.advance(h);
}

void TReportPages::layoutChart(TFlow& flow, const TReportBlock& block) const
{
    const double w = FContent.width();
    // The chart's caption uses the Note face, not Caption, and wraps. The chart is 0.75 of the
    // width: 495.28 pt wide makes it about 371.5 pt tall.
    const double captionH = flow.height(TFontRole::Note, block.text, w, Qt::TextWordWrap);
    const double chartH = w * kChartAspect;
    // Caption, gap and chart are kept together on one page.
    flow.ensure(captionH + flow.pt(4) + chartH);
    flow.text(QRectF(FContent.left(), flow.y(), w, captionH), block.text, TFontRole::Note,
              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, kMuted);
    flow.advance(captionH + flow.pt(4));
    // Only a box is laid out; FDrawChart paints into it when the page is painted.
    flow.add({TItem::TKind::Chart, QRectF(FContent.left(), flow.y(), w, chartH), QString(), TFontRole::Value, 0, {}});
    flow.advance(chartH);
}

void TReportPages::addFooters()
{
    const int count = PageCount();
    // Reads as the program, the kind and "made" with the date, for example "<program> · service
    // report made <madeText>".
    const QString left = QStringLiteral("%1 \u00b7 %2 made %3").arg(FDocument.program, FDocument.kind, FDocument.madeText());
    // The footer sits 18 pt below the content area, inside the 54 pt bottom margin, with its rule
    // 3 pt above it.
    const double y = FContent.bottom() + kFooterGap * FUnit;
    const double h = 12 * FUnit;
    for (int i = 0; i < count; ++i) {
        TPage& page = FPages[std::size_t(i)];
        const double ruleY = y - 3 * FUnit;
        page.push_back({TItem::TKind::Line, QRectF(QPointF(FContent.left(), ruleY), QPointF(FContent.right(), ruleY)),
                        QString(), TFontRole::Footer, 0, kRule, 0.35 * FUnit});
        page.push_back({TItem::TKind::Text, QRectF(FContent.left(), y, FContent.width(), h), left, TFontRole::Footer,
                        int(Qt::AlignLeft | Qt::AlignTop), kMuted});
        // Both footer texts share one rect; alignment puts one on the left and the other on the
        // right.
        page.push_back({TItem::TKind::Text, QRectF(FContent.left(), y, FContent.width(), h),
                        QStringLiteral("Page %1 of %2").arg(i + 1).arg(count), TFontRole::Footer,
                        int(Qt::AlignRight | Qt::AlignTop), kMuted});
    }
}

void TReportPages::PaintPage(QPainter& painter, int page) const
{
    // An out-of-range page index paints nothing.
    if (page < 0 || page >= PageCount()) return;
    for (const TItem& item : FPages[std::size_t(page)]) {
        switch (item.kind) {
        case TItem::TKind::Text:
            painter.setFont(font(item.font));
            // An item with an invalid colour falls back to the ink colour.
            painter.setPen(item.colour.isValid() ? item.colour : kInk);
            painter.drawText(item.rect, item.flags, item.text);
            break;
        case TItem::TKind::Line:
            painter.setPen(QPen(item.colour, item.lineWidth));
            painter.drawLine(item.rect.topLeft(), item.rect.bottomRight());
            break;
        case TItem::TKind::Fill: painter.fillRect(item.rect, item.colour); break;
        case TItem::TKind::Chart:
            if (FDrawChart) {
                // Save and restore keep the chart callback's changes to pen, font or transform
                // away from the items painted after it.
                painter.save();
                FDrawChart(painter, item.rect);
                painter.restore();
            }
            break;
        }
    }
}

} // namespace quentry
