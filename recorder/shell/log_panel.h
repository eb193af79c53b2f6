// The log panel at the bottom of the main window: the newest 9 operation-log
// lines, newest last, none selected. It is a sink of the operation log; lines
// written on another thread reach the list through the event loop.
#pragma once

#include "config/operation_log.h"

#include <QWidget>

class QListWidget;

namespace ls {

class LogPanel : public QWidget, public LogSink {
    Q_OBJECT
public:
    explicit LogPanel(QWidget *parent = nullptr);
    ~LogPanel() override;

    void logWritten(const ALogInfo &entry) override;
    QStringList lines() const;
    QListWidget *list() const { return list_; }

private:
    void addEntry(const ALogInfo &entry);

    QListWidget *list_;
    LogPanelBuffer buffer_;
};

} // namespace ls
