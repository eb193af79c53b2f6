// The parameter panel of the search view: date and time range with its presets,
// the text, direction, duration and ring options, and the channel / line-name
// check list. It turns the operator's choices into a SearchQuery.
#pragma once

#include "store/call_log_search.h"

#include <QDate>
#include <QWidget>

#include <optional>

class QCheckBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QTimeEdit;
class QToolButton;
class QWidget;

namespace ls {

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    explicit SearchPanel(QWidget *parent = nullptr);

    SearchQuery query() const;

    // Presets by their place in the menu; "自定义时间" only enables the pickers.
    void applyPreset(DatePreset preset, QDate today = QDate::currentDate());
    void chooseCustomTime();
    bool pickersEnabled() const;

    // The channel list: "1" to `channelCount` (every distinct channel of the
    // call log as well when `callLogPath` is given and exists), or the distinct
    // line names of the call log.
    void setChannelCount(int channelCount);
    void setCallLogPath(const QString &path) { callLogPath_ = path; }
    SearchQuery::ListMode listMode() const { return mode_; }
    void switchListMode();
    void refreshList();
    void setAllChecked(bool checked);
    QListWidget *list() const { return list_; }
    void showMoreOptions(bool shown);
    // A language was chosen: the list's texts, and the list refilled as after a mode switch.
    void applyLanguage();
    // As wide as the options need in the language shown: only the height scrolls.
    void fitWidth();
    // Re-reads the date button's caption from its menu (after a language file captioned it).
    void refreshPresetCaption();

Q_SIGNALS:
    void searchRequested();
    void closeRequested();

private:
    void showPresetCaption(const char *actionName);
    struct TextOption {
        QCheckBox *box;
        QLineEdit *edit;
    };
    struct NumberOption {
        QCheckBox *box;
        QSpinBox *spin;
    };
    TextOption addTextOption(QFormLayout *form, const char *name, const QString &caption);
    NumberOption addNumberOption(QFormLayout *form, const char *name, const QString &caption);
    void fillList(bool readFile);
    void updateListTexts();

    QToolButton *presetButton_;
    QDateEdit *fromDate_;
    QTimeEdit *fromTime_;
    QDateEdit *toDate_;
    QTimeEdit *toTime_;
    TextOption caller_;
    TextOption dialed_;
    TextOption agent_;
    TextOption sequence_;
    TextOption note_;
    QCheckBox *inbound_;
    QCheckBox *outbound_;
    QCheckBox *missed_;
    NumberOption longer_;
    NumberOption shorter_;
    NumberOption ringsAtLeast_;
    NumberOption ringsAtMost_;
    QScrollArea *scroll_;
    QWidget *moreOptions_;
    QPushButton *moreButton_;
    QLabel *listLabel_;
    QToolButton *modeButton_;
    QToolButton *refreshButton_;
    QListWidget *list_;
    SearchQuery::ListMode mode_ = SearchQuery::ListMode::Channel;
    int channelCount_ = 0;
    QString callLogPath_;
};

} // namespace ls
