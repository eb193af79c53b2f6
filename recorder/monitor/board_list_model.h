// The box list of the channel view: one item per box of the board table, its
// picture (connected or not), its caption (address, or comment in comment mode,
// with the paused mark) and, as its tooltip, the box's state, address, line
// count, serial number and comment.
#pragma once

#include "engine/channel_tables.h"

#include <QAbstractListModel>
#include <QStringList>

#include <vector>

namespace ls {

// The tooltip texts: connected, disconnected, address, channel count, serial
// number, and the comment label.
struct BoxHintTexts {
    QString connected;
    QString disconnected;
    QString address;
    QString channelCount;
    QString serial;
    QString commentLabel;
};

QString boardCaption(const ABoardInfo &board, bool showComment);
// The box's tooltip lines joined by "\n"; empty for an index outside the boxes.
QString boardHint(const ChannelTables &tables, int board, const BoxHintTexts &texts);

class BoardListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit BoardListModel(const ChannelTables &tables, QObject *parent = nullptr);

    void setShowComment(bool showComment);
    bool showComment() const { return showComment_; }
    void setHintTexts(const BoxHintTexts &texts) { hints_ = texts; }

    void build();
    // Writes pictures and captions that changed; returns how many did.
    int refresh();

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    struct Item {
        QString caption;
        int image = -1;
    };
    const ChannelTables &tables_;
    std::vector<Item> items_;
    BoxHintTexts hints_;
    bool showComment_ = false;
};

} // namespace ls
