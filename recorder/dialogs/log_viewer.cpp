/*
 * Lists the log files that listLogFiles finds in one folder, highest name first, with each row
 * keeping its full path under Qt::UserRole. The three action buttons are enabled only while a row
 * is selected. View opens the first selected file with the desktop. Print sends it through a print
 * dialog, or to a chosen PDF file when no printer is installed. Delete asks through confirm_
 * before removing files and their rows. confirm_ and message_ default to the shared modal dialogs
 * and can be replaced.
 */
#include "dialogs/log_viewer.h"

#include "config/language_table.h"
#include "config/operation_log.h"
#include "dialogs/message_dialogs.h"
#include "shell/gui_texts.h"
#include "text_codec.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTextDocument>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace ls {

bool printLogFile(const QString &path, QPrinter &printer)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Files of the original program are in GB18030; ours are UTF-8.
    const QString text = QString::fromStdString(decodeText(file.readAll().toStdString()));
    QTextDocument document;
    document.setPlainText(text);
    document.setDocumentMargin(20);
    // print lays the plain text out over as many pages as the printer's page size needs.
    document.print(&printer);
    return true;
}

LogViewer::LogViewer(const QString &logsFolder, QWidget *parent)
    : QDialog(parent), folder_(logsFolder)
{
    setObjectName(QStringLiteral("LogViewer"));
    setProperty("languageSection", QStringLiteral("TLogViewForm"));
    setWindowTitle(QStringLiteral("查看或打印日志"));
    // Stored as callbacks so deleteSelected can run without modal dialogs; setConfirm and
    // setMessage overwrite these defaults.
    confirm_ = [this](const QString &text) { return askConfirmation(this, text); };
    message_ = [this](const QString &caption, const QString &text) {
        // The icon follows the caption: the localized error caption picks the error icon, any
        // other caption the information icon.
        showMessage(this, caption, text,
                    caption == LangText("MsgBox.Error") ? MessageKind::Error
                                                        : MessageKind::Information);
    };

    auto *layout = new QHBoxLayout(this);
    auto *group = new QGroupBox(QStringLiteral("日志文件"), this);
    group->setObjectName(QStringLiteral("gbLogFiles"));
    auto *groupLayout = new QVBoxLayout(group);
    list_ = new QTreeWidget(group);
    list_->setObjectName(QStringLiteral("lvLogFiles"));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setRootIsDecorated(false);
    list_->setHeaderLabels({windowText("Msg.LogFileName", QStringLiteral("日志文件名称"))});
    groupLayout->addWidget(list_);
    layout->addWidget(group, 1);

    auto *buttons = new QVBoxLayout;
    // Creates a named button and stacks it in the right-hand column in call order.
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    view_ = button("btnView", QStringLiteral("查看"));
    print_ = button("btnPrint", QStringLiteral("打印 ..."));
    delete_ = button("btnDelete", QStringLiteral("删除"));
    // The stretch pushes the close button to the bottom, apart from the three actions.
    buttons->addStretch();
    QPushButton *close = button("btnClose", QStringLiteral("关闭"));
    layout->addLayout(buttons);

    connect(view_, &QPushButton::clicked, this, &LogViewer::openSelected);
    connect(print_, &QPushButton::clicked, this, &LogViewer::printSelected);
    connect(delete_, &QPushButton::clicked, this, &LogViewer::deleteSelected);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &LogViewer::openSelected);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &LogViewer::updateButtons);
    applyWindowLanguage(this);
    resize(420, 360);
    // Fills the list and sets the buttons' enabled state before the dialog is first shown.
    reload();
}

void LogViewer::reload()
{
    list_->clear();
    // One file a day, named by its date: the newest day comes first.
    QList<LogFileEntry> entries = listLogFiles(folder_);
    // Sorts names descending, ignoring case, so a name that sorts later appears higher. The stable
    // sort keeps listLogFiles' order for names that differ only in case.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const LogFileEntry &a, const LogFileEntry &b) {
                         return a.name.compare(b.name, Qt::CaseInsensitive) > 0;
                     });
    for (const LogFileEntry &entry : entries) {
        auto *item = new QTreeWidgetItem(list_, {entry.name});
        item->setData(0, Qt::UserRole, entry.path);
    }
    updateButtons();
}

QStringList LogViewer::selectedPaths() const
{
    QStringList paths;
    // Walks rows in display order, so the first path is the topmost selected row. openSelected and
    // printSelected use only that one.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        if (list_->topLevelItem(i)->isSelected())
            paths << list_->topLevelItem(i)->data(0, Qt::UserRole).toString();
    }
    return paths;
}

void LogViewer::updateButtons()
{
    // Called on every selection change, after reload and after a delete, so the buttons follow the
    // selection.
    const bool any = !list_->selectedItems().isEmpty();
    view_->setEnabled(any);
    print_->setEnabled(any);
    delete_->setEnabled(any);
}

void LogViewer::openSelected()
{
    const QStringList paths = selectedPaths();
    if (!paths.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(paths.constFirst()));
}

void LogViewer::printSelected()
{
    const QStringList paths = selectedPaths();
    if (paths.isEmpty())
        return;
    QPrinter printer;
    // With no printer installed, the user is asked for a PDF file name, proposed as the log's base
    // name plus .pdf. Cancelling that, or the print dialog, prints nothing.
    if (QPrinterInfo::availablePrinters().isEmpty()) {
        // No printer on this system: offer a PDF file instead.
        const QString pdf = QFileDialog::getSaveFileName(
            this, print_->text(),
            QFileInfo(paths.constFirst()).completeBaseName() + QStringLiteral(".pdf"),
            QStringLiteral("PDF (*.pdf)"));
        if (pdf.isEmpty())
            return;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    // Only the first selected file is printed, even when several rows are selected.
    if (!printLogFile(paths.constFirst(), printer))
        showMessage(this, LangText("MsgBox.Error"), LangText("Log.OperationFail"),
                    MessageKind::Error);
}

int LogViewer::deleteSelected()
{
    const QStringList paths = selectedPaths();
    // Returns 0 without a selection or when the question is answered no, and nothing is deleted.
    if (paths.isEmpty() || !confirm_(LangText("Log.ConfirmDelRecord")))
        return 0;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The outcome is judged below by whether each selected file still exists, not by this call.
    deleteLogFiles(paths);
    int removed = 0;
    bool kept = false;
    // Iterates from the bottom so that taking row i does not shift the indexes of rows not yet
    // visited.
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *item = list_->topLevelItem(i);
        if (!item->isSelected())
            continue;
        // A file that vanished meanwhile leaves the list too; one still there stays listed.
        if (QFileInfo::exists(item->data(0, Qt::UserRole).toString())) {
            kept = true;
            continue;
        }
        // takeTopLevelItem hands the item over to the caller, so it is deleted here.
        delete list_->takeTopLevelItem(i);
        ++removed;
    }
    QApplication::restoreOverrideCursor();
    updateButtons();
    // One message covers every file that survived, however many there are.
    if (kept)
        message_(LangText("MsgBox.Error"), LangText("Log.OperationFail"));
    return removed;
}

} // namespace ls
