/*
 * Shows one table row per disk volume, with its type, capacity, free space, free share and
 * recording-folder marker, plus a pie chart of used against free space for the selected row. The
 * constructor builds the widgets, applies the language texts and fills the table once from
 * listDiskVolumes. Selecting a row drives drawPieOfRow through the table's current-cell signal.
 * The volumes are kept in volumes_ so that row indexes map straight to them, and fitTable widens
 * the dialog whenever the column contents change.
 */
#include "dialogs/disk_dialog.h"

#include "config/language_file.h"
#include "config/system_settings.h"
#include "shell/gui_texts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace ls {

namespace {
// ColCount sizes both the table and the per-row text array; ColRoot is a hidden column holding the
// bare root path.
enum Column { ColDisk, ColType, ColCapacity, ColFree, ColFreeShare, ColRecPath, ColRoot, ColCount };

QString typeText(DriveType type)
{
    switch (type) {
    case DriveType::Removable:
        return uiText("Disk.DriveRemovable");
    case DriveType::Fixed:
        return uiText("Disk.DriveFixed");
    case DriveType::Remote:
        return uiText("Disk.DriveRemote");
    case DriveType::CdRom:
        return uiText("Disk.DriveCDROM");
    case DriveType::RamDisk:
        return uiText("Disk.DriveRAMDisk");
    // Any other drive type leaves the type cell empty.
    default:
        return QString();
    }
}

double roundedGb(int64_t megabytes)
{
    // Megabytes to gigabytes, rounded to two decimals: 1536 MB gives 1.5 and 1000 MB gives 0.98.
    return std::round(megabytes / 1024.0 * 100.0) / 100.0;
}
} // namespace

PieChart::PieChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Chart1"));
    setMinimumSize(260, 220);
}

void PieChart::setPie(const QString &title, double usedGb, double freeGb, const QString &usedLabel,
                      const QString &freeLabel)
{
    title_ = title;
    used_ = usedGb;
    free_ = freeGb;
    usedLabel_ = usedLabel;
    freeLabel_ = freeLabel;
    update();
}

void PieChart::clearPie()
{
    title_.clear();
    used_ = free_ = 0;
    update();
}

void PieChart::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int titleHeight = fontMetrics().height() + 6;
    p.drawText(QRect(0, 0, width(), titleHeight), Qt::AlignCenter, title_);
    const double total = used_ + free_;
    // With nothing to draw, as after clearPie, only the title line is painted.
    if (total <= 0)
        return;
    const int legendHeight = 2 * (fontMetrics().height() + 4);
    // The circle's side is the smaller of the widget width and the height left under the title and
    // the two legend rows, minus a 10-pixel margin and never below 10.
    const int side = std::max(10, std::min(width(), height() - titleHeight - legendHeight) - 10);
    const QRect circle((width() - side) / 2, titleHeight, side, side);
    // QPainter angles are in sixteenths of a degree, so 5760 is a full turn; 30 GB used of 100 GB
    // gives a span of 1728.
    const int usedSpan = static_cast<int>(std::lround(used_ / total * 5760.0));
    p.setPen(Qt::white);
    p.setBrush(QColor(Qt::blue));
    // Both slices start at twelve o'clock and run clockwise (negative span); the free slice begins
    // where the used one ends and covers the rest of the circle.
    p.drawPie(circle, 90 * 16, -usedSpan);
    p.setBrush(QColor(Qt::magenta));
    p.drawPie(circle, 90 * 16 - usedSpan, -(5760 - usedSpan));
    p.setPen(palette().color(QPalette::WindowText));
    int y = circle.bottom() + 6;
    const struct {
        QColor colour;
        QString text;
    } legend[] = {{Qt::blue, usedLabel_ + QStringLiteral(": %1 GB").arg(used_, 0, 'f', 2)},
                  {Qt::magenta, freeLabel_ + QStringLiteral(": %1 GB").arg(free_, 0, 'f', 2)}};
    for (const auto &entry : legend) {
        const int h = fontMetrics().height();
        p.fillRect(QRect(8, y + 2, h - 4, h - 4), entry.colour);
        p.drawText(QRect(8 + h, y, width() - h - 8, h), Qt::AlignLeft | Qt::AlignVCenter,
                   entry.text);
        y += h + 4;
    }
}

DiskDialog::DiskDialog(SystemSettings &settings, QString programFolder, QWidget *parent)
    : QDialog(parent), settings_(settings), programFolder_(std::move(programFolder)),
      table_(new QTableWidget(0, ColCount, this)), pie_(new PieChart(this))
{
    setObjectName(QStringLiteral("DiskForm"));
    setProperty("languageSection", QStringLiteral("TDiskForm"));
    setWindowTitle(QStringLiteral("查看磁盘剩余空间"));
    table_->setObjectName(QStringLiteral("lvDisk"));
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->setColumnHidden(ColRoot, true);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setStretchLastSection(true);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(table_, &QTableWidget::currentCellChanged, this,
            [this](int row) { drawPieOfRow(row); });

    auto *top = new QHBoxLayout;
    top->addWidget(table_, 3);
    top->addWidget(pie_, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
    resize(860, 380);
    applyWindowLanguage(this);
    // Header labels are set after the window texts, and fill runs last, so that fitTable measures
    // the final headers and contents.
    applyLanguage();
    fill(listDiskVolumes());
}

void DiskDialog::applyLanguage()
{
    table_->setHorizontalHeaderLabels({uiText("ColDisk.Disk"), uiText("ColDisk.Type"),
                                       uiText("ColDisk.Capacity"), uiText("ColDisk.FreeSpace"),
                                       QStringLiteral("% ") + uiText("ColDisk.FreeSpace"),
                                       uiText("ColDisk.RecPath"), QString()});
    fitTable();
}

void DiskDialog::fitTable()
{
    // Every column, the recording folders' marker last, shows without scrolling:
    // the table asks for the width of its columns and the dialog grows to it.
    table_->resizeColumnsToContents();
    // The vertical scroll bar's width is reserved so that a scroll bar appearing later does not
    // push the last column out of view.
    const int width = table_->horizontalHeader()->length() + 2 * table_->frameWidth() +
                      table_->verticalScrollBar()->sizeHint().width();
    table_->setMinimumWidth(width);
    if (auto *layout = this->layout()) {
        // Activating the layout recomputes its minimum size from the new table minimum; the dialog
        // only ever grows here, never shrinks.
        layout->activate();
        const QSize needed = layout->minimumSize();
        if (this->width() < needed.width())
            resize(needed.width(), this->height());
    }
}

void DiskDialog::fill(const QList<DiskVolume> &volumes)
{
    volumes_ = volumes;
    // The recording folders are copied out under their lock before volumes_ is marked with the
    // deployed and default texts.
    const QStringList folders = settings_.RecordFolders.get();
    markRecordingVolumes(volumes_, folders, programFolder_, uiText("Disk.Deployed"),
                         uiText("Disk.Default"));
    // Dropping to zero rows first discards the items of any earlier fill before the new rows are
    // created.
    table_->setRowCount(0);
    table_->setRowCount(static_cast<int>(volumes_.size()));
    for (int row = 0; row < volumes_.size(); ++row) {
        const DiskVolume &v = volumes_[row];
        QString texts[ColCount];
        texts[ColDisk] = QStringLiteral("  (") + v.root + QStringLiteral(") ");
        texts[ColType] = typeText(v.type);
        // Size cells stay blank unless both capacity and free space are known.
        if (v.capacityMb && v.freeMb) {
            texts[ColCapacity] = diskSizeText(*v.capacityMb);
            texts[ColFree] = diskSizeText(*v.freeMb);
            texts[ColFreeShare] = freeShareText(*v.capacityMb, *v.freeMb);
        }
        texts[ColRecPath] = v.marker;
        texts[ColRoot] = v.root;
        for (int c = 0; c < ColCount; ++c)
            table_->setItem(row, c, new QTableWidgetItem(texts[c]));
        table_->item(row, ColDisk)
            ->setIcon(style()->standardIcon(v.type == DriveType::CdRom ? QStyle::SP_DriveCDIcon
                                            : v.type == DriveType::Remote
                                                ? QStyle::SP_DriveNetIcon
                                                : QStyle::SP_DriveHDIcon));
    }
    fitTable();
    // Selecting the first row emits the current-cell signal, which draws that row's pie; an empty
    // list clears the chart instead.
    if (!volumes_.isEmpty())
        table_->setCurrentCell(0, ColDisk);
    else
        pie_->clearPie();
}

void DiskDialog::drawPieOfRow(int row)
{
    if (row < 0 || row >= volumes_.size()) {
        pie_->clearPie();
        return;
    }
    const DiskVolume &v = volumes_[row];
    if (!v.capacityMb || !v.freeMb) {
        pie_->clearPie();
        return;
    }
    // Used space is capacity minus free space, and each of the two values is rounded to gigabytes
    // separately.
    pie_->setPie(u'(' + v.root + u')', roundedGb(*v.capacityMb - *v.freeMb), roundedGb(*v.freeMb),
                 uiText("Disk.OccupySpace"), uiText("Disk.FreeSpace"));
}

} // namespace ls
