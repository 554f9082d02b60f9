#pragma once
// What the trader typed or chose on the grid and the modes its buttons cycle
// through. One instance (GUI), made at start-up right after JOL. Per-index fields
// live in `leg`, indexed by Leg; a member there is named after its NIFTY field or
// cell with the index removed (E7flag_NF is leg[NF].E7flag, E10_Value is
// leg[BNF].E_Value, I15flag is leg[SNX].I_flag, C17options is leg[BNF].expiryOptions).
#include "shell/index_info.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>

struct GuiLeg {
    QString E7flag = "CHART";          // chart mode: "CHART", "CHART ( BO )", "CHART ( PB )"
    QString E17flag = "NORMAL";        // scalp mode: "NORMAL" or "SCALP-<n>"
    QString G12flag = "F ( P / L )";   // booking plan
    bool I_flag = false;               // I13flag / I14flag / I15flag: manual exit requested
    bool A_Color = false;              // A9_Color / A10_Color / A11_Color
    QString DHL_Text;                  // I2_DHL_Text / I3_DHL_Text / I4_DHL_Text
    double E_Value = 0.0;              // E9_Value ..: entry reference
    double G_Value = 0.0;              // G9_Value ..: bull stop level
    double H_Value = 0.0;              // H9_Value ..: profit points
    double I_Value = 0.0;              // I9_Value ..: bear stop level
    QStringList expiryOptions{"2023-07-27"};  // B17options / C17options / D17options
    QString FUT_EXP;                   // NF_FUT_A9EXP / BNF_FUT_A10EXP / SNX_FUT_A11EXP
    QPointer<QWidget> WSL_Window;         // NF_WSL_Window ..: open Wrong Stop-Loss alert
    QPointer<QWidget> OrderStatus_Window; // NF_OrderStatus_Window ..: open Order Problem alert
    QPointer<QWidget> Unfollowed_Window;  // open Unfollowed Order alert
};

struct QEL_GUI {
    // Menus and modes
    QString H0Status = "DHL";
    const QStringList H0options{"0", "3", "5", "15", "75", "DHL"};
    QString I0Status = "Profile";
    QStringList I0options{"Profile", "Manual Login", "Browser Login", "Logout"};
    QString I16flag = "PAPER";
    QString I17flag = "Audio On";
    QString H5flag = "RUN";
    QString Mode_Flag = "PAPER";
    QString A16flag;
    QString PL_Level = "Normal";
    QString D5flag = "Optimistic";
    bool Audio_Dir_Exist = false;
    bool PP_equ_SL = false;
    bool H16flagPer = true;
    bool Allow_Change = true;

    // Balances and risk
    double F17_Value = 0.0;
    double F17_Value_Prv = 0.0;
    double G17_Value = 0.0;
    double H17_Value = 0.0;

    std::array<GuiLeg, 3> leg;
};
