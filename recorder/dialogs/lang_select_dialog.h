// The language chooser shown at start-up: the language names, the current one
// preselected, and "下次启动时不再显示此窗体". OK needs a selection.
#pragma once

#include <QDialog>

class QCheckBox;
class QListWidget;

namespace ls {

class LangSelectDialog : public QDialog {
    Q_OBJECT
public:
    explicit LangSelectDialog(QWidget *parent = nullptr);

    void setLanguages(const QStringList &names, const QString &current);
    QString chosenLanguage() const;
    bool dontShowAgain() const;
    // The OK button: false (with a message) when nothing is selected.
    bool confirm();

private:
    QListWidget *list_;
    QCheckBox *dontShow_;
};

} // namespace ls
