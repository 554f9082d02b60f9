#pragma once
// The login dialog: collateral, underlying, session mode and user id, chosen while the
// instrument download runs; Login is enabled once the download has ended.
#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class LoginDialog : public QDialog {
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);

    // The download poll: run once when the dialog is built, then every 1000 ms until
    // the download has ended with both tables (then Login is enabled).
    void updateExchangeStatus();
    void toggleMode();
    void UserID_Entered();
    void loginClicked();
    void cancelLogin();

    QCheckBox *collateral = nullptr;
    QRadioButton *spot = nullptr;
    QRadioButton *future = nullptr;
    QPushButton *modeButton = nullptr;
    QLineEdit *userEdit = nullptr;
    QLabel *status = nullptr;
    QPushButton *login = nullptr;
    QPushButton *cancel = nullptr;

    QString UserID_Value;
    bool first_keystroke_done = false;

public slots:
    // Escape does not end the dialog; Login, Cancel and the close button do.
    void reject() override {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void showStored();
    void userEdited(const QString &text);
    bool loggedIn_ = false;
};

// Builds and shows the login dialog without waiting for it (after the instruction
// clip). Its result reaches the sign-in through JOL->Login_selected_flag.
LoginDialog *LoginSettingPopup(QWidget *parent = nullptr);
// The login dialog while it is open (nullptr otherwise).
LoginDialog *openLoginDialog();
