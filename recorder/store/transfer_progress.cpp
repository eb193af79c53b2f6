#include "store/transfer_progress.h"

namespace ls {

// Example: "Copying" and 40 give "Copying (40%)".
QString progressCaption(const QString &text, int percent)
{
    return text + QStringLiteral(" (") + QString::number(percent) + QStringLiteral("%)");
}

} // namespace ls
