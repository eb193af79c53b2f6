/*
 * A non-modal, always-on-top progress window for a running operation. start resets and shows it,
 * and setStatusText and setPercent repaint it immediately. DialogProgressReporter queues its
 * updates onto the dialog. When the dialog is cancelable, the cancel button, Escape and the close
 * button only raise cancelRequested, once per start. The window actually closes once
 * closeRequested_ is set, which a 100 ms timer checks.
 */
#include "dialogs/progress_dialog.h"

#include "config/language_file.h"
#include "shell/gui_texts.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace ls {

namespace {
constexpr int kSegments = 30;
constexpr int kCloseCheckMs = 100;
} // namespace

ProgressDialog::ProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), status_(new QLabel(this)),
      bar_(new QProgressBar(this)), cancel_(new QPushButton(QStringLiteral("取消"), this))
{
    setObjectName(QStringLiteral("ProgressStatusForm"));
    setProperty("languageSection", QStringLiteral("TProgressStatusForm"));
    setWindowTitle(QStringLiteral("进度"));
    setModal(false);
    status_->setObjectName(QStringLiteral("lblStatus"));
    bar_->setObjectName(QStringLiteral("ProgressBar1"));
    // 30 segments: the bar moves in steps of one thirtieth.
    bar_->setRange(0, kSegments);
    bar_->setTextVisible(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    cancel_->setObjectName(QStringLiteral("btnCancel"));
    cancel_->setVisible(false);
    connect(cancel_, &QPushButton::clicked, this, &ProgressDialog::cancel);
    layout->addWidget(cancel_, 0, Qt::AlignRight);
    setMinimumWidth(360);
    closeTimer_.setInterval(kCloseCheckMs);
    connect(&closeTimer_, &QTimer::timeout, this, [this] {
        if (closeRequested_)
            close();
    });
    applyWindowLanguage(this);
}

void ProgressDialog::setCancelable(bool cancelable)
{
    cancelable_ = cancelable;
    cancel_->setVisible(cancelable);
}

void ProgressDialog::start()
{
    setPercent(0);
    setStatusText(QString());
    closeRequested_ = false;
    cancelled_ = false;
    cancel_->setEnabled(true);
    showing_ = true;
    show();
    closeTimer_.start();
}

void ProgressDialog::setStatusText(const QString &text)
{
    status_->setText(text);
    // repaint paints now rather than on a later event loop pass, so the text shows even while the
    // loop is busy.
    status_->repaint();
}

void ProgressDialog::setPercent(int percent)
{
    const int clamped = std::clamp(percent, 0, 100);
    // 50 % gives 50 × 30 / 100 = 15 of 30 segments, and 7 % gives 2 after truncation. The exact
    // value is kept in a property because the bar loses it.
    bar_->setValue(clamped * kSegments / 100);
    bar_->setFormat(QString::number(clamped) + QStringLiteral(" %"));
    bar_->setProperty("percent", clamped);
    bar_->repaint();
}

int ProgressDialog::percent() const
{
    return bar_->property("percent").toInt();
}

QString ProgressDialog::statusText() const
{
    return status_->text();
}

void ProgressDialog::cancel()
{
    // Only the first cancel emits; the button stays disabled until the next start.
    if (cancelled_)
        return;
    cancelled_ = true;
    cancel_->setEnabled(false);
    Q_EMIT cancelRequested();
}

void ProgressDialog::reject()
{
    // Escape leads here: while the dialog is cancelable and not yet asked to close, it requests
    // cancellation instead of closing.
    if (cancelable_ && !closeRequested_)
        cancel();
    else
        QDialog::reject();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    // The operation ends first; its close request closes the window.
    if (cancelable_ && !closeRequested_) {
        cancel();
        event->ignore();
        return;
    }
    // The close check stops and showing_ clears only when the window really closes.
    closeTimer_.stop();
    showing_ = false;
    QDialog::closeEvent(event);
}

DialogProgressReporter::DialogProgressReporter(ProgressDialog *dialog) : dialog_(dialog)
{
    // cancel_ turns true whenever the dialog raises cancelRequested.
    QObject::connect(dialog, &ProgressDialog::cancelRequested, dialog, [this] { cancel_ = true; });
}

void DialogProgressReporter::progress(const QString &text, int percent)
{
    QMetaObject::invokeMethod(
        dialog_.data(),
        [dialog = dialog_, text, percent] {
            // The guarded pointer is copied into the call, so the update is skipped if the dialog
            // is gone by the time it runs.
            if (!dialog)
                return;
            dialog->setStatusText(progressCaption(text, percent));
            dialog->setPercent(percent);
        },
        Qt::QueuedConnection);
}

} // namespace ls
