/*
 * Handles the typed chart inputs: entry level, stop levels and profit points for each index, and
 * the buttons that change how they work. The stored numbers in GUI->leg are the reference, and the
 * cells are rewritten from them after each entry. An open leg locks its values: typed text is then
 * replaced by the stored number. E7 decides whether an entry level may be typed at all, and
 * Select_Focus and Deselect keep the cell's look in step with that.
 */
#include "commands/chart_inputs.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/style.h"

#include <QLineEdit>
#include <algorithm>

namespace Commands {

namespace {

const char *FocusStyle = "background-color: white; color: blue; border: none; selection-background-color: red; "
                         "selection-color: white; outline: none";
const char *PlainStyle = "background-color: white; color: blue; border: none; outline: none";

QString entryCell(Leg leg) { return cellOf('E', leg, Row::Input); }

} // namespace

void focusD0() {
    if (QWidget *d0 = Win ? Win->cell("D0") : nullptr)
        d0->setFocus();
}

// Enables the cell before focusing it, because a disabled widget cannot take the keyboard focus.
// Selecting the text lets the next key replace the old level.
void Select_Focus(Leg leg) {
    QLineEdit *e = Win ? Win->edit(entryCell(leg)) : nullptr;
    if (!e)
        return;
    e->setEnabled(true);
    e->setStyleSheet(FocusStyle);
    e->setFocus();
    e->selectAll();
}

// Restores only the style; the cell stays enabled.
void Deselect(Leg leg) {
    if (QLineEdit *e = Win ? Win->edit(entryCell(leg)) : nullptr)
        e->setStyleSheet(PlainStyle);
}

void Select_Focus_E9() { Select_Focus(NF); }
void Select_Focus_E10() { Select_Focus(BNF); }
void Select_Focus_E11() { Select_Focus(SNX); }

void E7Pressed() {
    if (!JOL || !GUI || !Win || !signedIn())
        return;
    const int l = legOf(JOL->SharedPVar.value(0));
    if (l < 0)
        return;
    const Leg leg = static_cast<Leg>(l);
    LegFields &f = JOL->leg[leg];
    GuiLeg &g = GUI->leg[leg];
    if (f.LEG || f.Intreasted_Trade)
        return;
    const QString cell = entryCell(leg);
    // A level set under the previous mode is dropped while the leg's C position cell is empty.
    if (g.E_Value != 0 && Win->text(cellOf('C', leg, Row::Position)).isEmpty()) {
        g.E_Value = 0.0;
        Win->setText(cell, "0.0");
    }
    // The cycle is CHART, CHART ( BO ), CHART ( PB ) and back. While BOPB_Active is set the PB
    // step is skipped, and any other text returns to CHART.
    QString next;
    if (g.E7flag == "CHART")
        next = "CHART ( BO )";
    else if (g.E7flag == "CHART ( BO )")
        next = f.BOPB_Active ? "CHART" : "CHART ( PB )";
    else
        next = "CHART";
    g.E7flag = next;
    Win->setText("E7", next);
    // Plain CHART takes no typed level, so its cell is disabled; the other two modes open it for
    // typing.
    if (next == "CHART") {
        if (QWidget *e = Win->cell(cell))
            e->setEnabled(false);
        focusD0();
        setCellColors(cell, "white", "black");
    } else {
        Select_Focus(leg);
    }
}

void entryLevelPressed(Leg leg) {
    if (!JOL || !GUI || !Win)
        return;
    const QString cell = entryCell(leg);
    GuiLeg &g = GUI->leg[leg];
    // Done ahead of the checks, so the highlight goes away whether or not the entry is accepted.
    Deselect(leg);
    if (!JOL->leg[leg].LEG && JOL->SharedPVar.value(0) == indexInfo(leg).name) {
        double v = 0;
        if (Num::parse(Win->text(cell), &v)) {
            // In CHART mode even a valid number is replaced by 0.
            if (g.E7flag == "CHART") {
                g.E_Value = 0.0;
                Win->setText(cell, "0.0");
                setCellColors(cell, "white", "black");
            } else {
                g.E_Value = v;
                Win->setText(cell, Num::echo(v));
                setCellColors(cell, "white", "blue");
            }
        } else {
            g.E_Value = 0.0;
            Win->setText(cell, "0.0");
        }
    } else {
        // The leg is open or another index is selected, so the stored level overwrites the typed
        // text.
        Win->setText(cell, Num::echo(g.E_Value));
    }
    focusD0();
}

void stopLevelPressed(Leg leg, char column) {
    if (!JOL || !GUI || !Win)
        return;
    const QString cell = cellOf(column, leg, Row::Input);
    double &level = column == 'G' ? GUI->leg[leg].G_Value : GUI->leg[leg].I_Value;
    if (!JOL->leg[leg].LEG) {
        double v = 0;
        // Text that is not a number clears the level to 0 and does not keep the earlier one.
        level = Num::parse(Win->text(cell), &v) ? v : 0.0;
    }
    Win->setText(cell, Num::echo(level));
    focusD0();
}

void profitPointsPressed(Leg leg) {
    if (!JOL || !GUI || !Win)
        return;
    const QString cell = cellOf('H', leg, Row::Input);
    double &points = GUI->leg[leg].H_Value;
    if (!JOL->leg[leg].LEG) {
        double v = 0;
        // A number is raised to at least minPP, while unreadable text gives defPP. If minPP were
        // 5, typing 3 would store 5 and show 5.00.
        points = Num::parse(Win->text(cell), &v) ? std::max(v, indexInfo(leg).minPP) : indexInfo(leg).defPP;
    }
    Win->setText(cell, Num::fixed2(points));
    focusD0();
}

void H8Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    // The switch affects all indexes at once, so one open leg or one filled cell among those
    // checked blocks it.
    bool idle = true;
    for (Leg leg : ALL_LEGS) {
        idle = idle && !JOL->leg[leg].LEG;
        for (const QString &c : {cellOf('C', leg, Row::Input), cellOf('C', leg, Row::Position),
                                 cellOf('I', leg, Row::Position)})
            idle = idle && Win->text(c).isEmpty();
    }
    if (idle) {
        if (GUI->PP_equ_SL) {
            Win->setText("H8", "PROFIT\nPOINTS");
            GUI->PP_equ_SL = false;
            for (Leg leg : ALL_LEGS) {
                const QString cell = cellOf('H', leg, Row::Input);
                Win->cell(cell)->setEnabled(true);
                // Leaving 1 : 1 mode restarts each index from its default points; entering it
                // locks the cells but leaves H_Value as it is.
                GUI->leg[leg].H_Value = indexInfo(leg).defPP;
                Win->setText(cell, Num::fixed2(indexInfo(leg).defPP));
                setCellColors(cell, "white", "blue");
            }
        } else {
            Win->setText("H8", "PROFIT\nPOINTS ( 1 : 1 )");
            for (Leg leg : ALL_LEGS) {
                const QString cell = cellOf('H', leg, Row::Input);
                setCellColors(cell, "white", "black");
                Win->cell(cell)->setEnabled(false);
            }
            GUI->PP_equ_SL = true;
        }
    }
    focusD0();
}

} // namespace Commands
