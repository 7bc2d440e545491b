// The console's own messages: English, or Japanese in a Japanese locale; each failure of a job
// named by its cause, with what the server said.
#ifndef KELVOR_CLI_MESSAGES_H
#define KELVOR_CLI_MESSAGES_H

#include <string>

#include "ftp/job.h"

// 1 when the first of LC_ALL, LC_MESSAGES and LANG that is set starts with "ja" (both builds)
// and the terminal can show Japanese (else its texts would come out as question marks).
int CliJapanese(void);

// `english`, or `japanese` in a Japanese locale.
const char* CliText(const char* english, const char* japanese);

// The message of a failed job: `failure` in words; `jobText` is the job's own message, as the
// GUI shows it, `output` the listing file's path.
std::string JobFailureText(const JobFailure& failure, const std::string& jobText,
                           const std::string& output);

#endif
