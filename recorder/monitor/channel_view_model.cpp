/*
 * Turns the channel table into the rows of the channel view. Free functions derive each cell's
 * text, the picture index and the row colour from one channel entry and a context (icon view,
 * on-board mode, current time). ChannelViewModel caches these per row: build fills every row and
 * resets the model, refresh recomputes them and sends one dataChanged per row, spanning its
 * changed columns. The monitored channel is shown as a picture in column 1, and every picture is
 * drawn once and kept in statics.
 */
#include "monitor/channel_view_model.h"

#include "config/language_table.h"

#include <QPainter>
#include <QPixmap>

namespace ls {

namespace {

// Hours do not wrap: 3725 s gives "01:02:05", 90000 s gives "25:00:00". A time in the future gives
// "00:00:00".
QString elapsedText(DateTime since, DateTime now)
{
    const int64_t seconds = std::max<int64_t>(0, secondsBetween(since, now));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Modes 2 and 4 share the voice pictures and the recording-time column.
bool voiceMode(int startMode)
{
    return startMode == 2 || startMode == 4;
}

QString startModeText(int mode)
{
    switch (mode) {
    case 0:
        return LangText(u"StartMode.VolControl");
    case 1:
        return LangText(u"StartMode.KeyControl");
    case 2:
        return LangText(u"StartMode.VoxControl");
    case 3:
        return LangText(u"StartMode.ManualControl");
    case 4:
        return LangText(u"StartMode.WPControl");
    default:
        return QString();
    }
}

// Knows only 0, 2 and 3, the values pollOnboardModes stores; any other gives an empty text.
QString onBoardModeText(int mode)
{
    switch (mode) {
    case 0:
        return LangText(u"StartMode.VolControl");
    case 2:
        return LangText(u"StartMode.VoxControl");
    case 3:
        return LangText(u"StartMode.ManualControl");
    default:
        return QString();
    }
}

QString pausedSuffix()
{
    return QStringLiteral(" (") + LangText(u"Log.DevicePaused") + u')';
}

} // namespace

// The channel index is used without a bounds check, so it must lie within the table.
QString channelCellText(const ChannelTables &tables, int channel, int column,
                        const ChannelCellContext &context)
{
    const AChanInfo &c = tables.chans[static_cast<size_t>(channel)];
    switch (column) {
    case 0:
        // Column 0 is empty in the list view; in the icon view it shows the display name, or the
        // 1-based number when that is empty.
        if (!context.iconView)
            return QString();
        return c.DisplayName.isEmpty() ? QString::number(channel + 1) : c.DisplayName;
    case 1:
        return QString::number(channel + 1);
    case 2:
        return c.LinePro.LineName;
    case 3:
        return c.LinePro.AgentID;
    case 4:
        return c.LinePro.AgentName;
    case 5:
        // Zero rings shows as a blank rather than "0".
        return c.Rings == 0 ? QString() : QString::number(c.Rings);
    case 6:
        return c.CallerID;
    case 7:
        return c.Dialed;
    case 8:
        // In on-board mode the time shows only while the box records. Otherwise modes 2–4 count
        // from the recording start, and any other off-hook line counts from going off hook.
        if (context.onBoardMode)
            return c.OnboardRec == 1 ? elapsedText(c.OnboardRecTime, context.now) : QString();
        if (c.StartMode >= 2 && c.StartMode <= 4 && c.RecState == kRecRecording)
            return elapsedText(c.RecStartTime, context.now);
        if (c.HookState == kOffHook)
            return elapsedText(c.OffhookTime, context.now);
        return QString();
    case 9:
        // A box that is offline in on-board mode shows no state at all.
        if (context.onBoardMode) {
            if (!c.BoardOnline)
                return QString();
            return c.OnboardRec == 1 ? LangText(u"RecState.Recording") : LangText(u"RecState.Free");
        }
        // An idle line shows whether recording is enabled for it.
        if (c.RecState == kRecIdle)
            return c.LinePro.RecordEnable ? LangText(u"RecState.Free")
                                          : LangText(u"RecState.Disabled");
        return LangText(u"RecState.Recording");
    case 10:
        if (context.onBoardMode)
            return c.BoardOnline ? onBoardModeText(c.OnboardRecMode) : QString();
        return startModeText(c.StartMode);
    case 11: {
        QString text = c.BoardAddr;
        if (tables.validBoard(c.BoardIndex) &&
            !tables.boards[static_cast<size_t>(c.BoardIndex)].DevEnable)
            text += pausedSuffix();
        return text;
    }
    case 12: {
        QString text = c.LinePro.Comment;
        // A connected client is appended as [ip:port] after the comment.
        if (!c.ClientIP.isEmpty())
            text += u'[' + c.ClientIP + u':' + QString::number(c.ClientPort) + u']';
        return text;
    }
    default:
        return QString();
    }
}

// Voice lines use 5 (idle), 6 (box offline) and 7 (recording). Other lines use 0 or 3 on hook and
// 1 or 4 off hook, the second of each pair when incoming; any other hook state gives 2. These
// match the order of channelImage's array.
int channelImageIndex(const AChanInfo &c)
{
    if (voiceMode(c.StartMode)) {
        if (!c.BoardOnline)
            return 6;
        return c.RecState == kRecRecording ? 7 : 5;
    }
    if (c.HookState == kOnHook)
        return c.Incoming ? 3 : 0;
    if (c.HookState == kOffHook)
        return c.Incoming ? 4 : 1;
    return 2;
}

QColor channelRowColour(const AChanInfo &c)
{
    // An unopened line is red. Opened lines alternate between two pale colours by box index, so
    // each box's lines form a band.
    if (!c.Opened)
        return QColor(200, 0, 0);
    return c.BoardIndex % 2 == 0 ? QColor(255, 251, 240) : QColor(215, 225, 253);
}

namespace {

// A round picture: fill colour and a short sign, drawn once per index.
QIcon drawnIcon(const QColor &fill, const QString &sign, bool square)
{
    // A 32×32 transparent pixmap with a 2-pixel outline darker than the fill and a bold 14-pixel
    // white sign centred on top.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(160), 2));
    p.setBrush(fill);
    if (square)
        p.drawRoundedRect(QRectF(3, 5, 26, 22), 4, 4);
    else
        p.drawEllipse(QRectF(3, 3, 26, 26));
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(14);
    p.setFont(font);
    p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, sign);
    return QIcon(pixmap);
}

} // namespace

QIcon channelImage(int index)
{
    // Built once, on the first call; later calls copy from the array.
    static const std::array<QIcon, 9> images = {
        drawnIcon(QColor(70, 140, 70), QStringLiteral("—"), false),   // on-hook
        drawnIcon(QColor(30, 110, 200), QStringLiteral("☎"), false),  // off-hook
        drawnIcon(QColor(130, 130, 130), QStringLiteral("×"), false), // disconnected
        drawnIcon(QColor(230, 150, 20), QStringLiteral("♪"), false),  // ringing
        drawnIcon(QColor(200, 90, 20), QStringLiteral("☎"), false),   // incoming call
        drawnIcon(QColor(90, 160, 150), QStringLiteral("V"), false),  // voice, idle
        drawnIcon(QColor(130, 130, 130), QStringLiteral("V"), false), // voice, box offline
        drawnIcon(QColor(210, 40, 40), QStringLiteral("●"), false),   // voice, recording
        drawnIcon(QColor(120, 60, 180), QStringLiteral("♫"), true),   // listening
    };
    // An index outside the 9 pictures gives an empty icon.
    if (index < 0 || index >= static_cast<int>(images.size()))
        return QIcon();
    return images[static_cast<size_t>(index)];
}

QIcon boardImage(int index)
{
    static const QIcon connected = drawnIcon(QColor(40, 150, 70), QStringLiteral("✓"), true);
    static const QIcon disconnected = drawnIcon(QColor(170, 40, 40), QStringLiteral("!"), true);
    // Any other index gives an empty icon.
    if (index == kImageBoxConnected)
        return connected;
    if (index == kImageBoxDisconnected)
        return disconnected;
    return QIcon();
}

ChannelViewModel::ChannelViewModel(const ChannelTables &tables, QObject *parent)
    : QAbstractTableModel(parent), tables_(tables)
{
    // One empty caption per column after 0, which has none; headerData reads this list with
    // section - 1.
    for (int i = 1; i < kChannelColumns; ++i)
        captions_ << QString();
}

// Only column 0's text depends on the icon view, so only that column is recomputed and signalled.
void ChannelViewModel::setIconView(bool iconView)
{
    if (context_.iconView == iconView)
        return;
    context_.iconView = iconView;
    for (size_t row = 0; row < rows_.size(); ++row) {
        rows_[row].texts[0] = channelCellText(tables_, static_cast<int>(row), 0, context_);
    }
    if (!rows_.empty())
        Q_EMIT dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, 0));
}

void ChannelViewModel::setColumnCaptions(const QStringList &captions)
{
    captions_ = captions;
    // Signals header sections 1 to the last; section 0 keeps its picture.
    Q_EMIT headerDataChanged(Qt::Horizontal, 1, kChannelColumns - 1);
}

void ChannelViewModel::setMonitoredChannel(int channel)
{
    if (channel == monitored_)
        return;
    const int old = monitored_;
    monitored_ = channel;
    // Both the old and the new row lose or gain the picture; -1 or a row outside the model is
    // skipped by the range check.
    for (const int row : {old, channel}) {
        if (row >= 0 && row < rowCount())
            Q_EMIT dataChanged(index(row, 1), index(row, 1), {Qt::DecorationRole});
    }
}

void ChannelViewModel::build(DateTime now)
{
    beginResetModel();
    // The time is set before any cell is computed, so every elapsed text in the build uses the
    // same moment.
    context_.now = now;
    rows_.assign(static_cast<size_t>(std::max(0, tables_.chanCount)), Row{});
    for (size_t row = 0; row < rows_.size(); ++row) {
        Row &r = rows_[row];
        for (int column = 0; column < kChannelColumns; ++column)
            r.texts[static_cast<size_t>(column)] =
                channelCellText(tables_, static_cast<int>(row), column, context_);
        // Unlike refresh, build also fills column 1.
        r.image = channelImageIndex(tables_.chans[row]);
        r.colour = channelRowColour(tables_.chans[row]);
    }
    endResetModel();
}

int ChannelViewModel::refresh(DateTime now)
{
    // One moment for all rows of this refresh.
    context_.now = now;
    int changed = 0;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row)
        changed += refreshRow(row);
    return changed;
}

// The rows cache must have been built from a table at least this long: the row indexes both
// without a check.
int ChannelViewModel::refreshRow(int row)
{
    Row &r = rows_[static_cast<size_t>(row)];
    const AChanInfo &chan = tables_.chans[static_cast<size_t>(row)];
    int changed = 0;
    int first = kChannelColumns;
    int last = -1;
    const int image = channelImageIndex(chan);
    const QColor colour = channelRowColour(chan);
    if (image != r.image || colour != r.colour) {
        r.image = image;
        r.colour = colour;
        // A picture or colour change marks column 0, where both are shown.
        first = 0;
        last = 0;
        ++changed;
    }
    // Column 1 (the channel number) is written once.
    for (int column = 0; column < kChannelColumns; ++column) {
        if (column == 1)
            continue;
        QString text = channelCellText(tables_, row, column, context_);
        QString &shown = r.texts[static_cast<size_t>(column)];
        if (text == shown)
            continue;
        shown = std::move(text);
        first = std::min(first, column);
        last = std::max(last, column);
        ++changed;
    }
    // One signal from the first to the last changed column; unchanged columns in between are
    // included. Columns 6 and 8 changing give 6..8.
    if (last >= 0)
        Q_EMIT dataChanged(index(row, first), index(row, last));
    return changed;
}

int ChannelViewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ChannelViewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kChannelColumns;
}

QVariant ChannelViewModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    const Row &r = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return r.texts[static_cast<size_t>(column)];
    case Qt::DecorationRole:
        if (column == 0)
            return channelImage(r.image);
        // Only the monitored row's number cell gets the listening picture.
        if (column == 1 && index.row() == monitored_)
            return channelImage(kImageMonitored);
        return QVariant();
    case Qt::BackgroundRole:
        // Only column 0 carries the row colour.
        return column == 0 ? QVariant(r.colour) : QVariant();
    case Qt::TextAlignmentRole:
        switch (column) {
        case 1:
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        case 3:
        case 5:
        case 9:
        case 10:
            return QVariant::fromValue(Qt::AlignCenter);
        default:
            return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
        }
    case Qt::UserRole:
        return r.image;
    default:
        return QVariant();
    }
}

QVariant ChannelViewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The state pictures' column has no caption: its header shows a picture of
    // the same kind instead of an empty box.
    if (orientation == Qt::Horizontal && section == 0 && role == Qt::DecorationRole)
        return channelImage(1);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // Section 0 and sections past the caption list give an empty text.
    if (section <= 0 || section > captions_.size())
        return QString();
    return captions_[section - 1];
}

} // namespace ls
