/* Numeric ids shared by the resource scripts and the program's code. Plain #defines only:
   windres reads this file too. */
#ifndef KELVOR_RESOURCES_IDS_H
#define KELVOR_RESOURCES_IDS_H

/* Resources */
#define IDD_MAIN            101
#define IDI_APP             102
#define IDR_ACCELERATORS    103
#define IDD_PROGRESS        104
#define IDD_ABOUT           106

/* Main dialog */
#define IDC_CONNECTION      1000  /* combo box: connection text and history */
#define IDC_RUN             1001
#define IDC_EXIT            1002
#define IDC_FILE_VIEW       1006
#define IDC_DIR_INFO        1007
#define IDC_FILE_INFO       1008
#define IDC_TREE_MODE       1009
#define IDC_LIST_MODE       1010
#define IDC_DIR_VIEW        1011
#define IDC_MAIN_ICON       1012
#define IDC_VER_INFO        1013
#define IDC_SORT            1014
#define IDC_LOAD_HISTORY    1015  /* hidden; its command loads the history */
#define IDC_FILE_SIZE       1016
#define IDC_STATUS          1019  /* also in the progress dialog */
#define IDC_UNUSED_BROWSE   1021
#define IDC_CHOOSE_OUTPUT   1022
#define IDC_PATTERN         1026
#define IDC_OUTPUT          1027
#define IDC_USE_PATTERN     1028
#define IDC_SIZE_TOGGLE     1029
#define IDC_VERSION         1030  /* also in the About box */

/* Progress dialog */
#define IDC_ABORT           1016
#define IDC_FASTER          1017  /* hidden, no behaviour */
#define IDC_PROGRESS_RUN    1018  /* hidden, accepted and ignored */

/* About box */
#define IDC_HOMEPAGE        1032
#define IDC_AUTHOR          1033

/* System-menu commands of the main dialog */
#define IDM_ABOUT           997
#define IDM_CHOOSE_OUTPUT   999

#endif
