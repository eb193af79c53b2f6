/*
 * Expands printf-style placeholders in a format string into one QString, taking arguments in order
 * from the initializer list. A single left-to-right scan copies plain characters and turns "%%"
 * into "%". For anything else it parses flag, width and precision, then either formats the next
 * argument or copies an unknown placeholder unchanged without consuming an argument. When the
 * arguments run out, an invalid QVariant is used, which renders as empty text.
 */
#include "config/text_format.h"

#include <algorithm>
#include <vector>

namespace ls {

namespace {
// Upper bound for both width and precision, so "%99999s" pads to 1000 characters at most.
constexpr int kMaxWidth = 1000;
}

QString formatText(const QString &format, std::initializer_list<QVariant> args)
{
    const std::vector<QVariant> values(args);
    size_t next = 0;
    QString out;
    out.reserve(format.size());
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        // A lone '%' as the last character of the format is copied literally.
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        if (format[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // %[-][width][.precision]conversion
        qsizetype j = i + 1;
        bool leftAlign = false;
        if (format[j] == QLatin1Char('-')) {
            leftAlign = true;
            ++j;
        }
        int width = 0;
        // Widths are capped, so a hostile format cannot ask for gigabytes of blanks.
        while (j < format.size() && format[j].isDigit())
            width = std::min(width * 10 + format[j++].digitValue(), kMaxWidth);
        int precision = -1;
        if (j < format.size() && format[j] == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < format.size() && format[j].isDigit())
                precision = std::min(precision * 10 + format[j++].digitValue(), kMaxWidth);
        }
        // A placeholder cut off by the end of the string, such as a trailing "%-5", is copied as
        // it stands and ends the scan.
        if (j >= format.size()) {
            out += format.mid(i);
            break;
        }
        const QChar conversion = format[j].toLower();
        if (conversion != QLatin1Char('s') && conversion != QLatin1Char('d') &&
            conversion != QLatin1Char('u') && conversion != QLatin1Char('x') &&
            conversion != QLatin1Char('f')) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        // Each recognised placeholder uses up one argument, even when none is left.
        const QVariant value = next < values.size() ? values[next] : QVariant();
        ++next;
        QString piece;
        bool ok = false;
        if (conversion == QLatin1Char('s')) {
            piece = value.toString();
            if (precision >= 0)
                piece = piece.left(precision);
        } else if (conversion == QLatin1Char('f')) {
            const double d = value.toDouble(&ok);
            piece = ok ? QString::number(d, 'f', precision < 0 ? 2 : precision) : value.toString();
        } else {
            const qlonglong n = value.toLongLong(&ok);
            if (!ok) {
                piece = value.toString();
            } else {
                // Digits are built from the magnitude and the sign is added after zero padding, so
                // "%.4d" of -7 gives "-0007"; an upper-case 'X' upper-cases the hex digits.
                const int base = conversion == QLatin1Char('x') ? 16 : 10;
                piece = QString::number(n < 0 ? -n : n, base);
                if (format[j] == QLatin1Char('X'))
                    piece = piece.toUpper();
                if (precision > 0 && piece.size() < precision)
                    piece = QString(precision - piece.size(), QLatin1Char('0')) + piece;
                if (n < 0)
                    piece.prepend(QLatin1Char('-'));
            }
        }
        if (piece.size() < width) {
            const QString pad(width - piece.size(), QLatin1Char(' '));
            piece = leftAlign ? piece + pad : pad + piece;
        }
        out += piece;
        i = j;
    }
    return out;
}

} // namespace ls
