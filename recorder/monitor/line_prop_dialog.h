// The line property dialog: edits one line's name, agent, comment, access code,
// start mode and keys, record length limits and daily time sections. OK checks
// the lengths, writes the line's section of linepro.ini (keys of other modes
// untouched), updates the channel's record under the table lock, hands a changed
// access code to the channel-state server and keeps the comment history.
#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace ls {

struct ChannelTables;
class SystemSettings;
class ClientServerPort;

class LinePropDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxCommentHistory = 30;

    LinePropDialog(ChannelTables &tables, SystemSettings &settings, ClientServerPort &clients,
                   QString lineProPath, QString agentsPath, QWidget *parent = nullptr);

    void setChannel(int channel) { channel_ = channel; }
    int channel() const { return channel_; }
    // Loads the controls from the channel, then runs the dialog.
    int exec() override;
    // Loads the controls from the channel (the first part of exec()).
    void load();
    // The OK button: false (with the error message) when the lengths are wrong.
    bool save();

    bool okFlag() const { return ok_; }
    QString lineName() const;
    bool historyChanged() const { return historyChanged_; }
    // Rewrites the three history sections of system.ini (at program end, when changed).
    void saveHistories();
    // On-board recording mode: no access code.
    void hideAccessCode();

    QStringList commentHistory() const;

private:
    void onModeChanged(int index);
    void updateSectionControls();
    void loadAgents();

    ChannelTables &tables_;
    SystemSettings &settings_;
    ClientServerPort &clients_;
    QString lineProPath_;
    QString agentsPath_;
    int channel_ = -1;
    bool ok_ = false;
    bool historyChanged_ = false;

    QLineEdit *chanNo_;
    QLineEdit *lineName_;
    QComboBox *agentId_;
    QComboBox *agentName_;
    QComboBox *comment_;
    QLabel *authLabel_;
    QLineEdit *authCode_;
    QCheckBox *noRecord_;
    QCheckBox *noAgc_;
    QComboBox *startMode_;
    QLabel *startKeyLabel_;
    QLineEdit *startKey_;
    QLabel *stopKeyLabel_;
    QLineEdit *stopKey_;
    QTimeEdit *minLen_;
    QTimeEdit *maxLen_;
    QCheckBox *allDay_;
    QCheckBox *secEnable_[3];
    QTimeEdit *secFrom_[3];
    QTimeEdit *secTo_[3];
};

} // namespace ls
