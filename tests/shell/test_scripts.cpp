// The project's scripts, run with a stand-in for cmake that notes how it was called.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ScriptBuild {
    int exitCode = -1;
    QString stderrText;
    QStringList builds;  // the cmake calls with --build, as given
};

// Runs scripts/<name> with a cmake that configures and then fails the build, which
// ends the script before anything is started.
ScriptBuild runUpToTheBuild(const QString &name) {
    ScriptBuild r;
    QTemporaryDir fake;
    const QString calls = fake.path() + "/calls";
    QFile cmake(fake.path() + "/cmake");
    if (!cmake.open(QIODevice::WriteOnly))
        return r;
    cmake.write(QString("#!/bin/sh\necho \"$*\" >> '%1'\ncase \" $* \" in *' --build '*) exit 3;; esac\nexit 0\n")
                    .arg(calls)
                    .toUtf8());
    cmake.close();
    cmake.setPermissions(cmake.permissions() | QFileDevice::ExeOwner);

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PATH", fake.path() + ":" + env.value("PATH"));
    env.insert("JOL_JOBS", "2");
    run.setProcessEnvironment(env);
    run.start(QString(JOL_SOURCE_DIR) + "/scripts/" + name, QStringList());
    if (!run.waitForFinished(60000))
        return r;
    r.exitCode = run.exitCode();
    r.stderrText = QString::fromUtf8(run.readAllStandardError());
    QFile noted(calls);
    if (noted.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(noted.readAll()).split('\n', Qt::SkipEmptyParts))
            if (line.contains("--build"))
                r.builds << line;
    return r;
}

struct ScriptCase {
    const char *script;
    QStringList targets;  // what it builds, sorted
};

QStringList benchPrograms() {
    QStringList names;
    for (const QString &f : QDir(QString(JOL_SOURCE_DIR) + "/bench").entryList({"bench_*.cpp"}))
        names << f.chopped(4);
    return names;
}

class ScriptTargets : public ::testing::TestWithParam<ScriptCase> {};

} // namespace

// Each script builds only what it runs, in build/ with the jobs asked for.
TEST_P(ScriptTargets, BuildOnlyWhatTheyRun) {
    const ScriptBuild r = runUpToTheBuild(GetParam().script);
    EXPECT_EQ(r.exitCode, 3) << r.stderrText.toStdString();
    ASSERT_EQ(r.builds.size(), 1) << r.builds.join('\n').toStdString();
    const QStringList args = r.builds.first().split(' ', Qt::SkipEmptyParts);
    const int target = args.indexOf("--target");
    ASSERT_GE(target, 0) << "a build of everything, tests and benchmarks included: " << r.builds.first().toStdString();
    QStringList targets = args.mid(target + 1);
    targets.sort();
    QStringList expected = GetParam().targets;
    expected.sort();
    EXPECT_EQ(targets, expected);
    EXPECT_EQ(args.mid(0, 2), (QStringList{"--build", "build"}));
    EXPECT_TRUE(r.builds.first().contains("--parallel 2"));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptTargets,
    ::testing::Values(ScriptCase{"run", {"jol_clips", "jolvane-vokt", "sandbox-broker"}},
                      ScriptCase{"screenshots", {"jol_clips", "test_e2e"}},
                      // The start-up benchmark launches the program and the smallest Qt window.
                      ScriptCase{"bench", benchPrograms() + QStringList{"jol_clips", "sandbox-broker", "jolvane-vokt",
                                                                        "jol_min_window"}}),
    [](const ::testing::TestParamInfo<ScriptCase> &i) { return std::string(i.param.script); });
