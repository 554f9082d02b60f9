// Alerts about an index leg: Target Not Booked, Wrong Stop-Loss, Imm Exit Cancelled,
// Expiry Day and Trade Cancelled.
#include "dialogs/alert_box.h"
#include "dialogs/alerts.h"

#include "shell/globals.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/print.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <array>

namespace {

bool validLeg(int leg) { return leg >= 0 && leg < LEG_COUNT; }

QString boldPx12(const char *colour) {
    return QString("color: %1; font-weight: bold; font-size: 12px;").arg(colour);
}

// The Target Not Booked box each index has open, so that only its own closing clears
// the index's flag (a box closed just before a new one opened must not clear the
// flag of the new one when it is finally destroyed). Held as a plain QObject: by the
// time destroyed() runs the box is no dialog any more, and reading the pointer as one
// would be undefined.
std::array<QPointer<QObject>, LEG_COUNT> &targetBoxes() {
    static std::array<QPointer<QObject>, LEG_COUNT> boxes;
    return boxes;
}

void targetBoxGone(int leg, QObject *box) {
    QPointer<QObject> &current = targetBoxes()[static_cast<size_t>(leg)];
    if (current && current.data() != box)
        return;
    current = nullptr;
    if (JOL)
        JOL->leg[static_cast<size_t>(leg)].Target_PopUp = false;
}

} // namespace

void POPUP_UnderlayingTarget(const QString &Which) {
    const int leg = legOf(Which);
    if (!validLeg(leg) || !JOL)
        return;
    LegFields &f = JOL->leg[static_cast<size_t>(leg)];
    if (f.Target_PopUp)
        return;

    auto *box = new QDialog;
    AlertBox::frame(box, QString("Target Not Booked (%1)").arg(Which), "#D6D6D2");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setGeometry(QRect(AlertBox::fromMainWindow(510, 35), QSize(330, 230)));
    f.Target_PopUp = true;
    targetBoxes()[static_cast<size_t>(leg)] = box;

    auto *layout = new QVBoxLayout(box);
    layout->addWidget(AlertBox::centredLabel(QString("%1 - Time : %2").arg(Which, T()), boldPx12("red")));
    for (const char *line : {"Target-Hit in Underlying,", "but not Booked.", "There is Change in Underlying,",
                             "but No Change in Premium."})
        layout->addWidget(AlertBox::centredLabel(line, boldPx12("black")));
    layout->addWidget(AlertBox::centredLabel("(Quickly re-analyze Your Trade)", boldPx12("blue")));
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " padding: 5px;");
    AlertBox::addCentred(layout, ok);

    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    // OK, the title-bar close and Escape all end in finished.
    QObject::connect(box, &QDialog::finished, box, [leg, box] { targetBoxGone(leg, box); });
    QObject::connect(box, &QObject::destroyed, [leg, box] { targetBoxGone(leg, box); });
    box->show();
}

void POPUP_WSL(int leg, const QString &bull_bear, double CMP) {
    if (!validLeg(leg) || !GUI)
        return;
    GuiLeg &g = GUI->leg[static_cast<size_t>(leg)];
    if (g.WSL_Window)
        return;
    const QString index = indexInfo(leg).name;

    auto *box = new StickyDialog;
    AlertBox::frame(box, QString("Wrong Stop-Loss (%1)").arg(index), "#D6D6D2");
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setGeometry(QRect(AlertBox::fromMainWindow(510, 35), QSize(330, 225)));
    g.WSL_Window = box;

    const bool bull = bull_bear == "BULL";
    const QString mode = g.E7flag;
    const QString modeLine = mode == "CHART" ? QString("Trade in %1").arg(mode)
                                             : QString("Trade in %1 : %2").arg(mode, Num::shortest(g.E_Value));
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(AlertBox::centredLabel(QString("Time : %1").arg(T()), boldPx12("red")));
    layout->addWidget(AlertBox::centredLabel(QString("Check %1 - %2 SL").arg(index, bull_bear), boldPx12("black")));
    layout->addWidget(AlertBox::centredLabel(modeLine, boldPx12("black")));
    layout->addWidget(AlertBox::centredLabel(QString("CHART (CMP) : %1").arg(Num::shortest(CMP)), boldPx12("black")));
    layout->addWidget(AlertBox::centredLabel(
        QString("%1 SL : %2").arg(bull_bear, Num::shortest(bull ? g.G_Value : g.I_Value)), boldPx12("black")));
    layout->addWidget(AlertBox::centredLabel("Wait / Click Refresh to Cancel Trade", boldPx12("blue")));
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " padding: 5px;");
    AlertBox::addCentred(layout, ok);

    QObject::connect(ok, &QPushButton::clicked, box, &QDialog::accept);
    QObject::connect(box, &QDialog::finished, box, [leg, box] {
        if (GUI && GUI->leg[static_cast<size_t>(leg)].WSL_Window == box)
            GUI->leg[static_cast<size_t>(leg)].WSL_Window = nullptr;
    });
    box->show();
}

void POPUP_NF_WSL(const QString &b, double c) { POPUP_WSL(NF, b, c); }
void POPUP_BNF_WSL(const QString &b, double c) { POPUP_WSL(BNF, b, c); }
void POPUP_SNX_WSL(const QString &b, double c) { POPUP_WSL(SNX, b, c); }

void closeWrongStopLossBox(int leg) {
    if (!validLeg(leg) || !GUI)
        return;
    QPointer<QWidget> &handle = GUI->leg[static_cast<size_t>(leg)].WSL_Window;
    if (auto *box = qobject_cast<QDialog *>(handle.data()))
        box->accept();
    handle = nullptr;
}

void POPUP_ImmExit_CANCEL(int x, int y, int width, int height, const QString &which_index) {
    QDialog box;
    AlertBox::frame(&box, QString("Imm Exit Cancelled ( %1 )").arg(which_index), "#FFE5FF");
    box.setGeometry(x, y, width, height);

    auto *layout = new QVBoxLayout(&box);
    QLabel *text = AlertBox::centredLabel(QString("<b>%1</b><br><br>Due to faster price movement,<br>"
                                                  "couldn't catch your exit price.<br><br>"
                                                  "<b>Immediate Exit Order Cancelled</b><br><br>"
                                                  "You can Try Again<br>")
                                              .arg(which_index.toHtmlEscaped()),
                                          "color: black; font-size: 12pt;");
    text->setTextFormat(Qt::RichText);
    layout->addWidget(text);
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " font-size: 12pt;");
    AlertBox::addCentred(layout, ok);
    layout->addWidget(new QLabel(" "));
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    Modal::exec(&box);
}

void ExpiryDayPopup(const QString &which_index) {
    QDialog box;
    AlertBox::frame(&box, QString("Expiry Day (%1)").arg(which_index), "#FFE5FF");
    box.setGeometry(QRect(AlertBox::fromMainWindow(290, 300), QSize(250, 130)));
    box.setModal(true);

    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(AlertBox::centredLabel(
        QString("Today is %1 Expiry Day\n\nAll OTM Strike will become Zero").arg(which_index),
        "color: black; font-weight: bold; font-size: 10pt;"));
    QPushButton *ok = AlertBox::greenButton("OK", 80, 25, " font-size: 10pt;");
    AlertBox::addCentred(layout, ok);
    QObject::connect(ok, &QPushButton::clicked, &box, &QDialog::accept);
    QTimer::singleShot(100, ok, [ok] { ok->setFocus(); });
    Modal::exec(&box);
}

void Show_Trade_Cancelled(const QString &index, QWidget *parent) {
    auto *box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Information);
    box->setWindowTitle("Trade Cancelled");
    box->setText(QString("Your %1 Trade is Cancelled,\n\nSPOT LOSS is more than RISK in Trade,\n\n"
                         "You can not buy even a Single Lot,\n\nTo clear Trade click on Refresh.")
                     .arg(index));
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowFlags(box->windowFlags() | Qt::WindowStaysOnTopHint);
    // The entry pass that dropped the request goes on; the box appears after it.
    QTimer::singleShot(0, box, [box] { box->show(); });
}
