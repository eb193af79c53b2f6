// The About box: the logo (system/software_logo.jpg when it exists), the
// program name and its version.
#pragma once

#include <QDialog>

namespace ls {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit AboutDialog(const QString &programFolder, QWidget *parent = nullptr);
};

} // namespace ls
