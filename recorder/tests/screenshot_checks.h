// Checks of a window before its picture is taken: it is not blank, and every
// visible one-line label and every button shows its whole text inside its parent.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QSet>
#include <QWidget>
#include <QtTest>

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

inline void checkTextsFit(QWidget *window)
{
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap() ||
            label->text().contains(u'\n'))
            continue;
        QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()) - 1,
                 qPrintable(window->objectName() + u'/' + label->objectName() +
                            QStringLiteral(": ") + label->text()));
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        QVERIFY2(
            button->width() >= button->minimumSizeHint().width() &&
                button->geometry().right() <= button->parentWidget()->width(),
            qPrintable(window->objectName() + u'/' + button->objectName() + u' ' + button->text()));
    }
    QVERIFY2(window->width() >= window->minimumSizeHint().width() &&
                 window->height() >= window->minimumSizeHint().height(),
             qPrintable(window->objectName()));
}

} // namespace ls::testing
