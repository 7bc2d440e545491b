// What the console front end shows of a running job.
#ifndef KELVOR_CLI_HOST_H
#define KELVOR_CLI_HOST_H

#include <string>

// The job's status text and the running entry count, as the progress dialog would show them.
std::string CliStatusText(void);
int CliEntryCount(void);

#endif
