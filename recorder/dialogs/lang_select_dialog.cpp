/*
 * Builds the start-up language chooser: a list, a check box and OK/Cancel buttons, each given an
 * object name before applyWindowLanguage runs. setLanguages fills the list and preselects the
 * current name. OK and a double click both go through confirm, which accepts only when a row is
 * selected. Otherwise it shows a warning and leaves the dialog open.
 */
#include "dialogs/lang_select_dialog.h"

#include "config/language_file.h"
#include "config/language_table.h"
#include "dialogs/message_dialogs.h"
#include "shell/gui_texts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ls {

LangSelectDialog::LangSelectDialog(QWidget *parent)
    : QDialog(parent), list_(new QListWidget(this)),
      dontShow_(new QCheckBox(QStringLiteral("下次启动时不再显示此窗体"), this))
{
    setObjectName(QStringLiteral("FormSelLang"));
    setProperty("languageSection", QStringLiteral("TFormSelLang"));
    setWindowTitle(QStringLiteral("选择使用的语言"));
    list_->setObjectName(QStringLiteral("lbLanguages"));
    dontShow_->setObjectName(QStringLiteral("chkNotShowAgain"));
    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(LangText(u"MsgBox.OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOK"));
    auto *cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(ok, &QPushButton::clicked, this, [this] {
        if (confirm())
            accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
        if (confirm())
            accept();
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(dontShow_);
    layout->addWidget(buttons);
    resize(320, 300);
    // Runs last, once every child exists and carries its object name.
    applyWindowLanguage(this);
}

void LangSelectDialog::setLanguages(const QStringList &names, const QString &current)
{
    list_->clear();
    list_->addItems(names);
    // indexOf gives -1 for a name not in the list, and setCurrentRow(-1) leaves no row current, so
    // confirm refuses until the user picks one.
    const int at = static_cast<int>(names.indexOf(current));
    list_->setCurrentRow(at);
}

QString LangSelectDialog::chosenLanguage() const
{
    const QListWidgetItem *item = list_->currentItem();
    // Being current is not enough: the row must also be selected, since a row can be current with
    // nothing selected.
    return item && item->isSelected() ? item->text() : QString();
}

bool LangSelectDialog::dontShowAgain() const
{
    return dontShow_->isChecked();
}

bool LangSelectDialog::confirm()
{
    if (!chosenLanguage().isEmpty())
        return true;
    // Returning false keeps the dialog open; the caller accepts only on true.
    showMessage(this, LangText(u"MsgBox.Alerting"), LangText(u"Msg.SelectLanguage"),
                MessageKind::Warning);
    return false;
}

} // namespace ls
