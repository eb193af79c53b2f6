// Texts of the store's log lines and messages: the language table's text of a
// key with its "%s"/"%d" placeholders filled in order.
#pragma once

#include <QString>
#include <QStringList>

namespace ls {

// Fills the "%s", "%d" (and "%.4d"-style) placeholders of `format` in order.
QString fillPlaceholders(const QString &format, const QStringList &args);

// The language text of `key` with its placeholders filled.
QString storeText(const char *key, const QStringList &args = {});

} // namespace ls
