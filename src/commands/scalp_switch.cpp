/*
 * Steps the displayed index to its next scalp mode and brings its stop levels, texts and colours
 * into line. Scalp modes take both levels from scalpBand and show them in red; on the return to
 * "NORMAL" the time-frame code runs instead and the cells turn blue.
 */
#include "commands/scalp_switch.h"

#include "candles/candles.h"
#include "commands/chart_inputs.h"
#include "feed/day_levels.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/style.h"

namespace {

// The mode after `mode` in the index's sequence "NORMAL", then its four bands.
QString nextMode(Leg leg, const QString &mode) {
    // The loop stops before the last band, which has no successor. With bands 10, 20, 30 and 40,
    // step 0 gives "SCALP-10", step 20 gives "SCALP-30", and step 40 matches nothing and falls
    // through to "NORMAL".
    const auto &bands = indexInfo(leg).scalpBands;
    const int step = scalpStep(leg, mode);
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        if (bands[i] == step)
            return QString("SCALP-%1").arg(bands[i + 1]);
    if (step == 0)
        return QString("SCALP-%1").arg(bands[0]);
    return "NORMAL";
}

} // namespace

void E17Pressed() {
    if (!JOL || !GUI || !Win || !signedIn() || JOL->Ready_Once)
        return;
    const QString shown = JOL->oc_symbol;
    if (JOL->SharedPVar.value(1) != shown)
        return;
    const int l = legOf(shown);
    if (l < 0)
        return;
    const Leg leg = static_cast<Leg>(l);
    GuiLeg &g = GUI->leg[leg];
    const QString G = cellOf('G', leg, Row::Input);
    const QString I = cellOf('I', leg, Row::Input);

    const QString before = g.E17flag;
    g.E17flag = nextMode(leg, before);
    if (g.E17flag != QLatin1String("NORMAL")) {
        if (before == QLatin1String("NORMAL"))
            setCellColors("E17", QString("#FFE6E6"), QString("red"));
        // Without a band the stored levels stay as they are, and the cells still turn red.
        if (const auto band = scalpBand(leg, g, JOL->mkt[leg].Und_Value, true, JOL->leg[leg].LEG)) {
            g.G_Value = band->bull;
            g.I_Value = band->bear;
        }
        setCellColors({Win->cell(G), Win->cell(I)}, std::nullopt, QString("red"));
    } else {
        setCellColors("E17", QString("white"), QString("blue"));
        // Must follow the change of E17flag and precede the texts below, which show the levels
        // stored by then.
        TimeFrame_Changed();
        setCellColors({Win->cell(G), Win->cell(I)}, std::nullopt, QString("blue"));
    }
    Win->setText("E17", g.E17flag);
    Win->setText(G, Num::fixed2(g.G_Value));
    Win->setText(I, Num::fixed2(g.I_Value));

    const QString entry = cellOf('E', leg, Row::Input);
    // Outside CHART mode a zero entry level is still to be typed, so the focus goes there.
    if (g.E7flag != QLatin1String("CHART") && g.E_Value == 0) {
        if (Win->text(entry).isEmpty()) {
            g.E_Value = 0.0;
            Win->setText(entry, "0.0");
        }
        Commands::Select_Focus(leg);
    } else {
        Commands::focusD0();
    }
}
