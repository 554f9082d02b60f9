/*
 * Stores the chosen time frame, sets the pattern cells to match and has the stop levels brought up
 * to date. The pattern cells are clickable only for candle frames; "0" empties them and "DHL"
 * fills them with each leg's DHL_Text.
 */
#include "commands/time_frame.h"

#include "candles/candles.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "shell/style.h"

#include <QComboBox>
#include <QMessageBox>

void H0Pressed() {
    QComboBox *h0 = Win ? Win->combo("H0") : nullptr;
    if (!h0 || !JOL || !GUI)
        return;
    if (signedIn()) {
        GUI->H0Status = h0->currentText();
        const QString &frame = GUI->H0Status;
        QList<QWidget *> cells;
        for (Leg l : ALL_LEGS)
            cells << Win->cell(indexInfo(l).patternButton);
        if (frame == QLatin1String("0")) {
            QMessageBox box(QMessageBox::Information, "Time Frame Selection", "BULL / BEAR SL Autoupdate Stopped\n",
                            QMessageBox::Ok);
            // The box is modal, so the cells are emptied and disabled only after it is dismissed.
            Modal::exec(&box);
            for (Leg l : ALL_LEGS)
                Win->setText(indexInfo(l).patternButton, QString());
            for (QWidget *c : cells)
                c->setEnabled(false);
        } else if (frame == QLatin1String("DHL")) {
            for (Leg l : ALL_LEGS)
                Win->setText(indexInfo(l).patternButton, GUI->leg[l].DHL_Text);
            for (QWidget *c : cells)
                c->setEnabled(false);
        } else {
            for (QWidget *c : cells)
                c->setEnabled(true);
        }
        setCellColors(cells, QString("#D6D6D2"), QString("black"));
        // Runs last, once H0Status holds the new frame.
        TimeFrame_Changed();
    }
    // Done for a signed-out trader too, so the combo does not keep the keyboard focus.
    h0->setFocusPolicy(Qt::NoFocus);
    Win->setFocus();
}
