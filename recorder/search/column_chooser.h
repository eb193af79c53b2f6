// The column chooser ("选择详细信息"): all 16 columns by their chooser names, the
// visible ones first and checked; move, show, hide, width and reset. Each item
// keeps its column id, so duplicate or empty names in a language file cannot
// map a choice to the wrong column.
#pragma once

#include "search/result_columns.h"

#include <QDialog>

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace ls {

class ColumnChooser : public QDialog {
    Q_OBJECT
public:
    ColumnChooser(const std::vector<AColumnInfo> &visible, QWidget *parent = nullptr);

    // The alert shown when nothing is checked (tests replace it).
    void setAlert(std::function<void(const QString &)> alert) { alert_ = std::move(alert); }

    QListWidget *list() const { return list_; }
    void moveSelected(bool up);
    void setSelectedChecked(bool checked);
    void setSelectedWidth(int width);
    void reset();
    // "确定": false (dialog stays open) when no column is checked.
    bool confirm();

    // After confirm(): the chosen columns, and whether the set (ids in order) changed.
    const std::vector<AColumnInfo> &chosen() const { return chosen_; }
    bool columnSetChanged() const { return changed_; }

private:
    void fill(const std::vector<AColumnInfo> &checkedFirst, size_t checkedCount);
    void onSelection();

    std::vector<AColumnInfo> visible_;
    std::vector<AColumnInfo> chosen_;
    bool changed_ = false;
    QListWidget *list_;
    QLineEdit *width_;
    QPushButton *up_;
    QPushButton *down_;
    QPushButton *show_;
    QPushButton *hide_;
    std::function<void(const QString &)> alert_;
};

} // namespace ls
