/*
 * Checks that a call handed to the UI thread runs in place when no main loop is running, and
 * otherwise runs on the loop's thread while the caller waits.
 */
#include <gtest/gtest.h>
#include <glib.h>

#include <thread>

#include "app/ui_thread.h"

namespace velmora {
namespace {

TEST(CallOnUiThread, RunsHereWhenNoLoopRuns) {
    std::thread::id ranOn;
    CallOnUiThread([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(CallOnUiThread, RunsOnTheLoopsThreadAndWaitsForIt) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread::id loopThread;
    std::thread ui([&] {
        loopThread = std::this_thread::get_id();
        g_main_loop_run(loop);
    });
    while (!g_main_loop_is_running(loop)) std::this_thread::yield();

    std::thread::id ranOn;
    bool finished = false;
    CallOnUiThread([&] {
        ranOn = std::this_thread::get_id();
        g_usleep(20000);  // the caller must wait for the whole call
        finished = true;
    });
    // Checked before the loop is told to quit, so only the call's own waiting can have made it
    // true.
    EXPECT_TRUE(finished);
    g_main_loop_quit(loop);
    // Joining also makes sure the thread is done before the loop is released.
    ui.join();
    EXPECT_EQ(ranOn, loopThread);
    EXPECT_NE(ranOn, std::this_thread::get_id());
    g_main_loop_unref(loop);
}

}  // namespace
}  // namespace velmora
