/*
 * Shows the newest operation-log lines in a list sized to LogPanelBuffer::kMaxLines rows. The
 * panel is a log sink for its lifetime, and the list mirrors the buffer by dropping its oldest
 * rows and appending the newest.
 */
#include "shell/log_panel.h"

#include <QListWidget>
#include <QThread>
#include <QVBoxLayout>

namespace ls {

LogPanel::LogPanel(QWidget *parent) : QWidget(parent), list_(new QListWidget(this))
{
    setObjectName(QStringLiteral("panelLog"));
    list_->setObjectName(QStringLiteral("listLog"));
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(list_);
    // Example: a 15-pixel font gives 17-pixel rows, so 9 rows need 153 pixels plus both frame
    // widths plus 4.
    const int lineHeight = list_->fontMetrics().height() + 2;
    list_->setFixedHeight(lineHeight * LogPanelBuffer::kMaxLines + 2 * list_->frameWidth() + 4);
    operationLog().addSink(this);
}

LogPanel::~LogPanel()
{
    operationLog().removeSink(this);
}

void LogPanel::logWritten(const ALogInfo &entry)
{
    // Sinks may be called on any thread; the entry is copied into the queued call, so the widget
    // is touched only on its own thread.
    if (QThread::currentThread() == thread()) {
        addEntry(entry);
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, entry] { addEntry(entry); }, Qt::QueuedConnection);
}

void LogPanel::addEntry(const ALogInfo &entry)
{
    buffer_.add(entry);
    const QStringList &lines = buffer_.lines();
    // Same list as the buffer: drop the oldest row, append the newest.
    while (list_->count() >= lines.size() && list_->count() > 0)
        delete list_->takeItem(0);
    list_->addItem(lines.last());
    list_->clearSelection();
    list_->scrollToBottom();
}

QStringList LogPanel::lines() const
{
    QStringList out;
    for (int i = 0; i < list_->count(); ++i)
        out << list_->item(i)->text();
    return out;
}

} // namespace ls
