#include "dialogs/alerts.h"

// The alerts arrive with their own subsystem; until then raising one shows nothing.
void POPUP_UnderlayingTarget(const QString &) {}
void POPUP_WSL(int, const QString &, double) {}
void POPUP_NF_WSL(const QString &b, double c) { POPUP_WSL(0, b, c); }
void POPUP_BNF_WSL(const QString &b, double c) { POPUP_WSL(1, b, c); }
void POPUP_SNX_WSL(const QString &b, double c) { POPUP_WSL(2, b, c); }
void POPUP_ImmExit_CANCEL(int, int, int, int, const QString &) {}
void ExpiryDayPopup(const QString &) {}
void Show_Trade_Cancelled(const QString &, QWidget *) {}
void POPUP_NoOrderStatus(int) {}
void POPUP_NFNoOrderStatus() { POPUP_NoOrderStatus(0); }
void POPUP_BNFNoOrderStatus() { POPUP_NoOrderStatus(1); }
void POPUP_SNXNoOrderStatus() { POPUP_NoOrderStatus(2); }
void C234_Error_Message(double, double, const QString &) {}
void E234_Error_Message(double, double, const QString &) {}
void POPUP_ERROR_INFO(int, int, int, int, const QString &) {}
void SettingsWindow(QWidget *) {}
