// When the program waits for Enter before it ends: only in a console made for
// it alone, with standard input and output both that console. The test
// process itself runs with its streams redirected and never waits.
#include <gtest/gtest.h>

#include "support/console_wait.h"
#include "support/host_console.h"

TEST(ConsoleWait, OnlyAConsoleOfItsOwnOnBothStreamsWaits) {
    struct Case {
        ConsoleFacts facts;
        bool waits;
    };
    // clang-format off
    const Case cases[] = {
        {{1, true, true}, true},     // started from Explorer, by a drop, or by "start"
        {{2, true, true}, false},    // from cmd or PowerShell: the shell shares the console
        {{3, true, true}, false},    // from a script run by cmd
        {{1, false, true}, false},   // input redirected
        {{1, true, false}, false},   // output redirected
        {{1, false, false}, false},
        {{0, false, false}, false},  // no console at all (a POSIX host, a service)
        {{0, true, true}, false},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(waitsBeforeClosing(c.facts), c.waits)
            << c.facts.attachedProcesses << " " << c.facts.inputIsConsole << " " << c.facts.outputIsConsole;
    }
}

TEST(ConsoleWait, ARedirectedRunDoesNotWait) {
    // ctest gives the tests pipes and files, never the console.
    const ConsoleFacts facts = consoleFacts();
    EXPECT_FALSE(facts.outputIsConsole);
    EXPECT_FALSE(waitsBeforeClosing(facts));
}
