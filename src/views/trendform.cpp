/*
 * A modal dialog that filters a log and charts the rows that pass. The filter has a date-time
 * range, an event check list and an error/warning check list, and the chart has a choice of
 * right-axis quantity and colour. SetDataSet wraps a table model in a proxy owned by the form, or
 * takes a proxy from outside. The form installs its record filter on that proxy only while
 * FAttached is set. On each show, FormShow calls ResetFilter, which rebuilds everything. Apply
 * checks the range and calls RenderFilter, which recomputes the left series only when a check list
 * changed and the right series when any flag is set. Closing removes the filter again.
 */
#include "trendform.h"

#include "messageservice.h"
#include "recordpanel.h"
#include "trendchart.h"
#include "trendprint.h"
#include "wire/datetime.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace quentry {
namespace {

const QString kNoFilteredResult = QStringLiteral("No Filtered result.");
const QString kRangeNotCorrect =
    QStringLiteral("Date And Time Filters are Not Correct!\rPlease Check Date And Time Settings.");

// The standard named colours of the colour combo, then "Custom...".
const QList<QPair<const char*, QColor>>& namedColours()
{
    // Built once. The list order is the order of the colour combo, with "Custom..." added after
    // it.
    static const QList<QPair<const char*, QColor>> list = {
        {"Black", QColor(0, 0, 0)},       {"Maroon", QColor(128, 0, 0)},   {"Green", QColor(0, 128, 0)},
        {"Olive", QColor(128, 128, 0)},   {"Navy", QColor(0, 0, 128)},     {"Purple", QColor(128, 0, 128)},
        {"Teal", QColor(0, 128, 128)},    {"Gray", QColor(128, 128, 128)}, {"Silver", QColor(192, 192, 192)},
        {"Red", QColor(255, 0, 0)},       {"Lime", QColor(0, 255, 0)},     {"Yellow", QColor(255, 255, 0)},
        {"Blue", QColor(0, 0, 255)},      {"Fuchsia", QColor(255, 0, 255)}, {"Aqua", QColor(0, 255, 255)},
        {"White", QColor(255, 255, 255)},
    };
    return list;
}

QIcon swatch(const QColor& colour)
{
    QPixmap p(14, 14);
    p.fill(colour);
    return QIcon(p);
}

QLabel* header(const QString& text)
{
    auto* l = new QLabel(text);
    // Without an automatically filled background, the palette's Window colour would not be
    // painted.
    l->setAutoFillBackground(true);
    l->setAlignment(Qt::AlignCenter);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, QColor(0x40, 0x40, 0x80));
    p.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(p);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

QListWidget* checkList(const QString& name)
{
    auto* list = new QListWidget;
    list->setObjectName(name);
    // With this policy, the actions that popup adds to the list form its right-click menu.
    list->setContextMenuPolicy(Qt::ActionsContextMenu);
    list->setMinimumWidth(150);
    // This height is replaced later by one sized to whole rows.
    list->setFixedHeight(104);
    return list;
}

std::vector<bool> checkStates(const QListWidget* list)
{
    // One flag per item, in list order. The filter builders match these flags by index against
    // their own item order.
    std::vector<bool> states(std::size_t(list->count()));
    for (int i = 0; i < list->count(); ++i) states[std::size_t(i)] = list->item(i)->checkState() == Qt::Checked;
    return states;
}

TDateTime combine(const QDate& date, const QTime& time)
{
    // A date and time that cannot be encoded fall back to 0.0 rather than failing.
    return TryEncodeDateTime(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second(),
                             time.msec())
        .value_or(0.0);
}

} // namespace

TTrendForm::TTrendForm(TMessageService& service, bool showTable, QWidget* parent)
    : QDialog(parent), FService(service), FShowTable(showTable)
{
    setObjectName(QStringLiteral("TrendForm"));
    setWindowTitle(QStringLiteral("Logger Trend Window"));
    setModal(true);
    buildWindow();
    resize(1180, 860);
    // The window's initial size is kept as its design size.
    DesignWidth = width();
    DesignHeight = height();
    // The error mask starts at zero; ResetFilter builds it from the check list.
    FFilter.ErrorFilterMask = 0;
    FChart->SetRecordSource([this](int position) -> const TLogRecord* {
        // Chart positions are 1-based, so position p shows model row p - 1. Outside 1 to
        // RecordCount, or with no model, the callback gives null.
        return FModel && position >= 1 && position <= FModel->RecordCount() ? &FModel->Record(position - 1) : nullptr;
    });
    connect(FChart, &TTrendChart::PositionClicked, this, &TTrendForm::Chart1Click);
}

TTrendForm::~TTrendForm()
{
    // The record filter on the proxy captures this form. It is therefore removed before the form
    // is destroyed, because an external proxy can outlive the form.
    detach();
}

bool TTrendForm::TableRequested(const QStringList& arguments)
{
    // Only the second argument is checked, and any occurrence of "/d" within it counts.
    return arguments.size() > 1 && arguments[1].contains(QLatin1String("/d"));
}

void TTrendForm::buildWindow()
{
    auto* menuBar = new QMenuBar(this);
    QMenu* main = menuBar->addMenu(QStringLiteral("Main"));
    main->setObjectName(QStringLiteral("Main"));
    main->addAction(QStringLiteral("Print Preview"), this, &TTrendForm::PrintPreview);
    main->addAction(QStringLiteral("Print"), this, &TTrendForm::ButtonPrintClick);
    main->addAction(QStringLiteral("Save as PDF/PNG..."), this, &TTrendForm::SaveChartAs);
    // The action is kept so that FormShow can enable it only when OnServiceReport is set.
    FServiceReport = main->addAction(QStringLiteral("Service Report..."), this, &TTrendForm::ServiceReportClick);
    FServiceReport->setObjectName(QStringLiteral("ServiceReport1"));
    main->addSeparator();
    // reject() ends in done(), and done() runs FormClose.
    main->addAction(QStringLiteral("Close"), this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(buildFilterStrip());

    FPanelHeader = header(QStringLiteral("Filtered Data Point"));
    layout->addWidget(FPanelHeader);
    FPanel = new TRecordPanel;
    // The panel is hidden while the chart is rebuilt; keeping its room spares the chart a
    // resize, and so a full redraw, on every hide and show.
    QSizePolicy keep = FPanel->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    FPanel->setSizePolicy(keep);
    layout->addWidget(FPanel);

    FTable = new QTableView;
    FTable->setObjectName(QStringLiteral("DBGrid1"));
    FTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTable->setSelectionMode(QAbstractItemView::SingleSelection);
    FTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are a little taller than one line of the dialog's font.
    FTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    auto* chartBox = new QWidget;
    auto* chartLayout = new QVBoxLayout(chartBox);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    auto* chartHeader = new QHBoxLayout;
    chartHeader->setSpacing(0);
    chartHeader->addWidget(header(QStringLiteral("Filtered Trend")), 1);
    auto* showAll = new QToolButton;
    showAll->setObjectName(QStringLiteral("ShowAllButton"));
    showAll->setText(QStringLiteral("Show All"));
    showAll->setToolTip(QStringLiteral("Show the whole range again (or double-click the chart)"));
    chartHeader->addWidget(showAll);
    chartLayout->addLayout(chartHeader);
    FChart = new TTrendChart;
    FChart->setMinimumHeight(300);
    chartLayout->addWidget(FChart, 1);
    connect(showAll, &QToolButton::clicked, FChart, &TTrendChart::ShowAll);

    FSplitter = new QSplitter(Qt::Vertical);
    FSplitter->setObjectName(QStringLiteral("Splitter1"));
    FSplitter->addWidget(FTable);
    FSplitter->addWidget(chartBox);
    // The chart gets three times the table's share of the splitter's spare height.
    FSplitter->setStretchFactor(1, 3);
    // The table starts hidden. setPanelVisible shows it only when FShowTable is set.
    FTable->hide();
    layout->addWidget(FSplitter, 1);
}

QWidget* TTrendForm::buildFilterStrip()
{
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);

    auto* filter = new QGroupBox(QStringLiteral(" Filter "));
    auto* grid = new QGridLayout(filter);
    auto dateEdit = [](const char* name) {
        auto* e = new QDateEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        return e;
    };
    auto timeEdit = [](const char* name) {
        auto* e = new QTimeEdit;
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        return e;
    };
    FBeginDate = dateEdit("BeginDate");
    FBeginTime = timeEdit("BeginTime");
    FEndDate = dateEdit("EndDate");
    FEndTime = timeEdit("EndTime");
    grid->addWidget(new QLabel(QStringLiteral("Begin date:")), 0, 0);
    grid->addWidget(FBeginDate, 0, 1);
    grid->addWidget(FBeginTime, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("End date:")), 1, 0);
    grid->addWidget(FEndDate, 1, 1);
    grid->addWidget(FEndTime, 1, 2);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const QString& text, const char* name) {
        auto* b = new QPushButton(text);
        b->setObjectName(QString::fromLatin1(name));
        // Without auto-default, none of these buttons becomes the default button that Enter would
        // press.
        b->setAutoDefault(false);
        buttons->addWidget(b);
        return b;
    };
    // Reset Date applies the filter at once with the reset range.
    connect(button(QStringLiteral("Reset Date"), "ButtonDate"), &QPushButton::clicked, this, [this] {
        ResetDateFilter();
        ApplyFilter();
    });
    connect(button(QStringLiteral("Reset"), "ButtonResetFilter"), &QPushButton::clicked, this, &TTrendForm::ResetFilter);
    connect(button(QStringLiteral("Apply"), "ButtonApplyFilter"), &QPushButton::clicked, this, &TTrendForm::ApplyFilter);
    grid->addLayout(buttons, 2, 0, 1, 3);
    grid->setRowStretch(3, 1);

    FEventList = checkList(QStringLiteral("JvxCheckListBoxEvent"));
    // The item texts are kept for BuildEventCodeFilterArray, and their order must match the order
    // of the check flags.
    FEventItems = TrendEventItems();
    for (const QString& text : FEventItems) {
        auto* item = new QListWidgetItem(text, FEventList);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Unchecked);
    }
    FErrorList = checkList(QStringLiteral("JvxCheckListBoxErrorWarning"));
    // There is one item per ErrorWarningMasks entry, in table order, so check flag i belongs to
    // mask entry i.
    for (const TErrorWarningMaskTable& m : ErrorWarningMasks) {
        auto* item = new QListWidgetItem(QString::fromLatin1(m.Name), FErrorList);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setCheckState(Qt::Checked);
    }
    // The actions are parented to the list, so they live exactly as long as the list does.
    auto popup = [this](QListWidget* list, const char* deselectName, const char* selectName) {
        auto* deselect = new QAction(QStringLiteral("Deselect All"), list);
        deselect->setObjectName(QString::fromLatin1(deselectName));
        auto* select = new QAction(QStringLiteral("Select All"), list);
        select->setObjectName(QString::fromLatin1(selectName));
        connect(deselect, &QAction::triggered, this, [this, list] { checkAll(list, false); });
        connect(select, &QAction::triggered, this, [this, list] { checkAll(list, true); });
        list->addAction(deselect);
        list->addAction(select);
    };
    // Whole rows only, so no item shows cut in half.
    for (QListWidget* list : {FEventList, FErrorList})
        list->setFixedHeight(7 * list->sizeHintForRow(0) + 2 * list->frameWidth());
    popup(FEventList, "DeselectAll1", "SelectAll1");
    popup(FErrorList, "MenuItem1", "MenuItem2");
    auto listColumn = [](const QString& title, QListWidget* list) {
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        col->addWidget(new QLabel(title));
        col->addWidget(list);
        return col;
    };
    grid->addLayout(listColumn(QStringLiteral("Event Filter"), FEventList), 0, 3, 4, 1);
    grid->addLayout(listColumn(QStringLiteral("Error Event Filter"), FErrorList), 0, 4, 4, 1);
    grid->setColumnStretch(3, 2);
    grid->setColumnStretch(4, 1);
    row->addWidget(filter, 1);

    auto* trend = new QGroupBox(QStringLiteral(" Trend  "));
    auto* form = new QGridLayout(trend);
    FRightAxis = new QComboBox;
    FRightAxis->setObjectName(QStringLiteral("ComboBoxRightAxis"));
    FRightAxis->addItems({QStringLiteral("None"), QStringLiteral("Level"), QStringLiteral("Distance"),
                          QStringLiteral("Output Current"), QStringLiteral("Temperature")});
    // Choosing a quantity only marks the trend for redrawing. The chart changes at the next Apply.
    connect(FRightAxis, &QComboBox::currentIndexChanged, this, &TTrendForm::ComboBoxRightAxisChange);
    FColour = new QComboBox;
    FColour->setObjectName(QStringLiteral("JvColorComboBox1"));
    fillColourCombo();
    // activated fires only for a choice the user makes, so the setCurrentIndex calls elsewhere
    // never open the colour dialog.
    connect(FColour, &QComboBox::activated, this, &TTrendForm::colourChosen);
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    apply->setObjectName(QStringLiteral("ButtonApplyTrend"));
    apply->setAutoDefault(false);
    connect(apply, &QPushButton::clicked, this, &TTrendForm::ApplyFilter);
    auto* print = new QPushButton(QStringLiteral("Print"));
    print->setObjectName(QStringLiteral("ButtonPrint"));
    print->setAutoDefault(false);
    connect(print, &QPushButton::clicked, this, &TTrendForm::ButtonPrintClick);
    form->addWidget(new QLabel(QStringLiteral("Right Axis:")), 0, 0);
    form->addWidget(FRightAxis, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Color:")), 1, 0);
    form->addWidget(FColour, 1, 1);
    form->addWidget(apply, 2, 0, 1, 2);
    form->addWidget(print, 3, 0, 1, 2);
    form->setRowStretch(4, 1);
    row->addWidget(trend);
    return strip;
}

void TTrendForm::fillColourCombo()
{
    // Each named colour carries its QColor as item data. "Custom..." carries none.
    for (const auto& [name, colour] : namedColours()) FColour->addItem(swatch(colour), QString::fromLatin1(name), colour);
    FColour->addItem(QStringLiteral("Custom..."));
    FColour->setCurrentIndex(int(FColour->findText(QStringLiteral("Lime"))));
    // This is the index colourChosen returns to when the custom colour dialog is cancelled.
    FLastColourIndex = FColour->currentIndex();
}

QColor TTrendForm::comboColour() const
{
    return FColour->currentData().value<QColor>();
}

void TTrendForm::colourChosen(int index)
{
    // When the dialog is accepted, the new colour is inserted at the index of "Custom...", which
    // moves it down one place so it stays last. With 16 named colours, the first custom colour
    // goes to index 16 and "Custom..." moves to 17.
    if (FColour->itemText(index) == QLatin1String("Custom...")) {
        QColorDialog dialog(comboColour(), this);
        dialog.setOption(QColorDialog::DontUseNativeDialog);
        if (FService.exec(dialog, TCentre::MainWindow) != QDialog::Accepted || !dialog.currentColor().isValid()) {
            // On cancel, or when the chosen colour is not valid, the combo goes back to the last
            // colour it showed.
            FColour->setCurrentIndex(FLastColourIndex);
            return;
        }
        const QColor c = dialog.currentColor();
        FColour->insertItem(index, swatch(c), c.name(), c);
        FColour->setCurrentIndex(index);
    }
    FLastColourIndex = FColour->currentIndex();
    FFlags.IsTrendValid = true; // shows at the next "Apply"
}

TRightAxis TTrendForm::rightChoice() const
{
    // An empty combo reports -1, which is clamped to 0. The combo's item index is read directly as
    // a TRightAxis value.
    return TRightAxis(std::max(0, FRightAxis->currentIndex()));
}

void TTrendForm::ComboBoxRightAxisChange(int index)
{
    // Going back to the index last recorded clears IsTrendValid. Any other index sets it and
    // becomes the recorded index.
    if (index == FFlags.LastRightAxisIndex) {
        FFlags.IsTrendValid = false;
    } else {
        FFlags.IsTrendValid = true;
        FFlags.LastRightAxisIndex = index;
    }
}

void TTrendForm::SetDataSet(TLogTableModel* table)
{
    // The filter is removed from the previous proxy before the new proxy owned by the form takes
    // over.
    detach();
    FOwnProxy = std::make_unique<TLogFilterProxy>();
    FOwnProxy->setSourceModel(table);
    SetDataSet(FOwnProxy.get());
}

void TTrendForm::SetDataSet(TLogFilterProxy* proxy)
{
    // This check must run before reset(). Otherwise, when the form is given its own proxy, it
    // would delete the very proxy being installed.
    if (proxy != FOwnProxy.get()) {
        detach();
        FOwnProxy.reset();
    }
    FProxy = proxy;
    FModel = proxy ? proxy->LogModel() : nullptr;
    // The table's old selection model is replaced by one over the new proxy, or by none.
    delete FCurrent;
    FCurrent = proxy ? new QItemSelectionModel(proxy, this) : nullptr;
    FTable->setModel(proxy);
    if (FCurrent) {
        FTable->setSelectionModel(FCurrent);
        // currentRowChanged is emitted only when the row changes. setCurrentRow therefore also
        // calls showCurrentRow itself.
        connect(FCurrent, &QItemSelectionModel::currentRowChanged, this, &TTrendForm::showCurrentRow);
    }
}

void TTrendForm::setFiltering(bool on)
{
    if (!FProxy) return;
    // The filter is installed only after ResetFilter has attached the form. Callers switch it off,
    // change FFilter, and switch it on again.
    if (on && FAttached)
        FProxy->SetRecordFilter([this](const TLogRecord& r, int) { return FFilter.DataSetFilterRecord(r); });
    else
        FProxy->SetRecordFilter({});
}

void TTrendForm::detach()
{
    // While detached, the proxy keeps no filter, and setFiltering(true) installs none until
    // ResetFilter runs.
    if (FProxy && FAttached) FProxy->SetRecordFilter({});
    FAttached = false;
}

void TTrendForm::setCurrentRow(int proxyRow)
{
    if (!FCurrent || !FProxy) return;
    // A row outside the proxy is ignored; for example, row 0 of an empty proxy leaves the
    // selection as it is.
    if (proxyRow < 0 || proxyRow >= FProxy->rowCount()) return;
    FCurrent->setCurrentIndex(FProxy->index(proxyRow, 0),
                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The panel is refreshed even when the row was already current, since no signal would fire in
    // that case.
    showCurrentRow();
}

void TTrendForm::showCurrentRow()
{
    const int position = CurrentPosition();
    FPanel->ShowRecord(position > 0 ? &FModel->Record(position - 1) : nullptr);
}

int TTrendForm::CurrentPosition() const
{
    if (!FCurrent || !FProxy || !FModel) return 0;
    const QModelIndex current = FCurrent->currentIndex();
    if (!current.isValid()) return 0;
    const int row = FProxy->mapToSource(current).row();
    // The proxy row is mapped to its source row and made 1-based: source row 41 gives position 42.
    // 0 means there is no current row.
    return row >= 0 && row < FModel->RecordCount() ? row + 1 : 0;
}

void TTrendForm::setPanelVisible(bool visible)
{
    FPanel->setVisible(visible);
    FTable->setVisible(visible && FShowTable);
}

void TTrendForm::noFilteredResult()
{
    FService.error(kNoFilteredResult);
}

void TTrendForm::checkAll(QListWidget* list, bool checked)
{
    for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TTrendForm::BuildEventCodeFilterArray()
{
    // The result tells whether the event array changed. RenderFilter stores it as
    // EventCodeFilterChanged.
    return FFilter.BuildEventCodeFilterArray(FEventItems, checkStates(FEventList));
}

bool TTrendForm::BuildErrorFilterMask()
{
    return FFilter.BuildErrorFilterMask(checkStates(FErrorList));
}

void TTrendForm::ResetDateFilter()
{
    // The filter is off while the range is reset.
    setFiltering(false);
    for (QDateTimeEdit* e : {static_cast<QDateTimeEdit*>(FBeginDate), static_cast<QDateTimeEdit*>(FBeginTime),
                             static_cast<QDateTimeEdit*>(FEndDate), static_cast<QDateTimeEdit*>(FEndTime)}) {
        // Clearing the minimum and maximum limits lets the edits accept any date and time from the
        // data.
        e->clearMinimumDateTime();
        e->clearMaximumDateTime();
    }
    // The range runs from the first record's time to the last record's time. With no records,
    // FFilter keeps its previous range.
    if (FModel && FModel->RecordCount() > 0) {
        FFilter.FilterBegin = FModel->Record(0).recdatetim;
        FFilter.FilterEnd = FModel->Record(FModel->RecordCount() - 1).recdatetim;
    }
    const QDateTime begin = toQDateTime(FFilter.FilterBegin), end = toQDateTime(FFilter.FilterEnd);
    FBeginDate->setDate(begin.date());
    FBeginTime->setTime(begin.time());
    FEndDate->setDate(end.date());
    FEndTime->setTime(end.time());
    // When the whole range lies within one day, only the times stay editable.
    const bool oneDay = begin.date() == end.date();
    FBeginDate->setEnabled(!oneDay);
    FEndDate->setEnabled(!oneDay);
    setFiltering(true);
}

void TTrendForm::ResetFilter()
{
    checkAll(FEventList, true);
    checkAll(FErrorList, true);
    {
        // The signal is blocked so that resetting to "None" does not go through
        // ComboBoxRightAxisChange and its flags.
        const QSignalBlocker block(FRightAxis);
        FRightAxis->setCurrentIndex(0);
    }
    setFiltering(false);
    FTable->hide();
    // The filter arrays are built before the form attaches, so the first filter installed uses
    // them.
    BuildEventCodeFilterArray();
    BuildErrorFilterMask();
    // This must come before ResetDateFilter, whose setFiltering(true) installs the filter only on
    // an attached form.
    FAttached = true;
    ResetDateFilter();
    FTable->setEnabled(true);
    // All flags are set so the left series is built anew with every filter.
    FFlags.IsTrendValid = FFlags.EventCodeFilterChanged = FFlags.ErrorFilterMaskChanged = true;
    // When no point passes, the error is shown and the recorded right axis is left unchanged.
    if (!RefreshChartLeft()) {
        noFilteredResult();
        return;
    }
    // The bottom range becomes the first to last passing position of the filtered proxy.
    FChart->SetBottomRange(FirstPassingPosition(*FProxy), LastPassingPosition(*FProxy));
    FChart->replot(QCustomPlot::rpQueuedReplot);
    FFlags.LastRightAxisIndex = FRightAxis->currentIndex();
    FFlags.IsTrendValid = false;
}

void TTrendForm::ApplyFilter()
{
    // The colour is applied even when the range check below then rejects the filter.
    FChart->SetRightColour(comboColour());
    FChart->replot(QCustomPlot::rpQueuedReplot);
    const QDate beginDate = FBeginDate->date(), endDate = FEndDate->date();
    // Times are compared only when both dates are equal. A begin date one day before the end
    // passes whatever the times are.
    if (beginDate > endDate || (beginDate == endDate && FBeginTime->time() > FEndTime->time())) {
        FService.error(kRangeNotCorrect);
        return;
    }
    RenderFilter();
}

void TTrendForm::RenderFilter()
{
    FFlags.EventCodeFilterChanged = BuildEventCodeFilterArray();
    FFlags.ErrorFilterMaskChanged = BuildErrorFilterMask();
    // The filter is off while the range in FFilter changes, and it is then installed again with
    // the new range.
    setFiltering(false);
    // The bottom range is cleared first so that an empty result keeps no stale range.
    FChart->SetBottomRange(0, 0);
    FFilter.FilterBegin = combine(FBeginDate->date(), FBeginTime->time());
    FFilter.FilterEnd = combine(FEndDate->date(), FEndTime->time());
    setFiltering(true);
    setCurrentRow(0);
    // A change of dates alone keeps the left series. It is recomputed only when a check list
    // changed.
    if (FFlags.EventCodeFilterChanged || FFlags.ErrorFilterMaskChanged) RefreshChartLeft();
    if (!FProxy || FProxy->rowCount() == 0) {
        FChart->replot(QCustomPlot::rpQueuedReplot);
        noFilteredResult();
        return;
    }
    FChart->SetBottomRange(FirstPassingPosition(*FProxy), LastPassingPosition(*FProxy));
    FChart->replot(QCustomPlot::rpQueuedReplot);
    // Any set flag triggers a rebuild of the right series, and the axis drawn is then recorded.
    if (FFlags.Any()) {
        RefreshChartRight();
        FFlags.LastRightAxisIndex = FRightAxis->currentIndex();
        FFlags.IsTrendValid = false;
    }
}

bool TTrendForm::RefreshChartLeft()
{
    const int rows = FModel ? FModel->RecordCount() : 0;
    // The progress runs from 0 to the number of records in the model.
    auto progress = FService.showProgress({QStringLiteral("Preparing Trend Chart - PV Axis"),
                                           QStringLiteral("Please Wait"), 0, rows, 0, false, false,
                                           TCentre::MainWindow});
    // The panel is hidden during the rebuild. processEvents then lets the progress and the layout
    // paint, while user input stays excluded.
    setPanelVisible(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // Without a proxy there is no data and the result is false.
    const bool any = FProxy && FSeries.RefreshChartLeft(*FProxy, rightChoice(), FFlags, progress.get());
    FChart->SetRightColour(comboColour());
    // The series is shown even when nothing passes, so the chart shows the new series with no
    // stale points.
    FChart->ShowSeries(FSeries);
    if (any) {
        FChart->SetBottomRange(FSeries.Axes.BottomMin, FSeries.Axes.BottomMax);
        FChart->replot(QCustomPlot::rpQueuedReplot);
        setCurrentRow(0);
        // The panel stays hidden when no point passed.
        setPanelVisible(true);
    }
    return any;
}

void TTrendForm::RefreshChartRight()
{
    if (!FModel) return;
    auto progress = FService.showProgress({QStringLiteral("Preparing Trend Chart - Right Axis"),
                                           QStringLiteral("Please Wait"), 0, FModel->RecordCount(), 0, false,
                                           false, TCentre::MainWindow});
    setPanelVisible(false);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The current position is remembered so the selection can come back near it after the rebuild.
    const int current = CurrentPosition();
    setFiltering(false);
    // The right series is computed over the whole model with the filter removed. The filter is
    // then installed again.
    FSeries.RefreshChartRight(*FModel, rightChoice(), progress.get());
    FChart->SetRightColour(comboColour());
    setFiltering(true);
    FChart->ShowSeries(FSeries);
    // FModel comes from FProxy, so FProxy is set here. The nearest passing row to the old position
    // becomes current again.
    if (current > 0) setCurrentRow(NearestPassingRow(*FProxy, current));
    setPanelVisible(true);
}

void TTrendForm::Chart1Click(int n)
{
    // The row under the pointer is the passing row at position n, or the nearest one.
    if (FProxy) setCurrentRow(NearestPassingRow(*FProxy, n));
}

bool TTrendForm::PrintTo(QPrinter& printer)
{
    return PrintChart(*FChart, printer, DesignSize());
}

void TTrendForm::ButtonPrintClick()
{
    // The chart is printed in landscape at the printer's high resolution.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, this);
    // Cancelling the print dialog prints nothing.
    if (FService.exec(dialog, TCentre::MainWindow) != QDialog::Accepted) return;
    TWaitCursor wait;
    if (!PrintTo(printer)) FService.error(QStringLiteral("The chart could not be printed."));
}

void TTrendForm::PrintPreview()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    // The preview calls this each time it needs its pages again. A failure to print is not
    // reported here.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { PrintTo(*p); });
    FService.exec(preview, TCentre::MainWindow);
}

void TTrendForm::SaveChartAs()
{
    TFileDialogRequest request;
    request.caption = QStringLiteral("Save Chart");
    request.filter = QStringLiteral("PDF document (*.pdf);;PNG image (*.png)");
    request.defaultSuffix = QStringLiteral("pdf");
    request.confirmOverwrite = true;
    const QString path = FService.getSaveFileName(request);
    // An empty path means the save dialog was cancelled.
    if (path.isEmpty()) return;
    TWaitCursor wait;
    QString why;
    // why receives the reason SaveChart gives on failure, and it is shown after the path.
    if (!SaveChart(*FChart, path, DesignSize(), &why))
        FService.error(QStringLiteral("The chart could not be written to %1:\r%2").arg(path, why));
}

void TTrendForm::ServiceReportClick()
{
    // The report receives the date range from the last reset or Apply.
    if (OnServiceReport) OnServiceReport(FFilter.FilterBegin, FFilter.FilterEnd);
}

void TTrendForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. Only a show the application asked for rebuilds the form.
    if (!event->spontaneous()) FormShow();
}

void TTrendForm::FormShow()
{
    // No right axis counts as drawn yet, so the first Apply treats any choice as new.
    FFlags.LastRightAxisIndex = kNoRightAxisYet;
    FServiceReport->setEnabled(bool(OnServiceReport));
    ResetFilter();
    const QColor pointer = FChart->RightColour();
    // The combo goes back to the entry whose colour the chart uses. When no entry has that colour,
    // the combo keeps its current entry.
    const int index = FColour->findData(pointer);
    if (index >= 0) FColour->setCurrentIndex(index);
    FLastColourIndex = FColour->currentIndex();
}

void TTrendForm::done(int result)
{
    // Every way of closing (accept, reject, or the Close action) passes through done(), so the
    // filter is always removed from the proxy on close.
    FormClose();
    QDialog::done(result);
}

void TTrendForm::FormClose()
{
    detach();
    FTable->setEnabled(false);
}

} // namespace quentry
