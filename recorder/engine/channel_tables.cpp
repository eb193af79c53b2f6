/*
 * Builds the board and channel tables from the device library and the property files, and keeps
 * them in step afterwards. buildChannelTables fixes the order: boards first, because a channel's
 * owning board is found by summing the boards' channel counts; then the board comments and time
 * sections, indexed by the clamped board count; then the line properties and the channels; and the
 * box enables last, looked up by board address. All of it writes into one shared ChannelTables,
 * which channelTables() holds for the whole process.
 */
#include "engine/channel_tables.h"

#include "config/language_table.h"
#include "config/system_settings.h"
#include "config/text_format.h"
#include "vbx_net.h"

#include <algorithm>

namespace ls {

// The table port's parameter ids are the device library's.
static_assert(kBoardParamAddress == VBX_BDPARAM_ADDRESS);
static_assert(kBoardParamChanCount == VBX_BDPARAM_CHANCOUNT);

int effectiveStartMode(const ALineProInfo &linePro, int systemRecControlMode)
{
    // The line's own mode wins only inside 0 .. 4. For example, RecordStartMode 7 with system mode
    // 2 gives 2, and with system mode 9 gives 0.
    if (linePro.RecordStartMode >= 0 && linePro.RecordStartMode <= 4)
        return linePro.RecordStartMode;
    // The loaded setting is always 0 .. 4; keep the invariant for any caller.
    return systemRecControlMode >= 0 && systemRecControlMode <= 4 ? systemRecControlMode : 0;
}

// Only per-call fields are touched. RecState, HookState, the file paths, the client address,
// KeyInfo, the ring times and LinePro keep their values. The times restart at `now` instead of
// going to 0.
void resetCallFields(AChanInfo &chan, DateTime now)
{
    chan.Dialed.clear();
    chan.CallerID.clear();
    chan.DtmfCid.clear();
    chan.DtmfCidTime = now;
    chan.OffhookTime = now;
    chan.Incoming = false;
    chan.Rings = 0;
    chan.CidLogged = false;
    chan.CidSource = 0;
    chan.SeqID.clear();
    chan.Forbidden = false;
}

QString displayNameOf(const ALineProInfo &linePro, int channel)
{
    if (!linePro.LineName.isEmpty())
        return linePro.LineName;
    // The channel index is 0-based, so channel 0 is shown as 1.
    return formatText(LangText(u"Log.DevName"), {channel + 1});
}

void ChannelTables::setUpBoards(TableDevicePort &device, int count)
{
    // The clamp keeps the loop inside the fixed boards array, which holds kMaxBoards entries.
    boardCount = std::clamp(count, 0, kMaxBoards);
    int firstChan = 0;
    for (int b = 0; b < boardCount; ++b) {
        ABoardInfo &board = boards[b];
        // Reset to defaults so a Comment or BoardPro from an earlier set-up does not survive on
        // this board.
        board = ABoardInfo();
        if (device.boardText(b, kBoardParamAddress, &board.Address) != 0)
            board.Address.clear();
        // A failed read or a negative count becomes 0, so the running FirstChan never goes back.
        // Counts 8, 0, 16 give FirstChan 0, 8, 8.
        if (device.boardInt(b, kBoardParamChanCount, &board.ChanCount) != 0 || board.ChanCount < 0)
            board.ChanCount = 0;
        if (device.boardSerial(b, &board.Serial) != 0)
            board.Serial.clear();
        board.Connected = false;
        board.FirstChan = firstChan;
        board.DevEnable = true;
        firstChan += board.ChanCount;
    }
}

void ChannelTables::setBoardProperties(const QStringList &comments,
                                       const QList<ABoardPro> &boardPros)
{
    setBoardComments(comments);
    for (int b = 0; b < boardCount; ++b)
        boards[b].BoardPro = b < boardPros.size() ? boardPros[b] : ABoardPro();
}

void ChannelTables::setBoardComments(const QStringList &comments)
{
    for (int b = 0; b < boardCount; ++b)
        boards[b].Comment = b < comments.size() ? comments[b] : QString();
}

void ChannelTables::setBoxEnables(const QList<bool> &enables)
{
    // Boards beyond the list keep their DevEnable, which setUpBoards left true.
    for (int b = 0; b < boardCount && b < enables.size(); ++b)
        boards[b].DevEnable = enables[b];
}

QStringList ChannelTables::boardAddresses() const
{
    QStringList addresses;
    for (int b = 0; b < boardCount; ++b)
        addresses << boards[b].Address;
    return addresses;
}

void ChannelTables::setUpChannels(TableDevicePort &device, int count,
                                  const QList<ALineProInfo> &linePros, int systemRecControlMode,
                                  DateTime now)
{
    // All slots are cleared, not just the first chanCount, so a smaller count leaves no channel
    // above it marked open.
    for (AChanInfo &chan : chans)
        chan.Opened = false;
    chanCount = std::clamp(count, 0, kMaxChannels);
    for (int i = 0; i < chanCount; ++i) {
        // A fresh record gives every field not set below its declared default. It is moved into
        // the slot at the end of the loop.
        AChanInfo chan;
        chan.Handle = device.open(i);
        int type = 0;
        // If the type query fails, ChanType stays 0.
        if (device.channelType(chan.Handle, &type) == 0)
            chan.ChanType = type;
        chan.DtmfCidTime = now;
        chan.FirstRingTime = now;
        chan.OffhookTime = now;
        chan.RecStartTime = now;
        chan.RecEndTime = now;
        chan.KeyInfo.LastKeyTime = now;
        chan.WPStopTime = now;
        chan.KeyStopTime = now;
        chan.OnboardRecTime = now;
        chan.HookState = kLineDisconnected;
        chan.RecState = kRecIdle;
        chan.LineKey = QStringLiteral("Line%1").arg(i + 1);
        chan.Opened = true;
        chan.LinePro = i < linePros.size() ? linePros[i] : ALineProInfo();
        chan.DisplayName = displayNameOf(chan.LinePro, i);
        chan.StartMode = effectiveStartMode(chan.LinePro, systemRecControlMode);
        // This needs the boards already set up. A channel beyond all boards' channels gets -1 and
        // an empty address.
        chan.BoardIndex = boardOfChannel(i);
        chan.BoardAddr = boardAddressOfChannel(i);
        chans[i] = std::move(chan);
    }
}

void ChannelTables::applyEffectiveStartMode(int channel, int systemRecControlMode)
{
    if (validChannel(channel))
        chans[channel].StartMode = effectiveStartMode(chans[channel].LinePro, systemRecControlMode);
}

void ChannelTables::applyEffectiveStartModes(int systemRecControlMode)
{
    for (int i = 0; i < chanCount; ++i)
        applyEffectiveStartMode(i, systemRecControlMode);
}

int ChannelTables::boardOfChannel(int channel) const
{
    if (channel < 0)
        return -1;
    int sum = 0;
    for (int b = 0; b < boardCount; ++b) {
        sum += boards[b].ChanCount;
        // With counts 8 and 16, channel 7 reaches sum 8 > 7 and gives board 0. Channel 8 needs sum
        // 24 and gives board 1. Channel 24 gives -1.
        if (sum > channel)
            return b;
    }
    return -1;
}

QString ChannelTables::boardAddressOfChannel(int channel) const
{
    const int b = boardOfChannel(channel);
    return b < 0 ? QString() : boards[b].Address;
}

void ChannelTables::setBoardConnected(int board, bool flag)
{
    if (validBoard(board))
        boards[board].Connected = flag;
}

void ChannelTables::setBoardChannelsOnline(int board, bool flag)
{
    // A board whose FirstChan is at or past the channel count is skipped, for example an empty
    // last board.
    if (!validBoard(board) || !validChannel(boards[board].FirstChan))
        return;
    const int first = boards[board].FirstChan;
    // The loop stops at chanCount so a board's range never reaches channels that were not opened.
    for (int i = first; i < first + boards[board].ChanCount && i < chanCount; ++i)
        chans[i].BoardOnline = flag;
}

void buildChannelTables(ChannelTables &tables, TableDevicePort &device, int boardCount,
                        int chanCount, const TableFiles &files, const SystemSettings &settings,
                        DateTime now)
{
    tables.setUpBoards(device, boardCount);
    // The clamped board count is passed so each loader reads one entry per valid board.
    tables.setBoardProperties(loadBoardComments(files.libVbxIni, tables.boardCount),
                              loadDeviceProperties(files.devPro, tables.boardCount));
    const QList<ALineProInfo> linePros =
        loadLineProperties(files.linePro, std::clamp(chanCount, 0, kMaxChannels));
    tables.setUpChannels(device, chanCount, linePros, settings.values.RecControlMode, now);
    // This runs last so the settings' enables override the DevEnable true that setUpBoards set.
    tables.setBoxEnables(settings.readBoxEnables(tables.boardAddresses()));
}

ChannelTables &channelTables()
{
    // A function-local static is built on the first call; its initialisation is thread-safe under
    // C++11.
    static ChannelTables tables;
    return tables;
}

} // namespace ls
