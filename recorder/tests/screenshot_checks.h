// Checks of a window before its picture is taken, for what an operator would
// notice: a blank window, a toolbar button pushed into the overflow menu, a text
// cut off or elided, an empty caption, a Chinese text left in the English
// windows. Each check returns its findings as lines "where: what" (empty when
// the window is fine), so that a test shows every finding at once:
//     LS_VERIFY_NONE(ls::testing::elidedTexts(&dialog));
// The screenshot tests run at the default size on the offscreen platform and
// under Xvfb at 100 % and at 200 % (QT_SCALE_FACTOR=2, the same logical size),
// each case in the built-in Chinese and in English (languageRows()).
#pragma once

#include "config/language_file.h"
#include "config/language_table.h"
#include "config/system_settings.h"
#include "shell/gui_texts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QStyleOption>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextLayout>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QWidgetAction>
#include <QtTest>

#include <functional>

// Fails the test with every finding when the list is not empty.
#define LS_VERIFY_NONE(findings)                                                                   \
    do {                                                                                           \
        const QStringList lsFindings_ = (findings);                                                \
        QVERIFY2(lsFindings_.isEmpty(), qPrintable(lsFindings_.join(u'\n')));                      \
    } while (false)

namespace ls::testing {

// Distinct colours in a sample of the picture; a blank window has one or two.
inline int colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return static_cast<int>(colours.size());
}

// CJK ideographs (with extension A), CJK punctuation and the full-width forms.
inline bool hasChineseCharacter(const QString &text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if ((u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
            (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF))
            return true;
    }
    return false;
}

namespace detail {

inline QString nameOf(const QObject *o)
{
    QString name = o->objectName();
    if (name.isEmpty())
        name = QString::fromLatin1(o->metaObject()->className());
    return name;
}

// "Window/parent/child" from the window down, for the findings.
inline QString pathOf(const QObject *o, const QWidget *window)
{
    QStringList parts;
    for (const QObject *p = o; p != nullptr; p = p->parent()) {
        parts.prepend(nameOf(p));
        if (p == window)
            break;
    }
    return parts.join(u'/');
}

// Qt's own parts of a widget (a tool bar's extension button, a line edit's
// clear button) are named qt_*.
inline bool isQtInternal(const QObject *o)
{
    return o->objectName().startsWith(QLatin1String("qt_"));
}

inline bool isUnder(const QObject *o, const QList<const QObject *> &roots)
{
    for (const QObject *p = o; p != nullptr; p = p->parent()) {
        if (roots.contains(p))
            return true;
    }
    return false;
}

// The part of the widget its ancestors up to the window leave in view, in the
// widget's own coordinates. A scroll area's content is meant to scroll: the
// walk stops at its viewport.
inline QRect shownPart(const QWidget *w, const QWidget *window)
{
    QRect r = w->rect();
    QPoint offset(0, 0);
    for (const QWidget *p = w; p != window && p->parentWidget() != nullptr; p = p->parentWidget()) {
        if (p->parentWidget()->objectName() == QLatin1String("qt_scrollarea_viewport"))
            break;
        offset += p->pos();
        r &= p->parentWidget()->rect().translated(-offset);
    }
    return r;
}

inline bool isCutByAncestors(const QWidget *w, const QWidget *window)
{
    return shownPart(w, window) != w->rect();
}

// The widest line of a (possibly multi-line) text, mnemonics aside.
inline int textWidth(const QFontMetrics &fm, const QString &text)
{
    return fm.size(Qt::TextShowMnemonic, text).width();
}

template <typename T> QList<T *> shownChildren(QWidget *window)
{
    QList<T *> out;
    for (T *w : window->findChildren<T *>()) {
        if (w->isVisible())
            out << w;
    }
    return out;
}

// The protected initialisers of the views and delegates, reached through a
// pointer to member (no cast of the object itself).
struct ViewAccess : QAbstractItemView {
    static void initOption(const QAbstractItemView *view, QStyleOptionViewItem *option)
    {
        (view->*(&ViewAccess::initViewItemOption))(option);
    }
};
struct DelegateAccess : QStyledItemDelegate {
    static void initOption(const QStyledItemDelegate *delegate, QStyleOptionViewItem *option,
                           const QModelIndex &index)
    {
        (delegate->*(&DelegateAccess::initStyleOption))(option, index);
    }
};

// Horizontal headers of the shown table and tree views.
inline QList<QHeaderView *> shownHeaders(QWidget *window)
{
    QList<QHeaderView *> out;
    for (QHeaderView *h : shownChildren<QHeaderView>(window)) {
        if (h->orientation() == Qt::Horizontal && h->model() != nullptr)
            out << h;
    }
    return out;
}

// Every action of a shown tool bar and of the menus (menu bar, context menus
// built beforehand), with where it lives; not those that put a widget (a
// spacer, a box) in a tool bar.
inline QList<QPair<QAction *, QString>> captionedActions(QWidget *window)
{
    QList<QPair<QAction *, QString>> out;
    for (QToolBar *bar : shownChildren<QToolBar>(window)) {
        for (QAction *a : bar->actions()) {
            if (qobject_cast<QWidgetAction *>(a) == nullptr)
                out.append({a, pathOf(bar, window)});
        }
    }
    for (QMenu *menu : window->findChildren<QMenu *>()) {
        if (isQtInternal(menu))
            continue;
        for (QAction *a : menu->actions())
            out.append({a, pathOf(menu, window)});
    }
    return out;
}

} // namespace detail

// Every action of every shown tool bar has a shown button: none went into the
// tool bar's overflow ("»") menu.
inline QStringList hiddenToolbarActions(QWidget *window)
{
    using namespace detail;
    QStringList out;
    for (QToolBar *bar : shownChildren<QToolBar>(window)) {
        auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        if (more != nullptr && more->isVisible())
            out << pathOf(bar, window) + QStringLiteral(": the overflow button shows");
        for (QAction *action : bar->actions()) {
            if (!action->isVisible() || action->isSeparator())
                continue;
            QWidget *button = bar->widgetForAction(action);
            if (button == nullptr || !button->isVisible() || isCutByAncestors(button, window))
                out << pathOf(bar, window) + u'/' + nameOf(action) + QStringLiteral(" \"") +
                           action->text() + QStringLiteral("\": no button in view");
        }
    }
    return out;
}

// No text is elided or cut off: labels, buttons, check boxes, tabs, group box
// titles, column headers and the items of list and icon views each have the
// room their text needs, and no ancestor hides part of them. The window is at
// least its minimum size and fits on a screen of the main window's size.
inline QStringList elidedTexts(QWidget *window, const QList<const QObject *> &skip = {})
{
    using namespace detail;
    QStringList out;
    const auto report = [&](const QObject *o, const QString &text, const QString &what) {
        out << pathOf(o, window) + QStringLiteral(" \"") + text + QStringLiteral("\": ") + what;
    };
    const auto room = [](int needed, int has) {
        return QStringLiteral("needs %1 px, has %2").arg(needed).arg(has);
    };

    for (QLabel *label : shownChildren<QLabel>(window)) {
        if (isUnder(label, skip) || label->text().isEmpty())
            continue;
        const QSize needed = label->minimumSizeHint();
        if (label->wordWrap()) {
            const int height = label->heightForWidth(label->width());
            if (height > label->height())
                report(label, label->text(),
                       QStringLiteral("wrapped, ") + room(height, label->height()) +
                           QStringLiteral(" of height"));
            // A word (a path) longer than the line has no place to wrap.
            const int room = label->contentsRect().width() - 2 * label->margin() - label->indent();
            QTextLayout layout(QString(label->text()).replace(u'\n', QChar::LineSeparator),
                               label->font());
            QTextOption wrap;
            wrap.setWrapMode(QTextOption::WordWrap);
            layout.setTextOption(wrap);
            layout.beginLayout();
            int widest = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(room);
                widest = std::max(widest, qCeil(line.naturalTextWidth()));
            }
            layout.endLayout();
            if (!label->text().startsWith(u'<') && widest > room)
                report(
                    label, label->text(),
                    QStringLiteral("a word runs %1 px past the label's %2").arg(widest).arg(room));
        } else if (label->width() < needed.width() || label->height() < needed.height()) {
            report(label, label->text(),
                   room(needed.width(), label->width()) + u'x' + QString::number(needed.height()) +
                       QStringLiteral(" / ") + QString::number(label->height()));
        }
        if (isCutByAncestors(label, window))
            report(label, label->text(), QStringLiteral("partly hidden by its parent"));
    }

    for (QAbstractButton *button : shownChildren<QAbstractButton>(window)) {
        if (isUnder(button, skip) || isQtInternal(button))
            continue;
        const QString text = button->text();
        const QFontMetrics fm = button->fontMetrics();
        const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        int needed = 0;
        int has = button->width();
        if (auto *push = qobject_cast<QPushButton *>(button)) {
            QStyleOptionButton opt;
            opt.initFrom(push);
            opt.text = text;
            opt.icon = push->icon();
            opt.iconSize = push->iconSize();
            has = push->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, push).width();
            needed = text.isEmpty() ? 0 : textWidth(fm, text) + iconWidth;
        } else if (qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button)) {
            QStyleOptionButton opt;
            opt.initFrom(button);
            opt.text = text;
            const bool check = qobject_cast<QCheckBox *>(button) != nullptr;
            has = button->style()
                      ->subElementRect(check ? QStyle::SE_CheckBoxContents
                                             : QStyle::SE_RadioButtonContents,
                                       &opt, button)
                      .width();
            needed = text.isEmpty() ? 0 : textWidth(fm, text) + iconWidth;
        } else if (auto *tool = qobject_cast<QToolButton *>(button)) {
            if (text.isEmpty() || tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            needed = tool->sizeHint().width();
        } else {
            needed = button->sizeHint().width();
        }
        if (needed > has)
            report(button, text, room(needed, has));
        if (isCutByAncestors(button, window))
            report(button, text, QStringLiteral("partly hidden by its parent"));
    }

    for (QGroupBox *box : shownChildren<QGroupBox>(window)) {
        if (isUnder(box, skip) || box->title().isEmpty())
            continue;
        QStyleOptionGroupBox opt;
        opt.initFrom(box);
        opt.text = box->title();
        opt.lineWidth = 1;
        opt.midLineWidth = 0;
        opt.textAlignment = Qt::Alignment(box->alignment());
        opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        if (box->isCheckable())
            opt.subControls |= QStyle::SC_GroupBoxCheckBox;
        if (box->isFlat())
            opt.features |= QStyleOptionFrame::Flat;
        const QRect label =
            box->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, box);
        if (label.left() < 0 || label.right() >= box->width())
            report(box, box->title(),
                   QStringLiteral("title ") + room(label.right() + 1, box->width()));
        if (isCutByAncestors(box, window))
            report(box, box->title(), QStringLiteral("partly hidden by its parent"));
    }

    for (QTabBar *bar : shownChildren<QTabBar>(window)) {
        if (isUnder(bar, skip))
            continue;
        const QFontMetrics fm = bar->fontMetrics();
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = bar->tabText(i);
            const QRect tab = bar->tabRect(i);
            const int needed = textWidth(fm, text) + space +
                               (bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4);
            // Tabs on the left or right run their text from top to bottom.
            const bool upright =
                bar->shape() == QTabBar::RoundedWest || bar->shape() == QTabBar::RoundedEast ||
                bar->shape() == QTabBar::TriangularWest || bar->shape() == QTabBar::TriangularEast;
            const int length = upright ? tab.height() : tab.width();
            if (length < needed)
                report(bar, text, QStringLiteral("tab ") + room(needed, length));
            if (!bar->rect().contains(tab))
                report(bar, text, QStringLiteral("tab out of view"));
        }
        if (isCutByAncestors(bar, window))
            report(bar, QString(), QStringLiteral("tabs partly hidden by their parent"));
    }

    for (QHeaderView *header : shownHeaders(window)) {
        if (isUnder(header, skip))
            continue;
        const QAbstractItemModel *model = header->model();
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const QString text = model->headerData(section, Qt::Horizontal).toString();
            if (text.isEmpty())
                continue;
            QStyleOptionHeader opt;
            opt.initFrom(header);
            opt.section = section;
            opt.orientation = Qt::Horizontal;
            opt.text = text;
            opt.rect = QRect(0, 0, header->sectionSize(section), header->height());
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                opt.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? QStyleOptionHeader::SortDown
                                        : QStyleOptionHeader::SortUp;
            const QVariant font = model->headerData(section, Qt::Horizontal, Qt::FontRole);
            const QFontMetrics fm(font.isValid() ? font.value<QFont>() : header->font());
            const QRect label =
                header->style()->subElementRect(QStyle::SE_HeaderLabel, &opt, header);
            const bool icon =
                !model->headerData(section, Qt::Horizontal, Qt::DecorationRole).isNull();
            const int iconWidth =
                icon ? header->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, header) +
                           header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header)
                     : 0;
            const int needed = textWidth(fm, text) + iconWidth;
            if (needed > label.width())
                report(header, text, QStringLiteral("column ") + room(needed, label.width()));
        }
    }

    for (QListView *view : shownChildren<QListView>(window)) {
        if (isUnder(view, skip) || view->model() == nullptr)
            continue;
        auto *delegate = qobject_cast<QStyledItemDelegate *>(view->itemDelegate());
        const QAbstractItemModel *model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, view->modelColumn(), view->rootIndex());
            if (view->isRowHidden(row))
                continue;
            QStyleOptionViewItem opt;
            ViewAccess::initOption(view, &opt);
            if (delegate != nullptr)
                DelegateAccess::initOption(delegate, &opt, index);
            else
                opt.text = index.data().toString();
            if (opt.text.isEmpty())
                continue;
            opt.rect = view->visualRect(index);
            QRect textRect = view->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
            const int margin =
                view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
            textRect.adjust(margin, 0, -margin, 0);
            const QFontMetrics fm(opt.font);
            QString text = opt.text;
            text.replace(u'\n', QChar::LineSeparator);
            int width = 0;
            int height = 0;
            QTextOption textOption;
            textOption.setWrapMode(opt.features & QStyleOptionViewItem::WrapText
                                       ? QTextOption::WordWrap
                                       : QTextOption::ManualWrap);
            QTextLayout layout(text, opt.font);
            layout.setTextOption(textOption);
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(textRect.width());
                width = std::max(width, qCeil(line.naturalTextWidth()));
                height += fm.height();
            }
            layout.endLayout();
            if (width > textRect.width() || height > textRect.height())
                report(view, opt.text.simplified(),
                       QStringLiteral("item ") + room(width, textRect.width()) + u'x' +
                           QString::number(height) + QStringLiteral(" / ") +
                           QString::number(textRect.height()));
        }
    }

    // The default main window's size: no window may need more.
    if (window->isWindow() && (window->width() > 1100 || window->height() > 720))
        out << nameOf(window) + QStringLiteral(": %1x%2, larger than a 1100x720 screen")
                                    .arg(window->width())
                                    .arg(window->height());
    const QSize minimum = window->minimumSizeHint();
    if (window->width() < minimum.width() || window->height() < minimum.height())
        out << nameOf(window) + QStringLiteral(": smaller than its minimum size ") +
                   QString::number(minimum.width()) + u'x' + QString::number(minimum.height());
    return out;
}

// No caption is empty: buttons (without a picture either), the actions of tool
// bars and menus, labels, tabs and column headers (without a picture). Labels
// that show data (a value filled in later) go in `skip`.
inline QStringList emptyCaptions(QWidget *window, const QList<const QObject *> &skip = {})
{
    using namespace detail;
    QStringList out;
    for (QAbstractButton *button : shownChildren<QAbstractButton>(window)) {
        if (isUnder(button, skip) || isQtInternal(button) || !button->text().isEmpty() ||
            !button->icon().isNull())
            continue;
        auto *tool = qobject_cast<QToolButton *>(button);
        if (tool != nullptr && tool->arrowType() != Qt::NoArrow)
            continue;
        out << pathOf(button, window) + QStringLiteral(": button without caption");
    }
    for (const auto &[action, where] : captionedActions(window)) {
        if (isUnder(action, skip) || action->isSeparator() || !action->isVisible() ||
            !action->text().isEmpty() || isQtInternal(action))
            continue;
        out << where + u'/' + nameOf(action) + QStringLiteral(": action without caption");
    }
    for (QLabel *label : shownChildren<QLabel>(window)) {
        if (isUnder(label, skip) || isQtInternal(label) || !label->text().isEmpty() ||
            !label->pixmap().isNull() || label->movie() != nullptr)
            continue;
        out << pathOf(label, window) + QStringLiteral(": empty label");
    }
    for (QTabBar *bar : shownChildren<QTabBar>(window)) {
        if (isUnder(bar, skip))
            continue;
        for (int i = 0; i < bar->count(); ++i) {
            if (bar->isTabVisible(i) && bar->tabText(i).isEmpty() && bar->tabIcon(i).isNull())
                out << pathOf(bar, window) + QStringLiteral(": tab %1 without caption").arg(i);
        }
    }
    for (QHeaderView *header : shownHeaders(window)) {
        if (isUnder(header, skip))
            continue;
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section) || header->sectionSize(section) == 0)
                continue;
            const QAbstractItemModel *model = header->model();
            if (model->headerData(section, Qt::Horizontal).toString().isEmpty() &&
                model->headerData(section, Qt::Horizontal, Qt::DecorationRole).isNull())
                out << pathOf(header, window) +
                           QStringLiteral(": column %1 without caption").arg(section);
        }
    }
    return out;
}

// In English no caption, hint, title, tab, column header or list item holds a
// Chinese character. Widgets that show data (line names, paths, the operator's
// notes) go in `data` with all they hold; edit boxes' texts are data always.
inline QStringList chineseTexts(QWidget *window, const QList<const QObject *> &data = {})
{
    using namespace detail;
    QStringList out;
    const auto check = [&](const QObject *o, const char *what, const QString &text) {
        if (hasChineseCharacter(text))
            out << pathOf(o, window) + u'/' + QLatin1String(what) + QStringLiteral(": ") + text;
    };
    check(window, "title", window->windowTitle());
    QList<QObject *> objects = window->findChildren<QObject *>();
    objects.prepend(window);
    for (QObject *o : objects) {
        if (isUnder(o, data))
            continue;
        if (auto *w = qobject_cast<QWidget *>(o)) {
            check(w, "hint", w->toolTip());
            check(w, "status tip", w->statusTip());
            check(w, "what's this", w->whatsThis());
            if (w->isWindow() && w != window)
                check(w, "title", w->windowTitle());
        }
        if (auto *label = qobject_cast<QLabel *>(o))
            check(o, "text", label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(o))
            check(o, "text", button->text());
        if (auto *box = qobject_cast<QGroupBox *>(o))
            check(o, "title", box->title());
        if (auto *edit = qobject_cast<QLineEdit *>(o))
            check(o, "placeholder", edit->placeholderText());
        if (auto *combo = qobject_cast<QComboBox *>(o)) {
            if (!combo->isEditable()) {
                for (int i = 0; i < combo->count(); ++i)
                    check(o, "item", combo->itemText(i));
            }
        }
        if (auto *menu = qobject_cast<QMenu *>(o))
            check(o, "title", menu->title());
        if (auto *action = qobject_cast<QAction *>(o)) {
            check(o, "text", action->text());
            check(o, "hint", action->toolTip());
            check(o, "status tip", action->statusTip());
        }
        if (auto *bar = qobject_cast<QTabBar *>(o)) {
            for (int i = 0; i < bar->count(); ++i) {
                check(o, "tab", bar->tabText(i));
                check(o, "tab hint", bar->tabToolTip(i));
            }
        }
        if (auto *header = qobject_cast<QHeaderView *>(o)) {
            if (header->model() == nullptr)
                continue;
            for (int section = 0; section < header->count(); ++section) {
                check(o, "column",
                      header->model()->headerData(section, header->orientation()).toString());
                check(o, "column hint",
                      header->model()
                          ->headerData(section, header->orientation(), Qt::ToolTipRole)
                          .toString());
            }
        }
    }
    return out;
}

// All four checks, each as its own verification (an expected failure names
// the one it expects). Chinese texts are looked for in English only. The rest
// of the arguments are the widgets that show data:
//     LS_VERIFY_WINDOW(&dialog, english, dialog.pathLabel());
#define LS_VERIFY_WINDOW(window, english, ...)                                                     \
    do {                                                                                           \
        const QList<const QObject *> lsData_{__VA_ARGS__};                                         \
        LS_VERIFY_NONE(ls::testing::hiddenToolbarActions(window));                                 \
        LS_VERIFY_NONE(ls::testing::elidedTexts((window), lsData_));                               \
        LS_VERIFY_NONE(ls::testing::emptyCaptions((window), lsData_));                             \
        if (english)                                                                               \
            LS_VERIFY_NONE(ls::testing::chineseTexts((window), lsData_));                          \
    } while (false)

// The two languages each case runs in: the built-in Chinese and the English file.
inline void languageRows()
{
    QTest::addColumn<QString>("language");
    QTest::newRow("zh") << builtInLanguageName();
    QTest::newRow("en") << QStringLiteral("English");
}

// Puts the shipped English file and a Chinese entry into the Lang folder, as an
// installation has them (the Chinese file empty: the built-in texts apply).
inline bool installLanguageFiles(const QString &langFolder)
{
    const QString source = qEnvironmentVariable("LS_SOURCE_DIR");
    if (source.isEmpty() || !QDir().mkpath(langFolder))
        return false;
    const QString english = langFolder + QStringLiteral("/English.ini");
    QFile::remove(english);
    if (!QFile::copy(source + QStringLiteral("/recorder/lang/English.ini"), english))
        return false;
    QFile chinese(langFolder + u'/' + builtInLanguageName() + QStringLiteral(".ini"));
    return chinese.open(QIODevice::WriteOnly | QIODevice::Truncate) && chinese.write("[common]\n");
}

// Switches the language the way the Language menu does, for windows tested
// without the main window.
inline bool switchLanguage(const QString &langFolder, const QString &caption,
                           ASystemSettings &settings)
{
    if (!chooseLanguage(languageFile(), langFolder, caption, nullptr, settings))
        return false;
    setBuiltInWindowTexts(caption == builtInLanguageName() &&
                          !QFileInfo(languageFilePath(langFolder, caption)).isFile());
    return true;
}

} // namespace ls::testing
