#pragma once
// The pop-up alerts: position alerts, the Order Problem box, the Error / Information
// box with the strike-refusal diagnostics, and the settings window.
//
// None of them places, changes or cancels an order. Target Not Booked, Wrong
// Stop-Loss and Order Problem are open at most once per index at a time (the flag
// leg[i].Target_PopUp of JOL, the handles leg[i].WSL_Window / OrderStatus_Window of
// GUI); raising one while the index's box is open does nothing.
#include <QString>

class QWidget;

// Target Not Booked (non-modal; returns at once). `Which`: "NIFTY", "BANKNIFTY", "SENSEX".
void POPUP_UnderlayingTarget(const QString &Which);
// Wrong Stop-Loss (non-modal; returns at once); one behaviour for the three legs.
// bull_bear "BULL" (call) or "BEAR" (put); CMP the underlying value the entry pass used.
void POPUP_WSL(int leg, const QString &bull_bear, double CMP);
void POPUP_NF_WSL(const QString &bull_bear, double CMP);
void POPUP_BNF_WSL(const QString &bull_bear, double CMP);
void POPUP_SNX_WSL(const QString &bull_bear, double CMP);
// The entry cycle, once the leg can be sized: closes the index's Wrong Stop-Loss box
// (accepted) when one is open and makes the handle absent.
void closeWrongStopLossBox(int leg);
// Imm Exit Cancelled (modal): the box's screen geometry and the index name.
void POPUP_ImmExit_CANCEL(int x, int y, int width, int height, const QString &which_index);
// Expiry Day (modal).
void ExpiryDayPopup(const QString &which_index);
// Trade Cancelled (shown through a 0 ms single shot; returns at once).
void Show_Trade_Cancelled(const QString &index, QWidget *parent = nullptr);

// Order Problem (non-modal; returns at once); one behaviour for the three legs.
// YES drops the trade inside the system only (dropLegInSystem, leg_reset.h): nothing
// is sent to the broker. RETRY resets the read countdown and closes the box.
void POPUP_NoOrderStatus(int leg);
void POPUP_NFNoOrderStatus();
void POPUP_BNFNoOrderStatus();
void POPUP_SNXNoOrderStatus();
// Closes the index's Order Problem box (accepted) when one is open and makes the
// handle absent, without a console line. The trailing cycles call it at a good order
// read and at every end of the leg, the entry cycle at every fill, so that a stale
// box can never act on a later request.
void closeOrderProblemBox(int leg);

// Strike-refusal diagnostics for a refused call (C) or put (E) button: the first
// failing check as a red console line and in the Error / Information box; nothing
// when no check fails. They read state only.
void C234_Error_Message(double strike, double ask_price, const QString &moneyness);
void E234_Error_Message(double strike, double ask_price, const QString &moneyness);
// Error / Information (modal).
void POPUP_ERROR_INFO(int x, int y, int width, int height, const QString &message);

// The settings window (modal).
void SettingsWindow(QWidget *parent = nullptr);
