/*
 * MessageDialogBase lays out an icon beside a label with a row of buttons below, and
 * setMessageText sizes the window to the text. MsgForm, ConfForm and MultiConfForm differ in their
 * buttons, their icon, and the minimum width, trailing blanks and extra label width they pass to
 * the base. MsgForm closes with accept, ConfForm records a yes in confirmed_, and MultiConfForm
 * ends exec with one of its Answer codes. showMessage, askConfirmation and askOverwrite each build
 * a dialog on the stack, run it modally and translate its result.
 */
#include "dialogs/message_dialogs.h"

#include "config/language_file.h"
#include "config/language_table.h"
#include "shell/gui_texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace ls {

namespace {
// The label starts 60 pixels from the left: margin, icon, spacing.
constexpr int kLeftMargin = 8;
constexpr int kIconSpacing = 8;
constexpr int kLabelLeft = 60;
constexpr int kRightMargin = 10;
// Window width beyond the label, covering margins, icon and spacing: window width = label width +
// 70.
constexpr int kWidthOverLabel = 70;
// Beyond this a message wraps rather than widening its dialog.
constexpr int kMaxLabelWidth = 480;
} // namespace

MessageDialogBase::MessageDialogBase(QWidget *parent, int minimumWidth, int trailingBlanks,
                                     int labelExtra)
    : QDialog(parent), icon_(new QLabel(this)), label_(new QLabel(this)),
      minimumWidth_(minimumWidth), trailingBlanks_(trailingBlanks), labelExtra_(labelExtra)
{
    setModal(true);
    icon_->setObjectName(QStringLiteral("Image1"));
    label_->setObjectName(QStringLiteral("lblMessage"));
    // Wrapping starts off so that sizeHint measures the text on one line.
    label_->setWordWrap(false);
    setIcon(QStyle::SP_MessageBoxInformation);
    // The icon column is 60 − 8 − 8 = 44 pixels wide, which puts the label at the 60 pixel mark.
    icon_->setFixedWidth(kLabelLeft - kLeftMargin - kIconSpacing);
    icon_->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout;
    row->setSpacing(kIconSpacing);
    row->addWidget(icon_);
    row->addWidget(label_, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kLeftMargin, 12, kRightMargin, 10);
    layout->addLayout(row);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

QString MessageDialogBase::message() const
{
    // Removes the zero-width spaces that setMessageText inserts into paths, and the trailing
    // blanks. A leading or trailing blank in the original text is trimmed as well.
    return QString(label_->text()).remove(QChar(0x200B)).trimmed();
}

void MessageDialogBase::setMessageText(const QString &text)
{
    // Clears the wrapping and minimum size left by an earlier call, so the new text is measured
    // afresh.
    label_->setWordWrap(false);
    label_->setMinimumSize(0, 0);
    // Appends trailingBlanks_ spaces (1 for MsgForm, 5 for the confirmations), which widen the
    // measured text.
    label_->setText(text + QString(trailingBlanks_, u' '));
    // The label is as wide as its text (rounded up as the label measures it), up
    // to a width a person reads comfortably; a longer message wraps there.
    const int natural = label_->sizeHint().width() + labelExtra_;
    int widest = kMaxLabelWidth;
    if (const QScreen *screen = this->screen())
        widest = std::min(widest, screen->availableGeometry().width() * 2 / 3 - kWidthOverLabel);
    // The label never exceeds its natural width, but the cap rises to minimumWidth − 70 for wide
    // dialogs. In MultiConfForm a 600 pixel text gets max(480, 310) = 480, while a 200 pixel text
    // keeps 200.
    const int labelWidth = std::min(natural, std::max(widest, minimumWidth_ - kWidthOverLabel));
    if (natural > labelWidth) {
        // A path has no blank: it may wrap after each folder.
        QString shown = label_->text();
        // Adds a zero-width space after each slash and backslash so the wrapping label can break
        // there.
        shown.replace(u'/', QStringLiteral("/\u200B")).replace(u'\\', QStringLiteral("\\\u200B"));
        label_->setText(shown);
        label_->setWordWrap(true);
        // heightForWidth gives the height the wrapped text needs at labelWidth, so the window
        // grows downward.
        label_->setMinimumHeight(label_->heightForWidth(labelWidth));
    }
    label_->setMinimumWidth(labelWidth);
    // Activates the layout so that minimumSize accounts for the button row and the new label.
    layout()->activate();
    // The buttons' row may need more than the rule gives (large fonts).
    const int width =
        std::max({minimumWidth_, labelWidth + kWidthOverLabel, layout()->minimumSize().width()});
    setMinimumWidth(width);
    // Takes the larger height, so a wrapped label's minimum height is kept.
    resize(width, std::max(sizeHint().height(), layout()->minimumSize().height()));
}

void MessageDialogBase::setIcon(QStyle::StandardPixmap icon)
{
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon_->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(iconSize));
}

void MessageDialogBase::addButtons(const QList<QPushButton *> &buttons)
{
    auto *row = new QHBoxLayout;
    // Stretches before, between and after the buttons spread them evenly across the row.
    row->addStretch(1);
    for (QPushButton *button : buttons) {
        row->addWidget(button);
        row->addStretch(1);
    }
    // layout() is the QVBoxLayout made in the base constructor, so the cast holds. The button row
    // goes below the icon and message row.
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
}

MsgForm::MsgForm(QWidget *parent) : MessageDialogBase(parent, 100, 1, 18)
{
    setObjectName(QStringLiteral("MsgForm"));
    setProperty("languageSection", QStringLiteral("TMsgForm"));
    auto *ok = new QPushButton(LangText(u"MsgBox.OK"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    addButtons({ok});
    applyWindowLanguage(this);
}

void MsgForm::setMessage(const QString &caption, const QString &text, MessageKind kind)
{
    kind_ = kind;
    switch (kind) {
    case MessageKind::Information:
        setIcon(QStyle::SP_MessageBoxInformation);
        break;
    case MessageKind::Warning:
        setIcon(QStyle::SP_MessageBoxWarning);
        break;
    case MessageKind::Error:
        setIcon(QStyle::SP_MessageBoxCritical);
        break;
    }
    setWindowTitle(caption);
    setMessageText(text);
}

ConfForm::ConfForm(QWidget *parent) : MessageDialogBase(parent, 180, 5, 0)
{
    setObjectName(QStringLiteral("ConfForm"));
    setProperty("languageSection", QStringLiteral("TConfForm"));
    setWindowTitle(QStringLiteral("确认"));
    setIcon(QStyle::SP_MessageBoxQuestion);
    auto *yes = new QPushButton(LangText(u"MsgBox.Yes"), this);
    yes->setObjectName(QStringLiteral("btnYes"));
    auto *no = new QPushButton(LangText(u"MsgBox.No"), this);
    no->setObjectName(QStringLiteral("btnNo"));
    // No is the default button, so Enter answers no.
    no->setDefault(true);
    connect(yes, &QPushButton::clicked, this, [this] {
        confirmed_ = true;
        accept();
    });
    connect(no, &QPushButton::clicked, this, &QDialog::reject);
    addButtons({yes, no});
    applyWindowLanguage(this);
}

void ConfForm::setMessage(const QString &text)
{
    setMessageText(text);
}

int ConfForm::exec()
{
    // Cleared on every run so a reused dialog cannot report an earlier yes. Closing the window
    // rejects without setting it, which reads as no.
    confirmed_ = false;
    return QDialog::exec();
}

MultiConfForm::MultiConfForm(QWidget *parent) : MessageDialogBase(parent, 380, 5, 0)
{
    setObjectName(QStringLiteral("MultiConfForm"));
    setProperty("languageSection", QStringLiteral("TMultiConfForm"));
    setIcon(QStyle::SP_MessageBoxQuestion);
    const struct {
        const char *name;
        const char *caption;
        Answer answer;
    } buttons[] = {{"btnYes", "是", Yes},
                   {"btnNo", "否", No},
                   {"btnYesToAll", "全是", YesToAll},
                   {"btnNoToAll", "全否", NoToAll}};
    QList<QPushButton *> list;
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.caption), this);
        button->setObjectName(QString::fromLatin1(b.name));
        // The Answer values 10 to 13 become the exec result through done, and they stay clear of
        // Rejected (0) and Accepted (1).
        const int answer = b.answer;
        connect(button, &QPushButton::clicked, this, [this, answer] { done(answer); });
        list << button;
    }
    addButtons(list);
    applyWindowLanguage(this);
}

void MultiConfForm::setMessage(const QString &caption, const QString &text)
{
    setWindowTitle(caption);
    setMessageText(text);
}

void showMessage(QWidget *parent, const QString &caption, const QString &text, MessageKind kind)
{
    MsgForm dialog(parent);
    dialog.setMessage(caption, text, kind);
    dialog.exec();
}

bool askConfirmation(QWidget *parent, const QString &text)
{
    ConfForm dialog(parent);
    dialog.setMessage(text);
    dialog.exec();
    return dialog.confirmed();
}

OverwriteAnswer askOverwrite(QWidget *parent, const QString &text)
{
    MultiConfForm dialog(parent);
    dialog.setMessage(LangText(u"MsgBox.Alerting"), text);
    // Closing the window returns Rejected (0), which falls to the default case like No.
    switch (dialog.exec()) {
    case MultiConfForm::Yes:
        return OverwriteAnswer::Yes;
    case MultiConfForm::YesToAll:
        return OverwriteAnswer::YesToAll;
    case MultiConfForm::NoToAll:
        return OverwriteAnswer::NoToAll;
    default:
        return OverwriteAnswer::No;
    }
}

} // namespace ls
