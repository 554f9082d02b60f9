#pragma once
// The settings window: order product, buy limit factor, trading level and the strike
// spacing of each index. Nothing applies until Save; the four settings last for the
// run only, and Save also stores the balances and the risk in Settings.txt.
#include <QDialog>
#include <QVector>
#include <array>

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget *parent = nullptr);

    // The Save button: applies the settings, writes Settings.txt by the session mode,
    // restarts the main cycle when a spacing changed, and closes the window.
    void saveSettings();
    // The trading-level button: "Normal" <-> "Hard".
    void togglePL();
    // Confirms the limit-factor entry: a number from -5.0 to 5.0 becomes the working
    // value; anything else puts the working value back.
    void Gap_Entered();

    double Gap_Value = 0.0;

    QRadioButton *mis = nullptr;
    QRadioButton *nrml = nullptr;
    QLineEdit *gapEntry = nullptr;
    QPushButton *plButton = nullptr;
    std::array<QComboBox *, 3> spacing{};
    QPushButton *save = nullptr;
    QPushButton *cancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void showWorkingValue(bool grey);
};

// Writes Settings.txt as the settings window's Save does, by the session mode
// (GUI->A16flag): "PAPER_ONLY" writes the opening balance, the live balance and the
// risk; "PAPER_REAL_BOTH" keeps the stored paper balances (lines 1 and 2) and writes
// the risk as line 3, or writes all three lines when there are no readable paper
// balances to keep; without a session mode nothing is written. False when the write
// failed.
bool writeSettingsForSession();
