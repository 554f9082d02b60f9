#pragma once
// The sandbox broker as a program of its own (sandbox-broker, built next to the test
// and benchmark programs), for tests and benchmarks that need the broker outside their
// own process. It is started with the given options, its report lines are read up to
// and with its CLOCK line, and it ends with the object.
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

class SandboxProgram {
public:
    // `forwardErrors`: what it writes to its error output shows in this process's.
    explicit SandboxProgram(const QStringList &args, bool forwardErrors = false) {
        if (forwardErrors)
            p_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p_.start(qEnvironmentVariable("JOL_BIN_DIR", QCoreApplication::applicationDirPath()) + "/sandbox-broker", args);
        if (!p_.waitForStarted(5000))
            return;
        // The report comes in one piece, the CLOCK line last.
        while (!(out_.contains("CLOCK ") && out_.endsWith('\n')) && p_.waitForReadyRead(5000))
            out_ += p_.readAllStandardOutput();
    }
    ~SandboxProgram() { stop(); }
    SandboxProgram(const SandboxProgram &) = delete;
    SandboxProgram &operator=(const SandboxProgram &) = delete;

    // What it printed, up to and with its CLOCK line.
    const QByteArray &output() const { return out_; }
    // "http://127.0.0.1:PORT"; empty when it did not report one.
    QString restUrl() const { return QRegularExpression("REST (http://127.0.0.1:\\d+)").match(out_).captured(1); }
    // The rest of its report line that starts with `key` and a blank ("WS", "API_KEY",
    // "CLOCK" ...); empty when there is none.
    QByteArray line(const QByteArray &key) const {
        for (const QByteArray &l : out_.split('\n'))
            if (l.startsWith(key + ' '))
                return l.mid(key.size() + 1);
        return {};
    }
    // Ends it; true once it has ended.
    bool stop() {
        if (p_.state() == QProcess::NotRunning)
            return true;
        p_.terminate();
        return p_.waitForFinished(5000);
    }

private:
    QProcess p_;
    QByteArray out_;
};
