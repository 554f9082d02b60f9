#pragma once
// The main window: one grid of 9 columns (A to I) by 18 rows (0 to 17) holding the
// 142 cells. Every subsystem reaches a cell by its name ("C2", "G17").
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

class QGridLayout;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Makes the 142 cells in creation order, places and wires them, and appends
    // each to all_widgets.
    void buildCells();

    // The cell of that name; nullptr for a name that is no cell.
    QWidget *cell(const QString &name) const;
    QLabel *label(const QString &name) const;
    QPushButton *button(const QString &name) const;
    QLineEdit *edit(const QString &name) const;
    QComboBox *combo(const QString &name) const;

    // The text of any cell (a combo box gives its current text) and its setter
    // (a combo box is left alone).
    QString text(const QString &name) const;
    void setText(const QString &name, const QString &text);

    QGridLayout *grid() const { return grid_; }

    // Lets the window close: called by a way of ending the run that closes the windows
    // (a failed sign-in). Until then every close is refused.
    void allowClose() { closeAllowed_ = true; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    // The window manager cannot close the main window (title bar, Alt+F4): the program
    // ends only in its own ways.
    void closeEvent(QCloseEvent *event) override;

private:
    QGridLayout *grid_ = nullptr;
    QHash<QString, QWidget *> cells_;
    bool closeAllowed_ = false;
};
