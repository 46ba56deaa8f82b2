// Base fixture of the tests that draw on a real X server, one run per
// screen depth (the test parameter): the settings reset, the program's
// handles bound to the shared server of the depth, the texture mode of
// the depth and a colour port of its own.
#ifndef TESTS_SUPPORT_SCREEN_TEST_H
#define TESTS_SUPPORT_SCREEN_TEST_H

#include <gtest/gtest.h>

#include <memory>

#include "base/handles.h"
#include "base/settings.h"
#include "image/color_mapper.h"
#include "support/render_screen.h"

namespace tessel_test {

class ScreenTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        server = ServerForDepth(GetParam());
        ASSERT_NE(server, nullptr);
        reset_settings();
        Bind(server);
        texture_mode = ModeForDepth(GetParam());
        own_port = std::make_unique<Port>(dpy);
        port = own_port.get();
    }
    void TearDown() override {
        ReleasePort();
        Unbind();
    }
    void ReleasePort() {
        port = nullptr;
        own_port.reset();
    }

    XServer* server = nullptr;
    std::unique_ptr<Port> own_port;
};

}  // namespace tessel_test

#endif
