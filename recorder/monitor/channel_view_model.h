// The channel list of the channel view: one row per channel of the channel
// table, 13 columns. The model keeps the texts it last showed; refresh()
// recomputes every cell from the table and reports only the cells, icons and
// captions that changed, so an unchanged list is not redrawn.
#pragma once

#include "date_time.h"
#include "engine/channel_tables.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include <vector>

namespace ls {

inline constexpr int kChannelColumns = 13;
// Image indices of the channel and box pictures.
inline constexpr int kImageMonitored = 8;
inline constexpr int kImageBoxConnected = 8;
inline constexpr int kImageBoxDisconnected = 9;

// What the channel view shows of one channel.
struct ChannelCellContext {
    bool onBoardMode = false; // AppFuncType 1
    bool iconView = false;
    DateTime now = 0;
};

// The text of column `column` (0 .. 12) of channel `channel`.
QString channelCellText(const ChannelTables &tables, int channel, int column,
                        const ChannelCellContext &context);
// The channel's picture (0 .. 7) by the first matching condition.
int channelImageIndex(const AChanInfo &chan);
// Colour of the row's label area: alternating per box, red for a line not opened.
QColor channelRowColour(const AChanInfo &chan);
// The ten pictures of the views (lines 0 .. 7, listening 8 / box 8 and 9).
QIcon channelImage(int index);
QIcon boardImage(int index);

class ChannelViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ChannelViewModel(const ChannelTables &tables, QObject *parent = nullptr);

    void setOnBoardMode(bool onBoard) { context_.onBoardMode = onBoard; }
    bool iconView() const { return context_.iconView; }
    void setIconView(bool iconView);
    // Column captions 1 .. 12 (Mon.Channel ... Mon.Note).
    void setColumnCaptions(const QStringList &captions);
    // The channel whose row carries the listening picture; -1 for none.
    void setMonitoredChannel(int channel);
    int monitoredChannel() const { return monitored_; }

    // Builds the rows once from the channel count (the view's start).
    void build(DateTime now);
    // Recomputes every row; returns how many cells (texts or pictures) changed.
    int refresh(DateTime now);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    struct Row {
        std::array<QString, kChannelColumns> texts;
        int image = -1;
        QColor colour;
    };
    int refreshRow(int row);

    const ChannelTables &tables_;
    ChannelCellContext context_;
    std::vector<Row> rows_;
    QStringList captions_;
    int monitored_ = -1;
};

} // namespace ls
