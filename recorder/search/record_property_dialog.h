// The record property dialog ("属性"): one call record's fields, its recording
// and the recording's size.
#pragma once

#include "store/call_log_record.h"

#include <QDialog>

namespace ls {

class CallLogStore;

class RecordPropertyDialog : public QDialog {
    Q_OBJECT
public:
    RecordPropertyDialog(const ACallLogInfo &record, CallLogStore &store,
                         QWidget *parent = nullptr);

    // The value shown beside a label ("录音文件 :", "大小 :", ...).
    QString valueOf(const QString &label) const;

private:
    QStringList labels_;
    QStringList values_;
};

} // namespace ls
