// The fuzz targets' inputs replayed with the plain build: every input that once made a
// reader fail (tests/data/fuzz-replays/TARGET/) and every seed the fuzzing starts from
// (tools/fuzz/corpus/TARGET/) goes through the same check the target runs
// (tools/fuzz/reader_checks.h), so that a fault found once stays found without clang.
// scripts/sanitize replays them under AddressSanitizer too.
#include "reader_checks.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

struct Target {
    const char *name;
    std::string (*check)(const QByteArray &);
};

const Target kTargets[] = {
    {"instrument_csv", ReaderCheck::instrumentList}, {"day_orders", ReaderCheck::dayOrders},
    {"order_answer", ReaderCheck::orderAnswer},      {"positions", ReaderCheck::positions},
    {"margins", ReaderCheck::margins},               {"candles", ReaderCheck::candles},
    {"cookies", ReaderCheck::cookies},               {"token_file", ReaderCheck::tokenFile},
    {"settings_file", ReaderCheck::settingsFile},    {"wire_codec", ReaderCheck::wireFrame},
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.name; }

const QString kSource = QStringLiteral(JOL_SOURCE_DIR);

QFileInfoList inputsIn(const QString &dir) {
    return QDir(dir).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
}

class ReaderReplay : public ::testing::TestWithParam<Target> {};

TEST_P(ReaderReplay, EveryKeptInputPassesItsCheck) {
    const Target &t = GetParam();
    const QFileInfoList seeds = inputsIn(kSource + "/tools/fuzz/corpus/" + t.name);
    EXPECT_FALSE(seeds.isEmpty()) << "the target has seeds to start from";
    for (const QFileInfo &f : seeds + inputsIn(kSource + "/tests/data/fuzz-replays/" + t.name)) {
        QFile file(f.filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << f.filePath().toStdString();
        EXPECT_EQ(t.check(file.readAll()), "") << f.filePath().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, ReaderReplay, ::testing::ValuesIn(kTargets),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ReaderReplays, EveryTargetIsFuzzedAndEveryReplayFolderIsATargets) {
    QStringList names;
    for (const Target &t : kTargets) {
        names << t.name;
        EXPECT_TRUE(QFile::exists(kSource + "/tools/fuzz/" + t.name + "_fuzz.cpp")) << t.name;
    }
    QProcess list;
    list.start(kSource + "/scripts/fuzz", {"--list"});
    ASSERT_TRUE(list.waitForFinished(10000));
    EXPECT_EQ(QString::fromUtf8(list.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), names)
        << "scripts/fuzz runs these targets";
    for (const QString &dir : QDir(kSource + "/tests/data/fuzz-replays").entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        EXPECT_TRUE(names.contains(dir)) << "tests/data/fuzz-replays/" << dir.toStdString() << " replays no target";
}

} // namespace
