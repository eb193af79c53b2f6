/*
 * Holds the records of one search and serves them to a Qt table view, reading them from a
 * CallLogSearch page by page: search() loads the first 100 rows, and the view's fetchMore calls
 * add 500 at a time until a page is empty or fails, which drops search_ and ends fetching. The
 * full count comes in later through setTotal, corrected by the rows deleted since the search
 * through removedSinceSearch_. Sorting first reads every outstanding row, then reorders records_
 * and moves the view's persistent indexes with their records by ID. descending_ holds one sort
 * direction per display position and sortedPosition_ the position whose header shows the arrow.
 */
#include "search/result_model.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <functional>

namespace ls {

ResultListModel::ResultListModel(QObject *parent) : QAbstractTableModel(parent)
{
    setColumns(initialVisibleColumns());
}

// Resets every direction to ascending and clears the sorted position, since positions now name
// other columns.
void ResultListModel::setColumns(std::vector<AColumnInfo> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    descending_.assign(columns_.size(), false);
    sortedPosition_.reset();
    endResetModel();
}

// Only captions and chooser names change, so a header update is enough and the rows need no reset.
void ResultListModel::retitleColumns()
{
    const auto all = defaultColumns();
    for (AColumnInfo &column : columns_) {
        column.caption = all[static_cast<size_t>(column.id)].caption;
        column.chooserName = all[static_cast<size_t>(column.id)].chooserName;
    }
    if (!columns_.empty())
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// Widths are copied by position, up to the shorter of the two lists; ids are not compared.
void ResultListModel::setColumnWidths(const std::vector<AColumnInfo> &columns)
{
    for (size_t i = 0; i < columns_.size() && i < columns.size(); ++i)
        columns_[i].width = columns[i].width;
}

// Starts a new result: rows, count, deletion tally and sort state are all reset inside one model
// reset, so the view never sees a mix of the old and new result.
bool ResultListModel::search(const QString &callLogPath, const SearchQuery &query)
{
    beginResetModel();
    records_.clear();
    total_.reset();
    removedSinceSearch_ = 0;
    descending_.assign(columns_.size(), false);
    sortedPosition_.reset();
    search_ = std::make_unique<CallLogSearch>(callLogPath, query);
    const bool exists = search_->callLogExists();
    // Without a call log no search object is kept, so canFetchMore stays false and the list stays
    // empty.
    if (!exists) {
        search_.reset();
    } else {
        // The count of a big result takes long; the first page shows before it.
        search_->nextPage(kFirstPageRows, &records_);
    }
    endResetModel();
    return exists;
}

// Example: a count of 10000 that arrives after 3 rows were deleted is stored as 9997.
void ResultListModel::setTotal(std::optional<int> total)
{
    // Rows deleted since the count was started are not in it any more.
    total_ = total ? std::optional<int>(*total - removedSinceSearch_) : std::nullopt;
}

int ResultListModel::totalRows() const
{
    // A page that fails ends the reading; the rows read so far are the result.
    if (!search_ || search_->atEnd())
        return static_cast<int>(records_.size());
    // Never fewer than the rows already held, in case the count is lower than what has been read.
    return std::max(total_.value_or(0), static_cast<int>(records_.size()));
}

// Leaves the columns, the sort directions and the deletion tally as they are.
void ResultListModel::clear()
{
    beginResetModel();
    records_.clear();
    search_.reset();
    total_.reset();
    endResetModel();
}

// Keeps fetching until search_ is dropped, which fetchMore does on an empty or failed page; on a
// big call log this reads the whole result.
void ResultListModel::fetchAll()
{
    while (canFetchMore({}))
        fetchMore({});
}

int ResultListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int ResultListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

bool ResultListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && search_ && !search_->atEnd();
}

// A failed page may still carry rows; they are inserted before the search is dropped.
void ResultListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    std::vector<ACallLogInfo> page;
    const bool ok = search_->nextPage(kPageRows, &page);
    if (!page.empty()) {
        const int first = static_cast<int>(records_.size());
        beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
        records_.insert(records_.end(), std::make_move_iterator(page.begin()),
                        std::make_move_iterator(page.end()));
        endInsertRows();
    }
    if (!ok || page.empty())
        search_.reset(); // read error or nothing more: what was read is the result
}

// Display text comes from cellText; decoration puts the direction icon on the direction column and
// the lock or backup icon only where the flag is 1; alignment centres the columns chosen by
// isCentredColumn.
QVariant ResultListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const ACallLogInfo &r = records_[static_cast<size_t>(index.row())];
    const int id = columns_[static_cast<size_t>(index.column())].id;
    switch (role) {
    case Qt::DisplayRole:
        return cellText(r, id);
    case Qt::DecorationRole:
        if (id == kColDirection) {
            // Inbound uses icon 3, outbound 2, missed 4, and any other call type the unknown
            // circle, 5.
            switch (r.CallType) {
            case kCallInbound:
                return recordIcon(3);
            case kCallOutbound:
                return recordIcon(2);
            case kCallMissed:
                return recordIcon(4);
            default:
                return recordIcon(5);
            }
        }
        if (id == kColLockFlag && r.VIFlag == 1)
            return recordIcon(6);
        if (id == kColBackupFlag && r.BackUpFlag == 1)
            return recordIcon(7);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (isCentredColumn(id) ? Qt::AlignHCenter : Qt::AlignLeft));
    default:
        return {};
    }
}

// Other orientations and out-of-range sections go to the base class.
QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const AColumnInfo &column = columns_[static_cast<size_t>(section)];
    switch (role) {
    case Qt::DisplayRole:
        // The direction column has no caption of its own, but its cells are
        // words, not flags: its header names it.
        if (column.caption.isEmpty() && !isFlagColumn(column.id))
            return column.chooserName;
        return column.caption;
    case Qt::DecorationRole:
        // The flag columns always show their own icon in the header, so they never show the sort
        // arrow.
        if (column.id == kColLockFlag)
            return recordIcon(6);
        if (column.id == kColBackupFlag)
            return recordIcon(7);
        // The arrow is icon 0 when the sorted column is ascending and icon 1 when it is
        // descending.
        if (sortedPosition_ == section)
            return recordIcon(descending_[static_cast<size_t>(section)] ? 1 : 0);
        return {};
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter |
                                   (isCentredColumn(column.id) ? Qt::AlignHCenter : Qt::AlignLeft));
    case Qt::ToolTipRole:
        return column.chooserName;
    default:
        return {};
    }
}

// Repaints every column of one row after its record was changed in place through record(row).
void ResultListModel::recordChanged(int row)
{
    if (row >= 0 && row < rowCount())
        Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// Rows are sorted high to low so erasing one never shifts the rows still to be erased; duplicates
// and rows outside the list are dropped first. Example: {5, 2, 9, 5, -1} becomes {9, 5, 2}.
void ResultListModel::removeRecords(std::vector<int> rows)
{
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int row) { return row < 0 || row >= rowCount(); }),
               rows.end());
    if (rows.empty())
        return;
    const int removed = static_cast<int>(rows.size());
    // Up to one page of rows is removed row by row, which keeps the view's selection and current
    // row on the rows that remain.
    if (removed <= kPageRows) {
        for (const int row : rows) {
            beginRemoveRows({}, row, row);
            records_.erase(records_.begin() + row);
            endRemoveRows();
        }
    } else {
        // Many rows (a whole selected result): one pass instead of one move per row.
        beginResetModel();
        std::vector<bool> gone(records_.size(), false);
        for (const int row : rows)
            gone[static_cast<size_t>(row)] = true;
        size_t kept = 0;
        for (size_t i = 0; i < records_.size(); ++i) {
            if (!gone[i])
                records_[kept++] = std::move(records_[i]);
        }
        records_.resize(kept);
        endResetModel();
    }
    // Both tallies grow: total_ stays right now, and removedSinceSearch_ corrects a count that
    // arrives later.
    if (total_)
        *total_ -= removed;
    removedSinceSearch_ += removed;
}

// Positions without a stored direction read as ascending.
Qt::SortOrder ResultListModel::sortOrder(int position) const
{
    if (position < 0 || position >= static_cast<int>(descending_.size()))
        return Qt::AscendingOrder;
    return descending_[static_cast<size_t>(position)] ? Qt::DescendingOrder : Qt::AscendingOrder;
}

// Out-of-range positions are ignored. Without an order the stored direction flips, so the first
// click on a column sorts it descending; with an order that order is stored. Other positions keep
// their own direction for their next click.
void ResultListModel::sortByPosition(int position, std::optional<Qt::SortOrder> order)
{
    if (position < 0 || position >= columnCount())
        return;
    auto flag = descending_[static_cast<size_t>(position)];
    descending_[static_cast<size_t>(position)] = order ? *order == Qt::DescendingOrder : !flag;
    const bool descending = descending_[static_cast<size_t>(position)];
    // Reads the rest of the result so the sort covers all of it, not just the rows read so far.
    fetchAll();
    const int id = columns_[static_cast<size_t>(position)].id;
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The record ID under each persistent index is noted before the sort, to find those records
    // again afterwards.
    const QModelIndexList before = persistentIndexList();
    std::vector<int> ids;
    ids.reserve(static_cast<size_t>(before.size()));
    for (const QModelIndex &i : before)
        ids.push_back(records_[static_cast<size_t>(i.row())].ID);
    if (sortsAsText(id)) {
        // Each record's key once: encoding texts inside the comparison is slow on big lists.
        std::vector<std::pair<QByteArray, size_t>> keys;
        keys.reserve(records_.size());
        for (size_t i = 0; i < records_.size(); ++i)
            keys.emplace_back(textSortKey(records_[i], id), i);
        // Descending order compares the keys in reverse rather than reversing the sorted list.
        std::sort(keys.begin(), keys.end(), [&](const auto &a, const auto &b) {
            return descending ? b.first < a.first : a.first < b.first;
        });
        std::vector<ACallLogInfo> sorted;
        sorted.reserve(records_.size());
        for (const auto &key : keys)
            sorted.push_back(std::move(records_[key.second]));
        records_ = std::move(sorted);
    } else {
        std::sort(records_.begin(), records_.end(),
                  [&](const ACallLogInfo &a, const ACallLogInfo &b) {
                      const int c = compareRecords(a, b, id);
                      return descending ? c > 0 : c < 0;
                  });
    }
    // Keep selections and the current row on their records.
    QModelIndexList after;
    after.reserve(before.size());
    // Each persistent index moves to the row that now holds the same record ID, in its old column.
    for (qsizetype n = 0; n < before.size(); ++n) {
        const auto found =
            std::find_if(records_.begin(), records_.end(), [&](const ACallLogInfo &r) {
                return r.ID == ids[static_cast<size_t>(n)];
            });
        after.push_back(index(static_cast<int>(found - records_.begin()), before[n].column()));
    }
    changePersistentIndexList(before, after);
    sortedPosition_ = position;
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    // Repaints every header, so the arrow leaves the previously sorted column and shows on this
    // one.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

// The eight 16×16 icons are drawn once, on the first call, and kept for the life of the program;
// as QPixmaps they need the application object to exist. Any index outside 0..7 gives an empty
// icon.
QIcon ResultListModel::recordIcon(int index)
{
    static std::vector<QIcon> icons = [] {
        std::vector<QIcon> made;
        const QColor colors[8] = {Qt::darkGray,        Qt::darkGray,       QColor(0, 140, 0),
                                  QColor(0, 90, 200),  QColor(200, 0, 0),  Qt::gray,
                                  QColor(170, 120, 0), QColor(0, 120, 120)};
        for (int i = 0; i < 8; ++i) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::transparent);
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(colors[i], 2));
            p.setBrush(colors[i]);
            QPainterPath path;
            switch (i) {
            case 0: // ascending
                path.addPolygon(QPolygonF({QPointF(8, 4), QPointF(13, 11), QPointF(3, 11)}));
                p.drawPath(path);
                break;
            case 1: // descending
                path.addPolygon(QPolygonF({QPointF(3, 5), QPointF(13, 5), QPointF(8, 12)}));
                p.drawPath(path);
                break;
            case 2: // outgoing: arrow leaving to the right
                p.drawLine(2, 8, 12, 8);
                p.drawLine(9, 4, 13, 8);
                p.drawLine(9, 12, 13, 8);
                break;
            case 3: // incoming: arrow coming in to the left
                p.drawLine(4, 8, 14, 8);
                p.drawLine(7, 4, 3, 8);
                p.drawLine(7, 12, 3, 8);
                break;
            case 4: // missed
                p.drawLine(3, 3, 13, 13);
                p.drawLine(13, 3, 3, 13);
                break;
            case 5: // unknown
                p.setBrush(Qt::NoBrush);
                p.drawEllipse(3, 3, 10, 10);
                break;
            case 6: // locked: a padlock
                p.setBrush(Qt::NoBrush);
                // Qt gives arc angles in sixteenths of a degree: 0 to 180*16 draws the top half of
                // the ellipse as the padlock's shackle.
                p.drawArc(4, 1, 8, 10, 0, 180 * 16);
                p.setBrush(colors[i]);
                p.drawRect(3, 7, 10, 7);
                break;
            case 7: // backed up: a disk
                p.drawRect(2, 2, 12, 12);
                p.setBrush(Qt::white);
                p.setPen(Qt::white);
                p.drawRect(5, 3, 6, 4);
                break;
            default:
                break;
            }
            p.end();
            made.emplace_back(pixmap);
        }
        return made;
    }();
    return index >= 0 && index < 8 ? icons[static_cast<size_t>(index)] : QIcon();
}

} // namespace ls
