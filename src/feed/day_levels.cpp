#include "feed/day_levels.h"

DayLevelOutcome updateDayLevels(std::array<IndexMarket, 3> &mkt, std::array<GuiLeg, 3> &gui,
                                const QString &timeFrame, const std::array<bool, 3> &idle, const QString &t,
                                bool clipHeld) {
    DayLevelOutcome out;
    if (timeFrame != QLatin1String("DHL")) {
        // Other time frames: the marks are kept up to date for the return to "DHL".
        for (Leg l : ALL_LEGS) {
            IndexMarket &m = mkt[l];
            if (m.Und_Low != m.Und_PLow) {
                gui[l].DHL_Text = "DL-" + t;
                m.Und_PLow = m.Und_Low;
            } else if (m.Und_High != m.Und_PHigh) {
                gui[l].DHL_Text = "DH-" + t;
                m.Und_PHigh = m.Und_High;
            }
        }
        return out;
    }

    // First values: a bull level of 0 takes the day's levels whatever the row does.
    for (Leg l : ALL_LEGS) {
        IndexMarket &m = mkt[l];
        GuiLeg &g = gui[l];
        if (g.G_Value == 0.0) {
            g.G_Value = m.Und_Low;
            g.I_Value = m.Und_High;
            m.Und_PLow = m.Und_Low;
            m.Und_PHigh = m.Und_High;
            out.levelsChanged[l] = true;
        }
    }

    // Moves: on idle rows in "NORMAL" scalp mode the levels always carry the day low
    // and high; any other value is replaced, marked and beeped.
    int moved = 0;
    for (Leg l : ALL_LEGS) {
        IndexMarket &m = mkt[l];
        GuiLeg &g = gui[l];
        const bool differs = g.G_Value != m.Und_Low || g.I_Value != m.Und_High;
        if (!differs || g.E17flag != QLatin1String("NORMAL") || !idle[l])
            continue;
        if (g.G_Value != m.Und_Low) {
            m.Und_PLow = m.Und_Low;
            g.DHL_Text = "DL-" + t;
        } else {
            m.Und_PHigh = m.Und_High;
            g.DHL_Text = "DH-" + t;
        }
        g.G_Value = m.Und_Low;
        g.I_Value = m.Und_High;
        out.levelsChanged[l] = true;
        out.markChanged[l] = true;
        ++moved;
    }
    if (moved > 0 && !clipHeld)
        out.beeps = moved;
    return out;
}

int scalpStep(Leg leg, const QString &label) {
    if (!label.startsWith(QLatin1String("SCALP-")))
        return 0;
    bool ok = false;
    const int n = label.mid(6).toInt(&ok);
    if (!ok)
        return 0;
    for (int band : indexInfo(leg).scalpBands)
        if (band == n)
            return n;
    return 0;
}

std::optional<ScalpBand> scalpBand(Leg leg, const GuiLeg &gui, double underlying, bool displayed, bool legOpen) {
    const int n = scalpStep(leg, gui.E17flag);
    if (n == 0 || !displayed || legOpen)
        return std::nullopt;
    if (gui.E7flag == QLatin1String("CHART"))
        return ScalpBand{underlying - n, underlying + n};
    if ((gui.E7flag == QLatin1String("CHART ( BO )") || gui.E7flag == QLatin1String("CHART ( PB )")) &&
        gui.E_Value > 0.0)
        return ScalpBand{gui.E_Value - n, gui.E_Value + n};
    return std::nullopt;
}
