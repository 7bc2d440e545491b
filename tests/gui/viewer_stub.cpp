// Stand-in for the text viewer in the test prefix: appends the command line it was started
// with to the file named by KELVOR_VIEWER_LOG and exits, so the GUI test can see that the
// listing was opened, and with which path.
#include <windows.h>

#include <stdio.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char log[MAX_PATH];
    if (!GetEnvironmentVariableA("KELVOR_VIEWER_LOG", log, sizeof log))
        return 1;
    FILE* file = fopen(log, "ab");
    if (!file)
        return 1;
    fprintf(file, "%s\n", GetCommandLineA());
    fclose(file);
    return 0;
}
