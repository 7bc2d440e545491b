// The version text the dialogs show.
#ifndef KELVOR_UI_VERSION_H
#define KELVOR_UI_VERSION_H

#define KELVOR_VERSION_TEXT "Ver 0.01β"

#endif
