// The disk space view: one row per mounted file system (type, capacity, free
// space and share, recording-folder mark) and a pie of the selected one's used
// and free space in GB.
#pragma once

#include "dialogs/disk_volumes.h"

#include <QDialog>
#include <QWidget>

class QTableWidget;

namespace ls {

class SystemSettings;

// Two slices with labels and a title.
class PieChart : public QWidget {
    Q_OBJECT
public:
    explicit PieChart(QWidget *parent = nullptr);
    void setPie(const QString &title, double usedGb, double freeGb, const QString &usedLabel,
                const QString &freeLabel);
    void clearPie();
    QString title() const { return title_; }
    double usedGb() const { return used_; }
    double freeGb() const { return free_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString title_;
    QString usedLabel_;
    QString freeLabel_;
    double used_ = 0;
    double free_ = 0;
};

class DiskDialog : public QDialog {
    Q_OBJECT
public:
    DiskDialog(SystemSettings &settings, QString programFolder, QWidget *parent = nullptr);

    // Lists the volumes (the dialog's show step).
    void fill(const QList<DiskVolume> &volumes);
    void applyLanguage();
    QTableWidget *table() const { return table_; }
    PieChart *pie() const { return pie_; }

private:
    void drawPieOfRow(int row);
    void fitTable();

    SystemSettings &settings_;
    QString programFolder_;
    QTableWidget *table_;
    PieChart *pie_;
    QList<DiskVolume> volumes_;
};

} // namespace ls
