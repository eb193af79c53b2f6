/*
 * Shows the box list from the engine's board table. boardCaption and boardHint compute each text
 * straight from a board entry. BoardListModel keeps a cached caption and picture per box. build
 * resets the whole list from the table, and refresh compares each cached row with the table and
 * signals only the rows that differ. The model holds a reference to the table, so the table must
 * outlive it.
 */
#include "monitor/board_list_model.h"

#include "config/language_table.h"
#include "monitor/channel_view_model.h"

namespace ls {

// The comment replaces the address only in comment mode and only when it is non-empty. A paused
// box (DevEnable false) gets the paused mark after either text.
QString boardCaption(const ABoardInfo &board, bool showComment)
{
    QString caption = (!showComment || board.Comment.isEmpty()) ? board.Address : board.Comment;
    if (!board.DevEnable)
        caption += QStringLiteral(" (") + LangText(u"Log.DevicePaused") + u')';
    return caption;
}

// The serial and comment lines are left out when their texts are empty, so a tooltip has three to
// five lines.
QString boardHint(const ChannelTables &tables, int board, const BoxHintTexts &texts)
{
    if (!tables.validBoard(board))
        return QString();
    const ABoardInfo &b = tables.boards[static_cast<size_t>(board)];
    QStringList lines;
    lines << (b.Connected ? texts.connected : texts.disconnected);
    lines << texts.address + QStringLiteral(": ") + b.Address;
    lines << texts.channelCount + QStringLiteral(": ") + QString::number(b.ChanCount);
    if (!b.Serial.isEmpty())
        lines << texts.serial + QStringLiteral(": ") + b.Serial;
    if (!b.Comment.isEmpty())
        lines << texts.commentLabel + u' ' + b.Comment;
    return lines.join(u'\n');
}

BoardListModel::BoardListModel(const ChannelTables &tables, QObject *parent)
    : QAbstractListModel(parent), tables_(tables)
{}

void BoardListModel::setShowComment(bool showComment)
{
    // Only rows already built are updated; before build there is nothing to redo.
    showComment_ = showComment;
    refresh();
}

void BoardListModel::build()
{
    beginResetModel();
    // A negative board count gives an empty list rather than a failed allocation.
    items_.assign(static_cast<size_t>(std::max(0, tables_.boardCount)), Item{});
    for (size_t b = 0; b < items_.size(); ++b) {
        items_[b].caption = boardCaption(tables_.boards[b], showComment_);
        items_[b].image = tables_.boards[b].Connected ? kImageBoxConnected : kImageBoxDisconnected;
    }
    endResetModel();
}

int BoardListModel::refresh()
{
    int changed = 0;
    // Covers only boxes present at the last build; boxes added to the table since then appear only
    // after another build.
    const int count = std::min<int>(tables_.boardCount, static_cast<int>(items_.size()));
    for (int b = 0; b < count; ++b) {
        const ABoardInfo &board = tables_.boards[static_cast<size_t>(b)];
        Item &item = items_[static_cast<size_t>(b)];
        const int image = board.Connected ? kImageBoxConnected : kImageBoxDisconnected;
        QString caption = boardCaption(board, showComment_);
        if (image == item.image && caption == item.caption)
            continue;
        item.image = image;
        item.caption = std::move(caption);
        ++changed;
        // One signal per changed row, not a reset, so selection and scroll position survive a
        // refresh.
        Q_EMIT dataChanged(index(b), index(b));
    }
    return changed;
}

int BoardListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size());
}

QVariant BoardListModel::data(const QModelIndex &index, int role) const
{
    // Rows outside the cache give an empty value.
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const Item &item = items_[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return item.caption;
    case Qt::DecorationRole:
        return boardImage(item.image);
    case Qt::ToolTipRole:
        // The tooltip is built on each request from the live table, not the cache, so it can show
        // newer state than the caption.
        return boardHint(tables_, index.row(), hints_);
    case Qt::UserRole:
        // Gives views the picture's index, the same number compared in refresh.
        return item.image;
    default:
        return QVariant();
    }
}

} // namespace ls
