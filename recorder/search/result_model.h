// The result list: the records of the last search, read page by page from the
// store's query as the view scrolls (so a million rows show at once), in the
// visible columns. Sorting reads the rest of the result first.
#pragma once

#include "search/result_columns.h"
#include "store/call_log_search.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <memory>
#include <optional>
#include <vector>

namespace ls {

class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The first page only fills the screen, so it shows at once; scrolling reads more.
    static constexpr int kFirstPageRows = 100;
    static constexpr int kPageRows = 500;

    explicit ResultListModel(QObject *parent = nullptr);

    void setColumns(std::vector<AColumnInfo> columns);
    const std::vector<AColumnInfo> &columns() const { return columns_; }
    // Captions and chooser names again from the language; the rows stay.
    void retitleColumns();
    // The same columns with other widths: the rows stay.
    void setColumnWidths(const std::vector<AColumnInfo> &columns);

    // Replaces the list with the first page of the query's result. False (list
    // emptied) when the call log does not exist.
    bool search(const QString &callLogPath, const SearchQuery &query);
    // Rows of the whole result (those not read yet included) once the count is
    // known; before, the rows read so far.
    int totalRows() const;
    // The count of the result, made apart (it may take long on a big call log).
    void setTotal(std::optional<int> total);
    bool needsCount() const { return canFetchMore({}) && !total_; }
    void clear();
    // Reads the rows still outstanding.
    void fetchAll();

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    const ACallLogInfo &record(int row) const { return records_.at(static_cast<size_t>(row)); }
    ACallLogInfo &record(int row) { return records_.at(static_cast<size_t>(row)); }
    void recordChanged(int row);
    // Removes rows (any order) from the list.
    void removeRecords(std::vector<int> rows);

    // Sorting by display position: toggled (a header click, first click
    // descending) or in the given direction (the sort menu).
    void sortByPosition(int position, std::optional<Qt::SortOrder> order = std::nullopt);
    std::optional<int> sortedPosition() const { return sortedPosition_; }
    Qt::SortOrder sortOrder(int position) const;

    static QIcon recordIcon(int index); // 0..7 of the list's image list

private:
    std::vector<AColumnInfo> columns_;
    std::vector<ACallLogInfo> records_;
    std::unique_ptr<CallLogSearch> search_;
    std::optional<int> total_;
    int removedSinceSearch_ = 0;
    std::vector<bool> descending_;
    std::optional<int> sortedPosition_;
};

} // namespace ls
