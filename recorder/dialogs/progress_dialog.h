// The progress window of long operations: non-modal, on top, a status text and
// a bar of 30 segments. Each setter repaints at once, because the caller's loop
// runs on the GUI thread; a close request is carried out by a 100 ms timer.
// An operation that can stop part-way makes the window cancelable: a "取消"
// button, and closing the window or Esc, ask it to stop; the window stays up
// until the operation requests the close.
#pragma once

#include "store/transfers.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <atomic>

class QLabel;
class QProgressBar;

namespace ls {

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);

    void setCancelable(bool cancelable);
    void start();
    void setStatusText(const QString &text);
    void setPercent(int percent);
    void requestClose() { closeRequested_ = true; }
    bool showing() const { return showing_; }
    bool cancelled() const { return cancelled_; }
    int percent() const;
    QString statusText() const;

Q_SIGNALS:
    // Once per start, on the window's thread.
    void cancelRequested();

public Q_SLOTS:
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cancel();

    QLabel *status_;
    QProgressBar *bar_;
    class QPushButton *cancel_;
    QTimer closeTimer_;
    bool showing_ = false;
    bool closeRequested_ = false;
    bool cancelable_ = false;
    bool cancelled_ = false;
};

// Hands a worker thread's progress to a progress window (queued to the window's
// thread) and the window's "取消" back to the worker.
class DialogProgressReporter : public ProgressReporter {
public:
    explicit DialogProgressReporter(ProgressDialog *dialog);
    void progress(const QString &text, int percent) override;
    bool cancelRequested() override { return cancel_; }

private:
    QPointer<ProgressDialog> dialog_;
    std::atomic<bool> cancel_ = false;
};

} // namespace ls
