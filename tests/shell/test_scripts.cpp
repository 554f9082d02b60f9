// The project's scripts, run with a stand-in for cmake that notes how it was called.
#include <QDir>
#include <QFile>
#include <QFileInfo>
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

namespace {

struct ScriptRun {
    int exitCode = -1;
    QString stderrText;
};

ScriptRun runScript(const QString &path, const QStringList &args) {
    ScriptRun r;
    QProcess run;
    run.start(path, args);
    if (!run.waitForFinished(60000))
        return r;
    r.exitCode = run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    r.stderrText = QString::fromUtf8(run.readAllStandardError());
    return r;
}

QString checkLayers() { return QString(JOL_SOURCE_DIR) + "/scripts/check-layers"; }

// A small tree of three folders, low to high, whose files include only downwards, with
// the README's list written from its scripts/layers.
class LayerTree : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        write("scripts/layers", "# ground floor first\nlow   the ground floor\nmid   the middle\n\nhigh  the top\n");
        write("src/low/a.h", "#pragma once\n#include <QString>\n");
        write("src/mid/m.h", "#pragma once\n#include \"low/a.h\"\n");
        write("src/mid/m.cpp", "#include \"mid/m.h\"\n\n#include \"low/a.h\"\n");
        write("src/high/h.cpp", "#include \"high/h.h\"\n#include \"mid/m.h\"\n#include \"low/a.h\"\n");
        write("README.md", "# Tree\n\n## Architecture\n\n<!-- layers: begin -->\n<!-- layers: end -->\n\nMore.\n");
        ASSERT_EQ(runScript(checkLayers(), {"--write-readme", dir.path()}).exitCode, 0);
    }

    void write(const QString &name, const QByteArray &text) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString read(const QString &name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    ScriptRun check() { return runScript(checkLayers(), {dir.path()}); }

    QTemporaryDir dir;
};

} // namespace

// The README gets its list from scripts/layers, in its order, and keeps the rest.
TEST_F(LayerTree, TheReadmesListIsWrittenFromTheLayersFile) {
    const QString readme = read("README.md");
    const QString list = "<!-- layers: begin -->\n| | folder | what lives there |\n|---|---|---|\n"
                         "| 1 | `src/low` | the ground floor |\n| 2 | `src/mid` | the middle |\n"
                         "| 3 | `src/high` | the top |\n<!-- layers: end -->\n";
    EXPECT_TRUE(readme.contains(list)) << readme.toStdString();
    EXPECT_TRUE(readme.startsWith("# Tree\n\n## Architecture\n\n"));
    EXPECT_TRUE(readme.endsWith("\n\nMore.\n"));
    const ScriptRun r = check();
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
    EXPECT_TRUE(r.stderrText.isEmpty()) << r.stderrText.toStdString();
}

// Each fault fails the check and is named: the file and line with the include that
// reaches up (written from src/ or from the file's own folder, its . and .. resolved), a
// folder the list lacks, a README list that drifted from the file. Files outside src/
// are not checked.
TEST_F(LayerTree, EachFaultIsNamed) {
    struct Case {
        const char *what;
        const char *file;
        QByteArray text;
        QString named;  // empty: the tree still passes
    };
    const Case cases[] = {
        {"a quoted include from a higher folder", "src/low/b.cpp", "#include \"low/a.h\"\n\n#include \"high/h.h\"\n",
         "src/low/b.cpp:3: #include \"high/h.h\" reaches up: high is above low in scripts/layers"},
        {"a bracketed, spaced-out include in a header", "src/mid/n.h", "#pragma once\n  #  include <high/x.h>\n",
         "src/mid/n.h:2: #include \"high/x.h\" reaches up: high is above mid in scripts/layers"},
        {"an include written from the file's folder", "src/low/b.cpp", "#include \"../high/h.h\"\n",
         "src/low/b.cpp:1: #include \"../high/h.h\" reaches up: high is above low in scripts/layers"},
        {"a path that climbs down and back up", "src/mid/n.h", "#pragma once\n#include \"../low/./../high/h.h\"\n",
         "src/mid/n.h:2: #include \"../low/./../high/h.h\" reaches up: high is above mid in scripts/layers"},
        {"a path from src/ through a lower folder", "src/low/b.cpp", "#include <mid/../high/h.h>\n",
         "src/low/b.cpp:1: #include \"mid/../high/h.h\" reaches up: high is above low in scripts/layers"},
        {"relative includes of the own folder and lower ones", "src/mid/n.cpp",
         "#include \"./n.h\"\n#include \"../mid/m.h\"\n#include \"../low/a.h\"\n", ""},
        // Found from the file's folder: src/low/high, not src/high.
        {"a folder of its own named like a higher one", "src/low/b.cpp", "#include \"./high/h.h\"\n", ""},
        {"a folder the list lacks", "src/extra/e.cpp", "#include \"low/a.h\"\n",
         "src/extra: a folder that scripts/layers does not list"},
        {"the README's list edited by hand", "README.md",
         "<!-- layers: begin -->\n| 1 | `src/low` | the ground floor |\n<!-- layers: end -->\n",
         "README.md: the Architecture list is not the one scripts/layers gives"},
        {"a README without the list", "README.md", "# Tree\n", "README.md: no Architecture list"},
        {"tests reach anywhere", "tests/low/t.cpp", "#include \"high/h.h\"\n", ""},
        {"benchmarks and tools too", "bench/b.cpp", "#include \"high/h.h\"\n", ""},
        {"a file that is neither .h nor .cpp", "src/low/notes.txt", "#include \"high/h.h\"\n", ""},
    };
    const QString readme = read("README.md");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write(c.file, c.text);
        const ScriptRun r = check();
        if (c.named.isEmpty()) {
            EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.stderrText.contains(c.named)) << r.stderrText.toStdString();
            EXPECT_TRUE(r.stderrText.endsWith("check-layers: 1 fault(s); the folders' order is in scripts/layers\n"))
                << "that fault alone: " << r.stderrText.toStdString();
        }
        if (QString(c.file) == "README.md")
            write("README.md", readme.toUtf8());
        else
            QFile::remove(dir.filePath(c.file));
        if (QString(c.file).startsWith("src/extra"))
            QDir(dir.filePath("src/extra")).removeRecursively();
    }
}

// scripts/test checks the order before it builds anything: an upward include fails the
// run with the file and the include named, and no build starts.
TEST_F(LayerTree, TheTestScriptFailsOnAnUpwardIncludeBeforeBuilding) {
    for (const char *script : {"test", "check-layers"})
        ASSERT_TRUE(QFile::copy(QString(JOL_SOURCE_DIR) + "/scripts/" + script, dir.filePath(QString("scripts/") + script)));
    write("scripts/deps", "#!/bin/sh\nexit 0\n");
    write("scripts/build", "#!/bin/sh\ntouch built\nexit 0\n");
    for (const char *script : {"deps", "build"}) {
        QFile f(dir.filePath(QString("scripts/") + script));
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }
    write("src/low/b.cpp", "#include \"mid/m.h\"\n");
    const ScriptRun r = runScript(dir.filePath("scripts/test"), {});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.stderrText.contains("src/low/b.cpp:1: #include \"mid/m.h\" reaches up: mid is above low in scripts/layers"))
        << r.stderrText.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("built"))) << "nothing was built";
}

// The project's own tree keeps its order, and its README lists the folders of
// scripts/layers.
TEST(Layers, TheProjectsTreeKeepsItsOrder) {
    const ScriptRun r = runScript(checkLayers(), {});
    EXPECT_EQ(r.exitCode, 0) << r.stderrText.toStdString();
}
