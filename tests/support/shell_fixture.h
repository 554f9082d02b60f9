#pragma once
// A started shell for widget tests: a fresh HOME, a stand-in for the broker's REST
// root, start-up run on the test's application object, and everything torn down
// afterwards.
#include "support/tiny_http.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class FreshHome {
public:
    FreshHome();
    ~FreshHome();
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
};

class StartedShell : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Hooks for tests that prepare HOME before start-up.
    virtual void beforeStartup() {}

    std::unique_ptr<FreshHome> home;
    std::unique_ptr<TinyHttp> rest;
};
