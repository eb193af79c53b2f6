/*
 * Builds the store's messages from language-table formats, substituting arguments by position.
 */
#include "store/store_texts.h"

#include "config/language_table.h"

namespace ls {

QString fillPlaceholders(const QString &format, const QStringList &args)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%') || i + 1 >= format.size()) {
            out += c;
            continue;
        }
        // Width and precision such as "%.4d" are skipped, not applied: the argument text goes in
        // unchanged. Missing arguments become empty, extra ones are dropped, "%%" gives "%", and
        // any other '%' is copied as is. For example, "%d of %s%%" with {"3","5"} gives "3 of 5%".
        qsizetype j = i + 1;
        while (j < format.size() && (format.at(j).isDigit() || format.at(j) == QLatin1Char('.')))
            ++j;
        if (j < format.size() &&
            (format.at(j) == QLatin1Char('s') || format.at(j) == QLatin1Char('d'))) {
            out += next < args.size() ? args.at(next) : QString();
            ++next;
            i = j;
        } else if (j == i + 1 && j < format.size() && format.at(j) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
        } else {
            out += c;
        }
    }
    return out;
}

QString storeText(const char *key, const QStringList &args)
{
    return fillPlaceholders(LangText(QLatin1String(key)), args);
}

} // namespace ls
