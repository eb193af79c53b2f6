// The progress window of long operations: non-modal, on top, a status text and
// a bar of 30 segments. Each setter repaints at once, because the caller's loop
// runs on the GUI thread; a close request is carried out by a 100 ms timer.
#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;

namespace ls {

class ProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ProgressDialog(QWidget *parent = nullptr);

    void start();
    void setStatusText(const QString &text);
    void setPercent(int percent);
    void requestClose() { closeRequested_ = true; }
    bool showing() const { return showing_; }
    int percent() const;
    QString statusText() const;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *status_;
    QProgressBar *bar_;
    QTimer closeTimer_;
    bool showing_ = false;
    bool closeRequested_ = false;
};

} // namespace ls
