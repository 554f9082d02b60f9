/*
 * Offers an index's stop levels from the chosen candle frame as cell texts and flashes the two
 * cells. It reads the levels from df_BU_BE_SL and leaves the stored G_Value and I_Value untouched;
 * a timer then restores the colours.
 */
#include "commands/pattern_buttons.h"

#include "candles/candles.h"
#include "commands/chart_inputs.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/style.h"

#include <QTimer>

void patternButtonPressed(Leg leg) {
    if (!JOL || !GUI || !Win)
        return;
    if (signedIn()) {
        const IndexInfo &s = indexInfo(leg);
        const GuiLeg &g = GUI->leg[leg];
        const LegFields &f = JOL->leg[leg];
        const QString G = cellOf('G', leg, Row::Input);
        const QString I = cellOf('I', leg, Row::Input);
        // An open leg is never offered new levels. The index on display also needs CHART mode and
        // no request taken up, while another index needs neither. Frame "5" looks up the prefix
        // followed by "5M".
        const bool copy = isCandleFrame(GUI->H0Status) && !f.LEG &&
                          (JOL->oc_symbol != QLatin1String(s.name) ||
                           (!f.Intreasted_Trade && g.E7flag == QLatin1String("CHART")));
        bool flash = true;
        if (copy) {
            const auto column = JOL->df_BU_BE_SL.constFind(s.prefix + GUI->H0Status + "M");
            if (column == JOL->df_BU_BE_SL.constEnd()) {
                // No levels of this frame yet: the cells stay as they are.
                flash = false;
            } else {
                // A suggestion: the stored levels change when the trader confirms the cell.
                Win->setText(G, Num::fixed2((*column)[0]));
                Win->setText(I, Num::fixed2((*column)[1]));
            }
        }
        // Also reached when nothing was copied: the flash then just points at the present texts.
        if (flash) {
            setCellColors(G, QString("#99FF99"), QString("blue"));
            setCellColors(I, QString("#FF99FF"), QString("blue"));
            // The reset covers all six cells, so it also ends a flash started on another index
            // less than a second ago.
            QTimer::singleShot(1000, Win, [] { I2I3I4Selected_SLColor(); });
        }
    }
    Commands::focusD0();
}

void I2I3I4Selected_SLColor() {
    if (!Win)
        return;
    QList<QWidget *> cells;
    for (Leg l : ALL_LEGS)
        cells << Win->cell(cellOf('G', l, Row::Input)) << Win->cell(cellOf('I', l, Row::Input));
    setCellColors(cells, QString("white"), QString("blue"));
}
