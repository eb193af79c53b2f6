#include "shell/gui_icons.h"

#include <QFile>

// The icons live in a static library, whose unreferenced parts the linker
// leaves out: registered by name (outside any namespace, as Qt asks).
static void registerTangoIcons()
{
    Q_INIT_RESOURCE(tango);
}

namespace ls {

QIcon actionIcon(const char *name)
{
    static const bool registered = [] {
        registerTangoIcons();
        return true;
    }();
    (void)registered;
    const QString path = QStringLiteral(":/tango/%1.svg").arg(QLatin1String(name));
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace ls
