// Settings and language files come from outside (hand edits, copies from other
// installs): every reader of them must take any bytes. The first byte picks the
// reader; the rest is the file (or, for the text formatter, the format).
#include "config/language_file.h"
#include "config/language_table.h"
#include "config/line_properties.h"
#include "config/operation_log.h"
#include "config/system_settings.h"
#include "config/text_format.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringListModel>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// Builds the path once, in the temp folder and named with the process id, so fuzzing processes
// that run side by side never share a scratch file. The first call also registers an exit handler
// that deletes the file.
QString scratchFile()
{
    // Never destroyed, so the exit handler can still name it.
    static const QString *path = [] {
        auto *p = new QString(QDir::temp().filePath(
            QStringLiteral("config_files_fuzz_%1.ini").arg(QCoreApplication::applicationPid())));
        // The handler calls scratchFile() again. By then the static pointer is set, and the
        // QString it points to is never freed, so the path can still be read during exit.
        std::atexit([] { QFile::remove(scratchFile()); });
        return p;
    }();
    return *path;
}

// Replaces the scratch file with the input bytes. If the open fails, nothing is written and the
// readers below see the old file or no file.
void writeScratch(const uint8_t *data, size_t size)
{
    QFile file(scratchFile());
    // Truncate matters here: without it, a short input would keep the tail of the previous, longer
    // input.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char *>(data), qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One QCoreApplication serves the whole run. It is made on the first input and kept in a
    // static. Its argc and argv are statics too, because the application holds on to them for its
    // lifetime.
    static int argc = 1;
    static char name[] = "config_files_fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    ls::operationLog().setLevelFilter(0);
    // An empty input has no byte left to pick a reader.
    if (size == 0)
        return 0;
    // Any byte value maps to one of four readers. For example, 5 picks 1 (the language file), and
    // 3, 7 or 255 pick the property readers.
    const uint8_t mode = data[0] % 4;
    ++data;
    --size;

    switch (mode) {
    case 0: {
        const QString format =
            QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
        ls::formatText(format, {QStringLiteral("a"), 1, 2.5});
        break;
    }
    case 1: {
        writeScratch(data, size);
        QObject window;
        window.setProperty("languageSection", QStringLiteral("TMainForm"));
        QObject button(&window);
        button.setObjectName(QStringLiteral("btnSearch"));
        QStringListModel model;
        QObject list(&window);
        list.setObjectName(QStringLiteral("comboLang"));
        model.setParent(&list);
        ls::TLanguageFile file;
        file.load(scratchFile());
        file.setWindow(&window);
        file.getText(QStringLiteral("Log.Offhook"));
        ls::ReloadLanguageTable(file);
        ls::RestoreLanguageDefaults();
        model.setParent(nullptr);
        break;
    }
    case 2: {
        writeScratch(data, size);
        ls::SystemSettings settings(scratchFile(), QString());
        settings.load();
        settings.readBoxEnables({QStringLiteral("10.0.0.7")});
        break;
    }
    default:
        writeScratch(data, size);
        // The same bytes are parsed by all three readers in turn.
        ls::loadLineProperties(scratchFile(), 8);
        ls::loadDeviceProperties(scratchFile(), 4);
        ls::loadBoardComments(scratchFile(), 4);
        break;
    }
    return 0;
}
