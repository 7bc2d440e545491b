// What the console front end shows of a running job.
#ifndef KELVOR_CLI_HOST_H
#define KELVOR_CLI_HOST_H

#include <string>

// The running entry count, as the progress dialog would show it.
int CliEntryCount(void);
// 1 once the walk has posted a count: the count then replaces the status, as in the dialog.
int CliCounting(void);

// The job's last message as it would be shown in a box (its own words); emptied by the call.
std::string CliTakeReport(void);

#endif
