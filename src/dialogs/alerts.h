#pragma once
// The pop-up alerts: position alerts, the Order Problem box, the Error / Information
// box with the strike-refusal diagnostics, and the settings window.
#include <QString>

class QWidget;

// Target Not Booked (non-modal; returns at once). `Which`: "NIFTY", "BANKNIFTY", "SENSEX".
void POPUP_UnderlayingTarget(const QString &Which);
// Wrong Stop-Loss (non-modal; returns at once); one behaviour for the three legs.
void POPUP_WSL(int leg, const QString &bull_bear, double CMP);
void POPUP_NF_WSL(const QString &bull_bear, double CMP);
void POPUP_BNF_WSL(const QString &bull_bear, double CMP);
void POPUP_SNX_WSL(const QString &bull_bear, double CMP);
// Imm Exit Cancelled (modal).
void POPUP_ImmExit_CANCEL(int x, int y, int width, int height, const QString &which_index);
// Expiry Day (modal).
void ExpiryDayPopup(const QString &which_index);
// Trade Cancelled (shown through a 0 ms single shot; returns at once).
void Show_Trade_Cancelled(const QString &index, QWidget *parent = nullptr);

// Order Problem (non-modal; returns at once); one behaviour for the three legs.
void POPUP_NoOrderStatus(int leg);
void POPUP_NFNoOrderStatus();
void POPUP_BNFNoOrderStatus();
void POPUP_SNXNoOrderStatus();

// Strike-refusal diagnostics for a refused call (C) or put (E) button.
void C234_Error_Message(double strike, double ask_price, const QString &moneyness);
void E234_Error_Message(double strike, double ask_price, const QString &moneyness);
// Error / Information (modal).
void POPUP_ERROR_INFO(int x, int y, int width, int height, const QString &message);

// The settings window (modal).
void SettingsWindow(QWidget *parent = nullptr);
