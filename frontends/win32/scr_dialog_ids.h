// The screensaver settings dialog's resource and control ids, shared by the
// programs' resource script and the code that runs the dialog.
#pragma once

#define SCR_SETTINGS_DIALOG 100
#define SCR_ID_MINUTES 101
#define SCR_ID_FPS 102
#define SCR_ID_CRT 103
