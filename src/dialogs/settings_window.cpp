#include "dialogs/settings_window.h"

#include "broker/settings_file.h"
#include "dialogs/alert_box.h"
#include "dialogs/alerts.h"
#include "shell/globals.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/timers.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>

namespace {

const char *EntryBlue = "color:blue; background-color:white;border: 1px solid black;";
const char *EntryGrey = "color:gray; background-color:white;border: 1px solid black;";
const char *PLNormal = "color:white; background-color:green;";
const char *PLHard = "color:white; background-color:red;";

QLabel *caption(const QString &text) {
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet("background-color: #FF99FF; color: black; font-weight: bold;");
    return l;
}

QLabel *strip(int height, const char *colour) {
    auto *l = new QLabel;
    l->setFixedHeight(height);
    l->setStyleSheet(QString("background-color: %1;").arg(colour));
    return l;
}

bool inRange(double v) { return v >= -5.0 && v <= 5.0; }

} // namespace

SettingsDialog::SettingsDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle("Settings");
    setWindowFlags((windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowCloseButtonHint);
    setGeometry(QRect(AlertBox::fromMainWindow(130, 215), QSize(580, 350)));
    setStyleSheet("QDialog {border: 3px solid #99FF99; background-color: #D6D6D2;}");
    setModal(true);
    Gap_Value = JOL->Limit_Factor;

    auto *grid = new QGridLayout(this);
    grid->addWidget(caption("ORDER TYPE ( MIS / NRML )"), 0, 0, 1, 6);

    mis = new QRadioButton("MIS");
    nrml = new QRadioButton("NRML");
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QRadioButton *r : {mis, nrml}) {
        r->setStyleSheet("color: blue;");
        group->addButton(r);
    }
    (JOL->JOL_OTU_option.value(0) == "MIS" ? mis : nrml)->setChecked(true);
    grid->addWidget(mis, 1, 1);
    grid->addWidget(nrml, 1, 4);

    grid->addWidget(caption("Buy Limit Factor (Max + 5.0 , Min - 5.0)"), 2, 0, 1, 3);
    grid->addWidget(caption("Trading Level"), 2, 3, 1, 3);

    gapEntry = new QLineEdit;
    gapEntry->setObjectName("gapEntry");
    gapEntry->setFixedSize(80, 30);
    gapEntry->setAlignment(Qt::AlignCenter);
    gapEntry->setFocusPolicy(Qt::ClickFocus);
    gapEntry->installEventFilter(this);
    showWorkingValue(false);
    grid->addWidget(gapEntry, 3, 1);

    plButton = new QPushButton(GUI->PL_Level);
    plButton->setObjectName("plButton");
    plButton->setFixedSize(80, 30);
    plButton->setFocusPolicy(Qt::NoFocus);
    plButton->setStyleSheet(GUI->PL_Level == "Normal" ? PLNormal : PLHard);
    connect(plButton, &QPushButton::clicked, this, &SettingsDialog::togglePL);
    grid->addWidget(plButton, 3, 4);

    grid->addWidget(caption("Strike Difference"), 4, 0, 1, 6);
    const Qt::Alignment stackAlign[3] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignLeft};
    for (Leg l : ALL_LEGS) {
        const int col = 2 * static_cast<int>(l);
        auto *name = new QLabel(indexInfo(l).name);
        name->setFixedSize(80, 30);
        name->setAlignment(Qt::AlignCenter);
        name->setStyleSheet("background-color: #D2D2D6; color: black;");
        auto *combo = new QComboBox;
        combo->setObjectName(QString("spacing_%1").arg(indexInfo(l).prefix));
        combo->setFixedSize(80, 30);
        combo->setStyleSheet("background-color: #D2D2D6; color: blue;");
        QStringList items;
        for (int s : indexInfo(l).spacings)
            items << QString::number(s);
        // A spacing outside the offered choices stays selectable, so Save keeps it.
        const QString current = QString::number(JOL->JOL_SD_option.value(static_cast<int>(l), indexInfo(l).defaultSpacing));
        if (!items.contains(current))
            items << current;
        combo->addItems(items);
        combo->setCurrentIndex(items.indexOf(current));
        spacing[static_cast<size_t>(l)] = combo;
        grid->addWidget(name, 5, col, 1, 2, stackAlign[l]);
        grid->addWidget(combo, 6, col, 1, 2, stackAlign[l]);
    }

    grid->addWidget(strip(8, "#D6D6D2"), 7, 0, 1, 6);
    grid->addWidget(strip(10, "#FF99FF"), 8, 0, 1, 6);
    grid->addWidget(strip(8, "#D6D6D2"), 9, 0, 1, 6);

    save = new QPushButton("Save");
    save->setObjectName("Save");
    cancel = new QPushButton("Cancel");
    cancel->setObjectName("Cancel");
    save->setStyleSheet("background-color:green;color:white; padding: 5px;");
    cancel->setStyleSheet("background-color:red;color:white; padding: 5px;");
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton *b : {save, cancel}) {
        b->setFixedSize(80, 30);
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    buttons->addWidget(save);
    buttons->addSpacing(30);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    grid->addLayout(buttons, 10, 1, 1, 4);
    connect(save, &QPushButton::clicked, this, &SettingsDialog::saveSettings);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *note = new QLabel("(Save will store current Opening Balance, Live Balance & Total Risk)");
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet("color: black; font-weight: bold;");
    grid->addWidget(note, 11, 0, 1, 6);
}

void SettingsDialog::showWorkingValue(bool grey) {
    gapEntry->setText(Num::shortest(Gap_Value));
    gapEntry->setStyleSheet(grey ? EntryGrey : EntryBlue);
}

bool SettingsDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched == gapEntry) {
        switch (event->type()) {
        case QEvent::FocusIn:
            showWorkingValue(true);
            break;
        case QEvent::FocusOut:
            if (gapEntry->text().trimmed().isEmpty())
                showWorkingValue(false);
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                Gap_Entered();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void SettingsDialog::mousePressEvent(QMouseEvent *event) {
    // A press on the window itself drops an unconfirmed typed factor.
    showWorkingValue(false);
    gapEntry->clearFocus();
    setFocus();
    QDialog::mousePressEvent(event);
}

void SettingsDialog::Gap_Entered() {
    double v = 0.0;
    if (Num::parse(gapEntry->text(), &v) && inRange(v)) {
        Gap_Value = v;
        showWorkingValue(false);
        setFocus();
    } else {
        showWorkingValue(false);
    }
}

void SettingsDialog::togglePL() {
    if (plButton->text() == "Normal") {
        plButton->setText("Hard");
        plButton->setStyleSheet(PLHard);
    } else {
        plButton->setText("Normal");
        plButton->setStyleSheet(PLNormal);
    }
}

void SettingsDialog::saveSettings() {
    QVector<int> sd;
    for (QComboBox *c : spacing)
        sd << c->currentText().toInt();
    const bool spacingChanged = sd != JOL->JOL_SD_option;
    if (spacingChanged)
        stop_schedule("QEL_MAIN");
    JOL->JOL_SD_option = sd;

    Gap_Entered();
    JOL->Limit_Factor = Gap_Value;
    if (JOL->JOL_OTU_option.isEmpty())
        JOL->JOL_OTU_option << QString();
    JOL->JOL_OTU_option[0] = mis->isChecked() ? "MIS" : "NRML";
    GUI->PL_Level = plButton->text() == "Normal" ? "Normal" : "Hard";

    writeSettingsForSession();

    if (spacingChanged)
        post_start_schedule("QEL_MAIN", JOL->qel_main_interval, 1);
    accept();
}

bool writeSettingsForSession() {
    const QString mode = GUI->A16flag;
    if (mode != "PAPER_ONLY" && mode != "PAPER_REAL_BOTH")
        return true;
    const QString path = Paths::TxtSettingPath();
    QStringList lines;
    QVector<double> values{JOL->Opening_Balance, JOL->Live_Balance, GUI->H17_Value};
    // The stored paper balances belong to paper-only sessions: a paper-and-real session
    // keeps them as they are. A file without two readable balances is rewritten whole,
    // which is also how the sign-in's "corrupted" warning gets repaired.
    if (mode == "PAPER_REAL_BOTH" && QFile::exists(path)) {
        const QStringList old = SettingsFile::lines(path);
        if (old.size() >= 2 && Num::parse(old[0], nullptr) && Num::parse(old[1], nullptr)) {
            lines = old.mid(0, 2);
            values = {GUI->H17_Value};
        }
    }
    // A value that is no number would leave a file the next sign-in calls corrupted.
    for (double v : values)
        if (!std::isfinite(v)) {
            Print(red("Settings.txt not saved: a balance or the total risk is not a number"));
            return false;
        }
    for (double v : values)
        lines << SettingsFile::number(v);
    return SettingsFile::write(path, lines);
}

void SettingsWindow(QWidget *parent) {
    if (!JOL || !GUI)
        return;
    SettingsDialog dialog(parent);
    Modal::exec(&dialog);
}
