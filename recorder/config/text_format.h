// Texts with printf-style placeholders, as the language table holds them
// ("[%s] 振铃[第%d次]", "通道%d"). The format comes from a language file, so it is
// never trusted: a placeholder without an argument becomes empty, an argument of
// another type is shown as text, and nothing is ever read past the arguments.
#pragma once

#include <QString>
#include <QVariant>

#include <initializer_list>

namespace ls {

// Supports %s, %d, %u, %x, %f and widths/precisions such as %.4d, %5s, %.2f; "%%"
// gives "%". Anything else is copied as it stands.
QString formatText(const QString &format, std::initializer_list<QVariant> args);

} // namespace ls
