#pragma once
// Process-wide objects, made once by start-up and reached by these names from every
// subsystem on the window thread.
#include "shell/qel_gui.h"
#include "shell/qel_jol.h"

#include <QList>
#include <memory>

class QApplication;
class QWidget;
class MainWindow;
class TickSignal;
class KiteTicker;
class ANSIConsole;

extern QApplication *app;
extern std::shared_ptr<SharedNamespace> ns;
extern QEL_JOL *JOL;
extern QEL_GUI *GUI;
extern MainWindow *Win;
extern TickSignal *tick_signal;
extern KiteTicker *kws_nse;               // the market-data client, from sign-in on
extern QList<QWidget *> all_widgets;      // the 142 cells in creation order
extern int base_font_size;
extern ANSIConsole *Print_Console;        // the console window, from start-up step 22 on

// Home folder and the paths of its files (under the user's HOME).
namespace Paths {
QString home();               // ~/JOL_VOKT
QString log_folder();         // ~/JOL_VOKT/Log
QString audio_dir();          // ~/JOL_VOKT/AUDIO_CLIPS
QString Setup_EmotionPath();  // ~/JOL_VOKT/Setup_Emotion.txt
QString EtokenFilePath();     // ~/JOL_VOKT/Etoken.txt
QString TxtSettingPath();     // ~/JOL_VOKT/Log/Settings.txt
QString download_folder();    // ~/Downloads
QString CookiesPath();        // ~/Downloads/cookies.txt
} // namespace Paths

// The signed-in test of the commands: I0Status equals the user id.
bool signedIn();
