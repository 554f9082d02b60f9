#include "support/shell_fixture.h"

#include "app/application.h"
#include "shell/clock.h"
#include "shell/modal.h"

FreshHome::FreshHome() {
    oldHome_ = qgetenv("HOME");
    qputenv("HOME", dir_.path().toLocal8Bit());
}

FreshHome::~FreshHome() { qputenv("HOME", oldHome_); }

void StartedShell::SetUp() {
    home = std::make_unique<FreshHome>();
    rest = std::make_unique<TinyHttp>();
    qputenv("JOL_OMS_HOST", rest->url().toLocal8Bit());
    // The instrument download that start-up sets going never leaves the machine (it
    // fails and retries quietly).
    qputenv("JOL_INSTRUMENTS_HOST", "http://127.0.0.1:1");
    beforeStartup();
    ASSERT_TRUE(startup());
}

void StartedShell::TearDown() {
    shutdown();
    Modal::setAnswerer({});
    Clock::reset();
    rest.reset();
    home.reset();
}
