// The icons of the windows' toolbars, menus and dialogs: Tango drawings bundled
// with the program, so that it looks the same on every desktop whatever icon
// theme (if any) the desktop has.
#pragma once

#include <QIcon>

namespace ls {

// The bundled icon of that Tango name ("media-record", "edit-delete" ...); a
// name that is not bundled gives a null icon, never a crash.
QIcon actionIcon(const char *name);

} // namespace ls
