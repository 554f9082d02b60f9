// The project's scripts, run with a stand-in for cmake that notes how it was called.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(RunScript, BuildsOnlyTheProgramTheSandboxAndTheClips) {
    const QString source = JOL_SOURCE_DIR;
    QTemporaryDir fake;
    const QString calls = fake.path() + "/calls";
    // Configuring succeeds; the build is noted and then fails, which ends the script
    // before anything is started.
    QFile cmake(fake.path() + "/cmake");
    ASSERT_TRUE(cmake.open(QIODevice::WriteOnly));
    cmake.write(QString("#!/bin/sh\necho \"$*\" >> '%1'\ncase \" $* \" in *' --build '*) exit 3;; esac\nexit 0\n")
                    .arg(calls)
                    .toUtf8());
    cmake.close();
    ASSERT_TRUE(cmake.setPermissions(cmake.permissions() | QFileDevice::ExeOwner));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", fake.path() + ":" + env.value("PATH"));
    env.insert("JOL_JOBS", "2");
    run.setProcessEnvironment(env);
    run.start(source + "/scripts/run", QStringList());
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitCode(), 3) << run.readAllStandardError().constData();

    QFile noted(calls);
    ASSERT_TRUE(noted.open(QIODevice::ReadOnly));
    QStringList builds;
    for (const QString &line : QString::fromUtf8(noted.readAll()).split('\n', Qt::SkipEmptyParts))
        if (line.contains("--build"))
            builds << line;
    ASSERT_EQ(builds.size(), 1) << builds.join('\n').toStdString();
    const QStringList args = builds.first().split(' ', Qt::SkipEmptyParts);
    const int target = args.indexOf("--target");
    ASSERT_GE(target, 0) << "a build of everything, tests and benchmarks included: " << builds.first().toStdString();
    QStringList targets = args.mid(target + 1);
    targets.sort();
    EXPECT_EQ(targets, (QStringList{"jol_clips", "jolvane-vokt", "sandbox-broker"}));
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--build", "build"}));
    EXPECT_TRUE(builds.first().contains("--parallel 2"));
}
