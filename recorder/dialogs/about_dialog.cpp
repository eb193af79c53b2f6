/*
 * Builds the About box in its constructor: a logo beside the product name and version label, and
 * an OK button that accepts the dialog. The logo is looked up in the program's system sub-folder.
 * The version label is rewritten after the language texts are applied, so its caption can be
 * translated while the number stays fixed.
 */
#include "dialogs/about_dialog.h"

#include "config/language_file.h"
#include "config/language_table.h"
#include "config/program_folder.h"
#include "shell/gui_texts.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace ls {

AboutDialog::AboutDialog(const QString &programFolder, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutForm"));
    setProperty("languageSection", QStringLiteral("TAboutForm"));
    setWindowTitle(QStringLiteral("关于"));
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("imgLogo"));
    const QString logoPath = programSubFolder(programFolder, ProgramSubFolder::System) +
                             QStringLiteral("/software_logo.jpg");
    // The file logo is shrunk to fit 96 by 96 pixels, keeping its proportions; a missing path, or
    // one that is not a file, leaves the label without a picture.
    if (QFileInfo(logoPath).isFile())
        logo->setPixmap(
            QPixmap(logoPath).scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Without a logo of the office's own, the program's picture; no empty box.
    if (logo->pixmap().isNull() && !windowIcon().isNull())
        logo->setPixmap(windowIcon().pixmap(64, 64));
    logo->setVisible(!logo->pixmap().isNull());
    auto *name = new QLabel(QStringLiteral("电话录音系统 LineScribe"), this);
    name->setObjectName(QStringLiteral("lblProductName"));
    QFont big = name->font();
    big.setPointSizeF(big.pointSizeF() * 1.4);
    big.setBold(true);
    name->setFont(big);
    auto *version = new QLabel(QStringLiteral("版本:  1.0"), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto *ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("btnOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    texts->addWidget(name);
    texts->addWidget(version);
    texts->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(logo);
    top->addLayout(texts, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    applyWindowLanguage(this);
    // The caption before the colon may come from the language file; the number is
    // always this build's (as "linescribe --version" tells it).
    QString caption = version->text();
    // Either an ASCII or a full-width colon ends the caption, so "版本:  1.0" keeps "版本:" plus two
    // spaces; a caption without a colon, such as "Version", becomes "Version ".
    const qsizetype colon = caption.indexOf(QRegularExpression(QStringLiteral("[:：]")));
    caption = colon < 0 ? QString(caption.trimmed() + u' ')
                        : QString(caption.left(colon + 1) + QStringLiteral("  "));
    version->setText(caption + QStringLiteral(LS_VERSION));
}

} // namespace ls
