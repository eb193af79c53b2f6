// Moving call records and recordings out of and into the live store: the
// backup, the exports and the import, each in a module of its own, and the
// staging of new files they share (transfer_staging.h). The windows include
// this header for all of them.
//
// Each operation may run on any thread except the one that processes device
// events, with its own database connections, so recording and call-record
// inserts go on meanwhile. Progress (a text and a percentage) goes to a
// ProgressReporter on the operation's thread, which is also asked between records
// whether to stop. Questions (the four-way overwrite answer) are callbacks on the
// same thread. Messages for the operator come back in the results; the
// operation-log lines are written here.
#pragma once

#include "store/transfer_backup.h"
#include "store/transfer_export.h"
#include "store/transfer_import.h"
#include "store/transfer_progress.h"
