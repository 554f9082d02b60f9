/*
 * Defines the process-wide objects, null or at a default until start-up fills them, and builds
 * each path anew from the user's home directory on every call; no folder is created here.
 */
#include "shell/globals.h"

#include <QDir>

QApplication *app = nullptr;
std::shared_ptr<SharedNamespace> ns;
QEL_JOL *JOL = nullptr;
QEL_GUI *GUI = nullptr;
MainWindow *Win = nullptr;
TickSignal *tick_signal = nullptr;
KiteTicker *kws_nse = nullptr;
QList<QWidget *> all_widgets;
int base_font_size = 9;
ANSIConsole *Print_Console = nullptr;

namespace Paths {
QString home() { return QDir::homePath() + "/JOL_VOKT"; }
QString log_folder() { return home() + "/Log"; }
QString audio_dir() { return home() + "/AUDIO_CLIPS"; }
QString Setup_EmotionPath() { return home() + "/Setup_Emotion.txt"; }
QString EtokenFilePath() { return home() + "/Etoken.txt"; }
QString TxtSettingPath() { return log_folder() + "/Settings.txt"; }
QString download_folder() { return QDir::homePath() + "/Downloads"; }
QString CookiesPath() { return download_folder() + "/cookies.txt"; }
} // namespace Paths

// The empty test matters: without it, a user id not yet set would equal an empty I0Status and
// count as signed in.
bool signedIn() { return JOL && GUI && !JOL->your_user_id.isEmpty() && GUI->I0Status == JOL->your_user_id; }
