// The shared message and confirmation dialogs: a message with one OK button, a
// yes/no confirmation (closing it counts as no) and a four-way confirmation
// (yes, no, yes to all, no to all). The window grows with its message: label
// width + 70 pixels, at least 100, 180 and 380 pixels. The icon beside the
// message tells information, a warning (a refusal, a partial result) or an
// error (a failure) apart; the questions carry the question icon.
#pragma once

#include "store/transfers.h"

#include <QDialog>
#include <QStyle>

class QLabel;
class QPushButton;

namespace ls {

enum class MessageKind { Information, Warning, Error };

class MessageDialogBase : public QDialog {
    Q_OBJECT
public:
    QString message() const;

protected:
    MessageDialogBase(QWidget *parent, int minimumWidth, int trailingBlanks, int labelExtra);
    // Sets the text and sizes the window to it.
    void setMessageText(const QString &text);
    void setIcon(QStyle::StandardPixmap icon);
    void addButtons(const QList<QPushButton *> &buttons);

private:
    QLabel *icon_;
    QLabel *label_;
    int minimumWidth_;
    int trailingBlanks_;
    int labelExtra_;
};

class MsgForm : public MessageDialogBase {
    Q_OBJECT
public:
    explicit MsgForm(QWidget *parent = nullptr);
    void setMessage(const QString &caption, const QString &text, MessageKind kind);
    MessageKind kind() const { return kind_; }

private:
    MessageKind kind_ = MessageKind::Information;
};

class ConfForm : public MessageDialogBase {
    Q_OBJECT
public:
    explicit ConfForm(QWidget *parent = nullptr);
    void setMessage(const QString &text);
    // True only after the yes button; cleared at every show.
    bool confirmed() const { return confirmed_; }
    int exec() override;

private:
    bool confirmed_ = false;
};

class MultiConfForm : public MessageDialogBase {
    Q_OBJECT
public:
    enum Answer { Yes = 10, No = 11, YesToAll = 12, NoToAll = 13 };
    explicit MultiConfForm(QWidget *parent = nullptr);
    void setMessage(const QString &caption, const QString &text);
};

// Modal helpers used by every window: a message titled `caption`, a yes/no question.
void showMessage(QWidget *parent, const QString &caption, const QString &text, MessageKind kind);
bool askConfirmation(QWidget *parent, const QString &text);
// The four-way overwrite question, titled "提示".
OverwriteAnswer askOverwrite(QWidget *parent, const QString &text);

} // namespace ls
