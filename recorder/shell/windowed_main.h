// The windowed program: the one-recorder-per-machine guard (a second start of
// the same user wakes the first and ends), the program folder, the main window, and SIGTERM, SIGHUP
// and SIGINT taken as the end of the session (recordings closed and stored).
#pragma once

namespace ls {

int runWindowedRecorder(int argc, char *argv[]);

} // namespace ls
