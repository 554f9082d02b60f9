#pragma once
// A program signed in to the in-process sandbox the way a trader does it: a fresh HOME
// holding the demo user's saved token, an audio player that plays nothing, start-up,
// "Manual Login" in the profile menu, the login dialog answered (SPOT underlying) and
// the sign-in waited for. Torn down afterwards.
#ifdef JOL_HAVE_SANDBOX
#include "support/sandbox_env.h"
#include "support/shell_fixture.h"

#include <gtest/gtest.h>
#include <memory>

class SignedInSandbox : public ::testing::Test {
protected:
    // Runs after start-up and before the sign-in (modal answers, sandbox scripts, ...).
    virtual void beforeSignIn() {}
    void SetUp() override;
    void TearDown() override;

    // All six ladder strikes and their asks are above zero.
    static bool ladderFull();
    // The trader types a bull level 20 points under NIFTY's underlying into G9.
    static void typeBullLevel();
    static QString console();

    std::unique_ptr<FreshHome> home;
    std::unique_ptr<SandboxEnv> env;
    // The session mode picked in the login dialog: paper-only, or paper-and-real.
    bool paperAndReal = false;
};
#endif
