/*
 * Lets the user pick which record columns show, in what order and at what width. The constructor
 * builds the widgets and fills the list; fill() is the single place items are created, and each
 * item stores its column id and width in item data roles. The buttons, width field and selection
 * signal act only on the current item, and onSelection() keeps the buttons and width field in step
 * with it. confirm() reads the checked items top to bottom into chosen_ and sets changed_. Read
 * chosen() and columnSetChanged() only after confirm() has returned true.
 */
#include "search/column_chooser.h"

#include "config/language_table.h"
#include "dialogs/message_dialogs.h"
#include "shell/gui_texts.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace ls {

namespace {
// Item data roles: kIdRole holds the column id and kWidthRole holds the width in pixels, so
// neither depends on the displayed caption.
constexpr int kIdRole = Qt::UserRole;
constexpr int kWidthRole = Qt::UserRole + 1;
// How many leading default columns reset() leaves checked.
constexpr int kInitialVisible = 10;
} // namespace

ColumnChooser::ColumnChooser(const std::vector<AColumnInfo> &visible, QWidget *parent)
    : QDialog(parent), visible_(visible)
{
    setObjectName(QStringLiteral("ColumnChooser"));
    setProperty("languageSection", QStringLiteral("TColumnForm"));
    setWindowTitle(QStringLiteral("选择详细信息"));
    alert_ = [this](const QString &text) {
        showMessage(this, LangText("MsgBox.Alerting"), text, MessageKind::Warning);
    };

    auto *layout = new QVBoxLayout(this);
    auto *intro = new QLabel(QStringLiteral("选择您想要显示的录音记录的详细信息。"), this);
    intro->setObjectName(QStringLiteral("lblIntro"));
    layout->addWidget(intro);
    auto *middle = new QHBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lstColumns"));
    middle->addWidget(list_, 1);
    auto *side = new QVBoxLayout;
    const auto button = [&](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        side->addWidget(b);
        return b;
    };
    up_ = button("btnUp", QStringLiteral("上移(&U)"));
    down_ = button("btnDown", QStringLiteral("下移(&D)"));
    show_ = button("btnShow", QStringLiteral("显示(&S)"));
    hide_ = button("btnHide", QStringLiteral("隐藏(&H)"));
    QPushButton *resetButton = button("btnReset", QStringLiteral("重置(&R)"));
    side->addStretch();
    middle->addLayout(side);
    layout->addLayout(middle);
    auto *widthRow = new QHBoxLayout;
    auto *widthLabel = new QLabel(QStringLiteral("列的宽度 ( 像素) (&W) :"), this);
    widthLabel->setObjectName(QStringLiteral("lblWidth"));
    widthRow->addWidget(widthLabel);
    width_ = new QLineEdit(this);
    width_->setObjectName(QStringLiteral("edtWidth"));
    widthLabel->setBuddy(width_);
    // Widths are limited to 0..9999; the field may still be empty while the user edits it.
    width_->setValidator(new QIntValidator(0, 9999, width_));
    widthRow->addWidget(width_);
    layout->addLayout(widthRow);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole)
        ->setObjectName(QStringLiteral("btnOK"));
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("btnCancel"));
    layout->addWidget(buttons);
    applyWindowLanguage(this);

    connect(up_, &QPushButton::clicked, this, [this] { moveSelected(true); });
    connect(down_, &QPushButton::clicked, this, [this] { moveSelected(false); });
    connect(show_, &QPushButton::clicked, this, [this] { setSelectedChecked(true); });
    connect(hide_, &QPushButton::clicked, this, [this] { setSelectedChecked(false); });
    connect(resetButton, &QPushButton::clicked, this, &ColumnChooser::reset);
    // textEdited fires only on user typing, so onSelection() filling the field does not write a
    // width back. An empty field is ignored, so clearing it does not set the width to 0.
    connect(width_, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (!text.isEmpty())
            setSelectedWidth(text.toInt());
    });
    connect(list_, &QListWidget::currentRowChanged, this, &ColumnChooser::onSelection);
    // The dialog closes only if confirm() accepts; with nothing checked it stays open after the
    // alert.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (confirm())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Visible columns come first in their current order, then every default column not among them.
    // fill() checks the first visible_.size() rows, so with 3 visible columns rows 0–2 are checked
    // and the rest unchecked.
    std::vector<AColumnInfo> ordered = visible_;
    for (const AColumnInfo &column : defaultColumns()) {
        const bool shown = std::any_of(visible_.begin(), visible_.end(),
                                       [&](const AColumnInfo &v) { return v.id == column.id; });
        if (!shown)
            ordered.push_back(column);
    }
    fill(ordered, visible_.size());
}

// Rebuilds the list from scratch. The first checkedCount entries are checked, and each item
// carries its column id and width.
void ColumnChooser::fill(const std::vector<AColumnInfo> &columns, size_t checkedCount)
{
    list_->clear();
    for (size_t i = 0; i < columns.size(); ++i) {
        auto *item = new QListWidgetItem(columns[i].chooserName, list_);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(i < checkedCount ? Qt::Checked : Qt::Unchecked);
        item->setData(kIdRole, columns[i].id);
        item->setData(kWidthRole, columns[i].width);
    }
    list_->setCurrentRow(0);
    // Called directly as well, so the buttons and width field are also set when no
    // currentRowChanged signal is emitted, for example on an empty list.
    onSelection();
}

void ColumnChooser::onSelection()
{
    const int row = list_->currentRow();
    // currentRow() is -1 when nothing is selected; then all four buttons are disabled except
    // reset, and the width field is cleared.
    const bool any = row >= 0;
    show_->setEnabled(any);
    hide_->setEnabled(any);
    up_->setEnabled(any && row > 0);
    down_->setEnabled(any && row < list_->count() - 1);
    width_->setText(any ? QString::number(list_->item(row)->data(kWidthRole).toInt()) : QString());
}

void ColumnChooser::moveSelected(bool up)
{
    const int row = list_->currentRow();
    const int to = up ? row - 1 : row + 1;
    // Ignores a move with no selection or past either end. Moving row 0 up gives to = -1 and does
    // nothing.
    if (row < 0 || to < 0 || to >= list_->count())
        return;
    // Taking the item out and inserting it again keeps its check state and data roles. Reselecting
    // it keeps the same column current after the move.
    QListWidgetItem *item = list_->takeItem(row);
    list_->insertItem(to, item);
    list_->setCurrentRow(to);
    list_->setFocus();
}

void ColumnChooser::setSelectedChecked(bool checked)
{
    if (QListWidgetItem *item = list_->currentItem())
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void ColumnChooser::setSelectedWidth(int width)
{
    if (QListWidgetItem *item = list_->currentItem())
        item->setData(kWidthRole, width);
}

void ColumnChooser::reset()
{
    const auto all = defaultColumns();
    // Lists every default column in default order, with the first kInitialVisible checked. Widths
    // come back from the defaults.
    fill({all.begin(), all.end()}, kInitialVisible);
}

bool ColumnChooser::confirm()
{
    const auto all = defaultColumns();
    std::vector<AColumnInfo> chosen;
    for (int i = 0; i < list_->count(); ++i) {
        const QListWidgetItem *item = list_->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        // The stored id is used as an index into defaultColumns(). The rest of the column comes
        // from there; only the edited width is taken from the item.
        AColumnInfo column = all[static_cast<size_t>(item->data(kIdRole).toInt())];
        column.width = item->data(kWidthRole).toInt();
        chosen.push_back(column);
    }
    if (chosen.empty()) {
        alert_(LangText("Log.NoColumnAlert"));
        return false;
    }
    // Only ids and their order count as a change. Changing only widths leaves changed_ false,
    // although chosen_ still carries the new widths.
    changed_ = chosen.size() != visible_.size() ||
               !std::equal(chosen.begin(), chosen.end(), visible_.begin(),
                           [](const AColumnInfo &a, const AColumnInfo &b) { return a.id == b.id; });
    chosen_ = std::move(chosen);
    return true;
}

} // namespace ls
